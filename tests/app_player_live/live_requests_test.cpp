// A live play's requests and their replies: what set-up asks for and when,
// tags that never repeat, escaped values, each live reply and its odd
// forms, the failure alerts and their answers, return to live.
#include <cmath>

#include "ADListModel.h"
#include "LivePlayerTest.h"

namespace {

// Adds nothing to the base fixture; the tests below get a suite name of their own, while the
// simulated server, the loop and the helpers are all inherited.
class LiveRequestsTest : public LivePlayerTest {};

// The configuration turns the live pre-roll on.
// The configuration turns the live pre-roll on; its one template answers
// no item, so the programme starts right after it.
class LiveAdOnTest : public LivePlayerTest {
protected:
    void editConfig(fnd::Json& doc) override { setEntry(doc, "tp_show", "1"); }
    void SetUp() override
    {
        // The base set-up runs before the template is built from m_sim's address and put in place,
        // so nothing it does can overwrite the list.
        LivePlayerTest::SetUp();
        ADListModel::sharedInstance().liveCalls = {m_sim.Url("/ad/none?ch={channel}")};
    }
    void TearDown() override
    {
        LivePlayerTest::TearDown();
        // The model is a shared instance that outlives the fixture. Left filled, it would hand
        // this template to whichever test runs next in the process.
        ADListModel::sharedInstance().liveCalls.clear();
    }
};

// A tag's value in thousandths of a millisecond (exact, unlike a double).
long long thousandths(const std::string& tag)
{
    // The tag must hold a dot with three digits after it. "12.007000" gives 12 * 1000 + 7 = 12007,
    // because stoll reads "007" as decimal; further digits are cut off, not rounded.
    size_t dot = tag.find('.');
    return std::stoll(tag.substr(0, dot)) * 1000 + std::stoll(tag.substr(dot + 1, 3));
}

} // namespace

// Checks the order in two stages. Right after opening, only the tags of the guide and the channel
// list are filled; the loop then runs until the description's tag appears, and the clock tells how
// long that took.
TEST_F(LiveRequestsTest, SetUpAsksForTheGuideAndChannelsAtOnceAndTheDescriptionThenTheRecommendationsAfterAFewTenths)
{
    // Read before the player opens, so that the 0.3 seconds below cover the whole set-up. The
    // tolerance of 1e-9 can only hold on a clock that moves in steps, not on real time.
    const double opened = now();
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    EXPECT_NE(p.zhiboEPGDataTimeStamp, "");
    EXPECT_NE(p.zhiboPindaoDataTimeStamp, "");
    EXPECT_EQ(p.zhiboBaseDataTimeStamp, "");
    EXPECT_EQ(p.zhiboTuijianDataTimeStamp, "");

    ASSERT_TRUE(waitFor([&] { return !p.zhiboBaseDataTimeStamp.empty(); }));
    EXPECT_NEAR(now() - opened, 0.3, 1e-9);
    // Both at one clock reading, yet each its own tag: the reply of each
    // reaches its handler.
    ASSERT_NE(p.zhiboTuijianDataTimeStamp, "");
    EXPECT_NE(p.zhiboBaseDataTimeStamp, p.zhiboTuijianDataTimeStamp);
    // Two tags made at one clock reading differ by a single thousandth of a millisecond. The sign
    // matters too: the description's tag is made first, the recommendations' second.
    EXPECT_EQ(thousandths(p.zhiboTuijianDataTimeStamp) - thousandths(p.zhiboBaseDataTimeStamp), 1);
    // The count takes in the dot, so 7 means six decimals and nothing behind them. The
    // description's tag has no "#" part, unlike the guide's tag checked at the end.
    EXPECT_EQ(p.zhiboBaseDataTimeStamp.size() - p.zhiboBaseDataTimeStamp.find('.'), 7u) << "six decimals";
    // wallTime() is in seconds, so the factor 1e6 yields microseconds, the unit thousandths()
    // returns. The slack of 2 leaves room for rounding and for the small step that keeps tags
    // apart.
    EXPECT_NEAR((double)thousandths(p.zhiboBaseDataTimeStamp), fnd::currentClock().wallTime() * 1e6, 2)
        << "milliseconds since 1970";
    ASSERT_TRUE(waitFor([&] { return described(p) && !p._model->zhiboTuijianDatas.empty(); }));
    EXPECT_FALSE(p.zhiboTitleTuijianBtn->isHidden());
    // The main movie player, made with the description's request.
    ASSERT_NE(p.player, nullptr);
    EXPECT_EQ(p.player->movieSourceType(), media::SourceType::Streaming);
    EXPECT_EQ(p.player->controlStyle(), 0);
    EXPECT_EQ(p.player->scalingMode(), media::ScalingMode::AspectFill);
    EXPECT_TRUE(p.player->shouldAutoplay());
    EXPECT_FALSE(p.player->useApplicationAudioSession());

    // Comparing whole lists checks more than the text of the query: a second request to the same
    // service would make the list longer and fail the test.
    EXPECT_EQ(queriesOf(kVdn), std::vector<std::string>{"channel=cctv-qiro&client=iosapp"});
    EXPECT_EQ(queriesOf("/json/lanmu/tuijian.json"), std::vector<std::string>{"v=1&channel=cctv1&n=100"});
    EXPECT_EQ(queriesOf("/json/zhibo/epg.json"), std::vector<std::string>{"v=1&c=cctv1&d=20261213"});
    EXPECT_EQ(m_sim.LogFor("/json/zhibo/list/weishi.json").size(), 1u);
    // The guide's tag ends with the day it asked for, so the tag alone tells which day a reply
    // belongs to.
    EXPECT_EQ(p.zhiboEPGDataTimeStamp.substr(p.zhiboEPGDataTimeStamp.find('#')), "#20261213");
}

// Runs each code and channel through a full opening and compares the raw queries the server
// logged. In the second case the code holds "&client=x b"; unescaped, its "&" would begin a second
// client parameter, but it arrives as %26, with "=" as %3D and the space as %20.
TEST_F(LiveRequestsTest, ValuesGoEscapedIntoTheAddressesAndAnEmptyCodeAsksForNothing)
{
    struct {
        const char* code;
        const char* channelId;
        const char* vdnQuery;    // "" when no description is asked for
        const char* otherQuery;  // the recommendations'
        const char* guideQuery;
    } cases[] = {
        {"cctv-qiro", "cctv1", "channel=cctv-qiro&client=iosapp", "v=1&channel=cctv1&n=100", "v=1&c=cctv1&d=20261213"},
        {"a&client=x b", "频道 1&n=5", "channel=a%26client%3Dx%20b&client=iosapp",
         "v=1&channel=%E9%A2%91%E9%81%93%201%26n%3D5&n=100", "v=1&c=%E9%A2%91%E9%81%93%201%26n%3D5&d=20261213"},
        {"", "cctv1", "", "v=1&channel=cctv1&n=100", "v=1&c=cctv1&d=20261213"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The expected lists hold one query each, so the queries logged for the case before must
        // go first. The recorded alerts are cleared for the same reason.
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        ui::AlertView::clearRecords();
        PlayerViewController& p = openPlayer(live(c.code, c.channelId));
        // These two requests depend on the channel and not on the code, so they are awaited in the
        // case with the empty code as well.
        ASSERT_TRUE(waitFor([&] { return !p._model->zhiboTuijianDatas.empty() && !p._model->zhiboEPGDatas.empty(); }));
        if (*c.vdnQuery) {
            ASSERT_TRUE(waitFor([&] { return described(p); }));
            EXPECT_EQ(queriesOf(kVdn), std::vector<std::string>{c.vdnQuery});
            EXPECT_TRUE(alerts().empty());
        } else {
            // Not sent for "(null)": the description's failure instead.
            ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
            EXPECT_EQ(queriesOf(kVdn), std::vector<std::string>{});
            EXPECT_EQ(alerts(), std::vector<std::string>{alertText("player_request_base_data_error_data")});
        }
        EXPECT_EQ(queriesOf("/json/lanmu/tuijian.json"), std::vector<std::string>{c.otherQuery});
        EXPECT_EQ(queriesOf("/json/zhibo/epg.json"), std::vector<std::string>{c.guideQuery});
        closePlayer();
    }
}

// Covers two rules of the guide request: a newer request replaces the tag, and with it the only
// reply that counts; a day already in the table causes neither a new tag nor a request.
TEST_F(LiveRequestsTest, OnlyTheNewestGuideRequestIsHeardAndADayHeldIsNotAskedForAgain)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return p._model->zhiboEPGDatas.count(kToday); }));
    std::string stale;
    // No loop runs between this call and the next one, so the first request is still open when the
    // second takes over the tag.
    p.requestZhiboEPGData("20261212");
    // A copy is needed, because the next request overwrites the field and the old tag could no
    // longer be followed.
    stale = p.zhiboEPGDataTimeStamp;
    p.requestZhiboEPGData("20261214");
    // Waiting for the new day alone would not do: the old reply might still be on its way, and its
    // missing day would then prove nothing.
    ASSERT_TRUE(waitFor([&] { return p._model->zhiboEPGDatas.count("20261214") && !Request::hasRequest(stale); }));
    EXPECT_EQ(p._model->zhiboEPGDatas.count("20261212"), 0u) << "the superseded reply was dropped";

    const std::string tag = p.zhiboEPGDataTimeStamp;
    const size_t asked = m_sim.LogFor("/json/zhibo/epg.json").size();
    // Today is already in the table. The loop still runs for a second afterwards, so that a
    // request sent by mistake would have time to reach the log.
    p.requestZhiboEPGData(kToday);
    m_loop.runFor(1);
    EXPECT_EQ(p.zhiboEPGDataTimeStamp, tag);
    EXPECT_EQ(m_sim.LogFor("/json/zhibo/epg.json").size(), asked);
}

// Counts the observers of the notification centre to see how often the tick is registered, and
// sets the index by hand to see which guide replies move the mark.
TEST_F(LiveRequestsTest, TodaysGuideMarksItsProgrammeOnAirOnceAndTheSecondTickRegistersOnce)
{
    // Taken before the player opens. The last comparison against it proves that opening did
    // register observers, so the equal counts in between are not simply a case of nothing ever
    // being registered.
    const size_t observers = fnd::NotificationCenter::defaultCenter().observerCount();
    PlayerViewController& p = openLive(live("cctv-qiro"));
    PlayerModel& m = *p._model;
    ASSERT_TRUE(waitFor([&] { return m.zhiboEPGDatas.count(kToday); }));
    EXPECT_EQ(m.zhiboPlayingIndex, kOnAirIndex);
    EXPECT_EQ(m.zhiboPlayingDate, kToday);
    EXPECT_EQ(m.zhiboEPGDatas[kToday][kOnAirIndex]->t, "电视剧：人世间");
    const size_t afterFirst = fnd::NotificationCenter::defaultCenter().observerCount();

    // Yesterday's guide never marks; a new reply for today does not move
    // the mark; neither registers the tick again.
    m.zhiboPlayingIndex = -1;
    // With the index back at -1, a mark set by this reply would show at once. The wait ends only
    // when the day is stored, so the reply has been handled by the time the index is checked.
    p.requestZhiboEPGData("20261212");
    ASSERT_TRUE(waitFor([&] { return m.zhiboEPGDatas.count("20261212"); }));
    EXPECT_EQ(m.zhiboPlayingIndex, -1);
    // The index 2 stands for a mark already set: a reply that marked again would put kOnAirIndex
    // back.
    m.zhiboPlayingIndex = 2;
    // A day that is held is not asked for again, so today must leave the table before a second
    // reply for it can be provoked.
    m.zhiboEPGDatas.erase(kToday);
    p.requestZhiboEPGData(kToday);
    ASSERT_TRUE(waitFor([&] { return m.zhiboEPGDatas.count(kToday); }));
    EXPECT_EQ(m.zhiboPlayingIndex, 2);
    EXPECT_EQ(fnd::NotificationCenter::defaultCenter().observerCount(), afterFirst);
    EXPECT_GT(afterFirst, observers);

    // A guide reply that is not JSON stores nothing.
    ASSERT_TRUE(faultFor("/json/zhibo/epg.json", fnd::Json(), "nonjson"));
    p.requestZhiboEPGData("20261211");
    // Nothing will be stored, so there is no day to wait for. The end of the request, followed by
    // its tag, is the only sign that the reply was dealt with.
    const std::string tag = p.zhiboEPGDataTimeStamp;
    ASSERT_TRUE(waitFor([&] { return !Request::hasRequest(tag); }));
    EXPECT_EQ(m.zhiboEPGDatas.count("20261211"), 0u);
}

// Serves different recommendation documents at the same address. Whatever yields no items, be it
// an empty list, a list of the wrong type or a failed request, must end with the button hidden;
// the channel list has to load in every case.
TEST_F(LiveRequestsTest, TheChannelListAndTheRecommendationsFillTheRecordAndTheButtonShowsOnlyWithItems)
{
    struct {
        const char* name;
        const char* document; // served for the recommendations; "" a failure
        size_t items;
    } cases[] = {
        {"three sets", "/json/lanmu/tuijian.json", 3},
        {"an empty list", "/json/lanmu/tuijian/empty.json", 0},
        {"a list that is an object", "/json/lanmu/tuijian/list-object.json", 0},
        {"a failure", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.document)
            ASSERT_TRUE(m_sim.Control("route", fnd::Json::object().set("path", "/json/lanmu/tuijian.json").set("document", c.document)));
        else
            ASSERT_TRUE(faultFor("/json/lanmu/tuijian.json", fnd::Json(), "status"));
        PlayerViewController& p = openLive(live("cctv-qiro"));
        // The wait below follows the request and not the items, because three of the four cases
        // end with no items at all.
        const std::string tag = p.zhiboTuijianDataTimeStamp;
        ASSERT_TRUE(waitFor([&] { return !Request::hasRequest(tag) && !p._model->pindaoDatas.empty(); }));
        EXPECT_EQ(p._model->zhiboTuijianDatas.size(), c.items);
        EXPECT_EQ(p.zhiboTitleTuijianBtn->isHidden(), c.items == 0);
        EXPECT_EQ(p._model->pindaoDatas.front()->channelId, "cctv1");
        closePlayer();
        // Lifts the failure so that it does not outlast its case. A served document needs no such
        // step between cases, since the next route for the same path is set over it.
        ASSERT_TRUE(faultFor("/json/lanmu/tuijian.json", fnd::Json(), "none"));
    }
}

// Each code names a description with one part missing or of an odd type, and the row tells which
// flags survive. For "hls1-number" only the adaptive stream drops out; for "hls-url-text" both
// content streams do, while back-watching stays on.
TEST_F(LiveRequestsTest, TheDescriptionFillsTheStreamTableAndItsOddFormsTurnFlagsOff)
{
    struct {
        const char* code;
        bool adjust, high, backWatch;
        const char* cdnCode;
    } cases[] = {
        {"cctv-qiro", true, true, true, "SIMCDN"},    {"hls1-number", false, true, true, "SIMCDN"},
        {"hls1-file", false, true, true, "SIMCDN"},   {"hls2-empty", true, false, true, "SIMCDN"},
        {"hls2-file", true, false, true, "SIMCDN"},   {"no-cdn-info", true, true, true, ""},
        {"no-flv", true, true, false, "SIMCDN"},      {"hls-url-text", false, false, true, "SIMCDN"},
        {"no-streams", false, false, true, "SIMCDN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        PlayerViewController& p = openLive(live(c.code));
        const PlayerModel& m = *p._model;
        EXPECT_EQ(m.allowStreamAdjust, c.adjust);
        EXPECT_EQ(m.allowStreamGaoqing, c.high);
        // The engine's entry is expected in every row, because its address is made from the
        // channel code and does not come from the description. The content entries join it only
        // when their flag is on.
        std::map<std::string, std::string> want = {
            {kPlayerStreamP2P, AppDelegate::sharedInstance().p2pPlayUrl(c.code)}};
        if (c.adjust)
            want[kPlayerStreamAdjust] = m_sim.Url("/hls/live/" + std::string(c.code) + "/adjust.m3u8");
        if (c.high)
            want[kPlayerStreamHigh] = m_sim.Url("/hls/live/" + std::string(c.code) + "/high.m3u8");
        // Both maps must be equal as a whole, so a stream that should have been left out fails the
        // test just as a missing one does.
        EXPECT_EQ(m.streamsDict, want);
        EXPECT_EQ(m.allowBackWatch, c.backWatch);
        EXPECT_EQ(m.zhiboBackWatchUrl, c.backWatch ? m_sim.Url("/media/live/" + std::string(c.code) + "/replay.m3u8") : "");
        // Even the description without delivery information must leave a model behind, with an
        // empty cdn_code; the assertion also guards the access that follows.
        ASSERT_NE(m.vdnModel, nullptr);
        EXPECT_EQ(m.vdnModel->cdn_code, c.cdnCode);
        EXPECT_EQ(p.titleLabel->text(), "CCTV-1 综合");
        EXPECT_EQ(m.defaultStreamKey, kPlayerStreamP2P) << "the engine's stream comes first";
        EXPECT_TRUE(p.playBtn->isUserInteractionEnabled()) << "the controls are on";
        EXPECT_FALSE(p.progressBar->isUserInteractionEnabled()) << "a live channel has no seeking";
        closePlayer();
    }

    // A channel whose rules allow neither stream keeps only the engine's.
    PlayerViewController& p = openLive(live("cctv-qiro", "cctv2"));
    // The code is the one that gave three streams above; only the channel differs. So the
    // channel's own rules can take away streams that the description offers.
    EXPECT_EQ(p._model->streamsDict.size(), 1u);
    EXPECT_EQ(p._model->streamsDict.count(kPlayerStreamP2P), 1u);
}

// Both plays use the same code and differ only in the channel, which shows that the favourite is
// matched by channelId and not by the code.
TEST_F(LiveRequestsTest, AFavouriteChannelIsMarkedWhenItsDescriptionArrives)
{
    FavModel fav;
    fav.favType = FavModel::kFavTypeZhibo;
    fav.channelId = "cctv1";
    fav.title = "CCTV-1";
    ASSERT_TRUE(FavModel::addFavs(fav));
    PlayerViewController& p = openLive(live("cctv-qiro"));
    EXPECT_TRUE(p.titleFavBtn->isSelected());
    closePlayer();
    PlayerViewController& other = openLive(live("cctv-qiro", "cctv2"));
    EXPECT_FALSE(other.titleFavBtn->isSelected());
}

// Four kinds of unusable reply must lead to the same alert. "OK" is then pressed in each case and
// must bring a complete description; "Cancel" is tried once at the end, with a player opened as if
// the last one had been left in full screen.
TEST_F(LiveRequestsTest, ADescriptionThatFailsAsksToTryAgainOrToQuit)
{
    struct {
        const char* name;
        const char* fault; // "" a route with the body
        const char* body;
    } cases[] = {
        {"a server error", "status", ""},
        {"HTML", "nonjson", ""},
        {"an empty body", "empty", ""},
        {"a list, not an object", "", "[1,2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::AlertView::clearRecords();
        // Limits the fault or the route to this channel's query. The same filter is used again
        // below to take it away.
        const fnd::Json only = fnd::Json::object().set("channel", "cctv-qiro");
        if (*c.fault)
            ASSERT_TRUE(faultFor(kVdn, only, c.fault));
        else
            ASSERT_TRUE(routeFor(kVdn, only, c.body));
        PlayerViewController& p = openPlayer(live("cctv-qiro"));
        ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
        EXPECT_EQ(alerts(), std::vector<std::string>{alertText("player_request_base_data_error_data")});
        // The tag tells this alert from the one after a failed return to live, which carries 17
        // and whose "Cancel" leaves the player open.
        EXPECT_EQ(ui::AlertView::topAlert()->tag, 13);
        EXPECT_FALSE(described(p));

        // "OK" asks again; this time the service answers.
        ASSERT_TRUE(faultFor(kVdn, only, "none"));
        // The fault and the route are both removed whichever of them the case used, so the retry
        // meets the normal service.
        ASSERT_TRUE(m_sim.Control("route", fnd::Json::object().set("path", kVdn).set("query", only).set("remove", true)));
        // Kept to show that the retry goes out under a new tag and does not reuse the one of the
        // failed request.
        const std::string first = p.zhiboBaseDataTimeStamp;
        ASSERT_TRUE(ui::AlertView::topAlert()->press(1));
        EXPECT_NE(p.zhiboBaseDataTimeStamp, first);
        ASSERT_TRUE(waitFor([&] { return described(p); }));
        // One query is the failed request, the other the retry. The log is cleared at the end of
        // each case to keep this count true.
        EXPECT_EQ(queriesOf(kVdn).size(), 2u);
        closePlayer();
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
    }

    // "Cancel" closes the player.
    ui::AlertView::clearRecords();
    ASSERT_TRUE(faultFor(kVdn, fnd::Json(), "status"));
    AppDelegate::sharedInstance().setLastScreenStatus(1);
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
    ASSERT_TRUE(ui::AlertView::topAlert()->press(0));
    EXPECT_TRUE(p.isClosed()) << "closed from full screen too";
    EXPECT_TRUE(p.willQuitFromAlert);
    EXPECT_FALSE(AppDelegate::sharedInstance().isPlaying());
    EXPECT_EQ(AppDelegate::sharedInstance().lastScreenStatus(), 1) << "a close without a sender keeps the status";
}

// Holds the reply back for 21000 milliseconds, one second past the limit, and expects the same
// alert as for a reply that is broken.
TEST_F(LiveRequestsTest, ADescriptionThatTakesLongerThanTwentySecondsFails)
{
    ASSERT_TRUE(faultFor(kVdn, fnd::Json(), "delay", 500, 21000, 1));
    PlayerViewController& p = openPlayer(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return !p.zhiboBaseDataTimeStamp.empty(); }));
    // The wait may last up to 40000, far more than the delay, so it is the alert that ends it and
    // not the wait running out.
    ASSERT_TRUE(waitReal([&] { return !alerts().empty(); }, 40000));
    EXPECT_EQ(alerts(), std::vector<std::string>{alertText("player_request_base_data_error_data")});
}

// The first start left the engine's stream as the current one. A return then restarts the channel
// directly: two beacon commands go out, and neither the description nor its return tag is touched.
TEST_F(LiveRequestsTest, ReturnToLiveOnTheEnginesStreamRestartsTheChannelAndAsksForNothing)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ScriptedEngine::shared().bufferDefault = 404;
    const size_t asked = queriesOf(kVdn).size();
    const size_t before = beacon().size();
    // Both flags are raised by hand, so that finding them down afterwards shows that the return
    // used them up.
    p.m_bIsReturnZhibo = true;
    p.markReturnToZhiboWhenPausePlay = true;
    p.requestZhboBaseDataForReturnBtn();
    EXPECT_FALSE(p.markReturnToZhiboWhenPausePlay);
    EXPECT_FALSE(p.m_bIsReturnZhibo);
    EXPECT_TRUE(AppDelegate::sharedInstance().m_bAutoPlay.load());
    EXPECT_EQ(AppDelegate::sharedInstance().p2pUrl(), "cctv-qiro");
    std::vector<std::string> sent = beacon();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before], "SetGSInfor:state=cctv-qiro+end");
    LiveStatistics statistics;
    // Compared with the first start of the same channel, the second value is empty and the label
    // is another one; this is how the beacon can tell a return.
    EXPECT_EQ(sent[before + 1],
              "SetGSInfor:state=cctv-qiro+beginload" +
                  statistics.getGSInfor(std::string("cctv1"), std::string(), std::string("P2P"), std::string(), true,
                                        std::string("-"), std::string("P2P_biaoqing"), std::string("直播_普通~央视"),
                                        std::nullopt));
    m_loop.runFor(1);
    EXPECT_EQ(queriesOf(kVdn).size(), asked);
    EXPECT_EQ(p.zhiboBaseDataTimeStampReturnBtn, "");
}

TEST_F(LiveAdOnTest, ReturnToLiveOnAContentStreamAsksForTheDescriptionAndStartsWithoutAPreRoll)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    auto preRolls = [&] { return m_sim.LogFor("/ad/none").size(); };
    EXPECT_TRUE(waitFor([&] { return preRolls() == 1u; })) << "the first start runs the live pre-roll";
    PlayerModel& m = *p._model;
    // With a content stream as the current one, the return has to ask the service again; on the
    // engine's stream it would only restart the channel.
    m.defaultStreamKey = kPlayerStreamHigh;
    m.streamsDict.clear();
    p.requestZhboBaseDataForReturnBtn();
    ASSERT_NE(p.zhiboBaseDataTimeStampReturnBtn, "");
    ASSERT_TRUE(waitFor([&] { return described(p); }));
    // The count covers the whole test, so 1 still means the pre-roll of the first start and none
    // for the return.
    EXPECT_EQ(preRolls(), 1u) << "no pre-roll on a return";
    EXPECT_EQ(queriesOf(kVdn).size(), 2u);

    // A failed return asks again or does nothing.
    ASSERT_TRUE(faultFor(kVdn, fnd::Json(), "status"));
    m.defaultStreamKey = kPlayerStreamHigh;
    m.streamsDict.clear();
    // "Cancel" must come first. It leaves the fault in place for the second round, where "OK"
    // lifts it before asking again; only then can the description arrive that the end of the test
    // waits for.
    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        ui::AlertView::clearRecords();
        p.requestZhboBaseDataForReturnBtn();
        ASSERT_TRUE(waitFor([&] { return !alerts().empty(); }));
        EXPECT_EQ(alerts(), std::vector<std::string>{alertText("player_request_base_data_error")});
        EXPECT_EQ(ui::AlertView::topAlert()->tag, 17);
        // Counted after the failure and before the button, so that exactly one more query can be
        // put down to "OK".
        const size_t asked = queriesOf(kVdn).size();
        if (button == 1)
            ASSERT_TRUE(faultFor(kVdn, fnd::Json(), "none"));
        ASSERT_TRUE(ui::AlertView::topAlert()->press(button));
        if (button == 1) {
            EXPECT_TRUE(waitReal([&] { return queriesOf(kVdn).size() == asked + 1; })) << "asked again";
        } else {
            m_loop.runFor(0.5);
            EXPECT_FALSE(Request::hasRequest(p.zhiboBaseDataTimeStampReturnBtn)) << "nothing asked";
        }
        EXPECT_FALSE(p.isClosed());
    }
    ASSERT_TRUE(waitFor([&] { return described(p); }));
}

// Each case stores "-1", for which the rate is fetched, then follows one reply body into the
// stored text and the tracker. An empty body counts as 1, "abc" as 0, and the line break in "5\n"
// does no harm.
TEST_F(LiveRequestsTest, TheFirstStartAfterALaunchFetchesTheSamplingRate)
{
    struct {
        const char* body;
        int rate;
    } cases[] = {{"1", 1}, {"", 1}, {"abc", 0}, {"5\n", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        fnd::UserDefaults::standard().setText("playSample", "-1");
        ASSERT_TRUE(routeFor("/download/liveplayerda/appSR.txt", fnd::Json(), c.body));
        // Held back, so that the rate before the reply can be seen.
        ASSERT_TRUE(faultFor("/download/liveplayerda/appSR.txt", fnd::Json(), "delay", 500, 1500, 1));
        // No case yields 9, so the 0 read before the reply must come from the start itself and not
        // from a value left behind.
        svc::VideoTracker::shared().setSamplingRate(9);
        PlayerViewController& p = openLive(live("cctv-qiro"));
        ASSERT_NE(p.tongjiDataTimeStamp, "");
        EXPECT_EQ(svc::VideoTracker::shared().samplingRate(), 0) << "none sampled until the rate is known";
        // Waits for the stored text and not for the tracker's rate: for "abc" the rate is 0 both
        // before and after the reply.
        ASSERT_TRUE(waitFor([] { return fnd::UserDefaults::standard().text("playSample") != "-1"; }));
        EXPECT_EQ(fnd::UserDefaults::standard().text("playSample"), std::to_string(c.rate));
        EXPECT_EQ(svc::VideoTracker::shared().samplingRate(), c.rate);
        closePlayer();
    }
    // Known: not fetched again.
    const size_t fetched = m_sim.LogFor("/download/liveplayerda/appSR.txt").size();
    // The last case left "5" in the defaults, so this start finds a known rate, and its tag stays
    // empty.
    PlayerViewController& p = openLive(live("cctv-qiro"));
    EXPECT_EQ(p.tongjiDataTimeStamp, "");
    m_loop.runFor(1);
    EXPECT_EQ(m_sim.LogFor("/download/liveplayerda/appSR.txt").size(), fetched);
    EXPECT_TRUE(svc::VideoTracker::shared().plays().empty()) << "a live play has no video tracker";
}
