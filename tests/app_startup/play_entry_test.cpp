// The player entry: the player slides in from the right over the window,
// touches are off while it moves, the old player closes and its view goes
// once the new one is in, the orientation follows the viewer's last choice
// (single videos always in full screen), and on a cellular network the
// viewer is asked first.
#include <cmath>

#include "StartupTest.h"

namespace {

// Builds the smallest record the entry needs. The title goes into dianboCate, and the addresses
// stay empty unless a test fills them in.
PlayerModelPtr record(int playType, bool noShowAnimated = false, const std::string& title = "")
{
    auto model = std::make_shared<PlayerModel>();
    model->playType = playType;
    model->noShowAnimated = noShowAnimated;
    model->dianboCate = title;
    return model;
}

// Tells a quarter turn from its matrix: a is the cosine of 90 degrees, 0, and b the sine, 1. An
// unturned view has a = 1 and b = 0 and fails. The tolerance absorbs the rounding of the sine and
// cosine.
bool rotated(const ui::View& view)
{
    ui::Transform t = view.transform();
    return std::fabs(t.a) < 1e-6 && std::fabs(t.b - 1) < 1e-6;
}

} // namespace

struct SlideCase {
    std::string name;
    std::string version;
    bool noShowAnimated;
    // The frame the player has before the slide, to the right of the 320 wide screen.
    ui::Rect start;
    // In seconds; 0 when the record asks for no animation.
    double duration;
};
class SlideTest : public StartupTest, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(SlideTest, PlayerSlidesInFromTheRightWithTouchesOff)
{
    const SlideCase& c = GetParam();
    // Has to come before the launch, so that the app starts on the system version and screen
    // height of the case.
    configureDevice(c.version, 568);
    launchPastLaunchAd();
    std::shared_ptr<ui::Window> window = app().window();
    app().play(record(kPlayTypeDianbo, c.noShowAnimated, "a set"));
    std::shared_ptr<PlayerViewController> player = app().playViewController();
    ASSERT_TRUE(player);
    EXPECT_TRUE(app().isPlaying());
    EXPECT_EQ(player->view()->superview(), window.get());
    EXPECT_EQ(AppDelegate::playerStartFrame(), c.start) << "placed off screen first";
    EXPECT_EQ(player->screenStatus, PlayerViewController::kScreenPortrait);
    // The frame already holds its final place while the slide is still running. That is why the
    // starting place is read from playerStartFrame() and not from the view.
    EXPECT_LT(player->view()->frame().minX(), 320) << "slid in onto the screen";
    EXPECT_TRUE(player->controlView->isHidden());
    // The move is recorded even when it takes no time, so the case without a slide also finds a
    // record here, with duration 0.
    std::optional<ui::AnimationRecord> slide = player->view()->lastAnimation("position");
    ASSERT_TRUE(slide);
    EXPECT_DOUBLE_EQ(slide->duration, c.duration);

    EXPECT_FALSE(window->isUserInteractionEnabled());
    EXPECT_EQ(window->tap(ui::Point(160, 300)), nullptr) << "touches are off";
    // Touches come back 0.8 s after the play, so the test looks at 0.79 s and 0.81 s. The time is
    // the same for a slide of 0.6 s and for none, so it does not follow the slide's length.
    run(0.79);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    run(0.02);
    EXPECT_TRUE(window->isUserInteractionEnabled());
    EXPECT_EQ(app().lastScreenStatus(), PlayerViewController::kScreenPortrait);
    picture("player-" + c.name);
}

// On 6.1 the frame starts at y = 20 and is 548 high; on 7.0 it starts at 0 and is 568 high. Both
// end at 568.
INSTANTIATE_TEST_SUITE_P(
    Systems, SlideTest,
    ::testing::Values(SlideCase{"Seven", "7.0", false, ui::Rect(1000, 0, 320, 568), 0.6},
                      SlideCase{"SevenNoSlide", "7.0", true, ui::Rect(1000, 0, 320, 568), 0},
                      SlideCase{"Six", "6.1", false, ui::Rect(1000, 20, 320, 548), 0.6}),
    [](const auto& info) { return info.param.name; });

// The orientation a new player opens in, from the viewer's last choice and
// the play type.
struct OrientationCase {
    std::string name;
    // 0 means no choice yet, 1 full screen and 2 portrait, the same values as in status.
    int remembered; // lastScreenStatus before
    int playType;
    int status;     // the new player's status
    bool backHidden;
    int orientation; // the status bar's afterwards
    // Read only by the landscape cases; a portrait case expects no change of orientation.
    bool orientationAnimated;
};
class OrientationTest : public StartupTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationTest, NewPlayerOpensAsTheViewerLastChose)
{
    const OrientationCase& c = GetParam();
    launchPastLaunchAd();
    app().setLastScreenStatus(c.remembered);
    // The count before the play makes sure that the last change examined below was caused by this
    // play.
    size_t changes = ui::Application::shared().statusBarChanges().size();
    app().play(record(c.playType));
    std::shared_ptr<PlayerViewController> player = app().playViewController();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->screenStatus, c.status);
    // The status the player opened in is stored as the last one, so a single video changes a
    // remembered 2 to 1.
    EXPECT_EQ(app().lastScreenStatus(), c.status);
    EXPECT_EQ(rotated(*player->view()), c.status == PlayerViewController::kScreenFull);
    EXPECT_EQ(player->titleLeftBtn->isHidden(), c.backHidden);
    ui::Application& application = ui::Application::shared();
    EXPECT_EQ(application.statusBarOrientation(), c.orientation);
    if (c.orientation == ui::OrientationLandscapeRight) {
        ASSERT_GT(application.statusBarChanges().size(), changes);
        EXPECT_EQ(application.statusBarChanges().back().what, "orientation");
        EXPECT_EQ(application.statusBarChanges().back().animated, c.orientationAnimated);
    }
    run(1);
    picture("player-" + c.name);
}

// Live channels and sets follow the remembered value, and 0 counts as portrait. Single videos open
// in status 1 even after 2, with the back button visible and an animated turn of the status bar.
INSTANTIATE_TEST_SUITE_P(
    Memory, OrientationTest,
    ::testing::Values(
        // In portrait the back button shows with the title bar, which opens hidden.
        OrientationCase{"FirstLive", 0, kPlayTypeZhibo, 2, true, ui::OrientationPortrait, false},
        OrientationCase{"PortraitSet", 2, kPlayTypeDianbo, 2, true, ui::OrientationPortrait, false},
        OrientationCase{"FullScreenLive", 1, kPlayTypeZhibo, 1, true, ui::OrientationLandscapeRight, false},
        OrientationCase{"FirstSingleVideo", 0, kPlayTypeVideo, 1, false, ui::OrientationLandscapeRight, true},
        OrientationCase{"PortraitSingleVideo", 2, kPlayTypeVideo, 1, false, ui::OrientationLandscapeRight, true}),
    [](const auto& info) { return info.param.name; });

// The old player is closed at once, but its view stays beneath until the new one has slid in, so
// the window is not left empty during the move.
TEST_F(StartupTest, NewPlayerClosesTheOldOneAndRemovesItsViewOnceIn)
{
    launchPastLaunchAd();
    PlayerModelPtr live = record(kPlayTypeZhibo);
    // The address makes the record open on the P2P stream. The test keeps the record, and the
    // emptied defaultStreamKey later shows that its player was closed.
    live->p2pUrl = "channel-1";
    app().play(live);
    std::shared_ptr<PlayerViewController> first = app().playViewController();
    ASSERT_TRUE(first);
    EXPECT_EQ(live->defaultStreamKey, kPlayerStreamP2P);
    run(1);
    // Set after the first player is up, as opening it stored portrait. Closing that player must
    // not reset the value before the second one reads it.
    app().setLastScreenStatus(PlayerViewController::kScreenFull); // the viewer turned it
    size_t stops = engine().count("StopChannel:");
    app().play(record(kPlayTypeZhibo, false, "second"));
    std::shared_ptr<PlayerViewController> second = app().playViewController();
    ASSERT_NE(second, first);
    EXPECT_TRUE(app().isPlaying());
    EXPECT_TRUE(live->defaultStreamKey.empty()) << "closed";
    EXPECT_GT(engine().count("StopChannel:"), stops) << "its channel closed in the engine";
    EXPECT_EQ(app().lastScreenStatus(), PlayerViewController::kScreenFull) << "kept for the new player";
    EXPECT_EQ(second->screenStatus, PlayerViewController::kScreenFull);
    EXPECT_TRUE(second->titleLeftBtn->isHidden());
    // The slide takes 0.6 s: at 0.5 s the old view must still be there, and at 0.7 s it must be
    // gone.
    run(0.5);
    EXPECT_NE(first->view()->superview(), nullptr) << "until the new one is in";
    run(0.2);
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), app().window().get());
}

TEST_F(StartupTest, CellularPlayAsksFirstAndPlaysAfterOk)
{
    launchPastLaunchAd();
    // Changed only after the launch; on a cellular network the launch itself would stop to ask
    // first.
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::Cellular);
    PlayerModelPtr model = record(kPlayTypeDianbo, false, "on cellular");
    app().play(model);
    EXPECT_FALSE(app().playViewController());
    std::shared_ptr<ui::AlertView> alert = alertWithTag(kAlertPlayCellular);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alerts().back(), "14|" + text("play_3g_prompt") + "|" + text("cancel") + "," + text("ok"));
    ASSERT_TRUE(alert->press(1));
    // The player comes 0.1 s after the answer, so the checks fall at 0.09 s and 0.11 s.
    run(0.09);
    EXPECT_FALSE(app().playViewController()) << "0.1 s after OK";
    run(0.02);
    ASSERT_TRUE(app().playViewController());
    // The very record passed to play() has to be presented, not a copy of it.
    EXPECT_EQ(app().playViewController()->_model, model);
}

TEST_F(StartupTest, CellularPlayRefusedPresentsNothing)
{
    launchPastLaunchAd();
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::Cellular);
    app().play(record(kPlayTypeDianbo));
    ASSERT_TRUE(alertWithTag(kAlertPlayCellular)->press(0));
    // Refusing must also clear the waiting record, so that no later answer can present it.
    EXPECT_FALSE(app().willPlayerModel);
    run(2);
    EXPECT_FALSE(app().playViewController());
    EXPECT_FALSE(app().isPlaying());
}

// Two prompts answered OK: the waiting record is presented once.
TEST_F(StartupTest, PromptAnsweredTwicePresentsOnce)
{
    launchPastLaunchAd();
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::Cellular);
    app().play(record(kPlayTypeDianbo, false, "first"));
    PlayerModelPtr second = record(kPlayTypeDianbo, false, "second");
    // There is one waiting record, so this call replaces the first one while both prompts stay
    // open.
    app().play(second);
    // The list is copied before any press, so the second prompt can still be reached by index once
    // the first has closed.
    std::vector<std::shared_ptr<ui::AlertView>> prompts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(prompts.size(), 2u);
    ASSERT_TRUE(prompts[0]->press(1));
    ASSERT_TRUE(prompts[1]->press(1));
    // Long enough for the 0.1 s delay after both answers to run out.
    run(1);
    std::shared_ptr<PlayerViewController> player = app().playViewController();
    ASSERT_TRUE(player);
    // The first prompt was raised for the record "first", yet the later record is the one
    // presented.
    EXPECT_EQ(player->_model, second);
    run(1);
    EXPECT_EQ(app().playViewController(), player) << "no second presentation";
}
