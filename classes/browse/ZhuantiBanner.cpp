/*
 * Shows n items as a strip of n + 2 pages, with a copy of the last item in front and a copy of the
 * first behind, so that the strip can loop by jumping between two pages with the same picture. The
 * set-up fills the lists and rests on page 1. From then on swipes and timer ticks only move the
 * scroll offset, and scrollViewDidScroll derives the item, caption, dots, wrap-around and page
 * loading from it. The timer holds the banner strongly while the scroll view has only a plain
 * pointer to it, so destroy has to undo both.
 */
#include "ZhuantiBanner.h"

#include <algorithm>
#include <cmath>

#include "foundation/ListItems.h"
#include "ui/Font.h"
#include "ui/Image.h"

namespace {

// Fixed, whatever width the banner's frame has; the right-aligned dots are measured from this band
// and not from the banner's edge.
constexpr double kBandWidth = 320;
constexpr double kBandHeight = 35;

} // namespace

ZhuantiBanner::ZhuantiBanner(const ui::Rect& frame) : ui::View(frame)
{
    const double w = frame.width(), h = frame.height();
    m_scrollView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, w, h));
    m_scrollView->setPagingEnabled(true);
    m_scrollView->showsHorizontalScrollIndicator = false;
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->scrollsToTop = false;
    m_scrollView->setDelegate(this);

    m_pageCtlBack = std::make_shared<ui::ImageView>(ui::Rect(0, h - kBandHeight, kBandWidth, kBandHeight));
    m_pageCtlBack->setImageNamed(kBandImage);
    m_pageCtlBack->setBackgroundColor(ui::Color::clear());
    m_pageCtlBack->setAlpha(0.7);

    m_pageControl = std::make_shared<ui::PageControl>(ui::Rect(0, h - 11.5, kBandWidth, 12));
    m_pageControl->setDotImages(ui::Image::named(kDotImage), ui::Image::named(kCurrentDotImage));

    m_labelNameLabel = std::make_shared<ui::Label>(ui::Rect(6, 4, 310, 20));
    m_labelNameLabel->setFont(ui::Font::boldSystem(15));
    m_labelNameLabel->setTextColor(ui::Color::whiteColor());
    m_labelNameLabel->setBackgroundColor(ui::Color::clear());
    m_labelNameLabel->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    m_pageCtlBack->addSubview(m_labelNameLabel);

    m_labelContentName = std::make_shared<ui::Label>(ui::Rect());
    m_labelContentName->setFont(ui::Font::boldSystem(12));
    m_labelContentName->setTextColor(ui::Color::whiteColor());
    m_labelContentName->setBackgroundColor(ui::Color::clear());
    m_labelContentName->setTextAlignment(ui::TextAlignment::Left);
    m_pageCtlBack->addSubview(m_labelContentName);

    m_madeTitleFrame = m_labelNameLabel->frame();
    m_madeNameFrame = m_labelContentName->frame();
    m_madePageControlFrame = m_pageControl->frame();

    // The band and the dots draw over the pages.
    addSubview(m_scrollView);
    addSubview(m_pageCtlBack);
    addSubview(m_pageControl);
}

// The scroll view is shared and may outlive this object, so its plain delegate pointer is cleared
// here.
ZhuantiBanner::~ZhuantiBanner()
{
    m_timer.invalidate();
    m_firstPageJump.invalidate();
    m_scrollView->setDelegate(nullptr);
}

void ZhuantiBanner::initBillBordWithImageUrl(const std::vector<std::string>& imageUrls,
                                             const std::vector<std::string>& names,
                                             const std::vector<std::string>& contentUrls, int pageCtrlStyle,
                                             bool autoScroll, double interval, const fnd::Json& data, int from)
{
    const int n = (int)imageUrls.size();
    const double w = bounds().width(), h = bounds().height();
    if (from == 1)
        m_labelNameLabel->setFrame(ui::Rect(6, 7.5, 310, 20));
    // Stored even when the same pictures return early below, but a running timer keeps its old
    // interval until startTimer runs again.
    m_timeInterval = interval;
    if (n == 1)
        m_scrollView->setScrollEnabled(false);
    // The same pictures again: the banner goes on as it is.
    if (n == (int)m_imageUrlArray.size() && (n == 0 || imageUrls == m_imageUrlArray))
        return;

    if (data.isArray() && !data.empty()) {
        m_dataArray = data;
    } else {
        m_dataArray = fnd::Json::array();
        m_labelNameLabel->setHidden(false);
        // Placed from where they were made, so that a second set-up
        // without data does not move them further.
        m_labelContentName->setFrame(m_madeNameFrame.offsetBy(0, -8));
        // Only y goes back to the made position: in a banner 180 high the dots move from 168.5 to
        // 160.5, however often this runs. x and width stay as an earlier style left them, unless
        // style 2 or 3 sets them below.
        ui::Rect pc = m_pageControl->frame();
        m_pageControl->setFrame(ui::Rect(pc.x(), m_madePageControlFrame.y() - 8, pc.width(), pc.height()));
        m_pageCtlBack->setFrame(ui::Rect(0, h - 34, kBandWidth, kBandHeight));
    }

    for (auto& page : m_imageViewArray)
        if (page)
            page->removeFromSuperview();
    m_imageViewArray.clear();
    m_pImageNameList.clear();
    // Walks a copy of the subview list, because removing a view changes the list itself.
    for (auto& v : std::vector<ui::ViewPtr>(m_scrollView->subviews()))
        if (v->isKindOf<ui::Button>())
            v->removeFromSuperview();
    m_initType = 1;

    // For five items, style 2 makes the dots 9 * 5 + 9 = 54 wide and puts them at 320 - 54 - 5 =
    // 261; style 3 makes them 150 wide at 10. Other styles keep the frame they have.
    ui::Rect pc = m_pageControl->frame();
    double bandW = m_pageCtlBack->frame().width();
    if (pageCtrlStyle == 2)
        m_pageControl->setFrame(ui::Rect(bandW - (9 * n + 9) - 5, pc.y(), 9 * n + 9, pc.height()));
    else if (pageCtrlStyle == 3)
        m_pageControl->setFrame(ui::Rect(10, pc.y(), 25 * n + 25, pc.height()));
    m_pageCtlBack->setHidden(false);

    m_imageUrlArray = imageUrls;
    // Items A, B, C become C, A, B, C, A, so item i is on page i + 1 and pages 0 and n + 1 are the
    // copies.
    m_pImageNameList.push_back(fnd::itemAt(imageUrls, n - 1));
    m_pImageNameList.insert(m_pImageNameList.end(), imageUrls.begin(), imageUrls.end());
    m_pImageNameList.push_back(fnd::itemAt(imageUrls, 0));
    m_contentNameArray = names;
    m_contentUrlArray = contentUrls;
    kNumberOfPages = n + 2;

    // More than 3 pages means at least two items; a single one has nothing to move to. A timer
    // still running from an earlier set-up is not restarted.
    if (autoScroll && kNumberOfPages > 3 && !m_timer.isValid())
        startTimer();

    // Empty slots, one per page; loadScrollViewWithPage fills each when the strip first comes near
    // it.
    m_imageViewArray.assign(kNumberOfPages, nullptr);

    m_scrollView->setPagingEnabled(true);
    m_scrollView->setContentSize(ui::Size(w * kNumberOfPages, h));
    m_scrollView->showsHorizontalScrollIndicator = false;
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->scrollsToTop = false;
    m_scrollView->setDelegate(this);

    m_pageControl->setNumberOfPages(n);
    // Page 1 is the first item; page 0 would show the copy of the last. The lists and the page
    // count are filled before this move because scrollViewDidScroll reads them.
    m_scrollView->setContentOffset(ui::Point(w, 0), false);
    m_pageControl->setCurrentPage(0);
    if (auto d = delegate())
        d->OnSpecialBannerPageChange(0, *this);
    m_labelNameLabel->setText(m_dataArray[0]["title"].asText());
    m_labelContentName->setText(fnd::itemAt(m_contentNameArray, 0));

    // Page 2 is left to the first scroll, which loads the neighbours of the page it is on.
    loadScrollViewWithPage(0);
    loadScrollViewWithPage(1);
}

void ZhuantiBanner::setPageControlHide(bool hide)
{
    m_pageControl->setHidden(hide);
}

// With the scroll view's delegate cleared, the end of a swipe still under way can't start the
// timer again.
void ZhuantiBanner::destroy()
{
    m_scrollView->setDelegate(nullptr);
    m_delegate.reset();
    stopTimer();
}

ui::Button* ZhuantiBanner::pageView(int k) const
{
    return k >= 0 && k < (int)m_imageViewArray.size() ? m_imageViewArray[k].get() : nullptr;
}

// A button has an image view of its own, which is passed over; the picture is in the separate one
// that loadScrollViewWithPage added.
ui::ImageView* ZhuantiBanner::pageImageView(int k) const
{
    ui::Button* b = pageView(k);
    if (!b)
        return nullptr;
    for (auto& v : b->subviews())
        if (auto* iv = dynamic_cast<ui::ImageView*>(v.get()); iv && iv != b->imageView())
            return iv;
    return nullptr;
}

// A page counts as reached from its halfway point: at width 320, offset 479 gives page 1 and
// offset 480 gives page 2. Without a width the answer is 0, which avoids the division.
int ZhuantiBanner::nearestPage() const
{
    double w = m_scrollView->bounds().width();
    if (w <= 0)
        return 0;
    return (int)std::floor((m_scrollView->contentOffset().x - w / 2) / w) + 1;
}

// Can be called again for the same page: the button is made once and added only while it is not in
// the strip. Callers pass neighbours such as p - 1 and p + 1 unchecked and rely on the range test
// here.
void ZhuantiBanner::loadScrollViewWithPage(int page)
{
    if (page < 0 || page >= kNumberOfPages || page >= (int)m_imageViewArray.size())
        return;
    const ui::Rect r = m_scrollView->bounds();
    if (!m_imageViewArray[page]) {
        auto button = std::make_shared<ui::Button>(ui::Rect(0, 0, r.width(), r.height()));
        button->setContentMode(ui::ContentMode::ScaleAspectFill);
        button->setTag(page);
        button->setExclusiveTouch(true);
        button->setBackgroundColor(ui::Color::clear());
        // The banner owns the button, so a strong capture would form a cycle and neither would be
        // freed.
        std::weak_ptr<ui::View> weak = weak_from_this();
        button->addTarget(
            this,
            [weak](ui::Control&) {
                if (auto self = weak.lock())
                    static_cast<ZhuantiBanner*>(self.get())->imageViewTouched();
            },
            ui::TouchUpInside);
        auto image = std::make_shared<ui::ImageView>(ui::Rect(0, 0, r.width(), r.height()));
        // Touches must go through the picture to the button beneath, which handles the tap.
        image->setUserInteractionEnabled(false);
        image->setImageUrl(m_pImageNameList[page], ui::Image::named(kPlaceholderImage));
        button->addSubview(image);
        m_imageViewArray[page] = button;
    }
    auto& view = m_imageViewArray[page];
    if (view->superview() != m_scrollView.get()) {
        view->setFrame(ui::Rect(r.width() * page, 0, r.width(), r.height()));
        m_scrollView->addSubview(view);
    }
}

// Runs at every scroll step, so the delegate may hear the same index many times in a row. item
// must be within 0 to n - 1.
void ZhuantiBanner::showItem(int item)
{
    m_pageControl->setCurrentPage(item);
    if (auto d = delegate())
        d->OnSpecialBannerPageChange(m_pageControl->currentPage(), *this);
    m_labelNameLabel->setText(m_dataArray[item]["title"].asText());
    m_labelContentName->setText(fnd::itemAt(m_contentNameArray, item));
}

void ZhuantiBanner::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    // Without items there is no current item (and nothing to divide by).
    const int n = (int)m_imageUrlArray.size();
    const double w = scrollView.bounds().width();
    if (n == 0 || w <= 0)
        return;
    // The delegate may drop its last reference to the banner during showItem; this one lasts until
    // the method returns.
    ui::ViewPtr keep = weak_from_this().lock();
    int p = nearestPage();
    // Adding n before the second remainder keeps the result from going negative: with three items,
    // page 0 gives (-1 + 3) % 3 = 2, the last item, and page 4 gives 0, the first.
    showItem(((p - 1) % n + n) % n);
    double x = scrollView.contentOffset().x;
    // Both ends of the jump show the first item, so the picture does not change. The comparisons
    // are strict, so neither landing offset sets off another jump, and a strip resting exactly on
    // the last page stays there until the timer's delayed jump.
    if (x > w * (kNumberOfPages - 1))
        scrollView.setContentOffset(ui::Point(w, 0), false);
    else if (x < w)
        scrollView.setContentOffset(ui::Point(w * (kNumberOfPages - 1), 0), false);
    loadScrollViewWithPage(p - 1);
    loadScrollViewWithPage(p);
    loadScrollViewWithPage(p + 1);
}

// Puts the strip exactly on a page boundary after an animated move.
void ZhuantiBanner::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView)
{
    scrollView.setContentOffset(ui::Point(scrollView.bounds().width() * nearestPage(), 0), false);
}

// Covers the glide after a swipe; while a finger is down, timerFunc skips its ticks itself. The
// timer starts afresh when the glide ends, so the next move is a full interval away.
void ZhuantiBanner::scrollViewWillBeginDecelerating(ui::ScrollView&)
{
    stopTimer();
}

void ZhuantiBanner::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    // After a swipe the pages move on by themselves again, whatever the
    // set-up asked.
    startTimer();
}

// The index comes from the dots and not from the button's tag, which is a page number: a tap on
// the copy at page n + 1 reports item 0.
void ZhuantiBanner::imageViewTouched()
{
    if (m_imageUrlArray.empty())
        return;
    if (auto d = delegate()) {
        d->OnSpecialBannerTouched(nullptr);
        d->OnSpecialBannerTouchedByIndex(m_pageControl->currentPage(), *this);
    }
}

void ZhuantiBanner::startTimer()
{
    // One timer at a time: one left running would keep the banner alive
    // and ticking after destroy.
    stopTimer();
    auto self = std::static_pointer_cast<ZhuantiBanner>(weak_from_this().lock());
    if (!self)
        return; // made without make(): nothing could keep it alive
    // As the platform's timers do, an interval of 0 or less ticks every 0.1 ms.
    double interval = std::max(m_timeInterval, 0.0001);
    m_timer = fnd::RunLoop::main().scheduleRepeating(interval, [self] { self->timerFunc(); }, this);
}

void ZhuantiBanner::stopTimer()
{
    m_timer.invalidate();
    m_timer = fnd::Timer();
}

void ZhuantiBanner::timerFunc()
{
    // destroy below gives up the timer that holds the banner, so this reference keeps the object
    // valid until the method returns.
    ui::ViewPtr keep = shared_from_this();
    // Left behind by its owner: stop before telling anyone anything.
    if (!superview()) {
        destroy();
        removeFromSuperview();
        return;
    }
    ui::ScrollView& sv = *m_scrollView;
    // Skips this tick only; the timer goes on and tries again an interval later.
    if (m_imageUrlArray.empty() || sv.isDecelerating() || sv.isDragging() || sv.isTracking())
        return;
    int p = nearestPage();
    sv.setContentOffset(ui::Point(sv.bounds().width() * (p + 1), 0), true);
    // With three items there are 5 pages: a move from page 3 lands on page 4, the copy of the
    // first item, and the jump to page 1 follows after the animation's delay.
    if (p + 1 == kNumberOfPages - 1) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        // At most one jump is pending, and its weak capture does not prolong the banner's life.
        m_firstPageJump.invalidate();
        m_firstPageJump = fnd::RunLoop::main().postAfter(kFirstPageDelay, [weak] {
            if (auto self = weak.lock())
                static_cast<ZhuantiBanner*>(self.get())->setFisitPageAfterAnimatedCompleyed();
        });
    }
}

void ZhuantiBanner::setFisitPageAfterAnimatedCompleyed()
{
    m_scrollView->setContentOffset(ui::Point(m_scrollView->bounds().width(), 0), false);
}
