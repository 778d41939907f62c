#pragma once
// A bar filled with a gradient through a list of colours, across (or up)
// its length, up to its progress (the whole bar unless set lower).
#include <vector>

#include "ui/View.h"

namespace ui {

class GradientProgressView : public View {
public:
    GradientProgressView();
    GradientProgressView(const Rect& frame, std::vector<Color> colors, bool vertical = false);
    const char* className() const override { return "GradientProgressView"; }

    const std::vector<Color>& colors() const { return m_colors; }
    void setColors(std::vector<Color> colors) { m_colors = std::move(colors); setNeedsDisplay(); }
    bool isVertical() const { return m_vertical; }
    void setVertical(bool v) { m_vertical = v; setNeedsDisplay(); }
    double progress() const { return m_progress; }
    // Clamped to 0 .. 1.
    void setProgress(double p);
    // The part the gradient fills, in bounds coordinates.
    Rect filledRect() const;

    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    std::vector<Color> m_colors;
    bool m_vertical = false;
    double m_progress = 1;
};

} // namespace ui
