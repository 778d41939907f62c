/*
 * Draws a one-line title centred in the space that overlapping views leave free. Drawing first
 * asks textArea for the room, then areaFont for a size that fits it, and places the line in the
 * vertical middle. Both are worked out anew on each call, so a view that appears or hides counts
 * from the next drawing on.
 */
#include "PlayerTitleLabel.h"

#include <algorithm>

#include "ui/DrawContext.h"
#include "ui/TextMetrics.h"

PlayerTitleLabel::PlayerTitleLabel(const ui::Rect& frame) : ui::Label(frame) {}

ui::Rect PlayerTitleLabel::textArea() const
{
    const ui::Rect b = bounds();
    double inset = 0;
    for (const std::weak_ptr<ui::View>& weak : m_clearOf) {
        std::shared_ptr<ui::View> v = weak.lock();
        // Views that are gone, hidden, nearly transparent or in another window take no room.
        if (!v || v->isHidden() || v->alpha() < 0.01 || !v->window() || v->window() != window())
            continue;
        // In bounds 200 wide, a view over 0 to 40 lies left of the middle and gives an inset of
        // 40; one over 170 to 200 would need 30, so 40 stays and the text gets 120.
        const ui::Rect r = v->convertRect(v->bounds(), this);
        if (!r.intersects(b))
            continue;
        // Equal on both sides, so that the text stays centred.
        inset = std::max(inset, r.midX() < b.midX() ? r.maxX() - b.minX() : b.maxX() - r.minX());
    }
    // Stops at half the width, so that the area shrinks to zero but never below.
    inset = std::min(inset, b.width() / 2);
    return ui::Rect(b.x() + inset, b.y(), b.width() - 2 * inset, b.height());
}

ui::Font PlayerTitleLabel::areaFont() const
{
    const double width = textArea().width();
    ui::Font f = font();
    // Goes down in half points. A font already at or under the smallest size is left as it is.
    while (f.size > kSmallestFontSize && ui::TextMetrics::width(text(), f) > width)
        f.size = std::max(kSmallestFontSize, f.size - 0.5);
    return f;
}

void PlayerTitleLabel::draw(ui::DrawContext& ctx, const ui::Rect&)
{
    const ui::Rect area = textArea();
    if (text().empty() || area.width() <= 0 || area.height() <= 0)
        return;
    const ui::Font f = areaFont();
    const ui::Size s = ui::TextMetrics::size(text(), f, ui::Size(area.width(), area.height()), lineBreakMode(), 1);
    ctx.drawText(text(), ui::Rect(area.x(), area.y() + (area.height() - s.height) / 2, area.width(), s.height), f,
                 effectiveTextColor(), textAlignment(), lineBreakMode(), 1);
}
