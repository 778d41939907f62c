// The tracker client's rules as tables: when the newest-block pass and the
// newest-block reply ask for addresses (230), which sources a new block's
// port is asked of (232) and whether that is acknowledged, an opened hole
// at 49 peers, and the logouts that go to peers when a channel is dropped.
#include <gtest/gtest.h>

#include "QiroTestUdp.h"
#include "TrackerRig.h"

using namespace livetracktest;

namespace {

std::string Ip(int a, int b)
{
    return "127.15." + std::to_string(a) + "." + std::to_string(b);
}

// n peers of the given kind for the channel, at 127.15.<net>.<1..n>.
void AddPeers(CTrackerRig& r, uint32_t ch, int net, int n, uint8_t kind, int from = 1)
{
    for (int i = from; i < from + n; ++i)
        ASSERT_EQ(r.C().LUpdataConnectIP(ch, A(Ip(net, i).c_str(), 8091, kind), 0), 1);
}

// The newest-block pass asks the server for addresses (230, the any-block
// entry) when a channel never had a block, has no peer and at most 99
// users; and when it has at most 5 peers, more than 10 users and a block.
TEST(TrackerRules, NewestPassAsksForAddresses)
{
    RIG(r);
    r.StopTimers(); // the test runs the pass itself: no timer pass beside it
    struct {
        const char* name;
        bool hasBlock;
        int peers;
        uint32_t users;
        uint64_t asks; // 230 requests the pass sends
    } cases[] = {
        {"no block yet, no peer, 99 users", false, 0, 99, 1},
        {"no block yet, no peer, 100 users", false, 0, 100, 0},
        {"no block yet, a peer", false, 1, 50, 0},
        {"a block, 5 peers, 11 users", true, 5, 11, 1},
        {"a block, 6 peers, 11 users", true, 6, 11, 0},
        {"a block, 5 peers, 10 users", true, 5, 10, 0},
        {"a block, no peer, 11 users", true, 0, 11, 1},
    };
    uint32_t ch = 600;
    int net = 60;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++ch;
        r.LogIn(ch, c.users);
        AddPeers(r, ch, net++, c.peers, QAX_ADDR_KIND_DIRECT);
        if (c.hasBlock) {
            ASSERT_EQ(r.From(Newest(ch, Blocks(ch, {1}))), 1);
        }
        uint64_t before = St(r).nAddrAsked.load();
        r.C().LTimeGetNewestChannelBlock();
        EXPECT_EQ(St(r).nAddrAsked.load() - before, c.asks);
        r.C().LPoPLiveChannel(ch); // the next case's pass sees its channel only
    }
}

// A newest-block reply asks for addresses of its first listed block when
// the channel has at most 9 peers and no more peers than users.
TEST(TrackerRules, NewestReplyAsksForTheFirstListedBlocksAddresses)
{
    RIG(r);
    // The channels' server is the test's own socket: it sees what is sent.
    CServerTap tap("127.15.0.6");
    ASSERT_TRUE(tap.Ok());
    r.KeyFor(tap.Address());
    ASSERT_EQ(r.C().LSetChannelInfo(&r.S(), "127.15.0.6", 8002), 1);
    struct {
        int peers;
        uint32_t users;
        bool asks;
    } cases[] = {{9, 9, true}, {9, 50, true}, {10, 50, false}, {3, 2, false}, {0, 0, true}};
    uint32_t ch = 620;
    int net = 70;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.peers) + " peers, " + std::to_string(c.users) + " users");
        ++ch;
        ASSERT_EQ(r.C().LChgLiveChannel(0, ch, r.H()), 1);
        ASSERT_EQ(r.From(LoginReply(ch, 0, 1, 1001, c.users), tap.Address()), 1);
        AddPeers(r, ch, net++, c.peers, QAX_ADDR_KIND_DIRECT);
        uint64_t before = St(r).nAddrAsked.load();
        ASSERT_EQ(r.From(Newest(ch, Blocks(ch, {7, 8})), tap.Address()), 1);
        EXPECT_EQ(St(r).nAddrAsked.load() - before, c.asks ? 1u : 0u);
        if (c.asks) {
            // It names block 7: its digest and number follow the channel id.
            std::vector<unsigned char> want(31, 0);
            want[0] = 0xE1;
            want[1] = QAX_CMD_ADDR_REQ;
            QaxPutU32(&want[3], ch);
            stLTsBlockInfo b{K(ch, 7), 7};
            memcpy(&want[7], &b, 20);
            QaxPutU32(&want[27], 9);
            EXPECT_TRUE(WaitUntil([&] {
                for (const std::vector<unsigned char>& d : tap.Commands(1000, 200))
                    if (d == want)
                        return true;
                return false;
            })) << "a 230 naming block 7";
        }
        r.C().LPoPLiveChannel(ch);
    }
}

// A new block's port is asked of the direct sources: of both kinds (1 and
// 4) while the channel has at most 14 peers, of kind 1 only above; the asks
// are acknowledged only below 15 peers.
TEST(TrackerRules, NewBlockPortIsAskedOfTheDirectSources)
{
    RIG(r);
    struct {
        int kind1, kind4;
        int asked; // 232 requests for the new block
        bool acked;
    } cases[] = {{3, 2, 5, true}, {10, 4, 14, true}, {11, 4, 11, false}, {12, 4, 12, false}};
    uint32_t ch = 640;
    int net = 80;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind1) + " of kind 1, " + std::to_string(c.kind4) + " of kind 4");
        ++ch;
        ++net;
        r.LogIn(ch, 100);
        std::vector<std::unique_ptr<qirotest::CUdp>> taps;
        for (int i = 1; i <= c.kind1 + c.kind4; ++i) {
            taps.emplace_back(new qirotest::CUdp(Ip(net, i).c_str(), 8091));
            ASSERT_TRUE(taps.back()->Ok());
        }
        AddPeers(r, ch, net, c.kind1, QAX_ADDR_KIND_DIRECT);
        AddPeers(r, ch, net, c.kind4, QAX_ADDR_KIND_DIRECT2, c.kind1 + 1);
        uint64_t before = St(r).nVportAsked.load();
        ASSERT_EQ(r.From(Newest(ch, Blocks(ch, {3}))), 1);
        EXPECT_EQ(St(r).nVportAsked.load() - before, (uint64_t)c.asked);
        // The first source of each kind: asked, and acknowledged or not.
        stSentCmd k1 = WaitCommand(*taps[0], QAX_CMD_VPORT_REQ, 10000);
        ASSERT_FALSE(k1.payload.empty());
        EXPECT_EQ(k1.wantsAck, c.acked);
        EXPECT_EQ(QaxGetU32(&k1.payload[23]), 3u);
        stSentCmd k4 = WaitCommand(*taps[(size_t)c.kind1], QAX_CMD_VPORT_REQ, c.asked > c.kind1 ? 10000 : 500);
        EXPECT_EQ(k4.payload.empty(), c.asked == c.kind1) << "the kind-4 source";
        r.C().LPoPLiveChannel(ch);
    }
}

// A source behind NAT whose hole opens joins the channel's peers only while
// it has fewer than 49.
TEST(TrackerRules, OpenedHoleAddsNoPeerAtFortyNine)
{
    RIG(r);
    struct {
        int peers;
        unsigned after;
    } cases[] = {{48, 49}, {49, 49}};
    uint32_t ch = 660;
    int net = 90;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.peers) + " peers");
        ++ch;
        ++net;
        r.LogIn(ch);
        AddPeers(r, ch, net, c.peers, QAX_ADDR_KIND_DIRECT);
        ASSERT_EQ(r.View(ch).nPeers, (unsigned)c.peers);
        stQaxAddr natted = A(Ip(net, 200).c_str(), 8091, QAX_ADDR_KIND_NAT);
        ASSERT_EQ(r.From(AddrList(ch, QaxAnyBlockEntry(), {natted})), 1);
        ASSERT_EQ(r.C().PendingHoleCount(), 1u);
        bool added = c.after > (unsigned)c.peers;
        uint64_t opened = St(r).nHoleOpened.load();
        stQaxAddr middle = A(CTrackerRig::kServer, CTrackerRig::kPort, QAX_ADDR_KIND_DIRECT);
        EXPECT_EQ(r.S().OnDigMessage(QaxDigHoleId(middle, natted), natted), added ? 1 : 0);
        EXPECT_EQ(St(r).nHoleOpened.load(), opened + (added ? 1 : 0));
        EXPECT_EQ(r.C().PendingHoleCount(), 0u) << "the pending entry is used up either way";
        EXPECT_EQ(r.View(ch).nPeers, c.after);
        r.C().LPoPLiveChannel(ch);
    }
}

// Dropping a logged-in channel sends the plain logout (236) to its peers of
// kinds 2 and 3, acknowledged, and the scrambled one to the server.
TEST(TrackerRules, DroppedChannelLogsOutOfItsPeersBehindNatAndOnTheLan)
{
    RIG(r);
    const uint32_t ch = 680;
    r.LogIn(ch, 5, 4711);
    struct {
        int host;
        uint8_t kind;
        bool told;
    } peers[] = {
        {1, QAX_ADDR_KIND_DIRECT, false},
        {2, QAX_ADDR_KIND_NAT, true},
        {3, QAX_ADDR_KIND_LAN, true},
        {4, QAX_ADDR_KIND_DIRECT2, false},
    };
    std::vector<std::unique_ptr<qirotest::CUdp>> taps;
    for (auto& p : peers) {
        taps.emplace_back(new qirotest::CUdp(Ip(99, p.host).c_str(), 8091));
        ASSERT_TRUE(taps.back()->Ok());
        ASSERT_EQ(r.C().LUpdataConnectIP(ch, A(Ip(99, p.host).c_str(), 8091, p.kind), 0), 1);
    }
    uint64_t logouts = St(r).nLogouts.load();
    ASSERT_EQ(r.C().LPoPLiveChannel(ch), 1);
    for (size_t i = 0; i < taps.size(); ++i) {
        SCOPED_TRACE("peer of kind " + std::to_string(peers[i].kind));
        stSentCmd s = WaitCommand(*taps[i], QAX_CMD_LOGOUT, peers[i].told ? 10000 : 500);
        ASSERT_EQ(!s.payload.empty(), peers[i].told);
        if (!peers[i].told)
            continue;
        EXPECT_TRUE(s.wantsAck);
        ASSERT_EQ(s.payload.size(), 28u);
        EXPECT_EQ(s.payload[0], 0xE0);
        EXPECT_EQ(QaxGetU32(&s.payload[3]), ch);
        EXPECT_EQ(QaxGetU32(&s.payload[16]), 4711u) << "the channel user id";
    }
    EXPECT_EQ(St(r).nLogouts.load(), logouts + 1) << "and the server's";
    EXPECT_EQ(r.SentToServer(0xE1, 236, 1).size(), 1u);
}

} // namespace
