/*
 * Owns a tree of views on the screen: it shows the root controller, tracks the first responder and
 * turns touches into calls on gesture recognizers and views. touchDown fixes a touch's view and
 * recognizers in a TouchRecord, which touchMove and endTouch then serve, recognizers before the
 * view. mayRecognize and afterRecognized settle which gesture wins and when the view loses the
 * touch. tap, drag and longPress play touches through the same entry points. Callbacks can change
 * m_touches, so records are copied and looked up again around them.
 */
#include "ui/Window.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/GestureRecognizer.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

namespace ui {

namespace {

// A recognizer in any other state gets no more touch calls until touchDown resets it.
bool active(const GestureRecognizer& g)
{
    GestureState s = g.state();
    return s == GestureState::Possible || s == GestureState::Began || s == GestureState::Changed;
}

// One delegate's consent is enough; each is asked with its own recognizer first.
bool simultaneous(GestureRecognizer& a, GestureRecognizer& b)
{
    return (a.delegate() && a.delegate()->shouldRecognizeSimultaneously(a, b)) ||
           (b.delegate() && b.delegate()->shouldRecognizeSimultaneously(b, a));
}

double now()
{
    return fnd::currentClock().monotonic();
}

} // namespace

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame)
{
    m_window = this;
    m_screen = &Screen::main();
    // While hidden, setRootViewController puts off the controller's appearance calls;
    // makeKeyAndVisible makes them.
    setHidden(true);
    Application::shared().windowCreated(this);
}

// Recognizers are shared and may outlive the window, so their plain pointers to it and to its
// touches are cleared before the touches go.
Window::~Window()
{
    for (auto& [id, rec] : m_touches)
        for (auto& g : rec.recognizers)
            if (g->m_window == this) {
                g->m_touches.clear();
                g->m_window = nullptr;
            }
    m_touches.clear();
    Application::shared().windowDestroyed(this);
}

void Window::makeKeyAndVisible()
{
    setHidden(false);
    makeKey();
    if (m_root && !m_rootAppeared) {
        // Set before the calls, so a controller that calls makeKeyAndVisible again from them does
        // not appear twice.
        m_rootAppeared = true;
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

void Window::makeKey()
{
    Application::shared().setKeyWindow(this);
}

bool Window::isKeyWindow() const
{
    return Application::shared().keyWindow() == this;
}

// The old view leaves between the two halves of its disappearance. The new controller's view is
// loaded here, even in a hidden window.
void Window::setRootViewController(std::shared_ptr<ViewController> vc)
{
    if (vc == m_root)
        return;
    if (m_root) {
        if (m_rootAppeared)
            m_root->beginAppearanceTransition(false, false);
        // Without this test, view() would load a view just to remove it.
        if (m_root->isViewLoaded())
            m_root->view()->removeFromSuperview();
        if (m_rootAppeared)
            m_root->endAppearanceTransition();
    }
    m_root = std::move(vc);
    m_rootAppeared = false;
    if (!m_root)
        return;
    ViewPtr v = m_root->view();
    v->setFrame(bounds());
    addSubview(v);
    if (!isHidden()) {
        m_rootAppeared = true;
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

// Returns false when the present responder will not resign. The new one is stored before either is
// told, so a callback asking the window sees the change. A null v leaves no responder.
bool Window::setFirstResponder(View* v)
{
    if (m_firstResponder == v)
        return true;
    View* old = m_firstResponder;
    if (old && !old->canResignFirstResponder())
        return false;
    m_firstResponder = v;
    if (old)
        old->firstResponderChanged(false);
    if (v)
        v->firstResponderChanged(true);
    return true;
}

// Does not ask canResignFirstResponder, unlike setFirstResponder, and does nothing if v is not the
// responder.
void Window::clearFirstResponder(View* v)
{
    if (m_firstResponder != v)
        return;
    m_firstResponder = nullptr;
    v->firstResponderChanged(false);
}

// m_firstResponder is a plain pointer, so it is let go when its branch of the tree leaves.
void Window::viewLeaving(View* v)
{
    if (m_firstResponder && m_firstResponder->isDescendantOf(v))
        clearFirstResponder(m_firstResponder);
}

View* Window::hitTestWindow(Point p)
{
    Event e;
    e.timestamp = now();
    return hitTest(p, &e);
}

// Lists every touch still in m_touches by plain pointer; the event is good only while their
// records last.
Event Window::eventFor(Touch* t) const
{
    Event e;
    e.timestamp = t->timestamp();
    for (const auto& [id, r] : m_touches)
        e.allTouches.push_back(r.touch.get());
    return e;
}

// Returns the touch's id, or -1 when events are ignored, nothing is hit or exclusive touch forbids
// it.
int Window::touchDown(Point p)
{
    if (Application::shared().isIgnoringInteractionEvents())
        return -1;
    View* hit = hitTestWindow(p);
    if (!hit)
        return -1;
    ViewPtr hitPtr = hit->weak_from_this().lock();
    if (!hitPtr)
        return -1;
    // An exclusive view, on either side, refuses a second touch; with no other touch down the loop
    // is empty and it takes its own.
    for (const auto& [id, r] : m_touches)
        if (r.view->isExclusiveTouch() || hit->isExclusiveTouch())
            return -1;
    auto t = std::make_shared<Touch>();
    t->m_id = m_nextTouch++;
    t->m_phase = TouchPhase::Began;
    t->m_location = t->m_previous = p;
    t->m_view = hit;
    t->m_window = this;
    t->m_timestamp = now();
    Point d = p - m_lastTapPoint;
    // A tap close enough in time and place to the last one raises the count: 1, 2, 3. endTouch
    // zeroes the count after a drag, so the next touch starts at 1.
    bool series = m_lastTapCount > 0 && t->m_timestamp - m_lastTapTime <= kMultiTapInterval &&
                  std::hypot(d.x, d.y) <= kMultiTapDistance;
    t->m_tapCount = series ? m_lastTapCount + 1 : 1;

    TouchRecord rec;
    rec.touch = t;
    rec.view = hitPtr;
    rec.start = p;
    // Collects recognizers from the hit view up through its superviews. The hit view can turn down
    // those of its superviews, but not its own.
    for (View* v = hit; v; v = v->superview()) {
        for (const auto& g : v->gestureRecognizers()) {
            if (!g->isEnabled())
                continue;
            // Readies a recognizer whose last gesture is over; one still holding a touch is left
            // as it is.
            if (g->m_touches.empty() && g->state() != GestureState::Possible)
                g->resetAll();
            if (!active(*g))
                continue;
            if (v != hit && !hit->gestureRecognizerShouldBegin(*g))
                continue;
            if (g->delegate() && !g->delegate()->shouldReceiveTouch(*g, *t))
                continue;
            rec.recognizers.push_back(g);
        }
    }
    int id = t->m_id;
    // Stored before any callback, so that mayRecognize and afterRecognized can find this touch.
    m_touches[id] = rec;
    Event e = eventFor(t.get());
    Touches ts{t.get()};
    for (auto& g : rec.recognizers) {
        // The start is where the first finger landed; later fingers do not move it.
        if (g->m_touches.empty())
            g->m_start = p;
        g->m_window = this;
        g->m_touches.push_back(t.get());
        g->m_lastLocation = p;
        // Tested again, since a recognizer called earlier in this loop may have made this one
        // fail.
        if (active(*g))
            g->touchesBegan(ts, &e);
    }
    auto it = m_touches.find(id);
    if (it != m_touches.end() && !it->second.viewCancelled)
        hitPtr->touchesBegan(ts, &e);
    return id;
}

bool Window::touchMove(int id, Point p)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return false;
    TouchRecord rec = it->second; // callbacks may end the touch
    Touch* t = rec.touch.get();
    t->m_previous = t->m_location;
    t->m_location = p;
    t->m_phase = TouchPhase::Moved;
    t->m_timestamp = now();
    Event e = eventFor(t);
    Touches ts{t};
    for (auto& g : rec.recognizers)
        if (active(*g) && g->m_window == this) {
            g->m_lastLocation = p;
            g->touchesMoved(ts, &e);
        }
    it = m_touches.find(id);
    if (it != m_touches.end() && !it->second.viewCancelled)
        rec.view->touchesMoved(ts, &e);
    return true;
}

bool Window::touchUp(int id, Point p)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return false;
    // The finger's last stretch is reported as a move first. If that move ends the touch, endTouch
    // finds nothing to do.
    if (!(it->second.touch->m_location == p))
        touchMove(id, p);
    endTouch(id, false);
    return true;
}

bool Window::touchUp(int id)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return false;
    endTouch(id, false);
    return true;
}

bool Window::touchCancel(int id)
{
    if (m_touches.find(id) == m_touches.end())
        return false;
    endTouch(id, true);
    return true;
}

// Recognizers hear first, as one may take the touch from the view at the last moment. The record
// is erased at the end, so the event still lists this touch.
void Window::endTouch(int id, bool cancelled)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return;
    TouchRecord rec = it->second;
    Touch* t = rec.touch.get();
    t->m_phase = cancelled ? TouchPhase::Cancelled : TouchPhase::Ended;
    t->m_previous = t->m_location;
    t->m_timestamp = now();
    Event e = eventFor(t);
    Touches ts{t};
    for (auto& g : rec.recognizers)
        if (active(*g) && g->m_window == this) {
            if (cancelled)
                g->touchesCancelled(ts, &e);
            else
                g->touchesEnded(ts, &e);
        }
    it = m_touches.find(id);
    // A view already told of a cancel gets no second ending.
    bool viewCancelled = it == m_touches.end() || it->second.viewCancelled;
    if (!viewCancelled) {
        if (cancelled)
            rec.view->touchesCancelled(ts, &e);
        else
            rec.view->touchesEnded(ts, &e);
    }
    Point d = t->m_location - rec.start;
    // Compares start and end alone; a touch within kSlop can begin or continue a series of taps.
    if (!cancelled && std::hypot(d.x, d.y) <= TapGestureRecognizer::kSlop) {
        m_lastTapTime = t->m_timestamp;
        m_lastTapPoint = t->m_location;
        m_lastTapCount = t->m_tapCount;
    } else {
        m_lastTapCount = 0;
    }
    finishRecognizers(rec);
    m_touches.erase(id);
}

// Removes the touch from its recognizers and settles those with no finger left. With two fingers
// down, the first to lift leaves the state alone and the second closes the gesture.
void Window::finishRecognizers(TouchRecord& rec)
{
    for (auto& g : rec.recognizers) {
        if (g->m_window != this)
            continue;
        std::erase(g->m_touches, rec.touch.get());
        g->m_lastLocation = rec.touch->m_location;
        if (g->m_touches.empty()) {
            // A gesture still going when its last finger left is over.
            if (g->state() == GestureState::Began || g->state() == GestureState::Changed)
                g->setState(GestureState::Cancelled);
            else if (g->state() == GestureState::Possible)
                g->m_state = GestureState::Failed;
            g->m_window = nullptr;
        }
    }
}

// False while another recognizer on one of g's touches has a gesture going, unless a delegate
// allows both. Ended or failed ones do not block.
bool Window::mayRecognize(GestureRecognizer* g)
{
    for (auto& [id, rec] : m_touches) {
        if (std::find_if(rec.recognizers.begin(), rec.recognizers.end(),
                         [&](const auto& p) { return p.get() == g; }) == rec.recognizers.end())
            continue;
        for (auto& other : rec.recognizers)
            if (other.get() != g && (other->state() == GestureState::Began || other->state() == GestureState::Changed) &&
                !simultaneous(*g, *other))
                return false;
    }
    return true;
}

// Fails the undecided rivals on g's touches, then takes those touches from their views if g asks
// for it.
void Window::afterRecognized(GestureRecognizer* g)
{
    // The ids are gathered first, because a view told of a cancel may end touches while the loop
    // runs.
    std::vector<int> ids;
    for (auto& [id, rec] : m_touches)
        if (std::find_if(rec.recognizers.begin(), rec.recognizers.end(),
                         [&](const auto& p) { return p.get() == g; }) != rec.recognizers.end())
            ids.push_back(id);
    for (int id : ids) {
        auto it = m_touches.find(id);
        if (it == m_touches.end())
            continue;
        for (auto& other : it->second.recognizers)
            if (other.get() != g && other->state() == GestureState::Possible && !simultaneous(*g, *other))
                other->m_state = GestureState::Failed;
        if (g->cancelsTouchesInView() && !it->second.viewCancelled) {
            // Marked before the call, so a nested call cannot cancel the view twice.
            it->second.viewCancelled = true;
            TouchRecord rec = it->second;
            Event e = eventFor(rec.touch.get());
            rec.view->touchesCancelled(Touches{rec.touch.get()}, &e);
        }
    }
}

// Returns the view hit by the first tap, or null if that tap was not taken; a later refusal ends
// the series early.
ViewPtr Window::tap(Point p, int count)
{
    ViewPtr first;
    for (int i = 0; i < count; i++) {
        int id = touchDown(p);
        if (id < 0)
            return first;
        if (!first)
            first = m_touches[id].view;
        touchUp(id, p);
    }
    return first;
}

// From x 0 to 100 in 0.4 seconds and 4 steps, it waits 0.1 before each move, to 25, 50, 75 and
// 100. False when the touch is refused or ends on the way.
bool Window::drag(Point from, Point to, double seconds, int steps)
{
    int id = touchDown(from);
    if (id < 0)
        return false;
    // Keeps the divisions below away from zero.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; i++) {
        fnd::RunLoop::main().runFor(seconds / steps);
        double f = (double)i / steps;
        if (!touchMove(id, Point(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f)))
            return false;
    }
    return touchUp(id, to);
}

bool Window::longPress(Point p, double seconds)
{
    int id = touchDown(p);
    if (id < 0)
        return false;
    // The loop runs while the finger is down, so timers can fire; if a callback ends the touch
    // meanwhile, touchUp gives false.
    fnd::RunLoop::main().runFor(seconds);
    return touchUp(id, p);
}

} // namespace ui
