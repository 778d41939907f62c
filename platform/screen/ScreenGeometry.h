#pragma once
// Between the window (portrait points, as the application lays it out) and
// the picture a person sees: the device turned left shows the window turned
// a quarter counter-clockwise, turned right a quarter clockwise.
#include "foundation/Device.h"
#include "ui/Geometry.h"

namespace ui {

// Quarter turns clockwise of the picture against the window: 0, 1, 2 or 3.
int pictureTurns(fnd::Orientation device);

class ScreenGeometry {
public:
    ScreenGeometry() = default;
    ScreenGeometry(Size window, int turns);

    int turns() const { return m_turns; }
    Size windowSize() const { return m_window; }
    // The picture's size in points (width and height swap for a quarter turn).
    Size pictureSize() const;
    Point toPicture(Point windowPoint) const;
    Point toWindow(Point picturePoint) const;
    // A movement (wheel) turned back to the window.
    Point deltaToWindow(Point pictureDelta) const;

private:
    Size m_window;
    int m_turns = 0;
};

} // namespace ui
