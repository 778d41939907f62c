/*
 * Shows the about page and checks whether a newer release exists. The view tree is built in code
 * by a registered nib builder, which also fills the page's fields; viewDidLoad then lays it out,
 * sets the texts and sends the version request. The reply is matched by its tag, compared with the
 * installed version code, and either fades in the update button with a download address or leaves
 * it hidden. Leaving the page cancels the request.
 */
#include "AboutQiroViewController.h"

#include "AppDelegate.h"
#include "AppUtily.h"
#include "IPhoneMainViewController.h"
#include "StringManager.h"
#include "foundation/Dates.h"
#include "foundation/Format.h"
#include "foundation/Settings.h"
#include "ui/ActivityIndicator.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/TextView.h"

namespace {

constexpr const char* kBlue = "#009ce5";

std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

std::shared_ptr<ui::Label> aboutLabel(const ui::Rect& frame, double size, const ui::Color& color)
{
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(ui::Font::system(size));
    l->setTextColor(color);
    l->setBackgroundColor(ui::Color::clear());
    return l;
}

} // namespace

// The interface file: the heading block (the logo, tag 100) with the
// version beside it (tag 102), the body under the bar with the two version
// lines, the spinner of the check, the update button, the about text and
// the rights notice, and the foot block (tag 101).
struct AboutQiroViewControllerNib {
    // Builds the tree with starting frames; layoutViews later moves the body, the logo, the
    // version, the foot and the rights notice to suit the screen. The other frames set here are
    // the final ones as far as this class goes, so a change to them belongs here.
    static ui::NibObjects build(ui::Responder* owner)
    {
        ui::Rect screen = ui::Screen::main().bounds();
        double W = screen.width();
        auto view = std::make_shared<ui::View>(screen);
        // Children of this view use its coordinates, so a label at y 165 lies 165 points below the
        // bar and not below the top of the screen. The logo, version and foot are added to the
        // outer view instead and use full-screen coordinates.
        auto root = std::make_shared<ui::View>(ui::Rect(0, 60, W, screen.height() - 60));
        ui::Color light = ui::Color::white(0.85), grey = ui::Color::white(0.6);

        auto nowHint = aboutLabel(ui::Rect(40, 165, 110, 21), 15, grey);
        auto now = aboutLabel(ui::Rect(150, 165, 130, 21), 15, light);
        auto lastedHint = aboutLabel(ui::Rect(40, 193, 110, 21), 15, grey);
        auto lasted = aboutLabel(ui::Rect(150, 193, 100, 21), 15, light);
        auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
        spinner->setFrame(ui::Rect(255, 193, 20, 20));
        auto update = std::make_shared<ui::Button>(ui::Rect(40, 232, 240, 36));
        update->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        update->setTitleColor(ui::Color::white(0.8), ui::StateHighlighted);
        update->titleLabel()->setFont(ui::Font::system(16));
        update->layer().setCornerRadius(4);
        auto about = std::make_shared<ui::TextView>(ui::Rect(30, 282, 260, 80));
        about->editable = false;
        about->selectable = false;
        about->setScrollEnabled(false);
        about->font = ui::Font::system(13);
        about->textColor = grey;
        about->setBackgroundColor(ui::Color::clear());
        auto copyRight = aboutLabel(ui::Rect(43, 450, 235, 21), 11, grey);
        copyRight->setTextAlignment(ui::TextAlignment::Center);
        for (ui::ViewPtr v : std::vector<ui::ViewPtr>{nowHint, now, lastedHint, lasted, spinner, update, about, copyRight})
            root->addSubview(v);
        view->addSubview(root);

        auto head = std::make_shared<ui::ImageView>(ui::Rect(40, 60, 240, 150));
        head->setImage(ui::Image::named("about_logo.png"));
        head->setContentMode(ui::ContentMode::ScaleAspectFit);
        // The tag is how layoutViews finds the logo again, as the page gets no field for it; the
        // foot and the version label work the same way.
        head->setTag(AboutQiroViewController::kHeadTag);
        view->addSubview(head);
        auto foot = aboutLabel(ui::Rect(40, screen.height() - 36, 240, 16), 11, ui::Color::white(0.45));
        foot->setTextAlignment(ui::TextAlignment::Center);
        foot->setText("www.qiro.tv");
        foot->setTag(AboutQiroViewController::kFootTag);
        view->addSubview(foot);
        auto version = aboutLabel(ui::Rect(220, 165, 60, 16), 11, AppUtily::hex2RGB(kBlue));
        version->setTag(AboutQiroViewController::kVersionTag);
        view->addSubview(version);

        // An owner of another class still gets the view back, but with no fields filled and no
        // button action.
        if (auto* page = dynamic_cast<AboutQiroViewController*>(owner)) {
            // The button's action holds the page weakly: the page owns the view and so the button,
            // and a strong pointer would close a cycle that keeps them all alive.
            std::weak_ptr<ui::ViewController> weak = page->weak_from_this();
            page->setView(view);
            page->m_rootView = root;
            page->m_updateBtn = update;
            page->m_nowVersionLabel = now;
            page->m_lastedVersionLabel = lasted;
            page->m_nowVersionHintLabel = nowHint;
            page->m_lastedVersionHintLabel = lastedHint;
            page->m_copyRightLabel = copyRight;
            page->m_aboutHintText = about;
            page->m_checkLoadingView = spinner;
            update->addTarget(
                page,
                [weak](ui::Control& sender) {
                    if (auto self = std::dynamic_pointer_cast<AboutQiroViewController>(weak.lock()))
                        self->updateBtnClicked(&sender);
                },
                ui::TouchUpInside);
        }
        return ui::NibObjects{view};
    }
};

void AboutQiroViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, &AboutQiroViewControllerNib::build);
}

AboutQiroViewController::AboutQiroViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

AboutQiroViewController::~AboutQiroViewController()
{
    // The tag is empty until the first check, so a page whose view was never loaded has nothing to
    // cancel.
    if (!checkUpdateTimeStamp.empty())
        Request::cancelRequestByTag(checkUpdateTimeStamp, this);
}

void AboutQiroViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    baseRightButton()->setHidden(true);
    // Layout and texts need the objects the nib builder made, so both come after the base class's
    // viewDidLoad.
    layoutViews();
    updateBtn()->setBackgroundColor(AppUtily::hex2RGB(kBlue));
    languageChanged();
    std::string version = AppUtily::getQiroVersion();
    nowVersionLabel()->setText(version);
    if (auto* tagged = dynamic_cast<ui::Label*>(view()->viewWithTag(kVersionTag)))
        tagged->setText(version);
    checkLoadingView()->setHidden(false);
    checkLoadingView()->startAnimating();
    // The button starts invisible through its alpha, which requestDidReturn animates to 1 when a
    // newer release is found.
    updateBtn()->setAlpha(0);
    // Reset here and not in checkUpdate, because retries go through checkUpdate too and would
    // otherwise never reach their limit.
    retryCnt = 0;
    checkUpdate();
}

void AboutQiroViewController::layoutViews()
{
    ui::Rect screen = ui::Screen::main().bounds();
    double W = screen.width(), H = screen.height();
    bool seven = AppUtily::isSystemVersionAtLeast("7.0");
    bool tall = AppUtily::isTallScreen();
    ui::Rect bar = baseTopView()->frame();
    double topBottom = bar.maxY();
    rootView()->setFrame(ui::Rect(0, topBottom, W, seven ? H : H - 58));

    ui::Label* copyRight = qiroCopyRightHintLabel();
    // Measured inside the body view: a screen 480 points high puts the notice at 365, one of 568
    // at 450.
    copyRight->setFrame(ui::Rect(copyRight->frame().x(), H < 500 ? 365 : 450, 235, 21));

    ui::View& root = *view();
    if (ui::View* head = root.viewWithTag(kHeadTag)) {
        ui::Rect f = head->frame();
        // Centred across the view: a width of 320 and a logo of 240 give x = 40. On short screens
        // the logo moves up 8 points, under the bar's lower edge.
        head->setFrame(ui::Rect((root.bounds().width() - f.width()) / 2, tall ? topBottom : topBottom - 8, f.width(),
                                f.height()));
    }
    if (ui::View* foot = root.viewWithTag(kFootTag)) {
        ui::Rect f = foot->frame();
        // Screen height is judged before the system version, so the version matters on short
        // screens only. A tall screen of 568 with a foot of 16 gives y = 568 − 16 − 20 = 532.
        double y = tall ? H - f.height() - 20 : seven ? H - f.height() + 4 : H - f.height() - 15;
        foot->setFrame(ui::Rect((root.bounds().width() - f.width()) / 2, y, f.width(), f.height()));
    }
    ui::View* head = root.viewWithTag(kHeadTag);
    if (ui::View* version = root.viewWithTag(kVersionTag); version && head) {
        ui::Rect f = version->frame();
        // Placed from the logo's width, so it stays beside the logo on wider screens: (320 − 240)
        // / 2 + 180 = 220. The drop of 105 instead of 112 on short screens goes with the logo's
        // own move up.
        version->setFrame(ui::Rect((root.bounds().width() - head->frame().width()) / 2 + 180,
                                   topBottom + (tall ? 112 : 105), f.width(), f.height()));
    }
}

void AboutQiroViewController::languageChanged()
{
    IPhoneBaseViewController::languageChanged();
    // A language change can arrive before the view exists, when there are no labels to fill;
    // viewDidLoad calls this method again once they do.
    if (!isViewLoaded())
        return;
    baseTitleLabel()->setText(text("set_about_Qiro"));
    baseLeftButton()->setTitle(text("back"), ui::StateNormal);
    nowVersionHintLabel()->setText(text("set_about_nowVersion_hint"));
    lastedVersionHintLabel()->setText(text("set_about_lastedVersion_hint"));
    qiroCopyRightHintLabel()->setText(text("set_about_copyRight_hint"));
    aboutHintText()->setText(text("set_about_Qiro_hint"));
    updateBtn()->setTitle(text("set_about_update_hint"), ui::StateNormal);
}

void AboutQiroViewController::checkUpdate()
{
    // The application number is joined with "&", which relies on version_url already carrying a
    // query.
    std::string address = AppDelegate::sharedInstance().urlByTag("version_url").value_or("") + "&applyName=" +
                          fnd::Settings::get("version_app_number");
    // Each attempt gets a new tag, stored before the request is sent, so requestDidReturn can tell
    // its reply from that of an earlier attempt.
    checkUpdateTimeStamp =
        Request::newTag() + "#" + fnd::formatDate(fnd::Date::now(), "yyyy-MM-dd HH:mm:ss Z", fnd::kUTC);
    // shared_from_this needs the page to be held by a shared_ptr already, so a check must not be
    // started from the constructor.
    Request().requestGet(checkUpdateTimeStamp, address,
                         std::static_pointer_cast<AboutQiroViewController>(shared_from_this()), true);
}

int64_t AboutQiroViewController::releaseNumber(const fnd::Json& value)
{
    // Missing, null or nested values count as 0, which is not above an installed code of 0 or
    // more, so such a reply offers no update.
    return value.isNumber() || value.isText() ? value.asInt() : 0;
}

void AboutQiroViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json& json)
{
    // Replies to superseded attempts end here, before they can touch the retry count or the
    // labels.
    if (tag != checkUpdateTimeStamp)
        return;
    // A reply that is not an object counts as no reply at all.
    if (!json.isObject()) {
        retryCnt++;
        // The count rises before the test, so the first attempt is followed by at most kMaxRetries
        // more.
        if (retryCnt <= kMaxRetries)
            checkUpdate();
        return;
    }
    const fnd::Json& data = json["data"];
    int64_t installed = AppUtily::getQiroVersionCode().asInt();
    int64_t latest = releaseNumber(data["versionsNum"]);
    // Texts only: a name or an address of another kind reads as none.
    const std::string& name = data["versionsName"].textValue();
    const std::string& address = data["versionsUrl"].textValue();
    downloadUrl = address;
    // The name "1.2" with number 15 shows as "1.2.15", whether or not it is newer than the
    // installed one.
    lastedVersionLabel()->setText(fnd::format("%@.%d", name, (long long)latest));
    // Numbers decide, not names, and equality means up to date: 15 installed against 15 offered
    // shows no button, against 16 it does.
    if (installed < latest) {
        downloadUrl = address;
        ui::Button* button = updateBtn();
        ui::animate(kFadeDuration, [button] { button->setAlpha(1); });
    } else {
        // Clearing the address keeps updateBtnClicked without effect when there is nothing newer.
        downloadUrl.clear();
    }
    checkLoadingView()->stopAnimating();
    checkLoadingView()->setHidden(true);
}

void AboutQiroViewController::updateBtnClicked(ui::Control*)
{
    // The address is the service's: only a web address goes to the browser.
    if (!downloadUrl.empty() && AppUtily::isWebAddress(downloadUrl))
        ui::Application::shared().openURL(downloadUrl);
}

void AboutQiroViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    IPhoneMainViewController::showTabBar(false);
    // Cancelled before the pop, so the wait ends when the user leaves and not when the page is
    // destroyed; the destructor covers the other ways out.
    Request::cancelRequestByTag(checkUpdateTimeStamp, this);
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}
