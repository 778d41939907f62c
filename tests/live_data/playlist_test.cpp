// The live playlist as the player gets it: which segments a client is given
// as its window moves, target durations, the special client's extra entry,
// and the window after a channel was made again. Texts are compared whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LiveDataTestUtil.h"
#include "QaxSettings.h"

using namespace livedata;

namespace {

// Channel "news1" is 10c72a8d; client "12" is 60c45573; the special client
// "qiro-probe" (the default setting) is d81a064c.
std::string H(int target, int seq)
{
    return "#EXTM3U\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:" + std::to_string(target) +
           "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(seq) + "\n";
}

std::string E(int duration, int number, const char* client = "60c45573")
{
    return "#EXTINF:" + std::to_string(duration) + ",\n/plug_in/M3u8Mod/" + std::to_string(number) +
           ".ts?ChannelID=10c72a8d&ClientID=" + client + "\n";
}

std::string Ok(const std::string& playlist)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: application/x-mpegURL\r\nConnection: close\r\nContent-Length: " +
           std::to_string(playlist.size()) + "\r\nServer: zezozaz-er 2.0\r\n\r\n" + playlist;
}

struct Op {
    int push;                 // segments to store first, durations taken in turn from durations
    std::vector<int> durations;
    const char* client;       // then this client asks for the playlist (null: nobody)
    std::string expect;       // the whole reply; "" compares nothing
};

struct Scenario {
    const char* name;
    std::vector<Op> ops;
};

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

const std::string kNewest18Of58 =
    "#EXTM3U\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:41\n"
    "#EXTINF:6,\n/plug_in/M3u8Mod/41.ts?ChannelID=10c72a8d&ClientID=60c45573\n"
    "#EXTINF:6,\n/plug_in/M3u8Mod/42.ts?ChannelID=10c72a8d&ClientID=60c45573\n"
    "#EXTINF:6,\n/plug_in/M3u8Mod/43.ts?ChannelID=10c72a8d&ClientID=60c45573\n";

const std::vector<Scenario> kScenarios = {
    {"NewClientStartsAtTheOldestOf18", {{58, {6}, "12", Ok(kNewest18Of58)}}},
    {"NewClientOfThree", {{3, {10, 9, 8}, "12", Ok(H(10, 1) + E(10, 1) + E(9, 2) + E(8, 3))}}},
    // The target is the longest listed duration, never the average (4 and
    // 6 would give 5, below the 6-s entry).
    {"TargetIsTheLongestListed", {{2, {4, 6}, "12", Ok(H(6, 1) + E(4, 1) + E(6, 2))}}},
    {"TargetFollowsTheWindow",
     {{3, {16, 5, 5}, "12", Ok(H(16, 1) + E(16, 1) + E(5, 2) + E(5, 3))},
      {1, {7}, "12", Ok(H(7, 2) + E(5, 2) + E(5, 3) + E(7, 4))}}},
    {"EmptyRingIsNotFound", {{0, {}, "12", kNotFound}}},
    {"ZeroDurationsGiveTargetSix", {{2, {0}, "12", Ok(H(6, 1) + E(0, 1) + E(0, 2))}}},
    {"WindowMovesOnePastTheNewestListed",
     {{3, {6}, "12", Ok(H(6, 1) + E(6, 1) + E(6, 2) + E(6, 3))},
      {2, {6}, "12", Ok(H(6, 2) + E(6, 2) + E(6, 3) + E(6, 4))},
      {0, {}, "12", Ok(H(6, 3) + E(6, 3) + E(6, 4) + E(6, 5))},
      {5, {6}, "12", Ok(H(6, 4) + E(6, 4) + E(6, 5) + E(6, 6))},
      {0, {}, "12", Ok(H(6, 5) + E(6, 5) + E(6, 6) + E(6, 7))},
      {0, {}, "12", ""},
      {0, {}, "12", ""},
      {0, {}, "12", Ok(H(6, 8) + E(6, 8) + E(6, 9) + E(6, 10))},
      {0, {}, "12", Ok(H(6, 8) + E(6, 8) + E(6, 9) + E(6, 10))}}},
    {"HighestListedNineOfTwelve",
     {{7, {6}, "12", ""},
      {2, {10}, "12", ""},
      {0, {}, "12", ""},
      {0, {}, "12", ""},
      {0, {}, "12", ""},
      {0, {}, "12", ""},
      {0, {}, "12", Ok(H(10, 7) + E(6, 7) + E(10, 8) + E(10, 9))},
      {1, {9}, nullptr, ""},
      {2, {6}, "12", Ok(H(10, 8) + E(10, 8) + E(10, 9) + E(9, 10))}}},
    {"SpecialClientGetsAnExtraEntry",
     {{1, {7}, "qiro-probe", Ok(H(10, 1) + E(7, 1, "d81a064c") + E(10, 2, "d81a064c"))},
      {0, {}, "12", Ok(H(7, 1) + E(7, 1))},
      {1, {8}, "qiro-probe", Ok(H(8, 1) + E(7, 1, "d81a064c") + E(8, 2, "d81a064c"))}}},
};

class Playlist : public ::testing::TestWithParam<Scenario> {};

TEST_P(Playlist, ExactTexts)
{
    CQaxLiveData store;
    CStoreSrc src(store);
    const uint32_t channel = Id("news1");
    // The channel exists from the first playlist request on (someone else's
    // here, so that the clients under test are new).
    EXPECT_EQ(Ask(src, PlaylistTarget("other", "news1")).text, kNotFound);
    size_t k = 0;
    for (const Op& op : GetParam().ops) {
        for (int i = 0; i < op.push; i++)
            ASSERT_EQ(store.PushTSData(Seg(channel, (uint32_t)op.durations[(size_t)i % op.durations.size()])), 0);
        if (op.client) {
            Reply r = Ask(src, PlaylistTarget(op.client, "news1"));
            EXPECT_EQ(r.result, 0) << "request " << k;
            if (!op.expect.empty()) {
                EXPECT_EQ(r.text, op.expect) << "request " << k;
            }
            EXPECT_EQ(r.outLen, (int)r.text.size());
        }
        k++;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Playlist, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

TEST(PlaylistWindow, ChannelMadeAgainStartsAtItsNewestSegments)
{
    // The client has seen numbers up to 10; the channel is then released for
    // idling and made again, counting from 1. Its window must not wrap
    // around into nothing.
    TestClock clock;
    CQaxLiveData store;
    CStoreSrc src(store);
    const uint32_t channel = Id("news1");
    EXPECT_EQ(Ask(src, PlaylistTarget("12", "news1")).text, kNotFound);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(store.PushTSData(Seg(channel, 6)), 0);
    std::string last;
    for (int i = 0; i < 10; i++)
        last = Ask(src, PlaylistTarget("12", "news1")).text;
    ASSERT_EQ(last, Ok(H(6, 8) + E(6, 8) + E(6, 9) + E(6, 10)));

    clock.Advance(130);
    EXPECT_EQ(store.PushTSData(Seg(channel, 6)), -2);
    EXPECT_EQ(store.GetUsrState(Id("12"), channel), 700);
    EXPECT_EQ(Ask(src, PlaylistTarget("12", "news1")).text, kNotFound);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(store.PushTSData(Seg(channel, 6)), 0);
    EXPECT_EQ(Ask(src, PlaylistTarget("12", "news1")).text, Ok(H(6, 3) + E(6, 3) + E(6, 4) + E(6, 5)));
}

TEST(PlaylistWindow, SpecialClientNameIsASetting)
{
    ASSERT_EQ(QaxSettings::Set("live_special_client", "probe2"), 0);
    CQaxLiveData store;
    QaxSettings::Reset();
    CStoreSrc src(store);
    const uint32_t channel = Id("news1");
    EXPECT_EQ(store.GetSpecialClient(), Id("probe2"));
    Ask(src, PlaylistTarget("other", "news1"));
    ASSERT_EQ(store.PushTSData(Seg(channel, 6)), 0);
    char hex[9];
    snprintf(hex, sizeof(hex), "%08x", Id("probe2"));
    EXPECT_EQ(Ask(src, PlaylistTarget("probe2", "news1")).text, Ok(H(10, 1) + E(6, 1, hex) + E(10, 2, hex)));
    EXPECT_EQ(Ask(src, PlaylistTarget("qiro-probe", "news1")).text, Ok(H(6, 1) + E(6, 1, "d81a064c")));
}

} // namespace
