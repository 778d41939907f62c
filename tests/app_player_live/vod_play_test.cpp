// On-demand sets and single videos against the simulator: the chain from
// the set to the master playlist, the stream table each master shape
// gives, the real movie player decoding the variant chosen, continue-play
// from the real store, the panel's tabs, and the failure alerts.
#include "DianboM3U8.h"
#include "LivePlayerTest.h"
#include "PlayHistoryViewController.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "ui/ImageView.h"

namespace {

// Two tests check DianboM3U8's parsing directly; the others hand a PlayerModel from dianboSet or
// singleVideo to openPlayer and wait until frames show or an alert is up. What happened is then
// read from two sides: the player's model and views, and the simulator's request log, which shows
// what was asked and in what order. Routes and stored history have to be in place before
// openPlayer, because the chain of requests starts there. A test that opens several players closes
// one before it opens the next.
class VodPlayTest : public LivePlayerTest {
protected:
    // A set as the on-demand screens open it.
    PlayerModelPtr dianboSet(const std::string& vsid)
    {
        // The tagged address already carries a query (the log shows "v=1" in front), so the
        // parameters below are appended with "&" and not "?".
        const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeDianbo;
        m->dianboSetId = vsid;
        // em=01 asks for the episodes and em=02 for the highlights. The tests route replies and
        // check the log by these values, so a route on em=01 breaks the first step alone.
        m->dianboSetUrl = list + "&vsid=" + vsid + "&em=01&n=10000";
        m->dianboJingxuanUrl = list + "&vsid=" + vsid + "&em=02&n=10000";
        m->dianboTJUrl = m_sim.Url("/json/dianbo/tj.json");
        // Only a starting value: the first set test expects the set's reply to replace it with a
        // picture address.
        m->setImage = kSetImageFromDetails;
        m->dianboCate = "电视剧";
        m->wch = "点播~电视剧";
        return m;
    }
    // The vid goes out as the "pid" of the play data request and also names the simulator's
    // master, so it picks the playlist shape under test. An empty vid gives the case where nothing
    // can be asked.
    PlayerModelPtr singleVideo(const std::string& vid)
    {
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeVideo;
        m->videoModel = std::make_shared<VideoModel>();
        m->videoModel->vid = vid;
        m->videoModel->title = "单视频 " + vid;
        return m;
    }

    // The Playing state alone could come before any decoding, so at least one shown frame is
    // required too. A player not made yet counts as false, which lets waitFor poll this from the
    // moment of opening.
    static bool pictures(const PlayerViewController& p)
    {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing &&
               p.player->stats().framesShown > 0;
    }
    // The first variant of the default master the order picks on Wi-Fi.
    std::string variant(const std::string& vid, long bw) const
    {
        // The bandwidth is part of the directory name: variant("demo", 800000) ends in
        // /hls/vod/demo/v800000/index.m3u8.
        return m_sim.Url("/hls/vod/" + vid + "/v" + std::to_string(bw) + "/index.m3u8");
    }
    // Alerts already answered stay in alertTexts, since the retry tests count up to 2. A test must
    // call clearRecords before it uses this for a new case, or the old alert satisfies the wait at
    // once.
    bool alertShown() { return waitFor([] { return !alertTexts().empty(); }, 30); }
    // Presses a button of the newest visible alert; in the two-button alerts here 1 is OK and 0 is
    // cancel. It returns void because the ASSERT macros need that, and a failed one leaves this
    // helper only, not the calling test.
    static void press(int index)
    {
        auto shown = ui::AlertView::visibleAlerts();
        ASSERT_FALSE(shown.empty());
        ASSERT_TRUE(shown.back()->press(index));
    }
};

using Streams = std::map<std::string, std::string>;

} // namespace

// Fetches each master straight from the simulator and parses it without a player. The "edges"
// master pins the class limits: 308223 is still low and 308224 normal, 1639423 is super and
// 1639424 super-super.
TEST_F(VodPlayTest, EachMasterShapeGivesItsStreamTable)
{
    auto at = [&](const std::string& vid, long bw, const std::string& tail = "") { return variant(vid, bw) + tail; };
    struct {
        const char* vid;
        // False only for the HTML page. A master with nothing but its header is still a playlist,
        // just one with an empty table, and the player treats the two differently: an alert for
        // the first, the stopped logo for the second.
        bool playlist;
        // Classes without a variant are absent rather than empty. A media playlist lists no
        // variants, so "media" gets a single low entry holding the address it was fetched from.
        Streams want;
    } cases[] = {
        {"demo", true, {{kPlayerStreamLow, at("demo", 200000)}, {kPlayerStreamNormal, at("demo", 500000)},
                        {kPlayerStreamHigh, at("demo", 800000)}, {kPlayerStreamSuper, at("demo", 1000000)},
                        {kPlayerStreamSuperSuper, at("demo", 2000000)}}},
        {"bwfirst", true, {{kPlayerStreamLow, at("bwfirst", 200000)}, {kPlayerStreamNormal, at("bwfirst", 500000)},
                           {kPlayerStreamHigh, at("bwfirst", 800000)}, {kPlayerStreamSuper, at("bwfirst", 1000000)},
                           {kPlayerStreamSuperSuper, at("bwfirst", 2000000)}}},
        {"avg", true, {{kPlayerStreamLow, at("avg", 200000)}, {kPlayerStreamNormal, at("avg", 500000)},
                       {kPlayerStreamHigh, at("avg", 800000)}, {kPlayerStreamSuper, at("avg", 1000000)},
                       {kPlayerStreamSuperSuper, at("avg", 2000000)}}},
        {"version", true, {{kPlayerStreamLow, at("version", 200000)}, {kPlayerStreamNormal, at("version", 500000)},
                           {kPlayerStreamHigh, at("version", 800000)}, {kPlayerStreamSuper, at("version", 1000000)},
                           {kPlayerStreamSuperSuper, at("version", 2000000)}}},
        {"codecs", true, {{kPlayerStreamLow, at("codecs", 200000)}, {kPlayerStreamNormal, at("codecs", 500000)},
                          {kPlayerStreamHigh, at("codecs", 800000)}, {kPlayerStreamSuper, at("codecs", 1000000)},
                          {kPlayerStreamSuperSuper, at("codecs", 2000000)}}},
        {"crlf", true, {{kPlayerStreamLow, at("crlf", 200000)}, {kPlayerStreamNormal, at("crlf", 500000)},
                        {kPlayerStreamHigh, at("crlf", 800000)}, {kPlayerStreamSuper, at("crlf", 1000000)},
                        {kPlayerStreamSuperSuper, at("crlf", 2000000)}}},
        {"blank", true, {{kPlayerStreamLow, at("blank", 200000)}, {kPlayerStreamNormal, at("blank", 500000)},
                         {kPlayerStreamHigh, at("blank", 800000)}, {kPlayerStreamSuper, at("blank", 1000000)},
                         {kPlayerStreamSuperSuper, at("blank", 2000000)}}},
        {"rel", true, {{kPlayerStreamLow, at("rel", 200000)}, {kPlayerStreamNormal, at("rel", 500000)},
                       {kPlayerStreamHigh, "https://127.0.0.1:1/hls/vod/rel/v800000/index.m3u8"},
                       {kPlayerStreamSuper, at("rel", 1000000, "?u=http://y")},
                       {kPlayerStreamSuperSuper, at("rel", 2000000)}}},
        {"edges", true, {{kPlayerStreamLow, at("edges", 308223)}, {kPlayerStreamNormal, at("edges", 308224)},
                         {kPlayerStreamSuper, at("edges", 1639423)}, {kPlayerStreamSuperSuper, at("edges", 1639424)}}},
        {"superonly", true, {{kPlayerStreamSuper, at("superonly", 1000000)}, {kPlayerStreamSuperSuper, at("superonly", 2000000)}}},
        {"dup", true, {{kPlayerStreamNormal, at("dup", 500000)}}},
        {"orphan", true, {{kPlayerStreamNormal, at("orphan", 500000)}, {kPlayerStreamSuper, at("orphan", 1000000)}}},
        {"headeronly", true, {}},
        {"media", true, {{kPlayerStreamLow, m_sim.Url("/hls/vod/media/master.m3u8")}}},
        {"html", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vid);
        // The address the play data names ("rel" with a query holding a slash).
        const std::string hls = m_sim.Url("/hls/vod/" + std::string(c.vid) + "/master.m3u8") +
                                (std::string(c.vid) == "rel" ? "?t=a/b" : "");
        // Request takes a path, so the simulator's base is cut off the front; the full address is
        // kept for the parser.
        const auto reply = m_sim.Request("GET", hls.substr(m_sim.Url("").size()));
        ASSERT_EQ(reply.status, 200);
        // Relative variants resolve against this address. For "rel" the last slash of the whole
        // text lies inside "?t=a/b", so the query has to be dropped before the directory is taken,
        // or the variants would land under "master.m3u8?t=a/".
        DianboM3U8 got = DianboM3U8::parse(reply.body, hls);
        EXPECT_EQ(got.isPlaylist, c.playlist);
        // The whole map is compared, so an extra class fails the case just as a missing or wrong
        // one does.
        EXPECT_EQ(got.streams, c.want);
    }
}

TEST_F(VodPlayTest, AttributesAndAddressesAreReadAsAPlaylistReaderWould)
{
    // The attribute's full name has to match: "AVERAGE-BANDWIDTH=100000,BANDWIDTH=700000" gives
    // 700000, not 100000. A comma inside quotes does not split, so the 9 within CODECS is passed
    // over and 300000 is read. A missing or non-numeric value gives 0.
    struct {
        const char* attributes;
        int64_t bandwidth;
    } attrs[] = {
        {"BANDWIDTH=500000", 500000},
        {"PROGRAM-ID=1,BANDWIDTH=1000000", 1000000},
        {"AVERAGE-BANDWIDTH=100000,BANDWIDTH=700000", 700000},
        {"CODECS=\"avc1,BANDWIDTH=9\",BANDWIDTH=300000", 300000},
        {"RESOLUTION=640x360", 0},
        {"BANDWIDTH=abc", 0},
        {"", 0},
    };
    for (const auto& a : attrs)
        EXPECT_EQ(DianboM3U8::bandwidthOf(a.attributes), a.bandwidth) << a.attributes;
    // The slash in the query must not count as a directory: "x/1.m3u8" resolves under /a/b/.
    const std::string base = "http://h/a/b/index.m3u8?t=a/b";
    struct {
        const char* uri;
        const char* address;
    } uris[] = {
        {"x/1.m3u8", "http://h/a/b/x/1.m3u8"},
        {"/y/2.m3u8", "http://h/y/2.m3u8"},
        {"HTTPS://c.example/3.m3u8", "HTTPS://c.example/3.m3u8"},
        {"x.m3u8?u=http://y", "http://h/a/b/x.m3u8?u=http://y"},
        {"../up.m3u8", "http://h/a/up.m3u8"},
    };
    for (const auto& u : uris)
        EXPECT_EQ(DianboM3U8::variantAddress(base, u.uri), u.address) << u.uri;
}

TEST_F(VodPlayTest, ASetPlaysItsFirstEpisodeThroughItsMasterOnTheMoviePlayer)
{
    PlayerViewController& p = openPlayer(dianboSet("demo"));
    ASSERT_TRUE(waitFor([&] { return pictures(p); })) << "the first episode plays";
    const PlayerModel& m = *p._model;
    // The chain: the set, its highlights, the episode's play data, its master.
    EXPECT_EQ(queriesOf("/json/dianbo/vlist.json"),
              (std::vector<std::string>{"v=1&vsid=demo&em=01&n=10000", "v=1&vsid=demo&em=02&n=10000"}));
    // One entry means that only the first episode's play data was asked for; the highlights were
    // loaded without any of them being tried.
    EXPECT_EQ(queriesOf("/json/dianbo/play.json"), (std::vector<std::string>{"pid=v0001"}));
    EXPECT_EQ(m_sim.LogFor("/hls/vod/demo/master.m3u8").size(), 1u);
    EXPECT_EQ(m.streamsDict.size(), 5u);
    EXPECT_EQ(m.defaultStreamKey, kPlayerStreamHigh) << "Wi-Fi plays the high class first";
    EXPECT_EQ(p.player->contentURL(), variant("demo", 800000));
    // A request for a segment shows that the movie player really fetched this variant, beyond
    // having its address set.
    EXPECT_FALSE(m_sim.LogFor("/hls/vod/demo/v800000/seg0.ts").empty());
    ASSERT_NE(m._currentDianboSetModel, nullptr);
    EXPECT_EQ(m._currentDianboSetModel->vid, "v0001");
    EXPECT_EQ(m._currentDianboPlayingTab, 0) << "the episodes win over the highlights";
    EXPECT_EQ(m.dianboSets.size(), 3u);
    EXPECT_EQ(m.dianboJingxuanDatas.size(), 2u);
    EXPECT_EQ(m.dianboSetId, "demo") << "the opener's fields are carried over the set";
    EXPECT_EQ(m.setImage, m_sim.Url("/img/dianbo/renshijian.jpg")) << "\"big_img\" takes the set's picture";
    ASSERT_NE(m.vdnModel, nullptr);
    EXPECT_EQ(m.vdnModel->cdn_code, "SIMCDN");
    EXPECT_EQ(p.titleLabel->text(), "人世间") << "portrait shows the set's name";
    EXPECT_EQ(p.progressBar->maxValue(), 6) << "the variant's three 2-s segments";
    EXPECT_TRUE(p.progressBar->isUserInteractionEnabled());
    EXPECT_TRUE(p.adDianboDataTimeStamp.empty()) << "no pre-roll while tp_show is 0";
    EXPECT_FALSE(p.isDianboADRequested);
    // The four tabs 80 apart, 81 wide, with three separators; episodes selected.
    const ui::View* strip = p.portDianboBottomView->viewWithTag(123);
    ASSERT_NE(strip, nullptr);
    // The background image of the selected tab is left out, so that only the thin dividing lines
    // are counted and measured.
    int separators = 0;
    for (const ui::ViewPtr& v : strip->subviews())
        if (dynamic_cast<const ui::ImageView*>(v.get()) && v.get() != p.dianboTabBtnBGImg.get()) {
            separators++;
            EXPECT_EQ(v->frame().width(), 1);
            EXPECT_EQ(v->frame().y(), 10);
        }
    EXPECT_EQ(separators, 3);
    const std::shared_ptr<ui::Button> tabs[] = {p.dianboTabXuanjiBtn, p.dianboTabHotBtn, p.dianboTabXiangqingBtn,
                                                p.dianboTabTuijianBtn};
    // A step of 80 with a width of 81 makes neighbours overlap by one: tab 0 covers 0 to 81 while
    // tab 1 starts at 80. The last tab starts at 240 and ends at 321.
    for (int k = 0; k < 4; k++) {
        EXPECT_FALSE(tabs[k]->isHidden()) << k;
        EXPECT_EQ(tabs[k]->frame().x(), 80 * k) << k;
        EXPECT_EQ(tabs[k]->frame().width(), 81) << k;
        EXPECT_EQ(tabs[k]->isSelected(), k == 0) << k;
    }
    picture("vod_set_playing.png");
}

TEST_F(VodPlayTest, AnEpisodeContinuesWhereTheHistoryLeftItAndOneWatchedToTheEndStartsAgain)
{
    // A total of 0 means no history is stored for the case, and a stored value of -1 means the
    // history is not checked. A row at 6 of 6 counts as watched to its end: the play starts at 0
    // and the row itself goes back to 0.
    struct {
        const char* name;
        float played, total;
        double from;      // where the play starts
        float stored;     // the history's position once started
        bool hint;
    } cases[] = {
        {"half watched", 4, 6, 4, 4, true},
        {"watched to its end", 6, 6, 0, 0, false},
        {"never watched", 0, 0, 0, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing a player stores the position it reached, so without this the row left by one
        // case would decide where the next one starts.
        PlayHistoryModel::clearPlayHistory();
        if (c.total > 0) {
            PlayHistoryModel h;
            h.videoId = "v0001";
            h.title = "人世间 第1集";
            h.playDuration = c.played;
            h.totalDuration = c.total;
            ASSERT_TRUE(PlayHistoryModel::addPlayHistory(h));
        }
        PlayerViewController& p = openPlayer(dianboSet("demo"));
        // The hint shows from the play data on, until the episode plays.
        ASSERT_TRUE(waitFor([&] { return !p.dianboM3U8DataTimeStamp.empty(); }));
        // The text is copied now because the label no longer holds the hint once pictures show;
        // reading it after the next wait would be too late.
        const std::string hint = p.playViewContinuePlayLabel->text();
        ASSERT_TRUE(waitFor([&] { return pictures(p); }));
        EXPECT_NEAR(p.player->currentPlaybackTime(), c.from, 0.6) << "the position read from the player";
        // Read while the episode is still playing, before closePlayer writes the position reached
        // over it.
        if (c.stored >= 0)
            EXPECT_EQ(PlayHistoryModel::readPlayHistoryByVideoId("v0001").playDuration, c.stored);
        if (c.hint)
            EXPECT_EQ(hint, fnd::format(text("player_continue_play_label"), PlayHistoryModel::conver2String(c.played)));
        else
            EXPECT_EQ(hint.find(PlayHistoryModel::conver2String(c.played)), std::string::npos);
        closePlayer();
    }
    // Leaving keeps the position reached, announced with the video's id.
    PlayHistoryModel::clearPlayHistory();
    std::vector<std::string> announced;
    // The callback writes into a local vector by reference, so the observer has to be removed
    // before this test returns.
    fnd::NotificationCenter::defaultCenter().addObserver(this, kPlayHistoryChanged, [&](const fnd::Notification& n) {
        announced.push_back(n.userInfo.asText());
    });
    PlayerViewController& p = openPlayer(dianboSet("demo"));
    // Waits for the progress bar to reach 2, so that there is a position worth keeping, yet leaves
    // before the end at 6.
    ASSERT_TRUE(waitFor([&] { return pictures(p) && p.progressBar->curValue() >= 2; }));
    closePlayer();
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    const PlayHistoryModel h = PlayHistoryModel::readPlayHistoryByVideoId("v0001");
    EXPECT_GE(h.playDuration, 3);
    EXPECT_EQ(h.totalDuration, 6);
    EXPECT_EQ(h.dianboSetId, "demo");
    ASSERT_FALSE(announced.empty());
    // Leaving may announce the change more than once; what matters is that every announcement
    // carries the video's id.
    for (const std::string& id : announced)
        EXPECT_EQ(id, "v0001");
}

TEST_F(VodPlayTest, ASingleVideoPlaysItsMasterAndOneWatchedToItsEndStartsAtZero)
{
    // Single videos have a history of their own, written with addVideoPlayHistory rather than the
    // addPlayHistory used for episodes. Position and total are both 6, which marks the video as
    // finished.
    PlayHistoryModel h;
    h.videoId = "bwfirst";
    h.title = "单视频 bwfirst";
    h.playDuration = 6;
    h.totalDuration = 6;
    ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(h));
    PlayerViewController& p = openPlayer(singleVideo("bwfirst"));
    ASSERT_TRUE(waitFor([&] { return pictures(p); }));
    EXPECT_EQ(queriesOf("/json/dianbo/play.json"), (std::vector<std::string>{"pid=bwfirst"}));
    EXPECT_EQ(p.player->contentURL(), variant("bwfirst", 800000))
        << "BANDWIDTH right after the colon is read, so the classes are not all low";
    EXPECT_NEAR(p.player->currentPlaybackTime(), 0, 0.6) << "not at its end, where it would close at once";
    EXPECT_EQ(p.titleLabel->text(), "单视频 bwfirst");
    EXPECT_FALSE(p.isClosed());
}

// Played through the player, a video lands in the play history; a tap on
// its row there plays it again from the position it reached.
TEST_F(VodPlayTest, APlayHistoryRowResumesItsVideoWhereThePlayerLeftIt)
{
    // Emptied so that the video played here is the only row, which the size check and the tap on
    // row 0 below depend on.
    PlayHistoryModel::clearVideoPlayHistory();
    PlayerViewController& first = openPlayer(singleVideo("bwfirst"));
    ASSERT_TRUE(waitFor([&] { return pictures(first) && first.progressBar->curValue() >= 2; }));
    closePlayer();
    AppDelegate& app = AppDelegate::sharedInstance();
    // The closed player's view is taken off and the app's player dropped, so that the one
    // playViewController() returns after the tap can only be the player the row opened. The
    // reference "first" is not used after this.
    if (first.isViewLoaded())
        first.view()->removeFromSuperview();
    app.setPlayViewController(nullptr);
    const PlayHistoryModel stored = PlayHistoryModel::readVideoPlayHistoryByVideoId("bwfirst");
    ASSERT_GE(stored.playDuration, 3);
    // The position must lie short of the total: a video watched to its end starts again at 0, and
    // the resume checked below could not be seen.
    ASSERT_LT(stored.playDuration, stored.totalDuration);

    PlayHistoryViewController::registerNib();
    auto history = std::make_shared<PlayHistoryViewController>();
    m_window->addSubview(history->view());
    ASSERT_TRUE(waitReal([&] { return history->sectionNum == 1; }));
    ASSERT_EQ(history->historyDataArray.size(), 1u);
    // Installed only when the app has no window, so one already set is kept.
    if (!app.window())
        app.setWindow(m_window);
    ASSERT_TRUE(history->dataTableView()->tapRow(ui::IndexPath(0, 0)));
    std::shared_ptr<PlayerViewController> again = app.playViewController();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->_model->playType, kPlayTypeVideo);
    // The row hands its position to the player through the model's favedCurDuration, so this
    // checks the handover separately from the seek that follows.
    EXPECT_EQ(again->_model->favedCurDuration, stored.playDuration);
    ASSERT_TRUE(waitFor([&] { return pictures(*again); }));
    EXPECT_NEAR(again->player->currentPlaybackTime(), stored.playDuration, 0.6) << "the movie player's position";
    history->view()->removeFromSuperview();
}

TEST_F(VodPlayTest, ColumnsAskForTheirLatestEpisodesAndLayTheirTabsOut80Apart)
{
    auto m = dianboSet("column");
    // This value makes the player treat the set as a column: it asks last.json for the latest
    // episodes where a plain set would ask for its highlights, and two tabs get other titles.
    m->columnSo = 1;
    // The space and the "&" test the escaping: the id must go out as "lm%2001%26x". Unescaped, the
    // "&" would end the id early and start a parameter of its own.
    m->vsetPageid = "lm 01&x";
    PlayerViewController& p = openPlayer(m);
    ASSERT_TRUE(waitFor([&] { return pictures(p); }));
    EXPECT_EQ(queriesOf("/json/lanmu/last.json"), (std::vector<std::string>{"v=1&id=lm%2001%26x"}));
    EXPECT_TRUE(m_sim.LogFor("/json/dianbo/vlist.json").size() == 1) << "no highlights step for a column";
    EXPECT_EQ(queriesOf("/json/dianbo/play.json"), (std::vector<std::string>{"pid=xwlb1213"}));
    EXPECT_EQ(p.dianboTabHotBtn->title(ui::StateNormal), text("player_dianbo_tab_old"));
    EXPECT_EQ(p.dianboTabXuanjiBtn->title(ui::StateNormal), text("player_dianbo_tab_latest"));
    EXPECT_EQ(p.dianboTabBtnBGImg->frame(), ui::Rect(0, 0, 80, (int)p.dianboTabXuanjiBtn->frame().height()));
    EXPECT_TRUE(p.dianboTabXuanjiBtn->isSelected());
    EXPECT_EQ(p._model->columnSo, 1) << "a column keeps its record";
    picture("vod_column_playing.png");

    // Episodes of a date range (the address the date picker builds) become
    // the highlights; a second request replaces the first.
    p.requestDianboTimeListData(m_sim.Url("/json/lanmu/last.json?v=1&id=first"));
    // Copied because the next request overwrites the stamp; a changed stamp is what shows that the
    // second request took the first one's place.
    const std::string first = p.dianboBaseTimeListDataTimeStamp;
    p.requestDianboTimeListData(m_sim.Url("/json/lanmu/last.json?v=1&id=second"));
    EXPECT_NE(p.dianboBaseTimeListDataTimeStamp, first);
    ASSERT_TRUE(waitFor([&] { return p._model->dianboJingxuanDatas.size() == 3; }));
    EXPECT_EQ(p._model->dianboJingxuanDatas[0]->vid, "xwlb1213");
    EXPECT_EQ(p._model->dianboSets.size(), 3u) << "the latest episodes stay";
}

// The favourite's vid is found among the highlights, not the episodes, so tab 1 is chosen with
// index 1, the second highlight counting from 0. The single play data request shows that the first
// episode was not started beforehand.
TEST_F(VodPlayTest, AFavouriteNamingAHighlightPlaysItOnTheHighlightsTab)
{
    auto m = dianboSet("demo");
    m->favedVid = "h0002";
    PlayerViewController& p = openPlayer(m);
    ASSERT_TRUE(waitFor([&] { return pictures(p); }));
    EXPECT_EQ(p._model->_currentDianboPlayingTab, 1);
    EXPECT_EQ(p._model->_currentDianboPlayingIndex, 1);
    EXPECT_EQ(queriesOf("/json/dianbo/play.json"), (std::vector<std::string>{"pid=h0002"}));
    EXPECT_TRUE(p.dianboTabHotBtn->isSelected());
    EXPECT_EQ(p.dianboTabBtnBGImg->frame(), p.dianboTabHotBtn->frame());
}

// Breaks the chain at each of its steps in turn. The alert's tag names the step: 10 for the set,
// 11 for the episode's play data, 12 for its master.
TEST_F(VodPlayTest, BrokenRepliesRaiseTheirAlertsAndTheirAnswersRetryOrQuit)
{
    struct {
        const char* name;
        const char* vsid;
        const char* path;   // a route for it ("" none)
        // Narrows the route to requests with these parameters; a null value matches the path
        // whatever its query.
        fnd::Json query;
        // A null body means no route at all: the favourite is set to the episode "html" instead,
        // whose real play data leads to a master that is an HTML page.
        const char* body;
        int status;
        int alertTag;
        const char* key;
    } cases[] = {
        {"a set that is HTML", "demo", "/json/dianbo/vlist.json", fnd::Json::object().set("em", "01"), "<html>x</html>", 200, 10,
         "player_request_base_data_error_data"},
        {"a set that fails", "demo", "/json/dianbo/vlist.json", fnd::Json::object().set("em", "01"), "", 500, 10,
         "player_request_base_data_error_data"},
        {"a set with no episode anywhere", "empty", "", fnd::Json(), "", 0, 10, "player_request_base_data_error_data"},
        {"play data without hls_url", "demo", "/json/dianbo/play.json", fnd::Json(), R"({"is_invalid_copyright":0})", 200, 11,
         "player_request_base_data_error"},
        {"play data with an empty hls_url", "demo", "/json/dianbo/play.json", fnd::Json(), R"({"hls_url":""})", 200, 11,
         "player_request_base_data_error"},
        {"play data with a number", "demo", "/json/dianbo/play.json", fnd::Json(), R"({"hls_url":5})", 200, 11,
         "player_request_base_data_error"},
        {"play data with an ftp address", "demo", "/json/dianbo/play.json", fnd::Json(), R"({"hls_url":"ftp://x"})", 200, 11,
         "player_request_base_data_error"},
        {"a master that is an error page", "shapes", "/json/dianbo/play.json", fnd::Json(), nullptr, 0, 12,
         "player_request_base_data_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset simulator, with the date and then the route set after it,
        // so that no reply routed for one case answers the next.
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", kSimDate)));
        ui::AlertView::clearRecords();
        auto m = dianboSet(c.vsid);
        if (!c.body)
            m->favedVid = "html";
        else if (*c.path)
            ASSERT_TRUE(routeFor(c.path, c.query, c.body, c.status));
        // Opened last, as the first request goes out from here and has to meet the route.
        PlayerViewController& p = openPlayer(m);
        ASSERT_TRUE(alertShown());
        EXPECT_EQ(alerts(), (std::vector<std::string>{alertText(c.key)}));
        EXPECT_EQ(ui::AlertView::visibleAlerts().back()->tag, c.alertTag);
        EXPECT_EQ(p.player ? p.player->contentURL() : "", "") << "nothing plays";
        // OK asks again: the same failure comes back.
        const size_t asked = m_sim.Log().items().size();
        press(1);
        // Two, because the first alert stays in the records after it is answered.
        ASSERT_TRUE(waitFor([&] { return alertTexts().size() == 2; }, 30));
        EXPECT_GT(m_sim.Log().items().size(), asked);
        press(0);
        run(1);
        // With tags 11 and 12 the player stays open after cancel, and the closePlayer below is
        // what ends it.
        EXPECT_EQ(p.isClosed(), c.alertTag == 10) << "cancel quits only the set's alert";
        closePlayer();
    }
}

TEST_F(VodPlayTest, AVideoWithoutAUsableAddressOrIdAlertsAndItsAnswersRetryOrQuit)
{
    // Keeps its set id but has no address to ask, so the player has to stop before the first
    // request.
    auto noAddress = dianboSet("demo");
    noAddress->dianboSetUrl.clear();
    // Tag 14 belongs to single videos, whichever way their address or id is unusable; a set
    // without its address raises the same 10 as a set whose reply is broken.
    struct {
        const char* name;
        PlayerModelPtr model;
        const char* body; // the play data ("" none routed)
        int alertTag;
    } cases[] = {
        {"a single video whose hls_url is an ftp address", singleVideo("demo"), R"({"hls_url":"ftp://x"})", 14},
        {"a single video whose hls_url is a number", singleVideo("demo"), R"({"hls_url":5})", 14},
        {"a single video without hls_url", singleVideo("demo"), R"({"cdn_info":{}})", 14},
        {"a single video without its id", singleVideo(""), "", 14},
        {"a set without its address", noAddress, "", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", kSimDate)));
        ui::AlertView::clearRecords();
        // With an empty body no route is set, as these cases must fail before anything is asked.
        if (*c.body)
            ASSERT_TRUE(routeFor("/json/dianbo/play.json", fnd::Json(), c.body));
        PlayerViewController& p = openPlayer(c.model);
        ASSERT_TRUE(alertShown());
        EXPECT_EQ(alerts(), (std::vector<std::string>{alertText("player_request_base_data_error_data")}));
        EXPECT_EQ(ui::AlertView::visibleAlerts().back()->tag, c.alertTag);
        EXPECT_EQ(p.player ? p.player->contentURL() : "", "") << "nothing plays";
        // A refused address must not fall through to a playlist request. The ftp address and the
        // number are both replies that do hold an hls_url, so its presence alone is not enough.
        EXPECT_TRUE(m_sim.LogFor("/hls/vod/demo/master.m3u8").empty());
        if (!*c.body) {
            EXPECT_TRUE(m_sim.LogFor("/json/dianbo/play.json").empty()) << "nothing asked without the value";
            EXPECT_TRUE(m_sim.LogFor("/json/dianbo/vlist.json").empty()) << "nothing asked without the value";
        }
        // OK asks again: the same failure comes back; cancel quits.
        press(1);
        ASSERT_TRUE(waitFor([&] { return alertTexts().size() == 2; }, 30));
        // Cancel closes the player for both tags here, unlike the alerts 11 and 12 of an episode
        // inside a set.
        press(0);
        run(1);
        EXPECT_TRUE(p.isClosed());
        closePlayer();
    }
}

TEST_F(VodPlayTest, AnEpisodeWithoutRightsStaysUnplayedAndOnlyTheTopClassesStillPlay)
{
    // No broadcasting rights: the fixed message, OK only, and nothing plays.
    auto m = dianboSet("shapes");
    // Names the only episode of the set routed below, so the player asks for the play data that
    // carries no rights.
    m->favedVid = "nocopyright";
    ASSERT_TRUE(routeFor("/json/dianbo/vlist.json", fnd::Json::object().set("em", "01"),
                         R"({"video":[{"t":"无版权","vid":"nocopyright"}]})"));
    PlayerViewController& p = openPlayer(m);
    ASSERT_TRUE(alertShown());
    // Title, message and buttons are joined with "|". A single button means there is no retry to
    // offer, unlike the failure alerts.
    EXPECT_EQ(alerts(), (std::vector<std::string>{text("prompt") + "|受版权保护原因，此视频暂时不能播放|" + text("ok")}));
    EXPECT_TRUE(m_sim.LogFor("/hls/vod/demo/master.m3u8").empty());
    closePlayer();

    // A master of only the top classes plays the lower of them.
    ui::AlertView::clearRecords();
    // On Wi-Fi the high class normally comes first. This master has just 1000000 and 2000000,
    // super and super-super, so the choice moves up to the nearer one.
    PlayerViewController& q = openPlayer(singleVideo("superonly"));
    ASSERT_TRUE(waitFor([&] { return pictures(q); }));
    EXPECT_EQ(q._model->defaultStreamKey, kPlayerStreamSuper);
    closePlayer();

    // A master with its header alone: nothing to play, the stopped logo.
    PlayerViewController& r = openPlayer(singleVideo("headeronly"));
    // The logo is the only sign to wait for, since an empty stream table raises no alert and
    // starts no player.
    ASSERT_TRUE(waitFor([&] { return !r.stopedLogoView->isHidden(); }));
    EXPECT_TRUE(alertTexts().empty());
    EXPECT_EQ(r.player ? r.player->contentURL() : "", "");
}
