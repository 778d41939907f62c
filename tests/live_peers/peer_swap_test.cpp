// Swaps between peers: which swaps are looked at, who is answered, added or
// told to leave, what a reply lists, what a swap may teach about blocks
// (sources of listed blocks only), the bounds on counts and lengths, and
// the expiry of peers by the swap passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "PeerRig.h"
#include "QaxCmdRoute.h"

using namespace livepeertest;

namespace {

// The multiplicative inverse of 9 modulo 2^32: a count n with 9 n = k in
// 32-bit arithmetic.
uint32_t CountWrappingTo(uint32_t k)
{
    uint32_t inv = 1;
    for (int i = 0; i < 5; ++i)
        inv *= 2 - 9 * inv;
    return k * inv;
}

} // namespace

TEST(PeerPack, SwapAndLanPacketsByteForByte)
{
    stLiveLocalBlockInfo six[QAX_LOCAL_BLOCKS] = {};
    six[0] = stLiveLocalBlockInfo{K(9, 1), 1, 1234, QAX_BLK_DONE};
    stLiveDataSvr dsvr{};
    dsvr.addr = A("127.18.2.200", 8091, QAX_ADDR_KIND_DIRECT);
    dsvr.blocks[0] = stLiveLocalBlockInfo{K(9, 1), 1, 7001, QAX_BLK_DONE};
    std::vector<unsigned char> d(QAX_SWAP_LEN);
    QaxBuildSwapReq(d.data(), 9, six, QAX_ADDR_KIND_LAN, 7, &dsvr, 0x01020304);
    std::string h = Hex(d);
    ASSERT_EQ(h.size(), 2u * 373);
    auto at = [&](size_t off, size_t len) { return h.substr(2 * off, 2 * len); };
    EXPECT_EQ(at(0, 7), "E0EA0009000000");
    const TreeKey k = K(9, 1);
    EXPECT_EQ(at(7, 28), Hex(std::vector<unsigned char>(k.md5, k.md5 + 16)) + "01000000" "D2040000" "04000000");
    EXPECT_EQ(at(35, 140), std::string(280, '0'));
    EXPECT_EQ(at(175, 5), "0307000000");
    EXPECT_EQ(at(180, 9), "7F1202C81F9B000001");
    EXPECT_EQ(at(189 + 16, 12), "01000000" "591B0000" "04000000");
    EXPECT_EQ(at(357, 16), "04030201" "33221100" "0000000000000000");
    // Without a data server its part stays zero.
    QaxBuildSwapReq(d.data(), 9, six, QAX_ADDR_KIND_NAT, 0, nullptr, 1);
    EXPECT_EQ(Hex(d).substr(2 * 180, 2 * 177), std::string(2 * 177, '0'));

    struct stLan {
        uint8_t cmd;
        const char* hex;
    } lans[] = {{QAX_CMD_LAN_LOGIN, "E04000070000004433221103"},
                {QAX_CMD_LAN_ANSWER, "E04100070000004433221103"},
                {QAX_CMD_LAN_LOGOUT, "E04F00070000004433221103"}};
    for (const stLan& l : lans) {
        std::vector<unsigned char> p(QAX_LAN_LEN);
        QaxBuildLanPacket(p.data(), l.cmd, 7, 0x11223344);
        EXPECT_EQ(Hex(p), l.hex);
    }
}

TEST_F(PeerTest, WhichSwapsAreAnsweredAddedOrToldToLeave)
{
    const stQaxAddr dsvr = A("127.18.2.200", 8091, QAX_ADDR_KIND_DIRECT);
    CPeer known("127.18.2.10");
    ASSERT_TRUE(known.Ok());
    MakeSwapPeer(known);

    // Who sends: the peer above, an address the server listed, one nobody
    // listed on this host's own /24, or one beyond it.
    enum eFrom { PEER, LISTED, UNLISTED, FAR };
    struct stCase {
        const char* name;
        eFrom from;
        stSwap swap;
        int answer;     // command the sender gets back (0: nothing)
        bool added;     // the sender is a peer afterwards
        uint8_t byeKind; // kind byte of the logout
    };
    auto swap = [&](std::vector<uint32_t> blocks, uint8_t cmd, bool withDsvr, uint8_t kind = QAX_ADDR_KIND_NAT,
                    uint32_t ch = kCh) {
        stSwap s;
        s.cmd = cmd;
        s.ch = ch;
        s.blocks = Held(blocks);
        s.kind = kind;
        if (withDsvr)
            s.dataSvr = dsvr;
        return s;
    };
    const uint8_t REQ = QAX_CMD_SWAP_REQ, RET = QAX_CMD_SWAP_RET, LAN = QAX_ADDR_KIND_LAN;
    const std::vector<stCase> cases = {
        {"two nonzero entries, from a listed address", LISTED, swap({3, 4}, REQ, true), 0, false, 0},
        {"two nonzero entries, from a peer", PEER, swap({3, 4}, REQ, true), 0, true, 0},
        {"matching request, listed, no data server: answered, not added", LISTED, swap({1, 2, 3, 4}, REQ, false),
         235, false, 0},
        {"matching request, listed, with a data server: added", LISTED, swap({2, 3, 4}, REQ, true), 235, true, 0},
        {"matching request from an address nobody listed: dropped", UNLISTED, swap({1, 2, 3, 4}, REQ, true), 0,
         false, 0},
        {"matching LAN request from this LAN: answered and added", UNLISTED, swap({1, 2, 3, 4}, REQ, true, LAN), 235,
         true, 0},
        {"matching LAN request from beyond this LAN: dropped", FAR, swap({1, 2, 3, 4}, REQ, true, LAN), 0, false, 0},
        {"matching reply from a stranger", UNLISTED, swap({1, 2, 3, 4}, RET, true), 236, false, 2},
        {"not matching, from this LAN", UNLISTED, swap({1, 8, 9, 10}, REQ, true, LAN), 236, false, 3},
        {"not matching, peer: told and removed", PEER, swap({2, 3, 5, 6}, REQ, true), 236, false, 2},
        {"channel not served", UNLISTED, swap({1, 2, 3, 4}, REQ, true, QAX_ADDR_KIND_NAT, 99), 236, false, 2},
        {"kind byte of a direct source", LISTED, swap({1, 2, 3, 4}, REQ, true, QAX_ADDR_KIND_DIRECT), 0, false, 0},
    };
    int at = 0;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ip = (c.from == FAR ? "127.19.2." : "127.18.2.") + std::to_string(20 + at++);
        std::unique_ptr<CPeer> stranger;
        CPeer* from = &known;
        if (c.from != PEER) {
            stranger = std::make_unique<CPeer>(ip.c_str());
            ASSERT_TRUE(stranger->Ok());
            from = stranger.get();
        }
        if (c.from == LISTED)
            ListByServer({from->As(QAX_ADDR_KIND_NAT)});
        uint64_t answered = St().nSwapAnswered.load(), byes = St().nPeerLogoutSent.load();
        Swap(c.swap, from->Address());
        EXPECT_EQ(St().nSwapAnswered.load() - answered, c.answer == 235 ? 1u : 0u);
        EXPECT_EQ(St().nPeerLogoutSent.load() - byes, c.answer == 236 ? 1u : 0u);
        if (c.answer) {
            std::vector<unsigned char> got = from->WaitCmd(c.answer);
            ASSERT_FALSE(got.empty()) << "no " << c.answer;
            if (c.answer == 235) {
                EXPECT_EQ(got.size(), (size_t)QAX_SWAP_LEN);
                EXPECT_EQ(QaxGetU32(&got[QAX_SWAP_MAGIC_AT]), (uint32_t)QAX_SWAP_MAGIC);
                stLiveLocalBlockInfo first;
                memcpy(&first, &got[QAX_SWAP_BLOCKS_AT], sizeof(first));
                EXPECT_EQ(first.dwNumber, 1u) << "the reply carries this client's own blocks";
            } else {
                ASSERT_EQ(got.size(), (size_t)QAX_LOGIN_LEN);
                EXPECT_EQ(got[11], c.byeKind);
                EXPECT_EQ(QaxGetU32(&got[3]), c.swap.ch);
            }
        }
        EXPECT_EQ(HasPeer(from->As(c.swap.kind)), c.added);
    }
}

TEST_F(PeerTest, ARequestForTenAddressesGetsTheFourEligiblePeers)
{
    std::vector<std::unique_ptr<CPeer>> peers;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<CPeer>(("127.18.2." + std::to_string(30 + i)).c_str()));
        ASSERT_TRUE(peers.back()->Ok());
        MakeSwapPeer(*peers.back());
    }
    // Not eligible: a kind-2 peer that never swapped (no blocks known), the
    // direct source, and the asker itself.
    ASSERT_EQ(C().LUpdataConnectIP(kCh, A("127.18.2.39", 8091, QAX_ADDR_KIND_NAT), 0), 1);
    CPeer asker("127.18.2.38");
    MakeSwapPeer(asker);
    // The answers to the asker's own two swaps (they wanted nothing).
    ASSERT_EQ(asker.WaitCmd(QAX_CMD_SWAP_RET).size(), (size_t)QAX_SWAP_LEN);
    ASSERT_EQ(asker.WaitCmd(QAX_CMD_SWAP_RET).size(), (size_t)QAX_SWAP_LEN);

    stSwap s;
    s.count = 10;
    ASSERT_EQ(Swap(s, asker.Address()), 1);
    std::vector<unsigned char> got = asker.WaitCmd(QAX_CMD_SWAP_RET);
    ASSERT_EQ(got.size(), 409u);
    EXPECT_EQ(QaxGetU32(&got[QAX_SWAP_COUNT_AT]), 4u);
    std::vector<std::string> listed, want;
    for (int i = 0; i < 4; ++i) {
        stQaxAddr a;
        memcpy(&a, &got[QAX_SWAP_LEN + 9 * i], 9);
        a.dwIP ^= QaxSwapAddrMask();
        listed.push_back(Hex(std::vector<unsigned char>((unsigned char*)&a, (unsigned char*)&a + 9)));
        stQaxAddr w = peers[(size_t)i]->As(QAX_ADDR_KIND_NAT);
        want.push_back(Hex(std::vector<unsigned char>((unsigned char*)&w, (unsigned char*)&w + 9)));
    }
    std::sort(listed.begin(), listed.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);

    // However many a request claims to want, a reply lists at most ten; a
    // request of kind 3 or wanting none gets 373 bytes.
    for (int i = 0; i < 8; ++i) {
        peers.push_back(std::make_unique<CPeer>(("127.18.2." + std::to_string(40 + i)).c_str()));
        MakeSwapPeer(*peers.back());
    }
    struct stAsk {
        uint32_t want;
        uint8_t kind;
        size_t len;
    } asks[] = {{0xFFFFFFFFu, QAX_ADDR_KIND_NAT, 373 + 90}, {3, QAX_ADDR_KIND_NAT, 373 + 27},
                {0, QAX_ADDR_KIND_NAT, 373}, {10, QAX_ADDR_KIND_LAN, 373}};
    int next = 60;
    for (const stAsk& a : asks) {
        SCOPED_TRACE("want " + std::to_string(a.want) + " kind " + std::to_string(a.kind));
        CPeer p(("127.18.2." + std::to_string(next++)).c_str());
        ListByServer({p.As(QAX_ADDR_KIND_NAT)});
        s.count = a.want;
        s.kind = a.kind;
        s.dataSvr = A("127.18.2.200", 8091, QAX_ADDR_KIND_DIRECT);
        ASSERT_EQ(Swap(s, p.Address()), 1);
        EXPECT_EQ(p.WaitCmd(QAX_CMD_SWAP_RET).size(), a.len);
    }
}

TEST_F(PeerTest, SwapCountsAndLengthsAreCheckedBeforeAnythingIsRead)
{
    CPeer known("127.18.2.10");
    MakeSwapPeer(known);
    auto reply = [](uint32_t count, std::vector<stQaxAddr> addrs, int extra) {
        stSwap s;
        s.cmd = QAX_CMD_SWAP_RET;
        s.count = count;
        s.addrs = addrs;
        s.extra = extra;
        std::vector<unsigned char> d = SwapPkt(s);
        QaxPutU32(&d[QAX_SWAP_COUNT_AT], count);
        return d;
    };
    const stQaxAddr one = A("127.18.2.90", 8091, QAX_ADDR_KIND_NAT);
    struct stCase {
        const char* name;
        std::vector<unsigned char> d;
        bool taken;
    } cases[] = {
        {"a request one byte long", [] { stSwap s; s.extra = 1; return SwapPkt(s); }(), false},
        {"a request one byte short", [] { stSwap s; s.extra = -1; return SwapPkt(s); }(), false},
        {"a reply whose count wraps 32 bits onto its length", reply(CountWrappingTo(5), {}, 5), false},
        {"a reply claiming 2^32 - 1 addresses", reply(0xFFFFFFFFu, {one}, 0), false},
        {"a reply claiming one more than it carries", reply(2, {one}, 0), false},
        {"a reply of one address", reply(1, {one}, 0), true},
    };
    for (stCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Straight to the handler, past the command socket's own check.
        uint64_t matched = St().nSwapMatched.load(), bad = St().nBadLength.load();
        sockaddr_in src = known.Address();
        int r = C().ParseLiveCmdRet(0, src, 1, c.d.data(), (int)c.d.size());
        EXPECT_EQ(r == 1, c.taken);
        EXPECT_EQ(St().nSwapMatched.load() - matched, c.taken ? 1u : 0u);
        EXPECT_EQ(St().nBadLength.load() - bad, c.taken ? 0u : 1u);
    }
    EXPECT_TRUE(HasPeer(known.As(QAX_ADDR_KIND_NAT)));
}

TEST_F(PeerTest, RandomPeerDatagramsAreTakenOnlyAtTheirExactLengths)
{
    CPeer known("127.18.2.10");
    MakeSwapPeer(known);
    std::mt19937 rng(1818);
    const uint8_t cmds[] = {QAX_CMD_LAN_LOGIN, QAX_CMD_LAN_ANSWER, QAX_CMD_LAN_LOGOUT, QAX_CMD_DEBUG,
                            QAX_CMD_SVR_MSG,   QAX_CMD_SWAP_REQ,   QAX_CMD_SWAP_RET,   QAX_CMD_LOGOUT};
    const sockaddr_in from[] = {known.Address(), livecmdtest::Addr("127.18.9.1", 8091), CTrackerRig::Server()};
    for (int i = 0; i < 4000; ++i) {
        uint8_t cmd = cmds[rng() % sizeof(cmds)];
        const stQaxCmdRoute* route = QaxCmdFindRoute(QAX_CMD_CLASS_PLAIN, cmd);
        ASSERT_NE(route, nullptr);
        // Mostly near the exact length of a small count, sometimes anything.
        size_t len = rng() % 3 == 0 ? rng() % QAX_CMD_RECV_BUF
                                    : (size_t)QaxCmdLengthFor(*route, rng() % 4) + rng() % 3 - 1;
        std::vector<unsigned char> d(std::max<size_t>(len, 2));
        for (unsigned char& b : d)
            b = (unsigned char)rng();
        d[0] = rng() % 8 ? 0xE0 : (unsigned char)rng();
        d[1] = cmd;
        if (d.size() >= 7 && rng() % 2)
            QaxPutU32(&d[3], kCh);
        if (rng() % 2 && route->wUnit && d.size() >= route->wCountAt + 4u)
            QaxPutU32(&d[route->wCountAt], rng() % 4);
        sockaddr_in src = from[rng() % 3];
        int r = C().ParseLiveCmdRet(0, src, 1, d.data(), (int)d.size());
        if (r == 1) {
            ASSERT_EQ(d[0], 0xE0);
            ASSERT_EQ(QaxCmdLengthOk(*route, d.data(), (int)d.size()), 1) << "command " << (int)cmd;
        }
    }
    // The channel is still served and its list untouched.
    EXPECT_EQ(R().View(kCh).dwLogin, 1u);
    EXPECT_EQ(R().List(kCh), "1:2,2:2,3:2,4:2");
}

TEST_F(PeerTest, BlocksASwapNamesAreHintsOnly)
{
    CPeer p("127.18.2.10");
    MakeSwapPeer(p);
    R().Settle();
    std::vector<uint32_t> before = R().NewBlocks(kCh);
    size_t sourcesBefore = R().Sources(kCh).size();

    // A newer block (5) the server never listed, and an unknown digest in
    // the place of block 4, both with ports: no block is added, the server
    // is asked for its newest blocks instead, and no source is posted for a
    // block the client does not list.
    stSwap s;
    stLiveLocalBlockInfo fake = E(4, QAX_BLK_DONE, 6000);
    fake.md5.md5[15] ^= 0xFF;
    s.blocks = {E(1), E(2), E(3), E(4), E(5, QAX_BLK_DONE, 6001), fake};
    uint64_t hints = St().nSwapHints.load();
    ASSERT_EQ(Swap(s, p.Address()), 1);
    EXPECT_EQ(R().NewBlocks(kCh), before) << "a peer made the client take a block the server never listed";
    EXPECT_EQ(R().List(kCh), "1:2,2:2,3:2,4:2");
    EXPECT_EQ(St().nSwapHints.load(), hints + 1);
    EXPECT_EQ(R().Sources(kCh).size(), sourcesBefore);

    // The oldest block still wanted (1), held by the peer on a port: the
    // peer becomes its source (forced when done).
    s.blocks = {E(1, QAX_BLK_DONE, 6100), E(2), E(3), E(4)};
    ASSERT_EQ(Swap(s, p.Address()), 1);
    std::vector<stChannelBlockAddr> src = R().Sources(kCh);
    ASSERT_EQ(src.size(), sourcesBefore + 1);
    EXPECT_EQ(src.back().dwNumber, 1u);
    EXPECT_EQ(src.back().dwPort, 6100u);
    stQaxAddr holder = p.As(QAX_ADDR_KIND_NAT);
    EXPECT_EQ(memcmp(&src.back().addr, &holder, sizeof(holder)), 0);
    // One the peer only announced or failed: no source.
    s.blocks = {E(1, QAX_BLK_ANNOUNCED, 6101), E(2), E(3), E(4)};
    ASSERT_EQ(Swap(s, p.Address()), 1);
    EXPECT_EQ(R().Sources(kCh).size(), sourcesBefore + 1);
}

TEST_F(PeerTest, PeersUnseenForSixtyOneSecondsLeaveAtTheNextSwapPassThatVisitsThem)
{
    CPeer nat("127.18.2.10");
    MakeSwapPeer(nat);
    const stQaxAddr lan = A("127.18.2.11", 8091, QAX_ADDR_KIND_LAN);
    ASSERT_EQ(C().LUpdataConnectIP(kCh, lan, 0), 1);
    ASSERT_TRUE(HasPeer(lan));

    // (Well below 61 s here: the client's clock also runs on its own.)
    C().ShiftClock(55);
    C().LLiveSwapSend(1);
    EXPECT_TRUE(HasPeer(nat.As(QAX_ADDR_KIND_NAT))) << "55 s unseen: still a peer";
    EXPECT_TRUE(HasPeer(lan));
    C().ShiftClock(6);
    C().LLiveSwapSend(0);
    EXPECT_TRUE(HasPeer(nat.As(QAX_ADDR_KIND_NAT))) << "a pass over LAN peers only leaves kind 2 alone";
    EXPECT_FALSE(HasPeer(lan));
    C().LLiveSwapSend(1);
    EXPECT_FALSE(HasPeer(nat.As(QAX_ADDR_KIND_NAT)));
    EXPECT_TRUE(HasPeer(kSource)) << "direct sources do not expire by swaps";
    EXPECT_EQ(St().nPeersExpired.load(), 2u);
}

TEST_F(PeerTest, TheSwapPassSendsTheChannelsBlocksAndDataServerToItsPeers)
{
    CPeer nat("127.18.2.10");
    MakeSwapPeer(nat);
    // The swap the client sent when the peer was added wants 7 addresses
    // (and may come again: it is acknowledged); the pass's wants none, as
    // the channel has more peers (2) than users besides this one (1).
    C().LLiveSwapSend(1);
    std::vector<unsigned char> got = nat.WaitCmd(QAX_CMD_SWAP_REQ, 10000, [](const std::vector<unsigned char>& d) {
        return d.size() == QAX_SWAP_LEN && QaxGetU32(&d[QAX_SWAP_COUNT_AT]) != 7;
    });
    ASSERT_EQ(got.size(), (size_t)QAX_SWAP_LEN);
    EXPECT_EQ(got[0], 0xE0);
    EXPECT_EQ(QaxGetU32(&got[3]), kCh);
    EXPECT_EQ(got[QAX_SWAP_KIND_AT], QAX_ADDR_KIND_NAT);
    EXPECT_EQ(QaxGetU32(&got[QAX_SWAP_COUNT_AT]), 0u);
    EXPECT_EQ(QaxGetU32(&got[QAX_SWAP_USERID_AT]), R().View(kCh).dwChUserId);
    EXPECT_EQ(QaxGetU32(&got[QAX_SWAP_MAGIC_AT]), (uint32_t)QAX_SWAP_MAGIC);
    stLiveLocalBlockInfo six[QAX_LOCAL_BLOCKS];
    memcpy(six, &got[QAX_SWAP_BLOCKS_AT], sizeof(six));
    EXPECT_EQ(six[3].dwNumber, 4u);
    EXPECT_EQ(six[4].dwNumber, 0u);
}
