/*
 * Keeps a tree of rectangles consistent while geometry, appearance and parentage change, and maps
 * points, touches and focus through it. Geometry setters let an open animation block join first,
 * then mark the damaged area before and after a change, so both the old and the new place are
 * redrawn. A new size or a new subview marks the view for layout and queues it; one run-loop task
 * then walks each affected tree from its root. A change of parent goes through insertAt or
 * removeFromSuperview, which update child list, superview and window in a fixed order around the
 * hooks.
 */
#include "ui/View.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <unordered_set>

#include "AnimationInternal.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "ui/Damage.h"
#include "ui/GestureRecognizer.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {

namespace {

// Views marked by setNeedsLayout, laid out together on the next turn.
std::vector<std::weak_ptr<View>>& pendingLayout()
{
    static auto* v = new std::vector<std::weak_ptr<View>>();
    return *v;
}
bool g_layoutPosted = false;

// Each tree with a marked view is walked once a turn: the walk lays out
// every marked view in it (one walk per marked view made a turn quadratic).
// A view marked again during the walks is on the next turn's list.
void runPendingLayout()
{
    // Flag and list are both reset before any layout runs, so a setNeedsLayout made during the
    // walks posts a new turn instead of growing the vector being iterated.
    g_layoutPosted = false;
    std::vector<std::weak_ptr<View>> pending;
    pending.swap(pendingLayout());
    std::unordered_set<View*> walked;
    for (auto& w : pending) {
        ViewPtr v = w.lock();
        if (!v || !v->needsLayout())
            continue;
        View* root = v->rootView();
        if (!walked.insert(root).second) {
            v->setNeedsLayout(); // moved into a walked tree: next turn
            continue;
        }
        ViewPtr keep = root->weak_from_this().lock();
        root->layoutIfNeeded();
    }
}

// One axis of autoresizing: margin before, size, margin after; the flexible
// parts share the change in proportion to their sizes (equally when all are 0).
void resizeAxis(double* pos, double* size, double oldSuper, double newSuper, bool flexBefore, bool flexSize,
                bool flexAfter)
{
    double delta = newSuper - oldSuper;
    if (delta == 0 || (!flexBefore && !flexSize && !flexAfter))
        return;
    // With oldSuper 100, newSuper 180, pos 20 and size 60 the parts are 20, 60 and 20. If size and
    // the after margin are flexible, the change of 80 is split 60 to 20: size becomes 120, the
    // after margin 40, and pos stays 20.
    double parts[3] = {*pos, *size, oldSuper - *pos - *size};
    bool flex[3] = {flexBefore, flexSize, flexAfter};
    double total = 0;
    int count = 0;
    for (int i = 0; i < 3; i++)
        if (flex[i]) {
            // A view that overhangs its superview has a negative margin; it counts as 0 and takes
            // no share while another flexible part is positive.
            total += std::max(0.0, parts[i]);
            count++;
        }
    double share[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++)
        if (flex[i])
            share[i] = total > 0 ? delta * std::max(0.0, parts[i]) / total : delta / count;
    *pos += share[0];
    *size += share[1];
}

} // namespace

View::View() : View(Rect()) {}

View::View(const Rect& frame)
{
    m_center = frame.center();
    m_bounds = Rect(0, 0, frame.width(), frame.height());
}

View::~View()
{
    for (auto& g : m_gestures)
        g->m_view = nullptr;
    // The window may be the view going away: no calls into it from here.
    for (auto& s : m_subviews) {
        s->m_superview = nullptr;
        s->forgetWindow();
    }
}

Rect View::frame() const
{
    // The rectangle is laid around the origin so the transform acts about the centre. Bounds of
    // 100 by 40 at centre (200, 100), turned a quarter, give a 40 by 100 frame at (180, 50).
    Rect local(-m_bounds.width() / 2, -m_bounds.height() / 2, m_bounds.width(), m_bounds.height());
    Rect r = m_transform.isIdentity() ? local : m_transform.apply(local);
    return r.offsetBy(m_center.x, m_center.y);
}

void View::setFrame(const Rect& f)
{
    willAnimate("position");
    willAnimate("bounds");
    Size old = m_bounds.size;
    Size size = f.size;
    if (!m_transform.isIdentity()) {
        double a = std::fabs(m_transform.a), b = std::fabs(m_transform.b), c = std::fabs(m_transform.c),
               d = std::fabs(m_transform.d);
        // With absolute factors, the transformed box of w by h measures a*w + c*h by b*w + d*h;
        // this solves the two equations for w and h. A quarter turn has a = d = 0 and b = c = 1,
        // so det is -1 and a 40 by 100 frame gives bounds of 100 by 40. At 45 degrees det is 0:
        // the box is a square for any w and h, so the old size stays.
        double det = a * d - c * b;
        if (std::fabs(det) > 1e-9)
            size = Size((f.width() * d - c * f.height()) / det, (a * f.height() - b * f.width()) / det);
        else
            size = old;
    }
    bool moves = !(f.center() == m_center) || !(size == old);
    if (moves)
        damage::markView(*this);
    m_center = f.center();
    m_bounds.size = size;
    // Called once the new centre and size are in place, because autoresizing reads m_bounds.size
    // and the subviews' own setFrame calls carry the change further down.
    if (!(old == size))
        boundsSizeChanged(old);
    if (moves)
        damage::markView(*this);
}

void View::setBounds(const Rect& b)
{
    // The centre stays put, so a width going from 100 to 140 moves the left edge 20 to the left.
    willAnimate("bounds");
    Size old = m_bounds.size;
    bool moves = !(b == m_bounds);
    if (moves)
        damage::markView(*this);
    m_bounds = b;
    if (!(old == b.size))
        boundsSizeChanged(old);
    if (moves)
        damage::markView(*this);
}

void View::setCenter(Point c)
{
    willAnimate("position");
    if (c == m_center)
        return;
    damage::markView(*this);
    m_center = c;
    damage::markView(*this);
}

void View::setTransform(const Transform& t)
{
    willAnimate("transform");
    if (t == m_transform)
        return;
    damage::markView(*this);
    m_transform = t;
    damage::markView(*this);
}

void View::boundsSizeChanged(Size oldSize)
{
    setNeedsLayout();
    // Iterates over a copy: setFrame is virtual and an override may change m_subviews.
    if (m_autoresizesSubviews)
        for (auto& s : std::vector<ViewPtr>(m_subviews))
            s->applyAutoresizing(oldSize, m_bounds.size);
}

void View::applyAutoresizing(Size oldSuper, Size newSuper)
{
    unsigned m = m_autoresizing;
    if (m == AutoresizingNone)
        return;
    Rect f = frame();
    double x = f.x(), y = f.y(), w = f.width(), h = f.height();
    resizeAxis(&x, &w, oldSuper.width, newSuper.width, m & FlexibleLeftMargin, m & FlexibleWidth,
               m & FlexibleRightMargin);
    resizeAxis(&y, &h, oldSuper.height, newSuper.height, m & FlexibleTopMargin, m & FlexibleHeight,
               m & FlexibleBottomMargin);
    setFrame(Rect(x, y, w, h));
}

void View::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    damage::markView(*this); // while it shows (hiding)
    m_hidden = hidden;
    damage::markView(*this); // once it shows (showing)
}

void View::setAlpha(double alpha)
{
    willAnimate("opacity");
    double old = m_alpha;
    if (std::clamp(alpha, 0.0, 1.0) != old)
        damage::markView(*this);
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    if (m_alpha != old)
        damage::markView(*this);
    // Observers are called on each assignment, changed or not, with the clamped value. Their key
    // is "alpha", while the animation record is kept under "opacity".
    notifyObservers("alpha", old, m_alpha);
}

void View::setBackgroundColor(const Color& c)
{
    willAnimate("backgroundColor");
    if (c == m_background)
        return;
    m_background = c;
    damage::markContent(*this);
}

void View::setClipsToBounds(bool clip)
{
    if (clip == m_clips)
        return;
    damage::markView(*this); // the larger of the two: not clipping
    m_clips = clip;
    damage::markView(*this);
}

void View::setContentMode(ContentMode m)
{
    if (m == m_contentMode)
        return;
    m_contentMode = m;
    damage::markContent(*this);
}

void View::setTintColor(const Color& c)
{
    m_tint = c;
    damage::markView(*this); // subviews draw with it too
}

void View::setNeedsDisplay()
{
    m_displayCount++;
    damage::markContent(*this);
}

Color View::tintColor() const
{
    if (m_tint)
        return *m_tint;
    if (m_superview)
        return m_superview->tintColor();
    return Color::rgba(0, 122 / 255.0, 1);
}

View* View::viewWithTag(int tag)
{
    if (m_tag == tag)
        return this;
    for (auto& s : m_subviews)
        if (View* v = s->viewWithTag(tag))
            return v;
    return nullptr;
}

// --- hierarchy

void View::addSubview(const ViewPtr& view)
{
    insertAt(view, m_subviews.size());
}

void View::insertSubview(const ViewPtr& view, size_t index)
{
    insertAt(view, index);
}

void View::insertSubviewAbove(const ViewPtr& view, const View* sibling)
{
    for (size_t i = 0; i < m_subviews.size(); i++)
        if (m_subviews[i].get() == sibling) {
            insertAt(view, i + 1);
            return;
        }
    addSubview(view);
}

void View::insertSubviewBelow(const ViewPtr& view, const View* sibling)
{
    for (size_t i = 0; i < m_subviews.size(); i++)
        if (m_subviews[i].get() == sibling) {
            insertAt(view, i);
            return;
        }
    insertAt(view, 0);
}

void View::insertAt(const ViewPtr& view, size_t index)
{
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return; // a view cannot hold itself or an ancestor
    ViewPtr keep = view;
    View* old = view->m_superview;
    if (old == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        size_t at = (size_t)(it - m_subviews.begin());
        m_subviews.erase(it);
        // Taking the view out moved the later ones down. In [A, B, C], A placed above C comes with
        // index 3; after the erase that is 2, giving [B, C, A]. No hooks run under the same
        // parent.
        if (index > at)
            index--;
        m_subviews.insert(m_subviews.begin() + (long)std::min(index, m_subviews.size()), keep);
        damage::markView(*view);
        return;
    }
    view->willMoveToSuperview(this);
    if (old) {
        // Marked while still attached, so the area it leaves is the one redrawn.
        damage::markView(*view);
        old->detach(view.get());
    }
    m_subviews.insert(m_subviews.begin() + (long)std::min(index, m_subviews.size()), keep);
    view->m_superview = this;
    // detach left m_window alone, so this compares the old window with the new: a move within one
    // window reports no window change. The superview is already set when didMoveToWindow runs.
    view->moveToWindow(m_window);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    damage::markView(*view);
    setNeedsLayout();
}

void View::detach(const View* child)
{
    // Runs while the child is still in the list. Its superview and window pointers are left to the
    // caller.
    willRemoveSubview(const_cast<View*>(child));
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const ViewPtr& p) { return p.get() == child; });
    if (it != m_subviews.end())
        m_subviews.erase(it);
}

void View::removeFromSuperview()
{
    View* sup = m_superview;
    if (!sup)
        return;
    ViewPtr keep = shared_from_this();
    willMoveToSuperview(nullptr);
    damage::markView(*this);
    sup->detach(this);
    m_superview = nullptr;
    moveToWindow(nullptr);
    didMoveToSuperview();
}

void View::bringSubviewToFront(const View* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const ViewPtr& p) { return p.get() == view; });
    if (it == m_subviews.end())
        return;
    ViewPtr v = *it;
    m_subviews.erase(it);
    m_subviews.push_back(v);
    damage::markView(*v);
}

void View::sendSubviewToBack(const View* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const ViewPtr& p) { return p.get() == view; });
    if (it == m_subviews.end())
        return;
    ViewPtr v = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), v);
    damage::markView(*v);
}

void View::exchangeSubviews(size_t a, size_t b)
{
    if (a < m_subviews.size() && b < m_subviews.size() && a != b) {
        std::swap(m_subviews[a], m_subviews[b]);
        damage::markView(*m_subviews[a]);
        damage::markView(*m_subviews[b]);
    }
}

bool View::isDescendantOf(const View* view) const
{
    for (const View* v = this; v; v = v->m_superview)
        if (v == view)
            return true;
    return false;
}

Window* View::window() const
{
    return m_window;
}

View* View::rootView()
{
    View* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return v;
}

void View::setWindowRecursively(Window* w)
{
    // A Window inside the tree stays its own window, and the views below it belong to it rather
    // than to w.
    auto* self = dynamic_cast<Window*>(this);
    Window* target = self ? self : w;
    if (m_window && m_window != target)
        m_window->viewLeaving(this);
    m_window = target;
    for (auto& s : m_subviews)
        s->setWindowRecursively(target);
}

void View::forgetWindow()
{
    // Clears pointers only, with no viewLeaving and no hooks, for a subtree whose superview is
    // being destroyed.
    m_window = nullptr;
    for (auto& s : m_subviews)
        s->forgetWindow();
}

void View::moveToWindow(Window* w)
{
    if (m_window == w)
        return;
    setWindowRecursively(w);
    // Pointers are set throughout the subtree before the first hook, so a hook sees one consistent
    // tree. The list grows as it is read, which reports parents before their children.
    std::vector<View*> all{this};
    for (size_t i = 0; i < all.size(); i++)
        for (auto& s : all[i]->m_subviews)
            all.push_back(s.get());
    for (View* v : all)
        v->didMoveToWindow();
}

// --- layout

void View::setNeedsLayout()
{
    m_needsLayout = true;
    std::weak_ptr<View> self = weak_from_this();
    if (self.expired())
        return; // still being made; its first layout comes with its tree's
    // Queued even when already marked, as a mark set during construction has no queue entry.
    // runPendingLayout skips the duplicates.
    pendingLayout().push_back(self);
    if (!g_layoutPosted) {
        g_layoutPosted = true;
        fnd::RunLoop::main().post(runPendingLayout);
    }
}

void View::layoutIfNeeded()
{
    layoutTree();
}

void View::layoutTree()
{
    if (m_needsLayout) {
        // Cleared before the call, so a mark made from inside layoutSubviews survives for the next
        // turn.
        m_needsLayout = false;
        layoutSubviews();
        // What a layout changes shows through setters; a view that draws
        // its own content may also have worked out how to draw it anew.
        if (typeid(*this) != typeid(View) && !dynamic_cast<Window*>(this))
            damage::markContent(*this);
    }
    // Unmarked views are walked too, since a marked one may lie below. Parents go first, so a
    // subview resized by its parent's layout is laid out in the same walk.
    for (auto& s : std::vector<ViewPtr>(m_subviews))
        s->layoutTree();
}

void View::sizeToFit()
{
    Size s = sizeThatFits(m_bounds.size);
    // An untransformed view keeps its top left corner; a transformed one keeps its centre, because
    // its frame is a bounding box and not the size that fits.
    if (m_transform.isIdentity()) {
        Rect f = frame();
        setFrame(Rect(f.origin, s));
    } else {
        setBounds(Rect(m_bounds.origin, s));
    }
}

// --- coordinates

Point View::pointFromSuperview(Point p) const
{
    // With centre (150, 100) and bounds 100 by 40 from (0, 30), superview point (110, 90) lies
    // (-40, -10) from the centre and becomes (10, 40). pointInSuperview runs the same steps
    // backwards.
    Point q(p.x - m_center.x, p.y - m_center.y);
    if (!m_transform.isIdentity())
        q = m_transform.inverted().apply(q);
    return {q.x + m_bounds.width() / 2 + m_bounds.x(), q.y + m_bounds.height() / 2 + m_bounds.y()};
}

Point View::pointInSuperview(Point p) const
{
    Point q(p.x - m_bounds.x() - m_bounds.width() / 2, p.y - m_bounds.y() - m_bounds.height() / 2);
    if (!m_transform.isIdentity())
        q = m_transform.apply(q);
    return {q.x + m_center.x, q.y + m_center.y};
}

Point View::convertPoint(Point p, const View* to) const
{
    // Climbs to the root, then goes down to the target. The root's own centre and transform are
    // not applied, so a null target yields root coordinates. Both views have to share a root for
    // the result to mean anything.
    for (const View* v = this; v->m_superview; v = v->m_superview)
        p = v->pointInSuperview(p);
    if (!to)
        return p;
    std::vector<const View*> chain;
    for (const View* v = to; v->m_superview; v = v->m_superview)
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->pointFromSuperview(p);
    return p;
}

Point View::convertPointFrom(Point p, const View* from) const
{
    if (from)
        return from->convertPoint(p, this);
    std::vector<const View*> chain;
    for (const View* v = this; v->m_superview; v = v->m_superview)
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->pointFromSuperview(p);
    return p;
}

Rect View::convertRect(const Rect& r, const View* to) const
{
    return convertCorners(r, [&](Point p) { return convertPoint(p, to); });
}

Rect View::convertRectFrom(const Rect& r, const View* from) const
{
    return convertCorners(r, [&](Point p) { return convertPointFrom(p, from); });
}

// --- touches

View* View::hitTest(Point p, const Event* event)
{
    if (m_hidden || !m_interaction || m_alpha < 0.01)
        return nullptr;
    // Tested before the subviews, so one that sticks out of these bounds gets no touch there,
    // clipped or not.
    if (!pointInside(p, event))
        return nullptr;
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        const ViewPtr& s = *it;
        if (View* v = s->hitTest(s->pointFromSuperview(p), event))
            return v;
    }
    return this;
}

bool View::pointInside(Point p, const Event*) const
{
    return m_bounds.contains(p);
}

Responder* View::nextResponder() const
{
    // The controller comes between the view and its superview; ViewController::nextResponder then
    // goes on to that superview.
    if (m_controller)
        return m_controller;
    return m_superview;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g)
{
    if (!g)
        return;
    // A recognizer has one view; leaving the former one also resets it.
    if (g->m_view && g->m_view != this)
        g->m_view->removeGestureRecognizer(g.get());
    if (std::find(m_gestures.begin(), m_gestures.end(), g) == m_gestures.end())
        m_gestures.push_back(g);
    g->m_view = this;
}

void View::removeGestureRecognizer(const GestureRecognizer* g)
{
    auto it = std::find_if(m_gestures.begin(), m_gestures.end(),
                           [&](const std::shared_ptr<GestureRecognizer>& p) { return p.get() == g; });
    if (it == m_gestures.end())
        return;
    // Taken off in the middle of a gesture (its screen closed under a
    // finger), it hears nothing more of those touches: its owner may be gone.
    (*it)->resetAll();
    (*it)->m_view = nullptr;
    m_gestures.erase(it);
}

// --- first responder

bool View::isFirstResponder() const
{
    return m_window && m_window->firstResponder() == this;
}

bool View::becomeFirstResponder()
{
    if (!canBecomeFirstResponder() || !m_window)
        return false;
    return m_window->setFirstResponder(this);
}

bool View::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    if (!canResignFirstResponder())
        return false;
    m_window->clearFirstResponder(this);
    return true;
}

bool View::endEditing(bool force)
{
    if (!m_window)
        return false;
    View* fr = m_window->firstResponder();
    if (!fr || !fr->isDescendantOf(this))
        return false;
    // Force skips canResignFirstResponder, so a view that would refuse loses focus anyway.
    if (force) {
        m_window->clearFirstResponder(fr);
        return true;
    }
    return fr->resignFirstResponder();
}

// --- observers

void View::addObserver(const void* observer, const std::string& key, PropertyObserver fn)
{
    // The serial identifies one registration, so notifyObservers can find it again after the
    // vector has shifted.
    m_observers.push_back(ObserverEntry{observer, key, std::move(fn), ++m_observerSerial});
}

bool View::removeObserver(const void* observer, const std::string& key)
{
    auto it = std::find_if(m_observers.begin(), m_observers.end(),
                           [&](const ObserverEntry& e) { return e.observer == observer && e.key == key; });
    if (it == m_observers.end())
        return false;
    m_observers.erase(it);
    return true;
}

void View::removeObserver(const void* observer)
{
    std::erase_if(m_observers, [&](const ObserverEntry& e) { return e.observer == observer; });
}

size_t View::observerCount(const std::string& key) const
{
    return (size_t)std::count_if(m_observers.begin(), m_observers.end(),
                                 [&](const ObserverEntry& e) { return e.key == key; });
}

void View::notifyObservers(const std::string& key, const PropertyValue& oldValue, const PropertyValue& newValue)
{
    if (m_observers.empty())
        return;
    // Ids are gathered first: callbacks may add or remove entries, and an observer added meanwhile
    // is not told of this change.
    std::vector<uint64_t> ids;
    for (const auto& e : m_observers)
        if (e.key == key)
            ids.push_back(e.id);
    if (ids.empty())
        return;
    // A callback may release the view. weak_from_this also works for a view not held by a
    // shared_ptr, where shared_from_this would throw.
    ViewPtr keep = weak_from_this().lock();
    PropertyChange change{key, oldValue, newValue};
    for (uint64_t id : ids) {
        // An observer removed by an earlier one is not called.
        auto it = std::find_if(m_observers.begin(), m_observers.end(), [&](const ObserverEntry& e) { return e.id == id; });
        if (it == m_observers.end())
            continue;
        // Copied, because the callback may remove its own entry while it is running.
        PropertyObserver fn = it->fn;
        fn(*this, change);
    }
}

// --- animations

void View::willAnimate(const std::string& key)
{
    // When no record comes back the earlier one stays, so lastAnimation still reports the last
    // animated change.
    if (auto rec = animation_internal::joinCurrentBlock(this, key))
        m_animationRecords[key] = *rec;
}

std::optional<AnimationRecord> View::lastAnimation(const std::string& key) const
{
    auto it = m_animationRecords.find(key);
    if (it == m_animationRecords.end())
        return std::nullopt;
    return it->second;
}

bool View::isAnimating(const std::string& key) const
{
    auto rec = lastAnimation(key);
    // The record outlives the animation, so the clock decides. Start 10, delay 0.5 and duration
    // 0.3 end at 10.8: true before that, delay included, false from then on.
    return rec && rec->end() > fnd::currentClock().monotonic();
}

} // namespace ui
