#pragma once
// An on/off switch of a fixed size. A tap toggles it and sends
// ValueChanged; setOn from code sends nothing.
#include "ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    Switch();
    // Only the origin is taken: a switch has its own size.
    explicit Switch(const Rect& frame);
    const char* className() const override { return "Switch"; }

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    Color onTintColor = Color::rgb255(76, 217, 100);
    Color offTintColor = Color::white(0.9);
    Color thumbTintColor = Color::whiteColor();
    // Drawn on the track when set.
    Image onImage;
    Image offImage;

    Size sizeThatFits(Size size) const override { return Size(kWidth, kHeight); }
    void endTracking(const Touch& touch, const Event* event) override;
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    bool m_on = false;
};

} // namespace ui
