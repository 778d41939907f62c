#pragma once
// Gestures recognised from the touches a window delivers: a recognizer
// attached to a view sees every touch that lands on that view or inside
// it, before the view does. When one recognises, the others on the same
// touch fail unless a delegate lets them recognise together, and (with
// cancelsTouchesInView) the view's touch is cancelled.
#include <functional>
#include <memory>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Touch.h"
#include "foundation/RunLoop.h"

namespace ui {

class View;
class Window;
class GestureRecognizer;

enum class GestureState {
    Possible = 0,
    Began = 1,
    Changed = 2,
    Ended = 3, // also "recognised" for discrete gestures
    Cancelled = 4,
    Failed = 5,
};

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& g) { return true; }
    // Touch.view() is the view the touch landed on.
    virtual bool shouldReceiveTouch(GestureRecognizer& g, const Touch& touch) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer& g, GestureRecognizer& other) { return false; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = nullptr, const void* target = nullptr);
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(const void* target, Action action);
    // nullptr: every target.
    void removeTarget(const void* target);
    size_t targetCount() const { return m_targets.size(); }

    GestureState state() const { return m_state; }
    View* view() const { return m_view; }
    bool isEnabled() const { return m_enabled; }
    // Disabling cancels a gesture in progress.
    void setEnabled(bool on);
    GestureRecognizerDelegate* delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes.
    void setDelegate(GestureRecognizerDelegate* d) { m_delegate = d; }
    bool cancelsTouchesInView() const { return m_cancelsTouches; }
    void setCancelsTouchesInView(bool on) { m_cancelsTouches = on; }
    bool delaysTouchesBegan() const { return m_delaysBegan; }
    void setDelaysTouchesBegan(bool on) { m_delaysBegan = on; }

    // The middle of its touches (the last place when none is down).
    Point locationInView(const View* view) const;
    int numberOfTouches() const { return (int)m_touches.size(); }
    virtual const char* className() const { return "GestureRecognizer"; }
    // Discrete gestures go from possible straight to ended.
    virtual bool isDiscrete() const { return true; }

    // The recognizer's logic; subclasses override.
    virtual void touchesBegan(const Touches& touches, const Event* event) {}
    virtual void touchesMoved(const Touches& touches, const Event* event) {}
    virtual void touchesEnded(const Touches& touches, const Event* event) {}
    virtual void touchesCancelled(const Touches& touches, const Event* event);
    // Back to possible once all its touches are up.
    virtual void reset() {}

protected:
    // Moves the state; a move to began/ended-from-possible asks the delegate
    // and the window first and may end up failed. Sends the actions.
    void setState(GestureState s);
    // Window points of the touch when this recognizer first saw it.
    Point startLocation() const { return m_start; }
    const std::vector<Touch*>& touches() const { return m_touches; }

private:
    friend class View;
    friend class Window;
    void sendActions();
    void resetAll();

    struct Target {
        const void* target;
        Action action;
    };
    std::vector<Target> m_targets;
    GestureState m_state = GestureState::Possible;
    View* m_view = nullptr;
    Window* m_window = nullptr; // while it has touches
    GestureRecognizerDelegate* m_delegate = nullptr;
    bool m_enabled = true;
    bool m_cancelsTouches = true;
    bool m_delaysBegan = false;
    std::vector<Touch*> m_touches;
    Point m_start;
    Point m_lastLocation; // window points
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    // A finger that moves further is not tapping.
    static constexpr double kSlop = 10;
    const char* className() const override { return "TapGestureRecognizer"; }
    void touchesMoved(const Touches& touches, const Event* event) override;
    void touchesEnded(const Touches& touches, const Event* event) override;
};

enum SwipeDirection : unsigned {
    SwipeRight = 1 << 0,
    SwipeLeft = 1 << 1,
    SwipeUp = 1 << 2,
    SwipeDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = SwipeRight;
    // Travel needed along the direction; sideways travel must stay below half of it.
    static constexpr double kMinimumTravel = 50;
    const char* className() const override { return "SwipeGestureRecognizer"; }
    void touchesMoved(const Touches& touches, const Event* event) override;
    void touchesEnded(const Touches& touches, const Event* event) override;

private:
    bool check();
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    static constexpr double kMinimumDistance = 10;
    const char* className() const override { return "PanGestureRecognizer"; }
    bool isDiscrete() const override { return false; }
    // Travel since it began (or since setTranslation), in view's points.
    Point translationInView(const View* view) const;
    void setTranslation(Point t, const View* view);
    // Points per second over the last move.
    Point velocityInView(const View* view) const;
    void touchesBegan(const Touches& touches, const Event* event) override;
    void touchesMoved(const Touches& touches, const Event* event) override;
    void touchesEnded(const Touches& touches, const Event* event) override;
    void reset() override;

private:
    Point m_origin;   // window point the translation counts from
    Point m_previous; // window point of the move before the last
    Point m_last;
    double m_previousTime = 0;
    double m_lastTime = 0;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    const char* className() const override { return "LongPressGestureRecognizer"; }
    bool isDiscrete() const override { return false; }
    void touchesBegan(const Touches& touches, const Event* event) override;
    void touchesMoved(const Touches& touches, const Event* event) override;
    void touchesEnded(const Touches& touches, const Event* event) override;
    void reset() override;

private:
    fnd::Timer m_timer;
};

} // namespace ui
