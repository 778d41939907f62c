/*
 * Runs the e-mail registration form from captcha to activation. Each appearance of the screen
 * fetches a captcha and keeps its session cookie, which the registration request then carries so
 * that the server can match the typed text to the picture. The reply either raises the activation
 * alert, whose buttons both lead off the screen, or shows an error and loads a new captcha.
 * Captcha and registration are separate exchanges, and both are cancelled when the screen is left
 * or destroyed.
 */
#include "RegisterEmailViewController.h"

#include "AppDelegate.h"
#include "AppUtily.h"
#include "LoadingView.h"
#include "StringManager.h"
#include "foundation/Digest.h"
#include "ViewParts.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {

// Gives "" for an unknown tag, so a caller that must tell a missing address from a present one has
// to ask urlByTag itself, as registerBtnClicked does.
std::string entry(const char* name)
{
    return AppDelegate::sharedInstance().urlByTag(name).value_or("");
}

std::string text(const std::string& key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

constexpr int kActivationAlertTag = 1;

} // namespace

RegisterEmailViewController::RegisterEmailViewController(const std::string& nibName) : IPhoneBaseViewController(nibName)
{
}

RegisterEmailViewController::~RegisterEmailViewController()
{
    // The fields are shared objects and can outlive this screen, so their pointer back to it has
    // to be cleared. The null test covers a screen whose interface was not loaded.
    for (auto* f : {userNameText.get(), passWordText.get(), passWordTwiceText.get(), verificationCodeText.get()})
        if (f)
            f->setDelegate(nullptr);
    if (m_captcha)
        m_captcha->cancel();
    if (m_register)
        m_register->cancel();
}

void RegisterEmailViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    if (baseRightButton())
        baseRightButton()->setHidden(true);
    passWordText->secureTextEntry = true;
    passWordTwiceText->secureTextEntry = true;
    // Called by hand to set the title and placeholders for the first time. It also empties all
    // four fields, so a later language change discards what was typed.
    languageChanged();
    for (auto* f : {userNameText.get(), passWordText.get(), passWordTwiceText.get(), verificationCodeText.get()}) {
        f->placeholderColor = ui::Color::lightGray();
        f->setDelegate(this);
    }
    ui::Rect b = ui::Screen::main().bounds();
    double top = baseTopView() ? baseTopView()->frame().maxY() : topBarHeight();
    rootView->setFrame(ui::Rect(0, top, b.width(), b.height() - (AppUtily::isSystemVersionAtLeast("7.0") ? 0 : 58)));
    // Recorded after the frame is set, because the keyboard handlers compute their shifts from
    // this value and return the form to it.
    rootViewStartY = rootView->frame().y();
}

void RegisterEmailViewController::viewWillAppear(bool animated)
{
    IPhoneBaseViewController::viewWillAppear(animated);
    refreshVerification();
}

void RegisterEmailViewController::languageChanged()
{
    IPhoneBaseViewController::languageChanged();
    if (baseTitleLabel())
        baseTitleLabel()->setText(text("account_manage_Email_register"));
    userNameText->placeholder = text("account_manage_reg_name");
    passWordText->placeholder = text("account_manage_reg_psd1");
    passWordTwiceText->placeholder = text("account_manage_reg_psd2");
    verificationCodeText->placeholder = text("account_manage_reg_veri_code");
    for (auto* f : {userNameText.get(), passWordText.get(), passWordTwiceText.get(), verificationCodeText.get()})
        f->setText("");
}

void RegisterEmailViewController::refreshVerification()
{
    // The typed text belongs to the earlier picture, so it goes together with the stored picture
    // data before a new one is requested.
    verificationCodeText->setText("");
    verificationData.clear();
    PassportExchange::restart(m_captcha, "verifycode_url", viewparts::whileAlive(this, &RegisterEmailViewController::captchaReturned));
}

void RegisterEmailViewController::captchaReturned(const PassportReply& reply)
{
    // Dismissed before the reply is looked at, so the indicator also goes away when the captcha
    // failed to load.
    LoadingView::dismiss();
    if (!reply.ok)
        return;
    verificationData = reply.body;
    ui::Image picture = ui::Image::fromData(verificationData, 2);
    if (picture.isNull())
        return;
    verificationCodeImgView->setImage(picture);
    // The cookie is looked up under the captcha's own address. If no JSESSIONID is found, the
    // value kept from before stays in place; if several match, the last one wins.
    for (const net::Cookie& c : net::CookieStore::shared().cookiesFor(entry("verifycode_url")))
        if (c.name == "JSESSIONID")
            jsessionIdCookie = c;
}

void RegisterEmailViewController::refreshVerificationClicked(ui::Control*)
{
    refreshVerification();
}

void RegisterEmailViewController::alertKey(const std::string& key)
{
    AppUtily::showOKAlertView(0, nullptr, text(key));
}

// Checks the form from top to bottom and stops at the first problem with an alert and the focus on
// a field to correct. When the checks pass, it closes the keyboard, shows the indicator and sends
// the address, password and captcha text in one request. The answer arrives in registerReturned.
void RegisterEmailViewController::registerBtnClicked(ui::Control*)
{
    const std::string address = userNameText->text();
    const std::string password = passWordText->text();
    if (address.empty()) {
        alertKey("account_manage_reg_empty_name");
        passWordText->setText("");
        passWordTwiceText->setText("");
        userNameText->becomeFirstResponder();
        return;
    }
    if (password.empty()) {
        alertKey("account_manage_reg_empty_pwd");
        passWordText->becomeFirstResponder();
        return;
    }
    if (passWordTwiceText->text().empty()) {
        alertKey("account_manage_reg_empty_pwd");
        passWordTwiceText->becomeFirstResponder();
        return;
    }
    if (passWordTwiceText->text() != password) {
        alertKey("account_manage_reg_different_hit");
        passWordText->setText("");
        passWordTwiceText->setText("");
        passWordTwiceText->becomeFirstResponder();
        return;
    }
    endEditingAll();
    LoadingView::showLoading("");
    // The parameters are appended directly, so the configured address must already end where a
    // query parameter can begin. Each value is escaped on its own, since a "&" in a password would
    // otherwise split it into two parameters.
    std::string url = entry("newreg_url") + "mailAdd=" + fnd::percentEscapeComponent(address) +
                      "&passWd=" + fnd::percentEscapeComponent(password) +
                      "&verificationCode=" + fnd::percentEscapeComponent(verificationCodeText->text()) +
                      "&addons=" + fnd::percentEscapeComponent(entry("mark_url"));
    net::HttpRequest r = PassportExchange::request(url);
    PassportExchange::setCookieHeader(r, jsessionIdCookie);
    // Any earlier registration is stopped and its pointer dropped first. A null m_register further
    // down then means that this tap started nothing, not that an old exchange is still held.
    if (m_register)
        m_register->cancel();
    m_register.reset();
    if (AppDelegate::sharedInstance().urlByTag("newreg_url"))
        m_register = PassportExchange::start(
            std::move(r),
            viewparts::whileAlive(this, &RegisterEmailViewController::registerReturned),
            true);
    // No address, or one a password may not travel to: nothing is sent.
    if (!m_register)
        LoadingView::showError(text("loading_fail"));
}

// Sorts the answer in three steps: a failed transfer, a body that is not a JSON object, and then
// the "errtype" of a readable answer. Zero raises the activation alert; other codes show a message
// and fetch a new captcha.
void RegisterEmailViewController::registerReturned(const PassportReply& reply)
{
    if (!reply.ok) {
        LoadingView::showError(text("loading_fail"));
        return;
    }
    LoadingView::dismiss();
    auto doc = fnd::Json::parse(reply.body);
    if (!doc || !doc->isObject()) {
        alertKey("loading_fail");
        passWordText->setText("");
        passWordTwiceText->setText("");
        return;
    }
    int64_t code = (*doc)["errtype"].asInt();
    if (code == 0) {
        // This is the alert that names the screen as its delegate. Those from alertKey pass
        // nullptr, so clickedButtonAtIndex needs no test of the tag.
        AppUtily::showOKCancelAlertView(kActivationAlertTag, this, text("account_jihuo_hint"));
        return;
    }
    if (code == 100 || code == 102)
        alertKey("account_manage_reg_failed_hit");
    else
        // A key of the string table shows its text, any other text as it is.
        alertKey((*doc)["msg"].isText() ? (*doc)["msg"].textValue() : "account_manage_reg_failed_hit");
    refreshVerification();
}

std::string RegisterEmailViewController::activationAddress(const std::string& email)
{
    size_t at = email.find('@');
    if (at == std::string::npos)
        return "";
    std::string domain = email.substr(at + 1);
    // Only a plain host name: another "@", a path or a port would send the
    // viewer somewhere else.
    bool dot = false;
    for (char c : domain) {
        if (c == '.')
            dot = true;
        else if (!isalnum((unsigned char)c) && c != '-')
            return "";
    }
    // The dot test has to come first: an empty domain, as in "a@", has no dot, so front() and
    // back() are not reached on an empty string.
    if (!dot || domain.front() == '.' || domain.back() == '.')
        return "";
    return "http://mail." + domain;
}

void RegisterEmailViewController::clickedButtonAtIndex(ui::AlertView&, int index)
{
    // Button 1 opens the web-mail site if an address can be built from the field. Either button
    // then leaves the screen the same way as the back button.
    if (index == 1) {
        std::string address = activationAddress(userNameText->text());
        if (!address.empty())
            ui::Application::shared().openURL(address);
    }
    baseLeftButtonClicked(nullptr);
}

void RegisterEmailViewController::endEditingAll()
{
    for (auto* f : {userNameText.get(), passWordText.get(), passWordTwiceText.get(), verificationCodeText.get()})
        f->resignFirstResponder();
}

void RegisterEmailViewController::textFieldDidBeginEditing(ui::TextField& field)
{
    closeKeyBoardBtn->setHidden(false);
    if (ui::Screen::main().bounds().height() >= 500)
        return;
    // The shift is taken from rootViewStartY and not from the present position, so it doesn't add
    // up when the focus moves. With a start of 64, a password field puts the form at 24 and the
    // captcha field then puts it at -36.
    double up = &field == verificationCodeText.get()                                           ? 100
                : (&field == passWordText.get() || &field == passWordTwiceText.get()) ? 40
                                                                                               : 0;
    ui::Rect f = rootView->frame();
    rootView->setFrame(ui::Rect(f.x(), rootViewStartY - up, f.width(), f.height()));
}

void RegisterEmailViewController::textFieldDidEndEditing(ui::TextField&)
{
    // Focus moving to another field keeps that field's place.
    for (auto* f : {userNameText.get(), passWordText.get(), passWordTwiceText.get(), verificationCodeText.get()})
        if (f->isFirstResponder())
            return;
    ui::Rect f = rootView->frame();
    rootView->setFrame(ui::Rect(f.x(), rootViewStartY, f.width(), f.height()));
}

// Return walks down the form: address, password, repeated password, captcha. On the captcha field
// it closes the keyboard instead of registering.
bool RegisterEmailViewController::textFieldShouldReturn(ui::TextField& field)
{
    if (&field == userNameText.get())
        passWordText->becomeFirstResponder();
    else if (&field == passWordText.get())
        passWordTwiceText->becomeFirstResponder();
    else if (&field == passWordTwiceText.get())
        verificationCodeText->becomeFirstResponder();
    else
        closeKeyBoardBtnClicked(nullptr);
    return true;
}

void RegisterEmailViewController::closeKeyBoardBtnClicked(ui::Control*)
{
    closeKeyBoardBtn->setHidden(true);
    ui::Rect f = rootView->frame();
    rootView->setFrame(ui::Rect(f.x(), rootViewStartY, f.width(), f.height()));
    endEditingAll();
}

// Stops both exchanges before the indicator is dismissed and the screen popped. It is also called
// with a null sender, from the activation alert.
void RegisterEmailViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    if (m_captcha)
        m_captcha->cancel();
    if (m_register)
        m_register->cancel();
    LoadingView::dismiss();
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}
