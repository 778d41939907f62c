#pragma once
// A fresh launch for the launch-ad, guide, refresh and image-cache tests: a
// temporary application root with the real bundle, the main loop on a
// virtual clock, a 320 x 568 screen at scale 2 and a visible window whose
// root controller stands in for the tab frame. The simulator's JSON service
// (ad server and images) runs for the tests that need it. Pictures go to
// the build's test-artefacts/app_launch folder for a person to open.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CacheManager.h"
#include "SimJsonChild.h"
#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "net/HttpClient.h"
#include "net/ImageLoader.h"
#include "services/AdBanner.h"
#include "services/ServiceHttp.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

// A plain screen behind the launch screens, as the tab frame is.
// Times on the virtual clock are exact but for rounding.
inline constexpr double kEps = 1e-6;

class TabFrameStandIn : public ui::ViewController {
public:
    void loadView() override
    {
        ui::Rect screen = ui::Screen::main().bounds();
        auto v = std::make_shared<ui::View>(screen);
        v->setBackgroundColor(ui::Color::rgb255(240, 240, 244));
        auto label = std::make_shared<ui::Label>(ui::Rect(0, screen.height() / 2 - 20, screen.width(), 40));
        label->setText("tab frame");
        label->setTextAlignment(ui::TextAlignment::Center);
        v->addSubview(label);
        setView(v);
    }
};

class LocalLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = &fnd::useVirtualClock(m_wallStart);
        ASSERT_TRUE(fnd::setDeviceTimeZone("GMT+08:00"));
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        ui::Image::clearNamedCache();
        ui::Screen::main().configure(ui::Size(320, 568), 2);
        ui::Application::shared().reset();
        m_window = std::make_shared<ui::Window>();
        m_tabFrame = std::make_shared<TabFrameStandIn>();
        m_window->setRootViewController(m_tabFrame);
        m_window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        m_window.reset();
        fnd::Settings::reset();
        fnd::Device::current().reset();
    }

    // Runs the main loop until cond holds (virtual time stands still while
    // transfers are open).
    bool runUntil(const std::function<bool()>& cond, double seconds = 60) { return m_loop.runUntil(cond, seconds); }
    void run(double seconds) { m_loop.runFor(seconds); }
    double now() const { return m_clock->monotonic(); }

    static std::string artefact(const std::string& name)
    {
        std::filesystem::path dir = std::filesystem::path(QIRO_BINARY_DIR) / "test-artefacts" / "app_launch";
        std::filesystem::create_directories(dir);
        return (dir / name).string();
    }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The one-byte value of a user attribute, or -1 when it is not set.
    static int attribute(const std::string& path, const char* name)
    {
        unsigned char v = 0;
        ssize_t n = getxattr(path.c_str(), name, &v, 1);
        return n == 1 ? v : -1;
    }

    // Whether the file system under the application root takes user attributes.
    bool rootTakesUserAttributes() const
    {
        const unsigned char one = 1;
        return setxattr(m_root.path().c_str(), "user.qiro.probe", &one, 1, 0) == 0;
    }

    double m_wallStart = 1781330400.0; // 2026-06-13 06:00:00 UTC
    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<TabFrameStandIn> m_tabFrame;
};

class LaunchTest : public LocalLaunchTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        // The test's own client: its connections close before the simulator stops.
        svc::setHttpClient(&m_client);
        ui::RemoteImage::setLoader(&m_loader);
        CacheManager::installImageHooks(m_loader);
        LocalLaunchTest::SetUp();
        ASSERT_EQ(fnd::Settings::set("ad_server", m_sim.Url("/ad/banner")), 0);
        svc::BannerView::clearRecords();
    }
    void TearDown() override
    {
        LocalLaunchTest::TearDown();
        ui::RemoteImage::setLoader(nullptr);
        svc::setHttpClient(nullptr);
        // Each test is a process of its own; pages (the ad's own) load over
        // the shared client, whose idle connections would hold the
        // simulator's stop.
        net::HttpClient::shared().shutdown();
    }

    // The logged requests of one path.
    std::vector<fnd::Json> logged(const std::string& path) const { return m_sim.LogFor(path); }
    static fnd::Json bodyOf(const fnd::Json& entry)
    {
        auto j = fnd::Json::parse(entry["body"].asText());
        return j ? *j : fnd::Json();
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
    net::HttpClient m_client{nullptr};
    net::ImageLoader m_loader{&m_client};
};
