// What a viewer of a live channel waits for, and what the engine costs
// while one watches. Everything runs in a network namespace of the
// benchmark's own.
//
// The simulated channel: the simulator's tracker, three data servers and a
// real-time live source (H.264 + AAC, about 1.5 Mbit/s, 6-s segments, three
// to a block), warmed up for a few blocks as a channel that has been on air
// a while.
//
// Start: each engine round starts qiro-engine afresh (the clock starts
// there), waits for it to report the channel playable, then opens its local
// playlist with ffmpeg, and stops the clock when ffmpeg holds 1 s of decoded
// picture. The nginx rounds, alternating with them, open the same source
// segments with the same ffmpeg from nginx (a live playlist of the source's
// newest three segments). For both: the lag of the first picture behind the
// source, i.e. the end of the newest segment the source has finished minus
// the media time of that picture.
//
// Tap to first picture: qiro rounds, alternating with the others, each a
// fresh qiro (the application, with the simulator's JSON service) that
// starts up, taps the channel in its live tab and reports when its movie
// player showed the first picture, beside the engine rounds' start to the
// first picture ffmpeg decoded, and their ratio (goal: below 1).
//
// Cost: one player (ffmpeg reading the engine's playlist in real time): the
// engine's resident memory and CPU time; then 64 players at once, each
// fetching the playlist and every segment it lists, and the engine's
// resident memory during and after them.
//
//   bench_live_start [ROUNDS] [PLAY_SECONDS] [ENGINE [QIRO]]
//                    (default 3 rounds, 90 s, the qiro-engine and qiro built
//                    beside it; another build's give figures to compare)
// Needs root (for the namespace), ffmpeg and nginx. Asserts nothing.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/BenchHttp.h"
#include "../support/BenchNginx.h"
#include "../support/BenchProc.h"
#include "../support/BenchStats.h"
#include "QiroChildProc.h"
#include "QiroShell.h"
#include "TestPrivateNet.h"

using qbench::NowSec;
using qirotest::CChildProc;

namespace {

const char* const kTracker = "127.19.250.1";
const char* const kServers[] = {"127.19.250.2", "127.19.250.3", "127.19.250.4"};
const char* const kDevice = "127.19.250.9";
const char* const kNginxAddr = "127.19.250.20";
const char* const kService = "127.19.250.21"; // the JSON service qiro starts up with
const int kNginxPort = 18090;
const int kEnginePort = 8090; // the local server's first port, unless the address says another
const char* const kChannel = "cctv-qiro"; // the channel the live tab lists
const int kWarmBlocks = 4;
const int kReaders = 64;
// The engine holds 16 of the device's own clients at once (the oldest idle
// one goes for a new one); the readers share 15 client numbers, leaving the
// player its own, so that none of them loses its client mid-read.
const int kReaderClients = 15;
// An engine round playable after this long waited for the channel's next block.
const double kBlockWaitSec = 10;

std::string ReadWhole(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The segments the source has finished: number, media start and end (s).
struct stSeg {
    int n;
    double start, end;
};

std::vector<stSeg> SourceSegments(const std::string& dir)
{
    std::vector<stSeg> out;
    std::istringstream in(ReadWhole(dir + "/segs/list.csv"));
    std::string line;
    while (std::getline(in, line)) {
        int n = 0;
        double a = 0, b = 0;
        if (sscanf(line.c_str(), "seg%d.ts,%lf,%lf", &n, &a, &b) == 3)
            out.push_back({n, a, b});
    }
    return out;
}

// Keeps a live playlist of the source's newest three segments for nginx,
// rewritten whole (renamed into place) whenever the source finishes one.
class CNginxPlaylist {
public:
    explicit CNginxPlaylist(const std::string& dir) : m_dir(dir), m_thread([this] { Run(); }) {}
    ~CNginxPlaylist()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void Run()
    {
        size_t known = 0;
        for (int i = 0; i < 100000 && !m_stop.load(); ++i) {
            std::vector<stSeg> segs = SourceSegments(m_dir);
            if (segs.size() != known && !segs.empty()) {
                known = segs.size();
                size_t first = segs.size() > 3 ? segs.size() - 3 : 0;
                std::ostringstream m;
                m << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:7\n#EXT-X-MEDIA-SEQUENCE:" << segs[first].n
                  << "\n";
                for (size_t k = first; k < segs.size(); ++k)
                    m << "#EXTINF:" << segs[k].end - segs[k].start << ",\nseg" << segs[k].n << ".ts\n";
                std::ofstream(m_dir + "/segs/live.m3u8.tmp") << m.str();
                rename((m_dir + "/segs/live.m3u8.tmp").c_str(), (m_dir + "/segs/live.m3u8").c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::string m_dir;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The presentation time (s) of the first video frame of a segment file.
double FirstPts(const std::string& file)
{
    std::string out = qirotest::Shell("ffprobe -v error -select_streams v:0 -show_entries stream=start_time "
                                      "-of default=nw=1:nk=1 '" +
                                      file + "'");
    return atof(out.c_str());
}

// ffmpeg decoding the video of url, printing each frame's time. With
// realTime, it reads at the media's own pace, as a player plays. Asked to
// end at once when let go.
std::unique_ptr<CChildProc> StartPlayer(const std::string& url, bool realTime)
{
    std::string cmd = "exec ffmpeg -nostdin -hide_banner -nostats -loglevel info -copyts ";
    if (realTime)
        cmd += "-re ";
    cmd += "-i '" + url + "' -map 0:v:0 -vf showinfo -f null - 2>&1";
    return std::make_unique<CChildProc>(std::vector<std::string>{"/bin/sh", "-c", cmd},
                                        qirotest::stChildStop{10000, 0});
}

// Reads showinfo lines until the player holds 1 s of decoded picture; the
// first frame's time (s), or -1. *pFirstAt: when the first came.
double WaitOneSecondOfPicture(CChildProc& player, double* pDoneAt, int timeoutMs, double* pFirstAt)
{
    double first = -1;
    uint64_t end = qirotest::NowMs() + (uint64_t)timeoutMs;
    while (qirotest::NowMs() < end) {
        std::string l = player.ReadLine((int)(end - qirotest::NowMs()));
        if (l.empty())
            return -1;
        size_t p = l.find("pts_time:");
        if (p == std::string::npos)
            continue;
        double t = atof(l.c_str() + p + 9);
        if (first < 0) {
            first = t;
            *pFirstAt = NowSec();
        }
        if (t - first >= 1.0) {
            *pDoneAt = NowSec();
            return first;
        }
    }
    return -1;
}

struct stStart {
    double firstSec = 0;   // until the first decoded picture
    double readySec = 0;   // engine: until it reports the channel playable
    double pictureSec = 0; // until the player holds 1 s of picture
    double lagSec = 0;     // first picture behind the source's newest segment
    bool ok = false;
};

// The lag of a picture at media time pts (stream clock) behind the source.
double LagBehindSource(const std::string& dir, double pts, double pts0)
{
    std::vector<stSeg> segs = SourceSegments(dir);
    if (segs.empty())
        return 0;
    return segs.back().end - (pts - pts0);
}

std::vector<std::string> EngineArgs(const std::string& engine, const std::string& client)
{
    return {engine, "--addr", kDevice, "--set", std::string("tracker_host=") + kTracker, "--channel", kChannel,
            "--client", client};
}

std::string WaitPlaylist(CChildProc& eng, int timeoutMs)
{
    std::string l = eng.WaitFor("PLAYLIST ", timeoutMs);
    return l.size() > 9 ? l.substr(9) : std::string();
}

// Opens url with the player and fills in when it held 1 s of picture
// (counted from t0) and how far that picture was behind the source.
void PlayUntilOneSecond(const std::string& url, const std::string& dir, double pts0, double t0, int timeoutMs,
                        stStart* r)
{
    std::unique_ptr<CChildProc> player = StartPlayer(url, false);
    double at = 0, firstAt = 0;
    double first = WaitOneSecondOfPicture(*player, &at, timeoutMs, &firstAt);
    if (first < 0)
        return;
    r->firstSec = firstAt - t0;
    r->pictureSec = at - t0;
    r->lagSec = LagBehindSource(dir, first, pts0);
    r->ok = true;
}

stStart EngineRound(const std::string& engine, const std::string& dir, double pts0, int round)
{
    stStart r;
    double t0 = NowSec();
    CChildProc eng(EngineArgs(engine, "viewer" + std::to_string(round)), {15000, 0});
    std::string url = WaitPlaylist(eng, 180000);
    if (url.empty())
        return r;
    r.readySec = NowSec() - t0;
    PlayUntilOneSecond(url, dir, pts0, t0, 120000, &r);
    return r;
}

stStart NginxRound(const std::string& dir, double pts0)
{
    stStart r;
    std::string url = std::string("http://") + kNginxAddr + ":" + std::to_string(kNginxPort) + "/live.m3u8";
    PlayUntilOneSecond(url, dir, pts0, NowSec(), 60000, &r);
    return r;
}

// qiro.settings of the source tree on the bench's addresses.
std::string QiroSettings(const std::string& dir)
{
    std::istringstream in(ReadWhole(std::string(QIRO_SOURCE_DIR) + "/qiro.settings"));
    std::ostringstream out;
    std::string line;
    const std::string service = std::string(kService) + ":8180";
    while (std::getline(in, line)) {
        for (size_t p; (p = line.find("127.0.0.1:8180")) != std::string::npos;)
            line.replace(p, 14, service);
        for (const char* key : {"home_host", "report_host", "geo_host", "samplerate_host"})
            if (line.rfind(std::string(key) + " =", 0) == 0)
                line = std::string(key) + " = " + kService;
        if (line.rfind("tracker_host =", 0) == 0)
            line = std::string("tracker_host = ") + kTracker;
        out << line << "\n";
    }
    std::string path = dir + "/qiro.settings";
    std::ofstream(path) << out.str();
    return path;
}

// A fresh qiro that starts up, taps the channel in its live tab and says
// how long after the tap its first picture showed.
stStart QiroRound(const std::string& qiro, const std::string& dir, const std::string& settings, int round)
{
    stStart r;
    std::string home = dir + "/qiro" + std::to_string(round);
    CChildProc app({qiro, "--settings", settings, "--home", home, "--screens", home + "/screens", "--wifi", kDevice,
                    "--channel", kChannel, "--title", "bench", "--returning-viewer", "--play-seconds", "2",
                    "--deadline", "150", "--log", home + ".log"},
                   {20000, 0});
    const std::string said = "qiro: the movie player shows the channel's first picture ";
    std::string l = app.WaitFor(said, 160000);
    if (l.empty()) {
        for (const std::string& seen : app.Seen())
            if (seen.find("qiro: ") == 0)
                printf("          qiro round %d: %s\n", round, seen.c_str());
        return r;
    }
    r.firstSec = atof(l.c_str() + said.size());
    r.ok = r.firstSec > 0;
    return r;
}

void PrintTapStart(const std::vector<stStart>& qiro, const std::vector<stStart>& engine)
{
    std::vector<double> q, e;
    for (const stStart& s : qiro)
        if (s.ok)
            q.push_back(s.firstSec);
    // An engine started afresh sometimes waits for the channel's next block
    // (about 20 s) before it is playable; qiro's engine runs before the tap.
    // Those rounds are counted apart.
    int waited = 0;
    for (const stStart& s : engine) {
        if (s.ok && s.readySec >= kBlockWaitSec)
            waited++;
        else if (s.ok)
            e.push_back(s.firstSec);
    }
    if (q.empty() || e.empty()) {
        printf("tap to first picture: %zu qiro and %zu engine rounds gave a figure; no ratio\n", q.size(), e.size());
        return;
    }
    double ratio = qbench::Median(q) / qbench::Median(e);
    printf("first picture (median, lowest-highest): qiro from the tap in its live tab %.2f s (%.2f-%.2f, %zu rounds), "
           "qiro-engine with ffmpeg from the engine's start %.2f s (%.2f-%.2f, %zu rounds; %d more waited for the "
           "channel's next block); ratio %.2f, goal below 1 %s\n          each qiro round:",
           qbench::Median(q), qbench::Min(q), qbench::Max(q), q.size(), qbench::Median(e), qbench::Min(e),
           qbench::Max(e), e.size(), waited, ratio, ratio < 1 ? "met" : "NOT MET");
    for (const stStart& s : qiro)
        printf(s.ok ? " %.2f s;" : " failed;", s.firstSec);
    printf("\n");
}

// The segment addresses of a playlist text, made absolute with base.
std::vector<std::string> PlaylistSegments(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '/')
            out.push_back(line);
    return out;
}

void PrintStarts(const char* what, const std::vector<stStart>& runs, bool engine)
{
    std::vector<double> ready, picture, lag;
    int failed = 0;
    for (const stStart& s : runs) {
        if (!s.ok) {
            ++failed;
            continue;
        }
        ready.push_back(s.readySec);
        picture.push_back(s.pictureSec);
        lag.push_back(s.lagSec);
    }
    printf("  %-7s", what);
    if (engine)
        printf(" playable after %5.1f s (%.1f-%.1f),", qbench::Median(ready), qbench::Min(ready), qbench::Max(ready));
    printf(" 1 s of picture after %5.1f s (%.1f-%.1f), lag behind the source %5.1f s (%.1f-%.1f)", qbench::Median(picture),
           qbench::Min(picture), qbench::Max(picture), qbench::Median(lag), qbench::Min(lag), qbench::Max(lag));
    if (failed)
        printf(", %d failed", failed);
    printf("\n          each round (%s1 s of picture, lag):", engine ? "playable, first picture, " : "");
    for (const stStart& s : runs) {
        if (!s.ok)
            printf(" failed;");
        else if (engine)
            printf(" %.1f, %.2f, %.1f, %.0f s;", s.readySec, s.firstSec, s.pictureSec, s.lagSec);
        else
            printf(" %.1f, %.0f s;", s.pictureSec, s.lagSec);
    }
    printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int rounds = argc > 1 ? atoi(argv[1]) : 3;
    if (rounds < 1 || rounds > 20)
        rounds = 3;
    // Long enough for the ring of a newly joined engine to fill (18
    // segments of 6 s; it joins with three blocks of three).
    int playSec = argc > 2 ? atoi(argv[2]) : 90;
    if (playSec < 5 || playSec > 600)
        playSec = 90;
    if (!QiroPrivateLoopback()) {
        printf("bench_live_start: needs root for a private network namespace; nothing measured\n");
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    const std::string sim = QIRO_SIM, engine = argc > 3 ? argv[3] : QIRO_ENGINE, qiro = argc > 4 ? argv[4] : QIRO_APP;
    std::string dir = std::string(QIRO_BINARY_DIR) + "/bench_live_start_" + std::to_string(getpid());
    qirotest::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/track'");
    chmod(dir.c_str(), 0755);

    // The channel.
    std::string id = qirotest::Shell("'" + sim + "' live channel-id " + kChannel);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    std::vector<std::string> trackerArgs = {sim, "live", "cmdserver", "--addr", kTracker, "--channel",
                                            id + "=" + dir + "/track", "--push-blocks"};
    for (const char* s : kServers)
        trackerArgs.insert(trackerArgs.end(), {"--source", id + "=" + s + ":8091:1"});
    CChildProc tracker(trackerArgs, {15000, 0});
    if (tracker.WaitFor("READY", 30000).empty()) {
        printf("the tracker did not start\n");
        return 1;
    }
    std::vector<std::unique_ptr<CChildProc>> servers;
    for (const char* s : kServers) {
        servers.push_back(std::make_unique<CChildProc>(
            std::vector<std::string>{sim, "live", "dataserver", "--addr", s, "--dir", dir, "--server", kTracker},
            qirotest::stChildStop{15000, 0}));
        if (servers.back()->WaitFor("READY", 30000).empty()) {
            printf("data server %s did not start\n", s);
            return 1;
        }
    }
    CChildProc source({sim, "live", "source", "--dir", dir}, {30000, 0});
    if (source.WaitFor("READY", 60000).empty()) {
        printf("the live source did not start\n");
        return 1;
    }
    printf("bench_live_start: simulated channel (tracker, 3 data servers, real-time source); warming up for %d "
           "blocks (about %d s); engine %s\n",
           kWarmBlocks, kWarmBlocks * 18, engine.c_str());
    for (int b = 0; b < kWarmBlocks; ++b) {
        if (source.WaitFor("BLOCK ", 120000).empty()) {
            printf("the source made no block\n");
            return 1;
        }
    }
    const double pts0 = FirstPts(dir + "/segs/seg1.ts");
    CNginxPlaylist nginxList(dir);
    pid_t nginx = qbench::StartNginx(dir, dir + "/segs", kNginxAddr, kNginxPort, "2");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The JSON service qiro starts up with.
    CChildProc json({sim, "json", "--host", kService, "--port", "8180"}, {15000, 0});
    const std::string settings = QiroSettings(dir);

    // Start and lag, engine, nginx and qiro rounds alternating.
    std::vector<stStart> viaEngine, viaNginx, viaQiro;
    for (int k = 0; k < rounds; ++k) {
        viaEngine.push_back(EngineRound(engine, dir, pts0, k));
        if (nginx > 0)
            viaNginx.push_back(NginxRound(dir, pts0));
        viaQiro.push_back(QiroRound(qiro, dir, settings, k));
    }
    printf("start, %d rounds each (median, lowest-highest); the same ffmpeg for both (HLS defaults: it starts "
           "three segments from the end of the playlist), decoding video only:\n",
           rounds);
    PrintStarts("engine", viaEngine, true);
    printf("          (from qiro-engine's start against the simulator; its playlist lists at most three "
           "segments,\n           and a new client's window starts at the oldest segment in the channel's ring)\n");
    if (nginx > 0)
        PrintStarts("nginx", viaNginx, false);
    else
        printf("  nginx   not available (scripts/setup installs it)\n");
    PrintTapStart(viaQiro, viaEngine);

    // Cost: one player, then 64 at once.
    {
        CChildProc eng(EngineArgs(engine, "player"), {15000, 0});
        std::string url = WaitPlaylist(eng, 180000);
        pid_t pid = eng.Pid();
        if (url.empty()) {
            printf("cost: the engine did not report the channel playable\n");
        } else {
            std::unique_ptr<CChildProc> player = StartPlayer(url, true);
            double cpu0 = qbench::ProcCpuSeconds(pid), t0 = NowSec();
            double peak = 0;
            while (NowSec() - t0 < playSec) {
                player->Available();
                peak = std::max(peak, qbench::ProcRssMiB(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            double cpu = qbench::ProcCpuSeconds(pid) - cpu0, wall = NowSec() - t0;
            double before = qbench::ProcRssMiB(pid);
            printf("cost with one player (ffmpeg in real time, %d s): engine resident %.1f MiB (highest %.1f), goal "
                   "<= 64 MiB %s; CPU %.2f s per minute of channel (%.1f %% of one core)\n",
                   playSec, before, peak, peak <= 64 ? "met" : "NOT MET", cpu / (wall / 60.0), 100.0 * cpu / wall);

            // 64 players at once: each asks for the playlist and every
            // segment in it.
            std::atomic<int> segs{0}, failures{0}, inFlight{0}, mostInFlight{0};
            std::atomic<long> segBytes{0};
            std::atomic<bool> done{false};
            std::vector<std::thread> readers;
            // The port the engine's server took (the first free of its five).
            int port = kEnginePort;
            size_t colon = url.find(':', url.find("//") + 2);
            if (colon != std::string::npos)
                port = atoi(url.c_str() + colon + 1);
            sockaddr_in to = qbench::Addr("127.0.0.1", (uint16_t)port);
            double r0 = NowSec();
            for (int i = 0; i < kReaders; ++i) {
                readers.emplace_back([&, i] {
                    std::vector<char> buf(65536);
                    std::string list;
                    std::string path = std::string("/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=reader") +
                                       std::to_string(i % kReaderClients) + "&ChannelID=" + kChannel;
                    if (qbench::FetchOnce(to, qbench::GetRequest("127.0.0.1", path), 0, buf, &list) < 0) {
                        ++failures;
                        return;
                    }
                    for (const std::string& s : PlaylistSegments(list)) {
                        int now = ++inFlight, most = mostInFlight.load();
                        while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
                        }
                        long got = qbench::FetchOnce(to, qbench::GetRequest("127.0.0.1", s), 0, buf);
                        --inFlight;
                        if (got > 0) {
                            ++segs;
                            segBytes += got;
                        } else {
                            ++failures;
                        }
                    }
                });
            }
            std::thread sampler([&] {
                while (!done.load()) {
                    peak = std::max(peak, qbench::ProcRssMiB(pid));
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
            double during = 0;
            for (auto& t : readers)
                t.join();
            double readSec = NowSec() - r0;
            done = true;
            sampler.join();
            during = peak;
            double after = qbench::ProcRssMiB(pid);
            // And once the one player has played on for a while: 5 s, and
            // 15 s, when the server's spare connection threads have ended.
            double later = 0;
            for (int i = 0; i < 60; ++i) {
                player->Available();
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                if (i == 19)
                    later = qbench::ProcRssMiB(pid);
            }
            double spare = qbench::ProcRssMiB(pid);
            std::string failed = failures.load() ? ", " + std::to_string(failures.load()) + " failed" : "";
            // Flat: what each reply in flight adds (its connection thread's
            // stack and buffers) stays far below a copy of its segment.
            double segMiB = segs.load() ? (double)segBytes.load() / 1048576.0 / segs.load() : 0;
            double perReply = (during - before) / std::max(1, mostInFlight.load());
            // A player that joins asks for the oldest segments of the ring; one
            // that leaves the ring before it is asked for gets no reply.
            printf("%d players at once, each the playlist and its segments (%d segments in %.1f s%s, at most %d "
                   "segment replies in flight; the engine's server on port %d): engine resident %.1f MiB before, "
                   "highest %.1f while they read, %.1f right after, %.1f 5 s later, %.1f 15 s later; goal flat "
                   "(highest - before %.1f MiB, %.2f MiB per reply in flight, at most a tenth of a segment's %.2f) "
                   "%s\n",
                   kReaders, segs.load(), readSec, failed.c_str(), mostInFlight.load(), port, before, during, after,
                   later, spare, during - before, perReply, segMiB, perReply <= segMiB / 10 ? "met" : "NOT MET");
        }
    }

    if (nginx > 0) {
        kill(nginx, SIGQUIT);
        waitpid(nginx, nullptr, 0);
    }
    source.Send("quit");
    source.Stop(30000);
    servers.clear();
    tracker.Stop(15000);
    qirotest::Shell("rm -rf '" + dir + "'");
    return 0;
}
