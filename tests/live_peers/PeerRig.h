#pragma once
// The tracker client in the test's own process (see TrackerRig.h) with a
// logged-in channel that lists blocks 1..4, and peers that are plain UDP
// sockets of the test: they hand the client swaps and LAN packets through
// its receive path and read what the client sends them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QaxSwapPack.h"
#include "TrackerRig.h"

namespace livepeertest {

using namespace livetracktest;

constexpr uint32_t kCh = 7;
inline const stQaxAddr kSource = A("127.18.2.250", 8091, QAX_ADDR_KIND_DIRECT);

// The rig's addresses: the server and the client under test.
inline void UsePeerAddresses()
{
    CTrackerRig::kServer = "127.18.2.1";
    CTrackerRig::kLocal = "127.18.2.2";
    CTrackerRig::kAllowNets = "127.18.0.0/16";
}

inline stLiveLocalBlockInfo E(uint32_t n, uint32_t state = QAX_BLK_DONE, int32_t port = 0, uint32_t ch = kCh)
{
    return stLiveLocalBlockInfo{K(ch, n), n, port, state};
}

// Blocks 1..n of the channel, done, without ports.
inline std::vector<stLiveLocalBlockInfo> Held(std::vector<uint32_t> numbers)
{
    std::vector<stLiveLocalBlockInfo> r;
    for (uint32_t n : numbers)
        r.push_back(n ? E(n) : stLiveLocalBlockInfo{});
    return r;
}

struct stSwap {
    uint8_t cmd = QAX_CMD_SWAP_REQ;
    uint32_t ch = kCh;
    std::vector<stLiveLocalBlockInfo> blocks = Held({1, 2, 3, 4});
    uint8_t kind = QAX_ADDR_KIND_NAT;
    uint32_t count = 0; // wanted, or listed (reply)
    stQaxAddr dataSvr = {};
    std::vector<stLiveLocalBlockInfo> dataSvrBlocks;
    std::vector<stQaxAddr> addrs; // reply: appended, masked
    int extra = 0;                // bytes added to (or taken from) the exact length
};

inline std::vector<unsigned char> SwapPkt(const stSwap& s)
{
    std::vector<unsigned char> d(QAX_SWAP_LEN + 9 * s.addrs.size(), 0);
    stLiveLocalBlockInfo six[QAX_LOCAL_BLOCKS] = {};
    for (size_t i = 0; i < s.blocks.size() && i < QAX_LOCAL_BLOCKS; ++i)
        six[i] = s.blocks[i];
    stLiveDataSvr dsvr = {};
    dsvr.addr = s.dataSvr;
    for (size_t i = 0; i < s.dataSvrBlocks.size() && i < QAX_LOCAL_BLOCKS; ++i)
        dsvr.blocks[i] = s.dataSvrBlocks[i];
    QaxBuildSwapReq(d.data(), s.ch, six, s.kind, s.count, &dsvr, 4242);
    d[1] = s.cmd;
    for (size_t i = 0; i < s.addrs.size(); ++i) {
        stQaxAddr a = s.addrs[i];
        a.dwIP ^= QaxSwapAddrMask();
        memcpy(&d[QAX_SWAP_LEN + 9 * i], &a, 9);
    }
    if (s.extra > 0)
        d.resize(d.size() + (size_t)s.extra, 0);
    else if (s.extra < 0)
        d.resize(d.size() - (size_t)(-s.extra));
    return d;
}

inline std::vector<unsigned char> LanPkt(uint8_t cmd, uint32_t lanId, uint32_t ch = kCh)
{
    std::vector<unsigned char> d(QAX_LAN_LEN);
    QaxBuildLanPacket(d.data(), cmd, ch, lanId);
    return d;
}

// A peer of the test: a UDP socket that reads what the client sends it.
class CPeer {
public:
    explicit CPeer(const char* ip, uint16_t port = 8091) : m_Udp(ip, port), m_ip(ip), m_port(port) {}
    bool Ok() const { return m_Udp.Ok(); }
    const sockaddr_in& Address() const { return m_Udp.Address(); }
    stQaxAddr As(uint8_t kind) const { return A(m_ip.c_str(), m_port, kind); }
    qirotest::CUdp& Udp() { return m_Udp; }

    // The first command datagram with command cmd (that also passes ok)
    // within ms; empty: none.
    std::vector<unsigned char> WaitCmd(int cmd, int ms = 10000,
                                       std::function<bool(const std::vector<unsigned char>&)> ok = nullptr)
    {
        return livecmdtest::UcmpPayload(WaitRaw(cmd, ms, ok));
    }
    // The same datagram as it came, with the control protocol's header
    // (byte 11: whether the sender wants it acknowledged).
    std::vector<unsigned char> WaitRaw(int cmd, int ms = 10000,
                                       std::function<bool(const std::vector<unsigned char>&)> ok = nullptr)
    {
        uint64_t end = NowMs() + (uint64_t)ms;
        while (NowMs() < end) {
            std::vector<unsigned char> raw = m_Udp.Recv(100);
            std::vector<unsigned char> d = livecmdtest::UcmpPayload(raw);
            if (d.size() >= 2 && d[1] == cmd && (!ok || ok(d)))
                return raw;
        }
        return {};
    }
    // Datagrams that have come so far (read without waiting).
    int Drain()
    {
        int n = 0;
        while (!m_Udp.Recv(0).empty())
            ++n;
        return n;
    }

private:
    qirotest::CUdp m_Udp;
    std::string m_ip;
    uint16_t m_port;
};

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UsePeerAddresses();
        m_rig = std::make_unique<CTrackerRig>();
        ASSERT_TRUE(m_rig->Ok()) << "the simulator or the engine did not start";
        m_rig->LogIn(kCh);
        ASSERT_EQ(m_rig->From(Newest(kCh, Blocks(kCh, {1, 2, 3, 4}))), 1);
        ASSERT_EQ(R().List(kCh), "1:2,2:2,3:2,4:2");
        // Swaps are only looked at by a channel that has a peer already: a
        // direct source (nobody listens there).
        ASSERT_EQ(C().LUpdataConnectIP(kCh, kSource, 0), 1);
    }
    void TearDown() override { m_rig.reset(); }

    CTrackerRig& R() { return *m_rig; }
    CQMarLiveClient& C() { return m_rig->C(); }
    const QAX_MAR_CMD_SOCKET::stMarLiveStat& St() { return m_rig->C().GetStat(); }
    int Swap(const stSwap& s, const sockaddr_in& from) { return m_rig->From(SwapPkt(s), from); }

    std::vector<stLiveConnectIpInfo> Peers(uint32_t ch = kCh)
    {
        std::vector<stLiveConnectIpInfo> v(64);
        v.resize((size_t)C().GetPeers(ch, v.data(), (int)v.size()));
        return v;
    }
    bool HasPeer(const stQaxAddr& a)
    {
        for (const stLiveConnectIpInfo& p : Peers())
            if (memcmp(&p.addr, &a, sizeof(a)) == 0)
                return true;
        return false;
    }
    // The channel's server lists addresses (a 231 reply): their swap
    // requests are looked at from then on.
    void ListByServer(const std::vector<stQaxAddr>& addrs)
    {
        ASSERT_EQ(m_rig->From(AddrList(kCh, stLTsBlockInfo{K(kCh, 1), 1}, addrs)), 1);
    }
    // Makes a peer of kind 2 with announced blocks: the server lists it, a
    // matching request with a data server adds it, a second one records its
    // blocks.
    void MakeSwapPeer(CPeer& p)
    {
        ListByServer({p.As(QAX_ADDR_KIND_NAT)});
        stSwap s;
        s.dataSvr = A("127.18.2.200", 8091, QAX_ADDR_KIND_DIRECT);
        ASSERT_EQ(Swap(s, p.Address()), 1);
        ASSERT_EQ(Swap(s, p.Address()), 1);
        ASSERT_TRUE(HasPeer(p.As(QAX_ADDR_KIND_NAT)));
    }

    std::unique_ptr<CTrackerRig> m_rig;
};

} // namespace livepeertest
