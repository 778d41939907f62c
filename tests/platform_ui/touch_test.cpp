// Touches reach the view a finger would; controls turn them into events;
// gestures recognise taps, double taps, swipes, pans and long presses on
// the virtual clock.
#include <cmath>

#include "UiTest.h"
#include "ui/Button.h"
#include "ui/GestureRecognizer.h"

using namespace ui;

namespace {

// Logs touch callbacks in the order they arrive. Only the end carries a position, the x in the
// view's own coordinates cut to an int, so a test can tell an ended touch from a cancelled one and
// see where it was lifted.
class Recorder : public View {
public:
    using View::View;
    std::vector<std::string> events;
    void touchesBegan(const Touches& t, const Event*) override { events.push_back("began"); }
    void touchesMoved(const Touches& t, const Event*) override { events.push_back("moved"); }
    void touchesEnded(const Touches& t, const Event*) override
    {
        events.push_back("ended@" + std::to_string((int)t[0]->locationInView(this).x));
    }
    void touchesCancelled(const Touches& t, const Event*) override { events.push_back("cancelled"); }
};

// Agrees to any pair of recognizers, so that one recognizing does not keep the other from firing.
class Simultaneous : public GestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return true; }
};

// Keeps touches that landed on one particular view away from the recognizer. The view is compared
// by address, so a subview of the refused view would not be kept out.
class Refuse : public GestureRecognizerDelegate {
public:
    View* refused = nullptr;
    bool shouldReceiveTouch(GestureRecognizer&, const Touch& t) override { return t.view() != refused; }
};

} // namespace

class TouchTest : public UiTest {};

TEST_F(TouchTest, HitTestingSkipsHiddenFaintAndInertViews)
{
    // Each change is applied to a fresh front view lying over a back view that fills the window,
    // so a touch the front does not take has somewhere to land. For the turned case, (2,2) is
    // about 68 points from the centre (50,50) along the diagonal; after a turn of 45 degrees the
    // edge in that direction is only 50 away, so the point falls outside.
    struct Case {
        const char* what;
        std::function<void(View& front)> change;
        bool frontGetsIt;
    } cases[] = {
        {"plain", [](View&) {}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"alpha below 0.01", [](View& v) { v.setAlpha(0.009); }, false},
        {"alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true},
        {"no interaction", [](View& v) { v.setUserInteractionEnabled(false); }, false},
        {"outside its turned frame", [](View& v) { v.setTransform(Transform::rotation(M_PI / 4)); }, false},
    };
    for (const Case& c : cases) {
        auto back = std::make_shared<Recorder>(Rect(0, 0, 320, 568));
        auto front = std::make_shared<Recorder>(Rect(0, 0, 100, 100));
        m_window->addSubview(back);
        m_window->addSubview(front);
        c.change(*front);
        // tap returns the view that received the touch, which shows the result of hit testing
        // directly.
        ViewPtr got = m_window->tap(Point(2, 2));
        EXPECT_EQ(got.get(), c.frontGetsIt ? front.get() : back.get()) << c.what;
        // Both views are taken out so that the next case does not find these lying under its own
        // pair.
        back->removeFromSuperview();
        front->removeFromSuperview();
    }
    // A subview outside its superview's bounds is not reached.
    auto box = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto out = std::make_shared<Recorder>(Rect(60, 0, 20, 20));
    box->addSubview(out);
    m_window->addSubview(box);
    // The point is inside the subview, which covers x 60 to 80, but beyond the box's 50 points of
    // width. The search never goes down into the box and ends at the window itself.
    EXPECT_EQ(m_window->tap(Point(65, 5)).get(), m_window.get());
}

TEST_F(TouchTest, TouchesReachTheViewInOrderAndNothingWhileIgnored)
{
    auto v = std::make_shared<Recorder>(Rect(10, 10, 100, 100));
    m_window->addSubview(v);
    // Two steps take the finger from x 20 to 40 and then 60, giving two moves. The view starts at
    // x 10, so the end is logged as 50.
    m_window->drag(Point(20, 20), Point(60, 20), 0.2, 2);
    EXPECT_EQ(v->events, (std::vector<std::string>{"began", "moved", "moved", "ended@50"}));
    v->events.clear();
    // The begin must be matched by the end below, as the ignoring belongs to the shared
    // application and would otherwise last into later tests.
    Application::shared().beginIgnoringInteractionEvents();
    EXPECT_EQ(m_window->tap(Point(20, 20)), nullptr);
    Application::shared().endIgnoringInteractionEvents();
    EXPECT_TRUE(v->events.empty());
    // Shows that touches are delivered again after the matching end; without this, the empty log
    // above could also come from a view that no longer gets touches.
    EXPECT_NE(m_window->tap(Point(20, 20)), nullptr);
}

TEST_F(TouchTest, ExclusiveTouchKeepsOtherFingersOut)
{
    auto a = std::make_shared<Recorder>(Rect(0, 0, 100, 100));
    auto b = std::make_shared<Recorder>(Rect(100, 0, 100, 100));
    m_window->addSubview(a);
    m_window->addSubview(b);
    a->setExclusiveTouch(true);
    // touchDown returns an id for the later calls, or a negative number when no view takes the
    // touch.
    int first = m_window->touchDown(Point(10, 10));
    ASSERT_GE(first, 0);
    EXPECT_LT(m_window->touchDown(Point(110, 10)), 0) << "b while a holds an exclusive touch";
    m_window->touchUp(first);
    int onB = m_window->touchDown(Point(110, 10));
    ASSERT_GE(onB, 0);
    // Exclusivity works in both directions: a also gets no touch of its own while a finger is
    // already down elsewhere.
    EXPECT_LT(m_window->touchDown(Point(10, 10)), 0) << "the exclusive view while another touch is down";
    m_window->touchUp(onB);
    // These are the began and ended of the one accepted touch; the refused attempt left nothing in
    // b's log.
    EXPECT_EQ(b->events.size(), 2u);
}

TEST_F(TouchTest, ButtonEventsFollowTheFinger)
{
    auto button = std::make_shared<Button>(Rect(100, 100, 80, 40));
    m_window->addSubview(button);
    std::vector<std::string> seen;
    auto record = [&](const char* name, unsigned ev) {
        // The address of seen serves as the target's identity, so removeTarget can name it later.
        // name is captured by value because the parameter is gone by the time the button fires.
        button->addTarget(&seen, [&seen, name](Control&) { seen.push_back(name); }, ev);
    };
    record("down", TouchDown);
    record("inside", TouchUpInside);
    record("outside", TouchUpOutside);
    record("exit", TouchDragExit);

    m_window->tap(Point(120, 120));
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "inside"}));
    seen.clear();
    // Lifted far outside (beyond the slop): up outside.
    m_window->drag(Point(120, 120), Point(120, 400), 0.1, 2);
    // The steps go to y 260 and y 400, both far below the button's lower edge at 140. Exit is sent
    // once, on the first crossing, and not again for the second move outside.
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "exit", "outside"}));
    EXPECT_FALSE(button->isHighlighted());
    seen.clear();
    button->setEnabled(false);
    m_window->tap(Point(120, 120));
    EXPECT_TRUE(seen.empty()) << "a disabled button takes no touches";
    button->setEnabled(true);
    // Sends the event from code with no touch involved, so "down" does not appear.
    button->sendActions(TouchUpInside);
    EXPECT_EQ(seen, (std::vector<std::string>{"inside"}));
    // Removal covers only the event given: the same target keeps its action for TouchDown, as the
    // counts show.
    button->removeTarget(&seen, TouchUpInside);
    EXPECT_EQ(button->actionCount(TouchUpInside), 0u);
    EXPECT_EQ(button->actionCount(TouchDown), 1u);
}

TEST_F(TouchTest, TapsSingleAndDoubleWithLocation)
{
    auto v = std::make_shared<Recorder>(Rect(0, 0, 320, 568));
    m_window->addSubview(v);
    auto single = std::make_shared<TapGestureRecognizer>();
    auto dbl = std::make_shared<TapGestureRecognizer>();
    dbl->numberOfTapsRequired = 2;
    Simultaneous both;
    // One delegate that agrees is enough: dbl has none, yet both recognizers can fire for the same
    // touch.
    single->setDelegate(&both);
    std::vector<std::string> fired;
    Point where;
    single->addTarget(nullptr, [&](GestureRecognizer& g) {
        fired.push_back("single");
        where = g.locationInView(v.get());
    });
    dbl->addTarget(nullptr, [&](GestureRecognizer&) { fired.push_back("double"); });
    v->addGestureRecognizer(single);
    v->addGestureRecognizer(dbl);

    m_window->tap(Point(40, 50));
    EXPECT_EQ(fired, (std::vector<std::string>{"single"}));
    EXPECT_EQ(where, Point(40, 50));
    EXPECT_EQ(v->events.back(), "cancelled") << "a recognised tap cancels the view's touch";
    fired.clear();
    // Lets the multi-tap interval pass; otherwise the next tap would count as a continuation of
    // this one.
    run(1); // a new series
    m_window->tap(Point(40, 50), 2);
    // The single recognizer fires on each of the two taps, and the double one only when the second
    // is complete.
    EXPECT_EQ(fired, (std::vector<std::string>{"single", "single", "double"}));
    fired.clear();
    // Taps further apart in time are two single taps.
    run(1);
    m_window->tap(Point(40, 50));
    // The pause is just longer than the interval, so the second tap starts counting at one again
    // and "double" stays out.
    run(Window::kMultiTapInterval + 0.1);
    m_window->tap(Point(40, 50));
    EXPECT_EQ(fired, (std::vector<std::string>{"single", "single"}));
    // A tap that does not cancel touches leaves the view its ended touch.
    single->setCancelsTouchesInView(false);
    run(1);
    m_window->tap(Point(40, 50));
    EXPECT_EQ(v->events.back(), "ended@40");
}

TEST_F(TouchTest, SwipesByDirection)
{
    // All drags start at (160,300) and take 0.1 s. The four that cover 100 points along an axis
    // count as swipes. The one of 30 points is too short, and the one of 60 by 60 is diagonal and
    // matches no direction.
    struct Case {
        Point to;
        unsigned expect; // 0: none
    } cases[] = {
        {Point(260, 300), SwipeRight}, {Point(60, 300), SwipeLeft}, {Point(160, 200), SwipeUp},
        {Point(160, 400), SwipeDown},  {Point(190, 300), 0},        {Point(220, 360), 0},
    };
    for (const Case& c : cases) {
        auto v = std::make_shared<View>(Rect(0, 0, 320, 568));
        m_window->addSubview(v);
        unsigned got = 0;
        // One recognizer for each direction, all allowed to fire together, with the results joined
        // as bits. If a drag set off two of them, got would hold both bits and differ from the
        // expected value.
        for (unsigned dir : {SwipeRight, SwipeLeft, SwipeUp, SwipeDown}) {
            auto s = std::make_shared<SwipeGestureRecognizer>();
            s->direction = dir;
            // The recognizer does not own its delegate, so each one made here is deleted by hand
            // in the cleanup loop below.
            Simultaneous* d = new Simultaneous();
            s->setDelegate(d);
            s->addTarget(nullptr, [&got, dir](GestureRecognizer&) { got |= dir; });
            v->addGestureRecognizer(s);
        }
        m_window->drag(Point(160, 300), c.to, 0.1, 4);
        EXPECT_EQ(got, c.expect) << c.to.x << "," << c.to.y;
        // Goes through a copy of the list, because removing a recognizer changes the view's own
        // list during the loop.
        for (auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
            delete g->delegate();
            v->removeGestureRecognizer(g.get());
        }
        v->removeFromSuperview();
    }
}

// A recognizer taken off its view in the middle of a pan (its screen closed
// under the finger) hears nothing more of that touch, not even its end.
TEST_F(TouchTest, ARecognizerTakenOffMidGestureGetsNoMoreActions)
{
    // Runs the scenario for both ways a touch can finish, lifted and cancelled, since either could
    // send a last action.
    for (bool cancel : {false, true}) {
        auto v = std::make_shared<View>(Rect(0, 0, 320, 568));
        m_window->addSubview(v);
        auto pan = std::make_shared<PanGestureRecognizer>();
        std::vector<GestureState> states;
        pan->addTarget(nullptr, [&](GestureRecognizer& g) { states.push_back(g.state()); });
        v->addGestureRecognizer(pan);
        int id = m_window->touchDown(Point(100, 100));
        m_window->touchMove(id, Point(130, 100));
        m_window->touchMove(id, Point(160, 100));
        ASSERT_FALSE(states.empty()) << "the pan began";
        // The pan has already sent actions here, so what counts is that this number stops growing,
        // not that it is zero.
        const size_t seen = states.size();
        v->removeGestureRecognizer(pan.get());
        m_window->touchMove(id, Point(190, 100));
        if (cancel)
            m_window->touchCancel(id);
        else
            m_window->touchUp(id, Point(200, 100));
        EXPECT_EQ(states.size(), seen) << (cancel ? "cancelled" : "lifted");
        // The removed recognizer is also back in its starting state and not stuck in the middle of
        // a gesture.
        EXPECT_EQ(pan->state(), GestureState::Possible);
        v->removeFromSuperview();
    }
}

TEST_F(TouchTest, PanStatesTranslationAndVelocity)
{
    auto v = std::make_shared<Recorder>(Rect(0, 0, 320, 568));
    m_window->addSubview(v);
    auto pan = std::make_shared<PanGestureRecognizer>();
    std::vector<GestureState> states;
    std::vector<Point> translations;
    Point velocity;
    pan->addTarget(nullptr, [&](GestureRecognizer& g) {
        // The cast holds because this action is only ever added to a PanGestureRecognizer.
        auto& p = static_cast<PanGestureRecognizer&>(g);
        states.push_back(p.state());
        translations.push_back(p.translationInView(v.get()));
        // Overwritten on each action, so the value checked later is the one reported when the pan
        // ended.
        velocity = p.velocityInView(v.get());
    });
    v->addGestureRecognizer(pan);
    // Four steps of 25 points in 0.1 s each.
    m_window->drag(Point(100, 100), Point(200, 100), 0.4, 4);
    // Began on the first step, Changed on the next three, then Ended when the finger lifts.
    ASSERT_EQ(states.size(), 5u);
    EXPECT_EQ(states.front(), GestureState::Began);
    EXPECT_EQ(states[1], GestureState::Changed);
    EXPECT_EQ(states.back(), GestureState::Ended);
    // Translation counts from where the finger went down, so the first report already includes the
    // full 25 points that made the pan begin.
    EXPECT_EQ(translations[0], Point(25, 0));
    EXPECT_EQ(translations.back(), Point(100, 0));
    // 25 points in each 0.1 s, or 100 points in 0.4 s, is 250 points per second.
    EXPECT_NEAR(velocity.x, 250, 1e-6);
    EXPECT_EQ(v->events.back(), "cancelled");

    // A small movement never begins a pan: the view keeps its touch.
    states.clear();
    m_window->drag(Point(100, 100), Point(105, 100), 0.1, 2);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(v->events.back(), "ended@105");

    // A delegate may keep touches on some views away from it.
    auto child = std::make_shared<View>(Rect(0, 0, 50, 50));
    v->addSubview(child);
    Refuse refuse;
    refuse.refused = child.get();
    pan->setDelegate(&refuse);
    // This drag starts on the child, which covers the top left 50 by 50 points, so the pan never
    // gets the touch, although the movement is long enough. The next drag starts outside the child
    // and is recognized.
    m_window->drag(Point(10, 10), Point(10, 200), 0.2, 4);
    EXPECT_TRUE(states.empty());
    m_window->drag(Point(100, 100), Point(100, 200), 0.2, 4);
    EXPECT_FALSE(states.empty());
    // refuse is declared after pan and destroyed before it, so the pointer is cleared while it is
    // still valid.
    pan->setDelegate(nullptr);
}

TEST_F(TouchTest, LongPressBeginsAfterItsTime)
{
    auto v = std::make_shared<View>(Rect(0, 0, 320, 568));
    m_window->addSubview(v);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    std::vector<GestureState> states;
    press->addTarget(nullptr, [&](GestureRecognizer& g) { states.push_back(g.state()); });
    v->addGestureRecognizer(press);
    m_window->longPress(Point(50, 50), 0.3);
    EXPECT_TRUE(states.empty()) << "lifted before 0.5 s";
    m_window->longPress(Point(50, 50), 0.8);
    // With 0.8 s the press begins while the finger is still down and ends when it lifts. The
    // finger does not move, so there is no Changed in between.
    EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));
}

TEST_F(TouchTest, ATapOnAButtonIsTheButtonsNotTheTapRecognizersAbove)
{
    auto container = std::make_shared<View>(Rect(0, 0, 320, 568));
    auto button = std::make_shared<Button>(Rect(10, 10, 100, 40));
    container->addSubview(button);
    m_window->addSubview(container);
    int taps = 0, clicks = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { taps++; });
    container->addGestureRecognizer(tap);
    button->addTarget(nullptr, [&](Control&) { clicks++; }, TouchUpInside);
    // The first tap hits the button inside the container, and the container's recognizer must stay
    // quiet. The second lands on the container alone and shows that the recognizer does work, so
    // each count ends at 1.
    m_window->tap(Point(20, 20));
    m_window->tap(Point(200, 300));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(taps, 1);
}
