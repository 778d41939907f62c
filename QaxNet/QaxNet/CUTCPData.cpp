// The connection record of the ordered stream: start values, windows,
// acknowledgement bookkeeping and the rate-control law.
#include <cstdlib>
#include <cstring>

#include "CMovingAvg.h"
#include "CQaxBuffer.h"
#include "CUTCPData.h"
#include "QaxRandom.h"
#include "QaxThread.h"

namespace QaxNet {

// The packet owns its data array, so the array goes first, while the pointer to it can still be
// read. Null is accepted.
void CUTCPData::FreeSendPacket(RudpSendPacket* p)
{
    if (!p)
        return;
    delete[] p->data;
    delete p;
}

void CUTCPData::FreeRecvPack(RecvPack* p)
{
    if (!p)
        return;
    delete[] p->data;
    delete p;
}

CUTCPData::CUTCPData(QaxNetPeer* peer)
    : m_pPeer(peer), m_pOwner(nullptr), m_nLocalPort(0), m_nRemotePort(0), m_pRecvBuf(nullptr), m_pSendBuf(nullptr),
      m_hEvent(0)
{
    // Meters and rings must exist before initData runs: it null-checks the rings but dereferences
    // the meters directly.
    m_pAckedMeter = new CMovingAvg();
    m_pRecvMeter = new CMovingAvg();
    m_pRttMeter = new CMovingAvg();
    m_pRecvBuf = new CQaxBuffer(UTCP_RECV_RING);
    m_pSendBuf = new CQaxBuffer(UTCP_SEND_RING);
    initData();
}

CUTCPData::~CUTCPData()
{
    // The tables hold raw pointers, so their packets have to be freed here.
    ClearSendTable();
    ClearReorderTable();
    delete m_pRecvBuf;
    delete m_pSendBuf;
    delete m_pAckedMeter;
    delete m_pRecvMeter;
    delete m_pRttMeter;
}

// Returns the record to its start values but leaves ports, owner and event handle alone. Both
// locks are held throughout, send before receive, and the clear calls below take them again, so
// the locks must allow re-entry by the same thread.
void CUTCPData::initData()
{
    CQaxAutoLock sl(m_SendLock);
    CQaxAutoLock rl(m_RecvLock);
    time_t now = time(nullptr);
    m_pReplySocket = nullptr;
    memset(&m_RemoteAddr, 0, sizeof(m_RemoteAddr));
    m_nConnId = 0;
    m_nState = UTCP_ST_CREATED;
    m_bListenData = 0;
    m_bConnectedByAck = 0;
    m_nLastError = 0;
    m_nNextSeq = (uint16_t)(QaxRand() % 61439);
    m_nExpectSeq = 0;
    m_nLastInOrder = 0;
    m_nKeepAlive = QaxRand() % 3 + 4;
    m_nConnTimeout = 15;
    m_tConnDeadline = 0;
    m_tTimeWait = 0;
    m_tLastRecv = now;
    m_tLastAck = now;
    m_tLastSend = now;
    if (m_pRecvBuf)
        m_pRecvBuf->Clear();
    if (m_pSendBuf)
        m_pSendBuf->Clear();
    ClearSendTable();
    ClearReorderTable();
    m_nBytesSent = m_nBytesRecv = m_nBytesRead = m_nDataBytes = m_nDupBytes = 0;
    m_nSeconds = 0;
    m_nLastReadEvent = 0;
    m_nSynAckTime = 0;

    m_nWindow = 12;
    m_nMaxWindow = 30;
    m_fBaseTime = 500.0;
    // A 500 ms base over 12 packets gives 41,666 us between sends; the random part adds up to
    // 4,165 us, so connections don't all start with the same gap.
    int gap = (int)(500000 / 12);
    m_nSendGap = gap + rand() % (gap / 10);
    m_nSendClock = GetTimeUS();
    m_nLastMarkedSend = 0;
    m_nLastMarkedSeq = 0;
    m_nSpeedLimit = 500000;
    m_nRemoteFreeWin = 0;
    m_nLastCumAck = 0;
    m_nPktSent = 0;
    m_nPktAcked = 0;
    m_nLossPercent = 0;
    m_nSendQuality = 100;
    m_nRemoteQuality = 100;
    for (CMovingAvg* m : {m_pAckedMeter, m_pRecvMeter, m_pRttMeter}) {
        m->SetSize(10);
        m->m_nCurrent = 0;
    }
    m_nRttTrend = 0;
}

void CUTCPData::ClearSendTable()
{
    CQaxAutoLock l(m_SendLock);
    for (unsigned i = 0; i < m_SendTable.Size(); ++i)
        FreeSendPacket(m_SendTable[i]);
    m_SendTable.Clear();
}

void CUTCPData::ClearReorderTable()
{
    CQaxAutoLock l(m_RecvLock);
    for (unsigned i = 0; i < m_Reorder.Size(); ++i)
        FreeRecvPack(m_Reorder[i]);
    m_Reorder.Clear();
}

int CUTCPData::SendTableSize()
{
    CQaxAutoLock l(m_SendLock);
    return (int)m_SendTable.Size();
}

int CUTCPData::ReorderSize()
{
    CQaxAutoLock l(m_RecvLock);
    return (int)m_Reorder.Size();
}

int CUTCPData::SendRingBytes()
{
    return m_pSendBuf ? m_pSendBuf->GetBufedByte() : 0;
}

// Packets waiting out of order use up the window. The cast to signed lets an overfull table go
// negative and be clamped to 0 instead of wrapping to a huge value.
int CUTCPData::FreeWindow()
{
    int w = (int)m_nMaxWindow - ReorderSize();
    return w < 0 ? 0 : w;
}

int CUTCPData::RoundTrip()
{
    return (int)m_pRttMeter->GetAvg();
}

// ClearAcked feeds the meter bytes; times eight gives bits, the unit of the speed limit.
int CUTCPData::AckedRate()
{
    return (int)(m_pAckedMeter->GetAvg() * 8);
}

void CUTCPData::AddRoundTrip(uint64_t us)
{
    // Samples under 20 ms count as 20 ms, so very short round trips don't register as changes in
    // the trend CalSpeed reads.
    if (us < 20000)
        us = 20000;
    m_pRttMeter->m_nCurrent = us;
    m_nRttTrend = m_pRttMeter->Next(1);
}

bool CUTCPData::CanSendNew(int n, int probe)
{
    CQaxAutoLock l(m_SendLock);
    if (SendRingBytes() <= 0 || m_nRemoteFreeWin <= 0)
        return false;
    int inTable = (int)m_SendTable.Size();
    // Probes leave headroom for ordinary sends: with window 12 and maximum 30 they need n below 10
    // (or 0) and fewer than 25 packets in the table, against 12 and 30 otherwise.
    if (probe)
        return (n == 0 || n < m_nWindow - 2) && inTable < (int)m_nMaxWindow - 5;
    return n < m_nWindow && inTable < (int)m_nMaxWindow;
}

void CUTCPData::IncTimeBetweenSends()
{
    CQaxAutoLock l(m_SendLock);
    if (m_fBaseTime > 900) {
        if (m_nWindow > 4 && m_nSendGap < 80000)
            m_nWindow--;
        m_nSendGap = (int)(m_fBaseTime * 1000 / m_nWindow);
        return;
    }
    // Growth shrinks as the base rises: about 6% at 500 ms (500 to 530), about 1.5% near 900.
    double base = m_fBaseTime * (1.08 - 0.02 * (m_fBaseTime + 1) * (m_fBaseTime + 1) / 251001);
    int gap = (int)(base * 1000 / m_nWindow);
    if (gap <= m_nSendGap) {
        // Slowing down must not shorten the gap, so the window gives way, down to 4. At base 530
        // and window 12 the gap is 44,166 us; if it was 45,000, window 11 makes it 48,181.
        while (m_nWindow > 4 && gap < m_nSendGap) {
            m_nWindow--;
            gap = (int)(base * 1000 / m_nWindow);
        }
    }
    m_fBaseTime = base;
    m_nSendGap = gap;
}

void CUTCPData::DecTimeBetweenSends()
{
    CQaxAutoLock l(m_SendLock);
    if ((int64_t)m_pAckedMeter->GetAvg() * 8 > m_nSpeedLimit)
        return;
    if (m_nSendGap <= 50000 && m_fBaseTime > 500) {
        double base = m_fBaseTime * (0.99 - 0.01 * (m_fBaseTime + 1) * (m_fBaseTime + 1) / 251001);
        int gap = (int)(base * 1000 / m_nWindow);
        // The lower base goes with a window wide enough that the gap does not grow, unless the
        // maximum is reached first.
        while (gap > m_nSendGap && m_nWindow < m_nMaxWindow) {
            m_nWindow++;
            gap = (int)(base * 1000 / m_nWindow);
        }
        m_fBaseTime = base;
        m_nSendGap = gap;
        return;
    }
    if (m_nWindow < m_nMaxWindow)
        m_nWindow++;
    m_nSendGap = (int)(m_fBaseTime * 1000 / m_nWindow);
}

void CUTCPData::CalSpeed()
{
    CQaxAutoLock l(m_SendLock);
    // Loss is taken over four-second spans: 200 sent and 196 acknowledged is 2% loss, quality 98,
    // rounded up to 100. The counters then restart.
    if (m_nSeconds % 4 == 0 && m_nPktSent > 0) {
        m_nLossPercent = (m_nPktSent - m_nPktAcked) * 100 / m_nPktSent;
        m_nSendQuality = (uint16_t)(100 - m_nLossPercent);
        if (m_nSendQuality > 95)
            m_nSendQuality = 100;
        m_nPktSent = 0;
        m_nPktAcked = 0;
    }
    int64_t rate = (int64_t)m_pAckedMeter->GetAvg() * 8;
    if (rate > 0 && rate <= 5000)
        m_nWindow = (RoundTrip() <= 200000 && m_nSendQuality > 90) ? 12 : 4;
    // With a limit of 500,000, rates under 437,500 speed up and rates over 533,333 slow down, the
    // latter only on a flat trend. The band between prevents constant swinging.
    if (m_nRttTrend < 1) {
        if (rate < (int64_t)m_nSpeedLimit * 7 / 8)
            DecTimeBetweenSends();
        else if (m_nRttTrend == 0 && rate > (int64_t)m_nSpeedLimit * 16 / 15)
            IncTimeBetweenSends();
    }
}

void CUTCPData::ClearAcked(uint16_t n)
{
    CQaxAutoLock l(m_SendLock);
    // An acknowledgement older than the last one is dropped; a repeat of the same number still
    // passes.
    if (!UTCPSeqAtOrAfter(n, m_nLastCumAck))
        return;
    m_nLastCumAck = n;
    // Every packet at or before n goes, whichever side of the wrap it sorts on.
    for (unsigned i = 0; i < m_SendTable.Size();) {
        uint16_t key = m_SendTable.GetKeyAtIndex(i);
        if (!UTCPSeqAtOrAfter(n, key)) {
            ++i;
            continue;
        }
        RudpSendPacket* p = m_SendTable[i];
        if (!p->acked)
            m_nPktAcked++;
        m_pAckedMeter->m_nCurrent += (uint64_t)p->len;
        // Removal moves the next entry into slot i, so i stays put.
        m_SendTable.RemoveAtIndex(i);
        FreeSendPacket(p);
    }
}

uint32_t CUTCPData::MakeRecvBitmap(uint16_t last)
{
    CQaxAutoLock l(m_RecvLock);
    uint32_t bits = 0;
    unsigned n = m_Reorder.Size();
    if (n > 33)
        n = 33;
    for (unsigned i = 0; i < n; ++i) {
        // Bit 0 stands for last + 1. With last 100, packets 102 and 105 set bits 1 and 4, giving
        // 0x12. The 16-bit cast keeps this right across the wrap: last 65535 and key 1 give bit 1.
        uint16_t k = (uint16_t)(m_Reorder.GetKeyAtIndex(i) - last - 1);
        if (k >= 32)
            break;
        bits |= 1u << k;
    }
    return bits;
}

} // namespace QaxNet
