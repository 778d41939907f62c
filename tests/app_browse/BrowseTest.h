#pragma once
// The browsing tabs' pieces under test: a virtual clock, the application's
// bundle, a 320 x 568 screen at scale 2 with a visible window, the cells'
// interface files registered, and pictures written to the build's
// test-artefacts/app_browse folder for a person to open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BrowseNibs.h"
#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

class BrowseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = &fnd::useVirtualClock(1797140000.0);
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        ui::Screen::main().configure(ui::Size(320, 568), 2);
        ui::Application::shared().reset();
        ui::Image::clearNamedCache();
        registerBrowseNibs();
        m_window = std::make_shared<ui::Window>();
        m_window->setBackgroundColor(ui::Color::black());
        m_window->makeKeyAndVisible();
    }
    // Each test is a process of its own; closing the shared client drops
    // its idle connections, which would hold the simulator's stop.
    void TearDown() override
    {
        m_window.reset();
        net::HttpClient::shared().shutdown();
    }

    void run(double seconds) { m_loop.runFor(seconds); }
    bool runUntil(const std::function<bool()>& pred, double seconds = 60) { return m_loop.runUntil(pred, seconds); }

    static std::string artefact(const std::string& name)
    {
        std::filesystem::path dir = std::filesystem::path(QIRO_BINARY_DIR) / "test-artefacts" / "app_browse";
        std::filesystem::create_directories(dir);
        return (dir / name).string();
    }
    // Writes the view's picture; false when it could not be written.
    static bool picture(ui::View& view, const std::string& name)
    {
        return ui::writePng(view, artefact(name), 2);
    }

    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::shared_ptr<ui::Window> m_window;
};
