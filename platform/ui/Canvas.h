#pragma once
// A 2-D canvas for pictures a view draws itself (a time ruler, a guide
// band): lines, rectangles, dashes, caps, fills and text in a rectangle,
// kept as a display list. Nothing becomes pixels until the picture is
// drawn, and then only the part that shows: a ruler tens of thousands of
// points wide costs its operations, not a bitmap of its size.
//
// A canvas belongs to the thread that draws on it; the Drawing and the
// Image it yields are immutable and may be handed to any thread (a worker
// draws, the main loop shows).
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ui/Color.h"
#include "ui/DrawContext.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/TextMetrics.h"

namespace ui {

// The graphics state an operation draws with.
struct CanvasState {
    Color stroke = Color::black();
    Color fill = Color::black();
    double lineWidth = 1;
    LineCap cap = LineCap::Butt;
    std::vector<double> dash; // empty: solid
    double dashPhase = 0;
    bool operator==(const CanvasState&) const = default;
};

// A finished display list in points.
class Drawing {
public:
    enum class Kind { Line, Path, StrokeRect, FillRect, StrokeRoundedRect, FillRoundedRect, FillEllipse, Clear, Text, Image };
    struct TextOp {
        std::string text;
        Font font;
        Color color;
        TextAlignment alignment = TextAlignment::Left;
        LineBreakMode mode = LineBreakMode::TruncateTail;
        int maxLines = 1;
    };
    struct ImageOp {
        ui::Image image;
        ContentMode mode = ContentMode::ScaleToFill;
    };
    struct Op {
        Kind kind = Kind::Line;
        size_t state = 0;                // index into states()
        Rect rect;                       // rectangles, ellipses, text and images
        double radius = 0;               // rounded rectangles
        std::vector<Point> points;       // lines (2 points) and paths
        bool closed = false;             // paths
        std::variant<std::monostate, TextOp, ImageOp> payload;
        Rect bounds;                     // what the operation can touch (ink included)
    };

    explicit Drawing(Size size) : m_size(size) {}
    Size size() const { return m_size; }
    const std::vector<Op>& ops() const { return m_ops; }
    const std::vector<CanvasState>& states() const { return m_states; }
    const CanvasState& stateOf(const Op& op) const { return m_states[op.state]; }
    // Operations of a kind (tests count ticks and labels).
    size_t count(Kind kind) const;

    // Draws the operations that reach clip (this drawing's points) into
    // ctx, whose user space is this drawing's points.
    void drawInto(DrawContext& ctx, const Rect& clip) const;
    // The pixels of part (points) at scale; null when part misses the
    // drawing or would be larger than an image may be.
    Image rasterize(const Rect& part, double scale) const;

private:
    friend class Canvas;
    Size m_size;
    std::vector<Op> m_ops;
    std::vector<CanvasState> m_states;
};

class Canvas {
public:
    // size in points; scale: pixels per point when the picture turns into
    // pixels (0: the main screen's). Transparent where nothing is drawn.
    explicit Canvas(Size size, double scale = 0);

    Size size() const { return m_size; }
    double scale() const { return m_scale; }

    void setStrokeColor(const Color& c) { m_state.stroke = c; }
    void setFillColor(const Color& c) { m_state.fill = c; }
    void setLineWidth(double w) { m_state.lineWidth = w; }
    void setLineCap(LineCap cap) { m_state.cap = cap; }
    // Lengths on, off, on ...; empty for a solid line.
    void setDash(const std::vector<double>& lengths, double phase = 0);
    const CanvasState& state() const { return m_state; }
    void saveState() { m_saved.push_back(m_state); }
    void restoreState();

    void strokeLine(Point from, Point to);
    void strokePath(const std::vector<Point>& points, bool closed = false);
    void strokeRect(const Rect& r);
    void fillRect(const Rect& r);
    void strokeRoundedRect(const Rect& r, double radius);
    void fillRoundedRect(const Rect& r, double radius);
    void fillEllipse(const Rect& r);
    // Makes the rectangle transparent again.
    void clearRect(const Rect& r);
    // Laid out as a label would inside rect, from its top.
    void drawText(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::TruncateTail,
                  int maxLines = 1);
    void drawImage(const Image& image, const Rect& rect, ContentMode mode = ContentMode::ScaleToFill);
    // The size text takes on one line (TextMetrics).
    static Size measureText(const std::string& text, const Font& font);

    size_t operationCount() const { return m_drawing->ops().size(); }
    // What is drawn so far; later drawing does not change it.
    std::shared_ptr<const Drawing> drawing() const;
    // An image of the canvas's size and scale that is drawn from the
    // display list wherever it is shown.
    Image image() const;

private:
    void add(Drawing::Op op, double inkOutset);
    void addShape(Drawing::Kind kind, const Rect& r, double radius, double inkOutset);
    Drawing& writable();

    Size m_size;
    double m_scale;
    CanvasState m_state;
    std::vector<CanvasState> m_saved;
    mutable std::shared_ptr<Drawing> m_drawing;
    mutable bool m_shared = false;
};

} // namespace ui
