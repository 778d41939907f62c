#pragma once
// The top of a view tree on a screen. It holds the root view controller and
// the first responder, and takes touches: a test (or the screen front end)
// puts a finger down at a window point, moves it and lifts it; hit testing
// picks the view a person's finger would reach, recognizers see the touch
// first, and time comes from the run loop's clock.
#include <map>
#include <memory>

#include "ui/View.h"

namespace ui {

class Screen;
class ViewController;
class GestureRecognizer;

class Window : public View {
public:
    // The main screen's bounds.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;
    const char* className() const override { return "Window"; }

    // Windows start hidden; this shows the window and makes it key.
    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;
    ViewController* rootViewController() const { return m_root.get(); }
    // The controller's view fills the window; it appears when the window is
    // (or becomes) visible.
    void setRootViewController(std::shared_ptr<ViewController> vc);
    Screen* screen() const { return m_screen; }
    void setScreen(Screen* s) { m_screen = s; }
    double windowLevel() const { return m_level; }
    void setWindowLevel(double l) { m_level = l; }

    View* firstResponder() const { return m_firstResponder; }

    // --- touches (window points). A touch is refused (-1) while the
    // application ignores interaction, when it hits no view, or when an
    // exclusive-touch view is involved with another touch down.
    int touchDown(Point p);
    bool touchMove(int id, Point p);
    bool touchUp(int id, Point p);
    bool touchUp(int id);
    bool touchCancel(int id);
    // count taps at one point; the view the first went to (nullptr: refused).
    ViewPtr tap(Point p, int count = 1);
    // Down at from, moves over seconds of run-loop time in steps, up at to.
    // The run loop runs between steps (other timers fire on the way).
    bool drag(Point from, Point to, double seconds = 0.3, int steps = 10);
    // Down, held for seconds of run-loop time, up.
    bool longPress(Point p, double seconds = 0.8);
    size_t activeTouchCount() const { return m_touches.size(); }
    // The view hitTest picks for a window point.
    View* hitTestWindow(Point p);

    // Taps within this interval and distance count as one series.
    static constexpr double kMultiTapInterval = 0.35;
    static constexpr double kMultiTapDistance = 30;

private:
    friend class View;
    friend class GestureRecognizer;
    struct TouchRecord;
    bool setFirstResponder(View* v);
    void clearFirstResponder(View* v);
    void viewLeaving(View* v);
    // A recognizer is about to begin or recognise; false: it fails instead.
    bool mayRecognize(GestureRecognizer* g);
    void afterRecognized(GestureRecognizer* g);
    void endTouch(int id, bool cancelled);
    void finishRecognizers(TouchRecord& rec);
    Event eventFor(Touch* t) const;

    std::shared_ptr<ViewController> m_root;
    bool m_rootAppeared = false;
    Screen* m_screen = nullptr;
    double m_level = 0;
    View* m_firstResponder = nullptr;

    struct TouchRecord {
        std::shared_ptr<Touch> touch;
        ViewPtr view;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool viewCancelled = false;
        Point start;
    };
    std::map<int, TouchRecord> m_touches;
    int m_nextTouch = 1;
    double m_lastTapTime = -1e9;
    Point m_lastTapPoint;
    int m_lastTapCount = 0;
};

} // namespace ui
