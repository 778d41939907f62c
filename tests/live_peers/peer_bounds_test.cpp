// What any viewer of the channel, or any host, can make the client keep or
// send with forged datagrams: the peer map stays within its caps, block
// ports are taken only as answers, NAT sources wait for their holes a
// bounded time, probes to one address stay within its budget, unproven
// addresses get nothing larger than they sent, and no source is posted with
// a port that cannot be.
#include <gtest/gtest.h>

#include <memory>

#include "PeerRig.h"
#include "QaxDigHolePack.h"

using namespace livepeertest;

namespace {

std::vector<unsigned char> DigOk(const stQaxAddr& a, const stQaxAddr& b)
{
    stDIGHOLEPACK p = QaxDigMakePack(QAX_CMD_DIG_OK, QAX_DIG_PATH_DIRECT, QaxDigHoleId(a, b), a, b);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(&p);
    return std::vector<unsigned char>(u, u + sizeof(p));
}

// The channel's server as the middleman of the NAT sources it lists.
stQaxAddr ServerAsMiddle()
{
    sockaddr_in s = CTrackerRig::Server();
    return QaxMakeAddr(s.sin_addr.s_addr, s.sin_port, QAX_ADDR_KIND_DIRECT);
}

stQaxAddr At(const std::string& ip, uint16_t port, uint8_t kind)
{
    return A(ip.c_str(), port, kind);
}

} // namespace

TEST_F(PeerTest, ThePeerMapStaysWithinItsCapsWhateverFillsIt)
{
    // A host the server listed joins with one swap request, then answers
    // block-port requests nobody sent it from 300 ports, naming itself a
    // source of the first kind.
    CPeer host("127.18.2.90");
    MakeSwapPeer(host);
    unsigned before = (unsigned)Peers().size();
    size_t sources = R().Sources(kCh).size();
    uint64_t untrusted = St().nUntrusted.load();
    for (int i = 0; i < 300; ++i)
        R().From(VportReply(kCh, K(kCh, 1), 1, 2001, QAX_ADDR_KIND_DIRECT),
                 livecmdtest::Addr("127.18.2.90", (uint16_t)(20000 + i)));
    R().From(VportReply(kCh, K(kCh, 1), 1, 2001, QAX_ADDR_KIND_DIRECT), host.Address());
    EXPECT_EQ(St().nUntrusted.load() - untrusted, 301u);
    EXPECT_EQ(Peers().size(), before);
    EXPECT_EQ(R().Sources(kCh).size(), sources);
    EXPECT_TRUE(HasPeer(host.As(QAX_ADDR_KIND_NAT))) << "the host's kind changed";
    EXPECT_FALSE(HasPeer(host.As(QAX_ADDR_KIND_DIRECT)));
    EXPECT_EQ(R().View(kCh).dataSvr.addr.dwIP, 0u) << "the host became the channel's data server";

    // A source the client did ask answers for digests the channel never
    // listed: nothing is noted for them.
    const stQaxAddr asked = A("127.18.2.91", 8091, QAX_ADDR_KIND_DIRECT);
    ListByServer({asked});
    sockaddr_in askedAt = livecmdtest::Addr("127.18.2.91", 8091);
    for (uint32_t n = 100; n < 140; ++n)
        R().From(VportReply(kCh, K(kCh, n), n, 3000 + n, QAX_ADDR_KIND_DIRECT), askedAt);
    EXPECT_LE(R().View(kCh).nMsgedBlocks, 4u) << "noted sources of blocks the channel does not list";
    EXPECT_EQ(R().Sources(kCh).size(), sources);
    // Its answer for a listed block is taken.
    ASSERT_EQ(R().From(VportReply(kCh, K(kCh, 2), 2, 2002, QAX_ADDR_KIND_DIRECT), askedAt), 1);
    EXPECT_EQ(R().Sources(kCh).size(), sources + 1);

    // The server lists more direct sources than the map holds.
    std::vector<stQaxAddr> many;
    for (int i = 0; i < 80; ++i)
        many.push_back(At("127.18.6." + std::to_string(i + 1), 8091, QAX_ADDR_KIND_DIRECT));
    uint64_t full = St().nPeersFull.load();
    ListByServer(many);
    EXPECT_EQ(Peers().size(), (size_t)QAX_PEERS_ROOM);
    EXPECT_GT(St().nPeersFull.load(), full);

    // Two minutes on, sources that never answered give way to new ones;
    // the map still holds no more than its room. (The server's keep-alives
    // keep the channel meanwhile: its own timer drops it after 90 s.)
    for (int64_t moved = 0; moved <= CQMarLiveClient::DIRECT_STALE_S; moved += 61) {
        C().ShiftClock(61);
        ASSERT_EQ(R().From(ServerAlive(kCh, 5)), 1);
    }
    std::vector<stQaxAddr> fresh;
    for (int i = 0; i < 10; ++i)
        fresh.push_back(At("127.18.7." + std::to_string(i + 1), 8091, QAX_ADDR_KIND_DIRECT));
    ListByServer(fresh);
    for (const stQaxAddr& a : fresh)
        EXPECT_TRUE(HasPeer(a));
    EXPECT_LE(Peers().size(), (size_t)QAX_PEERS_ROOM);
}

TEST_F(PeerTest, NatSourcesWaitForTheirHolesABoundedTimeAndOpenAtTheOksAddress)
{
    // The server lists more NAT sources than one channel punches at once.
    std::vector<stQaxAddr> nat;
    for (int i = 0; i < 200; ++i)
        nat.push_back(At("127.18.5." + std::to_string(i + 1), 8091, QAX_ADDR_KIND_NAT));
    ListByServer(std::vector<stQaxAddr>(nat.begin(), nat.begin() + 141));
    ListByServer(std::vector<stQaxAddr>(nat.begin() + 141, nat.end()));
    EXPECT_EQ(C().PendingHoleCount(), (unsigned)CQMarLiveClient::MAX_PENDING_PER_CHANNEL);
    EXPECT_GE(St().nPendingFull.load(), 200u - CQMarLiveClient::MAX_PENDING_PER_CHANNEL);

    // An OK naming the first pair, from another host: nothing opens. From
    // the source's own ip at the port its NAT chose: the source is added at
    // that address, and its pending entry goes.
    const stQaxAddr first = nat[0];
    unsigned pending = C().PendingHoleCount();
    R().From(DigOk(ServerAsMiddle(), first), livecmdtest::Addr("127.18.5.250", 8091));
    EXPECT_EQ(C().PendingHoleCount(), pending);
    EXPECT_FALSE(HasPeer(A("127.18.5.250", 8091, QAX_ADDR_KIND_NAT)));
    R().From(DigOk(ServerAsMiddle(), first), livecmdtest::Addr("127.18.5.1", 40000));
    EXPECT_EQ(C().PendingHoleCount(), pending - 1);
    EXPECT_TRUE(HasPeer(A("127.18.5.1", 40000, QAX_ADDR_KIND_NAT)));
    EXPECT_FALSE(HasPeer(first));

    // A minute later the rest are given up, and new sources are punched.
    C().ShiftClock(61);
    C().LTimeGetNewestChannelBlock();
    EXPECT_EQ(C().PendingHoleCount(), 0u);
    uint64_t punched = St().nHolePunch.load();
    ListByServer({At("127.18.8.1", 8091, QAX_ADDR_KIND_NAT), At("127.18.8.2", 8091, QAX_ADDR_KIND_NAT)});
    EXPECT_EQ(St().nHolePunch.load(), punched + 2);
    EXPECT_EQ(C().PendingHoleCount(), 2u);

    // A dropped channel takes its pending sources along.
    ASSERT_EQ(C().LPoPLiveChannel(kCh), 1);
    EXPECT_EQ(C().PendingHoleCount(), 0u);
}

TEST_F(PeerTest, HoleRecordsStayWithinTheChannelsShareWhenPeersNameTheSameAddresses)
{
    // Six peers answer every swap pass naming the same NAT addresses, new
    // ones each time: each pair (peer, address) would be a hole record.
    std::vector<std::unique_ptr<CPeer>> peers;
    for (int i = 0; i < 6; ++i) {
        peers.push_back(std::make_unique<CPeer>(("127.18.2." + std::to_string(100 + i)).c_str()));
        ASSERT_TRUE(peers.back()->Ok());
        MakeSwapPeer(*peers.back());
    }
    unsigned records = R().S().GetDigPool().Size();
    for (int round = 0; round < 20; ++round) {
        C().LLiveSwapSend(1);
        std::vector<stQaxAddr> named;
        for (int i = 0; i < QAX_SWAP_ADDRS_TAKEN; ++i)
            named.push_back(At("127.18.9." + std::to_string(round * QAX_SWAP_ADDRS_TAKEN + i + 1), 8091,
                               QAX_ADDR_KIND_NAT));
        for (std::unique_ptr<CPeer>& p : peers) {
            stSwap s;
            s.cmd = QAX_CMD_SWAP_RET;
            s.addrs = named;
            s.count = (uint32_t)named.size();
            Swap(s, p->Address());
        }
    }
    EXPECT_LE(R().S().GetDigPool().Size() - records, (unsigned)CQMarLiveClient::MAX_PENDING_PER_CHANNEL);
    EXPECT_LE(C().PendingHoleCount(), (unsigned)CQMarLiveClient::MAX_PENDING_PER_CHANNEL);
}

TEST_F(PeerTest, ProbesToOneAddressStayWithinItsBudgetAndOnlyAskedRepliesNameAddresses)
{
    CPeer p("127.18.2.10");
    MakeSwapPeer(p);
    // A third host the peer's replies aim probes at, on 44 ports.
    std::vector<std::unique_ptr<qirotest::CUdp>> third;
    std::vector<stQaxAddr> named;
    for (int i = 0; i < 44; ++i) {
        third.push_back(std::make_unique<qirotest::CUdp>("127.18.2.77", (uint16_t)(9001 + i)));
        ASSERT_TRUE(third.back()->Ok());
        named.push_back(At("127.18.2.77", (uint16_t)(9001 + i), QAX_ADDR_KIND_NAT));
    }
    const CQaxDigHolePool& pool = R().S().GetDigPool();
    uint64_t probes = pool.GetStat().nProbeSent.load(), unasked = St().nUnasked.load();
    // The client's swap pass asks the peer; four replies come at once,
    // eleven addresses each.
    C().LLiveSwapSend(1);
    uint64_t t0 = NowMs();
    for (int r = 0; r < 4; ++r) {
        stSwap s;
        s.cmd = QAX_CMD_SWAP_RET;
        s.addrs.assign(named.begin() + 11 * r, named.begin() + 11 * (r + 1));
        s.count = 11;
        ASSERT_EQ(Swap(s, p.Address()), 1);
    }
    uint64_t windows = (NowMs() - t0) / CQaxDigGuard::WINDOW_MS + 2;
    EXPECT_EQ(St().nUnasked.load() - unasked, 3u) << "only the first reply answered a swap of the client's";
    uint64_t sent = pool.GetStat().nProbeSent.load() - probes;
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, CQaxDigGuard::MAX_ANSWERS * windows);
    // What reached the third host is what was sent.
    int got = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (std::unique_ptr<qirotest::CUdp>& u : third)
                while (!u->Recv(0).empty())
                    ++got;
            return (uint64_t)got >= sent;
        },
        10000));
    EXPECT_EQ((uint64_t)got, sent);
}

TEST_F(PeerTest, UnprovenAddressesGetNothingLargerThanTheyAsked)
{
    // A LAN announcement from beyond this host's /24 is not answered; one
    // from the LAN is answered once, not acknowledged (so never resent).
    CPeer far("127.19.2.5"), lan("127.18.2.5");
    uint64_t answered = St().nLanAnswered.load(), untrusted = St().nUntrusted.load();
    R().From(LanPkt(QAX_CMD_LAN_LOGIN, 0x77), far.Address());
    EXPECT_EQ(St().nLanAnswered.load(), answered);
    EXPECT_EQ(St().nUntrusted.load(), untrusted + 1);
    R().From(LanPkt(QAX_CMD_LAN_LOGIN, 0x78), lan.Address());
    EXPECT_EQ(St().nLanAnswered.load(), answered + 1);
    std::vector<unsigned char> raw = lan.WaitRaw(QAX_CMD_LAN_ANSWER);
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw[11], QaxNet::UCMP_FLAG_PLAIN) << "the answer to a silent announcer wants an acknowledgement";

    // A matching swap request from an address nobody listed, with a data
    // server: no answer, no peer, nothing in later swap passes.
    CPeer stranger("127.18.2.66");
    stSwap s;
    s.dataSvr = A("127.18.2.200", 8091, QAX_ADDR_KIND_DIRECT);
    uint64_t swaps = St().nSwapAnswered.load();
    Swap(s, stranger.Address());
    C().LLiveSwapSend(1);
    EXPECT_EQ(St().nSwapAnswered.load(), swaps);
    EXPECT_FALSE(HasPeer(stranger.As(QAX_ADDR_KIND_NAT)));
}

TEST_F(PeerTest, SourcesWithPortsThatCannotBeAreNeverPosted)
{
    // Peers announce block 2 as held, at ports 0, 70,000 and 2^32 - 1, and
    // one at a real port; once block 1 completes, block 2's sources are
    // posted from what the peers announced.
    struct stHolder {
        const char* ip;
        int32_t port;
        bool posted;
    } holders[] = {{"127.18.2.40", 0, false},
                   {"127.18.2.41", 70000, false},
                   {"127.18.2.42", (int32_t)0xFFFFFFFFu, false},
                   {"127.18.2.43", 7002, true}};
    std::vector<std::unique_ptr<CPeer>> peers;
    for (const stHolder& h : holders) {
        peers.push_back(std::make_unique<CPeer>(h.ip));
        MakeSwapPeer(*peers.back());
        stSwap s;
        s.blocks = {E(1), E(2, QAX_BLK_DONE, h.port), E(3), E(4)};
        ASSERT_EQ(Swap(s, peers.back()->Address()), 1);
    }
    size_t before = R().Sources(kCh).size();
    uint64_t bad = St().nBadValue.load();
    ASSERT_EQ(C().LCompleteDLBlock(kCh, K(kCh, 1), 0, 1, nullptr), 1);
    std::vector<stChannelBlockAddr> src = R().Sources(kCh);
    ASSERT_EQ(src.size(), before + 1);
    EXPECT_EQ(src.back().dwNumber, 2u);
    EXPECT_EQ(src.back().dwPort, 7002u);
    for (const stChannelBlockAddr& a : src) {
        EXPECT_GE(a.dwPort, 1u);
        EXPECT_LE(a.dwPort, 0xFFFFu);
    }
    EXPECT_EQ(St().nBadValue.load() - bad, 3u);
}
