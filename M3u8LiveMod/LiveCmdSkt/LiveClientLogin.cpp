// The tracker client's login side: channels come and go, logins go out and
// are retried, the server's replies and keep-alives are taken (only from
// the server the channel trusts), redirects are followed, a server that
// lost this client (it restarted, or the key's socket went away) gets asked
// for a new key and the channels there log in again, and a channel that the
// server refuses, closes or stops answering is reported to its scheduler
// and dropped.
#include <arpa/inet.h>

#include <cstring>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "QSA.h"
#include "QaxCmdRoute.h"
#include "QaxHeader.h"
#include "QaxTrackerPack.h"

namespace QAX_MAR_CMD_SOCKET {

namespace {

void DottedText(uint32_t ipNet, char out[20])
{
    in_addr a;
    a.s_addr = ipNet;
    if (!inet_ntop(AF_INET, &a, out, 20))
        out[0] = 0;
}

} // namespace

// ---------------------------------------------------------------- start

int CQMarLiveClient::CoverDNSToIpStr(const char* host)
{
    if (!host || !*host)
        return 0;
    uint32_t ip = QSA::qGetHostByName(reinterpret_cast<const unsigned char*>(host));
    if (!ip)
        return 0;
    CSection s(this);
    DottedText(ip, m_szCmdServer);
    return m_szCmdServer[0] ? 1 : 0;
}

int CQMarLiveClient::LSetChannelInfo(CQaxCMDSocket* skt, const char* host, unsigned port)
{
    if (port == 0 || port > 0xFFFF)
        return 0;
    if (skt)
        m_pSkt.store(skt, std::memory_order_release);
    if (!CoverDNSToIpStr(host))
        return 0;
    char server[20];
    {
        CSection s(this);
        m_wCmdPort = (uint16_t)port;
        in_addr a;
        inet_pton(AF_INET, m_szCmdServer, &a);
        AddTrusted(a.s_addr, m_wCmdPort);
        memcpy(server, m_szCmdServer, sizeof(server));
    }
    if (Skt())
        Skt()->GetServerDynamickey(server, (unsigned short)port);
    return 1;
}

// ---------------------------------------------------------------- channels come and go

int CQMarLiveClient::LChgLiveChannel(uint32_t oldChannel, uint32_t newChannel, long hMsg)
{
    CSection s(this);
    if (Find(newChannel))
        return 1;
    if (oldChannel && Find(oldChannel))
        LPoPLiveChannel(oldChannel);
    return LPushLiveChannel(newChannel, hMsg);
}

int CQMarLiveClient::LPushLiveChannel(uint32_t channel, long hMsg)
{
    CSection s(this);
    if (Find(channel))
        return 1;
    stLiveClientCHLInfo* rec = new stLiveClientCHLInfo();
    int64_t now = NowSec();
    rec->dwChannel = channel;
    rec->hMsg = hMsg;
    rec->nRetries = LOGIN_RETRIES;
    rec->tStart = now;
    rec->tLastSvrKeepAlive = now;
    rec->tCounterBase = now;
    rec->qwRecvBase = QSA::QSAGetPeerRecvCount();
    rec->qwSendBase = QSA::QSAGetPeerSendCount();
    memcpy(rec->szServer, m_szCmdServer, sizeof(rec->szServer));
    rec->wServerPort = m_wCmdPort;
    m_Channels.Set(channel, rec);

    int sent = 0;
    if (ServerUnanswered(*rec))
        LRenewServerKey(*rec); // its last request went unanswered: a key exchange first
    else
        sent = LLogInChl(channel);
    if (sent)
        LBroadLogInChl(*rec);
    // Armed also when the login waits for the server's key: the retries then
    // ask for the key again should the first request or its reply be lost.
    ArmTimers();
    return sent;
}

int CQMarLiveClient::LLogInChl(uint32_t channel)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec)
        return 0;
    if (rec->dwLogin)
        return 1;
    unsigned char pkt[QAX_LOGIN_LEN];
    QaxBuildChlPacket(pkt, QAX_CMD_CLASS_SCRAMBLED, QAX_CMD_LOGIN, channel, 2, m_dwClientID);
    int sent = SendToServer(*rec, pkt, sizeof(pkt), 1) ? 1 : 0;
    if (sent) {
        ++m_Stat.nLoginSent;
        // It went under the key held now: that key's arrival, which a
        // receive worker may still hand over after storing the key, finds
        // this login already sent (one login per key).
        rec->dwLoginOnKey = 1;
    }
    return sent;
}

int CQMarLiveClient::LStartLoginPushChl(uint32_t ipNet, uint32_t portNet)
{
    if (m_dwStopping.load())
        return 1;
    CSection s(this);
    // The key reply is handled on a receive worker after the key was
    // stored. A renewal may have dropped that key in between: this arrival
    // then answers nothing, and the renewal's own reply sends the logins.
    // Taken for the new key, it would mark the channels as logged in on a
    // key while their logins could not go, and the new key would find
    // nothing left to send.
    if (Skt() && !Skt()->FindServerDKey(ipNet, portNet, nullptr))
        return 1;
    m_Watch.KeyCame(ipNet, (uint16_t)portNet, NowMs());
    char server[20];
    DottedText(ipNet, server);
    uint16_t port = ntohs((uint16_t)portNet);
    bool waiting = false;
    for (unsigned i = 0; i < m_Channels.Size(); ++i) {
        stLiveClientCHLInfo* rec = m_Channels[i];
        if (rec->dwLogin || rec->dwLoginOnKey || rec->wServerPort != port || strcmp(rec->szServer, server) != 0)
            continue;
        // Marked (by LLogInChl) only when the login went: one the key could
        // not carry (its socket went, and a renewal started) goes out with
        // the next key.
        LLogInChl(rec->dwChannel);
        waiting = true;
    }
    // A channel asked for before the key came must not stall: its timers
    // run from here on.
    if (waiting)
        ArmTimers();
    return 1;
}

void CQMarLiveClient::LServerKeyLost(uint32_t ipNet, uint32_t portNet)
{
    if (m_dwStopping.load())
        return;
    CSection s(this);
    uint16_t port = (uint16_t)portNet;
    m_Watch.Restart(ipNet, port, NowMs()); // the key request now waits
    for (unsigned i = 0; i < m_Channels.Size(); ++i) {
        stLiveClientCHLInfo* rec = m_Channels[i];
        uint32_t ip;
        uint16_t p;
        if (!ServerOf(*rec, &ip, &p) || ip != ipNet || p != port)
            continue;
        // The login goes out when the new key comes.
        rec->dwLoginOnKey = 0;
        if (rec->dwLogin) {
            rec->dwLogin = 0;
            rec->dwRelogin = 1;
            rec->nRetries = LOGIN_RETRIES;
        }
    }
}

int CQMarLiveClient::LPoPLiveChannel(uint32_t channel)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec)
        return 0;
    LBroadLogOutChl(*rec);
    if (rec->dwLogin)
        LLogOutChl(channel);
    ForgetPending(channel);
    m_Channels.Delete(channel);
    delete rec;
    if (m_Channels.Size() == 0)
        DisarmTimers();
    return 1;
}

int CQMarLiveClient::LLogOutChl(uint32_t channel)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!rec || !rec->dwLogin)
        return 0;
    unsigned char peerPkt[QAX_LOGIN_LEN];
    QaxBuildChlPacket(peerPkt, QAX_CMD_CLASS_PLAIN, QAX_CMD_LOGOUT, channel, 2, rec->dwChUserId);
    for (unsigned i = 0; i < rec->peers.Size(); ++i) {
        const stQaxAddr& a = rec->peers[i].addr;
        if (a.bKind != QAX_ADDR_KIND_NAT && a.bKind != QAX_ADDR_KIND_LAN)
            continue;
        if (SendToPeer(a, peerPkt, sizeof(peerPkt), 1) == QSAENOTSOCK)
            return 0;
    }
    int64_t now = NowSec();
    uint64_t viewed = now > rec->tStart ? (uint64_t)(now - rec->tStart) : 0;
    unsigned char pkt[QAX_SVR_LOGOUT_LEN];
    QaxBuildServerLogout(pkt, channel, rec->dwChUserId, rec->bStartupSecs, rec->dwMissed, viewed);
    int sent = SendToServer(*rec, pkt, sizeof(pkt), 1) ? 1 : 0;
    if (sent)
        ++m_Stat.nLogouts;
    return sent;
}

void CQMarLiveClient::LClearnAllChlInfo()
{
    m_dwStopping = 1;
    {
        CSection s(this);
        while (m_Channels.Size() > 0)
            LPoPLiveChannel(m_Channels.GetKeyAtIndex(0));
    }
    CQaxAutoLock l(m_PendLock);
    m_Pending.clear();
}

long CQMarLiveClient::LGetChannelMsgHandle(uint32_t channel)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    return rec ? rec->hMsg : 0;
}

int CQMarLiveClient::LSetChl200OK(uint32_t channel, uint8_t secs)
{
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (rec) {
        rec->bStartupSecs = secs < 250 ? secs : 250;
        return 1;
    }
    for (unsigned i = 0; i < m_Channels.Size(); ++i)
        if (m_Channels[i]->bStartupSecs == QAX_STARTUP_UNSET)
            m_Channels[i]->bStartupSecs = 252;
    return 0;
}

void CQMarLiveClient::PostChlError(stLiveClientCHLInfo& rec, long kind)
{
    if (!rec.hMsg)
        return;
    ++m_Stat.nChlErrors;
    m_Outbox.Add(rec.hMsg, QAX_MSG_LIVE_CHL_ERROR, kind, (long)rec.dwChannel, 0);
}

// ---------------------------------------------------------------- login replies

int CQMarLiveClient::LRecvLogInChl(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    if (!ExactLength(data, len) || !Scrambled(data))
        return 0;
    CSection s(this);
    uint32_t channel = QaxGetU32(data + 3);
    stLiveClientCHLInfo* rec = Find(channel);
    // A login reply makes its sender the channel's server: only a server
    // this client already trusts may send one.
    if (!(rec && FromChannelServer(*rec, src)) && !FromTrustedServer(src)) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    uint32_t id = QaxGetU32(data + 16);
    if (m_dwClientID == 0 || (id != 0 && id != m_dwClientID))
        m_dwClientID = id;

    uint32_t status = QaxGetU32(data + 7);
    if (status >= 2) {
        ++m_Stat.nRefused;
        if (rec) {
            PostChlError(*rec, (long)status);
            rec->nRetries = 0;
            rec->dwRelogin = 0;
        }
        return 1;
    }
    if (QaxGetU32(data + 12) == 0 || !rec || rec->dwLogin)
        return 1;
    if (!FromChannelServer(*rec, src)) {
        DottedText(src.sin_addr.s_addr, rec->szServer);
        rec->wServerPort = ntohs(src.sin_port);
    }
    LChgLogInChlFlag(*rec, data);
    return 1;
}

void CQMarLiveClient::LChgLogInChlFlag(stLiveClientCHLInfo& rec, const unsigned char* reply)
{
    rec.dwChUserId = QaxGetU32(reply + 16);
    rec.dwLogin = 1;
    if (rec.dwRelogin) {
        // Back at a server that had lost it: the keep-alive count starts
        // again, as at the first login.
        rec.dwRelogin = 0;
        rec.tLastSvrKeepAlive = NowSec();
        ++m_Stat.nRelogins;
    }
    rec.dwUsers = QaxGetU32(reply + 24);
    ++m_Stat.nLoginAccepted;
    if (!rec.dwOwnBroadSeen)
        LBroadLogInChl(rec);
    LTimeGetNewestChannelBlock();
}

void CQMarLiveClient::tmCheckLogin()
{
    if (m_dwStopping.load())
        return;
    CSection s(this);
    int64_t now = NowSec();
    for (unsigned i = 0; i < m_Channels.Size(); ++i) {
        stLiveClientCHLInfo* rec = m_Channels[i];
        if (rec->dwLogin || now - rec->tStart <= 2 || rec->nRetries <= 0)
            continue;
        LRetryLogIn(*rec);
    }
    // A server that leaves requests unanswered and has been silent for
    // longer than a keep-alive period has lost this client (it restarted,
    // or the key's socket is gone): a new key, and its channels log in
    // again, long before the 90-s drop.
    for (unsigned i = 0; i < m_Channels.Size(); ++i) {
        stLiveClientCHLInfo* rec = m_Channels[i];
        if (rec->dwLogin && ServerLost(*rec))
            LRenewServerKey(*rec);
    }
}

void CQMarLiveClient::LRetryLogIn(stLiveClientCHLInfo& rec)
{
    --rec.nRetries;
    if (ServerUnanswered(rec))
        LRenewServerKey(rec); // the login goes out with the new key
    else
        LLogInChl(rec.dwChannel);
}

// ---------------------------------------------------------------- whether servers answer

bool CQMarLiveClient::ServerOf(const stLiveClientCHLInfo& rec, uint32_t* pIp, uint16_t* pPort) const
{
    in_addr a;
    if (!rec.szServer[0] || inet_pton(AF_INET, rec.szServer, &a) != 1 || rec.wServerPort == 0)
        return false;
    *pIp = a.s_addr;
    *pPort = htons(rec.wServerPort);
    return true;
}

bool CQMarLiveClient::ServerUnanswered(const stLiveClientCHLInfo& rec)
{
    uint32_t ip;
    uint16_t port;
    return ServerOf(rec, &ip, &port) && m_Watch.WaitingMs(ip, port, NowMs()) >= ANSWER_MS;
}

bool CQMarLiveClient::ServerLost(const stLiveClientCHLInfo& rec)
{
    uint32_t ip;
    uint16_t port;
    return ServerUnanswered(rec) && ServerOf(rec, &ip, &port) && m_Watch.SilentMs(ip, port, NowMs()) >= SILENT_MS;
}

void CQMarLiveClient::LRenewServerKey(const stLiveClientCHLInfo& rec)
{
    uint32_t ip;
    uint16_t port;
    if (!Skt() || !ServerOf(rec, &ip, &port))
        return;
    ++m_Stat.nKeyRenewals;
    Skt()->RenewServerKey(ip, port); // calls LServerKeyLost back
}

// ---------------------------------------------------------------- keep-alive

void CQMarLiveClient::LTimeSendUserKeepLive()
{
    if (m_dwStopping.load())
        return;
    CSection s(this);
    int64_t now = NowSec();
    // Dropped after the walk: removing records while walking the map by
    // index would skip the record after each removed one.
    QaxDS::List<uint32_t> gone;
    for (unsigned i = 0; i < m_Channels.Size(); ++i) {
        stLiveClientCHLInfo* rec = m_Channels[i];
        if (!rec->dwLogin && !rec->dwRelogin)
            continue;
        int64_t d = now - rec->tLastSvrKeepAlive;
        if (d > DROP_AFTER_S) {
            PostChlError(*rec, QAX_CHL_ERR_DROPPED);
            gone.Insert(rec->dwChannel);
        } else if (!rec->dwLogin) {
            // Logging in again: one more try every pass while the server
            // stays away, until the drop.
            if (rec->nRetries <= 0)
                rec->nRetries = 1;
        } else if (d >= KEEPALIVE_FROM_S) {
            LKeepLiveCToS(*rec);
        }
    }
    for (unsigned i = 0; i < gone.Size(); ++i)
        LPoPLiveChannel(gone[i]);
}

int CQMarLiveClient::LKeepLiveCToS(stLiveClientCHLInfo& rec)
{
    if (!rec.dwLogin)
        return 0;
    int64_t t = NowSec() - rec.tCounterBase;
    if (t < 10)
        return 0;
    uint64_t recvNow = QSA::QSAGetPeerRecvCount(), sentNow = QSA::QSAGetPeerSendCount();
    uint64_t received = recvNow > rec.qwRecvBase ? recvNow - rec.qwRecvBase : 0;
    uint64_t sent = sentNow > rec.qwSendBase ? sentNow - rec.qwSendBase : 0;
    uint64_t per = (uint64_t)t * 1024;
    const uint32_t cap = QAX_RATE_CLASS_MAX;
    uint32_t rc = LGetIntSpeed(received / per), sc = LGetIntSpeed(sent / per);
    unsigned char pkt[QAX_KEEPALIVE_LEN];
    QaxBuildKeepAlive(pkt, rec.dwChannel, rec.dwChUserId, (uint32_t)received, (uint32_t)sent,
                      (uint8_t)(rc < cap ? rc : cap), (uint8_t)(sc < cap ? sc : cap));
    int r = SendToServer(rec, pkt, sizeof(pkt), 0) ? 1 : 0;
    if (r)
        ++m_Stat.nKeepAliveSent;
    return r;
}

int CQMarLiveClient::LKeepLiveSToC(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    if (!ExactLength(data, len) || !Scrambled(data))
        return 0;
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(QaxGetU32(data + 3));
    if (!rec) {
        ++m_Stat.nNoChannel;
        return 0;
    }
    if (!FromChannelServer(*rec, src)) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    ++m_Stat.nServerAlive;
    int64_t now = NowSec();
    rec->tLastSvrKeepAlive = now;
    rec->dwUsers = QaxGetU32(data + 16);
    rec->qwRecvBase = QSA::QSAGetPeerRecvCount();
    rec->qwSendBase = QSA::QSAGetPeerSendCount();
    rec->tCounterBase = now;
    if (QaxGetU32(data + 7) == 2 || QaxGetU32(data + 12) == 1) {
        PostChlError(*rec, QAX_CHL_ERR_DROPPED);
        LPoPLiveChannel(rec->dwChannel);
    }
    return 1;
}

// ---------------------------------------------------------------- redirect

int CQMarLiveClient::LRecvLiveS2CRd(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    if (!ExactLength(data, len) || !Scrambled(data))
        return 0;
    uint32_t channel = QaxGetU32(data + 3);
    uint32_t ip = QaxGetU32(data + 7); // as it travels: network order
    uint16_t port = QaxGetU16(data + 11);
    uint32_t host = ntohl(ip);
    if (host == 0 || host == 0xFFFFFFFFu || (host >> 28) >= 0xE || port == 0) {
        ++m_Stat.nBadValue;
        return 0;
    }
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(channel);
    if (!(rec && FromChannelServer(*rec, src)) && !FromTrustedServer(src)) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    ++m_Stat.nRedirects;
    int keyKnown = Skt() ? Skt()->GetLocalSaveServerDKey(ip, htons(port), nullptr, nullptr, nullptr) : 0;
    DottedText(ip, m_szCmdServer);
    m_wCmdPort = port;
    AddTrusted(ip, port);
    if (!rec || rec->dwLogin)
        return 1;
    if (strcmp(rec->szServer, m_szCmdServer) == 0 && rec->wServerPort == port)
        return 1;
    memcpy(rec->szServer, m_szCmdServer, sizeof(rec->szServer));
    rec->wServerPort = port;
    if (keyKnown) {
        if (rec->nRetries > 0)
            --rec->nRetries;
        LLogInChl(channel);
    } else {
        rec->dwLoginOnKey = 0;
    }
    return 1;
}

} // namespace QAX_MAR_CMD_SOCKET
