#pragma once
// A finger on the screen: where it is (in window points), which view it
// landed on, how many taps in a row, and when (run-loop clock).
#include <vector>

#include "ui/Geometry.h"

namespace ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    int id() const { return m_id; }
    TouchPhase phase() const { return m_phase; }
    // A view of nullptr means the window's coordinates.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    // The view the touch began on (hit testing).
    View* view() const { return m_view; }
    Window* window() const { return m_window; }
    // 1 for a single tap, 2 for the second of a double tap ...
    int tapCount() const { return m_tapCount; }
    double timestamp() const { return m_timestamp; }

private:
    friend class Window;
    int m_id = 0;
    TouchPhase m_phase = TouchPhase::Began;
    Point m_location;
    Point m_previous;
    View* m_view = nullptr;
    Window* m_window = nullptr;
    int m_tapCount = 1;
    double m_timestamp = 0;
};

using Touches = std::vector<Touch*>;

struct Event {
    double timestamp = 0;
    Touches allTouches;
};

// Receives touches and passes what it does not handle to the next
// responder (a view's controller or superview).
class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const Touches& touches, const Event* event);
    virtual void touchesMoved(const Touches& touches, const Event* event);
    virtual void touchesEnded(const Touches& touches, const Event* event);
    virtual void touchesCancelled(const Touches& touches, const Event* event);

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Kind checks for code that asks "is this an X".
    template <class T>
    bool isKindOf() const
    {
        return dynamic_cast<const T*>(this) != nullptr;
    }
};

} // namespace ui
