/*
 * Keeps a table of address pairs by hole id and moves each pair through its states. AddDIGUser
 * stores a pair and sends its first probe, the timer pass turns silence into a relay request, then
 * failure, then removal, and a matching OK opens the pair and informs the socket. Received
 * datagrams enter at ParseDIGHOLEMCD, which picks one of three handlers; two of them serve other
 * clients and never touch the table. The table is used only under m_lock, and every datagram
 * leaves through MyDigSend.
 */
#include "CQaxDigHolePool.h"

#include <iterator>
#include <vector>

#include "CQaxCMDSocket.h"
#include "QaxCmdRoute.h"
#include "QaxThread.h"

using QAX_MAR_CMD_SOCKET::CQaxCMDSocket;

namespace {

// A datagram decided under the pool lock and sent after it is released:
// a send may wait for the engine, and the tracker client asks for states
// under its own channel lock.
struct stDigOut {
    uint32_t dwIP;
    uint16_t wPort;
    stDIGHOLEPACK pack;
};

stDigOut ProbeFor(const stLocalDIGHoleInfo& r)
{
    return {r.B.dwIP, r.B.wPort, QaxDigMakePack(QAX_CMD_DIG_PROBE, QAX_DIG_PATH_DIRECT, r.dwHoleID, r.A, r.B)};
}

stDigOut RelayFor(const stLocalDIGHoleInfo& r)
{
    return {r.A.dwIP, r.A.wPort, QaxDigMakePack(QAX_CMD_DIG_RELAY, QAX_DIG_PATH_RELAY, r.dwHoleID, r.A, r.B)};
}

} // namespace

CQaxDigHolePool::CQaxDigHolePool() {}

CQaxDigHolePool::~CQaxDigHolePool()
{
    // Stop comes first, while all members still exist, so no timer pass can run on a
    // half-destroyed pool.
    Stop();
    CQaxAutoLock l(m_lock);
    m_Holes.clear();
}

void CQaxDigHolePool::Stop()
{
    // The flag goes up before the timer is killed, so a pass that starts meanwhile returns at once
    // and StartDIGPOOL cannot arm the timer again.
    m_nStop = 1;
    KillTimer(TIMER_DIG);
    // Waits until no timer pass of this pool runs any more.
    UnRegMsgMap();
    m_pSkt = nullptr;
}

void CQaxDigHolePool::SetDigSkt(CQaxCMDSocket* skt)
{
    // Keeps a late call from putting back the pointer that Stop clears.
    if (!m_nStop.load())
        m_pSkt = skt;
}

int CQaxDigHolePool::StartDIGPOOL()
{
    if (!m_nStop.load())
        SetTimer(TIMER_DIG, DIG_PERIOD_MS);
    return 1;
}

void CQaxDigHolePool::OnTimer(unsigned id)
{
    if (id == TIMER_DIG)
        DigRun();
}

int CQaxDigHolePool::MyDigSend(long hSocket, uint32_t ipNet, uint16_t portNet, const stDIGHOLEPACK& pack)
{
    // Loaded once, so the test and the use see the same pointer even if Stop clears it in between.
    CQaxCMDSocket* skt = m_pSkt.load();
    if (!skt)
        return -1;
    // For relay requests this is the only guard test: they are checked by address but charge no
    // budget. Probes and answers have already passed it once in their own check.
    if (!m_Guard.TargetAllowed(ipNet, portNet)) {
        ++m_Stat.nRefusedAddr;
        return 0;
    }
    sockaddr_in to = QaxAddrToSockaddr(ipNet, portNet);
    int r = skt->SendTo(hSocket, to, QAX_CMD_USER_TYPE, reinterpret_cast<const char*>(&pack), QAX_DIG_PACK_LEN, 0);
    return r == QAX_DIG_PACK_LEN ? 1 : 0;
}

int CQaxDigHolePool::SendOwnProbe(const stLocalDIGHoleInfo& r)
{
    // Peers hand this client the addresses it probes: each address gets no
    // more probes a second than it could get answers.
    if (!Counted(m_Guard.CheckOwnProbe(r.B.dwIP, r.B.wPort, GetTimeMS())))
        return 0;
    stDigOut o = ProbeFor(r);
    // No socket (-1) and a failed send (0) both end as 0 here, and the budget already charged is
    // not given back.
    if (MyDigSend(0, o.dwIP, o.wPort, o.pack) != 1)
        return 0;
    ++m_Stat.nProbeSent;
    return 1;
}

int CQaxDigHolePool::SendCC(stLocalDIGHoleInfo& rec, int update)
{
    // Time and state are written before the send and stay written when the probe is refused or
    // fails.
    if (update) {
        rec.qwTime = GetTimeMS();
        rec.dwState = QAX_DIG_PROBED;
    }
    return SendOwnProbe(rec);
}

int CQaxDigHolePool::SendCS(stLocalDIGHoleInfo& rec, int update)
{
    if (update) {
        rec.qwTime = GetTimeMS();
        rec.dwState = QAX_DIG_RELAYED;
    }
    stDigOut o = RelayFor(rec);
    return MyDigSend(0, o.dwIP, o.wPort, o.pack) == 1 ? 1 : 0;
}

int CQaxDigHolePool::AddDIGUser(const stQaxAddr* src, const stLocalDIGHoleInfo& rec)
{
    if (m_nStop.load())
        return 0;
    stLocalDIGHoleInfo r = rec;
    // The id is computed from the two addresses and replaces whatever the caller put in rec, so
    // the same pair finds its existing entry.
    r.dwHoleID = QaxDigHoleId(rec.A, rec.B);
    {
        CQaxAutoLock l(m_lock);
        // Tested before the size, so a known pair gives 1 even in a full pool. Its state and time
        // stay as they are and no new probe goes out.
        if (m_Holes.count(r.dwHoleID))
            return 1;
        if (m_Holes.size() >= MAX_HOLES) {
            ++m_Stat.nFull;
            return 0;
        }
        // Stored as probed before the probe leaves, so a very quick OK already finds the pair. If
        // the probe is not sent the result is still 1, and the relay request follows in its turn.
        r.dwState = QAX_DIG_PROBED;
        r.qwTime = GetTimeMS();
        m_Holes[r.dwHoleID] = r;
    }
    SendOwnProbe(r);
    return 1;
}

int CQaxDigHolePool::GETDIGUserState(stQaxAddr* addr, uint32_t holeId)
{
    CQaxAutoLock l(m_lock);
    auto it = m_Holes.find(holeId);
    if (it == m_Holes.end())
        return QAX_DIG_UNKNOWN;
    const stLocalDIGHoleInfo& r = it->second;
    if (r.dwState == QAX_DIG_OPEN && addr) {
        addr->dwIP = r.B.dwIP;
        addr->wPort = r.B.wPort;
    }
    return (int)r.dwState;
}

unsigned CQaxDigHolePool::Size()
{
    CQaxAutoLock l(m_lock);
    return (unsigned)m_Holes.size();
}

void CQaxDigHolePool::DigRun()
{
    DigRunAt(GetTimeMS());
}

// State changes are made under the lock and the datagrams are collected as copies for sending
// afterwards. With passes at exact multiples of 200 ms and no OK, a pair added at 0 is relayed at
// 1600, fails at 4800 (3200 later) and is dropped at 125000, because each limit must be exceeded,
// not just reached.
void CQaxDigHolePool::DigRunAt(uint64_t now)
{
    if (m_nStop.load())
        return;
    std::vector<stLocalDIGHoleInfo> probes;
    std::vector<stDigOut> out;
    {
        CQaxAutoLock l(m_lock);
        for (auto it = m_Holes.begin(); it != m_Holes.end();) {
            stLocalDIGHoleInfo& r = it->second;
            // Another thread may stamp a pair after now was read. The unsigned difference would
            // then wrap to a huge age and expire a fresh pair, so it counts as 0.
            uint64_t age = now > r.qwTime ? now - r.qwTime : 0;
            bool drop = false;
            switch (r.dwState) {
            case QAX_DIG_NEW:
                r.dwState = QAX_DIG_PROBED;
                r.qwTime = now;
                probes.push_back(r);
                break;
            case QAX_DIG_PROBED:
                if (age > RELAY_AFTER_MS) {
                    r.dwState = QAX_DIG_RELAYED;
                    r.qwTime = now;
                    out.push_back(RelayFor(r));
                }
                break;
            case QAX_DIG_RELAYED:
                if (age > FAIL_AFTER_MS) {
                    r.dwState = QAX_DIG_FAILED;
                    r.qwTime = now;
                }
                break;
            case QAX_DIG_OPEN:
                drop = age > KEEP_OPEN_MS;
                break;
            case QAX_DIG_FAILED:
                drop = age > KEEP_FAILED_MS;
                break;
            default:
                break;
            }
            // erase hands back the next element; stepping on from an erased iterator would be
            // undefined.
            it = drop ? m_Holes.erase(it) : std::next(it);
        }
    }
    // The states have already moved on, so a datagram refused or lost here is not repeated by a
    // later pass.
    for (const stLocalDIGHoleInfo& r : probes)
        SendOwnProbe(r);
    for (const stDigOut& o : out)
        MyDigSend(0, o.dwIP, o.wPort, o.pack);
}

int CQaxDigHolePool::ParseDIGHOLEMCD(long hSocket, const sockaddr_in& src, int userType, const unsigned char* data,
                                     int len)
{
    stDIGHOLEPACK p;
    // Datagrams that reach a stopped pool are counted as ignored too.
    if (m_nStop.load() || !QaxDigParsePack(data, len, &p) || p.bClass != QAX_CMD_CLASS_PLAIN) {
        ++m_Stat.nIgnored;
        return 0;
    }
    switch (p.bCmd) {
    case QAX_CMD_DIG_RELAY:
        PreaCMDCs(hSocket, src, p);
        break;
    case QAX_CMD_DIG_OK:
        PreaCMDOk(hSocket, src, p);
        break;
    case QAX_CMD_DIG_PROBE:
        PreaCMDCc(hSocket, src, p);
        break;
    default:
        ++m_Stat.nIgnored;
        return 0;
    }
    // Means that a handler took the datagram, not that anything was answered.
    return 1;
}

int CQaxDigHolePool::AnswerAllowed(const sockaddr_in& src, uint32_t ipNet, uint16_t portNet)
{
    return Counted(m_Guard.CheckAnswer(src.sin_addr.s_addr, ipNet, portNet, GetTimeMS()));
}

int CQaxDigHolePool::Counted(int verdict)
{
    switch (verdict) {
    case CQaxDigGuard::ANSWER_OK:
        return 1;
    case CQaxDigGuard::ANSWER_BAD_ADDR:
        ++m_Stat.nRefusedAddr;
        return 0;
    // Any verdict other than the two named ones counts as a refusal, so an unexpected value sends
    // nothing.
    default:
        ++m_Stat.nRefusedRate;
        return 0;
    }
}

void CQaxDigHolePool::PreaCMDCc(long hSocket, const sockaddr_in& src, const stDIGHOLEPACK& pack)
{
    uint32_t ip;
    uint16_t port;
    if (pack.bPath == QAX_DIG_PATH_RELAY) {
        ++m_Stat.nProbeRelayed;
        ip = pack.B.dwIP; // the requester, as the middleman saw it
        port = pack.B.wPort;
    } else if (pack.bPath == QAX_DIG_PATH_DIRECT) {
        ++m_Stat.nProbeDirect;
        // A direct probe is answered where it came from, so the sender and the named address are
        // the same ip in the budget check.
        ip = src.sin_addr.s_addr;
        port = src.sin_port;
    } else {
        ++m_Stat.nIgnored;
        return;
    }
    if (!AnswerAllowed(src, ip, port))
        return;
    // The OK is the probe with only the command changed. The hole id therefore travels back, and
    // PreaCMDOk on the asking side looks its pair up by it.
    stDIGHOLEPACK ok = pack;
    ok.bCmd = QAX_CMD_DIG_OK;
    if (MyDigSend(hSocket, ip, port, ok) == 1)
        ++m_Stat.nOkSent;
}

void CQaxDigHolePool::PreaCMDCs(long hSocket, const sockaddr_in& src, const stDIGHOLEPACK& pack)
{
    ++m_Stat.nRelayAsked;
    if (pack.bPath != QAX_DIG_PATH_RELAY) {
        ++m_Stat.nIgnored;
        return;
    }
    uint32_t ip = pack.B.dwIP;
    uint16_t port = pack.B.wPort;
    if (!AnswerAllowed(src, ip, port))
        return;
    stDIGHOLEPACK probe = pack;
    probe.bCmd = QAX_CMD_DIG_PROBE;
    probe.bPath = QAX_DIG_PATH_RELAY;
    // The requester's address as seen from here replaces B, which until now named the source. The
    // source reads B in PreaCMDCc and so sends its OK to the requester, not to this host.
    probe.B = QaxMakeAddr(src.sin_addr.s_addr, src.sin_port, QAX_ADDR_KIND_NAT);
    if (MyDigSend(0, ip, port, probe) == 1)
        ++m_Stat.nRelayed;
}

void CQaxDigHolePool::PreaCMDOk(long hSocket, const sockaddr_in& src, const stDIGHOLEPACK& pack)
{
    ++m_Stat.nOkRecv;
    stQaxAddr b;
    uint32_t id = pack.dwHoleID; // a copy: the packed field may be misaligned
    {
        CQaxAutoLock l(m_lock);
        auto it = m_Holes.find(id);
        if (it == m_Holes.end())
            return;
        stLocalDIGHoleInfo& r = it->second;
        if (!r.bInitiator)
            return;
        // Only the source answers, from its own ip, and only while the pair
        // is being punched: an OK from anybody else would make that host the
        // source, and a late one could move an open pair elsewhere.
        bool punching = r.dwState == QAX_DIG_NEW || r.dwState == QAX_DIG_PROBED || r.dwState == QAX_DIG_RELAYED;
        // Only the ip is compared. The port may differ from the one registered, since a NAT can
        // map the source to another port, and the one seen here is adopted below.
        if (!punching || src.sin_addr.s_addr != r.B.dwIP) {
            ++m_Stat.nOkRefused;
            return;
        }
        // The entry stays under its old id even if B's port changes. qwTime is not touched, so
        // KEEP_OPEN_MS runs from the last probe or relay request.
        r.dwState = QAX_DIG_OPEN;
        r.B.dwIP = src.sin_addr.s_addr;
        r.B.wPort = src.sin_port;
        r.B.wRes = 0;
        b = r.B;
    }
    ++m_Stat.nOpened;
    // Called after the lock is released and with copies, because a timer pass may erase the record
    // from then on.
    CQaxCMDSocket* skt = m_pSkt.load();
    if (skt)
        skt->OnDigMessage(id, QaxMakeAddr(b.dwIP, b.wPort, b.bKind));
}
