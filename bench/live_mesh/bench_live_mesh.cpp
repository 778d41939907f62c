// How much of a live channel its viewers carry for each other.
//
// Needs root: every viewer is a device of its own in a network namespace,
// all joined by a bridge (wide-area addresses, one /24 each, see MeshNet.h).
// One run per viewer count N: the simulator's tracker (its default address
// replies: the data servers, then the channel's other viewers) and K data
// servers, the channel's real-time source (about 1.5 Mbit/s), and, once the
// channel is on air (it has released the three blocks a newcomer is given),
// N engines (qiro-engine) started a few seconds apart, each with a player
// fetching every segment from its local server. When every player has played the
// window, nftables counters in each viewer's namespace give the bytes that
// came from the other viewers and from the data servers.
//
//   bench_live_mesh [--n 5,10,20] [--servers K] [--seconds 200] [--gap 3]
//                   [--on-air 3] [--kbps 1400] [--send-bps N]
//                   [--list-viewers N] [--logs DIR] [--verbose]
//
// --send-bps: the data servers' send limit per block socket; --list-viewers:
// how many other viewers the tracker lists (both: the simulator's default
// when not given). --logs: every program's output kept in DIR/nN/.
// --verbose: a line per viewer too. Prints one line per N beside the goal; asserts nothing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../support/BenchStats.h"
#include "LiveMeshLab.h"

using qirotest::CMeshLab;

namespace {

// Ctrl-C ends the run under way early, so that its namespaces and programs
// are taken down.
std::atomic<bool> g_stop{false};

void OnSignal(int)
{
    g_stop = true;
}

struct stArgs {
    std::vector<int> counts = {5, 10, 20};
    int servers = 3;
    int seconds = 200;
    double gap = 3;
    int onAir = 3; // blocks the channel has released before the first viewer comes
    std::string kbps = "1400";
    std::string sendBps;
    std::string listViewers;
    std::string logDir;
    bool verbose = false;
};

struct stRow {
    int n = 0;
    double peerShare = 0, minPeerShare = 1; // of all bytes received
    double serverMB = 0;                    // per viewer
    std::vector<double> firstPlay;          // engine start to first entry fetched, s
    int played = 0;                         // viewers that played
    int stalls = 0;
    double stallSec = 0;
    double cpuMean = 0, cpuMax = 0; // % of one core per engine
    int entries = 0, wrong = 0, gaps = 0;
};

bool ParseArgs(int argc, char** argv, stArgs* a)
{
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--verbose") {
            a->verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        std::string v = argv[++i];
        if (k == "--n") {
            a->counts.clear();
            std::istringstream in(v);
            std::string one;
            while (std::getline(in, one, ','))
                if (atoi(one.c_str()) > 0 && atoi(one.c_str()) <= 200)
                    a->counts.push_back(atoi(one.c_str()));
        } else if (k == "--servers" && atoi(v.c_str()) > 0) {
            a->servers = atoi(v.c_str());
        } else if (k == "--seconds" && atoi(v.c_str()) > 0) {
            a->seconds = atoi(v.c_str());
        } else if (k == "--on-air" && atoi(v.c_str()) > 0) {
            a->onAir = atoi(v.c_str());
        } else if (k == "--gap" && atof(v.c_str()) >= 0) {
            a->gap = atof(v.c_str());
        } else if (k == "--kbps" && atoi(v.c_str()) > 0) {
            a->kbps = v;
        } else if (k == "--send-bps" && atol(v.c_str()) > 0) {
            a->sendBps = v;
        } else if (k == "--list-viewers" && atoi(v.c_str()) >= 0) {
            a->listViewers = v;
        } else if (k == "--logs") {
            a->logDir = v;
        } else {
            return false;
        }
    }
    return !a->counts.empty();
}

// Waits while draining; false when the deadline passed.
template <class F>
bool Await(CMeshLab& lab, double seconds, F done)
{
    double end = qbench::NowSec() + seconds;
    while (qbench::NowSec() < end && !g_stop) {
        lab.Drain();
        if (done())
            return true;
        usleep(200000);
    }
    return false;
}

bool RunOne(const stArgs& a, int n, stRow* row)
{
    row->n = n;
    qirotest::stMeshLabOpts o;
    o.sim = QIRO_SIM;
    o.engine = QIRO_ENGINE;
    o.dir = std::string(QIRO_BINARY_DIR) + "/bench_live_mesh_" + std::to_string(getpid());
    o.tag = "mb";
    o.viewers = n;
    o.servers = a.servers;
    o.sourceArgs = {"--kbps", a.kbps};
    if (!a.sendBps.empty())
        o.serverArgs = {"--send-bps", a.sendBps};
    if (!a.listViewers.empty())
        o.trackerArgs = {"--list-viewers", a.listViewers};
    if (!a.logDir.empty()) {
        o.logDir = a.logDir + "/n" + std::to_string(n);
        qirotest::Shell("mkdir -p '" + o.logDir + "'");
    }
    CMeshLab lab(o);
    if (!lab.Ok()) {
        printf("N=%d: %s\n", n, lab.Error().c_str());
        return false;
    }
    if (!lab.StartService() || !lab.StartSource()) {
        printf("N=%d: %s\n", n, lab.Error().c_str());
        return false;
    }
    if (!Await(lab, 60.0 + 30.0 * a.onAir, [&] { return lab.Blocks() >= a.onAir; })) {
        printf("N=%d: the source released only %d blocks\n", n, lab.Blocks());
        return false;
    }
    for (int i = 0; i < n; ++i) {
        lab.StartViewer(i);
        Await(lab, a.gap, [] { return false; });
    }
    // Until every player has played the window (or never started).
    Await(lab, (double)a.seconds + 300, [&] {
        for (int i = 0; i < n; ++i) {
            qirotest::stMeshPlay p = lab.Play(i);
            bool late = qbench::NowSec() - lab.Viewer(i).startedAt > 240;
            if (p.firstPlayAt == 0 ? !late : qbench::NowSec() - p.firstPlayAt < a.seconds)
                return false;
        }
        return true;
    });
    if (g_stop)
        return false;

    uint64_t peers = 0, all = 0, servers = 0;
    std::vector<double> cpu;
    std::vector<qirotest::stMeshBytes> bytes;
    for (int i = 0; i < n; ++i) {
        qirotest::stMeshBytes b = lab.Net().Bytes(i);
        bytes.push_back(b);
        peers += b.peers;
        servers += b.servers;
        all += b.peers + b.servers + b.tracker;
        uint64_t mine = b.peers + b.servers + b.tracker;
        row->minPeerShare = std::min(row->minPeerShare, mine ? (double)b.peers / (double)mine : 0.0);
        cpu.push_back(100.0 * lab.EngineCpuSec(i) / (qbench::NowSec() - lab.Viewer(i).startedAt));
    }
    lab.StopViewers();
    row->peerShare = all ? (double)peers / (double)all : 0;
    row->serverMB = (double)servers / n / 1e6;
    for (double c : cpu)
        row->cpuMean += c / n;
    row->cpuMax = qbench::Max(cpu);

    std::map<std::string, uint32_t> src = lab.SourceSegments();
    for (int i = 0; i < n; ++i) {
        qirotest::stMeshPlay p = lab.Play(i);
        if (p.firstPlayAt > 0) {
            row->played++;
            row->firstPlay.push_back(p.firstPlayAt - lab.Viewer(i).startedAt);
        }
        row->stalls += p.stalls;
        row->stallSec += p.stallSec;
        qirotest::stMeshCheck c = lab.Check(p, src);
        row->entries += (int)p.entries.size();
        row->wrong += c.wrong;
        row->gaps += c.gaps;
        if (!a.verbose)
            continue;
        std::string at;
        for (double s : p.stallAt)
            at += " " + std::to_string((int)s);
        printf("  viewer %2d: plays %.1f s after start, %zu entries (%d parts, %d whole, %d wrong, %d missed), "
               "MB from servers %.1f, peers %.1f (pieces %.1f), CPU %.1f%%, stalls %d (%.1f s) at media s%s\n",
               i, p.firstPlayAt > 0 ? p.firstPlayAt - lab.Viewer(i).startedAt : -1.0, p.entries.size(), c.parts,
               c.whole, c.wrong, c.gaps, bytes[(size_t)i].servers / 1e6, bytes[(size_t)i].peers / 1e6,
               bytes[(size_t)i].peerPieces / 1e6, cpu[(size_t)i], p.stalls, p.stallSec, at.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    stArgs a;
    if (!ParseArgs(argc, argv, &a)) {
        fprintf(stderr, "usage: bench_live_mesh [--n 5,10,20] [--servers K] [--seconds 200] [--gap 3] "
                        "[--on-air 3] [--kbps 1400] [--send-bps N] [--list-viewers N] [--logs DIR] "
                        "[--verbose]\n");
        return 2;
    }
    if (!TestNetNs::Available()) {
        printf("bench_live_mesh needs root and ip netns\n");
        return 1;
    }
    printf("viewers of one live channel (%s kbit/s video + 64 audio, real time), %d data servers%s;\n"
           "the tracker lists %s other viewers; after %d blocks on air engines start %.0f s apart, each player "
           "watching %d s;\nbytes received on each viewer's link:\n",
           a.kbps.c_str(), a.servers, a.sendBps.empty() ? "" : (" sending at most " + a.sendBps + " bit/s a block").c_str(),
           a.listViewers.empty() ? "up to 141" : a.listViewers.c_str(), a.onAir, a.gap, a.seconds);
    printf("%4s %8s %8s %10s %14s %8s %12s %12s %16s\n", "N", "peers", "(min)", "DS MB/eng", "first play s",
           "stalls", "stalled s", "engine CPU", "entries ok/all");
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    for (int n : a.counts) {
        if (g_stop)
            break;
        stRow r;
        if (!RunOne(a, n, &r))
            continue;
        char first[48];
        snprintf(first, sizeof(first), "%.1f / %.1f", qbench::Median(r.firstPlay), qbench::Max(r.firstPlay));
        char cpu[48];
        snprintf(cpu, sizeof(cpu), "%.1f%% / %.1f%%", r.cpuMean, r.cpuMax);
        char ok[48];
        snprintf(ok, sizeof(ok), "%d/%d", r.entries - r.wrong, r.entries);
        printf("%4d %7.1f%% %7.1f%% %10.1f %14s %8d %12.1f %12s %16s", n, 100 * r.peerShare, 100 * r.minPeerShare,
               r.serverMB, first, r.stalls, r.stallSec, cpu, ok);
        if (r.played < n)
            printf("  (%d never played)", n - r.played);
        if (r.gaps)
            printf("  (%d entries missed)", r.gaps);
        printf("\n");
        fflush(stdout);
    }
    printf("first play: median / max from engine start; engine CPU: mean / max per engine, %% of one core.\n"
           "goal: at least 60%% of the bytes from peers at N = 20, no stall, every entry byte-identical to the "
           "source.\n");
    return 0;
}
