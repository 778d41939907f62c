// The topic banner on the virtual clock: set-up of the looped pages and of
// the band, auto-scroll ticks, drags and flings injected through the
// window, taps, the banner without images, timers that must not outlive
// destroy, and the pictures from the simulator.
#include <cmath>

#include "BrowseTest.h"
#include "SimJsonChild.h"
#include "ZhuantiBanner.h"
#include "ui/Render.h"

using fnd::Json;
using ui::Point;
using ui::Rect;

namespace {

// Taps and page changes go to separate lists, because ticks, swipes and set-up report pages
// without any tap. A test clears the list it is about to check, as set-up itself already reports
// page 0.
class BannerRecorder : public SpecialBannerDelegate {
public:
    std::vector<std::string> events;
    std::vector<int> pages;
    // The two texts show whether a sender came along; the tap tests expect plain "touched", that
    // is, a null sender.
    void OnSpecialBannerTouched(ui::View* sender) override { events.push_back(sender ? "touched(view)" : "touched"); }
    void OnSpecialBannerTouchedByIndex(int index, ZhuantiBanner&) override
    {
        events.push_back("tap:" + std::to_string(index));
    }
    void OnSpecialBannerPageChange(int index, ZhuantiBanner&) override { pages.push_back(index); }
};

// n addresses "i0".."i{n-1}" (not web addresses: pages show the placeholder
// and ask nobody) and data titles "T0".. and names "N0"..
struct Items {
    std::vector<std::string> urls, names;
    Json data = Json::array();
    // Another prefix gives addresses that the banner takes for a different set of pictures, as
    // needed to set it up a second time.
    explicit Items(int n, const std::string& prefix = "i")
    {
        for (int i = 0; i < n; ++i) {
            urls.push_back(prefix + std::to_string(i));
            names.push_back("N" + std::to_string(i));
            data.push(Json::object().set("title", "T" + std::to_string(i)));
        }
    }
};

constexpr double kTop = 60; // the banner's y in the window
// A page is as wide as the banner, so an offset divided by kW is the number of the page on show.
constexpr double kW = 320, kH = 180;

} // namespace

class BannerTest : public BrowseTest {
protected:
    void SetUp() override
    {
        BrowseTest::SetUp();
        m_host = std::make_shared<ui::View>(Rect(0, 0, 320, 568));
        m_window->addSubview(m_host);
        m_rec = std::make_shared<BannerRecorder>();
    }
    void TearDown() override
    {
        // A running timer keeps its banner alive, so it is stopped before the window goes. The
        // pointer is null in tests that let go of the banner themselves.
        if (m_banner)
            m_banner->destroy();
        BrowseTest::TearDown();
    }

    // Replaces m_banner without stopping the one before, so a test that makes several calls
    // destroy and removeFromSuperview on each. Otherwise an old timer would go on ticking and
    // reporting to the same recorder.
    std::shared_ptr<ZhuantiBanner> make(const Items& items, bool autoScroll = true, int style = 2, int from = 0,
                                        double interval = 5.0)
    {
        m_banner = ZhuantiBanner::make(Rect(0, kTop, kW, kH));
        // Set before the set-up call, which already reports the first item to the delegate.
        m_banner->setDelegate(m_rec);
        m_host->addSubview(m_banner);
        m_banner->initBillBordWithImageUrl(items.urls, items.names, {}, style, autoScroll, interval, items.data, from);
        return m_banner;
    }
    double offset() const { return m_banner->scrollView().contentOffset().x; }
    // Down, moved in steps, held still long enough to lose its speed (or
    // not), up; the run loop runs between the steps.
    void drag(Point from, Point to, int steps, double step, bool hold)
    {
        int id = m_window->touchDown(from);
        // Fatal only for this helper: without a touch there is nothing to move or lift.
        ASSERT_GE(id, 0);
        for (int i = 1; i <= steps; ++i) {
            run(step);
            // Evenly spaced positions: from x 40 to 260 in 11 steps the finger moves 20 points
            // each time. Distance and step time together give the speed at release.
            m_window->touchMove(id, Point(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
        }
        if (hold)
            run(0.2);
        m_window->touchUp(id);
    }
    // True at once when the strip is not moving, and false if it still moves after 10 seconds of
    // the loop.
    bool settled()
    {
        return runUntil([&] { return !m_banner->scrollView().isDecelerating(); }, 10);
    }

    std::shared_ptr<ui::View> m_host;
    std::shared_ptr<BannerRecorder> m_rec;
    std::shared_ptr<ZhuantiBanner> m_banner;
};

TEST_F(BannerTest, SetUpBuildsTheLoopedPagesAndShowsTheFirstItem)
{
    // The strip holds the items with a copy of the last in front and of the first behind, so page
    // k shows item k - 1: three items make i2, i0, i1, i2, i0. A single item gives three equal
    // pages, but neither scrolling nor a timer.
    struct Case {
        int n;
        bool autoScroll;
        std::vector<std::string> pages;
        bool scrolls, timer;
    } cases[] = {
        {1, true, {"i0", "i0", "i0"}, false, false},
        {2, true, {"i1", "i0", "i1", "i0"}, true, true},
        {3, true, {"i2", "i0", "i1", "i2", "i0"}, true, true},
        {3, false, {"i2", "i0", "i1", "i2", "i0"}, true, false},
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.n) + (c.autoScroll ? " auto" : " still");
        m_rec->pages.clear();
        auto b = make(Items(c.n), c.autoScroll);
        EXPECT_EQ(b->pageImages(), c.pages) << what;
        EXPECT_EQ(b->numberOfPages(), c.n + 2) << what;
        EXPECT_EQ(b->scrollView().contentSize(), ui::Size(kW * (c.n + 2), kH)) << what;
        EXPECT_EQ(offset(), kW) << what << ": page 1, the first image";
        EXPECT_EQ(b->pageControl().numberOfPages(), c.n) << what;
        EXPECT_EQ(b->pageControl().currentPage(), 0) << what;
        EXPECT_EQ(b->titleLabel().text(), "T0") << what;
        EXPECT_EQ(b->nameLabel().text(), "N0") << what;
        EXPECT_EQ(m_rec->pages.back(), 0) << what;
        EXPECT_EQ(b->scrollView().isScrollEnabled(), c.scrolls) << what;
        EXPECT_EQ(b->isTimerRunning(), c.timer) << what;
        EXPECT_TRUE(b->scrollView().isPagingEnabled());
        EXPECT_FALSE(b->scrollView().scrollsToTop);
        // Pages are made lazily: 0 and 1 at set-up, with 2 as page 1's neighbour.
        for (int k = 0; k < c.n + 2; ++k) {
            ui::Button* page = b->pageView(k);
            // Pages beyond 2 stay null until they are needed: with three items that is 3 and 4,
            // while with one item the three pages all exist.
            ASSERT_EQ(page != nullptr, k <= 2) << what << " page " << k;
            if (!page)
                continue;
            EXPECT_EQ(page->tag(), k);
            EXPECT_EQ(page->frame(), Rect(kW * k, 0, kW, kH)) << what << " page " << k;
            EXPECT_TRUE(page->isExclusiveTouch());
            ui::ImageView* image = b->pageImageView(k);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->imageUrl(), c.pages[k]);
            // Only the beginning of the name is compared, so anything the image loader adds behind
            // it does not matter.
            EXPECT_EQ(image->image().name().rfind(ZhuantiBanner::kPlaceholderImage, 0), 0u)
                << "the placeholder stands for a picture that cannot load";
            // Touches have to pass through the picture to the button under it, which reports the
            // tap.
            EXPECT_FALSE(image->isUserInteractionEnabled());
        }
        b->destroy();
        b->removeFromSuperview();
    }
}

TEST_F(BannerTest, BandTitleAndDotsArePlacedByStyleOriginAndData)
{
    // The dots' usual y, 180 - 11.5 = 168.5. Without data they sit 8 points higher, at 160.5.
    const double y = kH - 11.5;
    // In style 2 the dots take 36 points for three items and 27 for two, and end 5 points from the
    // right edge: 320 - 36 - 5 = 279. In style 3 they start at 10 with the width of 125.
    struct Case {
        const char* what;
        int n, style, from;
        bool data;
        Rect band, title, name, dots;
    } cases[] = {
        {"style 0", 3, 0, 0, true, {0, kH - 35, 320, 35}, {6, 4, 310, 20}, {0, 0, 0, 0}, {0, y, 320, 12}},
        {"style 1", 3, 1, 0, true, {0, kH - 35, 320, 35}, {6, 4, 310, 20}, {0, 0, 0, 0}, {0, y, 320, 12}},
        {"style 2: dots at the right", 3, 2, 0, true, {0, kH - 35, 320, 35}, {6, 4, 310, 20}, {0, 0, 0, 0},
         {320 - 36 - 5, y, 36, 12}},
        {"style 3: dots at the left", 4, 3, 0, true, {0, kH - 35, 320, 35}, {6, 4, 310, 20}, {0, 0, 0, 0},
         {10, y, 125, 12}},
        {"origin 1 moves the title down", 3, 0, 1, true, {0, kH - 35, 320, 35}, {6, 7.5, 310, 20}, {0, 0, 0, 0},
         {0, y, 320, 12}},
        {"no data: band, name and dots move up", 3, 0, 0, false, {0, kH - 34, 320, 35}, {6, 4, 310, 20},
         {0, -8, 0, 0}, {0, y - 8, 320, 12}},
        {"no data with style 2", 2, 2, 0, false, {0, kH - 34, 320, 35}, {6, 4, 310, 20}, {0, -8, 0, 0},
         {320 - 27 - 5, y - 8, 27, 12}},
    };
    for (const Case& c : cases) {
        Items items(c.n);
        if (!c.data)
            items.data = Json::array();
        auto b = make(items, true, c.style, c.from);
        EXPECT_EQ(b->band().frame(), c.band) << c.what;
        EXPECT_EQ(b->titleLabel().frame(), c.title) << c.what;
        EXPECT_EQ(b->nameLabel().frame(), c.name) << c.what;
        EXPECT_EQ(b->pageControl().frame(), c.dots) << c.what;
        EXPECT_EQ(b->titleLabel().text(), c.data ? "T0" : "") << c.what;
        EXPECT_FALSE(b->titleLabel().isHidden()) << c.what;
        EXPECT_FALSE(b->band().isHidden()) << c.what;
        if (!c.data) {
            // Set up again with other pictures: nothing creeps further up.
            Items other(c.n, "o");
            other.data = Json::array();
            // Other addresses are needed, since a set-up with the same ones is ignored. The shift
            // of 8 must start from the fixed place each time: the name stays at -8 and does not go
            // to -16.
            b->initBillBordWithImageUrl(other.urls, {}, {}, c.style, true, 5, other.data, c.from);
            EXPECT_EQ(b->nameLabel().frame(), c.name) << c.what << ", twice";
            EXPECT_EQ(b->pageControl().frame(), c.dots) << c.what << ", twice";
        }
        b->destroy();
        b->removeFromSuperview();
    }
    // The look that does not depend on the set-up.
    auto b = make(Items(2));
    EXPECT_DOUBLE_EQ(b->band().alpha(), 0.7);
    EXPECT_EQ(b->band().image().name().rfind(ZhuantiBanner::kBandImage, 0), 0u);
    EXPECT_FALSE(b->pageControl().dotImage().isNull());
    EXPECT_FALSE(b->pageControl().currentDotImage().isNull());
    EXPECT_EQ(b->pageControl().dotImage().name().rfind(ZhuantiBanner::kDotImage, 0), 0u);
    EXPECT_EQ(b->pageControl().currentDotImage().name().rfind(ZhuantiBanner::kCurrentDotImage, 0), 0u);
    EXPECT_EQ(b->titleLabel().font(), ui::Font::boldSystem(15));
    EXPECT_EQ(b->titleLabel().textColor(), ui::Color::whiteColor());
    EXPECT_EQ(b->titleLabel().lineBreakMode(), ui::LineBreakMode::TruncateTail);
    EXPECT_EQ(b->nameLabel().font(), ui::Font::boldSystem(12));
    // The band and the dots draw over the pages.
    ASSERT_EQ(b->subviews().size(), 3u);
    EXPECT_EQ(b->subviews()[0].get(), &b->scrollView());
    EXPECT_EQ(b->subviews()[1].get(), &b->band());
    EXPECT_EQ(b->subviews()[2].get(), &b->pageControl());
    b->setPageControlHide(true);
    EXPECT_TRUE(b->pageControl().isHidden());
}

TEST_F(BannerTest, AutoScrollMovesOnePagePerTickAndJumpsBackFromTheLastPageUnseen)
{
    struct Step {
        double at;         // seconds since set-up
        double offset;     // pages
        int item;          // page control
        const char* title; // "" : not checked
    };
    // A tick falls every 5 seconds. With three items the third one, at 15, reaches page 4, the
    // copy of the first item, so dot and title already show item 0. About half a second later the
    // strip jumps to page 1, which looks the same. With two items the jump falls between 10.45 and
    // 10.6.
    struct Case {
        int n;
        std::vector<Step> steps;
    } cases[] = {
        {3,
         {{4.9, 1, 0, "T0"}, {5.1, 2, 1, "T1"}, {10.1, 3, 2, "T2"}, {15.1, 4, 0, "T0"}, {15.55, 1, 0, "T0"},
          {20.1, 2, 1, "T1"}}},
        // [B, A, B, A]: from page 2 (B) to page 3 (A), then back to page 1 (A).
        {2, {{5.1, 2, 1, "T1"}, {10.1, 3, 0, "T0"}, {10.45, 3, 0, ""}, {10.6, 1, 0, "T0"}, {15.1, 2, 1, "T1"}}},
    };
    for (const Case& c : cases) {
        auto b = make(Items(c.n));
        double start = m_clock->monotonic();
        for (const Step& s : c.steps) {
            // Runs up to an absolute time since set-up, so the steps do not add up their rounding
            // and each check keeps its distance from the tick.
            run(start + s.at - m_clock->monotonic());
            std::string what = std::to_string(c.n) + " items at " + std::to_string(s.at) + " s";
            // The offset already reads as the target 0.1 seconds after a tick, though the jump
            // back comes later.
            EXPECT_EQ(offset(), kW * s.offset) << what;
            EXPECT_EQ(b->pageControl().currentPage(), s.item) << what;
            if (*s.title) {
                EXPECT_EQ(b->titleLabel().text(), s.title) << what;
            }
        }
        b->destroy();
        b->removeFromSuperview();
    }
}

TEST_F(BannerTest, TicksWaitWhileAFingerIsOnTheStrip)
{
    make(Items(3));
    int id = m_window->touchDown(Point(160, kTop + 60));
    ASSERT_GE(id, 0);
    // Spans the ticks due at 5 and 10 seconds, both of which have to pass without effect.
    run(12);
    EXPECT_EQ(offset(), kW) << "held: no tick moves the strip";
    m_window->touchUp(id);
    // One tick falls into these five seconds and moves one page; the ticks missed during the hold
    // are not made up for.
    run(5);
    EXPECT_EQ(offset(), 2 * kW);
}

TEST_F(BannerTest, DragsAndFlingsLoopBothWays)
{
    // Held still before release, only the distance counts: 220 of 320 points is past half a page
    // and changes it, 80 points is not and falls back. Let go in motion, 60 points in 0.06 seconds
    // is enough for one page. Going right from page 1 leads to page 0, the copy of the last item,
    // and from there to page 3, the item itself.
    struct Case {
        const char* what;
        Point from, to;
        int steps;
        double step;
        bool hold;
        int item; // where it comes to rest
    } cases[] = {
        {"a slow drag right past half a page: over the jump to the last copy, to item n - 1", {40, 120}, {260, 120},
         11, 0.03, true, 2},
        {"a quick fling right: one item back, across the jump", {150, 120}, {210, 120}, 3, 0.02, false, 2},
        {"a quick fling left: one item on", {210, 120}, {150, 120}, 3, 0.02, false, 1},
        {"a slow short drag left settles back", {200, 120}, {120, 120}, 4, 0.03, true, 0},
    };
    for (const Case& c : cases) {
        // An interval of 30 seconds keeps ticks out of the swipe and its settling.
        auto b = make(Items(3), true, 2, 0, 30.0);
        m_rec->pages.clear();
        // The rows give y for a banner that starts at 60; this carries them over to kTop.
        drag(Point(c.from.x, kTop + c.from.y - 60), Point(c.to.x, kTop + c.to.y - 60), c.steps, c.step, c.hold);
        ASSERT_TRUE(settled()) << c.what;
        // Leaves the loop a moment for the work that follows the end of the movement, the jump
        // included.
        run(0.01);
        EXPECT_EQ(b->pageControl().currentPage(), c.item) << c.what;
        EXPECT_EQ(b->titleLabel().text(), "T" + std::to_string(c.item)) << c.what;
        EXPECT_EQ(b->nameLabel().text(), "N" + std::to_string(c.item)) << c.what;
        double x = offset();
        EXPECT_EQ(std::fmod(x, kW), 0) << c.what << ": on a page";
        // The strip may rest on pages 1 to 4 but not on page 0, from where a further swipe right
        // would find no page.
        EXPECT_GE(x, kW) << c.what;
        EXPECT_LE(x, kW * 4) << c.what;
        EXPECT_EQ(m_rec->pages.back(), c.item) << c.what;
        // The pages around the one on show were made.
        int p = (int)(x / kW);
        EXPECT_NE(b->pageView(p), nullptr) << c.what;
        EXPECT_TRUE(b->isTimerRunning()) << c.what << ": the timer runs again after the swipe";
        b->destroy();
        b->removeFromSuperview();
    }
}

TEST_F(BannerTest, ASwipeRestartsTheTimerWhateverTheSetUpAsked)
{
    // Set up without auto-scroll, so a timer seen later can only come from the swipe.
    auto b = make(Items(3), false);
    EXPECT_FALSE(b->isTimerRunning());
    drag(Point(210, kTop + 60), Point(150, kTop + 60), 3, 0.02, false);
    // Stopped while the strip moves by itself, started when it rests.
    EXPECT_TRUE(b->scrollView().isDecelerating());
    EXPECT_FALSE(b->isTimerRunning());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(b->isTimerRunning());
    EXPECT_EQ(offset(), 2 * kW);
    // The new timer uses the interval given at set-up, 5 seconds here, so one tick falls into this
    // time.
    run(5.1);
    EXPECT_EQ(offset(), 3 * kW) << "it now advances on its own";
}

TEST_F(BannerTest, ATapReportsTheItemOnShow)
{
    auto b = make(Items(3));
    // Two ticks, at 5 and 10 seconds, bring item 2 on show at page 3. The index reported must be
    // 2, the item, and not the page number.
    run(10.1);
    ASSERT_EQ(b->pageControl().currentPage(), 2);
    m_rec->events.clear();
    // A null result would mean that no view took the tap. The delegate gets both callbacks, the
    // general one first.
    ASSERT_NE(m_window->tap(Point(160, kTop + 60)), nullptr);
    EXPECT_EQ(m_rec->events, (std::vector<std::string>{"touched", "tap:2"}));
    // The band takes no touches: a tap on it reaches the page under it.
    m_rec->events.clear();
    // The band covers the lowest 35 points of the banner, window y 205 to 240, and this tap is at
    // 220.
    m_window->tap(Point(160, kTop + kH - 20));
    EXPECT_EQ(m_rec->events, (std::vector<std::string>{"touched", "tap:2"}));
}

TEST_F(BannerTest, WithoutImagesNothingTracksTicksOrTaps)
{
    // A banner set up without pictures (a home without "bigImg") still has
    // a scroll view that reports touches and bounces: there is no current
    // item to find.
    auto fresh = make(Items(0));
    EXPECT_EQ(fresh->numberOfItems(), 0);
    // An empty strip has nowhere to scroll, so the bounce is what lets the drag below move it and
    // set off the scroll callbacks.
    fresh->scrollView().alwaysBounceHorizontal = true;
    m_rec->pages.clear();
    drag(Point(100, kTop + 60), Point(220, kTop + 60), 4, 0.03, false);
    ASSERT_TRUE(settled());
    m_window->tap(Point(160, kTop + 60));
    EXPECT_TRUE(m_rec->pages.empty());
    EXPECT_TRUE(m_rec->events.empty());

    // Pictures taken away from a running banner: its timer ticks on, to no effect.
    auto b = make(Items(3));
    Items none(0);
    b->initBillBordWithImageUrl(none.urls, none.names, {}, 2, true, 5, none.data, 0);
    EXPECT_EQ(b->numberOfItems(), 0);
    // With no items the strip still gets its two end copies, of a last and a first item that do
    // not exist; both lookups give an empty text.
    EXPECT_EQ(b->pageImages(), (std::vector<std::string>{"", ""})) << "read past the end: nothing";
    EXPECT_TRUE(b->isTimerRunning());
    double before = offset();
    m_rec->pages.clear();
    // Room for four ticks at the 5-second interval, each of which must leave the offset alone.
    run(20);
    EXPECT_EQ(offset(), before);
    drag(Point(220, kTop + 60), Point(100, kTop + 60), 4, 0.03, false);
    ASSERT_TRUE(settled());
    m_window->tap(Point(160, kTop + 60));
    EXPECT_TRUE(m_rec->pages.empty());
    EXPECT_TRUE(m_rec->events.empty());
}

TEST_F(BannerTest, ShortNameAndDataListsShowNothingForTheMissingItems)
{
    Items items(3);
    // The addresses alone set the number of items, three here. Names run out after the first, and
    // of the data the second entry is no object and the third is absent.
    items.names = {"N0"};
    items.data = Json::array().push(Json::object().set("title", "T0")).push("not an object");
    auto b = make(items);
    EXPECT_EQ(b->titleLabel().text(), "T0");
    // Moves to item 1, which has no name and whose data entry is a plain text: both labels must be
    // emptied and not keep those of item 0.
    run(5.1);
    EXPECT_EQ(b->pageControl().currentPage(), 1);
    EXPECT_EQ(b->titleLabel().text(), "");
    EXPECT_EQ(b->nameLabel().text(), "");
    // Item 2 lies past the end of both lists.
    run(5);
    EXPECT_EQ(b->titleLabel().text(), "");
}

TEST_F(BannerTest, SettingUpAgainWithTheSameAddressesChangesNothing)
{
    auto b = make(Items(3));
    run(5.1);
    ASSERT_EQ(offset(), 2 * kW);
    ui::Button* page1 = b->pageView(1);
    ASSERT_NE(page1, nullptr);
    // A weak pointer, so the test can see the page go without keeping it alive. The plain page1 is
    // used only up to the next real set-up.
    std::weak_ptr<ui::View> oldPage = page1->pointer();
    Items retitled(3);
    retitled.data = Json::array().push(Json::object().set("title", "new"));
    m_rec->pages.clear();
    // The addresses alone decide whether the set-up is a new one, so these go in with a changed
    // title and the call returns with position, pages and labels untouched.
    b->initBillBordWithImageUrl(retitled.urls, retitled.names, {}, 2, true, 5, retitled.data, 0);
    EXPECT_EQ(offset(), 2 * kW);
    EXPECT_EQ(b->titleLabel().text(), "T1") << "even new titles are not taken";
    EXPECT_EQ(b->pageView(1), page1);
    EXPECT_TRUE(m_rec->pages.empty());

    // Another order is another banner.
    Items reordered(3);
    // Gives i1, i0, i2, and with the end copies i2, i1, i0, i2, i1. The same addresses in another
    // order rebuild the strip and return it to page 1.
    std::swap(reordered.urls[0], reordered.urls[1]);
    b->initBillBordWithImageUrl(reordered.urls, reordered.names, {}, 2, true, 5, reordered.data, 0);
    EXPECT_EQ(offset(), kW);
    EXPECT_EQ(b->pageImages(), (std::vector<std::string>{"i2", "i1", "i0", "i2", "i1"}));
    EXPECT_TRUE(oldPage.expired()) << "the old pages are gone";
}

TEST_F(BannerTest, DestroyStopsTheOnlyTimerAndLetsTheBannerGo)
{
    // Ends of decelerations start a timer each; a running one is stopped
    // first, or it would tick on after destroy and keep the banner alive.
    auto b = make(Items(3));
    std::weak_ptr<ZhuantiBanner> watch = b;
    // Called directly, twice, on top of the timer that set-up started: three starts, of which only
    // one timer may remain for destroy to stop.
    b->scrollViewDidEndDecelerating(b->scrollView());
    b->scrollViewDidEndDecelerating(b->scrollView());
    b->destroy();
    EXPECT_FALSE(b->isTimerRunning());
    double before = offset();
    // Enough for six ticks at 5 seconds if a timer had been left running.
    run(30);
    EXPECT_EQ(offset(), before) << "no timer is left ticking";
    b->removeFromSuperview();
    b.reset();
    // The last reference the test holds, after the view tree and b have let go. If the banner
    // still lived, something such as a timer would be holding it.
    m_banner.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(BannerTest, ABannerLeftWithoutASuperviewStopsItselfOnItsNextTick)
{
    auto b = make(Items(3));
    std::weak_ptr<ZhuantiBanner> watch = b;
    // Without destroy the timer still runs, and its next tick has to notice that the superview is
    // gone.
    b->removeFromSuperview();
    b.reset();
    // Drops the fixture's reference too, so the timer is the only holder left; it also makes
    // TearDown skip destroy.
    m_banner.reset();
    EXPECT_FALSE(watch.expired()) << "its timer holds it";
    m_rec->pages.clear();
    run(5.1);
    EXPECT_TRUE(watch.expired()) << "stopped and released on the tick";
    EXPECT_TRUE(m_rec->pages.empty()) << "and told nobody anything";
}

// Adds a simulator that serves real pictures. As a member it is started before SetUp and stopped
// after TearDown, when the shared HTTP client has already closed the connections that would hold
// up its stop.
class BannerImageTest : public BannerTest {
protected:
    void SetUp() override
    {
        BannerTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test waits for pictures
        // without a server.
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
    }
    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
};

TEST_F(BannerImageTest, PagesShowThePlaceholderThenThePictureAndKeepItWhenNoPictureComes)
{
    // Status 200 with an HTML body under a picture's name: a good status alone must not count as a
    // loaded picture.
    ASSERT_TRUE(m_sim.Route("/img/banner/page.png", 200, {}, "<html><body>moved</body></html>", "text/html"));
    struct Case {
        const char* what;
        std::string path;
        bool loads;
        ui::Color color; // of a loaded picture
    } cases[] = {
        {"a picture", "/img/banner/a.png", true, ui::Color::rgb255(0xd0, 0x4a, 0x30)},
        {"another", "/img/banner/b.png", true, ui::Color::rgb255(0x2f, 0x9e, 0x44)},
        {"a missing picture (404)", "/img/banner/missing.png", false, {}},
        {"an HTML page at a picture's path", "/img/banner/error-page.png", false, {}},
        {"an HTML page served as HTML", "/img/banner/page.png", false, {}},
    };
    for (const Case& c : cases) {
        Items items(1);
        items.urls = {m_sim.Url(c.path)};
        auto b = make(items);
        ui::ImageView* page = b->pageImageView(1);
        ASSERT_NE(page, nullptr) << c.what;
        // Checked before the loop runs, so the answer cannot have been handled yet.
        EXPECT_EQ(page->loadState(), ui::ImageLoadState::Loading) << c.what;
        EXPECT_EQ(page->image().name().rfind(ZhuantiBanner::kPlaceholderImage, 0), 0u) << c.what;
        // Waits for either end, Loaded or Failed, so a wrong outcome fails the next check instead
        // of running into the time limit.
        ASSERT_TRUE(runUntil([&] { return page->loadState() != ui::ImageLoadState::Loading; })) << c.what;
        EXPECT_EQ(page->loadState(), c.loads ? ui::ImageLoadState::Loaded : ui::ImageLoadState::Failed) << c.what;
        if (c.loads) {
            // The test pictures are matched by one pixel: 0xd0 is 208 / 255, about 0.82, and the
            // tolerance of 0.02 is about five steps of 255.
            ui::Color px = page->image().pixel(10, 10);
            EXPECT_NEAR(px.r, c.color.r, 0.02) << c.what;
            EXPECT_NEAR(px.g, c.color.g, 0.02) << c.what;
            EXPECT_NEAR(px.b, c.color.b, 0.02) << c.what;
        } else {
            EXPECT_EQ(page->image().name().rfind(ZhuantiBanner::kPlaceholderImage, 0), 0u)
                << c.what << ": the placeholder stays";
        }
        // One item stands on three pages with the same address, so more than one request may be in
        // the log.
        EXPECT_GE(m_sim.LogFor(c.path).size(), 1u) << c.what;
        b->destroy();
        b->removeFromSuperview();
    }
}

TEST_F(BannerImageTest, PicturesOfTheBanner)
{
    Items items(3);
    items.urls = {m_sim.Url("/img/banner/a.png"), m_sim.Url("/img/banner/b.png"), m_sim.Url("/img/banner/c.png")};
    items.data = Json::array()
                     .push(Json::object().set("title", "春节联欢晚会 精彩回顾"))
                     .push(Json::object().set("title", "纪录片：舌尖上的中国 第三季 全集在线观看，一集不落"))
                     .push(Json::object().set("title", "Evening News"));
    auto b = make(items);
    // Drawn before the loop has run, so this picture shows the placeholder.
    ASSERT_TRUE(picture(*b, "banner-loading.png"));
    ui::ImageView* first = b->pageImageView(1);
    ASSERT_TRUE(runUntil([&] { return first->loadState() == ui::ImageLoadState::Loaded; }));
    ASSERT_TRUE(picture(*b, "banner-item0.png"));
    run(5.1);
    // Page 2 shows item 1. It was made at set-up as the neighbour of page 1, so the pointer is
    // there as soon as the tick has moved the strip.
    ui::ImageView* second = b->pageImageView(2);
    ASSERT_TRUE(runUntil([&] { return second->loadState() == ui::ImageLoadState::Loaded; }));
    EXPECT_EQ(b->pageControl().currentPage(), 1);
    ASSERT_TRUE(picture(*b, "banner-item1-long-title.png"));
    // The picture shows the page on show: its middle is the second image's colour.
    ui::Image shot = ui::render(*b, 1);
    // At scale 1 a pixel is a point, and y 60 lies well above the band, which starts at 145. The
    // colour expected is that of b.png; its red of 0x2f, about 0.18, sets it apart from the 0.82
    // of a.png.
    ui::Color px = shot.pixel(160, 60);
    EXPECT_NEAR(px.g, 0x9e / 255.0, 0.03);
    EXPECT_NEAR(px.r, 0x2f / 255.0, 0.03);
}
