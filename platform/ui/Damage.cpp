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
    Point p[4] = {v.pointInSuperview(Point(r.minX(), r.minY())), v.pointInSuperview(Point(r.maxX(), r.minY())),
                  v.pointInSuperview(Point(r.minX(), r.maxY())), v.pointInSuperview(Point(r.maxX(), r.maxY()))};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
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
void report(const View& v, Rect r)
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
    for (DamageListener* l : std::vector<DamageListener*>(listeners()))
        l->damaged(screen, r);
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

} // namespace ui::damage
