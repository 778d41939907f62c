// The simulator's time-shift side: the service's clock as text, the week's
// guide of any channel (back to back, day by day, up to today), and the
// preview pictures, as the bar's stream description names them.
#include <gtest/gtest.h>

#include <string>

#include "SimJsonChild.h"

using fnd::Json;
using qirotest::CSimJsonChild;

namespace {

// The service's Date is Sun 13 Dec 2026 14:45 on UTC+8; that day began here.
constexpr long long kToday = 1797177600 - 86400;

} // namespace

TEST(SimShiyi, TheClockTheWeeksGuideAndThePicturesOfAnyChannel)
{
    CSimJsonChild sim(QIRO_SIM_BIN, "127.20.0.7");
    ASSERT_TRUE(sim.Ok());
    ASSERT_TRUE(sim.Control("date", Json::object().set("date", "Sun, 13 Dec 2026 06:45:00 GMT")));

    CSimJsonChild::stReply clock = sim.Request("GET", "/json/shiyi/time.txt");
    ASSERT_EQ(clock.status, 200);
    ASSERT_EQ(clock.body.size(), 4 + 13 + 2u) << clock.body;
    EXPECT_EQ(clock.body.substr(0, 14), "now=1797144300");
    EXPECT_EQ(clock.body.substr(clock.body.size() - 2), "\r\n");

    // Seven days up to today, keyed by date, each covered back to back.
    auto guide = Json::parse(sim.Request("GET", "/json/shiyi/sjepg.json?v=1&d=0&c=cctv1").body);
    ASSERT_TRUE(guide);
    const Json& days = (*guide)["cctv1"];
    ASSERT_EQ(days.size(), 7u);
    long long expectStart = kToday - 6 * 86400;
    for (const auto& [day, list] : days.members()) {
        SCOPED_TRACE(day);
        const Json& program = list["program"];
        ASSERT_GT(program.size(), 10u);
        for (const Json& p : program.items()) {
            EXPECT_EQ(p["st"].asInt(), expectStart);
            EXPECT_EQ(p["duration"].asInt(), p["et"].asInt() - p["st"].asInt());
            EXPECT_GT(p["duration"].asInt(), 0);
            EXPECT_EQ(p["showTime"].asText().size(), 5u);
            expectStart = p["et"].asInt();
        }
    }
    EXPECT_EQ(expectStart, kToday + 86400) << "to the end of today";
    EXPECT_EQ(days.members().begin()->first, "20261207");
    // A picture for any channel's moment; none outside the folder.
    CSimJsonChild::stReply pic = sim.Request("GET", "/img/shiyi/cctv-qiro/pic?begintimeabs=1797144300000");
    EXPECT_EQ(pic.status, 200);
    EXPECT_EQ(pic.body.substr(1, 3), "PNG");
    EXPECT_EQ(sim.Request("GET", "/img/shiyi/../pic").status == 200 ? 1 : 0, 0);
    // The bar's stream description names these routes.
    auto vdn = Json::parse(sim.Request("GET", "/json/zhibo/vdn.json?channel=cctv-qiro").body);
    ASSERT_TRUE(vdn);
    EXPECT_EQ((*vdn)["flv_url"]["flv5"].asText(), sim.Url("/json/shiyi/time.txt"));
    EXPECT_EQ((*vdn)["hls_url"]["hls5"].asText(), sim.Url("/img/shiyi/cctv-qiro/pic"));
    EXPECT_EQ((*vdn)["hls_url"]["hls4"].asText(), sim.Url("/media/live/cctv-qiro/timeshift.m3u8"));
}
