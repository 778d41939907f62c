// LAN announcements and answers, a peer's logout, the debug request and
// relayed server messages: what each one does and whom it is taken from.
#include <gtest/gtest.h>

#include "PeerRig.h"

using namespace livepeertest;

namespace {

// Builds a debug request for channel ch. Bytes 44 up to the end hold their own index (byte 44 is
// 44), so a reply that echoes them can be checked byte by byte without keeping the request.
std::vector<unsigned char> DebugReq(uint32_t ch)
{
    std::vector<unsigned char> d(QAX_DEBUG_LEN, 0);
    d[0] = 0xE0;
    d[1] = QAX_CMD_DEBUG;
    QaxPutU32(&d[3], ch);
    for (int i = 44; i < QAX_DEBUG_LEN; ++i)
        d[(size_t)i] = (unsigned char)i;
    return d;
}

// Builds a server message: the channel at byte 3, the text length at byte 7 and the text itself
// from QAX_SVR_MSG_BASE on, without a terminating zero.
std::vector<unsigned char> ServerMsg(uint32_t ch, const std::string& text)
{
    std::vector<unsigned char> d(QAX_SVR_MSG_BASE + text.size(), 0);
    d[0] = 0xE0;
    d[1] = QAX_CMD_SVR_MSG;
    QaxPutU32(&d[3], ch);
    QaxPutU32(&d[7], (uint32_t)text.size());
    memcpy(&d[QAX_SVR_MSG_BASE], text.data(), text.size());
    return d;
}

} // namespace

TEST_F(PeerTest, AClientThatHearsItsOwnAnnouncementStopsAnnouncingThatChannel)
{
    // The announcement at the push goes to the /24 broadcast of the
    // client's address, which the client itself listens on.
    uint64_t announced = St().nLanAnnounced.load();
    ASSERT_EQ(C().LChgLiveChannel(0, 8, R().H()), 1);
    EXPECT_EQ(St().nLanAnnounced.load(), announced + 1);
    // The announcement comes back through a real socket, so its arrival has to be polled for. It
    // must be seen before the login reply below, because only a channel already heard is expected
    // to stay quiet at login.
    ASSERT_TRUE(WaitUntil([&] { return R().View(8).dwOwnBroadSeen == 1; }, 20000))
        << "the client never heard its own announcement";
    ASSERT_EQ(R().From(LoginReply(8, 0, 1, 1001, 1)), 1);
    ASSERT_EQ(R().View(8).dwLogin, 1u);
    EXPECT_EQ(St().nLanAnnounced.load(), announced + 1) << "announced again although heard";

    // Another client's announcement of the channel is answered with this
    // client's LAN id; one of a channel this client does not watch is not.
    CPeer other("127.18.2.40");
    // The unwatched channel goes first on purpose: a wrong answer for 99 would be the first LAN
    // answer read below and fail the channel check.
    R().From(LanPkt(QAX_CMD_LAN_LOGIN, 0x1234, 99), other.Address());
    R().From(LanPkt(QAX_CMD_LAN_LOGIN, 0x1234, 8), other.Address());
    std::vector<unsigned char> got = other.WaitCmd(QAX_CMD_LAN_ANSWER);
    ASSERT_EQ(got.size(), (size_t)QAX_LAN_LEN);
    EXPECT_EQ(QaxGetU32(&got[3]), 8u);
    EXPECT_EQ(QaxGetU32(&got[7]), R().S().GetOwnLanID());
    // WaitCmd has stripped the control header, so byte 11 is the kind in the LAN packet, not the
    // acknowledgement flag that WaitRaw's byte 11 holds.
    EXPECT_EQ(got[11], QAX_LAN_KIND);
    EXPECT_EQ(St().nLanAnswered.load(), 1u);
}

TEST_F(PeerTest, LanAnswersAddBoundedLanPeersOnlyAfterAnAnnouncement)
{
    const uint32_t own = R().S().GetOwnLanID();
    struct stCase {
        const char* name;
        uint32_t lanId;
        uint32_t ch;
        // The clock is moved forward by this much for the one case and back afterwards, so the
        // cases do not add up: 61 s in the fourth leaves the fifth at 0 again.
        int64_t after; // seconds after the announcement
        bool added;
        const char* net = "127.18.2."; // this host's own /24
    } cases[] = {
        {"an answer to this client's announcement", 0x51, kCh, 0, true},
        {"an answer carrying this client's own LAN id", own, kCh, 0, false},
        {"an answer for a channel not watched", 0x52, 99, 0, false},
        {"an answer long after the announcement", 0x53, kCh, 61, false},
        {"an answer from beyond this LAN", 0x54, kCh, 0, false, "127.19.2."},
    };
    int at = 0;
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        C().ShiftClock(c.after);
        // Each case gets its own address, from .50 to .54, so a peer added by one cannot satisfy
        // another. The accepted case has to stay first, as the logout below uses its address .50
        // and LAN id 0x51.
        CPeer p((c.net + std::to_string(50 + at++)).c_str());
        R().From(LanPkt(QAX_CMD_LAN_ANSWER, c.lanId, c.ch), p.Address());
        EXPECT_EQ(HasPeer(p.As(QAX_ADDR_KIND_LAN)), c.added);
        C().ShiftClock(-c.after);
    }
    // A LAN logout takes the peer out again.
    CPeer first("127.18.2.50");
    R().From(LanPkt(QAX_CMD_LAN_LOGOUT, 0x51), first.Address());
    EXPECT_FALSE(HasPeer(first.As(QAX_ADDR_KIND_LAN)));

    // However many answer, a LAN holds at most 16 peers of a channel, and
    // they expire like any other.
    for (int i = 0; i < 40; ++i) {
        // These senders are bare addresses, .150 to .189, with no socket behind them, since
        // nothing sent to them is read.
        sockaddr_in from = livecmdtest::Addr(("127.18.2." + std::to_string(i + 150)).c_str(), 8091);
        R().From(LanPkt(QAX_CMD_LAN_ANSWER, 0x100 + (uint32_t)i), from);
    }
    unsigned lan = 0;
    for (const stLiveConnectIpInfo& p : Peers())
        lan += p.addr.bKind == QAX_ADDR_KIND_LAN ? 1 : 0;
    // The logout left no LAN peer, so 16 of the 40 answers were taken and 24 refused. Equality
    // checks that the cap is reached as well as kept.
    EXPECT_EQ(lan, (unsigned)QAX_LAN_PEERS_MAX);
    // Matching swaps of the third kind from further addresses are answered
    // but add no more LAN peers.
    uint64_t answered = St().nSwapAnswered.load();
    for (int i = 0; i < 5; ++i) {
        stSwap sw;
        sw.kind = QAX_ADDR_KIND_LAN;
        sw.dataSvr = A("127.18.2.200", 8091, QAX_ADDR_KIND_DIRECT);
        // Addresses .210 to .214 are new to the client, so none of these swaps merely refreshes a
        // LAN peer already held. The server never listed them either, which a LAN swap does not
        // need.
        Swap(sw, livecmdtest::Addr(("127.18.2." + std::to_string(210 + i)).c_str(), 8091));
    }
    EXPECT_EQ(St().nSwapAnswered.load(), answered + 5);
    lan = 0;
    for (const stLiveConnectIpInfo& p : Peers())
        lan += p.addr.bKind == QAX_ADDR_KIND_LAN ? 1 : 0;
    EXPECT_EQ(lan, (unsigned)QAX_LAN_PEERS_MAX);
    C().ShiftClock(61);
    C().LLiveSwapSend(0);
    for (const stLiveConnectIpInfo& p : Peers())
        EXPECT_NE(p.addr.bKind, QAX_ADDR_KIND_LAN);
}

TEST_F(PeerTest, APeerLogoutRemovesOnlyItsSender)
{
    CPeer a("127.18.2.10"), b("127.18.2.11");
    MakeSwapPeer(a);
    MakeSwapPeer(b);
    unsigned char bye[QAX_LOGIN_LEN];
    QaxBuildChlPacket(bye, 0xE0, QAX_CMD_LOGOUT, kCh, QAX_ADDR_KIND_NAT, 55);
    std::vector<unsigned char> d(bye, bye + sizeof(bye));
    // Nothing in the packet names a: the peer to remove is found from the sender's address
    // together with the kind in byte 11. The same bytes sent by b would remove b.
    R().From(d, a.Address());
    EXPECT_FALSE(HasPeer(a.As(QAX_ADDR_KIND_NAT)));
    EXPECT_TRUE(HasPeer(b.As(QAX_ADDR_KIND_NAT)));
    // With another kind byte it names another peer: b stays.
    d[11] = QAX_ADDR_KIND_LAN;
    R().From(d, b.Address());
    EXPECT_TRUE(HasPeer(b.As(QAX_ADDR_KIND_NAT)));
}

TEST_F(PeerTest, DebugRequestsAreAnsweredOnlyToTheServerAndPeers)
{
    CPeer stranger("127.18.2.12"), peer("127.18.2.13");
    MakeSwapPeer(peer);
    R().From(DebugReq(kCh), stranger.Address());
    // A known peer is refused too when it asks about a channel this client does not watch.
    R().From(DebugReq(99), peer.Address());
    EXPECT_EQ(St().nDebugAnswered.load(), 0u);
    EXPECT_GE(St().nUntrusted.load(), 1u);

    R().From(DebugReq(kCh), peer.Address());
    std::vector<unsigned char> got = peer.WaitCmd(QAX_CMD_DEBUG_RET);
    ASSERT_EQ(got.size(), (size_t)QAX_DEBUG_LEN);
    EXPECT_EQ(QaxGetU32(&got[3]), kCh);
    // The reported count is compared with the live peer map, so the test does not depend on how
    // many peers the setup leaves there.
    EXPECT_EQ(QaxGetU32(&got[7]), (uint32_t)Peers().size());
    EXPECT_EQ(QaxGetU32(&got[11]), 0x0131227Au);
    EXPECT_EQ(got[15], 5);
    EXPECT_EQ(QaxGetU32(&got[40]), 255u) << "start-up seconds not known yet";
    for (int i = 44; i < QAX_DEBUG_LEN; ++i)
        EXPECT_EQ(got[(size_t)i], (unsigned char)i) << "byte " << i << " comes back as it was";
    // The server is not a peer and is answered on its own account. This reply is only counted,
    // which brings the total to 2.
    R().From(DebugReq(kCh), CTrackerRig::Server());
    EXPECT_EQ(St().nDebugAnswered.load(), 2u);
}

TEST_F(PeerTest, ServerMessagesAreRelayedOnceAndOnlyFromTrustedSenders)
{
    CPeer nat("127.18.2.14"), stranger("127.18.2.15");
    MakeSwapPeer(nat);
    struct stCase {
        const char* name;
        sockaddr_in from;
        std::string text;
        bool relayed;
    } cases[] = {
        {"from a stranger", stranger.Address(), "hello", false},
        {"from a peer", nat.Address(), "hello", false},
        {"from the channel's server", CTrackerRig::Server(), "hello", true},
        {"the same length again", CTrackerRig::Server(), "world", false},
        {"another length", CTrackerRig::Server(), "hello again", true},
        {"the first message again, after another length", CTrackerRig::Server(), "hello", false},
        {"another length from a peer", nat.Address(), "hello from a peer", false},
    };
    // The rows are one sequence, not independent cases: whether a message is relayed depends on
    // those before it. "world" is refused because its length 5 equals that of "hello", while
    // "hello again" passes with 11. The later "hello" is refused although 5 differs from 11, so a
    // new length alone is not enough.
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t relayed = St().nRelayed.load();
        R().From(ServerMsg(kCh, c.text), c.from);
        EXPECT_EQ(St().nRelayed.load() - relayed, c.relayed ? 1u : 0u);
        if (c.relayed) {
            // Comparing the whole packet skips any other message still queued at the peer and
            // shows that the relay passes the server's bytes on unchanged.
            std::vector<unsigned char> got = nat.WaitCmd(QAX_CMD_SVR_MSG, 10000, [&](const std::vector<unsigned char>& d) {
                return d == ServerMsg(kCh, c.text);
            });
            EXPECT_FALSE(got.empty()) << "the peer never got the message";
        }
    }
    // 11 is the length of "hello again", the last message relayed. The repeated "hello" (5) and
    // the peer's own text (17) were refused and must not replace it.
    EXPECT_EQ(R().View(kCh).dwLastMsgLen, 11u);
}

TEST_F(PeerTest, ServerMessagesAreRelayedWithinABudgetASecond)
{
    CPeer nat("127.18.2.14");
    MakeSwapPeer(nat);
    // Forty different messages from the server as fast as they come: only a
    // couple a second go on to the peers.
    const int sent = 40;
    uint64_t relayed = St().nRelayed.load();
    uint64_t t0 = NowMs();
    for (int i = 0; i < sent; ++i)
        R().From(ServerMsg(kCh, std::string((size_t)(i + 1), (char)('a' + i % 26))));
    uint64_t seconds = (NowMs() - t0) / 1000 + 1;
    uint64_t got = St().nRelayed.load() - relayed;
    EXPECT_GE(got, 1u);
    // The burst can straddle a second boundary and draw on one more budget than its duration
    // suggests. A burst of 300 ms gives seconds = 1 and so allows two budgets.
    EXPECT_LE(got, (uint64_t)CQMarLiveClient::RELAY_PER_SECOND * (seconds + 1))
        << "over " << seconds << " s of sending";
    EXPECT_GE(St().nRelayRefused.load(), (uint64_t)sent - got);
}
