/*
 * Paints the bars and turns a finished touch on the tab bar into an item index. The navigation and
 * tab bars first let Bar::draw fill the background, then put their text over it.
 */
#include "ui/Bars.h"

#include "ui/DrawContext.h"

namespace ui {

void Bar::draw(DrawContext& ctx, const Rect& rect)
{
    Color fill = m_barTint;
    // Translucency affects the default fills alone (alpha 0.9 instead of 1); a set tint is used
    // with its own alpha.
    if (fill.isClear())
        fill = m_style == BarStyle::Black ? Color::white(0.1, m_translucent ? 0.9 : 1)
                                          : Color::white(0.97, m_translucent ? 0.9 : 1);
    ctx.setFillColor(fill);
    ctx.fillRect(bounds());
}

void NavigationBar::draw(DrawContext& ctx, const Rect& rect)
{
    Bar::draw(ctx, rect);
    Font f = Font::boldSystem(17);
    double h = TextMetrics::size(m_title, f).height;
    Rect b = bounds();
    ctx.drawText(m_title, Rect(b.x(), b.midY() - h / 2, b.width(), h), f,
                 barStyle() == BarStyle::Black ? Color::whiteColor() : Color::black(), TextAlignment::Center,
                 LineBreakMode::TruncateTail, 1);
}

void TabBar::draw(DrawContext& ctx, const Rect& rect)
{
    Bar::draw(ctx, rect);
    if (m_titles.empty())
        return;
    Rect b = bounds();
    double w = b.width() / (double)m_titles.size();
    Font f = Font::system(10);
    for (size_t i = 0; i < m_titles.size(); i++)
        ctx.drawText(m_titles[i], Rect(b.x() + w * (double)i, b.maxY() - 14, w, 12), f,
                     (int)i == m_selected ? tintColor() : Color::gray(), TextAlignment::Center,
                     LineBreakMode::TruncateTail, 1);
}

void TabBar::touchesEnded(const Touches& touches, const Event*)
{
    if (touches.empty() || m_titles.empty() || !onItemTapped)
        return;
    Point p = touches[0]->locationInView(this);
    if (!bounds().contains(p))
        return;
    // Equal slots: in a 320 wide bar with 4 items each is 80 wide, so x = 170 gives 2. The min
    // below keeps rounding near the right edge from giving an index past the last item.
    int i = (int)((p.x - bounds().x()) / (bounds().width() / (double)m_titles.size()));
    onItemTapped(std::min(i, (int)m_titles.size() - 1));
}

} // namespace ui
