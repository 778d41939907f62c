// The ordered stream between two engines: engine A runs in the test's own
// process, engine B is the utcp_node program. Some tests play the remote
// engine by hand from a plain UDP socket.
//
// Addresses: 127.8.T.x, T unique per test.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CQMsg.h"
#include "CUTCP.h"
#include "QiroTestLinks.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QSAStream.h"
#include "QaxHeader.h"
#include "QiroChildProc.h"
#include "QiroTestUdp.h"
#include "UTCPWire.h"
#include "UtcpTestUtil.h"

using namespace QaxNet;
using namespace utcptest;
using qirotest::Addr;
using qirotest::CUdp;
using qirotest::NowMs;

namespace {

// utcp_node gets 30 s to leave after its stdin closes, then it is killed.
class CChild : public qirotest::CChildProc {
public:
    explicit CChild(const std::vector<std::string>& argv) : CChildProc(argv, {30000, -1}) {}
};

struct stEv {
    long obj;
    int ev;
    int code;
};

// Collects the stream events posted to it.
class CEventLog : public CQMsg {
public:
    ~CEventLog() override { UnRegMsgMap(); }
    void OnMessage(unsigned msg, long wParam, long lParam) override
    {
        if (msg != 883)
            return;
        CQaxAutoLock l(m_lock);
        m_all.push_back({wParam, (int)(lParam & 0xFFFF), (int)(lParam >> 16)});
    }
    // Code of the first event ev at or after index from; -99999 on timeout.
    int WaitEvent(int ev, int timeoutMs, size_t* index = nullptr)
    {
        uint64_t end = NowMs() + (uint64_t)timeoutMs;
        size_t from = index ? *index : 0;
        while (NowMs() < end) {
            {
                CQaxAutoLock l(m_lock);
                for (size_t i = from; i < m_all.size(); ++i)
                    if (m_all[i].ev == ev) {
                        if (index)
                            *index = i + 1;
                        return m_all[i].code;
                    }
            }
            usleep(10000);
        }
        return -99999;
    }
    int Count(int ev)
    {
        CQaxAutoLock l(m_lock);
        int n = 0;
        for (const stEv& e : m_all)
            n += e.ev == ev;
        return n;
    }

private:
    SimpleMutex m_lock;
    std::vector<stEv> m_all;
};

const char* NodeBin()
{
    return UTCP_NODE_BIN;
}

template <class Pred>
bool WaitUntil(Pred p, int timeoutMs)
{
    uint64_t end = NowMs() + (uint64_t)timeoutMs;
    while (NowMs() < end) {
        if (p())
            return true;
        usleep(10000);
    }
    return p();
}

CUTCP* StreamOf(long id)
{
    void* t = QSAGetSocket(id, QSA_UTCP);
    return t ? dynamic_cast<CUTCP*>(static_cast<CQSATransport*>(t)) : nullptr;
}

class UtcpStream : public testing::Test {
protected:
    void TearDown() override
    {
        CUTCP::SetRecvFilter(nullptr);
        QSA::QSACleanup();
    }

    void StartA(const char* ip) { ASSERT_EQ(QSA::QSAStartup(1, 8091, nullptr, 0, ip), 0); }

    // A stream socket of engine A with its events going to m_ev; connect
    // started to (ip, engine port). Returns the socket id.
    long ConnectA(const char* ip, uint16_t port, unsigned timeout)
    {
        long id = QSACreateSocket(1);
        EXPECT_GE(id, 100);
        EXPECT_EQ(QSA::QSAInstallQHandle(id, m_ev.GetMsgHandle()), 0);
        EXPECT_EQ(QSA::QSABind(id, 0), 0);
        QaxAddr a{Ip(ip), 8091, port};
        EXPECT_EQ(QSA::QSAConnect(id, a, timeout), 0);
        return id;
    }

    CEventLog m_ev;
};

// --- two engines -----------------------------------------------------------

TEST_F(UtcpStream, HandshakeKeepAliveAndClose)
{
    CChild b({NodeBin(), "127.8.1.2", "listen", "5000", "4", "idle"});
    ASSERT_NE(b.WaitFor("READY", 20000), "");
    StartA("127.8.1.1");
    long id = ConnectA("127.8.1.2", 5000, 15);
    ASSERT_EQ(m_ev.WaitEvent(UTCP_EV_CONNECT, 20000), 0);
    ASSERT_NE(b.WaitFor("ACCEPT", 20000), "");
    EXPECT_EQ(QSA::QSAGetSocketOpt(id, 1), UTCP_ST_CONNECTED);
    CUTCP* s = StreamOf(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetLastError(), 10056);

    // Idle for longer than the silence limit: keep-alives and their answers
    // hold the connection on both sides.
    uint64_t idleEnd = NowMs() + 20000;
    while (NowMs() < idleEnd) {
        ASSERT_EQ(QSA::QSAGetSocketOpt(id, 1), UTCP_ST_CONNECTED);
        usleep(200000);
    }
    EXPECT_LE(time(nullptr) - s->GetData()->m_tLastAck, 10); // answers to keep-alives
    b.Send("state");
    EXPECT_EQ(b.WaitFor("STATE", 10000), "STATE 4");
    EXPECT_EQ(m_ev.Count(UTCP_EV_CLOSE), 0);

    // Close: A hears its own close at once, B hears the remote close, and
    // A's socket finishes (its id leaves the table) after the time-wait.
    EXPECT_EQ(QSA::QSACloseSocket(id), 0);
    EXPECT_EQ(m_ev.WaitEvent(UTCP_EV_CLOSE, 5000), 0);
    EXPECT_EQ(b.WaitFor("CLOSE", 20000), "CLOSE 2");
    EXPECT_TRUE(WaitUntil([&] { return QSA::QSAGetSocketOpt(id, 1) == -1; }, 20000));
}

TEST_F(UtcpStream, ListenerRefusesBeyondItsBacklog)
{
    CChild b({NodeBin(), "127.8.2.2", "listen", "5001", "1", "idle"});
    ASSERT_NE(b.WaitFor("READY", 20000), "");
    StartA("127.8.2.1");
    long first = ConnectA("127.8.2.2", 5001, 15);
    ASSERT_EQ(m_ev.WaitEvent(UTCP_EV_CONNECT, 20000), 0);
    ASSERT_NE(b.WaitFor("ACCEPT", 20000), "");

    // The second connection is answered with a FIN: refused, and the
    // socket ends at its connect deadline.
    CEventLog ev2;
    long second = QSACreateSocket(1);
    ASSERT_GE(second, 100);
    QSA::QSAInstallQHandle(second, ev2.GetMsgHandle());
    QSA::QSABind(second, 0);
    CUTCP* s2 = StreamOf(second);
    ASSERT_NE(s2, nullptr);
    QaxAddr a{Ip("127.8.2.2"), 8091, 5001};
    ASSERT_EQ(QSA::QSAConnect(second, a, 3), 0);
    EXPECT_TRUE(WaitUntil([&] { return s2->GetLastError() == 10061; }, 2500));
    EXPECT_EQ(ev2.WaitEvent(UTCP_EV_CLOSE, 20000), 3);
    EXPECT_EQ(ev2.Count(UTCP_EV_CONNECT), 0);
    // The first one is untouched.
    EXPECT_EQ(QSA::QSAGetSocketOpt(first, 1), UTCP_ST_CONNECTED);
}

TEST_F(UtcpStream, SilenceEndsTheStream)
{
    CChild b({NodeBin(), "127.8.3.2", "listen", "5002", "4", "idle"});
    ASSERT_NE(b.WaitFor("READY", 20000), "");
    StartA("127.8.3.1");
    long id = ConnectA("127.8.3.2", 5002, 15);
    ASSERT_EQ(m_ev.WaitEvent(UTCP_EV_CONNECT, 20000), 0);
    ASSERT_NE(b.WaitFor("ACCEPT", 20000), "");
    (void)id;
    // B falls silent.
    ASSERT_EQ(kill(b.Pid(), SIGSTOP), 0);
    uint64_t t0 = NowMs();
    int code = m_ev.WaitEvent(UTCP_EV_CLOSE, 60000);
    uint64_t took = NowMs() - t0;
    kill(b.Pid(), SIGCONT);
    EXPECT_EQ(code, 3);
    EXPECT_GE(took, 14000u); // more than 15 s without a datagram
}

// Sends `total` seeded bytes through the stream and checks that the echo
// comes back identical and in order.
void EchoRoundTrip(long id, size_t total, uint64_t seed, int timeoutMs)
{
    CByteGen out(seed), expect(seed);
    std::vector<unsigned char> chunk, back(65536), want;
    size_t sent = 0, got = 0, off = 0;
    uint64_t end = NowMs() + (uint64_t)timeoutMs;
    while (got < total && NowMs() < end) {
        if (sent < total) {
            if (off >= chunk.size()) {
                size_t k = std::min<size_t>(16384, total - sent);
                chunk.resize(k);
                out.Fill(chunk.data(), k);
                off = 0;
            }
            int n = QSA::QSASend(id, (const char*)chunk.data() + off, (int)(chunk.size() - off));
            ASSERT_GE(n, 0) << "state " << QSA::QSAGetSocketOpt(id, 1) << " after " << got << " bytes back";
            off += (size_t)n;
            sent += (size_t)n;
        }
        int n = QSA::QSAReceive(id, (const char*)back.data(), (int)back.size());
        if (n > 0) {
            want.resize((size_t)n);
            expect.Fill(want.data(), (size_t)n);
            ASSERT_EQ(memcmp(back.data(), want.data(), (size_t)n), 0) << "at byte " << got;
            got += (size_t)n;
        } else {
            usleep(2000);
        }
    }
    EXPECT_EQ(sent, total);
    EXPECT_EQ(got, total);
}

TEST_F(UtcpStream, TwoMegabytesEchoedIdenticalAndInOrder)
{
    CChild b({NodeBin(), "127.8.4.2", "listen", "5003", "4", "echo", "speed=20000000"});
    ASSERT_NE(b.WaitFor("READY", 20000), "");
    StartA("127.8.4.1");
    long id = ConnectA("127.8.4.2", 5003, 15);
    ASSERT_EQ(m_ev.WaitEvent(UTCP_EV_CONNECT, 20000), 0);
    QSA::QSASetSocketOpt(id, 3, 20000000);
    EchoRoundTrip(id, 2 << 20, 42, 240000);
    EXPECT_GT(QSA::QSAGetSocketOpt(id, 11), 0); // receive speed
    EXPECT_EQ(QSA::QSACloseSocket(id), 0);
    EXPECT_EQ(b.WaitFor("CLOSE", 20000), "CLOSE 2");
}

TEST_F(UtcpStream, TwoMegabytesThroughLossAndReordering)
{
    // Both engines drop about one in 20 data and acknowledgement datagrams
    // and hold back another one in 20 behind the next.
    CChild b({NodeBin(), "127.8.5.2", "listen", "5004", "4", "echo", "speed=20000000", "lossy=20", "seed=5"});
    ASSERT_NE(b.WaitFor("READY", 20000), "");
    StartA("127.8.5.1");
    stLossyFilter::s_every = 20;
    stLossyFilter::s_armed = 0;
    CUTCP::SetRecvFilter(stLossyFilter::Filter);
    long id = ConnectA("127.8.5.2", 5004, 15);
    ASSERT_EQ(m_ev.WaitEvent(UTCP_EV_CONNECT, 20000), 0);
    stLossyFilter::s_armed = 1;
    QSA::QSASetSocketOpt(id, 3, 20000000);
    EchoRoundTrip(id, 2 << 20, 77, 280000);
    EXPECT_GT(stLossyFilter::s_dropped.load(), 0);
    EXPECT_GT(stLossyFilter::s_held.load(), 0);
}

// --- the remote played by hand ----------------------------------------------

class UtcpWireTest : public UtcpStream {
protected:
    // Engine A gets its public address from an idle engine B, then connects
    // to the fake remote at fakeIp:8091, engine port 7000.
    void SetUpA(const char* aIp, const char* bIp, unsigned timeout)
    {
        m_b = std::make_unique<CChild>(std::vector<std::string>{NodeBin(), bIp, "listen", "5100", "1", "idle"});
        ASSERT_NE(m_b->WaitFor("READY", 20000), "");
        StartA(aIp);
        QaxAddr b{Ip(bIp), 8091, 0};
        ASSERT_EQ(QSA::QSAGetOutIP(b, 10, 1), 1);
        m_id = ConnectA(m_fakeIp.c_str(), 7000, timeout);
        m_s = StreamOf(m_id);
        ASSERT_NE(m_s, nullptr);
    }

    // The next datagram of the stream protocol from A, parsed.
    bool Next(CUdp& u, stUTCPHead& h, std::vector<unsigned char>& d, int timeoutMs, sockaddr_in* from = nullptr)
    {
        uint64_t end = NowMs() + (uint64_t)timeoutMs;
        while (NowMs() < end) {
            d = u.Recv((int)(end - NowMs()), from);
            if (d.empty())
                continue;
            if (d.size() >= 21 && QaxGetU16(d.data() + 4) == QAX_PROTO_UTCP && UTCPParseHead(d.data(), (int)d.size(), h) == 0)
                return true;
        }
        return false;
    }
    // Waits for a datagram of one type.
    bool NextOfType(CUdp& u, int type, stUTCPHead& h, std::vector<unsigned char>& d, int timeoutMs)
    {
        uint64_t end = NowMs() + (uint64_t)timeoutMs;
        while (NowMs() < end) {
            if (Next(u, h, d, (int)(end - NowMs())) && h.type == type)
                return true;
        }
        return false;
    }

    std::vector<unsigned char> Make(int type, int len, uint16_t seq, uint16_t w10, uint16_t w19)
    {
        return qirotest::UtcpPacket(type, m_connId, seq, w19, w10, std::vector<uint8_t>((size_t)len - UTCP_HEAD_LEN, 0),
                                    7000, m_s->GetLocalPort());
    }
    void Reseal(std::vector<unsigned char>& d) { UTCPSeal(d.data()); }

    std::string m_fakeIp;
    std::unique_ptr<CChild> m_b;
    long m_id = -1;
    CUTCP* m_s = nullptr;
    uint32_t m_connId = 0;
};

TEST_F(UtcpWireTest, FinAnsweringSynRefusesTheConnection)
{
    m_fakeIp = "127.8.6.3";
    CUdp fake(m_fakeIp.c_str(), 8091);
    ASSERT_TRUE(fake.Ok());
    SetUpA("127.8.6.1", "127.8.6.2", 3);
    stUTCPHead syn;
    std::vector<unsigned char> d;
    ASSERT_TRUE(NextOfType(fake, UTCP_SYN, syn, d, 10000));
    EXPECT_EQ(d.size(), 26u);
    EXPECT_EQ(syn.connId, 0u);
    EXPECT_NE(syn.word19, 0);
    EXPECT_EQ(QaxGetU16(d.data() + 21), 30); // maximum window
    m_connId = syn.word19;
    std::vector<unsigned char> fin = Make(UTCP_FIN, 22, 500, 0, 0);
    fake.SendTo(fin, Addr("127.8.6.1", 8091));
    // The FIN is acknowledged, the connection refused.
    stUTCPHead ack;
    ASSERT_TRUE(NextOfType(fake, UTCP_ACK, ack, d, 5000));
    EXPECT_EQ(ack.word19, 500);
    EXPECT_EQ(ack.connId, m_connId);
    EXPECT_TRUE(WaitUntil([&] { return m_s->GetLastError() == 10061; }, 2000));
    // It ends at its connect deadline.
    EXPECT_EQ(m_ev.WaitEvent(UTCP_EV_CLOSE, 20000), 3);
    EXPECT_EQ(m_ev.Count(UTCP_EV_CONNECT), 0);
}

TEST_F(UtcpWireTest, HandshakeWindowCapAndHostilePackets)
{
    m_fakeIp = "127.8.7.3";
    CUdp fake(m_fakeIp.c_str(), 8091);
    ASSERT_TRUE(fake.Ok());
    SetUpA("127.8.7.1", "127.8.7.2", 30);
    const sockaddr_in a = Addr("127.8.7.1", 8091);
    stUTCPHead h;
    std::vector<unsigned char> d;
    ASSERT_TRUE(NextOfType(fake, UTCP_SYN, h, d, 10000));
    uint16_t synSeq = h.seq;
    m_connId = h.word19;

    // A SYN-ACK answering another number is ignored; the SYN comes again.
    fake.SendTo(Make(UTCP_SYNACK, 26, 1000, 5, (uint16_t)(synSeq + 5)), a);
    ASSERT_TRUE(NextOfType(fake, UTCP_SYN, h, d, 5000));
    EXPECT_EQ(h.seq, synSeq);
    EXPECT_EQ(m_s->GetState(), UTCP_ST_SYN_SENT);

    // The right SYN-ACK with a maximum window of 8.
    std::vector<unsigned char> sa = Make(UTCP_SYNACK, 26, 1000, 5, synSeq);
    QaxPutU16(sa.data() + 21, 8);
    Reseal(sa);
    fake.SendTo(sa, a);
    ASSERT_TRUE(NextOfType(fake, UTCP_SYNACK, h, d, 5000));
    EXPECT_EQ(h.word19, 1000);
    EXPECT_EQ(h.seq, (uint16_t)(synSeq + 1));
    EXPECT_EQ(h.connId, m_connId);
    uint16_t theirSynAck = h.seq;
    std::vector<unsigned char> ack = Make(UTCP_ACK, 25, 1000, 0, theirSynAck);
    QaxPutU16(ack.data() + 21, theirSynAck);
    QaxPutU16(ack.data() + 23, 8);
    Reseal(ack);
    fake.SendTo(ack, a);
    ASSERT_EQ(m_ev.WaitEvent(UTCP_EV_CONNECT, 5000), 0);
    EXPECT_EQ(m_s->GetState(), UTCP_ST_CONNECTED);
    EXPECT_EQ(m_s->GetData()->m_nMaxWindow, 8);
    EXPECT_EQ(m_s->GetData()->m_nKeepAlive, 5);

    // Unanswered data: never more than 8 packets outstanding.
    std::vector<char> payload(100000, 'z');
    ASSERT_GT(QSA::QSASend(m_id, payload.data(), (int)payload.size()), 0);
    std::vector<uint16_t> seen;
    uint64_t end = NowMs() + 3000;
    while (NowMs() < end) {
        if (!Next(fake, h, d, 200))
            continue;
        if ((h.type == UTCP_DATA || h.type == UTCP_DATA_ACKNOW) &&
            std::find(seen.begin(), seen.end(), h.seq) == seen.end())
            seen.push_back(h.seq);
    }
    EXPECT_GT(seen.size(), 0u);
    EXPECT_LE(seen.size(), 8u);

    // Hostile datagrams: from another address with the right id, and from
    // the remote's address with broken layouts. None may deliver data or
    // disturb the connection.
    uint16_t expect = 1001;
    CUdp forger("127.8.7.4", 8091);
    std::vector<unsigned char> forged = Make(UTCP_DATA, 21 + 5, expect, 5, 100);
    memcpy(forged.data() + 21, "EVIL!", 5);
    Reseal(forged);
    forger.SendTo(forged, a);
    CUdp forger2(m_fakeIp.c_str(), 8092); // same address, other port
    forger2.SendTo(forged, a);
    std::vector<std::vector<unsigned char>> bad;
    bad.push_back(Make(UTCP_DATA, 21 + 5, expect, 6, 100));    // payload field too long
    bad.push_back(Make(UTCP_DATA, 21 + 5, expect, 4, 100));    // too short
    bad.push_back(Make(UTCP_URGACK, 28, 1, 0, 0));             // one byte short
    bad.push_back(Make(UTCP_ACK, 24, 1, 0, 0));
    bad.push_back(Make(UTCP_KEEPALIVE, 24, 1, 0, 0));
    bad.push_back(Make(UTCP_FIN, 21, 1, 0, 0));
    bad.push_back(Make(UTCP_SYNACK, 25, 1, 0, 0));
    bad.push_back(Make(99, 40, 1, 0, 0));                       // unknown type
    std::vector<unsigned char> badCrc = Make(UTCP_DATA, 21 + 5, expect, 5, 100);
    badCrc[0] ^= 0x55;
    bad.push_back(badCrc);
    std::vector<unsigned char> lenLie = Make(UTCP_DATA, 21 + 5, expect, 5, 100);
    QaxPutU16(lenLie.data() + 2, 40);
    Reseal(lenLie);
    bad.push_back(lenLie);
    std::vector<unsigned char> wrongId = Make(UTCP_DATA, 21 + 5, expect, 5, 100);
    QaxPutU32(wrongId.data() + 13, m_connId ^ 0x40);
    Reseal(wrongId);
    bad.push_back(wrongId);
    for (int i = 0; i < 7; ++i)
        bad.push_back(std::vector<unsigned char>((size_t)(i * 3 + 1), (unsigned char)(0xA0 + i)));
    for (auto& x : bad)
        fake.SendTo(x, a);
    usleep(500000);
    char got[64];
    EXPECT_EQ(QSA::QSAReceive(m_id, got, sizeof(got)), -1);
    EXPECT_EQ(m_s->GetState(), UTCP_ST_CONNECTED);
    EXPECT_EQ(m_s->GetData()->m_nExpectSeq, expect);

    // The real remote's data still gets through, unharmed.
    std::vector<unsigned char> good = Make(UTCP_DATA_ACKNOW, 21 + 5, expect, 5, 100);
    memcpy(good.data() + 21, "hello", 5);
    Reseal(good);
    fake.SendTo(good, a);
    int n = -1;
    ASSERT_TRUE(WaitUntil([&] { return (n = QSA::QSAReceive(m_id, got, sizeof(got))) > 0; }, 5000));
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::string(got, 5), "hello");
    ASSERT_TRUE(NextOfType(fake, UTCP_ACK, h, d, 5000));
    // (The first ACK may answer earlier data; the cumulative number reaches it.)
    EXPECT_TRUE(UTCPSeqAtOrAfter(QaxGetU16(d.data() + 21), (uint16_t)(expect - 1)));

    // A payload above 1,500 bytes ends the connection with a FIN (reason 4).
    std::vector<unsigned char> huge = Make(UTCP_DATA, 21 + 1501, (uint16_t)(expect + 1), 1501, 100);
    fake.SendTo(huge, a);
    bool fin4 = false;
    end = NowMs() + 5000;
    while (!fin4 && NowMs() < end)
        if (NextOfType(fake, UTCP_FIN, h, d, 1000) && d[21] == 4)
            fin4 = true;
    EXPECT_TRUE(fin4);
    EXPECT_TRUE(WaitUntil([&] { return QSA::QSAGetSocketOpt(m_id, 1) == -1; }, 5000)); // the id is gone
}

} // namespace
