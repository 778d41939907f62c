// Stream switching from the bitrate menu: the rows the stream table gives,
// a content-delivery switch of an on-demand video that continues at the
// bar's position on the real movie player, the rows that change nothing,
// and a switch during a replay that returns to live.
#include "LivePlayerTest.h"
#include "services/Analytics.h"

namespace {

// Each test opens a player on the simulator, drives the bitrate menu through these helpers, then
// compares the address the player holds with the pictures that follow.
class SwitchTest : public LivePlayerTest {
protected:
    // The address alone proves little, since a switch sets it at once, before anything has loaded.
    // Asking also for the playing state and at least one shown frame makes this true only when the
    // stream at url really delivers pictures.
    static bool playsAt(const PlayerViewController& p, const std::string& url)
    {
        return p.player && p.player->contentURL() == url &&
               p.player->playbackState() == media::PlaybackState::Playing && p.player->stats().framesShown > 0;
    }
    // The menu's row of key (null when it has none).
    static std::shared_ptr<ui::Button> row(PlayerViewController& p, const std::string& key)
    {
        // A row carries its stream key as the title of its disabled state, so rows are found by
        // key and not by the text on show.
        for (const ui::ViewPtr& v : p.malvView->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->title(ui::StateDisabled) == key)
                return b;
        return nullptr;
    }
    PlayerModelPtr video(const std::string& vid)
    {
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeVideo;
        m->videoModel = std::make_shared<VideoModel>();
        m->videoModel->vid = vid;
        m->videoModel->title = "单视频";
        return m;
    }
};

} // namespace

TEST_F(SwitchTest, TheMenuListsTheTableAndASwitchContinuesAtTheBarsPosition)
{
    PlayerViewController& p = openPlayer(video("demo"));
    const std::string high = m_sim.Url("/hls/vod/demo/v800000/index.m3u8");
    const std::string low = m_sim.Url("/hls/vod/demo/v200000/index.m3u8");
    // Waiting for second 2 gives the later position check its force: from second 0, a restart at
    // the beginning would pass as well.
    ASSERT_TRUE(waitFor([&] { return playsAt(p, high) && p.progressBar->curValue() >= 2; }));

    p.malvBtnClicked();
    ASSERT_FALSE(p.malvView->isHidden());
    std::vector<std::string> keys;
    // The unchecked cast relies on the menu holding nothing but buttons; a subview of another type
    // would make this undefined.
    for (const ui::ViewPtr& v : p.malvView->subviews())
        keys.push_back(std::static_pointer_cast<ui::Button>(v)->title(ui::StateDisabled));
    EXPECT_EQ(keys, (std::vector<std::string>{kPlayerStreamLow, kPlayerStreamNormal, kPlayerStreamHigh,
                                              kPlayerStreamSuper, kPlayerStreamSuperSuper}));
    EXPECT_TRUE(row(p, kPlayerStreamHigh)->isSelected());
    // The button's height is cut to a whole number before the multiplication, so 30.5 would give
    // 150 and not 152.5.
    EXPECT_EQ(p.malvView->frame().height(), 5 * (int)p.malvBtn->frame().height());
    picture("bitrate_menu.png");

    // The row playing changes nothing and sends nothing.
    const size_t reports = beacon().size();
    row(p, kPlayerStreamHigh)->sendActions(ui::TouchUpInside);
    EXPECT_EQ(p.player->contentURL(), high);
    EXPECT_EQ(beacon().size(), reports);

    // Read before the press, in whole seconds, because the bar moves on while the new stream
    // loads.
    const int at = p.progressBar->curValue();
    // Emptied here so that the last event read below can only come from the switch.
    svc::AppAnalytics::shared().clearRecords();
    row(p, kPlayerStreamLow)->sendActions(ui::TouchUpInside);
    EXPECT_EQ(p._model->defaultStreamKey, kPlayerStreamLow);
    EXPECT_EQ(p.player->contentURL(), low);
    EXPECT_EQ(p.player->initialPlaybackTime(), at);
    EXPECT_EQ(p.malvBtn->title(ui::StateNormal), text(kPlayerStreamLow));
    ASSERT_TRUE(waitFor([&] { return playsAt(p, low); })) << "the low variant's pictures";
    EXPECT_GE(p.player->currentPlaybackTime(), at - 0.5) << "it goes on where the bar was";
    EXPECT_FALSE(m_sim.LogFor("/hls/vod/demo/v200000/index.m3u8").empty()) << "the service saw the new variant asked for";
    EXPECT_FALSE(p.isClosed()) << "the old stream's stop did not end the play";
    const auto& events = svc::AppAnalytics::shared().events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().label, "单视频_单视频");
    EXPECT_EQ(events.back().category, "码率_流畅");
    const std::vector<std::string> b = beacon();
    // Each matching report overwrites the flag, so the last one for the low address decides; with
    // no match it stays false and the test fails.
    bool lowReported = false;
    for (const std::string& c : b)
        if (c.find("beginload") != std::string::npos && c.find(low) != std::string::npos)
            lowReported = c.find("P2P_biaoqing") == std::string::npos && c.find("CDN_") == std::string::npos;
    EXPECT_TRUE(lowReported) << "the low stream reports no label";
}

TEST_F(SwitchTest, ARowWithoutAnAddressIsIgnoredAndASwitchInAReplayReturnsToLive)
{
    PlayerViewController& p = openLive(live("replay-qiro"));
    // A reference to the player's own model, so the entries written below are the ones its
    // handlers read.
    PlayerModel& m = *p._model;
    ASSERT_TRUE(waitFor([&] { return p.todayEPGArray() && !p.todayEPGArray()->empty(); }));
    ui::Button pastRow;
    pastRow.setTag(3);
    p.zhiboEPGListCellBtnClicked(pastRow);
    ASSERT_EQ(m.playType, kPlayTypeBackWatch);
    ASSERT_TRUE(waitFor([&] { return p.player && p.player->contentURL().find("/hls/replay/") != std::string::npos &&
                                     p.player->playbackState() == media::PlaybackState::Playing; }));

    // A key whose address is empty or of another scheme.
    const std::string before = m.defaultStreamKey;
    const std::string playing = p.player->contentURL();
    for (const char* bad : {"", "file:///etc/passwd"}) {
        // The key stays in the table and only its address is unusable, so this tests the check of
        // the address, not a missing key.
        m.streamsDict[kPlayerStreamNormal] = bad;
        ui::Button choice;
        choice.setTitle(kPlayerStreamNormal, ui::StateDisabled);
        p.malvCellBtnClicked(choice);
        EXPECT_EQ(m.defaultStreamKey, before) << bad;
        EXPECT_EQ(p.player->contentURL(), playing) << bad;
        EXPECT_EQ(m.playType, kPlayTypeBackWatch) << bad;
    }

    // The channel's streams are live: choosing one ends the replay.
    ui::Button high;
    high.setTitle(kPlayerStreamHigh, ui::StateDisabled);
    // Makes the current key differ from the one chosen next, since choosing the row already
    // playing changes nothing.
    m.defaultStreamKey = kPlayerStreamP2P;
    p.malvCellBtnClicked(high);
    EXPECT_EQ(m.playType, kPlayTypeZhibo);
    EXPECT_FALSE(p.progressBar->isUserInteractionEnabled());
    EXPECT_EQ(p.progressBar->maxValue(), 0);
    ASSERT_TRUE(waitFor([&] { return playsAt(p, m_sim.Url("/hls/live/replay-qiro/high.m3u8")); }));
}

// The history holds an older position of the video; each switch must go on
// from the bar, and the first stream's stop must not end the second.
TEST_F(SwitchTest, ASingleVideoSwitchedTwiceGoesOnFromTheBarAndStaysOpen)
{
    // Stored before the player opens, with second 1 of 12 as the position a wrong resume would
    // fall back to. The bar is at 3 or later when the switch comes, so the lower bound is at least
    // 2.5 and the two can be told apart.
    PlayHistoryModel older;
    older.videoId = "demo";
    older.title = "单视频";
    older.playDuration = 1;
    older.totalDuration = 12;
    ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(older));
    PlayerViewController& p = openPlayer(video("demo"));
    const std::string high = m_sim.Url("/hls/vod/demo/v800000/index.m3u8");
    ASSERT_TRUE(waitFor([&] { return playsAt(p, high) && p.progressBar->curValue() >= 3; }));

    // Neither key is the one playing at its turn: high plays before the first pass, low before the
    // second.
    for (const char* key : {kPlayerStreamLow, kPlayerStreamNormal}) {
        SCOPED_TRACE(key);
        const std::string url = p._model->streamsDict.at(key);
        // The menu may still be open from the pass before, so its button is pressed only when the
        // menu is hidden.
        if (p.malvView->isHidden())
            p.malvBtnClicked();
        std::shared_ptr<ui::Button> choice = row(p, key);
        ASSERT_NE(choice, nullptr);
        const int at = p.progressBar->curValue();
        choice->sendActions(ui::TouchUpInside);
        // A closed player also ends the wait, so that failure is reported at once by the next
        // check and not as a timeout.
        ASSERT_TRUE(waitFor([&] { return p.isClosed() || playsAt(p, url); })) << "the new stream's pictures";
        ASSERT_FALSE(p.isClosed()) << "the old stream's stop ended the play";
        EXPECT_GE(p.player->currentPlaybackTime(), at - 0.5) << "not back to the history's second";
    }
}
