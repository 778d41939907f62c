// A viewer at the browser plays a channel of the live tab with the pre-roll
// turned on: the ad clips play first with the countdown in the corner, then
// the channel; turned to full screen, a click on the pause button shows the
// pause picture over the stopped channel. The launch ad's own page, opened
// by a click, closes by a click on its Close after the launch screen has
// gone. Against the simulator's ad routes.
#include "ADListModel.h"
#include "Beacon.h"
#include "BrowserScreenTest.h"
#include "HeldPause.h"
#include "IPhoneLoadingViewController.h"
#include "PlayerViewController.h"
#include "QiroShell.h"
#include "RestrictModel.h"
#include "ScreenWorld.h"
#include "SimJsonChild.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Reachability.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "media/MoviePlayer.h"
#include "net/HttpClient.h"
#include "screen/ScreenServer.h"
#include "services/AdScreen.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace screen_ads_test {

// Sets a configuration entry's value in a configuration document.
fnd::Json withEntry(const fnd::Json& doc, const std::string& title, const std::string& value)
{
    fnd::Json edited = fnd::Json::array();
    for (const fnd::Json& e : doc["data"].items()) {
        fnd::Json copy = e;
        if (e["title"].asText() == title)
            copy.set("url", value);
        edited.push(copy);
    }
    fnd::Json out = doc;
    out.set("data", edited);
    return out;
}

} // namespace screen_ads_test

TEST_F(BrowserScreenTest, APreRollCountsDownBeforeTheChannelAndAPauseShowsThePausePicture)
{
    using browsertest::close;
    qirotest::CSimJsonChild& sim = startSimulator("127.20.44.1");
    AppDelegate& app = AppDelegate::sharedInstance();
    // An engine that runs and knows no channel: the player falls back at once.
    startEngineKnowingNoChannel("127.20.44.9");
    // The service turns the pre-roll on; its ad templates as start-up keeps them.
    const std::string configPath = "/json/qita/yidongzhupeizhi/index.json";
    auto config = fnd::Json::parse(sim.Request("GET", configPath).body);
    ASSERT_TRUE(config.has_value());
    ASSERT_TRUE(sim.Route(configPath, 200, {}, screen_ads_test::withEntry(*config, "tp_show", "1").dump()));
    readConfig();
    ASSERT_EQ(app.urlByTag("tp_show").value_or(""), "1");
    ADListModel& ads = ADListModel::sharedInstance();
    ads.liveCalls.clear();
    ads.vodCalls.clear();
    ADListModel::parserADListModel(*fnd::Json::parse(sim.Request("GET", "/json/ad/adtemplate.json").body));
    // The second ad is a longer clip, so that a person has time to see it.
    ASSERT_TRUE(sim.Route("/ad/live/call2", 200, {},
                          R"({"click":")" + sim.Url("/ad/landing.html") + R"(","url":")" +
                              sim.Url("/media/vod/demo/v150/index.m3u8") + R"(","duration":12})"));
    fnd::UserDefaults::standard().setText(kRestrictIPArea, "P|Q|R|S");
    RestrictModel::parserRestrict(fnd::Json::parse(sim.Request("GET", "/json/qita/restrict.json").body).value_or(fnd::Json()));

    auto frame = buildTabFrame();
    ZhiboViewController* live = liveTabWithChannels(*frame);
    ASSERT_NE(live, nullptr);
    open();
    auto pointsOf = [&](const ui::View& v, double step) {
        std::vector<Point> out;
        const Rect b = v.bounds();
        for (double y = step / 2; y < b.height(); y += step)
            for (double x = step / 2; x < b.width(); x += step)
                out.push_back(onPage(v, Point(x, y)));
        return out;
    };

    // The channel's row: the pre-roll comes first, with its countdown.
    ui::TableView& table = *live->tableView(0);
    ASSERT_TRUE(until([&] { return table.cellForRow(ui::IndexPath(0, 1)) != nullptr; }, 10));
    click(inWindow(*table.cellForRow(ui::IndexPath(0, 1))).center());
    std::shared_ptr<PlayerViewController> player;
    ASSERT_TRUE(until([&] { return (player = app.playViewController()) != nullptr; }, 30));
    ASSERT_TRUE(until(
        [&] {
            return player->isADPlaying && player->adPlayer && player->adPlayer->view()->tag() == 1 &&
                   player->adPlayer->playbackState() == media::PlaybackState::Playing &&
                   player->adPlayer->stats().framesShown > 0;
        },
        120))
        << "the second ad did not play; items: " << ADListModel::sharedInstance().adPlayerModelArray.size();
    auto* countdown = dynamic_cast<ui::Label*>(player->adPlayer->view()->viewWithTag(100));
    ASSERT_NE(countdown, nullptr);
    freshPicture();
    const std::vector<Color> label = pagePixels(pointsOf(*countdown, 2));
    EXPECT_GT(count(label, [](const Color& c) { return close(c, Color::rgb255(0x90, 0x8A, 0x8A), 0.08); }),
              (int)label.size() / 3)
        << "the countdown's grey box on the page";
    EXPECT_GT(count(label, [](const Color& c) { return c.r > 0.9 && c.g > 0.9 && c.b > 0.9; }), 0)
        << "its white figures";
    const int left = std::stoi(countdown->text());
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 12);
    shot("page_preroll.png");

    // Then the channel, and the countdown leaves the page.
    ASSERT_TRUE(until(
        [&] {
            return !player->isADPlaying && player->player &&
                   player->player->playbackState() == media::PlaybackState::Playing;
        },
        120))
        << "the channel did not play after the ads";
    EXPECT_EQ(player->adPlayer->view()->superview(), nullptr);
    EXPECT_FALSE(sim.LogFor("/ad/track").empty()) << "the first ad's tracking";

    // Full screen; a click on the picture shows the bars, one on pause the picture.
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "rotate"));
    ASSERT_TRUE(until([&] { return player->screenStatus == PlayerViewController::kScreenFull; }));
    pause(1.5);
    freshPicture();
    click(onPage(*player->playerView, Point(284, 120)));
    ASSERT_TRUE(until([&] { return !player->controlView->isHidden() && !player->pauseBtn->isHidden(); }));
    pause(0.5);
    freshPicture();
    const std::vector<Point> pauseArea = pointsOf(*player->pauseADView, 4);
    auto yellow = [](const Color& c) { return close(c, Color::rgb255(0xF0, 0xD0, 0x20), 0.1); };
    EXPECT_LT(count(pagePixels(pauseArea), yellow), (int)pauseArea.size() / 10) << "no picture before the pause";
    const std::string pauseWhy = browsertest::pauseThatHolds(
        *player->player,
        [&] {
            browsertest::clickPauseOnStillBars(
                *player, [&] { click(onPage(*player->playerView, Point(284, 120))); },
                [&](const ui::View& pause) { click(onPage(pause, pause.bounds().center())); },
                [&](const std::function<bool()>& pred, double s) { return until(pred, s); });
        },
        [&](const std::function<bool()>& pred, double s) { return until(pred, s); });
    ASSERT_TRUE(pauseWhy.empty()) << pauseWhy;
    ASSERT_TRUE(until([&] { return !player->pauseADView->isHidden(); }, 30)) << "the pause picture did not come";
    auto* picture = dynamic_cast<ui::ImageView*>(player->pauseADView->viewWithTag(100));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(until([&] { return !picture->image().isNull(); }, 30));
    EXPECT_EQ(player->player->playbackState(), media::PlaybackState::Paused);
    freshPicture();
    EXPECT_GT(count(pagePixels(pointsOf(*player->pauseADView, 4)), yellow), (int)pauseArea.size() / 3)
        << "the pause picture on the page";
    shot("page_pause_ad.png");

    endPlays();
    ads.liveCalls.clear();
    ads.vodCalls.clear();
}

// A viewer at the browser clicks the launch ad as it counts down: the ad's
// own page opens over the tab frame; the countdown ends and the launch
// screen leaves behind it, letting its banner go. A click on the page's
// Close still takes the viewer back to the tab frame.
TEST_F(BrowserScreenTest, TheLaunchAdsPageClosesByAClickAfterTheLaunchScreenLeft)
{
    // A simulator of its own, and an engine that starts at once: the
    // engine's own start, failing beside another test's engine, would put
    // its alert over the ad.
    qirotest::CSimJsonChild& sim = startSimulator("127.20.45.1", false);
    startEngineKnowingNoChannel("127.20.45.9");
    if (HasFatalFailure())
        return;
    readConfig();
    ASSERT_EQ(fnd::Settings::set("ad_server", sim.Url("/ad/banner")), 0);
    ASSERT_TRUE(sim.Control("ads", fnd::Json::object()
                                       .set("unit", IPhoneLoadingViewController::adUnitPath())
                                       .set("fill", true)
                                       .set("image", "/img/ad/launch.png")));
    IPhoneLoadingViewController::registerNib();
    int dismissed = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(
        &dismissed, kLoadingViewDismissed, [&](const fnd::Notification&) { dismissed++; });
    auto frame = buildTabFrame();
    // The page is up before the launch screen: its ad counts down from the
    // moment it comes, and a page that opens slowly on a loaded machine
    // would leave the click too little of those six seconds.
    open();
    auto launch = std::make_shared<IPhoneLoadingViewController>();
    m_window->addSubview(launch->view());
    ASSERT_TRUE(until([&] { return launch->rootView() && !launch->rootView()->isHidden(); }, 30)) << "the ad came";
    pause(0.5);
    click(onPage(*launch->rootView(), launch->rootView()->bounds().center()));
    svc::AdScreen* page = nullptr;
    ASSERT_TRUE(until([&] { return (page = dynamic_cast<svc::AdScreen*>(frame->presentedViewController())); }, 30))
        << "the click opened the ad's page";
    ASSERT_TRUE(until([&] { return dismissed == 1; }, 30)) << "the launch screen left";
    pause(1);
    EXPECT_EQ(launch->bannerView(), nullptr) << "with its banner let go";
    ASSERT_EQ(frame->presentedViewController(), page);
    ASSERT_TRUE(until([&] { return page->view()->isInWindow() && ui::pendingAnimationCount() == 0; }, 30));
    freshPicture();
    shot("page_launch_ad_page.png");
    const Rect tabBar = onPage(*frame->buttons()[0]->superview());
    auto white = [](const Color& c) { return c.r > 0.95 && c.g > 0.95 && c.b > 0.95; };
    const int whiteBefore = count(pagePixels(grid(tabBar, 4)), white);
    EXPECT_GT(whiteBefore, (int)grid(tabBar, 4).size() / 2) << "the ad's white page covers the tab bar";

    click(onPage(*page->closeButton(), page->closeButton()->bounds().center()));
    ASSERT_TRUE(until([&] { return frame->presentedViewController() == nullptr; }, 30))
        << "a click on Close left the ad's page up";
    ASSERT_TRUE(until([&] { return ui::pendingAnimationCount() == 0; }, 30));
    pause(0.5);
    freshPicture();
    EXPECT_LT(count(pagePixels(grid(tabBar, 4)), white), whiteBefore) << "the tab bar shows again on the page";
    shot("page_launch_ad_closed.png");
    fnd::NotificationCenter::defaultCenter().removeObserver(&dismissed);
}
