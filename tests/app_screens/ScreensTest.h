#pragma once
// The first screens under test: a fresh application root with the real
// bundle (string tables and the PNG images drawn at build time), the main
// loop on a virtual clock, a 320 x 568 screen at scale 2 on system 7.0, the
// application's window, and every screen registered as the start-up does.
// Pictures go to the build's test-artefacts/app_screens folder for a person
// to open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AccountScreens.h"
#include "AppDelegate.h"
#include "AppScreenSupport.h"
#include "BrowseScreens.h"
#include "CenterViewController.h"
#include "DianboListViewController.h"
#include "IPhoneMainViewController.h"
#include "LanmuViewController.h"
#include "LoadingView.h"
#include "MylistsScreens.h"
#include "ScreenFactory.h"
#include "StringManager.h"
#include "TempRoot.h"
#include "ZhiboViewController.h"
#include "foundation/Clock.h"
#include "foundation/Device.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "services/VideoAnalytics.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

using qtest::countPixels;
using qtest::RecordedEvent;

// The events the application tracker of the video analytics service holds.
inline std::vector<RecordedEvent> appTrackerEvents()
{
    return qtest::recordedEvents(svc::VideoAnalytics::appTracker());
}

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = &fnd::useVirtualClock();
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        fnd::Device::current().reset();
        configureDevice("7.0", 568, 2);
        ui::Application::shared().reset();
        ui::AlertView::clearRecords();
        newWindow();
        AppDelegate::sharedInstance().setIsPlaying(false);
        // As every launch does: the "zh-CN" table.
        StringManager::sharedLanguageManager().setLanguage(0);
        registerBrowseScreens();
        registerMylistsScreens();
        registerAccountScreens();
        CenterViewController::registerNib();
        svc::VideoAnalytics::appTracker().clearRecords();
    }

    void TearDown() override
    {
        LoadingView::dismiss();
        AppDelegate::sharedInstance().setWindow(nullptr);
        m_window.reset();
    }

    // The device before any screen is built: system version, screen height
    // (points, width 320) and scale; a window of that screen.
    void configureDevice(const std::string& version, double height, double scale)
    {
        qtest::configureScreen(version, height, scale);
        if (m_window)
            newWindow();
    }

    // The application's window, as the start-up makes it.
    void newWindow() { m_window = qtest::applicationWindow(); }

    // The tab frame as the start-up builds it: the live, columns and
    // on-demand tabs and the centre menu, each in a navigation controller,
    // as the window's root. count < 4 takes the first tabs; more adds
    // further plain tabs.
    std::shared_ptr<IPhoneMainViewController> buildTabFrame(size_t count = 4)
    {
        std::vector<std::shared_ptr<ui::ViewController>> roots = {
            ScreenFactory::make("ZhiboViewController"), ScreenFactory::make("LanmuViewController"),
            ScreenFactory::make("DianboListViewController"), std::make_shared<CenterViewController>()};
        while (roots.size() < count)
            roots.push_back(std::make_shared<ui::ViewController>());
        roots.resize(count);
        std::vector<std::shared_ptr<ui::ViewController>> tabs;
        for (auto& r : roots)
            tabs.push_back(std::make_shared<ui::NavigationController>(r));
        auto frame = std::make_shared<IPhoneMainViewController>();
        frame->setViewControllers(tabs);
        m_window->setRootViewController(frame);
        frame->view();
        m_loop.runFor(0);
        return frame;
    }

    // The navigation controller of a tab.
    static ui::NavigationController* tabNav(IPhoneMainViewController& frame, size_t tab)
    {
        return dynamic_cast<ui::NavigationController*>(frame.viewControllers().at(tab).get());
    }

    // A finger's tap in the middle of a view; the view the window gave it to.
    ui::ViewPtr tapOn(const ui::View& v)
    {
        ui::Rect r = v.convertRect(v.bounds(), nullptr);
        return m_window->tap(r.center());
    }

    void run(double seconds) { m_loop.runFor(seconds); }

    static std::string text(const char* key) { return fnd::UserDefaults::standard().text(key); }
    static bool hasDefault(const char* key) { return fnd::UserDefaults::standard().has(key); }

    static std::string artefact(const std::string& name) { return qtest::artefactPath("app_screens", name); }

    // The window drawn at the screen's scale and written for a person.
    ui::Image picture(const std::string& file)
    {
        ui::Image img = ui::render(*m_window);
        EXPECT_TRUE(img.writePng(artefact(file))) << file;
        return img;
    }

    static bool near(const ui::Color& c, const ui::Color& want, double tolerance = 0.08)
    {
        return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
               std::abs(c.b - want.b) <= tolerance && c.a > 0.5;
    }

    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::shared_ptr<ui::Window> m_window;
};
