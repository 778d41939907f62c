// Scroll views driven by injected fingers on the virtual clock: drags move
// the content by the finger's travel, releases with speed decelerate step
// by step, paging views settle on a page, pulled edges bounce back, and the
// delegate hears every step in order.
#include <cmath>

#include "UiTest.h"
#include "ui/Button.h"
#include "ui/GestureRecognizer.h"
#include "ui/ScrollView.h"

using namespace ui;

namespace {

// Everything the delegate hears, in order (didScroll counted apart).
class Recorder : public ScrollViewDelegate {
public:
    // Scrolls are left out of this list because their number depends on the steps taken; the tests
    // can then compare the other events as an exact sequence.
    std::vector<std::string> events;
    int scrolls = 0;
    // The offset at the time of each call, in order. The fling test takes the differences between
    // neighbours as step lengths.
    std::vector<Point> offsets;
    std::function<void(ScrollView&)> onScroll;
    void scrollViewDidScroll(ScrollView& s) override
    {
        // The step is recorded before the hook runs. A hook that moves the content can bring
        // another call in here, so the offset after a jump follows the one that caused it.
        scrolls++;
        offsets.push_back(s.contentOffset());
        if (onScroll)
            onScroll(s);
    }
    void scrollViewWillBeginDragging(ScrollView& s) override { events.push_back("willBeginDragging"); }
    // The target pointer is left alone, so the view comes to rest where it chose to.
    void scrollViewWillEndDragging(ScrollView&, Point, Point*) override { events.push_back("willEndDragging"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override
    {
        events.push_back(decelerate ? "didEndDragging+decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { events.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("didEndScrollingAnimation"); }
};

using Events = std::vector<std::string>;

} // namespace

class ScrollTest : public UiTest {
protected:
    // A 320 x 400 vertical list of 2000 points at (0, 0).
    std::shared_ptr<ScrollView> vertical(Size content = Size(320, 2000))
    {
        // The default content of 2000 in a 400-point view puts the furthest offset at 1600.
        auto s = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
        s->setContentSize(content);
        s->setDelegate(&m_rec);
        m_window->addSubview(s);
        return s;
    }
    // Down, moves in steps of `step` seconds, then held still for `hold`
    // seconds before the finger lifts.
    void drag(Point from, Point to, int steps, double step, double hold)
    {
        // A failed fatal check returns from this helper but not from the test that called it.
        int id = m_window->touchDown(from);
        ASSERT_GE(id, 0);
        // Each position is worked out from the start, not from the previous move, so the last step
        // lands exactly on the end point whatever the number of steps.
        for (int i = 1; i <= steps; i++) {
            // The clock moves on before each move. With a hold of 0 the finger therefore lifts at
            // the very time of its last move and keeps its speed; a hold lets that speed fade.
            run(step);
            m_window->touchMove(id, Point(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
        }
        run(hold);
        m_window->touchUp(id);
    }
    Recorder m_rec;
};

TEST_F(ScrollTest, ADragMovesTheContentByTheFingersTravelAndAHeldReleaseStopsThere)
{
    auto s = vertical();
    int id = m_window->touchDown(Point(100, 300));
    // A finger that is down but has not moved is tracked without being a drag; the first move
    // below makes it one.
    EXPECT_TRUE(s->isTracking());
    EXPECT_FALSE(s->isDragging());
    for (int i = 1; i <= 5; i++) {
        run(0.02);
        m_window->touchMove(id, Point(100, 300 - 40 * i));
        EXPECT_TRUE(s->isDragging());
    }
    // Five moves of 40 points give the full 200: no distance is taken off for recognising the
    // drag.
    EXPECT_EQ(s->contentOffset(), Point(0, 200));
    EXPECT_EQ(m_rec.scrolls, 5); // one per step
    run(0.5);                    // the finger rests
    m_window->touchUp(id);
    EXPECT_FALSE(s->isTracking());
    EXPECT_FALSE(s->isDragging());
    EXPECT_FALSE(s->isDecelerating());
    // After the rest there is no speed left, so the release is reported without deceleration and
    // no decelerating events follow.
    EXPECT_EQ(m_rec.events, (Events{"willBeginDragging", "willEndDragging", "didEndDragging"}));
    run(1);
    EXPECT_EQ(s->contentOffset(), Point(0, 200));
}

TEST_F(ScrollTest, AFlingDeceleratesStepByStepOnTheClockToWhereTheRateTakesIt)
{
    // In the first two cases expectEnd is the distance from the start, in the last the offset
    // itself: 2000 of content less the 400 of the view is 1600.
    struct Case {
        const char* what;
        double rate;
        double travel; // finger, upwards, in 5 steps of 20 ms
        double expectEnd;
    } cases[] = {
        // 40 points per 20 ms is 2000 points/s; the rate keeps 0.998 a ms
        // (lambda = -ln(0.998) * 1000 = 2.002 per second): 2000 / 2.002 further.
        {"normal rate", ScrollView::kDecelerationNormal, 200, 200 + 2000 / (-std::log(0.998) * 1000)},
        {"fast rate", ScrollView::kDecelerationFast, 200, 200 + 2000 / (-std::log(0.99) * 1000)},
        {"stopped by the end of the content", ScrollView::kDecelerationNormal, 200, 1600},
    };
    for (const Case& c : cases) {
        // 1600 marks the case that runs into the end. The other cases get 5000 points of content,
        // so that their computed stops, about 1199 and 399, lie well short of it.
        bool nearEnd = c.expectEnd == 1600;
        auto s = vertical(Size(320, nearEnd ? 2000 : 5000));
        // From 1000 the drag reaches 1200, and the fling alone would carry on to about 2199, well
        // past the 1600 limit.
        if (nearEnd)
            s->setContentOffset(Point(0, 1000));
        // Cleared after the offset was set, so its scroll is not counted. Assigning to the same
        // object keeps the delegate pointer valid.
        m_rec = Recorder();
        s->decelerationRate = c.rate;
        Point start = s->contentOffset();
        drag(Point(100, 300), Point(100, 300 - c.travel), 5, 0.02, 0);
        EXPECT_TRUE(s->isDecelerating()) << c.what;
        EXPECT_EQ(m_rec.events, (Events{"willBeginDragging", "willEndDragging", "didEndDragging+decelerate",
                                        "willBeginDecelerating"}))
            << c.what;
        // Splits the record: offsets from this index on come from the deceleration, not from the
        // finger.
        int atRelease = m_rec.scrolls;
        run(0.1);
        EXPECT_GT(m_rec.scrolls, atRelease + 3) << c.what << ": the deceleration steps on the clock";
        ASSERT_TRUE(m_loop.runUntil([&] { return !s->isDecelerating(); }, 10)) << c.what;
        EXPECT_EQ(m_rec.events.back(), "didEndDecelerating") << c.what;
        double end = nearEnd ? c.expectEnd : start.y + c.expectEnd;
        EXPECT_NEAR(s->contentOffset().y, end, 0.5) << c.what;
        // Each step goes on in the same direction, more slowly.
        for (size_t i = (size_t)atRelease + 2; i < m_rec.offsets.size(); i++) {
            // Compares the lengths of two neighbouring steps. The loop starts two past the release
            // index, so the three offsets used are all from after the finger lifted.
            double a = m_rec.offsets[i - 1].y - m_rec.offsets[i - 2].y, b = m_rec.offsets[i].y - m_rec.offsets[i - 1].y;
            EXPECT_GE(b, -1e-9) << c.what;
            // The small margins here and above allow for floating-point rounding; a step may
            // otherwise not be longer than the one before or turn back.
            EXPECT_LE(b, a + 1e-6) << c.what;
        }
        // The next case puts its own view over the same area, and this one must be gone so that it
        // takes no part in those touches.
        s->removeFromSuperview();
    }
}

TEST_F(ScrollTest, APagingViewSettlesOnAPage)
{
    struct Case {
        const char* what;
        int startPage;
        double travel; // finger, leftwards
        int steps;
        double hold;   // 0: flung
        int endPage;
    } cases[] = {
        {"short slow drag stays", 1, 100, 5, 0.3, 1},
        {"long slow drag moves on", 1, 200, 5, 0.3, 2},
        {"short fling moves on", 1, 60, 3, 0, 2},
        {"fling back", 2, -60, 3, 0, 1},
        {"a fling moves one page at most", 0, 600, 3, 0, 1},
        {"no page past the last", 3, 100, 3, 0, 3},
        {"no page before the first", 0, -100, 3, 0, 0},
    };
    // A slow drag settles on the nearest page: from page 1, 100 points reach 420, or 1.31 pages,
    // and go back to 1, while 200 points reach 520, or 1.63, and go on to 2. A fling goes to the
    // next page even after 60 points.
    for (const Case& c : cases) {
        m_rec = Recorder();
        auto s = std::make_shared<ScrollView>(Rect(0, 100, 320, 160));
        s->setPagingEnabled(true);
        s->setContentSize(Size(320 * 4, 160));
        s->setContentOffset(Point(320 * c.startPage, 0));
        // Set after the starting offset, so the recorder does not hear that jump.
        s->setDelegate(&m_rec);
        m_window->addSubview(s);
        // A leftward drag starts near the right edge and a rightward one near the left. The
        // 600-point fling ends far outside the window, and its moves still count.
        drag(Point(c.travel > 0 ? 300 : 20, 150), Point((c.travel > 0 ? 300 : 20) - c.travel, 150), c.steps, 0.02, c.hold);
        ASSERT_TRUE(m_loop.runUntil([&] { return !s->isDecelerating(); }, 10)) << c.what;
        EXPECT_EQ(s->contentOffset(), Point(320 * c.endPage, 0)) << c.what;
        if (s->contentOffset().x != 320 * c.startPage - c.travel)
            EXPECT_EQ(m_rec.events.back(), "didEndDecelerating") << c.what;
        s->removeFromSuperview();
    }
}

TEST_F(ScrollTest, AnEdgePulledPastFollowsAtHalfSpeedAndBouncesBack)
{
    auto s = vertical();
    drag(Point(100, 100), Point(100, 200), 4, 0.02, 0.3);
    // The finger was held long enough to lose its speed, so this motion is the bounce back from
    // beyond the edge, not a fling.
    EXPECT_TRUE(s->isDecelerating());
    EXPECT_LT(s->contentOffset().y, 0);
    // The clock has not run since the release, so this is still the pulled offset. It may not be
    // further out than the finger's 100 points.
    EXPECT_GE(s->contentOffset().y, -100);
    ASSERT_TRUE(m_loop.runUntil([&] { return !s->isDecelerating(); }, 5));
    EXPECT_EQ(s->contentOffset(), Point(0, 0));
    EXPECT_EQ(m_rec.events.back(), "didEndDecelerating");

    // Without bouncing the edge holds.
    m_rec = Recorder();
    s->bounces = false;
    drag(Point(100, 100), Point(100, 200), 4, 0.02, 0.3);
    EXPECT_EQ(s->contentOffset(), Point(0, 0));
    // An offset held at 0 does not change, so the delegate hears no scroll at all.
    EXPECT_EQ(m_rec.scrolls, 0);
    EXPECT_FALSE(s->isDecelerating());
}

TEST_F(ScrollTest, AnInsetSetAsTheDragEndsIsWhereTheContentComesToRest)
{
    // A pull-to-refresh header: pulled past 65 points, it keeps itself in
    // view with a top inset when the finger lifts.
    class Refresh : public Recorder {
    public:
        // The inset is set from inside the callback, before the view settles. The base method runs
        // first so that the event is still recorded.
        void scrollViewDidEndDragging(ScrollView& s, bool decelerate) override
        {
            Recorder::scrollViewDidEndDragging(s, decelerate);
            if (s.contentOffset().y <= -65)
                s.setContentInset(EdgeInsets(65, 0, 0, 0));
        }
    } refresh;
    auto s = vertical();
    s->setDelegate(&refresh);
    // A 200-point pull at about half speed goes well past the threshold of 65, so the inset is
    // set.
    drag(Point(100, 100), Point(100, 300), 5, 0.02, 0.3);
    ASSERT_TRUE(m_loop.runUntil([&] { return !s->isDecelerating(); }, 5));
    // A top inset of 65 moves the resting place at the top from 0 to -65.
    EXPECT_EQ(s->contentOffset(), Point(0, -65));
    // Pulled less, it goes back to the top.
    s->setContentInset(EdgeInsets());
    s->setContentOffset(Point(0, 0));
    // Even at full speed 50 points could not reach the threshold, so no inset is set and the edge
    // is at 0 again.
    drag(Point(100, 100), Point(100, 150), 5, 0.02, 0.3);
    ASSERT_TRUE(m_loop.runUntil([&] { return !s->isDecelerating(); }, 5));
    EXPECT_EQ(s->contentOffset(), Point(0, 0));
    // A tap on the status bar scrolls to the top, unless the view says no.
    s->setContentOffset(Point(0, 500));
    // The result tells whether the view took the request. The offset is at the top at once, with
    // no need to run the clock.
    EXPECT_TRUE(s->scrollToTop());
    EXPECT_EQ(s->contentOffset(), Point(0, 0));
    s->setContentOffset(Point(0, 500));
    s->scrollsToTop = false;
    EXPECT_FALSE(s->scrollToTop());
    EXPECT_EQ(s->contentOffset(), Point(0, 500));
}

TEST_F(ScrollTest, AFingerOnMovingContentStopsItWithoutAnEnd)
{
    // The long content keeps the fling from reaching its end before the finger comes down.
    auto s = vertical(Size(320, 10000));
    drag(Point(100, 300), Point(100, 100), 5, 0.02, 0);
    run(0.2);
    ASSERT_TRUE(s->isDecelerating());
    double y = s->contentOffset().y;
    int id = m_window->touchDown(Point(100, 200));
    EXPECT_FALSE(s->isDecelerating());
    EXPECT_TRUE(s->isTracking());
    // A whole second passes under the resting finger. Had the deceleration only been hidden, the
    // offset would have moved on.
    run(1);
    EXPECT_EQ(s->contentOffset().y, y);
    m_window->touchUp(id);
    // Being stopped by a touch is not a natural end, so the delegate does not hear one, even after
    // the finger lifts.
    EXPECT_EQ(std::count(m_rec.events.begin(), m_rec.events.end(), "didEndDecelerating"), 0);
}

TEST_F(ScrollTest, AnAnimatedOffsetTakesEffectAtOnceAndEndsAfterItsTime)
{
    auto s = vertical();
    s->setContentOffset(Point(0, 300), true);
    // The offset reads as the target before the clock has moved, with a single scroll reported
    // instead of one for each frame.
    EXPECT_EQ(s->contentOffset(), Point(0, 300));
    EXPECT_EQ(m_rec.scrolls, 1);
    // Stops 0.01 short of the end, then goes 0.01 past it, which pins the event to the animation's
    // duration.
    run(ScrollView::kScrollAnimationDuration - 0.01);
    EXPECT_TRUE(m_rec.events.empty());
    run(0.02);
    EXPECT_EQ(m_rec.events, (Events{"didEndScrollingAnimation"}));
    // Where it already is: nothing to animate.
    s->setContentOffset(Point(0, 300), true);
    run(1);
    EXPECT_EQ(m_rec.events.size(), 1u);
    EXPECT_EQ(m_rec.scrolls, 1);
}

TEST_F(ScrollTest, ObserversHearOffsetAndSize)
{
    auto s = vertical();
    std::vector<std::string> heard;
    // Serves as the observer's identity through its address; its value is not read.
    int key;
    for (const char* k : {"contentOffset", "contentSize"})
        s->addObserver(&key, k, [&](View&, const PropertyChange& c) {
            // The new value holds one of several types: a point for the offset, a size for the
            // content. The lookup gives null for the wrong type, so each change is noted once.
            if (auto* p = std::get_if<Point>(&c.newValue))
                heard.push_back(c.key + "=" + std::to_string((int)p->y));
            if (auto* z = std::get_if<Size>(&c.newValue))
                heard.push_back(c.key + "=" + std::to_string((int)z->height));
        });
    s->setContentSize(Size(320, 900));
    s->setContentOffset(Point(0, 40));
    s->setContentOffset(Point(0, 40)); // no change, nothing heard
    // One single move of 20 points, then a rest, so exactly one offset change is heard: from 40 to
    // 60.
    drag(Point(10, 300), Point(10, 280), 1, 0.02, 0.3);
    EXPECT_EQ(heard, (std::vector<std::string>{"contentSize=900", "contentOffset=40", "contentOffset=60"}));
}

TEST_F(ScrollTest, AMoveAlongAnAxisThatCannotScrollIsLeftToOthers)
{
    auto holder = std::make_shared<View>(Rect(0, 0, 320, 568));
    m_window->addSubview(holder);
    int swipes = 0;
    auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { swipes++; });
    swipe->direction = SwipeLeft;
    holder->addGestureRecognizer(swipe);
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
    // The content is as wide as the view, which leaves nothing to scroll sideways.
    s->setContentSize(Size(320, 2000));
    s->setDelegate(&m_rec);
    holder->addSubview(s);

    // 200 points to the left and 5 down is a sideways move. The scroll view does not begin a drag,
    // and the swipe recognizer on its parent gets the touch.
    drag(Point(300, 200), Point(100, 205), 5, 0.02, 0);
    EXPECT_EQ(swipes, 1);
    EXPECT_EQ(s->contentOffset(), Point(0, 0));
    EXPECT_TRUE(m_rec.events.empty());

    drag(Point(100, 300), Point(105, 100), 5, 0.02, 0.3);
    EXPECT_EQ(swipes, 1);
    EXPECT_EQ(s->contentOffset().y, 200);
    // The finger's 5 points sideways are dropped, so a slightly slanted drag does not shift the
    // content.
    EXPECT_EQ(s->contentOffset().x, 0);

    // Switched off, it takes no drag at all.
    s->setScrollEnabled(false);
    // The same drag as before, so an unchanged offset of 200 shows that the switch made the
    // difference.
    drag(Point(100, 300), Point(100, 100), 5, 0.02, 0.3);
    EXPECT_EQ(s->contentOffset().y, 200);
}

TEST_F(ScrollTest, AButtonInTheContentGetsItsTapButADragCancelsIt)
{
    auto s = vertical();
    auto b = std::make_shared<Button>(Rect(20, 100, 200, 60));
    s->addSubview(b);
    std::vector<std::string> got;
    b->addTarget(this, [&](Control&) { got.push_back("up"); }, TouchUpInside);
    b->addTarget(this, [&](Control&) { got.push_back("cancel"); }, TouchCancel);

    m_window->tap(Point(50, 120));
    EXPECT_EQ(got, (std::vector<std::string>{"up"}));
    got.clear();
    // Starts on the same spot as the tap, but the movement turns it into a scroll: the button
    // hears a cancel and no up.
    drag(Point(50, 120), Point(50, 60), 3, 0.02, 0.3);
    EXPECT_EQ(got, (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(s->contentOffset(), Point(0, 60));
    // The button moved with the content: a tap where it was misses it now.
    got.clear();
    // With the offset at 60 the button covers y 40 to 100 in the window, so 105 is just below it
    // and 95 just inside.
    m_window->tap(Point(50, 105));
    EXPECT_TRUE(got.empty());
    m_window->tap(Point(50, 95));
    EXPECT_EQ(got, (std::vector<std::string>{"up"}));
}

TEST_F(ScrollTest, AJumpDuringADecelerationCarriesTheMotionAlong)
{
    // A looping pager: three pages [C, A, B, C, A]; it jumps from the last
    // copy back to the first as a looping banner does in its didScroll.
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 320, 100));
    s->setPagingEnabled(true);
    s->setContentSize(Size(320 * 5, 100));
    s->setContentOffset(Point(320 * 3, 0));
    s->setDelegate(&m_rec);
    m_window->addSubview(s);
    m_rec.onScroll = [](ScrollView& v) {
        // Taking off three pages, rather than setting the first page's offset, keeps any distance
        // beyond the limit: 1290 becomes 330. The new offset is below the limit, so the hook does
        // not jump again.
        if (v.contentOffset().x >= 320 * 4)
            v.setContentOffset(Point(v.contentOffset().x - 320 * 3, 0));
    };
    drag(Point(300, 50), Point(240, 50), 3, 0.02, 0);
    ASSERT_TRUE(m_loop.runUntil([&] { return !s->isDecelerating(); }, 5));
    // The fling from page 3 was heading for page 4 at 1280. The jump takes 960 off its target too,
    // which leaves 320.
    EXPECT_EQ(s->contentOffset(), Point(320, 0));
    EXPECT_EQ(m_rec.events.back(), "didEndDecelerating");
}

TEST_F(ScrollTest, AJumpDuringADragMovesTheDragAlong)
{
    // The same pager dragged right from its first copy: it jumps to the
    // last copy as soon as the offset goes below page 1, the finger goes on
    // from there, and a fling settles one page before the jumped-to page,
    // not one page before where the drag began.
    auto s = std::make_shared<ScrollView>(Rect(0, 0, 320, 100));
    s->setPagingEnabled(true);
    s->setContentSize(Size(320 * 5, 100));
    s->setContentOffset(Point(320, 0));
    s->setDelegate(&m_rec);
    m_window->addSubview(s);
    m_rec.onScroll = [](ScrollView& v) {
        if (v.contentOffset().x < 320)
            v.setContentOffset(Point(v.contentOffset().x + 320 * 3, 0));
    };
    drag(Point(40, 50), Point(100, 50), 3, 0.02, 0);
    // Moves of 20 points: 320 goes to 300 and jumps to 1260, then come 1240 and 1220, which is
    // 1280 - 60.
    EXPECT_EQ(m_rec.offsets.back().x, 320 * 4 - 60) << "the finger's 60 points, counted from the last copy";
    ASSERT_TRUE(m_loop.runUntil([&] { return !s->isDecelerating(); }, 5));
    // Page 3, one before the jumped-to page 4. Counted from page 1, where the drag began, the
    // fling would have ended on page 0.
    EXPECT_EQ(s->contentOffset(), Point(320 * 3, 0));
    EXPECT_EQ(m_rec.events.back(), "didEndDecelerating");
}

TEST_F(ScrollTest, ScrollRectToVisibleMovesTheLeast)
{
    struct Case {
        Point start;
        Rect rect;
        Point expect;
    } cases[] = {
        {{0, 0}, {0, 0, 1, 1}, {0, 0}},
        {{0, 500}, {0, 0, 1, 1}, {0, 0}},
        {{0, 0}, {0, 390, 10, 30}, {0, 20}},
        {{0, 0}, {0, 1990, 10, 30}, {0, 1600}},
        {{0, 300}, {0, 350, 10, 30}, {0, 300}},
    };
    // One view serves all the cases, as each sets its own starting offset first.
    auto s = vertical();
    for (const Case& c : cases) {
        s->setContentOffset(c.start);
        // The third rectangle ends at 420, 20 below the visible 400, so the content moves by 20.
        // The fourth ends at 2020 and would need 1620, but is held at the limit of 1600. The last
        // is already in view and moves nothing.
        s->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(s->contentOffset(), c.expect) << c.rect.y();
    }
}
