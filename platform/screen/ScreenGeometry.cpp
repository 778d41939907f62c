/*
 * Maps points and movements between the window and the picture turned by quarter steps. toPicture
 * and toWindow are inverses for each turn, so a change to one needs the matching change in the
 * other.
 */
#include "ScreenGeometry.h"

namespace ui {

int pictureTurns(fnd::Orientation device)
{
    switch (device) {
    case fnd::Orientation::LandscapeLeft: return 3; // home button on the right
    case fnd::Orientation::LandscapeRight: return 1;
    case fnd::Orientation::PortraitUpsideDown: return 2;
    default: return 0;
    }
}

// Brings any count into 0..3, negative ones too: -1 becomes 3.
ScreenGeometry::ScreenGeometry(Size window, int turns) : m_window(window), m_turns(((turns % 4) + 4) % 4) {}

Size ScreenGeometry::pictureSize() const
{
    return m_turns % 2 ? Size(m_window.height, m_window.width) : m_window;
}

Point ScreenGeometry::toPicture(Point p) const
{
    double w = m_window.width, h = m_window.height;
    switch (m_turns) {
    // In a 320 x 480 window, (0, 0) goes to (480, 0), the top right of the 480 x 320 picture.
    case 1: return Point(h - p.y, p.x);
    case 2: return Point(w - p.x, h - p.y);
    case 3: return Point(p.y, w - p.x);
    default: return p;
    }
}

Point ScreenGeometry::toWindow(Point p) const
{
    double w = m_window.width, h = m_window.height;
    switch (m_turns) {
    case 1: return Point(p.y, h - p.x);
    case 2: return Point(w - p.x, h - p.y);
    case 3: return Point(w - p.y, p.x);
    default: return p;
    }
}

// The turn of toWindow without its offsets, as a movement has no position.
Point ScreenGeometry::deltaToWindow(Point d) const
{
    switch (m_turns) {
    case 1: return Point(d.y, -d.x);
    case 2: return Point(-d.x, -d.y);
    case 3: return Point(-d.y, d.x);
    default: return d;
    }
}

} // namespace ui
