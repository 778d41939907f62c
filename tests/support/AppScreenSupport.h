#pragma once
// Helpers of the application's screen tests: the phone a screen is built
// for, the application's window, and where pictures go for a person.
#include <filesystem>
#include <memory>
#include <string>

#include "AppDelegate.h"
#include "foundation/Device.h"
#include "ui/Image.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace qtest {

// The system version and the main screen (320 points wide, height points
// high, at scale) of the screens built next.
inline void configureScreen(const std::string& version, double height, double scale)
{
    fnd::Device::current().setSystemVersion(version);
    ui::Screen::main().configure(ui::Size(320, height), scale);
    ui::Image::clearNamedCache();
}

// A visible key window of the main screen, held by the application
// delegate as its window, as the start-up makes it.
inline std::shared_ptr<ui::Window> applicationWindow()
{
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    AppDelegate::sharedInstance().setWindow(window);
    return window;
}

// build/.../test-artefacts/<folder>/<name>, its folder made.
inline std::string artefactPath(const std::string& folder, const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(QIRO_BINARY_DIR) / "test-artefacts" / folder;
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

} // namespace qtest
