// The account screen against the simulator's passport: sign-in and its
// nickname with what goes on the wire (and what never does), every kind of
// reply, a sign-in finishing after the screen was left, sign-out, the
// layouts, and binding and unbinding the three social accounts.
#include <fstream>
#include <iterator>

#include "AccountTest.h"
#include "LoginViewController.h"
#include "QZone.h"
#include "SinaWeiboTesk.h"
#include "TencentWeibo.h"
#include "foundation/Digest.h"
#include "net/UrlConnection.h"
#include "services/SignInDialog.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"

namespace login_test {

// Made of characters that mean something in a query: & would end the value, # would end the query,
// and a space, + or % would be read differently if sent bare. A missing escape therefore changes
// what the simulator logs.
const char* const kPassword = "p&ss #1+%x y";

} // namespace login_test

using namespace login_test;

using ConfigChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts every test with the account screen pushed and signed out. Derived fixtures vary the
// configuration through configChanges(), which SetUp calls as a virtual, so they need no SetUp of
// their own for that.
class LoginTest : public AccountTest {
protected:
    // Entries of the configuration to change before it is loaded.
    virtual ConfigChanges configChanges() const { return {}; }
    // The order matters: the base brings up the clock, simulator and window, the configuration is
    // edited before openApplication() loads it, and the screen is made after that so that it sees
    // the loaded entries.
    void SetUp() override
    {
        AccountTest::SetUp();
        if (!configChanges().empty()) {
            ASSERT_TRUE(qtest::editConfig(m_sim, configChanges()));
        }
        openApplication();
        m_login = push<LoginViewController>("LoginViewController");
        ASSERT_TRUE(m_login);
        // Adds an account with the awkward password and its own nickname; the tests that sign in
        // as "viewer" are greeted by another nickname, 小明.
        ASSERT_TRUE(m_sim.Control("passport", fnd::Json::object().set(
                                                   "user", fnd::Json::object()
                                                               .set("name", "viewer2")
                                                               .set("password", kPassword)
                                                               .set("nickname", "小红"))));
    }
    void TearDown() override
    {
        // The chunk size is set for the whole connection class, and a failed ASSERT can leave the
        // reply table in the middle of its 7-byte row, so it is put back here.
        net::UrlConnection::setDeliveryChunkSize(0);
        AccountTest::TearDown();
    }
    // Types a name and a password and taps sign-in; waits for the end.
    void signIn(const std::string& name, const std::string& password)
    {
        typeInto(*m_login->userNameTextField, name);
        typeInto(*m_login->passWordTextField, password);
        // Drops alerts from earlier attempts, so that alertText() afterwards speaks for this one
        // alone.
        ui::AlertView::clearRecords();
        tapOn(*m_login->loginBtn);
        // A tap that starts no sign-in, as with empty fields or a refused address, leaves signIn
        // null and ends the wait at once. A failed ASSERT here returns from this helper and not
        // from the calling test.
        ASSERT_TRUE(runUntil([&] { return !m_login->signIn || m_login->signIn->isFinished(); }));
        settle();
    }
    void showInContainer(ui::View& v)
    {
        // The rectangle is converted to the scroll view's own coordinates, and the scroll is not
        // animated, so the point tapOn() works out next is already the final one.
        ui::Rect r = v.convertRect(v.bounds(), m_login->containerSView.get());
        m_login->containerSView->scrollRectToVisible(r, false);
    }
    std::shared_ptr<LoginViewController> m_login;
};

TEST_F(LoginTest, SignInGreetsTheViewerAndKeepsNoPassword)
{
    picture("login_signed_out.png");
    EXPECT_FALSE(m_login->loginView->isHidden());
    EXPECT_TRUE(m_login->loginedView->isHidden());
    // Both streams are captured before the sign-in starts, so that whatever it prints can be
    // searched for the password below.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    signIn("viewer2", kPassword);
    std::string output = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_EQ(alertText(), "");
    ASSERT_TRUE(m_login->tempLogin);
    EXPECT_EQ(m_login->helloLabel->text(), "小红，欢迎回来 !");
    EXPECT_TRUE(m_login->loginView->isHidden());
    EXPECT_FALSE(m_login->loginedView->isHidden());
    // With the sign-in form gone the binding rows move up to 170; signed out they stand at 330 or
    // 385, as the layout table further down shows.
    EXPECT_EQ(m_login->bangdingView->frame().y(), 170);
    UserAccount& user = UserAccount::sharedInstance();
    EXPECT_TRUE(user.logined);
    EXPECT_EQ(user.userName, "viewer2");
    EXPECT_EQ(user.nickName, "小红");
    std::vector<qtest::RecordedEvent> events = qtest::recordedEvents(svc::AppAnalytics::shared());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (qtest::RecordedEvent{"登录", "账号管理", ""}));
    picture("login_signed_in.png");

    // The sign-in: the password escaped as one value, the Referer and the
    // service's User-Agent; the nickname with the sign-in's cookie alone.
    std::string mark = m_sim.Url("/");
    auto login = logged("/user/login");
    // One entry also proves that the password was sent a single time.
    ASSERT_EQ(login.size(), 1u);
    // Character by character, & becomes %26, a space %20, # %23, + %2B and % %25. The from value
    // is the same address as the Referer, escaped here and plain there.
    EXPECT_EQ(login[0]["query"].asText(), "v=1&username=viewer2&password=p%26ss%20%231%2B%25x%20y"
                                          "&service=client_transaction&from=" +
                                              fnd::percentEscapeComponent(mark));
    EXPECT_EQ(qirotest::CSimJsonChild::Header(login[0], "Referer"), mark);
    EXPECT_EQ(qirotest::CSimJsonChild::Header(login[0], "User-Agent"), "ZFIZ_CQU_GCDLWO_ospn_fkvekh");
    auto info = logged("/user/info");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0]["query"].asText(), "client=qiro&method=user.getNickName&userid=20001");
    std::string cookie = qirotest::CSimJsonChild::Header(info[0], "Cookie");
    // Starting with the name and holding no semicolon means that exactly one cookie went along.
    EXPECT_EQ(cookie.rfind("verifycode=", 0), 0u) << cookie;
    EXPECT_EQ(cookie.find(';'), std::string::npos) << cookie;
    EXPECT_EQ(qirotest::CSimJsonChild::Header(info[0], "Referer"), "");

    // Nothing the process wrote holds the password, plain or escaped.
    EXPECT_FALSE(holdsAny(output, {kPassword, fnd::percentEscapeComponent(kPassword)})) << output;
    // Writes the defaults out first; otherwise the file read below could lag behind what is held
    // in memory.
    fnd::UserDefaults::standard().synchronize();
    std::ifstream in(fnd::UserDefaults::standard().file());
    std::string defaults((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(defaults.find("p&ss"), std::string::npos);

    // A relaunch opens signed in.
    UserAccount::resetShared();
    // The screen pushed next is a new object and the shared user has just been dropped, so its
    // greeting can come only from what was stored.
    m_nav->popViewController(false);
    auto again = push<LoginViewController>("LoginViewController");
    EXPECT_TRUE(again->tempLogin);
    EXPECT_EQ(again->helloLabel->text(), "小红，欢迎回来 !");
}

// Runs one sign-in per reply on the same screen and looks at the alert, the form and the stored
// user. A sign-in takes two requests, and a failure of either leaves the viewer signed out on the
// screen.
TEST_F(LoginTest, EachReplyOfTheSignIn)
{
    const std::string failed = text("loading_fail");
    // login and info choose the simulator's replies to the two requests, fault breaks the first
    // one in transport, and chunk splits what is delivered. A wrong name or password (103, 109)
    // keeps the typed password and signs the stored user out; a locked account (104, 108) empties
    // the field and leaves the stored user as it was.
    struct Case {
        const char* name;
        const char* login;
        const char* info;
        const char* fault; // on /user/login
        size_t chunk;
        std::string alert;
        bool signedIn;
        bool passwordKept;
        bool userReset; // a signed-in stored user is signed out
    } cases[] = {
        {"accepted in pieces", "normal", "normal", nullptr, 7, "", true, true, false},
        {"no errType", "no_errtype", "normal", nullptr, 0, "", true, true, false},
        {"errType as text", "errtype_text", "normal", nullptr, 0, "", true, true, false},
        {"103", "e103", "normal", nullptr, 0, "用户名或密码错误", false, true, true},
        {"109", "e109", "normal", nullptr, 0, "用户名或密码错误", false, true, true},
        {"104", "e104", "normal", nullptr, 0, "账号已被锁定", false, false, false},
        {"108", "e108", "normal", nullptr, 0, "账号已被锁定", false, false, false},
        {"a number as msg", "msg_number", "normal", nullptr, 0, failed, false, true, true},
        {"a number as errMsg", "errmsg_number", "normal", nullptr, 0, failed, false, false, false},
        {"an array", "array", "normal", nullptr, 0, failed, false, false, false},
        {"a number", "number", "normal", nullptr, 0, failed, false, false, false},
        {"a page", "html", "normal", nullptr, 0, failed, false, false, false},
        {"500 with JSON", "status500", "normal", nullptr, 0, "服务器繁忙", false, true, true},
        {"dropped", "normal", "normal", "drop", 0, failed, false, false, false},
        {"no nickname", "normal", "no_content", nullptr, 0, "", true, true, false},
        {"a null nickname", "normal", "null_nickname", nullptr, 0, "", true, true, false},
        {"a nickname page", "normal", "html", nullptr, 0, failed, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("passport", fnd::Json::object().set("login", c.login).set("info", c.info)));
        // Sets "none" explicitly, because a fault would otherwise carry over from the dropped row
        // to the rows after it.
        ASSERT_TRUE(m_sim.Fault("/user/login", c.fault ? c.fault : "none"));
        net::UrlConnection::setDeliveryChunkSize(c.chunk);
        // A stored user from before, to see who touches it.
        UserAccount& user = UserAccount::sharedInstance();
        // The stored user starts signed in under another name, so a row shows whether the attempt
        // replaced it, signed it out or left it alone.
        user.logined = true;
        user.userName = "before";
        user.nickName = "旧";
        user.saveAccount();
        // An accepted row leaves the signed-in view showing; the flag and the layout are put back
        // so that the fields and the button can be used again.
        m_login->tempLogin = false;
        m_login->adjustRect();
        signIn("viewer", "secret123");
        EXPECT_EQ(alertText(), c.alert);
        // Closes the alert of this row; when none is on top it does nothing.
        pressAlert(0);
        EXPECT_EQ(m_login->tempLogin, c.signedIn);
        EXPECT_EQ(m_login->passWordTextField->text().empty(), !c.passwordKept);
        if (c.signedIn) {
            EXPECT_EQ(user.userName, "viewer");
            // A missing or null nickname does not fail the sign-in; the greeting then begins with
            // the comma. A web page in place of the nickname does fail it, and the stored user
            // stays "before".
            std::string nick = std::string(c.info) == "normal" ? "小明" : "";
            EXPECT_EQ(user.nickName, nick);
            EXPECT_EQ(m_login->helloLabel->text(), nick + "，欢迎回来 !");
        } else {
            EXPECT_EQ(user.logined, !c.userReset);
            EXPECT_EQ(user.userName, c.userReset ? "" : "before");
        }
        // The loading view has to be gone whichever way the row ended.
        EXPECT_FALSE(LoadingView::isShowing());
    }
}

// Signed in over https, the nickname asked over plain http.
class LoginOverTlsTest : public LoginTest {
protected:
    // Moves just the sign-in to https; the nickname address keeps the plain http entry of the
    // loaded configuration.
    ConfigChanges configChanges() const override { return {{"newlogin_url", m_sim.TlsBase() + "/user/login?v=1"}}; }
    void SetUp() override
    {
        // The authority is set before the base SetUp sends any request. It survives that SetUp,
        // which sets other entries and resets none.
        trustTestAuthority();
        LoginTest::SetUp();
    }
};

TEST_F(LoginOverTlsTest, ASecureCookieNeverGoesWithAPlainHttpNickname)
{
    // A Secure namesake of the sign-in cookie that the store sends to the
    // sign-in address before the service's own.
    ASSERT_TRUE(net::CookieStore::shared().setFromHeader(m_sim.TlsBase() + "/user/",
                                                         "verifycode=secure-only; Secure; Path=/user"));
    signIn("viewer2", kPassword);
    ASSERT_EQ(logged("/user/login").size(), 1u);
    ASSERT_TRUE(m_login->tempLogin) << alertText();
    auto info = logged("/user/info");
    ASSERT_EQ(info.size(), 1u);
    // Guards the premise: if this address were https, a Secure cookie would be allowed to go and
    // the test would show nothing.
    EXPECT_EQ(m_sim.Url("/").rfind("http://", 0), 0u);
    std::string cookie = qirotest::CSimJsonChild::Header(info[0], "Cookie");
    EXPECT_EQ(cookie.find("secure-only"), std::string::npos) << cookie;
    // The check above would also pass with no cookie at all, so the service's own one is required
    // as well.
    EXPECT_EQ(cookie.rfind("verifycode=", 0), 0u) << "the service's own cookie went: " << cookie;
    EXPECT_EQ(UserAccount::sharedInstance().nickName, "小红");
}

// The parameter is the sign-in address itself: plain http on a host beyond the loopback, or no
// entry at all. The simulator's plain loopback address is accepted in the other tests.
class LoginFarAddressTest : public LoginTest, public testing::WithParamInterface<std::optional<std::string>> {
protected:
    ConfigChanges configChanges() const override { return {{"newlogin_url", GetParam()}}; }
};

TEST_P(LoginFarAddressTest, APasswordNeverLeavesForAPlainFarAddressOrNone)
{
    signIn("viewer", "secret123");
    EXPECT_FALSE(m_login->signIn);
    EXPECT_EQ(alertText(), text("loading_fail"));
    pressAlert(0);
    EXPECT_FALSE(m_login->tempLogin);
    // The simulator's log cannot show a request to another host, so the count of outstanding
    // transfers is checked too.
    EXPECT_EQ(m_loop.externalWorkCount(), 0u) << "nothing was sent";
    EXPECT_TRUE(logged("/user/login").empty());
}

INSTANTIATE_TEST_SUITE_P(Addresses, LoginFarAddressTest,
                         testing::Values(std::optional<std::string>("http://10.255.255.1:8/user/login?v=1"),
                                         std::optional<std::string>()));

// entry tells an absent setting (nullopt) from one that is present but empty; neither may open
// anything.
struct FindPasswordCase {
    const char* name;
    std::optional<std::string> entry;
    bool opens;
};

class LoginFindPasswordTest : public LoginTest, public testing::WithParamInterface<FindPasswordCase> {
protected:
    ConfigChanges configChanges() const override { return {{"findpwd_url", GetParam().entry}}; }
};

TEST_P(LoginFindPasswordTest, OnlyAWebAddressOpensForAForgottenPassword)
{
    const FindPasswordCase& c = GetParam();
    // Taken as a copy, because the list grows with each address opened; the reference read after
    // the tap is compared with it.
    std::vector<std::string> before = ui::Application::shared().openedURLs();
    tapOn(*m_login->forgetPwdBtn);
    run(0.5);
    const std::vector<std::string>& opened = ui::Application::shared().openedURLs();
    if (c.opens) {
        // One more entry means a single tap opened a single address, and the next check wants it
        // exactly as configured, query included.
        ASSERT_EQ(opened.size(), before.size() + 1);
        EXPECT_EQ(opened.back(), *c.entry);
    } else {
        EXPECT_EQ(opened, before);
    }
}

// Addresses with the schemes http and https open; a script, a local file, a bare name and an empty
// entry do not. The names become part of the test names, so they must be unique and hold letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Entries, LoginFindPasswordTest,
                         testing::Values(FindPasswordCase{"Http", "http://127.0.0.1:9/web/findpwd.html", true},
                                         FindPasswordCase{"Https", "https://127.0.0.1/findpwd?a=1", true},
                                         FindPasswordCase{"Script", "javascript:alert(1)", false},
                                         FindPasswordCase{"LocalFile", "file:///etc/passwd", false},
                                         FindPasswordCase{"NoScheme", "findpwd.html", false},
                                         FindPasswordCase{"Empty", "", false},
                                         FindPasswordCase{"Absent", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A field holding its own placeholder text counts as empty, so the last two pairs are turned down
// like the first two.
TEST_F(LoginTest, EmptyFieldsOrThePlaceholdersSendNothing)
{
    for (auto [name, pw] : {std::pair<std::string, std::string>{"", "x"}, {"viewer", ""},
                            {text("account_manage_input_usrname"), "x"}, {"viewer", text("account_manage_input_password")}}) {
        signIn(name, pw);
        EXPECT_EQ(alertText(), text("account_manage_login_input_error_hit")) << name << "/" << pw;
        pressAlert(0);
    }
    EXPECT_TRUE(logged("/user/login").empty());
}

TEST_F(LoginTest, OnlyTheSignInsOwnCookieGoesWithTheNickname)
{
    // Another host's namesake, and one of this host for another path.
    net::CookieStore& jar = net::CookieStore::shared();
    // Both cookies carry the name of the real one and differ in host or path alone, so picking a
    // cookie by name would send the wrong one.
    ASSERT_TRUE(jar.setFromHeader("http://127.0.0.2:9/", "verifycode=another-site; Path=/"));
    ASSERT_TRUE(jar.setFromHeader(m_sim.Url("/elsewhere/x"), "verifycode=other-path; Path=/elsewhere"));
    signIn("viewer", "secret123");
    ASSERT_TRUE(m_login->tempLogin);
    auto info = logged("/user/info");
    ASSERT_EQ(info.size(), 1u);
    std::string cookie = qirotest::CSimJsonChild::Header(info[0], "Cookie");
    EXPECT_EQ(cookie.find("another-site"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("other-path"), std::string::npos) << cookie;
    // Requires the real cookie, since sending none would satisfy the two checks before it.
    EXPECT_EQ(cookie.rfind("verifycode=", 0), 0u) << cookie;
}

// The sign-in must not depend on its screen: it goes on after the screen is destroyed and still
// writes the stored user.
TEST_F(LoginTest, ASignInEndsInTheStoredUserAfterTheScreenWasLeft)
{
    // Holds the reply back so that the screen can be left while the sign-in is under way.
    ASSERT_TRUE(m_sim.Fault("/user/login", "delay", 200, 500));
    typeInto(*m_login->userNameTextField, "viewer");
    typeInto(*m_login->passWordTextField, "secret123");
    tapOn(*m_login->loginBtn);
    // A weak pointer, so the test does not itself keep the sign-in alive; its expiry is also the
    // sign that the work has ended.
    std::weak_ptr<PassportSignIn> signIn = m_login->signIn;
    ASSERT_FALSE(signIn.expired());
    // Back: the screen goes, the sign-in does not.
    m_login->baseLeftButtonClicked(nullptr);
    run(0.5);
    std::weak_ptr<LoginViewController> gone = m_login;
    // Gives up the fixture's own reference. If the screen is still alive after this, the running
    // sign-in or the navigation stack holds it.
    m_login.reset();
    EXPECT_TRUE(gone.expired()) << "nothing holds the screen";
    ASSERT_TRUE(runUntil([&] { return signIn.expired(); }));
    settle();
    EXPECT_TRUE(UserAccount::sharedInstance().logined);
    EXPECT_EQ(UserAccount::sharedInstance().userName, "viewer");
    EXPECT_EQ(UserAccount::sharedInstance().nickName, "小明");
    EXPECT_EQ(alertText(), "");
}

// The tap clears the screen, the user and the cookies before the loop runs again; the request to
// the service follows later.
TEST_F(LoginTest, SignOutIsLocalAtOnceAndForgetsTheSession)
{
    // remember decides whether the name survives: with false the stored name becomes empty, with
    // true it stays "viewer".
    struct Case {
        bool remember;
        const char* name;
    } cases[] = {{false, ""}, {true, "viewer"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remember);
        signIn("viewer", "secret123");
        ASSERT_TRUE(m_login->tempLogin);
        // Makes sure there is a cookie to lose, so that the empty list after the sign-out means
        // something.
        ASSERT_FALSE(net::CookieStore::shared().cookiesFor(m_sim.Url("/user/info")).empty());
        UserAccount::sharedInstance().rememberAccount = c.remember;
        clearLog();
        tapOn(*m_login->logoutBtn);
        // No loop turn lies between the tap and these checks, so nothing here can be waiting for
        // the service to answer.
        EXPECT_FALSE(m_login->tempLogin);
        EXPECT_FALSE(m_login->loginView->isHidden());
        EXPECT_EQ(m_login->passWordTextField->text(), "") << "the form shown again holds no password";
        EXPECT_FALSE(UserAccount::sharedInstance().logined);
        EXPECT_EQ(UserAccount::sharedInstance().userName, c.name);
        EXPECT_EQ(UserAccount::sharedInstance().nickName, "小明") << "the nickname stays";
        EXPECT_TRUE(net::CookieStore::shared().cookiesFor(m_sim.Url("/user/info")).empty());
        // The tag: milliseconds, "#", the date.
        EXPECT_NE(m_login->logoutTimeStamp.find('#'), std::string::npos);
        ASSERT_TRUE(runUntil([&] { return !logged("/user/logout").empty(); }));
        auto out = logged("/user/logout");
        EXPECT_EQ(out[0]["query"].asText(), "service=client_transaction&from=" + fnd::percentEscapeComponent(m_sim.Url("/")));
        // The cookies were forgotten before this request was sent, so it carries none.
        EXPECT_EQ(qirotest::CSimJsonChild::Header(out[0], "Cookie"), "");
        // Lets the sign-out request finish before the next case signs in.
        settle();
    }
}

// The first column from the left, in points, where the field shows ink
// darker than its white background; -1 when there is none.
namespace login_test {
int firstInkColumn(ui::TextField& field)
{
    // Drawn at scale 1, so a pixel column is a point. Going column by column makes the first hit
    // the leftmost one, whatever its row.
    ui::Image shot = ui::render(field, 1);
    for (int x = 0; x < (int)shot.size().width; x++)
        for (int y = 0; y < (int)shot.size().height; y++) {
            ui::Color c = shot.pixel(x, y);
            // White adds up to 3 and a middle grey of 0.5 per channel to exactly 1.5, which does
            // not count; mostly transparent pixels are passed over.
            if (c.a > 0.5 && c.r + c.g + c.b < 1.5)
                return x;
        }
    return -1;
}
} // namespace login_test

TEST_F(LoginTest, TypedTextStandsClearOfTheFieldsEdge)
{
    typeInto(*m_login->userNameTextField, "WWviewer");
    typeInto(*m_login->passWordTextField, "secret");
    for (ui::TextField* field : {m_login->userNameTextField.get(), m_login->passWordTextField.get()}) {
        int ink = firstInkColumn(*field);
        // Also catches a field that shows no ink, since -1 fails here. The upper bound below makes
        // sure the ink found is the start of the text and not something further right.
        EXPECT_GE(ink, 5) << "the text starts an inner margin in";
        EXPECT_LT(ink, 20);
    }
}

// Heights are in points. sms is the configuration entry, where nullopt means that it is absent;
// smsShown is what the signed-out form should make of it.
struct LayoutCase {
    std::optional<std::string> sms;
    double height;
    bool signedIn;
    double bindingY;
    double contentHeight;
    bool smsShown;
};

class LoginLayoutTest : public LoginTest, public testing::WithParamInterface<LayoutCase> {
protected:
    ConfigChanges configChanges() const override { return {{"sms_isshow", GetParam().sms}}; }
};

TEST_P(LoginLayoutTest, TheLayoutFollowsTheSignInAndTheSmsEntry)
{
    const LayoutCase& c = GetParam();
    // SetUp has already pushed a screen at height 568, so the new height and the stored user are
    // set first and a second screen is then made to read them.
    qtest::configureScreen("7.0", c.height, 2);
    UserAccount::sharedInstance().logined = c.signedIn;
    UserAccount::sharedInstance().saveAccount();
    m_nav->popToRootViewController(false);
    auto screen = push<LoginViewController>("LoginViewController");
    EXPECT_EQ(screen->bangdingView->frame().y(), c.bindingY);
    EXPECT_EQ(screen->containerSView->contentSize().height, c.contentHeight);
    // Heights below 500 get the shorter container: 465 at 480, 510 at 568.
    EXPECT_EQ(screen->containerSView->frame().height(), c.height < 500 ? 465 : 510);
    if (!c.signedIn) {
        EXPECT_EQ(screen->SMSView->isHidden(), !c.smsShown);
        // With the SMS row hidden the e-mail row slides into its place, and the binding rows rise
        // with it, from 385 to 330.
        EXPECT_EQ(screen->EmailView->frame().y(), c.smsShown ? screen->emailFrame.y() : screen->smsFrame.y());
    }
}

// An absent entry behaves like "0". The content height follows the screen and not the SMS row: 630
// at 568 and 673 at 480 when signed out, 500 when signed in at 568.
INSTANTIATE_TEST_SUITE_P(Layouts, LoginLayoutTest,
                         testing::Values(LayoutCase{"1", 568, false, 385, 630, true},
                                         LayoutCase{"0", 568, false, 330, 630, false},
                                         LayoutCase{std::nullopt, 480, false, 330, 673, false},
                                         LayoutCase{"1", 480, false, 385, 673, true},
                                         LayoutCase{"1", 568, true, 170, 500, true}));

TEST_F(LoginTest, EachSocialAccountIsBoundAndUnboundFromItsRow)
{
    // button is a function, so the row is looked up at the time of use. bound makes a client and
    // asks it whether its sign-in is valid, which tests the binding itself and not what the button
    // shows.
    struct Case {
        const char* name;
        std::function<ui::Button&()> button;
        const char* category;
        int tag;
        const char* message;
        std::function<bool()> bound;
    } cases[] = {
        {"QZone", [&]() -> ui::Button& { return *m_login->qzoneBtn; }, "腾讯空间", 2,
         "share_weibo_bind_cancel_qzone_message", [] { return QZone::initWithTeskWithDelegate()->isAuthValid(); }},
        {"Tencent Weibo", [&]() -> ui::Button& { return *m_login->tencentWeiboBtn; }, "腾讯微博", 1,
         "share_weibo_bind_cancel_tencent_message",
         [] { return TencentWeibo::initWithTeskWithDelegate()->isAuthValid(); }},
        {"Sina Weibo", [&]() -> ui::Button& { return *m_login->sinaWeiboBtn; }, "新浪微博", 0,
         "share_weibo_bind_cancel_sina_message",
         [] { return SinaWeiboTesk::initWithTeskWithDelegate()->isAuthValid(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.button().isSelected());
        // The rows lie below the fold: a person scrolls to them first.
        showInContainer(c.button());
        tapOn(c.button());
        // The network's page, in our dialog or in the Sina kit's.
        ui::WebView* web = nullptr;
        // The page is looked up anew on each try, because the dialog may appear some turns after
        // the tap. Links on a page that has stopped loading mean it can be followed.
        ASSERT_TRUE(runUntil([&] {
            web = dialog() ? dialog()->webView.get()
                           : svc::SignInDialog::current() ? &svc::SignInDialog::current()->webView() : nullptr;
            return web && !web->isLoading() && !web->page().links().empty();
        }));
        // If the page had no such link nothing would be followed, and the wait below would run out
        // and fail the test.
        for (const ui::HtmlLink& l : web->page().links())
            if (l.text == "approve")
                web->followLink(l.url);
        ASSERT_TRUE(runUntil(c.bound));
        // The binding can be valid before the remaining transfers and their callbacks are done, so
        // the row is checked after they have run.
        settle();
        EXPECT_TRUE(c.button().isSelected()) << "kWeiboChanged refreshed the row";
        EXPECT_EQ(qtest::recordedEvents(svc::AppAnalytics::shared()).back(),
                  (qtest::RecordedEvent{"社交账号绑定", "账号管理", c.category}));
        // A tap on a bound row asks; Cancel keeps it, OK unbinds it.
        tapOn(c.button());
        auto alert = ui::AlertView::topAlert();
        ASSERT_TRUE(alert && alert->isVisible());
        // The tag tells the three questions apart: 2 for QZone, 1 for Tencent Weibo and 0 for Sina
        // Weibo.
        EXPECT_EQ(alert->tag, c.tag);
        EXPECT_EQ(alert->message, text(c.message));
        alert->press(0);
        EXPECT_TRUE(c.bound());
        tapOn(c.button());
        // The second tap has to raise a new alert, as the first was closed by Cancel; button 1
        // confirms.
        ui::AlertView::topAlert()->press(1);
        settle();
        EXPECT_FALSE(c.bound());
        // Each case ends unbound, so the picture taken after the loop shows the three rows without
        // a binding.
        EXPECT_FALSE(c.button().isSelected());
    }
    picture("login_bindings.png");
}
