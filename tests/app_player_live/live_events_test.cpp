// The main movie player's events as the player object hears them: the
// first playable state and stalls reported to the beacon, the controls
// following play and pause, failures of real fetches, the pre-roll
// player's events kept apart, and on-demand plays: resuming, the length,
// the position counted by the second, and what the end of a video does.
#include <algorithm>

#include "LivePlayerTest.h"

namespace {

// The numbers in the cases rest on this length: a history position of 10 leaves two seconds to
// play, and 12 is both the seek bar's maximum and the position of a finished play.
const std::string kVod = "/media/vod/demo/index.m3u8"; // 12 s

// The cases share one pattern: set up the scripted engine, the history or a simulator fault first,
// then open the player, let the virtual clock run until a state shows, and only then read the
// beacon's texts, the history and the controls.
class LiveEventsTest : public LivePlayerTest {
protected:
    // A live channel playing its content stream: the engine fails at once.
    PlayerViewController& playContent(const std::string& code = "cctv-qiro")
    {
        // This has to be in place before the channel is opened, because the opening asks the
        // engine; with 502 as the answer the player takes the content stream instead of waiting
        // for a local playlist.
        ScriptedEngine::shared().bufferDefault = 502;
        PlayerViewController& p = openLive(live(code));
        EXPECT_TRUE(waitFor([&] { return playingNow(p); })) << "the content stream plays";
        return p;
    }
    // Both sides have to agree: the movie player's own state and the controller's flag, which
    // follows it by an event. The null check comes first, as the controller may have no player at
    // the moment of asking.
    static bool playingNow(const PlayerViewController& p)
    {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing && p.isPlaying;
    }
    static size_t count(const std::string& command)
    {
        // One snapshot is taken so that begin and end belong to the same list. A text counts only
        // when it is equal as a whole; a longer one with the same beginning does not.
        auto sent = beacon();
        return (size_t)std::count(sent.begin(), sent.end(), command);
    }

    // The title is built from the id, so "e0" gives "第e0集"; the tracker case below compares
    // against exactly this text.
    static DianboSetModelPtr episode(const std::string& vid)
    {
        auto e = std::make_shared<DianboSetModel>();
        e->vid = vid;
        e->title = "第" + vid + "集";
        return e;
    }
    // A history entry of an episode (or single video) at 10 s of 12.
    static void watchedUntil10(const std::string& vid, bool video = false)
    {
        // Single videos and episodes are kept in separate histories, so the flag must match the
        // play type under test or the player finds nothing to resume. A failed assertion here ends
        // only this helper; the calling test runs on with the failure recorded.
        PlayHistoryModel h;
        h.videoId = vid;
        h.title = "第" + vid + "集";
        h.playDuration = 10;
        h.totalDuration = 12;
        if (video)
            ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(h));
        else
            ASSERT_TRUE(PlayHistoryModel::addPlayHistory(h));
    }
};

} // namespace

TEST_F(LiveEventsTest, ThePlayableStateGoesToTheBeaconAndTheControlsFollowPlayAndPause)
{
    PlayerViewController& p = playContent();
    // Exactly one of each: the first playable state is reported once, however many further events
    // the start of the play brings.
    EXPECT_EQ(count("SetGSInfor:state=cctv-qiro+endload&r=500&cr=500"), 1u);
    EXPECT_EQ(count("SetGSInfor:state=cctv-qiro+bufend"), 1u);
    // The order matters as well as the count: the end of buffering has to be the text right after
    // the end of loading.
    auto sent = beacon();
    auto endload = std::find(sent.begin(), sent.end(), "SetGSInfor:state=cctv-qiro+endload&r=500&cr=500");
    ASSERT_NE(endload + 1, sent.end());
    EXPECT_EQ(*(endload + 1), "SetGSInfor:state=cctv-qiro+bufend");
    EXPECT_TRUE(p.loadingView->isHidden());
    EXPECT_TRUE(p.bufferingView->isHidden());
    EXPECT_TRUE(p.playBtn->isHidden());
    EXPECT_FALSE(p.pauseBtn->isHidden());

    // The player itself is paused here, not the button pressed, so the controls can change only by
    // way of the player's event. That is why the flag is waited for before the buttons are read.
    p.player->pause();
    ASSERT_TRUE(waitFor([&] { return !p.isPlaying; }));
    EXPECT_FALSE(p.playBtn->isHidden());
    EXPECT_TRUE(p.pauseBtn->isHidden());
    p.player->play();
    ASSERT_TRUE(waitFor([&] { return p.isPlaying; }));
    EXPECT_TRUE(p.playBtn->isHidden());

    // A live channel's position is not counted.
    const std::string shown = p.curTimeLabel->text();
    // Three seconds are enough for a counter by the second to move the label, had one been
    // running.
    m_loop.runFor(3);
    EXPECT_EQ(p.curTimeLabel->text(), shown);
    EXPECT_EQ(p.progressBar->curValue(), 0);
}

TEST_F(LiveEventsTest, AStallIsReportedAndThePlayGoesOnWhenTheSegmentsCome)
{
    // The channel already plays when the fault is set, so its start has put one endload among the
    // beacon's texts. Playing on after the stall adds the same text again, which is why the wait
    // further down looks for a count of two.
    PlayerViewController& p = playContent();
    // The channel's next segments come late: the player runs dry.
    ASSERT_TRUE(faultFor("/hls/live/cctv-qiro/seg/*", fnd::Json(), "delay", 500, 6000, 2));
    ASSERT_TRUE(waitFor([] { return count("SetGSInfor:state=cctv-qiro+bufwait") > 0; }, 120));
    EXPECT_FALSE(p.bufferingView->isHidden());
    // The load state is a set of bits, so the stalled bit is tested by itself and others may be
    // set beside it.
    EXPECT_NE(p.player->loadState() & media::kLoadStateStalled, 0);
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused) << "a stall pauses";
    // The late segments come in real time; the stalled player waits for them.
    ASSERT_TRUE(waitReal([&] { return count("SetGSInfor:state=cctv-qiro+endload&r=500&cr=500") == 2 && playingNow(p); }));
    EXPECT_TRUE(p.bufferingView->isHidden());
    EXPECT_GE(p.player->stats().stalls, 1);
}

TEST_F(LiveEventsTest, AFailedStreamEndsWithTheStoppedLogoAndTheChannelInTheHistory)
{
    // The two failures reach the player at different depths: in the first the playlist cannot be
    // fetched at all, in the second the playlist loads and the segments arrive with status 200 but
    // hold no playable data.
    struct {
        const char* name;
        const char* path;
        const char* fault;
        int status;
    } cases[] = {
        {"a playlist that is gone", "/hls/live/cctv-qiro/high.m3u8", "status", 404},
        {"segments that are not transport streams", "/hls/live/cctv-qiro/seg/*", "nonjson", 200},
    };
    ScriptedEngine::shared().bufferDefault = 502;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The live history outlasts a case, so it is emptied each time; otherwise the single entry
        // expected below could be left over from the case before.
        ASSERT_TRUE(PlayHistoryModel::clearZhiboPlayHistory());
        ASSERT_TRUE(faultFor(c.path, fnd::Json(), c.fault, c.status));
        PlayerViewController& p = openLive(live("cctv-qiro"));
        ASSERT_TRUE(waitFor([&] { return !p.stopedLogoView->isHidden(); }, 120));
        EXPECT_TRUE(p.bufferingView->isHidden());
        // A failed live stream leaves the page open behind the logo; it does not close the way a
        // finished video does.
        EXPECT_FALSE(p.isClosed());
        auto history = PlayHistoryModel::get3ZhiboPlayHistory();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].p2pUrl, "cctv-qiro");
        EXPECT_EQ(history[0].pindaoUrl, m_sim.Url("/json/zhibo/list/weishi.json"));
        closePlayer();
        // The fault is lifted by its own path. Left in place, the missing playlist of the first
        // case would make the second case fail before it fetched a segment.
        ASSERT_TRUE(faultFor(c.path, fnd::Json(), "none"));
    }
}

TEST_F(LiveEventsTest, ThePreRollPlayersChangesLeaveTheMainPlayerAlone)
{
    PlayerViewController& p = playContent();
    p.player->pause();
    ASSERT_TRUE(waitFor([&] { return !p.isPlaying; }));
    // Counted after the pause has settled, so that any later increase could come only from the
    // pre-roll player.
    const size_t endloads = count("SetGSInfor:state=cctv-qiro+endload&r=500&cr=500");

    // A second movie player sends the same kinds of events as the main one. The controller has to
    // tell them apart by the sender, or the pre-roll's playing state would show the main player as
    // playing and report another endload for the channel.
    auto ad = std::make_shared<media::MoviePlayer>();
    p.adPlayer = ad;
    ad->setContentURL(m_sim.Url("/hls/live/ad/high.m3u8"));
    ad->prepareToPlay();
    ASSERT_TRUE(waitFor([&] { return ad->playbackState() == media::PlaybackState::Playing; }));
    // Gives events that follow the playing state time to arrive before the checks that nothing has
    // changed.
    m_loop.runFor(1);
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused) << "the viewer's pause holds";
    EXPECT_FALSE(p.isPlaying);
    EXPECT_EQ(count("SetGSInfor:state=cctv-qiro+endload&r=500&cr=500"), endloads);
    ad->stop();
}

TEST_F(LiveEventsTest, ASingleVideoResumesCountsItsSecondsAndClosesAtItsEnd)
{
    auto m = std::make_shared<PlayerModel>();
    m->playType = kPlayTypeVideo;
    m->videoModel = std::make_shared<VideoModel>();
    m->videoModel->vid = "v1";
    m->videoModel->title = "第v1集";
    watchedUntil10("v1", true);
    std::vector<std::string> changed;
    // The observer is in place before the player opens, so that announcements from the whole play
    // are collected.
    fnd::NotificationCenter::defaultCenter().addObserver(
        this, kPlayHistoryChanged, [&](const fnd::Notification& n) { changed.push_back(n.userInfo.asText()); });

    PlayerViewController& p = openPlayer(m);
    // The stream is handed in here, not asked for.
    p.cancelPerform(PlayerViewController::Delayed::VideoBaseData);
    // The streams have to be in the model before startPlay, which takes the address from there.
    m->streamsDict = {{kPlayerStreamHigh, m_sim.Url(kVod)}};
    p.startPlay();
    // The start position is the history entry's 10, which is below the length of 12 and so still
    // worth resuming.
    EXPECT_EQ(p.player->initialPlaybackTime(), 10);
    ASSERT_TRUE(waitFor([&] { return playingNow(p); }));
    EXPECT_EQ(p.progressBar->maxValue(), 12) << "the length of the video";
    EXPECT_NEAR(p.player->currentPlaybackTime(), 10, 0.5) << "resumed where it was left";
    // The bar moves in whole seconds, so an exact comparison works: from 10 it steps to 11 and
    // then to 12, where the video ends.
    ASSERT_TRUE(waitFor([&] { return p.progressBar->curValue() == 11; }));
    EXPECT_EQ(p.curTimeLabel->text(), "00:11");
    EXPECT_EQ(p.totalTimeLabel->text(), "/00:12");
    EXPECT_EQ(m->videoModel->curDuration, 11);

    ASSERT_TRUE(waitFor([&] { return p.isClosed(); }));
    EXPECT_EQ(m->videoModel->curDuration, 12) << "counted up to the length, no further";
    // The entry of 10 has been replaced by the final position. It is 12 and not 13, because the
    // extra second added on saving is cut off at the length.
    PlayHistoryModel h = PlayHistoryModel::readVideoPlayHistoryByVideoId("v1");
    EXPECT_EQ(h.playDuration, 12);
    EXPECT_EQ(h.totalDuration, 12);
    EXPECT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), "v1");
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

// A stored position equal to the length counts as finished: 12 of 12 gives a start at 0. Resuming
// there would reach the end at once and close the player.
TEST_F(LiveEventsTest, ASingleVideoWatchedToItsEndStartsAgain)
{
    auto m = std::make_shared<PlayerModel>();
    m->playType = kPlayTypeVideo;
    m->videoModel = std::make_shared<VideoModel>();
    m->videoModel->vid = "v3";
    PlayHistoryModel h;
    h.videoId = "v3";
    h.title = "看完的视频";
    h.playDuration = 12;
    h.totalDuration = 12;
    ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(h));
    PlayerViewController& p = openPlayer(m);
    p.cancelPerform(PlayerViewController::Delayed::VideoBaseData);
    m->streamsDict = {{kPlayerStreamHigh, m_sim.Url(kVod)}};
    p.startPlay();
    EXPECT_EQ(p.player->initialPlaybackTime(), 0);
    // Waiting for either outcome lets a player that closes at once fail on the next line, with a
    // clear reason, instead of running into the time-out.
    ASSERT_TRUE(waitFor([&] { return playingNow(p) || p.isClosed(); }));
    EXPECT_FALSE(p.isClosed());
    EXPECT_LT(p.player->currentPlaybackTime(), 1);
    EXPECT_EQ(m->videoModel->curDuration, 0);
}

TEST_F(LiveEventsTest, TheEndOfAnEpisodeGoesOnByTheListItCameFrom)
{
    // Tab 0 takes the next episode from the sets, tab 1 from the highlights. The column row with
    // index 3 starts outside its two-entry list, and the episode playing, e0, is not in that list
    // either; the play then goes on with the first entry, e5. With nothing left in the list the
    // player closes, but without automatic next it stays open.
    struct {
        const char* name;
        bool autoNext;
        int tab, columnSo;
        std::vector<const char*> sets, highlights;
        int index;
        const char* next; // the episode that plays next; "" none
        bool closes;
    } cases[] = {
        {"the next episode", true, 0, 0, {"e0", "e1"}, {}, 0, "e1", false},
        {"the last episode closes", true, 0, 0, {"e0"}, {}, 0, "", true},
        {"no automatic next", false, 0, 0, {"e0", "e1"}, {}, 0, "", false},
        {"the next highlight", true, 1, 0, {}, {"e0", "e1"}, 0, "e1", false},
        {"the last highlight closes", true, 1, 0, {}, {"e0"}, 0, "", true},
        {"a column's episode not in its list", true, 1, 1, {}, {"e5", "e6"}, 3, "e5", false},
        {"a column's last episode closes", true, 1, 1, {}, {"e0"}, 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlayHistoryModel::clearPlayHistory());
        // With 10 of 12 seconds watched, every case reaches the end after about two seconds of
        // play.
        watchedUntil10("e0");
        // Written in each case, as the setting is shared and would otherwise carry over from the
        // row before.
        fnd::UserDefaults::standard().setBool("settting_autoplaynext", c.autoNext);
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeDianbo;
        m->dianboSetUrl = m_sim.Url("/json/dianbo/vset.json");
        m->columnSo = c.columnSo;
        for (const char* v : c.sets)
            m->dianboSets.push_back(episode(v));
        for (const char* v : c.highlights)
            m->dianboJingxuanDatas.push_back(episode(v));
        m->_currentDianboPlayingTab = c.tab;
        m->_currentDianboPlayingIndex = c.index;
        m->_currentDianboSetModel = episode("e0");
        PlayerViewController& p = openPlayer(m);
        // The set is handed in here, not asked for.
        p.cancelPerform(PlayerViewController::Delayed::DianboBaseData);
        m->streamsDict = {{kPlayerStreamHigh, m_sim.Url(kVod)}};
        p.startPlay();
        ASSERT_TRUE(waitFor([&] { return playingNow(p); }));
        // The end shows itself in one of three ways: the page closes, the model moves on to
        // another episode, or the stopped logo appears.
        ASSERT_TRUE(waitFor([&] { return p.isClosed() || m->_currentDianboSetModel->vid != "e0" ||
                                         !p.stopedLogoView->isHidden(); }));
        // The closing or the request for the next episode may follow the first sign of the end, so
        // both are given half a second before they are checked.
        m_loop.runFor(0.5);
        EXPECT_EQ(p.isClosed(), c.closes);
        PlayHistoryModel h = PlayHistoryModel::readPlayHistoryByVideoId("e0");
        EXPECT_EQ(h.playDuration, 12) << "the finished episode's history";
        // A time stamp is present once play data has been asked for. It is read before
        // closePlayer, so that it tells of the episode's end and not of the closing.
        const bool asked = !p.dianboPlayDataTimeStamp.empty();
        if (*c.next) {
            EXPECT_EQ(m->_currentDianboSetModel->vid, c.next);
            EXPECT_TRUE(asked) << "the next episode's play data";
        } else {
            EXPECT_FALSE(asked);
        }
        // The position in the model goes back to 0 while the history keeps the 12, so the two
        // differ on purpose here.
        if (!c.autoNext) {
            EXPECT_FALSE(p.stopedLogoView->isHidden());
            EXPECT_EQ(m->_currentDianboSetModel->curDuration, 0);
        }
        closePlayer();
    }
}

TEST_F(LiveEventsTest, TheSeekBarMovesOnDemandPlaysOnly)
{
    PlayerViewController& p = playContent();
    const double live = p.player->currentPlaybackTime();
    // The call goes straight to the handler, past the bar's own state, so it is the handler that
    // has to refuse a live channel.
    p.progressBarValueChanged(100);
    EXPECT_NEAR(p.player->currentPlaybackTime(), live, 0.5) << "a live channel does not seek";
    closePlayer();

    auto m = std::make_shared<PlayerModel>();
    m->playType = kPlayTypeVideo;
    m->videoModel = std::make_shared<VideoModel>();
    m->videoModel->vid = "v2";
    PlayerViewController& video = openPlayer(m);
    video.cancelPerform(PlayerViewController::Delayed::VideoBaseData);
    m->streamsDict = {{kPlayerStreamHigh, m_sim.Url(kVod)}};
    video.startPlay();
    ASSERT_TRUE(waitFor([&] { return playingNow(video); }));
    video.progressBarValueChanged(6);
    // The model takes the new position at once; the player gets there only as the clock runs,
    // hence the wait below.
    EXPECT_EQ(m->videoModel->curDuration, 6);
    ASSERT_TRUE(waitFor([&] { return video.player->currentPlaybackTime() >= 6; }));
}

TEST_F(LiveEventsTest, TheEndOfAReplayGoesToTheNextProgrammeOrBackToLive)
{
    auto guide = fnd::Json::parse(m_sim.Request("GET", "/json/zhibo/epg.json?v=1&c=cctv1&d=20261213").body);
    ASSERT_TRUE(guide.has_value());
    const std::vector<EPGModelPtr> day = EPGModel::parserEPGModel(*guide);
    ASSERT_EQ(day.size(), 8u);
    // The rows below are chosen around the programme on air, so the guide's times and the test's
    // clock must agree on which one that is before any case means something.
    ASSERT_EQ(EPGModel::epgStatus(*day[kOnAirIndex]), kEPGOnAir);
    // A finished replay looks at the programme after it: one that has ended is replayed, the one
    // on air switches back to live. With no programme after it, or an index outside the day's
    // eight entries, nothing follows.
    struct {
        const char* name;
        int index;
        const char* after; // what follows: "nothing", "replay", "live"
    } cases[] = {
        {"a programme followed by an ended one", 2, "replay"},
        {"the programme before the one on air", kOnAirIndex - 1, "live"},
        {"the day's last programme", 7, "nothing"},
        {"an index past the day", 20, "nothing"},
        {"an index before the day", -3, "nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerViewController& p = openLive(live("cctv-qiro"));
        PlayerModel& m = *p._model;
        // As the guide's replay would leave it: a past programme playing.
        m.playType = kPlayTypeBackWatch;
        m.zhiboEPGDatas[kToday] = day;
        m.zhiboPlayingDate = kToday;
        m.zhiboPlayingIndex = c.index;
        // The short video stands in for the replay only while startPlay reads the address. The
        // live address is put back at once, because the return to live takes its stream from the
        // same entry.
        const std::string liveHigh = m.streamsDict.at(kPlayerStreamHigh);
        m.streamsDict[kPlayerStreamHigh] = m_sim.Url(kVod);
        p.startPlay();
        m.streamsDict[kPlayerStreamHigh] = liveHigh;
        ASSERT_EQ(m.defaultStreamKey, kPlayerStreamHigh);
        ASSERT_TRUE(waitFor([&] { return playingNow(p); }));
        // The rows with 20 and -3 would read outside the day, so they skip this check. For the
        // others the bar spans the programme's start to end from the guide, not the 12 seconds of
        // the file.
        if (c.index >= 0 && c.index < (int)day.size())
            EXPECT_EQ(p.progressBar->maxValue(), day[c.index]->etlong - day[c.index]->stlong);
        // The play type is part of the condition because a return to live can already be playing
        // again when it is looked at, and the player's state alone would then never show the end.
        ASSERT_TRUE(waitFor([&] { return !p.player || p.player->playbackState() != media::PlaybackState::Playing ||
                                         m.playType == kPlayTypeZhibo; }));
        m_loop.runFor(0.5);
        // Asked for: the tag is set until the permission's reply moves on.
        const bool replayAsked = !p.zhiboBackWatchProtectDataTimeStamp.empty() || !p.zhiboBackWatchVDNDataTimeStamp.empty();
        if (std::string(c.after) == "replay") {
            // The index moves on as soon as the next replay is asked for, so row 2 stands at 3
            // here before its stream is known.
            EXPECT_EQ(m.zhiboPlayingIndex, c.index + 1);
            ASSERT_TRUE(waitFor([&] { return !queriesOf("/json/shiyi/bq.json").empty(); }));
            // The request carries the next programme's start plus 5; a start of 1000 would be
            // asked for as 1005.
            EXPECT_EQ(queriesOf("/json/shiyi/bq.json").back(),
                      "client=iosapp&channel=cctv-qiro&starttime=" + std::to_string(day[c.index + 1]->stlong + 5));
        } else if (std::string(c.after) == "live") {
            EXPECT_FALSE(replayAsked);
            EXPECT_EQ(m.playType, kPlayTypeZhibo);
            EXPECT_EQ(m.zhiboPlayingIndex, kOnAirIndex);
            EXPECT_EQ(p.player->contentURL(), liveHigh);
            // A live channel has no length to seek in, so the replay's bar has to be both locked
            // and emptied.
            EXPECT_FALSE(p.progressBar->isUserInteractionEnabled());
            EXPECT_EQ(p.progressBar->maxValue(), 0);
            ASSERT_TRUE(waitFor([&] { return playingNow(p); })) << "live again by itself";
            EXPECT_FALSE(p.playerUrlSwitched) << "the ended replay posts no second finish";
        } else {
            EXPECT_FALSE(replayAsked);
            EXPECT_EQ(m.zhiboPlayingIndex, c.index);
            EXPECT_EQ(m.playType, kPlayTypeBackWatch);
        }
        closePlayer();
    }
}

TEST_F(LiveEventsTest, TheHistoryKeepsThePositionPlusOneSecondNeverPastTheLength)
{
    // The stored value is the smaller of position plus one and the length: 100 of 300 gives 101,
    // while 300 of 300 would give 301 and stays at 300. A single video with position 0 or length 0
    // writes no entry and announces nothing.
    struct {
        const char* name;
        int playType;
        int position, total;
        bool written;
        float stored;
    } cases[] = {
        {"a single video in the middle", kPlayTypeVideo, 100, 300, true, 101},
        {"a single video at its end", kPlayTypeVideo, 300, 300, true, 300},
        {"a single video never started", kPlayTypeVideo, 0, 300, false, 0},
        {"a single video of no length", kPlayTypeVideo, 10, 0, false, 0},
        {"an episode in the middle", kPlayTypeDianbo, 100, 300, true, 101},
        {"an episode at its end", kPlayTypeDianbo, 300, 300, true, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlayHistoryModel::clearPlayHistory());
        ASSERT_TRUE(PlayHistoryModel::clearVideoPlayHistory());
        auto m = std::make_shared<PlayerModel>();
        m->playType = c.playType;
        m->videoModel = std::make_shared<VideoModel>();
        m->videoModel->vid = "v9";
        m->videoModel->title = "视频";
        m->_currentDianboSetModel = episode("e9");
        // The position is given twice, in the episode's model here and on the seek bar below, with
        // the same numbers. The single video's model gets none, so its row depends on the bar.
        m->_currentDianboSetModel->curDuration = (float)c.position;
        m->_currentDianboSetModel->totalDuration = (float)c.total;
        PlayerViewController& p = openPlayer(m);
        p.cancelPerform(PlayerViewController::Delayed::VideoBaseData);
        p.cancelPerform(PlayerViewController::Delayed::DianboBaseData);
        p.progressBar->setMaxValue(c.total);
        p.progressBar->setCurValue(c.position);
        std::vector<std::string> changed;
        // The vector's address serves as the observer's key, which keeps this observer apart from
        // others and lets it be removed by itself.
        fnd::NotificationCenter::defaultCenter().addObserver(
            &changed, kPlayHistoryChanged, [&](const fnd::Notification& n) { changed.push_back(n.userInfo.asText()); });
        p.saveHistory();
        // Removed before the player closes, so only what saveHistory itself announces is counted,
        // and before the vector that the lambda refers to goes away.
        fnd::NotificationCenter::defaultCenter().removeObserver(&changed);
        const std::string vid = c.playType == kPlayTypeVideo ? "v9" : "e9";
        PlayHistoryModel h = c.playType == kPlayTypeVideo ? PlayHistoryModel::readVideoPlayHistoryByVideoId(vid)
                                                          : PlayHistoryModel::readPlayHistoryByVideoId(vid);
        // A lookup that finds no entry gives a model without an id, which tells "not written"
        // apart from an entry with zero values.
        EXPECT_EQ(h.videoId.has_value(), c.written);
        EXPECT_EQ(changed, c.written ? std::vector<std::string>{vid} : std::vector<std::string>{});
        if (c.written) {
            EXPECT_EQ(h.playDuration, c.stored);
            EXPECT_EQ(h.totalDuration, (float)c.total);
        }
        closePlayer();
    }

    // A live channel moves to the top of the live list and is not announced.
    ASSERT_TRUE(PlayHistoryModel::clearZhiboPlayHistory());
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    size_t announced = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(&announced, kPlayHistoryChanged,
                                                        [&](const fnd::Notification&) { announced++; });
    p.saveHistory();
    fnd::NotificationCenter::defaultCenter().removeObserver(&announced);
    EXPECT_EQ(announced, 0u);
    // From here on the name means this list and hides the fixture's function of the same name,
    // which was called above.
    auto live = PlayHistoryModel::get3ZhiboPlayHistory();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].channelId, "cctv1");
    EXPECT_EQ(live[0].p2pUrl, "cctv-qiro");
    EXPECT_EQ(live[0].zhiboLiveUrl, m_sim.Url("/live/cctv1"));
    EXPECT_EQ(live[0].zhiboShareUrl, m_sim.Url("/web/zhibo/cctv1.html"));
}

TEST_F(LiveEventsTest, AnOnDemandPlayReportsToTheVideoTrackerAndItsFailuresNeverStopPlayback)
{
    auto m = std::make_shared<PlayerModel>();
    m->playType = kPlayTypeDianbo;
    m->wch = "点播~剧集";
    m->videoTag = "tag0";
    m->_currentDianboSetModel = episode("e0");
    m->streamsDict = {{kPlayerStreamHigh, m_sim.Url(kVod)}};
    PlayerViewController& p = openPlayer(m);
    p.cancelPerform(PlayerViewController::Delayed::DianboBaseData);

    // Installed on the main player with the account's profile ids.
    p.genPlayItemDict_tongji();
    // Holding a shared pointer keeps this play readable after the controller has replaced it, so
    // its end can be checked below.
    std::shared_ptr<svc::PlayObject> first = p.analyticsPlay;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->player(), p.player.get());
    EXPECT_EQ(first->videoProfileId(), fnd::Settings::get("report_vp"));
    EXPECT_EQ(first->siteProfileId(), fnd::Settings::get("report_sp"));
    // The model already has its streams, but the player gets an address only in startPlay; until
    // then there is no description to record.
    EXPECT_TRUE(first->recordsOf("video_info").empty()) << "no address yet: the description is kept";

    p.startPlay();
    ASSERT_TRUE(waitFor([&] { return playingNow(p); }));
    m_loop.runFor(0.5);
    ASSERT_EQ(first->recordsOf("loading_begin").size(), 1u);
    auto ends = first->recordsOf("loading_end");
    ASSERT_EQ(ends.size(), 1u) << "the first playable state only";
    EXPECT_EQ(ends[0].value, 1);
    // Name and source name both come from the episode's title, and the address is the simulator's
    // base, not the full path of the playlist.
    const svc::VideoInfo& info = first->videoInfo();
    EXPECT_EQ(info.videoId, "e0");
    EXPECT_EQ(info.sourceName, "第e0集");
    EXPECT_EQ(info.name, "第e0集");
    EXPECT_EQ(info.tvChannel, "");
    EXPECT_EQ(info.address, m_sim.Base());
    EXPECT_EQ(info.tag, "tag0");
    EXPECT_EQ(info.webChannel, "点播~剧集");
    EXPECT_EQ(info.ext[0], "Qiro_IOS");
    EXPECT_EQ(info.ext[2], "WiFi");
    auto states = first->recordsOf("state");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().value, svc::PlayStatePlaying);
    p.player->pause();
    ASSERT_TRUE(waitFor([&] { return !p.isPlaying; }));
    // The pause reaches the tracker through the player's state change, so the last state record is
    // read only after the controller has seen it.
    EXPECT_EQ(first->recordsOf("state").back().value, svc::PlayStatePaused);

    // A new install ends the previous play; a failing service is passed over.
    p.genPlayItemDict_tongji();
    // The old play has to be closed before a new one takes its place, or two plays would be open
    // on the same player.
    EXPECT_TRUE(first->hasEnded());
    std::shared_ptr<svc::PlayObject> second = p.analyticsPlay;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Each call arms a single failure: this one meets the install, the next one meets the
    // tracker's part in startPlay.
    svc::VideoTracker::shared().failNextCall();
    p.genPlayItemDict_tongji();
    svc::VideoTracker::shared().failNextCall();
    p.startPlay();
    ASSERT_TRUE(waitFor([&] { return playingNow(p); })) << "playback goes on";

    // The close ends the play.
    std::shared_ptr<svc::PlayObject> last = p.analyticsPlay;
    closePlayer();
    // After the failures above there may be no play at all, and the controller drops its pointer
    // on closing, so the play was fetched beforehand and is checked only if it exists.
    if (last)
        EXPECT_TRUE(last->hasEnded());
    EXPECT_EQ(p.analyticsPlay, nullptr);
}
