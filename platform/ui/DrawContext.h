#pragma once
// What a view that draws itself draws with: a 2-D context in the view's
// bounds coordinates (points), over Cairo. The renderer hands one to each
// view's draw hook; Cairo stays out of this header.
#include <memory>
#include <string>
#include <vector>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/TextMetrics.h"

typedef struct _cairo cairo_t;

namespace ui {

class Canvas;
class View;

enum class LineCap { Butt = 0, Round = 1, Square = 2 };

class DrawContext {
public:
    // Draws into cr, whose user space is already in points (not owned).
    explicit DrawContext(cairo_t* cr, double scale);
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // Pixels per point of the target.
    double scale() const { return m_scale; }
    // Where r lands on the target when it is drawn unturned: r with its
    // edges rounded to whole pixels (*snapped, user space) and the pixels it
    // covers; false when turned or mirrored, or covering no pixel.
    bool wholePixels(const Rect& r, Rect* snapped, int* width, int* height) const;
    cairo_t* native() const { return m_cr; }
    // Every drawing call below is also written to the canvas, as called
    // (transforms and clips are not), so that what a view drew can be read.
    void setRecorder(Canvas* canvas) { m_recorder = canvas; }
    // This view is left clear (transparent) where it shows, its subviews
    // drawn as usual: someone shows its video under the picture.
    void setVideoHole(const View* view) { m_videoHole = view; }
    const View* videoHole() const { return m_videoHole; }

    void save();
    void restore();
    void translate(double dx, double dy);
    void concat(const Transform& t);
    void clipRect(const Rect& r);
    void clipRoundedRect(const Rect& r, double radius);

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    // Lengths on, off, on ...; empty for a solid line.
    void setDash(const std::vector<double>& lengths, double phase = 0);

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillRoundedRect(const Rect& r, double radius);
    void strokeRoundedRect(const Rect& r, double radius);
    void fillEllipse(const Rect& r);
    // Fills r with colours spread evenly from `from` to `to` (user space).
    void fillLinearGradient(const Rect& r, const std::vector<Color>& colors, Point from, Point to);
    void strokeLine(Point from, Point to);
    // A polyline through the points.
    void strokePath(const std::vector<Point>& points, bool closed = false);
    void clear(const Rect& r);

    // A stretchable image keeps its caps.
    void drawImage(const Image& image, const Rect& rect, ContentMode mode = ContentMode::ScaleToFill, double alpha = 1);
    // Lays out and draws as a label would inside rect (from its top).
    void drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap,
                  int maxLines = 0);

private:
    void setSource(const Color& c);
    // The recorder with this context's stroke and fill state, or nullptr.
    Canvas* recorder();
    cairo_t* m_cr;
    double m_scale;
    Color m_fill = Color::black();
    Color m_stroke = Color::black();
    Canvas* m_recorder = nullptr;
    const View* m_videoHole = nullptr;
};

} // namespace ui
