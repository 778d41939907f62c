// The tracker client's object: construction and teardown, the timers, the
// routing of received commands, whom commands are taken from, and the
// sends every part of it shares.
#include "CQMarLiveClient.h"

#include <arpa/inet.h>

#include <cstring>

#include "CQaxCMDSocket.h"
#include "CRptInfo.h"
#include "QaxCmdRoute.h"
#include "QSA.h"
#include "QaxHeader.h"
#include "QaxNetPeer.h"
#include "QaxSwapPack.h"
#include "QaxThread.h"
#include "QaxTrackerPack.h"

namespace QAX_MAR_CMD_SOCKET {

namespace {

// Added to the engine's process-relative clock so that 0 can stand for
// "never" in a record.
const int64_t kClockBase = 1000000;

} // namespace

CQMarLiveClient::CSection::~CSection()
{
    m_c->m_ChLock.Unlock();
    // Urgent: posted messages can be dropped while the loop is backlogged.
    if (!m_c->m_ChLock.HeldByMe() && m_c->m_Outbox.NeedsPass() && m_c->PostUgtMsg(MSG_DELIVER, 0, 0) != 0)
        m_c->m_Outbox.PassFailed(); // the loop is full: the next section asks again
}

CQMarLiveClient::CQMarLiveClient(CQaxCMDSocket* skt)
    : m_pSkt(skt), m_pRpt(new CRptInfo()), m_Rand((unsigned)(GetTimeUS() ^ (uintptr_t)this)),
      m_dwAddrMask(QaxTrackerAddrMask()), m_dwSwapMask(QaxSwapAddrMask())
{
}

CQaxLiveCmdClient* CQMarLiveClient::Make(CQaxCMDSocket* skt)
{
    return new CQMarLiveClient(skt);
}

CQMarLiveClient::~CQMarLiveClient()
{
    // The beacon's own teardown is bounded (its timers stop, a report under
    // way ends within one slice, its fetch threads are joined).
    delete m_pRpt;
    m_pRpt = nullptr;
    m_dwStopping = 1;
    // No timer handler may run on while the records go.
    UnRegMsgMap();
    {
        CQaxOwnedAutoLock l(m_ChLock);
        for (unsigned i = 0; i < m_Channels.Size(); ++i)
            delete m_Channels[i];
        m_Channels.Clear();
    }
    {
        CQaxAutoLock l(m_PendLock);
        m_Pending.clear();
    }
    m_Outbox.Clear();
}

int64_t CQMarLiveClient::NowSec() const
{
    return (int64_t)(GetTimeMS() / 1000) + kClockBase + m_nClockShift.load();
}

uint64_t CQMarLiveClient::NowMs() const
{
    return GetTimeMS() + (uint64_t)(kClockBase + m_nClockShift.load()) * 1000;
}

// ---------------------------------------------------------------- messages and timers

void CQMarLiveClient::OnMessage(unsigned msg, long, long)
{
    if (msg != MSG_DELIVER)
        return;
    m_Outbox.PassStarts();
    m_Outbox.Deliver();
}

void CQMarLiveClient::OnTimer(unsigned id)
{
    if (m_dwStopping.load())
        return;
    m_dwBusy = 1;
    switch (id) {
    case TIMER_NEWEST:
        LTimeGetNewestChannelBlock();
        break;
    case TIMER_KEEPALIVE:
        LTimeSendUserKeepLive();
        break;
    case TIMER_LOGIN:
        tmCheckLogin();
        break;
    default:
        break;
    }
    // Whatever a lost delivery pass left behind leaves now (a timer runs on
    // a worker that holds no lock).
    m_Outbox.PassStarts();
    m_Outbox.Deliver();
    m_dwBusy = 0;
}

void CQMarLiveClient::ArmTimers()
{
    CQaxAutoLock l(m_TimerLock);
    if (m_dwTimersArmed)
        return;
    SetTimer(TIMER_NEWEST, NEWEST_MS);
    SetTimer(TIMER_KEEPALIVE, KEEPALIVE_MS);
    SetTimer(TIMER_LOGIN, LOGIN_MS);
    m_dwTimersArmed = 1;
}

void CQMarLiveClient::DisarmTimers()
{
    CQaxAutoLock l(m_TimerLock);
    if (!m_dwTimersArmed)
        return;
    KillTimer(TIMER_NEWEST);
    KillTimer(TIMER_KEEPALIVE);
    KillTimer(TIMER_LOGIN);
    m_dwTimersArmed = 0;
}

int CQMarLiveClient::TimersArmed()
{
    CQaxAutoLock l(m_TimerLock);
    return (int)m_dwTimersArmed;
}

// ---------------------------------------------------------------- received commands

int CQMarLiveClient::ParseLiveCmdRet(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    if (m_dwStopping.load() || !data || len < QAX_CMD_MIN_LEN)
        return 0;
    if (data[0] == QAX_CMD_CLASS_SCRAMBLED) {
        // It came under the key of its sender: a server that still knows
        // this client.
        CSection s(this);
        m_Watch.Heard(src.sin_addr.s_addr, src.sin_port, NowMs());
    }
    switch (data[1]) {
    case QAX_CMD_REDIRECT:
        return LRecvLiveS2CRd(hSocket, src, userType, data, len);
    case QAX_CMD_NEWEST:
        return LRetNewestMd5List(hSocket, src, userType, data, len);
    case QAX_CMD_ADDR_RET:
        return LRetMd5IpList(hSocket, src, userType, data, len);
    case QAX_CMD_VPORT_RET:
        return LRetMd5Vport(hSocket, src, userType, data, len);
    case QAX_CMD_LOGIN:
        return LRecvLogInChl(hSocket, src, userType, data, len);
    case QAX_CMD_KEEPALIVE_S2C:
        return LKeepLiveSToC(hSocket, src, userType, data, len);
    case QAX_CMD_LAN_LOGIN:
    case QAX_CMD_LAN_ANSWER:
    case QAX_CMD_LAN_LOGOUT:
    case QAX_CMD_DEBUG:
    case QAX_CMD_SVR_MSG:
    case QAX_CMD_SWAP_REQ:
    case QAX_CMD_SWAP_RET:
    case QAX_CMD_LOGOUT:
        return LRecvPeerCmd(hSocket, src, userType, data, len);
    default:
        return 0; // 209, 224 and 232 need nothing from this client
    }
}

// ---------------------------------------------------------------- whom commands are taken from

bool CQMarLiveClient::FromChannelServer(const stLiveClientCHLInfo& rec, const sockaddr_in& src) const
{
    in_addr a;
    return inet_pton(AF_INET, rec.szServer, &a) == 1 && a.s_addr == src.sin_addr.s_addr &&
           htons(rec.wServerPort) == src.sin_port;
}

bool CQMarLiveClient::FromTrustedServer(const sockaddr_in& src) const
{
    for (unsigned i = 0; i < m_Trusted.Size(); ++i)
        if (m_Trusted[i].dwIP == src.sin_addr.s_addr && htons(m_Trusted[i].wPort) == src.sin_port)
            return true;
    return false;
}

bool CQMarLiveClient::OnOwnLan(uint32_t ipNet) const
{
    QaxNet::QaxNetPeer* peer = QSA::QSAGetPeer();
    return peer && peer->IsIPInLocalNet24(ipNet);
}

void CQMarLiveClient::AddTrusted(uint32_t ipNet, uint16_t port)
{
    for (unsigned i = 0; i < m_Trusted.Size(); ++i)
        if (m_Trusted[i].dwIP == ipNet && m_Trusted[i].wPort == port)
            return;
    // The first command server stays; the oldest redirect target makes room.
    if (m_Trusted.Size() >= MAX_TRUSTED)
        m_Trusted.RemoveAtIndex(1);
    m_Trusted.Insert({ipNet, port});
}

bool CQMarLiveClient::ExactLength(const unsigned char* data, int len)
{
    // The command's own rule, whichever class it came in.
    const stQaxCmdRoute* route = QaxCmdFindRoute(QAX_CMD_CLASS_SCRAMBLED, data[1]);
    if (route && QaxCmdLengthOk(*route, data, len))
        return true;
    ++m_Stat.nBadLength;
    return false;
}

bool CQMarLiveClient::Scrambled(const unsigned char* data)
{
    if (data[0] == QAX_CMD_CLASS_SCRAMBLED)
        return true;
    ++m_Stat.nNotScrambled;
    return false;
}

// ---------------------------------------------------------------- sending

int CQMarLiveClient::SendToServer(const stLiveClientCHLInfo& rec, const unsigned char* pkt, int len, unsigned ack)
{
    if (!Skt() || !rec.szServer[0])
        return 0;
    int r = Skt()->BSendEnCodePack(rec.szServer, rec.wServerPort, pkt, len, ack);
    // Requests that a server which knows this client always answers (a
    // keep-alive need not be: the server may keep one channel silent).
    uint8_t cmd = pkt[1];
    uint32_t ip;
    uint16_t port;
    if (r && (cmd == QAX_CMD_LOGIN || cmd == QAX_CMD_NEWEST) && ServerOf(rec, &ip, &port))
        m_Watch.Asked(ip, port, NowMs());
    return r;
}

int CQMarLiveClient::SendToPeer(const stQaxAddr& addr, const unsigned char* pkt, int len, unsigned ack)
{
    if (!Skt())
        return -1;
    sockaddr_in to = QaxAddrToSockaddr(addr.dwIP, addr.wPort);
    return Skt()->SendTo(0, to, Skt()->GetUserType(), reinterpret_cast<const char*>(pkt), len, ack);
}

// ---------------------------------------------------------------- the report beacon

int CQMarLiveClient::SetGsInfoStr(const char* text, int len)
{
    return m_pRpt ? m_pRpt->SetGsInfoStr(text, len) : 0;
}

// ---------------------------------------------------------------- inspection

stLiveClientCHLInfo* CQMarLiveClient::Find(uint32_t channel)
{
    return m_Channels.Has(channel) ? m_Channels.Get(channel) : nullptr;
}

stLiveClientCHLInfo* CQMarLiveClient::FindLoggedIn(const unsigned char* reply)
{
    stLiveClientCHLInfo* rec = Find(QaxGetU32(reply + 3));
    if (rec && rec->dwLogin)
        return rec;
    ++m_Stat.nNoChannel;
    return nullptr;
}

stLiveClientCHLInfo* CQMarLiveClient::FindFromServer(const unsigned char* reply, const sockaddr_in& src)
{
    stLiveClientCHLInfo* rec = FindLoggedIn(reply);
    if (rec && !FromChannelServer(*rec, src)) {
        ++m_Stat.nUntrusted;
        return nullptr;
    }
    return rec;
}

int CQMarLiveClient::GetChannelView(uint32_t channel, stLiveChannelView* pOut)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec || !pOut)
        return 0;
    memset(pOut, 0, sizeof(*pOut));
    pOut->dwLogin = rec->dwLogin;
    pOut->dwRelogin = rec->dwRelogin;
    pOut->dwUsers = rec->dwUsers;
    pOut->dwChUserId = rec->dwChUserId;
    pOut->dwMissed = rec->dwMissed;
    pOut->dwLoginOnKey = rec->dwLoginOnKey;
    pOut->dwOwnBroadSeen = rec->dwOwnBroadSeen;
    pOut->dwLastMsgLen = rec->dwLastMsgLen;
    pOut->nRetries = rec->nRetries;
    pOut->bStartupSecs = rec->bStartupSecs;
    pOut->hMsg = rec->hMsg;
    memcpy(pOut->szServer, rec->szServer, sizeof(pOut->szServer));
    pOut->wServerPort = rec->wServerPort;
    pOut->nBlocks = rec->blocks.Size();
    for (unsigned i = 0; i < rec->blocks.Size() && i < QAX_LOCAL_BLOCKS; ++i)
        pOut->blocks[i] = rec->blocks[i];
    memcpy(pOut->swap, rec->swap, sizeof(pOut->swap));
    pOut->nPeers = rec->peers.Size();
    pOut->nMsgedBlocks = rec->msged.Blocks();
    pOut->dataSvr = rec->dataSvr;
    pOut->tLastNewBlock = rec->tLastNewBlock;
    return 1;
}

unsigned CQMarLiveClient::GetChannelCount()
{
    CSection s(this);
    return m_Channels.Size();
}

unsigned CQMarLiveClient::PendingHoleCount()
{
    CQaxAutoLock l(m_PendLock);
    return (unsigned)m_Pending.size();
}

int CQMarLiveClient::GetPeers(uint32_t channel, stLiveConnectIpInfo* out, int max)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec || !out)
        return 0;
    int n = 0;
    for (unsigned i = 0; i < rec->peers.Size() && n < max; ++i)
        out[n++] = rec->peers[i];
    return n;
}

uint32_t CQMarLiveClient::GetClientID()
{
    CSection s(this);
    return m_dwClientID;
}

} // namespace QAX_MAR_CMD_SOCKET
