#pragma once
// A fresh world for one service-kit test: a virtual clock, a temporary
// application root, a visible window, and the simulator's JSON service on
// loopback with every service address of the settings pointing at it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SimJsonChild.h"
#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "net/HttpClient.h"
#include "net/ImageLoader.h"
#include "services/ServiceHttp.h"
#include "ui/ImageView.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/Window.h"

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        // The test's own client: its connections close before the simulator stops.
        svc::setHttpClient(&m_client);
        ui::RemoteImage::setLoader(&m_loader);
        m_clock = &fnd::useVirtualClock(m_wallStart);
        ui::Screen::main().configure(ui::Size(320, 568), 2);
        ui::Application::shared().reset();
        m_window = std::make_shared<ui::Window>();
        m_window->makeKeyAndVisible();
        const std::pair<const char*, const char*> addresses[] = {
            {"analytics_collector", "/analytics/collect"},
            {"ad_server", "/ad/banner"},
            {"appwall_server", "/appwall"},
            {"wechat_api_base", "/wechat"},
            {"qq_api_base", "/qq"},
            {"sina_oauth_base", "/sina/oauth2"},
            {"sina_api_base", "/sina/2"},
            {"sms_gateway", "/sms/send"},
        };
        for (const auto& [key, path] : addresses)
            ASSERT_EQ(fnd::Settings::set(key, m_sim.Url(path)), 0) << key;
    }
    void TearDown() override
    {
        m_window.reset();
        ui::RemoteImage::setLoader(nullptr);
        svc::setHttpClient(nullptr);
        fnd::Settings::reset();
    }

    // Runs the main loop until cond holds (virtual time; HTTP is waited for).
    bool runUntil(const std::function<bool()>& cond, double seconds = 60) { return m_loop.runUntil(cond, seconds); }
    void run(double seconds) { m_loop.runFor(seconds); }
    double now() const { return m_clock->monotonic(); }

    // The logged requests of one path.
    std::vector<fnd::Json> logged(const std::string& path) const { return m_sim.LogFor(path); }
    // A logged request's JSON body.
    static fnd::Json bodyOf(const fnd::Json& entry)
    {
        auto j = fnd::Json::parse(entry["body"].asText());
        return j ? *j : fnd::Json();
    }

    double m_wallStart = 1781330400.0; // 2026-06-13 06:00:00 UTC
    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
    net::HttpClient m_client{nullptr}; // with the shared cookie store
    net::ImageLoader m_loader{&m_client};
    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::shared_ptr<ui::Window> m_window;
};
