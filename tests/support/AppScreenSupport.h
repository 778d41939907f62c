#pragma once
// Helpers of the application's screen tests: the phone a screen is built
// for, the application's window, where pictures go for a person, pixel
// counts over a picture, and analytics events as comparable records.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "foundation/Device.h"
#include "services/Analytics.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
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

// No picture of the view's tree is still loading (each has come or failed).
inline bool imagesSettled(const ui::View& v)
{
    if (auto* image = dynamic_cast<const ui::ImageView*>(&v); image && image->loadState() == ui::ImageLoadState::Loading)
        return false;
    for (const ui::ViewPtr& sub : v.subviews())
        if (!imagesSettled(*sub))
            return false;
    return true;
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

// Pixels of img inside a rectangle in points whose colour passes test.
template <class Test>
int countPixels(const ui::Image& img, const ui::Rect& points, Test test)
{
    double s = img.scale();
    int n = 0;
    for (int y = (int)(points.minY() * s); y < (int)(points.maxY() * s); y++)
        for (int x = (int)(points.minX() * s); x < (int)(points.maxX() * s); x++)
            if (test(img.pixel(x, y)))
                n++;
    return n;
}

// What an analytics event carries.
struct RecordedEvent {
    std::string action, label, category;
    bool operator==(const RecordedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RecordedEvent& e)
{
    return os << "(" << e.action << ", " << e.label << ", \"" << e.category << "\")";
}

// The events a tracker holds, in order.
inline std::vector<RecordedEvent> recordedEvents(const svc::EventTracker& tracker)
{
    std::vector<RecordedEvent> out;
    for (const svc::AppEvent& e : tracker.events())
        out.push_back({e.action, e.label, e.category});
    return out;
}

} // namespace qtest
