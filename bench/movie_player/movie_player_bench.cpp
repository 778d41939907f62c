// CPU seconds per minute of 640x360 live playback: the movie player next to
// "ffmpeg -i PLAYLIST -f null -" decoding the same playlist of the
// simulator's live channel, with the goal of at most 1.2 times ffmpeg's.
// Both fetch over HTTP and decode every picture and all the sound; the
// simulator's own time is counted for neither. Prints figures; asserts
// nothing.
//   movie_player_bench [--runs N] [--live]
// By default both decode a minute of the channel that has already gone out
// (its replay playlist) as fast as they can, N times (3), and the medians
// are printed; the player runs on a virtual clock, so its position follows
// its decoding. --live: both play the channel's live playlist for a minute
// of real time, side by side.
#include <sys/resource.h>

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

// ffmpeg decodes url to nothing; the CPU time of it (and its shell).
double FfmpegRun(const std::string& url, double seconds)
{
    double c0 = CpuSeconds(RUSAGE_CHILDREN);
    std::string limit = seconds > 0 ? " -t " + std::to_string((int)seconds) : "";
    int st = -1;
    std::string err = qirotest::Shell("ffmpeg -nostdin -v error -i '" + url + "'" + limit + " -f null - 2>&1", &st);
    if (st != 0)
        fprintf(stderr, "movie_player_bench: ffmpeg failed: %s\n", err.c_str());
    return CpuSeconds(RUSAGE_CHILDREN) - c0;
}

void Report(const char* what, double player, double ffmpeg)
{
    printf("%s\n  movie player %.3f CPU s per minute, ffmpeg %.3f: %.2f times ffmpeg's (goal: at most 1.2)\n", what,
           player, ffmpeg, ffmpeg > 0 ? player / ffmpeg : 0);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    bool live = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--live"))
            live = true;
        else if (!strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else {
            fprintf(stderr, "usage: movie_player_bench [--runs N] [--live]\n");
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
        printf("a minute of %s in real time, the player and ffmpeg side by side\n", url.c_str());
        double ffmpeg = 0;
        std::thread other([&] { ffmpeg = FfmpegRun(url, 60); });
        stRun p = PlayerRun(http, url, 60);
        other.join();
        printf("  the player played %.1f s (%lld pictures)\n", p.played, (long long)p.frames);
        Report("live playlist:", p.cpu * 60 / p.played, ffmpeg);
        return 0;
    }

    // A minute that has gone out, on segment bounds.
    long end = (long)time(nullptr) / 2 * 2 - 20;
    std::string url = base + "/media/live/bench/replay.m3u8?start=" + std::to_string(end - 60) + "&end=" +
                      std::to_string(end);
    fnd::useVirtualClock();
    printf("a minute of the live channel, 640x360 H.264 + AAC, decoded as fast as each can, %d runs:\n  %s\n", runs,
           url.c_str());
    std::vector<double> mine, theirs;
    for (int i = 0; i < runs; i++) {
        stRun p = PlayerRun(http, url, 0);
        double f = FfmpegRun(url, 0);
        printf("  run %d: player %.3f s for %.1f s (%lld pictures), ffmpeg %.3f s\n", i + 1, p.cpu, p.played,
               (long long)p.frames, f);
        mine.push_back(p.cpu * 60 / std::max(1.0, p.played));
        theirs.push_back(f);
    }
    Report("medians:", qbench::Median(mine), qbench::Median(theirs));
    return 0;
}
