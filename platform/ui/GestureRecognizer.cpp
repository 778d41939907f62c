/*
 * Turns touches into tap, swipe, pan and long-press gestures. The touch handlers measure travel in
 * window points from where the touch started and report each outcome through setState, which is
 * the gate: it can refuse a start, tells the window about an accepted one, then runs the actions.
 * Once a gesture has failed or ended, its handlers ignore further touches until resetAll puts the
 * state back to Possible. The long press also depends on a main run loop timer, which has to be
 * stopped whenever the press is decided some other way.
 */
#include "ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action, const void* target)
{
    if (action)
        m_targets.push_back({target, std::move(action)});
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(const void* target, Action action)
{
    m_targets.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target)
{
    // One target may have been added several times; all its entries go at once.
    std::erase_if(m_targets, [&](const Target& t) { return !target || t.target == target; });
}

void GestureRecognizer::setEnabled(bool on)
{
    m_enabled = on;
    // Only a continuous gesture can be under way here. One still in Possible keeps its state and
    // is refused later by the m_enabled test in setState.
    if (!on && (m_state == GestureState::Began || m_state == GestureState::Changed))
        setState(GestureState::Cancelled);
}

Point GestureRecognizer::locationInView(const View* view) const
{
    Point p = m_lastLocation;
    // With touches down, each adds its share to the mean: x of 100 and 200 gives 50 + 100 = 150.
    // With none, the stored last location stands in.
    if (!m_touches.empty()) {
        p = Point();
        for (Touch* t : m_touches) {
            Point q = t->locationInView(nullptr);
            p.x += q.x / (double)m_touches.size();
            p.y += q.y / (double)m_touches.size();
        }
    }
    if (!view)
        return p;
    return view->convertPointFrom(p, nullptr);
}

void GestureRecognizer::touchesCancelled(const Touches&, const Event*)
{
    // Listeners that saw the gesture begin are told it was cancelled; one that never began just
    // fails, which sends no action.
    if (m_state == GestureState::Began || m_state == GestureState::Changed)
        setState(GestureState::Cancelled);
    else if (m_state == GestureState::Possible)
        setState(GestureState::Failed);
}

void GestureRecognizer::setState(GestureState s)
{
    // Only leaving Possible for Began or Ended needs permission. Later moves such as Began to
    // Changed skip the checks, so the delegate is asked once per gesture.
    bool starting = m_state == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended);
    if (starting) {
        bool ok = m_enabled && (!m_delegate || m_delegate->gestureRecognizerShouldBegin(*this)) &&
                  (!m_window || m_window->mayRecognize(this));
        // A refusal writes the state directly and returns, so neither the window nor the actions
        // hear of it. Callers must therefore not assume that setState reached the state they asked
        // for.
        if (!ok) {
            m_state = GestureState::Failed;
            return;
        }
    }
    // The new state is stored before the window and the actions run, so both read the current
    // value from state().
    m_state = s;
    if (starting && m_window)
        m_window->afterRecognized(this);
    if (s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended ||
        (s == GestureState::Cancelled && !isDiscrete()))
        sendActions();
}

void GestureRecognizer::sendActions()
{
    auto self = weak_from_this().lock(); // an action may drop the last reference
    // Iterates over a copy, because an action may add or remove targets and so invalidate
    // iterators into m_targets. A target removed by an earlier action still gets this round.
    std::vector<Target> targets = m_targets;
    for (auto& t : targets)
        if (t.action)
            t.action(*this);
}

void GestureRecognizer::resetAll()
{
    // Assigned directly rather than through setState, so resetting sends no actions. The subclass
    // hook runs last, when the touches and window are already cleared.
    m_state = GestureState::Possible;
    m_touches.clear();
    m_window = nullptr;
    reset();
}

// --- tap

void TapGestureRecognizer::touchesMoved(const Touches& touches, const Event*)
{
    for (Touch* t : touches) {
        Point d = t->locationInView(nullptr) - startLocation();
        // The state test keeps a second far-off touch in the same batch from failing the gesture
        // again.
        if (std::hypot(d.x, d.y) > kSlop && state() == GestureState::Possible)
            setState(GestureState::Failed);
    }
}

void TapGestureRecognizer::touchesEnded(const Touches& touches, const Event*)
{
    if (state() != GestureState::Possible)
        return;
    for (Touch* t : touches) {
        Point d = t->locationInView(nullptr) - startLocation();
        // Checked again at lift, since the finger may come up further away than its last reported
        // move.
        if (std::hypot(d.x, d.y) > kSlop) {
            setState(GestureState::Failed);
            return;
        }
        // Every n-th tap of a series completes an n-tap gesture.
        if (t->tapCount() % std::max(1, numberOfTapsRequired) == 0) {
            setState(GestureState::Ended);
            return;
        }
    }
}

// --- swipe

bool SwipeGestureRecognizer::check()
{
    if (state() != GestureState::Possible || touches().empty())
        return false;
    // Only the first touch is measured, even when several are down.
    Point d = touches()[0]->locationInView(nullptr) - startLocation();
    struct Dir {
        unsigned bit;
        // Each row turns the travel into progress along its direction and drift across it, with y
        // growing downwards. For a right swipe, (60, 20) passes as 20 < 30, while (60, 40) drifts
        // too far.
        double along, across;
    } dirs[] = {{SwipeRight, d.x, d.y}, {SwipeLeft, -d.x, d.y}, {SwipeUp, -d.y, d.x}, {SwipeDown, d.y, d.x}};
    for (const Dir& dir : dirs)
        if ((direction & dir.bit) && dir.along >= kMinimumTravel && std::fabs(dir.across) < dir.along / 2) {
            setState(GestureState::Ended);
            return true;
        }
    return false;
}

void SwipeGestureRecognizer::touchesMoved(const Touches&, const Event*)
{
    check();
}

void SwipeGestureRecognizer::touchesEnded(const Touches&, const Event*)
{
    // The lift position gets one last chance to complete the swipe before it fails.
    if (!check() && state() == GestureState::Possible)
        setState(GestureState::Failed);
}

// --- pan

Point PanGestureRecognizer::translationInView(const View* view) const
{
    Point d = m_last - m_origin;
    if (!view)
        return d;
    // Converting both ends and subtracting cancels the view's position but keeps its scale and
    // rotation, as a distance needs.
    Point a = view->convertPointFrom(m_origin, nullptr), b = view->convertPointFrom(m_last, nullptr);
    return b - a;
}

void PanGestureRecognizer::setTranslation(Point t, const View* view)
{
    Point inWindow = t;
    if (view) {
        // Subtracting the converted zero point leaves a pure distance in window points.
        Point zero = view->convertPoint(Point(0, 0), nullptr);
        inWindow = view->convertPoint(t, nullptr) - zero;
    }
    // Moves the origin, not the finger: with m_last.x at 130, a translation of 0 puts the origin
    // at 130 and one of 30 puts it at 100.
    m_origin = m_last - inWindow;
}

Point PanGestureRecognizer::velocityInView(const View* view) const
{
    double dt = m_lastTime - m_previousTime;
    // Without elapsed time there is no speed to compute, and dividing would give infinity or NaN.
    if (dt <= 0)
        return Point();
    Point d = m_last - m_previous;
    if (view) {
        Point a = view->convertPointFrom(m_previous, nullptr), b = view->convertPointFrom(m_last, nullptr);
        d = b - a;
    }
    return {d.x / dt, d.y / dt};
}

void PanGestureRecognizer::touchesBegan(const Touches& touches, const Event* event)
{
    m_origin = m_previous = m_last = locationInView(nullptr);
    m_previousTime = m_lastTime = event ? event->timestamp : 0;
}

void PanGestureRecognizer::touchesMoved(const Touches& touches, const Event* event)
{
    if (state() == GestureState::Failed)
        return;
    // The old sample must be saved before m_last is overwritten, as velocity is the difference
    // between the two.
    m_previous = m_last;
    m_previousTime = m_lastTime;
    m_last = locationInView(nullptr);
    m_lastTime = event ? event->timestamp : m_lastTime;
    if (state() == GestureState::Possible) {
        Point d = m_last - m_origin;
        if (std::hypot(d.x, d.y) >= kMinimumDistance) {
            // The origin stays where the touch began, so the first translation reported already
            // includes the 10 or more points travelled.
            setState(GestureState::Began);
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Touches& touches, const Event* event)
{
    if (state() == GestureState::Began || state() == GestureState::Changed) {
        Point at = touches.empty() ? m_last : touches[0]->locationInView(nullptr);
        // A lift at the same spot adds no sample, so the velocity of the last move survives for
        // the Ended action.
        if (!(at == m_last)) {
            m_previous = m_last;
            m_previousTime = m_lastTime;
            m_last = at;
            m_lastTime = event ? event->timestamp : m_lastTime;
        }
        setState(GestureState::Ended);
    } else if (state() == GestureState::Possible) {
        setState(GestureState::Failed);
    }
}

void PanGestureRecognizer::reset()
{
    // Equal times make the velocity zero; the points stay, so the last translation can still be
    // read.
    m_previousTime = m_lastTime = 0;
}

// --- long press

LongPressGestureRecognizer::~LongPressGestureRecognizer()
{
    m_timer.invalidate();
}

void LongPressGestureRecognizer::touchesBegan(const Touches&, const Event*)
{
    // Another finger landing restarts the wait from zero.
    m_timer.invalidate();
    // The timer holds only a weak reference, so a pending press does not keep the recognizer
    // alive.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    m_timer = fnd::RunLoop::main().postAfter(minimumPressDuration, [weak] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        // The press may have failed or lost its touches before the timer fired, so both are
        // checked again.
        if (self && self->state() == GestureState::Possible && self->numberOfTouches() > 0)
            self->setState(GestureState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const Touches& touches, const Event*)
{
    if (state() == GestureState::Possible) {
        for (Touch* t : touches) {
            Point d = t->locationInView(nullptr) - startLocation();
            if (std::hypot(d.x, d.y) > allowableMovement) {
                m_timer.invalidate();
                setState(GestureState::Failed);
                return;
            }
        }
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        // Once the press has begun, movement is no longer limited by allowableMovement.
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const Touches&, const Event*)
{
    m_timer.invalidate();
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

void LongPressGestureRecognizer::reset()
{
    m_timer.invalidate();
}

} // namespace ui
