// The movie player against the simulator's HLS media on loopback, with the
// main loop on a virtual clock: what it posts and when, its position, the
// pictures it decodes (checked against ffmpeg's), seeking, stalls from slow
// and missing segments, failures, live windows and two players at once.
#include <cmath>
#include <ctime>

#include "MediaTestUtil.h"

using media::MediaError;
using media::MoviePlayer;
using media::PlaybackState;
using mediatest::CRecorder;
using mediatest::PlayerTest;
using mediatest::kMaster;
using mediatest::kVariant;

namespace {

constexpr int kReady = media::kLoadStatePlayable | media::kLoadStatePlaythroughOK;
// The loop wakes a playing player when its next picture is due (25 a
// second): a run of the loop ends up to one picture past its mark.
constexpr double kTick = 0.041;

bool Playing(const MoviePlayer& p)
{
    return p.playbackState() == PlaybackState::Playing;
}

std::vector<std::string> Sub(const std::vector<std::string>& all, size_t from)
{
    return std::vector<std::string>(all.begin() + (long)std::min(from, all.size()), all.end());
}

// The load states the recorder saw, in order.
std::vector<int> Loads(const CRecorder& rec)
{
    std::vector<int> r;
    for (const mediatest::stPosted& e : rec.Events())
        if (e.name == media::kMoviePlayerLoadStateDidChange)
            r.push_back(e.load);
    return r;
}

int ErrorCode(const CRecorder& rec)
{
    for (const mediatest::stPosted& e : rec.Events())
        if (e.name == media::kMoviePlayerPlaybackDidFinish)
            return (int)e.info[media::kFinishErrorKey]["code"].asInt();
    return -1;
}

// What one ffmpeg run makes in a directory of the test's own ("DIR" in its
// arguments stands for it), served to the movie player by a simulator of
// its own; the directory goes with the object.
class CMadeMedia {
public:
    CMadeMedia(const std::string& name, std::string args)
        : m_dir(std::string(QIRO_BINARY_DIR) + "/media_" + name + "_" + std::to_string(getpid()))
    {
        for (size_t at = args.find("DIR"); at != std::string::npos; at = args.find("DIR", at + m_dir.size()))
            args.replace(at, 3, m_dir);
        int st = -1;
        qirotest::Shell("mkdir -p '" + m_dir + "' && ffmpeg -nostdin -v error -y " + args, &st);
        m_ok = st == 0;
    }
    ~CMadeMedia()
    {
        m_http.reset(); // its connections close before the simulator stops
        m_files.reset();
        qirotest::Shell("rm -rf '" + m_dir + "'");
    }
    bool Ok() const { return m_ok; }
    const std::string& Dir() const { return m_dir; }
    // The directory on host, fetched through an HTTP client the players
    // use from now on; false when the simulator did not start.
    bool Serve(const std::string& host)
    {
        m_files = std::make_unique<qirotest::CSimJsonChild>(QIRO_SIM_BIN, host,
                                                            std::vector<std::string>{"--data", m_dir});
        if (!m_files->Ok())
            return false;
        m_http = std::make_unique<net::HttpClient>();
        MoviePlayer::setHttpClient(m_http.get());
        return true;
    }
    std::string Url(const std::string& path) const { return m_files->Url(path); }

private:
    std::string m_dir;
    bool m_ok = false;
    std::unique_ptr<qirotest::CSimJsonChild> m_files;
    std::unique_ptr<net::HttpClient> m_http;
};

} // namespace

TEST_F(PlayerTest, AMasterPlaylistPlaysItsFirstVariantWithExactPositions)
{
    MoviePlayer p;
    CRecorder rec(p);
    p.setMovieSourceType(media::SourceType::Streaming);
    ASSERT_TRUE(Start(p, kMaster));
    // Announced in this order: what plays, the source, its media, then
    // loaded and playing.
    EXPECT_EQ(rec.Names(), (std::vector<std::string>{"now", "source", "media", "load", "state"}));
    EXPECT_EQ(p.loadState(), kReady);
    EXPECT_EQ(p.mediaTypes(), media::kMediaTypeVideo | media::kMediaTypeAudio);
    EXPECT_EQ(p.duration(), 12.0); // six segments of 2 s
    EXPECT_EQ(p.currentPlaybackTime(), 0.0);
    EXPECT_TRUE(p.isPreparedToPlay());

    // The position follows the run-loop clock exactly.
    double c0 = m_clock.monotonic();
    PlayFor(5);
    EXPECT_NEAR(p.currentPlaybackTime(), 5.0, kTick);
    EXPECT_DOUBLE_EQ(p.currentPlaybackTime(), m_clock.monotonic() - c0);
    m_clock.advance(0.013);
    EXPECT_DOUBLE_EQ(p.currentPlaybackTime(), m_clock.monotonic() - c0) << "between pictures too";
    EXPECT_EQ(p.naturalWidth(), 640);
    EXPECT_EQ(p.naturalHeight(), 360);
    auto pic = p.currentPicture();
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 640);
    EXPECT_EQ(pic->height, 360);
    EXPECT_EQ(pic->rgba.size(), 640u * 360u * 4u);
    // 25 pictures a second became current, one at a time.
    EXPECT_NEAR((double)p.stats().framesShown, 5.0 * 25, 2);
    EXPECT_GE(p.stats().framesDecoded, 100);
    EXPECT_EQ(p.stats().stalls, 0);

    // The master and then only the first variant's playlist and segments.
    auto log = m_sim.Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0]["path"].asText(), kMaster);
    EXPECT_EQ(log[1]["path"].asText(), kVariant);
    for (size_t i = 2; i < log.size(); i++)
        EXPECT_EQ(log[i]["path"].asText().rfind("/media/vod/demo/v400/seg", 0), 0u) << log[i]["path"].asText();
}

// The picture shown at a position is the one ffmpeg decodes there, and
// plainly not the one a second away.
TEST_F(PlayerTest, ThePictureAtAPositionIsWhatFfmpegDecodesThere)
{
    const std::string url = Url(kVariant);
    for (double t : {0.0, 3.0, 7.52, 11.0}) {
        SCOPED_TRACE(t);
        MoviePlayer p;
        p.setShouldAutoplay(false);
        p.setContentURL(url);
        p.setInitialPlaybackTime(t);
        p.prepareToPlay();
        ASSERT_TRUE(RunUntil([&] { return p.loadState() == kReady; }));
        EXPECT_EQ(p.currentPlaybackTime(), t);
        EXPECT_EQ(p.playbackState(), PlaybackState::Stopped); // no autoplay: loaded, not playing
        auto pic = p.currentPicture();
        ASSERT_TRUE(pic);
        media::Picture same = mediatest::FfmpegPicture(url, t);
        media::Picture other = mediatest::FfmpegPicture(url, t < 6 ? t + 1 : t - 1);
        ASSERT_FALSE(same.rgba.empty());
        double near = mediatest::MeanDifference(*pic, same), far = mediatest::MeanDifference(*pic, other);
        EXPECT_LT(near, 3.0);
        EXPECT_GT(far, near + 3.0);
    }
}

TEST_F(PlayerTest, SeekingWhilePlayingPassesThroughTheSeekingStates)
{
    struct Case {
        double from, to;
        PlaybackState seeking;
        double landed; // clamped
    } cases[] = {
        {2.0, 8.0, PlaybackState::SeekingForward, 8.0},
        {8.0, 3.0, PlaybackState::SeekingBackward, 3.0},
        {4.0, -5.0, PlaybackState::SeekingBackward, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        MoviePlayer p;
        CRecorder rec(p);
        ASSERT_TRUE(Start(p, kMaster, c.from));
        PlayFor(0.5);
        rec.Clear();
        p.setCurrentPlaybackTime(c.to);
        EXPECT_EQ(p.playbackState(), c.seeking);
        EXPECT_EQ(p.loadState(), media::kLoadStateStalled);
        EXPECT_EQ(p.currentPlaybackTime(), c.landed);
        ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
        // Seeking, stalled, then loaded and playing again.
        EXPECT_EQ(rec.Names(), (std::vector<std::string>{"state", "load", "load", "state"}));
        EXPECT_EQ(rec.Events()[0].playback, (int)c.seeking);
        EXPECT_EQ(Loads(rec), (std::vector<int>{media::kLoadStateStalled, kReady}));
        EXPECT_EQ(p.currentPlaybackTime(), c.landed);
        PlayFor(1);
        EXPECT_NEAR(p.currentPlaybackTime(), c.landed + 1, kTick);
        double at = p.currentPlaybackTime();
        media::Picture want = mediatest::FfmpegPicture(Url(kVariant), std::floor(at * 25 + 1e-6) / 25);
        EXPECT_LT(mediatest::MeanDifference(*p.currentPicture(), want), 3.0);
    }
}

TEST_F(PlayerTest, ASeekPastTheEndClampsAndEndsThePlay)
{
    MoviePlayer p;
    CRecorder rec(p);
    ASSERT_TRUE(Start(p, kMaster));
    p.setCurrentPlaybackTime(100);
    EXPECT_EQ(p.currentPlaybackTime(), 12.0);
    ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
    EXPECT_EQ(rec.Finishes(), std::vector<int>{0});
    EXPECT_EQ(p.currentPlaybackTime(), 12.0);
    EXPECT_EQ(p.playbackState(), PlaybackState::Stopped);
}

TEST_F(PlayerTest, APositionSetBeforeTheLoadIsWhereThePlayBegins)
{
    MoviePlayer p;
    p.setContentURL(Url(kMaster));
    p.setInitialPlaybackTime(2.0);
    p.setCurrentPlaybackTime(6.0); // the later word wins, as a resumed play sets both
    p.prepareToPlay();
    ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
    EXPECT_EQ(p.currentPlaybackTime(), 6.0);
    // The first segment fetched is the one holding 6 s.
    auto segs = m_sim.Log();
    EXPECT_EQ(segs[2]["path"].asText(), "/media/vod/demo/v400/seg003.ts");
}

TEST_F(PlayerTest, PauseHoldsThePositionAndPlayGoesOn)
{
    MoviePlayer p;
    CRecorder rec(p);
    ASSERT_TRUE(Start(p, kMaster));
    PlayFor(2);
    p.pause();
    EXPECT_EQ(p.playbackState(), PlaybackState::Paused);
    double held = p.currentPlaybackTime();
    int64_t shown = p.stats().framesShown;
    PlayFor(3);
    EXPECT_EQ(p.currentPlaybackTime(), held);
    EXPECT_EQ(p.stats().framesShown, shown);
    p.play();
    EXPECT_TRUE(Playing(p));
    PlayFor(1);
    EXPECT_NEAR(p.currentPlaybackTime(), held + 1, kTick);
    std::vector<int> states;
    for (const mediatest::stPosted& e : rec.Events())
        if (e.name == media::kMoviePlayerPlaybackStateDidChange)
            states.push_back(e.playback);
    EXPECT_EQ(states, (std::vector<int>{1, 2, 1}));
}

TEST_F(PlayerTest, WithoutAutoplayThePlayerLoadsAndWaitsForPlay)
{
    MoviePlayer p;
    CRecorder rec(p);
    p.setShouldAutoplay(false);
    p.setContentURL(Url(kMaster));
    m_loop.runFor(0.5);
    EXPECT_TRUE(m_sim.Log().empty()) << "nothing loads before prepareToPlay";
    p.prepareToPlay();
    ASSERT_TRUE(RunUntil([&] { return p.loadState() == kReady; }));
    PlayFor(2);
    EXPECT_EQ(p.playbackState(), PlaybackState::Stopped);
    EXPECT_EQ(p.currentPlaybackTime(), 0.0);
    p.play();
    PlayFor(1);
    EXPECT_NEAR(p.currentPlaybackTime(), 1.0, kTick);
}

TEST_F(PlayerTest, WithAutoplayAnAddressAloneStartsThePlay)
{
    MoviePlayer p;
    p.setContentURL(Url(kMaster));
    ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
    EXPECT_EQ(p.stats().prepareCalls, 0);
}

TEST_F(PlayerTest, ANaturalEndFinishesOnceWithReasonEnded)
{
    MoviePlayer p;
    CRecorder rec(p);
    ASSERT_TRUE(Start(p, kMaster, 9.0));
    ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
    EXPECT_EQ(rec.Finishes(), std::vector<int>{(int)media::FinishReason::PlaybackEnded});
    EXPECT_FALSE(rec.Events().back().info.has(media::kFinishErrorKey));
    EXPECT_EQ(p.playbackState(), PlaybackState::Stopped);
    EXPECT_EQ(p.currentPlaybackTime(), 12.0);
    EXPECT_TRUE(p.currentPicture()) << "the last picture stays";
    // Stopping a finished play finishes nothing more.
    p.stop();
    m_loop.runFor(1);
    EXPECT_EQ(rec.Finishes().size(), 1u);
}

// Segments that begin inside a group of pictures: the second part of a
// segment a live source handed on in two, and segments cut by time between
// key frames. Each plays on from the segment before it, with clean
// pictures, and each picture is counted once.
TEST_F(PlayerTest, SegmentsThatBeginWithoutAKeyFramePlayOnFromTheOneBefore)
{
    struct Case {
        const char* path;
        const char* reference; // the same pictures, for ffmpeg to decode
        std::vector<double> at; // positions whose pictures are checked
        int segments, minFrames, maxFrames;
    } cases[] = {
        // The picture cut in two by the parts may be lost.
        {"/media/vod/parts/index.m3u8", kVariant, {1.7, 1.9}, 7, 299, 300},
        {"/media/vod/gop/index.m3u8", "/media/vod/gop/index.m3u8", {2.1, 3.9, 5.5}, 3, 150, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MoviePlayer p;
        CRecorder rec(p);
        ASSERT_TRUE(Start(p, c.path));
        for (double t : c.at) {
            while (p.currentPlaybackTime() < t && rec.Finishes().empty())
                PlayFor(0.04);
            ASSERT_TRUE(rec.Finishes().empty()) << "ended before " << t << " with error " << ErrorCode(rec);
            auto pic = p.currentPicture();
            ASSERT_TRUE(pic);
            // Within two pictures of where ffmpeg, decoding the whole,
            // has it.
            double best = 255;
            long n = std::lround(p.currentPlaybackTime() * 25);
            for (const media::Picture& near : mediatest::FfmpegPictures(Url(c.reference), std::max(0L, n - 2), n + 2))
                best = std::min(best, mediatest::MeanDifference(*pic, near));
            EXPECT_LT(best, 3.0) << "at " << p.currentPlaybackTime();
        }
        ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
        EXPECT_EQ(rec.Finishes(), std::vector<int>{(int)media::FinishReason::PlaybackEnded}) << ErrorCode(rec);
        EXPECT_EQ(p.stats().segmentsDecoded, c.segments);
        EXPECT_GE(p.stats().framesDecoded, c.minFrames);
        EXPECT_LE(p.stats().framesDecoded, c.maxFrames);
    }
}

TEST_F(PlayerTest, StopFinishesOnceAndOnlyWhenAnAddressWasHeld)
{
    struct Case {
        const char* name;
        bool address;
        bool prepare;
        int stops;
        std::vector<int> finishes;
    } cases[] = {
        {"playing", true, true, 1, {2}},
        {"stopped twice", true, true, 2, {2}},
        {"never prepared", true, false, 1, {2}},
        {"no address", false, false, 1, {}},
        {"no address, prepared", false, true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoviePlayer p;
        CRecorder rec(p);
        p.setShouldAutoplay(c.prepare);
        if (c.address)
            p.setContentURL(Url(kMaster));
        if (c.prepare) {
            p.prepareToPlay();
            if (c.address)
                ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
        }
        for (int i = 0; i < c.stops; i++)
            p.stop();
        EXPECT_EQ(p.playbackState(), PlaybackState::Stopped);
        EXPECT_TRUE(rec.Finishes().empty()) << "the finish comes on a later turn";
        m_loop.runFor(1);
        EXPECT_EQ(rec.Finishes(), c.finishes);
        EXPECT_EQ(p.stats().stopCalls, c.stops);
        EXPECT_EQ(p.currentPlaybackTime(), 0.0);
    }
}

TEST_F(PlayerTest, ANewAddressEndsThePlayWithoutAFinish)
{
    MoviePlayer p;
    CRecorder rec(p);
    p.setContentURL(Url(kMaster));
    ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
    PlayFor(3);
    rec.Clear();
    p.setContentURL(Url("/media/vod/demo/v150/index.m3u8"));
    EXPECT_EQ(p.playbackState(), PlaybackState::Stopped);
    ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
    EXPECT_TRUE(rec.Finishes().empty());
    EXPECT_EQ(p.currentPlaybackTime(), 0.0);
    PlayFor(1);
    EXPECT_EQ(p.naturalWidth(), 320); // the low variant
    // Cleared: the play ends and nothing else loads.
    p.setContentURL("");
    m_loop.runFor(1);
    EXPECT_EQ(p.playbackState(), PlaybackState::Stopped);
    EXPECT_TRUE(rec.Finishes().empty());
    p.stop();
    m_loop.runFor(1);
    EXPECT_TRUE(rec.Finishes().empty()) << "no address was held";
}

TEST_F(PlayerTest, FailuresFinishWithAnError)
{
    const std::string badSegment = "/media/vod/demo/v400/seg000.ts";
    struct Case {
        const char* name;
        std::string url;
        std::string faultPath, fault;
        int status;
        MediaError code;
        int httpStatus;
    } cases[] = {
        {"master missing", Url(kMaster), kMaster, "status", 404, MediaError::FetchFailed, 404},
        {"media playlist fails", Url(kMaster), kVariant, "status", 500, MediaError::FetchFailed, 500},
        {"a page that is not a playlist", Url(kMaster), kMaster, "nonjson", 0, MediaError::NotAPlaylist, 200},
        {"an empty answer", Url(kVariant), kVariant, "empty", 0, MediaError::NotAPlaylist, 200},
        {"nothing listening", "http://127.0.0.1:1/x.m3u8", "", "", 0, MediaError::FetchFailed, 0},
        {"not http", "ftp://127.0.0.1/x.m3u8", "", "", 0, MediaError::BadAddress, 0},
        {"a file", "file:///etc/passwd", "", "", 0, MediaError::BadAddress, 0},
        {"a segment that is not a transport stream", Url(kVariant), badSegment, "nonjson", 0,
         MediaError::Undecodable, 200},
        {"a segment that does not decode", Url(kVariant), badSegment, "garble", 0, MediaError::Undecodable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        if (!c.fault.empty())
            ASSERT_TRUE(m_sim.Fault(c.faultPath, c.fault, c.status ? c.status : 500));
        MoviePlayer p;
        CRecorder rec(p);
        p.setContentURL(c.url);
        p.prepareToPlay();
        ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
        m_loop.runFor(0.5);
        EXPECT_EQ(rec.Finishes(), std::vector<int>{(int)media::FinishReason::PlaybackError});
        EXPECT_EQ(ErrorCode(rec), (int)c.code);
        const fnd::Json& err = rec.Events().back().info[media::kFinishErrorKey];
        EXPECT_EQ(err["status"].asInt(), c.httpStatus);
        EXPECT_FALSE(err["message"].asText().empty());
        EXPECT_EQ(p.playbackState(), PlaybackState::Stopped);
        for (const mediatest::stPosted& e : rec.Events())
            EXPECT_NE(e.playback, (int)PlaybackState::Playing) << "it never played";
        // A stop after the failure adds no second finish.
        p.stop();
        m_loop.runFor(0.5);
        EXPECT_EQ(rec.Finishes().size(), 1u);
    }
}

TEST_F(PlayerTest, AMissingSegmentStallsThePositionUntilItComes)
{
    // The third segment (4-6 s) fails five times; it is asked for once a
    // second, so it is missing when the position reaches it.
    ASSERT_TRUE(m_sim.Fault("/media/vod/demo/v400/seg002.ts", "status", 404, 0, 5));
    MoviePlayer p;
    CRecorder rec(p);
    ASSERT_TRUE(Start(p, kVariant));
    ASSERT_TRUE(RunUntil([&] { return p.loadState() == media::kLoadStateStalled; }));
    EXPECT_EQ(p.currentPlaybackTime(), 4.0) << "the position holds at the missing segment";
    EXPECT_TRUE(Playing(p)) << "a stall is not a pause";
    PlayFor(0.5);
    EXPECT_EQ(p.currentPlaybackTime(), 4.0);
    ASSERT_TRUE(RunUntil([&] { return p.loadState() == kReady; }));
    PlayFor(1);
    EXPECT_NEAR(p.currentPlaybackTime(), 5.0, kTick);
    EXPECT_EQ(Loads(rec), (std::vector<int>{kReady, media::kLoadStateStalled, kReady}));
    EXPECT_EQ(p.stats().stalls, 1);
    EXPECT_EQ(m_sim.LogFor("/media/vod/demo/v400/seg002.ts").size(), 6u);
    ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
    EXPECT_EQ(rec.Finishes(), std::vector<int>{0});
}

TEST_F(PlayerTest, ASegmentThatNeverComesEndsThePlayWithAnError)
{
    ASSERT_TRUE(m_sim.Fault("/media/vod/demo/v400/seg001.ts", "status", 404));
    MoviePlayer p;
    CRecorder rec(p);
    p.setContentURL(Url(kVariant));
    ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
    EXPECT_EQ(rec.Finishes(), std::vector<int>{1});
    EXPECT_EQ(ErrorCode(rec), (int)MediaError::FetchFailed);
    EXPECT_EQ(Loads(rec), (std::vector<int>{kReady, media::kLoadStateStalled}));
}

TEST_F(PlayerTest, ASlowSegmentStallsThePlayerOnTheVirtualClockToo)
{
    // The fourth segment (6-8 s) comes ten real seconds late: longer than a
    // fetch may hold the clock, so the player runs dry at 6 s.
    ASSERT_TRUE(m_sim.Fault("/media/vod/demo/v400/seg003.ts", "delay", 500, 10000, 1));
    MoviePlayer p;
    CRecorder rec(p);
    p.setContentURL(Url(kVariant));
    ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
    ASSERT_TRUE(RunUntil([&] { return p.loadState() == media::kLoadStateStalled; }));
    EXPECT_EQ(p.currentPlaybackTime(), 6.0);
    ASSERT_TRUE(WaitReal([&] { return p.loadState() == kReady; }));
    EXPECT_EQ(p.currentPlaybackTime(), 6.0);
    ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
    EXPECT_EQ(rec.Finishes(), std::vector<int>{0});
    EXPECT_EQ(Loads(rec), (std::vector<int>{kReady, media::kLoadStateStalled, kReady}));
    EXPECT_EQ(p.stats().segmentsDecoded, 6);
}

TEST_F(PlayerTest, ALiveChannelStartsNearItsEdgeAndFollowsItsWindow)
{
    MoviePlayer p;
    CRecorder rec(p);
    ASSERT_TRUE(Start(p, "/media/live/cctv1/index.m3u8", 100)); // a live play ignores where to begin
    EXPECT_EQ(p.duration(), 0.0);
    // Six segments listed; the play begins three before the end.
    EXPECT_EQ(p.currentPlaybackTime(), 6.0);
    auto first = m_sim.LogFor("/media/live/cctv1/index.m3u8");
    ASSERT_EQ(first.size(), 1u);

    // Ten seconds on: the channel makes a segment every two real seconds
    // and the clock waits for them at the edge, so nothing stalls.
    PlayFor(10);
    EXPECT_NEAR(p.currentPlaybackTime(), 16.0, kTick);
    EXPECT_EQ(p.stats().stalls, 0);
    EXPECT_GE(m_sim.LogFor("/media/live/cctv1/index.m3u8").size(), 3u) << "the window is refreshed";
    // The segments were fetched in order, none twice, none skipped.
    std::vector<long> seqs;
    for (const fnd::Json& e : m_sim.Log().items()) {
        std::string path = e["path"].asText();
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".ts") == 0)
            seqs.push_back(atol(path.c_str() + path.rfind('/') + 1));
    }
    ASSERT_GE(seqs.size(), 6u); // 6-18 s
    for (size_t i = 1; i < seqs.size(); i++)
        EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
    auto pic = p.currentPicture();
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, 640);
    EXPECT_TRUE(rec.Finishes().empty());
}

TEST_F(PlayerTest, ReplayAndTimeShiftWindowsOfTheChannelPlay)
{
    long now = (long)time(nullptr);
    struct Case {
        const char* name;
        std::string path;
        double duration;     // 0: still growing (live)
        double initial;
        double begin;        // where the play begins
    } cases[] = {
        {"replay of a past minute", "/media/live/cctv1/replay.m3u8?start=" + std::to_string(now - 130) +
                                        "&end=" + std::to_string(now - 70),
         60.0, 10.0, 10.0},
        {"time-shift from 30 s ago", "/media/live/cctv1/timeshift.m3u8?begintimeabs=" + std::to_string(now - 30) + "000",
         0.0, 10.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoviePlayer p;
        p.setContentURL(Url(c.path));
        p.setInitialPlaybackTime(c.initial);
        ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
        // A replay is on demand; a time-shift window is live and begins
        // where it was asked to.
        EXPECT_NEAR(p.duration(), c.duration, 2.0);
        EXPECT_EQ(p.currentPlaybackTime(), c.begin);
        PlayFor(4);
        EXPECT_NEAR(p.currentPlaybackTime(), c.begin + 4, kTick);
        EXPECT_EQ(p.stats().stalls, 0);
        EXPECT_GE(p.stats().framesShown, 95);
    }
}

TEST_F(PlayerTest, TwoPlayersPlayAtOnceEachPostingAsItself)
{
    MoviePlayer vod, live;
    CRecorder vodRec(vod), liveRec(live); // each checks the sender
    vod.setContentURL(Url(kMaster));
    live.setContentURL(Url("/media/live/cctv2/index.m3u8"));
    ASSERT_TRUE(RunUntil([&] { return Playing(vod) && Playing(live); }));
    double v0 = vod.currentPlaybackTime(), l0 = live.currentPlaybackTime();
    PlayFor(3);
    EXPECT_NEAR(vod.currentPlaybackTime(), v0 + 3, kTick);
    EXPECT_NEAR(live.currentPlaybackTime(), l0 + 3, kTick);
    auto a = vod.currentPicture(), b = live.currentPicture();
    ASSERT_TRUE(a && b);
    EXPECT_GT(mediatest::MeanDifference(*a, *b), 10.0) << "two different pictures";
    vod.stop();
    PlayFor(1);
    EXPECT_EQ(vodRec.Finishes(), std::vector<int>{2});
    EXPECT_TRUE(liveRec.Finishes().empty());
    EXPECT_TRUE(Playing(live));
}

TEST_F(PlayerTest, APlayerDestroyedMidPlayPostsNothingMore)
{
    int posts = 0;
    fnd::NotificationCenter::defaultCenter().addObserver(
        this, media::kMoviePlayerPlaybackDidFinish, [&](const fnd::Notification&) { ++posts; });
    {
        MoviePlayer p;
        p.setContentURL(Url(kMaster));
        ASSERT_TRUE(RunUntil([&] { return Playing(p); }));
        p.stop(); // its finish would come on the next turn
    }
    m_loop.runFor(2);
    EXPECT_EQ(posts, 0);
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PlayerTest, APictureTooLargeToHoldIsRefused)
{
    // A server's stream of 4200 x 2400 pictures: each would take 40 MB in
    // the queue, so it is refused as undecodable.
    CMadeMedia made("huge", "-f lavfi -i testsrc=size=4200x2400:rate=1 -frames:v 1 -c:v libx264 -preset ultrafast "
                            "-f mpegts 'DIR/huge.ts'");
    ASSERT_TRUE(made.Ok());
    FILE* f = fopen((made.Dir() + "/huge.m3u8").c_str(), "w");
    ASSERT_TRUE(f);
    fputs("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhuge.ts\n#EXT-X-ENDLIST\n", f);
    fclose(f);
    ASSERT_TRUE(made.Serve("127.20.0.2"));
    MoviePlayer p;
    CRecorder rec(p);
    p.setContentURL(made.Url("/huge.m3u8"));
    ASSERT_TRUE(RunUntil([&] { return !rec.Finishes().empty(); }));
    EXPECT_EQ(rec.Finishes(), std::vector<int>{1});
    EXPECT_EQ(ErrorCode(rec), (int)MediaError::Undecodable);
    EXPECT_EQ(p.stats().framesDecoded, 0);
}

TEST_F(PlayerTest, AFullQueueOfPicturesShorterThanHalfASecondStartsThePlay)
{
    // Sixty pictures a second: a full queue of decoded pictures holds less
    // than the half second the player wants ahead before it plays.
    CMadeMedia made("60fps", "-f lavfi -i testsrc2=size=320x180:rate=60 -t 4 -c:v libx264 -preset ultrafast -g 60 "
                             "-f hls -hls_time 2 -hls_list_size 0 -hls_segment_filename 'DIR/s%d.ts' 'DIR/fast.m3u8'");
    ASSERT_TRUE(made.Ok());
    ASSERT_TRUE(made.Serve("127.20.0.3"));
    {
        MoviePlayer p;
        CRecorder rec(p);
        p.setContentURL(made.Url("/fast.m3u8"));
        p.play();
        ASSERT_TRUE(RunUntil([&] { return !rec.Events().empty() && rec.Names().back() == "source"; }, 20));
        // The main loop is busy (a screen opening) while the first segment
        // downloads and decodes: the queue fills before the player takes
        // its first picture.
        usleep(1500 * 1000);
        ASSERT_TRUE(RunUntil([&] { return Playing(p); }, 20)) << "the play begins";
        PlayFor(1);
        EXPECT_GT(p.currentPlaybackTime(), 0.9);
    }
}
