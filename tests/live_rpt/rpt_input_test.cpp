// What the beacon takes in: the "SetGSInfor:" syntax, values that must not
// change the request's shape, over-long values, the sampling rule, play
// events for the wrong play, the ids; and collectors that drop a kept
// connection or never answer.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>
#include <atomic>
#include <thread>

#include "CQMsg.h"
#include "RptBeaconFixture.h"

using namespace rpttest;

namespace {

const std::string kInputAddr = "http://127.0.0.1:8080/live/in1";

// The head lines of a request (after the request line).
std::vector<std::string> HeadLines(const std::string& req)
{
    std::vector<std::string> out;
    size_t at = req.find("\r\n");
    while (at != std::string::npos) {
        size_t next = req.find("\r\n", at + 2);
        if (next == std::string::npos || next == at + 2)
            break;
        out.push_back(req.substr(at + 2, next - at - 2));
        at = next;
    }
    return out;
}

// A request line with nothing but printable bytes and no space but the two
// around the target.
bool CleanRequestLine(const std::string& req)
{
    size_t eol = req.find("\r\n");
    if (eol == std::string::npos)
        return false;
    std::string line = req.substr(0, eol);
    int spaces = 0;
    for (unsigned char c : line) {
        if (c < 0x21 && c != ' ')
            return false;
        if (c == ' ')
            ++spaces;
        if (c >= 0x7f)
            return false;
    }
    return spaces == 2 && line.compare(0, 12, "GET /gs.gif?") == 0 && line.size() > 9 &&
           line.compare(line.size() - 9, 9, " HTTP/1.1") == 0;
}

} // namespace

TEST_F(RptBeaconTest, TextSyntaxIsCheckedPairByPair)
{
    struct Case {
        std::string text;
        int result;
        std::string ch; // ch afterwards
    };
    const std::string longKey(32, 'k');
    const Case cases[] = {
        {"SetGSInfor:ch=abc", 1, "abc"},
        {"SetGSInfor:&ch=abc", 1, "abc"},
        {"SetGSInfor:ch=abc&", 1, "abc"},
        {"SetGSInfor:", 1, "default"},
        {"SetGSInfor:ch=abc&xyz", 0, "abc"}, // the first pair stays applied
        {"SetGSInfor:ch=abc&=x", 0, "abc"},
        {"SetGSInfor:ch=abc&fo=", 0, "abc"}, // '=' ends the text
        {"SetGSInfor:x&ch=abc", 0, "default"},
        {"SetGSInfor:ch=", 0, "default"},
        {"SetGSInfor:&&ch=abc", 0, "default"},
        {"setgsinfor:ch=abc", 0, "default"},
        {"GetBufferState:ch=abc", 0, "default"},
        {"SetGSInfo", 0, "default"},
        {"SetGSInfor:ch=a=b", 1, "a%3Db"},
        {"SetGSInfor:ch=&fo=x", 1, ""},
        {"SetGSInfor:unknown=1&vd=zz&ch=z", 1, "z"},
        {"SetGSInfor:" + longKey + "=1&ch=q", 1, "q"},
        {"SetGSInfor:ch=" + std::string(1024, 'x'), 1, "default"},
        {"SetGSInfor:ch=" + std::string(1023, 'x') + "&fo=1", 1, std::string(31, 'x')},
        {std::string("SetGSInfor:ch=ab\0&fo=zz", 23), 1, "ab"},
    };
    for (const Case& c : cases) {
        auto b = Make();
        EXPECT_EQ(b->SetGsInfoStr(c.text.data(), (int)c.text.size()), c.result) << c.text.substr(0, 60);
        std::string r = Pack(*b);
        EXPECT_EQ(ValueOf(r, "ch"), c.ch) << c.text.substr(0, 60);
        EXPECT_EQ(ValueOf(r, "vd"), "") << c.text.substr(0, 60);
        EXPECT_EQ(KeysOf(r), ReportKeys()) << c.text.substr(0, 60);
    }
}

TEST_F(RptBeaconTest, NoValueCanEndTheRequestLineOrAddKeysOrHeaders)
{
    // Settings and the geo service are outside input too.
    QaxSettings::Set("report_vp", "a&b=c d");
    QaxSettings::Set("geo_port", std::to_string(m_col->Port()).c_str());
    m_col->SetBody("/geoservice/g.aspx", "38-13-10-61"); // "&\r\n="
    auto b = Make();
    ASSERT_TRUE(WaitFor([&] {
        char ge[32];
        b->GetGeo(ge);
        return std::string(ge) == "&\r\n=";
    }));
    const std::string evil = "x\r\nX-Evil: 1 =y%z\t";
    std::string text = "SetGSInfor:";
    for (const char* key : {"gsve", "vp", "sp", "gscm", "ac", "e", "on", "n", "cdn", "ch", "fo", "pf", "os", "bs",
                            "t", "tg", "pu", "wch", "ed", "u"})
        text += std::string(key) + "=" + evil + "~" + evil + "~&";
    text += "cookie=a\r\nX-Evil: 1&Referer=b\nX-Evil: 2";
    ASSERT_EQ(SetText(*b, text), 1);
    Begin(*b, kInputAddr);
    ASSERT_EQ(SetText(*b, text), 1);
    m_ctl.Advance(5000);
    ASSERT_TRUE(TickUntil(*b, 2));

    std::string r = Last();
    EXPECT_TRUE(CleanRequestLine(r)) << r;
    EXPECT_EQ(KeysOf(r), ReportKeys()) << r;
    // The start's report went out with the setting (the key vp came later).
    EXPECT_EQ(ValueOf(m_col->Requests()[0], "vp"), "a%26b%3Dc%20d");
    EXPECT_EQ(KeysOf(m_col->Requests()[0]), ReportKeys());
    EXPECT_EQ(ValueOf(r, "ge"), "%26%0D%0A%3D");
    EXPECT_EQ(ValueOf(r, "ch"), "x%0D%0AX-Evil%3A%201%20%3Dy%25z"); // cut to its field
    EXPECT_EQ(r.find("X-Evil:"), std::string::npos) << r;
    std::vector<std::string> head = HeadLines(r);
    std::vector<std::string> names;
    for (const std::string& h : head)
        names.push_back(h.substr(0, h.find(':')));
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "User-Agent", "Host", "Connection"}));
    EXPECT_EQ(r.substr(r.size() - 4), "\r\n\r\n");
}

TEST_F(RptBeaconTest, LongValuesAreCutSoThatTheRequestFitsItsBuffer)
{
    auto b = Make();
    Begin(*b, kInputAddr);
    const std::string hashes(1023, '#'); // each byte becomes three
    std::string text = "SetGSInfor:";
    for (const char* key : {"gsve", "vp", "sp", "gscm", "ac", "e", "on", "n", "cdn", "ch", "fo", "pf", "os", "bs",
                            "t", "tg", "pu", "u"})
        text += std::string(key) + "=" + hashes + "&";
    std::string list;
    for (int i = 0; i < 30; ++i)
        list += std::string(32, '#') + "~";
    text += "wch=" + list.substr(0, 1000) + "&ed=" + list.substr(0, 1000) + "&";
    text += "cookie=" + std::string(1023, 'c') + "&Referer=" + std::string(1023, 'r') + "&af=1e300";
    ASSERT_EQ(SetText(*b, text), 1);
    m_ctl.Advance(5000);
    ASSERT_TRUE(TickUntil(*b, 2));

    std::string r = Last();
    EXPECT_LE(r.size(), (size_t)CRptInfo::REQ_BUF_SIZE - 1);
    EXPECT_TRUE(CleanRequestLine(r)) << r.substr(0, 200);
    EXPECT_EQ(KeysOf(r), ReportKeys());
    EXPECT_EQ(r.substr(r.size() - 4), "\r\n\r\n");
    // Escapes are never split.
    for (const auto& [k, v] : QueryPairs(r))
        EXPECT_TRUE(std::regex_match(v, std::regex("([^%]|%[0-9A-F]{2})*"))) << k << "=" << v.substr(0, 40);
    EXPECT_EQ(ValueOf(r, "af"), "1000000000000.00");
    // The same text built again fits too, head lines whole.
    for (const std::string& h : HeadLines(r))
        EXPECT_NE(h.find(": "), std::string::npos) << h.substr(0, 40);
}

TEST_F(RptBeaconTest, SampleRateKeyTurnsReportingOffForGood)
{
    struct Case {
        const char* sr;
        int rand;
        bool sampled;
        const char* printed;
    };
    const Case cases[] = {
        {"0.25", 250, true, "0.250"}, {"0.25", 1250, true, "0.250"}, {"0.25", 251, false, nullptr},
        {"0.25", 999, false, nullptr}, {"1", 999, true, "1.000"},     {"3", 999, true, "1.000"},
        {"0", 0, false, nullptr},      {"-1", 0, false, nullptr},  {"abc", 999, true, "1.000"},
        {"0.5x", 999, true, "1.000"},
    };
    for (const Case& c : cases) {
        m_ctl.fixedRand = true;
        m_ctl.rand = c.rand;
        auto b = Make();
        Begin(*b, kInputAddr);
        ASSERT_EQ(SetText(*b, std::string("SetGSInfor:sr=") + c.sr), 1);
        EXPECT_EQ(b->IsSampled(), c.sampled) << c.sr << " " << c.rand;
        if (c.sampled) {
            EXPECT_TRUE(b->IsPlaying());
            EXPECT_EQ(ValueOf(Pack(*b), "sr"), c.printed) << c.sr;
            continue;
        }
        // The play ends at once and no later play is reported.
        EXPECT_FALSE(b->IsPlaying()) << c.sr;
        size_t n = m_col->Count();
        ASSERT_EQ(SetText(*b, "SetGSInfor:sr=1&state=http://127.0.0.1/other+beginload"), 1);
        EXPECT_FALSE(b->IsSampled());
        ASSERT_TRUE(WaitFor([&] {
            b->OnTimer(CRptInfo::TIMER_REPORT);
            return !b->IsPlaying();
        }));
        ASSERT_EQ(SetText(*b, "SetGSInfor:state=http://127.0.0.1/other+end"), 1);
        EXPECT_EQ(m_col->Count(), n) << c.sr;
    }
    m_ctl.fixedRand = false;
}

TEST_F(RptBeaconTest, SampleRateOfAQuarterLeavesAboutOneClientInFourReporting)
{
    // Real random numbers: 200 beacons, about 150 turned off (a band of
    // more than six standard deviations either way).
    QaxNet::CQMsg keepsTheLoop; // not started and stopped with every beacon
    int off = 0;
    for (int i = 0; i < 200; ++i) {
        CRptInfo b;
        ASSERT_EQ(SetText(b, "SetGSInfor:sr=0.25"), 1);
        off += b.IsSampled() ? 0 : 1;
    }
    EXPECT_GE(off, 110);
    EXPECT_LE(off, 188);
}

TEST_F(RptBeaconTest, PlayEventsCountOnlyForTheCurrentPlay)
{
    auto b = Make();
    Begin(*b, kInputAddr);
    m_ctl.Advance(3000);
    EndLoad(*b, kInputAddr);
    char v0[33], p0[32];
    b->GetIds(v0, p0);
    const std::string other = "http://127.0.0.1:8080/live/in2";
    size_t n = m_col->Count();
    for (const char* ev : {"bufwait", "pause", "endload", "end", "bufend", "play"})
        ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + other + "+" + ev), 1);
    // Too long to be an event: the whole value over 63, the address over 32.
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kInputAddr + "+bufwait" + std::string(40, 'x')), 1);
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kInputAddr + "/xyz+bufwait"), 1);
    // The current play begun again is the same play.
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kInputAddr + "+beginload"), 1);
    m_ctl.Advance(2000);
    std::string r = Pack(*b);
    EXPECT_EQ(ValueOf(r, "s"), "0");
    EXPECT_EQ(ValueOf(r, "pt"), "2");
    EXPECT_EQ(ValueOf(r, "f"), "0");
    EXPECT_TRUE(b->IsPlaying());
    char v1[33], p1[32];
    b->GetIds(v1, p1);
    EXPECT_STREQ(p1, p0);
    ASSERT_TRUE(Settle(*b));
    EXPECT_EQ(m_col->Count(), n);

    // "+end" of the current play: a report, and at once no play.
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kInputAddr + "+end"), 1);
    ASSERT_TRUE(m_col->WaitCount(n + 1));
    EXPECT_EQ(ValueOf(Last(), "pt"), "2");
    EXPECT_FALSE(b->IsPlaying());
    b->GetIds(v1, p1);
    EXPECT_STREQ(p1, "");
}

TEST_F(RptBeaconTest, VisitorIdSurvivesPlaysAndEveryPlayGetsANewId)
{
    const std::regex idForm("[0-9]{9,11}[0-9a-z]{8}");
    auto b = Make();
    char v[33], p[32];
    b->GetIds(v, p);
    EXPECT_STREQ(v, ""); // until setpath or the first play
    std::vector<std::string> plays;
    for (int i = 0; i < 3; ++i) {
        Begin(*b, kInputAddr + std::to_string(i));
        char vi[33], pi[32];
        b->GetIds(vi, pi);
        EXPECT_TRUE(std::regex_match(std::string(vi), idForm)) << vi;
        EXPECT_TRUE(std::regex_match(std::string(pi), idForm)) << pi;
        if (i == 0)
            memcpy(v, vi, sizeof(v));
        EXPECT_STREQ(vi, v);
        for (const std::string& earlier : plays)
            EXPECT_NE(earlier, pi);
        plays.push_back(pi);
        EXPECT_EQ(ValueOf(Last(), "p"), pi);
        EXPECT_EQ(ValueOf(Last(), "v"), vi);
    }
    // A path given once the id exists leaves it.
    ASSERT_EQ(SetText(*b, "SetGSInfor:setpath=/somewhere"), 1);
    char v2[33], p2[32];
    b->GetIds(v2, p2);
    EXPECT_STREQ(v2, v);
}

TEST_F(RptBeaconTest, ACollectorThatDropsTheKeptConnectionStillGetsEveryReport)
{
    // Each connection is answered once, then closed when its next request
    // comes, as a collector's idle time-out would.
    m_col->SetMode(CRptTestCollector::Mode::DropSecond);
    auto b = Make();
    Begin(*b, kInputAddr);
    m_ctl.Advance(12000);
    EndLoad(*b, kInputAddr);
    m_ctl.Advance(3000);
    ASSERT_TRUE(TickUntil(*b, 3));
    m_ctl.Advance(10000);
    ASSERT_TRUE(TickUntil(*b, 4));
    auto got = m_col->Requests();
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(ValueOf(got[i], "sn"), std::to_string(i + 1));
    EXPECT_GE(m_col->Dropped(), 1u);
}

TEST_F(RptBeaconTest, ACollectorThatNeverAnswersBlocksNothing)
{
    m_col->SetMode(CRptTestCollector::Mode::Silent);
    auto b = Make();
    Begin(*b, kInputAddr);
    // The report of the start waits for an answer that never comes; the
    // next tick's report still goes out.
    m_ctl.Advance(5000);
    ASSERT_TRUE(TickUntil(*b, 2));
    m_ctl.Advance(5000);
    ASSERT_TRUE(TickUntil(*b, 3));
    // The application's texts are taken meanwhile, and the end of the play
    // is reported too.
    m_ctl.Advance(2000);
    EndLoad(*b, kInputAddr);
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kInputAddr + "+end"), 1);
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_TRUE(m_col->WaitCount(5));
    // A collector that answers again gets the next play's reports.
    m_col->SetMode(CRptTestCollector::Mode::Answer);
    Begin(*b, kInputAddr + "x");
    b.reset(); // stops within its bounded waits
}

TEST_F(RptBeaconTest, ATickThatMeetsAReportUnderWayGoesOutWhenThatReportEnds)
{
    auto b = Make();
    Begin(*b, kInputAddr);
    // The next report waits on a worker for an answer that never comes.
    m_col->SetMode(CRptTestCollector::Mode::Silent);
    m_ctl.Advance(5000);
    std::thread slow([&] { b->OnTimer(CRptInfo::TIMER_REPORT); });
    ASSERT_TRUE(m_col->WaitCount(2));
    // A tick while it waits finds it under way. The timer itself calls in
    // only every 50 minutes here, so only the retry after the slow report
    // ends can bring the third report.
    m_ctl.Advance(5000);
    b->OnTimer(CRptInfo::TIMER_REPORT);
    slow.join();
    EXPECT_TRUE(m_col->WaitCount(3, 20000)) << "the tick that met a report under way was lost";
    b.reset();
}

// The application's texts hand reports to the beacon and return: a text
// that ends loading or a play never waits for the collector (a silent one
// here, each report waited for up to two minutes), and the reports go out
// in the order of the texts, each as the play was when its text came.
TEST_F(RptBeaconTest, TextsNeverWaitForTheCollectorAndTheirReportsGoOutInOrder)
{
    m_ctl.answerWaitMs = 120000;
    m_col->SetMode(CRptTestCollector::Mode::Silent);
    auto b = Make();
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kInputAddr + "+beginload"), 1);
    ASSERT_TRUE(m_col->WaitCount(1)) << "the start's report, never answered";
    std::atomic<int> returned{0};
    std::thread app([&] {
        m_ctl.Advance(4000);
        SetText(*b, "SetGSInfor:state=" + kInputAddr + "+endload");
        SetText(*b, "SetGSInfor:state=" + kInputAddr + "+end");
        SetText(*b, "SetGSInfor:state=" + kInputAddr + "2+beginload&code=500");
        returned = 1;
    });
    EXPECT_TRUE(WaitFor([&] { return returned.load() == 1; })) << "a text waited for the collector";
    EXPECT_FALSE(b->IsPlaying()) << "the code ended the second play";
    b.reset(); // ends the waits
    app.join();

    // Answered, the texts' reports arrive one after the other.
    m_col->SetMode(CRptTestCollector::Mode::Answer);
    size_t n = m_col->Count();
    b = Make();
    Begin(*b, kInputAddr);
    m_ctl.Advance(4000);
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kInputAddr + "+endload"), 1);
    m_ctl.Advance(2000);
    ASSERT_EQ(SetText(*b, "SetGSInfor:ed=ab-cd~x-y~zz&code=502"), 1);
    EXPECT_FALSE(b->IsPlaying());
    ASSERT_TRUE(Settle(*b));
    std::vector<std::string> got = m_col->Requests();
    ASSERT_EQ(got.size(), n + 3);
    EXPECT_EQ(ValueOf(got[n], "f"), "1") << "the start";
    EXPECT_EQ(ValueOf(got[n + 1], "f"), "0") << "end of loading";
    EXPECT_EQ(ValueOf(got[n + 1], "l"), "4000");
    EXPECT_EQ(ValueOf(got[n + 1], "ed"), "-~-~-~-~-~-~");
    EXPECT_EQ(ValueOf(got[n + 2], "ed"), "ab-cd~x503y~") << "the code's report, as the play ended";
    EXPECT_EQ(ValueOf(got[n + 2], "pt"), "2");
    for (size_t i = n + 1; i < got.size(); i++)
        EXPECT_EQ(std::stoi(ValueOf(got[i], "sn")), std::stoi(ValueOf(got[i - 1], "sn")) + 1);
}
