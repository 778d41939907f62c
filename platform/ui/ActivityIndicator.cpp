/*
 * Paints a ring of twelve spokes and turns it with an endless layer rotation that startAnimating()
 * adds and stopAnimating() removes. The style decides colour and size, and stopping also hides the
 * view while m_hidesWhenStopped is set.
 */
#include "ui/ActivityIndicator.h"

#include <cmath>

#include "ui/DrawContext.h"

namespace ui {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : View(Rect()), m_style(style)
{
    setStyle(style);
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle s)
{
    setNeedsDisplay();
    m_style = s;
    m_color = s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor();
    // Needs m_style already set. The centre is saved and put back so that a change of size, such
    // as 20 to 37, leaves the view centred where it was. A colour given to setColor() earlier is
    // replaced above.
    Size size = sizeThatFits(Size());
    Point c = center();
    setBounds(Rect(0, 0, size.width, size.height));
    setCenter(c);
}

void ActivityIndicator::startAnimating()
{
    if (m_animating)
        return;
    m_animating = true;
    setNeedsDisplay();
    setHidden(false);
    layer().addAnimation(LayerAnimation::rotation(0, 2 * M_PI, 1.0, kInfinity), "spin");
}

void ActivityIndicator::stopAnimating()
{
    if (!m_animating)
        return;
    m_animating = false;
    setNeedsDisplay();
    layer().removeAnimation("spin");
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool h)
{
    m_hidesWhenStopped = h;
    if (!m_animating)
        setHidden(h);
}

Size ActivityIndicator::sizeThatFits(Size) const
{
    double s = m_style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    return Size(s, s);
}

void ActivityIndicator::draw(DrawContext& ctx, const Rect&)
{
    // Twelve spokes fading round the circle.
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    // A radius of 10 gives a width of about 1.67; the minimum of 1.5 takes over below a radius of
    // 9.
    ctx.setLineWidth(std::max(1.5, r / 6));
    ctx.setLineCap(LineCap::Round);
    for (int i = 0; i < 12; i++) {
        double a = i * M_PI / 6;
        // Opacity climbs from 25% of the colour's alpha at spoke 0 to the full alpha at spoke 11.
        ctx.setStrokeColor(m_color.withAlpha(m_color.a * (0.25 + 0.75 * i / 11.0)));
        ctx.strokeLine(Point(b.midX() + std::cos(a) * r * 0.45, b.midY() + std::sin(a) * r * 0.45),
                       Point(b.midX() + std::cos(a) * r * 0.9, b.midY() + std::sin(a) * r * 0.9));
    }
}

} // namespace ui
