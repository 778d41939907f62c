/*
 * Turns a finger's drag into changes of the bounds' origin, and a release into a timed slide to a
 * resting offset. The pan recognizer feeds panChanged, which moves the offset step by step;
 * endDrag then picks a target through restingTarget and startMotion runs tick on the run loop
 * until finishMotion. Offset changes go through setOffsetInternal, so observers, the subclass hook
 * and the delegate hear them in that order. Delegate calls can change the offset, the edges or the
 * motion itself, so the code reads that state again after them and holds a reference to the view
 * meanwhile.
 */
#include "ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "ui/GestureRecognizer.h"

namespace ui {

namespace {

double now()
{
    return fnd::currentClock().monotonic();
}

// A vector of the superview's space in the view's own axes (a turned
// scroll view scrolls along its own axes).
Point intoAxes(const View& v, Point d)
{
    if (v.transform().isIdentity())
        return d;
    // Only the four matrix terms are applied, not the translation, because d is a direction and
    // has no position. Under a quarter turn a drag along the superview's x axis becomes one along
    // the view's y axis.
    Transform inv = v.transform().inverted();
    return {inv.a * d.x + inv.c * d.y, inv.b * d.x + inv.d * d.y};
}

} // namespace

// The scroll view's own drag recognizer. It fails at once when the finger
// moves along an axis the view cannot scroll, so that a recognizer further
// up (a swipe, an outer scroll view) gets the touch.
class ScrollPan : public PanGestureRecognizer {
public:
    ScrollPan()
    {
        addTarget(this, [](GestureRecognizer& g) {
            if (auto* s = dynamic_cast<ScrollView*>(g.view()))
                s->panChanged();
        });
    }
    const char* className() const override { return "ScrollViewPanGestureRecognizer"; }

    ScrollView* scroll() const { return dynamic_cast<ScrollView*>(view()); }

    void touchesBegan(const Touches& touches, const Event* event) override
    {
        PanGestureRecognizer::touchesBegan(touches, event);
        if (ScrollView* s = scroll())
            s->touchBegan();
    }

    void touchesMoved(const Touches& touches, const Event* event) override
    {
        ScrollView* s = scroll();
        if (!s)
            return;
        // Noted before the state is looked at, so panChanged can tell at release how long the
        // finger has been still.
        s->m_lastMoveTime = event ? event->timestamp : now();
        if (state() == GestureState::Possible) {
            // Both points are converted under the same offset, so it cancels out in the difference
            // and only the finger's path remains.
            Point a = s->convertPointFrom(startLocation(), nullptr);
            Point b = s->convertPointFrom(locationInView(nullptr), nullptr);
            Point d = b - a;
            if (std::hypot(d.x, d.y) >= kMinimumDistance) {
                // An exact diagonal counts as vertical.
                bool horizontal = std::fabs(d.x) > std::fabs(d.y);
                if (horizontal ? !s->canScrollHorizontally() : !s->canScrollVertically()) {
                    setState(GestureState::Failed);
                    return;
                }
            }
        }
        PanGestureRecognizer::touchesMoved(touches, event);
    }

    void touchesEnded(const Touches& touches, const Event* event) override
    {
        // Read before the base class handles the end of the touch, since that may change the
        // state.
        bool tap = state() == GestureState::Possible;
        PanGestureRecognizer::touchesEnded(touches, event);
        if (ScrollView* s = scroll(); s && tap)
            s->touchEndedWithoutDrag();
    }
};

// One slide from an offset to another. Start is on the clock of now() and duration is in seconds;
// tick divides by the duration, so it must be above zero.
struct ScrollView::Motion {
    Point from;
    Point to;
    double start = 0;
    double duration = 0;
};

ScrollView::ScrollView() : ScrollView(Rect()) {}

ScrollView::ScrollView(const Rect& frame) : View(frame)
{
    setClipsToBounds(true);
    m_pan = std::make_shared<ScrollPan>();
    addGestureRecognizer(m_pan);
}

ScrollView::~ScrollView()
{
    // The callbacks of both timers capture this, so none may be left to fire once the view is
    // gone.
    m_tick.invalidate();
    m_animationEnd.invalidate();
    fnd::RunLoop::main().cancelTarget(this);
}

// --- offset and content

void ScrollView::setOffsetInternal(Point p)
{
    Point old = contentOffset();
    if (old == p)
        return;
    ViewPtr keep = weak_from_this().lock(); // a delegate may drop the last reference
    // The bounds change first, so that whoever is told below already reads the new offset.
    setBounds(Rect(p, bounds().size));
    notifyObservers("contentOffset", old, p);
    contentOffsetDidChange();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset)
{
    Point d = offset - contentOffset();
    if (m_motion) {
        // A jump during a deceleration (a looping pager) carries the motion along.
        m_motion->from = m_motion->from + d;
        m_motion->to = m_motion->to + d;
    }
    // So does a jump during a drag: a fling pages on from where the drag
    // began, counted from the jumped-to copy.
    if (m_dragging)
        m_dragStartOffset = m_dragStartOffset + d;
    setOffsetInternal(offset);
}

void ScrollView::setContentOffset(Point offset, bool animated)
{
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    // This also drops the pending end report of an earlier animated call. When the offset is
    // already the wanted one, no new report is scheduled.
    stopScrolling();
    if (offset == contentOffset())
        return;
    setOffsetInternal(offset);
    endScrollAnimationLater();
}

void ScrollView::endScrollAnimationLater()
{
    // A second animated call within the delay replaces the first one's report, so the delegate
    // hears one end for the pair.
    m_animationEnd.invalidate();
    m_animationEnd = fnd::RunLoop::main().postAfter(
        kScrollAnimationDuration,
        [this] {
            ViewPtr keep = weak_from_this().lock();
            if (m_delegate)
                m_delegate->scrollViewDidEndScrollingAnimation(*this);
        },
        this);
}

void ScrollView::setContentSize(Size size)
{
    Size old = m_contentSize;
    if (old == size)
        return;
    m_contentSize = size;
    notifyObservers("contentSize", old, size);
}

void ScrollView::setContentInset(const EdgeInsets& inset)
{
    willAnimate("contentInset");
    EdgeInsets old = m_inset;
    m_inset = inset;
    if (!(old == inset))
        notifyObservers("contentInset", old, inset);
}

Point ScrollView::minimumContentOffset() const
{
    return {-m_inset.left, -m_inset.top};
}

Point ScrollView::maximumContentOffset() const
{
    Point lo = minimumContentOffset();
    Size b = bounds().size;
    // Content shorter than the bounds would put the far limit before the near one: height 300 in a
    // view of 480 gives -180, raised here to 0 when there are no insets. This keeps lo <= hi,
    // which std::clamp requires.
    return {std::max(lo.x, m_contentSize.width + m_inset.right - b.width),
            std::max(lo.y, m_contentSize.height + m_inset.bottom - b.height)};
}

Point ScrollView::clamped(Point p) const
{
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated)
{
    Rect visible = bounds().inset(m_inset);
    Point p = contentOffset();
    // The smaller of two distances keeps the near edge of an oversized rect in view. With 0 to 100
    // visible, a rect from 150 to 170 moves the offset by min(70, 150) = 70, while one from 150 to
    // 400 moves it by min(300, 150) = 150 and shows its start.
    if (rect.minX() < visible.minX())
        p.x -= visible.minX() - rect.minX();
    else if (rect.maxX() > visible.maxX())
        p.x += std::min(rect.maxX() - visible.maxX(), rect.minX() - visible.minX());
    if (rect.minY() < visible.minY())
        p.y -= visible.minY() - rect.minY();
    else if (rect.maxY() > visible.maxY())
        p.y += std::min(rect.maxY() - visible.maxY(), rect.minY() - visible.minY());
    setContentOffset(clamped(p), animated);
}

bool ScrollView::scrollToTop()
{
    // The delegate is not asked when scrollsToTop is off.
    if (!scrollsToTop || (m_delegate && !m_delegate->scrollViewShouldScrollToTop(*this)))
        return false;
    setContentOffset(Point(contentOffset().x, -m_inset.top), true);
    if (m_delegate)
        m_delegate->scrollViewDidScrollToTop(*this);
    return true;
}

void ScrollView::setScrollEnabled(bool on)
{
    m_scrollEnabled = on;
    m_pan->setEnabled(on);
}

bool ScrollView::canScrollHorizontally() const
{
    return alwaysBounceHorizontal || m_contentSize.width + m_inset.left + m_inset.right > bounds().width();
}

bool ScrollView::canScrollVertically() const
{
    return alwaysBounceVertical || m_contentSize.height + m_inset.top + m_inset.bottom > bounds().height();
}

bool ScrollView::isTracking() const
{
    return m_pan->numberOfTouches() > 0;
}

// --- drags

void ScrollView::touchBegan()
{
    // A finger on moving content stops it there.
    finishMotion(false);
    // A finger put down also drops the end report of an animated offset still waiting to be sent.
    m_animationEnd.invalidate();
}

void ScrollView::panChanged()
{
    ViewPtr keep = weak_from_this().lock();
    GestureState st = m_pan->state();
    if (st == GestureState::Began) {
        m_dragging = true;
        // Paging counts pages from this offset and the directional lock measures movement from it;
        // setContentOffset shifts it when the application jumps during the drag.
        m_dragStartOffset = contentOffset();
        m_lastTranslation = Point();
        if (m_delegate)
            m_delegate->scrollViewWillBeginDragging(*this);
    }
    if (st == GestureState::Began || st == GestureState::Changed) {
        if (!m_dragging)
            return;
        // Measured in the superview because this view's own coordinates shift with every change of
        // the offset.
        Point t = intoAxes(*this, m_pan->translationInView(superview()));
        // Applying just the part new since the last call lets an offset set by the application
        // during the drag stand.
        Point d = t - m_lastTranslation;
        m_lastTranslation = t;
        if (directionalLockEnabled) {
            // The lock drops the weaker axis as long as the content has not moved along it. Once
            // it has, both axes follow the finger until the drag ends.
            Point total = contentOffset() - m_dragStartOffset;
            if (std::fabs(t.x) > std::fabs(t.y) && total.y == 0)
                d.y = 0;
            else if (std::fabs(t.y) >= std::fabs(t.x) && total.x == 0)
                d.x = 0;
        }
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        // The offset runs against the finger: a drag of +20 from offset 100 gives 80. A step that
        // would end outside the limits is halved as a whole, so from offset 10 with a minimum of 0
        // a drag of +30 gives -5 rather than -20. Without bounces it stops at 0.
        auto axis = [&](double cur, double delta, double min, double max, bool can) {
            if (!can)
                return cur;
            double next = cur - delta;
            if (next < min || next > max) {
                if (!bounces)
                    return std::clamp(next, min, max);
                next = cur - delta / 2; // pulled past the edge: it follows at half speed
            }
            return next;
        };
        Point cur = contentOffset();
        setOffsetInternal(Point(axis(cur.x, d.x, lo.x, hi.x, canScrollHorizontally()),
                                axis(cur.y, d.y, lo.y, hi.y, canScrollVertically())));
        return;
    }
    if (st == GestureState::Ended) {
        Point v;
        if (now() - m_lastMoveTime <= kStaleMove) {
            Point fv = intoAxes(*this, m_pan->velocityInView(superview()));
            // The sign is turned because the offset moves against the finger; an axis that cannot
            // scroll gets no speed.
            v = Point(canScrollHorizontally() ? -fv.x : 0, canScrollVertically() ? -fv.y : 0);
        }
        endDrag(v);
    } else if (st == GestureState::Cancelled || st == GestureState::Failed) {
        endDrag(Point());
    }
}

Point ScrollView::restingTarget(Point v) const
{
    Point cur = contentOffset();
    double target[2] = {cur.x, cur.y};
    double speed[2] = {v.x, v.y};
    double start[2] = {m_dragStartOffset.x, m_dragStartOffset.y};
    double page[2] = {bounds().width(), bounds().height()};
    // Turns the share of speed kept per millisecond into a decay per second. For 0.998 it is about
    // 2.0, so a release at 1000 points per second travels about 500 points (speed / lambda); for
    // 0.99 it is about 10 and the travel about 100. The clamp keeps the logarithm finite and the
    // divisor above zero.
    double lambda = -std::log(std::clamp(decelerationRate, 0.5, 0.99999)) * 1000;
    for (int i = 0; i < 2; i++) {
        if (m_paging) {
            if (page[i] <= 0)
                continue;
            // A fast release goes one page on from where the drag began, however far the finger
            // went: with pages of 320, a start at 320 and speed 300 the target is 640. A slow one
            // takes the nearest page: offset 500 is 1.56 pages, which rounds to 2 and gives 640
            // too.
            double p;
            if (std::fabs(speed[i]) > kPagingFlingSpeed)
                p = std::round(start[i] / page[i]) + (speed[i] > 0 ? 1 : -1);
            else
                p = std::round(target[i] / page[i]);
            target[i] = p * page[i];
        } else if (std::fabs(speed[i]) > kMinimumFlingSpeed) {
            target[i] += speed[i] / lambda;
        }
    }
    return clamped(Point(target[0], target[1]));
}

void ScrollView::endDrag(Point velocity)
{
    // A pan that failed or was cancelled before it began has no drag to end.
    if (!m_dragging)
        return;
    ViewPtr keep = weak_from_this().lock();
    Point target = restingTarget(velocity);
    if (m_delegate)
        m_delegate->scrollViewWillEndDragging(*this, velocity, &target);
    // The delegate may have written a target outside the limits.
    target = clamped(target);
    m_dragging = false;
    Point cur = contentOffset();
    bool decelerate = !(target == cur);
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // A delegate that reloads here leaves the offset where the finger let
    // go; the content comes back by the motion below.
    m_releasing = true;
    if (m_delegate)
        m_delegate->scrollViewDidEndDragging(*this, decelerate);
    m_releasing = false;
    if (!decelerate) {
        // Content the delegate shortened under a still finger settles back.
        touchEndedWithoutDrag();
        return;
    }
    // The delegate may have moved the edges (a pull-to-refresh header
    // keeps itself in view with an inset): the content rests by the new ones.
    if (!(lo == minimumContentOffset()) || !(hi == maximumContentOffset()))
        target = restingTarget(velocity);
    // Read again, since the delegate may have moved the offset as well.
    cur = contentOffset();
    // With speed the content slows from it to rest (an ease-out whose start
    // speed is the release's); without, it settles in a fixed time.
    double duration = 0;
    double dist[2] = {std::fabs(target.x - cur.x), std::fabs(target.y - cur.y)};
    double speed[2] = {std::fabs(velocity.x), std::fabs(velocity.y)};
    for (int i = 0; i < 2; i++) {
        if (dist[i] <= 0)
            continue;
        bool flung = !m_paging && speed[i] > kMinimumFlingSpeed;
        // The curve in tick starts at 2 * distance / duration, so this duration makes the slide
        // begin at the release's speed: 500 points at 1000 per second take 1 second. Both axes
        // share one motion, so the longer time wins.
        duration = std::max(duration, flung ? 2 * dist[i] / speed[i] : kSettleDuration);
    }
    m_decelerating = true;
    if (m_delegate)
        m_delegate->scrollViewWillBeginDecelerating(*this);
    // The delegate may have called stopScrolling just above, which clears the flag, and then no
    // slide may start. The lower limit of one frame keeps the duration above zero for tick.
    if (m_decelerating)
        startMotion(target, std::clamp(duration, kFrameInterval, 3.0));
}

void ScrollView::touchEndedWithoutDrag()
{
    // A finger that stopped moving content off its rest lets it settle.
    Point cur = contentOffset();
    // With no speed, a paging view goes to the nearest page and others just come back inside the
    // limits. If the content already rests there, the delegate hears nothing.
    Point target = m_paging ? restingTarget(Point()) : clamped(cur);
    if (target == cur)
        return;
    ViewPtr keep = weak_from_this().lock();
    m_decelerating = true;
    if (m_delegate)
        m_delegate->scrollViewWillBeginDecelerating(*this);
    if (m_decelerating)
        startMotion(target, kSettleDuration);
}

// --- deceleration

void ScrollView::startMotion(Point to, double duration)
{
    m_tick.invalidate();
    m_motion = std::make_unique<Motion>(Motion{contentOffset(), to, now(), duration});
    m_tick = fnd::RunLoop::main().scheduleRepeating(kFrameInterval, [this] { tick(); }, this);
}

void ScrollView::tick()
{
    if (!m_motion) {
        m_tick.invalidate();
        return;
    }
    ViewPtr keep = weak_from_this().lock();
    // Content that changed under the slide (rows gone) moves its end point
    // inside it; from where it is the slide settles there.
    Point end = clamped(m_motion->to);
    if (!(end == m_motion->to))
        *m_motion = Motion{contentOffset(), end, now(), kSettleDuration};
    // Progress comes from the clock and not from a count of ticks, so a late tick jumps ahead
    // instead of lengthening the slide. Halfway through the time, f is 0.75.
    double u = std::clamp((now() - m_motion->start) / m_motion->duration, 0.0, 1.0);
    double f = 1 - (1 - u) * (1 - u);
    // Copied because the delegate, called from setOffsetInternal, may end the motion and free it.
    Point from = m_motion->from, to = m_motion->to;
    // The last step uses the target itself, so rounding cannot leave the content a fraction off
    // its rest.
    setOffsetInternal(u >= 1 ? to : Point(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f));
    if (u >= 1 && m_motion)
        finishMotion(true);
}

void ScrollView::finishMotion(bool report)
{
    m_tick.invalidate();
    m_motion.reset();
    if (!m_decelerating)
        return;
    // Cleared before the delegate is told, so that isDecelerating is already false there and the
    // end is reported once.
    m_decelerating = false;
    if (report && m_delegate) {
        ViewPtr keep = weak_from_this().lock();
        m_delegate->scrollViewDidEndDecelerating(*this);
    }
}

void ScrollView::stopScrolling()
{
    finishMotion(false);
    m_animationEnd.invalidate();
}

} // namespace ui
