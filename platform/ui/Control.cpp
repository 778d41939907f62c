/*
 * Turns touches into control events and keeps the enabled, selected and highlighted flags. Each
 * touch handler updates whether the finger is inside, drives the tracking hooks and the highlight,
 * and then sends the matching events to registered actions. A change to a flag asks for a redraw
 * and calls stateDidChange, where a subclass can react.
 */
#include "ui/Control.h"

#include <algorithm>

#include "ui/GestureRecognizer.h"

namespace ui {

void Control::addTarget(const void* target, Action action, unsigned events)
{
    m_actions.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events)
{
    // A null target matches every registration. Only the given events are cleared: one made for
    // TouchDown and TouchUpInside stays for TouchUpInside when TouchDown is removed.
    for (auto& r : m_actions)
        if (!target || r.target == target)
            r.events &= ~events;
    std::erase_if(m_actions, [](const Registration& r) { return r.events == 0; });
}

size_t Control::actionCount(unsigned events) const
{
    return (size_t)std::count_if(m_actions.begin(), m_actions.end(),
                                 [&](const Registration& r) { return (r.events & events) != 0; });
}

void Control::sendActions(unsigned events)
{
    ViewPtr keep = weak_from_this().lock(); // an action may remove this control
    // Actions may add or remove targets, which would upset a loop over the live list. A target
    // removed during this pass can therefore still be called in it. An action runs once even if
    // several of its events match.
    std::vector<Registration> regs = m_actions;
    for (auto& r : regs)
        if ((r.events & events) && r.action)
            r.action(*this);
}

void Control::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    setNeedsDisplay();
    m_enabled = on;
    stateDidChange();
}

void Control::setSelected(bool on)
{
    bool old = m_selected;
    m_selected = on;
    if (old != on) {
        setNeedsDisplay();
        stateDidChange();
    }
    // Observers are told on every call, even when the value stays the same; only the redraw and
    // stateDidChange depend on a change.
    notifyObservers("selected", old, on);
}

void Control::setHighlighted(bool on)
{
    if (m_highlighted == on)
        return;
    setNeedsDisplay();
    m_highlighted = on;
    stateDidChange();
}

unsigned Control::state() const
{
    unsigned s = StateNormal;
    if (m_highlighted)
        s |= StateHighlighted;
    if (!m_enabled)
        s |= StateDisabled;
    if (m_selected)
        s |= StateSelected;
    return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a)
{
    setNeedsDisplay();
    m_hAlign = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a)
{
    setNeedsDisplay();
    m_vAlign = a;
    setNeedsLayout();
}

View* Control::hitTest(Point p, const Event* event)
{
    // A disabled control gives up the touch for its subviews as well, since the base search is not
    // run.
    if (!m_enabled)
        return nullptr;
    return View::hitTest(p, event);
}

bool Control::gestureRecognizerShouldBegin(const GestureRecognizer& g) const
{
    // A single tap on an enabled control is the control's, not a tap
    // recognizer's further up.
    auto* tap = dynamic_cast<const TapGestureRecognizer*>(&g);
    return !(tap && tap->numberOfTapsRequired == 1 && m_enabled);
}

bool Control::inside(const Touch& t) const
{
    Point p = t.locationInView(this);
    // The area is larger than the bounds by the slop on each side, so a small slip of the finger
    // does not count as leaving.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

void Control::touchesBegan(const Touches& touches, const Event* event)
{
    if (touches.empty())
        return;
    const Touch& t = *touches[0];
    m_touchInside = true;
    m_tracking = beginTracking(t, event);
    setHighlighted(true);
    sendActions(t.tapCount() > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

void Control::touchesMoved(const Touches& touches, const Event* event)
{
    if (touches.empty())
        return;
    const Touch& t = *touches[0];
    bool wasInside = m_touchInside;
    m_touchInside = inside(t);
    setHighlighted(m_touchInside);
    // Once continueTracking returns false the hooks stay silent until the next touch begins, and
    // endTracking is not called. Drag events are still sent.
    if (m_tracking)
        m_tracking = continueTracking(t, event);
    unsigned ev = m_touchInside ? TouchDragInside : TouchDragOutside;
    // A finger that slides out sends TouchDragOutside and TouchDragExit in one call; further moves
    // outside send TouchDragOutside alone.
    if (wasInside != m_touchInside)
        ev |= m_touchInside ? TouchDragEnter : TouchDragExit;
    sendActions(ev);
}

void Control::touchesEnded(const Touches& touches, const Event* event)
{
    if (touches.empty())
        return;
    const Touch& t = *touches[0];
    m_touchInside = inside(t);
    if (m_tracking)
        endTracking(t, event);
    m_tracking = false;
    // The highlight goes off before the actions run, so they see the control's resting state.
    setHighlighted(false);
    // Sending comes last because an action may release the control, and no member may be touched
    // after that.
    sendActions(m_touchInside ? TouchUpInside : TouchUpOutside);
}

void Control::touchesCancelled(const Touches&, const Event* event)
{
    if (m_tracking)
        cancelTracking(event);
    m_tracking = false;
    setHighlighted(false);
    sendActions(TouchCancel);
}

} // namespace ui
