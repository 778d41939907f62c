// The launch-ad screen over the tab frame, with the simulator's ad server:
// the ad it asks for, when it leaves with and without an ad (all on the
// virtual clock), the countdown, a close or skip that leaves once, the
// splash by screen mode, the launch picture through the image cache, the
// ad's own page, and pictures of the screen.
#include <optional>

#include "IPhoneLoadingViewController.h"
#include "LaunchTest.h"
#include "foundation/UserDefaults.h"
#include "services/AdScreen.h"
#include "ui/Button.h"

// The tests wait on m_posts to learn that a screen has gone: each dismissal post adds its time
// since show(), so the number of entries tells how often it left and the value tells when.
class LoadingTest : public LaunchTest {
protected:
    void SetUp() override
    {
        LaunchTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so it is looked for
        // here before anything below builds on it.
        if (HasFatalFailure())
            return;
        IPhoneLoadingViewController::registerNib();
        // One observer serves every screen a test shows, and checks on each post that it carries
        // neither an object nor user info.
        fnd::NotificationCenter::defaultCenter().addObserver(this, kLoadingViewDismissed,
                                                             [this](const fnd::Notification& n) {
                                                                 m_posts.push_back(now() - m_shownAt);
                                                                 EXPECT_EQ(n.object, nullptr);
                                                                 EXPECT_TRUE(n.userInfo.isNull());
                                                             });
    }
    void TearDown() override
    {
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        m_screen.reset();
        LaunchTest::TearDown();
    }

    // The ad server's answer for the launch unit.
    bool adUnit(bool fill, double latency)
    {
        // Sets the answer to asks still to come, so tests call it before show(). With fill false
        // the server has no ad to give; latency is the wait in seconds before it answers.
        fnd::Json j = fnd::Json::object();
        j.set("unit", IPhoneLoadingViewController::adUnitPath())
            .set("fill", fill)
            .set("image", "/img/ad/launch.png")
            .set("latency", latency);
        return m_sim.Control("ads", j);
    }

    // Shown as the start-up shows it: its view added to the window above
    // the tab frame. Times below count from here.
    void show()
    {
        m_posts.clear();
        m_screen = std::make_shared<IPhoneLoadingViewController>();
        // Read before view() is called on the new screen, because the five seconds run from the
        // loading of the view.
        m_shownAt = now();
        m_window->addSubview(m_screen->view());
    }

    bool adShown() const { return m_screen->rootView() && !m_screen->rootView()->isHidden(); }
    // When the screen began to slide out, from its showing.
    std::optional<double> leftAt() const
    {
        auto a = m_screen->view()->lastAnimation("position");
        if (!a)
            return std::nullopt;
        return a->start - m_shownAt;
    }
    std::string countdown() const { return m_screen->adTimeLabel()->text(); }
    bool inWindow() const { return m_screen->view()->superview() == m_window.get(); }

    std::shared_ptr<IPhoneLoadingViewController> m_screen;
    double m_shownAt = 0;
    std::vector<double> m_posts;
};

TEST_F(LoadingTest, TheAdRequestNamesTheUnitAndItsThreeParameters)
{
    // The null case leaves the account code as it is and has to run first, since the second case
    // stores a code that then stays set. The code leads both the unit and the pr value.
    struct Case {
        const char* code;
        std::string unit, pr;
    } cases[] = {
        {nullptr, "/1234567/tesk_qiro/iphone/qidongtu", "/1234567/tesk_qiro/"},
        {"20488", "/20488/tesk_qiro/iphone/qidongtu", "/20488/tesk_qiro/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        if (c.code)
            ASSERT_EQ(fnd::Settings::set(kSettingAdAccountCode, c.code), 0);
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        ASSERT_TRUE(adUnit(false, 0));
        show();
        // A borrowed pointer, used only before the wait below: the screen releases its banner when
        // it leaves.
        svc::BannerView* banner = m_screen->bannerView();
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->frame(), ui::Rect(0, 0, 320, 380));
        EXPECT_EQ(banner->superview(), m_screen->rootView().get());
        // The ad's page is presented from the tab frame, not from this screen, which is why the
        // page can outlast the screen in a later test.
        EXPECT_EQ(banner->rootViewController(), m_tabFrame.get());
        EXPECT_EQ(banner->delegate(), m_screen.get());
        EXPECT_TRUE(logged("/ad/banner").empty()) << "the ad is asked for on the next turn";
        ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
        std::vector<fnd::Json> asks = logged("/ad/banner");
        ASSERT_EQ(asks.size(), 1u);
        fnd::Json body = bodyOf(asks[0]);
        EXPECT_EQ(body["unit"].asText(), c.unit);
        EXPECT_EQ(body["width"].asDouble(), 320);
        EXPECT_EQ(body["height"].asDouble(), 380);
        fnd::Json extras = body["extras"];
        EXPECT_EQ(extras.size(), 3u);
        EXPECT_EQ(extras["pr"].asText(), c.pr);
        EXPECT_TRUE(extras["p1"].isText() && extras["p1"].asText().empty());
        EXPECT_TRUE(extras["p2"].isText() && extras["p2"].asText().empty());
    }
}

TEST_F(LoadingTest, ItLeavesFiveSecondsAfterLoadingOrSixTicksAfterAnAd)
{
    // Without an ad the screen leaves at 5 s. An ad in time cancels that and gives six one-second
    // ticks: 1 + 6 = 7, and 4.9 + 6 = 10.9 though only 0.1 s was left. At 5.2 s the half-second
    // slide is already under way, and at 6 s the screen has gone, so both still leave at 5.
    struct Case {
        const char* name;
        bool fill;
        double latency;
        bool adShown;
        double leaves; // seconds after the view loaded
    } cases[] = {
        {"no fill", false, 0, false, 5.0},
        {"ad at 1 s", true, 1.0, true, 7.0},
        {"ad at 4.9 s", true, 4.9, true, 10.9},
        {"ad after leaving began", true, 5.2, false, 5.0},
        {"ad at 6 s", true, 6.0, false, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        ASSERT_TRUE(adUnit(c.fill, c.latency));
        show();
        ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
        ASSERT_TRUE(leftAt().has_value());
        EXPECT_NEAR(*leftAt(), c.leaves, kEps);
        EXPECT_NEAR(m_posts[0], c.leaves + 0.5, kEps) << "posted when the half-second slide ends";
        EXPECT_EQ(m_screen->view()->frame().x(), -320);
        EXPECT_EQ(adShown(), c.adShown);
        // This follows fill and not adShown. In the 5.2 and 6 s cases the ad comes too late to be
        // shown, but no refusal came either, and it is the refusal that brings the picture out, so
        // it stays hidden.
        EXPECT_EQ(m_screen->imgView()->isHidden(), c.fill) << "the launch picture shows when no ad came";
        EXPECT_FALSE(inWindow());
        EXPECT_EQ(m_screen->bannerView(), nullptr) << "the banner is released";
        // The case is picked by its latency; the comparison is exact because both sides are the
        // same literal. The log was cleared at the top of the loop, so the one entry belongs to
        // this case.
        if (c.latency == 5.2)
            EXPECT_EQ(logged("/img/ad/launch.png").size(), 1u) << "the late ad did arrive, and was ignored";
        // Long enough for an ad at 6 s and a full countdown after it, which would show up as a
        // second post.
        run(20);
        EXPECT_EQ(m_posts.size(), 1u) << "posted once";
    }
}

TEST_F(LoadingTest, TheCountdownShowsFiveDownToZeroOneSecondApart)
{
    ASSERT_TRUE(adUnit(true, 1.0));
    show();
    ASSERT_TRUE(runUntil([&] { return adShown(); }));
    EXPECT_NEAR(now() - m_shownAt, 1.0, kEps);
    EXPECT_FALSE(m_screen->isDismissScheduled()) << "the ad cancels the 5 s dismissal";
    EXPECT_FALSE(m_screen->adTimeView()->isHidden());
    EXPECT_EQ(m_screen->imgView()->frame().x(), -320);
    EXPECT_EQ(m_screen->rootView()->frame().x(), 0);
    EXPECT_TRUE(m_screen->closeBtn()->isHidden());
    EXPECT_TRUE(m_screen->imgClose()->isHidden());
    EXPECT_TRUE(m_screen->bannerView()->hasAd());
    std::vector<std::string> seen;
    // Half a second puts each reading midway between ticks. The ad came at 1 s, so the readings
    // fall at 1.5, 2.5 and so on up to 6.5 s, while the ticks fall at 2, 3 and up to 7 s. The
    // label shows 5 less the ticks so far.
    run(0.5);
    for (int i = 0; i < 6; i++) {
        seen.push_back(countdown());
        run(1.0);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "4", "3", "2", "1", "0"}));
    EXPECT_TRUE(m_screen->isDismissing()) << "the sixth tick ends it";
    EXPECT_TRUE(m_screen->adTimeView()->isHidden());
    EXPECT_FALSE(m_screen->isCountingDown());
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
    EXPECT_NEAR(m_posts[0], 7.5, kEps);
    EXPECT_EQ(m_screen->adCount(), 6);
}

TEST_F(LoadingTest, CloseOrSkipLeavesOncePostsOnceAndStopsTheTimers)
{
    // Close slides for 0.5 s and skip for 0.4 s. When both are used the first one decides: skip,
    // then close still posts after 0.4 s, so the second action neither restarts nor lengthens the
    // slide.
    struct Case {
        const char* name;
        bool ad;
        std::vector<std::string> actions; // at 2 s after the ad (or the showing), one turn apart
        double posted;                    // seconds after the first action
        double slideTo;
    } cases[] = {
        {"close without an ad", false, {"close"}, 0.5, -320},
        {"skip without an ad", false, {"pass"}, 0.4, -320},
        {"close with an ad", true, {"close"}, 0.5, -320},
        {"skip with an ad", true, {"pass"}, 0.4, -320},
        {"close twice", false, {"close", "close"}, 0.5, -320},
        {"skip, then close", true, {"pass", "close"}, 0.4, -320},
        {"close, then skip", false, {"close", "pass"}, 0.5, -320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(adUnit(c.ad, 1.0));
        show();
        if (c.ad)
            ASSERT_TRUE(runUntil([&] { return adShown(); }));
        else
            ASSERT_TRUE(runUntil([&] { return !m_screen->imgView()->isHidden(); }));
        // Leaves a timer running for the action to stop: with an ad two ticks have passed and four
        // are to come, and without one the 5 s dismissal is still ahead.
        run(2.0);
        double first = now();
        for (const std::string& a : c.actions) {
            if (a == "close")
                m_screen->closeBtnClicked();
            else
                m_screen->passButtonClicked();
            // Checked before any turn is run, so both timers have to be stopped inside the action
            // itself. The 0.01 s after it puts a second action well within the first one's slide.
            EXPECT_FALSE(m_screen->isDismissScheduled());
            EXPECT_FALSE(m_screen->isCountingDown());
            run(0.01);
        }
        ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
        EXPECT_NEAR(now() - first, c.posted, kEps);
        EXPECT_EQ(m_screen->view()->frame().x(), c.slideTo);
        EXPECT_FALSE(inWindow());
        EXPECT_FALSE(m_screen->rootImgView()->image()) << "the whole-screen splash is let go once it has left";
        EXPECT_FALSE(m_screen->imgView()->image());
        int count = m_screen->adCount();
        run(20);
        EXPECT_EQ(m_posts.size(), 1u) << "the scheduled dismissal and the countdown are gone";
        EXPECT_EQ(m_screen->adCount(), count);
    }
}

TEST_F(LoadingTest, TheCloseControlIsWiredAndStaysHidden)
{
    ASSERT_TRUE(adUnit(true, 0.5));
    show();
    ASSERT_TRUE(runUntil([&] { return adShown(); }));
    auto close = m_screen->closeBtn();
    EXPECT_TRUE(close->isHidden());
    // The action is sent to the button directly, because a hidden view takes no touches from the
    // window.
    close->sendActions(ui::TouchUpInside);
    EXPECT_TRUE(m_screen->isDismissing());
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
    // Had the countdown gone on, it would have ended 6 s after the ad and posted a second time
    // within these ten seconds.
    run(10);
    EXPECT_EQ(m_posts.size(), 1u);
}

TEST_F(LoadingTest, TheSplashAndLayoutFollowTheScreenAndTheSystem)
{
    // The tall splash needs 568 points at scale 2; 375 x 667 at scale 2 takes the 960-pixel file,
    // and scale 3 the 480-pixel one. Systems before 7 start the layout 20 points down, so 6.1
    // gives a height of 568 - 20 = 548. "10.0" must count as later than 7, which a comparison as
    // text would get wrong.
    struct Case {
        ui::Size points;
        double scale;
        const char* version;
        const char* splash;
        int splashPixels; // the file's height: 1136 only for "Default-568h.png"
        double top;
    } cases[] = {
        {{320, 568}, 2, "7.0", "Default-568h.png", 1136, 0}, {{320, 568}, 1, "7.0", "Default.png", 480, 0},
        {{320, 480}, 2, "7.0", "Default.png", 960, 0},       {{320, 568}, 3, "10.0", "Default.png", 480, 0},
        {{320, 568}, 2, "6.1", "Default-568h.png", 1136, 20}, {{320, 480}, 2, "5.0.1", "Default.png", 960, 20},
        {{375, 667}, 2, "8.0", "Default.png", 960, 0},
    };
    ASSERT_TRUE(adUnit(false, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.splash) + " " + c.version + " " + std::to_string(c.points.height) + "@" +
                     std::to_string((int)c.scale));
        ui::Screen::main().configure(c.points, c.scale);
        fnd::Device::current().setSystemVersion(c.version);
        show();
        double W = c.points.width, H = c.points.height;
        EXPECT_EQ(m_screen->rootImgView()->image().pixelHeight(), c.splashPixels);
        EXPECT_EQ(m_screen->rootImgView()->frame(), ui::Rect(0, c.top, W, H - c.top));
        EXPECT_EQ(m_screen->rootView()->frame(), ui::Rect(0, c.top, W, H - c.top));
        EXPECT_EQ(m_screen->imgView()->frame(), ui::Rect(0, 0, W, 380));
        // The banner keeps its 320 points and is centred: on the 375-point screen x is 27.5.
        EXPECT_EQ(m_screen->bannerView()->frame(), ui::Rect((W - 320) / 2, 0, 320, 380));
        EXPECT_EQ(m_screen->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
        // Only the splash shows until the ad server has answered. The list mixes pointer types, so
        // they are turned into ViewPtr to give it one element type.
        for (const ui::ViewPtr& v : {ui::ViewPtr(m_screen->imgView()), ui::ViewPtr(m_screen->closeBtn()),
                                     ui::ViewPtr(m_screen->imgClose()), m_screen->adTimeView(), m_screen->rootView()})
            EXPECT_TRUE(v->isHidden());
        // The screen is left to go before the next case changes the screen size and system version
        // under it.
        ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
    }
    EXPECT_TRUE(IPhoneLoadingViewController::checkNeedShow());
}

TEST_F(LoadingTest, TheLaunchPictureComesFromAnEarlierStartThroughTheCache)
{
    ASSERT_TRUE(adUnit(false, 0));
    // No address stored yet: the splash alone.
    show();
    EXPECT_EQ(m_screen->imgView()->loadState(), ui::ImageLoadState::Placeholder);
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
    EXPECT_TRUE(m_screen->imgView()->image().isNull());

    std::string url = m_sim.Url("/img/qidong.jpg");
    fnd::UserDefaults::standard().setText(kLoadingImgKey, url);
    for (int start = 0; start < 2; start++) {
        SCOPED_TRACE(start);
        show();
        ASSERT_TRUE(runUntil([&] { return !m_screen->imgView()->isHidden(); }));
        ASSERT_TRUE(runUntil([&] { return m_screen->imgView()->loadState() == ui::ImageLoadState::Loaded; }));
        // Read before the wait for the post, since the screen lets its pictures go once it has
        // left.
        EXPECT_EQ(m_screen->imgView()->image().pixelWidth(), 320);
        EXPECT_TRUE(std::filesystem::exists(CacheManager::cacheFilePath(url)));
        ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
    }
    EXPECT_EQ(logged("/img/qidong.jpg").size(), 1u) << "the second start reads it from the cache";
}

TEST_F(LoadingTest, TheAdsOwnPageSendsTheScreenBackAndItKeepsCounting)
{
    ASSERT_TRUE(adUnit(true, 1.0));
    show();
    ASSERT_TRUE(runUntil([&] { return adShown(); }));
    // Hidden by hand so that the check after dismissScreen() can tell that coming back shows the
    // bar again.
    ui::Application::shared().setStatusBarHidden(true);
    m_window->tap(ui::Point(160, 200));
    svc::BannerView* banner = m_screen->bannerView();
    ASSERT_NE(banner->presentedScreen(), nullptr) << "a tap opens the ad's page";
    // Subviews are kept from the bottom up: front() is the one drawn first, behind the others, and
    // back() the one on top.
    EXPECT_EQ(m_window->subviews().front().get(), m_screen->view().get()) << "behind the tab frame";
    run(2.5);
    EXPECT_EQ(m_screen->adCount(), 2) << "the countdown goes on";
    banner->dismissScreen();
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(m_window->subviews().back().get(), m_screen->view().get()) << "in front again";
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
    // 1 s for the ad, six ticks and the half-second slide: the same 7.5 s as when the ad's page is
    // never opened.
    EXPECT_NEAR(m_posts[0], 7.5, kEps);
}

// The countdown ends while the ad's page shows: the screen leaves and lets
// its banner go, and the page's Close, tapped after that, still takes the
// person back to the tab frame.
TEST_F(LoadingTest, TheAdsPageClosesAfterTheScreenHasLeft)
{
    ASSERT_TRUE(adUnit(true, 1.0));
    show();
    ASSERT_TRUE(runUntil([&] { return adShown(); }));
    m_window->tap(ui::Point(160, 200));
    // Taken from the tab frame and not from the banner, because the banner is gone by the time the
    // page is closed.
    auto* page = dynamic_cast<svc::AdScreen*>(m_tabFrame->presentedViewController());
    ASSERT_NE(page, nullptr) << "a tap opens the ad's page";
    ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
    run(1);
    EXPECT_EQ(m_screen->bannerView(), nullptr) << "the screen has let its banner go";
    ASSERT_EQ(m_tabFrame->presentedViewController(), page);
    ui::Button* close = page->closeButton();
    // The button's bounds are converted to window coordinates so that the tap goes through the
    // window as a finger's would, and not straight to the button.
    m_window->tap(close->convertRect(close->bounds(), nullptr).center());
    ASSERT_TRUE(runUntil([&] { return m_tabFrame->presentedViewController() == nullptr; }))
        << "Close on the ad's page did nothing";
    run(1);
    EXPECT_EQ(m_tabFrame->view()->window(), m_window.get());
    EXPECT_FALSE(inWindow());
}

TEST_F(LoadingTest, PicturesOfTheAdWithItsCountdownAndOfTheLaunchPicture)
{
    fnd::UserDefaults::standard().setText(kLoadingImgKey, m_sim.Url("/img/qidong.jpg"));
    struct Case {
        bool fill;
        const char* file;
    } cases[] = {{true, "launch_ad.png"}, {false, "launch_picture.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(adUnit(c.fill, 1.0));
        show();
        ASSERT_TRUE(runUntil([&] { return c.fill ? adShown() : !m_screen->imgView()->isHidden(); }));
        ASSERT_TRUE(runUntil([&] { return m_screen->imgView()->loadState() == ui::ImageLoadState::Loaded; }));
        // One tick after the ad, so the label reads 5 - 1 = 4 below. Without an ad the picture is
        // taken before the 5 s dismissal starts the slide.
        run(1.5);
        ui::Image picture = ui::render(*m_window, 2);
        ASSERT_TRUE(picture.writePng(artefact(c.file)));
        EXPECT_EQ(picture.pixelWidth(), 640);
        EXPECT_EQ(picture.pixelHeight(), 1136);
        // The upper part shows the ad (orange-red) or the launch picture (teal-blue).
        ui::Color top = picture.pixel(40, 40);
        if (c.fill)
            EXPECT_GT(top.r, top.b);
        else
            EXPECT_GT(top.b, top.r);
        if (c.fill)
            EXPECT_EQ(countdown(), "4");
        ASSERT_TRUE(runUntil([&] { return !m_posts.empty(); }));
    }
}
