#pragma once
// Points, sizes, rectangles and insets in points, and the affine transform
// views carry. Rotations snap sin and cos to exact 0 and +-1 near quarter
// turns, so a view turned by 2*pi (or by a float pi/2, four times) is exactly
// where it started.
#include <cmath>
#include <limits>

namespace ui {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Point {
    double x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}
    bool operator==(const Point&) const = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    bool operator==(const Size&) const = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.isEmpty(); }

    // Half-open: the right and bottom edges are outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    // An empty rectangle at the origin when they do not meet.
    Rect intersection(const Rect& r) const;
    Rect unionWith(const Rect& r) const;
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
    Rect inset(const EdgeInsets& i) const;
    // Whole points outward (a pixel grid at scale 1).
    Rect integral() const;
};

// The smallest rectangle holding r's four corners as fn maps them.
template <class Fn>
Rect convertCorners(const Rect& r, Fn fn)
{
    const Point p[4] = {fn(Point(r.minX(), r.minY())), fn(Point(r.maxX(), r.minY())), fn(Point(r.minX(), r.maxY())),
                        fn(Point(r.maxX(), r.maxY()))};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = q.x < x0 ? q.x : x0;
        x1 = q.x > x1 ? q.x : x1;
        y0 = q.y < y0 ? q.y : y0;
        y1 = q.y > y1 ? q.y : y1;
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// | a  b  0 |
// | c  d  0 |   a point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty)
// | tx ty 1 |
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform identity() { return {}; }
    static Transform rotation(double radians);
    static Transform scale(double sx, double sy);
    static Transform translation(double dx, double dy);

    bool operator==(const Transform&) const = default;
    bool isIdentity() const { return *this == Transform(); }
    // This transform, then t.
    Transform concat(const Transform& t) const;
    Transform rotated(double radians) const { return rotation(radians).concat(*this); }
    Transform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    Transform translated(double dx, double dy) const { return translation(dx, dy).concat(*this); }
    // The identity when it cannot be inverted.
    Transform inverted() const;
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
    // The rotation part, in (-pi, pi].
    double rotationAngle() const { return std::atan2(b, a); }
};

} // namespace ui
