// Ordered stream logic that needs no network: sequence order across the
// wrap, datagram length checks, the acknowledgement bookkeeping, the receive
// bitmap, the window limits and the rate-control law.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CMovingAvg.h"
#include "CQaxBuffer.h"
#include "CUTCPData.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "UTCPWire.h"

using namespace QaxNet;

namespace {

struct SeqCase {
    uint16_t a, b;
    bool atOrAfter;
    int diff;
};

TEST(UtcpSeq, OrderAndDistanceAcrossTheWrap)
{
    const SeqCase cases[] = {
        {0x0003, 0xFFF0, true, 19},        // after the wrap
        {0xFFF0, 0x0003, false, -19},      // before it
        {0x0000, 0xFFFF, true, 1},
        {0xFFFF, 0x0000, false, -1},
        {0x1FFF, 0xF000, true, 0x2FFF},    // widest lifted pair
        {0x2000, 0xF000, false, 0x2000 - 0xF000},
        {0x1000, 0x1000, true, 0},
        {0x1001, 0x1000, true, 1},
        {0x1000, 0x1001, false, -1},
        {0x8000, 0x7FFF, true, 1},
        {0xF000, 0x1FFF, false, -0x2FFF},
        {0xF000, 0xEFFF, true, 1},
    };
    for (const SeqCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " vs " << c.b);
        EXPECT_EQ(UTCPSeqAtOrAfter(c.a, c.b), c.atOrAfter);
        EXPECT_EQ(UTCPSeqDiff(c.a, c.b), c.diff);
    }
}

// A sealed datagram of one type, len bytes long, with the length fields set.
std::vector<unsigned char> Dgram(int type, int len, int payloadField = -1)
{
    std::vector<unsigned char> d((size_t)len, 0);
    stUTCPHead h{};
    h.len = (uint16_t)len;
    h.proto = QAX_PROTO_UTCP;
    h.type = (uint8_t)type;
    h.connId = 0x1234;
    h.seq = 7;
    h.word10 = (uint16_t)(payloadField >= 0 ? payloadField : 0);
    if (len >= UTCP_HEAD_LEN) {
        UTCPPutHead(d.data(), h);
        UTCPSeal(d.data());
    }
    return d;
}

TEST(UtcpWire, EveryTypeIsLengthCheckedBeforeItIsRead)
{
    struct LenCase {
        int type, len, payloadField;
        bool ok;
    };
    const LenCase cases[] = {
        {UTCP_SYN, 26, -1, true},         {UTCP_SYN, 25, -1, false},
        {UTCP_SYNACK, 26, -1, true},      {UTCP_SYNACK, 25, -1, false},
        {UTCP_ACK, 25, -1, true},         {UTCP_ACK, 24, -1, false},
        {UTCP_KEEPALIVE, 25, -1, true},   {UTCP_KEEPALIVE, 24, -1, false},
        {UTCP_RST, 25, -1, true},         {UTCP_RST, 24, -1, false},
        {UTCP_URGACK, 29, -1, true},      {UTCP_URGACK, 28, -1, false},
        {UTCP_FIN, 22, -1, true},         {UTCP_FIN, 21, -1, false},
        {UTCP_DATA, 21 + 100, 100, true}, {UTCP_DATA_ACKNOW, 21 + 1398, 1398, true},
        {UTCP_DATA, 21, 0, true},         // empty payload only advances the numbers
        {UTCP_DATA, 21 + 100, 101, false}, // payload field longer than the datagram
        {UTCP_DATA, 21 + 100, 99, false},  // shorter
        {UTCP_DATA_ACKNOW, 21 + 10, 1501, false},
        {UTCP_DATA, 21 + 1501, 1501, true}, // parses; the connection decides
        {5, 30, -1, false},                // unknown type
        {UTCP_ACK, 20, -1, false},         // shorter than the common header
    };
    for (const LenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " len " << c.len << " field " << c.payloadField);
        std::vector<unsigned char> d = Dgram(c.type, c.len, c.payloadField);
        if (c.len < UTCP_HEAD_LEN) {
            // Only len bytes exist: the parser must refuse without reading on.
            std::vector<unsigned char> exact(d.begin(), d.end());
            stUTCPHead h;
            EXPECT_EQ(UTCPParseHead(exact.data(), (int)exact.size(), h), -1);
            continue;
        }
        stUTCPHead h;
        EXPECT_EQ(UTCPParseHead(d.data(), c.len, h) == 0, c.ok);
    }
    // A length field that differs from the datagram's length is refused.
    std::vector<unsigned char> d = Dgram(UTCP_ACK, 25);
    stUTCPHead h;
    EXPECT_EQ(UTCPParseHead(d.data(), 26, h), -1);
}

TEST(UtcpWire, HeaderFieldsAndChecksumRoundTrip)
{
    unsigned char d[26] = {};
    stUTCPHead h{};
    h.len = 26;
    h.proto = QAX_PROTO_UTCP;
    h.srcPort = 0x1111;
    h.dstPort = 0x2222;
    h.word10 = 5;
    h.type = UTCP_SYNACK;
    h.connId = 0xBEEF;
    h.seq = 0xFFFE;
    h.word19 = 0x0102;
    UTCPPutHead(d, h);
    UTCPSeal(d);
    EXPECT_EQ(QaxGetU16(d), (uint16_t)GetCRC16(d + 2, 19));
    EXPECT_TRUE(UTCPCheckSeal(d, 26));
    EXPECT_TRUE(QaxHeaderChecksumOk(d, 26)); // the peer's own test agrees
    stUTCPHead r;
    ASSERT_EQ(UTCPParseHead(d, 26, r), 0);
    EXPECT_EQ(r.srcPort, 0x1111);
    EXPECT_EQ(r.dstPort, 0x2222);
    EXPECT_EQ(r.word10, 5);
    EXPECT_EQ(r.type, UTCP_SYNACK);
    EXPECT_EQ(r.connId, 0xBEEFu);
    EXPECT_EQ(r.seq, 0xFFFE);
    EXPECT_EQ(r.word19, 0x0102);
    EXPECT_EQ(d[13], 0xEF); // little-endian
    EXPECT_EQ(d[14], 0xBE);
    // The checksum covers bytes 2..20 only.
    d[25] ^= 0xFF;
    EXPECT_TRUE(UTCPCheckSeal(d, 26));
    d[20] ^= 0xFF;
    EXPECT_FALSE(UTCPCheckSeal(d, 26));
}

class UtcpRecord : public testing::Test {
protected:
    CUTCPData rec{nullptr};

    void AddSent(uint16_t seq, int len = 100)
    {
        RudpSendPacket* p = new RudpSendPacket;
        p->data = new unsigned char[(size_t)len]();
        p->len = len;
        p->acked = 0;
        p->lastSend = 0;
        p->resends = 0;
        rec.m_SendTable.Set(seq, p);
    }
    void AddReordered(uint16_t seq)
    {
        RecvPack* r = new RecvPack;
        r->data = new unsigned char[21]();
        r->len = 21;
        rec.m_Reorder.Set(seq, r);
    }
    std::vector<uint16_t> SentKeys()
    {
        std::vector<uint16_t> k;
        for (unsigned i = 0; i < rec.m_SendTable.Size(); ++i)
            k.push_back(rec.m_SendTable.GetKeyAtIndex(i));
        return k;
    }
    void FillSendRing(int n = 5000)
    {
        std::vector<char> b((size_t)n, 'x');
        ASSERT_EQ(rec.m_pSendBuf->Write(n, b.data(), 1), n);
    }
};

TEST_F(UtcpRecord, StartValues)
{
    EXPECT_EQ(rec.m_nWindow, 12);
    EXPECT_EQ(rec.m_nMaxWindow, 30);
    EXPECT_DOUBLE_EQ(rec.m_fBaseTime, 500.0);
    EXPECT_GE(rec.m_nSendGap, 41666);
    EXPECT_LT(rec.m_nSendGap, 41666 + 4166);
    EXPECT_LT(rec.m_nNextSeq, 61439);
    EXPECT_GE(rec.m_nKeepAlive, 4);
    EXPECT_LE(rec.m_nKeepAlive, 6);
    EXPECT_EQ(rec.m_nConnTimeout, 15);
    EXPECT_EQ(rec.m_nSpeedLimit, 500000);
    EXPECT_EQ(rec.m_nSendQuality, 100);
    EXPECT_EQ(rec.m_nRemoteQuality, 100);
    EXPECT_EQ(rec.m_pSendBuf->GetFreeByte(), 45000);
    EXPECT_EQ(rec.m_pRecvBuf->GetFreeByte(), 90000);
}

TEST_F(UtcpRecord, CumulativeAckAcrossTheWrap)
{
    for (uint32_t s = 0xFFF1; s <= 0xFFFF; ++s)
        AddSent((uint16_t)s);
    for (uint16_t s = 0; s <= 3; ++s)
        AddSent(s);
    rec.m_nLastCumAck = 0xFFF0; // acknowledgements so far reached 0xFFF0
    rec.ClearAcked(0xFFF8);
    std::vector<uint16_t> want = {0, 1, 2, 3, 0xFFF9, 0xFFFA, 0xFFFB, 0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF};
    EXPECT_EQ(SentKeys(), want);
    EXPECT_EQ(rec.m_nPktAcked, 8);
    EXPECT_EQ(rec.m_nLastCumAck, 0xFFF8);
    // An older cumulative number changes nothing.
    rec.ClearAcked(0xFFF5);
    EXPECT_EQ(SentKeys(), want);
    // A number past the wrap takes what lies before it on both sides.
    rec.ClearAcked(0x0001);
    want = {2, 3};
    EXPECT_EQ(SentKeys(), want);
    EXPECT_EQ(rec.m_nPktAcked, 8 + 7 + 2);
    EXPECT_EQ(rec.m_pAckedMeter->m_nCurrent.load(), 17u * 100u);
}

TEST_F(UtcpRecord, ReceiveBitmapMarksWhatArrivedAhead)
{
    EXPECT_EQ(rec.MakeRecvBitmap(100), 0u);
    AddReordered(102); // k = 1
    AddReordered(105); // k = 4
    AddReordered(132); // k = 31
    EXPECT_EQ(rec.MakeRecvBitmap(100), (1u << 1) | (1u << 4) | (1u << 31));
    AddReordered(133); // outside: the walk stops there
    AddReordered(101);
    EXPECT_EQ(rec.MakeRecvBitmap(100), (1u << 0) | (1u << 1) | (1u << 4) | (1u << 31));

    // Across the wrap.
    rec.ClearReorderTable();
    AddReordered(0xFFFF); // k = 0 from 0xFFFE
    AddReordered(0x0001); // k = 2
    EXPECT_EQ(rec.MakeRecvBitmap(0xFFFE), (1u << 0) | (1u << 2));
}

TEST_F(UtcpRecord, FreeWindowFollowsTheReorderTable)
{
    EXPECT_EQ(rec.FreeWindow(), 30);
    for (uint16_t s = 10; s < 20; ++s)
        AddReordered(s);
    EXPECT_EQ(rec.FreeWindow(), 20);
    for (uint16_t s = 20; s < 50; ++s)
        AddReordered(s);
    EXPECT_EQ(rec.FreeWindow(), 0); // never below 0
}

TEST_F(UtcpRecord, WindowLimitsForNewData)
{
    rec.m_nRemoteFreeWin = 10;
    // Nothing to send: never.
    EXPECT_FALSE(rec.CanSendNew(0, 1));
    EXPECT_FALSE(rec.CanSendNew(0, 0));
    FillSendRing();
    // Probe: n is 0 or below window - 2, table below max window - 5.
    EXPECT_TRUE(rec.CanSendNew(0, 1));
    EXPECT_TRUE(rec.CanSendNew(9, 1));
    EXPECT_FALSE(rec.CanSendNew(10, 1));
    // Otherwise: n below the window, table below the max window.
    EXPECT_TRUE(rec.CanSendNew(11, 0));
    EXPECT_FALSE(rec.CanSendNew(12, 0));
    for (uint16_t s = 0; s < 25; ++s)
        AddSent(s);
    EXPECT_FALSE(rec.CanSendNew(0, 1)); // 25 is not below 30 - 5
    EXPECT_TRUE(rec.CanSendNew(0, 0));
    for (uint16_t s = 25; s < 30; ++s)
        AddSent(s);
    EXPECT_FALSE(rec.CanSendNew(0, 0));
    rec.ClearSendTable();
    // A closed remote window stops everything.
    rec.m_nRemoteFreeWin = 0;
    EXPECT_FALSE(rec.CanSendNew(0, 1));
    EXPECT_FALSE(rec.CanSendNew(0, 0));
    // A window lowered to 8 at the handshake.
    rec.m_nRemoteFreeWin = 8;
    rec.m_nMaxWindow = 8;
    for (uint16_t s = 0; s < 3; ++s)
        AddSent(s);
    EXPECT_FALSE(rec.CanSendNew(0, 1));
    EXPECT_TRUE(rec.CanSendNew(0, 0));
}

TEST_F(UtcpRecord, LossSlowsTheSender)
{
    // Past a base time of 900 only the window shrinks.
    rec.m_fBaseTime = 950;
    rec.m_nWindow = 12;
    rec.m_nSendGap = 79166;
    rec.IncTimeBetweenSends();
    EXPECT_EQ(rec.m_nWindow, 11);
    EXPECT_EQ(rec.m_nSendGap, 86363);
    EXPECT_DOUBLE_EQ(rec.m_fBaseTime, 950);
    // A wide gap keeps the window.
    rec.IncTimeBetweenSends();
    EXPECT_EQ(rec.m_nWindow, 11);
    EXPECT_EQ(rec.m_nSendGap, 86363);

    // From the start values the base time grows by 6 %.
    rec.m_fBaseTime = 500;
    rec.m_nWindow = 12;
    rec.m_nSendGap = 41666;
    rec.IncTimeBetweenSends();
    EXPECT_DOUBLE_EQ(rec.m_fBaseTime, 530);
    EXPECT_EQ(rec.m_nSendGap, 44166);
    EXPECT_EQ(rec.m_nWindow, 12);

    // A gap that would shrink shrinks the window instead, not below 4.
    rec.m_fBaseTime = 500;
    rec.m_nWindow = 30;
    rec.m_nSendGap = 100000;
    rec.IncTimeBetweenSends();
    EXPECT_EQ(rec.m_nWindow, 5);
    EXPECT_EQ(rec.m_nSendGap, 106000);
    rec.m_fBaseTime = 100;
    rec.m_nWindow = 30;
    rec.m_nSendGap = 1000000;
    rec.IncTimeBetweenSends();
    EXPECT_EQ(rec.m_nWindow, 4);
}

TEST_F(UtcpRecord, SpareCapacitySpeedsTheSenderUp)
{
    // At the base time of 500 the window grows.
    rec.m_nWindow = 12;
    rec.DecTimeBetweenSends();
    EXPECT_EQ(rec.m_nWindow, 13);
    EXPECT_EQ(rec.m_nSendGap, 500000 / 13);
    rec.m_nWindow = 30;
    rec.DecTimeBetweenSends();
    EXPECT_EQ(rec.m_nWindow, 30); // not beyond the maximum window
    EXPECT_EQ(rec.m_nSendGap, 16666);

    // Above 500 with a narrow gap the base time shrinks.
    rec.m_fBaseTime = 600;
    rec.m_nWindow = 12;
    rec.m_nSendGap = 50000;
    rec.DecTimeBetweenSends();
    double base = 600 * (0.99 - 0.01 * 601.0 * 601.0 / 251001);
    EXPECT_DOUBLE_EQ(rec.m_fBaseTime, base);
    EXPECT_EQ(rec.m_nSendGap, (int)(base * 1000 / 12));

    // Above the speed limit nothing changes.
    rec.m_nSpeedLimit = 8000;
    rec.m_pAckedMeter->m_nCurrent = 2000; // 16000 bits per second
    rec.m_pAckedMeter->Next(0);
    int w = rec.m_nWindow, g = rec.m_nSendGap;
    rec.DecTimeBetweenSends();
    EXPECT_EQ(rec.m_nWindow, w);
    EXPECT_EQ(rec.m_nSendGap, g);
}

TEST_F(UtcpRecord, LossAndQualityEveryFourthSecond)
{
    rec.m_nPktSent = 100;
    rec.m_nPktAcked = 80;
    rec.m_nSeconds = 3;
    rec.CalSpeed();
    EXPECT_EQ(rec.m_nLossPercent, 0); // not a fourth second
    rec.m_nSeconds = 4;
    rec.CalSpeed();
    EXPECT_EQ(rec.m_nLossPercent, 20);
    EXPECT_EQ(rec.m_nSendQuality, 80);
    EXPECT_EQ(rec.m_nPktSent, 0);
    EXPECT_EQ(rec.m_nPktAcked, 0);
    rec.m_nPktSent = 100;
    rec.m_nPktAcked = 97;
    rec.m_nSeconds = 8;
    rec.CalSpeed();
    EXPECT_EQ(rec.m_nLossPercent, 3);
    EXPECT_EQ(rec.m_nSendQuality, 100); // above 95 counts as 100
}

TEST_F(UtcpRecord, TrickleRateResetsTheWindow)
{
    rec.m_nSeconds = 1;
    rec.m_nWindow = 25;
    rec.m_pAckedMeter->m_nCurrent = 500; // 4000 bits per second
    rec.m_pAckedMeter->Next(0);
    rec.m_nRttTrend = 1; // no further pacing
    rec.CalSpeed();
    EXPECT_EQ(rec.m_nWindow, 12);
    rec.m_nSendQuality = 80;
    rec.m_nWindow = 25;
    rec.CalSpeed();
    EXPECT_EQ(rec.m_nWindow, 4);
}

TEST_F(UtcpRecord, RoundTripSamplesHaveAFloor)
{
    rec.AddRoundTrip(1000);
    EXPECT_EQ(rec.RoundTrip(), 20000);
    rec.AddRoundTrip(60000);
    EXPECT_EQ(rec.RoundTrip(), 40000);
}

} // namespace
