#include "ui/Damage.h"

#include <algorithm>
#include <vector>

#include "ui/Screen.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui::damage {

namespace {

std::vector<DamageListener*>& listeners()
{
    static auto* v = new std::vector<DamageListener*>();
    return *v;
}

bool shows(const View& v)
{
    return !v.isHidden() && v.alpha() > 0;
}

// A rectangle of a view's bounds space in its superview's space.
Rect toSuperview(const View& v, const Rect& r)
{
    return convertCorners(r, [&v](Point p) { return v.pointInSuperview(p); });
}

// What a view and its visible subviews draw, in its bounds space.
Rect footprint(const View& v)
{
    Rect r = v.bounds();
    if (v.clipsToBounds())
        return r;
    for (const ViewPtr& s : v.subviews())
        if (shows(*s))
            r = r.unionWith(toSuperview(*s, footprint(*s)));
    return r;
}

// From the view's bounds space to its screen, to every listener; nothing
// when it does not show.
void report(const View& v, Rect r, bool video = false)
{
    Window* w = v.window();
    if (!w || r.isEmpty())
        return;
    const View* top = &v;
    for (; top->superview(); top = top->superview()) {
        if (!shows(*top))
            return;
        r = toSuperview(*top, r);
    }
    if (top != w || !shows(*w))
        return;
    Rect f = w->frame(), b = w->bounds();
    r = r.offsetBy(f.x() - b.x(), f.y() - b.y()).insetBy(-kMargin, -kMargin);
    const Screen* screen = w->screen() ? w->screen() : &Screen::main();
    for (DamageListener* l : std::vector<DamageListener*>(listeners())) {
        if (video)
            l->videoChanged(screen, r);
        else
            l->damaged(screen, r);
    }
}

} // namespace

void listen(DamageListener* listener)
{
    auto& v = listeners();
    if (std::find(v.begin(), v.end(), listener) == v.end())
        v.push_back(listener);
}

void stopListening(DamageListener* listener)
{
    std::erase(listeners(), listener);
}

bool listened()
{
    return !listeners().empty();
}

void markView(const View& v)
{
    if (listened() && v.window() && shows(v))
        report(v, footprint(v));
}

void markContent(const View& v)
{
    if (listened() && v.window() && shows(v))
        report(v, v.bounds());
}

void markVideo(const View& v)
{
    if (listened() && v.window() && shows(v))
        report(v, v.bounds(), true);
}

} // namespace ui::damage
