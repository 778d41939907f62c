// The passport away from loopback, in a network namespace of the test's
// own: a sign-in over HTTPS to an address there reaches the service with
// the password (the client trusts the test authority named by the
// http_ca_file setting); the same sign-in to a plain-HTTP address there
// sends nothing and says "loading_fail", and so does one to a name that
// only begins like a loopback address (the test's own hosts file points it
// at the service there); a server whose certificate comes from another
// authority is refused.
#include <gtest/gtest.h>

#include <memory>

#include "AccountScreens.h"
#include "AppScreenSupport.h"
#include "LoadingView.h"
#include "LoginViewController.h"
#include "ScreenFactory.h"
#include "SimConfig.h"
#include "SimJsonChild.h"
#include "StringManager.h"
#include "TempRoot.h"
#include "TestHostsFile.h"
#include "TestNetNs.h"
#include "UserAccount.h"
#include "foundation/Clock.h"
#include "foundation/Digest.h"
#include "foundation/Paths.h"
#include "foundation/Settings.h"
#include "net/HttpClient.h"
#include "services/CredentialStore.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace passport_tls_test {

// The value chooses the sign-in address written to newlogin_url and, in the test body, the results
// expected. Https and PlainHttp lead to m_sim, LoopbackLookalike leads to the same m_sim through a
// host name, and OtherAuthority leads to m_other.
enum class Where { Https, PlainHttp, LoopbackLookalike, OtherAuthority };

// The & would end the parameter if it went into the query unescaped, so the Https case checks the
// escaping as well as the arrival.
const char* const kPassword = "tls&secret 1";

} // namespace passport_tls_test

using namespace passport_tls_test;

class PassportTlsTest : public testing::TestWithParam<Where> {
protected:
    // The order matters: the addresses must exist before the simulators take them, and the
    // settings and the configuration must be in place before loadConfig() and the login screen use
    // them. A skip or a failed ASSERT here keeps the test body from running, but TearDown still
    // runs.
    void SetUp() override
    {
        if (!TestNetNs::Available())
            GTEST_SKIP() << "needs root and ip netns";
        // The shared HTTP client must start its thread inside the namespace:
        // only a process that has not used it yet will do.
        if (testing::UnitTest::GetInstance()->test_to_run_count() > 1)
            GTEST_SKIP() << "runs in a process of its own (ctest runs it so)";
        m_ns = std::make_unique<TestNetNs>("tls");
        ASSERT_TRUE(m_ns->Ok());
        ASSERT_TRUE(m_ns->Ip("addr add 10.77.0.1/32 dev lo"));
        ASSERT_TRUE(m_ns->Ip("addr add 10.77.0.2/32 dev lo"));
        m_enter = std::make_unique<TestNetNsEnter>(m_ns->Name());
        ASSERT_TRUE(m_enter->Ok());
        // Before the HTTP client's threads start, so that they resolve by it.
        m_hosts = std::make_unique<TestHostsFile>("10.77.0.1 127.0.0.1.passport.example");
        ASSERT_TRUE(m_hosts->Ok());

        m_clock = &fnd::useVirtualClock(1781330400.0);
        m_root = std::make_unique<TempRoot>();
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        qtest::configureScreen("7.0", 568, 2);
        ui::Application::shared().reset();
        // Earlier alerts are dropped, because alertText() reads the topmost one and the Https case
        // expects none.
        ui::AlertView::clearRecords();
        svc::CredentialStore::resetShared();
        m_window = qtest::applicationWindow();

        const std::string tls = QIRO_TEST_TLS_DIR;
        // The TLS port is given as 0, so the address in use is read back from TlsBase() and never
        // put together here.
        m_sim = std::make_unique<qirotest::CSimJsonChild>(
            QIRO_SIM_BIN, "10.77.0.1",
            std::vector<std::string>{"--tls-port", "0", "--tls-cert", tls + "/server.pem", "--tls-key", tls + "/server.key"});
        ASSERT_TRUE(m_sim->Ok() && !m_sim->TlsBase().empty());
        // The second service differs from the first in its address and its certificate. The
        // OtherAuthority case signs in to it.
        m_other = std::make_unique<qirotest::CSimJsonChild>(
            QIRO_SIM_BIN, "10.77.0.2",
            std::vector<std::string>{"--tls-port", "0", "--tls-cert", tls + "/other-server.pem", "--tls-key",
                                     tls + "/other-server.key"});
        ASSERT_TRUE(m_other->Ok() && !m_other->TlsBase().empty());
        // The configuration comes from m_sim in all four cases; only the sign-in address inside it
        // changes, so a refused sign-in can't be a failure to load the configuration.
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, m_sim->Base()), 0);
        // The authority is set for all four cases too. OtherAuthority is therefore refused with a
        // trusted authority in force, not for want of one.
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingHttpCaFile, tls + "/ca.pem"), 0);

        std::string login = GetParam() == Where::Https       ? m_sim->TlsBase()
                            : GetParam() == Where::PlainHttp ? m_sim->Base()
                            : GetParam() == Where::LoopbackLookalike
                                ? "http://127.0.0.1.passport.example:" + std::to_string(m_sim->Port())
                                : m_other->TlsBase();
        // The edit goes to the simulator's copy and must come before loadConfig() below, which is
        // what brings the address into the process.
        ASSERT_TRUE(qtest::editConfig(*m_sim, {{"newlogin_url", login + "/user/login?v=1"}}));
        // The account exists with the very password signIn() types, so wrong credentials can't
        // explain a refusal.
        ASSERT_TRUE(m_sim->Control(
            "passport", fnd::Json::object().set("user", fnd::Json::object().set("name", "far").set("password", kPassword))));
        StringManager::sharedLanguageManager().setLanguage(0);
        registerAccountScreens();
        UserAccount::resetShared();
        ASSERT_TRUE(qtest::loadConfig());
        // An empty controller lies at the bottom of the stack, and the login screen is pushed on
        // top of it.
        m_nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        m_window->setRootViewController(m_nav);
        m_login = std::dynamic_pointer_cast<LoginViewController>(ScreenFactory::make("LoginViewController"));
        ASSERT_TRUE(m_login);
        m_nav->pushViewController(m_login, false);
        m_loop.runFor(0.5);
    }

    // Teardown goes from the users to what they use: the screens, then the HTTP client, then the
    // simulators it talked to, and the namespace after everything that ran in it.
    void TearDown() override
    {
        // m_enter is null when SetUp skipped or stopped before entering the namespace. None of the
        // objects released below had been made by then.
        if (!m_enter)
            return;
        LoadingView::dismiss();
        if (m_window)
            m_window->setRootViewController(nullptr);
        m_login.reset();
        m_nav.reset();
        m_window.reset();
        // The client stops while the simulators still run, so it has no request open to a service
        // that has gone.
        net::HttpClient::shared().shutdown();
        m_other.reset();
        m_sim.reset();
        UserAccount::resetShared();
        fnd::Settings::reset();
        m_root.reset();
        // The namespace is left before m_ns, which owns it, is destroyed.
        m_enter.reset();
        m_ns.reset();
        m_hosts.reset();
    }

    // Types the account and the password as a user would, taps the button and waits for the
    // outcome. An ASSERT in here ends only this helper; the test goes on after it.
    void signIn()
    {
        for (auto [field, text] : {std::pair{m_login->userNameTextField.get(), std::string("far")},
                                   std::pair{m_login->passWordTextField.get(), std::string(kPassword)}}) {
            field->becomeFirstResponder();
            ASSERT_TRUE(field->type(text));
        }
        // The tap takes window coordinates, so the button's bounds are converted first.
        ui::Rect r = m_login->loginBtn->convertRect(m_login->loginBtn->bounds(), nullptr);
        m_window->tap(r.center());
        // A null signIn ends the wait at once: that is how the screen looks when it refused the
        // address and made no request.
        ASSERT_TRUE(m_loop.runUntil([&] { return !m_login->signIn || m_login->signIn->isFinished(); }, 60));
    }
    // Gives an empty string both when there is no alert and when the top one is hidden, so a
    // comparison with "" means that the user sees none.
    static std::string alertText()
    {
        auto a = ui::AlertView::topAlert();
        return a && a->isVisible() ? a->message : "";
    }

    std::unique_ptr<TestNetNs> m_ns;
    std::unique_ptr<TestNetNsEnter> m_enter;
    std::unique_ptr<TestHostsFile> m_hosts;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::unique_ptr<TempRoot> m_root;
    std::unique_ptr<qirotest::CSimJsonChild> m_sim;
    std::unique_ptr<qirotest::CSimJsonChild> m_other;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_nav;
    std::shared_ptr<LoginViewController> m_login;
};

TEST_P(PassportTlsTest, APasswordTravelsOnlyOverTrustedTls)
{
    signIn();
    // The expected message is read from the same string table as the screen's, so the test doesn't
    // depend on its wording.
    const std::string failed = StringManager::sharedLanguageManager().stringWithLanguageKey("loading_fail");
    auto arrived = m_sim->LogFor("/user/login");
    auto elsewhere = m_other->LogFor("/user/login");
    switch (GetParam()) {
    case Where::Https:
        // This is an ASSERT because the next check reads arrived[0].
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_NE(arrived[0]["query"].asText().find("password=" + fnd::percentEscapeComponent(kPassword)),
                  std::string::npos)
            << "the password arrived";
        // The end of the request is not yet the end of the sign-in, so the loop runs on until the
        // screen sets tempLogin.
        ASSERT_TRUE(m_loop.runUntil([&] { return m_login->tempLogin; }, 60)) << alertText();
        EXPECT_EQ(alertText(), "");
        EXPECT_TRUE(UserAccount::sharedInstance().logined);
        break;
    case Where::PlainHttp:
    case Where::LoopbackLookalike:
        // No request object was ever made, so the refusal came before any connection.
        // OtherAuthority can't be checked this way, since there a connection has to be tried
        // before the certificate is seen.
        EXPECT_FALSE(m_login->signIn) << "nothing was sent";
        EXPECT_TRUE(arrived.empty());
        EXPECT_EQ(alertText(), failed);
        EXPECT_FALSE(m_login->tempLogin);
        break;
    case Where::OtherAuthority:
        // The log is that of m_other, the service this case points at. HTTP begins only after the
        // TLS handshake, so a refused certificate leaves the log empty.
        EXPECT_TRUE(elsewhere.empty()) << "the handshake failed before any request";
        EXPECT_EQ(alertText(), failed);
        EXPECT_FALSE(m_login->tempLogin);
        break;
    }
}

// The last argument names each case after its place instead of its index, giving for example
// Places/PassportTlsTest.APasswordTravelsOnlyOverTrustedTls/Https. Such names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Places, PassportTlsTest,
                         testing::Values(Where::Https, Where::PlainHttp, Where::LoopbackLookalike,
                                         Where::OtherAuthority),
                         [](const testing::TestParamInfo<Where>& i) {
                             return i.param == Where::Https               ? std::string("Https")
                                    : i.param == Where::PlainHttp         ? std::string("PlainHttp")
                                    : i.param == Where::LoopbackLookalike ? std::string("LoopbackLookalike")
                                                                          : std::string("OtherAuthority");
                         });
