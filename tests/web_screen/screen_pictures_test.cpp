// The pictures of the screen and a person's input, without a browser: what
// is drawn (the windows at scale 2, turned with the phone, the phone's own
// alerts and keyboard, the background page, a second screen), that only
// changed pictures are published, and where touches, the wheel and keys go.
#include <algorithm>
#include <vector>

#include "ScreenWorld.h"
#include "foundation/NotificationCenter.h"
#include "ui/Button.h"
#include "ui/Render.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace {

using screentest::describe;
using screentest::near;
using ui::Color;
using ui::Point;
using ui::Rect;
using Kind = ui::ScreenEvent::Kind;

const Color kRed = Color::rgb255(220, 30, 40);
const Color kBlue = Color::rgb255(20, 60, 200);
const Color kGreen = Color::rgb255(30, 180, 60);

// The view comes back shared so that a test can keep hold of it after adding it to a window, and
// later recolour, move or hide it to make a changed picture.
ui::ViewPtr coloured(const Rect& frame, const Color& c)
{
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(c);
    return v;
}

// A root controller that keeps its interface upright whatever the phone does.
class UprightController : public ui::ViewController {
public:
    // With rotation refused, the views keep their portrait places through a turn, so the rotation
    // test can find its red box from one fixed window point, (35, 120), in each case.
    bool shouldAutorotate() const override { return false; }
};

// Counts the names posted while it lives.
struct Posted {
    // One handler is registered per name, and they all append to the same list, so seen holds the
    // names in the order they were posted. The handlers capture this, so a Posted must stay where
    // it was built and not be copied.
    explicit Posted(std::vector<std::string> names)
    {
        for (const std::string& n : names)
            fnd::NotificationCenter::defaultCenter().addObserver(this, n, [this, n](const fnd::Notification&) {
                // n is a copy of the string, since the names vector is gone once the constructor
                // returns.
                seen.push_back(n);
            });
    }
    // The handlers write to seen through this, so they are taken off here, before the member is
    // destroyed.
    ~Posted() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> seen;
};

// Keeps the indexes in the order they were clicked, so a test can tell no click, one click and a
// repeated click apart. The tests put it on the stack and hand the alert its bare address.
class AlertRecorder : public ui::AlertViewDelegate {
public:
    void clickedButtonAtIndex(ui::AlertView&, int index) override { clicked.push_back(index); }
    std::vector<int> clicked;
};

} // namespace

TEST_F(ScreenWorld, PictureIsTheWindowAtScaleTwo)
{
    // The red box spans 10..60 by 100..140 and the blue one 200..300 by 400..520, so the points
    // sampled below, (35, 120) and (250, 460), are their centres.
    m_window->addSubview(coloured(Rect(10, 100, 50, 40), kRed));
    m_window->addSubview(coloured(Rect(200, 400, 100, 120), kBlue));
    ui::Image pic = draw();
    ASSERT_FALSE(pic.isNull());
    // 320 x 568 points at scale 2 give 640 x 1136 pixels.
    EXPECT_EQ(pic.pixelWidth(), 640);
    EXPECT_EQ(pic.pixelHeight(), 1136);
    ui::ScreenStatus s = m_pictures->status();
    EXPECT_EQ(s.main.points, ui::Size(320, 568));
    EXPECT_EQ(s.main.scale, 2);
    EXPECT_FALSE(s.externalConnected);
    EXPECT_EQ(s.turns, 0);
    EXPECT_TRUE(near(at(pic, Point(35, 120)), kRed)) << describe(at(pic, Point(35, 120)));
    EXPECT_TRUE(near(at(pic, Point(250, 460)), kBlue)) << describe(at(pic, Point(250, 460)));
    // Below the status bar the picture is the window as render draws it.
    ui::Image mine = ui::render(*m_window, 2);
    // Two of these points test the edges: x = 60 is the first column past the red box, and (199,
    // 399) is one point outside the blue box's top left corner. A box drawn a point too far or too
    // large would show there.
    for (Point p : {Point(5, 30), Point(60, 139), Point(199, 399), Point(160, 560), Point(300, 300)})
        EXPECT_TRUE(near(at(pic, p), at(mine, p))) << p.x << "," << p.y << " " << describe(at(pic, p));
}

TEST_F(ScreenWorld, OnlyChangedPicturesArePublished)
{
    auto box = coloured(Rect(40, 200, 80, 80), kRed);
    m_window->addSubview(box);
    EXPECT_TRUE(m_pictures->drawNow());
    // drawNow's result does not mean the picture is out yet, so the count is waited for. Reading
    // the version and sequence before that could give the values from before this picture.
    ASSERT_TRUE(qtest::WaitUntil([&] { return m_pictures->publishCount() == 1; }));
    uint64_t version = m_pictures->status().version;
    uint64_t seq = m_pictures->status().main.seq;
    for (int i = 0; i < 5; i++)
        EXPECT_FALSE(m_pictures->drawNow()) << "nothing changed";
    // Six calls so far, one drawing: the check for changes comes before the work and not after it.
    EXPECT_EQ(m_pictures->drawCount(), 1u) << "nothing changed: nothing is drawn again";
    EXPECT_EQ(m_pictures->status().version, version);

    box->setBackgroundColor(kGreen);
    EXPECT_TRUE(m_pictures->drawNow());
    ASSERT_TRUE(qtest::WaitUntil([&] { return m_pictures->publishCount() == 2; }));
    EXPECT_GT(m_pictures->status().main.seq, seq);
    EXPECT_GT(m_pictures->status().version, version);
    EXPECT_TRUE(near(at(mainPicture(), Point(80, 240)), kGreen));
    // Hiding a view counts as a change like a new colour does. The call after it returns false, so
    // a change is reported once and then taken as seen.
    box->setHidden(true);
    EXPECT_TRUE(m_pictures->drawNow());
    EXPECT_FALSE(m_pictures->drawNow());
}

// The glass is painted black only where no opaque window covers what is
// drawn: where one does not, an earlier picture in the reused buffer must
// not show through.
TEST_F(ScreenWorld, WhereNoOpaqueWindowCoversTheGlassIsBlackNotAnEarlierPicture)
{
    // The half clear case is red at alpha 0.5 over black, which gives (0.5, 0, 0). Over the second
    // green below, 160 of 255, it would show about 0.31 of green instead. In the last case the
    // window ends at y = 300, so the sample at y = 400 is bare glass.
    struct Case {
        const char* name;
        Color background;
        Rect frame;
        Point at;
        Color want;
    } cases[] = {
        {"opaque over all", Color::whiteColor(), Rect(0, 0, 320, 568), Point(160, 400), Color::whiteColor()},
        {"half clear", Color::rgba(1, 0, 0, 0.5), Rect(0, 0, 320, 568), Point(160, 400), Color::rgba(0.5, 0, 0)},
        {"not over all", Color::whiteColor(), Rect(0, 0, 320, 300), Point(160, 400), Color::black()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two green pictures: the buffers the next one may take hold green.
        m_window->setFrame(Rect(0, 0, 320, 568));
        m_window->setBackgroundColor(Color::rgb255(0, 200, 0));
        draw();
        // The second green differs from the first on purpose: an unchanged window is not drawn
        // again, and then just one buffer would be filled.
        m_window->setBackgroundColor(Color::rgb255(0, 160, 0));
        draw();
        m_window->setFrame(c.frame);
        m_window->setBackgroundColor(c.background);
        const Color seen = at(draw(), c.at);
        EXPECT_TRUE(near(seen, c.want)) << screentest::describe(seen);
    }
}

TEST_F(ScreenWorld, TheStatusBarClockChangesThePictureOnlyWhenAMinuteTurns)
{
    // The virtual clock starts 20 s into a minute.
    ASSERT_TRUE(m_pictures->drawNow());
    uint64_t seq = m_pictures->status().main.seq;
    // 20 s + 30 s = 50 s, still the same minute. The 15 s added further down make 65 s, which
    // crosses into the next one.
    m_clock->advance(30);
    EXPECT_FALSE(m_pictures->drawNow()) << "the same minute shows the same picture";
    EXPECT_EQ(m_pictures->status().main.seq, seq);
    m_clock->advance(15);
    ASSERT_TRUE(m_pictures->drawNow()) << "the next minute is a new picture";
    ui::ScreenStatus s = m_pictures->status();
    ui::PixelRect part;
    // changedSince reports whether the shot still knows what changed after the picture numbered
    // seq, and fills part with the area that holds the changes.
    ASSERT_TRUE(s.main.shot->changedSince(seq, &part));
    // part is in pixels while the status bar's height is in points, hence the factor 2.
    EXPECT_LE(part.y + part.height, 2 * ui::kStatusBarHeight) << "only the status bar changed";
    EXPECT_FALSE(m_pictures->drawNow());
}

TEST_F(ScreenWorld, PicturesReuseTheirBuffersAndAHeldPictureKeepsItsPixels)
{
    auto box = coloured(Rect(40, 200, 80, 80), kRed);
    m_window->addSubview(box);
    // The status is a copy that keeps its shot, so while held lives, the buffers in use cannot all
    // be recycled. The checks after the loop rely on it staying in scope.
    draw();
    // A browser being sent this picture holds it while later ones are drawn.
    ui::ScreenStatus held = m_pictures->status();
    ui::PixelRect part;
    // The colour flips on each pass, so no two neighbouring pictures are equal and drawNow must
    // return true. x runs through 40, 41 and 42. The last pass, i = 39, is odd and leaves the box
    // blue at x = 40, which the final check expects.
    for (int i = 0; i < 40; i++) {
        box->setBackgroundColor(i % 2 ? kBlue : kGreen);
        box->setFrame(Rect(40 + i % 3, 200, 80, 80));
        ASSERT_TRUE(m_pictures->drawNow()) << i;
        // Subtracting 1 from the sequence number names the picture before, since each changed main
        // picture raises it by one.
        ui::ScreenStatus s = m_pictures->status();
        // The part changed since the picture before holds the box's old and
        // new places (pixels at scale 2), nothing of the rest.
        ASSERT_TRUE(s.main.shot->changedSince(s.main.seq - 1, &part)) << i;
        // The box's leftmost x is 40, so 80 pixels. Its rightmost edge is 42 + 80 = 122 points, so
        // 244 pixels. In y it stays at 200..280 points, 400..560 pixels.
        EXPECT_GE(part.x, 80);
        EXPECT_LE(part.x + part.width, 2 * (40 + 2 + 80));
        EXPECT_GE(part.y, 400);
        EXPECT_LE(part.y + part.height, 560);
    }
    // 41 pictures have been drawn by now, one of them still held, and at most four buffers may
    // have been made for them.
    EXPECT_LE(m_pictures->bufferAllocations(), 4u) << "a new buffer for each picture";
    // A false result means the changes can no longer be told, so part must not be used after it.
    EXPECT_FALSE(m_pictures->status().main.shot->changedSince(held.main.seq, &part))
        << "forty pictures back is past what a picture remembers";
    // The held picture is still the red one, whatever was drawn since.
    ui::Image old = ui::Image::fromData(*held.main.jpeg(), 2);
    // (80, 240) is the centre of the box at x = 40, where it was for the first picture and is
    // again for the last. The same point can therefore tell the held picture from the current one.
    EXPECT_TRUE(near(at(old, Point(80, 240)), kRed)) << describe(at(old, Point(80, 240)));
    EXPECT_TRUE(near(at(mainPicture(), Point(80, 240)), kBlue));
}

TEST_F(ScreenWorld, WaitersWakeForANewPictureOrWhenClosed)
{
    draw();
    uint64_t v = m_pictures->status().version;
    ui::ScreenStatus seen;
    // It does not matter which thread gets ahead. If the new picture is published before the
    // waiter starts, the version already differs from v and the wait ends at once; otherwise the
    // publication wakes it.
    std::thread waiter([&] { seen = m_pictures->waitStatus(v, 60); });
    m_window->addSubview(coloured(Rect(0, 300, 320, 20), kRed));
    m_pictures->drawNow();
    // seen is written by the waiter without a lock, so it may be read here only after the join.
    waiter.join();
    EXPECT_GT(seen.version, v);
    EXPECT_GT(seen.main.seq, 0u);

    // No picture follows this wait, so close() is what must end it. As above, a close that comes
    // before the wait begins has to work too.
    std::thread late([&] { seen = m_pictures->waitStatus(seen.version, 600); });
    m_pictures->close();
    late.join(); // returns at once: the test would time out otherwise
    // A wait begun after close() returns the last status with its version unchanged, so a caller
    // must not take every return for a new picture.
    EXPECT_EQ(m_pictures->waitStatus(seen.version, 600).version, seen.version) << "closed: no waiting";
}

TEST_F(ScreenWorld, ThePictureTurnsWithThePhone)
{
    m_window->setRootViewController(std::make_shared<UprightController>());
    m_window->rootViewController()->view()->setBackgroundColor(Color::whiteColor());
    auto box = coloured(Rect(10, 100, 50, 40), kRed);
    m_window->rootViewController()->view()->addSubview(box);
    auto button = std::make_shared<ui::Button>(Rect(200, 300, 80, 60));
    button->setBackgroundColor(kBlue);
    int presses = 0;
    button->addTarget(this, [&](ui::Control&) { presses++; }, ui::TouchUpInside);
    m_window->rootViewController()->view()->addSubview(button);
    m_loop.runFor(0);

    // turns counts quarter turns. An odd count swaps the sides, 320 x 568 to 568 x 320. The cases
    // run in order on one phone and each orientation differs from the one before, ending upright
    // again, so each case is a real turn.
    struct Case {
        const char* to;
        fnd::Orientation o;
        int turns;
        ui::Size points;
    } cases[] = {{"landscape-left", fnd::Orientation::LandscapeLeft, 3, {568, 320}},
                 {"landscape-right", fnd::Orientation::LandscapeRight, 1, {568, 320}},
                 {"portrait", fnd::Orientation::Portrait, 0, {320, 568}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Made anew for each case, so the count of one covers this turn alone. A turn posted twice
        // fails as well as one not posted.
        Posted posted({fnd::kDeviceOrientationDidChange});
        ui::ScreenEvent turn;
        turn.kind = Kind::Rotate;
        turn.orientation = c.o;
        m_input->apply(turn);
        EXPECT_EQ(fnd::Device::current().orientation(), c.o);
        EXPECT_EQ(posted.seen.size(), 1u) << "the orientation notification";
        ui::Image pic = draw();
        ui::ScreenStatus s = m_pictures->status();
        EXPECT_EQ(s.turns, c.turns);
        EXPECT_EQ(s.main.points, c.points);
        EXPECT_EQ(pic.pixelWidth(), (int)c.points.width * 2);
        // The red box shows where the turn puts it.
        Point p = m_pictures->geometry().toPicture(Point(35, 120));
        EXPECT_TRUE(near(at(pic, p), kRed)) << describe(at(pic, p));
        // A touch on the button as shown reaches it.
        int before = presses;
        // The count rises by exactly one, so the touch is mapped back through the turn to the
        // button and is delivered once.
        tap(middleOf(*button));
        EXPECT_EQ(presses, before + 1);
    }
}

TEST_F(ScreenWorld, AlertsAreDrawnAndPressedWhereTheyShow)
{
    // This button fills the window for two reasons: a touch that slips through an alert is
    // counted, and its white gives the dimmed backdrop a known colour to compare with.
    auto under = std::make_shared<ui::Button>(Rect(0, 0, 320, 568));
    under->setBackgroundColor(Color::whiteColor());
    int underPresses = 0;
    under->addTarget(this, [&](ui::Control&) { underPresses++; }, ui::TouchUpInside);
    m_window->addSubview(under);

    struct Case {
        const char* what;
        bool sheet;
        std::vector<std::string> others;
        const char* cancel;
        const char* destructive;
        const char* file; // a picture for a person
    } cases[] = {
        {"one button", false, {}, "OK", "", nullptr},
        {"two buttons", false, {"确定"}, "取消", "", "alert.png"},
        {"three buttons", false, {"One", "Two"}, "Cancel", "", nullptr},
        {"no cancel", false, {"Only"}, "", "", nullptr},
        {"action sheet", true, {"Share", "Copy"}, "Cancel", "Delete", "action_sheet.png"},
        {"sheet without cancel", true, {"Share"}, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every button of the alert, pressed where it is drawn, gives its index.
        for (int pressed = 0;; pressed++) {
            AlertRecorder rec;
            std::shared_ptr<ui::AlertView> alert =
                c.sheet ? std::static_pointer_cast<ui::AlertView>(
                              ui::ActionSheet::make("Choose", &rec, c.cancel, c.destructive, c.others))
                        : ui::AlertView::make("提示", "The channel is not available here.", &rec, c.cancel, c.others);
            alert->show();
            ui::Image pic = draw();
            if (pressed == 0 && c.file) {
                EXPECT_TRUE(pic.writePng(screentest::artefact(c.file)));
            }
            int n = alert->numberOfButtons();
            if (pressed >= n) {
                alert->dismissWithClickedButtonIndex(0, false);
                break;
            }
            ui::View* root = m_pictures->overlay().root().get();
            ASSERT_NE(root, nullptr);
            // The overlay tags each button with kButtonTagBase plus its index, so the view is
            // found by the number the delegate is expected to receive.
            ui::View* b = root->viewWithTag(ui::ScreenOverlay::kButtonTagBase + pressed);
            ASSERT_NE(b, nullptr) << pressed;
            Point mid = middleOf(*b);
            // The button is light with its coloured title; around the box
            // or the sheet the window is dimmed.
            Rect r = b->convertRect(b->bounds(), nullptr);
            // Three points in from the left edge at mid height is clear of the centred title, so
            // this samples the button's own surface.
            EXPECT_GT(at(pic, Point(r.minX() + 3, r.midY())).r, 0.85) << describe(at(pic, Point(r.minX() + 3, r.midY())));
            int titled = 0;
            // Half a point is one pixel at scale 2, so the two loops visit each pixel of the
            // button once.
            for (double x = r.minX(); x < r.maxX(); x += 0.5)
                for (double y = r.minY(); y < r.maxY(); y += 0.5) {
                    Color c = at(pic, Point(x, y)); // blue, or red for a destructive button
                    // The spread between the strongest and weakest channel measures colour: white,
                    // grey and black give 0, a strong blue or red comes near 1. The test for more
                    // than 0.4 thus counts title pixels whether the button is plain or
                    // destructive.
                    titled += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 0.4;
                }
            EXPECT_GT(titled, 10) << "the title is drawn";
            // White dimmed to 0.6. (3, 300) is at the window's left edge, outside the box and the
            // sheet in all the cases.
            EXPECT_TRUE(near(at(pic, Point(3, 300)), Color::white(0.6), 0.06)) << describe(at(pic, Point(3, 300)));
            // The backdrop takes touches without pressing anything.
            tap(Point(3, 300));
            EXPECT_TRUE(rec.clicked.empty());
            EXPECT_TRUE(alert->isVisible());
            tap(mid);
            // Comparing the whole list checks the index and also that the press was reported once.
            EXPECT_EQ(rec.clicked, std::vector<int>{pressed});
            EXPECT_FALSE(alert->isVisible());
            // rec dies at the end of this pass, so the alert must not keep its address.
            alert->delegate = nullptr;
        }
    }
    // Checked once for all the cases: neither the backdrop taps nor the button presses reached the
    // window below.
    EXPECT_EQ(underPresses, 0);
    ui::Image pic = draw();
    EXPECT_TRUE(near(at(pic, Point(160, 300)), Color::whiteColor())) << "no alert: nothing over the window";
    tap(Point(160, 300));
    EXPECT_EQ(underPresses, 1);
}

TEST_F(ScreenWorld, APressLandsOnlyWhereItStarted)
{
    // Index 0 is the cancel button and index 1 the first of the others, which is how the two tags
    // below are chosen. The same alert serves all three parts, since the first two must leave it
    // showing.
    AlertRecorder rec;
    auto alert = ui::AlertView::make("Title", "", &rec, "Cancel", {"OK"});
    alert->show();
    draw();
    ui::View* root = m_pictures->overlay().root().get();
    Point cancel = middleOf(*root->viewWithTag(ui::ScreenOverlay::kButtonTagBase + 0));
    Point ok = middleOf(*root->viewWithTag(ui::ScreenOverlay::kButtonTagBase + 1));
    // Down on one button, up on the other: no press.
    touch(Kind::TouchDown, cancel);
    touch(Kind::TouchMove, ok);
    touch(Kind::TouchUp, ok);
    EXPECT_TRUE(rec.clicked.empty());
    // Down on a button, cancelled: no press.
    touch(Kind::TouchDown, ok);
    touch(Kind::TouchCancel, ok);
    EXPECT_TRUE(rec.clicked.empty());
    // The application dismissed it while the finger was down: nothing.
    touch(Kind::TouchDown, ok);
    // Dismissing from code must not report a click either: the list is checked after both the
    // dismissal and the lifted finger, and has to be empty.
    alert->dismissWithClickedButtonIndex(0, false);
    touch(Kind::TouchUp, ok);
    EXPECT_TRUE(rec.clicked.empty());
    alert->delegate = nullptr;
}

TEST_F(ScreenWorld, TouchesReachTheWindowWithTheirTiming)
{
    auto scroll = std::make_shared<ui::ScrollView>(Rect(0, 0, 320, 568));
    // 50 rows of 100 points make the 5000, far more than the drags and the fling need, so the end
    // of the content does not interfere.
    scroll->setContentSize(ui::Size(320, 5000));
    for (int i = 0; i < 50; i++)
        scroll->addSubview(coloured(Rect(0, i * 100, 320, 50), i % 2 ? kRed : kBlue));
    m_window->addSubview(scroll);
    draw();
    // A drag of 200 points in 0.2 s moves the content and flings it on.
    touch(Kind::TouchDown, Point(160, 450));
    // Ten moves of 20 points, 0.02 s apart: 200 points in 0.2 s, or 1000 points a second. The
    // clock must advance before each move, because the speed at release comes from the times
    // between the touches.
    for (int i = 1; i <= 10; i++) {
        m_clock->advance(0.02);
        touch(Kind::TouchMove, Point(160, 450 - 20 * i));
    }
    touch(Kind::TouchUp, Point(160, 250));
    double released = scroll->contentOffset().y;
    EXPECT_GT(released, 150);
    EXPECT_TRUE(scroll->isDecelerating());
    // The fling runs on the loop, so the content moves further only while time passes here.
    m_loop.runFor(3);
    EXPECT_GT(scroll->contentOffset().y, released + 100) << "the fling's speed carried on";

    // A slow drag that stops before the finger lifts leaves no speed.
    double start = scroll->contentOffset().y;
    touch(Kind::TouchDown, Point(160, 300));
    // Ten moves of 10 points at 0.05 s: 100 points, at 200 points a second while moving.
    for (int i = 1; i <= 10; i++) {
        m_clock->advance(0.05);
        touch(Kind::TouchMove, Point(160, 300 - 10 * i));
    }
    // The finger rests for half a second with no move. The lift must take this pause into account,
    // or the drag's earlier speed would start a fling.
    m_clock->advance(0.5);
    touch(Kind::TouchUp, Point(160, 200));
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_NEAR(scroll->contentOffset().y, start + 100, 1);

    // A touch the window refuses (interaction off) is dropped whole.
    ui::Application::shared().beginIgnoringInteractionEvents();
    // The touch starts while interaction is off, so its move of 200 points and its end must have
    // no effect. The offset is still the one the slow drag left.
    touch(Kind::TouchDown, Point(160, 300));
    touch(Kind::TouchMove, Point(160, 100));
    touch(Kind::TouchUp, Point(160, 100));
    ui::Application::shared().endIgnoringInteractionEvents();
    EXPECT_NEAR(scroll->contentOffset().y, start + 100, 1);
    EXPECT_EQ(m_window->activeTouchCount(), 0u);

    // A second finger down cancels the first: one touch at a time.
    touch(Kind::TouchDown, Point(160, 300));
    touch(Kind::TouchDown, Point(160, 300));
    // One and not two: the first touch was ended before the second began. A touch left behind
    // would also make the count after the lift 1.
    EXPECT_EQ(m_window->activeTouchCount(), 1u);
    touch(Kind::TouchUp, Point(160, 300));
    EXPECT_EQ(m_window->activeTouchCount(), 0u);
}

TEST_F(ScreenWorld, WheelScrollsTheScrollViewUnderThePointer)
{
    auto outer = std::make_shared<ui::ScrollView>(Rect(0, 0, 320, 568));
    outer->setContentSize(ui::Size(320, 2000));
    auto banner = std::make_shared<ui::ScrollView>(Rect(0, 100, 320, 150));
    // The content is as high as the banner, 150, and four times as wide, so the banner can scroll
    // sideways but not down.
    banner->setContentSize(ui::Size(1280, 150));
    outer->addSubview(banner);
    m_window->addSubview(outer);
    m_window->addSubview(coloured(Rect(0, 518, 320, 50), kRed)); // a bar over the list
    draw();
    // The steps build on one another: outer and banner are the offsets expected after the step,
    // not the distance moved. In the second step the banner has gone up by 120 and lies at
    // -20..130, so y = 60 is over it. The furthest offset of the list is 2000 - 568 = 1432.
    struct Step {
        Point at, delta;
        Point outer, banner;
    } steps[] = {
        {{160, 400}, {0, 120}, {0, 120}, {0, 0}},       // the list scrolls
        {{160, 60}, {0, 100}, {0, 220}, {0, 0}},        // over the banner, which cannot scroll down: the list
        {{160, 20}, {300, 0}, {0, 220}, {300, 0}},      // sideways over the banner (now at -120..30): the banner
        {{160, 300}, {0, -1000}, {0, 0}, {300, 0}},     // back up, stopping at the top
        {{160, 300}, {0, 99999}, {0, 1432}, {300, 0}},  // down, stopping at the end
        {{160, 540}, {0, -100}, {0, 1432}, {300, 0}},   // over the bar: nothing
    };
    for (const Step& s : steps) {
        ui::ScreenEvent e;
        e.kind = Kind::Wheel;
        e.at = s.at;
        e.delta = s.delta;
        m_input->apply(e);
        // Both offsets are checked after each step, so a wheel turn that moved the wrong view, or
        // both at once, is noticed.
        EXPECT_EQ(outer->contentOffset(), s.outer) << s.at.y << " " << s.delta.y;
        EXPECT_EQ(banner->contentOffset(), s.banner) << s.at.y << " " << s.delta.x;
    }
}

TEST_F(ScreenWorld, KeysGoToTheTextBeingEdited)
{
    struct Delegate : ui::TextFieldDelegate {
        bool textFieldShouldReturn(ui::TextField& f) override
        {
            returns++;
            // Giving up first responder on Return is this delegate's doing; it is what takes the
            // keyboard down and lets the later checks find the field no longer edited.
            f.resignFirstResponder();
            return true;
        }
        int returns = 0;
    } delegate;
    auto field = std::make_shared<ui::TextField>(Rect(20, 80, 280, 40));
    field->setDelegate(&delegate);
    m_window->addSubview(field);
    // The button spans 468..568. The keyboard's top is at 568 - 216 = 352, so it covers the button
    // wholly, while the field, which ends at 120, stays visible.
    auto low = std::make_shared<ui::Button>(Rect(0, 468, 320, 100));
    int lowPresses = 0;
    low->addTarget(this, [&](ui::Control&) { lowPresses++; }, ui::TouchUpInside);
    m_window->addSubview(low);
    draw();

    // Text sent with no first responder is dropped and not kept for later: the field must not show
    // it once it is tapped.
    send(Kind::Text, "lost");
    EXPECT_EQ(field->text(), "") << "nothing is edited yet";
    EXPECT_FALSE(m_pictures->status().typing);

    tap(middleOf(*field));
    ASSERT_TRUE(field->isFirstResponder());
    ui::Image pic = draw();
    EXPECT_TRUE(m_pictures->status().typing);
    // The keyboard covers the bottom 216 points and takes their touches.
    EXPECT_TRUE(near(at(pic, Point(10, 560)), Color::rgb255(209, 213, 219))) << describe(at(pic, Point(10, 560)));
    // The same tap is made again after Return, when it does press the button. So the zero here is
    // due to the keyboard and not to a bad position.
    tap(Point(160, 540));
    EXPECT_EQ(lowPresses, 0);

    send(Kind::Text, "Qiro 直播");
    EXPECT_EQ(field->text(), "Qiro 直播");
    // The last character takes several bytes in UTF-8, and one Backspace must remove all of them,
    // leaving the text valid.
    send(Kind::Backspace);
    EXPECT_EQ(field->text(), "Qiro 直");
    send(Kind::Return);
    EXPECT_EQ(delegate.returns, 1);
    EXPECT_FALSE(field->isFirstResponder());
    draw();
    EXPECT_FALSE(m_pictures->status().typing);
    send(Kind::Text, "x");
    EXPECT_EQ(field->text(), "Qiro 直");
    tap(Point(160, 540));
    EXPECT_EQ(lowPresses, 1) << "the keyboard is down";
    // The delegate is a local of this test while the window still holds the field, so the pointer
    // is cleared before the test returns.
    field->setDelegate(nullptr);
}

TEST_F(ScreenWorld, HomeSendsTheApplicationToTheBackgroundAndBack)
{
    auto button = std::make_shared<ui::Button>(Rect(0, 0, 320, 568));
    button->setBackgroundColor(kGreen);
    int presses = 0;
    button->addTarget(this, [&](ui::Control&) { presses++; }, ui::TouchUpInside);
    m_window->addSubview(button);
    draw();

    // Created before the first event so that none of the four notices is missed.
    Posted posted({ui::kApplicationWillResignActive, ui::kApplicationDidEnterBackground,
                   ui::kApplicationWillEnterForeground, ui::kApplicationDidBecomeActive});
    send(Kind::Background);
    EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::Background);
    ui::Image pic = draw();
    EXPECT_TRUE(m_pictures->status().background);
    // (20, 100) is inside the green button, so another colour there shows that the background page
    // is drawn in place of the window.
    EXPECT_TRUE(near(at(pic, Point(20, 100)), Color::rgb255(28, 32, 40))) << describe(at(pic, Point(20, 100)));
    tap(Point(160, 300));
    EXPECT_EQ(presses, 0) << "no touches reach a backgrounded application";
    // A second Background while already there must post nothing. The comparison of the full list
    // below would show a repeated notice.
    send(Kind::Background);
    send(Kind::Foreground);
    EXPECT_EQ(ui::Application::shared().state(), ui::ApplicationState::Active);
    // The exact list fixes the order as well as the count: resigning comes before the background,
    // and the foreground before becoming active.
    EXPECT_EQ(posted.seen, (std::vector<std::string>{ui::kApplicationWillResignActive,
                                                     ui::kApplicationDidEnterBackground,
                                                     ui::kApplicationWillEnterForeground,
                                                     ui::kApplicationDidBecomeActive}));
    pic = draw();
    EXPECT_FALSE(m_pictures->status().background);
    EXPECT_TRUE(near(at(pic, Point(20, 100)), kGreen));
    tap(Point(160, 300));
    EXPECT_EQ(presses, 1);
}

TEST_F(ScreenWorld, ASecondScreenPlugsInAndOut)
{
    // As the player does: a window on each screen that connects.
    std::shared_ptr<ui::Window> tv;
    ui::Screen* connected = nullptr;
    int connects = 0, disconnects = 0;
    auto& nc = fnd::NotificationCenter::defaultCenter();
    nc.addObserver(this, ui::kScreenDidConnect, [&](const fnd::Notification& n) {
        connects++;
        connected = (ui::Screen*)n.object;
        // The mode is set before bounds() is read, because the window takes its size from it. The
        // 1280 x 720 points checked later are those of this mode.
        connected->setCurrentMode(connected->availableModes()[1]);
        tv = std::make_shared<ui::Window>(connected->bounds());
        tv->setScreen(connected);
        tv->setBackgroundColor(Color::black());
        // Leaves a black border 40 points wide at the sides and 20 high at top and bottom, which
        // the picture checks use to see that the whole screen was scaled and not cropped.
        tv->addSubview(coloured(Rect(40, 20, 1200, 680), kGreen));
        tv->makeKeyAndVisible();
    });
    nc.addObserver(this, ui::kScreenDidDisconnect, [&](const fnd::Notification&) {
        disconnects++;
        // The window goes with its screen, so that no window stays on a screen that has been
        // unplugged.
        tv.reset();
    });
    // Gone before tv on every way out (a failed assertion too): the screen
    // server's teardown unplugs the screen and posts the notice.
    struct StopObserving {
        const void* who;
        // Removes by name, so it takes off just these two handlers, which refer to locals of the
        // test. Running it after the removal at the end of the test is harmless, as nothing is
        // left to take off.
        ~StopObserving()
        {
            auto& center = fnd::NotificationCenter::defaultCenter();
            center.removeObserver(who, ui::kScreenDidConnect);
            center.removeObserver(who, ui::kScreenDidDisconnect);
        }
    } stopObserving{this};
    m_window->addSubview(coloured(Rect(0, 0, 320, 568), kRed));
    draw();

    send(Kind::PlugScreen);
    send(Kind::PlugScreen); // one second screen at most
    EXPECT_EQ(connects, 1);
    ASSERT_EQ(ui::Screen::screens().size(), 2u);
    EXPECT_EQ(connected, m_input->pluggedScreen());
    EXPECT_EQ(connected->availableModes(), ui::ScreenInput::secondScreenModes());
    ui::Image pic = draw();
    // A sequence of 0 means no picture of the second screen exists yet, and its picture may come
    // later than the phone's, so it is waited for.
    ASSERT_TRUE(qtest::WaitUntil([&] { return m_pictures->status().external.seq > 0; }));
    ui::ScreenStatus s = m_pictures->status();
    EXPECT_TRUE(s.externalConnected);
    EXPECT_EQ(s.external.points, ui::Size(1280, 720));
    ui::Image tvPic = ui::Image::fromData(*s.external.jpeg());
    // The factor is 960 / 1280 = 0.75, which makes the height 720 * 0.75 = 540.
    EXPECT_EQ(tvPic.pixelWidth(), 960) << "drawn no wider than 960 pixels";
    EXPECT_EQ(tvPic.pixelHeight(), 540);
    // The centre of the 960 x 540 picture. The black border is 40 * 0.75 = 30 pixels wide and 20 *
    // 0.75 = 15 high, so (10, 5) below falls inside it.
    EXPECT_TRUE(near(tvPic.pixel(480, 270), kGreen)) << describe(tvPic.pixel(480, 270));
    EXPECT_TRUE(near(tvPic.pixel(10, 5), Color::black()));
    EXPECT_TRUE(near(at(pic, Point(160, 300)), kRed)) << "the phone keeps its own picture";

    send(Kind::UnplugScreen);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(ui::Screen::screens().size(), 1u);
    draw();
    s = m_pictures->status();
    EXPECT_FALSE(s.externalConnected);
    // Back to 0 and not left at the last value, so the wait after the next plug cannot be
    // satisfied by the old picture.
    EXPECT_EQ(s.external.seq, 0u);

    send(Kind::PlugScreen);
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(m_input->pluggedScreen(), connected) << "the same screen comes back";
    draw();
    ASSERT_TRUE(qtest::WaitUntil([&] { return m_pictures->status().external.seq > 0; }));
    // The second notice comes from destroying the input while the screen is plugged in, with no
    // UnplugScreen sent. The handlers are still registered here so that it can be counted.
    m_input.reset(); // the front end going unplugs its screen
    EXPECT_EQ(disconnects, 2);
    nc.removeObserver(this);
}
