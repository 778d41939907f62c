// The live tab's data against the simulator: the chain index, list,
// now-playing per channel; the index's shapes; failures that keep what is
// shown; the refresh on the clock's tick; late replies; ids the addresses
// must escape; letters and the letter filter; the busy indicator.
#include <algorithm>

#include "LiveTabTest.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/Digest.h"

namespace {

// In the order the service lists them, which the tests compare as well as the ids. The programme
// lookups send these ids in lower case.
const std::vector<std::string> kZaduIds = {"CCTV1", "CCTV3", "CCTV5", "CCTV13", "CCTV14"};
// Also in list order. The letter test relies on it: two channels under S, one each under H and G,
// and lvyou without a letter.
const std::vector<std::string> kWeishiIds = {"shandong", "hunan", "sichuan", "guangdong", "lvyou"};

} // namespace

TEST_F(LiveTabTest, StartAsksTheIndexThenTheOwnListThenEveryChannelsProgramme)
{
    // Set before the tab exists, because the lookups go out on their own as soon as the list has
    // arrived.
    ASSERT_TRUE(nowPlaying("cctv1", programme("cctv1", "新闻联播", "19:00:00", "19:30:00")));
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    EXPECT_FALSE(LoadingView::isShowing()) << "no busy indicator for the first load";
    ZhiboViewController* tab = liveTab();
    ASSERT_NE(tab, nullptr);
    // One settle carries the whole chain, in which each reply starts the next step: the index
    // gives the list's address, the list gives the channels, and each channel gives a lookup.
    settle();

    EXPECT_EQ(ids(tab->zaduArray), kZaduIds) << "\"isShow\" \"0\" hides; the number 0 and no \"isShow\" do not";
    EXPECT_EQ(tab->zaduUrl, m_sim.Url(kZaduPath));
    EXPECT_EQ(tab->weishiUrl, m_sim.Url(kWeishiPath));
    EXPECT_EQ(tab->difangUrl, m_sim.Url(kDifangPath));
    // The default list's address is also kept in the user defaults, where it outlives this tab;
    // the index tests below check that a bad index leaves it alone.
    EXPECT_EQ(fnd::UserDefaults::standard().text("zaduUrl"), m_sim.Url(kZaduPath));
    EXPECT_EQ(tab->nowEpgUrl, m_sim.Url("/json/zhibo/living.json?v=1"));
    EXPECT_EQ(requestCount(kIndexPath), 1u);
    EXPECT_EQ(requestCount(kZaduPath), 1u);
    EXPECT_EQ(requestCount(kWeishiPath), 0u) << "a tab's list waits until the tab shows";
    EXPECT_EQ(requestCount(kDifangPath), 0u);
    std::vector<std::string> asked = queries(kLivingPath);
    // Sorted so that the check does not depend on the order in which the lookups reach the
    // simulator. As text, "cctv13" and "cctv14" come before "cctv3".
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"v=1&c=cctv1", "v=1&c=cctv13", "v=1&c=cctv14", "v=1&c=cctv3",
                                               "v=1&c=cctv5"}))
        << "one lookup per channel, the id in lower case";

    ZhiboModelPtr cctv1 = channel(tab->zaduArray, "CCTV1");
    EXPECT_EQ(cctv1->livingTitle, "新闻联播");
    // 19:10 less the 19:00 start is 600 seconds, out of 1800 for the half hour.
    EXPECT_EQ(cctv1->livingNowDuration, 600) << "19:10 on the service's clock";
    EXPECT_EQ(cctv1->livingTotalDuration, 1800);
    for (const auto& c : tab->zaduArray) {
        EXPECT_FALSE(c->livingTitle.empty()) << c->channelId << ": the simulator's own programme";
        EXPECT_GT(c->livingTotalDuration, 0) << c->channelId;
        EXPECT_GE(c->livingTotalDuration, c->livingNowDuration) << c->channelId;
    }
    EXPECT_EQ(tab->tableView(0)->numberOfRows(0), 5);
    EXPECT_EQ(tab->letterArray, std::vector<std::string>{"全"}) << "tab 0 has no letters";
}

// What each reply shape does to its channel, on a list of sixty channels
// whose lookups all go out at once.
class NowPlayingRepliesTest : public LiveTabTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Runs the same replies under each zone given below. The programme times carry no zone of
    // their own, so the zone decides what "19:00:00" means against the service's clock.
    std::string zone() const override { return GetParam(); }
};

// The replies are set up first, then the sixty-channel list, and only then is the tab opened,
// which sends the lookups. Each case names one channel, so a reply applied to the wrong one shows
// up as a mismatch here.
TEST_P(NowPlayingRepliesTest, EachReplyShapeByZone)
{
    bool shanghai = zone() == "Asia/Shanghai";
    struct Case {
        const char* c;
        std::string body;
        int delayMs;
        // Expected in Asia/Shanghai (19:10 on the service's clock) and in
        // UTC (11:10); nullopt: the channel stays as it was.
        std::optional<std::tuple<const char*, int, int>> shanghai, utc;
    };
    using T = std::tuple<const char*, int, int>;
    // Elapsed time is the clock less the start and is not cut at the programme's length: at 19:10,
    // ch01's 11:00 start gives 29400 seconds against a total of 3600, while at 11:10 it gives 600.
    // A programme yet to start (ch04), an unreadable time (ch05) or a body that is not JSON (ch06)
    // changes nothing. The "c" field must be there and not empty (ch02, ch03), but ch09's number 9
    // is accepted although it is not the channel's id.
    const Case cases[] = {
        {"ch00", programme("ch00", "新闻联播", "19:00:00", "19:30:00"), 0, T{"新闻联播", 600, 1800}, std::nullopt},
        {"ch01", programme("ch01", "早间新闻", "11:00:00", "12:00:00"), 0, T{"早间新闻", 29400, 3600},
         T{"早间新闻", 600, 3600}},
        {"ch02", R"({"t":"no channel","s":"19:00:00","e":"19:30:00"})", 0, std::nullopt, std::nullopt},
        {"ch03", programme("", "empty channel", "19:00:00", "19:30:00"), 0, std::nullopt, std::nullopt},
        {"ch04", programme("ch04", "later", "20:00:00", "21:00:00"), 0, std::nullopt, std::nullopt},
        {"ch05", programme("ch05", "odd start", "7pm", "19:30:00"), 0, std::nullopt, std::nullopt},
        {"ch06", "<html><body>busy</body></html>", 0, std::nullopt, std::nullopt},
        {"ch07", programme("ch07", "慢", "19:05:00", "19:35:00"), 2000, T{"慢", 300, 1800}, std::nullopt},
        {"ch08", programme("ch08", "overnight", "23:30:00", "00:30:00"), 0, std::nullopt, std::nullopt},
        {"ch09", R"({"c":9,"t":"numbered","s":"10:00:00","e":"12:00:00"})", 0, T{"numbered", 33000, 7200},
         T{"numbered", 4200, 7200}},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(nowPlaying(c.c, c.body, c.delayMs)) << c.c;
    ASSERT_TRUE(serveDocument(kZaduPath, "/json/zhibo/lists/sixty.json"));
    ZhiboViewController* tab = openLiveTab();

    ASSERT_EQ(tab->zaduArray.size(), 60u);
    // Exactly one lookup per channel, with none dropped or repeated although all sixty are out
    // together.
    EXPECT_EQ(requestCount(kLivingPath), 60u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        ZhiboModelPtr ch = channel(tab->zaduArray, c.c);
        ASSERT_NE(ch, nullptr);
        const auto& want = shanghai ? c.shanghai : c.utc;
        // With no programme expected, the channel must still have the values it was created with,
        // so a half-applied reply, such as a title without its times, fails too.
        if (!want) {
            EXPECT_EQ(ch->livingTitle, "");
            EXPECT_EQ(ch->livingNowDuration, 0);
            EXPECT_EQ(ch->livingTotalDuration, 0);
            continue;
        }
        EXPECT_EQ(ch->livingTitle, std::get<0>(*want));
        EXPECT_EQ(ch->livingNowDuration, std::get<1>(*want));
        EXPECT_EQ(ch->livingTotalDuration, std::get<2>(*want));
    }
    // Replies that failed or were ignored must not leave the pages locked against swiping.
    EXPECT_TRUE(tab->containerView()->isPagingEnabled());
}

// The name function is needed because a test name may hold only letters, digits and underscores,
// and "Asia/Shanghai" has a slash.
INSTANTIATE_TEST_SUITE_P(Zones, NowPlayingRepliesTest, ::testing::Values("Asia/Shanghai", "UTC"),
                         [](const auto& info) { return std::string(info.param) == "UTC" ? "UTC" : "Shanghai"; });

// Around midnight on the service's clock, through the whole chain.
TEST_F(LiveTabTest, AProgrammeAcrossMidnightFillsItsBarOnBothSides)
{
    // The programme runs from 23:30 to 00:30. At 23:45 it is 900 seconds in; at 00:15 it is 2700
    // seconds in, which a plain difference of the two times of day would make negative. The total
    // stays 3600 although the end reads earlier than the start.
    struct Case {
        const char* date; // 23:45 and 00:15 on the service's clock
        int elapsed;
    } cases[] = {{"Sun, 13 Dec 2026 15:45:00 GMT", 900}, {"Sun, 13 Dec 2026 16:15:00 GMT", 2700}};
    ASSERT_TRUE(nowPlaying("cctv1", programme("cctv1", "跨年晚会", "23:30:00", "00:30:00")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        ASSERT_TRUE(setSimDate(c.date));
        // Stands between the new date and the new tab, so that the second pass does not go on with
        // the timer state of the first.
        UITimer::reset();
        ZhiboViewController* tab = openLiveTab();
        ZhiboModelPtr cctv1 = channel(tab->zaduArray, "CCTV1");
        ASSERT_NE(cctv1, nullptr);
        EXPECT_EQ(cctv1->livingTitle, "跨年晚会");
        EXPECT_EQ(cctv1->livingNowDuration, c.elapsed);
        EXPECT_EQ(cctv1->livingTotalDuration, 3600);
        // Takes this pass's tab off the window before the next pass opens its own.
        m_window->setRootViewController(nullptr);
    }
}

// Each pass serves one form of index to a newly built tab, so an address the index does not give
// stays empty there. The order of the cases matters: the first, with the complete index, stores
// the default list's address in the user defaults, and the later passes check that it is still
// there.
TEST_F(LiveTabTest, TheIndexInItsShapes)
{
    ASSERT_TRUE(loadConfig());
    // Built from the simulator's own address, as the tab makes full addresses of the paths it is
    // given.
    const std::string good = m_sim.Url(kZaduPath);
    struct Case {
        const char* what;
        // A function and not a value, because a route or a one-time fault has to be set just
        // before its own pass.
        std::function<bool()> serve;
        std::string zadu, weishi, difang;
        std::string listAsked; // the path tab 0's list went to ("" none)
    } cases[] = {
        {"three groups", [&] { return clearRoute(kIndexPath); }, good, m_sim.Url(kWeishiPath), m_sim.Url(kDifangPath),
         kZaduPath},
        {"both words in one title",
         [&] { return serveDocument(kIndexPath, "/json/zhibo/index/both-words.json"); }, good,
         m_sim.Url("/json/zhibo/gangao.json"), m_sim.Url("/json/zhibo/gangao.json"), kZaduPath},
        {"two satellite entries: the later one", [&] { return serveDocument(kIndexPath, "/json/zhibo/index/two-weishi.json"); },
         good, m_sim.Url(kWeishiPath), m_sim.Url(kDifangPath), kZaduPath},
        {"groups not a list", [&] { return serveDocument(kIndexPath, "/json/zhibo/index/category-object.json"); },
         good, "", "", kZaduPath},
        {"no default group", [&] { return serveDocument(kIndexPath, "/json/zhibo/index/no-default.json"); }, "",
         m_sim.Url(kWeishiPath), m_sim.Url(kDifangPath), ""},
        {"HTML", [&] { return clearRoute(kIndexPath) && m_sim.Fault(kIndexPath, "nonjson", 200, 0, 1); }, "", "", "",
         ""},
        {"500 once", [&] { return m_sim.Fault(kIndexPath, "status", 500, 0, 1); }, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.serve());
        // The request counts below are per pass; without clearing, the second pass would already
        // find the first one's list request.
        clearLog();
        buildTabFrame();
        ZhiboViewController* tab = liveTab();
        settle();
        EXPECT_EQ(tab->zaduUrl, c.zadu);
        EXPECT_EQ(tab->weishiUrl, c.weishi);
        EXPECT_EQ(tab->difangUrl, c.difang);
        // The other screens keep the address they had.
        EXPECT_EQ(fnd::UserDefaults::standard().text("zaduUrl"), good);
        // The list can be asked for only when the index named a default group. An index without
        // one, or one that cannot be read, leads to no list request and an empty table.
        EXPECT_EQ(requestCount(kZaduPath), c.listAsked.empty() ? 0u : 1u);
        EXPECT_EQ(tab->zaduArray.empty(), c.listAsked.empty());
        EXPECT_TRUE(tab->containerView()->isPagingEnabled());
        m_window->setRootViewController(nullptr);
    }
}

TEST_F(LiveTabTest, AFailedIndexAtStartIsAskedAgainByTheNextRefresh)
{
    // The fault holds for one reply only, so the second request for the index succeeds.
    ASSERT_TRUE(m_sim.Fault(kIndexPath, "status", 500, 0, 1));
    ZhiboViewController* tab = openLiveTab();
    EXPECT_TRUE(tab->zaduArray.empty());
    EXPECT_EQ(tab->zaduUrl, "");
    // A failed index must not store an empty address in place of none.
    EXPECT_FALSE(fnd::UserDefaults::standard().has("zaduUrl"));
    // 58 seconds stay inside the 60-second interval; the 3 after them reach 61. The refresh then
    // has no list address to use, so it asks the index again and the chain goes on to the list.
    run(58);
    settle();
    EXPECT_EQ(requestCount(kIndexPath), 1u) << "\"imgrf_time\" 60: nothing before the minute";
    run(3);
    settle();
    EXPECT_EQ(requestCount(kIndexPath), 2u);
    EXPECT_EQ(ids(tab->zaduArray), kZaduIds);
    EXPECT_EQ(tab->tableView(0)->numberOfRows(0), 5);
}

// An answer that cannot be read is a failure and leaves the rows alone. Readable JSON with an
// empty "items" is a real answer, and the table follows it down to no rows.
TEST_F(LiveTabTest, AFailedRefreshKeepsTheChannelsAnEmptyListEmptiesThem)
{
    // With "0" each one-second tick is due for a refresh, so one run(1) gives each case exactly
    // one request.
    ASSERT_TRUE(editConfig({{"imgrf_time", "0"}}));
    ZhiboViewController* tab = openLiveTab();
    ASSERT_EQ(tab->zaduArray.size(), 5u);
    // The order counts: the three faults last for one reply each, but the body with no items stays
    // on the route until the last case clears it.
    struct Case {
        const char* what;
        std::function<bool()> serve;
        size_t rows;
    } cases[] = {
        {"500", [&] { return m_sim.Fault(kZaduPath, "status", 500, 0, 1); }, 5},
        {"HTML", [&] { return m_sim.Fault(kZaduPath, "nonjson", 200, 0, 1); }, 5},
        {"empty body", [&] { return m_sim.Fault(kZaduPath, "empty", 200, 0, 1); }, 5},
        {"no items", [&] { return serveBody(kZaduPath, R"({"data":{"items":[]}})"); }, 0},
        {"back again", [&] { return clearRoute(kZaduPath); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.serve());
        // Counted afresh for each case, so that the row checks cannot pass merely because no
        // refresh took place.
        size_t before = requestCount(kZaduPath);
        run(1);
        settle();
        EXPECT_EQ(requestCount(kZaduPath), before + 1) << "the tick refreshed the list";
        EXPECT_EQ(tab->zaduArray.size(), c.rows);
        EXPECT_EQ(tab->tableView(0)->numberOfRows(0), (int)c.rows);
        // Five rows fit on the screen, so the cells in view equal the row count and show that the
        // table was really reloaded, not only its data changed.
        EXPECT_EQ(tab->tableView(0)->visibleCells().size(), c.rows);
    }
}

// How often the tab on show is asked again: the configuration is read
// once per process, so each value is a test of its own.
struct CadenceCase {
    const char* name;
    // An empty optional takes the key out of the configuration, which is a different case from a
    // key with the value "0", though both refresh on each tick.
    std::optional<std::string> imgrfTime;
    size_t refreshesIn5s;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// message instead of its raw bytes.
void PrintTo(const CadenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefreshCadenceTest : public LiveTabTest, public ::testing::WithParamInterface<CadenceCase> {};

// Five ticks are counted. An interval of 3 is due at the third second and next at the sixth, so it
// gives one refresh; 60 gives none; 0 or no value gives five.
TEST_P(RefreshCadenceTest, TheTickRefreshesAsTheConfigurationSays)
{
    ASSERT_TRUE(editConfig({{"imgrf_time", GetParam().imgrfTime}}));
    ZhiboViewController* tab = openLiveTab();
    ASSERT_EQ(tab->zaduArray.size(), 5u);
    size_t before = requestCount(kZaduPath);
    // Settles after each second, so that a reply is in before the next tick and a refresh still
    // under way cannot blur the count.
    for (int i = 0; i < 5; i++) {
        run(1);
        settle();
    }
    EXPECT_EQ(requestCount(kZaduPath) - before, GetParam().refreshesIn5s);
    EXPECT_EQ(tab->zaduArray.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(ImgrfTime, RefreshCadenceTest,
                         ::testing::Values(CadenceCase{"absent", std::nullopt, 5}, CadenceCase{"zero", "0", 5},
                                           CadenceCase{"sixty", "60", 0}, CadenceCase{"three", "3", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveTabTest, TheRefreshEmptiesTheOtherTabsAndRunsBehindOtherScreens)
{
    ZhiboViewController* tab = openLiveTab();
    // Visiting tab 1 and coming back fills its list, which gives the refresh something to empty
    // later. Switching tabs alone keeps it, as the check for five channels shows.
    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    run(0.3);
    settle();
    ASSERT_EQ(ids(tab->weishiArray), kWeishiIds);
    ASSERT_TRUE(tapOn(*tab->tabButton(0)));
    run(0.3);
    settle();
    ASSERT_EQ(tab->weishiArray.size(), 5u);

    // Another tab in front: the live tab refreshes all the same.
    ASSERT_TRUE(tapOn(*m_frame->buttons()[3]));
    settle();
    size_t before = requestCount(kZaduPath);
    // One full interval gives one refresh. Only the current tab's list is asked for; the other two
    // are emptied and not loaded behind the user's back.
    run(60);
    settle();
    EXPECT_EQ(requestCount(kZaduPath), before + 1);
    EXPECT_TRUE(tab->weishiArray.empty());
    EXPECT_TRUE(tab->difangArray.empty());
    EXPECT_EQ(tab->zaduArray.size(), 5u);

    // A device clock set back leaves the last refresh in the future: due.
    tab->lastRefreshTime = fnd::Date::now().plus(3600);
    run(1);
    settle();
    EXPECT_EQ(requestCount(kZaduPath), before + 2);
    // The refresh also brings the stored time back to the present; left in the future, it would
    // make each later tick due as well.
    EXPECT_LE(tab->lastRefreshTime.seconds, fnd::Date::now().seconds);
}

TEST_F(LiveTabTest, ALateReplyIsAppliedOnlyToTheChannelItNames)
{
    // CCTV1's programme comes two seconds late; meanwhile the list changes
    // and another channel stands at its place.
    ASSERT_TRUE(nowPlaying("cctv1", programme("cctv1", "慢节目", "19:00:00", "19:30:00"), 2000));
    // This reply has no delay, so its arrival marks the moment when the lookups are out and only
    // CCTV1's is missing.
    ASSERT_TRUE(nowPlaying("cctv3", programme("cctv3", "综艺节目", "19:05:00", "19:35:00")));
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    ZhiboViewController* tab = liveTab();
    // Stops as soon as CCTV3's programme is in. A settle here would wait for the slow reply too,
    // and nothing would be late any more.
    ASSERT_TRUE(runUntil([&] { return tab->zaduArray.size() == 5 && tab->zaduArray[1]->livingTitle == "综艺节目"; }));
    ASSERT_EQ(tab->zaduArray[0]->channelId, "CCTV1");
    EXPECT_EQ(tab->zaduArray[0]->livingTitle, "") << "still on its way";

    std::string swapped = R"({"data":{"items":[
        {"channelId":"CCTV3","title":"CCTV-3 综艺","p2pUrl":"cctv3-p2p"},
        {"channelId":"CCTV1","title":"CCTV-1 综合","p2pUrl":"cctv-qiro"}]}})";
    // Must be served before the refresh asks. It puts CCTV3 at position 0, the place the
    // outstanding CCTV1 lookup was sent for.
    ASSERT_TRUE(serveBody(kZaduPath, swapped));
    tab->refreshViewBeginRefreshing(*tab->refreshHeader(0));
    settle();
    ASSERT_EQ(ids(tab->zaduArray), (std::vector<std::string>{"CCTV3", "CCTV1"}));
    // Position alone would put CCTV1's programme on CCTV3. The id has to match too, so the old
    // reply is dropped and CCTV3 keeps its own title and its 300 seconds, 19:05 to 19:10.
    EXPECT_EQ(tab->zaduArray[0]->livingTitle, "综艺节目") << "the late reply for position 0 was CCTV1's";
    EXPECT_EQ(tab->zaduArray[0]->livingNowDuration, 300);
    EXPECT_EQ(tab->zaduArray[1]->livingTitle, "慢节目") << "its own lookup at its new place";
    EXPECT_EQ(tab->zaduArray[1]->livingNowDuration, 600);
}

// Unescaped, a "+" in a query reads as a space, "&" starts another parameter and "/" opens another
// path segment. Each id must reach the service as it stands and the reply must find its channel
// again.
TEST_F(LiveTabTest, IdsWithQueryAndPathCharactersStayWhole)
{
    ASSERT_TRUE(serveDocument(kZaduPath, "/json/zhibo/lists/odd-ids.json"));
    ASSERT_TRUE(nowPlaying("a+b", programme("a+b", "加号", "19:00:00", "19:30:00")));
    ASSERT_TRUE(nowPlaying("x&y=z", programme("x&y=z", "符号", "19:00:00", "20:00:00")));
    ASSERT_TRUE(nowPlaying("../x", programme("../x", "路径", "18:10:00", "20:10:00")));
    ZhiboViewController* tab = openLiveTab();
    ASSERT_EQ(ids(tab->zaduArray), (std::vector<std::string>{"a+b", "x&y=z", "../x"}));
    std::vector<std::string> asked = queries(kLivingPath);
    std::sort(asked.begin(), asked.end());
    // In byte order the dot sorts before the letters, so "..%2Fx" comes first here although it is
    // last in the list.
    EXPECT_EQ(asked, (std::vector<std::string>{"v=1&c=..%2Fx", "v=1&c=a%2Bb", "v=1&c=x%26y%3Dz"}));
    struct Case {
        const char* id;
        const char* title;
        // Seconds at 19:10: "../x" runs from 18:10 to 20:10, so 3600 of 7200 have passed.
        int elapsed, total;
    } cases[] = {{"a+b", "加号", 600, 1800}, {"x&y=z", "符号", 600, 3600}, {"../x", "路径", 3600, 7200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ZhiboModelPtr ch = channel(tab->zaduArray, c.id);
        EXPECT_EQ(ch->livingTitle, c.title);
        EXPECT_EQ(ch->livingNowDuration, c.elapsed);
        EXPECT_EQ(ch->livingTotalDuration, c.total);
    }
    // The live stills' addresses hold the id as one path segment.
    const std::string stamp = "?livingrnd=2026-12-13_11:10:00_+0000";
    EXPECT_EQ(tab->autoImgUrl(*tab->zaduArray[0]), m_sim.Url("/img/autoimg/a%2Bb_01.png") + stamp);
    EXPECT_EQ(tab->autoImgUrl(*tab->zaduArray[1]), m_sim.Url("/img/autoimg/x%26y%3Dz_01.png") + stamp);
    EXPECT_EQ(tab->autoImgUrl(*tab->zaduArray[2]), m_sim.Url("/img/autoimg/..%2Fx_01.png") + stamp);
}

TEST_F(LiveTabTest, LettersAndTheLetterFilter)
{
    ZhiboViewController* tab = openLiveTab();
    LetterView* strip = tab->letterView();
    EXPECT_TRUE(strip->isHidden());
    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    run(0.3);
    settle();
    ASSERT_EQ(ids(tab->weishiArray), kWeishiIds);
    EXPECT_FALSE(strip->isHidden());
    // The tab keeps its letters in the order the channels bring them, while the strip shows them
    // sorted behind "全". Positions on the strip are therefore 0 "全", 1 "G", 2 "H" and 3 "S".
    EXPECT_EQ(tab->weishiLetterArray, (std::vector<std::string>{"S", "H", "G"})) << "first seen; none for no letter";
    EXPECT_EQ(tab->letterArray, (std::vector<std::string>{"全", "G", "H", "S"}));
    ASSERT_NE(strip->viewWithTag(LetterView::kFirstLetterTag + 3), nullptr);

    // A finger on the strip's letters: G, then 全部, then H.
    auto press = [&](int i) {
        ui::View* label = strip->viewWithTag(LetterView::kFirstLetterTag + i);
        ui::Point p = windowFrame(*label).center();
        int id = m_window->touchDown(p);
        EXPECT_GE(id, 0);
        m_window->touchUp(id, p);
        run(0.01);
    };
    press(1);
    EXPECT_TRUE(tab->weishiIsFilter);
    EXPECT_EQ(ids(tab->rowSource(1)), (std::vector<std::string>{"guangdong"}));
    EXPECT_EQ(tab->tableView(1)->numberOfRows(0), 1);
    press(0);
    // Position 0 does not switch the filter off: it fills the filter list with all the channels
    // and leaves the flag set, so the rows still come from the filter list.
    EXPECT_EQ(ids(tab->weishiFilterArray), kWeishiIds) << "every channel, as a filter list";
    EXPECT_TRUE(tab->weishiIsFilter);
    // Position 3 is "S", which two channels share; they keep their order from the full list.
    press(3);
    EXPECT_EQ(ids(tab->rowSource(1)), (std::vector<std::string>{"shandong", "sichuan"}));
    EXPECT_EQ(tab->tableView(1)->visibleCells().size(), 2u);

    // A position the strip does not show changes nothing.
    tab->letterIndexUpdating(4);
    tab->letterIndexUpdating(-1);
    EXPECT_EQ(ids(tab->rowSource(1)), (std::vector<std::string>{"shandong", "sichuan"}));

    // Asking the list again ends the filter.
    tab->refreshViewBeginRefreshing(*tab->refreshHeader(1));
    // Checked before settling: the filter ends when the list is asked for, not when the reply
    // comes.
    EXPECT_FALSE(tab->weishiIsFilter);
    settle();
    EXPECT_EQ(tab->tableView(1)->numberOfRows(0), 5);

    // The local tab: a press while its list is empty changes nothing.
    ASSERT_TRUE(m_sim.Fault(kDifangPath, "delay", 500, 3000, 2));
    ASSERT_TRUE(tapOn(*tab->tabButton(2)));
    run(0.3);
    ASSERT_TRUE(tab->difangArray.empty());
    // Position 0 is valid on any strip, so what makes this press do nothing is the empty list and
    // not a bad index.
    tab->letterIndexUpdating(0);
    EXPECT_FALSE(tab->difangIsFilter);
    settle();
    EXPECT_EQ(tab->difangLetterArray, (std::vector<std::string>{"B", "S", "T"}));
    EXPECT_EQ(tab->letterArray, (std::vector<std::string>{"全", "B", "S", "T"}));

    // Tab 0: the one entry; a press only reloads.
    ASSERT_TRUE(tapOn(*tab->tabButton(0)));
    run(0.3);
    // The letters belong to the tab on show, so going back must drop the local tab's B, S and T.
    EXPECT_EQ(tab->letterArray, std::vector<std::string>{"全"});
    EXPECT_TRUE(strip->isHidden());
}

// The indicator is shared by all screens, so a reply may hide it only if this tab put it up. The
// first half checks that the tab removes its own, the second that it leaves another screen's.
TEST_F(LiveTabTest, RepliesTakeDownOnlyTheIndicatorThisScreenShowed)
{
    ZhiboViewController* tab = openLiveTab();
    // The tab's own indicator: up while its list loads, down with the reply.
    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    // Checked straight after the tap, before any time passes, as the reply could already have
    // taken it down.
    EXPECT_TRUE(LoadingView::isShowing());
    run(0.3);
    settle();
    EXPECT_FALSE(LoadingView::isShowing());

    // Another screen's indicator while the tab refreshes behind it.
    ASSERT_TRUE(tapOn(*m_frame->buttons()[3]));
    settle();
    LoadingView::showLoading("另一个页面");
    size_t before = requestCount("/json/zhibo/weishi.json");
    // Tab 1 is still the current tab behind the other screen, so after the interval it is the
    // satellite list that is asked for.
    run(60);
    settle();
    EXPECT_EQ(requestCount("/json/zhibo/weishi.json"), before + 1);
    EXPECT_TRUE(LoadingView::isShowing()) << "the refresh's replies leave it";
    // The text is checked as well, since a refresh that put up its own indicator over this one
    // would still leave one showing.
    EXPECT_EQ(LoadingView::textLabel()->text(), "另一个页面");
}

// Hands replies straight to requestDidReturn(). A lookup's tag is the channel's id, the list type
// and the position joined by "+", so "CCTV1+0+0" is the first channel of tab 0.
TEST_F(LiveTabTest, RepliesWithoutAKnownTagAndFailedLookups)
{
    ASSERT_TRUE(nowPlaying("cctv1", programme("cctv1", "新闻联播", "19:00:00", "19:30:00")));
    ZhiboViewController* tab = openLiveTab();
    ZhiboModelPtr cctv1 = channel(tab->zaduArray, "CCTV1");
    ASSERT_EQ(cctv1->livingTitle, "新闻联播");
    ui::TableView& table = *tab->tableView(0);
    ASSERT_EQ(table.visibleCells().size(), 5u);

    // A channel removed behind the table's back shows until a reload.
    std::vector<ZhiboModelPtr> all = tab->zaduArray;
    // Makes a reload visible: the data now has four channels while the table still shows five
    // cells. Five cells later on mean no reload, four mean one took place.
    tab->zaduArray.pop_back();
    tab->requestDidReturn("unknown", "{}", fnd::Json::object());
    EXPECT_EQ(table.visibleCells().size(), 5u) << "an unknown tag without \"+\" is dropped without a reload";

    // A failed lookup: paging comes back, values stay, no reload.
    tab->containerView()->setPagingEnabled(false);
    // An empty body with a null Json stands for a request that failed.
    tab->requestDidReturn("CCTV1+0+0", "", fnd::Json());
    EXPECT_TRUE(tab->containerView()->isPagingEnabled());
    EXPECT_EQ(cctv1->livingTitle, "新闻联播");
    EXPECT_EQ(cctv1->livingNowDuration, 600);
    EXPECT_EQ(table.visibleCells().size(), 5u);

    // A reply naming another list type or a position past the list.
    tab->requestDidReturn("CCTV1+3+0", "{}", *fnd::Json::parse(programme("cctv1", "x", "19:00:00", "19:20:00")));
    tab->requestDidReturn("CCTV1+0+9", "{}", *fnd::Json::parse(programme("cctv1", "x", "19:00:00", "19:20:00")));
    EXPECT_EQ(cctv1->livingTitle, "新闻联播");
    EXPECT_EQ(table.visibleCells().size(), 4u) << "a now-playing reply reloads the current table";
    tab->zaduArray = all;
}
