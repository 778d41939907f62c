// The guide rows of a live channel against the simulator: an ended
// programme asks for its replay permission and plays the replay stream (or
// the copyright slate) on the real movie player, the programme on air
// returns to live, and one not yet started gets and loses its reminder in
// the real store with its notification a minute before.
#include "LiveOrderModel.h"
#include "LivePlayerTest.h"
#include "foundation/NotificationCenter.h"
#include "services/Analytics.h"
#include "services/LocalNotifications.h"
#include "ui/Label.h"

namespace {

// Drives the player controller through its row handlers and checks both what changes at once and
// what arrives later. A test opens a channel, waits for the guide, then hands a row number to a
// handler through a throwaway button. Play type, row index and analytics are read straight after
// the tap, while streams, alerts and the stopped logo are awaited with waitFor. Requests are
// counted in the simulator's log, so a test that compares counts takes its baseline before the
// tap. The row constants hold only for the simulator's own guide at its set date.
class BackWatchTest : public LivePlayerTest {
protected:
    // Today's guide (the simulator's epg.json, eight programmes): ended rows
    // 0-3, row 4 on air, rows 5-7 not started.
    static constexpr int kEndedRow = 3;      // 12:00-14:00 local
    // Used with the simulator's own permission document; the cases that route a reply of their own
    // tap kEndedRow instead.
    static constexpr int kSlateRow = 2;      // its permission names the slate
    static constexpr int kNotStartedRow = 5; // 15:00 local
    // Seconds since 1970: 1797134400 is 04:00 UTC, which is 12:00 at UTC+8, and the end lies 7200
    // s later, at 14:00.
    static constexpr int64_t kEndedStart = 1797134400, kEndedEnd = 1797141600;

    void SetUp() override
    {
        // The base goes first, so whatever its set-up records is cleared as well and lastEvent()
        // sees only this test's events.
        LivePlayerTest::SetUp();
        svc::AppAnalytics::shared().clearRecords();
    }

    // A live play of the channel whose replays the simulator serves,
    // described and with today's guide.
    PlayerViewController& openReplayChannel()
    {
        // The wait matters because a tap looks its row up in this list. It is an EXPECT since
        // gtest's ASSERT macros return without a value and cannot stand in a function that returns
        // a reference.
        PlayerViewController& p = openLive(live("replay-qiro"));
        EXPECT_TRUE(waitFor([&] {
            const auto* today = p.todayEPGArray();
            return today && today->size() == 8;
        })) << "today's guide arrived";
        return p;
    }
    // Calls the handler directly with a button whose tag is the row, so no list has to be on
    // screen. The two lists have separate handlers, which report different analytics and wch
    // texts.
    static void tapRow(PlayerViewController& p, int row, bool fullScreen = false)
    {
        ui::Button b;
        b.setTag(row);
        if (fullScreen)
            p.zhiboEPGListCellBtnClicked_full(b);
        else
            p.zhiboEPGListCellBtnClicked(b);
    }
    // Must match the player's address character for character, parameter order included, because
    // plays() compares whole strings. Row 3 gives "?start=1797134400&end=1797141600".
    std::string replayAddress(int64_t st, int64_t et) const
    {
        return m_sim.Url("/hls/replay/replay-qiro/index.m3u8") + "?start=" + std::to_string(st) +
               "&end=" + std::to_string(et);
    }
    // The right address alone is not enough: the player must also be in the playing state and have
    // shown a frame. A controller that has no player yet simply counts as not playing, so this can
    // be polled from the moment of the tap.
    static bool plays(const PlayerViewController& p, const std::string& url)
    {
        return p.player && p.player->contentURL() == url &&
               p.player->playbackState() == media::PlaybackState::Playing && p.player->stats().framesShown > 0;
    }
    // Joins the newest event as action, label, category, or gives an empty string when nothing was
    // recorded. Only the last event counts, so call it right after the tap it belongs to.
    static std::string lastEvent()
    {
        const auto& events = svc::AppAnalytics::shared().events();
        if (events.empty())
            return "";
        const auto& e = events.back();
        return e.action + "|" + e.label + "|" + e.category;
    }
};

} // namespace

TEST_F(BackWatchTest, AnEndedRowAsksItsPermissionAndPlaysTheReplayOnTheMoviePlayer)
{
    PlayerViewController& p = openReplayChannel();
    // Opening the channel may already have sent stops, so the test compares against this count
    // instead of expecting exactly one.
    const size_t stops = engineCommands("StopChannel:");
    tapRow(p, kEndedRow);
    const PlayerModel& m = *p._model;
    EXPECT_EQ(m.playType, kPlayTypeBackWatch);
    EXPECT_EQ(m.zhiboPlayingDate, kToday);
    EXPECT_EQ(m.zhiboPlayingIndex, kEndedRow);
    EXPECT_EQ(p.controlViewHeight, 77);
    EXPECT_TRUE(p.progressBar->isUserInteractionEnabled());
    EXPECT_EQ(engineCommands("StopChannel:"), stops + 1) << "the engine's channel stops for the replay";
    EXPECT_EQ(m.wch, "直播_回看~央视~底部epg");
    EXPECT_EQ(lastEvent(), "今日说法|直播_CCTV-1 综合|回看");

    const std::string U = replayAddress(kEndedStart, kEndedEnd);
    ASSERT_TRUE(waitFor([&] { return plays(p, U); })) << "the replay's pictures show";
    // The permission is asked for 5 s into the programme, 1797134405 for this row, while the
    // stream below is asked for from the exact start. Comparing the whole list also proves that
    // each was requested once.
    EXPECT_EQ(queriesOf("/json/shiyi/bq.json"),
              (std::vector<std::string>{"client=iosapp&channel=replay-qiro&starttime=" + std::to_string(kEndedStart + 5)}));
    EXPECT_EQ(queriesOf("/hls/replay/replay-qiro/index.m3u8"),
              (std::vector<std::string>{"start=" + std::to_string(kEndedStart) + "&end=" + std::to_string(kEndedEnd)}));
    // 1797141600 - 1797134400 = 7200, so the bar counts seconds from the programme's start, not
    // clock time.
    EXPECT_EQ(p.progressBar->maxValue(), kEndedEnd - kEndedStart) << "the bar runs over the programme's length";
    picture("replay_playing.png");
    // The replay's report: an end, then a begin-load of the replay address.
    const std::vector<std::string> b = beacon();
    // The size stands for "not found". The loop does not break, so the last matching report wins.
    size_t at = b.size();
    for (size_t i = 0; i < b.size(); i++)
        if (b[i].find("CDN_liveback") != std::string::npos)
            at = i;
    ASSERT_LT(at, b.size());
    // The line before is read next; with at == 0 the unsigned at - 1 would wrap round to a huge
    // index.
    ASSERT_GE(at, 1u);
    EXPECT_EQ(b[at - 1], "SetGSInfor:state=replay-qiro+end");
    // rfind with position 0 can match only at the very start, so this tests for a prefix; the rest
    // of the report varies and is printed on failure.
    EXPECT_EQ(b[at].rfind("SetGSInfor:state=replay-qiro+beginload", 0), 0u) << b[at];
    EXPECT_NE(b[at].find("gscm=vopl"), std::string::npos) << "a replay is not live: " << b[at];
}

TEST_F(BackWatchTest, EachPermissionReplyPlaysTheReplayTheSlateOrNothing)
{
    const std::string slate = m_sim.Url("/hls/slate/index.m3u8");
    // Only a reply that says "yes" without public "1" blocks the replay. A refusal or an
    // unreadable body lets it play, and a blocked programme shows a slate only if the reply
    // carries a usable address.
    struct {
        const char* name;
        const char* body; // nullptr: the simulator's own document
        int row;
        const char* plays; // "replay", "slate" or "" (the stopped logo)
    } cases[] = {
        {"the simulator's slate document", nullptr, kSlateRow, "slate"},
        {"public", R"({"ack":"yes","public":"1"})", kEndedRow, "replay"},
        {"refused", R"({"ack":"no"})", kEndedRow, "replay"},
        {"not JSON", "<html>busy</html>", kEndedRow, "replay"},
        {"blocked without a slate", R"({"ack":"yes","public":0})", kEndedRow, ""},
        {"no public is blocked", R"({"ack":"yes"})", kEndedRow, ""},
        {"a slate of another scheme", R"({"ack":"yes","public":0,"copyright_url":"javascript:x"})", kEndedRow, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset simulator, since the blocked cases expect no replay
        // request at all and earlier cases have made some. The date is set again after the reset
        // and before the player opens, because the row numbers depend on it.
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", kSimDate)));
        if (c.body)
            ASSERT_TRUE(routeFor("/json/shiyi/bq.json", fnd::Json(), c.body));
        PlayerViewController& p = openReplayChannel();
        tapRow(p, c.row);
        // The tap has already chosen the programme, so its own times build the expected address.
        // The table's words are turned into std::string because comparing the char pointers would
        // compare addresses, not text.
        const std::string want = std::string(c.plays) == "slate" ? slate : std::string(c.plays) == "replay"
                                     ? replayAddress(p.currentBackWathEpg()->stlong, p.currentBackWathEpg()->etlong)
                                     : "";
        if (!want.empty()) {
            EXPECT_TRUE(waitFor([&] { return plays(p, want); }));
            if (want == slate)
                picture("replay_slate.png");
        } else {
            // The logo marks the block as decided; the extra second then gives a wrongly sent
            // stream request time to reach the log before the log is checked for none.
            ASSERT_TRUE(waitFor([&] { return !p.stopedLogoView->isHidden(); }));
            run(1);
            EXPECT_TRUE(queriesOf("/hls/replay/replay-qiro/index.m3u8").empty()) << "never the replay instead";
            EXPECT_TRUE(m_sim.LogFor("/hls/slate/index.m3u8").empty());
        }
        // The next case opens a new player, so this one must be gone first.
        closePlayer();
    }
}

TEST_F(BackWatchTest, AReplayWithoutAStreamAddressAlertsAndItsOkAsksAgain)
{
    PlayerViewController& p = openReplayChannel();
    // Routed only after the channel has opened, so the live play got its normal description and
    // just the replay's request meets the file address, which is not accepted as a stream.
    ASSERT_TRUE(routeFor("/json/zhibo/vdn.json", fnd::Json::object().set("channel", "replay-qiro"),
                         R"({"flv_url":{"flv4":"file:///etc/passwd"}})"));
    tapRow(p, kEndedRow);
    ASSERT_TRUE(waitFor([] { return !alertTexts().empty(); }));
    EXPECT_EQ(alerts(), (std::vector<std::string>{alertText("player_request_base_data_error")}));
    EXPECT_TRUE(queriesOf("/hls/replay/replay-qiro/index.m3u8").empty());
    // The route stays in place, so the second request fails too: a second alert appears, and the
    // log must have grown by exactly one.
    const size_t asked = m_sim.LogFor("/json/zhibo/vdn.json").size();
    ASSERT_TRUE(ui::AlertView::visibleAlerts().back()->press(1));
    ASSERT_TRUE(waitFor([] { return alertTexts().size() == 2; }));
    EXPECT_EQ(m_sim.LogFor("/json/zhibo/vdn.json").size(), asked + 1);
}

TEST_F(BackWatchTest, TheRowOnAirReturnsToLiveThroughTheEngineOrTheStreamDescription)
{
    PlayerViewController& p = openReplayChannel();
    tapRow(p, kEndedRow);
    ASSERT_TRUE(waitFor([&] { return plays(p, replayAddress(kEndedStart, kEndedEnd)); }));
    // Peer-to-peer: the engine's channel again, with play.
    p._model->defaultStreamKey = kPlayerStreamP2P;
    // Counted after the replay is playing, so its own description request is already included and
    // any growth comes from the return to live.
    const size_t described = m_sim.LogFor("/json/zhibo/vdn.json").size();
    tapRow(p, kOnAirIndex);
    const PlayerModel& m = *p._model;
    EXPECT_EQ(m.playType, kPlayTypeZhibo);
    EXPECT_EQ(m.zhiboPlayingIndex, kOnAirIndex);
    // The height of 77 below holds only for a channel without time shift, so a changed fixture
    // stops the test here.
    ASSERT_FALSE(m.allowTS);
    EXPECT_EQ(p.controlViewHeight, 77) << "no room for a time-shift bar the channel does not have";
    EXPECT_FALSE(p.progressBar->isUserInteractionEnabled());
    EXPECT_EQ(p.progressBar->maxValue(), 0);
    EXPECT_TRUE(AppDelegate::sharedInstance().m_bAutoPlay.load());
    // Empty means no description request is pending; the content-delivery return further down
    // expects a tag here instead.
    EXPECT_TRUE(p.zhiboBaseDataTimeStampReturnBtn.empty());
    run(1);
    EXPECT_EQ(m_sim.LogFor("/json/zhibo/vdn.json").size(), described) << "no description for the engine's stream";

    // A content-delivery stream: the description again, under its own tag.
    tapRow(p, kEndedRow);
    // The return to live picks its route from this key, so it must be set before the on-air row is
    // tapped. It stays set for the full-screen round below.
    p._model->defaultStreamKey = kPlayerStreamHigh;
    ASSERT_TRUE(waitFor([&] { return plays(p, replayAddress(kEndedStart, kEndedEnd)); }));
    tapRow(p, kOnAirIndex);
    EXPECT_FALSE(p.zhiboBaseDataTimeStampReturnBtn.empty());
    ASSERT_TRUE(waitFor([&] { return plays(p, m_sim.Url("/hls/live/replay-qiro/high.m3u8")); }));

    // From the full-screen list the same: no room for the bar either.
    tapRow(p, kEndedRow, true);
    ASSERT_TRUE(waitFor([&] { return plays(p, replayAddress(kEndedStart, kEndedEnd)); }));
    tapRow(p, kOnAirIndex, true);
    EXPECT_EQ(p._model->playType, kPlayTypeZhibo);
    EXPECT_EQ(p.controlViewHeight, 77) << "no room for a time-shift bar the channel does not have";
    ASSERT_TRUE(waitFor([&] { return plays(p, m_sim.Url("/hls/live/replay-qiro/high.m3u8")); }));
}

TEST_F(BackWatchTest, AFullScreenRowNamesTodaysListWhateverDayItsProgrammeBegan)
{
    // Today's first programme began at 23:30 the evening before.
    ASSERT_TRUE(routeFor("/json/zhibo/epg.json", fnd::Json::object().set("d", kToday),
                         R"({"cctv1":{"program":[{"t":"跨夜电影","st":1797089400,"et":1797096600},)"
                         R"({"t":"朝闻天下","st":1797123900,"et":1797130800},)"
                         R"({"t":"新闻","st":1797130800,"et":1797166800}]}})"));
    // Opened directly because openReplayChannel() expects eight rows and this guide has three.
    PlayerViewController& p = openLive(live("replay-qiro"));
    ASSERT_TRUE(waitFor([&] { return p.todayEPGArray() && p.todayEPGArray()->size() == 3; }));
    // 1797089400 is 23:30 on the 12th at UTC+8, so the programme's own day differs from the list's
    // day. Without that difference the date check below would prove nothing.
    ASSERT_EQ((*p.todayEPGArray())[0]->hideStrDate, "20261212");
    tapRow(p, 99, true);
    EXPECT_EQ(p._model->playType, kPlayTypeZhibo) << "a row outside the list is no entry";
    tapRow(p, 0, true);
    EXPECT_EQ(p._model->zhiboPlayingDate, kToday);
    EXPECT_EQ(p._model->zhiboPlayingIndex, 0);
    ASSERT_NE(p.currentBackWathEpg(), nullptr);
    EXPECT_EQ(p.currentBackWathEpg()->t, "跨夜电影");
    EXPECT_EQ(p._model->wch, "直播_回看~央视~右上角epg");
    EXPECT_EQ(lastEvent(), "回看_跨夜电影|直播_CCTV-1 综合|节目单");
    ASSERT_TRUE(waitFor([&] { return plays(p, replayAddress(1797089400, 1797096600)); }));
}

TEST_F(BackWatchTest, ARowNotStartedTogglesItsReminderWithItsNotificationAMinuteBefore)
{
    PlayerViewController& p = openReplayChannel();
    // A copy, so the expected values do not depend on the controller's list during the taps.
    const EPGModel e = *(*p.todayEPGArray())[kNotStartedRow];
    // Channel id, date, time and offset joined by underscores; the store is read by this key, so
    // the test stops if the controller builds another one.
    const std::string id = "cctv1_2026-12-13_15:00:00_+0000";
    ASSERT_EQ(p.orderId(e), id);
    std::vector<std::string> changed;
    fnd::NotificationCenter::defaultCenter().addObserver(
        this, kOrderChanged, [&](const fnd::Notification& n) { changed.push_back(n.userInfo.asText()); });
    // A pre-roll playing ignores the other rows, not the reminder.
    p.isADPlaying = true;
    tapRow(p, kEndedRow);
    EXPECT_EQ(p._model->playType, kPlayTypeZhibo);
    tapRow(p, kNotStartedRow);
    LiveOrderModel stored = LiveOrderModel::readLivingOrderById(id);
    EXPECT_EQ(stored.orderId, id);
    EXPECT_EQ(stored.liveTitle, e.t);
    EXPECT_EQ(stored.channelId, "cctv1");
    EXPECT_EQ(stored.p2pUrl, "replay-qiro");
    EXPECT_EQ(stored.showTimeString, "2026-12-13 15:00:00");
    EXPECT_EQ(stored.channelName, "CCTV-1 综合");
    const auto scheduled = svc::LocalNotifications::shared().scheduled();
    ASSERT_EQ(scheduled.size(), 1u);
    ASSERT_TRUE(scheduled[0].fireDate.has_value());
    // 15:00 less 60 s: the notification fires at 14:59.
    EXPECT_EQ(scheduled[0].fireDate->seconds, e.st.seconds - 60) << "a minute before the start";
    EXPECT_EQ(p.shoucangTishiViewLabel->text(), text("player_epg_ordered"));
    picture("reminder_set.png");
    EXPECT_EQ(lastEvent(), e.t + "|直播_CCTV-1 综合|预约");

    p.zhiboTitleEpgBtn->setSelected(true);
    tapRow(p, kNotStartedRow);
    // A lookup that finds nothing gives a model with an empty orderId, so this shows the row has
    // left the store.
    EXPECT_EQ(LiveOrderModel::readLivingOrderById(id).orderId, "");
    EXPECT_TRUE(svc::LocalNotifications::shared().scheduled().empty());
    EXPECT_EQ(p.shoucangTishiViewLabel->text(), text("player_epg_cancel_ordered"));
    EXPECT_EQ(lastEvent(), "取消预约_" + e.t + "|直播_CCTV-1 综合|节目单");
    // Setting and cancelling each post once, both times with the bare id, so a listener has to
    // read the store to learn which it was.
    EXPECT_EQ(changed, (std::vector<std::string>{id, id}));
    // The observer's lambda refers to the local list, which ends with this body.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

// In full screen the return-to-live button leaves the replay playing until
// the live stream takes its place; that replay's late stop must not end the
// live stream, or the next replay asked for moves on to the programme after
// it (the one on air for the row just before it).
TEST_F(BackWatchTest, AReplayAfterAReturnToLiveInFullScreenPlaysTheRowTapped)
{
    ScriptedEngine::shared().bufferDefault = 502; // the engine's channel falls back to the high stream
    // Set before the player opens, because the player takes its starting screen from it; the
    // ASSERT below confirms that it did.
    AppDelegate::sharedInstance().setLastScreenStatus(1);
    PlayerViewController& p = openReplayChannel();
    ASSERT_EQ(p.screenStatus, PlayerViewController::kScreenFull);
    const std::string live = m_sim.Url("/hls/live/replay-qiro/high.m3u8");
    ASSERT_TRUE(waitFor([&] { return plays(p, live); }));
    tapRow(p, kEndedRow, true);
    ASSERT_TRUE(waitFor([&] { return plays(p, replayAddress(kEndedStart, kEndedEnd)); }));

    // The same row again, then another. Moving on from row 3 would land on row 4, on air, and show
    // as a changed play type; from row 1 it would land on row 2, still a replay, and show as a
    // wrong index.
    for (int row : {kEndedRow, 1}) {
        SCOPED_TRACE(row);
        p.returnToZhiboBtnClicked();
        ASSERT_TRUE(waitFor([&] { return plays(p, live); })) << "live again";
        ASSERT_EQ(p._model->playType, kPlayTypeZhibo);
        tapRow(p, row, true);
        ASSERT_EQ(p._model->playType, kPlayTypeBackWatch);
        // Copied at once, so the expected address stays that of the tapped row even if the
        // controller moves on to another programme.
        const EPGModel tapped = *p.currentBackWathEpg();
        const std::string replay = replayAddress(tapped.stlong, tapped.etlong);
        // Leaving replay mode also ends the wait, so a wrong return to live is reported at once by
        // the checks below and not as a timeout.
        ASSERT_TRUE(waitFor([&] { return plays(p, replay) || p._model->playType != kPlayTypeBackWatch; }));
        EXPECT_EQ(p._model->playType, kPlayTypeBackWatch);
        EXPECT_EQ(p._model->zhiboPlayingIndex, row);
        EXPECT_TRUE(plays(p, replay)) << p.player->contentURL();
    }
}
