// The beacon's reports of a play: the request text byte for byte, the
// schedule of a 12-s load, the stall, pause and fluency figures, the recent
// figures of the last five minutes, and the code rule on ed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CQaxMd5.h"
#include "RptBeaconFixture.h"

using namespace rpttest;

namespace {

// The address holds ':' and '/', so the encoded form expected in vd shows both being escaped:
// "://" turns into "%3A%2F%2F".
const std::string kAddr = "http://127.0.0.1:8080/live/ch1";
const std::string kAddrEnc = "http%3A%2F%2F127.0.0.1%3A8080%2Flive%2Fch1";

// Turns each of the 16 digest bytes into two lower-case digits, high half first, so 0x0a gives
// "0a". The 32 characters plus the closing null fill the char[33] that GetIds gets for v.
std::string Md5Hex(const std::string& s)
{
    CQaxMd5 md5;
    md5.Init();
    md5.Append((const unsigned char*)s.data(), (int)s.size());
    unsigned char d[16];
    md5.Finish(d);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// The '+' divides the address from the event. An event counts only if its address is that of the
// current play, so pass the address that Begin was given.
std::string Ev(const std::string& addr, const char* event)
{
    return "SetGSInfor:state=" + addr + "+" + event;
}

using Events = std::vector<std::pair<uint64_t, const char*>>;

// A play of kAddr that loads for 12 s, then the events (ms after loading
// ended): the request text at ms `at` after loading ended.
class RptPlayTest : public RptBeaconTest {
protected:
    // Moves the test clock by differences, so events must be in ascending order and `at` no
    // earlier than the last of them: the times are unsigned, and a step back would wrap to a huge
    // advance. Events at 8000 and 12000 with `at` 13000 move it by 8000, 4000 and 1000; an empty
    // list moves it by `at` in one go.
    std::string PlayAndPack(CRptInfo& b, const Events& events, uint64_t at)
    {
        Begin(b, kAddr);
        // Stall and pause events while loading do nothing.
        EXPECT_EQ(SetText(b, Ev(kAddr, "bufwait")), 1);
        // Both texts still return 1. A stall or pause counted from here would show in the callers'
        // checks, as a higher s or a lower pt.
        EXPECT_EQ(SetText(b, Ev(kAddr, "pause")), 1);
        m_ctl.Advance(12000);
        EndLoad(b, kAddr);
        uint64_t t = 0;
        for (const auto& [when, ev] : events) {
            m_ctl.Advance(when - t);
            t = when;
            EXPECT_EQ(SetText(b, Ev(kAddr, ev)), 1);
        }
        m_ctl.Advance(at - t);
        return Pack(b);
    }
};

} // namespace

TEST_F(RptBeaconTest, FixedPlayIsReportedWithTheExactRequestText)
{
    auto b = Make();
    // The path must come before the first play: v is made from it here, and once an id exists a
    // later setpath leaves it alone.
    ASSERT_EQ(SetText(*b, "SetGSInfor:setpath=/var/mobile/Caches"), 1);
    Begin(*b, kAddr,
          "&ch=CCTV 1&n=News at 7&wch=live~news~hdtv&u=http://cdn.example/x/y.m3u8"
          "&Referer=http://ref.example/p&cookie=k=v");
    m_ctl.Advance(12000);
    // Pairs apply in order: the endload report goes out before r and cr are set.
    EndLoad(*b, kAddr, "&r=500&cr=500");
    EXPECT_EQ(ValueOf(Last(), "r"), "0");
    EXPECT_EQ(ValueOf(Last(), "l"), "12000");

    m_ctl.Advance(8000);
    ASSERT_EQ(SetText(*b, Ev(kAddr, "bufwait")), 1);
    // Reports 1 and 2 were the start and the end of loading. Waiting for the third before the
    // clock moves on makes the tick below number 4, the sn in the expected text.
    ASSERT_TRUE(m_col->WaitCount(3)) << "no change report after the stall began";
    m_ctl.Advance(4000);
    ASSERT_EQ(SetText(*b, Ev(kAddr, "bufend")), 1);
    m_ctl.Advance(1000);
    // The clock stands at 12 + 8 + 4 + 1 = 25 s, which is tick 5. Loading ended in tick 2, and the
    // third tick after it is a reported one.
    ASSERT_TRUE(TickUntil(*b, 4));

    char v[33], p[32];
    b->GetIds(v, p);
    EXPECT_EQ(std::string(v), Md5Hex("/var/mobile/Caches"));
    // Play time is 8 s before the stall and 1 s after it, hence pt=9 beside ss=4. The play id p
    // and the collector's port differ from run to run, so they are spliced in; v was checked
    // against the digest just above.
    const std::string expected =
        "GET /gs.gif?gsve=1.3.1.0&vp=qirosim-video-profile&sp=qirosim-site-profile&gscm=lvpl&sr=1.000&sn=4&v=" +
        std::string(v) + "&p=" + p +
        "&adc=0&ab=0&ba=-&l=12000&f=0&s=1&ss=4&fl=42&rs=1&rss=4&rf=42&b=1&tz=8&ge=-&vd=" + kAddrEnc +
        "&on=P2P_Client&n=News%20at%207&ch=CCTV%201&wch=live~news~hdtv&fo=default&tg=default&ed=-~-~-~-~-~-~"
        "&pc=1&cdn=P2P&pt=9&pf=TeskLive2Client&r=500!9~&cr=500&fr=0&af=0.00&ac=-&e=-&os=MAC_IOS&bs=default"
        "&t=default&u=http%3A%2F%2Fcdn.example&pu=default HTTP/1.1\r\n"
        "Accept: */*\r\n"
        "User-Agent: TeskLive2.0Client\r\n"
        "Referer: http://ref.example/p\r\n"
        "Host: 127.18.0.1:" +
        std::to_string(m_col->Port()) +
        "\r\n"
        "Connection: Keep-Alive\r\n"
        "Cookie: k=v\r\n"
        "\r\n";
    ASSERT_EQ(m_col->Count(), 4u);
    EXPECT_EQ(m_col->Requests()[3], expected);
    // The earlier reports must carry the same keys, although r, cr and the stall figures had not
    // been set when the first one went out.
    for (const std::string& r : m_col->Requests())
        EXPECT_EQ(KeysOf(r), ReportKeys()) << r;
}

TEST_F(RptBeaconTest, TwelveSecondLoadIsReportedOnTheScheduledTicks)
{
    auto b = Make();
    Begin(*b, kAddr); // t = 0
    // Begin has already brought the report of t = 0, so these two rounds add those of 5 s and 10
    // s.
    for (int i = 0; i < 2; ++i) {
        m_ctl.Advance(5000);
        ASSERT_TRUE(TickUntil(*b, m_col->Count() + 1));
    }
    m_ctl.Advance(2000);
    EndLoad(*b, kAddr); // t = 12 s
    // Brings the clock to 15 s, back on the 5-s grid, which counts from the start of the play and
    // not from the end of loading.
    m_ctl.Advance(3000);
    // Seconds after the start. Loading ended in tick 2, so the 1st tick after it is at (2 + 1) * 5
    // = 15 s, the 3rd at 25 s and the 39th at (2 + 39) * 5 = 205 s.
    const std::vector<int> due = {15, 25, 45, 85, 145, 205};
    for (int t = 15; t <= 210; t += 5) {
        bool isDue = false;
        for (int d : due)
            isDue = isDue || d == t;
        if (isDue) {
            ASSERT_TRUE(TickUntil(*b, m_col->Count() + 1)) << "t = " << t;
        } else {
            // Nothing is waited for here; a report sent on such a tick would upset the size and sn
            // checks below.
            b->OnTimer(CRptInfo::TIMER_REPORT);
        }
        m_ctl.Advance(5000);
    }

    // f, l, pt and sn of every report: loading at 0, 5 and 10 s, loaded at
    // 12 s, then the 1st, 3rd, 7th, 15th, 27th and 39th tick after it.
    struct Want {
        const char *f, *l, *pt;
    };
    // pt is the tick's time less the 12 s of loading, so the tick at 85 s gives 73. l stays at
    // 12000 once loading is over.
    const Want want[] = {{"1", "0", "0"},     {"1", "5000", "0"},  {"1", "10000", "0"},  {"0", "12000", "0"},
                         {"0", "12000", "3"}, {"0", "12000", "13"}, {"0", "12000", "33"}, {"0", "12000", "73"},
                         {"0", "12000", "133"}, {"0", "12000", "193"}};
    auto got = m_col->Requests();
    ASSERT_EQ(got.size(), sizeof(want) / sizeof(want[0]));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(ValueOf(got[i], "f"), want[i].f) << "report " << i + 1;
        EXPECT_EQ(ValueOf(got[i], "l"), want[i].l) << "report " << i + 1;
        EXPECT_EQ(ValueOf(got[i], "pt"), want[i].pt) << "report " << i + 1;
        EXPECT_EQ(ValueOf(got[i], "sn"), std::to_string(i + 1)) << "report " << i + 1;
    }
    // b stays 1 until the play time first passes 60 s.
    EXPECT_EQ(ValueOf(got[6], "b"), "1");
    // Report 7 went out at 45 s with pt 33 and report 8 at 85 s with pt 73, the first one past the
    // minute.
    EXPECT_EQ(ValueOf(got[7], "b"), "0");
}

TEST_F(RptBeaconTest, LoadingThatNeverEndsIsDroppedAfterSixtySeconds)
{
    struct Case {
        uint64_t after;
        bool reported;
    };
    // The two times lie on either side of the limit: at 59 s a tick still reports the load, at
    // 60.001 s it ends the play without a report.
    const Case cases[] = {{59000, true}, {60001, false}};
    for (const Case& c : cases) {
        auto b = Make();
        Begin(*b, kAddr);
        // Both cases share one collector, so reports are counted from here, after the start's own.
        size_t n = m_col->Count();
        m_ctl.Advance(c.after);
        if (c.reported) {
            ASSERT_TRUE(TickUntil(*b, n + 1));
            EXPECT_EQ(ValueOf(Last(), "f"), "1");
            EXPECT_EQ(ValueOf(Last(), "l"), std::to_string(c.after));
            EXPECT_TRUE(b->IsPlaying());
        } else {
            ASSERT_TRUE(WaitFor([&] {
                b->OnTimer(CRptInfo::TIMER_REPORT);
                return !b->IsPlaying();
            }));
            EXPECT_EQ(m_col->Count(), n);
        }
    }
}

TEST_F(RptPlayTest, StallsPausesAndFluency)
{
    // Times are ms after loading ended (after a 12-s load).
    struct Case {
        const char* name;
        Events events;
        uint64_t at;
        const char *s, *ss, *pt, *fl;
    };
    // pt is `at` less all stalls and pauses: 13 - 4 = 9 in the first case, 20 - (1 + 2) = 17 with
    // two stalls. Every fl here fits 100 * pt / (pt + 4 * s + 2 * ss) with the fraction cut off:
    // 900 / (9 + 4 + 8) gives 42, 1700 / (17 + 8 + 6) gives 54.
    const Case cases[] = {
        {"a 4-s stall, then play", {{8000, "bufwait"}, {12000, "bufend"}}, 13000, "1", "4", "9", "42"},
        {"a stall still running counts", {{8000, "bufwait"}}, 11000, "1", "3", "8", "44"},
        {"two stalls", {{2000, "bufwait"}, {3000, "bufend"}, {6000, "bufwait"}, {8000, "bufend"}}, 20000, "2", "3",
         "17", "54"},
        {"a pause is no play time", {{5000, "pause"}, {15000, "play"}}, 20000, "0", "0", "10", "100"},
        {"a running pause", {{5000, "pause"}}, 9000, "0", "0", "5", "100"},
        {"a second pause while paused changes nothing",
         {{5000, "pause"}, {6000, "pause"}, {15000, "play"}, {16000, "play"}},
         20000, "0", "0", "10", "100"},
        {"bufend without a stall and bufwait during one are ignored",
         {{1000, "bufend"}, {2000, "bufwait"}, {3000, "bufwait"}, {4000, "bufend"}}, 10000, "1", "2", "8", "50"},
    };
    for (const Case& c : cases) {
        auto b = Make();
        std::string r = PlayAndPack(*b, c.events, c.at);
        EXPECT_EQ(ValueOf(r, "s"), c.s) << c.name;
        EXPECT_EQ(ValueOf(r, "ss"), c.ss) << c.name;
        EXPECT_EQ(ValueOf(r, "pt"), c.pt) << c.name;
        EXPECT_EQ(ValueOf(r, "fl"), c.fl) << c.name;
        // Within the first minute the recent figures are the play's own.
        EXPECT_EQ(ValueOf(r, "rs"), c.s) << c.name;
        EXPECT_EQ(ValueOf(r, "rss"), c.ss) << c.name;
        EXPECT_EQ(ValueOf(r, "rf"), c.fl) << c.name;
    }
}

TEST_F(RptPlayTest, RecentFiguresCoverTheLastFiveMinutesOfThisPlayOnly)
{
    struct Case {
        const char* name;
        bool stallInPreviousPlay; // a play that ended during a stall came first
        Events events;
        uint64_t at;
        const char *pt, *rs, *rss, *rf, *b;
    };
    // In the first case the window at 330 s opens at 30 s, so the stall of 10 to 14 s is out and
    // the one of 300 to 306 s gives rss 6; pt still loses both, 330 - 4 - 6 = 320. In the second
    // the stall has run for 310 s, but rss stops at 300.
    const Case cases[] = {
        {"a stall that ended over five minutes ago drops out",
         false,
         {{10000, "bufwait"}, {14000, "bufend"}, {300000, "bufwait"}, {306000, "bufend"}},
         330000, "320", "1", "6", "94", "0"},
        {"a running stall counts five minutes at most",
         false,
         {{310000, "bufwait"}},
         620000, "310", "1", "300", "33", "0"},
        {"the stall of the previous play is gone", true, {}, 301000, "301", "0", "0", "100", "0"},
        {"up to five minutes the whole play counts", false, {{10000, "bufwait"}, {14000, "bufend"}}, 304000, "300",
         "1", "4", "96", "0"},
    };
    for (const Case& c : cases) {
        auto b = Make();
        if (c.stallInPreviousPlay) {
            // The address must differ from kAddr, because a beginload for the current address goes
            // on with the same play.
            const std::string before = "http://127.0.0.1:8080/live/ch0";
            Begin(*b, before);
            m_ctl.Advance(1000);
            EndLoad(*b, before);
            // One stall over, one still running when the play is left.
            for (const char* ev : {"bufwait", "bufend", "bufwait"}) {
                m_ctl.Advance(1000);
                ASSERT_EQ(SetText(*b, Ev(before, ev)), 1);
            }
            // No "end" is sent: PlayAndPack begins kAddr while this stall is still running, so
            // starting the new play has to clear both the finished stall and the open one.
            m_ctl.Advance(1000);
        }
        std::string r = PlayAndPack(*b, c.events, c.at);
        EXPECT_EQ(ValueOf(r, "pt"), c.pt) << c.name;
        EXPECT_EQ(ValueOf(r, "rs"), c.rs) << c.name;
        EXPECT_EQ(ValueOf(r, "rss"), c.rss) << c.name;
        EXPECT_EQ(ValueOf(r, "rf"), c.rf) << c.name;
        EXPECT_EQ(ValueOf(r, "b"), c.b) << c.name;
    }
}

TEST_F(RptBeaconTest, StallsAndPausesAreReportedSoonButAtMostEveryFiveSeconds)
{
    auto b = Make();
    Begin(*b, kAddr);
    m_ctl.Advance(2000);
    EndLoad(*b, kAddr);
    m_ctl.Advance(1000);
    // The first stall arms the change timer, whose first call reports it.
    ASSERT_EQ(SetText(*b, Ev(kAddr, "bufwait")), 1);
    ASSERT_TRUE(m_col->WaitCount(3));
    EXPECT_EQ(ValueOf(Last(), "s"), "1");
    struct Step {
        uint64_t advance;
        const char* event; // null: none
        bool reported;     // by the change timer's call that follows
    };
    // Time since the last change report decides. The bufend waits through 1 and 4 s and goes out
    // at 5 s; the pause comes 2 s after that report and is held until the step at 1 + 1 + 4 = 6 s.
    const Step steps[] = {
        {1000, "bufend", false}, // less than 5 s after the last change report
        {3000, nullptr, false},
        {1000, nullptr, true},   // 5 s after it
        {1000, nullptr, false},  // nothing new
        {1000, "pause", false},
        {4000, "play", true},
    };
    for (const Step& st : steps) {
        m_ctl.Advance(st.advance);
        if (st.event) {
            ASSERT_EQ(SetText(*b, Ev(kAddr, st.event)), 1);
        }
        size_t n = m_col->Count();
        // The count is read straight after the call, so this relies on the report having reached
        // the collector by the time OnTimer returns.
        b->OnTimer(CRptInfo::TIMER_CHANGE);
        EXPECT_EQ(m_col->Count(), n + (st.reported ? 1 : 0)) << "after " << (st.event ? st.event : "nothing");
    }
    EXPECT_EQ(ValueOf(Last(), "ss"), "1");
    // Once the play is over the change timer sends nothing.
    ASSERT_EQ(SetText(*b, Ev(kAddr, "end")), 1);
    // Lets the report of the ended play arrive first, or it would be counted against the timer
    // call below.
    ASSERT_TRUE(Settle(*b));
    size_t n = m_col->Count();
    // Changes a figure, so that the timer call has something new to report if it ignored that the
    // play is over.
    ASSERT_EQ(SetText(*b, "SetGSInfor:s=7"), 1);
    b->OnTimer(CRptInfo::TIMER_CHANGE);
    EXPECT_EQ(m_col->Count(), n);
}

TEST_F(RptBeaconTest, ErrorCodesMarkEdAndEndThePlayWithAReport)
{
    struct Case {
        const char* code;
        const char* ed; // set first; null keeps the default
        const char* wantEd;
        bool ends;
    };
    // Each code that ends the play writes 503, whether it was 500, 502 or 0. The mark replaces the
    // last '-' after any text behind the final '~' is dropped: "ab-cd~x-y~zz" loses "zz", then
    // "x-y" becomes "x503y".
    const Case cases[] = {
        {"500", nullptr, "-~-~-~-~-~503~", true},
        {"502", "ab-cd~x-y~zz", "ab-cd~x503y~", true},
        {"500", "abc~def~gh", "abc~def~", true}, // no '-': ed stays
        {"0", nullptr, "-~-~-~-~-~503~", true},
        {"200", nullptr, "-~-~-~-~-~-~", false},
        {"404", nullptr, "-~-~-~-~-~-~", false},
    };
    // One beacon serves all the cases, so the "0" case, which expects the default ed again, also
    // shows that a new play resets what the case before it left.
    auto b = Make();
    int i = 0;
    for (const Case& c : cases) {
        // A new address for each case makes Begin start a new play even where the case before left
        // its play running.
        std::string addr = "http://127.0.0.1/live/e" + std::to_string(i++);
        Begin(*b, addr);
        if (c.ed) {
            ASSERT_EQ(SetText(*b, std::string("SetGSInfor:ed=") + c.ed), 1);
        }
        size_t n = m_col->Count();
        ASSERT_EQ(SetText(*b, std::string("SetGSInfor:code=") + c.code), 1);
        char ed[256];
        b->GetEd(ed, sizeof(ed));
        if (c.ends) {
            // The play is over at once; its report follows.
            EXPECT_FALSE(b->IsPlaying()) << c.code;
            ASSERT_TRUE(m_col->WaitCount(n + 1)) << c.code;
            EXPECT_EQ(ValueOf(Last(), "ed"), c.wantEd) << c.code;
        } else {
            // Gives an unwanted report time to arrive before the count is compared.
            ASSERT_TRUE(Settle(*b));
            EXPECT_EQ(m_col->Count(), n) << c.code;
            EXPECT_STREQ(ed, c.wantEd) << c.code;
            EXPECT_TRUE(b->IsPlaying()) << c.code;
        }
    }
    // Without a play a code sends nothing.
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=http://127.0.0.1/live/e5+end"), 1);
    // The last case, 404, left e5 playing, so it had to be ended first for the code below to meet
    // no play.
    EXPECT_FALSE(b->IsPlaying());
    ASSERT_TRUE(Settle(*b));
    size_t n = m_col->Count();
    ASSERT_EQ(SetText(*b, "SetGSInfor:code=500"), 1);
    ASSERT_TRUE(Settle(*b));
    EXPECT_EQ(m_col->Count(), n);
}
