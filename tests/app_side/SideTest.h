#pragma once
// The side screens under test (settings, about, feedback, app
// recommendations, the in-application web page): a fresh application root
// with the real bundle, the main loop on a virtual clock, a 320 x 568
// screen at scale 2 on system 7.0, the application's window with the tab
// frame, and the simulator's JSON service as the configuration server, the
// version and feedback service, the promotion wall and the web pages. The
// core's pieces are the real ones: request layer, string table, busy
// indicator, image cache, push registration, analytics recorders. Pictures
// go to the build's test-artefacts/app_side folder for a person to open.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AccountScreens.h"
#include "AppDelegate.h"
#include "AppScreenSupport.h"
#include "LoopSettle.h"
#include "CacheManager.h"
#include "CenterViewController.h"
#include "IPhoneGuideViewController.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "Request.h"
#include "ScreenFactory.h"
#include "SimJsonChild.h"
#include "StringManager.h"
#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "net/ImageLoader.h"
#include "services/Analytics.h"
#include "services/PushService.h"
#include "services/ServiceHttp.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Keyboard.h"
#include "ui/NavigationController.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace sidetest {

inline constexpr const char* kConfigPath = "/json/qita/yidongzhupeizhi/index.json";
inline constexpr const char* kVersionPath = "/json/qita/version.json";
inline constexpr const char* kTypesPath = "/json/feedback/types.json";
inline constexpr const char* kUploadPath = "/json/feedback/upload";

using qtest::countPixels;
using qtest::RecordedEvent;

// The app-event analytics service's events.
inline std::vector<RecordedEvent> appEvents()
{
    return qtest::recordedEvents(svc::AppAnalytics::shared());
}

inline bool near(const ui::Color& c, const ui::Color& want, double tolerance = 0.08)
{
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

} // namespace sidetest

class SideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = &fnd::useVirtualClock(1797160200.0);
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        qtest::configureScreen("7.0", 568, 2);
        ui::Application::shared().reset();
        ui::AlertView::clearRecords();
        ui::Keyboard::shared().reset();
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, m_sim.Base()), 0);
        ASSERT_EQ(fnd::Settings::set("appwall_server", m_sim.Url("/appwall")), 0);
        svc::setHttpClient(&m_client);
        ui::RemoteImage::setLoader(&m_loader);
        CacheManager::installImageHooks(m_loader);
        StringManager::sharedLanguageManager().setLanguage(0);
        registerAccountScreens();
        CenterViewController::registerNib();
        IPhoneGuideViewController::registerNib();
        svc::AppAnalytics::shared().clearRecords();
        svc::PushService::shared().reset();
        AppDelegate& app = AppDelegate::sharedInstance();
        app.setIsPlaying(false);
        app.setPlayViewController(nullptr);
        m_window = qtest::applicationWindow();
        m_window->setBackgroundColor(ui::Color::black());
    }

    void TearDown() override
    {
        LoadingView::dismiss();
        if (m_window)
            m_window->setRootViewController(nullptr);
        AppDelegate::sharedInstance().setWindow(nullptr);
        m_window.reset();
        m_frame.reset();
        ui::RemoteImage::setLoader(nullptr);
        svc::setHttpClient(nullptr);
        // Each test is a process of its own; the shared client's idle
        // connections would hold the simulator's stop.
        net::HttpClient::shared().shutdown();
        fnd::Settings::reset();
        fnd::Device::current().reset();
    }

    // --- The configuration

    // Requests the configuration as the start-up does and waits for it.
    bool loadConfig()
    {
        AppDelegate::sharedInstance().getUrlConfig();
        std::string tag = AppDelegate::configAddress();
        return runUntil([&] { return !Request::hasRequest(tag); }) && AppDelegate::sharedInstance().hasUrlConfig();
    }

    // --- The screens

    // The tab frame with the centre menu as its fourth tab, that tab shown.
    std::shared_ptr<IPhoneMainViewController> buildTabFrame()
    {
        std::vector<std::shared_ptr<ui::ViewController>> tabs;
        for (int i = 0; i < 3; i++)
            tabs.push_back(std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>()));
        tabs.push_back(std::make_shared<ui::NavigationController>(std::make_shared<CenterViewController>()));
        auto frame = std::make_shared<IPhoneMainViewController>();
        frame->setViewControllers(tabs);
        m_window->setRootViewController(frame);
        frame->view();
        frame->setSelectedIndex(3);
        m_loop.runFor(0);
        m_frame = frame;
        return frame;
    }

    ui::NavigationController* menuNav() const
    {
        return dynamic_cast<ui::NavigationController*>(m_frame->viewControllers().at(3).get());
    }
    CenterViewController* menu() const
    {
        return dynamic_cast<CenterViewController*>(menuNav()->viewControllers().front().get());
    }

    // The configuration, the tab frame and a tap on a row of the centre
    // menu; the screen it pushed, as its class.
    template <class Screen>
    Screen* openFromMenu(CenterViewController::Row row)
    {
        if (!AppDelegate::sharedInstance().hasUrlConfig()) {
            EXPECT_TRUE(loadConfig());
        }
        if (!m_frame)
            buildTabFrame();
        ui::View* rowView = menu()->rowView(row);
        EXPECT_NE(rowView, nullptr);
        if (!rowView)
            return nullptr;
        // The row's button covers the row.
        tapOn(*rowView);
        run(0.4);
        return dynamic_cast<Screen*>(menuNav()->topViewController());
    }

    // Runs until no transfer or background work is left and what they
    // posted back has run; virtual time stands still meanwhile.
    void settle() { qtest::settleOutsideWork(m_loop); }
    bool runUntil(const std::function<bool()>& pred, double seconds = 60) { return m_loop.runUntil(pred, seconds); }
    void run(double seconds) { m_loop.runFor(seconds); }

    // A finger's tap in the middle of a view; the view the window gave it to.
    ui::ViewPtr tapOn(const ui::View& v)
    {
        ui::Rect r = v.convertRect(v.bounds(), nullptr);
        return m_window->tap(r.center());
    }
    static ui::Rect windowFrame(const ui::View& v) { return v.convertRect(v.bounds(), nullptr); }

    // --- The simulator

    std::vector<fnd::Json> logged(const std::string& path) const { return m_sim.LogFor(path); }
    void clearLog() const { m_sim.Request("POST", "/_sim/log/clear", "{}"); }
    bool serveBody(const std::string& path, const std::string& body, int status = 200) const
    {
        return m_sim.Route(path, status, {}, body);
    }

    // --- Pictures

    static std::string artefact(const std::string& name) { return qtest::artefactPath("app_side", name); }
    // The window drawn at the screen's scale and written for a person.
    ui::Image picture(const std::string& file)
    {
        ui::Image img = ui::render(*m_window);
        EXPECT_TRUE(img.writePng(artefact(file))) << file;
        return img;
    }

    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
    net::HttpClient m_client{nullptr};
    net::ImageLoader m_loader{&m_client};
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<IPhoneMainViewController> m_frame;
};
