#include "ui/Label.h"

#include <algorithm>

#include "ui/DrawContext.h"

namespace ui {

namespace {
Label::ColorFilter& colorFilter()
{
    static auto* f = new Label::ColorFilter();
    return *f;
}
} // namespace

Label::Label() : Label(Rect()) {}

Label::Label(const Rect& frame) : View(frame)
{
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::setTextColorFilter(ColorFilter filter)
{
    colorFilter() = std::move(filter);
}

void Label::setText(const std::string& t)
{
    // The same text again changes nothing on the screen (lists set every
    // row's text at each reload).
    if (t == m_text)
        return;
    m_text = t;
    setNeedsDisplay();
}

void Label::setFont(const Font& f)
{
    m_font = f;
    setNeedsDisplay();
}

Font Label::effectiveFont() const
{
    if (!m_shrink || m_lines != 1 || m_text.empty())
        return m_font;
    double minSize = std::max(m_minFontSize, m_font.size * m_minScale);
    if (minSize <= 0)
        minSize = 4;
    double width = bounds().width();
    Font f = m_font;
    while (f.size > minSize && TextMetrics::width(m_text, f) > width)
        f.size = std::max(minSize, f.size - 0.5);
    return f;
}

Rect Label::textRect() const
{
    Rect b = bounds();
    Size s = TextMetrics::size(m_text, effectiveFont(), Size(b.width(), b.height()), m_mode, m_lines);
    return Rect(b.x(), b.y() + (b.height() - s.height) / 2, b.width(), s.height);
}

Color Label::effectiveTextColor() const
{
    Color c = m_color;
    if (m_highlighted && !m_highlightedColor.isClear())
        c = m_highlightedColor;
    if (!m_enabled)
        c = c.withAlpha(c.a * 0.44);
    if (colorFilter())
        c = colorFilter()(*this, c);
    return c;
}

Size Label::sizeThatFits(Size size) const
{
    // One line grows as wide as its text.
    double w = m_lines != 1 && size.width > 0 ? size.width : kInfinity;
    return TextMetrics::size(m_text, m_font, Size(w, kInfinity), m_mode, m_lines);
}

void Label::draw(DrawContext& ctx, const Rect&)
{
    // A label of no size shows nothing (the measurement would read a zero
    // width as no limit at all).
    if (m_text.empty() || bounds().width() <= 0 || bounds().height() <= 0)
        return;
    ctx.drawText(m_text, textRect(), effectiveFont(), effectiveTextColor(), m_alignment, m_mode, m_lines);
}

} // namespace ui
