/*
 * Registers an account by phone number over two screens. The first takes the number and a picture
 * captcha, requests an SMS code with the captcha's session cookie and counts down until another
 * code may be requested. The second receives the number and the SMS code, asks for a password
 * twice and sends the registration. Server answers are plain text searched for known words, so the
 * order of the tests matters. Success on the second screen returns to the login screen if it is on
 * the navigation stack.
 */
#include "RegisterPhoneViewController.h"

#include <algorithm>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "LoadingView.h"
#include "LoginViewController.h"
#include "StringManager.h"
#include "foundation/Digest.h"
#include "foundation/Format.h"
#include "net/CredentialGate.h"
#include "ViewParts.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {

// An unknown tag gives "", which is why both senders ask urlByTag separately before they send
// anything.
std::string entry(const char* name)
{
    return AppDelegate::sharedInstance().urlByTag(name).value_or("");
}

bool fromSeven()
{
    return AppUtily::isSystemVersionAtLeast("7.0");
}

// The body under the top bar: the screen's height, 58 less before 7.0.
ui::Rect rootFrame(IPhoneBaseViewController& screen)
{
    ui::Rect b = ui::Screen::main().bounds();
    double top = screen.baseTopView() ? screen.baseTopView()->frame().maxY() : IPhoneBaseViewController::topBarHeight();
    return ui::Rect(0, top, b.width(), b.height() - (fromSeven() ? 0 : 58));
}

// Returns nothing, which lets the click handlers write "return alertAndFocus(...)" to report a
// problem and stop in one statement.
void alertAndFocus(const std::string& message, ui::TextField& field)
{
    AppUtily::showOKAlertView(0, nullptr, message);
    field.becomeFirstResponder();
}

} // namespace

// Shared by both steps. The new button takes its place from the base screen's right button, which
// is hidden: with the fallback rectangle at 265, 30 it sits at 260, 33. The caller adds the click
// action and keeps the pointer, since without a top view nothing else would hold the button.
std::shared_ptr<ui::Button> makeRegisterNextButton(IPhoneBaseViewController& screen)
{
    ui::Rect search = screen.baseRightButton() ? screen.baseRightButton()->frame() : ui::Rect(265, 30, 47, 37);
    if (screen.baseRightButton())
        screen.baseRightButton()->setHidden(true);
    auto next = std::make_shared<ui::Button>(ui::Rect(search.x() - 5, search.y() + 3, 51, 21));
    next->setBackgroundImage(ui::Image::named("下一步－1.png"));
    if (screen.baseTopView())
        screen.baseTopView()->addSubview(next);
    return next;
}

// --- step 1

RegisterPhoneViewController::RegisterPhoneViewController(const std::string& nibName) : IPhoneBaseViewController(nibName)
{
}

RegisterPhoneViewController::~RegisterPhoneViewController()
{
    // The countdown reschedules itself every second, so the pending tick has to be cancelled along
    // with the two exchanges.
    fnd::RunLoop::main().cancel(m_tick);
    for (auto* f : {phoneField.get(), verifyField.get(), phoneVerifyField.get()})
        if (f)
            f->setDelegate(nullptr);
    if (m_captcha)
        m_captcha->cancel();
    if (m_sms)
        m_sms->cancel();
}

void RegisterPhoneViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    nextBtn = makeRegisterNextButton(*this);
    nextBtn->addTarget(this, viewparts::screenAction(this, &RegisterPhoneViewController::nextBtnClicked),
                       ui::TouchUpInside);
    for (auto* f : {phoneField.get(), verifyField.get(), phoneVerifyField.get()}) {
        f->placeholderColor = ui::Color::lightGray();
        f->setDelegate(this);
    }
    if (baseTitleLabel())
        baseTitleLabel()->setText(StringManager::sharedLanguageManager().stringWithLanguageKey("account_manage_Phone_register"));
    rootView->setFrame(rootFrame(*this));
    timeCountLabel->setTextColor(AppUtily::hex2RGB("#717171"));
    // Lower on the tall phone's 640 x 1136 screen.
    bool tall = ui::Screen::main().currentMode().size == ui::Size(640, 1136);
    // The label's top is 430 on other screens, and on the tall one 540 from system 7.0 and 520
    // before it. The line sits 10 lower, so at 550 or 530 on the tall screen.
    double y = !tall ? 430 : fromSeven() ? 540 : 520;
    timeCountLabel->setFrame(ui::Rect(timeCountLabel->frame().x(), y, timeCountLabel->frame().width(),
                                      timeCountLabel->frame().height()));
    timeCountLine->setFrame(ui::Rect(timeCountLine->frame().x(), y + 10, timeCountLine->frame().width(),
                                     timeCountLine->frame().height()));
    // Both stay hidden until a code has been sent; countDownTimer shows them and hides them again
    // at the end.
    timeCountLabel->setHidden(true);
    timeCountLine->setHidden(true);
    refreshVerification();
}

void RegisterPhoneViewController::refreshVerification()
{
    phoneVerifyField->setEnabled(true);
    phoneVerifyField->setText("");
    // The button's tag records whether a usable captcha is loaded. It is 0 from here until
    // captchaReturned has decoded a picture, and phoneBtnClicked refuses to go on unless it is 1.
    verifyBtn->setTag(0);
    verifyField->setText("");
    verificationData.clear();
    PassportExchange::restart(m_captcha, "verifycode_url", viewparts::whileAlive(this, &RegisterPhoneViewController::captchaReturned));
}

void RegisterPhoneViewController::captchaReturned(const PassportReply& reply)
{
    verificationData = reply.body;
    // Only a picture counts as a captcha: an error page leaves none shown.
    ui::Image picture = reply.ok ? ui::Image::fromData(verificationData, 2) : ui::Image();
    if (picture.isNull())
        return;
    verifyBtn->setTag(1);
    verifyBtn->setBackgroundImage(picture);
    // The session of this captcha: a cookie the store sends to its address.
    for (const net::Cookie& c : net::CookieStore::shared().cookiesFor(entry("verifycode_url")))
        if (c.name == "JSESSIONID")
            jsessionIdCookie = c;
}

void RegisterPhoneViewController::verifyBtnClicked(ui::Control*)
{
    refreshVerification();
}

void RegisterPhoneViewController::resignAll()
{
    phoneField->resignFirstResponder();
    verifyField->resignFirstResponder();
    phoneVerifyField->resignFirstResponder();
}

// Requests the SMS code once the number has a valid form and a captcha is both loaded and filled
// in. The inputs are locked before the request goes out, so they can't be changed while the answer
// is pending.
void RegisterPhoneViewController::phoneBtnClicked(ui::Control*)
{
    if (!AppUtily::verifyMobile(phoneField->text()))
        return alertAndFocus("手机号码格式错误", *phoneField);
    if (verifyField->text().empty() || verifyBtn->tag() != 1)
        return alertAndFocus("请输入图形验证码", *verifyField);
    phoneVerifyField->setEnabled(true);
    phoneVerifyField->setText("");
    phoneBtn->setEnabled(false);
    verifyBtn->setEnabled(false);
    phoneField->setEnabled(false);
    verifyField->setEnabled(false);
    resignAll();
    // The values are copied out of the fields. nextBtnClicked later hands on this stored number,
    // which is the one the code was requested for, and not the field's current text.
    nextPhoneVerifyCode = verifyField->text();
    nextPhoneNumber = phoneField->text();
    doReuqest();
}

void RegisterPhoneViewController::doReuqest()
{
    LoadingView::showLoading("");
    std::string address = entry("smscode_url") + "method=getRequestVerifiCodeM&mobile=" +
                          fnd::percentEscapeComponent(nextPhoneNumber) +
                          "&verfiCodeType=1&verificationCode=" + fnd::percentEscapeComponent(nextPhoneVerifyCode) +
                          "&addons=" + fnd::percentEscapeComponent(entry("mark_url"));
    net::HttpRequest r = PassportExchange::request(address);
    PassportExchange::setCookieHeader(r, jsessionIdCookie);
    if (m_sms)
        m_sms->cancel();
    // Emptied so that the null test below speaks for this request alone, not for an earlier one.
    m_sms.reset();
    if (AppDelegate::sharedInstance().urlByTag("smscode_url"))
        m_sms = PassportExchange::start(std::move(r),
                                        viewparts::whileAlive(this, &RegisterPhoneViewController::smsReturned));
    // When nothing could be started, a default reply goes through the same handler as a real one,
    // so the failure is reported in one place.
    if (!m_sms)
        smsReturned(PassportReply{});
}

void RegisterPhoneViewController::smsReturned(const PassportReply& reply)
{
    if (!reply.ok) {
        // The inputs stay as they are until the screen is left.
        LoadingView::showError(StringManager::sharedLanguageManager().stringWithLanguageKey("loading_fail"));
        return;
    }
    std::string text = reply.body;
    // Spaces are taken out before the search, so "send failure" matches the word "sendfailure" as
    // well. Other white space is kept.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    struct Row {
        const char* word;
        const char* message;
    };
    // In this order: "ipsendagain" before "sendagain".
    static const Row kRows[] = {
        {"registered", "该手机号码已被注册"},
        {"sendfailure", "短信验证码请求失败"},
        {"ipsendagain", "同一IP用户请求校验码超过5次，请24小时之后再试"},
        {"sendagain", "两分钟内频繁发送短信"},
        {"mobileoften", "同一手机号用户请求校验码超过3次，请24小时之后再试"},
        {"mobilecodeerror", "图形验证码输入错误"},
    };
    if (text.empty()) {
        LoadingView::showError("短信验证码请求失败");
        return resetInputs();
    }
    // Tested before the table of errors, so an answer that contains "success" counts as sent
    // whatever else it holds.
    if (text.find("success") != std::string::npos) {
        LoadingView::showSuccess("短信验证码发送成功，请注意查收");
        phoneVerifyField->setEnabled(true);
        secondsLeft = kCountdownSeconds;
        // A tick left from an earlier countdown would run beside the new one, and the seconds
        // would then fall twice as fast.
        fnd::RunLoop::main().cancel(m_tick);
        countDownTimer();
        return;
    }
    // The first row whose word occurs anywhere in the answer decides the message, so a word that
    // contains another must stand above it.
    for (const Row& row : kRows)
        if (text.find(row.word) != std::string::npos) {
            LoadingView::showError(row.message);
            return resetInputs();
        }
    // Anything else: the indicator stays until the screen is left.
    resetInputs();
}

// Unlocks the form after a refused request and fetches a new captcha. The phone number is kept,
// while both code fields are emptied.
void RegisterPhoneViewController::resetInputs()
{
    for (ui::Control* c : {(ui::Control*)phoneField.get(), (ui::Control*)phoneBtn.get(), (ui::Control*)verifyBtn.get(),
                           (ui::Control*)verifyField.get(), (ui::Control*)phoneVerifyField.get()})
        c->setEnabled(true);
    phoneVerifyField->setText("");
    verifyField->setText("");
    refreshVerification();
}

// One step of the countdown, which lowers the count, shows it and schedules the next step a second
// later. Started with 2, it shows 1 at once and 0 after one second; the call after two seconds
// finds 0, hides the label and enables the button again.
void RegisterPhoneViewController::countDownTimer()
{
    if (secondsLeft < 1) {
        phoneBtn->setEnabled(true);
        timeCountLabel->setHidden(true);
        timeCountLine->setHidden(true);
        return;
    }
    timeCountLabel->setHidden(false);
    timeCountLine->setHidden(false);
    secondsLeft--;
    timeCountLabel->setText(fnd::format("%d秒后重新获取短信验证码", secondsLeft));
    m_tick =
        fnd::RunLoop::main().postAfter(1, viewparts::whileAlive(this, &RegisterPhoneViewController::countDownTimer));
}

// Asks just for a code that is not empty. Whether it is the right one is known when the second
// step sends it with the password.
void RegisterPhoneViewController::nextBtnClicked(ui::Control*)
{
    std::string code = phoneVerifyField->text();
    if (code.empty())
        return alertAndFocus("请输入短信验证码", *phoneVerifyField);
    resignAll();
    auto step2 = RegisterPhoneViewControllerStep2::initWithPhoneNumber(nextPhoneNumber, code);
    if (navigationController())
        navigationController()->pushViewController(step2, true);
}

bool RegisterPhoneViewController::textFieldShouldReturn(ui::TextField& field)
{
    if (&field == phoneField.get())
        verifyField->becomeFirstResponder();
    return true;
}

// Stops the countdown and both exchanges before it dismisses the indicator and pops the screen, so
// no pending work is left to act on a form the viewer has closed.
void RegisterPhoneViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    fnd::RunLoop::main().cancel(m_tick);
    resignAll();
    if (m_captcha)
        m_captcha->cancel();
    if (m_sms)
        m_sms->cancel();
    LoadingView::dismiss();
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}

// --- step 2

std::shared_ptr<RegisterPhoneViewControllerStep2> RegisterPhoneViewControllerStep2::initWithPhoneNumber(
    const std::string& phoneNumber, const std::string& smsCode)
{
    // The screen has to be created under a shared pointer, because nextBtnClicked calls
    // shared_from_this when it sends the request.
    auto s = std::make_shared<RegisterPhoneViewControllerStep2>();
    s->phoneNumber = phoneNumber;
    s->smsCode = smsCode;
    return s;
}

RegisterPhoneViewControllerStep2::RegisterPhoneViewControllerStep2(const std::string& nibName)
    : IPhoneBaseViewController(nibName)
{
}

RegisterPhoneViewControllerStep2::~RegisterPhoneViewControllerStep2()
{
    if (pwd1Field)
        pwd1Field->setDelegate(nullptr);
    if (pwd2Field)
        pwd2Field->setDelegate(nullptr);
}

void RegisterPhoneViewControllerStep2::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    nextBtn = makeRegisterNextButton(*this);
    nextBtn->addTarget(this, viewparts::screenAction(this, &RegisterPhoneViewControllerStep2::nextBtnClicked),
                       ui::TouchUpInside);
    for (auto* f : {pwd1Field.get(), pwd2Field.get()}) {
        f->placeholderColor = ui::Color::lightGray();
        f->setDelegate(this);
    }
    if (baseTitleLabel())
        baseTitleLabel()->setText("设置密码");
    rootView->setFrame(rootFrame(*this));
}

void RegisterPhoneViewControllerStep2::setInputsEnabled(bool on)
{
    nextBtn->setEnabled(on);
    pwd1Field->setEnabled(on);
    pwd2Field->setEnabled(on);
}

// Tests the password for presence and length before it looks at the repetition, so each mistake
// has its own message. Then it locks the inputs, sends the registration under a new tag and leaves
// the rest to requestDidReturn.
void RegisterPhoneViewControllerStep2::nextBtnClicked(ui::Control*)
{
    const std::string& p1 = pwd1Field->text();
    const std::string& p2 = pwd2Field->text();
    // Counted in UTF-16 units, not in bytes: lengths 6 to 16 pass, both ends included. A Chinese
    // character in common use counts as one and an emoji as two.
    size_t length = ui::utf16::length(p1);
    if (p1.empty())
        return alertAndFocus("请输入登录密码", *pwd1Field);
    if (length < 6 || length > 16)
        return alertAndFocus("密码格式错误", *pwd1Field);
    if (p2.empty())
        return alertAndFocus("请再次输入密码", *pwd2Field);
    if (p1 != p2)
        return alertAndFocus("两次输入密码不匹配", *pwd2Field);
    pwd1Field->resignFirstResponder();
    pwd2Field->resignFirstResponder();
    setInputsEnabled(false);
    LoadingView::showLoading("");
    // The tag ties the answer to this attempt: requestDidReturn compares it, and the back button
    // uses it to cancel.
    timeStamp = Request::newTag();
    std::string address = entry("phonereg_url") + "method=saveMobileRegisterM&mobile=" +
                          fnd::percentEscapeComponent(phoneNumber) + "&verfiCode=" + fnd::percentEscapeComponent(smsCode) +
                          "&passWd=" + fnd::percentEscapeComponent(p1) + "&verfiCodeType=1&addons=" +
                          fnd::percentEscapeComponent(entry("mark_url"));
    // The password goes only where nobody on the way reads it.
    if (!AppDelegate::sharedInstance().urlByTag("phonereg_url") || !net::mayCarryCredentials(address)) {
        // Nothing was sent, so the tag is cleared again and the back button finds no request to
        // cancel. The inputs are unlocked for another try.
        timeStamp.clear();
        LoadingView::showError(StringManager::sharedLanguageManager().stringWithLanguageKey("loading_fail"));
        setInputsEnabled(true);
        return;
    }
    Request().requestGet(timeStamp, address,
                         std::dynamic_pointer_cast<RegisterPhoneViewControllerStep2>(shared_from_this()), true);
}

void RegisterPhoneViewControllerStep2::requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json&)
{
    // An answer with another tag is ignored. Leaving the screen clears the tag, so a late answer
    // to a request that was given up doesn't match either.
    if (tag != timeStamp)
        return;
    setInputsEnabled(true);
    if (str.empty()) {
        LoadingView::showError("注册失败");
        return;
    }
    // Success is looked for before the error words. The search for the login screen goes by type,
    // and popping to it removes both registration steps at once.
    if (str.find("success") != std::string::npos) {
        LoadingView::showSuccess("注册成功");
        if (ui::NavigationController* nav = navigationController())
            for (const auto& vc : nav->viewControllers())
                if (dynamic_cast<LoginViewController*>(vc.get())) {
                    nav->popToViewController(vc.get(), true);
                    // Leaves the loop right after the pop, because popping changes the stack that
                    // is being walked.
                    break;
                }
        return;
    }
    static const std::pair<const char*, const char*> kRows[] = {
        {"registered", "该手机号码已被注册"}, {"error", "短信验证码错误"},   {"mobilenull", "请输入手机号码"},
        {"timeout", "短信验证码已过期"},     {"passwordnull", "请输入密码"},
    };
    // As in the first step, the first word found decides, so an answer holding both "registered"
    // and "error" is reported as a number already in use.
    for (const auto& [word, message] : kRows)
        if (str.find(word) != std::string::npos) {
            LoadingView::showError(message);
            return;
        }
    // Anything else: the indicator stays until the screen is left.
}

// Return on the first field moves to the repetition, and on the second it submits the form just as
// the next button does.
bool RegisterPhoneViewControllerStep2::textFieldShouldReturn(ui::TextField& field)
{
    if (&field == pwd1Field.get())
        pwd2Field->becomeFirstResponder();
    else if (&field == pwd2Field.get())
        nextBtnClicked(nullptr);
    return true;
}

// Cancels the request by its tag if one was sent, then clears the tag, so that requestDidReturn
// has nothing left to match.
void RegisterPhoneViewControllerStep2::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    pwd1Field->resignFirstResponder();
    pwd2Field->resignFirstResponder();
    if (!timeStamp.empty())
        Request::cancelRequestByTag(timeStamp, this);
    timeStamp.clear();
    LoadingView::dismiss();
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}
