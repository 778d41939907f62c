/*
 * Runs the account screen, which shows either the sign-in form or the greeting of the signed-in
 * user, with the social bindings below in both cases. tempLogin chooses between them: handlers
 * change it and then call adjustRect() to lay the screen out again. Passport sign-in runs in a
 * separate PassportSignIn object that reports back through the listener methods. Changes to a
 * binding travel as a notification, which makes weiboChanged() refresh the three buttons. Leaving
 * by the back button cuts the ties to requests, clients and notifications before the screen is
 * popped.
 */
#include "LoginViewController.h"

#include "AppDelegate.h"
#include "AppUtily.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "ScreenFactory.h"
#include "SinaWeiboTesk.h"
#include "StringManager.h"
#include "UserAccount.h"
#include "foundation/Dates.h"
#include "foundation/Digest.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TextNumbers.h"
#include "net/CookieStore.h"
#include "net/UrlParts.h"
#include "services/Analytics.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

// Posted by postWeiboChanged() and observed from viewDidLoad() on, so the name must be the same at
// both ends.
constexpr const char* kWeiboChanged = "kWeiboChanged";

std::string text(const std::string& key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

std::string entry(const char* name)
{
    // A missing entry becomes an empty string, so callers can join or parse the result without a
    // check of their own.
    return AppDelegate::sharedInstance().urlByTag(name).value_or("");
}

ui::Color hex(const char* h)
{
    return AppUtily::hex2RGB(h);
}

void alert(const std::string& message)
{
    // Tag 0 is also SinaTag, but with no delegate passed the alert's button doesn't end up in
    // clickedButtonAtIndex().
    AppUtily::showOKAlertView(0, nullptr, message);
}

} // namespace

LoginViewController::LoginViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

LoginViewController::~LoginViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // The fields come from the interface file and are still null if the screen goes away before
    // its view was loaded. Once loaded they hold a bare pointer to this object, which has to be
    // cleared.
    if (userNameTextField)
        userNameTextField->setDelegate(nullptr);
    if (passWordTextField)
        passWordTextField->setDelegate(nullptr);
    if (signIn)
        signIn->detach();
}

bool LoginViewController::smsShown() const
{
    auto v = AppDelegate::sharedInstance().urlByTag("sms_isshow");
    // An absent entry and one that reads as 0 both hide the SMS block; "1" shows it.
    return v && fnd::leadingInteger(*v) != 0;
}

void LoginViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    // Taken from the stored user once, at loading. After that the sign-in and sign-out handlers
    // keep it up to date.
    tempLogin = UserAccount::sharedInstance().logined;
    passWordTextField->secureTextEntry = true;
    userNameTextField->setDelegate(this);
    passWordTextField->setDelegate(this);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The notification centre gets only a weak reference, so the observer doesn't keep the screen
    // alive. The cast is needed because the weak pointer is typed as the base controller.
    fnd::NotificationCenter::defaultCenter().addObserver(this, kWeiboChanged, [weak](const fnd::Notification&) {
        if (auto self = std::dynamic_pointer_cast<LoginViewController>(weak.lock()))
            self->weiboChanged();
    });
    m_observing = true;
}

void LoginViewController::viewWillAppear(bool animated)
{
    IPhoneBaseViewController::viewWillAppear(animated);
    IPhoneMainViewController::showTabBar(false);
    // Runs on every appearance, so the layout and the binding buttons are brought up to date when
    // the viewer comes back from a pushed screen. languageChanged() then also empties both text
    // fields.
    initView();
    languageChanged();
    userNameTextField->placeholderColor = ui::Color::lightGray();
    passWordTextField->placeholderColor = ui::Color::lightGray();
}

void LoginViewController::initView()
{
    ui::Rect screen = ui::Screen::main().bounds();
    // Content starts below the title bar when the base class has one, otherwise at the standard
    // bar height.
    double top = baseTopView() ? baseTopView()->frame().maxY() : topBarHeight();
    rootView->setFrame(ui::Rect(0, top, screen.width(), screen.height()));
    // The scroll area is fixed at 320 wide; a screen 480 high gets 465, one 568 high gets 510.
    containerSView->setFrame(ui::Rect(0, 0, 320, screen.height() < 500 ? 465 : 510));
    closeKeyBoardBtn->setHidden(true);
    closeKeyBoardBtn2->setHidden(true);
    helloLabel->setTextColor(hex("#E7E7E7"));
    loginHintLabel->setTextColor(hex("#9C9C9C"));
    bangdingHintLabel->setTextColor(hex("#9C9C9C"));
    loginBtn->setBackgroundColor(hex("#009ce5"));
    logoutBtn->setBackgroundColor(hex("#009ce5"));
    // Creates the social clients if they aren't there yet, besides setting the buttons, so the tap
    // handlers find them ready.
    weiboChanged();
    adjustRect();
}

void LoginViewController::adjustRect()
{
    ui::Rect screen = ui::Screen::main().bounds();
    if (tempLogin) {
        loginView->setHidden(true);
        loginedView->setHidden(false);
        bangdingView->setFrame(ui::Rect(0, 170, screen.width(), 255));
        // Against the container heights set in initView(), 500 scrolls by 35 points on a short
        // screen (465) and not at all on a taller one (510).
        containerSView->setContentSize(ui::Size(320, 500));
        return;
    }
    loginView->setHidden(false);
    loginedView->setHidden(true);
    // The e-mail block sits under the SMS one; without SMS it moves up.
    if (smsShown()) {
        SMSView->setHidden(false);
        // smsFrame and emailFrame keep the original positions from the interface file, so either
        // layout can be restored however often the two alternate.
        SMSView->setFrame(smsFrame);
        EmailView->setFrame(emailFrame);
        bangdingView->setFrame(ui::Rect(0, 385, screen.width(), 255));
    } else {
        SMSView->setHidden(true);
        EmailView->setFrame(smsFrame);
        // The bindings follow the e-mail block up by 55 points, from 385 to 330.
        bangdingView->setFrame(ui::Rect(0, 330, screen.width(), 255));
    }
    // The form is taller than its container in both cases: it scrolls by 208 points on a short
    // screen (673 in 465) and by 120 on a taller one (630 in 510).
    containerSView->setContentSize(ui::Size(320, screen.height() < 500 ? 673 : 630));
}

void LoginViewController::languageChanged()
{
    IPhoneBaseViewController::languageChanged();
    if (baseTitleLabel())
        baseTitleLabel()->setText(text("center_account_manage"));
    if (baseRightButton())
        baseRightButton()->setHidden(true);
    tongxingzhengLabel->setText(text("account_manage_passport"));
    tongxingzhengLabel2->setText(text("account_manage_passport"));
    loginHintLabel->setText(text("account_manage_login_hint"));
    userNameTextField->placeholder = text("account_manage_input_usrname");
    passWordTextField->placeholder = text("account_manage_input_password");
    loginBtn->setTitle(text("account_manage_login"));
    registerSMSLabel->setText(text("account_manage_SMS_register"));
    registerEmailLabel->setText(text("account_manage_Email_register"));
    registerPhoneLabel->setText(text("account_manage_Phone_register"));
    bangdingLabel->setText(text("account_manage_bind"));
    bangdingHintLabel->setText(text("account_manage_bind_hint"));
    sinaWeiboLabel->setText(text("account_manage_sina_weibo"));
    tencentWeiboLabel->setText(text("account_manage_weixin"));
    qzoneLabel->setText(text("account_manage_renren"));
    // The greeting needs a nickname, so it is rebuilt in the new language only while someone is
    // signed in.
    if (tempLogin)
        helloLabel->setText(fnd::format("%@，%@ !", UserAccount::sharedInstance().nickName, text("account_manage_hello")));
    logoutBtn->setTitle(text("account_manage_logout"));
    // A change of language or a new appearance drops whatever was typed, the password included.
    userNameTextField->setText("");
    passWordTextField->setText("");
}

// --- sign-in

void LoginViewController::loginBtnClicked(ui::Control*)
{
    closeKeyboard();
    const std::string& name = userNameTextField->text();
    const std::string& password = passWordTextField->text();
    // Input equal to the placeholder text in the current language counts as not filled in, just
    // like an empty field.
    if (name.empty() || name == text("account_manage_input_usrname") || password.empty() ||
        password == text("account_manage_input_password")) {
        alert(text("account_manage_login_input_error_hit"));
        return;
    }
    // Stays up until an outcome takes it down: the null result below and each of the sign-in
    // listener methods dismiss it.
    LoadingView::showLoading("");
    // The earlier attempt is let go before its pointer is replaced, so that the screen follows
    // only the newest one.
    if (signIn)
        signIn->detach();
    auto self = std::dynamic_pointer_cast<LoginViewController>(shared_from_this());
    // The listener is passed as a weak reference because the sign-in can outlive the screen and
    // must not keep it alive.
    signIn = PassportSignIn::start(name, password, std::weak_ptr<PassportSignInListener>(self));
    if (!signIn) {
        // No sign-in address, or one a password may not travel to: nothing is sent.
        passWordTextField->setText("");
        LoadingView::dismiss();
        alert(text("loading_fail"));
    }
}

void LoginViewController::signInAccepted(PassportSignIn&)
{
    // Acceptance only takes the loading view away. The form stays until signInCompleted() brings
    // the nickname.
    LoadingView::dismiss();
}

void LoginViewController::signInFailed(PassportSignIn&, const std::string& message)
{
    // Unlike loginFailed(), this leaves tempLogin alone, so a user who was already signed in stays
    // so on the screen.
    alert(message);
    passWordTextField->setText("");
    LoadingView::dismiss();
}

void LoginViewController::loginFailed(const std::string& message)
{
    alert(message);
    // The stored user was signed out by the sign-in itself.
    if (tempLogin) {
        // adjustRect() reads the flag, so it has to change first. If nobody was signed in the form
        // is already showing and needs no new layout.
        tempLogin = false;
        adjustRect();
    }
    LoadingView::dismiss();
}

void LoginViewController::signInCompleted(PassportSignIn&, const std::string& nickname)
{
    tempLogin = true;
    // Uses the nickname handed over by the sign-in; a later languageChanged() takes it from the
    // stored user instead.
    helloLabel->setText(fnd::format("%@，%@ !", nickname, text("account_manage_hello")));
    adjustRect();
    LoadingView::dismiss();
}

// --- sign-out

void LoginViewController::logoutBtnClicked(ui::Control*)
{
    // The code adds no separator before "service=", so the configured address must already end in
    // its own "?" or "&". The return address is percent-escaped, because a "&" inside it would
    // otherwise start a new parameter.
    std::string address = entry("logout_url") + "service=" + PassportSignIn::kService +
                          "&from=" + fnd::percentEscapeComponent(entry("mark_url"));
    // A fresh tag joined with the current UTC time identifies this request. It is kept in the
    // member so that the back button can cancel it.
    logoutTimeStamp = Request::newTag() + "#" + fnd::formatDate(fnd::Date::now(), "yyyy-MM-dd HH:mm:ss Z", fnd::kUTC);
    auto self = std::dynamic_pointer_cast<LoginViewController>(shared_from_this());
    // Without a configured address no request is sent, yet the local sign-out below goes ahead. It
    // doesn't wait for the reply either.
    if (AppDelegate::sharedInstance().urlByTag("logout_url"))
        Request().requestGet(logoutTimeStamp, address, self, true);
    // The passport's session must not outlive the sign-out (the request
    // above carries no cookies).
    if (auto u = net::parseUrl(entry("newlogin_url")))
        net::CookieStore::shared().removeCookiesForHost(u->host);
    // Both fields are changed before saveAccount(), so that the stored account doesn't keep the
    // old state. The user name survives only if the user asked to be remembered.
    UserAccount& user = UserAccount::sharedInstance();
    user.logined = false;
    if (!user.rememberAccount)
        user.userName = "";
    user.saveAccount();
    // The sign-in form shows again: without the last password in it.
    passWordTextField->setText("");
    // Cleared before adjustRect(), which then brings the sign-in form back.
    tempLogin = false;
    adjustRect();
}

void LoginViewController::forgetPwdBtnClicked(ui::Control*)
{
    std::string address = entry("findpwd_url");
    // An entry that isn't a web address is passed over without a message.
    if (AppUtily::isWebAddress(address))
        ui::Application::shared().openURL(address);
}

// --- registrations

void LoginViewController::pushScreen(const char* nibName, const char* category)
{
    closeKeyboard();
    // Logged before the screen is made, so the tap is counted even if nothing gets pushed.
    svc::AppAnalytics::shared().event("Tesk通行证", "账号管理", category);
    IPhoneMainViewController::showTabBar(false);
    auto screen = ScreenFactory::make(nibName);
    // The factory may give no screen and this controller may sit outside a navigation stack; in
    // both cases the tap has no further effect.
    if (screen && navigationController())
        navigationController()->pushViewController(screen, true);
}

void LoginViewController::registerPhoneBtnClicked(ui::Control*)
{
    pushScreen("RegisterPhoneViewController", "手机号注册");
}

void LoginViewController::registerEmailBtnClicked(ui::Control*)
{
    pushScreen("RegisterEmailViewController", "邮箱注册");
}

void LoginViewController::registerSMSBtnClicked(ui::Control*)
{
    pushScreen("RegisterSMSViewController", "短信注册");
}

// --- social bindings

void LoginViewController::weiboChanged()
{
    // Runs from initView() and on every change notification. Clients are created only where the
    // pointer is null, so repeated calls keep the existing ones and their delegate.
    auto self = std::dynamic_pointer_cast<LoginViewController>(shared_from_this());
    if (!sinaWeibo)
        sinaWeibo = SinaWeiboTesk::initWithTeskWithDelegate(std::weak_ptr<svc::SinaWeiboDelegate>(self));
    if (!tencentWeibo)
        tencentWeibo = TencentWeibo::initWithTeskWithDelegate(std::weak_ptr<TencentWeiboDelegate>(self));
    if (!qzone)
        qzone = QZone::initWithTeskWithDelegate(std::weak_ptr<QZoneDelegate>(self));
    // Each client reads the stored sign-in again: another screen may have bound or unbound it.
    sinaWeiboBtn->setSelected(sinaWeibo->isAuthValid());
    // These two ask a client requested anew rather than the member, so the buttons don't depend on
    // what the member read earlier. No delegate is passed, as only the validity is wanted.
    tencentWeiboBtn->setSelected(TencentWeibo::initWithTeskWithDelegate()->isAuthValid());
    qzoneBtn->setSelected(QZone::initWithTeskWithDelegate()->isAuthValid());
}

void LoginViewController::sinaWeiboBtnClicked(ui::Control*)
{
    // An existing binding isn't removed at once: the alert carries the binding's tag, and
    // clickedButtonAtIndex() signs out after the viewer confirms. Without a binding the sign-in
    // starts directly.
    if (sinaWeibo->isAuthValid())
        AppUtily::showOKCancelAlertView(SinaTag, this, text("share_weibo_bind_cancel_sina_message"));
    else
        sinaWeibo->logIn();
}

void LoginViewController::tencentBtnClicked(ui::Control*)
{
    // The client is requested again on each tap, so the check below sees the current sign-in and
    // the replies come to this screen.
    tencentWeibo = TencentWeibo::initWithTeskWithDelegate(
        std::weak_ptr<TencentWeiboDelegate>(std::dynamic_pointer_cast<LoginViewController>(shared_from_this())));
    if (tencentWeibo->isAuthValid())
        AppUtily::showOKCancelAlertView(TencentTag, this, text("share_weibo_bind_cancel_tencent_message"));
    else
        tencentWeibo->logIn();
}

void LoginViewController::qzoneBtnClicked(ui::Control*)
{
    // Handled like the Tencent binding: the member is replaced first, and the confirmed sign-out
    // later uses this same client.
    qzone = QZone::initWithTeskWithDelegate(
        std::weak_ptr<QZoneDelegate>(std::dynamic_pointer_cast<LoginViewController>(shared_from_this())));
    if (qzone->isAuthValid())
        AppUtily::showOKCancelAlertView(QZoneTag, this, text("share_weibo_bind_cancel_qzone_message"));
    else
        qzone->logIn();
}

void LoginViewController::clickedButtonAtIndex(ui::AlertView& alertView, int index)
{
    // Only the button with index 1 confirms; any other leaves the binding untouched.
    if (index != 1)
        return;
    // The tag is the BindingTag given when the alert was shown, so each of the three tap handlers
    // must pass its own.
    switch (alertView.tag) {
    case SinaTag: sinaWeibo->logOut(); break;
    case TencentTag: tencentWeibo->logOut(); break;
    case QZoneTag: qzone->logOut(); break;
    default: break;
    }
}

void LoginViewController::boundIn(const char* category)
{
    // Shared by the three login callbacks. Only a successful binding is logged; cancelling,
    // failing and signing out go straight to postWeiboChanged().
    svc::AppAnalytics::shared().event("社交账号绑定", "账号管理", category);
    postWeiboChanged();
}

void LoginViewController::postWeiboChanged()
{
    // The screen doesn't refresh its buttons directly but through its own observer, so any other
    // observer of this name hears of the change as well.
    fnd::NotificationCenter::defaultCenter().post(kWeiboChanged);
}

// --- keyboard

void LoginViewController::closeKeyboard()
{
    // Giving up the keyboard may call textFieldDidEndEditing(), which hides the same buttons again
    // without harm.
    closeKeyBoardBtn->setHidden(true);
    closeKeyBoardBtn2->setHidden(true);
    userNameTextField->resignFirstResponder();
    passWordTextField->resignFirstResponder();
}

void LoginViewController::textFieldDidBeginEditing(ui::TextField&)
{
    // The two buttons show only during editing; tapping one closes the keyboard.
    closeKeyBoardBtn->setHidden(false);
    closeKeyBoardBtn2->setHidden(false);
}

void LoginViewController::textFieldDidEndEditing(ui::TextField&)
{
    // The field that ended has given up the keyboard; the other one may be
    // taking it over.
    if (!userNameTextField->isFirstResponder() && !passWordTextField->isFirstResponder()) {
        closeKeyBoardBtn->setHidden(true);
        closeKeyBoardBtn2->setHidden(true);
    }
}

bool LoginViewController::textFieldShouldReturn(ui::TextField&)
{
    // The return key just closes the keyboard; signing in takes a tap on the login button.
    closeKeyboard();
    return true;
}

void LoginViewController::closeKeyBoardBtnClicked(ui::Control*)
{
    closeKeyboard();
}

// --- back

void LoginViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    // The tag is empty unless a sign-out was started on this screen, so there is nothing to cancel
    // otherwise.
    if (!logoutTimeStamp.empty())
        Request::cancelRequestByTag(logoutTimeStamp, this);
    logoutTimeStamp.clear();
    LoadingView::dismiss();
    // A sign-in in flight completes in the stored user without the screen.
    if (signIn)
        signIn->detach();
    // reset() below gives up only this screen's reference. A client also held elsewhere would go
    // on calling back, so its delegate is cleared first.
    if (sinaWeibo)
        sinaWeibo->setDelegate({});
    if (tencentWeibo)
        tencentWeibo->setDelegate({});
    if (qzone)
        qzone->setDelegate({});
    sinaWeibo.reset();
    tencentWeibo.reset();
    qzone.reset();
    // Must happen before the screen goes: a late notification would run weiboChanged(), which
    // would create the three clients again now that their pointers are null.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}
