// The local HTTP server beside nginx, both serving the same files from a
// network namespace of the benchmark's own: a 500-byte playlist-sized file
// (requests per second and latency at 1, 16 and 64 connections) and a 1 MB
// segment-sized file (MB/s and the server's CPU time per MB). Like is
// compared with like: the same client, a warm-up run of each server before
// every row, then the rounds of the row alternate between the two servers
// (the order swapped each round) so that a change in the machine's load
// falls on both. Each client connection sends one request and reads to the
// close, as the player does; a request's latency runs from connect to close.
//
// Then what the player really fetches: the live module's playlist and its
// 1.15 MB segments, served by the real live module from a channel's ring
// through the server's paced sender (14000-byte chunks, an 8-ms pause after
// each), beside the bound that pacing sets.
//
//   bench_miniweb [SECONDS_PER_RUN] [ROUNDS]     (default 1 s, 5 rounds)
// Needs root (for the namespace); nginx is optional. Asserts nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/BenchHttp.h"
#include "../support/BenchNginx.h"
#include "../support/BenchProc.h"
#include "../support/BenchStats.h"
#include "CQaxFile.h"
#include "CQaxMiniWeb.h"
#include "CQaxP2PLiveClient.h"
#include "FuncTable.h"
#include "LiveM3u8Reply.h"
#include "LiveModEntry.h"
#include "QaxLiveCmdClient.h"
#include "TestPrivateNet.h"

namespace {

using qbench::NowSec;

const int kOurPort = 8090;
const char* const kOurAddr = "127.0.0.1";
const int kNginxPort = 18080;
const char* const kNginxAddr = "127.12.0.2";
const size_t kPlaylistBytes = 500;
const size_t kFileBytes = 1 << 20;
// A 6-s segment of a 1.5 Mbit/s channel, and the ring's 18 of them.
const int kSegmentBytes = 1150000;
const int kRingSegments = 18;
const char* const kLiveName = "bench";

std::string FileBytes(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)(seed + (i % 61));
    return s;
}

// ---- the live module's channel, in the server's process ----

// The tracker's side is not measured: it takes every call and does nothing.
class CQuietTracker : public QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient {
public:
    int ParseLiveCmdRet(long, sockaddr_in&, int, unsigned char*, int) override { return 1; }
    int LStartLoginPushChl(uint32_t, uint32_t) override { return 1; }
    int OnDigMessage(uint32_t, const stQaxAddr&) override { return 1; }
    int LSetChannelInfo(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*, const char*, unsigned) override { return 1; }
    int LChgLiveChannel(uint32_t, uint32_t, long) override { return 1; }
    int LPoPLiveChannel(uint32_t) override { return 1; }
    int LStartDLBlock(uint32_t, const TreeKey&, unsigned) override { return 1; }
    int LCompleteDLBlock(uint32_t, const TreeKey&, int, int, const TreeKey*) override { return 1; }
    void LClearnAllChlInfo() override {}
};

QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient* MakeQuietTracker(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*)
{
    return new CQuietTracker();
}

// Asks for the channel as the player's start does, then fills its ring as
// downloaded blocks do: three segments to a block buffer.
bool FillChannel(CQaxMiniWeb& server)
{
    std::string ask = std::string("GetBufferState:ClientID=") + kLiveName + "&ChannelID=" + kLiveName;
    ExeParam p;
    memset(&p, 0, sizeof(p));
    p.wMagic = EXEPARAM_MAGIC;
    p.wType = EXE_TYPE_TEXT;
    p.pInData = &ask[0];
    p.iInLen = (int32_t)ask.size();
    server.DirectExecute("M3u8Mod.mod&", &p);
    free(p.pOutData);
    CQaxP2PLiveClient* live = LiveModClient();
    if (!live)
        return false;
    for (int block = 0; block < kRingSegments / 3; ++block) {
        CQaxBlockBufPtr buf = CQaxBlockBuf::New((int64_t)kSegmentBytes * 3);
        if (!buf)
            return false;
        for (int i = 0; i < kSegmentBytes * 3; ++i)
            buf->Data()[i] = (unsigned char)(0x47 + i % 13);
        for (int k = 0; k < 3; ++k) {
            TSDataInf t{};
            t.id = LiveTextId(kLiveName);
            t.length = kSegmentBytes;
            t.duration = 6;
            t.data = buf->Data() + (size_t)k * kSegmentBytes;
            t.pBlock = buf;
            if (live->LivePushTSData(t) != 0)
                return false;
        }
    }
    return true;
}

std::string LivePlaylistPath()
{
    return std::string("/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=") + kLiveName + "&ChannelID=" + kLiveName;
}

std::string LiveSegmentPath(int number)
{
    char t[160];
    snprintf(t, sizeof(t), "/plug_in/M3u8Mod/%d.ts?ChannelID=%08x&ClientID=%08x", number, LiveTextId(kLiveName),
             LiveTextId(kLiveName));
    return t;
}

// ---- the client ----
struct stRun {
    uint64_t requests = 0;
    uint64_t bytes = 0;
    uint64_t errors = 0;
    double seconds = 0;
    double serverCpu = 0;
    std::vector<double> latMs;
    double Rate() const { return seconds > 0 ? requests / seconds : 0; }
    double MBps() const { return seconds > 0 ? bytes / seconds / 1e6 : 0; }
    double CpuMsPerMB() const { return bytes ? serverCpu * 1000.0 / (bytes / 1e6) : 0; }
};

// conns clients, each fetching paths[k % paths.size()] in turn for seconds.
stRun Measure(const char* ip, int port, const std::vector<std::string>& paths, size_t body, int conns,
              double seconds, pid_t server)
{
    sockaddr_in to = qbench::Addr(ip, (uint16_t)port);
    std::vector<std::string> requests;
    for (const std::string& p : paths)
        requests.push_back(qbench::GetRequest(ip, p));
    std::atomic<uint64_t> reqs{0}, bytes{0}, errors{0};
    std::atomic<bool> stop{false};
    std::mutex latLock;
    stRun r;
    double cpu0 = qbench::TreeCpuSeconds(server);
    double t0 = NowSec();
    std::vector<std::thread> threads;
    for (int i = 0; i < conns; ++i) {
        threads.emplace_back([&, i] {
            std::vector<char> buf(65536);
            std::vector<double> lat;
            // Bounded in count as well as in time.
            for (int k = 0; k < 2000000 && !stop.load(); ++k) {
                double a = NowSec();
                long got = qbench::FetchOnce(to, requests[(size_t)(i + k) % requests.size()], body, buf);
                if (got < 0) {
                    ++errors;
                    continue;
                }
                lat.push_back((NowSec() - a) * 1000.0);
                ++reqs;
                bytes += (uint64_t)got;
            }
            std::lock_guard<std::mutex> g(latLock);
            r.latMs.insert(r.latMs.end(), lat.begin(), lat.end());
        });
    }
    while (NowSec() - t0 < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    for (auto& t : threads)
        t.join();
    r.seconds = NowSec() - t0;
    r.serverCpu = qbench::TreeCpuSeconds(server) - cpu0;
    r.requests = reqs.load();
    r.bytes = bytes.load();
    r.errors = errors.load();
    return r;
}

struct stServer {
    const char* ip;
    int port;
    pid_t pid;
};

// One row: a warm-up run of each server, then rounds alternating between
// them. Every run of a server is kept.
struct stRow {
    std::vector<stRun> ours, theirs;
};

stRow Alternate(const stServer& a, const stServer* b, const std::vector<std::string>& paths, size_t body, int conns,
                double seconds, int rounds)
{
    stRow row;
    Measure(a.ip, a.port, paths, body, conns, seconds / 3, a.pid);
    if (b)
        Measure(b->ip, b->port, paths, body, conns, seconds / 3, b->pid);
    for (int k = 0; k < rounds; ++k) {
        bool oursFirst = k % 2 == 0;
        if (oursFirst)
            row.ours.push_back(Measure(a.ip, a.port, paths, body, conns, seconds, a.pid));
        if (b)
            row.theirs.push_back(Measure(b->ip, b->port, paths, body, conns, seconds, b->pid));
        if (!oursFirst)
            row.ours.push_back(Measure(a.ip, a.port, paths, body, conns, seconds, a.pid));
    }
    return row;
}

struct stSummary {
    double rate = 0, mbps = 0, cpuMsPerMB = 0, cpuUsPerReq = 0, p50 = 0, p99 = 0;
    uint64_t errors = 0;
};

stSummary Summarise(const std::vector<stRun>& runs)
{
    stSummary s;
    std::vector<double> rate, mbps, cpu, perReq, lat;
    for (const stRun& r : runs) {
        rate.push_back(r.Rate());
        mbps.push_back(r.MBps());
        cpu.push_back(r.CpuMsPerMB());
        perReq.push_back(r.requests ? r.serverCpu * 1e6 / r.requests : 0);
        lat.insert(lat.end(), r.latMs.begin(), r.latMs.end());
        s.errors += r.errors;
    }
    s.rate = qbench::Median(rate);
    s.mbps = qbench::Median(mbps);
    s.cpuMsPerMB = qbench::Median(cpu);
    s.cpuUsPerReq = qbench::Median(perReq);
    s.p50 = qbench::Quantile(lat, 0.5);
    s.p99 = qbench::Quantile(lat, 0.99);
    return s;
}

// The ratio of each round (ours / nginx), lowest and highest.
void RoundRatios(const stRow& row, bool throughput, double* lo, double* hi)
{
    std::vector<double> v;
    for (size_t k = 0; k < row.ours.size() && k < row.theirs.size(); ++k) {
        double o = throughput ? row.ours[k].MBps() : row.ours[k].Rate();
        double t = throughput ? row.theirs[k].MBps() : row.theirs[k].Rate();
        if (t > 0)
            v.push_back(o / t);
    }
    *lo = qbench::Min(v);
    *hi = qbench::Max(v);
}

bool WaitForPort(const char* ip, int port)
{
    for (int i = 0; i < 500; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = qbench::Addr(ip, (uint16_t)port);
        bool ok = connect(fd, (sockaddr*)&a, sizeof(a)) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ---- the two servers ----

// The local server in a child process (so its CPU time can be read like
// nginx's), with the live module and a full channel. Says "ready" on the
// ready pipe; stops when the stop pipe closes.
pid_t StartOurServer(const std::string& root, int* stopPipe, int* readyPipe)
{
    int p[2], q[2];
    // Close-on-exec: nginx, started later, must not keep the pipes open.
    if (pipe2(p, O_CLOEXEC) != 0 || pipe2(q, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[1]);
        close(q[0]);
        // The engine's own log lines would fall between the figures.
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            dup2(null, 1);
        LiveModSetTrackerMaker(MakeQuietTracker);
        LiveModBind();
        static FuncTable table;
        memset(&table, 0, sizeof(table));
        table.aEntry[0].pfnCreate = &CQaxCommFile::GetInstance;
        strcpy(table.aEntry[0].szExt, ".htm");
        CQaxMiniWeb* server = new CQaxMiniWeb();
        if (server->Create(kOurPort, root.c_str()) != 0 || server->GetListenPort() != kOurPort)
            _exit(2);
        server->SetAlloc(&table);
        char ok = FillChannel(*server) ? 'y' : 'n';
        if (write(q[1], &ok, 1) != 1)
            _exit(3);
        char c;
        while (read(p[0], &c, 1) > 0) {
        }
        server->Destroy();
        delete server;
        _exit(0);
    }
    close(p[0]);
    close(q[1]);
    *stopPipe = p[1];
    *readyPipe = q[0];
    return pid;
}

// ---- printing ----

void PrintRequestsRow(const char* what, const stRow& row, bool withNginx, double goalRatio, double goalP99)
{
    stSummary o = Summarise(row.ours);
    printf("  %-26s ours %7.0f req/s p50 %5.2f p99 %6.2f ms %3.0f CPU-us/req", what, o.rate, o.p50, o.p99,
           o.cpuUsPerReq);
    if (withNginx) {
        stSummary t = Summarise(row.theirs);
        double lo, hi;
        RoundRatios(row, false, &lo, &hi);
        double ratio = t.rate > 0 ? o.rate / t.rate : 0;
        printf(" | nginx %7.0f req/s p50 %5.2f p99 %6.2f ms %3.0f CPU-us/req | ratio %.2f (rounds %.2f-%.2f) goal >= "
               "%.1f %s",
               t.rate, t.p50, t.p99, t.cpuUsPerReq, ratio, lo, hi, goalRatio, ratio >= goalRatio ? "met" : "NOT MET");
        if (t.errors)
            printf(" nginx errors %llu", (unsigned long long)t.errors);
    }
    if (goalP99 > 0)
        printf("; p99 goal < %.0f ms %s", goalP99, o.p99 < goalP99 ? "met" : "NOT MET");
    if (o.errors)
        printf(" errors %llu", (unsigned long long)o.errors);
    printf("\n");
}

void PrintThroughputRow(const char* what, const stRow& row, bool withNginx)
{
    stSummary o = Summarise(row.ours);
    printf("  %-26s ours %7.1f MB/s %5.2f CPU-ms/MB", what, o.mbps, o.cpuMsPerMB);
    if (withNginx) {
        stSummary t = Summarise(row.theirs);
        double lo, hi;
        RoundRatios(row, true, &lo, &hi);
        printf(" | nginx %7.1f MB/s %5.2f CPU-ms/MB | ratio %.2f (rounds %.2f-%.2f), CPU ratio %.2f", t.mbps,
               t.cpuMsPerMB, t.mbps > 0 ? o.mbps / t.mbps : 0, lo, hi,
               t.cpuMsPerMB > 0 ? o.cpuMsPerMB / t.cpuMsPerMB : 0);
    }
    if (o.errors)
        printf(" errors %llu", (unsigned long long)o.errors);
    printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    if (seconds <= 0 || seconds > 60)
        seconds = 1.0;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    if (rounds < 1 || rounds > 50)
        rounds = 5;
    if (!QiroPrivateLoopback()) {
        printf("bench_miniweb: needs root for a private network namespace (the server listens on every "
               "address of its namespace); nothing measured\n");
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    // The loopback alias nginx listens on.
    if (system("ip addr add 127.12.0.2/8 dev lo 2>/dev/null") != 0) {
        // Already there.
    }

    char tmpl[] = "/tmp/qiro_bench_web_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl;
    std::string www = dir + "/www";
    std::filesystem::create_directories(www);
    chmod(dir.c_str(), 0755);
    chmod(www.c_str(), 0755);
    std::ofstream(www + "/live.m3u8", std::ios::binary) << FileBytes(kPlaylistBytes, 'A');
    std::ofstream(www + "/seg.ts", std::ios::binary) << FileBytes(kFileBytes, '0');

    int stopPipe = -1, readyPipe = -1;
    pid_t ours = StartOurServer(www, &stopPipe, &readyPipe);
    char ready = 0;
    bool ourUp = ours > 0 && read(readyPipe, &ready, 1) == 1 && WaitForPort(kOurAddr, kOurPort);
    pid_t nginx = qbench::StartNginx(dir, www, kNginxAddr, kNginxPort, "auto");
    bool nginxUp = nginx > 0 && WaitForPort(kNginxAddr, kNginxPort);
    printf("bench_miniweb: %.1f s per run, %d rounds alternating the servers after a warm-up of each, %u cores;\n"
           "local server on %s:%d%s; nginx %s\n",
           seconds, rounds, std::thread::hardware_concurrency(), kOurAddr, kOurPort, ourUp ? "" : " (did not start)",
           nginxUp ? "(worker_processes auto, sendfile, no keep-alive) on 127.12.0.2:18080"
                   : "not available (scripts/setup installs it): local server figures only");
    if (ourUp) {
        stServer a{kOurAddr, kOurPort, ours};
        stServer b{kNginxAddr, kNginxPort, nginx};
        const stServer* other = nginxUp ? &b : nullptr;
        if (nginxUp)
            printf("ratio = local server / nginx (medians of the rounds); CPU ratio = CPU time per MB, ours / "
                   "nginx's\n");
        printf("static files (one request per connection; latency from connect to close):\n");
        struct {
            int conns;
            double goalRatio, goalP99;
        } rows[] = {{1, 0.9, 0}, {16, 0.5, 0}, {64, 0.5, 10}};
        for (const auto& r : rows) {
            stRow row = Alternate(a, other, {"/live.m3u8"}, kPlaylistBytes, r.conns, seconds, rounds);
            std::string what = "500-byte file, " + std::to_string(r.conns) + " conn";
            PrintRequestsRow(what.c_str(), row, nginxUp, r.goalRatio, r.goalP99);
        }
        for (int conns : {1, 8}) {
            stRow row = Alternate(a, other, {"/seg.ts"}, kFileBytes, conns, seconds, rounds);
            std::string what = "1 MB file, " + std::to_string(conns) + " conn";
            PrintThroughputRow(what.c_str(), row, nginxUp);
        }

        if (ready != 'y') {
            printf("live module routes: the channel could not be filled; not measured\n");
        } else {
            const double pace = (int)CQaxMiniWeb::SEND_PAUSE_MS / 1000.0;
            printf("live module routes, served by the live module from a channel's ring of %d segments of %d "
                   "bytes\n(paced: %d-byte chunks, %d ms after each; the bound is what pacing alone allows):\n",
                   kRingSegments, kSegmentBytes, (int)CQaxMiniWeb::SEND_CHUNK, (int)CQaxMiniWeb::SEND_PAUSE_MS);
            for (int conns : {1, 16}) {
                stRow row = Alternate(a, nullptr, {LivePlaylistPath()}, 0, conns, seconds, rounds);
                stSummary s = Summarise(row.ours);
                printf("  playlist, %2d conn          ours %7.0f req/s p50 %6.2f p99 %7.2f ms | pacing bound %7.0f "
                       "req/s, %.0f ms each | bound/ours %.2f%s\n",
                       conns, s.rate, s.p50, s.p99, conns / pace, pace * 1000, s.rate > 0 ? conns / pace / s.rate : 0,
                       s.errors ? " (errors)" : "");
            }
            // A segment reply: its head (about 110 bytes) and the segment.
            const double chunks = std::ceil((kSegmentBytes + 110.0) / (int)CQaxMiniWeb::SEND_CHUNK);
            const double boundMs = chunks * pace * 1000;
            std::vector<std::string> segs;
            for (int n = 1; n <= kRingSegments; ++n)
                segs.push_back(LiveSegmentPath(n));
            for (int conns : {1, 16}) {
                // Long enough for several segments per connection.
                stRow row = Alternate(a, nullptr, segs, kSegmentBytes, conns, std::max(seconds, 1.0) * 4, rounds);
                stSummary s = Summarise(row.ours);
                double ratio = s.p50 / boundMs;
                printf("  segment, %2d conn           ours %7.1f MB/s p50 %6.0f p99 %7.0f ms | pacing bound %7.1f "
                       "MB/s, %.0f ms each (%.0f chunks) | p50/bound %.3f goal <= 1.05 %s%s\n",
                       conns, s.mbps, s.p50, s.p99, conns * kSegmentBytes / 1e6 / (boundMs / 1000), boundMs, chunks,
                       ratio, ratio <= 1.05 ? "met" : "NOT MET", s.errors ? " (errors)" : "");
            }
        }
    }

    if (stopPipe >= 0)
        close(stopPipe);
    if (ours > 0)
        waitpid(ours, nullptr, 0);
    if (nginx > 0) {
        kill(nginx, SIGQUIT);
        waitpid(nginx, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
