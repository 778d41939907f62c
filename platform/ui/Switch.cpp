/*
 * Keeps an on/off state, flips it when a touch ends inside and draws a round thumb at one end of
 * the track.
 */
#include "ui/Switch.h"

#include "ui/DrawContext.h"

namespace ui {

Switch::Switch() : Switch(Rect()) {}

Switch::Switch(const Rect& frame) : Control(Rect(frame.x(), frame.y(), kWidth, kHeight))
{
    setOpaque(false);
}

void Switch::setOn(bool on, bool)
{
    setNeedsDisplay();
    // Observers hear of real changes only, so setting the same state again just redraws.
    if (m_on == on)
        return;
    m_on = on;
    notifyObservers("on", !on, on);
}

void Switch::endTracking(const Touch&, const Event*)
{
    // A finger that slid off before lifting leaves the state alone.
    if (!isTouchInside())
        return;
    setOn(!m_on);
    sendActions(ValueChanged);
}

void Switch::draw(DrawContext& ctx, const Rect&)
{
    Rect b = bounds();
    double r = b.height() / 2;
    const Image& img = m_on ? onImage : offImage;
    if (!img.isNull()) {
        ctx.drawImage(img, b);
    } else {
        ctx.setFillColor(m_on ? onTintColor : offTintColor);
        ctx.fillRoundedRect(b, r);
    }
    // A 31 point high track gives a 27 point thumb with a 2 point margin, at x 2 when off and 51 -
    // 31 + 2 = 22 when on.
    Rect thumb(m_on ? b.maxX() - b.height() + 2 : b.x() + 2, b.y() + 2, b.height() - 4, b.height() - 4);
    ctx.setFillColor(Color::white(0, 0.15));
    ctx.fillEllipse(thumb.offsetBy(0, 1));
    ctx.setFillColor(thumbTintColor);
    ctx.fillEllipse(thumb);
}

} // namespace ui
