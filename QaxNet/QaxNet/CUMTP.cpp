// Piece exchange: packets, handshake, reliable control packets, keep-alive,
// close, serving and receiving pieces, completion.
#include "CUMTP.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "CQMsg.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "QaxRandom.h"
#include "QaxThread.h"
#include "UMTPPacket.h"

namespace QaxNet {

namespace {

// Process-wide hook that sees raw packets before they are parsed; a nonzero result consumes the
// packet. Null means no hook.
std::atomic<CUMTP::RecvFilter> g_recvFilter{nullptr};

// Limits of the answer to one map request: the time over which its pieces are spread (1.2 s) and
// their number.
const uint64_t kServeSpanUS = 1200000;
const int kServeMaxPices = 40;
const uint64_t kConnSendCap = 256000; // bytes per second to one wide-area remote

} // namespace

CUMTP::CUMTP()
    : m_tComplete(0), m_nBindValue(0), m_nWanBytes(0), m_nMaxSendSpeed(10000000), m_bFirstConnect(false),
      m_tFirstConnect(0), m_tLastData(0), m_nConnCount(0), m_nSrcCount(0), m_nKind(0), m_nUseful(0), m_nDup(0),
      m_hEvent(0), m_nMaxConn(45), m_nSocketID(-1), m_tCloseDeadline(0), m_nGetLevel(1), m_nPort(0), m_pLink(nullptr),
      m_bMD5Bind(0), m_nTransferID(0), m_nState(UMTP_ST_CREATED), m_pReplySkt(nullptr), m_bFinished(false),
      m_nMissInWin(0), m_tNextMapRebuild(0), m_nPeerSndRate(0), m_nPeerRcvRate(0), m_nSrcSndRate(0), m_nSrcRcvRate(0)
{
    memset(m_MD5, 0, sizeof(m_MD5));
    m_SndAvg.SetSize(2);
    m_RcvAvg.SetSize(2);
}

CUMTP::~CUMTP()
{
    // Close comes first because its FINs go out through m_pLink; users and link are freed only
    // after the wait further down, as other threads may still be using them.
    if (!Closing())
        Close(1);
    if (m_pLink && m_nSocketID >= 0 && !m_bFinished)
        m_pLink->DeleteSocketId(m_nSocketID);
    // Out of the id table now: wait for interface calls still inside.
    QSAWaitUnpinned(this);
    // Drops the FINs that Close queued for resending; each has already been sent once.
    ClearPending();
    CQaxAutoLock lk(m_UserLock);
    for (auto& t : m_Users) {
        for (unsigned i = 0; i < t.Size(); i++)
            delete t[i];
        t.Clear();
    }
    m_AddrMap.Clear();
    delete m_pLink;
}

void CUMTP::SetRecvFilter(RecvFilter f)
{
    g_recvFilter.store(f);
}

// Takes ownership of the link: one without a local socket is deleted here and 0 returned, so the
// caller must not use it after that. On success the link held before is deleted.
int CUMTP::CreateWithLink(CUMTPPeerLink* link)
{
    if (!link)
        return 0;
    if (!link->HasLocalSocket()) {
        delete link;
        return 0;
    }
    delete m_pLink;
    m_pLink = link;
    m_nMaxSendSpeed = 10000000;
    return 1;
}

void CUMTP::OnConnect(int code)
{
    if (code == 0 && !m_bFirstConnect) {
        m_bFirstConnect = true;
        m_tFirstConnect = GetTimeMS();
    }
    PostEvent(UMTP_EVT_CONNECT, code);
}

void CUMTP::OnReceive(int code)
{
    PostEvent(UMTP_EVT_READ, code);
}

void CUMTP::OnClose(int code)
{
    PostEvent(UMTP_EVT_CLOSE, code);
    // Cleared after the post, so the owner still gets the close event but nothing posted later.
    m_hEvent = 0;
}

// Packs the event and its code into one number, the code counted in units of 65536: a read event
// with code 255 is posted as UMTP_EVT_READ + 16711680. Without a handle the event is dropped.
void CUMTP::PostEvent(int event, int code)
{
    long h = m_hEvent.load();
    if (h)
        CQMsg::PostMsg(h, UMTP_MSG_EVENT, (long)m_nPort, (long)(event + code * 65536));
}

// Registers this object with the link under a port. A given port is tried once; port 0 starts at a
// random one and walks upward past those taken. A nonzero m_nPort marks a bound object, so a
// second call is refused. Returns 0 or 10022.
int CUMTP::Bind(uint16_t port)
{
    if (m_nPort != 0)
        return 10022;
    if (!m_pLink)
        return 10022;
    bool chosen = port == 0;
    uint16_t p = port;
    if (chosen) {
        p = (uint16_t)((QaxRand() % 0x7fffffff) + 1);
        // The cut to 16 bits can leave 0 (65536 does), which would read as unbound.
        if (p == 0)
            p = 1;
    }
    for (int tries = 0; tries < 65536; tries++) {
        if (m_pLink->AddChildUMTP(p, this)) {
            m_nPort = p;
            m_nState = UMTP_ST_BOUND;
            return 0;
        }
        if (!chosen)
            return 10022;
        p = (uint16_t)(p + 1);
        if (p == 0)
            p = 1;
    }
    return 10022;
}

// Starts a transfer for the content with this digest, dropping whatever the buffer held. Call it
// after Bind: Bind sets the state back to UMTP_ST_BOUND, and Connect and OnSyn need UMTP_ST_MD5 to
// open a transfer. The value is used later to pick start windows.
int CUMTP::BindMD5(const unsigned char* digest, unsigned value)
{
    if (!digest)
        return 10022;
    CQaxAutoLock lk(m_UserLock);
    memcpy(m_MD5, digest, 16);
    // Derived from the digest alone, so both ends get the same id without exchanging it; pieces
    // and maps carrying another id are ignored.
    m_nTransferID = GetCRC32(m_MD5, 16);
    m_Buf.Clear();
    m_bMD5Bind = 1;
    m_nBindValue = value;
    m_nState = UMTP_ST_MD5;
    return 0;
}

int CUMTP::IsLAN(uint32_t ip)
{
    return m_pLink && m_pLink->IsNATIP(ip) && m_pLink->IsTrueNATIP(ip);
}

int CUMTP::IsPrivate(uint32_t ip)
{
    return m_pLink && m_pLink->IsNATIP(ip);
}

// Picks an unused connection id. Ids below 100 are left out because OnAck reads such an id in the
// answer to a SYN as a refusal. Hold m_UserLock, so that the id is still free when the user is
// inserted.
uint32_t CUMTP::NewConnID()
{
    uint32_t id = (uint32_t)QaxRand() * 65536u + (uint32_t)QaxRand();
    if (id < 100)
        id = 100;
    for (;;) {
        // The lower bound is tested again because id++ can wrap round to 0.
        if (!TableOf(id) && id >= 100)
            return id;
        id++;
    }
}

CUMTP::UserMap* CUMTP::TableOf(uint32_t id)
{
    for (auto& t : m_Users)
        if (t.Has(id))
            return &t;
    return nullptr;
}

// Finds the user a packet names, and only if the packet comes from that user's IP address;
// otherwise knowing an id would be enough to act for another remote. The port is not compared, so
// packets from another port of the same address still match. Call with m_UserLock held.
CUMTPConnUser* CUMTP::UserFrom(uint32_t id, uint32_t ip, int table)
{
    UserMap* t = nullptr;
    if (table == kAnyTable)
        t = TableOf(id);
    else if (m_Users[table].Has(id))
        t = &m_Users[table];
    if (!t)
        return nullptr;
    CUMTPConnUser* u = t->Get(id);
    return u->m_addr.sin_addr.s_addr == ip ? u : nullptr;
}

CUMTPConnUser* CUMTP::GetConnectUser(uint32_t id)
{
    CQaxAutoLock lk(m_UserLock);
    UserMap* t = TableOf(id);
    return t ? t->Get(id) : nullptr;
}

void CUMTP::InsertUser(int table, CUMTPConnUser* u)
{
    m_Users[table].Set(u->m_nLocalID, u);
    m_AddrMap.Set(AddrKey(u->m_addr), u->m_nLocalID);
}

// Takes the user out of its table and the address map. With del false the object is not freed and
// the caller has to keep track of it.
void CUMTP::RemoveUser(uint32_t id, bool del)
{
    UserMap* t = TableOf(id);
    if (!t)
        return;
    CUMTPConnUser* u = t->Pop(id);
    uint32_t key = AddrKey(u->m_addr);
    // The address may by now belong to a newer user; its entry has to stay.
    if (m_AddrMap.Has(key) && m_AddrMap.Get(key) == id)
        m_AddrMap.Delete(key);
    if (del)
        delete u;
}

// Returns 1 only for an address whose user is fully connected; one still waiting for the answer to
// its SYN gives 0. IsConnect differs: it returns 1 for a known address in whatever state.
int CUMTP::IsConnecting(const sockaddr_in& dest, uint16_t destPort)
{
    (void)destPort;
    CQaxAutoLock lk(m_UserLock);
    uint32_t key = AddrKey(dest);
    if (!m_AddrMap.Has(key))
        return 0;
    UserMap* t = TableOf(m_AddrMap.Get(key));
    if (!t)
        return 0;
    return t->Get(m_AddrMap.Get(key))->m_nState == UMTP_CONN_CONNECTED ? 1 : 0;
}

int CUMTP::IsConnect(const sockaddr_in& addr)
{
    CQaxAutoLock lk(m_UserLock);
    return m_AddrMap.Has(AddrKey(addr)) ? 1 : 0;
}

uint32_t CUMTP::GetConnectID(const sockaddr_in& addr)
{
    CQaxAutoLock lk(m_UserLock);
    uint32_t key = AddrKey(addr);
    return m_AddrMap.Has(key) ? m_AddrMap.Get(key) : 0;
}

// Only marks the user as dead: no FIN is sent and the user stays in its table.
void CUMTP::CloseConnect(uint32_t id)
{
    CQaxAutoLock lk(m_UserLock);
    UserMap* t = TableOf(id);
    if (t)
        t->Get(id)->m_nState = UMTP_CONN_DEAD;
}

int CUMTP::GetRecvPiceFrom(uint32_t ip)
{
    CQaxAutoLock lk(m_UserLock);
    int n = 0;
    for (auto& t : m_Users)
        for (unsigned i = 0; i < t.Size(); i++)
            if (t[i]->m_addr.sin_addr.s_addr == ip)
                n += t[i]->m_nRecvPice;
    return n;
}

void CUMTP::CanNotSendToDestPort(const sockaddr_in& from, uint32_t key)
{
    {
        CQaxAutoLock lk(m_UserLock);
        if (!m_AddrMap.Has(key))
            return;
        UserMap* t = TableOf(m_AddrMap.Get(key));
        // The notice must come from the address it names.
        if (!t || t->Get(m_AddrMap.Get(key))->m_addr.sin_addr.s_addr != from.sin_addr.s_addr)
            return;
        t->Get(m_AddrMap.Get(key))->m_nState = UMTP_CONN_DEAD;
    }
    // Works by IP address, so packets waiting for other ports of that address are dropped too.
    DropPendingTo(from.sin_addr.s_addr);
}

unsigned CUMTP::GetSendSpeed()
{
    // Bytes to bits. OnGetDataMap leaves pieces sent to LAN remotes out of this average.
    return (unsigned)(m_SndAvg.GetAvg() * 8);
}

unsigned CUMTP::GetRecvSpeed()
{
    return (unsigned)(m_RcvAvg.GetAvg() * 8);
}

int CUMTP::IsClose()
{
    return Closing() ? 1 : 0;
}

// Copies the start of the buffer without testing whether the transfer is complete. The result is
// the full buffer length, not the number copied: with 1000 bytes held and len 400, 400 are copied
// and 1000 returned. A null dst copies nothing and returns GetOKBufLen instead.
int CUMTP::Receive(unsigned char* dst, int len)
{
    if (Closing())
        return 0;
    if (!dst)
        return m_Buf.GetOKBufLen();
    m_Buf.Lock();
    int bl = 0;
    unsigned char* b = m_Buf.GetBuf(&bl);
    int n = len < bl ? len : bl;
    if (n > 0 && b)
        memcpy(dst, b, (size_t)n);
    m_Buf.Unlock();
    return bl;
}

// ---- sending ----

int CUMTP::Send(unsigned char* d, int len, const sockaddr_in& to, uint64_t t)
{
    if (!m_pLink)
        return 0;
    UMTPSeal(d, len, m_nPort);
    return m_pLink->SendToTime(m_pReplySkt, d, len, to, t);
}

// Sends at once and keeps a copy that ServePending repeats until DropPending removes it. The key
// is the id at offset 12, this side's connection id, so a connection has at most one packet
// waiting.
void CUMTP::SendReliable(unsigned char* d, int len, const sockaddr_in& to)
{
    uint32_t key = QaxGetU32(d + 12);
    UMTPSeal(d, len, m_nPort);
    {
        CQaxAutoLock lk(m_PendLock);
        bool store = true;
        if (m_Pending.Has(key)) {
            // A repeated SYN leaves the stored one and its resend count alone. Another type takes
            // the old packet's place: a FIN sent before the SYN was answered ends the repeats of
            // that SYN.
            if (d[10] == UMTP_SYN) {
                store = false;
            } else {
                stSendPacket* old = m_Pending.Pop(key);
                delete[] old->pData;
                delete old;
            }
        }
        if (store) {
            stSendPacket* p = new stSendPacket;
            p->pData = new unsigned char[(size_t)len];
            memcpy(p->pData, d, (size_t)len);
            p->nLen = len;
            p->nResend = 0;
            p->tLastSend = GetTimeUS();
            p->addr = to;
            m_Pending.Set(key, p);
        }
    }
    if (m_pLink)
        m_pLink->SendToTime(m_pReplySkt, d, len, to, 0);
}

// Besides the two ids the ACK carries this side's kind and buffer length; that is how the sender
// of a SYN learns what it may ask for and how large the content is.
void CUMTP::SendAck(const sockaddr_in& to, uint16_t dstPort, int result, uint32_t id12, uint32_t id16, int ackedType)
{
    unsigned char d[UMTP_ACK_LEN];
    UMTPBuildAck(d, dstPort, result, id12, id16, ackedType, (uint32_t)m_nKind, (uint32_t)m_Buf.GetBufLen());
    Send(d, UMTP_ACK_LEN, to);
}

void CUMTP::SendShort(CUMTPConnUser* u, int type)
{
    unsigned char d[UMTP_HDR_LEN];
    UMTPBuildShort(d, type, u->m_nRemotePort, u->m_nLocalID, u->m_nRemoteID);
    Send(d, UMTP_HDR_LEN, u->m_addr);
}

// Nothing is kept for resending, so this also works towards a remote that has no user here. If it
// gets lost, the next stray packet brings another.
void CUMTP::SendOneShot(int type, const sockaddr_in& to, uint16_t dstPort, uint32_t id12, uint32_t id16)
{
    unsigned char d[UMTP_FIN_LEN];
    UMTPBuildFin(d, type, dstPort, id12, id16);
    Send(d, UMTP_FIN_LEN, to);
}

// Answers packets that still arrive after completion. For about 4 s they are expected, since the
// remote may not have had its OK or FIN yet, and it is told again; after that its address is given
// a BlackHit instead.
void CUMTP::AnswerAfterCompletion(int type, const sockaddr_in& to, uint16_t dstPort, uint32_t id12, uint32_t id16)
{
    if (time(nullptr) - m_tComplete <= 4)
        SendOneShot(type, to, dstPort, id12, id16);
    else
        m_pLink->BlackHit(to.sin_addr.s_addr);
}

// Starts an orderly close that gives the remote secs to answer. The user stays in its table,
// because OnAck needs to find it in the closing state when the FIN is acknowledged and removes it
// then. Call with m_UserLock held.
void CUMTP::CloseUser(CUMTPConnUser* u, int secs)
{
    u->m_nState = UMTP_CONN_CLOSING;
    u->m_tDeadline = time(nullptr) + secs;
    unsigned char d[UMTP_FIN_LEN];
    UMTPBuildFin(d, UMTP_FIN, u->m_nRemotePort, u->m_nLocalID, u->m_nRemoteID);
    SendReliable(d, UMTP_FIN_LEN, u->m_addr);
}

// Removes an acknowledged packet and returns when it was last sent, which OnAck uses to measure
// the round trip. Resends move that time, so the measure starts at the latest copy. found tells a
// removed packet from none.
uint64_t CUMTP::DropPending(uint32_t key, uint32_t fromIp, bool* found)
{
    CQaxAutoLock lk(m_PendLock);
    *found = false;
    if (!m_Pending.Has(key))
        return 0;
    stSendPacket* p = m_Pending.Get(key);
    // Only the remote the packet went to can acknowledge it.
    if (p->addr.sin_addr.s_addr != fromIp)
        return 0;
    m_Pending.Delete(key);
    uint64_t t = p->tLastSend;
    delete[] p->pData;
    delete p;
    *found = true;
    return t;
}

void CUMTP::DropPendingTo(uint32_t ip)
{
    CQaxAutoLock lk(m_PendLock);
    for (unsigned i = 0; i < m_Pending.Size();) {
        stSendPacket* p = m_Pending[i];
        if (p->addr.sin_addr.s_addr == ip) {
            delete[] p->pData;
            delete p;
            // The next entry moves into this index, so i stays as it is.
            m_Pending.RemoveAtIndex(i);
        } else {
            i++;
        }
    }
}

void CUMTP::ClearPending()
{
    CQaxAutoLock lk(m_PendLock);
    for (unsigned i = 0; i < m_Pending.Size(); i++) {
        delete[] m_Pending[i]->pData;
        delete m_Pending[i];
    }
    m_Pending.Clear();
}

// Resends what has not been acknowledged. A packet sent at 0 s is repeated at about 1, 2 and 4 s;
// at about 6 s it is given up and its connection marked dead.
void CUMTP::ServePending()
{
    uint64_t now = GetTimeUS();
    QaxDS::Map<uint32_t, int> given;
    {
        CQaxAutoLock lk(m_PendLock);
        for (unsigned i = 0; i < m_Pending.Size();) {
            stSendPacket* p = m_Pending[i];
            uint64_t gap = p->nResend < 2 ? 1000000 : 2000000;
            // A tick may run a little early; a few ms of slack keep the
            // resend on this tick rather than the next.
            if (now + 20000 < p->tLastSend + gap) {
                i++;
                continue;
            }
            if (p->nResend >= 3) {
                // Only noted here, as the user tables need the other lock.
                given.Set(m_Pending.GetKeyAtIndex(i), 1);
                delete[] p->pData;
                delete p;
                m_Pending.RemoveAtIndex(i);
                continue;
            }
            p->nResend++;
            p->tLastSend = now;
            if (m_pLink)
                m_pLink->SendToTime(m_pReplySkt, p->pData, p->nLen, p->addr, 0);
            i++;
        }
    }
    // Done after m_PendLock is released: OnAck and CloseUser take m_PendLock while holding
    // m_UserLock, so taking the two in the opposite order here could deadlock.
    if (given.Size()) {
        CQaxAutoLock lk(m_UserLock);
        for (unsigned i = 0; i < given.Size(); i++) {
            uint32_t id = given.GetKeyAtIndex(i);
            UserMap* t = TableOf(id);
            if (t)
                t->Get(id)->m_nState = UMTP_CONN_DEAD;
        }
    }
}

// ---- opening and closing ----

int CUMTP::Connect(const sockaddr_in& addr, uint16_t remotePort, unsigned timeoutSec)
{
    unsigned char d[UMTP_SYN_LEN];
    sockaddr_in to;
    {
        CQaxAutoLock lk(m_UserLock);
        // Only a transfer that is still fetching (kind 0) opens connections, and only one per
        // address.
        if (m_nState != UMTP_ST_MD5 || !m_bMD5Bind || m_nKind != 0 || m_AddrMap.Has(AddrKey(addr)))
            return -1;
        if ((int)m_Users[0].Size() > m_nMaxConn)
            return -1;
        CUMTPConnUser* u = new CUMTPConnUser;
        u->m_nLocalID = NewConnID();
        u->m_nRemoteID = 0;
        u->m_nRemotePort = remotePort;
        u->m_addr = addr;
        u->m_addr.sin_family = AF_INET;
        u->m_nKind = 0;
        u->m_nState = UMTP_CONN_CONNECTING;
        u->m_tDeadline = time(nullptr) + timeoutSec;
        u->m_tLife = time(nullptr);
        // Request time for the new user, in microseconds, unlike the deadline and life time above,
        // which are in seconds.
        u->m_tLastReq = GetTimeUS();
        InsertUser(0, u);
        UMTPBuildSyn(d, remotePort, u->m_nLocalID, m_MD5, (uint32_t)m_Buf.GetBufLen());
        // Copied under the lock, because another thread may remove u before the packet is sent
        // below.
        to = u->m_addr;
    }
    SendReliable(d, UMTP_SYN_LEN, to);
    return 0;
}

// Sends a FIN to the users not yet dead and gives them 2 s to answer. A second call does nothing.
// now chooses between the release state and the closing state; the FINs go out either way.
void CUMTP::Close(int now)
{
    if (Closing())
        return;
    // Must come before the loop, or it would also throw away the FINs that CloseUser stores for
    // resending.
    ClearPending();
    CQaxAutoLock lk(m_UserLock);
    for (auto& t : m_Users)
        for (unsigned i = 0; i < t.Size(); i++)
            if (t[i]->m_nState != UMTP_CONN_DEAD)
                CloseUser(t[i], 2);
    m_nState = now ? UMTP_ST_RELEASE : UMTP_ST_CLOSING;
    m_tCloseDeadline = time(nullptr) + 2;
}

// ---- receiving ----

void CUMTP::RudpRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock)
{
    if (!m_pLink || len <= 0 || !data || m_nSocketID < 0)
        return;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
    RecvFilter f = g_recvFilter.load();
    if (f && f(d, len))
        return;
    // Answers leave through the socket the latest packet came in on.
    if (sock)
        m_pReplySkt = sock;
    if (m_pLink->IsOwnAddress(sock, from))
        return;
    stUMTPHead h;
    if (UMTPParseHead(d, len, h) != 0)
        return;
    bool advanced = false;
    switch (h.nType) {
    case UMTP_SYN:
        OnSyn(from, d, len);
        break;
    case UMTP_ACK:
        OnAck(from, d, len);
        break;
    case UMTP_KEEPALIVE:
        OnKeepAlive(from, d, len);
        break;
    case UMTP_GETDESTMAP:
        OnGetDestMap(from, d, len);
        break;
    case UMTP_PICE: {
        bool fresh = OnPice(from, d, len, &advanced);
        if (!fresh)
            break;
        // After the user lock: tell the owner, then ask for more.
        if (advanced || m_tLastData == 0) {
            // The first piece is reported in any case. After that, with m_nGetLevel nonzero, the
            // owner hears of progress at most once in 100 ms; at level 0 each advance is reported.
            uint64_t nowMs = GetTimeMS();
            if (!(m_tLastData != 0 && nowMs - m_tLastData < 100 && m_nGetLevel != 0)) {
                m_tLastData = nowMs;
                OnReceive(1);
            }
            // IsOK also carries out the completion, so it has to run before more is requested; a
            // true result stops further requests.
            if (!IsOK() && m_nMissInWin <= 0)
                SendReqData(0);
        }
        break;
    }
    case UMTP_FIN:
        OnFin(from, d, len);
        break;
    case UMTP_OK:
        OnOK(from, d, len);
        break;
    case UMTP_GETDATAMAP:
        OnGetDataMap(from, d, len);
        break;
    case UMTP_REALMAP:
        OnRealMap(from, d, len);
        break;
    default:
        break;
    }
}

void CUMTP::OnSyn(const sockaddr_in& from, const unsigned char* d, int len)
{
    if (len < UMTP_SYN_LEN)
        return;
    uint8_t flag = d[11];
    uint32_t remoteId = QaxGetU32(d + 12);
    uint16_t srcPort = QaxGetU16(d + 6);
    if (flag < 2)
        return;
    CQaxAutoLock lk(m_UserLock);
    int st = m_nState;
    // A finished transfer still accepts connections, since it can serve the pieces. Otherwise the
    // digest must match and there must be room; if not, the answer carries id 0.
    if ((st != UMTP_ST_MD5 && st != UMTP_ST_COMPLETE) || (int)m_Users[0].Size() > m_nMaxConn ||
        memcmp(d + 20, m_MD5, 16) != 0) {
        SendAck(from, srcPort, 1, 0, remoteId, UMTP_SYN);
        return;
    }
    uint32_t key = AddrKey(from);
    // A SYN from a known address, such as a repeat after a lost ACK, is answered with the existing
    // id and creates no second user.
    if (m_AddrMap.Has(key)) {
        SendAck(from, srcPort, 1, m_AddrMap.Get(key), remoteId, UMTP_SYN);
        return;
    }
    CUMTPConnUser* u = new CUMTPConnUser;
    u->m_nLocalID = NewConnID();
    u->m_nRemoteID = remoteId;
    u->m_nRemotePort = srcPort;
    u->m_cFlag = flag;
    u->m_addr = from;
    // The SYN brings no kind, so a remote that connects to us starts as kind 0, and it counts as
    // connected at once.
    u->m_nKind = 0;
    u->m_nState = UMTP_CONN_CONNECTED;
    u->m_tLife = u->m_tConnect = time(nullptr);
    InsertUser(0, u);
    SendAck(from, srcPort, 2, u->m_nLocalID, remoteId, UMTP_SYN);
    OnConnect(0);
}

// Sets the first and the largest request window from the remote's kind and the value given to
// BindMD5. With a value of 30, kind 3 starts at 2 and kind 4 at 3, both with a maximum of 24; with
// 5, both start at 4 with a maximum of 30.
void CUMTP::SetStartWindow(CUMTPConnUser* u)
{
    unsigned v = m_nBindValue;
    switch (u->m_nKind) {
    case 1:
        u->m_nWindow = m_nGetLevel == 0 ? 2 : 1;
        u->m_nMaxWindow = 20;
        break;
    case 3:
        u->m_nWindow = v < 11 ? 4 : 2;
        u->m_nMaxWindow = v < 11 ? 30 : (v < 51 ? 24 : 20);
        break;
    case 4:
        u->m_nWindow = v < 11 ? 4 : (v < 51 ? 3 : 2);
        u->m_nMaxWindow = v < 11 ? 30 : (v < 51 ? 24 : 20);
        break;
    default:
        u->m_nWindow = 1;
        u->m_nMaxWindow = 20;
        break;
    }
}

void CUMTP::OnAck(const sockaddr_in& from, const unsigned char* d, int len)
{
    if (len < UMTP_ACK_LEN)
        return;
    uint8_t flag = d[11];
    uint32_t id12 = QaxGetU32(d + 12);
    uint32_t id16 = QaxGetU32(d + 16);
    int acked = d[20];
    uint32_t kind = QaxGetU32(d + 23);
    uint32_t remoteLen = QaxGetU32(d + 27);
    uint32_t ip = from.sin_addr.s_addr;

    CQaxAutoLock lk(m_UserLock);
    // Handled before DropPending: waiting packets are keyed by connection id, so this ACK would
    // otherwise remove an OK or FIN that has not been acknowledged yet.
    if (acked == UMTP_KEEPALIVE) {
        CUMTPConnUser* u = UserFrom(id16, ip, kAnyTable);
        if (u && u->m_nState == UMTP_CONN_CONNECTED)
            u->CalaTTL(0);
        return;
    }
    bool found = false;
    // Done whatever type was acknowledged; for an OK this is all there is to do, and the tests
    // below then return.
    uint64_t reqTime = DropPending(id16, ip, &found);
    if (acked == UMTP_FIN) {
        CUMTPConnUser* u = UserFrom(id16, ip, kAnyTable);
        if (u && u->m_nState == UMTP_CONN_CLOSING)
            RemoveUser(id16, true);
        return;
    }
    if (acked != UMTP_SYN)
        return;
    if (Closing() || flag < 2)
        return;
    CUMTPConnUser* u = UserFrom(id16, ip, 0);
    if (!u)
        return;
    // The remote refused the SYN. A user that is already past connecting is left alone, so a late
    // refusal cannot end a working connection.
    if (id12 < 100) {
        if (u->m_nState == UMTP_CONN_CONNECTING) {
            OnConnect(1);
            RemoveUser(id16, true);
        }
        return;
    }
    if (u->m_nState != UMTP_CONN_CONNECTING)
        return;
    u->m_nKind = (int)kind;
    u->m_nRemoteID = id12;
    u->m_cFlag = flag;
    u->CalaTTL(found ? reqTime : 0);
    // The first answer lays out the buffer. A length above UMTP_MAX_BUF_LEN is taken as 0, so a
    // wild number in a packet does not decide the size.
    if (m_Buf.GetBufLen() == 0) {
        m_Buf.SetBuf(nullptr, (int)(remoteLen > (uint32_t)UMTP_MAX_BUF_LEN ? 0 : remoteLen));
    } else if ((kind == 3 || kind == 4) && (int)remoteLen != m_Buf.GetBufLen() &&
               m_Buf.GetFreePiceCount() == m_Buf.GetBufMapSize()) {
        // A source may correct the length, but only while nothing is held:
        // a new layout would throw away pieces already received.
        m_Buf.SetBuf(nullptr, (int)(remoteLen > (uint32_t)UMTP_MAX_BUF_LEN ? 0 : remoteLen));
    }
    u->m_nState = UMTP_CONN_CONNECTED;
    u->m_tConnect = time(nullptr);
    // Kinds 1, 3 and 4 belong in tables 1, 2 and 3; other kinds stay in table 0. The id does not
    // change on the move, so m_AddrMap remains right.
    int table = kind == 1 ? 1 : (kind == 3 ? 2 : (kind == 4 ? 3 : 0));
    if (table != 0) {
        m_Users[0].Delete(id16);
        m_Users[table].Set(id16, u);
        SetStartWindow(u);
    }
    if (m_nKind == 0) {
        if (kind == 0) {
            // A kind 0 remote is itself still fetching, so its map is needed before pieces can be
            // asked for. With 20 or more users in table 1 it is not asked, unless m_nGetLevel is
            // 1.
            if (m_Users[1].Size() < 20 || m_nGetLevel == 1) {
                SendShort(u, UMTP_GETDESTMAP);
                u->m_tMapReq = GetTimeUS();
            }
        } else if (m_nState == UMTP_ST_MD5) {
            // Before that time the request map already built is used again.
            if (GetTimeUS() >= m_tNextMapRebuild)
                m_nMissInWin = m_Buf.MakeTempReqMap(m_nGetLevel);
            SendReqDataToUser(u, 0);
        }
    }
    OnConnect(0);
}

void CUMTP::OnKeepAlive(const sockaddr_in& from, const unsigned char* d, int len)
{
    if (len < UMTP_KEEPALIVE_LEN || Closing())
        return;
    uint32_t id12 = QaxGetU32(d + 12);
    uint32_t id16 = QaxGetU32(d + 16);
    CQaxAutoLock lk(m_UserLock);
    CUMTPConnUser* u = UserFrom(id16, from.sin_addr.s_addr, kAnyTable);
    // An unknown or closed connection gets no answer, so the remote cannot take it for a live one.
    if (!u || u->m_nState != UMTP_CONN_CONNECTED)
        return;
    SendAck(from, QaxGetU16(d + 6), 1, u->m_nLocalID, id12, UMTP_KEEPALIVE);
}

void CUMTP::OnGetDestMap(const sockaddr_in& from, const unsigned char* d, int len)
{
    if (len < UMTP_GETDESTMAP_LEN || Closing())
        return;
    uint32_t id16 = QaxGetU32(d + 16);
    CQaxAutoLock lk(m_UserLock);
    CUMTPConnUser* u = UserFrom(id16, from.sin_addr.s_addr, 0);
    if (!u || u->m_nState != UMTP_CONN_CONNECTED || m_Buf.GetBufLen() == 0)
        return;
    // With everything held, an OK says more than a map: the remote's OnOK then files this side
    // among the complete holders.
    if (m_nState == UMTP_ST_COMPLETE) {
        AnswerAfterCompletion(UMTP_OK, from, QaxGetU16(d + 6), u->m_nLocalID, u->m_nRemoteID);
        return;
    }
    int c = 0;
    unsigned char* coded = m_Buf.GetCompressBitMap(&c);
    if (!coded)
        return;
    unsigned char pkt[UMTP_DGRAM_MAX];
    int n = UMTPBuildRealMap(pkt, u->m_nRemotePort, u->m_nLocalID, u->m_nRemoteID, m_nTransferID, coded, c);
    delete[] coded;
    if (n > 0)
        Send(pkt, n, u->m_addr);
}

void CUMTP::OnRealMap(const sockaddr_in& from, const unsigned char* d, int len)
{
    if (len < UMTP_REALMAP_HDR_LEN || Closing())
        return;
    uint32_t id16 = QaxGetU32(d + 16);
    uint32_t c = QaxGetU32(d + 28);
    CQaxAutoLock lk(m_UserLock);
    CUMTPConnUser* u = UserFrom(id16, from.sin_addr.s_addr, 0);
    if (!u)
        return;
    // Nothing more is needed from this remote, so it gets a FIN in place of requests.
    if (m_nState == UMTP_ST_COMPLETE) {
        AnswerAfterCompletion(UMTP_FIN, from, QaxGetU16(d + 6), u->m_nLocalID, u->m_nRemoteID);
        return;
    }
    // c comes from the packet and has to fit the bytes received, or Decompress would read past the
    // end of the datagram.
    if (u->m_nState != UMTP_CONN_CONNECTED || c > UMTP_HAVEMAP_CODED_MAX ||
        (uint64_t)UMTP_REALMAP_HDR_LEN + c > (uint64_t)len || QaxGetU32(d + 20) != m_nTransferID)
        return;
    unsigned char* map = new unsigned char[UMTP_MAP_ARRAY];
    int r = m_Rle.Decompress(d + UMTP_REALMAP_HDR_LEN, (int)c, map, UMTP_MAP_ARRAY);
    // A map of another length belongs to a different piece layout, and its bits would name the
    // wrong pieces.
    if (r <= 0 || r != m_Buf.GetByteMapLen()) {
        delete[] map;
        return;
    }
    u->SetUserBitmap(map, r);
    // Asks at once only if pieces are missing and the previous batch to this user has run out of
    // time.
    if (m_nMissInWin > 0 && GetTimeUS() >= u->m_tBatchDeadline)
        GetDataFromRealMap(u);
}

void CUMTP::OnFin(const sockaddr_in& from, const unsigned char* d, int len)
{
    if (len < UMTP_FIN_LEN)
        return;
    uint32_t id12 = QaxGetU32(d + 12);
    uint32_t id16 = QaxGetU32(d + 16);
    CQaxAutoLock lk(m_UserLock);
    CUMTPConnUser* u = UserFrom(id16, from.sin_addr.s_addr, kAnyTable);
    if (!u)
        return;
    // Both fields carry the remote's own id, because its OnAck finds the waiting FIN and the user
    // through the id at offset 16. There is no test for closing here, so a FIN is answered even
    // while this side closes.
    SendAck(from, QaxGetU16(d + 6), 1, id12, id12, UMTP_FIN);
    u->m_nState = UMTP_CONN_DEAD;
}

void CUMTP::OnOK(const sockaddr_in& from, const unsigned char* d, int len)
{
    if (len < UMTP_OK_LEN || Closing())
        return;
    uint32_t id12 = QaxGetU32(d + 12);
    uint32_t id16 = QaxGetU32(d + 16);
    CQaxAutoLock lk(m_UserLock);
    CUMTPConnUser* u = UserFrom(id16, from.sin_addr.s_addr, 0);
    if (!u)
        return;
    // The remote has completed its copy: from now on it counts as a holder of everything and its
    // map no longer matters.
    u->m_nKind = 1;
    m_Users[0].Delete(id16);
    m_Users[1].Set(id16, u);
    SendAck(from, QaxGetU16(d + 6), 1, id12, id12, UMTP_OK);
}

// Queues one piece for sending at time t and returns the packet length. 0 means the piece is not
// available or the link did not take it; the caller then passes on to the next.
int CUMTP::SendPice(CUMTPConnUser* u, int piece, uint64_t t)
{
    unsigned char pkt[(int)UMTP_PICE_HDR_LEN + (int)UMTP_PICE_SIZE];
    int n = 0;
    unsigned int prev = 0;
    // p points into the buffer, so the lock is kept until the piece has been copied into pkt.
    m_Buf.Lock();
    const unsigned char* p = m_Buf.GetPice(piece, &n, &prev);
    if (!p || n <= 0 || n > UMTP_PICE_SIZE) {
        m_Buf.Unlock();
        return 0;
    }
    int len = UMTPBuildPice(pkt, u->m_nRemotePort, prev, u->m_nRemoteID, m_nTransferID, (uint16_t)piece, p, n, true);
    m_Buf.Unlock();
    if (Send(pkt, len, u->m_addr, t) <= 0)
        return 0;
    return len;
}

// Serves the pieces a remote asks for in a coded map. The loop does not sleep: each piece is
// handed over with its own send time, interval microseconds after the one before, so the handler
// returns long before the last piece leaves.
void CUMTP::OnGetDataMap(const sockaddr_in& from, const unsigned char* d, int len)
{
    if (len <= UMTP_GETDATAMAP_HDR_LEN || Closing())
        return;
    uint32_t id16 = QaxGetU32(d + 16);
    uint32_t interval = QaxGetU32(d + 24);
    uint32_t c = QaxGetU32(d + 28);
    uint32_t start = QaxGetU32(d + 32);
    CQaxAutoLock lk(m_UserLock);
    CUMTPConnUser* u = UserFrom(id16, from.sin_addr.s_addr, 0);
    if (!u)
        return;
    // Leaves a fifth extra for pieces lost on the way: with 1000 pieces, requests are ignored once
    // more than 1200 have been sent to this user. The 64-bit product cannot overflow.
    if ((int64_t)u->m_nSendPice > (int64_t)m_Buf.GetBufMapSize() * 6 / 5)
        return;
    if (u->m_nState != UMTP_CONN_CONNECTED) {
        m_pLink->BlackHit(from.sin_addr.s_addr);
        return;
    }
    if ((uint64_t)len != (uint64_t)UMTP_GETDATAMAP_HDR_LEN + c || c > UMTP_REQMAP_CODED_MAX ||
        QaxGetU32(d + 20) != m_nTransferID)
        return;
    // Bits to bytes: the initial 10000000 gives 1250000. Above the cap only requests with interval
    // 0 pass, and the test at the end of the loop stops those after one piece.
    uint32_t cap = m_nMaxSendSpeed / 8;
    if (!(m_nWanBytes <= cap || interval == 0))
        return;
    if (d[11] != 2 || c == 0)
        return;
    unsigned char map[UMTP_MAP_ARRAY];
    memset(map, 0xFF, sizeof(map));
    int r = m_Rle.Decompress(d + UMTP_GETDATAMAP_HDR_LEN, (int)c, map, UMTP_MAP_ARRAY);
    if (r < 1 || r > 499)
        return;
    bool lan = IsLAN(from.sin_addr.s_addr);
    uint64_t t0 = GetTimeUS();
    uint64_t t = t0;
    int sent = 0;
    for (int j = 0; j < r * 8 && !Closing(); j++) {
        // A set bit means not wanted, highest bit first: with start 100 a first byte of 0xBF (1011
        // 1111) asks for piece 101 only.
        if (map[j >> 3] & (0x80 >> (j & 7)))
            continue;
        int64_t piece = (int64_t)start + j;
        if (piece >= m_Buf.GetBufMapSize())
            break;
        int n = SendPice(u, (int)piece, t);
        // A piece that could not be sent uses up neither a time slot nor the count.
        if (n <= 0)
            continue;
        u->m_SndBytes.m_nCurrent += (uint64_t)n;
        u->m_nSendPice++;
        if (!lan) {
            m_nWanBytes += (uint32_t)n;
            m_SndAvg.m_nCurrent += (uint64_t)n;
        }
        sent++;
        t += interval;
        // Tested after each piece. An interval of 50000 ends after 25 pieces, the last due at 1.2
        // s; an interval of 10000 reaches 40 pieces first, the last due at 0.39 s.
        if (t - t0 > kServeSpanUS || sent >= kServeMaxPices || m_nWanBytes > cap ||
            (!lan && u->m_SndBytes.GetAvg() > kConnSendCap))
            break;
    }
}

// Checks and stores one received piece. Returns true for a piece that was accepted, even a
// duplicate; advanced is set only when a new piece also moved the buffer forward. The user lock is
// released before returning, so the caller can notify the owner and send requests without it.
bool CUMTP::OnPice(const sockaddr_in& from, const unsigned char* d, int len, bool* advanced)
{
    *advanced = false;
    if (len <= UMTP_PICE_HDR_LEN)
        return false;
    uint32_t id12 = QaxGetU32(d + 12);
    uint32_t id16 = QaxGetU32(d + 16);
    uint16_t srcPort = QaxGetU16(d + 6);
    if (m_nState == UMTP_ST_COMPLETE) {
        AnswerAfterCompletion(UMTP_FIN, from, srcPort, id16, id12);
        return false;
    }
    if (m_nState != UMTP_ST_BOUND && m_nState != UMTP_ST_MD5)
        return false;
    int piece = QaxGetU16(d + 24);
    uint32_t n = QaxGetU32(d + 26);
    bool isNew = false;
    int adv = 0;
    {
        CQaxAutoLock lk(m_UserLock);
        CUMTPConnUser* u = UserFrom(id16, from.sin_addr.s_addr, kAnyTable);
        // Takes at most 10 pieces more than were asked for: after 20 requested, the 30th is still
        // accepted and the 31st dropped.
        if (!u || u->m_nRecvPice + 1 > u->m_nAskPice + 10)
            return false;
        // The remote seems to have missed the close, so its first 10 pieces are answered with a
        // FIN; from the 11th on its address is given a BlackHit.
        if (u->m_nState != UMTP_CONN_CONNECTED) {
            u->m_nRecvNotConn++;
            if (u->m_nRecvNotConn <= 10)
                SendOneShot(UMTP_FIN, from, srcPort, id16, id12);
            else
                m_pLink->BlackHit(from.sin_addr.s_addr);
            return false;
        }
        // Counted before the checks below, so duplicates and malformed packets are part of the
        // measured traffic. Private addresses are left out of the overall speed.
        if (!IsPrivate(from.sin_addr.s_addr))
            m_RcvAvg.m_nCurrent += (uint64_t)len;
        u->m_RcvBytes.m_nCurrent += (uint64_t)len;
        // The bound on n also keeps the copy below inside buf.
        if (QaxGetU32(d + 20) != m_nTransferID || (uint64_t)len != (uint64_t)UMTP_PICE_HDR_LEN + n ||
            n > UMTP_PICE_SIZE)
            return false;
        u->m_nRecvPice++;
        // 0 when no request time is known for this piece; then there is nothing to measure.
        uint64_t st = u->GetFirstPiceSendTime(piece);
        if (st)
            u->CalaTTL(st);
        uint32_t prev = d[11] == 3 ? id12 : 0;
        // Decoding works in place and d is read-only, hence the copy. Pieces from kinds 3 and 4
        // arrive plain; the others are decoded with the connection id as the key.
        unsigned char buf[UMTP_PICE_SIZE];
        memcpy(buf, d + UMTP_PICE_HDR_LEN, n);
        bool src = u->m_nKind == 3 || u->m_nKind == 4;
        if (!src)
            QaxDecode(buf, (int)n, id16);
        isNew = m_Buf.SetPice(piece, buf, (int)n, &adv, src ? 1 : 0, prev) == 1;
        if (isNew)
            m_nUseful += n;
        else
            m_nDup += n;
        AfterPice(u, piece);
    }
    *advanced = isNew && adv;
    return true;
}

// ---- completion ----

bool CUMTP::IsOK()
{
    // A quick test without the lock, repeated under it: another thread may complete the transfer
    // while this one waits, and the steps below must not run twice.
    if (m_nState == UMTP_ST_COMPLETE)
        return true;
    CQaxAutoLock lk(m_UserLock);
    if (m_nState == UMTP_ST_COMPLETE)
        return true;
    // An empty layout has no free pieces either and must not pass for complete.
    if (m_Buf.GetBufMapSize() < 1 || m_Buf.GetFreePiceCount() != 0)
        return false;
    unsigned char md5[16];
    m_Buf.GetMD5(md5);
    // A wrong digest is reported to the owner with code 255. The true returned here only means
    // that no piece is left to request, not that the content is right; the state does not become
    // complete.
    if (memcmp(md5, m_MD5, 16) != 0) {
        OnReceive(255);
        return true;
    }
    if (m_nKind != 0)
        return true;
    // Set before the state, because OnPice reads the state without the user lock and
    // AnswerAfterCompletion then relies on this time.
    m_tComplete = time(nullptr);
    m_nKind = 1;
    m_nState = UMTP_ST_COMPLETE;
    for (int k = 0; k < 4; k++) {
        UserMap& t = m_Users[k];
        for (unsigned i = 0; i < t.Size(); i++) {
            CUMTPConnUser* u = t[i];
            if (u->m_nState != UMTP_CONN_CONNECTED)
                continue;
            // Holders of the whole content are no longer needed and are closed. Those still
            // fetching stay connected and get an OK, so that they can turn to this side for any
            // piece.
            if (u->m_nKind == 1 || u->m_nKind == 3 || u->m_nKind == 4) {
                CloseUser(u, 3);
            } else if (u->m_nKind == 0) {
                u->m_tDeadline = time(nullptr) + 3;
                unsigned char pkt[UMTP_OK_LEN];
                UMTPBuildFin(pkt, UMTP_OK, u->m_nRemotePort, u->m_nLocalID, u->m_nRemoteID);
                SendReliable(pkt, UMTP_OK_LEN, u->m_addr);
            }
        }
    }
    // Code 0 tells the owner that the content is complete, where 1 is progress and 255 a wrong
    // digest.
    OnReceive(0);
    m_RcvAvg.m_bFrozen = 1;
    return true;
}

} // namespace QaxNet
