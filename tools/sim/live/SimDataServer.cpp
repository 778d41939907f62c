// qiro-sim live dataserver: one data server of a simulated live channel.
//
// An engine on --addr:--port holds the newest blocks of the channel
// directory --dir (see SimChannelDir.h): it loads each block listed in
// blocks.txt, serves it over the piece exchange on a virtual port of its
// own, notes it in held/IP.txt, and answers block-port requests (command
// 232) for the blocks it holds with their port (233, kind 1). It keeps the
// newest --keep blocks (12 by default) and closes older ones. Each block's
// socket sends at most --send-bps bit/s (the transport's 10,000,000 by
// default; a service's servers are not held to that).
//
// stdout: READY ip:port | HOLD n md5 vport | DROP n | PORT client n vport |
//         NOBLOCK client md5 | BADBLOCK n why | BYE
// stdin: "quit" (or SIGINT/SIGTERM) ends it; it runs on when stdin closes.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "LiveBlockWriter.h"
#include "QaxCmdRoute.h"
#include "QaxHeader.h"
#include "QaxSettings.h"
#include "SimBlockServe.h"
#include "SimChannelDir.h"
#include "SimCmdHub.h"
#include "SimKeyServer.h"
#include "SimLiveJobs.h"
#include "SimLiveOut.h"
#include "SimProcess.h"

namespace simlive {

const char* g_SimDataServerUsage =
    "dataserver --addr IP --dir DIR [--port P] [--server IP] [--server-port P] [--keep N] [--vport-base N] "
    "[--send-bps N]: a data server holding the channel's newest blocks (each block's socket sends at most N bit/s, "
    "10000000 by default)";

namespace {

enum {
    kBlockPortLen = 32,  // commands 232 and 233
    kKindDirect = 1,     // what this server says it is in a 233
    kVPortSpan = 1000,   // ports from the base on, reused round
    kMaxSendBps = 2000000000, // what the socket option carries
};

struct stHeld {
    uint32_t nBlock;
    std::string md5Hex;
    std::unique_ptr<CSimBlockServe> pServe;
};

// The blocks held, by MD5; read by the command handler on the engine's
// workers and changed by the main loop.
class CHeldBlocks {
public:
    void Add(stHeld&& h)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_order.push_back(h.md5Hex);
        std::string k = h.md5Hex;
        m_map[k] = std::move(h);
    }
    // Drops the oldest beyond keep; the numbers dropped.
    std::vector<uint32_t> Trim(size_t keep)
    {
        std::vector<uint32_t> gone;
        std::vector<std::unique_ptr<CSimBlockServe>> close;
        {
            std::lock_guard<std::mutex> l(m_lock);
            while (m_order.size() > keep) {
                auto it = m_map.find(m_order.front());
                if (it != m_map.end()) {
                    gone.push_back(it->second.nBlock);
                    close.push_back(std::move(it->second.pServe));
                    m_map.erase(it);
                }
                m_order.pop_front();
            }
        }
        return gone; // the sockets close here, outside the lock
    }
    // The port and number of a held block; false when not held.
    bool Find(const std::string& md5Hex, int* pVPort, uint32_t* pBlock)
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_map.find(md5Hex);
        if (it == m_map.end())
            return false;
        *pVPort = it->second.pServe->VPort();
        *pBlock = it->second.nBlock;
        return true;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_map.clear();
        m_order.clear();
    }

private:
    std::mutex m_lock;
    std::map<std::string, stHeld> m_map;
    std::deque<std::string> m_order;
};

// Answers block-port requests from the blocks held.
class CPortAnswer : public CSimLiveJob {
public:
    explicit CPortAnswer(CHeldBlocks& held) : m_Held(held) {}

    int OnCommand(CSimCmdHub& hub, const stSimCmd& cmd) override
    {
        const unsigned char* d = cmd.pData;
        if (cmd.nLen != kBlockPortLen || cmd.bScrambled || d[1] != QAX_CMD_VPORT_REQ)
            return 0;
        std::string md5 = LiveHex(d + 7, 16);
        int vport = 0;
        uint32_t block = 0;
        if (!m_Held.Find(md5, &vport, &block)) {
            Say("NOBLOCK " + AddrText(cmd.src) + " " + md5);
            return 1;
        }
        unsigned char reply[kBlockPortLen];
        memcpy(reply, d, sizeof(reply));
        reply[1] = QAX_CMD_VPORT_RET;
        QaxPutU32(reply + 27, (uint32_t)vport);
        reply[31] = kKindDirect;
        hub.SendPlain(cmd.hSocket, cmd.src, reply, sizeof(reply), 0);
        Say("PORT " + AddrText(cmd.src) + " " + std::to_string(block) + " " + std::to_string(vport));
        return 1;
    }

private:
    CHeldBlocks& m_Held;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

int Fail(const std::string& why)
{
    fprintf(stderr, "qiro-sim live dataserver: %s\nusage: qiro-sim live %s\n", why.c_str(), g_SimDataServerUsage);
    return 2;
}

} // namespace

int SimDataServerMain(int argc, char** argv)
{
    std::string addr, dir, server;
    long port = 8091, serverPort = QaxSettings::GetInt("tracker_port"), keep = 12, vportBase = 7000, sendBps = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            printf("usage: qiro-sim live %s\n", g_SimDataServerUsage);
            return 0;
        }
        if (i + 1 >= argc)
            return Fail(a + " needs a value");
        std::string v = argv[++i];
        char* end = nullptr;
        long n = strtol(v.c_str(), &end, 10);
        bool num = *end == 0;
        if (a == "--addr")
            addr = v;
        else if (a == "--dir")
            dir = v;
        else if (a == "--server")
            server = v;
        else if (a == "--port" && num && n > 0 && n < 65536)
            port = n;
        else if (a == "--server-port" && num && n > 0 && n < 65536)
            serverPort = n;
        else if (a == "--keep" && num && n >= 1 && n <= 64)
            keep = n;
        else if (a == "--vport-base" && num && n >= 1 && n + kVPortSpan < 65536)
            vportBase = n;
        else if (a == "--send-bps" && num && n >= 8000 && n <= kMaxSendBps)
            sendBps = n;
        else
            return Fail("bad argument " + a + " " + v);
    }
    in_addr ia;
    if (addr.empty() || inet_pton(AF_INET, addr.c_str(), &ia) != 1 || ia.s_addr == htonl(INADDR_LOOPBACK))
        return Fail("--addr needs a dotted IPv4 address other than 127.0.0.1");
    if (dir.empty())
        return Fail("--dir needs the channel directory");
    CSimChannelDir cdir(dir);
    if (!cdir.Make())
        return Fail("cannot make " + dir);

    SimCatchStopSignals();
    // With --server the engine learns its address from that engine (the
    // tracker's), as a device would.
    if (SimStartEngine(addr, port, server.empty() ? nullptr : server.c_str(), serverPort, "dataserver") != 0)
        return 1;
    CHeldBlocks held;
    CPortAnswer answer(held);
    CSimKeyServer keys({}, 8);
    CSimCmdHub* hub = new CSimCmdHub(keys);
    hub->AddJob(&answer);
    hub->Create();
    CSimChannelDir::AppendLine(cdir.File("servers.txt"), addr + " " + std::to_string(port));
    Say("READY " + addr + ":" + std::to_string(port));

    CSimBlockFollower blocks(cdir.File("blocks.txt"));
    int nextVPort = 0;
    CSimStdin in;
    bool quit = false;
    while (!SimStopAsked() && !quit) {
        // The newest lines only matter: older blocks would be dropped at once.
        std::vector<stSimBlockLine> fresh = blocks.Next();
        size_t from = fresh.size() > (size_t)keep ? fresh.size() - (size_t)keep : 0;
        for (size_t i = from; i < fresh.size(); i++) {
            const stSimBlockLine& b = fresh[i];
            std::string bytes = ReadAll(b.path);
            unsigned char md5[16];
            SimMd5(bytes, md5);
            if (LiveHex(md5, 16) != b.md5Hex) {
                Say("BADBLOCK " + std::to_string(b.nBlock) + " md5");
                continue;
            }
            stHeld h{b.nBlock, b.md5Hex, std::make_unique<CSimBlockServe>()};
            int vport = 0, r = -2;
            for (int t = 0; t < kVPortSpan && r == -2; t++) {
                vport = (int)vportBase + nextVPort;
                nextVPort = (nextVPort + 1) % kVPortSpan;
                r = h.pServe->Start(bytes, md5, vport, 1, (int)sendBps);
            }
            if (r != 0) {
                Say("BADBLOCK " + std::to_string(b.nBlock) + " serve " + std::to_string(r));
                continue;
            }
            held.Add(std::move(h));
            CSimChannelDir::AppendLine(cdir.HeldFile(addr), std::to_string(b.nBlock));
            Say("HOLD " + std::to_string(b.nBlock) + " " + b.md5Hex + " " + std::to_string(vport));
            for (uint32_t n : held.Trim((size_t)keep))
                Say("DROP " + std::to_string(n));
        }
        for (const std::string& line : in.Lines(50))
            quit = quit || line == "quit";
    }
    delete hub;
    held.Clear();
    QSA::QSACleanup();
    Say("BYE");
    return 0;
}

} // namespace simlive
