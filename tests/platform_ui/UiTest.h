#pragma once
// A fresh world for one interface test: a virtual clock, a temporary
// application root whose bundle the test fills, a 320 x 568 screen at
// scale 2 and a visible window. Pictures go to the build's
// test-artefacts/platform_ui folder for a person to open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/Window.h"

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = &fnd::useVirtualClock();
        ui::Screen::main().configure(ui::Size(320, 568), 2);
        ui::Application::shared().reset();
        ui::AlertView::clearRecords();
        ui::Image::clearNamedCache();
        m_window = std::make_shared<ui::Window>();
        m_window->makeKeyAndVisible();
    }
    void TearDown() override { m_window.reset(); }

    // Runs the main loop for seconds of virtual time.
    void run(double seconds) { m_loop.runFor(seconds); }

    // A PNG of a plain colour written into the bundle.
    void bundleImage(const std::string& name, int w, int h, const ui::Color& c = ui::Color::red())
    {
        m_root.write("Bundle/" + name, ui::Image::withColor(c, ui::Size(w, h)).pngData());
    }

    static std::string artefact(const std::string& name)
    {
        std::filesystem::path dir = std::filesystem::path(QIRO_BINARY_DIR) / "test-artefacts" / "platform_ui";
        std::filesystem::create_directories(dir);
        return (dir / name).string();
    }

    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::shared_ptr<ui::Window> m_window;
};
