// Background, foreground and memory warnings: the engine stops and starts
// again, the foreground's configuration request sets only the server clock
// and never takes the place of the launch's, and screens out of the window
// are let go.
#include "StartupTest.h"
#include "UITimer.h"

namespace {

// Counts entries equal to the whole text, so a call logged with anything after its name is not
// counted. The cast to int lets the result be compared with the signed values the tests keep.
int count(const std::vector<std::string>& calls, const std::string& call)
{
    return (int)std::count(calls.begin(), calls.end(), call);
}

} // namespace

// Follows one full cycle: launch, background, foreground. Each half is checked for the engine, the
// reachability notifier and, on return, the second configuration request.
TEST_F(StartupTest, BackgroundStopsTheEngineAndForegroundStartsItAndAsksForTheConfiguration)
{
    returningViewer();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(runUntil([] { return app().m_P2POK.load(); }));
    // Set before the foreground so that its configuration reply carries this date. 06:45 GMT is
    // expected further down as 14:45, eight hours ahead.
    ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", "Sun, 13 Dec 2026 06:45:00 GMT")));
    // The launch has already used the engine, so both counts are taken as baselines and only the
    // difference is checked.
    int stops = count(engine().calls(), "MiniWebStop");
    int starts = engine().starts();

    ui::Application::shared().setState(ui::ApplicationState::Background);
    // Checked with no run in between: the engine has to be stopped by the time setState returns,
    // and m_P2POK has to be false with it.
    EXPECT_EQ(count(engine().calls(), "MiniWebStop"), stops + 1);
    EXPECT_FALSE(app().m_P2POK);
    EXPECT_TRUE(runUntil([] { return !app().reachability->isNotifying(); }));

    ui::Application::shared().setState(ui::ApplicationState::Active);
    // The second configuration request is the foreground's; the first was made by the launch.
    ASSERT_TRUE(runUntil([&] { return engine().starts() == starts + 1 && requestsOf("config") == 2; }));
    EXPECT_TRUE(runUntil([] { return app().m_P2POK.load(); }));
    // The foreground reply sets the server clock and nothing else.
    ASSERT_TRUE(runUntil([] { return UITimer::nowDateStr().rfind("2026-12-13 14:45", 0) == 0; }));
    EXPECT_TRUE(runUntil([] { return app().reachability->isNotifying(); }));
    // Leaves time for a wrongly repeated request to reach the server before the count is read.
    run(3);
    EXPECT_EQ(requestsOf("qidongv1_url"), 1u) << "the start-up documents are not asked for again";
}

// A configuration request from the foreground while the launch's is still
// out: both arrive and the tab frame is built, once.
TEST_F(StartupTest, ForegroundRequestDoesNotReplaceThePendingLaunchRequest)
{
    returningViewer();
    // The fault has to be in place before applicationMain, because it is the launch's own request
    // that must be slow.
    ASSERT_TRUE(m_sim.Fault(kConfigPath, "delay", 500, 1500, 1));
    applicationMain();
    // Goes on as soon as the server has seen the first request, so the switch to the background
    // and back falls before its reply.
    ASSERT_TRUE(runUntil([this] { return requestsOf("config") == 1; }));
    ui::Application::shared().setState(ui::ApplicationState::Background);
    ui::Application::shared().setState(ui::ApplicationState::Active);
    ASSERT_TRUE(runUntil([] { return app().isTabFrameBuilt(); }));
    // Kept only for its identity: a second build would put another controller at the root and the
    // comparison below would fail.
    ui::ViewController* frame = app().window()->rootViewController();
    ASSERT_TRUE(dynamic_cast<IPhoneMainViewController*>(frame));
    run(5);
    EXPECT_EQ(requestsOf("config"), 2u);
    EXPECT_EQ(app().window()->rootViewController(), frame) << "built once";
    EXPECT_EQ(requestsOf("qidongv1_url"), 1u);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(StartupTest, ForegroundConfigurationFailureShowsNoAlert)
{
    returningViewer();
    ASSERT_TRUE(launch());
    // Set after the launch has succeeded, so only the foreground request meets the failure.
    ASSERT_TRUE(m_sim.Fault(kConfigPath, "status", 500, 0, -1));
    ui::Application::shared().setState(ui::ApplicationState::Background);
    ui::Application::shared().setState(ui::ApplicationState::Active);
    ASSERT_TRUE(runUntil([this] { return requestsOf("config") == 2; }));
    // A retry or an alert would come later than the request itself, so time has to pass before
    // their absence means anything.
    run(5);
    EXPECT_EQ(requestsOf("config"), 2u) << "not retried";
    EXPECT_EQ(alertWithTag(kAlertConfigFailed), nullptr);
}

// The cellular question is left unanswered, so the launch is still held at the network check. The
// engine count is therefore compared with 0 itself, not with a baseline.
TEST_F(StartupTest, ForegroundBeforeTheNetworkCheckPassedDoesNothing)
{
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::Cellular);
    applicationMain();
    ASSERT_TRUE(runUntil([] { return alertWithTag(kAlertLaunchCellular) != nullptr; }));
    ui::Application::shared().setState(ui::ApplicationState::Background);
    ui::Application::shared().setState(ui::ApplicationState::Active);
    run(3);
    EXPECT_EQ(engine().starts(), 0);
    EXPECT_TRUE(startupRequests().empty());
}

// Sends three warnings: with the launch ad on the screen, with the player on the screen, and with
// the player closed and out of the window. A screen is let go only when its view has left the
// window.
TEST_F(StartupTest, MemoryWarningLetsGoOfScreensOutOfTheWindow)
{
    returningViewer();
    ASSERT_TRUE(launch());
    ASSERT_TRUE(app().iphoneLoadingViewController);
    ui::Application::shared().simulateMemoryWarning();
    EXPECT_TRUE(app().iphoneLoadingViewController) << "still on the screen";
    // The second warning can release the ad's controller only after the ad has gone, so the test
    // waits for that first.
    ASSERT_TRUE(runUntil([this] { return m_launchAdsGone == 1; }));

    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeVideo;
    app().play(model);
    // The test holds its own reference, so it can still use the player after the app has dropped
    // its one.
    std::shared_ptr<PlayerViewController> player = app().playViewController();
    ASSERT_TRUE(player);
    ui::Application::shared().simulateMemoryWarning();
    EXPECT_FALSE(app().iphoneLoadingViewController) << "gone from the window";
    EXPECT_EQ(app().playViewController(), player) << "the player shows";

    // The viewer closed it and its view has left the window.
    player->titleLeftBtnClicked("titleLeftBtn");
    // Takes the view out by hand, as being out of the window is the condition under test. The last
    // check then finds the app's reference gone.
    player->view()->removeFromSuperview();
    ui::Application::shared().simulateMemoryWarning();
    EXPECT_EQ(app().playViewController(), nullptr);
}

// There is no returningViewer() here, so the launch counts as a first run and shows the guide.
TEST_F(StartupTest, MemoryWarningKeepsTheGuideWhileItShows)
{
    ASSERT_TRUE(launch());
    ASSERT_TRUE(app().iphoneGuideViewController);
    ui::Application::shared().simulateMemoryWarning();
    EXPECT_TRUE(app().iphoneGuideViewController);
}
