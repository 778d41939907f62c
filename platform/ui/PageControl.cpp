/*
 * Draws a centred row of dots and turns taps into single page steps. m_current is the real page
 * and m_displayed the one highlighted; they differ only while a tap's display is deferred. Drawing
 * and tapping both take their geometry from dotRect, so they agree on where the dots are.
 */
#include "ui/PageControl.h"

#include <algorithm>

#include "ui/DrawContext.h"

namespace ui {

PageControl::PageControl() : PageControl(Rect()) {}

PageControl::PageControl(const Rect& frame) : Control(frame)
{
    setOpaque(false);
}

void PageControl::setNumberOfPages(int n)
{
    setNeedsDisplay();
    m_pages = std::max(0, n);
    // Clamps the page to the new count: page 4 of 5 becomes 2 when 3 pages remain. It also ends
    // any deferred display.
    setCurrentPage(m_current);
}

void PageControl::setCurrentPage(int page)
{
    setNeedsDisplay();
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    m_displayed = m_current;
}

void PageControl::setDotImages(const Image& dot, const Image& currentDot)
{
    setNeedsDisplay();
    m_dotImage = dot;
    m_currentDotImage = currentDot;
}

Size PageControl::dotSize() const
{
    if (!m_dotImage.isNull() && !m_currentDotImage.isNull()) {
        Size a = m_dotImage.size(), b = m_currentDotImage.size();
        // Takes the larger of each dimension, so the spacing stays the same whichever dot is
        // current.
        return Size(std::max(a.width, b.width), std::max(a.height, b.height));
    }
    return Size(kDotDiameter, kDotDiameter);
}

Size PageControl::sizeForNumberOfPages(int n) const
{
    n = std::max(0, n);
    Size d = dotSize();
    // Gaps lie only between dots: 3 plain dots take 3 * 7 + 2 * 9 = 39.
    double w = n > 0 ? n * d.width + (n - 1) * kDotSpacing : 0;
    return Size(w, std::max(kHeight, d.height));
}

Size PageControl::sizeThatFits(Size) const
{
    return sizeForNumberOfPages(m_pages);
}

Rect PageControl::dotRect(int page) const
{
    Size d = dotSize();
    Rect b = bounds();
    double total = sizeForNumberOfPages(m_pages).width;
    double x = b.midX() - total / 2 + page * (d.width + kDotSpacing);
    return Rect(x, b.midY() - d.height / 2, d.width, d.height);
}

View* PageControl::hitTest(Point p, const Event* event)
{
    // With no dots showing, the touch is left to other views.
    return showsNothing() ? nullptr : Control::hitTest(p, event);
}

void PageControl::endTracking(const Touch& touch, const Event*)
{
    if (showsNothing() || !isTouchInside())
        return;
    double x = touch.locationInView(this).x;
    double mid = dotRect(m_displayed).midX();
    // Steps from the highlighted dot, not from m_current. If 1 is shown while 2 is deferred,
    // another tap on the right gives 2 again and sends nothing, while one on the left gives 0.
    int page = std::clamp(m_displayed + (x < mid ? -1 : 1), 0, m_pages - 1);
    if (page == m_current)
        return;
    m_current = page;
    if (!defersCurrentPageDisplay)
        m_displayed = page;
    // Sent last, so handlers already read the new page.
    sendActions(ValueChanged);
}

void PageControl::draw(DrawContext& ctx, const Rect&)
{
    if (showsNothing())
        return;
    bool images = !m_dotImage.isNull() && !m_currentDotImage.isNull();
    for (int i = 0; i < m_pages; i++) {
        Rect r = dotRect(i);
        bool current = i == m_displayed;
        if (images) {
            const Image& img = current ? m_currentDotImage : m_dotImage;
            ctx.drawImage(img, contentRect(ContentMode::Center, img.size(), r));
        } else {
            ctx.setFillColor(current ? currentPageIndicatorTintColor : pageIndicatorTintColor);
            ctx.fillEllipse(r);
        }
    }
}

} // namespace ui
