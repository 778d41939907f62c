// Live start time and the engine's CPU for a 2 Mbit/s channel.
//
// The simulator's source makes a 2 Mbit/s channel (1936 kbit/s of H.264 +
// AAC, 6-s segments, 3 to a block, released in real time) and three data
// servers (engines of their own on 127.16.250.2-4) hold its blocks. This
// process is the device: its engine (127.16.250.1) runs the live module's
// client; the benchmark plays the tracker client's part (it announces each
// block and its holders to the block scheduler the moment the source
// releases it) and the player's part (a state query every 10 ms until 200,
// then the playlist and each new segment once a second).
//
// Prints: the time from the first block's announcement to "GetBufferState:"
// answering 200 and to the first segment served; the CPU time of this
// process per minute of channel; and the transport's rate limits that bound
// them. Asserts nothing.
#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CQaxLiveData.h"
#include "CQaxP2PLiveClient.h"
#include "LiveM3u8Reply.h"
#include "LiveTrackerMsgs.h"
#include "QSA.h"
#include "QaxCrc.h"
#include "QiroChildProc.h"
#include "QiroShell.h"
#include "TestPrivateNet.h"

using qirotest::CChildProc;

namespace {

const int kBlocks = 5; // 90 s of channel
const char* kLocal = "127.16.250.1";

class CBenchTracker : public QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient {
public:
    int ParseLiveCmdRet(long, sockaddr_in&, int, unsigned char*, int) override { return 1; }
    int LStartLoginPushChl(uint32_t, uint32_t) override { return 1; }
    int OnDigMessage(uint32_t, const stQaxAddr&) override { return 1; }
    int LSetChannelInfo(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*, const char*, unsigned) override { return 1; }
    int LChgLiveChannel(uint32_t, uint32_t, long) override { return 1; }
    int LPoPLiveChannel(uint32_t) override { return 1; }
    int LStartDLBlock(uint32_t, const TreeKey&, unsigned) override { return 1; }
    int LCompleteDLBlock(uint32_t, const TreeKey&, int, int ok, const TreeKey*) override
    {
        (ok ? m_nOk : m_nFailed)++;
        return 1;
    }
    void LClearnAllChlInfo() override {}
    std::atomic<int> m_nOk{0}, m_nFailed{0};
};

std::atomic<CBenchTracker*> g_tracker{nullptr};
QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient* MakeTracker(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*)
{
    CBenchTracker* t = new CBenchTracker();
    g_tracker = t;
    return t;
}

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuSec()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

uint32_t Addr(const std::string& ip)
{
    in_addr a{};
    inet_pton(AF_INET, ip.c_str(), &a);
    return a.s_addr;
}

TreeKey KeyFromHex(const std::string& hex)
{
    TreeKey k{};
    for (int i = 0; i < 16; i++)
        k.md5[i] = (unsigned char)strtoul(hex.substr((size_t)i * 2, 2).c_str(), nullptr, 16);
    return k;
}

std::string Request(CQaxLiveDataSrc& src, const std::string& target, int* pResult)
{
    char* out = nullptr;
    int len = 0;
    *pResult = DoM3U8(target.c_str(), (int)target.size(), src, &out, &len);
    std::string r = out && len > 0 ? std::string(out, (size_t)len) : std::string();
    delete[] out;
    return r;
}

} // namespace

int main()
{
    if (!QiroPrivateLoopback())
        printf("(no private network namespace: running on the shared loopback)\n");
    std::string dir = std::string(QIRO_BINARY_DIR) + "/bench_live_start_" + std::to_string(getpid());
    qirotest::Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    std::vector<std::unique_ptr<CChildProc>> servers;
    std::vector<std::string> ips = {"127.16.250.2", "127.16.250.3", "127.16.250.4"};
    for (const std::string& ip : ips) {
        servers.emplace_back(new CChildProc({QIRO_SIM, "live", "dataserver", "--addr", ip, "--dir", dir}, {15000, 0}));
        if (servers.back()->WaitFor("READY", 30000).empty()) {
            printf("data server %s did not start\n", ip.c_str());
            return 1;
        }
    }
    if (QSA::QSAStartup(1, 8091, nullptr, 0, kLocal) != 0) {
        printf("engine did not start\n");
        return 1;
    }
    std::unique_ptr<CQaxP2PLiveClient> live(new CQaxP2PLiveClient(MakeTracker));
    live->StartUp("127.16.250.250", 8002);
    const char* state = "ClientID=12&ChannelID=bench";
    uint32_t channel = GetCRC32(reinterpret_cast<const unsigned char*>("bench"), 5);
    live->GetBufferState(state, (int)strlen(state)); // 404: the channel is asked for

    CChildProc source({QIRO_SIM, "live", "source", "--dir", dir, "--fast", "--blocks", std::to_string(kBlocks),
                       "--kbps", "1872"},
                      {30000, 0});
    // Announces each block and its holders as the source releases it.
    std::atomic<double> firstAnnounce{0};
    std::thread tracker([&] {
        std::map<std::string, std::map<uint32_t, uint32_t>> vports; // ip -> block -> port
        for (int k = 1; k <= kBlocks; k++) {
            std::string l = source.WaitFor("BLOCK ", 600000);
            std::istringstream in(l.size() > 6 ? l.substr(6) : "");
            uint32_t n = 0;
            std::string md5;
            in >> n >> md5;
            if (n == 0)
                return;
            TreeKey key = KeyFromHex(md5);
            stLiveNewBlockMsg* r = new stLiveNewBlockMsg{key, n, channel, 1, nullptr};
            if (k == 1)
                firstAnnounce = NowMs();
            if (QaxNet::CQMsg::SendMsg(live->GetMsgHandle(), QAX_MSG_LIVE_NEW_BLOCK, 0, (long)r) != 0)
                LiveFreeTrackerMsg(QAX_MSG_LIVE_NEW_BLOCK, 0, (long)r);
            for (size_t i = 0; i < servers.size(); i++) {
                while (!vports[ips[i]].count(n)) {
                    std::string h = servers[i]->WaitFor("HOLD ", 30000);
                    if (h.empty())
                        break;
                    std::istringstream hin(h.substr(5));
                    uint32_t b = 0, vp = 0;
                    std::string m;
                    hin >> b >> m >> vp;
                    vports[ips[i]][b] = vp;
                }
                stChannelBlockAddr* a = new stChannelBlockAddr();
                a->dwChannel = channel;
                a->md5 = key;
                a->dwPort = vports[ips[i]][n];
                a->dwNumber = n;
                a->addr = QaxMakeAddr(Addr(ips[i]), htons(8091), QAX_ADDR_KIND_DIRECT);
                if (QaxNet::CQMsg::PostMsg(live->GetMsgHandle(), QAX_MSG_LIVE_BLOCK_ADDR, 0, (long)a) != 0)
                    LiveFreeTrackerMsg(QAX_MSG_LIVE_BLOCK_ADDR, 0, (long)a);
            }
        }
    });

    // The player.
    while (live->GetBufferState(state, (int)strlen(state)) != 200 && source.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double ready = NowMs();
    double cpu0 = CpuSec(), wall0 = NowMs();
    std::string playlist = "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=12&ChannelID=bench";
    std::set<std::string> served;
    double firstSegment = 0;
    size_t bytes = 0;
    while (g_tracker.load() && g_tracker.load()->m_nOk + g_tracker.load()->m_nFailed < kBlocks) {
        int r = 0;
        std::string pl = Request(*live, playlist, &r);
        size_t p = 0;
        while ((p = pl.find("/plug_in/M3u8Mod/", p)) != std::string::npos) {
            size_t e = pl.find('\n', p);
            std::string t = pl.substr(p, e - p);
            p = e;
            if (served.count(t))
                continue;
            std::string seg = Request(*live, t, &r);
            if (r == 0 && !seg.empty()) {
                served.insert(t);
                bytes += seg.size();
                if (firstSegment == 0)
                    firstSegment = NowMs();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(firstSegment == 0 ? 10 : 1000));
    }
    double cpu = CpuSec() - cpu0, wall = (NowMs() - wall0) / 1000.0;
    tracker.join();
    double t0 = firstAnnounce.load();
    printf("live start, from the first block's announcement (2 Mbit/s channel, 3 data servers):\n");
    printf("  \"GetBufferState:\" answers 200 after %8.0f ms\n", ready - t0);
    printf("  first segment served after          %8.0f ms\n", firstSegment - t0);
    printf("engine CPU (this process: engine, scheduler, store, replies) over %.0f s of channel:\n", wall);
    printf("  %.2f CPU-s per minute of channel (%.1f %% of one core); %zu segments, %.1f MB served, %d blocks "
           "failed\n",
           cpu / (wall / 60.0), 100.0 * cpu / wall, served.size(), bytes / 1048576.0,
           g_tracker.load() ? g_tracker.load()->m_nFailed.load() : -1);
    printf("rate limits that bound them (127.16.x counts as wide-area): 1,420-byte pieces; at most\n"
           "  10,000,000 bit/s per serving socket, 256,000 bytes/s average per wide-area connection, at most\n"
           "  40 pieces and 1.2 s per request, request windows of 20 to 30 pieces per holder; while the player\n"
           "  is short, finished blocks upload at a tenth of the best send speed seen (at least 300,000\n"
           "  bit/s) and the running block at all of it, otherwise no cap; the first segment is handed over\n"
           "  in parts of about 5 s of media; state checks every 2 s on 100-ms scheduling ticks.\n");
    live.reset();
    QSA::QSACleanup();
    servers.clear();
    qirotest::Shell("rm -rf '" + dir + "'");
    return 0;
}
