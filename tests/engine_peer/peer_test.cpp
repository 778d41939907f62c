// The UDP peer on loopback aliases: validation, routing, notices and the
// blacklist, the two sockets per address, timed sends, rescans, meters,
// options and the command channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <list>
#include <set>

#include "CWHQueue.h"
#include "QSA.h"
#include "PeerTestUtil.h"

using namespace peertest;

namespace {

const uint16_t kPort = 8091;

CPeerCtrlProto* MakeCtrl(QaxNetPeer* p)
{
    return new TestCtrl(p);
}

class PeerTest : public ::testing::Test {
protected:
    void Start(const char* ip)
    {
        peer = std::make_unique<QaxNetPeer>();
        peer->SetUCMPCreator(&MakeCtrl);
        ASSERT_EQ(1, peer->Init(kPort, ip));
        ctrl = (TestCtrl*)peer->GetUCMP();
        ASSERT_NE(nullptr, ctrl);
        me = Addr(ip, kPort);
    }
    void TearDown() override { peer.reset(); }
    // Logs outlive the peer, which deletes its children.
    RxLog& NewLog() { return logs.emplace_back(); }

    std::list<RxLog> logs;
    std::unique_ptr<QaxNetPeer> peer;
    TestCtrl* ctrl = nullptr;
    sockaddr_in me{};
};

// The addresses each sending socket is bound to, in list order.
std::vector<std::string> SendingAddrs(QaxNetPeer& p, bool twins = false)
{
    std::vector<std::string> out;
    for (int i = 0; i < p.GetLocalSocketCount(); ++i) {
        CQaxPeerSocket* s = p.GetLocalSocket(i);
        if (s && (s->IsRecvOnly() != 0) == twins) {
            in_addr a;
            a.s_addr = s->GetLocalIP();
            out.push_back(inet_ntoa(a));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(PeerTest, ValidationTableDropsAndCounts)
{
    Start("127.5.20.2");
    RxLog &utcp = NewLog(), &umtp = NewLog(), &live = NewLog();
    ASSERT_EQ(1, peer->AddChildUTCP(100, new TestUTCP(&utcp)));
    ASSERT_EQ(1, peer->AddChildUMTP(200, new TestUMTP(&umtp)));
    peer->SetLiveHandler(new TestLive(&live));
    RawSock raw("127.5.20.9");
    ASSERT_TRUE(raw.Ok());

    auto flip = [](std::vector<unsigned char> d, size_t at) {
        d[at] ^= 0x40;
        return d;
    };
    auto setLen = [](std::vector<unsigned char> d, uint16_t v) {
        QaxPutU16(d.data() + 2, v);
        return d;
    };
    const stPeerDropStat& st = peer->GetDropStat();
    enum Where { BAD_HEADER, QUEUE_FULL, TOO_SHORT, BAD_SUM, UNUSED, TO_UTCP, TO_UMTP, TO_CTRL, TO_LIVE };
    struct Case {
        const char* what;
        std::vector<unsigned char> d;
        Where where;
    } cases[] = {
        {"6 bytes", setLen(std::vector<unsigned char>(6, 0x31), 6), BAD_HEADER},
        {"2000 bytes", Dgram(QAX_PROTO_UDT, 2000, 1, 200), BAD_HEADER},
        {"word 0x3130", Dgram(0x3130, 30), BAD_HEADER},
        {"word 0x3137", Dgram(0x3137, 30), BAD_HEADER},
        {"length field off by one", setLen(Dgram(QAX_PROTO_UCMP, 30), 31), BAD_HEADER},
        {"7-byte unused word", Dgram(QAX_PROTO_UNUSED, 7), UNUSED},
        {"1999 bytes valid", Dgram(QAX_PROTO_UDT, 1999, 1, 200), QUEUE_FULL},
        {"1601 bytes valid", Dgram(QAX_PROTO_UDT, 1601, 1, 200), QUEUE_FULL},
        {"short ordered stream", Dgram(QAX_PROTO_UTCP, 20, 1, 100), TOO_SHORT},
        {"short control", Dgram(QAX_PROTO_UCMP, 11), TOO_SHORT},
        {"short piece exchange", Dgram(QAX_PROTO_UDT, 19, 1, 200), TOO_SHORT},
        {"short live", Dgram(QAX_PROTO_LIVE_ACK, 18), TOO_SHORT},
        {"short live 0x3131", Dgram(QAX_PROTO_LIVE, 7), TOO_SHORT},
        {"ordered stream checksum byte", flip(Dgram(QAX_PROTO_UTCP, 40, 1, 100), 0), BAD_SUM},
        {"ordered stream header byte", flip(Dgram(QAX_PROTO_UTCP, 40, 1, 100), 20), BAD_SUM},
        {"control payload byte", flip(Dgram(QAX_PROTO_UCMP, 40), 39), BAD_SUM},
        {"piece exchange header byte", flip(Dgram(QAX_PROTO_UDT, 40, 1, 200), 19), BAD_SUM},
        {"piece exchange payload byte", flip(Dgram(QAX_PROTO_UDT, 40, 1, 200), 20), TO_UMTP},
        {"ordered stream minimum", Dgram(QAX_PROTO_UTCP, 21, 1, 100), TO_UTCP},
        {"piece exchange minimum", Dgram(QAX_PROTO_UDT, 20, 1, 200), TO_UMTP},
        {"piece exchange 1600", Dgram(QAX_PROTO_UDT, 1600, 1, 200), TO_UMTP},
        {"control minimum", Dgram(QAX_PROTO_UCMP, 12), TO_CTRL},
        {"live 0x3133", Dgram(QAX_PROTO_LIVE_ACK, 19), TO_LIVE},
        {"live 0x3131", Dgram(QAX_PROTO_LIVE, 19), TO_LIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t before[] = {st.nBadHeader, st.nQueueFull, st.nTooShort, st.nBadChecksum, st.nUnused};
        size_t rx[] = {utcp.Count(), umtp.Count(), ctrl->log.Count(), live.Count()};
        ASSERT_EQ((int)c.d.size(), raw.Send(c.d, me));
        bool seen = WaitFor([&] {
            switch (c.where) {
            case BAD_HEADER: return st.nBadHeader > before[0];
            case QUEUE_FULL: return st.nQueueFull > before[1];
            case TOO_SHORT: return st.nTooShort > before[2];
            case BAD_SUM: return st.nBadChecksum > before[3];
            case UNUSED: return st.nUnused > before[4];
            case TO_UTCP: return utcp.Count() > rx[0];
            case TO_UMTP: return umtp.Count() > rx[1];
            case TO_CTRL: return ctrl->log.Count() > rx[2];
            case TO_LIVE: return live.Count() > rx[3];
            }
            return false;
        });
        EXPECT_TRUE(seen);
        // Nothing reached a child that should not have.
        EXPECT_EQ(rx[0] + (c.where == TO_UTCP), utcp.Count());
        EXPECT_EQ(rx[1] + (c.where == TO_UMTP), umtp.Count());
        EXPECT_EQ(rx[2] + (c.where == TO_CTRL), ctrl->log.Count());
        EXPECT_EQ(rx[3] + (c.where == TO_LIVE), live.Count());
    }
    // What a child gets: the bytes, the source and the receiving socket.
    Rx last = umtp.Get(umtp.Count() - 1);
    EXPECT_EQ(1600u, last.data.size());
    EXPECT_EQ(raw.Address().sin_addr.s_addr, last.from.sin_addr.s_addr);
    EXPECT_EQ(raw.Address().sin_port, last.from.sin_port);
    EXPECT_EQ(Ip("127.5.20.2"), last.sock->GetLocalIP());
}

TEST_F(PeerTest, RoutesByProtocolWordAndEnginePort)
{
    Start("127.5.21.2");
    RxLog &u300 = NewLog(), &u301 = NewLog(), &t300 = NewLog();
    ASSERT_EQ(1, peer->AddChildUMTP(300, new TestUMTP(&u300)));
    ASSERT_EQ(1, peer->AddChildUMTP(301, new TestUMTP(&u301)));
    RxLog& spare = NewLog();
    TestUMTP* refused = new TestUMTP(&spare);
    ASSERT_EQ(0, peer->AddChildUMTP(301, refused)) << "a taken port is refused";
    delete refused; // still the caller's
    ASSERT_EQ(1, peer->AddChildUTCP(300, new TestUTCP(&t300)));
    RawSock raw("127.5.21.9");

    raw.Send(Dgram(QAX_PROTO_UDT, 40, 7, 301), me);
    raw.Send(Dgram(QAX_PROTO_UTCP, 40, 7, 300), me);
    raw.Send(Dgram(QAX_PROTO_UDT, 40, 7, 300), me);
    ASSERT_TRUE(WaitFor([&] { return u300.Count() == 1 && u301.Count() == 1 && t300.Count() == 1; }));
    EXPECT_EQ(301, QaxGetU16(u301.Get(0).data.data() + 8));
    EXPECT_EQ(QAX_PROTO_UTCP, QaxGetU16(t300.Get(0).data.data() + 4));

    // Message 1284 removes and deletes a piece-exchange child; 1282 an ordered stream.
    EXPECT_EQ(0, peer->PostUgtMsg(QAX_MSG_PEER_DEL_UMTP, 0, 301));
    EXPECT_EQ(0, peer->PostUgtMsg(QAX_MSG_PEER_DEL_UTCP, 0, 300));
    ASSERT_TRUE(WaitFor([&] { return u301.deleted.load() && t300.deleted.load(); }));
    EXPECT_FALSE(u300.deleted.load());
    size_t notices = ctrl->NoticeCount();
    raw.Send(Dgram(QAX_PROTO_UDT, 40, 7, 301), me);
    ASSERT_TRUE(WaitFor([&] { return ctrl->NoticeCount() > notices; }));

    // The children's ticks run from the peer's timers.
    ASSERT_TRUE(WaitFor([&] { return u300.seconds >= 2; }));
    EXPECT_GE(ctrl->scans.load(), 1);
}

TEST_F(PeerTest, NoDestinationNoticeThenBlacklistThenExpiry)
{
    struct Clock {
        std::atomic<uint64_t> us{1000000000ULL};
        static uint64_t Now(void* c) { return ((Clock*)c)->us.load(); }
    } clk;
    Start("127.5.22.2");
    peer->GetBlackList().SetClock(&Clock::Now, &clk);
    RawSock raw("127.5.22.9");
    RawSock server("127.5.22.8");
    peer->AddServerAddress(Ip("127.5.22.8"));
    const stPeerDropStat& st = peer->GetDropStat();

    // Each undeliverable piece-exchange datagram is one hit and one notice,
    // until the 42nd report makes the sender black. The test waits for the
    // end of each datagram's handling: its notice (the first 41), the hit that
    // turns the sender black (42nd: counted as undeliverable, no notice), or
    // its drop as black (43rd on). The undeliverable count grows before the
    // hit and the notice, so waiting for it alone raced with them.
    for (int i = 1; i <= 45; ++i) {
        uint64_t black = st.nBlack;
        raw.Send(Dgram(QAX_PROTO_UDT, 30, 11, 999), me);
        if (i <= 41) {
            ASSERT_TRUE(WaitFor([&] { return (int)ctrl->NoticeCount() >= i; })) << i;
        } else if (i == 42) {
            ASSERT_TRUE(WaitFor([&] { return peer->GetBlackList().GetHits(Ip("127.5.22.9")) >= 41; })) << i;
        } else {
            ASSERT_TRUE(WaitFor([&] { return st.nBlack > black; })) << i;
        }
        EXPECT_EQ(std::min(i, 41), (int)ctrl->NoticeCount()) << i;
    }
    TestCtrl::Notice n = ctrl->notices.at(0);
    EXPECT_EQ(Ip("127.5.22.9"), n.to);
    EXPECT_EQ(11, n.srcPort);
    EXPECT_EQ(999, n.destPort);
    EXPECT_EQ(QAX_PROTO_UDT, n.word);
    EXPECT_EQ(1, peer->GetBlackList().IsBlack(Ip("127.5.22.9")));
    EXPECT_GE(st.nBlack.load(), 3u);

    // Nothing is sent to a black address.
    CQaxPeerSocket* s = peer->GetLocalSocket(0);
    EXPECT_EQ(5, peer->SendTo(s, "hello", 5, (sockaddr*)&raw.Address()));
    EXPECT_EQ(5, peer->SendToTime(s, "hello", 5, raw.Address(), 0));
    EXPECT_EQ(5, peer->SendToTime(s, "hello", 5, raw.Address(), GetTimeUS() + 1000));
    EXPECT_TRUE(raw.Recv(300).empty());

    // A configured server never turns black.
    for (int i = 0; i < 60; ++i)
        server.Send(Dgram(QAX_PROTO_UDT, 30, 11, 999), me);
    ASSERT_TRUE(WaitFor([&] { return ctrl->NoticeCount() >= 41 + 60; }));
    EXPECT_EQ(0, peer->GetBlackList().IsBlack(Ip("127.5.22.8")));

    // Message 276 counts a hit.
    uint32_t other = Ip("127.5.22.7");
    peer->GetBlackList().Add(other, 0);
    EXPECT_EQ(0, peer->PostMsg(QAX_MSG_PEER_BLACK, (long)other, 0));
    ASSERT_TRUE(WaitFor([&] { return peer->GetBlackList().GetHits(other) == 1; }));

    // Quiet long enough (on the injected clock) and the once-a-second upkeep
    // forgets the sender; its datagrams are answered again.
    clk.us += 100ULL * 1000000ULL;
    ASSERT_TRUE(WaitFor([&] { return peer->GetBlackList().GetHits(Ip("127.5.22.9")) == -1; }));
    size_t before = ctrl->NoticeCount();
    raw.Send(Dgram(QAX_PROTO_UDT, 30, 11, 999), me);
    ASSERT_TRUE(WaitFor([&] { return ctrl->NoticeCount() == before + 1; }));
    EXPECT_EQ(5, peer->SendTo(s, "hello", 5, (sockaddr*)&raw.Address()));
    EXPECT_EQ(5u, raw.Recv(5000).size());
}

TEST_F(PeerTest, TwoSocketsPerAddressAndTimedSends)
{
    Start("127.5.23.2");
    ASSERT_EQ(2, peer->GetLocalSocketCount());
    CQaxPeerSocket* main = peer->GetLocalSocket(0);
    CQaxPeerSocket* twin = peer->GetLocalSocket(1);
    EXPECT_EQ(Ip("127.5.23.2"), main->GetLocalIP());
    EXPECT_EQ(0, main->IsRecvOnly());
    EXPECT_EQ(Ip("127.5.23.255"), twin->GetLocalIP());
    EXPECT_EQ(1, twin->IsRecvOnly());
    EXPECT_EQ(htons(kPort), twin->m_LocalAddr.sin_port);
    EXPECT_EQ(1, peer->IsIPInLocalSocketList(Ip("127.5.23.255")));
    EXPECT_EQ(0, peer->IsIPInLocalSocketList(Ip("127.5.23.3")));

    // The twin receives what is sent to the .255 address.
    RxLog& log = NewLog();
    ASSERT_EQ(1, peer->AddChildUMTP(5, new TestUMTP(&log)));
    RawSock raw("127.5.23.9");
    raw.Send(Dgram(QAX_PROTO_UDT, 30, 1, 5), Addr("127.5.23.255", kPort));
    ASSERT_TRUE(WaitFor([&] { return log.Count() == 1; }));
    EXPECT_EQ(twin, log.Get(0).sock);

    // The twin never sends: it reports the length.
    std::vector<unsigned char> d = Dgram(QAX_PROTO_UNUSED, 50);
    EXPECT_EQ(50, peer->SendToTime(twin, (const char*)d.data(), 50, raw.Address(), GetTimeUS() + 1000));
    EXPECT_EQ(50, peer->SendTo(twin, (const char*)d.data(), 50, (sockaddr*)&raw.Address()));
    EXPECT_TRUE(raw.Recv(300).empty());

    // A timed send leaves at its time, not before; immediate sends go at once.
    uint64_t totalBefore = peer->GetTotalSend();
    uint64_t due = GetTimeUS() + 300000;
    EXPECT_EQ(50, peer->SendToTime(main, (const char*)d.data(), 50, raw.Address(), due));
    sockaddr_in from;
    std::vector<unsigned char> got = raw.Recv(10000, &from);
    uint64_t at = GetTimeUS();
    ASSERT_EQ(d, got);
    EXPECT_GE(at, due);
    EXPECT_EQ(Ip("127.5.23.2"), from.sin_addr.s_addr);
    EXPECT_EQ(htons(kPort), from.sin_port);
    EXPECT_EQ(totalBefore + 50, peer->GetTotalSend());
    // Two due at different times come out in time order (the later one is
    // queued first, with room for a slow machine between the two calls).
    uint64_t now = GetTimeUS();
    EXPECT_EQ(50, peer->SendToTime(main, (const char*)Dgram(QAX_PROTO_UNUSED, 50).data(), 50, raw.Address(),
                                   now + 1500000));
    EXPECT_EQ(40, peer->SendToTime(main, (const char*)Dgram(QAX_PROTO_UNUSED, 40).data(), 40, raw.Address(),
                                   now + 300000));
    EXPECT_EQ(40u, raw.Recv(10000).size());
    EXPECT_EQ(50u, raw.Recv(10000).size());
    // No main socket yet (no public address learnt): a null socket sends nothing.
    EXPECT_EQ(nullptr, peer->GetMainSocket());
    EXPECT_EQ(0, peer->SendToTime(nullptr, "abcdefg", 7, raw.Address(), now + 1000));
}

// The send queue carries datagrams of 1 to 1600 bytes. A timed send of
// anything else goes nowhere, so it is reported as a failure and counted
// nowhere.
TEST_F(PeerTest, TimedSendOutsideTheQueueLimitsIsRefusedAndNotCounted)
{
    Start("127.11.3.2");
    CQaxPeerSocket* main = peer->GetLocalSocket(0);
    ASSERT_NE(nullptr, main);
    RawSock raw("127.11.3.9");
    struct Case {
        int len;
        int result;
    };
    const Case cases[] = {{1601, 0}, {1999, 0}, {1600, 1600}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        std::vector<unsigned char> d((size_t)c.len, 0x33);
        uint64_t total = peer->GetTotalSend();
        EXPECT_EQ(c.result, peer->SendToTime(main, (const char*)d.data(), c.len, raw.Address(), GetTimeUS() + 1000));
        EXPECT_EQ(total + (uint64_t)c.result, peer->GetTotalSend());
        if (c.result > 0) {
            EXPECT_EQ((size_t)c.len, raw.Recv(10000).size());
        }
    }
    // What was refused never leaves later either.
    EXPECT_TRUE(raw.Recv(300).empty());
}

TEST_F(PeerTest, QueuedPieceDatagramOfClosedChildIsDiscarded)
{
    Start("127.5.30.2");
    RxLog& log = NewLog();
    TestUMTP* child = new TestUMTP(&log);
    RawSock raw("127.5.30.9");
    child->connectedAddr = raw.Address().sin_addr.s_addr;
    child->connectedPort = 77;
    child->connected = true;
    ASSERT_EQ(1, peer->AddChildUMTP(12, child));
    CQaxPeerSocket* s = peer->GetLocalSocket(0);
    std::vector<unsigned char> d = Dgram(QAX_PROTO_UDT, 30, 12, 77);
    ASSERT_EQ(30, peer->SendToTime(s, (const char*)d.data(), 30, raw.Address(), GetTimeUS() + 1000));
    EXPECT_EQ(30u, raw.Recv(10000).size()); // connected: it leaves

    // Queueing asks nothing; the send thread asks when the datagram is due.
    // The child closes first, so no stalled thread can let it out early.
    child->closing = true;
    ASSERT_EQ(30, peer->SendToTime(s, (const char*)d.data(), 30, raw.Address(), GetTimeUS() + 1000));
    EXPECT_TRUE(raw.Recv(800).empty());
    // An open child whose connection is to another port: discarded as well.
    // (A second child, so the first one's datagram can never be let out.)
    RxLog& log2 = NewLog();
    TestUMTP* open = new TestUMTP(&log2);
    open->connectedAddr = raw.Address().sin_addr.s_addr;
    open->connectedPort = 77;
    open->connected = true;
    ASSERT_EQ(1, peer->AddChildUMTP(13, open));
    std::vector<unsigned char> other = Dgram(QAX_PROTO_UDT, 30, 13, 78); // not a connected port
    ASSERT_EQ(30, peer->SendToTime(s, (const char*)other.data(), 30, raw.Address(), GetTimeUS() + 1000));
    EXPECT_TRUE(raw.Recv(800).empty());
}

namespace {

struct IpList {
    std::mutex lock;
    std::vector<std::string> ips;
    static void Fill(void* ctx, char out[QaxNetPeer::MAX_LOCAL_IP][16])
    {
        IpList* self = (IpList*)ctx;
        std::lock_guard<std::mutex> g(self->lock);
        for (size_t i = 0; i < self->ips.size() && i < QaxNetPeer::MAX_LOCAL_IP; ++i)
            strncpy(out[i], self->ips[i].c_str(), 15);
    }
    void Set(std::vector<std::string> v)
    {
        std::lock_guard<std::mutex> g(lock);
        ips = std::move(v);
    }
};

} // namespace

TEST(PeerRescan, AddressesAppearAndVanish)
{
    IpList list;
    list.Set({"127.5.24.2", "127.5.25.2"});
    QaxNetPeer peer;
    peer.SetLocalIPSource(&IpList::Fill, &list);
    ASSERT_EQ(1, peer.Init(kPort, nullptr));
    EXPECT_EQ((std::vector<std::string>{"127.5.24.2", "127.5.25.2"}), SendingAddrs(peer));
    EXPECT_EQ((std::vector<std::string>{"127.5.24.255", "127.5.25.255"}), SendingAddrs(peer, true));
    CQaxPeerSocket* gone = peer.GetLocalSocket(0);
    ASSERT_EQ(Ip("127.5.24.2"), gone->GetLocalIP());
    long handle = QaxNetPeer::GetSocketHandle(gone);
    EXPECT_EQ(gone, peer.GetSocketByHandle(handle));

    list.Set({"127.5.25.2", "127.5.26.2"});
    ASSERT_TRUE(WaitFor([&] {
        return SendingAddrs(peer) == std::vector<std::string>{"127.5.25.2", "127.5.26.2"} &&
               SendingAddrs(peer, true) == std::vector<std::string>{"127.5.25.255", "127.5.26.255"};
    }));
    // The vanished socket is dead but still a valid object: sends through it
    // do nothing, its handle no longer names a local socket.
    EXPECT_FALSE(gone->IsAlive());
    EXPECT_EQ(nullptr, peer.GetSocketByHandle(handle));
    RawSock raw("127.5.25.9");
    EXPECT_EQ(0, peer.SendToTime(gone, "abcdefg", 7, raw.Address(), GetTimeUS() + 1000));
    EXPECT_EQ(0, peer.SendTo(gone, "abcdefg", 7, (sockaddr*)&raw.Address()));
    peer.AddOutIPPort(gone, Ip("127.5.24.2"), htons(1)); // ignored: not a local socket
    EXPECT_EQ(nullptr, peer.GetCanUseSocket());

    // It comes back: the same object is bound again and alive.
    list.Set({"127.5.24.2", "127.5.25.2", "127.5.26.2"});
    ASSERT_TRUE(WaitFor([&] { return SendingAddrs(peer).size() == 3; }));
    EXPECT_TRUE(gone->IsAlive());
    EXPECT_EQ(gone, peer.GetSocketByHandle(handle));

    // An empty table leaves the sockets as they are.
    list.Set({});
    uint64_t ticks = peer.GetSecondTicks();
    ASSERT_TRUE(WaitFor([&] { return peer.GetSecondTicks() >= ticks + 2; }));
    EXPECT_EQ(6, peer.GetLocalSocketCount());
}

TEST(PeerRescan, AtMostTenAddresses)
{
    IpList list;
    std::vector<std::string> twelve;
    for (int i = 2; i < 14; ++i)
        twelve.push_back("127.5.27." + std::to_string(i));
    list.Set(twelve);
    QaxNetPeer peer;
    peer.SetLocalIPSource(&IpList::Fill, &list);
    ASSERT_EQ(1, peer.Init(kPort, nullptr));
    std::vector<std::string> want(twelve.begin(), twelve.begin() + 10);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, SendingAddrs(peer));
    EXPECT_EQ(20, peer.GetLocalSocketCount()); // each with its (shared) .255 twin
    EXPECT_EQ(0, peer.Init(kPort, nullptr)) << "a started peer does not start again";
}

// A start that binds no socket at all would run deaf: it is reported as a
// failure, and the peer can be started once the address is free.
TEST(PeerStart, StartThatBindsNoSocketFails)
{
    RawSock holder("127.5.31.2", kPort);
    ASSERT_TRUE(holder.Ok());
    QaxNetPeer peer;
    EXPECT_EQ(0, peer.Init(kPort, "127.5.31.2"));
    EXPECT_EQ(0, peer.GetLocalSocketCount());
    EXPECT_FALSE(peer.IsRunning());
    EXPECT_EQ(0, peer.SendToTime(nullptr, "abcdefg", 7, Addr("127.5.31.9", 1), 0));
    holder.Close();
    EXPECT_EQ(1, peer.Init(kPort, "127.5.31.2"));
    EXPECT_EQ(2, peer.GetLocalSocketCount());
    EXPECT_TRUE(peer.IsRunning());
    // 127.0.0.1 is never bound, so a peer given only that cannot start.
    QaxNetPeer local;
    EXPECT_EQ(0, local.Init(kPort, "127.0.0.1"));
    EXPECT_EQ(0, local.GetLocalSocketCount());
}

TEST_F(PeerTest, PublicAddressesMainSocketAndClasses)
{
    Start("127.5.29.2");
    sockaddr_in server = Addr("127.5.29.8", 8002);
    // No reply: no usable socket.
    EXPECT_EQ(0, peer->GetOutIP(server, 1));
    EXPECT_EQ(1, ctrl->queries.load());
    EXPECT_EQ(0u, peer->GetMyMainIPPort());

    // A private public address is refused from a public server.
    ctrl->publicIP = Ip("192.168.1.20");
    EXPECT_EQ(0, peer->GetOutIP(server, 1));
    ctrl->publicIP = Ip("127.5.29.2");
    EXPECT_EQ(1, peer->GetOutIP(server, 5));
    CQaxPeerSocket* main = peer->GetMainSocket();
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(Ip("127.5.29.2"), main->GetLocalIP());
    EXPECT_EQ(main, peer->GetCanUseSocket());
    EXPECT_EQ(Ip("127.5.29.2") ^ htons(40000), peer->GetMyMainIPPort());
    int queries = ctrl->queries.load();
    EXPECT_EQ(1, peer->GetOutIP(server, 5)); // usable already: no query
    EXPECT_EQ(queries, ctrl->queries.load());
    // With a main socket, a null socket sends through it.
    RawSock raw("127.5.29.9");
    EXPECT_EQ(7, peer->SendToTime(nullptr, "abcdefg", 7, raw.Address(), 0));
    EXPECT_EQ(7u, raw.Recv(5000).size());

    struct Class {
        const char* ip;
        int nat;
    } classes[] = {{"10.1.2.3", 1},     {"172.16.0.1", 1}, {"172.31.255.255", 1}, {"172.32.0.1", 0},
                   {"192.168.1.20", 1}, {"192.169.0.1", 0}, {"127.0.0.1", 1},     {"127.0.0.2", 0},
                   {"127.5.29.2", 0},   {"8.8.8.8", 0}};
    for (const Class& c : classes)
        EXPECT_EQ(c.nat, QaxNetPeer::IsNATIP(Ip(c.ip))) << c.ip;
    EXPECT_EQ(1, peer->IsTrueNATIP(Ip("127.5.29.77")));
    EXPECT_EQ(0, peer->IsTrueNATIP(Ip("127.5.28.2")));
}

TEST(PeerPrivateServer, PrivatePublicAddressAcceptedFromPrivateServer)
{
    QaxNetPeer peer;
    peer.SetUCMPCreator(&MakeCtrl);
    ASSERT_EQ(1, peer.Init(kPort, "127.5.32.2"));
    TestCtrl* ctrl = (TestCtrl*)peer.GetUCMP();
    ctrl->publicIP = Ip("192.168.1.20");
    EXPECT_EQ(1, peer.GetOutIP(Addr("10.0.0.1", 8002), 5));
    EXPECT_EQ(Ip("192.168.1.20"), peer.GetMainSocket()->m_nOutIP);
}

TEST_F(PeerTest, MetersAndOptions)
{
    Start("127.5.28.2");
    EXPECT_EQ(0, peer->GetPeerOpt(8));
    EXPECT_EQ(0, peer->GetPeerOpt(9));
    EXPECT_EQ(400000, peer->GetPeerOpt(101));
    EXPECT_EQ(400000, peer->GetPeerOpt(102));
    EXPECT_EQ(0, peer->GetPeerOpt(7));
    EXPECT_EQ(50000u, peer->GetMaxSendedSpeed());
    EXPECT_EQ(0u, peer->GetTotalRecv());
    // Receive health: 1 once the receive thread's wait has succeeded.
    RawSock priv("127.0.0.1");
    ASSERT_TRUE(priv.Ok());
    std::vector<unsigned char> d = Dgram(QAX_PROTO_UNUSED, 1000);

    // Private traffic changes the totals, not the meters.
    for (int i = 0; i < 5; ++i)
        priv.Send(d, Addr("127.5.28.2", kPort));
    ASSERT_TRUE(WaitFor([&] { return peer->GetTotalRecv() == 5000; }));
    EXPECT_EQ(1, peer->GetPeerOpt(100));
    EXPECT_EQ(0, peer->SendToTime(nullptr, "abcde", 5, priv.Address(), 0)); // no main socket yet
    CQaxPeerSocket* s = peer->GetLocalSocket(0);
    EXPECT_EQ(7, peer->SendToTime(s, "abcdefg", 7, priv.Address(), 0));
    uint64_t ticks = peer->GetSecondTicks();
    ASSERT_TRUE(WaitFor([&] { return peer->GetSecondTicks() >= ticks + 2; }));
    EXPECT_EQ(0, peer->GetPeerOpt(9));
    EXPECT_EQ(0, peer->GetPeerOpt(8));

    // Wide-area traffic (other 127.x addresses) moves both meters.
    RawSock wan("127.5.28.9");
    for (int i = 0; i < 50; ++i)
        wan.Send(d, Addr("127.5.28.2", kPort));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(1000, peer->SendToTime(s, (const char*)d.data(), 1000, wan.Address(), 0));
    ASSERT_TRUE(WaitFor([&] { return peer->GetTotalRecv() == 55000; }));
    ASSERT_TRUE(WaitFor([&] { return peer->GetPeerOpt(9) > 0 && peer->GetPeerOpt(8) > 0; }));
    // Five slots: 50000 bytes in one of them, so the average is at least 10000 B/s.
    EXPECT_GE(peer->GetPeerOpt(9), 50000 * 8 / 5);
    EXPECT_GE(peer->GetPeerOpt(8), 20000 * 8 / 5);
    EXPECT_EQ(5000u + 50000u, peer->GetTotalRecv());
    EXPECT_GE(peer->GetTotalSend(), 20000u + 7u);
    EXPECT_GE(peer->GetPeerOpt(101), 400000);
}

namespace {

class CmdHandler : public CQMsg {
public:
    ~CmdHandler() override { UnRegMsgMap(); }
    void OnMessage(unsigned msg, long w, long l) override
    {
        std::lock_guard<std::mutex> g(lock);
        got.push_back({msg, w, l});
    }
    struct M {
        unsigned msg;
        long w, l;
    };
    std::vector<M> Snapshot()
    {
        std::lock_guard<std::mutex> g(lock);
        return got;
    }
    std::mutex lock;
    std::vector<M> got;
};

} // namespace

TEST_F(PeerTest, CommandDatagramsAnnouncedAndPolledAgain)
{
    Start("127.5.33.2");
    CmdHandler handler;
    peer->SetCmdHandler(handler.GetMsgHandle());
    CQaxPeerSocket* s = peer->GetLocalSocket(0);
    std::vector<unsigned char> d = Dgram(QAX_PROTO_UCMP, 20);
    peer->RecvSysCommand(Addr("127.5.33.9", 5), (const char*)d.data(), 20, s);
    ASSERT_TRUE(WaitFor([&] {
        for (auto& m : handler.Snapshot())
            if (m.msg == 1027 && m.w == QaxNetPeer::GetSocketHandle(s) && m.l == 1)
                return true;
        return false;
    }));
    // Left in the queue, it is announced again by the 200-ms tick.
    ASSERT_TRUE(WaitFor([&] {
        for (auto& m : handler.Snapshot())
            if (m.msg == 1027 && m.w == 0 && m.l == 1)
                return true;
        return false;
    }));
    EXPECT_EQ(1, peer->GetCmdQueue()->GetCount());
    // A 1027 that reaches the peer is forwarded unchanged.
    peer->PostMsg(1027, 42, 2);
    ASSERT_TRUE(WaitFor([&] {
        for (auto& m : handler.Snapshot())
            if (m.msg == 1027 && m.w == 42 && m.l == 2)
                return true;
        return false;
    }));
    // Commands go out through the control protocol, 1 to 1399 bytes only.
    char buf[1400] = {};
    peer->SendSysCommand(nullptr, Addr("127.5.33.9", 5), buf, 20, 1);
    peer->SendSysCommand(nullptr, Addr("127.5.33.9", 5), buf, 0, 1);
    peer->SendSysCommand(nullptr, Addr("127.5.33.9", 5), buf, 1400, 1);
    EXPECT_EQ(1, ctrl->commands.load());
    peer->SetCmdHandler(0);
}

TEST_F(PeerTest, ShutdownClosesChildren)
{
    Start("127.5.34.2");
    RxLog &umtp = NewLog(), &utcp = NewLog();
    ASSERT_EQ(1, peer->AddChildUMTP(9, new TestUMTP(&umtp)));
    ASSERT_EQ(1, peer->AddChildUTCP(9, new TestUTCP(&utcp)));
    peer->SetLiveHandler(new TestLive(&umtp));
    // The ordered stream removes itself when asked to close, as the real one does.
    struct SelfRemoving : TestUTCP {
        SelfRemoving(RxLog* l, QaxNetPeer* p) : TestUTCP(l), peer(p) {}
        int Close() override
        {
            TestUTCP::Close();
            peer->PostUgtMsg(QAX_MSG_PEER_DEL_UTCP, 0, 10);
            return 0;
        }
        QaxNetPeer* peer;
    };
    RxLog& self = NewLog();
    ASSERT_EQ(1, peer->AddChildUTCP(10, new SelfRemoving(&self, peer.get())));
    peer->Destroy();
    EXPECT_EQ(1, umtp.closes.load());
    EXPECT_TRUE(umtp.deleted.load());
    EXPECT_EQ(1, utcp.closes.load());
    EXPECT_TRUE(utcp.deleted.load()); // never removed itself: deleted after the bounded wait
    EXPECT_TRUE(self.deleted.load());
    EXPECT_EQ(0, peer->GetLocalSocketCount());
    EXPECT_EQ(0, peer->IsRunning());
}

TEST_F(PeerTest, StartsAgainAfterDestroy)
{
    Start("127.5.35.2");
    peer->Destroy();
    EXPECT_EQ(0, peer->IsRunning());
    ASSERT_EQ(1, peer->Init(kPort, "127.5.35.2"));
    EXPECT_EQ(1, peer->IsRunning());
    // The restarted peer receives and dispatches again.
    RxLog& log = NewLog();
    ASSERT_EQ(1, peer->AddChildUMTP(40, new TestUMTP(&log)));
    RawSock raw("127.5.35.9");
    raw.Send(Dgram(QAX_PROTO_UDT, 30, 1, 40), me);
    ASSERT_TRUE(WaitFor([&] { return log.Count() == 1; }));
}

TEST(PeerServer, StartupServerIsNeverBlacklisted)
{
    // Nothing answers the address query: start-up reports that, but the
    // server is known to the blacklist from the moment it was resolved.
    EXPECT_EQ(QSA_START_OUTIP, QSA::QSAStartup(1, kPort, "127.5.36.8", 8002, "127.5.36.2"));
    QaxNetPeer* peer = QSA::QSAGetPeer();
    ASSERT_NE(nullptr, peer);
    uint32_t server = Ip("127.5.36.8");
    EXPECT_EQ(1, peer->GetBlackList().IsKeepAddr(server));
    for (int i = 0; i < 60; ++i)
        peer->GetBlackList().Add(server, 0);
    EXPECT_EQ(0, peer->GetBlackList().IsBlack(server));
    EXPECT_EQ(QSA_OK, QSA::QSACleanup());
}
