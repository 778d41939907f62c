#pragma once
// A spinning activity indicator: started it turns (an endless rotation on
// its layer, key "spin"), stopped it is hidden unless told otherwise.
#include "ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    const char* className() const override { return "ActivityIndicator"; }

    ActivityIndicatorStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorStyle s);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool h);
    const Color& color() const { return m_color; }
    void setColor(const Color& c) { m_color = c; setNeedsDisplay(); }

    Size sizeThatFits(Size size) const override;
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    ActivityIndicatorStyle m_style;
    Color m_color;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
};

} // namespace ui
