// The first-run guide driven by touches on the window: its pages by screen
// mode, swiping through them, a tap on each page, a drag on past the last
// one, leaving once however many scroll reports follow, and a picture.
#include "IPhoneGuideViewController.h"
#include "LaunchTest.h"
#include "ui/Animation.h"
#include "ui/PageControl.h"

class GuideTest : public LocalLaunchTest {
protected:
    void SetUp() override
    {
        // The nib is registered before any test calls show(), which is where the controller is
        // made.
        LocalLaunchTest::SetUp();
        IPhoneGuideViewController::registerNib();
    }
    void TearDown() override
    {
        m_guide.reset();
        LocalLaunchTest::TearDown();
    }

    // Shown over everything, as the start-up and the settings' help do.
    void show()
    {
        // A new controller takes the old one's place in m_guide, so a test that calls show() more
        // than once takes the old view out of the window first, as the screen-mode test does at
        // the end of each case.
        m_guide = std::make_shared<IPhoneGuideViewController>();
        m_window->addSubview(m_guide->view());
    }
    std::shared_ptr<ui::ScrollView> scroll() const { return m_guide->guideScrollView(); }
    int page() const { return m_guide->pageControl()->currentPage(); }
    bool shown() const { return m_guide->view()->superview() == m_window.get(); }
    // A finger swipes one page on (right to left).
    void swipeOn()
    {
        // 280 points of a 320-point page. The second that follows gives the paging time to settle,
        // so callers can read page() and the offset straight after.
        m_window->drag(ui::Point(300, 240), ui::Point(20, 240));
        run(1);
    }
    // The pictures in the scroll view, in order.
    std::vector<ui::ImageView*> pages() const
    {
        // The pointers are borrowed from the scroll view, which keeps the pictures alive. Subviews
        // that are not image views are passed over, so an index in the result is a page number.
        std::vector<ui::ImageView*> out;
        for (const ui::ViewPtr& v : scroll()->subviews())
            if (auto* iv = dynamic_cast<ui::ImageView*>(v.get()))
                out.push_back(iv);
        return out;
    }

    std::shared_ptr<IPhoneGuideViewController> m_guide;
};

TEST_F(GuideTest, PagesAndPicturesFollowTheScreenMode)
{
    // p is the page height expected. The tall pictures need both 568 points and a scale of 2: 568
    // at scale 1 or 3 falls back to 480, as does a 480-point screen at scale 2.
    struct Case {
        ui::Size points;
        double scale;
        double p;
        const char* suffix;
    } cases[] = {
        {{320, 568}, 2, 568, "-h568.png"},
        {{320, 568}, 1, 480, ".png"},
        {{320, 480}, 2, 480, ".png"},
        {{320, 568}, 3, 480, ".png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points.height) + "@" + std::to_string((int)c.scale));
        ui::Screen::main().configure(c.points, c.scale);
        show();
        double W = c.points.width;
        std::vector<ui::ImageView*> ps = pages();
        ASSERT_EQ(ps.size(), 4u);
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            ui::Rect expected = i == 0 ? ui::Rect(0, 0, 320, c.p) : ui::Rect(320.0 * i, 0, W, c.p);
            EXPECT_EQ(ps[i]->frame(), expected);
            std::string name = "guidepage0" + std::to_string(i + 1) + c.suffix;
            EXPECT_EQ(IPhoneGuideViewController::pageImageName(i), name);
            EXPECT_EQ(ps[i]->image().size(), ui::Size(320, c.p)) << "the picture drawn for the page's height";
        }
        EXPECT_EQ(scroll()->contentSize(), ui::Size(W + 960, scroll()->frame().height()));
        EXPECT_TRUE(scroll()->isPagingEnabled());
        EXPECT_EQ(scroll()->delegate(), m_guide.get());
        EXPECT_FALSE(scroll()->showsHorizontalScrollIndicator);
        EXPECT_FALSE(scroll()->showsVerticalScrollIndicator);
        EXPECT_EQ(m_guide->pageControl()->numberOfPages(), 4);
        EXPECT_TRUE(m_guide->pageControl()->isHidden());
        EXPECT_EQ(m_guide->view()->frame(), ui::Rect(0, 0, W, c.p));
        ASSERT_NE(m_guide->tapRecognizer(), nullptr);
        EXPECT_FALSE(m_guide->tapRecognizer()->cancelsTouchesInView());
        EXPECT_EQ(m_guide->tapRecognizer()->view(), scroll().get());
        m_guide->view()->removeFromSuperview();
    }
}

TEST_F(GuideTest, OnlyATapOnTheLastPageEndsTheGuide)
{
    show();
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page(), i);
        EXPECT_EQ(scroll()->contentOffset().x, 320.0 * i);
        m_window->tap(ui::Point(160, 300));
        // Longer than the 0.4 s slide, so a guide that did leave on this tap would be out of the
        // window before the checks.
        run(1);
        EXPECT_TRUE(shown()) << "a tap here does nothing";
        EXPECT_FALSE(m_guide->isLeaving());
        swipeOn();
    }
    EXPECT_EQ(page(), 3);
    double tapped = now();
    m_window->tap(ui::Point(160, 300));
    EXPECT_TRUE(m_guide->isLeaving());
    // The frame already holds its end position while the slide plays, so it cannot show when the
    // guide has gone; removal from the window does.
    EXPECT_EQ(m_guide->view()->frame(), ui::Rect(-320, 0, 320, 568));
    ASSERT_TRUE(runUntil([&] { return !shown(); }));
    EXPECT_NEAR(now() - tapped, 0.4, kEps);
}

TEST_F(GuideTest, DraggingOnPastTheLastPageEndsItOnlyBeyondEightyPoints)
{
    show();
    for (int i = 0; i < 3; i++)
        swipeOn();
    ASSERT_EQ(page(), 3);
    ASSERT_EQ(scroll()->contentOffset().x, 960);
    // 100 points of finger past the edge move the content 50: not enough.
    m_window->drag(ui::Point(250, 240), ui::Point(150, 240), 0.5);
    // The drag reaches 960 + 50 = 1010 at most, short of the 1040 that must be passed; the second
    // is for the bounce back.
    run(1);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(m_guide->isLeaving());
    EXPECT_EQ(scroll()->contentOffset().x, 960) << "it bounces back";

    // 200 points move it 100 past the edge: offset 1060 > 3 x 320 + 80.
    double maxOffset = 0;
    scroll()->addObserver(this, "contentOffset", [&](ui::View& v, const ui::PropertyChange&) {
        maxOffset = std::max(maxOffset, static_cast<ui::ScrollView&>(v).contentOffset().x);
    });
    // The finger is moved step by step instead of through drag(), so that it is still down when
    // leaving is checked. At the half rate above, the eighth move gives 960 + 80 = 1040, not yet
    // beyond the limit, and the ninth 1050.
    int id = m_window->touchDown(ui::Point(300, 240));
    for (int step = 1; step <= 10; step++) {
        m_window->touchMove(id, ui::Point(300 - 20.0 * step, 240));
        run(0.02);
    }
    EXPECT_GT(maxOffset, 1040);
    EXPECT_TRUE(m_guide->isLeaving());
    // Leaving began part-way through the moves, so the 0.4 s is counted from the animation's own
    // start and not from the end of the loop.
    auto started = m_guide->view()->lastAnimation("position");
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(m_guide->view()->frame(), ui::Rect(-320, 0, 320, 568));
    m_window->touchUp(id);
    ASSERT_TRUE(runUntil([&] { return !shown(); }));
    EXPECT_NEAR(now() - started->start, 0.4, kEps);
    scroll()->removeObserver(this);
}

TEST_F(GuideTest, EveryScrollReportPastTheEdgeStillLeavesOnce)
{
    show();
    // One point beyond 3 x 320 + 80. No turn is run before the check, so the report has to reach
    // the guide within this call.
    scroll()->setContentOffset(ui::Point(1041, 0));
    ASSERT_TRUE(m_guide->isLeaving());
    double first = m_guide->view()->lastAnimation("position")->start;
    EXPECT_EQ(page(), 3);
    // The drag goes on past the edge, report after report.
    for (int i = 0; i < 3; i++) {
        // The reports come about 0.1, 0.2 and 0.3 s into the 0.4 s slide, each beyond the limit. A
        // slide started again by the last would end at 0.7 s.
        run(0.1);
        scroll()->setContentOffset(ui::Point(1045.0 + 10 * i, 0));
        EXPECT_EQ(m_guide->view()->lastAnimation("position")->start, first) << "the slide is not started again";
    }
    ASSERT_TRUE(runUntil([&] { return !shown(); }));
    EXPECT_NEAR(now() - first, 0.4, kEps) << "gone when the first slide ends";
    EXPECT_EQ(ui::pendingAnimationCount(), 0);
}

TEST_F(GuideTest, TheCurrentPageIsTheTruncatedOffsetOverTheWidth)
{
    show();
    // 639 / 320 is 1.99 and still page 1, where rounding would give 2; -30 / 320 is -0.09 and
    // gives 0, where rounding down would give -1.
    struct Case {
        double x;
        int page;
    } cases[] = {{0, 0}, {319.9, 0}, {320, 1}, {639, 1}, {640.5, 2}, {960, 3}, {1040, 3}, {-30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        scroll()->setContentOffset(ui::Point(c.x, 0));
        EXPECT_EQ(page(), c.page);
    }
    EXPECT_FALSE(m_guide->isLeaving()) << "1040 is not beyond the edge";
}

TEST_F(GuideTest, PictureOfAGuidePage)
{
    show();
    swipeOn();
    ASSERT_EQ(page(), 1);
    ui::Image picture = ui::render(*m_window, 2);
    ASSERT_TRUE(picture.writePng(artefact("guide_page2.png")));
    EXPECT_EQ(picture.pixelWidth(), 640);
    // The second picture's green fills the screen.
    ui::Color c = picture.pixel(20, 20);
    EXPECT_GT(c.g, c.r);
    EXPECT_GT(c.g, c.b);
}

// Each page explains a part of the application: lines of text under its
// title and a hint at its foot, and no two pages alike.
TEST_F(GuideTest, EachPageSaysSomething)
{
    show();
    std::vector<ui::ImageView*> ps = pages();
    ASSERT_EQ(ps.size(), 4u);
    // Counts near-white pixels in a band of rows given as fractions of the height, the end row
    // left out. In a picture 1136 pixels high, 0.6 to 0.8 is rows 681 to 907.
    auto lightPixels = [](const ui::Image& im, double from, double to) {
        int n = 0;
        for (int y = (int)(im.pixelHeight() * from); y < (int)(im.pixelHeight() * to); y++)
            for (int x = 0; x < im.pixelWidth(); x++) {
                ui::Color c = im.pixel(x, y);
                n += c.r > 0.8 && c.g > 0.8 && c.b > 0.8;
            }
        return n;
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const ui::Image& im = ps[i]->image();
        EXPECT_GT(lightPixels(im, 0.6, 0.8), 150) << "the lines under the title";
        EXPECT_GT(lightPixels(im, 0.85, 0.95), 50) << "the hint at the foot";
        for (int j = 0; j < i; j++)
            EXPECT_NE(im.pngData(), ps[j]->image().pngData()) << "page " << j;
    }
}
