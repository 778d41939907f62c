#pragma once
// The tracker client in the test's own process, on a real engine: the
// simulator runs as the command server's key server (a fixed key, no
// tracker of its own) and logs every command the client sends; the test
// hands the client the server's replies, scrambled with that key, through
// the command socket's receive path, and a scheduler stand-in receives
// what the client tells the scheduler.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "HeldTimersClient.h"
#include "LiveSchedRecv.h"
#include "QSA.h"
#include "UCMPPacket.h"
#include "QaxDigHolePack.h"
#include "QaxHeader.h"
#include "QaxSettings.h"
#include "QaxTrackerPack.h"
#include "TrackerProcs.h"

namespace livetracktest {

using QAX_MAR_CMD_SOCKET::CQaxCMDSocket;
using QAX_MAR_CMD_SOCKET::CQMarLiveClient;
using QAX_MAR_CMD_SOCKET::stLiveChannelView;

inline const std::vector<unsigned char>& RigKey()
{
    static const std::vector<unsigned char> k = {0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    return k;
}

// A block key made from a channel and a number (distinct for each pair).
inline TreeKey K(uint32_t ch, uint32_t n)
{
    TreeKey k;
    for (int i = 0; i < 16; ++i)
        k.md5[i] = (unsigned char)(0x40 + i);
    QaxPutU32(k.md5, ch);
    QaxPutU32(k.md5 + 4, n);
    return k;
}

inline stQaxAddr A(const char* ip, uint16_t port, uint8_t kind)
{
    sockaddr_in s = livecmdtest::Addr(ip, port);
    return QaxMakeAddr(s.sin_addr.s_addr, s.sin_port, kind);
}

// --- what the server (or a source) sends -------------------------------------------

inline std::vector<unsigned char> LoginReply(uint32_t ch, uint32_t status, uint32_t accepted, uint32_t id,
                                             uint32_t users, uint8_t cls = 0xE1)
{
    std::vector<unsigned char> d(28, 0);
    d[0] = cls;
    d[1] = 237;
    QaxPutU32(&d[3], ch);
    QaxPutU32(&d[7], status);
    QaxPutU32(&d[12], accepted);
    QaxPutU32(&d[16], id);
    QaxPutU32(&d[24], users);
    return d;
}

inline std::vector<unsigned char> ServerAlive(uint32_t ch, uint32_t users, uint32_t w7 = 0, uint32_t w12 = 0)
{
    std::vector<unsigned char> d(42, 0);
    d[0] = 0xE1;
    d[1] = 239;
    QaxPutU32(&d[3], ch);
    QaxPutU32(&d[7], w7);
    QaxPutU32(&d[12], w12);
    QaxPutU32(&d[16], users);
    return d;
}

inline std::vector<unsigned char> Redirect(uint32_t ch, const char* ip, uint16_t port)
{
    std::vector<unsigned char> d(17, 0);
    d[0] = 0xE1;
    d[1] = 211;
    QaxPutU32(&d[3], ch);
    in_addr a;
    inet_pton(AF_INET, ip, &a);
    memcpy(&d[7], &a.s_addr, 4);
    QaxPutU16(&d[11], port);
    return d;
}

inline std::vector<unsigned char> Newest(uint32_t ch, const std::vector<stLTsBlockInfo>& blocks)
{
    std::vector<unsigned char> d(11 + 20 * blocks.size(), 0);
    d[0] = 0xE1;
    d[1] = 227;
    QaxPutU32(&d[3], ch);
    QaxPutU32(&d[7], (uint32_t)blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        memcpy(&d[11 + 20 * i], &blocks[i], 20);
    return d;
}

// Blocks n of channel ch, by number.
inline std::vector<stLTsBlockInfo> Blocks(uint32_t ch, const std::vector<uint32_t>& numbers)
{
    std::vector<stLTsBlockInfo> r;
    for (uint32_t n : numbers)
        r.push_back(stLTsBlockInfo{K(ch, n), n});
    return r;
}

inline std::vector<unsigned char> AddrList(uint32_t ch, const stLTsBlockInfo& blk, const std::vector<stQaxAddr>& list)
{
    std::vector<unsigned char> d(31 + 9 * list.size(), 0);
    d[0] = 0xE1;
    d[1] = 231;
    QaxPutU32(&d[3], ch);
    memcpy(&d[7], &blk, 20);
    QaxPutU32(&d[27], (uint32_t)list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        stQaxAddr a = list[i];
        a.dwIP ^= QaxTrackerAddrMask();
        memcpy(&d[31 + 9 * i], &a, 9);
    }
    return d;
}

inline std::vector<unsigned char> VportReply(uint32_t ch, const TreeKey& k, uint32_t n, uint32_t port, uint8_t kind,
                                             uint8_t cls = 0xE0)
{
    std::vector<unsigned char> d(32, 0);
    d[0] = cls;
    d[1] = 233;
    QaxPutU32(&d[3], ch);
    memcpy(&d[7], k.md5, 16);
    QaxPutU32(&d[23], n);
    QaxPutU32(&d[27], port);
    d[31] = kind;
    return d;
}

// A command datagram the engine sent to a test socket: its payload and
// whether it asks for an acknowledgement.
struct stSentCmd {
    std::vector<unsigned char> payload;
    bool wantsAck = false;
};

// The first datagram with command cmd that reaches u within ms (empty
// payload: none). With ack, every datagram read that asks for an
// acknowledgement gets one, as a peer's engine would send, so that none
// comes again.
inline stSentCmd WaitCommand(qirotest::CUdp& u, int cmd, int ms, bool ack = false)
{
    uint64_t end = NowMs() + (uint64_t)ms;
    while (NowMs() < end) {
        sockaddr_in from{};
        std::vector<unsigned char> d = u.Recv(100, &from);
        std::vector<unsigned char> p = livecmdtest::UcmpPayload(d);
        bool wants = d.size() >= QaxNet::UCMP_HEAD_LEN && d[11] == QaxNet::UCMP_FLAG_WANTACK;
        if (ack && wants) {
            std::vector<unsigned char> a(QaxNet::UCMP_HEAD_LEN, 0);
            memcpy(&a[6], &d[6], 5); // sequence and command
            a[11] = QaxNet::UCMP_FLAG_ACK;
            QaxNet::UCMPSeal(a.data(), (int)a.size());
            u.SendTo(a, from);
        }
        if (p.size() >= 2 && p[1] == cmd)
            return {p, wants};
    }
    return {};
}

// A command server of the test's own: a plain UDP socket that keeps, in
// arrival order, every command datagram the engine sends it, descrambled
// with the rig's key (copies the engine sends again are kept once).
class CServerTap {
public:
    explicit CServerTap(const char* ip, uint16_t port = 8002) : m_Udp(ip, port) {}
    bool Ok() const { return m_Udp.Ok(); }
    const sockaddr_in& Address() const { return m_Udp.Address(); }

    // Reads until n distinct commands came or ms passed; all so far.
    const std::vector<std::vector<unsigned char>>& Commands(size_t n, int ms)
    {
        uint64_t end = NowMs() + (uint64_t)ms;
        while (m_Cmds.size() < n && NowMs() < end) {
            std::vector<unsigned char> d = livecmdtest::UcmpPayload(m_Udp.Recv(100));
            if (d.size() < 2)
                continue;
            if (d[0] == 0xE1)
                d = livecmdtest::Scrambled(d, RigKey());
            bool again = false;
            for (const std::vector<unsigned char>& c : m_Cmds)
                again = again || c == d;
            if (!again)
                m_Cmds.push_back(d);
        }
        return m_Cmds;
    }

private:
    qirotest::CUdp m_Udp;
    std::vector<std::vector<unsigned char>> m_Cmds;
};

class CTrackerRig {
public:
    // Test programs of other areas set their own addresses before the first
    // rig is made.
    static inline const char* kServer = "127.15.0.1";
    static inline const char* kLocal = "127.15.0.2";
    static inline const char* kAllowNets = "127.15.0.0/16";
    static constexpr uint16_t kPort = 8002;

    // withServer: the client is told its command server (and fetches its key)
    // before the test starts.
    explicit CTrackerRig(bool withServer = true)
    {
        QaxSettings::Set("dighole_allow_nets", kAllowNets);
        m_Sim = livecmdtest::StartSim(kServer, kPort, {"--key", livecmdtest::Hex(RigKey())});
        if (m_Sim->WaitFor("READY", 30000).empty())
            return;
        if (QSA::QSAStartup(1, 8091, kServer, kPort, kLocal) != QSA_START_OK)
            return;
        m_pSkt = new CQaxCMDSocket(CHeldTimersClient::Make);
        m_pSkt->Create();
        if (withServer) {
            C().LSetChannelInfo(m_pSkt, kServer, kPort);
            if (!WaitUntil([&] { return m_pSkt->FindServerDKey(Server().sin_addr.s_addr, Server().sin_port, nullptr); },
                           20000))
                return;
        }
        m_bOk = true;
    }
    ~CTrackerRig()
    {
        delete m_pSkt;
        QSA::QSACleanup();
    }

    bool Ok() const { return m_bOk; }
    CQMarLiveClient& C() { return *static_cast<CQMarLiveClient*>(m_pSkt->GetLiveClient()); }
    CQaxCMDSocket& S() { return *m_pSkt; }
    CSchedRecv& Sched() { return m_Sched; }
    CProc& Sim() { return *m_Sim; }
    long H() { return m_Sched.GetMsgHandle(); }
    static sockaddr_in Server() { return livecmdtest::Addr(kServer, kPort); }

    // A datagram from src reaching the command socket: scrambled with the
    // rig's key when its class is E1 (src must hold that key).
    int From(std::vector<unsigned char> d, sockaddr_in src = Server())
    {
        if (!d.empty() && d[0] == 0xE1)
            d = livecmdtest::Scrambled(d, RigKey());
        return m_pSkt->ParseOnReceive(0, src, 1, d.data(), (int)d.size());
    }
    // src now holds the rig's key, as if it had answered a key request
    // (which came in on local socket hSocket; 0: the default one).
    void KeyFor(const sockaddr_in& src, const std::vector<unsigned char>& key = RigKey(), long hSocket = 0)
    {
        livecmdtest::GiveKey(*m_pSkt, src, key, hSocket);
    }

    // Asks for the channel and accepts its login (and answers the
    // newest-block request the login sends, as a server does).
    void LogIn(uint32_t ch, uint32_t users = 1, uint32_t id = 1001)
    {
        C().LChgLiveChannel(0, ch, H());
        From(LoginReply(ch, 0, 1, id, users));
        From(Newest(ch, {}));
    }
    // The client's timers run no pass from here on, also those armed later
    // by a channel: the test runs the passes itself.
    void StopTimers()
    {
        EXPECT_TRUE(static_cast<CHeldTimersClient&>(C()).HoldTimers()) << "a timer pass did not end";
    }

    stLiveChannelView View(uint32_t ch)
    {
        stLiveChannelView v;
        memset(&v, 0, sizeof(v));
        C().GetChannelView(ch, &v);
        return v;
    }
    // "n:state,..." of the channel's local block list.
    std::string List(uint32_t ch)
    {
        stLiveChannelView v = View(ch);
        std::string s;
        for (unsigned i = 0; i < v.nBlocks; ++i)
            s += (i ? "," : "") + std::to_string(v.blocks[i].dwNumber) + ":" + std::to_string(v.blocks[i].dwState);
        return s;
    }
    // Waits until the scheduler stand-in holds every record the client has
    // made so far (posted records arrive on the message loop's workers).
    void Settle()
    {
        const QAX_MAR_CMD_SOCKET::stMarLiveStat& st = C().GetStat();
        WaitUntil(
            [&] {
                return m_Sched.Blocks().size() == st.nNewBlocks.load() &&
                       m_Sched.Sources().size() == st.nSources.load() &&
                       m_Sched.Errors().size() == st.nChlErrors.load();
            },
            10000);
    }
    // Numbers of the new blocks the scheduler was given for the channel.
    std::vector<uint32_t> NewBlocks(uint32_t ch)
    {
        Settle();
        std::vector<uint32_t> r;
        for (const stLiveNewBlockMsg& m : m_Sched.Blocks())
            if (m.dwChannel == ch)
                r.push_back(m.dwNumber);
        return r;
    }
    std::vector<stChannelBlockAddr> Sources(uint32_t ch)
    {
        Settle();
        std::vector<stChannelBlockAddr> r;
        for (const stChannelBlockAddr& m : m_Sched.Sources())
            if (m.dwChannel == ch)
                r.push_back(m);
        return r;
    }
    std::vector<long> Errors(uint32_t ch)
    {
        Settle();
        std::vector<long> r;
        for (const stSeenError& e : m_Sched.Errors())
            if (e.dwChannel == ch)
                r.push_back(e.nKind);
        return r;
    }
    // Command datagrams of one command the simulator saw from this client
    // (descrambled, as hex), waiting until there are n.
    std::vector<std::string> SentToServer(uint8_t cls, int cmd, size_t n, int ms = 20000)
    {
        char p[64];
        snprintf(p, sizeof(p), "CMD %s:8091 %02X %d ", kLocal, cls, cmd);
        std::vector<std::string> r;
        for (const std::string& l : m_Sim->Lines(p, n, ms))
            r.push_back(Words(l).back());
        return r;
    }

private:
    std::unique_ptr<CProc> m_Sim;
    CSchedRecv m_Sched;
    CQaxCMDSocket* m_pSkt = nullptr;
    bool m_bOk = false;
};

// A rig for the test, which ends at once when the simulator or the engine
// did not start.
#define RIG(name, ...)                                                                                                 \
    CTrackerRig name{__VA_ARGS__};                                                                                     \
    ASSERT_TRUE(name.Ok()) << "the simulator or the engine did not start"

// The client's counters.
inline const QAX_MAR_CMD_SOCKET::stMarLiveStat& St(CTrackerRig& r)
{
    return r.C().GetStat();
}

} // namespace livetracktest
