// The live tab's bottom banner against the simulator's ad server: asked
// once a second after set-up with its unit and extras; an ad takes the
// tables' last 50 points, no ad leaves them whole, a slow ad comes late;
// the close button slides it away for good.
#include "LiveTabTest.h"
#include "ui/Animation.h"

namespace {

// Both the simulator's ad rule and the banner's adUnitID() check use this path. Its part up to the
// second-last slash group, "/1234567/tesk_qiro/", comes back as the "pr" extra.
const char* const kUnit = "/1234567/tesk_qiro/iphone/zhiboshouye_yedibanner";

} // namespace

class LiveTabBannerTest : public LiveTabTest {
protected:
    // Call it before the ad request goes out, one second after buildTabFrame(), or the request
    // meets the earlier rule. The latency is in seconds.
    bool fill(bool fill, double latency = 0) const
    {
        return m_sim.Control("ads", fnd::Json::object()
                                        .set("unit", kUnit)
                                        .set("fill", fill)
                                        .set("image", "/img/ad/banner.png")
                                        .set("click", "/web/hottj.html")
                                        .set("latency", latency));
    }
    // Reads the three tables together, since the banner must change all of their heights alike:
    // 427 points whole, 377 once 50 go to an ad.
    static std::vector<double> tableHeights(ZhiboViewController& tab)
    {
        std::vector<double> out;
        for (int i = 0; i < 3; i++)
            out.push_back(tab.tableView(i)->frame().height());
        return out;
    }
    // The records belong to the class and not to one banner, so a test that builds several tabs
    // clears them before it counts.
    std::vector<svc::AdRequestRecord> requests() const { return svc::BannerView::recordedRequests(); }
};

TEST_F(LiveTabBannerTest, AskedOnceASecondAfterSetUpWithItsUnitAndExtras)
{
    ASSERT_TRUE(fill(true));
    ASSERT_TRUE(loadConfig());
    // Taken before the frame is built, because the one-second wait is measured from set-up with a
    // tolerance of only 1e-6.
    double start = fnd::Date::now().seconds;
    buildTabFrame();
    ZhiboViewController* tab = liveTab();
    ASSERT_NE(tab->bannerView(), nullptr);
    EXPECT_EQ(tab->bannerView()->adUnitID(), kUnit);
    EXPECT_EQ(tab->bannerView()->frame(), ui::Rect(0, 0, 320, 50));
    EXPECT_EQ(tab->bannerView()->superview(), tab->adInView());
    EXPECT_EQ(tab->bannerView()->rootViewController(), m_window->rootViewController());
    EXPECT_EQ(tab->adView()->frame(), ui::Rect(0, 0, 320, 50));
    // The button spans x 280 to 330, ten points past the 320-point edge, and starts 3 points above
    // the banner. The next test therefore measures the drawn mark and not the button's frame.
    EXPECT_EQ(tab->adCloseBtn()->frame(), ui::Rect(280, -3, 50, 50));
    EXPECT_EQ(tab->adCloseBtn()->superview(), tab->adView());
    EXPECT_EQ(tab->adView()->subviews().back().get(), tab->adCloseBtn()) << "the close button above the banner";
    // The two runs bracket the one-second timer: nothing at 0.99 s, one request by 1.01 s.
    run(0.99);
    EXPECT_TRUE(requests().empty());
    run(0.02);
    settle();
    std::vector<svc::AdRequestRecord> asked = requests();
    ASSERT_EQ(asked.size(), 1u);
    const svc::AdRequestRecord& r = asked[0];
    EXPECT_EQ(r.unit, kUnit);
    EXPECT_EQ(r.extras, (std::map<std::string, std::string>{{"pr", "/1234567/tesk_qiro/"}, {"p1", ""}, {"p2", ""}}));
    EXPECT_NEAR(r.time - start, 1.0, 1e-6);
    run(30);
    settle();
    EXPECT_EQ(requests().size(), 1u) << "nothing asks again";
}

TEST_F(LiveTabBannerTest, AnAdTakesTheTablesLastFiftyPoints)
{
    ASSERT_TRUE(fill(true));
    ZhiboViewController* tab = openLiveTab();
    run(1.1);
    settle();
    ASSERT_TRUE(tab->bannerView()->hasAd());
    ui::View* bar = tab->bottomBar();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(tab->adView()->superview(), bar);
    // The banner covers y 475 to 525, and the tables give up exactly its height: 427 - 50 = 377.
    EXPECT_EQ(windowFrame(*tab->bannerView()), ui::Rect(0, 475, 320, 50));
    EXPECT_EQ(tableHeights(*tab), (std::vector<double>{377, 377, 377}));
    ui::Image img = picture("live_tab_banner.png");
    // The ad's picture fills the bar above the tab bar.
    int painted = countPixels(img, ui::Rect(0, 480, 270, 40), [](const ui::Color& px) { return px.a > 0.5; });
    // The sampled 270 x 40 points stop short of the close button at x 280. At four pixels to a
    // point they hold 43,200 pixels, of which more than 21,600 must be opaque.
    EXPECT_GT(painted, 270 * 40 * 4 / 2);
    // The close mark, where its button draws it, stands wholly on the screen
    // though the button itself reaches past the right edge.
    ui::Button& close = *tab->adCloseBtn();
    ui::ImageView& markView = *close.imageView();
    ui::Image mark = markView.image();
    ASSERT_FALSE(mark.isNull());
    // The bounds start inverted, so the first inked pixel sets all four. A blank picture leaves
    // left above right, and the assertion after the loop fails.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (int y = 0; y < mark.pixelHeight(); y++)
        for (int x = 0; x < mark.pixelWidth(); x++)
            if (mark.pixel(x, y).a > 0.1) {
                // Pixels become points here. The far edges use x + 1 and y + 1 because a pixel has
                // width: at scale 2, pixel 9 covers 4.5 to 5.
                left = std::min(left, x / mark.scale());
                right = std::max(right, (x + 1) / mark.scale());
                top = std::min(top, y / mark.scale());
                bottom = std::max(bottom, (y + 1) / mark.scale());
            }
    ASSERT_LT(left, right) << "the mark has ink";
    ui::Rect drawn = windowFrame(markView);
    // The view may draw the picture at another size, so the ink is stretched by the same ratio: a
    // 20-point picture drawn 10 points wide gives 0.5.
    const double sx = drawn.width() / mark.size().width, sy = drawn.height() / mark.size().height;
    ui::Rect ink(drawn.x() + left * sx, drawn.y() + top * sy, (right - left) * sx, (bottom - top) * sy);
    EXPECT_GE(ink.x(), 0);
    EXPECT_LE(ink.maxX(), 320) << "the mark is not cut at the screen's edge";
    EXPECT_GE(ink.y(), windowFrame(*tab->adView()).y()) << "nor above the banner";

    // Closing: half a second down to the screen's bottom, then hidden, and
    // an ad arriving later stays away.
    ASSERT_TRUE(tapOn(*tab->adCloseBtn()));
    EXPECT_TRUE(tab->isBannerClosed());
    // The frame holds its final value as soon as the tap is handled, and the tables are whole
    // again, while the view stays visible until the slide has run its 0.5 s.
    EXPECT_EQ(tab->adView()->frame(), ui::Rect(0, 568, 320, 50));
    std::optional<ui::AnimationRecord> slide = tab->adView()->lastAnimation("position");
    ASSERT_TRUE(slide);
    EXPECT_DOUBLE_EQ(slide->duration, 0.5);
    EXPECT_EQ(tableHeights(*tab), (std::vector<double>{427, 427, 427}));
    EXPECT_FALSE(tab->adView()->isHidden());
    run(0.51);
    EXPECT_TRUE(tab->adView()->isHidden());
    // The rule still fills, so this second request does get an ad; what keeps the view hidden is
    // the earlier closing.
    tab->refreshAD();
    settle();
    EXPECT_EQ(requests().size(), 2u);
    EXPECT_TRUE(tab->adView()->isHidden());
    EXPECT_EQ(tab->adView()->frame(), ui::Rect(0, 568, 320, 50));
    EXPECT_EQ(tableHeights(*tab), (std::vector<double>{427, 427, 427}));
}

TEST_F(LiveTabBannerTest, NoAdLeavesTheTablesWholeAndASlowAdComesLate)
{
    struct Case {
        const char* what;
        bool fill;
        double latency;
        bool shown;
    } cases[] = {{"no fill", false, 0, false}, {"1.5 s late", true, 1.5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second pass would also count the first pass's request and fail the
        // check for exactly one.
        svc::BannerView::clearRecords();
        ASSERT_TRUE(fill(c.fill, c.latency));
        if (!AppDelegate::sharedInstance().hasUrlConfig())
            ASSERT_TRUE(loadConfig());
        buildTabFrame();
        ZhiboViewController* tab = liveTab();
        settle();
        run(1.1);
        settle();
        ASSERT_EQ(requests().size(), 1u);
        if (c.latency > 0) {
            // The request leaves at 1.0 s and its ad is due at 2.5 s. This run reaches 2.4 s,
            // still hidden, and the next reaches 2.7 s.
            run(1.3);
            EXPECT_TRUE(tab->bottomBar()->isHidden()) << "not yet";
            run(0.3);
            settle();
        }
        EXPECT_EQ(tab->bottomBar()->isHidden(), !c.shown);
        double height = c.shown ? 377 : 427;
        EXPECT_EQ(tableHeights(*tab), (std::vector<double>{height, height, height}));
        m_window->setRootViewController(nullptr);
    }
}
