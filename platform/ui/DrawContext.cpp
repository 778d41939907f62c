/*
 * Draws shapes, images and text for a view through a borrowed Cairo context. Fill and stroke
 * colours wait in this object until a shape needs them, while line width, cap, dash, transform and
 * clip live in Cairo. A typical shape call first repeats itself to the recording canvas, if one is
 * set, then makes its colour the Cairo source, builds a path and fills or strokes it, which also
 * empties the path for the next call.
 */
#include "ui/DrawContext.h"

#include <cairo.h>

#include <cmath>

#include "CairoBridge.h"
#include "TextLayout.h"
#include "ui/Canvas.h"

namespace ui {

DrawContext::DrawContext(cairo_t* cr, double scale) : m_cr(cr), m_scale(scale) {}

DrawContext::~DrawContext() = default;

// Covers what Cairo holds: transform, clip, line width, cap and dash. The fill and stroke colours
// are members and are not saved.
void DrawContext::save()
{
    cairo_save(m_cr);
}

// Needs a matching save; an unmatched restore puts the Cairo context into an error state, after
// which it draws nothing.
void DrawContext::restore()
{
    cairo_restore(m_cr);
}

void DrawContext::translate(double dx, double dy)
{
    cairo_translate(m_cr, dx, dy);
}

// Points pass through t first and then through the transform already in place.
void DrawContext::concat(const Transform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cr, &m);
}

// Narrows the current clip and can't widen it; only restore brings the larger area back.
void DrawContext::clipRect(const Rect& r)
{
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(m_cr);
}

void DrawContext::clipRoundedRect(const Rect& r, double radius)
{
    cairo_bridge::roundedRectPath(m_cr, r, radius);
    cairo_clip(m_cr);
}

// Only remembered here, since Cairo has a single source for fills and strokes; setSource hands it
// over when a shape is drawn.
void DrawContext::setFillColor(const Color& c)
{
    m_fill = c;
}

void DrawContext::setStrokeColor(const Color& c)
{
    m_stroke = c;
}

void DrawContext::setLineWidth(double w)
{
    cairo_set_line_width(m_cr, w);
}

void DrawContext::setLineCap(LineCap cap)
{
    cairo_set_line_cap(m_cr, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
}

// Cairo takes no negative lengths and no list of zeros alone; either puts the context into an
// error state.
void DrawContext::setDash(const std::vector<double>& lengths, double phase)
{
    cairo_set_dash(m_cr, lengths.data(), (int)lengths.size(), phase);
}

// A pattern colour tiles its image; if the image can't be found, the colour's plain components are
// used.
void DrawContext::setSource(const Color& c)
{
    if (c.isPattern()) {
        Image img = Image::named(c.patternImage, m_scale);
        if (!img.isNull()) {
            cairo_surface_t* s = cairo_bridge::surfaceFor(img);
            cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
            cairo_matrix_t m;
            // The matrix goes from user space to image pixels, so at image scale 2 a tile 40
            // pixels wide covers 20 points.
            cairo_matrix_init_scale(&m, img.scale(), img.scale());
            cairo_pattern_set_matrix(p, &m);
            cairo_set_source(m_cr, p);
            // The context keeps its own reference to the pattern, and the pattern one to the
            // surface, so these calls drop only ours.
            cairo_pattern_destroy(p);
            cairo_surface_destroy(s);
            return;
        }
    }
    cairo_bridge::setColor(m_cr, c);
}

// Copies the colours and reads the line settings back from Cairo before each recorded call, so the
// canvas draws with the state in force at that moment.
Canvas* DrawContext::recorder()
{
    if (!m_recorder)
        return nullptr;
    m_recorder->setFillColor(m_fill);
    m_recorder->setStrokeColor(m_stroke);
    m_recorder->setLineWidth(cairo_get_line_width(m_cr));
    cairo_line_cap_t cap = cairo_get_line_cap(m_cr);
    m_recorder->setLineCap(cap == CAIRO_LINE_CAP_ROUND    ? LineCap::Round
                           : cap == CAIRO_LINE_CAP_SQUARE ? LineCap::Square
                                                          : LineCap::Butt);
    std::vector<double> dash((size_t)cairo_get_dash_count(m_cr));
    double phase = 0;
    cairo_get_dash(m_cr, dash.data(), &phase);
    m_recorder->setDash(dash, phase);
    return m_recorder;
}

void DrawContext::fillRect(const Rect& r)
{
    if (Canvas* c = recorder())
        c->fillRect(r);
    setSource(m_fill);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(m_cr);
}

// The line is centred on the edge of r, so half its width falls outside.
void DrawContext::strokeRect(const Rect& r)
{
    if (Canvas* c = recorder())
        c->strokeRect(r);
    setSource(m_stroke);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_stroke(m_cr);
}

void DrawContext::fillRoundedRect(const Rect& r, double radius)
{
    if (Canvas* c = recorder())
        c->fillRoundedRect(r, radius);
    setSource(m_fill);
    cairo_bridge::roundedRectPath(m_cr, r, radius);
    cairo_fill(m_cr);
}

void DrawContext::strokeRoundedRect(const Rect& r, double radius)
{
    if (Canvas* c = recorder())
        c->strokeRoundedRect(r, radius);
    setSource(m_stroke);
    cairo_bridge::roundedRectPath(m_cr, r, radius);
    cairo_stroke(m_cr);
}

void DrawContext::fillEllipse(const Rect& r)
{
    // A zero scale would make the matrix singular and put the context into an error state.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    if (Canvas* c = recorder())
        c->fillEllipse(r);
    setSource(m_fill);
    cairo_save(m_cr);
    cairo_translate(m_cr, r.midX(), r.midY());
    // A unit circle is stretched to fit: a 40 by 20 rectangle scales it by 20 and 10. The path
    // survives the restore, since it is not part of the saved state, and the source was set before
    // the scaling, so a pattern is not stretched.
    cairo_scale(m_cr, r.width() / 2, r.height() / 2);
    cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(m_cr);
    cairo_fill(m_cr);
}

void DrawContext::fillLinearGradient(const Rect& r, const std::vector<Color>& colors, Point from, Point to)
{
    if (colors.empty() || r.isEmpty())
        return;
    cairo_pattern_t* p = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    size_t n = colors.size();
    for (size_t i = 0; i < n; i++) {
        const Color& c = colors[i];
        // Three colours sit at 0, 0.5 and 1. A single colour goes at 0, as the division would be 0
        // / 0. Parts of r beyond from or to take the nearest end colour.
        cairo_pattern_add_color_stop_rgba(p, n == 1 ? 0 : (double)i / (double)(n - 1), c.r, c.g, c.b, c.a);
    }
    cairo_save(m_cr);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_set_source(m_cr, p);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    cairo_pattern_destroy(p);
}

void DrawContext::strokeLine(Point from, Point to)
{
    if (Canvas* c = recorder())
        c->strokeLine(from, to);
    setSource(m_stroke);
    cairo_move_to(m_cr, from.x, from.y);
    cairo_line_to(m_cr, to.x, to.y);
    cairo_stroke(m_cr);
}

void DrawContext::strokePath(const std::vector<Point>& points, bool closed)
{
    if (points.empty())
        return;
    if (Canvas* c = recorder())
        c->strokePath(points, closed);
    setSource(m_stroke);
    cairo_move_to(m_cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); i++)
        cairo_line_to(m_cr, points[i].x, points[i].y);
    // Closing joins the last point to the first with a line join instead of leaving two capped
    // ends.
    if (closed)
        cairo_close_path(m_cr);
    cairo_stroke(m_cr);
}

void DrawContext::clear(const Rect& r)
{
    if (Canvas* c = recorder())
        c->clearRect(r);
    cairo_save(m_cr);
    // This operator makes pixels transparent whatever the source is; the restore brings the
    // previous operator back for later drawing.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

bool DrawContext::wholePixels(const Rect& r, Rect* snapped, int* width, int* height) const
{
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    // Off-diagonal terms mean a turn or skew, negative diagonal ones a mirror. The outputs stay
    // untouched whenever the result is false.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0)
        return false;
    // Edges are rounded rather than the size, so rectangles sharing an edge still meet. At scale 2
    // with no offset, x from 10.2 to 20.3 gives pixels 20 to 41: 21 pixels wide, snapped to 10 to
    // 20.5.
    double x0 = std::round(m.xx * r.minX() + m.x0), y0 = std::round(m.yy * r.minY() + m.y0);
    double x1 = std::round(m.xx * r.maxX() + m.x0), y1 = std::round(m.yy * r.maxY() + m.y0);
    if (x1 <= x0 || y1 <= y0)
        return false;
    *snapped = Rect((x0 - m.x0) / m.xx, (y0 - m.y0) / m.yy, (x1 - x0) / m.xx, (y1 - y0) / m.yy);
    *width = (int)(x1 - x0);
    *height = (int)(y1 - y0);
    return true;
}

void DrawContext::drawImage(const Image& image, const Rect& rect, ContentMode mode, double alpha)
{
    if (Canvas* c = recorder())
        c->drawImage(image, rect, mode);
    cairo_bridge::drawImage(m_cr, image, rect, mode, alpha);
}

void DrawContext::drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                           TextAlignment alignment, LineBreakMode mode, int maxLines)
{
    if (Canvas* c = recorder())
        c->drawText(text, rect, font, color, alignment, mode, maxLines);
    // The parameter named text does not get in the way: before :: only namespaces and types are
    // looked up.
    text::draw(m_cr, text, text::Style{font, alignment, mode, maxLines}, rect, color);
}

} // namespace ui
