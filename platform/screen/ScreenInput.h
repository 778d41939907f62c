#pragma once
// A person's input from the browser, applied on the main loop: a touch at a
// picture point goes to the alert on top or to the window under it (the
// window's own touch injection, so gestures see real timing); the wheel
// scrolls the scroll view under the pointer; text and the editing keys go
// to the input being edited; the device's buttons turn it, send the
// application to the background and back, and plug a second screen in.
#include <memory>
#include <vector>

#include "ScreenEvents.h"
#include "ScreenGeometry.h"
#include "ui/AlertView.h"
#include "ui/Screen.h"

namespace ui {

class ScreenPictures;
class Window;

class ScreenInput {
public:
    // Main thread; the pictures tell where things were drawn.
    explicit ScreenInput(const ScreenPictures& pictures);
    // A touch still down is cancelled; a plugged screen is unplugged.
    ~ScreenInput();
    ScreenInput(const ScreenInput&) = delete;
    ScreenInput& operator=(const ScreenInput&) = delete;

    void apply(const ScreenEvent& event);
    // The second screen plugged in from the page (nullptr: none).
    Screen* pluggedScreen() const { return m_plugged; }
    // Its modes: a 4:3 one first, so that a 16:9 choice shows.
    static std::vector<ScreenMode> secondScreenModes();

private:
    void touch(const ScreenEvent& e);
    void wheel(const ScreenEvent& e);
    void key(const ScreenEvent& e);
    void endTouch();
    // How the picture the person sees lies over the window.
    ScreenGeometry geometry() const;
    // The front window with a view at the point (window-local point out);
    // the front window when none has one; nullptr when none shows.
    static Window* windowAt(Point screenPoint, Point* local);
    static bool windowAlive(const Window* w);

    const ScreenPictures& m_pictures;
    enum class Route { None, Window, Alert, Swallowed };
    struct ActiveTouch {
        Route route = Route::None;
        Window* window = nullptr;
        Point origin; // the window's origin on the screen
        int id = -1;
        std::weak_ptr<AlertView> alert;
        int button = -1;
    } m_touch;
    Screen* m_plugged = nullptr;
    Screen* m_unplugged = nullptr; // kept to plug back in
};

} // namespace ui
