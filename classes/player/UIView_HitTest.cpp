#include "UIView_HitTest.h"

bool UIView_HitTest::pointInside(ui::Point p, const ui::Event*) const
{
    return bounds().contains(p);
}

ui::View* UIView_HitTest::hitTest(ui::Point p, const ui::Event* event)
{
    // A bar that is hidden, faded out or switched off takes nothing (a
    // hidden portrait bar rests over the lists).
    if (isHidden() || !isUserInteractionEnabled() || alpha() < 0.01 || !pointInside(p, event))
        return nullptr;
    // Earliest added first; each subview is asked with the point moved by
    // its frame origin only.
    for (const ui::ViewPtr& sub : subviews()) {
        ui::Point local(p.x - sub->frame().x(), p.y - sub->frame().y());
        if (ui::View* hit = sub->hitTest(local, event))
            return hit;
    }
    return this;
}
