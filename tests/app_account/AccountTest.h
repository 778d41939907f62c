#pragma once
// Accounts and sharing under test: a fresh application root with the real
// bundle, the main loop on a virtual clock, a 320 x 568 phone at scale 2 on
// system 7.0, the application's window, and the simulator's JSON service
// standing in for the open platforms (QQ Connect, Tencent Weibo, Sina
// Weibo) with every social setting pointing at it. The clients, their
// requests, dialogs and web views are the real ones over real HTTP; the
// credential store and the defaults are real files under the root.
// Pictures go to the build's test-artefacts/app_account folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AccountScreens.h"
#include "AppScreenSupport.h"
#include "LoopSettle.h"
#include "AuthorizeView.h"
#include "LoadingView.h"
#include "SimConfig.h"
#include "StringManager.h"
#include "UserAccount.h"
#include "ScreenFactory.h"
#include "SimJsonChild.h"
#include "TempRoot.h"
#include "TestPrivateNet.h"
#include "foundation/Clock.h"
#include "foundation/Device.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "net/CookieStore.h"
#include "net/HttpClient.h"
#include "services/CredentialStore.h"
#include "services/Analytics.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Keyboard.h"
#include "ui/NavigationController.h"
#include "ui/Render.h"
#include "ui/TextField.h"
#include "ui/Window.h"

// 2026-06-13 06:00:00 UTC.
inline constexpr double kAccountWallStart = 1781330400.0;

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = &fnd::useVirtualClock(kAccountWallStart);
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        fnd::Device::current().reset();
        qtest::configureScreen("7.0", 568, 2);
        ui::Application::shared().reset();
        ui::AlertView::clearRecords();
        svc::CredentialStore::resetShared();
        net::CookieStore::shared().clear();
        const std::pair<const char*, std::string> settings[] = {
            {"qq_authorize_url", m_sim.Url("/oauth2.0/m_authorize")},
            {"qq_openid_url", m_sim.Url("/oauth2.0/me")},
            {"qzone_redirect_uri", m_sim.Url("/qzone/home")},
            {"tweibo_open_platform", m_sim.Base()},
            {"tweibo_redirect_uri", m_sim.Url("/site/tweibo")},
            {"sina_oauth_base", m_sim.Url("/sina/oauth2")},
            {"sina_api_base", m_sim.Url("/sina/2")},
        };
        for (const auto& [key, value] : settings)
            ASSERT_EQ(fnd::Settings::set(key, value), 0) << key;
        m_window = qtest::applicationWindow();
        m_window->setBackgroundColor(ui::Color::black());
    }

    void TearDown() override
    {
        settle();
        LoadingView::dismiss();
        if (m_nav)
            m_window->setRootViewController(nullptr);
        m_nav.reset();
        UserAccount::resetShared();
        m_window.reset();
        // Each test is a process of its own; the shared client's idle
        // connections would hold the simulator's stop.
        net::HttpClient::shared().shutdown();
        m_far.reset();
        svc::CredentialStore::resetShared();
        fnd::Settings::reset();
        fnd::Device::current().reset();
    }

    // --- the main loop

    bool runUntil(const std::function<bool()>& pred, double seconds = 60) { return m_loop.runUntil(pred, seconds); }
    void run(double seconds) { m_loop.runFor(seconds); }
    // Runs until no transfer is left and what it posted back has run.
    void settle() { qtest::settleOutsideWork(m_loop); }

    // --- the simulator

    bool social(const std::string& platform, const std::string& mode) const
    {
        return m_sim.Control("social", fnd::Json::object().set(platform, mode));
    }
    std::vector<fnd::Json> logged(const std::string& path) const { return m_sim.LogFor(path); }
    void clearLog() const { m_sim.Request("POST", "/_sim/log/clear", "{}"); }

    // --- the screens

    // The configuration from the simulator (its entries point back at it),
    // the account screens registered, and the stored user read afresh.
    void openApplication()
    {
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, m_sim.Base()), 0);
        StringManager::sharedLanguageManager().setLanguage(0);
        registerAccountScreens();
        svc::AppAnalytics::shared().clearRecords();
        UserAccount::resetShared();
        ASSERT_TRUE(qtest::loadConfig());
    }
    // A screen made by its interface-file name, pushed on a navigation
    // stack in the window (as the centre menu pushes it).
    template <class Screen>
    std::shared_ptr<Screen> push(const std::string& nibName)
    {
        auto screen = std::dynamic_pointer_cast<Screen>(ScreenFactory::make(nibName));
        EXPECT_TRUE(screen) << nibName;
        if (!screen)
            return nullptr;
        if (!m_nav) {
            m_nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
            m_window->setRootViewController(m_nav);
        }
        m_nav->pushViewController(screen, false);
        run(0.5);
        return screen;
    }
    // A person types into a field (tapping it first).
    void typeInto(ui::TextField& field, const std::string& text)
    {
        field.becomeFirstResponder();
        field.setText("");
        EXPECT_TRUE(field.type(text)) << text;
    }
    ui::ViewPtr tapOn(const ui::View& v) { return m_window->tap(v.convertRect(v.bounds(), nullptr).center()); }
    // The message of the alert on top, "" when none shows.
    static std::string alertText()
    {
        auto a = ui::AlertView::topAlert();
        return a && a->isVisible() ? a->message : "";
    }
    static void pressAlert(int index)
    {
        if (auto a = ui::AlertView::topAlert())
            a->press(index);
    }
    static std::string text(const std::string& key)
    {
        return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
    }

    // --- the sign-in dialog

    // The dialog on the window now (under its modal background), or null.
    AuthorizeView* dialog() const
    {
        for (const ui::ViewPtr& bg : m_window->subviews())
            for (const ui::ViewPtr& v : bg->subviews())
                if (auto* d = dynamic_cast<AuthorizeView*>(v.get()))
                    return d;
        return nullptr;
    }
    // Waits for the dialog's page to have loaded (its links read).
    bool pageLoaded()
    {
        return runUntil([&] {
            AuthorizeView* d = dialog();
            return d && !d->webView->isLoading() && !d->webView->page().links().empty();
        });
    }
    // A person following the link of the dialog's page whose text is text.
    bool follow(const std::string& text)
    {
        AuthorizeView* d = dialog();
        if (!d)
            return false;
        for (const ui::HtmlLink& l : d->webView->page().links())
            if (l.text == text)
                return d->webView->followLink(l.url);
        ADD_FAILURE() << "no link " << text << " on " << d->webView->url();
        return false;
    }

    static std::string artefact(const std::string& name) { return qtest::artefactPath("app_account", name); }
    ui::Image picture(const std::string& file)
    {
        ui::Image img = ui::render(*m_window);
        EXPECT_TRUE(img.writePng(artefact(file))) << file;
        return img;
    }

    // The texts no address or log line may hold.
    static bool holdsAny(const std::string& text, const std::vector<std::string>& secrets)
    {
        return std::any_of(secrets.begin(), secrets.end(),
                           [&](const std::string& s) { return !s.empty() && text.find(s) != std::string::npos; });
    }

    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    // Trust the test authority that signed the simulators' certificates.
    static void trustTestAuthority()
    {
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingHttpCaFile, std::string(QIRO_TEST_TLS_DIR) + "/ca.pem"), 0);
    }
    static std::vector<std::string> tlsArgs()
    {
        const std::string dir = QIRO_TEST_TLS_DIR;
        return {"--tls-port", "0", "--tls-cert", dir + "/server.pem", "--tls-key", dir + "/server.key"};
    }
    // A simulator on a far address, 10.77.0.1 of the network namespace the
    // test process has to itself (it stops after the HTTP client's kept
    // connections are closed); null (the test skips) where there is none.
    qirotest::CSimJsonChild* farSim()
    {
        if (!QiroPrivateLoopback() || system("ip addr replace 10.77.0.1/32 dev lo") != 0)
            return nullptr;
        m_far = std::make_unique<qirotest::CSimJsonChild>(QIRO_SIM_BIN, "10.77.0.1", tlsArgs());
        return m_far->Ok() ? m_far.get() : nullptr;
    }

    // Also serving https (TlsBase()), with the test authority's certificate.
    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN, "127.20.0.1", tlsArgs()};
    std::unique_ptr<qirotest::CSimJsonChild> m_far;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_nav;
};
