// The three registrations against the simulator's passport: by phone (the
// captcha and its session, the SMS code and every answer to it, the
// countdown on the virtual clock, step 2 and back to the account screen),
// by e-mail (its checks, answers and the activation address) and by SMS
// (the composer), with what the process writes kept free of passwords.
#include "AccountTest.h"
#include "LoginViewController.h"
#include "RegisterEmailViewController.h"
#include "RegisterPhoneViewController.h"
#include "RegisterSMSViewController.h"
#include "foundation/Digest.h"
#include "services/MessageComposer.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace register_test {

// The text of the newest captcha the simulator drew, and the SMS code it sent.
std::string captchaText(const qirotest::CSimJsonChild& sim)
{
    // Asks the simulator's control address, not the passport the app talks to. An answer that is
    // not JSON gives an empty text.
    auto j = fnd::Json::parse(sim.Request("GET", "/_sim/passport/captcha").body);
    return j ? (*j)["text"].asText() : "";
}

// Codes are looked up by number, so a test gets the one sent to its own mobile. An empty string
// means that the answer was not JSON.
std::string smsCode(const qirotest::CSimJsonChild& sim, const std::string& mobile)
{
    auto j = fnd::Json::parse(sim.Request("GET", "/_sim/passport/sms?mobile=" + mobile).body);
    return j ? (*j)["code"].asText() : "";
}

} // namespace register_test

using namespace register_test;

// Opens the application on the account screen, from which the tests tap their way into a
// registration. Derived fixtures alter the configuration through configChanges() and leave the
// rest of the order as it is.
class RegisterTest : public AccountTest {
protected:
    // A hook for derived fixtures: pairs of a configuration name and its new value. It is called
    // after AccountTest::SetUp(), and an empty list leaves the configuration untouched.
    virtual std::vector<std::pair<std::string, std::optional<std::string>>> configChanges() const { return {}; }
    void SetUp() override
    {
        AccountTest::SetUp();
        // The edit has to precede openApplication(), so that the application starts with the
        // changed addresses.
        if (!configChanges().empty()) {
            ASSERT_TRUE(qtest::editConfig(m_sim, configChanges()));
        }
        openApplication();
        // Kept so that tests can check that a finished registration comes back to this very screen
        // and not to a new one.
        m_login = push<LoginViewController>("LoginViewController");
    }
    // Step 1 opened from the account screen, its captcha loaded.
    std::shared_ptr<RegisterPhoneViewController> openPhone()
    {
        tapOn(*m_login->registerPhoneBtn);
        run(0.5);
        auto s = std::dynamic_pointer_cast<RegisterPhoneViewController>(m_nav->viewControllers().back());
        EXPECT_TRUE(s);
        if (s) {
            // The captcha button's tag turns from 0 to 1 once the picture has loaded. A code can't
            // be asked for earlier.
            EXPECT_TRUE(runUntil([&] { return s->verifyBtn->tag() == 1; }));
        }
        // Null when another kind of screen is on top, so callers must check the pointer before
        // using it.
        return s;
    }
    // Asks for an SMS code for a number with the captcha's text (or text).
    void askCode(RegisterPhoneViewController& s, const std::string& mobile, std::optional<std::string> captcha = {})
    {
        typeInto(*s.phoneField, mobile);
        // An absent captcha means the right one, fetched from the simulator, while an empty string
        // is typed as it is and leaves the field blank.
        typeInto(*s.verifyField, captcha.value_or(captchaText(m_sim)));
        // Earlier alerts are cleared just before the tap, so alertText() afterwards speaks of this
        // attempt only.
        ui::AlertView::clearRecords();
        tapOn(*s.phoneBtn);
        settle();
    }
    static std::string indicatorText() { return LoadingView::textLabel() ? LoadingView::textLabel()->text() : ""; }

    std::shared_ptr<LoginViewController> m_login;
};

TEST_F(RegisterTest, APhoneRegistrationFromCaptchaToTheAccountScreen)
{
    const std::string mobile = "13912345678";
    // The capture spans the whole registration and is read after step 2, so a password printed
    // anywhere on the way is found.
    testing::internal::CaptureStderr();
    auto s = openPhone();
    ASSERT_TRUE(s);
    EXPECT_EQ(qtest::recordedEvents(svc::AppAnalytics::shared()).back(),
              (qtest::RecordedEvent{"Tesk通行证", "账号管理", "手机号注册"}));
    ASSERT_FALSE(s->verifyBtn->backgroundImage().isNull()) << "the captcha shows";
    // The captcha's session cookie is kept by the screen. The service needs it with the SMS
    // request to know which captcha the typed text belongs to.
    EXPECT_TRUE(s->jsessionIdCookie.has_value());
    EXPECT_EQ(s->nextBtn->frame(), ui::Rect(s->baseRightButton()->frame().x() - 5, s->baseRightButton()->frame().y() + 3, 51, 21));
    picture("register_phone_captcha.png");

    askCode(*s, mobile);
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::Success);
    EXPECT_EQ(indicatorText(), "短信验证码发送成功，请注意查收");
    auto sms = logged("/user/smscode");
    ASSERT_EQ(sms.size(), 1u);
    // The full query is compared, so the order of the parameters counts too. The last one carries
    // the simulator's own address in escaped form.
    EXPECT_EQ(sms[0]["query"].asText(), "method=getRequestVerifiCodeM&mobile=" + mobile +
                                            "&verfiCodeType=1&verificationCode=" + s->nextPhoneVerifyCode +
                                            "&addons=" + fnd::percentEscapeComponent(m_sim.Url("/")));
    // The header must hold this one cookie and nothing else.
    EXPECT_EQ(qirotest::CSimJsonChild::Header(sms[0], "Cookie"), "JSESSIONID=" + s->jsessionIdCookie->value);
    // The countdown: 179 at once, the button back after 180 s.
    EXPECT_FALSE(s->phoneBtn->isEnabled());
    EXPECT_FALSE(s->timeCountLabel->isHidden());
    EXPECT_EQ(s->timeCountLabel->text(), "179秒后重新获取短信验证码");
    EXPECT_EQ(s->timeCountLabel->frame().y(), 540) << "lower on the 640 x 1136 screen";
    EXPECT_EQ(s->timeCountLine->frame().y(), 550);
    picture("register_phone_countdown.png");
    run(100);
    // 179 - 100 = 79: the label follows the virtual clock second by second.
    EXPECT_EQ(s->timeCountLabel->text(), "79秒后重新获取短信验证码");
    // This makes 100 + 79.5 = 179.5 seconds, just short of the end, so the button must still be
    // off. One more second passes 180.
    run(79.5);
    EXPECT_FALSE(s->phoneBtn->isEnabled());
    run(1);
    EXPECT_TRUE(s->phoneBtn->isEnabled());
    EXPECT_TRUE(s->timeCountLabel->isHidden());

    // Next asks for the code first; the code typed is what step 2 sends.
    tapOn(*s->nextBtn);
    EXPECT_EQ(alertText(), "请输入短信验证码");
    pressAlert(0);
    typeInto(*s->phoneVerifyField, smsCode(m_sim, mobile));
    tapOn(*s->nextBtn);
    run(0.5);
    auto step2 = std::dynamic_pointer_cast<RegisterPhoneViewControllerStep2>(m_nav->viewControllers().back());
    ASSERT_TRUE(step2);
    EXPECT_EQ(step2->phoneNumber, mobile);
    EXPECT_TRUE(step2->pwd1Field->secureTextEntry);
    EXPECT_TRUE(step2->pwd2Field->secureTextEntry);
    // The & and the = would break the query if sent as they are; the request checked below must
    // carry them as %26 and %3D.
    typeInto(*step2->pwd1Field, "abc&12=3");
    typeInto(*step2->pwd2Field, "abc&12=3");
    picture("register_phone_step2.png");
    tapOn(*step2->nextBtn);
    // Requests are registered under the screen's timeStamp, so the answer has been dealt with once
    // none is left under it.
    ASSERT_TRUE(runUntil([&] { return !Request::hasRequest(step2->timeStamp); }));
    settle();
    EXPECT_EQ(indicatorText(), "注册成功");
    run(0.5);
    // Both registration screens have left the stack, not just step 2.
    EXPECT_EQ(m_nav->viewControllers().back(), m_login) << "back on the account screen";
    auto reg = logged("/user/phonereg");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_NE(reg[0]["query"].asText().find("passWd=abc%2612%3D3"), std::string::npos);
    std::string output = testing::internal::GetCapturedStderr();
    // The password is looked for as typed and as escaped, because a printed request address would
    // hold the second form.
    EXPECT_FALSE(holdsAny(output, {"abc&12=3", "abc%2612%3D3"})) << output;

    // The new account signs in.
    typeInto(*m_login->userNameTextField, mobile);
    typeInto(*m_login->passWordTextField, "abc&12=3");
    tapOn(*m_login->loginBtn);
    ASSERT_TRUE(runUntil([&] { return m_login->tempLogin; }));
}

TEST_F(RegisterTest, TheNumberAndTheCaptchaAreCheckedBeforeAnythingIsSent)
{
    auto s = openPhone();
    ASSERT_TRUE(s);
    // Four numbers refused alike: one of ten digits, one of eleven beginning with 154, one
    // beginning with 129, and one whose eleventh character is a letter.
    struct Case {
        const char* mobile;
        const char* alert;
    } cases[] = {
        {"1391234567", "手机号码格式错误"},  {"15412345678", "手机号码格式错误"},
        {"12912345678", "手机号码格式错误"}, {"1391234567a", "手机号码格式错误"},
    };
    for (const Case& c : cases) {
        askCode(*s, c.mobile);
        EXPECT_EQ(alertText(), c.alert) << c.mobile;
        pressAlert(0);
    }
    // The number is valid this time, so the check that fails is the one on the empty captcha.
    askCode(*s, "13912345678", "");
    EXPECT_EQ(alertText(), "请输入图形验证码");
    pressAlert(0);
    // A captcha not yet loaded is asked for even with text typed.
    s->verifyBtn->setTag(0);
    askCode(*s, "13912345678", "1234");
    EXPECT_EQ(alertText(), "请输入图形验证码");
    pressAlert(0);
    // Covers all six attempts above: four bad numbers, an empty captcha and one not loaded.
    EXPECT_TRUE(logged("/user/smscode").empty());
}

// Goes through the answers on a single screen. The simulator keeps what it was told between cases
// and the screen keeps its locked controls, so the end of the loop puts both back by hand.
TEST_F(RegisterTest, EachAnswerToTheSmsCodeRequest)
{
    // The order of the rows matters: the second asks again for the number the first has just had a
    // code for. sent says whether the screen counts the answer as a code on its way, which locks
    // the inputs.
    struct Case {
        const char* name;
        const char* mode;  // the passport's forced answer
        const char* canned; // or this answer, word for word
        const char* mobile;
        bool wrongCaptcha;
        const char* shown; // "" : the indicator keeps turning
        bool sent;
    } cases[] = {
        {"sent", "normal", nullptr, "13900000001", false, "短信验证码发送成功，请注意查收", true},
        {"asked again within two minutes", "normal", nullptr, "13900000001", false, "两分钟内频繁发送短信", false},
        {"a registered number", "normal", nullptr, "13900000005", false, "该手机号码已被注册", false},
        {"a wrong captcha", "normal", nullptr, "13900000002", true, "图形验证码输入错误", false},
        {"the gateway failed", "sendfailure", nullptr, "13900000003", false, "短信验证码请求失败", false},
        {"an empty answer", "empty", nullptr, "13900000003", false, "短信验证码请求失败", false},
        {"spaces inside the word", "spaced", nullptr, "13900000003", false, "短信验证码发送成功，请注意查收", true},
        {"anything else", "whatever", nullptr, "13900000003", false, "", false},
        {"too many from one address", "normal", "ipsendagain", "13900000004", false,
         "同一IP用户请求校验码超过5次，请24小时之后再试", false},
        {"too many for one number", "normal", "mobileoften", "13900000004", false,
         "同一手机号用户请求校验码超过3次，请24小时之后再试", false},
    };
    // Makes 13900000005 a registered account, which the third row needs.
    ASSERT_TRUE(m_sim.Control("passport", fnd::Json::object().set(
                                               "user", fnd::Json::object().set("name", "13900000005").set("password", "x"))));
    auto s = openPhone();
    ASSERT_TRUE(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("passport", fnd::Json::object().set("sms", c.mode)));
        if (c.canned) {
            // The route replaces the passport's own answer at this path, for replies given word
            // for word.
            ASSERT_TRUE(m_sim.Route("/user/smscode", 200, {}, c.canned, "text/plain"));
        }
        // The previous case may have asked for a new captcha. Going on before it has loaded would
        // end in the alert about the captcha and send no request.
        ASSERT_TRUE(runUntil([&] { return s->verifyBtn->tag() == 1; }));
        LoadingView::dismiss();
        askCode(*s, c.mobile, c.wrongCaptcha ? std::optional<std::string>("0000") : std::nullopt);
        // An answer the screen doesn't know gives no message, so the table leaves the text empty
        // and the indicator is checked instead.
        if (*c.shown) {
            EXPECT_EQ(indicatorText(), c.shown);
        } else {
            EXPECT_EQ(LoadingView::look(), LoadingView::Look::Loading) << "it turns until the screen is left";
        }
        // After a code has been sent, the button and the number are locked for the countdown;
        // after any other answer in the table they are open for another try.
        EXPECT_EQ(s->phoneBtn->isEnabled(), !c.sent);
        EXPECT_EQ(s->phoneField->isEnabled(), !c.sent);
        EXPECT_TRUE(s->phoneVerifyField->isEnabled());
        if (!c.sent) {
            EXPECT_EQ(s->verifyField->text(), "") << "a new captcha";
        }
        if (c.canned) {
            // A route stays until it is removed, and the next case would get this answer too.
            ASSERT_TRUE(m_sim.Control("route", fnd::Json::object().set("path", "/user/smscode").set("remove", true)));
        }
        // Let a running countdown end before the next case.
        run(181);
        // The screen is put back to where all the inputs can be used, whatever the last case left
        // locked. The casts give the four pointers one type, which the list needs.
        for (ui::Control* ctl : {(ui::Control*)s->phoneField.get(), (ui::Control*)s->verifyField.get(),
                                 (ui::Control*)s->verifyBtn.get(), (ui::Control*)s->phoneBtn.get()})
            ctl->setEnabled(true);
        // After a successful request the screen does not load a new captcha by itself, so it is
        // asked for here; the wait at the top of the loop then sees it arrive.
        if (c.sent)
            s->refreshVerification();
    }
    // The forced answer is taken back, so that the dropped connection is the only thing that goes
    // wrong next.
    ASSERT_TRUE(m_sim.Control("passport", fnd::Json::object().set("sms", "normal")));
    // A failed request leaves the inputs as the request left them.
    ASSERT_TRUE(m_sim.Fault("/user/smscode", "drop"));
    ASSERT_TRUE(runUntil([&] { return s->verifyBtn->tag() == 1; }));
    askCode(*s, "13900000009");
    EXPECT_EQ(indicatorText(), text("loading_fail"));
    // Unlike an answer that says no, a lost connection does not open the inputs again.
    EXPECT_FALSE(s->phoneBtn->isEnabled());
    EXPECT_FALSE(s->phoneField->isEnabled());
}

// The captcha address gives something that isn't a picture, an error status or a cut connection.
// In each case the screen must behave as if no captcha had come.
TEST_F(RegisterTest, AnErrorPageIsNoCaptcha)
{
    for (const char* fault : {"nonjson", "status", "drop"}) {
        SCOPED_TRACE(fault);
        // The fault must be in place before the screen opens, since opening it already loads the
        // captcha.
        ASSERT_TRUE(m_sim.Fault("/user/verifycode.png", fault));
        tapOn(*m_login->registerPhoneBtn);
        run(0.5);
        auto s = std::dynamic_pointer_cast<RegisterPhoneViewController>(m_nav->viewControllers().back());
        ASSERT_TRUE(s);
        settle();
        EXPECT_EQ(s->verifyBtn->tag(), 0);
        EXPECT_TRUE(s->verifyBtn->backgroundImage().isNull());
        // Text is typed on purpose: without a loaded picture it must not count.
        askCode(*s, "13912345678", "1234");
        EXPECT_EQ(alertText(), "请输入图形验证码");
        pressAlert(0);
        // Returns to the account screen, so the next fault meets a new registration screen.
        s->baseLeftButtonClicked(nullptr);
        run(0.5);
    }
}

TEST_F(RegisterTest, StepTwoChecksThePasswordsAndReadsEachAnswer)
{
    // Step 2 is built directly from a number and a code, so no captcha or SMS request is needed.
    // The service's answer is forced below.
    auto step2 = RegisterPhoneViewControllerStep2::initWithPhoneNumber("13912345678", "123456");
    m_nav->pushViewController(step2, false);
    run(0.5);
    // The rows follow the order of the checks: the first password missing, its length, the second
    // missing, then the two differing. Five and seventeen characters are refused, while six pass.
    // The row with "x" differs as well but reports the format, so the length is looked at before
    // the match.
    struct Check {
        const char* p1;
        const char* p2;
        const char* alert;
    } checks[] = {
        {"", "", "请输入登录密码"},          {"12345", "12345", "密码格式错误"},
        {"12345678901234567", "x", "密码格式错误"}, {"123456", "", "请再次输入密码"},
        {"123456", "123457", "两次输入密码不匹配"},
    };
    for (const Check& c : checks) {
        typeInto(*step2->pwd1Field, c.p1);
        typeInto(*step2->pwd2Field, c.p2);
        ui::AlertView::clearRecords();
        tapOn(*step2->nextBtn);
        EXPECT_EQ(alertText(), c.alert) << c.p1 << "/" << c.p2;
        pressAlert(0);
    }
    // None of the five refused attempts reached the service.
    EXPECT_TRUE(logged("/user/phonereg").empty());
    struct Answer {
        const char* mode;
        const char* shown; // "" : the indicator keeps turning
    } answers[] = {
        {"error", "短信验证码错误"},  {"timeout", "短信验证码已过期"}, {"empty", "注册失败"},
        {"status500", "注册失败"},    {"other", ""},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.mode);
        ASSERT_TRUE(m_sim.Control("passport", fnd::Json::object().set("phonereg", a.mode)));
        // Sixteen characters, the longest password this test sends; the one of seventeen above was
        // refused.
        typeInto(*step2->pwd1Field, "1234567890123456");
        typeInto(*step2->pwd2Field, "1234567890123456");
        tapOn(*step2->nextBtn);
        EXPECT_FALSE(step2->nextBtn->isEnabled());
        // The button goes off with the tap and comes on again with the answer, so its state marks
        // the end of the request even when no message is shown.
        ASSERT_TRUE(runUntil([&] { return step2->nextBtn->isEnabled(); }));
        if (*a.shown) {
            EXPECT_EQ(indicatorText(), a.shown);
        } else {
            EXPECT_EQ(LoadingView::look(), LoadingView::Look::Loading);
        }
        EXPECT_TRUE(step2->pwd1Field->isEnabled());
        // A failed registration stays on step 2 with its fields open, so the user can correct it
        // and try again.
        EXPECT_EQ(m_nav->viewControllers().back(), step2);
    }
}

// The captcha over https, the SMS code asked over plain http.
class RegisterOverTlsTest : public RegisterTest {
protected:
    // Only the captcha moves to https. The SMS and e-mail requests keep their plain addresses, so
    // the session cookie is received on one scheme and wanted on the other.
    std::vector<std::pair<std::string, std::optional<std::string>>> configChanges() const override
    {
        return {{"verifycode_url", m_sim.TlsBase() + "/user/verifycode.png"}};
    }
    void SetUp() override
    {
        // The authority must be trusted before RegisterTest::SetUp() opens the application, from
        // which the tests load the captcha over https.
        trustTestAuthority();
        RegisterTest::SetUp();
    }
};

TEST_F(RegisterOverTlsTest, ASecureSessionCookieNeverGoesWithAPlainHttpSmsRequest)
{
    // A Secure session cookie the store holds for the captcha's address:
    // the last of its name there, so the one the screen keeps.
    ASSERT_TRUE(net::CookieStore::shared().setFromHeader(m_sim.TlsBase() + "/", "JSESSIONID=secure-only; Secure; Path=/"));
    auto s = openPhone();
    ASSERT_TRUE(s);
    ASSERT_EQ(logged("/user/verifycode.png").size(), 1u);
    // The screen must hold a session cookie here; without one its absence from the request would
    // show nothing.
    ASSERT_TRUE(s->jsessionIdCookie.has_value());
    askCode(*s, "13912345678");
    auto sms = logged("/user/smscode");
    // The request still goes out; it is only the cookie that must stay behind.
    ASSERT_EQ(sms.size(), 1u);
    std::string cookie = qirotest::CSimJsonChild::Header(sms[0], "Cookie");
    EXPECT_EQ(cookie.find("secure-only"), std::string::npos) << cookie;
}

// The same rule on the e-mail form, which keeps a session cookie of its own and sends it by a
// different request.
TEST_F(RegisterOverTlsTest, ASecureSessionCookieNeverGoesWithAnEmailRegistrationOverPlainHttp)
{
    // The cookie is stored before the screen opens, so it is already there when the form picks its
    // session cookie.
    ASSERT_TRUE(net::CookieStore::shared().setFromHeader(m_sim.TlsBase() + "/", "JSESSIONID=secure-only; Secure; Path=/"));
    tapOn(*m_login->registerEmailBtn);
    run(0.5);
    auto s = std::dynamic_pointer_cast<RegisterEmailViewController>(m_nav->viewControllers().back());
    ASSERT_TRUE(s);
    // The form shows its captcha in an image view, so a picture there is the sign that the captcha
    // request has ended well.
    ASSERT_TRUE(runUntil([&] { return !s->verificationCodeImgView->image().isNull(); }));
    ASSERT_TRUE(s->jsessionIdCookie.has_value());
    typeInto(*s->userNameText, "new@example.com");
    typeInto(*s->passWordText, "pw=1&2");
    typeInto(*s->passWordTwiceText, "pw=1&2");
    typeInto(*s->verificationCodeText, captchaText(m_sim));
    tapOn(*s->registerBtn);
    // Waits for the request to reach the log, whatever its answer, so that the first entry can be
    // read below.
    ASSERT_TRUE(runUntil([&] { return !logged("/user/register").empty(); }));
    settle();
    std::string cookie = qirotest::CSimJsonChild::Header(logged("/user/register")[0], "Cookie");
    EXPECT_EQ(cookie.find("secure-only"), std::string::npos) << cookie;
}

class RegisterFarTest : public RegisterTest {
protected:
    // Moves only the two addresses that receive a password to a plain-http host outside loopback.
    // Everything else, the captcha included, still comes from the simulator.
    std::vector<std::pair<std::string, std::optional<std::string>>> configChanges() const override
    {
        return {{"phonereg_url", std::string("http://10.255.255.1:8/user/phonereg?")},
                {"newreg_url", std::string("http://10.255.255.1:8/user/register?")}};
    }
};

// Tries both forms that send a password, first step 2 of the phone registration and then the
// e-mail form.
TEST_F(RegisterFarTest, APasswordIsNeverSentToAPlainFarAddress)
{
    auto step2 = RegisterPhoneViewControllerStep2::initWithPhoneNumber("13912345678", "123456");
    m_nav->pushViewController(step2, false);
    run(0.5);
    typeInto(*step2->pwd1Field, "1234567");
    typeInto(*step2->pwd2Field, "1234567");
    tapOn(*step2->nextBtn);
    // The message is checked right after the tap, without running the loop, so the refusal can't
    // be the result of a failed connection.
    EXPECT_EQ(indicatorText(), text("loading_fail"));
    EXPECT_TRUE(step2->nextBtn->isEnabled());
    // The account screen must be on top again before its e-mail button can be tapped.
    m_nav->popViewController(false);
    tapOn(*m_login->registerEmailBtn);
    run(0.5);
    auto email = std::dynamic_pointer_cast<RegisterEmailViewController>(m_nav->viewControllers().back());
    ASSERT_TRUE(email);
    // The captcha request has to finish before the log is cleared, or it would land in the log
    // that must stay empty.
    settle();
    clearLog();
    typeInto(*email->userNameText, "far@example.com");
    typeInto(*email->passWordText, "secret");
    typeInto(*email->passWordTwiceText, "secret");
    tapOn(*email->registerBtn);
    EXPECT_EQ(indicatorText(), text("loading_fail"));
    // No network work is pending either, so nothing is on its way to the far address, whose
    // traffic the simulator's log could not show.
    EXPECT_EQ(m_loop.externalWorkCount(), 0u) << "nothing was sent";
    EXPECT_TRUE(m_sim.Log().empty());
}

TEST_F(RegisterTest, AnEmailRegistrationAndItsActivationSite)
{
    // Both streams are captured from before the form opens until the answer has been handled, and
    // are then searched for the password.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    tapOn(*m_login->registerEmailBtn);
    run(0.5);
    auto s = std::dynamic_pointer_cast<RegisterEmailViewController>(m_nav->viewControllers().back());
    ASSERT_TRUE(s);
    ASSERT_TRUE(runUntil([&] { return !s->verificationCodeImgView->image().isNull(); }));
    EXPECT_TRUE(s->passWordText->secureTextEntry);
    EXPECT_TRUE(s->passWordTwiceText->secureTextEntry);
    picture("register_email.png");
    typeInto(*s->userNameText, "new@example.com");
    typeInto(*s->passWordText, "pw=1&2");
    typeInto(*s->passWordTwiceText, "pw=1&2");
    typeInto(*s->verificationCodeText, captchaText(m_sim));
    tapOn(*s->registerBtn);
    ASSERT_TRUE(runUntil([&] { return !alertText().empty(); }));
    auto reg = logged("/user/register");
    ASSERT_EQ(reg.size(), 1u);
    // The @, = and & must arrive as %40, %3D and %26. The & at the end of the searched text shows
    // that the password stops there and was not cut short.
    EXPECT_NE(reg[0]["query"].asText().find("mailAdd=new%40example.com&passWd=pw%3D1%262&"), std::string::npos);
    settle();
    std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_FALSE(holdsAny(output, {"pw=1&2", "pw%3D1%262"})) << output;
    EXPECT_EQ(alertText(), text("account_jihuo_hint"));
    pressAlert(1);
    run(0.5);
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "http://mail.example.com");
    EXPECT_EQ(m_nav->viewControllers().back(), m_login);
}

// First the form's own checks, which send nothing, then the service's answers, all on one screen.
TEST_F(RegisterTest, EmailChecksAndAnswers)
{
    tapOn(*m_login->registerEmailBtn);
    run(0.5);
    auto s = std::dynamic_pointer_cast<RegisterEmailViewController>(m_nav->viewControllers().back());
    ASSERT_TRUE(s);
    // The focus is the field the user has to correct. With the second password missing the message
    // is the same as for the first, so only the focus tells the two apart. The pointers belong to
    // the screen, which s keeps alive.
    struct Check {
        const char* address;
        const char* p1;
        const char* p2;
        const char* key;
        ui::TextField* focus;
    } checks[] = {
        {"", "a", "a", "account_manage_reg_empty_name", s->userNameText.get()},
        {"a@b.c", "", "", "account_manage_reg_empty_pwd", s->passWordText.get()},
        {"a@b.c", "a", "", "account_manage_reg_empty_pwd", s->passWordTwiceText.get()},
        {"a@b.c", "a", "b", "account_manage_reg_different_hit", s->passWordTwiceText.get()},
    };
    for (const Check& c : checks) {
        typeInto(*s->userNameText, c.address);
        typeInto(*s->passWordText, c.p1);
        typeInto(*s->passWordTwiceText, c.p2);
        ui::AlertView::clearRecords();
        tapOn(*s->registerBtn);
        EXPECT_EQ(alertText(), text(c.key)) << c.key;
        EXPECT_TRUE(c.focus->isFirstResponder());
        pressAlert(0);
    }
    EXPECT_TRUE(logged("/user/register").empty());
    // Only a readable text from the service is shown as it is. When msg is a key of the string
    // table or a number, the general failure message appears instead, and an answer that isn't
    // JSON counts as a loading failure.
    struct Answer {
        const char* name;
        const char* mode;
        const char* address;
        bool wrongCaptcha;
        std::string alert;
    } answers[] = {
        {"a taken address", "normal", "viewer", false, text("account_manage_reg_failed_hit")},
        {"a wrong captcha", "normal", "x1@example.com", true, text("account_manage_reg_failed_hit")},
        {"the service's text", "e101_text", "x2@example.com", false, "邮箱格式不正确"},
        {"a key of the table", "e101_key", "x3@example.com", false, text("account_manage_reg_failed_hit")},
        {"a number as msg", "e101_number", "x5@example.com", false, text("account_manage_reg_failed_hit")},
        {"not JSON", "nonjson", "x4@example.com", false, text("loading_fail")},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        ASSERT_TRUE(m_sim.Control("passport", fnd::Json::object().set("register", a.mode)));
        s->refreshVerification();
        // captchaText() gives the newest captcha drawn, so the one just asked for must have
        // arrived before it is read.
        ASSERT_TRUE(runUntil([&] { return !s->isLoadingCaptcha(); }));
        typeInto(*s->userNameText, a.address);
        typeInto(*s->passWordText, "secret");
        typeInto(*s->passWordTwiceText, "secret");
        typeInto(*s->verificationCodeText, a.wrongCaptcha ? "0000" : captchaText(m_sim));
        ui::AlertView::clearRecords();
        tapOn(*s->registerBtn);
        ASSERT_TRUE(runUntil([&] { return !alertText().empty(); }));
        EXPECT_EQ(alertText(), a.alert);
        pressAlert(0);
        settle();
        // The two kinds of failure clean up differently: an unreadable answer empties the
        // passwords, while a refusal empties the captcha text, as a new picture is fetched.
        if (std::string(a.mode) == "nonjson") {
            EXPECT_EQ(s->passWordText->text(), "") << "the passwords are emptied";
        } else {
            EXPECT_EQ(s->verificationCodeText->text(), "") << "a new captcha";
        }
    }
}

// No fixture is needed, because activationAddress() is static and works on the text alone.
TEST(RegisterEmailAddress, TheActivationSiteIsAPlainHostOrNothing)
{
    struct Case {
        const char* email;
        const char* site;
    } cases[] = {
        {"a@b.com", "http://mail.b.com"},   {"a@mail-x.example.cn", "http://mail.mail-x.example.cn"},
        {"a@x@evil.example", ""},            {"a@b.com/x", ""},
        {"a@b.com:81", ""},                  {"a@localhost", ""},
        {"no-at-sign", ""},                  {"a@", ""},
        {"a@.com", ""},                      {"a@b.com?x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegisterEmailViewController::activationAddress(c.email), c.site) << c.email;
}

// Here the app sends nothing itself: it prepares a message in the system's composer and leaves the
// sending to the user.
TEST_F(RegisterTest, TheSmsRegistrationOpensTheComposer)
{
    tapOn(*m_login->registerSMSBtn);
    run(0.5);
    auto s = std::dynamic_pointer_cast<RegisterSMSViewController>(m_nav->viewControllers().back());
    ASSERT_TRUE(s);
    picture("register_sms.png");
    // Stands for a device that can't send texts; the tap must then open nothing. The switch is
    // static, so it is set back before the second tap.
    svc::MessageComposeViewController::setCanSendText(false);
    tapOn(*s->sendSMSBtn);
    EXPECT_FALSE(s->presentedViewController());
    svc::MessageComposeViewController::setCanSendText(true);
    tapOn(*s->sendSMSBtn);
    run(0.5);
    // The cast gives null both when nothing is presented and when it is another kind of screen, so
    // the one check covers both.
    auto* composer = dynamic_cast<svc::MessageComposeViewController*>(s->presentedViewController());
    ASSERT_TRUE(composer);
    // The text and the number are what the service's side of the registration goes by, so both are
    // compared exactly.
    EXPECT_EQ(composer->body(), "RG");
    EXPECT_EQ(composer->recipients(), std::vector<std::string>{"1069012345"});
    // Cancelling closes only the composer; the registration screen stays on top, and the user can
    // open it again.
    composer->pressCancel();
    run(0.5);
    EXPECT_FALSE(s->presentedViewController());
    EXPECT_EQ(m_nav->viewControllers().back(), s);
}
