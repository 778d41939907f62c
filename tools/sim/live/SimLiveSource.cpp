// qiro-sim live source: the live channel's source.
//
// ffmpeg makes a test picture with a tone (testsrc2 + sine, H.264 + AAC)
// cut into 6-s transport-stream segments in the channel directory --dir
// (see SimChannelDir.h). Every three segments become one data block
// (qiro-mkblock's writer); the block is listed for the data servers, and
// once one of them holds it (or --wait-held seconds have passed) it goes
// into the tracker's block directory, which announces it.
//
// Real time (default): segments appear as ffmpeg makes them at the pace of
// the picture. --fast: ffmpeg makes the --blocks blocks as fast as it can,
// and they are released one every 18 s / --speed from the first one on,
// each as soon as its segments are made (a loaded machine does not wait for
// the whole channel to be made before the first block).
//
// stdout: READY dir | BLOCK n md5 held k | ERROR why | BYE
// stdin: "quit" (or SIGINT/SIGTERM) ends it; it runs on when stdin closes.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "LiveBlockWriter.h"
#include "SimChannelDir.h"
#include "SimLiveJobs.h"
#include "SimLiveOut.h"
#include "SimProcess.h"

extern char** environ;

namespace simlive {

const char* g_SimLiveSourceUsage =
    "source --dir DIR [--fast] [--blocks N] [--speed X] [--size WxH] [--kbps N] [--wait-held S]: the live "
    "channel's source (ffmpeg segments packed 3 to a block)";

namespace {

enum { kSegsPerBlock = 3, kSegSeconds = 6 };

struct stSourceArgs {
    std::string dir;
    bool fast = false;
    long blocks = 0; // 0: no end (real time only)
    double speed = 1.0;
    std::string size = "640x360";
    long kbps = 1400; // video; audio adds 64
    double waitHeld = 10.0;
};

double NowSec()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

pid_t StartFfmpeg(const stSourceArgs& a, const CSimChannelDir& d)
{
    std::string k = std::to_string(a.kbps) + "k", half = std::to_string(a.kbps / 2) + "k";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    auto input = [&](const std::string& src) {
        if (!a.fast)
            args.push_back("-re");
        args.insert(args.end(), {"-f", "lavfi", "-i", src});
    };
    input("testsrc2=size=" + a.size + ":rate=25");
    input("sine=frequency=440:sample_rate=44100");
    if (a.blocks > 0)
        args.insert(args.end(), {"-t", std::to_string(a.blocks * kSegsPerBlock * kSegSeconds)});
    args.insert(args.end(),
                {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                 "-threads", "1", "-b:v", k, "-maxrate", k, "-bufsize", half, "-x264-params", "nal-hrd=cbr",
                 "-force_key_frames", "expr:gte(t,n_forced*6)", "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-f",
                 "segment", "-segment_time", "6", "-segment_format", "mpegts",
                 // One muxer for the whole channel, as a live encoder runs:
                 // continuity counters go on across segments, so a player
                 // reading them in a row sees no break (each segment still
                 // starts with the stream tables).
                 "-individual_header_trailer", "0", "-segment_list",
                 d.Dir() + "/segs/list.csv", "-segment_list_type", "csv", "-segment_start_number", "1",
                 d.Dir() + "/segs/seg%d.ts"});
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The segments ffmpeg has finished, in order, with their durations.
class CSegList {
public:
    explicit CSegList(const std::string& file) : m_File(file) {}
    // Durations of newly finished segments (seconds).
    std::vector<double> Next()
    {
        std::vector<double> out;
        for (const std::string& l : CSimChannelDir::ReadNewLines(m_File, &m_nOffset)) {
            std::vector<std::string> f;
            std::stringstream ss(l);
            std::string x;
            while (std::getline(ss, x, ','))
                f.push_back(x);
            if (f.size() >= 3)
                out.push_back(atof(f[2].c_str()) - atof(f[1].c_str()));
        }
        return out;
    }

private:
    std::string m_File;
    uint64_t m_nOffset = 0;
};

// Whether some data server says it holds block n.
int HeldBy(const CSimChannelDir& d, uint32_t n)
{
    int count = 0;
    std::string want = std::to_string(n);
    std::string servers = ReadAll(d.File("servers.txt"));
    std::stringstream ss(servers);
    std::string ip, port;
    while (ss >> ip >> port) {
        uint64_t off = 0;
        for (const std::string& l : CSimChannelDir::ReadNewLines(d.HeldFile(ip), &off))
            if (l == want) {
                count++;
                break;
            }
    }
    return count;
}

class CBlockMaker {
public:
    CBlockMaker(const stSourceArgs& a, const CSimChannelDir& d) : m_Args(a), m_Dir(d) {}

    // Packs block n from segments 3n-2 .. 3n; false on failure (reported).
    bool Make(uint32_t n, const std::vector<double>& durations)
    {
        std::vector<std::string> segs;
        std::vector<int> secs;
        for (uint32_t i = 0; i < kSegsPerBlock; i++) {
            uint32_t s = (n - 1) * kSegsPerBlock + i + 1;
            segs.push_back(ReadAll(m_Dir.SegPath(s)));
            // Whole seconds within what a block entry may say.
            long d = lround(durations[(size_t)s - 1]);
            secs.push_back((int)(d < 5 ? 5 : (d > 16 ? 16 : d)));
        }
        std::string block, err;
        if (MakeLiveBlock(segs, secs, block, &err) != 0) {
            Say("ERROR block " + std::to_string(n) + " " + err);
            return false;
        }
        std::string path = m_Dir.BlockPath(n), tmp = path + ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary);
            f.write(block.data(), (std::streamsize)block.size());
            if (!f) {
                Say("ERROR write " + tmp);
                return false;
            }
        }
        rename(tmp.c_str(), path.c_str());
        std::string md5 = LiveMd5Hex(block);
        CSimChannelDir::AppendLine(m_Dir.File("blocks.txt"), std::to_string(n) + " " + md5 + " " + path);
        // Announced once a data server holds it, or after the wait anyway.
        double end = NowSec() + m_Args.waitHeld;
        int held = 0;
        while (!SimStopAsked() && (held = HeldBy(m_Dir, n)) == 0 && NowSec() < end)
            poll(nullptr, 0, 20);
        // Into the tracker's directory in one step (its name is final at once).
        std::string track = m_Dir.TrackPath(n), trackTmp = track + ".tmp";
        if (link(path.c_str(), trackTmp.c_str()) != 0 || rename(trackTmp.c_str(), track.c_str()) != 0) {
            Say("ERROR track " + track);
            return false;
        }
        Say("BLOCK " + std::to_string(n) + " " + md5 + " held " + std::to_string(held));
        return true;
    }

private:
    const stSourceArgs& m_Args;
    const CSimChannelDir& m_Dir;
};

// Whether stdin said "quit" (or a signal asked to end).
bool Quit(CSimStdin& in)
{
    if (SimStopAsked())
        return true;
    for (const std::string& l : in.Lines(0))
        if (l == "quit")
            return true;
    return false;
}

int Fail(const std::string& why)
{
    fprintf(stderr, "qiro-sim live source: %s\nusage: qiro-sim live %s\n", why.c_str(), g_SimLiveSourceUsage);
    return 2;
}

} // namespace

int SimLiveSourceMain(int argc, char** argv)
{
    stSourceArgs a;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--help" || k == "-h") {
            printf("usage: qiro-sim live %s\n", g_SimLiveSourceUsage);
            return 0;
        }
        if (k == "--fast") {
            a.fast = true;
            continue;
        }
        if (i + 1 >= argc)
            return Fail(k + " needs a value");
        std::string v = argv[++i];
        char* end = nullptr;
        if (k == "--dir") {
            a.dir = v;
        } else if (k == "--blocks") {
            a.blocks = strtol(v.c_str(), &end, 10);
            if (*end || a.blocks < 1 || a.blocks > 100000)
                return Fail("--blocks needs 1 to 100000");
        } else if (k == "--speed") {
            a.speed = strtod(v.c_str(), &end);
            if (*end || !(a.speed >= 0.1 && a.speed <= 100))
                return Fail("--speed needs 0.1 to 100");
        } else if (k == "--size") {
            int w = 0, h = 0;
            if (sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 1920 || h > 1080 || w % 2 ||
                h % 2)
                return Fail("--size needs WxH, even, 16x16 to 1920x1080");
            a.size = v;
        } else if (k == "--kbps") {
            a.kbps = strtol(v.c_str(), &end, 10);
            if (*end || a.kbps < 100 || a.kbps > 4000)
                return Fail("--kbps needs 100 to 4000");
        } else if (k == "--wait-held") {
            a.waitHeld = strtod(v.c_str(), &end);
            if (*end || !(a.waitHeld >= 0 && a.waitHeld <= 600))
                return Fail("--wait-held needs 0 to 600 seconds");
        } else {
            return Fail("unknown argument " + k);
        }
    }
    if (a.dir.empty())
        return Fail("--dir needs the channel directory");
    if (a.fast && a.blocks == 0)
        return Fail("--fast needs --blocks");
    CSimChannelDir d(a.dir);
    if (!d.Make())
        return Fail("cannot make " + a.dir);

    SimCatchStopSignals();
    pid_t ff = StartFfmpeg(a, d);
    if (ff < 0) {
        Say("ERROR ffmpeg did not start");
        return 1;
    }
    Say("READY " + a.dir);
    CSegList list(d.Dir() + "/segs/list.csv");
    CBlockMaker maker(a, d);
    std::vector<double> durations;
    CSimStdin in;
    bool ffDone = false, quit = false;
    int rc = 0;
    // --fast: block n is due (n - 1) intervals after block 1 went out.
    double start = -1, interval = kSegsPerBlock * kSegSeconds / a.speed;
    uint32_t next = 1;
    while (!quit && rc == 0 && (a.blocks == 0 || next <= (uint32_t)a.blocks)) {
        if ((quit = Quit(in)))
            break;
        for (double s : list.Next())
            durations.push_back(s);
        int st = 0;
        if (!ffDone && waitpid(ff, &st, WNOHANG) == ff) {
            ffDone = true;
            for (double s : list.Next())
                durations.push_back(s);
        }
        bool ready = durations.size() >= (size_t)next * kSegsPerBlock;
        if (ready && a.fast && start < 0)
            start = NowSec();
        bool due = !a.fast || NowSec() >= start + (next - 1) * interval;
        if (ready && due) {
            if (!maker.Make(next, durations)) {
                rc = 1;
                break;
            }
            next++;
            continue;
        }
        if (!ready && ffDone) {
            Say("ERROR ffmpeg ended after " + std::to_string(durations.size()) + " segments");
            rc = 1;
            break;
        }
        poll(nullptr, 0, 20);
    }
    if (!ffDone) {
        kill(ff, SIGTERM);
        int st = 0;
        waitpid(ff, &st, 0);
    }
    Say("BYE");
    return rc;
}

} // namespace simlive
