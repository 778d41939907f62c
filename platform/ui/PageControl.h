#pragma once
// A row of dots, one per page, the current one brighter (or two images for
// the dots). A tap beside the current dot moves one page that way and
// sends ValueChanged; setting the page from code sends nothing.
#include "ui/Control.h"

namespace ui {

class PageControl : public Control {
public:
    static constexpr double kDotDiameter = 7;
    static constexpr double kDotSpacing = 9;
    static constexpr double kHeight = 37;

    PageControl();
    explicit PageControl(const Rect& frame);
    const char* className() const override { return "PageControl"; }

    int numberOfPages() const { return m_pages; }
    // The current page stays within the pages.
    void setNumberOfPages(int n);
    int currentPage() const { return m_current; }
    // Clamped to 0 .. pages - 1.
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return m_hidesForSingle; }
    void setHidesForSinglePage(bool on) { m_hidesForSingle = on; setNeedsDisplay(); }
    // While deferred, a tap changes the page but the dots keep showing the
    // old one until updateCurrentPageDisplay.
    bool defersCurrentPageDisplay = false;
    void updateCurrentPageDisplay() { m_displayed = m_current; }
    // The page the dots show as current.
    int displayedPage() const { return m_displayed; }

    Color pageIndicatorTintColor = Color::white(1, 0.35);
    Color currentPageIndicatorTintColor = Color::whiteColor();
    // Dots drawn as images (both, or neither, are used).
    void setDotImages(const Image& dot, const Image& currentDot);
    const Image& dotImage() const { return m_dotImage; }
    const Image& currentDotImage() const { return m_currentDotImage; }

    Size sizeForNumberOfPages(int n) const;
    // Where a page's dot is drawn, in bounds coordinates.
    Rect dotRect(int page) const;
    // Nothing is shown (and no touch taken) for a single page when asked.
    bool showsNothing() const { return m_pages <= 0 || (m_hidesForSingle && m_pages <= 1); }

    Size sizeThatFits(Size size) const override;
    View* hitTest(Point p, const Event* event) override;
    void endTracking(const Touch& touch, const Event* event) override;
    void draw(DrawContext& ctx, const Rect& rect) override;

private:
    Size dotSize() const;
    int m_pages = 0;
    int m_current = 0;
    int m_displayed = 0;
    bool m_hidesForSingle = false;
    Image m_dotImage;
    Image m_currentDotImage;
};

} // namespace ui
