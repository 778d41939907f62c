// The tracker client's other peer commands: the LAN announcements that let
// clients of one channel on one network find each other (64 announce, 65
// answer, 79 leave), the logout a peer sends (236), the debug request
// (208/209) and the server message that peers pass on (210).
//
// Whom they are taken from: LAN announcements and answers only from this
// host's own /24 networks, an answer only while this client's own
// announcement of that channel is recent, and never more LAN peers than a
// LAN holds; a debug request only from the channel's server, a trusted
// command server or a peer already in the channel's map; a server message
// only from the channel's server or a trusted command server, relayed once
// per content and within a budget a second.
#include <cstring>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "QSA.h"
#include "QaxCmdRoute.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "QaxSwapPack.h"
#include "QaxTrackerPack.h"

namespace QAX_MAR_CMD_SOCKET {

namespace {

enum {
    LAN_ANSWER_WINDOW_S = 60, // answers to an announcement are taken this long
};

} // namespace

// ---------------------------------------------------------------- routing

int CQMarLiveClient::LRecvPeerCmd(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    switch (data[1]) {
    case QAX_CMD_SWAP_REQ:
    case QAX_CMD_SWAP_RET:
        return LLiveSwapRecv(hSocket, src, userType, data, len);
    case QAX_CMD_LOGOUT:
        return LRecvLogOut(hSocket, src, userType, data, len);
    case QAX_CMD_LAN_LOGIN:
        return LRecvBrdLogIn(hSocket, src, userType, data, len);
    case QAX_CMD_LAN_ANSWER:
        return LRecvBrdLGRet(hSocket, src, userType, data, len);
    case QAX_CMD_LAN_LOGOUT:
        return LRecvBrdLogOut(hSocket, src, userType, data, len);
    case QAX_CMD_DEBUG:
        return LGetLocalDebugInfo(hSocket, src, userType, data, len);
    case QAX_CMD_SVR_MSG:
        return LRecvLiveMsgS2C(hSocket, src, userType, data, len);
    default:
        return 0;
    }
}

bool CQMarLiveClient::PlainLength(const unsigned char* data, int len)
{
    if (!data || len < QAX_CMD_MIN_LEN) {
        ++m_Stat.nBadLength;
        return false;
    }
    const stQaxCmdRoute* route = QaxCmdFindRoute(QAX_CMD_CLASS_PLAIN, data[1]);
    if (data[0] == QAX_CMD_CLASS_PLAIN && route && QaxCmdLengthOk(*route, data, len))
        return true;
    ++m_Stat.nBadLength;
    return false;
}

bool CQMarLiveClient::FromPeer(const stLiveClientCHLInfo& rec, const sockaddr_in& src, unsigned kinds) const
{
    for (unsigned i = 0; i < rec.peers.Size(); ++i) {
        const stQaxAddr& a = rec.peers[i].addr;
        if (a.dwIP == src.sin_addr.s_addr && a.wPort == src.sin_port && (kinds == 0 || (kinds & (1u << a.bKind))))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- LAN announcements

unsigned CQMarLiveClient::LanPeerCount(const stLiveClientCHLInfo& rec) const
{
    unsigned n = 0;
    for (unsigned i = 0; i < rec.peers.Size(); ++i)
        if (rec.peers[i].addr.bKind == QAX_ADDR_KIND_LAN)
            ++n;
    return n;
}

void CQMarLiveClient::LBroadLogInChl(stLiveClientCHLInfo& rec)
{
    if (BroadLan(rec, QAX_CMD_LAN_LOGIN)) {
        rec.tLastAnnounce = NowSec();
        ++m_Stat.nLanAnnounced;
    }
}

void CQMarLiveClient::LBroadLogOutChl(stLiveClientCHLInfo& rec)
{
    BroadLan(rec, QAX_CMD_LAN_LOGOUT);
}

bool CQMarLiveClient::BroadLan(const stLiveClientCHLInfo& rec, uint8_t cmd)
{
    if (!Skt())
        return false;
    unsigned char pkt[QAX_LAN_LEN];
    QaxBuildLanPacket(pkt, cmd, rec.dwChannel, Skt()->GetOwnLanID());
    Skt()->BroadDate(pkt, sizeof(pkt));
    return true;
}

stLiveClientCHLInfo* CQMarLiveClient::FindNamed(const unsigned char* data)
{
    stLiveClientCHLInfo* rec = Find(QaxGetU32(data + 3));
    if (!rec)
        ++m_Stat.nNoChannel;
    return rec;
}

int CQMarLiveClient::LRecvBrdLogIn(long, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    if (!PlainLength(data, len) || !Skt())
        return 0;
    // An announcement comes from the LAN; one from further away is somebody
    // aiming the answer at a third host.
    if (!OnOwnLan(src.sin_addr.s_addr)) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    CSection s(this);
    stLiveClientCHLInfo* rec = FindNamed(data);
    if (!rec)
        return 0;
    uint32_t own = Skt()->GetOwnLanID();
    if (QaxGetU32(data + 7) == own) {
        // This client's own broadcast came back: the LAN hears it, so the
        // channel need not be announced again.
        rec->dwOwnBroadSeen = 1;
        return 1;
    }
    unsigned char answer[QAX_LAN_LEN];
    memcpy(answer, data, sizeof(answer));
    answer[1] = QAX_CMD_LAN_ANSWER;
    QaxPutU32(answer + 7, own);
    // Unacknowledged: the announcer has answered nothing yet, and an
    // acknowledged answer would go again and again to a silent address.
    if (Skt()->SendTo(0, src, userType, reinterpret_cast<const char*>(answer), sizeof(answer), 0) ==
        (int)sizeof(answer))
        ++m_Stat.nLanAnswered;
    return 1;
}

int CQMarLiveClient::LRecvBrdLGRet(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    if (!PlainLength(data, len) || !Skt() || QaxGetU32(data + 7) == Skt()->GetOwnLanID())
        return 0;
    if (!OnOwnLan(src.sin_addr.s_addr)) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    CSection s(this);
    stLiveClientCHLInfo* rec = FindNamed(data);
    if (!rec)
        return 0;
    // An answer is only taken as one: to a recent announcement of this
    // channel by this client.
    int64_t now = NowSec();
    if (rec->tLastAnnounce == 0 || now - rec->tLastAnnounce > LAN_ANSWER_WINDOW_S) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    stQaxAddr peer = QaxMakeAddr(src.sin_addr.s_addr, src.sin_port, QAX_ADDR_KIND_LAN);
    if (peer.dwIP == 0 || peer.wPort == 0) {
        ++m_Stat.nBadValue;
        return 0;
    }
    uint32_t key = QaxPeerKeyOf(peer);
    bool known = rec->peers.Has(key);
    if (!LAdmitPeer(*rec, peer, key))
        return 0;
    if (!known)
        ++m_Stat.nLanPeersAdded;
    return 1;
}

int CQMarLiveClient::LRecvBrdLogOut(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    if (!PlainLength(data, len) || !Skt() || QaxGetU32(data + 7) == Skt()->GetOwnLanID())
        return 0;
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(QaxGetU32(data + 3));
    if (!rec)
        return 0;
    stQaxAddr peer = QaxMakeAddr(src.sin_addr.s_addr, src.sin_port, QAX_ADDR_KIND_LAN);
    if (!rec->peers.Delete(QaxPeerKeyOf(peer)))
        return 0;
    ++m_Stat.nLanPeersLeft;
    return 1;
}

// ---------------------------------------------------------------- a peer leaves

int CQMarLiveClient::LRecvLogOut(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    if (!PlainLength(data, len))
        return 0;
    CSection s(this);
    stLiveClientCHLInfo* rec = Find(QaxGetU32(data + 3));
    if (!rec)
        return 0;
    // Only the sender itself, with the kind it names, leaves.
    stQaxAddr peer = QaxMakeAddr(src.sin_addr.s_addr, src.sin_port, data[11]);
    return rec->peers.Delete(QaxPeerKeyOf(peer)) ? 1 : 0;
}

// ---------------------------------------------------------------- debug request

int CQMarLiveClient::LGetLocalDebugInfo(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    if (!PlainLength(data, len) || !Skt())
        return 0;
    CSection s(this);
    stLiveClientCHLInfo* rec = FindNamed(data);
    if (!rec)
        return 0;
    if (!FromChannelServer(*rec, src) && !FromTrustedServer(src) && !FromPeer(*rec, src, 0)) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    unsigned char reply[QAX_DEBUG_LEN];
    memcpy(reply, data, sizeof(reply));
    reply[1] = QAX_CMD_DEBUG_RET;
    QaxPutU32(reply + 7, rec->peers.Size());
    QaxPutU32(reply + 11, QAX_LOGIN_MAGIC);
    reply[15] = QAX_DEBUG_VERSION;
    QaxPutU32(reply + 16, (uint32_t)QSA::QSAGetPeerOpt(8));
    QaxPutU32(reply + 20, (uint32_t)QSA::QSAGetPeerOpt(9));
    QaxPutU32(reply + 24, rec->dwMissed & 0xFF);
    int64_t age = NowSec() - rec->tStart;
    QaxPutU32(reply + 28, age > 0 ? (uint32_t)age : 0);
    QaxPutU32(reply + 32, (uint32_t)QSA::QSAGetPeerOpt(101));
    QaxPutU32(reply + 36, (uint32_t)QSA::QSAGetPeerOpt(102));
    QaxPutU32(reply + 40, rec->bStartupSecs);
    if (Skt()->SendTo(hSocket, src, userType, reinterpret_cast<const char*>(reply), sizeof(reply), 0) ==
        (int)sizeof(reply))
        ++m_Stat.nDebugAnswered;
    return 1;
}

// ---------------------------------------------------------------- server messages

int CQMarLiveClient::LRecvLiveMsgS2C(long, sockaddr_in& src, int, unsigned char* data, int len)
{
    // 11 + N, N multiplied in 64 bits and bounded by the datagram.
    if (!PlainLength(data, len) || !Skt())
        return 0;
    uint32_t n = QaxGetU32(data + 7);
    CSection s(this);
    stLiveClientCHLInfo* rec = FindNamed(data);
    if (!rec)
        return 0;
    // Only the servers speak to every peer: a peer's message is nobody's to
    // pass on.
    if (!FromChannelServer(*rec, src) && !FromTrustedServer(src)) {
        ++m_Stat.nUntrusted;
        return 0;
    }
    if (rec->dwLastMsgLen == n)
        return 1;
    // Once per content (alternating lengths must not make a message go out
    // again), and a few messages a second at most.
    uint32_t crc = GetCRC32(data + QAX_SVR_MSG_BASE, n);
    unsigned seen = rec->nRelaySeen < (unsigned)QAX_RELAY_SEEN ? rec->nRelaySeen : (unsigned)QAX_RELAY_SEEN;
    for (unsigned i = 0; i < seen; ++i)
        if (rec->relaySeen[i] == crc) {
            ++m_Stat.nRelayRefused;
            return 1;
        }
    uint64_t now = NowMs();
    if (now - rec->qwRelayWindowMs >= 1000) {
        rec->qwRelayWindowMs = now;
        rec->nRelayInWindow = 0;
    }
    if (rec->nRelayInWindow >= RELAY_PER_SECOND) {
        ++m_Stat.nRelayRefused;
        return 1;
    }
    ++rec->nRelayInWindow;
    rec->relaySeen[rec->nRelaySeen++ % QAX_RELAY_SEEN] = crc;
    for (unsigned i = 0; i < rec->peers.Size(); ++i) {
        const stQaxAddr& a = rec->peers[i].addr;
        if (a.bKind != QAX_ADDR_KIND_NAT && a.bKind != QAX_ADDR_KIND_LAN)
            continue;
        int r = SendToPeer(a, data, len, 1);
        if (r == QSAENOTSOCK)
            break;
        if (r == len)
            ++m_Stat.nRelayed;
    }
    rec->dwLastMsgLen = n;
    return 1;
}

} // namespace QAX_MAR_CMD_SOCKET
