// The movie player's first segment of a play goes to the decoder as it
// downloads (a server of the test's own hands out a segment of the
// simulator's): the first pictures show while the rest of their segment is
// still on its way, and a download cut off midway is fetched again whole
// and decoded once.
#include <algorithm>

#include "MediaTestUtil.h"
#include "PlaylistServer.h"

using media::MoviePlayer;
using media::PlaybackState;
using mediatest::CPlaylistServer;
using mediatest::CRecorder;
using mediatest::PlayerTest;

namespace {

int DownloadFinishReason(const CRecorder& rec)
{
    for (const mediatest::stPosted& e : rec.Events())
        if (e.name == media::kMoviePlayerPlaybackDidFinish)
            return (int)e.info[media::kFinishReasonKey].asInt();
    return -1;
}

} // namespace

TEST_F(PlayerTest, TheFirstPicturesShowWhileTheirSegmentStillDownloads)
{
    // One on-demand segment of the simulator's, served by the test.
    std::string segment;
    bool fetched = false;
    m_http.get(Url("/media/vod/demo/v400/seg000.ts"), [&](const net::HttpResponse& r) {
        segment = r.ok() ? r.body : "";
        fetched = true;
    });
    ASSERT_TRUE(WaitReal([&] { return fetched; }));
    ASSERT_GT(segment.size(), 20000u);
    const std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\nseg.ts\n"
                             "#EXT-X-ENDLIST\n";
    struct Case {
        const char* what;
        size_t stopAfter; // bytes of the segment before the server stops (0: never)
        bool cut;         // the connection ends there, once
    } cases[] = {
        {"whole", 0, false},
        {"held after half", segment.size() / 2, false},
        {"cut after half", segment.size() / 2, true},
    };
    int64_t wholePictures = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPlaylistServer server([&](const std::string& path) {
            return std::make_pair(200, path == "/seg.ts" ? segment : list);
        });
        ASSERT_TRUE(server.Ok());
        server.HoldSegmentsAfter(c.stopAfter, c.cut);
        MoviePlayer p;
        CRecorder rec(p);
        p.setContentURL(server.Url("/index.m3u8"));
        p.prepareToPlay();
        p.play();
        if (c.stopAfter > 0 && !c.cut) {
            // Half the segment is in, the rest held back by the server
            // until the release: pictures show and the play starts.
            ASSERT_TRUE(RunUntil(
                [&] { return p.currentPicture() != nullptr && p.playbackState() == PlaybackState::Playing; }, 30))
                << "no picture before the segment's last byte";
            server.Release();
        }
        ASSERT_TRUE(RunUntil([&] { return p.playbackState() == PlaybackState::Stopped; }, 60));
        EXPECT_EQ(DownloadFinishReason(rec), (int)media::FinishReason::PlaybackEnded);
        MoviePlayer::Stats st = p.stats();
        // The segment decoded once to its end: what the cut download had
        // decoded went with it (pictures of it the play had already passed
        // may have shown before the cut).
        if (wholePictures < 0)
            wholePictures = st.framesShown;
        EXPECT_GT(st.framesShown, 25);
        if (c.cut) {
            EXPECT_GE(st.framesShown, wholePictures);
        } else {
            EXPECT_EQ(st.framesShown, wholePictures);
        }
        EXPECT_EQ(st.segmentsDecoded, 1);
        std::vector<std::string> asked = server.Asked();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), "/seg.ts"), c.cut ? 2 : 1);
    }
}
