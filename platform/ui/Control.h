#pragma once
// A view that turns touches into events (touch down, up inside ...) and
// sends them to the actions registered per event; buttons, sliders,
// switches and segmented controls derive from it. A disabled control takes
// no touches.
#include <functional>
#include <vector>

#include "ui/View.h"

namespace ui {

enum ControlEvent : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0x00000FFFu,
    AllEditingEvents = 0x000F0000u,
    AllEvents = 0xFFFFFFFFu,
};

enum ControlState : unsigned {
    StateNormal = 0,
    StateHighlighted = 1u << 0,
    StateDisabled = 1u << 1,
    StateSelected = 1u << 2,
};

enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    // A finger lifted within this distance outside the bounds still counts
    // as inside.
    static constexpr double kTouchSlop = 70;

    using View::View;
    const char* className() const override { return "Control"; }

    // The target identifies the registration for removal.
    void addTarget(const void* target, Action action, unsigned events);
    // target nullptr: every target for those events.
    void removeTarget(const void* target, unsigned events = AllEvents);
    size_t actionCount(unsigned events) const;
    // Runs the actions of every registration that shares a bit with events.
    virtual void sendActions(unsigned events);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool on);
    bool isSelected() const { return m_selected; }
    // Observed as "selected".
    virtual void setSelected(bool on);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool on);
    unsigned state() const;
    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touchInside; }
    ContentHorizontalAlignment contentHorizontalAlignment() const { return m_hAlign; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return m_vAlign; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);

    // Tracking hooks for subclasses (sliders follow the finger here).
    virtual bool beginTracking(const Touch& touch, const Event* event) { return true; }
    virtual bool continueTracking(const Touch& touch, const Event* event) { return true; }
    virtual void endTracking(const Touch& touch, const Event* event) {}
    virtual void cancelTracking(const Event* event) {}

    View* hitTest(Point p, const Event* event) override;
    bool gestureRecognizerShouldBegin(const GestureRecognizer& g) const override;
    void touchesBegan(const Touches& touches, const Event* event) override;
    void touchesMoved(const Touches& touches, const Event* event) override;
    void touchesEnded(const Touches& touches, const Event* event) override;
    void touchesCancelled(const Touches& touches, const Event* event) override;

protected:
    // After enabled, selected or highlighted changed (redraw, new title ...).
    virtual void stateDidChange() {}
    bool inside(const Touch& t) const;

private:
    struct Registration {
        const void* target;
        Action action;
        unsigned events;
    };
    std::vector<Registration> m_actions;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_touchInside = false;
    ContentHorizontalAlignment m_hAlign = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment m_vAlign = ContentVerticalAlignment::Center;
};

} // namespace ui
