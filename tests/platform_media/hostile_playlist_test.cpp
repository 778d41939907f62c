// The movie player against hostile playlists served by a small server of
// the test's own (segments from the simulator): numbering at the top of
// the 64-bit range, a live window far longer than the bound, a live
// segment that never comes, and a live playlist that stops moving. Each
// ends or goes on as it should, never loops or waits for ever.
#include <algorithm>
#include <cinttypes>
#include <ctime>

#include "MediaTestUtil.h"
#include "PlaylistServer.h"
#include "TestHeap.h"
#include "TestWait.h"
#include "media/HlsPlaylist.h"

using media::MoviePlayer;
using media::PlaybackState;
using mediatest::CPlaylistServer;
using mediatest::CRecorder;
using mediatest::PlayerTest;

namespace {

int FinishError(const CRecorder& rec)
{
    for (const mediatest::stPosted& e : rec.Events())
        if (e.name == media::kMoviePlayerPlaybackDidFinish)
            return (int)e.info[media::kFinishErrorKey]["code"].asInt();
    return -1;
}

std::string FinishMessage(const CRecorder& rec)
{
    for (const mediatest::stPosted& e : rec.Events())
        if (e.name == media::kMoviePlayerPlaybackDidFinish)
            return e.info[media::kFinishErrorKey]["message"].asText();
    return "";
}

// The segment numbers of the simulator's live channel CH in its requests.
std::vector<long> LiveSegmentsAsked(const qirotest::CSimJsonChild& sim, const std::string& ch)
{
    std::vector<long> out;
    std::string prefix = "/media/live/" + ch + "/";
    for (const fnd::Json& e : sim.Log().items()) {
        std::string path = e["path"].asText();
        if (path.rfind(prefix, 0) == 0 && path.size() > 3 && path.compare(path.size() - 3, 3, ".ts") == 0)
            out.push_back(atol(path.c_str() + prefix.size()));
    }
    return out;
}

std::string LiveSegment(const qirotest::CSimJsonChild& sim, const std::string& ch, long n)
{
    return sim.Url("/media/live/" + ch + "/" + std::to_string(n) + ".ts");
}

} // namespace

// A complete playlist numbered at the top of the 64-bit range: where the
// numbers still fit it plays to its end once, where they do not it is
// refused; neither is fetched again and again.
TEST_F(PlayerTest, APlaylistNumberedAtTheTopOfTheRangeEndsOnce)
{
    struct Case {
        int64_t first;
        int finishReason;
        int error;
    } cases[] = {
        {INT64_MAX - 4, (int)media::FinishReason::PlaybackEnded, 0},
        {INT64_MAX - 1, (int)media::FinishReason::PlaybackError, (int)media::MediaError::NotAPlaylist},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(c.first) + "\n";
        for (int i = 0; i < 3; i++)
            text += "#EXTINF:2.0,\n" + Url("/media/vod/demo/v400/seg00" + std::to_string(i) + ".ts") + "\n";
        text += "#EXT-X-ENDLIST\n";
        CPlaylistServer server([&](const std::string&) { return std::make_pair(200, text); });
        ASSERT_TRUE(server.Ok());
        MoviePlayer p;
        CRecorder rec(p);
        p.setContentURL(server.Url("/top.m3u8"));
        ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
        PlayFor(2);
        EXPECT_EQ(rec.Finishes(), std::vector<int>{c.finishReason});
        EXPECT_EQ(FinishError(rec), c.error) << FinishMessage(rec);
        EXPECT_EQ(server.Asked().size(), 1u) << "a complete playlist is read once";
        EXPECT_LE(p.stats().segmentFetches, 3);
    }
}

// A live window of 30,000 segments: the player begins at its newest end,
// as it does for an ordinary window, not 20,000 segments behind.
TEST_F(PlayerTest, ALiveWindowLongerThanTheBoundStartsAtItsNewestEnd)
{
    long newest = (long)(time(nullptr) / 2) - 2; // made by the simulator already
    const long count = 30000;
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(newest - count + 1) + "\n";
    for (long n = newest - count + 1; n <= newest; n++)
        text += "#EXTINF:2.0,\n" + LiveSegment(m_sim, "long", n) + "\n";
    CPlaylistServer server([&](const std::string&) { return std::make_pair(200, text); });
    ASSERT_TRUE(server.Ok());
    MoviePlayer p;
    p.setContentURL(server.Url("/long.m3u8"));
    ASSERT_TRUE(RunUntil([&] { return p.stats().segmentFetches > 0; }));
    // The fetch has begun; the simulator logs it when the request is in.
    std::vector<long> asked;
    ASSERT_TRUE(qtest::WaitUntil([&] { return !(asked = LiveSegmentsAsked(m_sim, "long")).empty(); }, 60000));
    long first = asked.front();
    EXPECT_EQ(first, newest - 2) << "three segments before the end, " << newest - first << " behind";
    p.stop();
}

// One live segment is missing for good (404): once the window has moved
// past it the player skips it (a stall) and plays on, instead of ending.
TEST_F(PlayerTest, AMissingLiveSegmentIsSkippedOnceTheWindowMovesOn)
{
    auto now = m_sim.Request("GET", "/media/live/hole/index.m3u8");
    auto listed = media::parseHlsPlaylist(now.body, m_sim.Url("/media/live/hole/index.m3u8"));
    ASSERT_TRUE(listed && !listed->segments.empty()) << now.body;
    int64_t missing = listed->segments.back().sequence + 1; // the next one the channel makes
    ASSERT_TRUE(m_sim.Fault("/media/live/hole/" + std::to_string(missing) + ".ts", "status", 404));
    MoviePlayer p;
    CRecorder rec(p);
    ASSERT_TRUE(Start(p, "/media/live/hole/index.m3u8"));
    ASSERT_TRUE(RunUntil([&] { return p.stats().segmentsSkipped > 0 || !rec.Finishes().empty(); }, 180));
    EXPECT_TRUE(rec.Finishes().empty()) << FinishMessage(rec);
    EXPECT_EQ(p.stats().segmentsSkipped, 1);
    // It plays on past the hole.
    int decoded = p.stats().segmentsDecoded;
    ASSERT_TRUE(
        RunUntil([&] { return !rec.Finishes().empty() || p.stats().segmentsDecoded >= decoded + 2; }, 180));
    EXPECT_TRUE(rec.Finishes().empty()) << FinishMessage(rec);
    EXPECT_EQ(p.playbackState(), PlaybackState::Playing);
    std::vector<long> asked = LiveSegmentsAsked(m_sim, "hole");
    EXPECT_NE(std::find(asked.begin(), asked.end(), (long)missing + 1), asked.end());
    p.stop();
}

// A live playlist that stops gaining segments: once the player waits at
// its edge for six target durations, the play ends with an error (the
// application's fall-back can run) instead of buffering for ever; memory
// stays flat meanwhile.
TEST_F(PlayerTest, ALivePlaylistThatStopsMovingEndsThePlayWithAnError)
{
    long newest = (long)(time(nullptr) / 2) - 2;
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(newest - 2) + "\n";
    for (long n = newest - 2; n <= newest; n++)
        text += "#EXTINF:2.0,\n" + LiveSegment(m_sim, "still", n) + "\n";
    CPlaylistServer server([&](const std::string&) { return std::make_pair(200, text); });
    ASSERT_TRUE(server.Ok());
    MoviePlayer p;
    CRecorder rec(p);
    p.setContentURL(server.Url("/still.m3u8"));
    ASSERT_TRUE(RunUntil([&] { return p.playbackState() == PlaybackState::Playing || !rec.Finishes().empty(); }));
    size_t heapPlaying = qirotest::HeapInUse();
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }, 120));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    long grew = ((long)qirotest::HeapInUse() - (long)heapPlaying) / 1024;
    EXPECT_EQ(rec.Finishes(), std::vector<int>{(int)media::FinishReason::PlaybackError});
    EXPECT_EQ(FinishError(rec), (int)media::MediaError::FetchFailed);
    EXPECT_NE(FinishMessage(rec).find("no new segment"), std::string::npos) << FinishMessage(rec);
    EXPECT_GE(server.Asked().size(), 6u) << "it kept asking meanwhile";
    EXPECT_LT(grew, 4096) << "heap grew by " << grew << " KB while it waited";
    printf("[ playlist ] a playlist that stopped moving ended the play %.1f s after it began "
           "(%zu playlist loads); the heap changed by %ld KB meanwhile\n",
           waited, server.Asked().size(), grew);
}
