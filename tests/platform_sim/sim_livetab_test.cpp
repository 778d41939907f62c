// The simulator's answers for the live tab: the programme on air on any
// channel at the reply's Date, live stills for any channel, canned replies
// held back by their own delay, and pictures of the sizes they are shown at.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "SimJsonChild.h"

using fnd::Json;
using qirotest::CSimJsonChild;

namespace {

// Reads fixed positions, hours at 0, minutes at 3 and seconds at 6, so "19:10:00" gives 19 * 3600
// + 10 * 60 = 69000. The text needs two digits in each place: std::stoi throws on a piece that
// holds no number, and substr throws when the text is too short.
int SecondsOfDay(const std::string& hhmmss)
{
    return std::stoi(hhmmss.substr(0, 2)) * 3600 + std::stoi(hhmmss.substr(3, 2)) * 60 + std::stoi(hhmmss.substr(6, 2));
}

// A file that cannot be opened gives an empty string rather than an error, so a caller has to
// check for emptiness itself. Binary mode keeps the bytes as they are on disk for comparison with
// a reply's body.
std::string DataFile(const std::string& path)
{
    std::ifstream in(std::string(QIRO_SOURCE_DIR) + "/tools/sim/data" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The width and height of a PNG picture, {0, 0} when it is none.
std::pair<unsigned, unsigned> PngSize(const std::string& b)
{
    // A PNG starts with an 8-byte signature, then a chunk length of 4 bytes and the chunk's type
    // at offset 12. The width follows at 16 and the height at 20, so 24 bytes are the least that
    // can hold both.
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    // Each byte goes through unsigned char first. Where char is signed, a byte such as 0x80 would
    // otherwise widen to 0xFFFFFF80 and overwrite the higher bytes in the OR.
    auto be32 = [&](size_t at) {
        return (unsigned)(unsigned char)b[at] << 24 | (unsigned)(unsigned char)b[at + 1] << 16 |
               (unsigned)(unsigned char)b[at + 2] << 8 | (unsigned)(unsigned char)b[at + 3];
    };
    return {be32(16), be32(20)};
}

} // namespace

TEST(SimLiveTab, ThePicturesHaveTheSizesTheScreenShowsThemAt)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    // The gala button's picture, named by the configuration: 31 x 31
    // points at scale 2.
    auto config = Json::parse(sim.Request("GET", "/json/qita/yidongzhupeizhi/index.json").body);
    ASSERT_TRUE(config);
    // Stays empty when no entry has the title, and the prefix check below then stops the test
    // before the substr.
    std::string icon;
    for (const Json& e : (*config)["data"].items())
        if (e["title"].asText() == "hottj_icon")
            icon = e["url"].asText();
    // rfind with position 0 can only match at the start, so this is a "starts with" test. It also
    // guards the next line, which cuts the base off and keeps the path with its leading slash.
    ASSERT_EQ(icon.rfind(sim.Base() + "/", 0), 0u) << icon;
    CSimJsonChild::stReply r = sim.Request("GET", icon.substr(sim.Base().size()));
    ASSERT_EQ(r.status, 200);
    // 31 points at scale 2 make 62 pixels each way.
    EXPECT_EQ(PngSize(r.body), (std::pair<unsigned, unsigned>{62, 62}));
    // The bottom banner's art, asked for at the standard 320 x 50.
    auto ad = Json::parse(sim.Request("POST", "/ad/banner",
                                      Json::object()
                                          .set("unit", "/1/qiro/iphone/zhiboshouye_yedibanner")
                                          .set("width", 320)
                                          .set("height", 50)
                                          .dump())
                              .body);
    ASSERT_TRUE(ad);
    // The type is checked before the value is read, so a fill of another type fails here and is
    // not taken for a boolean.
    ASSERT_TRUE((*ad)["fill"].isBool() && (*ad)["fill"].boolValue());
    EXPECT_EQ((*ad)["width"].asInt(), 320);
    EXPECT_EQ((*ad)["height"].asInt(), 50);
    std::string art = (*ad)["image"].asText();
    ASSERT_EQ(art.rfind(sim.Base() + "/", 0), 0u) << art;
    r = sim.Request("GET", art.substr(sim.Base().size()));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(PngSize(r.body), (std::pair<unsigned, unsigned>{320, 50}));
}

// The date control sets the clock that the replies go by, so the programme expected for each case
// is known in advance and does not depend on when the test runs.
TEST(SimLiveTab, NowPlayingIsTheProgrammeOnAirAtTheReplysDate)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    struct Case {
        const char* date;
        // The date plus eight hours: 11:10 GMT is 19:10, or 69000, and 15:45 GMT is 23:45, or
        // 85500. The second case lies in the last half hour of the day, where a programme ends at
        // midnight and its end time wraps to 0.
        int now; // seconds of the day on the service's clock (UTC+8)
    } cases[] = {{"Sun, 13 Dec 2026 11:10:00 GMT", 19 * 3600 + 600}, {"Sun, 13 Dec 2026 15:45:00 GMT", 23 * 3600 + 2700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        ASSERT_TRUE(sim.Control("date", Json::object().set("date", c.date)));
        std::set<int> lengths;
        for (const char* id : {"cctv1", "cctv5", "hunan", "a+b", "ch07", "ch08", "btv"}) {
            SCOPED_TRACE(id);
            // A bare plus in a query commonly stands for a space, so the id a+b is sent as a%2Bb.
            // The reply must still name the decoded id.
            CSimJsonChild::stReply r = sim.Request("GET", std::string("/json/zhibo/living.json?v=1&c=") + 
                                                              (std::string(id) == "a+b" ? "a%2Bb" : id));
            ASSERT_EQ(r.status, 200);
            auto doc = Json::parse(r.body);
            ASSERT_TRUE(doc);
            EXPECT_EQ((*doc)["c"].asText(), id);
            EXPECT_FALSE((*doc)["t"].asText().empty());
            int s = SecondsOfDay((*doc)["s"].asText());
            int e = SecondsOfDay((*doc)["e"].asText());
            // Taken modulo one day so that an end at midnight works: from 23:30 to 00:00 is (0 -
            // 84600 + 86400) % 86400 = 1800, where the plain difference would be negative.
            int length = (e - s + 86400) % 86400;
            lengths.insert(length);
            EXPECT_LE(s, c.now);
            // Compared with s + length and not with e, because e is small once the slot ends at
            // midnight. With s = 84600 and length 1800 the bound is 86400, which is above 85500.
            EXPECT_LT(c.now, s + length);
            EXPECT_EQ(s % length, 0) << "on the slot's edge";
        }
        // The set gathers the lengths of all seven channels for one date, so both lengths must
        // turn up among them and no third one may.
        EXPECT_EQ(lengths, (std::set<int>{1800, 3600})) << "half-hour and hour programmes";
    }
    // A canned reply for one channel comes first.
    Json route = Json::object().set("path", "/json/zhibo/living.json").set("body", R"({"c":"cctv1","t":"x"})");
    // The query narrows the route to c=cctv1. The request's extra v=1 does not stop the match, and
    // cctv5 on the same path still gets the generated answer.
    ASSERT_TRUE(sim.Control("route", route.set("query", Json::object().set("c", "cctv1"))));
    EXPECT_EQ(sim.Request("GET", "/json/zhibo/living.json?v=1&c=cctv1").body, R"({"c":"cctv1","t":"x"})");
    EXPECT_NE(sim.Request("GET", "/json/zhibo/living.json?v=1&c=cctv5").body.find("\"cctv5\""), std::string::npos);
    EXPECT_EQ(sim.Request("GET", "/json/zhibo/living.json?v=1").status, 404) << "without a channel there is none";
}

TEST(SimLiveTab, SeveralChannelsAreAnsweredWithAListInTheirOrder)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    auto one = Json::parse(sim.Request("GET", "/json/zhibo/living.json?v=1&c=hunan").body);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->isObject());
    EXPECT_EQ((*one)["n"].asText(), "湖南卫视") << "the channel's name as the live tab's list has it";
    // One request mixes listed and unlisted channels. "cctv-1" and "cctv1" are different ids: the
    // first falls back to its upper-cased code CCTV-1, while the second has a full name from the
    // list.
    auto list = Json::parse(sim.Request("GET", "/json/zhibo/living.json?v=1&c=hunan,a_b,cctv-1,cctv1").body);
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->isArray());
    ASSERT_EQ(list->size(), 4u);
    // Ids come in lower case; a channel no list holds keeps its code.
    const char* ids[] = {"hunan", "a_b", "cctv-1", "cctv1"};
    const char* names[] = {"湖南卫视", "A_B", "CCTV-1", "CCTV-1 综合"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ((*list)[i]["c"].asText(), ids[i]);
        EXPECT_EQ((*list)[i]["n"].asText(), names[i]);
        EXPECT_FALSE((*list)[i]["s"].asText().empty());
    }
    // Comparing the dumped text covers every field at once, the programme's times included, and
    // not just the id and name checked above.
    EXPECT_EQ((*list)[0].dump(), one->dump()) << "each element is the channel's own answer";
}

TEST(SimLiveTab, LiveStillsForAnyChannel)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string own = DataFile("/img/autoimg/CCTV1_01.png");
    const std::string still = DataFile("/img/autoimg/still.png");
    ASSERT_FALSE(own.empty());
    // The channel's own picture and the shared still must differ, or the table below could not
    // tell which of the two was served.
    ASSERT_NE(own, still);
    // The body pointer is null where only the status matters. The rows show that a channel's own
    // picture wins over the shared still, that the query is ignored and that escaped ids are
    // decoded. An escaped slash gets 403, while an empty id or a name without the _01 ending gets
    // 404.
    struct Case {
        const char* path;
        long status;
        const std::string* body;
    } cases[] = {
        {"/img/autoimg/CCTV1_01.png?livingrnd=2026-12-13_11:10:00_+0000", 200, &own},
        {"/img/autoimg/hunan_01.png?livingrnd=1", 200, &still},
        {"/img/autoimg/a%2Bb_01.png", 200, &still},
        {"/img/autoimg/x%26y%3Dz_01.png", 200, &still},
        {"/img/autoimg/..%2Fx_01.png", 403, nullptr},
        {"/img/autoimg/_01.png", 404, nullptr},
        {"/img/autoimg/hunan.png", 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CSimJsonChild::stReply r = sim.Request("GET", c.path);
        EXPECT_EQ(r.status, c.status);
        // The bodies are compared inside EXPECT_TRUE so that a mismatch does not print two binary
        // pictures into the test's output.
        if (c.body)
            EXPECT_TRUE(r.body == *c.body);
    }
}

TEST(SimLiveTab, CannedRepliesWaitTheirOwnDelay)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string path = "/json/zhibo/living.json";
    // Both routes share one path and differ only in the query, which shows that the delay belongs
    // to the single route and not to the path.
    Json slow = Json::object().set("path", path).set("body", "slow").set("delay_ms", 400).set(
        "query", Json::object().set("c", "slow"));
    ASSERT_TRUE(sim.Control("route", slow));
    ASSERT_TRUE(sim.Control("route", Json::object().set("path", path).set("body", "quick").set(
                                         "query", Json::object().set("c", "quick"))));
    // The steady clock is not moved by changes to the system time, so the measured interval is
    // real.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sim.Request("GET", path + "?c=slow").body, "slow");
    // A lower bound only: the reply cannot come before its delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(sim.Request("GET", path + "?c=quick").body, "quick");
    // One value just below zero and one just above two minutes. They are posted directly, not
    // through Control, so that the 400 itself can be read.
    for (int bad : {-1, 120001})
        EXPECT_EQ(sim.Request("POST", "/_sim/route", Json::object().set("path", path).set("delay_ms", bad).dump())
                      .status,
                  400)
            << bad;
}
