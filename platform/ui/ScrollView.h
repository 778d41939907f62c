#pragma once
// A view that shows part of a larger content: the content offset is the
// bounds' origin, so subviews placed in content coordinates move as it
// scrolls. A finger drags it through its own pan recognizer (content
// touches are cancelled once a drag begins); a release with speed
// decelerates on the run loop's clock, a paging view settles on a page,
// and an edge pulled past bounces back. The delegate hears every step:
// didScroll for each change of the offset, the drag's begin and end, and
// the deceleration's begin and end. The offset and the content size are
// observed as "contentOffset" and "contentSize".
#include <memory>

#include "foundation/RunLoop.h"
#include "ui/View.h"

namespace ui {

class ScrollView;
class PanGestureRecognizer;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // After every change of the offset (drags, deceleration steps, the
    // application's own setContentOffset).
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    // velocity: points per second of the offset; the deceleration ends at
    // *targetOffset, which the delegate may change.
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point* targetOffset) {}
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
    // After setContentOffset(..., true) and scrollRectToVisible(..., true).
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView& scrollView) {}
};

enum class ScrollIndicatorStyle { Default = 0, Black = 1, White = 2 };

class ScrollView : public View {
public:
    // An animated offset takes effect at once; its end is reported after this.
    static constexpr double kScrollAnimationDuration = 0.3;
    // Offset speed kept per millisecond while decelerating.
    static constexpr double kDecelerationNormal = 0.998;
    static constexpr double kDecelerationFast = 0.99;
    // Below this speed (points per second) a release does not decelerate.
    static constexpr double kMinimumFlingSpeed = 50;
    // A paging view moves one page on a release faster than this.
    static constexpr double kPagingFlingSpeed = 200;
    // Steps of a deceleration on the run loop.
    static constexpr double kFrameInterval = 1.0 / 60;
    // A release this long after the last move has no speed.
    static constexpr double kStaleMove = 0.1;
    // Time to settle on a page or to bounce back from an edge.
    static constexpr double kSettleDuration = 0.3;

    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;
    const char* className() const override { return "ScrollView"; }

    // --- offset and content
    Point contentOffset() const { return bounds().origin; }
    // At once: the observers and the delegate's didScroll hear it. During
    // a deceleration the motion goes on from the new offset; during a drag
    // the finger goes on moving it from there.
    void setContentOffset(Point offset);
    // Animated: the offset still takes effect at once (as animate does);
    // didEndScrollingAnimation follows after kScrollAnimationDuration.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size);
    const EdgeInsets& contentInset() const { return m_inset; }
    void setContentInset(const EdgeInsets& inset);
    EdgeInsets scrollIndicatorInsets;
    // The offsets the content rests between: from minus the top/left inset
    // to the content's far edge (plus inset) less the bounds, never less
    // than the first.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // The smallest move that shows rect (content coordinates), within the
    // resting offsets.
    void scrollRectToVisible(const Rect& rect, bool animated);
    // As a tap on the status bar: to the top when scrollsToTop and the
    // delegate agree (animated); whether it scrolled.
    bool scrollToTop();

    // --- behaviour
    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool on) { m_paging = on; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    // Off: no drags (the pan recognizer is disabled).
    void setScrollEnabled(bool on);
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool directionalLockEnabled = false;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    bool scrollsToTop = true;
    bool delaysContentTouches = true;
    bool canCancelContentTouches = true;
    ScrollIndicatorStyle indicatorStyle = ScrollIndicatorStyle::Default;
    // kDecelerationNormal or kDecelerationFast (or any rate in (0, 1)).
    double decelerationRate = kDecelerationNormal;
    // Times flashScrollIndicators was called (nothing is drawn).
    int indicatorFlashes = 0;
    void flashScrollIndicators() { indicatorFlashes++; }

    // --- state
    // A finger is down on the scroll view (it may not have moved yet).
    bool isTracking() const;
    // The finger has moved the content.
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }
    // Stops a deceleration or settle where it is (no didEndDecelerating).
    void stopScrolling();

    ScrollViewDelegate* delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes.
    virtual void setDelegate(ScrollViewDelegate* d) { m_delegate = d; }
    PanGestureRecognizer* panGestureRecognizer() const { return m_pan.get(); }

protected:
    // After every change of the offset, before the delegate hears it
    // (tables lay out their rows here).
    virtual void contentOffsetDidChange() {}
    // A finger's drag, its release (while the delegate hears of it, before
    // the bounce starts) or the slide after it is under way: an offset past
    // the content is the finger's to keep (a pull past the end is judged on
    // it) and the slide brings it back.
    bool isMovedByTouch() const { return m_dragging || m_releasing || m_decelerating; }

private:
    friend class ScrollPan;
    struct Motion;
    void setOffsetInternal(Point p);
    void panChanged();
    void touchBegan();
    void touchEndedWithoutDrag();
    void endDrag(Point velocity);
    // Where a release with this offset velocity comes to rest.
    Point restingTarget(Point velocity) const;
    Point clamped(Point p) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    void startMotion(Point to, double duration);
    void tick();
    void finishMotion(bool report);
    void endScrollAnimationLater();

    Size m_contentSize;
    EdgeInsets m_inset;
    bool m_paging = false;
    bool m_scrollEnabled = true;
    bool m_dragging = false;
    bool m_decelerating = false;
    bool m_releasing = false;
    Point m_dragStartOffset;
    Point m_lastTranslation;
    double m_lastMoveTime = 0;
    ScrollViewDelegate* m_delegate = nullptr;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    std::unique_ptr<Motion> m_motion;
    fnd::Timer m_tick;
    fnd::Timer m_animationEnd;
};

} // namespace ui
