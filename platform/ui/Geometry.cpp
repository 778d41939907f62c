/*
 * Rectangle arithmetic and the affine matrices that views carry. The rectangle tests compare
 * ordered edges, so a negative width still has its minimum on the left, though isEmpty counts it
 * as empty. Transforms are built as matrices, chained by concat and undone by inverted.
 */
#include "ui/Geometry.h"

#include <algorithm>

namespace ui {

namespace {

// Quarter turns give exact values; float angles land within ~1e-7 of them.
double snap(double v)
{
    if (std::fabs(v) < 1e-6)
        return 0;
    if (std::fabs(v - 1) < 1e-6)
        return 1;
    if (std::fabs(v + 1) < 1e-6)
        return -1;
    return v;
}

} // namespace

bool Rect::contains(const Rect& r) const
{
    // Shared edges count as inside, so a rectangle contains itself, unlike the half-open point
    // test.
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const
{
    return !intersection(r).isEmpty();
}

Rect Rect::intersection(const Rect& r) const
{
    double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
    double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    // Rectangles that only touch do not meet: 0..10 and 10..20 give x0 = x1 = 10.
    if (x1 <= x0 || y1 <= y0)
        return Rect();
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const
{
    // An empty rectangle adds nothing, not even its origin, so a union can be accumulated starting
    // from Rect().
    if (isEmpty())
        return r;
    if (r.isEmpty())
        return *this;
    double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
    double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::inset(const EdgeInsets& i) const
{
    return {origin.x + i.left, origin.y + i.top, size.width - i.left - i.right, size.height - i.top - i.bottom};
}

Rect Rect::integral() const
{
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
}

Transform Transform::rotation(double radians)
{
    double s = snap(std::sin(radians)), c = snap(std::cos(radians));
    return {c, s, -s, c, 0, 0};
}

Transform Transform::scale(double sx, double sy)
{
    return {sx, 0, 0, sy, 0, 0};
}

Transform Transform::translation(double dx, double dy)
{
    return {1, 0, 0, 1, dx, dy};
}

Transform Transform::concat(const Transform& t) const
{
    Transform r;
    // Snapping the products too keeps rounding from building up over repeated quarter turns; the
    // offsets are left unsnapped.
    r.a = snap(a * t.a + b * t.c);
    r.b = snap(a * t.b + b * t.d);
    r.c = snap(c * t.a + d * t.c);
    r.d = snap(c * t.b + d * t.d);
    r.tx = tx * t.a + ty * t.c + t.tx;
    r.ty = tx * t.b + ty * t.d + t.ty;
    return r;
}

Transform Transform::inverted() const
{
    double det = a * d - b * c;
    if (std::fabs(det) < 1e-12)
        return {};
    Transform r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // Uses the linear part inverted just above: scale 2 with tx 10 gives a = 0.5 and tx = -5.
    r.tx = -(tx * r.a + ty * r.c);
    r.ty = -(tx * r.b + ty * r.d);
    return r;
}

Rect Transform::apply(const Rect& r) const
{
    return convertCorners(r, [this](Point p) { return apply(p); });
}

} // namespace ui
