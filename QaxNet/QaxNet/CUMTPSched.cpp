// Piece exchange scheduling: per-connection windows and spacing, request
// batches, map exchange with ordinary peers, and the once-a-second upkeep.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CUMTP.h"
#include "QaxThread.h"
#include "UMTPPacket.h"

namespace QaxNet {

namespace {

const int kBatchSpan = 1100000;       // most spacing one batch may span, us
const uint64_t kBatchMax = 1200000;   // latest batch deadline ahead, us
const uint64_t kBatchMaxLv0 = 1000000;

// Gives the piece count for one batch: the window, cut so that the spacing fits kBatchSpan. With
// an interval of 100000 us and a window of 20 the span would be 2000000, so n becomes 11. An
// interval above the span yields 0, which each caller has to handle.
int BatchSize(CUMTPConnUser* u, int* pInterval)
{
    int interval = u->GetInterval();
    int n = u->m_nWindow;
    if (interval > 0 && (int64_t)interval * n > kBatchSpan)
        n = kBatchSpan / interval;
    *pInterval = interval;
    return n;
}

} // namespace

// ---- CUMTPConnUser ----

CUMTPConnUser::CUMTPConnUser()
    : m_cFlag(0), m_nKind(0), m_nLocalID(0), m_nRemoteID(0), m_nRemotePort(0), m_nState(0), m_tDeadline(0),
      m_tLife(0), m_tConnect(0), m_nRecvPice(0), m_nAskPice(0), m_nSendPice(0), m_nRecvNotConn(0), m_tLastReq(0),
      m_nWindow(1), m_nMaxWindow(20), m_nRatio(100), m_fFactor(7.0), m_nRTT(7000), m_nTrend(0), m_nAsked(0),
      m_nReceived(0), m_tBatchDeadline(GetTimeUS()), m_nBatchStart(0), m_pMap(nullptr), m_nMapLen(0), m_tMapReq(0)
{
    memset(&m_addr, 0, sizeof(m_addr));
    m_RTTAvg.SetSize(10);
    m_SndBytes.SetSize(3);
    m_RcvBytes.SetSize(3);
}

CUMTPConnUser::~CUMTPConnUser()
{
    ClearUserBitmap();
}

// Feeds one round-trip sample into the average and then adjusts the pace. A sendTime of 0 means
// the piece had no recorded time, and the last request stands in for it.
void CUMTPConnUser::CalaTTL(uint64_t sendTime)
{
    uint64_t now = GetTimeUS();
    uint64_t from = sendTime ? sendTime : m_tLastReq;
    // The difference is signed because AddMidPiceToList stores times that lie ahead of the
    // request. A piece arriving before its planned time gives a negative value, which the lower
    // bound lifts to 10 ms.
    int64_t s = (int64_t)now - (int64_t)from;
    if (s < 10000)
        s = 10000;
    if (s > 1500000)
        s = 1500000;
    m_RTTAvg.m_nCurrent += (uint64_t)s;
    m_nTrend = m_RTTAvg.Next(1);
    m_nRTT = (int)m_RTTAvg.GetAvg();
    CalaSNDTime();
    m_tLife = time(nullptr);
}

// Tunes the pace from m_nTrend and m_nRatio. With a trend below 1 it first widens the window, and
// only when the window is large enough does it shorten the spacing. With a trend of 1 or more it
// lengthens the spacing, but only for a window of at least half the maximum and a round trip above
// 30 ms.
void CUMTPConnUser::CalaSNDTime()
{
    double c, b;
    if (m_nTrend < 1 && m_nRatio < 100) {
        if (m_nTrend == 0)
            return;
        if (m_nWindow < m_nMaxWindow) {
            IncWindow();
            return;
        }
        c = 0.99;
        b = -0.01;
    } else if (m_nTrend < 1) {
        if (m_nWindow < 6) {
            IncWindow();
            return;
        }
        c = 0.99;
        b = -0.01;
    } else {
        if (m_nWindow < m_nMaxWindow / 2 || m_nRTT <= 30000)
            return;
        c = 1.08;
        b = -0.02;
    }
    double f = m_fFactor;
    // Starting at 7 with c = 0.99, one step gives about 6.93, so the interval drops from 6300 to
    // 6236 us. The squared term brakes growth: with c = 1.08 and b = -0.02 the multiplier reaches
    // exactly 1 at f = 1001, so the spacing levels off near 0.9 s.
    m_fFactor = f * ((f + 1) * (f + 1) * b / 251001.0 + c);
}

// Grows in shrinking steps, and not at all while the ratio is 80 or less. From 1 with a maximum of
// 20 the window goes 1, 5, 9, 12, 13 and then up by one.
void CUMTPConnUser::IncWindow()
{
    if (m_nRatio <= 80)
        return;
    if (m_nWindow < 8)
        m_nWindow += 4;
    else if (m_nWindow < m_nMaxWindow / 2)
        m_nWindow += 3;
    else
        m_nWindow += 1;
    if (m_nWindow > m_nMaxWindow)
        m_nWindow = m_nMaxWindow;
}

// Shrinks by 2 below a ratio of 60 and by 1 below 80; from 80 up the window stays. It never falls
// under 1, so a poor connection is still asked for something.
void CUMTPConnUser::DecWindow()
{
    if (m_nRatio < 60)
        m_nWindow -= 2;
    else if (m_nRatio < 80)
        m_nWindow -= 1;
    if (m_nWindow < 1)
        m_nWindow = 1;
}

// Ratios from 71 to 89 leave the window as it is, a dead band that keeps it from swinging on small
// losses.
void CUMTPConnUser::CalaGetWindow()
{
    if (m_nRatio >= 90) {
        if (m_nTrend < 1)
            IncWindow();
        else
            DecWindow();
    } else if (m_nRatio < 71) {
        DecWindow();
    }
}

// Sets the ratio of pieces received to pieces asked, in percent. A positive count is the running
// total stored with a batch's end piece, and the counters run on. Zero settles the whole period:
// 15 received of 20 asked gives 75, then the tables and counters start afresh. With nothing asked
// the ratio counts as 100.
void CUMTPConnUser::CalaRecvQoS(int count)
{
    if (m_nAsked == 0) {
        m_nRatio = 100;
    } else if (count > 0) {
        m_nRatio = (int)((int64_t)m_nReceived * 100 / count);
    } else if (count == 0) {
        CQaxAutoLock lk(m_Lock);
        m_EndPice.Clear();
        m_SendTime.Clear();
        m_nRatio = (int)((int64_t)m_nReceived * 100 / m_nAsked);
    }
    if (count == 0) {
        m_nReceived = 0;
        m_nAsked = 0;
    }
}

// Here count is the running total m_nAsked, not the size of this batch, so it can be compared with
// m_nReceived when the end piece arrives.
void CUMTPConnUser::AddEndPiceToList(int start, int last, int count, uint64_t time)
{
    CQaxAutoLock lk(m_Lock);
    m_EndPice.Set(last, count);
    m_SendTime.Set(start, time);
}

void CUMTPConnUser::AddMidPiceToList(int piece, uint64_t time)
{
    CQaxAutoLock lk(m_Lock);
    m_SendTime.Set(piece, time);
}

// Returns -1 when the piece closed no batch; AfterPice then stops.
int CUMTPConnUser::GetCountOfEndPice(int piece)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_EndPice.Has(piece))
        return -1;
    return m_EndPice.Pop(piece);
}

uint64_t CUMTPConnUser::GetFirstPiceSendTime(int piece)
{
    CQaxAutoLock lk(m_Lock);
    if (!m_SendTime.Has(piece))
        return 0;
    return m_SendTime.Pop(piece);
}

// Takes ownership of map, which must come from new[], and frees the one held before. The lock
// keeps GetDataFromRealMap from reading a map that is being replaced.
void CUMTPConnUser::SetUserBitmap(unsigned char* map, int len)
{
    CQaxAutoLock lk(m_MapLock);
    delete[] m_pMap;
    m_pMap = map;
    m_nMapLen = map ? len : 0;
}

void CUMTPConnUser::ClearUserBitmap()
{
    SetUserBitmap(nullptr, 0);
}

void CUMTPConnUser::OnSecond()
{
    m_SndBytes.Next(0);
    m_RcvBytes.Next(0);
}

// ---- CUMTP scheduling ----

static void Bookkeeping(CUMTPConnUser* u, int start, int last, int n, const int* list, int interval, uint64_t batch,
                        uint64_t now, uint64_t& nextRebuild, int& missInWin)
{
    u->m_nAsked += n;
    u->m_nAskPice += n;
    // The deadline only moves forward, so a short batch cannot cut off a longer one still under
    // way.
    if (now + batch > u->m_tBatchDeadline)
        u->m_tBatchDeadline = now + batch;
    // Holding the rebuild back until the latest deadline keeps pieces already asked for out of a
    // fresh request map while they may still arrive.
    if (u->m_tBatchDeadline > nextRebuild)
        nextRebuild = u->m_tBatchDeadline;
    missInWin -= n;
    u->m_tLastReq = now;
    u->m_nBatchStart = start;
    // If 20 pieces are still unsettled and 10 more are asked, the end piece is stored with 30.
    u->AddEndPiceToList(start, last, u->m_nAsked, now);
    // Every second piece gets its planned time, to serve as a round-trip sample. At an interval of
    // 6300 us, list[4] is expected to leave 25200 us after now.
    for (int i = 2; i <= n - 1; i += 2)
        u->AddMidPiceToList(list[i], now + (uint64_t)i * (uint64_t)interval);
}

// Returns 0 when there is nothing left to ask for, which ends the caller's loop, and 1 when the
// next connection should be tried. The periodic pass waits for the batch deadline; AfterPice calls
// with 0 because it has already settled the ratio and window.
int CUMTP::SendReqDataToUser(CUMTPConnUser* u, int periodic)
{
    uint64_t now = GetTimeUS();
    if (periodic) {
        if (now < u->m_tBatchDeadline)
            return 1;
        // Settling comes before BatchSize, since it sets the window that the new batch is cut
        // from.
        u->CalaRecvQoS(0);
        u->CalaGetWindow();
    }
    if (m_nMissInWin < 1)
        return 0;
    if (u->m_nState != UMTP_CONN_CONNECTED)
        return 1;
    int kind = u->m_nKind;
    // A connection that delivered nothing is closed once the missing pieces would fit in its
    // window, so the last pieces are not spent on it.
    if (u->m_nRatio == 0 && m_nMissInWin <= u->m_nWindow && (kind == 1 || kind == 4)) {
        CloseUser(u, 2);
        return 1;
    }
    bool random = (kind == 1 || kind == 3 || kind == 4) && m_nMissInWin > m_Buf.GetBufMapSize() / 5 &&
                  m_nGetLevel == 1;
    int interval = 0;
    int n = BatchSize(u, &interval);
    if (n < 1)
        n = 1;
    std::vector<int> list((size_t)n);
    int start = 0, last = 0, count = n, bytes = 0;
    unsigned char* win = m_Buf.GetBitMapWindow(start, last, count, bytes, random ? 1 : 0, list.data());
    if (!win) {
        if (m_nMissInWin < 1 || !random)
            return 0;
        // start and count are filled in by the call, so they are reset before the second try,
        // which asks for pieces in order instead of at random.
        start = 0;
        count = n;
        win = m_Buf.GetBitMapWindow(start, last, count, bytes, 0, list.data());
        if (!win)
            return 0;
    }
    // The time allowed is one round trip, at least 20 ms, plus the spacing of all pieces. With an
    // RTT of 7000 us and 10 pieces at 6300 us that is 83000 us.
    uint64_t batch = (uint64_t)(u->m_nRTT > 20000 ? u->m_nRTT : 20000) + (uint64_t)count * (uint64_t)interval;
    uint64_t cap = m_nGetLevel == 0 ? kBatchMaxLv0 : kBatchMax;
    if (batch > cap)
        batch = cap;
    Bookkeeping(u, start, last, count, list.data(), interval, batch, now, m_tNextMapRebuild, m_nMissInWin);
    uint32_t sendInterval = (count == 1 && m_nGetLevel == 0) ? 0 : (uint32_t)interval;
    SendGetDataMap(u, win, start, bytes, sendInterval);
    return 1;
}

// Asks an ordinary peer for pieces picked against the map it sent. Returns 0 when no batch came of
// it, and the callers then consider requesting a new map.
int CUMTP::GetDataFromRealMap(CUMTPConnUser* u)
{
    int interval = 0;
    int n = BatchSize(u, &interval);
    std::vector<int> list((size_t)(n > 0 ? n : 1));
    int start = 0, last = 0, count = n, bytes = 0;
    unsigned char* win = nullptr;
    {
        CQaxAutoLock lk(u->m_MapLock);
        if (u->m_pMap && n > 0)
            win = m_Buf.GetBitMapWindow2(u->m_pMap, u->m_nMapLen, start, last, count, bytes, list.data());
    }
    // The map is used up, absent, or the batch size was 0, so it is dropped. This stands outside
    // the lock's scope because ClearUserBitmap takes the same lock.
    if (!win) {
        u->ClearUserBitmap();
        return 0;
    }
    uint64_t now = GetTimeUS();
    uint64_t batch = (uint64_t)(u->m_nRTT > 10000 ? u->m_nRTT : 10000) + (uint64_t)count * (uint64_t)interval;
    uint64_t cap = m_nGetLevel == 0 ? kBatchMaxLv0 : kBatchMax;
    if (batch > cap)
        batch = cap;
    Bookkeeping(u, start, last, count, list.data(), interval, batch, now, m_tNextMapRebuild, m_nMissInWin);
    SendGetDataMap(u, win, start, bytes, (uint32_t)interval);
    return 1;
}

// Takes ownership of bitmap and frees it right after compression, before any return.
void CUMTP::SendGetDataMap(CUMTPConnUser* u, unsigned char* bitmap, int start, int bytes, uint32_t interval)
{
    unsigned char coded[UMTP_MAP_ARRAY];
    int c = m_Rle.Compress(bitmap, bytes, coded, UMTP_MAP_ARRAY);
    delete[] bitmap;
    if (c <= 0)
        return;
    unsigned char pkt[UMTP_DGRAM_MAX];
    int len = UMTPBuildGetDataMap(pkt, u->m_nRemotePort, u->m_nLocalID, u->m_nRemoteID, m_nTransferID, interval,
                                  coded, c, (uint32_t)start);
    if (len > 0)
        Send(pkt, len, u->m_addr);
}

// Runs for each piece received, but goes past the counter only for the end piece of a batch. That
// lets the next batch follow at once; if the end piece is lost, SendReqData takes over after the
// deadline.
void CUMTP::AfterPice(CUMTPConnUser* u, int piece)
{
    u->m_nReceived++;
    int count = u->GetCountOfEndPice(piece);
    if (count < 0)
        return;
    u->CalaRecvQoS(count);
    u->CalaGetWindow();
    if (u->m_nState != UMTP_CONN_CONNECTED)
        return;
    if (u->m_nKind == 0) {
        if (GetDataFromRealMap(u))
            return;
        uint64_t now = GetTimeUS();
        uint64_t e = now - u->m_tMapReq;
        // A new map is requested only when the batch is over or fully received, and no sooner than
        // 200 ms and two round trips after the last request. An RTT of 150000 us makes that 300
        // ms.
        if ((now >= u->m_tBatchDeadline || u->m_nReceived >= count) && e >= 200000 &&
            e >= 2 * (uint64_t)u->m_nRTT && m_nKind == 0 && (m_Users[1].Size() < 20 || m_nGetLevel == 1)) {
            SendShort(u, UMTP_GETDESTMAP);
            u->m_tMapReq = now;
        }
    } else {
        SendReqDataToUser(u, 0);
    }
}

// One request pass over the tables, in the order 3, 1, 0, 2, with table 3 served only at get level
// 0. force lifts only the need for a counted connection. A 0 from SendReqDataToUser ends just the
// loop of that table.
void CUMTP::SendReqData(int force)
{
    int st = m_nState;
    if (st != UMTP_ST_BOUND && st != UMTP_ST_MD5)
        return;
    if (IsOK())
        return;
    if (m_nConnCount < 1 && !force)
        return;
    CQaxAutoLock lk(m_UserLock);
    uint64_t now = GetTimeUS();
    // Between rebuilds m_nMissInWin is counted down by each batch, so it tells how many pieces
    // nobody has been asked for yet.
    if (now >= m_tNextMapRebuild)
        m_nMissInWin = m_Buf.MakeTempReqMap(m_nGetLevel);
    if (m_nGetLevel == 0) {
        for (unsigned i = 0; i < m_Users[3].Size(); i++) {
            CUMTPConnUser* u = m_Users[3][i];
            if (u->m_nState != UMTP_CONN_CONNECTED)
                continue;
            if (SendReqDataToUser(u, 1) == 0)
                break;
        }
    }
    unsigned n1 = m_Users[1].Size();
    if (n1) {
        // A random start keeps the same peers from being served first each time. The size is read
        // again at each step, so the index stays in range should the table shrink.
        unsigned first = (unsigned)rand() % n1;
        for (unsigned k = 0; k < n1 && k < m_Users[1].Size(); k++) {
            CUMTPConnUser* u = m_Users[1][(first + k) % m_Users[1].Size()];
            if (SendReqDataToUser(u, 1) == 0)
                break;
        }
    }
    unsigned n0 = m_Users[0].Size();
    if (n0) {
        unsigned first = (unsigned)rand() % n0;
        for (unsigned k = 0; k < n0 && k < m_Users[0].Size(); k++) {
            CUMTPConnUser* u = m_Users[0][(first + k) % m_Users[0].Size()];
            uint64_t e = now - u->m_tMapReq;
            // Even when no new map is due, a peer that has delivered all it was asked for may get
            // another batch from the map already held.
            bool due = e >= 100000 && e >= 2 * (uint64_t)u->m_nRTT;
            if (!due && !(u->m_nAsked > 0 && u->m_nReceived >= u->m_nAsked))
                continue;
            if (u->m_nState != UMTP_CONN_CONNECTED || now < u->m_tBatchDeadline)
                continue;
            if (GetDataFromRealMap(u))
                continue;
            if (n1 < 20 || m_nGetLevel == 1) {
                u->m_tMapReq = now;
                if (due)
                    SendShort(u, UMTP_GETDESTMAP);
            }
        }
    }
    // Kind 3 sources are asked only while ordinary and complete peers together delivered less than
    // this in the last tick's figures.
    if (m_nPeerRcvRate < 300000) {
        for (unsigned i = 0; i < m_Users[2].Size(); i++)
            if (SendReqDataToUser(m_Users[2][i], 1) == 0)
                break;
    }
}

// ---- the one-second tick ----

void CUMTP::UserTick(CUMTPConnUser* u, time_t now)
{
    // Called with m_UserLock held. It only marks a connection dead; RemoveDeadUsers deletes it on
    // a later tick, so the loops in OnSecond can go on using u.
    u->OnSecond();
    switch (u->m_nState) {
    case UMTP_CONN_CONNECTING:
        if (now > u->m_tDeadline) {
            // An override of OnConnect reached from here runs under the user lock.
            OnConnect(2);
            u->m_nState = UMTP_CONN_DEAD;
        }
        break;
    case UMTP_CONN_CONNECTED:
        if (now - u->m_tLife > 62) {
            u->m_nState = UMTP_CONN_DEAD;
            break;
        }
        // Setting m_tLastReq spaces the keep-alives just over 7 s apart while the remote stays
        // silent, until the 62 s limit ends the connection.
        if (now - u->m_tLife > 10 && GetTimeUS() - u->m_tLastReq > 7000000) {
            SendShort(u, UMTP_KEEPALIVE);
            u->m_tLastReq = GetTimeUS();
        }
        break;
    case UMTP_CONN_CLOSING:
        if (now > u->m_tDeadline)
            u->m_nState = UMTP_CONN_DEAD;
        break;
    default:
        break;
    }
}

void CUMTP::RemoveDeadUsers(int table)
{
    UserMap& t = m_Users[table];
    for (unsigned i = 0; i < t.Size();) {
        CUMTPConnUser* u = t[i];
        if (!u) {
            t.RemoveAtIndex(i);
            continue;
        }
        if (u->m_nState == UMTP_CONN_DEAD) {
            // The index stays put after a removal, because the next entry moves into this slot.
            RemoveUser(u->m_nLocalID, true);
            continue;
        }
        i++;
    }
}

void CUMTP::OnSecond()
{
    // Nothing runs before the socket has an id, nor after it has reported itself finished.
    if (!m_pLink || m_nSocketID < 0 || m_bFinished)
        return;
    m_SndAvg.Next(0);
    m_RcvAvg.Next(0);
    time_t now = time(nullptr);
    uint64_t nowMs = GetTimeMS();
    int conn = 0, srcConn = 0;
    uint64_t peerSnd = 0, peerRcv = 0, srcSnd = 0, srcRcv = 0;
    {
        CQaxAutoLock lk(m_UserLock);
        // Serving pieces adds to it on the receive thread under this lock.
        m_nWanBytes = 0;
        for (int k = 0; k < 4; k++)
            RemoveDeadUsers(k);

        // Table 0: ordinary peers, with eviction of the slowest wide-area ones.
        QaxDS::Map<uint64_t, CUMTPConnUser*> cand;
        // Eviction starts only 2 s after the first connection, and below it spares peers connected
        // for 3 s or less and those on the LAN.
        bool evict = m_nConnCount > m_nMaxConn && m_bFirstConnect && nowMs - m_tFirstConnect > 2000;
        uint64_t seq = 0;
        for (unsigned i = 0; i < m_Users[0].Size(); i++) {
            CUMTPConnUser* u = m_Users[0][i];
            uint32_t ip = u->m_addr.sin_addr.s_addr;
            bool lan = IsLAN(ip);
            if (u->m_nState == UMTP_CONN_CONNECTED) {
                conn++;
                if (evict && now - u->m_tConnect > 3 && !lan) {
                    // While m_nKind is 0 a peer is ranked by what it delivers, otherwise by the
                    // pieces sent to it. A key of 5 with seq 3 is stored as 327683.
                    uint64_t key = m_nKind == 0 ? u->m_RcvBytes.GetAvg() : (uint64_t)u->m_nSendPice;
                    // Ties keep their order: the low bits make keys unique.
                    cand.Set((key << 16) | (seq++ & 0xFFFF), u);
                }
            }
            if (!lan) {
                peerSnd += u->m_SndBytes.GetAvg();
                peerRcv += u->m_RcvBytes.GetAvg();
            }
            UserTick(u, now);
        }
        unsigned nc = cand.Size();
        if (nc > 10) {
            // With 20 candidates keep is 18 and two are closed. With 11 it is 9, but the floor of
            // 10 stops the loop after one.
            unsigned keep = nc * 9 / 10;
            unsigned remain = nc;
            for (unsigned i = 0; i < nc && remain > keep && remain > 10; i++) {
                CUMTPConnUser* u = cand[i];
                // UserTick ran after the peer was listed and may have marked it dead.
                if (u->m_nState != UMTP_CONN_CONNECTED)
                    continue;
                CloseUser(u, 2);
                conn--;
                remain--;
            }
        }

        // Table 1: complete peers.
        for (unsigned i = 0; i < m_Users[1].Size(); i++) {
            CUMTPConnUser* u = m_Users[1][i];
            if (u->m_nState == UMTP_CONN_CONNECTED)
                conn++;
            UserTick(u, now);
            if (!IsPrivate(u->m_addr.sin_addr.s_addr)) {
                peerSnd += u->m_SndBytes.GetAvg();
                peerRcv += u->m_RcvBytes.GetAvg();
            }
        }

        // Table 2: sources of kind 3.
        for (unsigned i = 0; i < m_Users[2].Size(); i++) {
            CUMTPConnUser* u = m_Users[2][i];
            UserTick(u, now);
            srcSnd += u->m_SndBytes.GetAvg();
            srcRcv += u->m_RcvBytes.GetAvg();
            if (u->m_nState != UMTP_CONN_CONNECTED)
                continue;
            conn++;
            srcConn++;
            // The peer rate is still the one from the previous tick, as the new sums are stored
            // only after all tables are done.
            if (m_nPeerRcvRate > 500000 && m_Users[1].Size() > 10 && m_nConnCount > 10)
                CloseUser(u, 3);
        }

        // Table 3: sources of kind 4.
        for (unsigned i = 0; i < m_Users[3].Size(); i++) {
            CUMTPConnUser* u = m_Users[3][i];
            UserTick(u, now);
            if (u->m_nState == UMTP_CONN_CONNECTED) {
                conn++;
                srcConn++;
                // srcRcv already holds this tick's sum for table 2 and for the entries of table 3
                // passed so far, so later entries meet a higher total.
                if (m_nPeerRcvRate + srcRcv > 350000 && m_nConnCount > 20 && m_Users[1].Size() > 15)
                    CloseUser(u, 3);
            }
            srcSnd += u->m_SndBytes.GetAvg();
            srcRcv += u->m_RcvBytes.GetAvg();
        }
        // Request passes on the receive thread read these under the lock.
        m_nConnCount = conn;
        m_nSrcCount = srcConn;
        m_nPeerSndRate = peerSnd;
        m_nPeerRcvRate = peerRcv;
        m_nSrcSndRate = srcSnd;
        m_nSrcRcvRate = srcRcv;
    }

    // These run after the lock's scope has ended, as SendReqData takes the user lock itself.
    ServePending();
    if (m_nKind == 0)
        SendReqData(0);

    if (m_nState == UMTP_ST_CLOSING) {
        CQaxAutoLock lk(m_UserLock);
        bool empty = true;
        for (auto& t : m_Users)
            if (t.Size())
                empty = false;
        // Closing waits for the connections to go, but no longer than the close deadline.
        if (empty || now > m_tCloseDeadline)
            m_nState = UMTP_ST_RELEASE;
    }
    if (m_nState == UMTP_ST_RELEASE && !m_bFinished) {
        // The flag is set first so no later tick reports again. OnClose comes before Finished,
        // which gives up the id and asks the peer to delete this object, so nothing may follow it.
        m_bFinished = true;
        OnClose(0);
        m_pLink->Finished(this, m_nSocketID, m_nPort);
    }
}

} // namespace QaxNet
