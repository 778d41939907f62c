#pragma once
// The movie player's tests: the simulator with its media, the main loop on
// a virtual clock, and a recorder of what a player posts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "QiroShell.h"
#include "SimJsonChild.h"
#include "TestWait.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "media/MoviePlayer.h"
#include "net/HttpClient.h"

namespace mediatest {

// The simulator's on-demand master and its first variant.
inline constexpr const char* kMaster = "/media/vod/demo/index.m3u8";
inline constexpr const char* kVariant = "/media/vod/demo/v400/index.m3u8";

// Makes the simulator's media once (the first run of a clean tree takes a
// few seconds) so that no test's first request waits for ffmpeg.
inline void MakeSimMedia()
{
    int st = -1;
    std::string out = qirotest::Shell(std::string("'") + QIRO_SIM_BIN + "' media 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
}

// The pictures numbered first..last that ffmpeg decodes from url, in one
// decoding from the start (its seek in a playlist does not land on exact
// pictures); fewer when the media end first, none when ffmpeg fails.
inline std::vector<media::Picture> FfmpegPictures(const std::string& url, long first, long last)
{
    media::Picture shape;
    std::string file = std::string(QIRO_BINARY_DIR) + "/media_frame_" + std::to_string(getpid()) + ".rgba";
    std::string size = qirotest::Shell("ffprobe -v error -select_streams v -show_entries stream=width,height -of "
                                       "csv=p=0:s=x '" + url + "' | head -1");
    if (first < 0 || last < first || sscanf(size.c_str(), "%dx%d", &shape.width, &shape.height) != 2)
        return {};
    int st = -1;
    qirotest::Shell("ffmpeg -nostdin -v error -y -i '" + url + "' -vf 'select=between(n\\," + std::to_string(first) +
                        "\\," + std::to_string(last) + ")' -vsync 0 -frames:v " + std::to_string(last - first + 1) +
                        " -f rawvideo -pix_fmt rgba '" + file + "'",
                    &st);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(file.c_str());
    size_t one = (size_t)shape.width * (size_t)shape.height * 4;
    std::vector<media::Picture> out;
    if (st != 0 || one == 0 || bytes.size() % one != 0)
        return out;
    for (size_t at = 0; at < bytes.size(); at += one) {
        out.push_back(shape);
        out.back().rgba.assign(bytes.begin() + (long)at, bytes.begin() + (long)(at + one));
    }
    return out;
}

// The picture ffmpeg decodes from url at time t (seconds from the start).
inline media::Picture FfmpegPicture(const std::string& url, double t, double fps = 25)
{
    long n = std::lround(t * fps);
    std::vector<media::Picture> one = FfmpegPictures(url, n, n);
    return one.size() == 1 ? one[0] : media::Picture();
}

// The mean difference of the colour channels of two pictures of one size
// (255 when the sizes differ).
inline double MeanDifference(const media::Picture& a, const media::Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() || a.rgba.empty())
        return 255;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.rgba.size(); i++)
        if (i % 4 != 3)
            sum += (uint64_t)std::abs((int)a.rgba[i] - (int)b.rgba[i]);
    return (double)sum / (double)(a.rgba.size() / 4 * 3);
}

// One notification as a player posted it, with the player's states when
// it arrived.
struct stPosted {
    std::string name;
    int playback = -1;
    int load = -1;
    double position = 0;
    fnd::Json info;
};

// Records the notifications one player posts.
class CRecorder {
public:
    explicit CRecorder(media::MoviePlayer& p) : m_player(p)
    {
        for (const char* n : {media::kMoviePlayerLoadStateDidChange, media::kMoviePlayerPlaybackStateDidChange,
                              media::kMoviePlayerNowPlayingMovieDidChange, media::kMovieMediaTypesAvailable,
                              media::kMovieSourceTypeAvailable, media::kMoviePlayerPlaybackDidFinish})
            fnd::NotificationCenter::defaultCenter().addObserver(
                this, n,
                [this](const fnd::Notification& n) {
                    EXPECT_EQ(n.object, &m_player) << n.name;
                    m_events.push_back({n.name, (int)m_player.playbackState(), m_player.loadState(),
                                        m_player.currentPlaybackTime(), n.userInfo});
                },
                &p);
    }
    ~CRecorder() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }

    const std::vector<stPosted>& Events() const { return m_events; }
    void Clear() { m_events.clear(); }
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const stPosted& e : m_events)
            n += e.name == name;
        return n;
    }
    // The finish notifications' reasons, in order.
    std::vector<int> Finishes() const
    {
        std::vector<int> r;
        for (const stPosted& e : m_events)
            if (e.name == media::kMoviePlayerPlaybackDidFinish)
                r.push_back((int)e.info[media::kFinishReasonKey].asInt());
        return r;
    }
    // The short names of the notifications in order ("load", "state",
    // "now", "media", "source", "finish").
    std::vector<std::string> Names() const
    {
        std::vector<std::string> r;
        for (const stPosted& e : m_events)
            r.push_back(Short(e.name));
        return r;
    }
    static std::string Short(const std::string& name)
    {
        if (name == media::kMoviePlayerLoadStateDidChange)
            return "load";
        if (name == media::kMoviePlayerPlaybackStateDidChange)
            return "state";
        if (name == media::kMoviePlayerNowPlayingMovieDidChange)
            return "now";
        if (name == media::kMovieMediaTypesAvailable)
            return "media";
        if (name == media::kMovieSourceTypeAvailable)
            return "source";
        return "finish";
    }

private:
    media::MoviePlayer& m_player;
    std::vector<stPosted> m_events;
};

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MakeSimMedia(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        media::MoviePlayer::setHttpClient(&m_http);
    }
    void TearDown() override { media::MoviePlayer::setHttpClient(nullptr); }

    std::string Url(const std::string& path) const { return m_sim.Url(path); }

    // Runs the loop until pred holds, and then what is due at once (the
    // notifications of the change); the loop waits for the player's
    // decoding and fetches, so virtual time moves only when they are done.
    bool RunUntil(const std::function<bool()>& pred, double seconds = 120)
    {
        bool ok = m_loop.runUntil(pred, seconds);
        m_loop.runFor(0);
        return ok;
    }

    // Gives p the address (and where to begin), prepares it and runs the
    // loop until it plays.
    bool Start(media::MoviePlayer& p, const std::string& path, double initial = 0)
    {
        p.setContentURL(Url(path));
        if (initial > 0)
            p.setInitialPlaybackTime(initial);
        p.prepareToPlay();
        return RunUntil([&] { return p.playbackState() == media::PlaybackState::Playing; });
    }

    // Lets seconds of virtual time pass.
    void PlayFor(double seconds)
    {
        double end = m_clock.monotonic() + seconds;
        m_loop.runUntil([&] { return m_clock.monotonic() >= end - 1e-9; }, seconds + 120);
    }

    // Waits in real time, running what falls due, for something that
    // comes from outside at its own pace (a reply the simulator delays).
    bool WaitReal(const std::function<bool()>& pred, int ms = 60000)
    {
        return qtest::WaitUntil(
            [&] {
                m_loop.runFor(0);
                return pred();
            },
            ms);
    }

    fnd::VirtualClock& m_clock = fnd::useVirtualClock();
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN, "127.20.0.1"};
    // Players fetch with it; its connections close before the simulator stops.
    net::HttpClient m_http;
};

} // namespace mediatest
