// The close: the back button in full screen first returns to portrait;
// otherwise everything of the play ends in its order, replies still on
// their way are never heard, and an alert left from a closed player
// answers nothing.
#include "LivePlayerTest.h"

namespace {

// Adds to the live fixture a way to reach the player's request tags, so a test can look at them
// all after a close.
class LiveCloseTest : public LivePlayerTest {
protected:
    // Gives pointers into the player itself, not copies, so a read after the close sees what the
    // close left. They hold only while that player object lives.
    static std::vector<std::string*> tagsOf(PlayerViewController& p)
    {
        return {&p.dianboBaseDataTimeStamp,      &p.dianboBaseDataTimeStampStep2,    &p.dianboBaseLMDataTimeStamp,
                &p.dianboBaseTimeListDataTimeStamp, &p.dianboPlayDataTimeStamp,     &p.dianboM3U8DataTimeStamp,
                &p.dianboTJDataTimeStamp,        &p.videoBaseDataTimeStamp,          &p.zhiboBaseDataTimeStamp,
                &p.zhiboBaseDataTimeStampReturnBtn, &p.zhiboEPGDataTimeStamp,       &p.zhiboPindaoDataTimeStamp,
                &p.zhiboTuijianDataTimeStamp,    &p.zhiboBackWatchProtectDataTimeStamp,
                &p.zhiboBackWatchVDNDataTimeStamp, &p.adZhiboDataTimeStamp,         &p.adZhiboPauseDataTimeStamp,
                &p.adDianboDataTimeStamp,        &p.adDianboPauseDataTimeStamp,      &p.adEventsTimeStamp,
                &p.tongjiDataTimeStamp};
    }
};

// Keeps whether a reply came.
class ReplyWatch : public RequestDelegate {
public:
    // The contents are not looked at: a reply of any kind counts, since the tests only need to
    // know that one has arrived.
    void requestDidReturn(const std::string&, const std::string&, const fnd::Json&) override { replied = true; }
    bool replied = false;
};

} // namespace

TEST_F(LiveCloseTest, TheBackButtonInFullScreenFirstReturnsToPortrait)
{
    // Each row opens a player in the given screen status, 1 for full screen and 2 for portrait,
    // and sends one click. Where closes is false the click must only turn the screen and leave the
    // play running.
    struct {
        const char* name;
        int playType;
        int status;
        const char* sender; // "" for none
        // Goes into willQuitFromAlert before the click. Two rows click in full screen with an
        // empty sender: the one with this flag closes, the one without it goes back to portrait.
        bool fromAlert;
        bool closes;
        // The status the app delegate keeps afterwards. A close by titleLeftBtn leaves 0; a close
        // by another sender leaves the status as it was, so the alert's quit starts at 1 and ends
        // at 1. A mere turn to portrait leaves 2.
        int lastAfter;
    } cases[] = {
        {"live, back in full screen", kPlayTypeZhibo, 1, "titleLeftBtn", false, false, 2},
        {"an episode's end in full screen", kPlayTypeDianbo, 1, "", false, false, 2},
        {"a single video in full screen", kPlayTypeVideo, 1, "titleLeftBtn", false, true, 0},
        {"an alert's quit in full screen", kPlayTypeZhibo, 1, "", true, true, 1},
        {"a new play in full screen", kPlayTypeZhibo, 1, kFromAppDelegate, false, true, 1},
        {"live, back in portrait", kPlayTypeZhibo, 2, "titleLeftBtn", false, true, 0},
        {"live, closed without a sender in portrait", kPlayTypeZhibo, 2, "", false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the player is opened, which takes its own screen status from here; the
        // assertion after opening checks that it did.
        AppDelegate::sharedInstance().setLastScreenStatus(c.status);
        PlayerModelPtr m = live("cctv-qiro");
        // The model is built as a live one and then changed to the row's type, before the player
        // sees it.
        m->playType = c.playType;
        if (c.playType == kPlayTypeVideo) {
            m->videoModel = std::make_shared<VideoModel>();
            m->videoModel->vid = "v1";
        }
        PlayerViewController& p = openPlayer(m);
        ASSERT_EQ(p.screenStatus, c.status);
        m_loop.runFor(0.5);
        p.willQuitFromAlert = c.fromAlert;
        p.titleLeftBtnClicked(c.sender);
        EXPECT_EQ(p.isClosed(), c.closes);
        EXPECT_EQ(AppDelegate::sharedInstance().lastScreenStatus(), c.lastAfter);
        if (!c.closes) {
            EXPECT_EQ(p.screenStatus, PlayerViewController::kScreenPortrait);
            EXPECT_NEAR(p.view()->transform().rotationAngle(), 0, 1e-9);
            EXPECT_EQ(ui::Application::shared().statusBarOrientation(), ui::OrientationPortrait);
            EXPECT_TRUE(AppDelegate::sharedInstance().isPlaying());
            EXPECT_NE(p._model, nullptr);
        }
        // Rows that only turned to portrait still have an open player here; it must not reach into
        // the next row.
        closePlayer();
    }
}

TEST_F(LiveCloseTest, TheCloseEndsEveryPartOfThePlay)
{
    // Counted before the player exists, so whatever it adds while opening has to be gone again
    // after the close.
    const size_t observers = fnd::NotificationCenter::defaultCenter().observerCount();
    ScriptedEngine::shared().bufferDefault = 502;
    PlayerViewController& p = openLive(live("cctv-qiro"));
    // The close has to meet a movie that is really playing, or the checks for a stopped and
    // emptied one would prove little.
    ASSERT_TRUE(waitFor([&] { return p.player && p.player->playbackState() == media::PlaybackState::Playing; }));
    // The close sets the player's own pointer to null. This second handle keeps the movie alive so
    // its address, state and view can still be read.
    std::shared_ptr<media::MoviePlayer> movie = p.player;
    std::shared_ptr<ui::View> root = p.view();
    // Put up by hand so that the later check finds a loading view that was taken down, not one
    // that was never there.
    LoadingView::showLoading("");
    const size_t stops = engineCommands("StopChannel:");

    const double closedAt = now();
    p.titleLeftBtnClicked("titleLeftBtn");
    EXPECT_TRUE(p.isClosed());
    EXPECT_FALSE(AppDelegate::sharedInstance().isPlaying());
    EXPECT_EQ(AppDelegate::sharedInstance().lastScreenStatus(), 0);
    EXPECT_EQ(engineCommands("StopChannel:"), stops + 2) << "a live play stops its channel twice";
    // Looks at the last beacon entry, so the end report must also be the final one sent by the
    // close.
    EXPECT_EQ(beacon().back(), "SetGSInfor:state=cctv-qiro+end");
    EXPECT_EQ(p._model, nullptr);
    EXPECT_EQ(p.player, nullptr);
    EXPECT_EQ(p.adPlayer, nullptr);
    EXPECT_EQ(movie->contentURL(), "");
    EXPECT_EQ(movie->playbackState(), media::PlaybackState::Stopped);
    EXPECT_EQ(movie->view()->superview(), nullptr);
    for (std::string* tag : tagsOf(p))
        EXPECT_EQ(*tag, "");
    EXPECT_FALSE(p.updatePlayProgressTimer.isValid());
    EXPECT_EQ(p.progressBar->superview(), nullptr);
    // The routes button's view watches the audio routes for itself as long
    // as the view tree lives (the test holds it); the player's own
    // observations are all gone.
    const size_t routesViews = p.controlView->viewWithTag(PlayerViewController::kRouteViewTag) ? 1 : 0;
    // With 5 observers before opening, 6 are expected if the routes view is found and 5 if it is
    // not.
    EXPECT_EQ(fnd::NotificationCenter::defaultCenter().observerCount(), observers + routesViews)
        << "every observation removed";
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_FALSE(AppDelegate::sharedInstance().isPollingChannel());
    // The history entry carries the channel id, cctv1, not the name cctv-qiro that the play was
    // opened with.
    auto history = PlayHistoryModel::get3ZhiboPlayHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].channelId, "cctv1");

    // The view slides out to the left over 0.6 s, then leaves the window.
    EXPECT_EQ(root->frame().x(), -1000);
    // The frame already holds its end position right after the click, while the view stays in its
    // superview until the slide is over. Leaving the superview is therefore what marks the end.
    ASSERT_TRUE(waitFor([&] { return !root->superview(); }, 2));
    EXPECT_NEAR(now() - closedAt, 0.6, 1e-6);

    // Closed once: nothing more happens.
    p.titleLeftBtnClicked("titleLeftBtn");
    EXPECT_EQ(engineCommands("StopChannel:"), stops + 2);
    const size_t heard = p.p2pPlays.size();
    fnd::NotificationCenter::defaultCenter().post(kP2PNotification, nullptr, fnd::Json("http://x/y"));
    EXPECT_EQ(p.p2pPlays.size(), heard);
}

TEST_F(LiveCloseTest, NothingOfAClosedPlayerRunsLater)
{
    // Closed before its first requests: they never go out.
    PlayerViewController& early = openPlayer(live("cctv-qiro"));
    m_loop.runFor(0.1);
    early.titleLeftBtnClicked(kFromAppDelegate);
    // Long enough for a start that was merely put off to show itself in the logs.
    m_loop.runFor(2);
    EXPECT_TRUE(m_sim.LogFor(kVdn).empty());
    EXPECT_TRUE(m_sim.LogFor("/json/lanmu/tuijian.json").empty());
    EXPECT_EQ(early.player, nullptr);
    EXPECT_TRUE(early.adZhiboDataTimeStamp.empty()) << "no pre-roll asked for";

    // Closed while the description is on its way: its reply is never heard.
    ASSERT_TRUE(faultFor(kVdn, fnd::Json(), "delay", 500, 1500, 2));
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return !p.zhiboBaseDataTimeStamp.empty(); }));
    // The tag only shows that the player has asked. Waiting for the simulator's log makes sure the
    // request has arrived there before the close; the count is 1 because the early player asked
    // for nothing.
    ASSERT_TRUE(waitReal([&] { return m_sim.LogFor(kVdn).size() == 1; }));
    const size_t polls = engineCommands("GetBufferState:");
    p.titleLeftBtnClicked(kFromAppDelegate);
    // A request sent after it on the same path answers after it would have.
    auto watch = std::make_shared<ReplyWatch>();
    Request().requestGet("watch", m_sim.Url(kVdn + "?channel=cctv-qiro&client=iosapp"), watch, true);
    // Once this later reply is in, the older one has had its chance, so the checks below do not
    // pass just by looking too soon.
    ASSERT_TRUE(waitReal([&] { return watch->replied; }));
    m_loop.runFor(1);
    EXPECT_EQ(p.player, nullptr) << "no movie player made for a closed player";
    EXPECT_FALSE(AppDelegate::sharedInstance().m_bAutoPlay.load());
    EXPECT_FALSE(AppDelegate::sharedInstance().isPollingChannel());
    EXPECT_EQ(engineCommands("GetBufferState:"), polls);
    EXPECT_FALSE(AppDelegate::sharedInstance().isPlaying());
}

TEST_F(LiveCloseTest, AnAlertLeftFromAClosedPlayerAnswersNothing)
{
    struct {
        const char* name;
        int button;
        bool keepOld; // the old player object still exists
    } cases[] = {
        {"try again, old player kept", 1, true},
        {"quit, old player kept", 0, true},
        {"try again, old player gone", 1, false},
        {"quit, old player gone", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this an alert from the row before could satisfy the wait below.
        ui::AlertView::clearRecords();
        // The fault is tied to cctv-qiro, so the first play fails and raises its alert, while the
        // next one, on qiro-unknown, is not touched by it.
        ASSERT_TRUE(faultFor(kVdn, fnd::Json::object().set("channel", "cctv-qiro"), "status"));
        openPlayer(live("cctv-qiro"));
        ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
        // Held here so the alert can still be pressed after its player has closed.
        std::shared_ptr<ui::AlertView> left = ui::AlertView::topAlert();
        std::shared_ptr<PlayerViewController> old = m_player;
        // A new play closes the old player and opens its own.
        old->titleLeftBtnClicked(kFromAppDelegate);
        // The test's own handle would keep the old player alive; dropping it lets the alert
        // outlive its player.
        if (!c.keepOld)
            old.reset();
        PlayerViewController& next = openLive(live("qiro-unknown"));
        // Counted after the new play has opened, so its own requests are included and only one
        // caused by the press would raise the number.
        const size_t asked = m_sim.LogFor(kVdn).size();
        ASSERT_TRUE(left->press(c.button));
        m_loop.runFor(1);
        EXPECT_EQ(m_sim.LogFor(kVdn).size(), asked) << "nothing asked again";
        // A quit that reached the wrong player would show here, by closing the new play.
        EXPECT_FALSE(next.isClosed());
        EXPECT_TRUE(AppDelegate::sharedInstance().isPlaying());
        closePlayer();
        // Takes the fault away again at the end of the row, so cctv-qiro is not left failing.
        ASSERT_TRUE(faultFor(kVdn, fnd::Json::object().set("channel", "cctv-qiro"), "none"));
    }
}
