#pragma once
// Whole launches of the application on the main loop's virtual clock: a
// fresh application root with the real bundle, a 320 x 568 screen at scale
// 2 on system 7.0, the simulator's JSON service as the configuration
// server, push server, ad server and analytics collector, every screen
// registered as the program registers them, and the platform's callbacks
// connected by applicationMain. The engine is a scripted one (its function
// table records every call) unless a test starts the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "AppMain.h"
#include "AppScreens.h"
#include "AppUtily.h"
#include "DataBase.h"
#include "DriverTest.h"
#include "IPhoneGuideViewController.h"
#include "IPhoneLoadingViewController.h"
#include "IPhoneMainViewController.h"
#include "ImageDecodes.h"
#include "LiveOrderModel.h"
#include "PlayerModel.h"
#include "PlayerViewController.h"
#include "Request.h"
#include "UIView_HitTest.h"
#include "SimJsonChild.h"
#include "StringManager.h"
#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/Reachability.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "services/LocalNotifications.h"
#include "services/PushService.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

// The configuration document's path and the start-up documents' paths in
// the simulator's configuration, by entry name.
inline constexpr const char* kConfigPath = "/json/qita/yidongzhupeizhi/index.json";
inline const std::vector<std::pair<std::string, std::string>> kStartupDocuments = {
    {"qidongv1_url", "/json/qita/qidong.json"},     {"version_url", "/json/qita/version.json"},
    {"piphone_url", "/json/qita/restrict.json"},    {"adios_url", "/json/ad/adtemplate.json"},
    {"pmode_url", "/json/qita/area.txt"},
};

inline std::string documentPath(const std::string& name)
{
    for (const auto& [entry, path] : kStartupDocuments)
        if (entry == name)
            return path;
    return "";
}

// Cases of the tables print as their names.
template <class Case>
    requires std::is_same_v<decltype(Case::name), std::string>
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        m_clock = &fnd::useVirtualClock();
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        fnd::Device::current().reset();
        configureDevice("7.0", 568);
        ui::Application::shared().reset();
        ui::AlertView::clearRecords();
        svc::LocalNotifications::shared().reset();
        svc::PushService::shared().reset();
        fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::WiFi);
        AppDelegate::setEngineFunctions(ScriptedEngine::functions());
        fnd::Device::current().setInterfaceAddress("en0", kDeviceWifi);
        const std::string base = m_sim.Base();
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"config_server", base},
                                                              {"push_server", base},
                                                              {"live_url_server", base},
                                                              {"ad_server", base + "/ad/banner"},
                                                              {"analytics_collector", base + "/analytics/collect"}})
            ASSERT_EQ(fnd::Settings::set(key, value), 0) << key;
        registerApplicationScreens();
        fnd::NotificationCenter::defaultCenter().addObserver(
            this, kLoadingViewDismissed, [this](const fnd::Notification&) { m_launchAdsGone++; });
    }

    void TearDown() override
    {
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        app().StopPlaying();
        // Replies still on their way are let in: a push client lives until
        // its request has reported.
        m_loop.runUntil([] { return net::HttpClient::shared().pendingCount() == 0; }, 10);
        qtest::finishImageDecodes(m_loop);
        // The shared client's idle connections would hold the simulator's stop.
        net::HttpClient::shared().shutdown();
        fnd::Settings::reset();
    }

    static AppDelegate& app() { return AppDelegate::sharedInstance(); }
    static ScriptedEngine& engine() { return ScriptedEngine::shared(); }

    // The device before the launch: system version and screen height
    // (points, width 320, scale 2).
    static void configureDevice(const std::string& version, double height)
    {
        fnd::Device::current().setSystemVersion(version);
        ui::Screen::main().configure(ui::Size(320, height), 2);
        ui::Image::clearNamedCache();
    }

    // The application has run on this device before: no guide.
    static void returningViewer() { AppUtily::isFirstRun(); }

    bool runUntil(const std::function<bool()>& pred, double seconds = 120) { return m_loop.runUntil(pred, seconds); }
    void run(double seconds) { m_loop.runFor(seconds); }

    // The launch, run until the tab frame is built (or the time is up).
    bool launch(const LaunchOptions& options = {})
    {
        applicationMain(options);
        return runUntil([] { return app().isTabFrameBuilt(); });
    }
    // A launch that is not the first one, through the launch ad.
    void launchPastLaunchAd(const LaunchOptions& options = {})
    {
        returningViewer();
        ASSERT_TRUE(launch(options));
        ASSERT_TRUE(runUntil([this] { return m_launchAdsGone > 0; }));
    }

    // The logged paths among the configuration and the start-up documents,
    // in the order the service saw them (documents by entry name).
    std::vector<std::string> startupRequests() const
    {
        std::vector<std::string> out;
        for (const fnd::Json& e : m_sim.Log().items()) {
            std::string path = e["path"].asText();
            if (path == kConfigPath)
                out.push_back("config");
            for (const auto& [entry, p] : kStartupDocuments)
                if (path == p)
                    out.push_back(entry);
        }
        return out;
    }
    size_t requestsOf(const std::string& name) const
    {
        std::vector<std::string> all = startupRequests();
        return (size_t)std::count(all.begin(), all.end(), name);
    }
    // Once the start-up documents have all been answered for good: the
    // service logs a request before it answers, so their replies are in
    // once none of them has a request left.
    bool documentsSettled(size_t expected)
    {
        return runUntil([&] {
                   return startupRequests().size() >= expected && app().isTabFrameBuilt() && !documentRequestLeft();
               }) &&
               (run(1), true);
    }
    static bool documentRequestLeft()
    {
        return std::any_of(kStartupDocuments.begin(), kStartupDocuments.end(),
                           [](const auto& document) { return Request::hasRequest(document.first); });
    }

    // A canned reply for a document's path.
    void reply(const std::string& path, const std::string& body,
               const std::string& type = "application/json; charset=utf-8")
    {
        ASSERT_TRUE(m_sim.Route(path, 200, {}, body, type)) << path;
    }

    // The alerts shown, as "tag|message|buttons".
    static std::vector<std::string> alerts()
    {
        std::vector<std::string> out;
        for (const auto& a : ui::AlertView::shownAlerts()) {
            std::string buttons;
            for (int i = 0; i < a->numberOfButtons(); i++)
                buttons += (i ? "," : "") + a->buttonTitleAtIndex(i);
            out.push_back(std::to_string(a->tag) + "|" + a->message + "|" + buttons);
        }
        return out;
    }
    static std::shared_ptr<ui::AlertView> alertWithTag(int tag)
    {
        for (const auto& a : ui::AlertView::visibleAlerts())
            if (a->tag == tag)
                return a;
        return nullptr;
    }
    static std::string text(const char* key) { return StringManager::sharedLanguageManager().stringWithLanguageKey(key); }

    // The record of the player presented now (null when none).
    static PlayerModelPtr presentedModel()
    {
        std::shared_ptr<PlayerViewController> p = app().playViewController();
        return p && app().isPlaying() ? p->_model : nullptr;
    }

    // A reminder stored as the reminders screen stores it.
    static LiveOrderModel storeReminder(const std::string& channelId = "cctv1")
    {
        LiveOrderModel order;
        order.orderId = channelId + "_2026-06-13_20:00:00";
        order.channelId = channelId;
        order.channelName = "CCTV-1 综合";
        order.liveTitle = "新闻联播";
        order.p2pUrl = "p2p-" + channelId;
        order.url = "http://cdn.invalid/live/" + channelId + ".m3u8";
        order.shareUrl = "http://share.invalid/" + channelId;
        order.showTimeString = "2026-06-13 20:00:00";
        order.endTimeString = "2026-06-13 20:30:00";
        order.showTime = LiveOrderModel::string2Date(order.showTimeString);
        order.endTime = LiveOrderModel::string2Date(order.endTimeString);
        EXPECT_TRUE(LiveOrderModel::addLiveOrder(order));
        return order;
    }

    // The window drawn and written for a person to open.
    static void picture(const std::string& name)
    {
        std::filesystem::path dir = std::filesystem::path(QIRO_BINARY_DIR) / "test-artefacts" / "app_startup";
        std::filesystem::create_directories(dir);
        if (std::shared_ptr<ui::Window> w = app().window())
            EXPECT_TRUE(ui::render(*w).writePng((dir / (name + ".png")).string())) << name;
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    int m_launchAdsGone = 0;
};
