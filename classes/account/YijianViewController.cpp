/*
 * Collects a question type, a feedback text and a phone or mail contact, posts them and shows a
 * thanks panel. viewDidLoad hides the form and requests the question types; their arrival creates
 * the type buttons, fixes the layout and shows the form. Both replies come to requestDidReturn,
 * which tells them apart by the tags in questionTypeTimeStamp and feedbackTimeStamp.
 * srcContentSize, set when the types arrive, is the scroll size that the keyboard handlers enlarge
 * and restore.
 */
#include "YijianViewController.h"

#include <algorithm>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "StringManager.h"
#include "UserAccount.h"
#include "foundation/Device.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "ViewParts.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

constexpr const char* kPlaceholder = "请具体说明您遇到的问题，以便我们快速改进，不少于10个字哦";
constexpr const char* kNoContent = "请输入您的宝贵意见";
constexpr const char* kNoContact = "请输入您任意一个联系方式";
constexpr const char* kBadMobile = "手机号码格式错误";
constexpr const char* kBadEmail = "邮箱格式错误";
constexpr const char* kSendFailed = "反馈失败，请重试";
// Rows are 33 apart and buttons 28 high, which leaves 5 points between rows.
constexpr double kTypeRowHeight = 33;
constexpr double kTypeWidth = 99, kTypeHeight = 28;
// Left edges of the three columns, indexed by position modulo 3. A button at 7 ends at 7 + 99 =
// 106, 5 points before the next one at 111. Changing the number of columns also means changing the
// row arithmetic in typesDidArrive.
constexpr double kTypeX[] = {7, 111, 215};

std::shared_ptr<ui::Label> formLabel(const ui::Rect& frame, const std::string& text)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(ui::Font::system(14));
    l->setTextColor(ui::Color::white(0.75));
    l->setBackgroundColor(ui::Color::clear());
    l->setText(text);
    return l;
}

std::shared_ptr<ui::TextField> contactField(const ui::Rect& frame, const std::string& placeholder)
{
    auto f = std::make_shared<ui::TextField>(frame);
    f->setBackgroundColor(ui::Color::white(0.95));
    f->borderStyle = ui::TextBorderStyle::RoundedRect;
    f->font = ui::Font::system(15);
    f->placeholder = placeholder;
    f->autocapitalizationType = ui::TextAutocapitalization::None;
    f->autocorrection = false;
    return f;
}

using viewparts::screenAction;

} // namespace

// The interface file: the form in a scroll view (the block of question
// types with its caption, then the feedback text, the two contact fields
// and the submit button) and the thanks panel with its OK button.
struct YijianViewControllerNib {
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width();
        auto view = std::make_shared<ui::View>(screen);
        // This frame is provisional, as viewDidLoad places the scroll view under the base class's
        // top bar.
        auto scroll = std::make_shared<ui::ScrollView>(ui::Rect(0, 60, W, screen.height() - 60));
        scroll->alwaysBounceVertical = true;

        auto types = std::make_shared<ui::View>(ui::Rect(0, 10, W, 99));
        types->addSubview(formLabel(ui::Rect(10, 5, 300, 20), "问题类型"));
        scroll->addSubview(types);

        auto bottom = std::make_shared<ui::View>(ui::Rect(0, 109, W, 300));
        bottom->addSubview(formLabel(ui::Rect(10, 8, 300, 20), "意见内容"));
        auto content = std::make_shared<ui::TextView>(ui::Rect(10, 32, 300, 120));
        content->setBackgroundColor(ui::Color::white(0.95));
        content->font = ui::Font::system(14);
        content->textColor = ui::Color::darkGray();
        content->layer().setCornerRadius(4);
        bottom->addSubview(content);
        bottom->addSubview(formLabel(ui::Rect(10, 160, 300, 20), "联系方式"));
        auto phone = contactField(ui::Rect(10, 184, 300, 34), "手机号码");
        phone->keyboardType = ui::KeyboardType::PhonePad;
        phone->returnKeyType = ui::ReturnKeyType::Next;
        auto email = contactField(ui::Rect(10, 224, 300, 34), "电子邮箱");
        email->keyboardType = ui::KeyboardType::EmailAddress;
        email->returnKeyType = ui::ReturnKeyType::Done;
        bottom->addSubview(phone);
        bottom->addSubview(email);
        auto commit = std::make_shared<ui::Button>(ui::Rect(10, 270, 300, 38));
        commit->setBackgroundColor(AppUtily::hex2RGB("#009ce5"));
        commit->setTitle("提交", ui::StateNormal);
        commit->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        commit->titleLabel()->setFont(ui::Font::system(17));
        commit->layer().setCornerRadius(4);
        bottom->addSubview(commit);
        // The submit button ends at 270 + 38 = 308, beyond the 300 the block was made with, so the
        // block is enlarged to contain it.
        bottom->setFrame(ui::Rect(0, 109, W, 320));
        scroll->addSubview(bottom);
        view->addSubview(scroll);

        auto panel = std::make_shared<ui::View>(ui::Rect(30, 0, 260, 150));
        panel->setBackgroundColor(ui::Color::rgba(0.12, 0.12, 0.14, 0.95));
        panel->layer().setCornerRadius(8);
        auto thanks = formLabel(ui::Rect(10, 25, 240, 50), "感谢您的反馈，我们会尽快处理！");
        thanks->setTextAlignment(ui::TextAlignment::Center);
        thanks->setNumberOfLines(2);
        thanks->setTextColor(ui::Color::whiteColor());
        panel->addSubview(thanks);
        auto ok = std::make_shared<ui::Button>(ui::Rect(80, 95, 100, 34));
        ok->setBackgroundColor(AppUtily::hex2RGB("#009ce5"));
        ok->setTitle("确定", ui::StateNormal);
        ok->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        panel->addSubview(ok);
        // Stays hidden until feedbackDidReturn accepts a reply.
        panel->setHidden(true);
        view->addSubview(panel);

        // With any other owner the views are built but nothing is connected to them.
        if (auto* page = dynamic_cast<YijianViewController*>(owner)) {
            page->setView(view);
            page->m_rootScrollView = scroll;
            page->m_questionTypeView = types;
            page->m_bottomView = bottom;
            page->m_contentTextView = content;
            page->m_phoneField = phone;
            page->m_emailField = email;
            page->m_sendResultView = panel;
            page->m_commitBtn = commit;
            page->m_okBtn = ok;
            scroll->setDelegate(page);
            content->setDelegate(page);
            phone->setDelegate(page);
            email->setDelegate(page);
            commit->addTarget(page, screenAction(page, &YijianViewController::commitBtnClicked), ui::TouchUpInside);
            ok->addTarget(page, screenAction(page, &YijianViewController::sendResultViewOKBtnClicked),
                          ui::TouchUpInside);
        }
        return ui::NibObjects{view};
    }
};

void YijianViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &YijianViewControllerNib::build);
}

YijianViewController::YijianViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

YijianViewController::~YijianViewController()
{
    // From here on the destructor undoes what was registered under this page's address: observers,
    // requests, and the delegates of alerts and views. The views are checked for null because the
    // page may go before its view was ever loaded.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // An empty tag means that the request was never started.
    if (!questionTypeTimeStamp.empty())
        Request::cancelRequestByTag(questionTypeTimeStamp, this);
    if (!feedbackTimeStamp.empty())
        Request::cancelRequestByTag(feedbackTimeStamp, this);
    // The over-length alert is opened with this page as its delegate and may still be showing.
    // Alerts that answer to others are left alone.
    for (const auto& alert : ui::AlertView::visibleAlerts())
        if (alert->delegate == this)
            alert->delegate = nullptr;
    if (ui::ScrollView* scroll = rootScrollView())
        scroll->setDelegate(nullptr);
    if (ui::TextView* content = contentTextView())
        content->setDelegate(nullptr);
    for (ui::TextField* field : {phoneField(), emailField()})
        if (field)
            field->setDelegate(nullptr);
}

ui::ScrollView* YijianViewController::rootScrollView() const
{
    return m_rootScrollView.lock().get();
}

std::vector<ui::Button*> YijianViewController::typeButtons() const
{
    // The caption label shares this parent view, so the tag and the cast pick out the buttons. The
    // pointers are good only while the buttons stay in that view.
    std::vector<ui::Button*> out;
    if (ui::View* types = questionTypeView())
        for (const ui::ViewPtr& v : types->subviews())
            if (v->tag() == kTypeButtonTag)
                if (auto* b = dynamic_cast<ui::Button*>(v.get()))
                    out.push_back(b);
    return out;
}

// --- Set-up

void YijianViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    baseRightButton()->setHidden(true);
    languageChanged();
    ui::Rect screen = ui::Screen::main().bounds();
    rootScrollView()->setFrame(ui::Rect(0, baseTopView()->frame().maxY(), screen.width(), screen.height()));

    ui::TextView& content = *contentTextView();
    content.setText("");
    phoneField()->placeholderColor = ui::Color::lightGray();
    emailField()->placeholderColor = ui::Color::lightGray();
    ui::Rect f = content.frame();
    // The text view gets its hint from a second text view laid over its top 50 points. That one
    // takes no touches, so a tap there reaches the real text view, and it copies the font and
    // colour to look the same.
    auto placeholder = std::make_shared<ui::TextView>(ui::Rect(f.x(), f.y(), f.width(), 50));
    placeholder->setTag(kPlaceholderTag);
    placeholder->setBackgroundColor(ui::Color::clear());
    placeholder->setUserInteractionEnabled(false);
    placeholder->editable = false;
    placeholder->setScrollEnabled(false);
    placeholder->font = content.font;
    placeholder->textColor = content.textColor;
    content.superview()->addSubview(placeholder);
    // Called by hand to give the new placeholder its first text, as the content is empty at this
    // point.
    textViewDidChange(content);

    // The observers capture the page weakly, so the notification centre does not keep it alive.
    // They are registered under this, which is the key used to remove them in the destructor and
    // on back.
    std::weak_ptr<YijianViewController> weak = std::static_pointer_cast<YijianViewController>(shared_from_this());
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    auto shown = [weak](const fnd::Notification& n) {
        if (auto self = weak.lock())
            self->keyboardWillShow(n);
    };
    center.addObserver(this, ui::kKeyboardWillShow, shown);
    // A change of the keyboard's frame is handled like its appearance, since the handler works
    // from the focused field and not from the notification.
    center.addObserver(this, ui::kKeyboardWillChangeFrame, shown);
    center.addObserver(this, ui::kKeyboardWillHide, [weak](const fnd::Notification& n) {
        if (auto self = weak.lock())
            self->keyboardWillHide(n);
    });

    // The stored user name is a contact when it is one.
    std::string userName = UserAccount::sharedInstance().userName;
    // A name that passes neither check leaves both fields empty for the viewer to fill in.
    if (AppUtily::verifyEmail(userName))
        emailField()->setText(userName);
    if (AppUtily::verifyMobile(userName))
        phoneField()->setText(userName);

    requestQuestionType();
}

void YijianViewController::languageChanged()
{
    IPhoneBaseViewController::languageChanged();
    if (ui::Label* title = baseTitleLabel())
        title->setText(StringManager::sharedLanguageManager().stringWithLanguageKey("account_manage_yijianfankui"));
}

// --- The question types

void YijianViewController::requestQuestionType()
{
    LoadingView::showLoading();
    // The form stays out of sight until typesDidArrive has laid it out. That method shows the
    // scroll view whatever the reply holds, but the types block only when there is at least one
    // type.
    rootScrollView()->setHidden(true);
    questionTypeView()->setHidden(true);
    std::string address =
        fnd::format("%@&source=2", AppDelegate::sharedInstance().urlByTag("newfb_type").value_or(""));
    // The tag is stored before the request starts, because a reply is recognised only by comparing
    // it with this member.
    questionTypeTimeStamp = Request::newTag();
    Request().requestGet(questionTypeTimeStamp, address,
                         std::static_pointer_cast<YijianViewController>(shared_from_this()), true);
}

void YijianViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json& json)
{
    // The flag lets the types in once: a second reply under the same tag would add another set of
    // buttons on top of the first.
    if (tag == questionTypeTimeStamp && !m_typesLoaded)
        typesDidArrive(json);
    else if (tag == feedbackTimeStamp)
        feedbackDidReturn(json);
}

void YijianViewController::typesDidArrive(const fnd::Json& json)
{
    m_typesLoaded = true;
    questionTypeArray.clear();
    // A reply that is no object, or has no array under "data", counts as an empty list. The form
    // is then shown without types and can still be submitted.
    const fnd::Json& data = json.isObject() ? json["data"] : fnd::Json::null();
    if (data.isArray())
        for (const fnd::Json& type : data.items()) {
            // Types beyond kMaxTypes are dropped, which also bounds the height of the block.
            if (questionTypeArray.size() >= kMaxTypes)
                break;
            questionTypeArray.push_back(type);
        }

    ui::View& types = *questionTypeView();
    for (size_t i = 0; i < questionTypeArray.size(); i++) {
        // Fills the rows from left to right. Position 4 gives column 4 % 3 = 1 and row 4 / 3 = 1,
        // so x = 111 and y = 33 + 33 = 66. The first row starts at 33 to clear the caption, which
        // ends at 25.
        auto button = std::make_shared<ui::Button>(ui::Rect(kTypeX[i % 3], 33 + kTypeRowHeight * (double)(i / 3),
                                                            kTypeWidth, kTypeHeight));
        button->setTag(kTypeButtonTag);
        button->setBackgroundImage(ui::Image::named("yonghu－button－bg－1.png"), ui::StateNormal);
        ui::Image chosen = ui::Image::named("yonghu－button－bg－2.png");
        button->setBackgroundImage(chosen, ui::StateSelected);
        button->setBackgroundImage(chosen, ui::StateHighlighted);
        button->setTitle(questionTypeArray[i]["type"].textValue(), ui::StateNormal);
        button->titleLabel()->setFont(ui::Font::system(14));
        button->setTitleColor(ui::Color::lightGray(), ui::StateNormal);
        button->setTitleColor(ui::Color::whiteColor(), ui::StateSelected);
        button->setTitleColor(ui::Color::whiteColor(), ui::StateHighlighted);
        // The disabled-state title is used as storage for the position in questionTypeArray.
        // commitBtnClicked reads it back to find the type's id, so this text must stay a plain
        // number.
        button->setTitle(fnd::format("%d", (long long)i), ui::StateDisabled);
        button->addTarget(this, screenAction(this, &YijianViewController::questionTypeBtnClicked), ui::TouchUpInside);
        types.addSubview(button);
    }
    ui::View& bottom = *bottomView();
    ui::Rect t = types.frame(), b = bottom.frame();
    if (!questionTypeArray.empty()) {
        types.setHidden(false);
        // Rounds up, so 4 types give (4 + 2) / 3 = 2 rows. One more row's height is added for the
        // caption: 33 * 3 = 99, which holds the last button's lower edge at 66 + 28 = 94.
        size_t rows = (questionTypeArray.size() + 2) / 3;
        double height = kTypeRowHeight * (double)(rows + 1);
        types.setFrame(ui::Rect(t.x(), 10, t.width(), height));
        bottom.setFrame(ui::Rect(b.x(), height, b.width(), b.height()));
    } else {
        // Without types the block takes no height and the rest of the form moves up to 10.
        types.setFrame(ui::Rect(t.x(), 10, t.width(), 0));
        bottom.setFrame(ui::Rect(b.x(), 10, b.width(), b.height()));
    }
    ui::ScrollView& scroll = *rootScrollView();
    // With 4 types the lower block starts at 99 and ends at 99 + 320 = 419, so the content is 419
    // + 62 = 481 high. The size is kept because keyboardWillHide has to return to it.
    srcContentSize = ui::Size(scroll.frame().width(), bottom.frame().maxY() + 62);
    scroll.setContentSize(srcContentSize);
    // Shown only now, when the buttons are in place and the sizes are final.
    scroll.setHidden(false);
    LoadingView::dismiss();
}

void YijianViewController::questionTypeBtnClicked(ui::Control* sender)
{
    // Clearing every button first keeps at most one type selected. Tapping the selected one again
    // leaves it selected, so a choice can be changed but not withdrawn by tapping.
    for (ui::Button* b : typeButtons())
        b->setSelected(false);
    if (auto* b = dynamic_cast<ui::Button*>(sender))
        b->setSelected(true);
}

// --- The feedback text

void YijianViewController::textViewDidChange(ui::TextView& view)
{
    if (&view != contentTextView())
        return;
    // The placeholder is looked up by its tag in the parent of the text view, which is where
    // viewDidLoad put it. The hint is swapped for an empty text and the view itself stays.
    if (auto* placeholder = dynamic_cast<ui::TextView*>(view.superview()->viewWithTag(kPlaceholderTag)))
        placeholder->setText(view.text().empty() ? kPlaceholder : "");
}

std::string YijianViewController::limitedText(const std::string& text, ui::TextRange range,
                                              const std::string& replacement)
{
    // Range and limit count UTF-16 units while the string is cut in bytes, hence the conversion
    // below. An emoji of two units added to a text of kMaxLength - 1 units makes it one too long,
    // and the cut then drops the whole emoji.
    std::string joined = ui::utf16::replace(text, range, replacement);
    if (ui::utf16::length(joined) <= kMaxLength)
        return joined;
    // A cut inside a surrogate pair falls back to the pair's start.
    return joined.substr(0, ui::utf16::byteOffset(joined, kMaxLength));
}

bool YijianViewController::textView(ui::TextView& view, ui::TextRange range, const std::string& replacement)
{
    // The return key closes the keyboard and adds no line break. Only a lone line break is caught,
    // so a pasted text with breaks inside goes on to the length check.
    if (replacement == "\n") {
        view.resignFirstResponder();
        return false;
    }
    size_t length = view.textLength();
    bool deletion = replacement.empty();
    // Marked text is still being composed and the replacement takes its place, so it is not
    // counted twice: 10 units with 3 marked and a replacement of 2 give 10 + 2 - 3 = 9. A deletion
    // counts as one unit less, with zero kept apart because the unsigned value would wrap.
    size_t estimate = deletion ? (length > 0 ? length - 1 : 0)
                               : length + ui::utf16::length(replacement) - ui::utf16::length(view.markedText());
    // A text of exactly kMaxLength units is still accepted.
    if (estimate < kMaxLength + 1)
        return true;
    // Typing is locked while the alert shows. clickedButtonAtIndex unlocks it, so the alert must
    // carry this tag and have this page as its delegate.
    view.setUserInteractionEnabled(false);
    AppUtily::showOKAlertView(kOverLengthAlertTag, this,
                              StringManager::sharedLanguageManager().stringWithLanguageKey(
                                  "center_yijian_exceed140_hint2"));
    // The paste goes where it was made, and the cut never splits a
    // character.
    view.setText(limitedText(view.text(), range, replacement));
    // False for an insertion: the text was already set above, and letting the view apply the
    // replacement too would put it in twice.
    return deletion;
}

void YijianViewController::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    // Ends the lock that the over-length case put on the text view. The alerts of commitBtnClicked
    // have no delegate and do not come here.
    if (alert.tag == kOverLengthAlertTag && index == 0)
        if (ui::TextView* content = contentTextView())
            content->setUserInteractionEnabled(true);
}

// --- The contact fields and the keyboard

bool YijianViewController::textFieldShouldReturn(ui::TextField& field)
{
    if (&field == phoneField())
        emailField()->becomeFirstResponder();
    else if (&field == emailField())
        field.resignFirstResponder();
    return true;
}

void YijianViewController::closeKeyboard()
{
    if (ui::TextView* content = contentTextView())
        content->resignFirstResponder();
    for (ui::TextField* field : {phoneField(), emailField()})
        if (field)
            field->resignFirstResponder();
}

void YijianViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView)
{
    if (&scrollView == rootScrollView())
        closeKeyboard();
}

void YijianViewController::keyboardWillShow(const fnd::Notification&)
{
    ui::ScrollView& scroll = *rootScrollView();
    double bottomY = bottomView()->frame().y();
    // Always worked out from srcContentSize and not from the current size, so repeated
    // notifications do not add the extra room again and again.
    ui::Size room(srcContentSize.width, srcContentSize.height + kKeyboardRoom);
    // The contact fields sit low in the block, so a shorter screen scrolls by the fixed
    // kKeyboardRoom, while a tall one only brings the block's top edge up. When no input of this
    // form has the focus, nothing moves.
    if (phoneField()->isEditing() || emailField()->isEditing()) {
        scroll.setContentSize(room);
        scroll.setContentOffset(ui::Point(0, AppUtily::isTallScreen() ? bottomY : kKeyboardRoom), true);
    } else if (contentTextView()->isFirstResponder()) {
        scroll.setContentSize(room);
        scroll.setContentOffset(ui::Point(0, bottomY), true);
    }
}

void YijianViewController::keyboardWillHide(const fnd::Notification&)
{
    ui::ScrollView& scroll = *rootScrollView();
    // Takes back the extra room and returns the form to its top, wherever the viewer had scrolled
    // to.
    scroll.setContentSize(srcContentSize);
    scroll.setContentOffset(ui::Point(0, 0), true);
}

// --- Submit

void YijianViewController::commitBtnClicked(ui::Control*)
{
    const std::string& content = contentTextView()->text();
    const std::string& phone = phoneField()->text();
    const std::string& email = emailField()->text();
    // Counted with textLength and not in bytes: a Chinese character takes three bytes in UTF-8 but
    // counts as one here. The checks stop at the first failure, so the viewer sees one alert at a
    // time.
    if (contentTextView()->textLength() < kMinLength) {
        AppUtily::showOKAlertView(0, nullptr, kNoContent);
        return;
    }
    if (phone.empty() && email.empty()) {
        AppUtily::showOKAlertView(0, nullptr, kNoContact);
        return;
    }
    // One contact is enough, but whatever is filled in must be valid: a good mail address does not
    // excuse a malformed phone number. The cursor is put into the field that failed.
    if (!phone.empty() && !AppUtily::verifyMobile(phone)) {
        AppUtily::showOKAlertView(0, nullptr, kBadMobile);
        phoneField()->becomeFirstResponder();
        return;
    }
    if (!email.empty() && !AppUtily::verifyEmail(email)) {
        AppUtily::showOKAlertView(0, nullptr, kBadEmail);
        emailField()->becomeFirstResponder();
        return;
    }
    // The ids go out as an array even though the buttons allow a single choice. Choosing a type is
    // optional, and without one the array is empty.
    fnd::Json typeIds = fnd::Json::array();
    for (ui::Button* b : typeButtons()) {
        if (!b->isSelected())
            continue;
        // The position is the button's own text; one outside the list is no type.
        int64_t index = fnd::Json(b->title(ui::StateDisabled)).asInt();
        if (index >= 0 && (size_t)index < questionTypeArray.size())
            typeIds.push(questionTypeArray[(size_t)index]["id"]);
    }
    // If the keyboard is open, closing it also brings the form back to its top through
    // keyboardWillHide.
    closeKeyboard();
    std::string address = AppDelegate::sharedInstance().urlByTag("newfb_up").value_or("");
    // Each submission gets its own tag, so a late reply to an earlier one no longer matches and is
    // ignored.
    feedbackTimeStamp = Request::newTag();
    fnd::Json body = fnd::Json::object();
    body.set("content", content)
        .set("tel", phone)
        .set("email", email)
        .set("appplat", "iphone")
        .set("phonemodel", AppUtily::getMachineInfo())
        .set("appversion", AppUtily::getQiroVersion())
        .set("phoneversion", fnd::Device::current().systemVersion())
        .set("source", "2")
        .set("typeid", typeIds);
    LoadingView::showLoading();
    Request().requestPost(feedbackTimeStamp, address, std::static_pointer_cast<YijianViewController>(shared_from_this()),
                          body);
}

void YijianViewController::feedbackDidReturn(const fnd::Json& json)
{
    // On failure the method returns before the fields are cleared, so the viewer can submit the
    // same text again.
    if (!json.isObject()) {
        LoadingView::showError(kSendFailed);
        return;
    }
    const fnd::Json& errtype = json["errtype"];
    // The code may come as a number or as text. Anything else, including a missing one, becomes 0,
    // and only -1 is treated as a failure.
    int64_t result = errtype.isNumber() || errtype.isText() ? errtype.asInt() : 0;
    if (result == -1) {
        // The service's own words, when it sent words.
        const fnd::Json& msg = json["msg"];
        LoadingView::showError(msg.isText() ? msg.textValue() : kSendFailed);
        return;
    }
    LoadingView::dismiss();
    for (ui::Button* b : typeButtons())
        b->setSelected(false);
    contentTextView()->setText("");
    phoneField()->setText("");
    emailField()->setText("");

    ui::View& panel = *sendResultView();
    ui::Rect area = view()->bounds();
    ui::Rect f = panel.frame();
    // The panel starts transparent at the top edge and slides to the middle while it fades in. In
    // an area of 320 by 568 the panel of 260 by 150 goes from (30, 0) to (30, 209).
    panel.setAlpha(0);
    panel.setFrame(ui::Rect((area.width() - f.width()) / 2, 0, f.width(), f.height()));
    panel.setHidden(false);
    view()->bringSubviewToFront(&panel);
    ui::animate(kPanelDuration, [&panel, area, f] {
        panel.setFrame(ui::Rect((area.width() - f.width()) / 2, (area.height() - f.height()) / 2, f.width(), f.height()));
        panel.setAlpha(1);
    });
}

void YijianViewController::sendResultViewOKBtnClicked(ui::Control*)
{
    ui::View* panel = sendResultView();
    if (!panel)
        return;
    ui::Rect area = view()->bounds();
    ui::Rect f = panel->frame();
    std::weak_ptr<ui::View> weakPanel = m_sendResultView;
    // Runs the entrance backwards. The panel is hidden only in the completion, since hiding it
    // earlier would cut the animation off.
    ui::animate(
        kPanelDuration,
        [panel, area, f] {
            panel->setFrame(ui::Rect((area.width() - f.width()) / 2, 0, f.width(), f.height()));
            panel->setAlpha(0);
        },
        [weakPanel](bool) {
            // The page and its panel may be gone by the time the animation ends, so the completion
            // holds the panel weakly.
            if (auto p = weakPanel.lock())
                p->setHidden(true);
        });
}

// --- Back

void YijianViewController::baseLeftButtonClicked(ui::Control* sender)
{
    // The observers go before closeKeyboard, or the closing keyboard would set off
    // keyboardWillHide and scroll a page that is being left.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    Request::cancelRequestByTag(questionTypeTimeStamp, this);
    Request::cancelRequestByTag(feedbackTimeStamp, this);
    closeKeyboard();
    // A cancelled request no longer brings the reply that would take the loading sign down, so it
    // is removed here.
    LoadingView::dismiss();
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    IPhoneMainViewController::showTabBar(false);
    // Popping comes last because it may release the page, and no member is used after it.
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}
