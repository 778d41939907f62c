#pragma once
// Where a screen's look changed. A change that shows (a property of a view,
// its content, its place in the tree, a layout) reports the rectangle it
// touches, in its screen's points, to whoever keeps pictures of the screens
// and listens (the screen server while someone watches). Nobody listening:
// nothing is worked out. Main thread only.
#include "ui/Geometry.h"

namespace ui {

class Screen;
class View;

class DamageListener {
public:
    virtual ~DamageListener() = default;
    // Part of `screen` (points) may look different now.
    virtual void damaged(const Screen* screen, const Rect& r) = 0;
    // A video view shows a new picture of its stream there, nothing else.
    virtual void videoChanged(const Screen* screen, const Rect& r) { damaged(screen, r); }
};

namespace damage {

// A view may draw this far outside its bounds (antialiased edges, glyphs
// reaching past a label): marks and the drawing's culling both allow it.
constexpr double kMargin = 2;

void listen(DamageListener* listener);
void stopListening(DamageListener* listener);
bool listened();

// What the view and its visible subviews cover (a view that clips: its
// bounds), where it is now. Nothing when it is not in a window or does not
// show (hidden, transparent, or under such a view).
void markView(const View& v);
// The view's own bounds: its background, border or drawn content changed.
void markContent(const View& v);
// The view's own bounds: only its video picture changed.
void markVideo(const View& v);

} // namespace damage

} // namespace ui
