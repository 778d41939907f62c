// The ordered-stream socket driven datagram by datagram through its link:
// the test plays the remote end with hand-built packets and reads what the
// socket sends, without any socket or peer.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "CUTCP.h"
#include "QaxHeader.h"
#include "QiroTestLinks.h"
#include "QiroTestUdp.h"
#include "UTCPWire.h"

using namespace QaxNet;
using qirotest::Addr;

namespace {

typedef std::vector<unsigned char> Bytes;

struct Sent {
    Bytes d;
    sockaddr_in to;
    uint64_t t;
};

struct LinkLog {
    std::mutex m;
    std::vector<Sent> sent;
    int finished = 0;
    std::vector<Sent> Take()
    {
        std::lock_guard<std::mutex> lk(m);
        std::vector<Sent> out;
        out.swap(sent);
        return out;
    }
};

class CaptureLink : public CUTCPPeerLink {
public:
    explicit CaptureLink(LinkLog* log) : m_log(log) {}
    int HasLocalSocket() override { return 1; }
    int SendToTime(CQaxPeerSocket*, const unsigned char* d, int len, const sockaddr_in& to, uint64_t t) override
    {
        std::lock_guard<std::mutex> lk(m_log->m);
        m_log->sent.push_back({Bytes(d, d + len), to, t});
        return len;
    }
    int AddChildUTCP(uint16_t, CUTCP*) override { return 1; }
    uint32_t GetMyMainIPPort() override { return 0x0B7F0101; }
    void Finished(CUTCP*, uint16_t) override { ++m_log->finished; }
    void DeleteSocketId(long) override {}

private:
    LinkLog* m_log;
};

const uint16_t kLocalPort = 5000;
const uint16_t kRemotePort = 6000;

stUTCPHead HeadOf(const Bytes& d)
{
    stUTCPHead h{};
    EXPECT_EQ(UTCPParseHead(d.data(), (int)d.size(), h), 0);
    EXPECT_TRUE(UTCPCheckSeal(d.data(), (int)d.size()));
    return h;
}

// A datagram from the remote end: header fields, then the bytes after 21.
Bytes Packet(int type, uint32_t connId, uint16_t seq, uint16_t word19, uint16_t word10, const Bytes& tail)
{
    return qirotest::UtcpPacket(type, connId, seq, word19, word10, tail, kRemotePort, kLocalPort);
}

Bytes U16s(std::initializer_list<uint16_t> v)
{
    Bytes b;
    for (uint16_t x : v) {
        b.push_back((unsigned char)x);
        b.push_back((unsigned char)(x >> 8));
    }
    return b;
}

// The handshake packets' tail: maximum window, a reserved byte, 0.
Bytes HandshakeTail(uint16_t maxWindow)
{
    return Bytes{(unsigned char)maxWindow, (unsigned char)(maxWindow >> 8), 0, 0, 0};
}

Bytes Data(uint32_t connId, uint16_t seq, int n, int type = UTCP_DATA)
{
    Bytes payload((size_t)n, (unsigned char)seq);
    return Packet(type, connId, seq, 100, (uint16_t)n, payload);
}

// A connecting socket taken through the handshake by the test.
struct Stream {
    LinkLog log;
    CUTCP* s = new CUTCP;
    sockaddr_in remote = Addr("127.11.6.9", 8091);
    uint32_t id = 0;
    uint16_t remoteSeq = 300; // the remote's first number

    ~Stream() { delete s; }
    void Feed(const Bytes& d) { s->RudpRecv(remote, (const char*)d.data(), (int)d.size(), nullptr); }

    void Connect(uint16_t freeWindow = 30)
    {
        ASSERT_EQ(s->CreateWithLink(new CaptureLink(&log)), 0);
        ASSERT_EQ(s->Bind(kLocalPort), 0);
        ASSERT_EQ(s->Connect(remote, kRemotePort, 15), 0);
        auto out = log.Take();
        ASSERT_EQ(out.size(), 1u);
        stUTCPHead syn = HeadOf(out[0].d);
        ASSERT_EQ(syn.type, UTCP_SYN);
        id = syn.word19;
        // The remote's SYN-ACK answers the SYN; the socket answers with its
        // own SYN-ACK, which the remote's ACK completes.
        Feed(Packet(UTCP_SYNACK, id, remoteSeq, syn.seq, 5, HandshakeTail(30)));
        out = log.Take();
        ASSERT_EQ(out.size(), 1u);
        stUTCPHead synAck = HeadOf(out[0].d);
        ASSERT_EQ(synAck.type, UTCP_SYNACK);
        Feed(Packet(UTCP_ACK, id, remoteSeq, synAck.seq, 0, U16s({remoteSeq, freeWindow})));
        ASSERT_EQ(s->GetState(), UTCP_ST_CONNECTED);
        log.Take();
    }
    uint16_t Expected() const { return (uint16_t)(remoteSeq + 1); }
};

} // namespace

// A receiver holding more than four windows of early packets drops a new one
// that lies more than two windows ahead, without an answer; anything nearer,
// or with a fuller window to spare, is kept (and, with so much waiting,
// answered with a selective acknowledgement).
TEST(UtcpLink, ReorderTableDropsFarAheadPacketsOnlyWhenFull)
{
    struct Case {
        int held;  // packets waiting in the reorder table
        int ahead; // the new packet's distance from the expected number
        bool kept;
    };
    const Case cases[] = {{121, 61, false}, {121, 62, false}, {121, 60, true}, {120, 61, true}, {30, 61, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("held " + std::to_string(c.held) + ", ahead " + std::to_string(c.ahead));
        Stream st;
        st.Connect();
        ASSERT_EQ(st.s->GetData()->m_nMaxWindow, 30);
        std::set<int> waiting; // distances of the packets kept
        for (int a = 1; (int)waiting.size() < c.held; ++a) {
            if (a == c.ahead)
                continue;
            st.Feed(Data(st.id, (uint16_t)(st.Expected() + a), 100));
            waiting.insert(a);
        }
        ASSERT_EQ(st.s->GetData()->ReorderSize(), c.held);
        st.log.Take();
        int64_t dup = st.s->GetData()->m_nDupBytes;
        st.Feed(Data(st.id, (uint16_t)(st.Expected() + c.ahead), 100));
        EXPECT_EQ(st.s->GetData()->ReorderSize(), c.held + (c.kept ? 1 : 0));
        EXPECT_EQ(st.s->GetData()->m_nDupBytes, dup + (c.kept ? 0 : 121));
        auto out = st.log.Take();
        if (c.kept && c.held > 15) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(HeadOf(out[0].d).type, UTCP_URGACK);
        } else if (!c.kept) {
            EXPECT_TRUE(out.empty());
        }
        // The missing first packet releases what follows it without a gap;
        // a dropped packet is a gap the sender's resend fills later.
        if (c.kept)
            waiting.insert(c.ahead);
        int next = 1;
        while (waiting.count(next))
            waiting.erase(next++);
        st.Feed(Data(st.id, st.Expected(), 100));
        EXPECT_EQ(st.s->GetData()->ReorderSize(), (int)waiting.size());
    }
}

// While the remote reports a free window below 6, every new DATA packet asks
// for an acknowledgement at once (type 64); with more room the sender marks
// only some of them.
TEST(UtcpLink, SmallRemoteWindowMarksEveryPacket)
{
    struct Case {
        uint16_t freeWindow;
        bool allMarked;
    };
    const Case cases[] = {{5, true}, {1, true}, {6, false}, {30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("free window " + std::to_string(c.freeWindow));
        Stream st;
        st.Connect(c.freeWindow);
        EXPECT_EQ(st.s->GetData()->m_nRemoteFreeWin, c.freeWindow);
        std::vector<char> payload(20000, 'x');
        ASSERT_EQ(st.s->Send(payload.data(), (int)payload.size()), 20000);
        int marked = 0, plain = 0;
        for (const Sent& p : st.log.Take()) {
            stUTCPHead h = HeadOf(p.d);
            if (h.type == UTCP_DATA_ACKNOW)
                ++marked;
            else if (h.type == UTCP_DATA)
                ++plain;
        }
        EXPECT_GE(marked + plain, 4);
        EXPECT_GE(marked, 1); // the last before the window closes, at least
        if (c.allMarked) {
            EXPECT_EQ(plain, 0);
        } else {
            EXPECT_GT(plain, 0);
        }
    }
}

// A listener whose SYN-ACK was lost takes the connecting side's resent SYN
// up again although its backlog is full (the child is that connection); a
// SYN for another connection beyond the backlog is refused with a FIN; a
// closed listener takes no SYN at all.
TEST(UtcpLink, ListenerAnswersResentSynAtFullBacklogAndIgnoresSynOnceClosed)
{
    LinkLog log;
    CUTCP* l = new CUTCP;
    ASSERT_EQ(l->CreateWithLink(new CaptureLink(&log)), 0);
    ASSERT_EQ(l->Bind(kLocalPort), 0);
    ASSERT_EQ(l->Listen(1), 0);
    sockaddr_in a = Addr("127.11.6.10", 8091), b = Addr("127.11.6.11", 8091);
    auto feed = [&](const sockaddr_in& from, const Bytes& d) {
        l->RudpRecv(from, (const char*)d.data(), (int)d.size(), nullptr);
    };
    Bytes synA = Packet(UTCP_SYN, 0, 50, 777, 0, HandshakeTail(30));
    feed(a, synA);
    auto out = log.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(HeadOf(out[0].d).type, UTCP_SYNACK);
    EXPECT_EQ(HeadOf(out[0].d).word19, 50);
    ASSERT_NE(l->GetClient(777), nullptr);

    feed(a, synA); // its SYN-ACK was lost: the same SYN again
    out = log.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(HeadOf(out[0].d).type, UTCP_SYNACK);
    EXPECT_EQ(HeadOf(out[0].d).connId, 777u);

    feed(b, Packet(UTCP_SYN, 0, 90, 888, 0, HandshakeTail(30)));
    out = log.Take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(HeadOf(out[0].d).type, UTCP_FIN);
    EXPECT_EQ(l->GetClient(888), nullptr);

    l->Close();
    log.Take();
    feed(b, Packet(UTCP_SYN, 0, 91, 889, 0, HandshakeTail(30)));
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(l->GetClient(889), nullptr);
    EXPECT_EQ(l->GetState(), UTCP_ST_REMOTE_CLOSED);
    delete l;
}
