// Live channels and the guide: the channel list's keys and visibility, and
// the guide's wall-clock dates in three zones across a daylight-saving week.
#include "RecordsTest.h"
#include "UITimer.h"
#include "foundation/RunLoop.h"

using fnd::Json;

namespace {

// Gathers the ids in list order, so that one comparison checks both which channels stay and the
// order they stand in.
std::vector<std::string> channelIds(const std::vector<ZhiboModelPtr>& list)
{
    std::vector<std::string> out;
    for (const auto& z : list)
        out.push_back(z->channelId);
    return out;
}

} // namespace

// The one channel left out is the one whose "isShow" is the text "0". The same zero as a number
// keeps its channel, so a looser test for zero in the parser would drop cctv5 and fail here.
TEST_F(LocalRecordsTest, ChannelListKeepsItsOrderAndHidesOnlyTheTextZero)
{
    auto list = ZhiboModel::parserZhiboModel(0, simDocument("/json/zhibo/list/weishi.json"));
    // cctv2 has "isShow" "0"; cctv5 the number 0; hunan none; a text item is skipped.
    EXPECT_EQ(channelIds(list), (std::vector<std::string>{"cctv1", "cctv5", "hunan", "dongfang"}));
    // An ASSERT leaves the test at once, which keeps list[0] to list[3] below within the list.
    ASSERT_EQ(list.size(), 4u);
    const ZhiboModel& c = *list[0];
    EXPECT_EQ(c.logoUrl, docUrl("/img/zhibo/cctv1-logo.png"));
    EXPECT_EQ(c.thumbUrl, docUrl("/img/zhibo/cctv1.jpg"));
    EXPECT_EQ(c.title, "CCTV-1 综合");
    EXPECT_EQ(c.p2pUrl, "cctv-qiro");
    EXPECT_EQ(c.shareUrl, docUrl("/web/zhibo/cctv1.html"));
    EXPECT_EQ(c.liveUrl, docUrl("/live/cctv1"));
    EXPECT_EQ(c.letter, "C");
    EXPECT_EQ(c.autoImg, "1");
    EXPECT_EQ(c.livingTitle, "");
    EXPECT_EQ(c.livingNowDuration, 0);
    // A missing key leaves its field empty.
    EXPECT_EQ(list[3]->p2pUrl, "");
    EXPECT_EQ(list[3]->autoImg, "");
    // list[1] is cctv5: the hidden cctv2 leaves no gap in the indexes.
    EXPECT_EQ(list[1]->p2pUrl, "qiro-unknown");
}

TEST_F(LocalRecordsTest, ChannelListsOfAnotherShapeGiveNoChannels)
{
    // The replies go wrong at successive depths: the root itself, "data", "items", and last the
    // items. The final reply has an array in the right place, but it holds a number, a null and a
    // text, and with no object among them the list comes out empty.
    const std::vector<Json> replies = {
        simDocument("/json/zhibo/list/items-object.json"),
        simDocument("/json/zhibo/list/data-text.json"),
        Json::object(),
        Json::array().push(Json::object()),
        Json("text"),
        Json(),
        Json::object().set("data", Json::object().set("items", "x")),
        Json::object().set("data", Json::object().set("items", Json::array().push(1).push(Json()).push("y"))),
    };
    // EXPECT lets the loop go on after a failure, and the dumped reply tells which shape gave
    // channels.
    for (const Json& r : replies)
        EXPECT_TRUE(ZhiboModel::parserZhiboModel(1, r).empty()) << r.dump();
}

namespace {

// The zone-dependent texts of one guide entry. The tables below fill it by position, so the field
// order counts: start as hour and minute, start day as eight digits, full start, full end.
struct GuideRow {
    std::string showSt, hideStrDate, stString, etString;
};

// Parses the document anew on each call and copies the texts the entries hold after parsing. The
// device zone must therefore be set before the call; changing it later would not alter rows
// already returned.
std::vector<GuideRow> guideRows(const std::string& document)
{
    std::vector<GuideRow> out;
    for (const auto& e : EPGModel::parserEPGModel(simDocument(document)))
        out.push_back({e->showSt, e->hideStrDate, e->stString, e->etString});
    return out;
}

// Checks one document in one zone, row by row. The ASSERTs here leave just this helper, so a
// failure in one zone doesn't keep the calling test from trying the next. The zone stays set on
// return.
void expectRows(const std::string& zone, const std::string& document, const std::vector<GuideRow>& want)
{
    ASSERT_TRUE(fnd::setDeviceTimeZone(zone));
    std::vector<GuideRow> got = guideRows(document);
    // Equal sizes keep want[i] in range in the loop below.
    ASSERT_EQ(got.size(), want.size()) << zone << " " << document;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].showSt, want[i].showSt) << zone << " " << document << " #" << i;
        EXPECT_EQ(got[i].hideStrDate, want[i].hideStrDate) << zone << " " << document << " #" << i;
        EXPECT_EQ(got[i].stString, want[i].stString) << zone << " " << document << " #" << i;
        EXPECT_EQ(got[i].etString, want[i].etString) << zone << " " << document << " #" << i;
    }
}

} // namespace

TEST_F(LocalRecordsTest, TheDayGuideReadsInTheDeviceZone)
{
    // Shanghai is UTC+8. The third row starts at second 1797130800, which is 03:00 UTC and so
    // 11:00 here. The entry without an end counts as second 0 and gets the same shift, which makes
    // its end 08:00 on 1 January 1970.
    expectRows("Asia/Shanghai", "/json/zhibo/epg.json",
               {
                   {"00:00", "20261213", "2026-12-13 00:00:00", "2026-12-13 01:20:00"},
                   {"09:05", "20261213", "2026-12-13 09:05:00", "2026-12-13 11:00:00"},
                   {"11:00", "20261213", "2026-12-13 11:00:00", "2026-12-13 12:00:00"}, // numeric texts
                   {"12:00", "20261213", "2026-12-13 12:00:00", "2026-12-13 14:00:00"},
                   {"14:00", "20261213", "2026-12-13 14:00:00", "2026-12-13 15:00:00"},
                   {"15:00", "20261213", "2026-12-13 15:00:00", "2026-12-13 21:00:00"},
                   {"21:00", "20261213", "2026-12-13 21:00:00", "1970-01-01 08:00:00"}, // no "et"
                   {"23:00", "20261213", "2026-12-13 23:00:00", "2026-12-14 00:30:00"}, // across midnight
               });
    // The same instants eight hours earlier. Midnight in Shanghai is 16:00 the day before, so the
    // first row's day changes along with its hour, and the missing end reads as plain second 0.
    expectRows("UTC", "/json/zhibo/epg.json",
               {
                   {"16:00", "20261212", "2026-12-12 16:00:00", "2026-12-12 17:20:00"},
                   {"01:05", "20261213", "2026-12-13 01:05:00", "2026-12-13 03:00:00"},
                   {"03:00", "20261213", "2026-12-13 03:00:00", "2026-12-13 04:00:00"},
                   {"04:00", "20261213", "2026-12-13 04:00:00", "2026-12-13 06:00:00"},
                   {"06:00", "20261213", "2026-12-13 06:00:00", "2026-12-13 07:00:00"},
                   {"07:00", "20261213", "2026-12-13 07:00:00", "2026-12-13 13:00:00"},
                   {"13:00", "20261213", "2026-12-13 13:00:00", "1970-01-01 00:00:00"},
                   {"15:00", "20261213", "2026-12-13 15:00:00", "2026-12-13 16:30:00"},
               });
    // In December New York is at UTC-5, thirteen hours behind Shanghai: 00:00 on the 13th becomes
    // 11:00 on the 12th. The missing end falls before 1970, at 19:00 on 31 December 1969, so
    // second 0 less the offset must still format as a date.
    expectRows("America/New_York", "/json/zhibo/epg.json",
               {
                   {"11:00", "20261212", "2026-12-12 11:00:00", "2026-12-12 12:20:00"},
                   {"20:05", "20261212", "2026-12-12 20:05:00", "2026-12-12 22:00:00"},
                   {"22:00", "20261212", "2026-12-12 22:00:00", "2026-12-12 23:00:00"},
                   {"23:00", "20261212", "2026-12-12 23:00:00", "2026-12-13 01:00:00"},
                   {"01:00", "20261213", "2026-12-13 01:00:00", "2026-12-13 02:00:00"},
                   {"02:00", "20261213", "2026-12-13 02:00:00", "2026-12-13 08:00:00"},
                   {"08:00", "20261213", "2026-12-13 08:00:00", "1969-12-31 19:00:00"},
                   {"10:00", "20261213", "2026-12-13 10:00:00", "2026-12-13 11:30:00"},
               });
}

// The offset has to be looked up for each instant, not once for a document or an entry. A start at
// 07:30 UTC reads 02:30 on 13 March and 03:30 on 14 March. The programme from 06:30 to 07:30 UTC
// takes UTC-5 for its start and UTC-4 for its end, so it reads 01:30 to 03:30.
TEST_F(LocalRecordsTest, AGuideWeekAcrossTheSpringChangeOfClocks)
{
    // New York moves from UTC-5 to UTC-4 at 2027-03-14 07:00 UTC; Shanghai
    // and UTC do not move.
    expectRows("America/New_York", "/json/zhibo/epg/dst-week.json",
               {
                   {"11:30", "20270302", "2027-03-02 11:30:00", "2027-03-02 12:30:00"},
                   {"02:30", "20270311", "2027-03-11 02:30:00", "2027-03-11 03:30:00"},
                   {"02:30", "20270313", "2027-03-13 02:30:00", "2027-03-13 03:30:00"},
                   {"01:30", "20270314", "2027-03-14 01:30:00", "2027-03-14 03:30:00"}, // one hour on air
                   {"03:30", "20270314", "2027-03-14 03:30:00", "2027-03-14 04:30:00"},
                   {"03:30", "20270315", "2027-03-15 03:30:00", "2027-03-15 04:30:00"},
                   {"03:30", "20270317", "2027-03-17 03:30:00", "2027-03-17 04:30:00"},
               });
    // With a constant eight hours the programme across the New York change is an ordinary hour,
    // 14:30 to 15:30.
    expectRows("Asia/Shanghai", "/json/zhibo/epg/dst-week.json",
               {
                   {"00:30", "20270303", "2027-03-03 00:30:00", "2027-03-03 01:30:00"},
                   {"15:30", "20270311", "2027-03-11 15:30:00", "2027-03-11 16:30:00"},
                   {"15:30", "20270313", "2027-03-13 15:30:00", "2027-03-13 16:30:00"},
                   {"14:30", "20270314", "2027-03-14 14:30:00", "2027-03-14 15:30:00"},
                   {"15:30", "20270314", "2027-03-14 15:30:00", "2027-03-14 16:30:00"},
                   {"15:30", "20270315", "2027-03-15 15:30:00", "2027-03-15 16:30:00"},
                   {"15:30", "20270317", "2027-03-17 15:30:00", "2027-03-17 16:30:00"},
               });
    // These rows are the unshifted instants, from which the other two tables can be worked out:
    // 06:30 on 14 March is 14:30 in Shanghai and 01:30 in New York.
    expectRows("UTC", "/json/zhibo/epg/dst-week.json",
               {
                   {"16:30", "20270302", "2027-03-02 16:30:00", "2027-03-02 17:30:00"},
                   {"07:30", "20270311", "2027-03-11 07:30:00", "2027-03-11 08:30:00"},
                   {"07:30", "20270313", "2027-03-13 07:30:00", "2027-03-13 08:30:00"},
                   {"06:30", "20270314", "2027-03-14 06:30:00", "2027-03-14 07:30:00"},
                   {"07:30", "20270314", "2027-03-14 07:30:00", "2027-03-14 08:30:00"},
                   {"07:30", "20270315", "2027-03-15 07:30:00", "2027-03-15 08:30:00"},
                   {"07:30", "20270317", "2027-03-17 07:30:00", "2027-03-17 08:30:00"},
               });
}

TEST_F(LocalRecordsTest, GuideEntriesKeepTheirTextsSecondsAndDates)
{
    // No zone is set in this test, yet the figures below need the device at UTC+8 while the parser
    // runs.
    auto guide = EPGModel::parserEPGModel(simDocument("/json/zhibo/epg.json"));
    ASSERT_EQ(guide.size(), 8u);
    const EPGModel& e = *guide[2];
    EXPECT_EQ(e.t, "News & Weather");
    EXPECT_EQ(e.c, "cctv1");
    // stlong and etlong stay the plain Unix seconds; st and et carry the zone shift. Since
    // date2String writes in UTC, a shifted date passed to it comes out as wall-clock time.
    EXPECT_EQ(e.stlong, 1797130800);
    EXPECT_EQ(e.etlong, 1797134400);
    // The wall-clock date is the instant shifted by UTC+8, in whole seconds.
    EXPECT_EQ(e.st.seconds, 1797130800.0 + 8 * 3600);
    EXPECT_EQ(e.et.seconds, 1797134400.0 + 8 * 3600);
    EXPECT_EQ(guide[6]->etlong, 0) << "no \"et\"";
    // 28800 seconds, the same moment as the "1970-01-01 08:00:00" in the Shanghai table.
    EXPECT_EQ(guide[6]->et.seconds, 8 * 3600.0);
}

TEST_F(LocalRecordsTest, GuidesOfAnotherShapeOrWithOddEntries)
{
    EXPECT_TRUE(EPGModel::parserEPGModel(simDocument("/json/zhibo/epg/member-text.json")).empty());
    EXPECT_TRUE(EPGModel::parserEPGModel(simDocument("/json/zhibo/epg/program-text.json")).empty());
    for (const Json& r : {Json::object(), Json::array().push(Json::object()), Json("x"), Json(),
                          Json::object().set("cctv1", Json::array())})
        EXPECT_TRUE(EPGModel::parserEPGModel(r).empty()) << r.dump();

    // Of two members the first by name, whatever its name.
    auto two = EPGModel::parserEPGModel(simDocument("/json/zhibo/epg/two-members.json"));
    // A single entry shows that the two members are not joined into one guide.
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0]->t, "零点档");
    EXPECT_EQ(two[0]->showSt, "00:00");
    EXPECT_EQ(two[0]->hideStrDate, "20261214");
    EXPECT_EQ(two[0]->stString, "2026-12-14 00:00:00");

    // Entries that are not objects are passed over; missing or absurd
    // times still give an entry.
    auto odd = EPGModel::parserEPGModel(simDocument("/json/zhibo/epg/odd-items.json"));
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_EQ(odd[0]->t, "时间未定");
    EXPECT_EQ(odd[0]->stString, "1970-01-01 08:00:00") << "1970 plus the device offset";
    EXPECT_EQ(odd[0]->showSt, "08:00");
    EXPECT_EQ(odd[0]->hideStrDate, "19700101");
    // 1797123900 is 01:05 UTC on 13 December 2026, hence the 09:05 below.
    EXPECT_EQ(odd[1]->stlong, 1797123900);
    EXPECT_EQ(odd[1]->etlong, 1797127500) << "a fraction is cut";
    EXPECT_EQ(odd[1]->showSt, "09:05");
    EXPECT_EQ(odd[2]->t, "超长时间");
}

TEST_F(LocalRecordsTest, DateTextsAreReadAndWrittenInUtc)
{
    // An empty optional marks a text that must be refused: a date without a time, a thirteenth
    // month, trailing characters, or nothing. Single digits are accepted but come back padded, as
    // "2027-3-3 0:30:0" does.
    struct Case {
        std::string text;
        std::optional<double> seconds;
        std::string written; // date2String of the result
    } cases[] = {
        {"2026-12-14 00:00:00", 1797206400, "2026-12-14 00:00:00"},
        {"1970-01-01 00:00:00", 0, "1970-01-01 00:00:00"},
        {"2027-3-3 0:30:0", 1804033800, "2027-03-03 00:30:00"},
        {"2027-03-14 02:30:00", 1804991400, "2027-03-14 02:30:00"}, // no gap in UTC
        {"2026-12-14", std::nullopt, ""},
        {"2026-13-01 00:00:00", std::nullopt, ""},
        {"2026-12-14 00:00:00 extra", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    // Away from UTC on purpose: if the device zone leaked in, the results would be four or five
    // hours off.
    ASSERT_TRUE(fnd::setDeviceTimeZone("America/New_York")) << "the device zone plays no part";
    for (const Case& c : cases) {
        std::optional<fnd::Date> d = EPGModel::string2Date(c.text);
        // Past this line both optionals are filled or both are empty, so testing d alone is enough
        // before *c.seconds is read.
        ASSERT_EQ(d.has_value(), c.seconds.has_value()) << c.text;
        if (d) {
            EXPECT_EQ(d->seconds, *c.seconds) << c.text;
            EXPECT_EQ(EPGModel::date2String(*d), c.written) << c.text;
        }
    }
}

TEST_F(LocalRecordsTest, AProgrammeIsOnAirFromItsStartToItsEndInclusive)
{
    // The dates are set by hand and the moment is passed in, so neither parser nor clock takes
    // part.
    EPGModel e;
    e.st = fnd::Date{1000};
    e.et = fnd::Date{2000};
    struct Case {
        double now;
        int status;
    } cases[] = {{999, kEPGNotStarted}, {1000, kEPGOnAir}, {1500, kEPGOnAir}, {2000, kEPGOnAir}, {2001, kEPGEnded}};
    // Seconds 1000 and 2000 both count as on air. For programmes that follow without a gap, the
    // shared second therefore belongs to both.
    for (const Case& c : cases)
        EXPECT_EQ(EPGModel::epgStatus(e, fnd::Date{c.now}), c.status) << c.now;
}

TEST_F(LocalRecordsTest, TheGuideIsJudgedAgainstTheServerClock)
{
    auto guide = EPGModel::parserEPGModel(simDocument("/json/zhibo/epg.json"));
    ASSERT_EQ(guide.size(), 8u);
    fnd::RunLoop& loop = fnd::RunLoop::main();
    ASSERT_TRUE(loop.isMainThread());
    UITimer::setNowDateFromHTPPResponse("Sun, 13 Dec 2026 06:45:00 GMT");
    // The virtual device clock stands at this same moment. Without this check, a header that was
    // not understood would fall back to that clock and give the same states.
    ASSERT_TRUE(UITimer::nowDate());
    // In the expected list 0 is on air, 1 ended and 2 not started. The seventh entry starts at
    // 21:00, still ahead, but has its end in 1970 and counts as ended: a past end outweighs a
    // future start.
    std::vector<int> states;
    for (const auto& e : guide)
        states.push_back(EPGModel::epgStatus(*e));
    // 14:45 in Shanghai: the 14:00 programme is on air; the one without an
    // end ended in 1970.
    EXPECT_EQ(states, (std::vector<int>{1, 1, 1, 1, 0, 2, 1, 2}));
    // The server time is shared state and would otherwise carry over into later tests.
    UITimer::reset();
}

TEST_F(LocalRecordsTest, WithTheServerClockUnsetTheDeviceClockJudges)
{
    // Clears a server time first, so that epgStatus without a moment has to turn to the device
    // clock.
    UITimer::reset();
    auto guide = EPGModel::parserEPGModel(simDocument("/json/zhibo/epg.json"));
    ASSERT_EQ(guide.size(), 8u);
    // The virtual clock stands at 2026-12-13 06:45 UTC.
    EXPECT_EQ(EPGModel::epgStatus(*guide[4]), kEPGOnAir);
    // The next entry starts at 15:00 in Shanghai, a quarter of an hour after the virtual clock's
    // 14:45.
    EXPECT_EQ(EPGModel::epgStatus(*guide[5]), kEPGNotStarted);
}
