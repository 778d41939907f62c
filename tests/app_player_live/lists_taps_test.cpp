// A tap per row kind plays what it names, through the rows' own buttons
// and the tables' row selection: a guide row's replay, return to live and
// reminder; a channel and a live recommendation open a new player; an
// episode in the list, the grid and the full-screen panel and a highlight
// switch the episode in place; a recommended set opens its set. Checked in
// the simulator's request log, on the movie player's address and in the
// records and analytics the taps leave.
#include "ListsTest.h"
#include "LiveOrderModel.h"
#include "foundation/Digest.h"
#include "ui/Label.h"

namespace {

class ListTapsTest : public PlayerListsTest {
protected:
    // The player the play entry holds now (a tap may have opened a new one).
    static std::shared_ptr<PlayerViewController> current()
    {
        return AppDelegate::sharedInstance().playViewController();
    }
    // The address a set's master plays on Wi-Fi (the high class).
    std::string episodeStream() const { return m_sim.Url("/hls/vod/demo/v800000/index.m3u8"); }
    // Needs a player object, the exact address and the Playing state together. The pointer is
    // tested first because waits poll this while a player may not be there yet. The episodes here
    // share one stream address, so this alone can't tell which episode is playing; the tests also
    // read the play.json request.
    static bool playing(const PlayerViewController& p, const std::string& url)
    {
        return p.player && p.player->contentURL() == url &&
               p.player->playbackState() == media::PlaybackState::Playing;
    }
    void openPanel(PlayerViewController& p, ui::Button& button)
    {
        // The panel buttons sit on the bars, so the bars have to be up before the tap. The 0.4 s
        // afterwards outlasts the panel's 0.3 s slide.
        showBars(p);
        tapOn(button);
        run(0.4);
    }
    // The new player a tap opened, once it slid in.
    PlayerViewController* opened(const PlayerViewController& old)
    {
        // The shared pointer holds the player while it is polled; the raw pointer returned relies
        // on the application keeping it. On a timeout the failure is recorded and the last value
        // seen is returned, which can be null, so callers check it before use.
        std::shared_ptr<PlayerViewController> now;
        EXPECT_TRUE(waitFor([&] {
            now = current();
            return now && now.get() != &old;
        })) << "a new player opened";
        return now.get();
    }
};

} // namespace

TEST_F(ListTapsTest, GuideRowButtonsReplayReturnToLiveAndSetReminders)
{
    PlayerViewController& p = openChannel(channel());
    // Taken before the tap, since both the expected replay address and the bq.json query are
    // worked out from this programme's own times.
    const EPGModelPtr ended = (*p.todayEPGArray())[kEndedRow];
    auto row = rowCell<EPGListCell>(*p.zhiboEPGTableView, kEndedRow);
    ASSERT_TRUE(row);
    // The tap goes to the button inside the row, not to the row, because guide rows act through
    // their buttons.
    tapOn(*row->bgBtn);
    EXPECT_EQ(p._model->playType, kPlayTypeBackWatch);
    EXPECT_EQ(p._model->wch, "直播_回看~央视~底部epg");
    const std::string replay = m_sim.Url("/media/live/sim/replay.m3u8") + "?start=" + std::to_string(ended->stlong) +
                               "&end=" + std::to_string(ended->etlong);
    ASSERT_TRUE(waitFor([&] { return playing(p, replay); })) << "the past programme plays";
    // The start time asked for is five more than the programme's: a start of 1000 gives start=1000
    // in the replay address but starttime=1005 here. Comparing the whole vector also proves that
    // one request was made, not several.
    EXPECT_EQ(queriesOf("/json/shiyi/bq.json"),
              (std::vector<std::string>{"client=iosapp&channel=ch01-qiro&starttime=" +
                                        std::to_string(ended->stlong + 5)}));

    // A programme not started: its reminder, by its row's button.
    auto later = rowCell<EPGListCell>(*p.zhiboEPGTableView, kLaterRow);
    ASSERT_TRUE(later);
    tapOn(*later->bgBtn);
    // The key comes from the same programme model the row shows, so reading the record back by it
    // proves that the tap stored the reminder under the id the player itself would look up.
    const std::string key = p.orderId(*(*p.todayEPGArray())[kLaterRow]);
    EXPECT_EQ(LiveOrderModel::readLivingOrderById(key).orderId, key);
    EXPECT_EQ(LiveOrderModel::readLivingOrderById(key).shareUrl, p._model->zhiboShareUrl);

    // Full screen: the programme on air by its row's button returns to live.
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitleEpgBtn);
    // Full screen draws its guide in another table with another cell class, so the portrait row
    // can't be reused here.
    auto air = rowCell<ZhiboFullEPGListCell>(*p.zhiboTableView, kOnAirRow);
    ASSERT_TRUE(air);
    tapOn(*air->cellBtn);
    run(0.4);
    // The replay started above is still the play in progress, so these three values show that the
    // tap undid it: live type, the row on air and today's date.
    EXPECT_EQ(p._model->playType, kPlayTypeZhibo);
    EXPECT_EQ(p._model->zhiboPlayingIndex, kOnAirRow);
    EXPECT_EQ(p._model->zhiboPlayingDate, kToday);
    // Either outcome counts: the table already hidden, or its left edge at or beyond the player's
    // right edge.
    EXPECT_TRUE(p.zhiboTableView->isHidden() || p.zhiboTableView->frame().x() >= p.playerView->frame().width())
        << "the bars and the panel went";
}

TEST_F(ListTapsTest, AChannelRowOpensThatChannelWithItsShareLink)
{
    PlayerViewController& p = openChannel(channel());
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitlePindaoBtn);
    const auto& channels = p._model->pindaoDatas;
    // The row is found by channel id, so the test doesn't depend on the order of the list. It
    // stays -1 when the id is missing, and the assertion then stops before a cell is asked for.
    int row = -1;
    for (size_t i = 0; i < channels.size(); i++)
        if (channels[i]->channelId == "a&b")
            row = (int)i;
    ASSERT_GE(row, 0);
    auto cell = rowCell<ZhiboPindaoCell>(*p.zhiboTableView, row);
    ASSERT_TRUE(cell);
    // Channel rows have no button of their own in this test: the tap lands on the cell and goes
    // through the table's row selection.
    tapOn(*cell);
    PlayerViewController* next = opened(p);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(p.isClosed()) << "this player closed for the new one";
    // This channel's id, "a&b", differs from its p2pUrl, "ch06-qiro". The live address, the share
    // link and the stream request are expected to use the second, so mixing the two up fails here.
    const PlayerModel& m = *next->_model;
    EXPECT_EQ(m.playType, kPlayTypeZhibo);
    EXPECT_EQ(m.channelId, "a&b");
    EXPECT_EQ(m.p2pUrl, "ch06-qiro");
    EXPECT_EQ(m.zhiboTitle, "符号台");
    EXPECT_EQ(m.zhiboLiveUrl, m_sim.Url("/live/ch06-qiro"));
    EXPECT_EQ(m.zhiboShareUrl, m_sim.Url("/web/zhibo/ch06-qiro.html")) << "the channel's share link comes along";
    EXPECT_EQ(m.pindaoUrl, m_sim.Url("/json/zhibo/lists/twelve.json"));
    EXPECT_EQ(m.zhiboChannel, "央视");
    EXPECT_TRUE(m.noShowAnimated);
    EXPECT_EQ(m.wch, "直播_普通~央视~右上角频道");
    // The tag names the channel the tap came from, ch01, not the one it opened. The tongji fields
    // below repeat the same pair of values.
    EXPECT_EQ(m.videoTag, "频道 ch01");
    EXPECT_TRUE(m.tongjiZhiboFromPindao);
    EXPECT_EQ(m.tongjiZhiboWch, m.wch);
    EXPECT_EQ(m.tongjiZhiboVideoTag, "频道 ch01");
    EXPECT_EQ(lastEvent(), "符号台|直播_频道 ch01|频道");
    // The empty check must come first, since back() on an empty vector is undefined. The last
    // query is read because the earlier channel may have asked the same path.
    ASSERT_TRUE(waitFor([&] { return !queriesOf("/json/zhibo/vdn.json").empty() &&
                                     queriesOf("/json/zhibo/vdn.json").back() == "channel=ch06-qiro&client=iosapp"; }))
        << "the new channel's streams are asked for";
}

TEST_F(ListTapsTest, ALiveRecommendationOpensItsSetWithItsIdEscaped)
{
    PlayerViewController& p = openChannel(channel());
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitleTuijianBtn);
    // Row 1 is the second recommendation, 人世间, whose set id contains an ampersand.
    auto cell = rowCell<PlayerZhiboTJCell>(*p.zhiboTableView, 1);
    ASSERT_TRUE(cell);
    tapOn(*cell);
    PlayerViewController* next = opened(p);
    ASSERT_NE(next, nullptr);
    const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    // The log has to hold an entry before its first element is read on the next line.
    ASSERT_TRUE(waitFor([&] { return !queriesOf("/json/dianbo/vlist.json").empty(); }));
    // Unescaped, the id "a&b" would split into vsid=a and a stray parameter b. As a%26b it arrives
    // whole.
    EXPECT_EQ(queriesOf("/json/dianbo/vlist.json")[0], "v=1&vsid=a%26b&em=01&n=10000")
        << "the id stays one value of the address";
    const PlayerModel& m = *next->_model;
    EXPECT_EQ(m.playType, kPlayTypeDianbo);
    // The model keeps the raw id while the addresses carry the escaped one. The highlights address
    // differs from the episode request above by em=02 in place of em=01.
    EXPECT_EQ(m.dianboSetId, "a&b");
    EXPECT_EQ(m.dianboJingxuanUrl, list + "&vsid=a%26b&em=02&n=10000");
    EXPECT_EQ(m.dianboCatCid, "CN26");
    EXPECT_EQ(m.wch, "播放页推荐~直播~推荐~人世间");
    EXPECT_EQ(m.videoTag, "频道 ch01");
    EXPECT_EQ(lastEvent(), "人世间|直播_频道 ch01|推荐");
}

TEST_F(ListTapsTest, AnEpisodeRowSwitchesInPlaceAndPlaysIt)
{
    PlayerViewController& p = openSet(dianboSet("ten", "CN26"));
    ASSERT_TRUE(waitFor([&] { return playing(p, episodeStream()); }));
    // Copied before the tap, because the analytics tags below are expected to carry the title that
    // was on screen then.
    const std::string title = p.titleLabel->text();
    auto row = rowCell<DianboXuanjiCell>(*p.dianboTableView, 2);
    ASSERT_TRUE(row);
    tapOn(*row);
    // The reference stays in use through both taps: an episode switch changes the same model,
    // unlike a channel or set tap, which opens a player with its own.
    const PlayerModel& m = *p._model;
    ASSERT_TRUE(m._currentDianboSetModel);
    EXPECT_EQ(m._currentDianboSetModel->vid, "e03");
    // Indexes count from zero, so row 2 is the third episode, e03. Tab 0 stands for the episodes
    // and tab 1 for the highlights.
    EXPECT_EQ(m._currentDianboPlayingIndex, 2);
    EXPECT_EQ(m._currentDianboPlayingTab, 0);
    EXPECT_EQ(m.wch, "相关推荐~选集~" + title);
    EXPECT_EQ(lastEvent(), "人世间 第3集|点播_人世间|选集");
    ASSERT_TRUE(waitFor([&] { return queriesOf("/json/dianbo/play.json").back() == "pid=e03"; }));
    ASSERT_TRUE(waitFor([&] { return playing(p, episodeStream()) && p._model->vdnModel; }))
        << "the new episode plays";
    auto marked = rowCell<DianboXuanjiCell>(*p.dianboTableView, 2);
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->itemBtn->isSelected()) << "the mark moved";
    EXPECT_FALSE(rowCell<DianboXuanjiCell>(*p.dianboTableView, 0)->itemBtn->isSelected());

    // The highlights tab's row plays a highlight.
    tapOn(*p.dianboTabHotBtn);
    // The tab refills the same table, so row 1 now belongs to the highlights and gives h02 rather
    // than e02.
    auto h = rowCell<DianboXuanjiCell>(*p.dianboTableView, 1);
    ASSERT_TRUE(h);
    tapOn(*h);
    EXPECT_EQ(m._currentDianboPlayingTab, 1);
    EXPECT_EQ(m._currentDianboSetModel->vid, "h02");
    EXPECT_EQ(m.wch, "相关推荐~精选~" + title);
    EXPECT_EQ(lastEvent(), "精彩看点：重逢|点播_人世间|精选");
    ASSERT_TRUE(waitFor([&] { return queriesOf("/json/dianbo/play.json").back() == "pid=h02"; }));
}

TEST_F(ListTapsTest, AGridButtonSwitchesAndTheGridsEmptyCellDoesNothing)
{
    PlayerViewController& p = openSet(dianboSet("ten", "CN06"));
    // The vdnModel is waited for as well, because its pointer is compared across the tap further
    // down.
    ASSERT_TRUE(waitFor([&] { return playing(p, episodeStream()) && p._model->vdnModel; }));
    // Ten episodes at four a row fill rows 0 and 1 and leave two in row 2, the ninth and the
    // tenth.
    auto last = rowCell<DianboXuanjiJujiCell>(*p.dianboTableView, 2);
    ASSERT_TRUE(last);
    // The empty part of the last row is no episode.
    const size_t asked = queriesOf("/json/dianbo/play.json").size();
    // A point 100 to the right of the middle falls in the right half of the cell, where the
    // buttons of the third and fourth columns are hidden.
    m_window->tap(onScreen(*last).center() + ui::Point(100, 0));
    // Gives a wrongly started switch a second to send its request before the count is compared.
    run(1);
    EXPECT_EQ(queriesOf("/json/dianbo/play.json").size(), asked) << "no episode is asked for";
    EXPECT_EQ(p._model->_currentDianboSetModel->vid, "e01");
    // The ninth episode's button.
    const VDNModelPtr vdn = p._model->vdnModel;
    // The first button of row 2 has index 2 * 4 + 0 = 8, which is episode e09.
    tapOn(*last->btn1);
    const PlayerModel& m = *p._model;
    EXPECT_EQ(m._currentDianboSetModel->vid, "e09");
    EXPECT_EQ(m._currentDianboPlayingIndex, 8);
    EXPECT_EQ(m.vdnModel, vdn) << "a grid button keeps the stream's network";
    EXPECT_EQ(m.wch, "相关推荐~选集~人世间");
    EXPECT_EQ(lastEvent(), "人世间_人世间 第9集|视频详情_人世间|电视剧");
    ASSERT_TRUE(waitFor([&] { return queriesOf("/json/dianbo/play.json").back() == "pid=e09"; }));
    picture("lists_portrait_grid_switched.png");
}

TEST_F(ListTapsTest, AFullScreenEpisodeRowHidesTheBarsAndSwitches)
{
    PlayerViewController& p = openSet(dianboSet("ten", "CN26"));
    ASSERT_TRUE(waitFor([&] { return playing(p, episodeStream()); }));
    enterFullScreen(p);
    openPanel(p, *p.dianboXuanjiBtn);
    auto row = rowCell<DianboFullXuanjiListCell>(*p.dianboXuanjiTableView, 4);
    ASSERT_TRUE(row);
    tapOn(*row->cellBtn);
    // The button is deselected during the tap itself, but the table is hidden once its slide has
    // ended, hence the run before the next check.
    EXPECT_FALSE(p.dianboXuanjiBtn->isSelected()) << "the bars went, the panel with them";
    run(0.4);
    EXPECT_TRUE(p.dianboXuanjiTableView->isHidden());
    const PlayerModel& m = *p._model;
    EXPECT_EQ(m._currentDianboSetModel->vid, "e05");
    // A full-screen tap is tagged 播放页推荐, where the same choice in portrait is tagged 相关推荐.
    EXPECT_EQ(m.wch, "播放页推荐~选集~人世间");
    ASSERT_TRUE(waitFor([&] { return queriesOf("/json/dianbo/play.json").back() == "pid=e05"; }));
    // Its reply handled and playing (the player's set-up on it would take
    // the bars and the panel away under the next tap).
    ASSERT_TRUE(waitFor([&] { return playing(p, episodeStream()) && p._model->vdnModel; }))
        << "the new episode plays";
    // A highlight from the panel, named by the title shown at the tap.
    openPanel(p, *p.dianboTitleHotBtn);
    auto h = rowCell<DianboFullXuanjiListCell>(*p.dianboXuanjiTableView, 2);
    ASSERT_TRUE(h);
    const std::string shownNow = p.titleLabel->text();
    tapOn(*h->cellBtn);
    EXPECT_EQ(m._currentDianboPlayingTab, 1);
    EXPECT_EQ(m._currentDianboSetModel->vid, "h03");
    EXPECT_EQ(m.wch, "播放页推荐~精选~" + shownNow);
    EXPECT_EQ(m.videoTag, shownNow);
    EXPECT_EQ(lastEvent(), "精彩看点：离别|点播_人世间|精选");
}

TEST_F(ListTapsTest, APreRollBlocksEpisodeTapsButNotANewSet)
{
    PlayerViewController& p = openSet(dianboSet("ten", "CN06"));
    // The flag is set by hand, so no advertisement has to be loaded or timed.
    p.isADPlaying = true;
    auto grid = rowCell<DianboXuanjiJujiCell>(*p.dianboTableView, 0);
    ASSERT_TRUE(grid);
    // Button 3 of row 0 would switch to e03; the episode staying e01 shows that the tap was
    // dropped.
    tapOn(*grid->btn3);
    EXPECT_EQ(p._model->_currentDianboSetModel->vid, "e01");
    tapOn(*p.dianboTabHotBtn);
    tapOn(*rowCell<DianboXuanjiCell>(*p.dianboTableView, 0));
    EXPECT_EQ(p._model->_currentDianboSetModel->vid, "e01");
    tapOn(*p.dianboTabTuijianBtn);
    // Two sets a row put the left button of row 2 at index 4, the fifth set.
    auto sets = rowCell<DianboListCell>(*p.dianboTableView, 2);
    ASSERT_TRUE(sets);
    tapOn(*sets->bgBtn1);
    EXPECT_NE(opened(p), nullptr) << "a recommended set opens during the pre-roll";
}

TEST_F(ListTapsTest, ARecommendedSetOpensItsSetByItsListAddressOrItsId)
{
    // The index counts sets, not rows. Index 2 is row 1, left button; index 3 is row 1, right
    // button. The flag tells whether the set brings its own list address or is reached by its id.
    struct {
        int index;
        const char* title;
        bool listUrl;
    } cases[] = {{2, "焦点访谈", true}, {3, "觉醒年代", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        PlayerViewController& p = openSet(dianboSet("ten", "CN26", 1));
        // Copied by value, because the tap closes this player and the expectations below still
        // need the set's fields.
        const DianboListModel set = *p._model->dianboTJSets[(size_t)c.index];
        ASSERT_EQ(set.title, c.title);
        tapOn(*p.dianboTabTuijianBtn);
        auto row = rowCell<DianboListCell>(*p.dianboTableView, c.index / 2);
        ASSERT_TRUE(row);
        tapOn(c.index % 2 ? *row->bgBtn2 : *row->bgBtn1);
        EXPECT_TRUE(p.isClosed());
        PlayerViewController* next = opened(p);
        ASSERT_NE(next, nullptr);
        const PlayerModel& m = *next->_model;
        const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
        if (c.listUrl) {
            EXPECT_EQ(m.dianboSetUrl, set.listUrl);
            // A set opened by its list address gets the MD5 of that address as its id, and its
            // highlights address stays empty.
            EXPECT_EQ(m.dianboSetId, fnd::md5Hex(set.listUrl));
            EXPECT_EQ(m.dianboJingxuanUrl, "");
        } else {
            EXPECT_EQ(m.dianboSetId, "a&b");
            EXPECT_EQ(m.dianboSetUrl, list + "&vsid=a%26b&em=01&n=10000");
            EXPECT_EQ(m.dianboJingxuanUrl, list + "&vsid=a%26b&em=02&n=10000");
        }
        EXPECT_EQ(m.showListModel, 1);
        EXPECT_EQ(m.dianboCatCid, "CN26");
        EXPECT_EQ(m.dianboTJUrl, m_sim.Url("/json/dianbo/tj/five.json"));
        EXPECT_EQ(m.vsetPageid, set.vsetPageid);
        EXPECT_EQ(m.columnSo, set.columnSo);
        EXPECT_EQ(m.wch, std::string("相关推荐~推荐~") + c.title);
        EXPECT_EQ(lastEvent(), std::string(c.title) + "|点播_人世间|推荐");
        // The fixture is handed the player the tap opened before closing, so the next case starts
        // from a set of its own.
        m_player = current();
        closePlayer();
    }
}

TEST_F(ListTapsTest, ATapOnARowThatLeftItsListDoesNothing)
{
    PlayerViewController& p = openChannel(channel());
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitlePindaoBtn);
    auto cell = rowCell<ZhiboPindaoCell>(*p.zhiboTableView, 5);
    ASSERT_TRUE(cell);
    // The list shrinks after the row was drawn.
    p._model->pindaoDatas.resize(2);
    // The cell still stands for row 5, since nothing reloaded the table, while the list now ends
    // at index 1. The handler has to check the row against the list as it is at the tap.
    tapOn(*cell);
    run(1);
    EXPECT_EQ(current().get(), &p) << "no new player";
    EXPECT_FALSE(p.isClosed());
    // A button whose index left its list.
    closePlayer();
    PlayerViewController& q = openSet(dianboSet("ten", "CN06"));
    auto last = rowCell<DianboXuanjiJujiCell>(*q.dianboTableView, 2);
    ASSERT_TRUE(last);
    // The button's index is 8 and four episodes are left, so the same check is needed on the path
    // through a button.
    q._model->dianboSets.resize(4);
    const size_t asked = queriesOf("/json/dianbo/play.json").size();
    tapOn(*last->btn1);
    run(1);
    EXPECT_EQ(queriesOf("/json/dianbo/play.json").size(), asked);
    EXPECT_EQ(q._model->_currentDianboSetModel->vid, "e01");
}
