#pragma once
// The control bar's layer: a touch inside it goes to the first subview
// (in the order they were added) that takes it, or to the bar itself, so
// the bar's empty parts swallow touches meant for the video underneath.
#include "ui/View.h"

class UIView_HitTest : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "UIView_HitTest"; }
    ui::View* hitTest(ui::Point p, const ui::Event* event) override;
    bool pointInside(ui::Point p, const ui::Event* event) const override;
};
