/*
 * Records drawing calls as a display list and plays them back later. Each Canvas call builds an
 * operation with its bounds, and add() files it with the graphics state in force.
 * Drawing::drawInto replays only the operations whose bounds reach the clip, either into a
 * caller's context or into a fresh surface through rasterize. Canvas and the drawings it hands out
 * share one list until the next operation is added, when the canvas takes a copy.
 */
#include "ui/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "CairoBridge.h"
#include "ImageCodec.h"
#include "ui/Screen.h"

namespace ui {

namespace {

Rect boundsOf(const std::vector<Point>& pts)
{
    if (pts.empty())
        return Rect();
    double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
    for (const Point& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Half-open rectangles miss a zero-width line; this one does not.
bool reaches(const Rect& a, const Rect& b)
{
    // The comparisons include equality, so a horizontal line with bounds of no height still
    // counts, as do rectangles that only touch.
    return a.minX() <= b.maxX() && b.minX() <= a.maxX() && a.minY() <= b.maxY() && b.minY() <= a.maxY();
}

// Sets every field of the state, so states can be applied in any order and those of skipped
// operations need not be replayed.
void apply(DrawContext& ctx, const CanvasState& s)
{
    ctx.setStrokeColor(s.stroke);
    ctx.setFillColor(s.fill);
    ctx.setLineWidth(s.lineWidth);
    ctx.setLineCap(s.cap);
    ctx.setDash(s.dash, s.dashPhase);
}

} // namespace

// --- Drawing

size_t Drawing::count(Kind kind) const
{
    return (size_t)std::count_if(m_ops.begin(), m_ops.end(), [&](const Op& op) { return op.kind == kind; });
}

void Drawing::drawInto(DrawContext& ctx, const Rect& clip) const
{
    // No real index has this value, so the first operation drawn always applies its state.
    size_t current = (size_t)-1;
    // Paired with the restore at the end, so the states applied here do not leak into the caller's
    // context.
    ctx.save();
    for (const Op& op : m_ops) {
        // Operations keep their recorded order, since later ones paint over earlier ones; this
        // only leaves out those that cannot show.
        if (!reaches(op.bounds, clip))
            continue;
        if (op.state != current) {
            current = op.state;
            apply(ctx, m_states[current]);
        }
        switch (op.kind) {
        case Kind::Line: ctx.strokeLine(op.points[0], op.points[1]); break;
        case Kind::Path: ctx.strokePath(op.points, op.closed); break;
        case Kind::StrokeRect: ctx.strokeRect(op.rect); break;
        case Kind::FillRect: ctx.fillRect(op.rect); break;
        case Kind::StrokeRoundedRect: ctx.strokeRoundedRect(op.rect, op.radius); break;
        case Kind::FillRoundedRect: ctx.fillRoundedRect(op.rect, op.radius); break;
        case Kind::FillEllipse: ctx.fillEllipse(op.rect); break;
        case Kind::Clear: ctx.clear(op.rect); break;
        case Kind::Text: {
            // Text brings its own colour and font in the payload. The variant must hold a TextOp
            // for this kind, or std::get throws.
            const auto& t = std::get<TextOp>(op.payload);
            ctx.drawText(t.text, op.rect, t.font, t.color, t.alignment, t.mode, t.maxLines);
            break;
        }
        case Kind::Image: {
            const auto& i = std::get<ImageOp>(op.payload);
            ctx.drawImage(i.image, op.rect, i.mode);
            break;
        }
        }
    }
    ctx.restore();
}

Image Drawing::rasterize(const Rect& part, double scale) const
{
    Rect inside = part.intersection(Rect(0, 0, m_size.width, m_size.height));
    if (inside.isEmpty() || scale <= 0)
        return Image();
    // The small allowance stops rounding from adding a pixel: 100 points at scale 1.1 compute to
    // slightly over 110, which would otherwise round up to 111. A real fraction still rounds up,
    // so 99.9 gives 100.
    int64_t w = (int64_t)std::ceil(inside.width() * scale - 1e-6), h = (int64_t)std::ceil(inside.height() * scale - 1e-6);
    // The sides are tested before their product, and in 64 bits, so the later casts to int get
    // checked values.
    if (w <= 0 || h <= 0 || w > codec::kMaxSide || h > codec::kMaxSide || w * h > codec::kMaxPixels)
        return Image();
    cairo_surface_t* s = cairo_bridge::makeSurface((int)w, (int)h);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    // Moves the corner of the part to pixel 0, 0. A part starting at x 50 at scale 2 puts drawing
    // point 60 at pixel 20.
    cairo_translate(cr, -inside.x(), -inside.y());
    {
        // The block ends the context wrapper's life before the cairo_t it draws with is destroyed.
        DrawContext ctx(cr, scale);
        ctx.clipRect(inside);
        drawInto(ctx, inside);
    }
    cairo_destroy(cr);
    Image out = cairo_bridge::imageFrom(s, scale);
    cairo_surface_destroy(s);
    return out;
}

// --- Canvas

Canvas::Canvas(Size size, double scale)
    : m_size(size), m_scale(scale > 0 ? scale : Screen::main().scale()), m_drawing(std::make_shared<Drawing>(size))
{
}

void Canvas::setDash(const std::vector<double>& lengths, double phase)
{
    m_state.dash = lengths;
    m_state.dashPhase = phase;
}

void Canvas::restoreState()
{
    // A restore without a matching save leaves the state as it is.
    if (m_saved.empty())
        return;
    m_state = m_saved.back();
    m_saved.pop_back();
}

Drawing& Canvas::writable()
{
    // Copy on write: a drawing handed out never changes.
    if (m_shared) {
        // The copy keeps operations and states together, so the state indices stay valid. Whoever
        // holds the old drawing keeps it unchanged.
        m_drawing = std::make_shared<Drawing>(*m_drawing);
        m_shared = false;
    }
    return *m_drawing;
}

void Canvas::add(Drawing::Op op, double inkOutset)
{
    Drawing& d = writable();
    // Only the latest state is compared, so a run of operations in one style shares an entry,
    // while going from A to B and back to A stores three.
    if (d.m_states.empty() || !(d.m_states.back() == m_state))
        d.m_states.push_back(m_state);
    op.state = d.m_states.size() - 1;
    // A negative inset grows the bounds. They must cover all the ink, or drawInto would drop an
    // operation that still shows.
    op.bounds = op.bounds.insetBy(-inkOutset, -inkOutset);
    d.m_ops.push_back(std::move(op));
}

void Canvas::strokeLine(Point from, Point to)
{
    Drawing::Op op;
    op.kind = Drawing::Kind::Line;
    op.points = {from, to};
    // A line from 0, 5 to 100, 5 has bounds of no height; with line width 2 they grow to y 3
    // through 7. The ink itself reaches only 1 to each side, which leaves room for caps.
    op.bounds = boundsOf(op.points);
    add(std::move(op), m_state.lineWidth);
}

void Canvas::strokePath(const std::vector<Point>& points, bool closed)
{
    if (points.empty())
        return;
    Drawing::Op op;
    op.kind = Drawing::Kind::Path;
    op.points = points;
    op.closed = closed;
    op.bounds = boundsOf(points);
    // Mitred corners may reach further than the line width.
    add(std::move(op), m_state.lineWidth * 5);
}

void Canvas::addShape(Drawing::Kind kind, const Rect& r, double radius, double inkOutset)
{
    Drawing::Op op;
    op.kind = kind;
    op.rect = r;
    op.radius = radius;
    // The absolute size keeps a negative width or height from giving bounds that reaches() would
    // misjudge.
    op.bounds = Rect(r.minX(), r.minY(), std::fabs(r.width()), std::fabs(r.height()));
    add(std::move(op), inkOutset);
}

void Canvas::strokeRect(const Rect& r)
{
    addShape(Drawing::Kind::StrokeRect, r, 0, m_state.lineWidth);
}

void Canvas::fillRect(const Rect& r)
{
    addShape(Drawing::Kind::FillRect, r, 0, 1);
}

void Canvas::strokeRoundedRect(const Rect& r, double radius)
{
    addShape(Drawing::Kind::StrokeRoundedRect, r, radius, m_state.lineWidth);
}

void Canvas::fillRoundedRect(const Rect& r, double radius)
{
    addShape(Drawing::Kind::FillRoundedRect, r, radius, 1);
}

void Canvas::fillEllipse(const Rect& r)
{
    addShape(Drawing::Kind::FillEllipse, r, 0, 1);
}

void Canvas::clearRect(const Rect& r)
{
    addShape(Drawing::Kind::Clear, r, 0, 1);
}

void Canvas::drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                      TextAlignment alignment, LineBreakMode mode, int maxLines)
{
    if (text.empty())
        return;
    Drawing::Op op;
    op.kind = Drawing::Kind::Text;
    op.rect = rect;
    op.payload = Drawing::TextOp{text, font, color, alignment, mode, maxLines};
    // Glyphs may reach a little past the layout's box (italics, accents).
    op.bounds = rect;
    add(std::move(op), font.size / 2);
}

void Canvas::drawImage(const Image& image, const Rect& rect, ContentMode mode)
{
    if (image.isNull())
        return;
    Drawing::Op op;
    op.kind = Drawing::Kind::Image;
    op.rect = rect;
    op.payload = Drawing::ImageOp{image, mode};
    // The content mode may place the picture outside rect or fill only part of it, so the bounds
    // take in both.
    op.bounds = contentRect(mode, image.size(), rect).unionWith(rect);
    add(std::move(op), 1);
}

Size Canvas::measureText(const std::string& text, const Font& font)
{
    return TextMetrics::size(text, font);
}

std::shared_ptr<const Drawing> Canvas::drawing() const
{
    // Makes the next operation copy the list first. With three operations drawn, a fourth added
    // after this call goes to the canvas's copy and the returned drawing keeps three.
    m_shared = true;
    return m_drawing;
}

Image Canvas::image() const
{
    return Image::fromDrawing(drawing(), m_scale);
}

} // namespace ui
