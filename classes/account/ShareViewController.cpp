/*
 * Runs the share sheet from the prepared model to the sent post. setModel loads the view, stores
 * the model and shows the category bar; a tap there either sends through a service kit at once or
 * opens the editor, whose OK button posts through a Weibo client. Replies come back through the
 * delegate methods and end in postSucceeded, which closes the sheet, or postFailed, which leaves
 * it open. Sign-in changes travel as a notification that makes weiboChanged check clients and
 * buttons again. Closing goes one way: m_closed is set, the clients are dropped, and the view is
 * removed after the animation.
 */
#include "ShareViewController.h"

#include <fstream>
#include <sstream>

#include "AppUtily.h"
#include "LoadingView.h"
#include "SinaWeiboTesk.h"
#include "StringManager.h"
#include "sdkCall.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/Settings.h"
#include "services/Analytics.h"
#include "services/QQApi.h"
#include "services/WeChatApi.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

namespace {

// Posted by postWeiboChanged and observed from viewDidLoad on, so a sign-in change seen by one
// sheet reaches any other that is still observing.
constexpr const char* kWeiboChanged = "kWeiboChanged";
constexpr const char* kTooLong = "分享内容不能超过140个字，请重新编辑";

// The targets' names in the analytics events, by target code.
const char* const kTargetNames[] = {"新浪微博", "微信", "腾讯微博", "qq空间", "朋友圈"};

std::string text(const std::string& key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

std::string fallbackSite()
{
    return fnd::Settings::get("share_fallback_site");
}

// The bytes of a file of the bundle, "" when it cannot be read.
std::string bundleBytes(const std::string& name)
{
    std::ifstream in(fnd::Paths::bundle() + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // A file that cannot be opened leaves the stream failed, which gives the empty text. Reading
    // through rdbuf sets no flag on the stream at the end of the file, so a file read to its end
    // passes this test.
    return in ? ss.str() : std::string();
}

} // namespace

ShareViewController::ShareViewController(const std::string& nibName) : ui::ViewController(nibName) {}

std::shared_ptr<ShareViewController> ShareViewController::make()
{
    return std::make_shared<ShareViewController>();
}

void ShareViewController::loadView()
{
    // The builder has to be registered before the base class loads the interface file by name;
    // later sheets find it already there.
    if (!ui::Nib::exists(kNibName))
        registerNib();
    ui::ViewController::loadView();
}

ShareViewController::~ShareViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // The text view is null when the view was never loaded. The delegate is cleared only if it is
    // still this sheet, so that a text view outliving the sheet keeps no pointer to it and another
    // object's delegate is left alone.
    if (contentTextView && contentTextView->delegate() == this)
        contentTextView->setDelegate(nullptr);
}

std::shared_ptr<ShareViewController> ShareViewController::self()
{
    // Needs a shared owner, as make() provides, and so cannot be used in the constructor or
    // destructor. The base class hands out its own pointer type, hence the cast.
    return std::dynamic_pointer_cast<ShareViewController>(shared_from_this());
}

void ShareViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The interface file gives each caption's key as its disabled title.
    okBtn->setTitle(text(okBtn->title(ui::StateDisabled)));
    cancelBtn->setTitle(text(cancelBtn->title(ui::StateDisabled)));
    titleLabel->setText(text("share_title"));
    categoryCancelBtn->setTitle(text("cancel"));
    contentTextView->textColor = ui::Color::whiteColor();
    contentTextView->setText("");
    contentTextView->setDelegate(this);

    ui::Rect screen = ui::Screen::main().bounds();
    ui::Rect t = titleView->frame();
    // The title bar moves up by 20 points, so of the 64 given in the interface file 44 remain
    // visible, and the background starts right below at 44. The cancel button is centred in that
    // visible strip: with a height of 30 its top is (64 - 20 - 30) / 2 = 7, and on a screen 320
    // wide its left edge is 320 - 60 - 15 = 245.
    titleView->setFrame(ui::Rect(0, -20, t.width(), t.height()));
    bgImgView->setFrame(ui::Rect(0, t.height() - 20, t.width(), screen.height()));
    ui::Rect c = cancelBtn->frame();
    cancelBtn->setFrame(
        ui::Rect(screen.width() - c.width() - 15, (t.height() - 20 - c.height()) / 2, c.width(), c.height()));
    view()->setFrame(screen);

    // The observer holds the sheet weakly: a strong pointer stored in the notification centre
    // would keep the sheet alive, and its destructor, which removes the observer, would not run.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fnd::NotificationCenter::defaultCenter().addObserver(this, kWeiboChanged, [weak](const fnd::Notification&) {
        if (auto me = std::dynamic_pointer_cast<ShareViewController>(weak.lock()))
            me->weiboChanged();
    });
    m_observing = true;
    sdkCall::getinstance();
    // Called once directly, since the clients and the button states are needed before any sign-in
    // change is announced.
    weiboChanged();
}

void ShareViewController::weiboChanged()
{
    // Runs again after each sign-in change, so a client is made only where none exists; replacing
    // one would lose the client in use. The clients receive the sheet as a weak pointer and do not
    // own it.
    if (!sinaWeibo)
        sinaWeibo = SinaWeiboTesk::initWithTeskWithDelegate(std::weak_ptr<svc::SinaWeiboDelegate>(self()));
    if (!tencentWeibo)
        tencentWeibo = TencentWeibo::initWithTeskWithDelegate(std::weak_ptr<TencentWeiboDelegate>(self()));
    // Both WeChat buttons need the app installed and its version able to take requests, while for
    // QZone any one of the three ways is enough.
    bool weixin = svc::WeChatApi::isAppInstalled() && svc::WeChatApi::isAppSupportApi();
    weixinBtn->setEnabled(weixin);
    pengyouBtn->setEnabled(weixin);
    qzoneBtn->setEnabled(svc::QQApi::isQZoneSSOAvailable() || svc::QQApi::isQQSSOAvailable() ||
                         svc::QQApi::isQZoneInstalled());
}

void ShareViewController::setModel(const ShareModel& model)
{
    // Called for its effect: it loads the view, so that the controls used below exist. It has to
    // come before the text is set, because viewDidLoad empties the editor.
    view();
    shareModel = model;
    // A picture only from the web: a local file or a script address is
    // neither read nor handed to a network.
    if (!AppUtily::isWebAddress(shareModel.imgUrl))
        shareModel.imgUrl = "";
    else
        tmpImageView->setImageUrl(shareModel.imgUrl);
    contentTextView->setText(shareModel.content);
    refreshCounter();
    showShareCategory();
    // At the bottom of the screen as the sheet's view covers it: a sheet
    // laid over a player is as large as what shows of that player.
    const ui::Rect shown = view()->bounds();
    // The bar keeps its height and is set against the lower edge: 228 points high in a view of
    // 480, it starts at 252.
    ui::Rect f = categoryView->frame();
    categoryView->setFrame(ui::Rect(0, shown.height() - f.height(), f.width(), f.height()));
    categoryBGView->setFrame(shown);
}

ui::Image ShareViewController::previewImage() const
{
    // While the picture is still loading, or after it failed, the result is an empty image, which
    // the senders test for before choosing a substitute or sending without a picture.
    if (tmpImageView && tmpImageView->loadState() == ui::ImageLoadState::Loaded)
        return tmpImageView->image();
    return ui::Image();
}

void ShareViewController::showShareCategory()
{
    categoryView->setHidden(false);
    categoryBGView->setHidden(false);
    // The casts give the braced list a single element type, which the loop needs. The same five
    // views make up the editor face in showShareContent, so a view added to that face belongs in
    // both lists.
    for (ui::View* v : {titleView.get(), (ui::View*)cancelBtn.get(), (ui::View*)bgImgView.get(), containerView.get(),
                        (ui::View*)closeKeyBtn.get()})
        v->setHidden(true);
}

void ShareViewController::showShareContent()
{
    categoryView->setHidden(true);
    categoryBGView->setHidden(true);
    for (ui::View* v : {titleView.get(), (ui::View*)cancelBtn.get(), (ui::View*)bgImgView.get(), containerView.get(),
                        (ui::View*)closeKeyBtn.get()})
        v->setHidden(false);
    refreshCounter();
}

int ShareViewController::remaining() const
{
    // The length is made signed before the subtraction, so that a text that is too long gives a
    // negative number: 150 units leave -10.
    return kMaxLength - (int)contentTextView->textLength();
}

void ShareViewController::refreshCounter()
{
    bool shown = shareModel.shareCategory == kShareSina || shareModel.shareCategory == kShareTencent;
    cntPromptLabel->setHidden(!shown);
    if (!shown)
        return;
    // Exactly 140 units leave 0, which still shows white and is still accepted by okBtnClicked;
    // red starts at -1.
    int left = remaining();
    cntPromptLabel->setText(fnd::format("%d", left));
    cntPromptLabel->setTextColor(left >= 0 ? ui::Color::whiteColor() : ui::Color::red());
}

// --- the category bar

void ShareViewController::event(const char* name)
{
    // Live and on-demand events are laid out differently. WeChat on a live channel gives the
    // target "微信", the label "直播_" with the channel, and "分享". On demand the episode's title comes
    // first, the label starts with "栏目_" or "点播_", and the target moves into the last field as
    // "分享_微信".
    const ShareModel& m = shareModel;
    if (m.playType != 0) {
        svc::AppAnalytics::shared().event(name, fnd::format("直播_%@", m.zhiboChannel), "分享");
        return;
    }
    std::string label = fnd::format(m.dianboOrLanmu == 1 ? "栏目_%@" : "点播_%@", m.dianboTitle);
    svc::AppAnalytics::shared().event(m.dianboTitle_description, label, std::string("分享_") + name);
}

void ShareViewController::sinaBtnClicked(ui::Control*)
{
    // The category is set before the editor opens, because refreshCounter reads it to decide
    // whether the counter shows.
    shareModel.shareCategory = kShareSina;
    showShareContent();
    event(kTargetNames[kShareSina]);
}

void ShareViewController::tencentBtnClicked(ui::Control*)
{
    shareModel.shareCategory = kShareTencent;
    showShareContent();
    event(kTargetNames[kShareTencent]);
}

void ShareViewController::weixinBtnClicked(ui::Control*)
{
    // The category is recorded but the editor stays closed: the message goes out at once and the
    // sheet remains on the category bar.
    shareModel.shareCategory = kShareWeixin;
    sendWeixin(svc::WeChatSceneSession);
    event(kTargetNames[kShareWeixin]);
}

void ShareViewController::pengyouBtnClicked(ui::Control*)
{
    shareModel.shareCategory = kSharePengyou;
    sendWeixin(svc::WeChatSceneTimeline);
    event(kTargetNames[kSharePengyou]);
}

void ShareViewController::qzoneBtnClicked(ui::Control*)
{
    shareModel.shareCategory = kShareQZone;
    sendQZone();
    event(kTargetNames[kShareQZone]);
}

void ShareViewController::sendWeixin(int scene)
{
    const ShareModel& m = shareModel;
    svc::WeChatMessage msg;
    msg.scene = scene;
    // A live programme is titled with channel and guide entry, an on-demand one with the episode's
    // title. Only a chat message carries a description; moments get an empty one.
    msg.title = m.playType != 0 ? fnd::format("%@ %@", m.zhiboChannel, m.zhiboCurrentEpg) : m.dianboTitle_description;
    msg.description = scene == svc::WeChatSceneSession ? m.dianboTitle_description : "";
    ui::Image preview = previewImage();
    // Without a loaded preview, moments fall back to the app icon, while a chat message goes out
    // with no thumbnail.
    if (preview)
        msg.thumbnail = preview.pngData();
    else if (scene == svc::WeChatSceneTimeline)
        msg.thumbnail = ui::Image::named("Icon-72.png").pngData();
    // link() turns an absent link into the empty text, so here both cases take the fallback site,
    // unlike in sendQZone.
    msg.videoUrl = m.link().empty() ? fallbackSite() : m.link();
    svc::WeChatApi::sendReq(msg);
}

void ShareViewController::sendQZone()
{
    // A reference, not a copy: the fallback link and the cleared picture address below stay in the
    // sheet's model for later taps.
    ShareModel& m = shareModel;
    // Only a missing link takes the maker's site; links switched off stay off.
    if (!m.shareUrl)
        m.shareUrl = fallbackSite();
    svc::QZoneMessage msg;
    msg.url = *m.shareUrl;
    msg.flashUrl = *m.shareUrl;
    msg.title = m.playType != 0 ? m.zhiboChannel : m.dianboTitle;
    // The editor holds the prepared text from setModel on, even though the QZone button does not
    // open it.
    msg.description = contentTextView->text();
    ui::Image preview = previewImage();
    if (preview) {
        msg.previewData = preview.jpegData(1.0);
    } else {
        // With the bundled icon as preview, the address is emptied so that no picture address goes
        // out beside it.
        m.imgUrl = "";
        msg.previewData = bundleBytes("icon.png");
    }
    if (!m.imgUrl.empty())
        msg.imageUrls.push_back(m.imgUrl);
    msg.flags = 0;
    svc::QQApi::sendReqToQZone(msg);
}

void ShareViewController::shareCategoryCancelBtnClicked(ui::Control*)
{
    // Shared with cancelBtnClicked, this flag lets only the first close through; another tap
    // during the half-second animation would start a second one and announce the dismissal twice.
    if (m_closed)
        return;
    m_closed = true;
    dropClients();
    // The strong pointer captured by both blocks keeps the sheet alive until its view has been
    // removed, even if the owner lets go earlier.
    auto me = self();
    ui::animate(
        kCloseDuration,
        [me] {
            ui::Rect f = me->view()->frame();
            me->view()->setFrame(ui::Rect(f.x(), 1024, f.width(), f.height()));
            me->categoryBGView->setHidden(true);
        },
        [me](bool) {
            fnd::NotificationCenter::defaultCenter().post(kShareViewControllerDismissed);
            me->view()->removeFromSuperview();
        });
}

// --- the editor

void ShareViewController::cancelBtnClicked(ui::Control*)
{
    // postSucceeded also ends here. If the viewer has closed the sheet while the post was under
    // way, the late reply finds the flag set and does nothing more to the view.
    if (m_closed)
        return;
    m_closed = true;
    closeKeyboard();
    dropClients();
    auto me = self();
    ui::animate(
        kCloseDuration,
        [me] {
            ui::Rect f = me->view()->frame();
            me->view()->setFrame(ui::Rect(f.x(), -1024, f.width(), f.height()));
        },
        [me](bool) { me->view()->removeFromSuperview(); });
}

void ShareViewController::closeKeyboard()
{
    contentTextView->resignFirstResponder();
}

void ShareViewController::closeKeyB(ui::Control*)
{
    closeKeyboard();
}

void ShareViewController::closeKeyC(ui::Control*)
{
    closeKeyboard();
}

void ShareViewController::okBtnClicked(ui::Control*)
{
    // Checked at sending because the editor accepts every change, so a text beyond the limit can
    // be typed and is only marked red.
    if (remaining() < 0) {
        LoadingView::showError(kTooLong);
        return;
    }
    closeKeyboard();
    switch (shareModel.shareCategory) {
    case kShareSina:
        if (sinaWeibo && sinaWeibo->isAuthValid()) {
            LoadingView::showLoading("");
            postSina();
        } else {
            // The tag tells clickedButtonAtIndex which service the answer is for. The text stays
            // in the editor meanwhile.
            AppUtily::showOKCancelAlertView(SinaTag, this, text("share_share_sina"));
        }
        break;
    case kShareTencent:
        if (tencentWeibo && tencentWeibo->isAuthValid()) {
            LoadingView::showLoading("");
            postTencent();
        } else {
            AppUtily::showOKCancelAlertView(TencentTag, this, text("share_share_tencent"));
        }
        break;
    case kShareQZone: sendQZone(); break;
    default: break;
    }
}

void ShareViewController::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    // Button 0 declines. The client is tested below because closing the sheet while the question
    // is open drops both clients.
    if (index == 0)
        return;
    // Signing in does not send: the viewer taps OK again.
    if (alert.tag == SinaTag && sinaWeibo)
        sinaWeibo->logIn();
    else if (alert.tag == TencentTag && tencentWeibo)
        tencentWeibo->logIn();
}

void ShareViewController::postSina()
{
    const std::string status = contentTextView->text();
    ui::Image preview = previewImage();
    svc::SinaParams params;
    params.text("status", status);
    std::string path = "statuses/update.json";
    // A picture is uploaded only when there is no link. With one, the plain update is used, and
    // the link reaches the post only as part of the text that fromPlay prepared.
    if (shareModel.link().empty() && preview) {
        path = "statuses/upload.json";
        params.image("pic", preview.pngData());
    }
    // The request keeps the sheet until it has reported.
    sinaWeibo->requestWithURL(path, params, "POST", self());
}

void ShareViewController::postTencent()
{
    SocialParams params;
    params.set("content", contentTextView->text());
    // With a link, the picture is attached as an image if it has loaded; without one, only its
    // address is sent, which is empty when setModel refused it.
    if (!shareModel.link().empty()) {
        params.set("video_url", shareModel.link());
        ui::Image preview = previewImage();
        if (preview)
            params.setImage("pic", preview);
    } else {
        params.set("pic_url", shareModel.imgUrl);
    }
    tencentWeibo->requestWithURL("t/add_multi", std::move(params), "POST", self());
}

void ShareViewController::requestDidFinishLoadingWithResult(svc::SinaWeiboRequest&, const fnd::Json& result)
{
    // Only an object naming the new post's "mid" is a post.
    if (result.isObject() && result["mid"].isText() && !result["mid"].textValue().empty())
        postSucceeded();
    else
        postFailed();
}

void ShareViewController::trequestDidFinishLoadingWithResult(TencentWeiboRequest*, const SocialResult& result)
{
    // Bytes that are not JSON, or JSON that is not an object, are no post.
    const fnd::Json* reply = result.object();
    // The null test has to stay first, as the second half dereferences the reply. An object with a
    // nonzero "errcode" counts as a failure.
    if (reply && (*reply)["errcode"].asInt() == 0)
        postSucceeded();
    else
        postFailed();
}

void ShareViewController::postSucceeded()
{
    // The notification carries an object on success and none in postFailed, which is how an
    // observer can tell the two apart.
    fnd::NotificationCenter::defaultCenter().post(kWeiboSended, nullptr, fnd::Json(""));
    LoadingView::showSuccess(text("share_share_success"));
    cancelBtnClicked(nullptr);
}

void ShareViewController::postFailed()
{
    // The sheet stays open with its text, so the viewer can tap OK again.
    LoadingView::showError(text("share_share_fail"));
    fnd::NotificationCenter::defaultCenter().post(kWeiboSended);
}

// --- sign-in

void ShareViewController::signedIn()
{
    LoadingView::showSuccess(text("weibo_author_success"));
    postWeiboChanged();
}

void ShareViewController::signInFailed()
{
    LoadingView::showError(text("weibo_author_fail"));
    postWeiboChanged();
}

void ShareViewController::postWeiboChanged()
{
    fnd::NotificationCenter::defaultCenter().post(kWeiboChanged);
}

void ShareViewController::dropClients()
{
    // The delegates are cleared before the pointers are released, since a client held elsewhere
    // would otherwise go on reporting to a closing sheet. The observer goes too: a sign-in change
    // during the closing animation would make weiboChanged create both clients anew.
    if (sinaWeibo)
        sinaWeibo->setDelegate({});
    if (tencentWeibo)
        tencentWeibo->setDelegate({});
    sinaWeibo.reset();
    tencentWeibo.reset();
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    m_observing = false;
}
