/*
 * Runs the live module's command socket: it asks servers for dynamic keys, scrambles outgoing
 * packets with them and hands received datagrams to a handler. A send through BSendEnCodePack
 * looks the server up in m_Keys; a miss sends a key request and gives up, and OnKeyReply later
 * stores the key and lets the tracker client log in. Received datagrams pass from OnReceive to
 * ParseOnReceive, which descrambles them with the key stored for their source address.
 * m_KeyRequest has to stay plain after construction, since its machine record both goes into
 * requests and decodes the replies.
 */
#include "CQaxCMDSocket.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <cstring>

#include "CQaxEDCode.h"
#include "QaxCmdRoute.h"
#include "QaxCrc.h"
#include "QSA.h"
#include "QaxHeader.h"
#include "UCMPPacket.h"

namespace QAX_MAR_CMD_SOCKET {

CQaxCMDSocket::CQaxCMDSocket(PFN_MAKE_LIVE_CLIENT makeClient)
{
    // Byte 0 is the class, byte 1 the command, byte 2 keeps the fill value, and the record starts
    // at byte 3, which leaves 83 - 3 = 80 bytes for it.
    memset(m_KeyRequest, QAX_MINFO_FILL, sizeof(m_KeyRequest));
    m_KeyRequest[0] = QAX_CMD_CLASS_SCRAMBLED;
    m_KeyRequest[1] = QAX_CMD_KEY;
    CQaxEDCode ed;
    ed.GeneLogInKey(m_KeyRequest + 3);

    // The factory gets this object before the pool has started and while m_dwLanID is still 0, so
    // it must not rely on either.
    if (makeClient)
        m_pLiveClient = makeClient(this);
    m_DigPool.SetDigSkt(this);
    m_DigPool.StartDIGPOOL();

    memset(&m_BroadAddr, 0, sizeof(m_BroadAddr));
    m_BroadAddr.sin_family = AF_INET;
    m_BroadAddr.sin_addr.s_addr = INADDR_BROADCAST;
    m_BroadAddr.sin_port = htons(QAX_LAN_PORT);

    // The ID is a CRC32 over 8 bytes, the seconds and then the microseconds of the start time, so
    // two instances will usually differ, but nothing guarantees it.
    timeval tv;
    gettimeofday(&tv, nullptr);
    unsigned char t[8];
    QaxPutU32(t, (uint32_t)tv.tv_sec);
    QaxPutU32(t + 4, (uint32_t)tv.tv_usec);
    m_dwLanID = GetCRC32(t, sizeof(t));
}

CQaxCMDSocket::~CQaxCMDSocket()
{
    // No receive pass may run while the tracker client goes away.
    UnRegMsgMap();
    // OnReceive tests this before each datagram, so a pass still under way takes no further one.
    m_nStop = 1;
    if (m_pLiveClient) {
        m_pLiveClient->LClearnAllChlInfo();
        delete m_pLiveClient;
        m_pLiveClient = nullptr;
    }
    m_Keys.Clear();
    m_DigPool.Stop();
}

void CQaxCMDSocket::OnMessage(unsigned msg, long wParam, long lParam)
{
    CUCmdSocket::OnMessage(msg, wParam, lParam);
}

void CQaxCMDSocket::OnTimer(unsigned id) {}

void CQaxCMDSocket::OnSend(long handle)
{
    CUCmdSocket::OnSend(handle);
}

// Fallback for tracker commands when there is no tracker client. ParseOnReceive ignores the result
// and reports the datagram as handled either way.
int CQaxCMDSocket::ParseLiveCmdRet(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    return 0;
}

int CQaxCMDSocket::ParseGetUMD5Ret(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    return 0;
}

int CQaxCMDSocket::CheckLoaclHaveMD5(const TreeKey& key)
{
    return 0;
}

void CQaxCMDSocket::AddLanIPToDataUserList(const stQaxAddr& addr) {}

// ---------------------------------------------------------------- keys

void CQaxCMDSocket::GetKeyRequest(unsigned char out[QAX_KEY_REQ_LEN]) const
{
    // Scrambling works on the copy, because OnKeyReply still needs the plain record to decode the
    // key. The first three bytes stay clear, so class and command remain readable.
    memcpy(out, m_KeyRequest, QAX_KEY_REQ_LEN);
    CQaxEDCode ed;
    ed.StaticENcode(out + 3, QAX_MINFO_LEN);
}

// Gives 0 both when the text is refused and when the request went out, so the result does not tell
// the two apart.
int CQaxCMDSocket::GetServerDynamickey(const char* server, unsigned short port)
{
    in_addr a;
    if (!server || inet_pton(AF_INET, server, &a) != 1)
        return 0;
    return GetServerDynamickey(a.s_addr, htons(port));
}

int CQaxCMDSocket::GetServerDynamickey(uint32_t ipNet, uint32_t portNet)
{
    unsigned char req[QAX_KEY_REQ_LEN];
    GetKeyRequest(req);
    // Noted before sending: the reply may come back before SendTo returns.
    m_Keys.NoteRequest(ipNet, (uint16_t)portNet);
    sockaddr_in to = QaxAddrToSockaddr(ipNet, (uint16_t)portNet);
    SendTo(0, to, m_nUserType, reinterpret_cast<const char*>(req), QAX_KEY_REQ_LEN, 1);
    return 0;
}

int CQaxCMDSocket::GetLocalSaveServerDKey(uint32_t ipNet, uint32_t portNet, unsigned char* key, int* pKeyLen,
                                          long* pSocket)
{
    // On a miss the output arguments stay untouched and each call sends another request; the key
    // can only be had by a later call, once the reply has been stored.
    stServerDKey e;
    if (m_Keys.Find(ipNet, portNet, &e)) {
        if (key)
            memcpy(key, e.key, e.dwKeyLen);
        if (pKeyLen)
            *pKeyLen = (int)e.dwKeyLen;
        if (pSocket)
            *pSocket = e.lSocket;
        return 1;
    }
    GetServerDynamickey(ipNet, portNet);
    return 0;
}

int CQaxCMDSocket::FindServerDKey(uint32_t ipNet, uint32_t portNet, stServerDKey* pOut)
{
    return m_Keys.Find(ipNet, portNet, pOut);
}

void CQaxCMDSocket::RenewServerKey(uint32_t ipNet, uint32_t portNet)
{
    // The old key goes first: asked the other way round, a fast reply could store the new key just
    // before Forget dropped it. A send made in between finds no key and asks again instead of
    // using the old one.
    ++m_Stat.nKeyRenewed;
    m_Keys.Forget(ipNet, portNet);
    GetServerDynamickey(ipNet, portNet);
    if (m_pLiveClient)
        m_pLiveClient->LServerKeyLost(ipNet, portNet);
}

unsigned CQaxCMDSocket::GetServerDKeyCount()
{
    return m_Keys.Size();
}

int CQaxCMDSocket::OnKeyReply(long hSocket, const sockaddr_in& src, const unsigned char* data, int len)
{
    // At most 20 bytes, a key of 1 to 16 bytes, and all of it inside the
    // datagram.
    int n = len >= 4 ? data[3] : 0;
    // The key length is in byte 3 and the key starts at byte 4, so a 16-byte key needs 4 + 16 = 20
    // bytes, the maximum. An 8-byte key needs at least 12, and bytes after it are ignored.
    if (len > QAX_KEY_REPLY_MAX || n < 1 || n > QAX_KEY_MAX || len < 4 + n) {
        ++m_Stat.nBadKeyReply;
        return 0;
    }
    uint32_t ip = src.sin_addr.s_addr;
    uint16_t port = src.sin_port;
    // Only a server with a noted request may set a key; otherwise any datagram of the right shape
    // could replace one.
    if (!m_Keys.IsExpected(ip, port)) {
        ++m_Stat.nUnaskedKey;
        return 0;
    }
    stServerDKey e;
    memset(&e, 0, sizeof(e));
    memcpy(e.key, data + 4, (size_t)n);
    CQaxEDCode ed;
    // The key comes scrambled with the machine record that went out in the request, so the same
    // plain record undoes it.
    ed.DecodeServerDynamickey(e.key, n, GetMachineInfo(), QAX_MINFO_LEN);
    e.dwIP = ip;
    // Kept in network order, as the lookups by source or destination address pass it.
    e.dwPort = port;
    e.dwKeyLen = (uint32_t)n;
    e.lSocket = hSocket;
    if (m_Keys.Add(e))
        ++m_Stat.nKeyStored;
    // Called after Add, so that a login sent from inside this call already finds the key.
    if (m_pLiveClient)
        m_pLiveClient->LStartLoginPushChl(ip, port);
    return 1;
}

// ---------------------------------------------------------------- sending

int CQaxCMDSocket::BSendEnCodePack(const char* server, int port, const unsigned char* packet, int len, unsigned ack)
{
    // Byte 1 is read below, hence at least 2 bytes, and the upper limit is the size of the local
    // buffer.
    if (!packet || len < 2 || len > QSA_CMD_MAX_DATA || packet[0] != QAX_CMD_CLASS_SCRAMBLED || !server || port <= 0 ||
        port > 0xFFFF)
        return 0;
    in_addr a;
    if (inet_pton(AF_INET, server, &a) != 1)
        return 0;
    uint16_t portNet = htons((uint16_t)port);
    unsigned char key[QAX_KEY_MAX];
    int keyLen = 0;
    long sock = 0;
    // The packet is not queued on a miss; the caller has to send it again once the key has come.
    if (!GetLocalSaveServerDKey(a.s_addr, portNet, key, &keyLen, &sock))
        return 0;

    // A copy: the caller's packet stays plain, whatever happens to the send.
    unsigned char buf[QSA_CMD_MAX_DATA];
    memcpy(buf, packet, (size_t)len);
    sockaddr_in to = QaxAddrToSockaddr(a.s_addr, portNet);
    CQaxEDCode ed;
    ed.SetDynamickey(key, keyLen);
    // Encode rewrites the buffer in place, so the plain command byte is saved for the comparison
    // after it.
    unsigned char cmd = buf[1];
    ed.Encode(&to, buf, len);
    // A command byte the key leaves unchanged says "plain"; one it turns
    // into 1 says "key request", and the server drops it as a malformed one.
    if (buf[1] == cmd || buf[1] == QAX_CMD_KEY)
        return 0;
    int r = SendTo(sock, to, m_nUserType, reinterpret_cast<const char*>(buf), len, ack);
    if (r == QSAENOTSOCK && sock != 0) {
        // The local socket the key came in on was retired (its address went
        // away): nothing can reach this server under that key any more.
        ++m_Stat.nKeySocketGone;
        RenewServerKey(a.s_addr, portNet);
        return 0;
    }
    // A partly sent packet counts as a failure.
    return r == len ? 1 : 0;
}

int CQaxCMDSocket::BroadDate(const unsigned char* packet, int len)
{
    if (packet && len > 0)
        SendTo(0, m_BroadAddr, m_nUserType, reinterpret_cast<const char*>(packet), len, 0);
    return 1;
}

// ---------------------------------------------------------------- receiving

int QaxCmdReceiveOne(CUCmdSocket& s, unsigned char* buf, long* pHandle, sockaddr_in* pSrc, int* pUserType)
{
    memset(buf, 0, QAX_CMD_RECV_BUF);
    memset(pSrc, 0, sizeof(*pSrc));
    *pHandle = 0;
    *pUserType = 0;
    return s.ReceiveFrom(*pHandle, *pSrc, *pUserType, reinterpret_cast<const char*>(buf), QAX_CMD_RECV_BUF);
}

void CQaxCMDSocket::OnReceive(long handle)
{
    // Drains the queue, since several datagrams may be waiting. Each gets a fresh buffer because
    // ParseOnReceive may descramble in place.
    while (!m_nStop.load()) {
        unsigned char buf[QAX_CMD_RECV_BUF];
        long h = 0;
        sockaddr_in src;
        int type = 0;
        int n = QaxCmdReceiveOne(*this, buf, &h, &src, &type);
        // Nothing queued, or a datagram too short to parse: this pass ends
        // and the next arrival starts another.
        if (n < QAX_CMD_MIN_LEN) {
            if (n >= 0)
                ++m_Stat.nTooShort;
            break;
        }
        ParseOnReceive(h, src, type, buf, n);
    }
}

// The order of the steps matters: the key reply is recognised by its clear command byte before any
// descrambling, and the route can only be looked up once byte 1 is plain. The return value says
// whether a handler was reached, not what the handler returned.
int CQaxCMDSocket::ParseOnReceive(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len)
{
    if (!data || len < QAX_CMD_MIN_LEN) {
        ++m_Stat.nTooShort;
        return 0;
    }
    uint8_t cls = data[0];
    if (cls == QAX_CMD_CLASS_SCRAMBLED) {
        // Command byte 1 in this class is always taken as a key reply, so a scrambled command that
        // happens to carry it never reaches the descrambling below.
        if (data[1] == QAX_CMD_KEY)
            return OnKeyReply(hSocket, src, data, len);
        stServerDKey e;
        if (!m_Keys.Find(src.sin_addr.s_addr, src.sin_port, &e)) {
            ++m_Stat.nNoKey;
            return 0;
        }
        CQaxEDCode ed;
        ed.SetDynamickey(e.key, (int)e.dwKeyLen);
        ed.Decode(&src, data, len);
    } else if (cls != QAX_CMD_CLASS_PLAIN) {
        ++m_Stat.nNoRoute;
        return 0;
    }

    const stQaxCmdRoute* route = QaxCmdFindRoute(cls, data[1]);
    // Key replies are accepted only by the branch above. One that shows up here, in the plain
    // class or after descrambling, is dropped.
    if (!route || route->bRoute == QAX_ROUTE_KEY_REPLY) {
        ++m_Stat.nNoRoute;
        return 0;
    }
    // Checked before the switch, so handlers get only datagrams of a length the route accepts.
    if (!QaxCmdLengthOk(*route, data, len)) {
        ++m_Stat.nBadLength;
        return 0;
    }
    switch (route->bRoute) {
    case QAX_ROUTE_LIVE:
        // Counted even when there is no tracker client and the empty fallback takes the datagram.
        ++m_Stat.nToLive;
        if (m_pLiveClient)
            m_pLiveClient->ParseLiveCmdRet(hSocket, src, userType, data, len);
        else
            ParseLiveCmdRet(hSocket, src, userType, data, len);
        return 1;
    case QAX_ROUTE_GETUMD5:
        ++m_Stat.nGetUMD5;
        ParseGetUMD5Ret(hSocket, src, userType, data, len);
        return 1;
    case QAX_ROUTE_DIGHOLE:
        ++m_Stat.nToDig;
        m_DigPool.ParseDIGHOLEMCD(hSocket, src, userType, data, len);
        return 1;
    default:
        ++m_Stat.nNoRoute;
        return 0;
    }
}

// ---------------------------------------------------------------- forwards

int CQaxCMDSocket::LSetChannelInfo(const char* host, unsigned port)
{
    // Without a tracker client this and the forwards down to OnDigMessage return 0, which a caller
    // cannot tell from a 0 of the client's own.
    return m_pLiveClient ? m_pLiveClient->LSetChannelInfo(this, host, port) : 0;
}

int CQaxCMDSocket::LChangeChannel(uint32_t oldChannel, uint32_t newChannel, long hMsg)
{
    return m_pLiveClient ? m_pLiveClient->LChgLiveChannel(oldChannel, newChannel, hMsg) : 0;
}

int CQaxCMDSocket::LPoPLiveChannel(uint32_t channel)
{
    return m_pLiveClient ? m_pLiveClient->LPoPLiveChannel(channel) : 0;
}

int CQaxCMDSocket::LStartDLBlock(uint32_t channel, const TreeKey& key, unsigned port)
{
    return m_pLiveClient ? m_pLiveClient->LStartDLBlock(channel, key, port) : 0;
}

int CQaxCMDSocket::LCompleteDLBlock(uint32_t channel, const TreeKey& key, int unused, int ok, const TreeKey* next)
{
    return m_pLiveClient ? m_pLiveClient->LCompleteDLBlock(channel, key, unused, ok, next) : 0;
}

int CQaxCMDSocket::OnDigMessage(uint32_t holeId, const stQaxAddr& addr)
{
    return m_pLiveClient ? m_pLiveClient->OnDigMessage(holeId, addr) : 0;
}

int CQaxCMDSocket::AddDIGUser(const stQaxAddr* src, const stLocalDIGHoleInfo& rec)
{
    return m_DigPool.AddDIGUser(src, rec);
}

int CQaxCMDSocket::GETDIGUserState(stQaxAddr* addr, uint32_t holeId)
{
    return m_DigPool.GETDIGUserState(addr, holeId);
}

} // namespace QAX_MAR_CMD_SOCKET
