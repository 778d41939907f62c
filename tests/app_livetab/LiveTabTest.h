#pragma once
// The live tab, the reminders screen and the gala page under test: a fresh
// application root with the real bundle, the main loop on a virtual clock
// that starts at 2026-12-13 11:10:00 UTC, the device in a time zone (Asia/
// Shanghai unless a test says otherwise), a 320 x 568 screen at scale 2 on
// system 7.0, the application's window, and the simulator's JSON service as
// the configuration server, the lists' and now-playing service, the image
// server and the ad server, with its Date header fixed to the same moment.
// The application core's pieces are the real ones: request layer, server
// clock, store, disk image cache, busy indicator, tab frame. Pictures go to
// the build's test-artefacts/app_livetab folder for a person to open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AccountScreens.h"
#include "AppDelegate.h"
#include "AppScreenSupport.h"
#include "LoopSettle.h"
#include "BrowseScreens.h"
#include "CacheManager.h"
#include "CenterViewController.h"
#include "DataBase.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "MylistsScreens.h"
#include "PlayerViewController.h"
#include "ScreenFactory.h"
#include "SimJsonChild.h"
#include "StringManager.h"
#include "TempRoot.h"
#include "UITimer.h"
#include "ZhiboModelCell.h"
#include "ZhiboViewController.h"
#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Device.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "net/ImageLoader.h"
#include "services/AdBanner.h"
#include "services/Analytics.h"
#include "services/LocalNotifications.h"
#include "services/ServiceHttp.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/Window.h"

// 2026-12-13 11:10:00 UTC: 19:10 on the service's clock (UTC+8).
inline constexpr double kWallStart = 1797160200.0;
inline constexpr const char* kSimDate = "Sun, 13 Dec 2026 11:10:00 GMT";
inline constexpr const char* kConfigPath = "/json/qita/yidongzhupeizhi/index.json";
inline constexpr const char* kIndexPath = "/json/zhibo/index.json";
inline constexpr const char* kZaduPath = "/json/zhibo/zadu.json";
inline constexpr const char* kWeishiPath = "/json/zhibo/weishi.json";
inline constexpr const char* kDifangPath = "/json/zhibo/difang.json";
inline constexpr const char* kLivingPath = "/json/zhibo/living.json";

using qtest::countPixels;
using qtest::RecordedEvent;

// The app-event analytics service's events.
inline std::vector<RecordedEvent> appEvents()
{
    return qtest::recordedEvents(svc::AppAnalytics::shared());
}

class LiveTabTest : public ::testing::Test {
protected:
    // The device's time zone for the test.
    virtual std::string zone() const { return "Asia/Shanghai"; }

    void SetUp() override
    {
        m_clock = &fnd::useVirtualClock(kWallStart);
        ASSERT_TRUE(fnd::setDeviceTimeZone(zone()));
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        fnd::Device::current().reset();
        configureDevice("7.0", 568);
        ui::Application::shared().reset();
        ui::AlertView::clearRecords();
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, m_sim.Base()), 0);
        ASSERT_EQ(fnd::Settings::set("ad_server", m_sim.Url("/ad/banner")), 0);
        // Images and ads load over the test's own client: its connections
        // close before the simulator stops.
        svc::setHttpClient(&m_client);
        ui::RemoteImage::setLoader(&m_loader);
        CacheManager::installImageHooks(m_loader);
        StringManager::sharedLanguageManager().setLanguage(0);
        registerBrowseScreens();
        registerMylistsScreens();
        registerAccountScreens();
        CenterViewController::registerNib();
        svc::AppAnalytics::shared().clearRecords();
        svc::BannerView::clearRecords();
        AppDelegate& app = AppDelegate::sharedInstance();
        app.setIsPlaying(false);
        app.setPlayViewController(nullptr);
        m_window = qtest::applicationWindow();
        m_window->setBackgroundColor(ui::Color::black());
        ASSERT_TRUE(setSimDate(kSimDate));
        // No ad unless a test fills one.
        ASSERT_TRUE(m_sim.Control("ads", fnd::Json::object().set("unit", "*").set("fill", false)));
    }

    void TearDown() override
    {
        LoadingView::dismiss();
        closePlayer();
        m_window->setRootViewController(nullptr);
        AppDelegate::sharedInstance().setWindow(nullptr);
        m_window.reset();
        ui::RemoteImage::setLoader(nullptr);
        svc::setHttpClient(nullptr);
        // Each test is a process of its own; the shared client's idle
        // connections would hold the simulator's stop.
        net::HttpClient::shared().shutdown();
        fnd::Settings::reset();
        fnd::Device::current().reset();
    }

    void configureDevice(const std::string& version, double height) { qtest::configureScreen(version, height, 2); }

    bool setSimDate(const std::string& date) const
    {
        return m_sim.Control("date", fnd::Json::object().set("date", date));
    }

    // --- The configuration

    // The simulator's configuration document with entries changed: a value
    // sets (or adds) the entry, nullopt removes it. Served from then on.
    bool editConfig(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const
    {
        auto doc = fnd::Json::parse(m_sim.Request("GET", kConfigPath).body);
        if (!doc)
            return false;
        fnd::Json entries = fnd::Json::array();
        std::vector<std::string> done;
        for (const fnd::Json& e : (*doc)["data"].items()) {
            std::string title = e["title"].asText();
            bool changed = false;
            for (const auto& [name, value] : changes)
                if (name == title) {
                    changed = true;
                    done.push_back(name);
                    if (value)
                        entries.push(fnd::Json::object().set("title", name).set("url", *value));
                }
            if (!changed)
                entries.push(e);
        }
        for (const auto& [name, value] : changes)
            if (value && std::find(done.begin(), done.end(), name) == done.end())
                entries.push(fnd::Json::object().set("title", name).set("url", *value));
        return m_sim.Route(kConfigPath, 200, {}, fnd::Json::object().set("data", entries).dump());
    }

    // Requests the configuration as the start-up does and waits for it; its
    // Date header sets the server clock.
    bool loadConfig()
    {
        AppDelegate::sharedInstance().getUrlConfig();
        std::string tag = AppDelegate::configAddress();
        return runUntil([&] { return !Request::hasRequest(tag); }) && AppDelegate::sharedInstance().hasUrlConfig();
    }

    // --- Canned replies

    // A now-playing reply for one channel id (as the request carries it).
    bool nowPlaying(const std::string& c, const std::string& body, int delayMs = 0) const
    {
        fnd::Json r = fnd::Json::object();
        r.set("path", kLivingPath)
            .set("body", body)
            .set("query", fnd::Json::object().set("c", c))
            .set("delay_ms", delayMs);
        return m_sim.Control("route", r);
    }
    static std::string programme(const std::string& c, const std::string& t, const std::string& s,
                                 const std::string& e)
    {
        return fnd::Json::object().set("c", c).set("t", t).set("s", s).set("e", e).dump();
    }
    // Another document of the data folder served at a path.
    bool serveDocument(const std::string& path, const std::string& document) const
    {
        return m_sim.Control("route", fnd::Json::object().set("path", path).set("document", document));
    }
    bool serveBody(const std::string& path, const std::string& body) const
    {
        return m_sim.Route(path, 200, {}, body);
    }
    bool clearRoute(const std::string& path) const
    {
        return m_sim.Control("route", fnd::Json::object().set("path", path).set("remove", true));
    }

    // --- The player

    // The player on screen now (its view in a superview), or null.
    static std::shared_ptr<PlayerViewController> shownPlayer()
    {
        std::shared_ptr<PlayerViewController> p = AppDelegate::sharedInstance().playViewController();
        return p && p->isViewLoaded() && p->view()->superview() ? p : nullptr;
    }
    // Closes the player as its back button does and takes its view away.
    void closePlayer()
    {
        AppDelegate& app = AppDelegate::sharedInstance();
        if (std::shared_ptr<PlayerViewController> p = app.playViewController()) {
            p->titleLeftBtnClicked("test");
            if (p->isViewLoaded())
                p->view()->removeFromSuperview();
        }
        app.setPlayViewController(nullptr);
        app.setIsPlaying(false);
        settle();
    }

    // --- The screens

    // The tab frame as the start-up builds it, the live tab first.
    std::shared_ptr<IPhoneMainViewController> buildTabFrame()
    {
        std::vector<std::shared_ptr<ui::ViewController>> roots = {
            ScreenFactory::make("ZhiboViewController"), ScreenFactory::make("LanmuViewController"),
            ScreenFactory::make("DianboListViewController"), std::make_shared<CenterViewController>()};
        std::vector<std::shared_ptr<ui::ViewController>> tabs;
        for (auto& r : roots)
            tabs.push_back(std::make_shared<ui::NavigationController>(r));
        auto frame = std::make_shared<IPhoneMainViewController>();
        frame->setViewControllers(tabs);
        m_window->setRootViewController(frame);
        frame->view();
        m_loop.runFor(0);
        m_frame = frame;
        return frame;
    }

    ui::NavigationController* tabNav(size_t tab) const
    {
        return dynamic_cast<ui::NavigationController*>(m_frame->viewControllers().at(tab).get());
    }

    ZhiboViewController* liveTab() const
    {
        return dynamic_cast<ZhiboViewController*>(tabNav(0)->viewControllers().front().get());
    }

    // The configuration, then the tab frame; the live tab's first index and
    // list have come back when it returns.
    ZhiboViewController* openLiveTab()
    {
        EXPECT_TRUE(loadConfig());
        buildTabFrame();
        ZhiboViewController* tab = liveTab();
        EXPECT_NE(tab, nullptr);
        settle();
        return tab;
    }

    // Runs until no transfer or background work is left and what they
    // posted back has run; virtual time stands still meanwhile.
    void settle() { qtest::settleOutsideWork(m_loop); }
    bool runUntil(const std::function<bool()>& pred, double seconds = 60) { return m_loop.runUntil(pred, seconds); }
    void run(double seconds) { m_loop.runFor(seconds); }

    // The channel ids a tab lists (its row source).
    static std::vector<std::string> ids(const std::vector<ZhiboModelPtr>& list)
    {
        std::vector<std::string> out;
        for (const auto& c : list)
            out.push_back(c->channelId);
        return out;
    }
    static ZhiboModelPtr channel(const std::vector<ZhiboModelPtr>& list, const std::string& id)
    {
        for (const auto& c : list)
            if (c->channelId == id)
                return c;
        return nullptr;
    }

    // Logged requests of a path, and their queries.
    std::vector<std::string> queries(const std::string& path) const
    {
        std::vector<std::string> out;
        for (const fnd::Json& e : m_sim.LogFor(path))
            out.push_back(e["query"].asText());
        return out;
    }
    size_t requestCount(const std::string& path) const { return m_sim.LogFor(path).size(); }
    void clearLog() const { m_sim.Request("POST", "/_sim/log/clear", "{}"); }

    // A finger's tap in the middle of a view; the view the window gave it to.
    ui::ViewPtr tapOn(const ui::View& v)
    {
        ui::Rect r = v.convertRect(v.bounds(), nullptr);
        return m_window->tap(r.center());
    }
    ui::Rect windowFrame(const ui::View& v) const { return v.convertRect(v.bounds(), nullptr); }

    // A finger's pull of a list past its end (up: under its last row, as
    // for more) or its top (a refresh): the list at that end as a flick
    // leaves it, then a drag of 200 points held still and let go, and the
    // bounce's time run. False when a touch was refused.
    bool pullList(ui::ScrollView& list, bool up)
    {
        ui::Point at = up ? list.maximumContentOffset() : list.minimumContentOffset();
        list.setContentOffset(ui::Point(list.contentOffset().x, at.y));
        ui::Rect r = windowFrame(list);
        ui::Point from(r.center().x, up ? r.maxY() - 30 : r.minY() + 30);
        double dy = up ? -200 : 200;
        int id = m_window->touchDown(from);
        if (id < 0)
            return false;
        const int steps = 10;
        for (int i = 1; i <= steps; i++) {
            run(0.03);
            if (!m_window->touchMove(id, ui::Point(from.x, from.y + dy * i / steps)))
                return false;
        }
        run(0.2);
        bool released = m_window->touchUp(id);
        run(0.6);
        return released;
    }

    static std::string artefact(const std::string& name) { return qtest::artefactPath("app_livetab", name); }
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
