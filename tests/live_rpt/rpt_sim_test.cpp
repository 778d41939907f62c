// The beacon against the simulator's collector (qiro-sim json) on loopback:
// reports arrive with their keys in order and the head the collector
// expects, the geo code and sampling rate come from the simulator's
// endpoints (and are fetched again when they failed), and a collector that
// never answers stalls neither the engine nor the next report.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "CQMsg.h"
#include "CRptInfo.h"
#include "RptTestUtil.h"
#include "SimJsonChild.h"

using namespace rpttest;
using qirotest::CSimJsonChild;

namespace {

const char* kSimIp = "127.18.1.1";
const std::string kAddr = "http://127.0.0.1:8080/live/sim1";

// Other work of the engine: an active object with a fast timer.
class CTickCounter : public QaxNet::CQMsg {
public:
    ~CTickCounter() override { UnRegMsgMap(); }
    void OnTimer(unsigned) override { ++m_nTicks; }
    std::atomic<int> m_nTicks{0};
};

class RptSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QaxSettings::Reset();
        m_sim = std::make_unique<CSimJsonChild>(QIRO_SIM_BIN, kSimIp);
        ASSERT_TRUE(m_sim->Ok());
        PointEndpoints(kSimIp, m_sim->Port(), m_sim->Port(), m_sim->Port());
    }

    // The logged requests of a path, as request texts for the key readers.
    std::vector<std::string> Reports(const std::string& path = "/gs.gif")
    {
        std::vector<std::string> out;
        for (const fnd::Json& e : m_sim->LogFor(path))
            out.push_back("GET " + path + "?" + e["query"].textValue() + " HTTP/1.1\r\n");
        return out;
    }

    bool WaitReports(size_t n, const std::string& path = "/gs.gif")
    {
        return WaitFor([&] { return Reports(path).size() >= n; });
    }

    // Calls the report timer at the test's time until the collector logged n.
    bool TickUntil(CRptInfo& b, size_t n)
    {
        return WaitFor([&] {
            b.OnTimer(CRptInfo::TIMER_REPORT);
            return Reports().size() >= n;
        });
    }

    bool Serve(const std::string& path, const std::string& body, int status = 200)
    {
        return m_sim->Route(path, status, {}, body, "text/plain");
    }

    stTestControl m_ctl;
    std::unique_ptr<CSimJsonChild> m_sim;
};

} // namespace

TEST_F(RptSimTest, ReportsArriveWithTheirKeysInOrder)
{
    ASSERT_TRUE(Serve("/geoservice/g.aspx", "72-75"));
    ASSERT_TRUE(Serve("/download/liveplayerda/appSR.txt", "1"));
    auto b = std::make_unique<CRptInfo>(m_ctl.Hooks());
    ASSERT_TRUE(WaitFor([&] {
        char ge[32];
        b->GetGeo(ge);
        return std::string(ge) == "HK" && b->GetSampleRate() == 1.0;
    }));
    ASSERT_EQ(SetText(*b, "SetGSInfor:setpath=/var/mobile/Caches"), 1);
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kAddr + "+beginload&ch=news 1"), 1);
    ASSERT_TRUE(WaitReports(1));
    m_ctl.Advance(3000);
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kAddr + "+endload"), 1);
    ASSERT_TRUE(WaitReports(2));
    m_ctl.Advance(2000);
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kAddr + "+end"), 1);
    ASSERT_TRUE(WaitReports(3));

    auto logged = m_sim->LogFor("/gs.gif");
    auto got = Reports();
    ASSERT_EQ(got.size(), 3u);
    const char* f[] = {"1", "0", "0"};
    const char* pt[] = {"0", "0", "2"};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(logged[i]["method"].textValue(), "GET");
        EXPECT_EQ(KeysOf(got[i]), ReportKeys()) << got[i];
        EXPECT_EQ(ValueOf(got[i], "sn"), std::to_string(i + 1));
        EXPECT_EQ(ValueOf(got[i], "f"), f[i]);
        EXPECT_EQ(ValueOf(got[i], "pt"), pt[i]);
        EXPECT_EQ(ValueOf(got[i], "ge"), "HK");
        EXPECT_EQ(ValueOf(got[i], "sr"), "1.000");
        EXPECT_EQ(ValueOf(got[i], "vd"), "http%3A%2F%2F127.0.0.1%3A8080%2Flive%2Fsim1");
        EXPECT_EQ(CSimJsonChild::Header(logged[i], "User-Agent"), "TeskLive2.0Client");
        EXPECT_EQ(CSimJsonChild::Header(logged[i], "Accept"), "*/*");
        EXPECT_EQ(CSimJsonChild::Header(logged[i], "Connection"), "Keep-Alive");
        EXPECT_EQ(CSimJsonChild::Header(logged[i], "Host"), std::string(kSimIp) + ":" + std::to_string(m_sim->Port()));
    }
    EXPECT_EQ(ValueOf(got[2], "ch"), "news%201");
    for (const char* path : {"/geoservice/g.aspx", "/download/liveplayerda/appSR.txt"}) {
        auto fetches = m_sim->LogFor(path);
        ASSERT_FALSE(fetches.empty()) << path;
        EXPECT_EQ(CSimJsonChild::Header(fetches[0], "User-Agent"), "Tesk-Live2.0-GetIp") << path;
    }
}

TEST_F(RptSimTest, TheSimulatorsOwnAnswersServeABeaconAsTheyAre)
{
    auto b = std::make_unique<CRptInfo>(m_ctl.Hooks());
    ASSERT_TRUE(WaitFor([&] {
        char ge[32];
        b->GetGeo(ge);
        return std::string(ge) == "CN" && b->GetSampleRate() == 1.0;
    }));
    auto gif = m_sim->Request("GET", "/gs.gif?gsve=1.3.1.0");
    EXPECT_EQ(gif.status, 200);
    EXPECT_EQ(gif.body.compare(0, 6, "GIF89a"), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(ValueOf(Reports()[0], "gsve"), "1.3.1.0");
}

TEST_F(RptSimTest, ACollectorThatNeverAnswersStallsNeitherTheEngineNorTheNextReport)
{
    ASSERT_TRUE(m_sim->Fault("/gs.gif", "delay", 500, 120000));
    CTickCounter other;
    ASSERT_EQ(other.SetTimer(1, 20), 0);
    auto b = std::make_unique<CRptInfo>(m_ctl.Hooks());
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kAddr + "+beginload"), 1);
    ASSERT_TRUE(WaitReports(1));

    // The start's report hangs at the collector; the engine's other work
    // goes on and the application's texts are taken.
    int seen = other.m_nTicks;
    EXPECT_TRUE(WaitFor([&] { return other.m_nTicks >= seen + 25; }));
    EXPECT_EQ(SetText(*b, "SetGSInfor:ch=still-here"), 1);

    // The next tick's report goes out although no answer ever came.
    m_ctl.Advance(5000);
    ASSERT_TRUE(TickUntil(*b, 2));
    EXPECT_EQ(ValueOf(Reports()[1], "ch"), "still-here");

    // A collector that answers again is reported to as before.
    ASSERT_TRUE(m_sim->Fault("/gs.gif", "none"));
    m_ctl.Advance(5000);
    ASSERT_TRUE(TickUntil(*b, 3));
    seen = other.m_nTicks;
    EXPECT_TRUE(WaitFor([&] { return other.m_nTicks >= seen + 5; }));
    b.reset();
}

TEST_F(RptSimTest, SampleRateFileDecidesWhetherThisClientReports)
{
    ASSERT_TRUE(Serve("/download/liveplayerda/appSR.txt", "0.25"));
    struct Case {
        int rand;
        bool reports;
    };
    const Case cases[] = {{100, true}, {900, false}};
    for (const Case& c : cases) {
        m_ctl.fixedRand = true;
        m_ctl.rand = c.rand;
        size_t before = Reports().size();
        auto b = std::make_unique<CRptInfo>(m_ctl.Hooks());
        ASSERT_TRUE(WaitFor([&] { return b->GetSampleRate() == 0.25; }));
        EXPECT_EQ(b->IsSampled(), c.reports);
        ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kAddr + "+beginload"), 1);
        if (c.reports) {
            ASSERT_TRUE(WaitReports(before + 1));
            EXPECT_EQ(ValueOf(Reports().back(), "sr"), "0.250");
        } else {
            ASSERT_TRUE(WaitFor([&] {
                b->OnTimer(CRptInfo::TIMER_REPORT);
                return !b->IsPlaying();
            }));
            EXPECT_EQ(Reports().size(), before);
        }
    }
}

TEST_F(RptSimTest, FailedFetchesAreTriedAgainOnTheFirstTicks)
{
    ASSERT_TRUE(Serve("/geoservice/g.aspx", "72-75"));
    ASSERT_TRUE(Serve("/download/liveplayerda/appSR.txt", "1"));
    // The first fetch of each fails: an error status, a page that is no rate.
    ASSERT_TRUE(m_sim->Fault("/geoservice/g.aspx", "status", 500, 0, 1));
    ASSERT_TRUE(m_sim->Fault("/download/liveplayerda/appSR.txt", "nonjson", 500, 0, 1));
    auto b = std::make_unique<CRptInfo>(m_ctl.Hooks());
    ASSERT_TRUE(WaitReports(1, "/geoservice/g.aspx"));
    ASSERT_TRUE(WaitReports(1, "/download/liveplayerda/appSR.txt"));
    ASSERT_EQ(SetText(*b, "SetGSInfor:state=" + kAddr + "+beginload"), 1);
    ASSERT_TRUE(WaitReports(1));
    // The start's report went out with what was known; the reports of the
    // first ticks ask again.
    EXPECT_EQ(ValueOf(Reports()[0], "ge"), "-");
    EXPECT_EQ(ValueOf(Reports()[0], "sr"), "1.000");
    auto fetched = [&] {
        char ge[32];
        b->GetGeo(ge);
        return std::string(ge) == "HK" && b->GetSampleRate() == 1.0;
    };
    size_t n = 1;
    while (n < 4 && !WaitFor(fetched, 2000)) {
        m_ctl.Advance(5000);
        ASSERT_TRUE(TickUntil(*b, ++n));
    }
    ASSERT_TRUE(WaitFor(fetched));
    EXPECT_GE(Reports("/geoservice/g.aspx").size(), 2u);
    m_ctl.Advance(5000);
    ASSERT_TRUE(TickUntil(*b, n + 1));
    EXPECT_EQ(ValueOf(Reports().back(), "ge"), "HK");
}
