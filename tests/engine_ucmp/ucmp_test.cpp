// The control protocol of one engine against plain UDP sockets on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "QSA.h"
#include "QSASocketTable.h"
#include "QaxNetPeer.h"
#include "TestProc.h"
#include "UCMP.h"
#include "UcmpTestUtil.h"

using namespace QaxNet;
using namespace ucmptest;

namespace {


// Fixture that runs the engine's socket interface inside the test process, while plain CUdp
// sockets in each test play the remote hosts. Start has to be a test's first step, because m_peer
// and m_ucmp are null and m_self is zeroed until then; TearDown shuts the interface down so that
// the next test can start it anew.
class UcmpPeer : public ::testing::Test {
protected:
    // Starts the interface on 127.6.t.2 without an address server.
    void Start(int t)
    {
        m_local = "127.6." + std::to_string(t) + ".2";
        ASSERT_EQ(QSA::QSAStartup(1, kPort, nullptr, 0, m_local.c_str()), 0);
        m_peer = QSA::QSAGetPeer();
        ASSERT_NE(m_peer, nullptr);
        m_ucmp = dynamic_cast<CUCMP*>(m_peer->GetUCMP());
        ASSERT_NE(m_ucmp, nullptr);
        m_self = Addr(m_local.c_str(), kPort);
    }
    void TearDown() override { QSA::QSACleanup(); }

    // An acknowledged (or plain) command through the control protocol.
    void SendCmd(const sockaddr_in& to, const std::string& payload, bool ack, uint8_t type = 7)
    {
        // The first 12 bytes are room for the control header, left zero here and filled in on
        // sending. The type follows at 12, the payload length at 13 and the payload at 15, so
        // "over" makes a datagram of 19 bytes.
        std::vector<char> d(15 + payload.size(), 0);
        d[12] = (char)type;
        QaxPutU16(reinterpret_cast<unsigned char*>(&d[13]), (uint16_t)payload.size());
        memcpy(&d[15], payload.data(), payload.size());
        m_ucmp->SendCommand(nullptr, to, d.data(), (int)d.size(), ack ? 1 : 0);
    }

    // Waits for exactly n pending commands, not for n or fewer.
    bool WaitPending(unsigned n, int ms = 15000)
    {
        uint64_t end = NowMs() + (uint64_t)ms;
        while (NowMs() < end) {
            if (m_ucmp->GetPendingCount() == n)
                return true;
            usleep(10000);
        }
        // One last look after the deadline, so that a count reached during the final sleep still
        // passes.
        return m_ucmp->GetPendingCount() == n;
    }

    std::string m_local;
    sockaddr_in m_self{};
    QaxNetPeer* m_peer = nullptr;
    CUCMP* m_ucmp = nullptr;
};

} // namespace

TEST_F(UcmpPeer, FirstAcknowledgedSequenceAndNoResendOnceAcknowledged)
{
    Start(1);
    CUdp dst("127.6.1.10", 19000);
    ASSERT_TRUE(dst.Ok());
    // A low counter is lifted: after 5 the first number is 1001, not 6. A counter of 40000 simply
    // goes on to 40001.
    struct {
        uint32_t counter;
        uint32_t expect[2];
    } cases[] = {{5, {1001, 1002}}, {40000, {40001, 40002}}};
    for (auto& c : cases) {
        m_ucmp->SetSeqCounter(c.counter);
        for (uint32_t want : c.expect) {
            SendCmd(dst.Address(), "x", true);
            sockaddr_in from{};
            std::vector<unsigned char> d = dst.Recv(10000, &from);
            ASSERT_EQ(d.size(), 16u);
            EXPECT_TRUE(UCMPCheck(d.data(), (int)d.size()));
            EXPECT_EQ(d[10], UCMP_CMD_SYS);
            EXPECT_EQ(d[11], UCMP_FLAG_WANTACK);
            EXPECT_EQ(SeqOf(d), want);
            EXPECT_EQ(AddrText(from), AddrText(m_self));
            // Acknowledge at once: it must never come again.
            std::vector<unsigned char> ack = Control(UCMP_CMD_SYS, UCMP_FLAG_ACK, want, 12);
            dst.SendTo(Sealed(ack), from);
        }
    }
    EXPECT_TRUE(WaitPending(0));
    // The wait is far longer than the first resend gap, so a command still held for resending
    // would show up here.
    EXPECT_TRUE(dst.Recv(2500).empty()) << "an acknowledged datagram was resent";
}

TEST_F(UcmpPeer, SilentAddressGetsFourCopiesOnTheSchedule)
{
    Start(2);
    CUdp dst("127.6.2.10", 19000);
    ASSERT_TRUE(dst.Ok());
    SendCmd(dst.Address(), "hello", true);
    std::vector<uint64_t> at;
    std::vector<std::vector<unsigned char>> copies;
    uint64_t end = NowMs() + 15000;
    while (NowMs() < end) {
        // Before the fourth copy the 500 ms waits are only polling steps within the 15 s bound.
        // After it, 3 s of silence end the loop; a fifth copy in that time would be stored and
        // fail the count below.
        std::vector<unsigned char> d = dst.Recv(copies.size() >= 4 ? 3000 : 500);
        if (d.empty()) {
            if (copies.size() >= 4)
                break;
            continue;
        }
        at.push_back(NowMs());
        copies.push_back(d);
    }
    ASSERT_EQ(copies.size(), 4u);
    for (auto& c : copies)
        EXPECT_EQ(c, copies[0]) << "every copy keeps its sequence number and checksum";
    // Only lower bounds are checked, so a slow machine that stretches the gaps does not fail the
    // test.
    EXPECT_GE(at[1] - at[0], 350u);
    EXPECT_GE(at[2] - at[1], 350u);
    EXPECT_GE(at[3] - at[2], 1100u);
    EXPECT_TRUE(WaitPending(0)) << "forgotten after the third resend";
}

// Each stray acknowledgement differs from the right one in a single point: address, port, command
// or sequence number. The command must survive all four.
TEST_F(UcmpPeer, StrayAcknowledgementsCompleteNothing)
{
    Start(3);
    CUdp dst("127.6.3.10", 19000), other("127.6.3.11", 19000), otherPort("127.6.3.10", 19001);
    ASSERT_TRUE(dst.Ok() && other.Ok() && otherPort.Ok());
    SendCmd(dst.Address(), "p", true);
    std::vector<unsigned char> d = dst.Recv(10000);
    ASSERT_FALSE(d.empty());
    uint32_t seq = SeqOf(d);
    ASSERT_EQ(m_ucmp->GetPendingCount(), 1u);

    other.SendTo(Sealed(Control(UCMP_CMD_SYS, UCMP_FLAG_ACK, seq, 12)), m_self);     // wrong address
    otherPort.SendTo(Sealed(Control(UCMP_CMD_SYS, UCMP_FLAG_ACK, seq, 12)), m_self); // wrong port
    dst.SendTo(Sealed(Control(UCMP_CMD_GETOUTIP, UCMP_FLAG_ACK, seq, 12)), m_self);  // wrong command
    dst.SendTo(Sealed(Control(UCMP_CMD_SYS, UCMP_FLAG_ACK, seq + 1, 12)), m_self);   // not pending
    // Gives the engine time to read the strays; without the pause the next check could pass merely
    // because none had been handled yet.
    usleep(300000);
    EXPECT_TRUE(m_ucmp->IsPending(seq));

    // The same acknowledgement with every point right completes the command, which shows that the
    // strays were refused for their one difference.
    dst.SendTo(Sealed(Control(UCMP_CMD_SYS, UCMP_FLAG_ACK, seq, 12)), m_self);
    EXPECT_TRUE(WaitPending(0));
}

TEST_F(UcmpPeer, PendingLimitSendsTheNextOnceWithoutNumber)
{
    Start(4);
    CUdp sink("127.6.4.10", 19000), dst("127.6.4.11", 19000);
    ASSERT_TRUE(sink.Ok() && dst.Ok());
    // The sink never answers, so these commands fill the pending table and stay there until their
    // resends run out.
    for (int i = 0; i < UCMP_MAX_PENDING; ++i)
        SendCmd(sink.Address(), "s", true);
    ASSERT_EQ(m_ucmp->GetPendingCount(), (unsigned)UCMP_MAX_PENDING);

    SendCmd(dst.Address(), "over", true);
    std::vector<unsigned char> d = dst.Recv(10000);
    ASSERT_EQ(d.size(), 19u);
    // Number 0 marks a command that was not registered: it goes out once, still flagged as wanting
    // an acknowledgement, but nothing is kept to resend it.
    EXPECT_EQ(SeqOf(d), 0u);
    EXPECT_EQ(d[11], UCMP_FLAG_WANTACK);
    EXPECT_TRUE(UCMPCheck(d.data(), (int)d.size()));
    // Read before the long wait below, during which the sink's commands may run out of resends and
    // leave the table.
    EXPECT_EQ(m_ucmp->GetPendingCount(), (unsigned)UCMP_MAX_PENDING);
    EXPECT_TRUE(dst.Recv(2500).empty()) << "the unregistered datagram was resent";
}

TEST_F(UcmpPeer, AddressQueryIsAcknowledgedAndAnswered)
{
    Start(5);
    CUdp q("127.6.5.10", 19123);
    ASSERT_TRUE(q.Ok());
    q.SendTo(Sealed(Control(UCMP_CMD_GETOUTIP, UCMP_FLAG_WANTACK, 4321, 12)), m_self);
    // The order matters: the 12-byte acknowledgement comes first and repeats the query's command
    // and number, then the answer of 18 bytes, which are the header, 4 of address and 2 of port.
    std::vector<unsigned char> ack = q.Recv(10000), reply = q.Recv(10000);
    ASSERT_EQ(ack.size(), 12u);
    EXPECT_TRUE(UCMPCheck(ack.data(), 12));
    EXPECT_EQ(ack[11], UCMP_FLAG_ACK);
    EXPECT_EQ(ack[10], UCMP_CMD_GETOUTIP);
    EXPECT_EQ(SeqOf(ack), 4321u);
    ASSERT_EQ(reply.size(), 18u);
    EXPECT_TRUE(UCMPCheck(reply.data(), 18));
    EXPECT_EQ(reply[10], UCMP_CMD_OUTIP);
    EXPECT_EQ(reply[11], UCMP_FLAG_WANTACK);
    EXPECT_EQ(SeqOf(reply), 0u);
    // Address and port travel in network byte order, as in sockaddr_in, so the raw bytes are
    // compared without conversion.
    EXPECT_EQ(memcmp(&reply[12], &q.Address().sin_addr.s_addr, 4), 0);
    EXPECT_EQ(memcmp(&reply[16], &q.Address().sin_port, 2), 0);
}

TEST_F(UcmpPeer, ReplyOnlyFromTheAskedServerAndOnlyOfEighteenBytes)
{
    Start(6);
    CUdp server("127.6.6.1", 18002), forger("127.6.6.9", 18002);
    ASSERT_TRUE(server.Ok() && forger.Ok());
    // A reply nobody asked for.
    std::vector<unsigned char> early = Control(UCMP_CMD_OUTIP, UCMP_FLAG_WANTACK, 0, 18);
    // The reply names the engine's real address, so only the missing question can be the reason
    // for ignoring it.
    memcpy(&early[12], &m_self.sin_addr.s_addr, 4);
    memcpy(&early[16], &m_self.sin_port, 2);
    server.SendTo(Sealed(early), m_self);
    usleep(300000);
    EXPECT_EQ(m_peer->GetCanUseSocket(), nullptr);

    QaxAddr sa{server.Address().sin_addr.s_addr, 18002, 0};
    int got = -1;
    // The call waits for the server's answer, so it runs on its own thread while this one plays
    // the server. The variable got may be read only after the join.
    std::thread asker([&] { got = QSA::QSAGetOutIP(sa, 20, 0); });
    sockaddr_in from{};
    std::vector<unsigned char> query;
    // The acknowledgement of the unasked reply may come first.
    for (int i = 0; i < 5 && !(query.size() == 12 && query[11] == UCMP_FLAG_WANTACK); ++i)
        query = server.Recv(10000, &from);
    ASSERT_EQ(query.size(), 12u);
    EXPECT_EQ(query[10], UCMP_CMD_GETOUTIP);
    EXPECT_EQ(AddrText(from), AddrText(m_self));

    // One byte short and one byte long, from the right server and while the question is still
    // open, so the length alone is wrong.
    for (size_t len : {17u, 19u}) {
        std::vector<unsigned char> r = Control(UCMP_CMD_OUTIP, UCMP_FLAG_WANTACK, 0, 18);
        memcpy(&r[12], &from.sin_addr.s_addr, 4);
        memcpy(&r[16], &from.sin_port, 2);
        r.resize(len);
        server.SendTo(Sealed(r), from);
    }
    std::vector<unsigned char> forged = Control(UCMP_CMD_OUTIP, UCMP_FLAG_WANTACK, 0, 18);
    uint32_t bogus = inet_addr("127.6.6.200");
    memcpy(&forged[12], &bogus, 4);
    forger.SendTo(Sealed(forged), from);
    usleep(500000);
    EXPECT_EQ(m_peer->GetCanUseSocket(), nullptr) << "a wrong reply made a socket usable";

    std::vector<unsigned char> r = Control(UCMP_CMD_OUTIP, UCMP_FLAG_WANTACK, 0, 18);
    memcpy(&r[12], &from.sin_addr.s_addr, 4);
    memcpy(&r[16], &from.sin_port, 2);
    server.SendTo(Sealed(r), from);
    asker.join();
    EXPECT_EQ(got, 1);
    CQaxPeerSocket* s = m_peer->GetCanUseSocket();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_nOutIP, from.sin_addr.s_addr);
    EXPECT_EQ(s->m_nOutPort, from.sin_port);
}

TEST_F(UcmpPeer, RepeatedAcknowledgedCommandIsDeliveredOnce)
{
    Start(7);
    CUdp src("127.6.7.10", 19000);
    ASSERT_TRUE(src.Ok());
    // Waits for an answer after every copy. Repeats must be acknowledged too, since a sender whose
    // acknowledgement was lost would otherwise go on resending.
    auto sendAndCountAcks = [&](const std::vector<unsigned char>& d, int copies) {
        int acks = 0;
        for (int i = 0; i < copies; ++i) {
            src.SendTo(d, m_self);
            std::vector<unsigned char> a = src.Recv(10000);
            if (a.size() == 12 && a[11] == UCMP_FLAG_ACK && SeqOf(a) == SeqOf(d))
                ++acks;
        }
        return acks;
    };
    // Reads for the full 1.5 s instead of stopping at the first empty result, so a late second
    // delivery is caught. A negative result means nothing was read; zero would be an empty
    // payload.
    auto drain = [&] {
        std::vector<std::string> got;
        uint64_t end = NowMs() + 1500;
        while (NowMs() < end) {
            char buf[64];
            long h = 0;
            sockaddr_in from{};
            int type = 0;
            int n = QSA::QSAReceiveFrom(h, from, type, buf, sizeof(buf));
            if (n >= 0)
                got.push_back(std::string(buf, (size_t)n));
            else
                usleep(20000);
        }
        return got;
    };
    EXPECT_EQ(sendAndCountAcks(Command(UCMP_FLAG_WANTACK, 7777, 7, "hello"), 3), 3);
    EXPECT_EQ(drain(), std::vector<std::string>{"hello"});
    // The next number is a new command.
    EXPECT_EQ(sendAndCountAcks(Command(UCMP_FLAG_WANTACK, 7778, 7, "again"), 1), 1);
    EXPECT_EQ(drain(), std::vector<std::string>{"again"});
    // Unacknowledged commands carry no number: each copy is delivered.
    src.SendTo(Command(UCMP_FLAG_PLAIN, 0, 7, "plain"), m_self);
    src.SendTo(Command(UCMP_FLAG_PLAIN, 0, 7, "plain"), m_self);
    EXPECT_EQ(drain(), (std::vector<std::string>{"plain", "plain"}));
}

TEST_F(UcmpPeer, PieceDatagramToAnUnknownPortIsAnsweredWithANotice)
{
    Start(8);
    CUdp src("127.6.8.10", 19001);
    ASSERT_TRUE(src.Ok());
    std::vector<unsigned char> d(20, 0);
    QaxPutU16(&d[2], 20);
    QaxPutU16(&d[4], QAX_PROTO_UDT);
    QaxPutU16(&d[6], 1234); // its source engine port
    QaxPutU16(&d[8], 4321); // nobody here
    // Set last, after the header fields it has to match are written.
    QaxHeaderSetChecksum(d.data(), d.size());
    src.SendTo(d, m_self);
    std::vector<unsigned char> n = src.Recv(10000);
    ASSERT_EQ(n.size(), 24u);
    EXPECT_TRUE(UCMPCheck(n.data(), 24));
    EXPECT_EQ(n[10], UCMP_CMD_NODESTPORT);
    EXPECT_EQ(n[11], UCMP_FLAG_PLAIN);
    EXPECT_EQ(SeqOf(n), 0u);
    uint32_t word;
    memcpy(&word, &n[12], 4);
    EXPECT_EQ(word, 0x3136u);
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&src.Address().sin_addr.s_addr);
    const unsigned char* port = reinterpret_cast<const unsigned char*>(&src.Address().sin_port);
    // The first two address bytes are mixed with the port bytes. Port 19001 is 0x4A39, so 127
    // becomes 0x7F ^ 0x4A = 0x35 and 6 becomes 0x06 ^ 0x39 = 0x3F; the last two, 8 and 10, go
    // unchanged.
    EXPECT_EQ(n[16], ip[0] ^ port[0]);
    EXPECT_EQ(n[17], ip[1] ^ port[1]);
    EXPECT_EQ(n[18], ip[2]);
    EXPECT_EQ(n[19], ip[3]);
    EXPECT_EQ(QaxGetU16(&n[20]), 1234);
    EXPECT_EQ(QaxGetU16(&n[22]), 4321);
}

TEST_F(UcmpPeer, LiveCommandsAreAcknowledgedByTheLiveHandler)
{
    Start(9);
    CUdp src("127.6.9.10", 19000);
    ASSERT_TRUE(src.Ok());
    PACK_LIVE_CMD cmd = LiveThatPasses(0x3133, 0xA1B2C3D4, 5, LIVE_FLAG_CMD);
    // No live handler yet: dropped.
    src.SendTo(&cmd, sizeof(cmd), m_self);
    EXPECT_TRUE(src.Recv(500).empty());

    // The very same packet is answered once the live socket exists, so the silence before came
    // from the missing handler and not from the packet.
    ASSERT_EQ(QaxNet::QSACreateSocket(QSA_LIVE), QSA_ID_LIVE);
    src.SendTo(&cmd, sizeof(cmd), m_self);
    std::vector<unsigned char> a = src.Recv(10000);
    ASSERT_EQ(a.size(), 19u);
    PACK_LIVE_CMD ack;
    memcpy(&ack, a.data(), 19);
    // Packed fields are copied out before comparing.
    uint16_t proto = ack.wProto;
    // EXPECT_EQ takes its arguments by reference, which does not work for packed fields wider than
    // a byte; the single-byte fields below can be compared directly.
    uint32_t seq = ack.dwSeq, crc = ack.dwCrc;
    EXPECT_EQ(proto, 0x3133);
    EXPECT_EQ(seq, 0xA1B2C3D4u);
    EXPECT_EQ(ack.bCmd, 5);
    EXPECT_EQ(ack.bFlag, LIVE_FLAG_ACK);
    EXPECT_EQ(ack.bParam[0], 2);
    EXPECT_EQ(crc, LiveCmdCrc(&ack));

    // Never answered: command 11, an acknowledgement, the other live word.
    PACK_LIVE_CMD quiet[] = {LiveThatPasses(0x3133, 9, 11, LIVE_FLAG_CMD),
                             LiveThatPasses(0x3133, 9, 5, LIVE_FLAG_ACK),
                             LiveThatPasses(0x3131, 9, 5, LIVE_FLAG_CMD)};
    for (auto& q : quiet)
        src.SendTo(&q, sizeof(q), m_self);
    // One wait covers all three packets, so an answer to any of them fails the test.
    EXPECT_TRUE(src.Recv(1000).empty());
}
