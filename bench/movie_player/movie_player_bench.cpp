// CPU seconds per minute of 640x360 live-channel playback: the movie player
// beside "ffmpeg -threads 1 -i PLAYLIST -f null -" decoding the same
// playlists of the simulator's live channel, with the goal of at most 1.0
// times ffmpeg's. Like for like: both fetch over HTTP, decode every picture
// and all the sound with one decoding thread each (the player's decoders
// run single-threaded on its decoding thread; ffmpeg is told -threads 1),
// and start-up is excluded: a figure is the cost of a long window of the
// channel minus that of a short one, over the minutes between them. The
// simulator's own time is counted for neither. Prints figures; asserts
// nothing.
//   movie_player_bench [--rounds N] [--live]
// By default each round decodes a 10-s and a 310-s stretch of the channel
// that has already gone out (replay playlists) as fast as each can; N
// rounds (5, at least 5) give the median and the spread (lowest, highest)
// of both figures and of their ratio. The player runs on a virtual clock,
// so its position follows its decoding. --live: both play the channel's
// live playlist for a minute of real time side by side (start-up
// included: a rough figure only).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "../support/BenchStats.h"
#include "QiroShell.h"
#include "SimJsonChild.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "media/MoviePlayer.h"
#include "net/HttpClient.h"

namespace {

constexpr double kGoal = 1.0;
constexpr int kShortSeconds = 10;
// Five minutes between the stretches: a process's start-up varies by a
// tenth of a second from run to run, a third of what decoding a minute of
// this channel costs, so a minute between them gave mostly that spread.
constexpr int kLongSeconds = 310;

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

struct stRun {
    double cpu = 0;     // seconds
    double played = 0;  // seconds of the stream
    int64_t frames = 0; // pictures decoded
};

// The player plays url until it ends (or for seconds, on the real clock);
// the CPU time of this process meanwhile.
stRun PlayerRun(net::HttpClient& http, const std::string& url, double seconds)
{
    media::MoviePlayer::setHttpClient(&http);
    fnd::RunLoop& loop = fnd::RunLoop::main();
    stRun r;
    bool ended = false;
    int observer = 0;
    double c0 = CpuSeconds(RUSAGE_SELF);
    {
        media::MoviePlayer p;
        fnd::NotificationCenter::defaultCenter().addObserver(
            &observer, media::kMoviePlayerPlaybackDidFinish, [&](const fnd::Notification&) { ended = true; }, &p);
        p.setContentURL(url);
        p.prepareToPlay();
        if (seconds > 0) {
            loop.runUntil([&] { return p.playbackState() == media::PlaybackState::Playing; }, 60);
            double from = p.currentPlaybackTime();
            loop.runFor(seconds);
            r.played = p.currentPlaybackTime() - from;
        } else {
            loop.runUntil([&] { return ended; }, 600);
            r.played = p.currentPlaybackTime();
        }
        r.frames = p.stats().framesDecoded;
        fnd::NotificationCenter::defaultCenter().removeObserver(&observer);
    }
    r.cpu = CpuSeconds(RUSAGE_SELF) - c0;
    media::MoviePlayer::setHttpClient(nullptr);
    return r;
}

// ffmpeg decodes url to nothing with one decoding thread; the CPU time of
// it (and its shell).
double FfmpegRun(const std::string& url, double seconds)
{
    double c0 = CpuSeconds(RUSAGE_CHILDREN);
    std::string limit = seconds > 0 ? " -t " + std::to_string((int)seconds) : "";
    int st = -1;
    std::string err =
        qirotest::Shell("ffmpeg -nostdin -v error -threads 1 -i '" + url + "'" + limit + " -f null - 2>&1", &st);
    if (st != 0)
        fprintf(stderr, "movie_player_bench: ffmpeg failed: %s\n", err.c_str());
    return CpuSeconds(RUSAGE_CHILDREN) - c0;
}

std::string ReplayUrl(const std::string& base, long end, int seconds)
{
    return base + "/media/live/bench/replay.m3u8?start=" + std::to_string(end - seconds) +
           "&end=" + std::to_string(end);
}

void Spread(const char* what, const std::vector<double>& v, const char* unit)
{
    printf("  %-13s median %.3f%s (lowest %.3f, highest %.3f)\n", what, qbench::Median(v), unit, qbench::Min(v),
           qbench::Max(v));
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    bool live = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--live"))
            live = true;
        else if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(5, atoi(argv[++i]));
        else {
            fprintf(stderr, "usage: movie_player_bench [--rounds N (5 or more)] [--live]\n");
            return 2;
        }
    }
    int st = -1;
    std::string made = qirotest::Shell(std::string("'") + QIRO_SIM_BIN + "' media 2>&1", &st);
    if (st != 0) {
        fprintf(stderr, "movie_player_bench: %s", made.c_str());
        return 1;
    }
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.25.0.1");
    if (!sim.Ok()) {
        fprintf(stderr, "movie_player_bench: qiro-sim did not start\n");
        return 1;
    }
    const std::string& base = sim.Base();
    net::HttpClient http;

    if (live) {
        std::string url = base + "/media/live/bench/index.m3u8";
        printf("a minute of %s in real time, the player and ffmpeg side by side, one decoding thread each "
               "(start-up included)\n",
               url.c_str());
        double ffmpeg = 0;
        std::thread other([&] { ffmpeg = FfmpegRun(url, 60); });
        stRun p = PlayerRun(http, url, 60);
        other.join();
        double player = p.cpu * 60 / std::max(1.0, p.played);
        printf("  the player played %.1f s (%lld pictures)\n", p.played, (long long)p.frames);
        printf("  movie player %.3f CPU s per minute, ffmpeg %.3f: %.2f times ffmpeg's (goal: at most %.1f)\n",
               player, ffmpeg, ffmpeg > 0 ? player / ffmpeg : 0, kGoal);
        return 0;
    }

    // Stretches that have gone out, ending on a segment bound a little
    // behind the live edge.
    long end = (long)time(nullptr) / 2 * 2 - 20;
    std::string shortUrl = ReplayUrl(base, end, kShortSeconds);
    std::string longUrl = ReplayUrl(base, end, kLongSeconds);
    fnd::useVirtualClock();
    printf("the live channel, 640x360 H.264 + AAC, decoded as fast as each can with one decoding thread each;\n"
           "per minute: (%d s stretch - %d s stretch), start-up excluded; %d rounds:\n  %s\n",
           kLongSeconds, kShortSeconds, rounds, longUrl.c_str());
    // Warms the simulator's segment cache so that neither side waits for it first.
    FfmpegRun(longUrl, 0);
    std::vector<double> mine, theirs, ratio;
    for (int i = 0; i < rounds; i++) {
        stRun ps = PlayerRun(http, shortUrl, 0);
        stRun pl = PlayerRun(http, longUrl, 0);
        double fs = FfmpegRun(shortUrl, 0);
        double fl = FfmpegRun(longUrl, 0);
        double minutes = std::max(1.0, pl.played - ps.played) / 60;
        double p = (pl.cpu - ps.cpu) / minutes;
        double f = (fl - fs) / ((kLongSeconds - kShortSeconds) / 60.0);
        printf("  round %d: player %.3f s for %.1f s - %.3f s for %.1f s (%lld pictures); ffmpeg %.3f s - %.3f s: "
               "%.3f / %.3f per minute\n",
               i + 1, pl.cpu, pl.played, ps.cpu, ps.played, (long long)(pl.frames - ps.frames), fl, fs, p, f);
        fflush(stdout);
        mine.push_back(p);
        theirs.push_back(f);
        ratio.push_back(f > 0 ? p / f : 0);
    }
    printf("CPU seconds per minute of playback, one decoding thread each, start-up excluded, %d rounds:\n", rounds);
    Spread("movie player", mine, " s");
    Spread("ffmpeg", theirs, " s");
    Spread("player/ffmpeg", ratio, "x");
    printf("  the player costs %.2f times ffmpeg's (median of the rounds' ratios; goal: at most %.1f)\n",
           qbench::Median(ratio), kGoal);
    return 0;
}
