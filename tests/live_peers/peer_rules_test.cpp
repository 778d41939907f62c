// The peer exchange's rules as tables: which peers' blocks become sources
// of the next block to fetch, when the swap pass asks for acknowledgement,
// and how room is made in a full peer map.
#include <gtest/gtest.h>

#include "PeerRig.h"

using namespace livepeertest;

namespace {

class PeerRules : public PeerTest {
protected:
    // A peer whose swaps announce block 2 in the given state and on the
    // given port (blocks 1, 3 and 4 as the client lists them, without
    // ports). A peer off the LAN is listed by the server first, as only
    // such swaps are looked at; a request with a data server makes it a
    // peer, the second records its blocks.
    void AnnounceBlock2(CPeer& p, uint8_t kind, uint32_t state, int32_t port)
    {
        if (kind != QAX_ADDR_KIND_LAN)
            ListByServer({p.As(kind)});
        stSwap s;
        s.kind = kind;
        s.blocks = {E(1, QAX_BLK_ANNOUNCED), E(2, state, port), E(3, QAX_BLK_ANNOUNCED), E(4, QAX_BLK_ANNOUNCED)};
        s.dataSvr = A("127.18.2.200", 8091, QAX_ADDR_KIND_DIRECT);
        ASSERT_EQ(Swap(s, p.Address()), 1);
        ASSERT_EQ(Swap(s, p.Address()), 1);
    }
    // Block 1 completes: block 2 is next, and its sources are handed over.
    std::vector<stChannelBlockAddr> NextBlocksSources()
    {
        EXPECT_EQ(C().LCompleteDLBlock(kCh, K(kCh, 1), 0, 1, nullptr), 1);
        std::vector<stChannelBlockAddr> r;
        for (const stChannelBlockAddr& s : R().Sources(kCh))
            if (s.dwNumber == 2)
                r.push_back(s);
        return r;
    }
    static bool Has(const std::vector<stChannelBlockAddr>& v, CPeer& p, uint32_t port)
    {
        for (const stChannelBlockAddr& s : v)
            if (s.addr.dwIP == p.Address().sin_addr.s_addr && s.dwPort == port)
                return true;
        return false;
    }
};

// The next block's sources: LAN peers that have it or are getting it,
// peers behind NAT that have it, then those getting it; the direct
// sources are asked for its port while at most 9 peers were counted as
// having it.
TEST_F(PeerRules, NextBlocksSourcesComeFromLanAndNatPeersFirst)
{
    struct {
        const char* ip;
        uint8_t kind;
        uint32_t state;
        int32_t port;
        bool source;
    } peers[] = {
        {"127.18.2.31", QAX_ADDR_KIND_LAN, QAX_BLK_LOADING, 3001, true},
        {"127.18.2.32", QAX_ADDR_KIND_LAN, QAX_BLK_DONE, 3002, true},
        {"127.18.2.33", QAX_ADDR_KIND_LAN, QAX_BLK_ANNOUNCED, 3003, false},
        {"127.18.2.34", QAX_ADDR_KIND_NAT, QAX_BLK_DONE, 3004, true},
        {"127.18.2.35", QAX_ADDR_KIND_NAT, QAX_BLK_LOADING, 3005, true},
        {"127.18.2.36", QAX_ADDR_KIND_NAT, QAX_BLK_FAILED, 3006, false},
    };
    std::vector<std::unique_ptr<CPeer>> ps;
    for (auto& p : peers) {
        ps.emplace_back(new CPeer(p.ip));
        ASSERT_TRUE(ps.back()->Ok());
        AnnounceBlock2(*ps.back(), p.kind, p.state, p.port);
        ASSERT_TRUE(HasPeer(ps.back()->As(p.kind))) << p.ip;
    }
    ASSERT_TRUE(R().Sources(kCh).empty()) << "nothing is posted before block 2 is next";
    uint64_t asked = St().nVportAsked.load();
    std::vector<stChannelBlockAddr> got = NextBlocksSources();
    for (size_t i = 0; i < ps.size(); ++i)
        EXPECT_EQ(Has(got, *ps[i], (uint32_t)peers[i].port), peers[i].source) << peers[i].ip;
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(St().nVportAsked.load(), asked + 1) << "two counted: the direct source is asked too";
}

TEST_F(PeerRules, TenPeersThatHaveTheNextBlockSpareTheDirectSources)
{
    std::vector<std::unique_ptr<CPeer>> ps;
    for (int i = 0; i < 10; ++i) {
        ps.emplace_back(new CPeer(("127.18.2." + std::to_string(40 + i)).c_str()));
        ASSERT_TRUE(ps.back()->Ok());
        AnnounceBlock2(*ps.back(), QAX_ADDR_KIND_NAT, QAX_BLK_DONE, 3100 + i);
    }
    uint64_t asked = St().nVportAsked.load();
    EXPECT_EQ(NextBlocksSources().size(), 10u);
    EXPECT_EQ(St().nVportAsked.load(), asked) << "ten counted: no direct source is asked";
}

// The swap pass asks a peer to acknowledge its swap when the peer answered
// the last one in 300 ms or more, when it has not been seen for 35 s or
// more, or when it is on the LAN.
TEST_F(PeerRules, SwapPassAcknowledgementRule)
{
    CPeer oldNat("127.18.2.51"), nat("127.18.2.52"), slowNat("127.18.2.53"), lan("127.18.2.54");
    struct {
        CPeer* p;
        uint8_t kind;
        bool ack1, ack2; // the first pass, the second (after slowNat answered 1 s late)
    } peers[] = {
        {&oldNat, QAX_ADDR_KIND_NAT, true, true},
        {&nat, QAX_ADDR_KIND_NAT, false, false},
        {&slowNat, QAX_ADDR_KIND_NAT, false, true},
        {&lan, QAX_ADDR_KIND_LAN, true, true},
    };
    stSwap s;
    s.dataSvr = A("127.18.2.200", 8091, QAX_ADDR_KIND_DIRECT);
    for (auto& p : peers) {
        ASSERT_TRUE(p.p->Ok());
        s.kind = p.kind;
        if (p.kind != QAX_ADDR_KIND_LAN)
            ListByServer({p.p->As(p.kind)});
        ASSERT_EQ(Swap(s, p.p->Address()), 1);
        ASSERT_TRUE(HasPeer(p.p->As(p.kind)));
        // The swap the client sends a new peer.
        ASSERT_FALSE(WaitCommand(p.p->Udp(), QAX_CMD_SWAP_REQ, 10000, true).payload.empty());
        if (p.p == &oldNat)
            C().ShiftClock(36); // not seen for 36 s when the passes come
    }
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        C().LLiveSwapSend(1);
        for (auto& p : peers) {
            stSentCmd got = WaitCommand(p.p->Udp(), QAX_CMD_SWAP_REQ, 10000, true);
            ASSERT_FALSE(got.payload.empty());
            EXPECT_EQ(got.wantsAck, pass == 1 ? p.ack1 : p.ack2) << inet_ntoa(p.p->Address().sin_addr);
        }
        if (pass == 1) {
            // slowNat answers the pass's swap a second later.
            C().ShiftClock(1);
            stSwap reply = s;
            reply.cmd = QAX_CMD_SWAP_RET;
            reply.kind = QAX_ADDR_KIND_NAT;
            ASSERT_EQ(Swap(reply, slowNat.Address()), 1);
        }
    }
}

// A map of 50 peers makes room for a new one: five picks at random, and
// each pick behind NAT is told to leave (236) and removed. A map of 50
// direct sources has no room: the newcomer is refused.
TEST_F(PeerRules, FullPeerMapMakesRoomAmongPeersBehindNat)
{
    struct {
        const char* name;
        int held;
        uint8_t kind;
        unsigned after; // peers once one more came
    } cases[] = {
        {"49 behind NAT: no room needed", 49, QAX_ADDR_KIND_NAT, 50},
        {"50 behind NAT: five go", 50, QAX_ADDR_KIND_NAT, 46},
        {"50 direct sources: none goes, the newcomer is refused", 50, QAX_ADDR_KIND_DIRECT, 50},
    };
    uint32_t ch = 90;
    int net = 10;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++ch;
        ++net;
        R().LogIn(ch);
        std::vector<std::unique_ptr<CPeer>> held;
        for (int i = 1; i <= c.held; ++i) {
            held.emplace_back(new CPeer(("127.18." + std::to_string(net) + "." + std::to_string(i)).c_str()));
            ASSERT_TRUE(held.back()->Ok());
            ASSERT_EQ(C().LUpdataConnectIP(ch, held.back()->As(c.kind), 0), 1);
        }
        ASSERT_EQ(R().View(ch).nPeers, (unsigned)c.held);
        EXPECT_EQ(C().LUpdataConnectIP(ch, A("127.18.3.1", 8091, QAX_ADDR_KIND_NAT), 0),
                  c.kind == QAX_ADDR_KIND_DIRECT ? 0 : 1);
        EXPECT_EQ(R().View(ch).nPeers, c.after);
        // The peers that went are the ones told to leave.
        std::vector<stLiveConnectIpInfo> now = Peers(ch);
        unsigned gone = 0, told = 0;
        for (auto& p : held) {
            stQaxAddr a = p->As(c.kind);
            bool stays = false;
            for (const stLiveConnectIpInfo& q : now)
                stays = stays || memcmp(&q.addr, &a, sizeof(a)) == 0;
            if (!stays) {
                ++gone;
                stSentCmd bye = WaitCommand(p->Udp(), QAX_CMD_LOGOUT, 10000);
                told += !bye.payload.empty() && QaxGetU32(&bye.payload[3]) == ch ? 1 : 0;
            }
        }
        EXPECT_EQ(gone, c.kind == QAX_ADDR_KIND_DIRECT ? 0u : (unsigned)c.held + 1 - c.after);
        EXPECT_EQ(told, gone);
    }
}

} // namespace
