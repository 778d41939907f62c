/*
 * Draws a gradient bar by filling only the part of its bounds that the progress covers. The
 * setters store a value and request a redraw; draw then derives the rectangle from the current
 * bounds.
 */
#include "ui/GradientProgressView.h"

#include <algorithm>
#include <cmath>

#include "ui/DrawContext.h"

namespace ui {

GradientProgressView::GradientProgressView() : GradientProgressView(Rect(), {}) {}

GradientProgressView::GradientProgressView(const Rect& frame, std::vector<Color> colors, bool vertical)
    : View(frame), m_colors(std::move(colors)), m_vertical(vertical)
{
    setOpaque(false);
}

void GradientProgressView::setProgress(double p)
{
    setNeedsDisplay();
    // NaN and both infinities become 0, since clamp would let NaN through.
    m_progress = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0;
}

Rect GradientProgressView::filledRect() const
{
    Rect b = bounds();
    if (m_vertical) {
        // A vertical bar grows upwards: height 100 at progress 0.25 fills y 75 to 100.
        double h = b.height() * m_progress;
        return Rect(b.x(), b.maxY() - h, b.width(), h);
    }
    return Rect(b.x(), b.y(), b.width() * m_progress, b.height());
}

void GradientProgressView::draw(DrawContext& ctx, const Rect&)
{
    Rect f = filledRect();
    // Progress 0 gives an empty rectangle, so nothing is painted.
    if (m_colors.empty() || f.isEmpty())
        return;
    // The gradient spans the whole bar; the progress shows part of it.
    Rect b = bounds();
    if (m_vertical)
        ctx.fillLinearGradient(f, m_colors, Point(0, b.maxY()), Point(0, b.y()));
    else
        ctx.fillLinearGradient(f, m_colors, Point(b.x(), 0), Point(b.maxX(), 0));
}

} // namespace ui
