// The ordered stream socket: receive path, handshake, close, ticks, the
// send pass and the acknowledgements.
//
// Locking: the record's send lock is the connection lock; every protocol
// step of one connection runs under it, the receive lock nests inside it for
// the reorder table and the receive ring. A listener takes its handshake
// lock, then its child lock, then a child's connection lock.
#include "CUTCP.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CMovingAvg.h"
#include "CQMsg.h"
#include "CQaxBuffer.h"
#include "QaxHeader.h"
#include "QaxNetPeer.h"
#include "QaxRandom.h"
#include "QaxThread.h"

namespace QaxNet {

// UTCP_MAX_RESENDS applies in the handshake and closing states handled by ManageSendWindow: a
// packet already resent seven times that is still unacknowledged a second later ends the
// connection with RudpClose(8).
enum { UTCP_MSG_DELETE_CHILD = 1282, UTCP_MAX_RESENDS = 7 };

namespace {

// The engine's link: the process's UDP peer and the socket interface.
class CUTCPNetLink : public CUTCPPeerLink {
public:
    explicit CUTCPNetLink(QaxNetPeer* peer) : m_pPeer(peer) {}
    int HasLocalSocket() override { return m_pPeer->GetLocalSocketCount() > 0 ? 1 : 0; }
    int SendToTime(CQaxPeerSocket* sock, const unsigned char* d, int len, const sockaddr_in& to,
                   uint64_t t) override
    {
        return m_pPeer->SendToTime(sock, (const char*)d, len, to, t);
    }
    int AddChildUTCP(uint16_t port, CUTCP* child) override { return m_pPeer->AddChildUTCP(port, child); }
    uint32_t GetMyMainIPPort() override { return m_pPeer->GetMyMainIPPort(); }
    // The delete request is posted as a message because HandBack runs inside the socket's own call
    // chain, often with the connection lock held. Deleting the object on the spot would destroy a
    // lock still in use.
    void Finished(CUTCP* s, uint16_t port) override
    {
        CQMsg::PostUgtMsg(m_pPeer->GetMsgHandle(), UTCP_MSG_DELETE_CHILD, (long)s, port);
    }
    void DeleteSocketId(long id) override { QSADeleteSocket(id); }

private:
    QaxNetPeer* m_pPeer;
};

} // namespace

static std::atomic<UTCPRecvFilter> s_RecvFilter{nullptr};

namespace {
// The datagram a test filter holds back.
struct stHeld {
    SimpleMutex lock;
    CUTCP* owner = nullptr;
    sockaddr_in from{};
    CQaxPeerSocket* sock = nullptr;
    std::vector<char> data;
};
stHeld s_Held;
} // namespace

void CUTCP::SetRecvFilter(UTCPRecvFilter f)
{
    s_RecvFilter = f;
}

CUTCP::CUTCP()
    : m_nSocket(-1), m_pData(nullptr), m_bListen(0), m_nBacklog(1), m_bHandedBack(0),
      m_Accepted(8), m_pListener(nullptr)
{
}

CUTCP::~CUTCP()
{
    // Out of the id table first, then no interface call may still be inside.
    DropSocketId();
    QSAWaitUnpinned(this);
    {
        // A datagram held for this socket is forgotten here. Otherwise a later socket created at
        // the same address would match the owner test in RudpRecv and receive a packet that was
        // not meant for it.
        CQaxAutoLock l(s_Held.lock);
        if (s_Held.owner == this)
            s_Held.owner = nullptr;
    }
    {
        CQaxAutoLock l(m_ChildLock);
        for (unsigned i = 0; i < m_Children.Size(); ++i) {
            CUTCP* c = m_Children[i];
            c->DropSocketId();
            delete c;
        }
        m_Children.Clear();
    }
    DropSocketId();
    delete m_pData;
    m_pData = nullptr;
}

// ---------------------------------------------------------------- events

void CUTCP::PostEvent(int ev, int code)
{
    CUTCPData* p = m_pData;
    if (!p || !p->m_hEvent)
        return;
    // Read events are thinned out: one that follows the last within 100 ms is dropped while fewer
    // than 20000 bytes wait. The reader still hears of that data, because On200ms raises the event
    // again as long as the receive ring holds something.
    if (ev == UTCP_EV_READ) {
        uint64_t now = GetTimeUS();
        int held = p->m_pRecvBuf ? p->m_pRecvBuf->GetBufedByte() : 0;
        if (p->m_nLastReadEvent && now - p->m_nLastReadEvent < 100000 && held < 20000)
            return;
        p->m_nLastReadEvent = now;
    }
    long h = p->m_hEvent;
    // Close is the last event a handle gets. Clearing it here lets the ending paths call OnClose
    // more than once, for instance Close() and later RudpClose(3), while the owner sees a single
    // message with the first code.
    if (ev == UTCP_EV_CLOSE)
        p->m_hEvent = 0;
    CQMsg::PostMsg(h, UTCP_MSG_EVENT, (long)this, (long)ev + (long)code * 65536);
}

void CUTCP::OnAccept(int code) { PostEvent(UTCP_EV_ACCEPT, code); }
void CUTCP::OnConnect(int code)
{
    if (m_pData)
        m_pData->m_nLossPercent = 0;
    PostEvent(UTCP_EV_CONNECT, code);
}
void CUTCP::OnReceive(int code) { PostEvent(UTCP_EV_READ, code); }
void CUTCP::OnSend(int code) { PostEvent(UTCP_EV_WRITE, code); }
void CUTCP::OnClose(int code) { PostEvent(UTCP_EV_CLOSE, code); }
void CUTCP::OnOutOfBandData(int code) { PostEvent(UTCP_EV_OOB, code); }

void CUTCP::InstallQHandle(long h)
{
    if (m_pData)
        m_pData->m_hEvent = h;
}

void CUTCP::UnInstallQHandle()
{
    if (m_pData)
        m_pData->m_hEvent = 0;
}

// ---------------------------------------------------------------- peer access

bool CUTCP::PeerHasLocalSocket()
{
    return m_pLink && m_pLink->HasLocalSocket() > 0;
}

// The field is reset before the id is released, so repeated calls do nothing. The ending paths
// rely on this, since Close, RudpClose and the destructor may each get here for the same socket.
void CUTCP::DropSocketId()
{
    long id = m_nSocket;
    m_nSocket = -1;
    if (id < 0)
        return;
    if (m_pLink)
        m_pLink->DeleteSocketId(id);
    else
        QSADeleteSocket(id);
}

// Ends a socket that belongs to no listener. The flag makes it run once, the DONE state makes
// OnPacket ignore whatever still arrives, and the link is asked to have the object removed.
// Children end differently: they are set to DONE and TickChildren deletes them.
void CUTCP::HandBack()
{
    if (m_bHandedBack)
        return;
    m_bHandedBack = 1;
    if (m_pData)
        m_pData->m_nState = UTCP_ST_DONE;
    if (m_pLink)
        m_pLink->Finished(this, m_pData ? m_pData->m_nLocalPort : 0);
}

bool CUTCP::IsChild() const
{
    return m_pListener != nullptr;
}

void CUTCP::ClearRings()
{
    CUTCPData* p = m_pData;
    if (!p)
        return;
    if (p->m_pRecvBuf)
        p->m_pRecvBuf->Clear();
    if (p->m_pSendBuf)
        p->m_pSendBuf->Clear();
}

// ---------------------------------------------------------------- operations

int CUTCP::Create(QaxNetPeer* peer)
{
    if (!peer)
        return -1;
    // CreateWithLink takes over the new link even when it fails, so there is nothing to free here
    // on the error path.
    if (CreateWithLink(new CUTCPNetLink(peer)) != 0)
        return -1;
    m_pData->m_pPeer = peer;
    return 0;
}

// Owns the link from the call on: it is kept on success and deleted when the socket already has a
// record or the process has no local socket. A caller must not use its raw pointer after a
// failure.
int CUTCP::CreateWithLink(CUTCPPeerLink* link)
{
    if (!link)
        return -1;
    if (m_pData || !link->HasLocalSocket()) {
        delete link;
        return -1;
    }
    m_pLink.reset(link);
    m_pData = new CUTCPData(nullptr);
    m_pData->m_pOwner = this;
    return 0;
}

// Registers the socket under a local port, chosen at random when port is 0. A second Bind on the
// same socket is refused because the local port is already set.
int CUTCP::Bind(unsigned short port)
{
    CUTCPData* p = m_pData;
    if (!p || !m_pLink)
        return 10038;
    if (p->m_nLocalPort)
        return 10022;
    // Registration happens without our own locks held (the peer takes its
    // children lock first on its paths).
    if (port) {
        if (!m_pLink->AddChildUTCP(port, this))
            return 10022;
    } else {
        // The cast keeps the low 16 bits, so the start value can be 0, which the loop skips.
        // Counting up wraps as well: if 65535 is taken, the next value is 0, which is passed over,
        // and then 1. The limit on tries ends the search after one full round of the port range.
        port = (uint16_t)(QaxRand() % 0x7fffffff + 1);
        int tries = 0;
        while (port == 0 || !m_pLink->AddChildUTCP(port, this)) {
            port++;
            if (++tries > 65536)
                return 10022;
        }
    }
    CQaxAutoLock l(p->m_SendLock);
    p->m_nLocalPort = port;
    p->m_nState = UTCP_ST_BOUND;
    return 0;
}

// Needs a bound socket and a backlog of at least 1. The backlog limits all children in the table,
// connected ones included, not just those waiting to be accepted, because AcceptSyn compares it
// with the table's size.
int CUTCP::Listen(int backlog)
{
    CUTCPData* p = m_pData;
    if (!p)
        return 10038;
    CQaxAutoLock hl(m_HandshakeLock);
    CQaxAutoLock l(p->m_SendLock);
    if (p->m_nState != UTCP_ST_BOUND || backlog < 1)
        return 10022;
    m_bListen = 1;
    m_nBacklog = backlog;
    // The socket and its record each carry a listen flag. The record's flag is separate because
    // AcceptSyn passes the record on to a child and clears the flag there, while the socket itself
    // goes on listening.
    p->m_bListenData = 1;
    p->m_nState = UTCP_ST_LISTEN;
    return 0;
}

// Starts the handshake and returns without waiting for it; the outcome arrives later as a connect
// or close event. An unbound socket is bound to a random port first. In any state other than BOUND
// the call changes nothing but the last error and still returns 0.
int CUTCP::Connect(const sockaddr_in& addr, unsigned short remotePort, unsigned timeoutSec)
{
    CUTCPData* p = m_pData;
    if (!p || !m_pLink)
        return 10038;
    if (p->m_nLocalPort == 0) {
        int r = Bind(0);
        if (r)
            return r;
    }
    CQaxAutoLock l(p->m_SendLock);
    if (p->m_nState != UTCP_ST_BOUND) {
        p->m_nLastError = 0;
        return 0;
    }
    if (!PeerHasLocalSocket()) {
        p->m_nLastError = 4;
        return 4;
    }
    p->initData();
    p->m_pOwner = this;
    p->m_pReplySocket = nullptr;
    p->m_nConnTimeout = (int)timeoutSec;
    p->m_RemoteAddr = addr;
    p->m_RemoteAddr.sin_family = AF_INET;
    p->m_nRemotePort = remotePort;
    // OnSecond compares this deadline with the clock once a second and gives up at the first tick
    // past it.
    p->m_tConnDeadline = time(nullptr) + timeoutSec;
    p->m_nState = UTCP_ST_SYN_SENT;
    m_nBacklog = 1;
    uint32_t x = m_pLink->GetMyMainIPPort();
    // The id has to fit 16 bits because SendSyn proposes it in a 16-bit field. With x = 0xC0A81234
    // and local port 5000 (0x1388), 0x1234 ^ 0xC0A8 gives 0xD29C, and ^ 0x1388 gives 0xC114.
    uint32_t id = ((x % 65536) ^ (x >> 16) ^ p->m_nLocalPort) & 0xFFFF;
    // Id 0 marks datagrams for a listener; a connection never uses it.
    if (id == 0)
        id = 1;
    p->m_nConnId = id;
    SendSyn();
    return 0;
}

// Returns the number of bytes read, or -1 when nothing can be read. An empty ring and a socket
// that is not connected give the same -1, so the caller must ask GetState to tell them apart.
int CUTCP::Receive(const char* buf, int len)
{
    CUTCPData* p = m_pData;
    if (len == 0 || !m_pLink || !p || p->m_nState != UTCP_ST_CONNECTED || !p->m_pRecvBuf)
        return -1;
    int n = p->m_pRecvBuf->Read(len, const_cast<char*>(buf));
    if (n <= 0)
        return -1;
    p->m_nBytesRead += n;
    // A reader with a small buffer may leave data behind, so it is prompted again. PostEvent may
    // hold this prompt back, in which case On200ms repeats it.
    if (p->m_pRecvBuf->GetBufedByte() > 0)
        OnReceive(3);
    return n;
}

// The result is what the send ring accepted, not what has reached the other side. The send pass
// runs at once, so data goes out without waiting for a tick if the window allows.
int CUTCP::Send(const char* buf, int len)
{
    CUTCPData* p = m_pData;
    if (!buf || len < 0 || !m_pLink || !p || p->m_nState != UTCP_ST_CONNECTED || !p->m_pSendBuf)
        return -1;
    if (len == 0)
        return 0;
    int n = p->m_pSendBuf->Write(len, buf, 0);
    if (n < 0)
        return -1;
    if (n > 0)
        ManageSendWindow();
    return n;
}

int CUTCP::Close()
{
    CUTCPData* p = m_pData;
    if (!p)
        return 0;
    if (p->m_bListenData) {
        CQaxAutoLock hl(m_HandshakeLock);
        // The record is read again under the handshake lock, because AcceptSyn swaps the
        // listener's record while holding that lock. The earlier pointer may by now belong to a
        // child.
        p = m_pData;
        CQaxAutoLock l(p->m_SendLock);
        if (p->m_nState == UTCP_ST_DONE || p->m_nState == UTCP_ST_REMOTE_CLOSED)
            return 0;
        p->m_nLastError = 10058;
        OnClose(0);
        p->m_nState = UTCP_ST_REMOTE_CLOSED;
        // Restarts the silence timer that OnSecond measures for a closing listener. There is no
        // FIN to exchange here; each child is closed below by its own rules.
        p->m_tLastRecv = time(nullptr);
        CQaxAutoLock cl(m_ChildLock);
        for (unsigned i = 0; i < m_Children.Size(); ++i)
            m_Children[i]->Close();
        return 0;
    }
    CQaxAutoLock l(p->m_SendLock);
    int st = p->m_nState;
    if (st == UTCP_ST_DONE)
        return 0;
    p->m_nLastError = 10058;
    OnClose(0);
    // No connection stands yet. RudpClose(0) sends a FIN and leaves the state at SYN_SENT, so the
    // socket is released later from the ticks, by the resend limit or by the connect deadline.
    if (st == UTCP_ST_SYN_SENT) {
        RudpClose(0);
    } else if (st == UTCP_ST_SYN_RCVD || st == UTCP_ST_CONNECTED) {
        // Closing does not flush. The rings are emptied here and SendFin drops the unacknowledged
        // packets, so data accepted by Send but not yet delivered is lost.
        p->m_nState = UTCP_ST_FIN_SENT;
        ClearRings();
        SendFin(0);
    } else if (st == UTCP_ST_CREATED || st == UTCP_ST_BOUND) {
        // Nothing will ever end a socket that never connected: release it now.
        DropSocketId();
        if (IsChild())
            p->m_nState = UTCP_ST_DONE;
        else
            HandBack();
    }
    return 0;
}

// May delete the object before returning 0, so the caller must not touch the socket afterwards,
// and must hold none of its locks during the call.
int CUTCP::QSAClose()
{
    CUTCPData* p = m_pData;
    // A socket that never bound is known to nobody but the id table: it
    // goes at once.
    if (p && p->m_nState == UTCP_ST_CREATED && p->m_nLocalPort == 0 && !IsChild()) {
        DropSocketId();
        delete this;
        return 0;
    }
    return Close();
}

// Returns false for an unknown option and leaves *value untouched. The pointer is written without
// a check, so it must not be null. Option 3, the send speed limit, can be set through SetOpt but
// not read here.
bool CUTCP::GetOpt(int option, int* value)
{
    switch (option) {
    case 1:
        *value = GetState();
        return true;
    case 2:
        *value = GetLocalPort();
        return true;
    case 5:
        *value = GetSendQoS();
        return true;
    case 6:
        *value = GetRecvQoS();
        return true;
    case 10:
        *value = GetSendSpeed();
        return true;
    case 11:
        *value = GetRecvSpeed();
        return true;
    default:
        return false;
    }
}

bool CUTCP::SetOpt(int option, int value)
{
    if (option != 3)
        return false;
    SetSendSpeed(value);
    return true;
}

// Gives the next connected child a socket id and returns it, or -1 if there is none. The queue
// holds connection ids, not pointers, because a child may have been deleted since it was queued;
// the table lookup filters out such entries, and skipped ones are used up.
long CUTCP::AcceptChild()
{
    CQaxAutoLock l(m_ChildLock);
    while (m_Accepted.getCount() > 0) {
        uint32_t id = (uint32_t)(uintptr_t)m_Accepted.takeItem(0);
        if (!m_Children.Has(id))
            continue;
        CUTCP* c = m_Children.Get(id);
        if (c->GetState() != UTCP_ST_CONNECTED || c->GetSocketId() >= 0)
            continue;
        long nid = QSAAddTransport(c, QSA_UTCP);
        if (nid >= 0)
            return nid;
    }
    return -1;
}

int CUTCP::GetState()
{
    return m_pData ? m_pData->m_nState : -1;
}

int CUTCP::GetLastError()
{
    return m_pData ? m_pData->m_nLastError : -1;
}

uint16_t CUTCP::GetLocalPort()
{
    return m_pData ? m_pData->m_nLocalPort : 0;
}

// The child lock is released on return, so the pointer stays valid only until TickChildren reaps
// the child or the listener is destroyed.
CUTCP* CUTCP::GetClient(uint32_t id)
{
    CQaxAutoLock l(m_ChildLock);
    if (!m_Children.Has(id))
        return nullptr;
    return m_Children.Get(id);
}

// Works like AcceptChild but returns the connection id and assigns no socket id. The result 0 can
// stand for "none" because Connect never proposes id 0.
uint32_t CUTCP::TakeAccepted()
{
    CQaxAutoLock l(m_ChildLock);
    while (m_Accepted.getCount() > 0) {
        uint32_t id = (uint32_t)(uintptr_t)m_Accepted.takeItem(0);
        if (m_Children.Has(id) && m_Children.Get(id)->GetState() == UTCP_ST_CONNECTED)
            return id;
    }
    return 0;
}

// Quality is measured only while connected; before and after that 100 is reported, so an idle
// socket does not look like a bad line.
int CUTCP::GetSendQoS()
{
    CUTCPData* p = m_pData;
    if (!p)
        return 0;
    return p->m_nState == UTCP_ST_CONNECTED ? p->m_nSendQuality : 100;
}

int CUTCP::GetRecvQoS()
{
    CUTCPData* p = m_pData;
    if (!p || p->m_nState != UTCP_ST_CONNECTED)
        return 100;
    return p->m_nRemoteQuality;
}

// The meter is fed with the lengths of acknowledged packets and stepped once a second by OnSecond.
// The factor 8 turns bytes into bits, so an average of 2000 is reported as 16000.
int CUTCP::GetSendSpeed()
{
    return m_pData ? (int)(m_pData->m_pAckedMeter->GetAvg() * 8) : 0;
}

void CUTCP::SetSendSpeed(int bps)
{
    if (m_pData)
        m_pData->m_nSpeedLimit = bps;
}

int CUTCP::GetRecvSpeed()
{
    return m_pData ? (int)(m_pData->m_pRecvMeter->GetAvg() * 8) : 0;
}

// ---------------------------------------------------------------- sending

int CUTCP::RudpSend(unsigned char* d, int len, uint64_t sendTime)
{
    CUTCPData* p = m_pData;
    if (!p || !PeerHasLocalSocket())
        return 0;
    QaxPutU16(d + 2, (uint16_t)len);
    QaxPutU16(d + 4, QAX_PROTO_UTCP);
    QaxPutU16(d + 6, p->m_nLocalPort);
    QaxPutU16(d + 8, p->m_nRemotePort);
    UTCPSeal(d);
    p->m_nBytesSent += len;
    p->m_tLastSend = time(nullptr);
    return m_pLink->SendToTime(p->m_pReplySocket, d, len, p->m_RemoteAddr, sendTime);
}

// Control packets carry the next sequence number without using it up. They are not stored or
// resent, and the following numbered packet gets the same number.
void CUTCP::FillCtrl(unsigned char* d, int type, int len, uint16_t at19)
{
    CUTCPData* p = m_pData;
    memset(d, 0, (size_t)len);
    QaxPutU16(d + 10, (uint16_t)(rand() % 65535));
    d[12] = (unsigned char)type;
    QaxPutU32(d + 13, p->m_nConnId);
    QaxPutU16(d + 17, p->m_nNextSeq);
    QaxPutU16(d + 19, at19);
}

// Takes ownership of d, which must come from new[], and holds it for resending until an
// acknowledgement or a table clear frees it. Callers go on using the buffer for the first send,
// which works because they hold the connection lock. That lock is taken here a second time, so it
// must be re-entrant.
void CUTCP::KeepNumbered(unsigned char* d, int len, uint64_t sendTime)
{
    CUTCPData* p = m_pData;
    RudpSendPacket* pk = new RudpSendPacket;
    pk->data = d;
    pk->len = len;
    pk->acked = 0;
    // A paced packet may be planned for a later moment. Its timeout has to run from that planned
    // time, not from the moment it was built.
    pk->lastSend = sendTime ? sendTime : GetTimeUS();
    pk->resends = 0;
    uint16_t seq = QaxGetU16(d + 17);
    CQaxAutoLock l(p->m_SendLock);
    if (p->m_SendTable.Has(seq)) {
        CUTCPData::FreeSendPacket(p->m_SendTable.Get(seq));
    }
    p->m_SendTable.Set(seq, pk);
}

// The connection id field is 0 because the listener does not know this connection yet; the
// proposed id travels at offset 19. The number is used up here, which is why OnSynAck compares the
// answer with m_nNextSeq - 1.
void CUTCP::SendSyn()
{
    CUTCPData* p = m_pData;
    unsigned char* d = new unsigned char[UTCP_HANDSHAKE_LEN]();
    d[12] = UTCP_SYN;
    QaxPutU32(d + 13, 0);
    QaxPutU16(d + 17, p->m_nNextSeq);
    QaxPutU16(d + 19, (uint16_t)p->m_nConnId);
    QaxPutU16(d + 21, p->m_nMaxWindow);
    p->m_nNextSeq++;
    KeepNumbered(d, UTCP_HANDSHAKE_LEN, 0);
    RudpSend(d, UTCP_HANDSHAKE_LEN, 0);
}

// The connecting side sends the numbered form, kept on the heap and resent until acknowledged. The
// accepting side sends the unnumbered form from the stack: if it is lost, the repeated SYN makes
// AcceptSyn send it again with the same number, because m_nNextSeq stays put until OnSynAck
// advances it.
void CUTCP::SendSynAck(uint16_t answered, int numbered)
{
    CUTCPData* p = m_pData;
    unsigned char buf[UTCP_HANDSHAKE_LEN];
    unsigned char* d = numbered ? new unsigned char[UTCP_HANDSHAKE_LEN] : buf;
    memset(d, 0, UTCP_HANDSHAKE_LEN);
    QaxPutU16(d + 10, (uint16_t)p->m_nKeepAlive);
    d[12] = UTCP_SYNACK;
    QaxPutU32(d + 13, p->m_nConnId);
    QaxPutU16(d + 17, p->m_nNextSeq);
    QaxPutU16(d + 19, answered);
    QaxPutU16(d + 21, p->m_nMaxWindow);
    if (numbered) {
        p->m_nNextSeq++;
        KeepNumbered(d, UTCP_HANDSHAKE_LEN, 0);
    }
    RudpSend(d, UTCP_HANDSHAKE_LEN, 0);
}

// An ACK, a keep-alive and a reset carry the same body: the last in-order
// number and the free window.
void CUTCP::SendWindowCtrl(int type, uint16_t seq)
{
    CUTCPData* p = m_pData;
    unsigned char d[UTCP_CTRL_LEN];
    FillCtrl(d, type, UTCP_CTRL_LEN, seq);
    QaxPutU16(d + 21, p->m_nLastInOrder);
    QaxPutU16(d + 23, (uint16_t)p->FreeWindow());
    RudpSend(d, UTCP_CTRL_LEN, 0);
}

// With a packet given, acknowledges that packet by its number. With null it repeats the last
// in-order number, which serves to announce the free window or to answer a repeated SYN.
void CUTCP::SendAck(const stUTCPHead* answered)
{
    SendWindowCtrl(UTCP_ACK, answered ? answered->seq : m_pData->m_nLastInOrder);
}

// Reports a stretch of numbers at once: the last in-order number plus a bitmap of what has arrived
// beyond it. ReceiveURGAck shows how the bits map to sequence numbers.
void CUTCP::SendURGAck()
{
    CUTCPData* p = m_pData;
    unsigned char d[UTCP_URGACK_LEN];
    FillCtrl(d, UTCP_URGACK, UTCP_URGACK_LEN, p->m_nLastInOrder);
    QaxPutU16(d + 21, p->m_nLastInOrder);
    QaxPutU32(d + 23, p->MakeRecvBitmap(p->m_nLastInOrder));
    QaxPutU16(d + 27, (uint16_t)p->FreeWindow());
    RudpSend(d, UTCP_URGACK_LEN, 0);
}

void CUTCP::SendKeepAlive()
{
    SendWindowCtrl(UTCP_KEEPALIVE, m_pData->m_nLastInOrder);
}

// In spite of the name this ends nothing. It is the answer to a keep-alive and tells the other
// side how much window is free.
void CUTCP::SendRst(const stUTCPHead& ka)
{
    SendWindowCtrl(UTCP_RST, ka.seq);
}

void CUTCP::SendFin(int reason)
{
    CUTCPData* p = m_pData;
    CQaxAutoLock l(p->m_SendLock);
    // Stored data is dropped before the FIN takes its number. Left in the table, it would be
    // resent in the closing states and could reach the resend limit in the FIN's place.
    p->ClearSendTable();
    unsigned char* d = new unsigned char[UTCP_FIN_LEN]();
    d[12] = UTCP_FIN;
    QaxPutU32(d + 13, p->m_nConnId);
    QaxPutU16(d + 17, p->m_nNextSeq);
    d[21] = (unsigned char)reason;
    p->m_nNextSeq++;
    KeepNumbered(d, UTCP_FIN_LEN, 0);
    RudpSend(d, UTCP_FIN_LEN, 0);
}

// Refuses a SYN on behalf of the listener. The packet is not stored, since there is no connection
// to track it; if it is lost, the next repeated SYN is refused again. The caller must have set the
// remote address and port on the listener's record first.
void CUTCP::SendFinRaw(uint32_t connId, int reason)
{
    CUTCPData* p = m_pData;
    unsigned char d[UTCP_FIN_LEN] = {};
    d[12] = UTCP_FIN;
    QaxPutU32(d + 13, connId);
    QaxPutU16(d + 17, p->m_nNextSeq);
    d[21] = (unsigned char)reason;
    RudpSend(d, UTCP_FIN_LEN, 0);
}

// ---------------------------------------------------------------- ending

void CUTCP::RudpClose(int reason)
{
    CUTCPData* p = m_pData;
    if (!p)
        return;
    CQaxAutoLock l(p->m_SendLock);
    if (reason != 3 && reason != 8 && reason != 50)
        SendFin(reason);
    DropSocketId();
    ClearRings();
    bool child = IsChild();
    switch (reason) {
    case 50:
        if (p->m_bListenData)
            break;
        if (child)
            p->m_nState = UTCP_ST_DONE;
        else
            HandBack();
        break;
    case 3:
        if (p->m_bListenData) {
            HandBack();
            break;
        }
        OnClose(3);
        if (child)
            p->m_nState = UTCP_ST_DONE;
        else
            HandBack();
        break;
    case 8:
    case 22:
        if (child) {
            OnClose(1);
            p->m_nState = UTCP_ST_DONE;
        } else {
            // A connection given up before it stood still tells its owner.
            if (p->m_nState == UTCP_ST_SYN_SENT || p->m_nState == UTCP_ST_SYN_RCVD)
                OnClose(3);
            HandBack();
        }
        break;
    // For other reasons, such as 0, a connection keeps its state here. The FIN just stored is
    // resent from the ticks, and a later timeout or resend limit brings the final close.
    default:
        if (p->m_bListenData)
            HandBack();
        break;
    }
}

// ---------------------------------------------------------------- receiving


void CUTCP::RudpRecv(const sockaddr_in& from, const char* dgram, int len, CQaxPeerSocket* sock)
{
    UTCPRecvFilter f = s_RecvFilter;
    if (!f) {
        Deliver(from, dgram, len, sock);
        return;
    }
    int verdict = f((const unsigned char*)dgram, len);
    if (verdict == 0)
        return;
    if (verdict == 2 && dgram && len > 0) {
        CQaxAutoLock l(s_Held.lock);
        if (!s_Held.owner) {
            s_Held.owner = this;
            s_Held.from = from;
            s_Held.sock = sock;
            s_Held.data.assign(dgram, dgram + len);
            return;
        }
    }
    Deliver(from, dgram, len, sock);
    std::vector<char> held;
    sockaddr_in hf{};
    CQaxPeerSocket* hs = nullptr;
    {
        // The held datagram is moved out under the lock and delivered after it is released, so
        // packet handling does not run inside the filter's lock.
        CQaxAutoLock l(s_Held.lock);
        if (s_Held.owner != this)
            return;
        s_Held.owner = nullptr;
        held.swap(s_Held.data);
        hf = s_Held.from;
        hs = s_Held.sock;
    }
    Deliver(hf, held.data(), (int)held.size(), hs);
}

void CUTCP::Deliver(const sockaddr_in& from, const char* dgram, int len, CQaxPeerSocket* sock)
{
    const unsigned char* d = (const unsigned char*)dgram;
    if (!m_pData || !m_pLink || len <= 0 || !d)
        return;
    stUTCPHead h;
    if (UTCPParseHead(d, len, h) < 0)
        return;
    if (h.connId == 0) {
        if (!m_bListen)
            return;
        // The handshake lock comes before the record is read, because AcceptSyn replaces the
        // listener's record under it.
        CQaxAutoLock hl(m_HandshakeLock);
        CUTCPData* p = m_pData;
        if (p->m_nState != UTCP_ST_LISTEN)
            return;
        // The sender is noted on the listener's own record. If AcceptSyn opens a child, that
        // record goes to the child with the address already in place; if it refuses, SendFinRaw
        // needs the address to reply.
        p->m_RemoteAddr = from;
        p->m_pReplySocket = sock;
        if (h.type == UTCP_SYN)
            AcceptSyn(d, h);
        return;
    }
    if (m_bListen) {
        // Held while the child handles the packet, so that TickChildren cannot delete the child in
        // the meantime.
        CQaxAutoLock cl(m_ChildLock);
        if (!m_Children.Has(h.connId))
            return;
        m_Children.Get(h.connId)->OnPacket(from, d, len, h, sock);
        return;
    }
    OnPacket(from, d, len, h, sock);
}

void CUTCP::OnPacket(const sockaddr_in& from, const unsigned char* d, int len, const stUTCPHead& h,
                     CQaxPeerSocket* sock)
{
    CUTCPData* p = m_pData;
    CQaxAutoLock l(p->m_SendLock);
    if (p->m_nState == UTCP_ST_DONE)
        return;
    // The remote end is fixed when the connection starts; nobody else may
    // speak for it.
    if (p->m_RemoteAddr.sin_addr.s_addr == 0 && p->m_RemoteAddr.sin_port == 0)
        return;
    if (p->m_RemoteAddr.sin_addr.s_addr != from.sin_addr.s_addr || p->m_RemoteAddr.sin_port != from.sin_port)
        return;
    // Answers leave through the local socket on which the last packet from this remote end came
    // in.
    p->m_pReplySocket = sock;
    p->m_nBytesRecv += len;
    if (p->m_nConnId != 0 && h.connId != p->m_nConnId)
        return;
    // Set only after the address and the connection id have matched, so that a stray packet cannot
    // keep a dead connection from reaching its silence limit.
    p->m_tLastRecv = time(nullptr);
    switch (h.type) {
    case UTCP_URGACK:
        if (p->m_nState == UTCP_ST_CONNECTED)
            ReceiveURGAck(d, h);
        break;
    case UTCP_RST:
        ReceiveRst(d, h);
        break;
    case UTCP_FIN:
        OnFin(h);
        break;
    case UTCP_ACK:
        ReceiveAck(d, h);
        break;
    case UTCP_SYNACK: {
        CQaxAutoLock hl(m_HandshakeLock);
        OnSynAck(d, h);
        break;
    }
    case UTCP_KEEPALIVE:
        if (p->m_nState == UTCP_ST_CONNECTED)
            ReceiveKeepAlive(d, h);
        break;
    case UTCP_DATA:
    case UTCP_DATA_ACKNOW:
        ReceiveData(d, len, h);
        break;
    default:
        break;
    }
}

// Opens a child for a SYN by giving it the listener's current record, with address and reply
// socket already filled in, and putting a fresh record in the listener. The caller holds the
// handshake lock, which keeps other handshakes from seeing the swap half done.
void CUTCP::AcceptSyn(const unsigned char* d, const stUTCPHead& h)
{
    CUTCPData* p = m_pData;
    uint16_t proposed = h.word19;
    uint16_t synWin = QaxGetU16(d + 21);
    CQaxAutoLock cl(m_ChildLock);
    // A repeated SYN means the first answer was lost or is late, so it is answered again and no
    // second child is made. In SYN_RCVD, m_nExpectSeq - 1 is the SYN's own number: a SYN numbered
    // 100 set the expected number to 101, and 100 is answered.
    if (m_Children.Has(proposed)) {
        CUTCP* c = m_Children.Get(proposed);
        CQaxAutoLock l(c->m_pData->m_SendLock);
        if (c->m_pData->m_nState == UTCP_ST_CONNECTED)
            c->SendAck(nullptr);
        else if (c->m_pData->m_nState == UTCP_ST_SYN_RCVD)
            c->SendSynAck((uint16_t)(c->m_pData->m_nExpectSeq - 1), 0);
        return;
    }
    if ((int)m_Children.Size() >= m_nBacklog) {
        p->m_nRemotePort = h.srcPort;
        SendFinRaw(proposed, 0);
        return;
    }
    CUTCP* c = new CUTCP();
    CUTCPData* fresh = new CUTCPData(p->m_pPeer);
    time_t now = time(nullptr);
    {
        CQaxAutoLock l(p->m_SendLock);
        p->m_nState = UTCP_ST_SYN_RCVD;
        p->m_nRemotePort = h.srcPort;
        p->m_tConnDeadline = now + p->m_nConnTimeout;
        p->m_nConnId = proposed;
        p->m_nRemoteFreeWin = synWin;
        p->m_nLastInOrder = h.seq;
        p->m_nExpectSeq = (uint16_t)(h.seq + 1);
        p->m_tLastRecv = now;
        p->m_bListenData = 0;
        // Both ends settle on the smaller window. If this side allows 64 and the SYN says 40, the
        // child uses 40 and its answer says 40, so the other side ends up no higher.
        if (synWin < p->m_nMaxWindow)
            p->m_nMaxWindow = synWin;
        p->m_pOwner = this;
    }
    c->m_pLink = m_pLink;
    c->m_pData = p;
    c->m_nBacklog = 1;
    c->m_pListener = this;

    fresh->m_nState = UTCP_ST_LISTEN;
    fresh->m_bListenData = 1;
    fresh->m_nLocalPort = p->m_nLocalPort;
    fresh->m_nConnTimeout = p->m_nConnTimeout;
    fresh->m_hEvent = p->m_hEvent;
    fresh->m_pOwner = this;
    // The event handle stays with the listener through the fresh record. The child starts without
    // one and posts no events until InstallQHandle is called on it.
    p->m_hEvent = 0;
    m_pData = fresh;
    m_Children.Set(proposed, c);

    CQaxAutoLock l(p->m_SendLock);
    c->SendSynAck(h.seq, 0);
    // OnSynAck takes the child's first round-trip sample from this moment. Answers to repeated
    // SYNs do not reset it.
    p->m_nSynAckTime = GetTimeUS();
}

// Handles both halves of the handshake. Say the SYN was numbered 100 and the listener's answer
// 500. The connecting side checks that 100 is answered, expects 500 and replies with its own
// SYN-ACK numbered 101. The child was expecting 101, so it becomes connected and acknowledges it.
void CUTCP::OnSynAck(const unsigned char* d, const stUTCPHead& h)
{
    CUTCPData* p = m_pData;
    if (p->m_nState == UTCP_ST_SYN_SENT && !IsChild()) {
        if (h.word19 != (uint16_t)(p->m_nNextSeq - 1))
            return;
        uint16_t win = QaxGetU16(d + 21);
        p->m_nState = UTCP_ST_SYN_RCVD;
        p->m_nKeepAlive = h.word10;
        // The answer's number still counts as expected, because the ACK that completes the
        // handshake carries the same number and ReceiveAck tests for it.
        p->m_nLastInOrder = (uint16_t)(h.seq - 1);
        p->m_nExpectSeq = h.seq;
        p->m_nRemoteFreeWin = win;
        if (win < p->m_nMaxWindow)
            p->m_nMaxWindow = win;
        // The SYN has been answered. Left in the table it would go on being resent beside the new
        // SYN-ACK.
        p->ClearSendTable();
        SendSynAck(h.seq, 1);
        return;
    }
    if (p->m_nState == UTCP_ST_SYN_RCVD && IsChild()) {
        if (h.seq != p->m_nExpectSeq)
            return;
        p->m_nLastInOrder = p->m_nExpectSeq;
        p->m_nExpectSeq++;
        p->m_nLastError = 10056;
        p->m_nState = UTCP_ST_CONNECTED;
        // The accepting side's handshake is complete too: it takes data.
        p->m_bConnectedByAck = 1;
        // The child lock of the listener, which guards this queue, is already held: Deliver takes
        // it before passing the packet to a child.
        m_pListener->m_Accepted.append((void*)(uintptr_t)p->m_nConnId);
        m_pListener->OnAccept(1);
        uint64_t now = GetTimeUS();
        p->AddRoundTrip(now > p->m_nSynAckTime ? now - p->m_nSynAckTime : 0);
        SendAck(&h);
        // The number is used up only after the ACK has gone out. In the example the ACK must still
        // carry 500, which the connecting side expects; the child's first data packet is then 501.
        p->m_nNextSeq++;
    }
}

// Acknowledges the FIN in nearly every state, so a repeated one just gets another ACK. A connected
// socket also sends its own FIN after that ACK: the other side then moves from FIN_SENT to
// FIN_ACKED to TIME_WAIT. If the FIN overtakes the ACK, it goes through FIN_CROSSED and ends in
// the same state.
void CUTCP::OnFin(const stUTCPHead& h)
{
    CUTCPData* p = m_pData;
    if (p->m_bListenData)
        return;
    switch (p->m_nState) {
    case UTCP_ST_SYN_SENT:
        p->m_nLastError = 10061;
        RudpClose(0);
        break;
    case UTCP_ST_CONNECTED:
        OnClose(2);
        p->m_nState = UTCP_ST_REMOTE_CLOSED;
        ClearRings();
        break;
    case UTCP_ST_FIN_SENT:
        p->m_nState = UTCP_ST_FIN_CROSSED;
        break;
    case UTCP_ST_FIN_ACKED:
        p->m_nState = UTCP_ST_TIME_WAIT;
        p->m_tTimeWait = time(nullptr);
        break;
    default:
        break;
    }
    SendAck(&h);
    if (p->m_nState == UTCP_ST_REMOTE_CLOSED) {
        p->m_nState = UTCP_ST_LAST_FIN;
        p->m_tLastRecv = p->m_tTimeWait = time(nullptr);
        SendFin(1);
    }
}

// Acknowledgement of our own FIN. The side that closed first goes on to wait for the other FIN or
// into TIME_WAIT. The side that answered with LAST_FIN has nothing left to exchange and ends at
// once.
void CUTCP::OnFinAcked()
{
    CUTCPData* p = m_pData;
    switch (p->m_nState) {
    case UTCP_ST_FIN_CROSSED:
        p->m_nState = UTCP_ST_TIME_WAIT;
        p->m_tTimeWait = time(nullptr);
        break;
    case UTCP_ST_LAST_FIN:
        RudpClose(50);
        break;
    case UTCP_ST_FIN_SENT:
        p->m_nState = UTCP_ST_FIN_ACKED;
        break;
    default:
        break;
    }
}

// An ACK says two things: the packet at offset 19 has arrived, and so has everything up to the
// number at offset 21. The first gives a round-trip sample and the second clears the rest, so a
// lost ACK is made good by a later one.
void CUTCP::ReceiveAck(const unsigned char* d, const stUTCPHead& h)
{
    CUTCPData* p = m_pData;
    p->m_tLastAck = time(nullptr);
    uint16_t freeWin = QaxGetU16(d + 23);
    {
        CQaxAutoLock l(p->m_SendLock);
        if (p->m_SendTable.Has(h.word19)) {
            RudpSendPacket* pk = p->m_SendTable.Get(h.word19);
            if (p->m_nState != UTCP_ST_CONNECTED) {
                int type = pk->data[12];
                // Completes the connecting side's handshake: our stored SYN-ACK is acknowledged
                // and the ACK carries the number still expected. The counters restart so that the
                // statistics leave out the handshake.
                if (p->m_nState == UTCP_ST_SYN_RCVD && !IsChild() && type == UTCP_SYNACK &&
                    h.seq == p->m_nExpectSeq) {
                    p->m_nLastInOrder = p->m_nExpectSeq;
                    p->m_nExpectSeq++;
                    p->m_nBytesSent = p->m_nBytesRecv = p->m_nBytesRead = p->m_nDataBytes = p->m_nDupBytes = 0;
                    p->m_nLastError = 10056;
                    p->m_bConnectedByAck = 1;
                    p->m_nState = UTCP_ST_CONNECTED;
                    OnConnect(0);
                }
                if (type == UTCP_FIN) {
                    OnFinAcked();
                    return;
                }
            }
            if (!pk->acked) {
                p->m_nPktAcked++;
                uint64_t now = GetTimeUS();
                // Timed from the latest send, since lastSend is renewed on each resend. A packet
                // planned for a moment still ahead would give a negative time, so the sample
                // becomes 0.
                p->AddRoundTrip(now > pk->lastSend ? now - pk->lastSend : 0);
            }
            p->m_pAckedMeter->m_nCurrent += (uint64_t)pk->len;
            p->m_nRemoteFreeWin = freeWin;
            p->m_SendTable.Delete(h.word19);
            CUTCPData::FreeSendPacket(pk);
        } else {
            p->m_nRemoteFreeWin = freeWin;
        }
        p->ClearAcked(QaxGetU16(d + 21));
    }
    // A rising round trip above 100 ms suggests that packets are queueing on the way, so the gap
    // between sends is widened. A falling one allows it to shrink.
    if (p->m_nRttTrend == 1 && p->RoundTrip() > 100000)
        p->IncTimeBetweenSends();
    else if (p->m_nRttTrend == -1)
        p->DecTimeBetweenSends();
    ManageSendWindow();
}

void CUTCP::ReceiveURGAck(const unsigned char* d, const stUTCPHead& h)
{
    CUTCPData* p = m_pData;
    p->m_tLastAck = time(nullptr);
    {
        CQaxAutoLock l(p->m_SendLock);
        p->m_nRemoteFreeWin = QaxGetU16(d + 27);
        uint16_t base = QaxGetU16(d + 21);
        p->ClearAcked(base);
        uint32_t bits = QaxGetU32(d + 23);
        // Bit k stands for number base + 1 + k. With base 100 and bits 0x5, packets 101 and 103
        // are freed and 102 stays for resending. The cast to 16 bits carries the count past 65535
        // to 0.
        for (int k = 0; k < 32 && p->m_SendTable.Size() > 0; ++k) {
            if (!(bits & (1u << k)))
                continue;
            uint16_t seq = (uint16_t)(base + 1 + k);
            if (!p->m_SendTable.Has(seq))
                continue;
            RudpSendPacket* pk = p->m_SendTable.Pop(seq);
            if (!pk->acked)
                p->m_nPktAcked++;
            p->m_pAckedMeter->m_nCurrent += (uint64_t)pk->len;
            CUTCPData::FreeSendPacket(pk);
        }
    }
    ManageSendWindow();
}

void CUTCP::ReceiveRst(const unsigned char* d, const stUTCPHead& h)
{
    CUTCPData* p = m_pData;
    p->m_tLastAck = time(nullptr);
    {
        CQaxAutoLock l(p->m_SendLock);
        p->ClearAcked(QaxGetU16(d + 21));
        // The answer to a keep-alive is what reopens a closed window.
        p->m_nRemoteFreeWin = QaxGetU16(d + 23);
    }
    ManageSendWindow();
}

void CUTCP::ReceiveKeepAlive(const unsigned char* d, const stUTCPHead& h)
{
    CUTCPData* p = m_pData;
    {
        CQaxAutoLock l(p->m_SendLock);
        p->ClearAcked(QaxGetU16(d + 21));
        p->m_nRemoteFreeWin = QaxGetU16(d + 23);
    }
    SendRst(h);
}

// Sorts a data packet into one of four cases: already delivered, too far ahead, already parked, or
// new. Sequence distance is signed, so a negative value means the number lies before the expected
// one.
void CUTCP::ReceiveData(const unsigned char* d, int len, const stUTCPHead& h)
{
    CUTCPData* p = m_pData;
    if (p->m_nState != UTCP_ST_CONNECTED || !p->m_bConnectedByAck) {
        Close();
        return;
    }
    CQaxAutoLock rl(p->m_RecvLock);
    p->m_nRemoteQuality = h.word19;
    int ahead = UTCPSeqDiff(h.seq, p->m_nExpectSeq);
    int maxWin = p->m_nMaxWindow;
    bool urgent = false;
    // A copy suggests that our acknowledgement was lost, so it has to be answered again or the
    // sender will keep resending. With many parked packets or poor quality, the bitmap form covers
    // more numbers in one packet.
    auto answerCopy = [&]() {
        if (p->m_Reorder.Size() > 15 || p->m_nRemoteQuality < 80)
            SendURGAck();
        else
            SendAck(&h);
    };
    if (ahead < 0) {
        p->m_nDataBytes += len;
        p->m_nDupBytes += len;
        answerCopy();
        return;
    }
    // Limits the memory spent on parked packets. With a maximum window of 32, a packet more than
    // 64 ahead is dropped once over 128 are parked. It gets no answer, so the sender keeps its
    // copy.
    if ((int)p->m_Reorder.Size() > 4 * maxWin && ahead > 2 * maxWin) {
        p->m_nDataBytes += len;
        p->m_nDupBytes += len;
        return;
    }
    if (p->m_Reorder.Has(h.seq)) {
        p->m_nDataBytes += len;
        p->m_nDupBytes += len;
        answerCopy();
        return;
    }
    int w = WriteDataPackToRecvBuf(d, len);
    if (w < 0)
        return;
    // Zero covers a gap before this packet, but also the expected packet when the receive ring is
    // full. Both are parked; ManageRecvWindow moves them into the ring once it can.
    if (w == 0) {
        RecvPack* rp = new RecvPack;
        rp->data = new unsigned char[len];
        memcpy(rp->data, d, (size_t)len);
        rp->len = len;
        p->m_Reorder.Set(h.seq, rp);
    } else {
        ManageRecvWindow();
        OnReceive(p->m_pRecvBuf ? p->m_pRecvBuf->GetBufedByte() : 0);
    }
    p->m_nDataBytes += len;
    // A parked packet is acknowledged as well, and the sender then frees its copy. From that point
    // the reorder table may hold the only one.
    if (h.type == UTCP_DATA_ACKNOW)
        SendAck(&h);
    urgent = p->m_Reorder.Size() > 15 || p->m_nRemoteQuality < 80;
    if (urgent)
        SendURGAck();
}

// Returns 1 when the payload went into the ring and the expected number moved on, 0 when the
// packet must wait, and -1 when an oversized payload closed the connection. The number advances
// only after a successful write, so a full ring loses nothing. An empty payload still uses up its
// number.
int CUTCP::WriteDataPackToRecvBuf(const unsigned char* d, int len)
{
    CUTCPData* p = m_pData;
    CQaxAutoLock rl(p->m_RecvLock);
    uint16_t seq = QaxGetU16(d + 17);
    if (seq != p->m_nExpectSeq)
        return 0;
    int n = QaxGetU16(d + 10);
    if (n > UTCP_PAYLOAD_LIMIT) {
        RudpClose(4);
        return -1;
    }
    if (!p->m_pRecvBuf)
        return 0;
    if (p->m_pRecvBuf->GetFreeByte() < n) {
        OnReceive(0);
        return 0;
    }
    if (n > 0) {
        int w = p->m_pRecvBuf->Write(n, d + UTCP_HEAD_LEN, 1);
        if (w <= 0)
            return 0;
        p->m_pRecvMeter->m_nCurrent += (uint64_t)w;
    }
    p->m_nLastInOrder = seq;
    p->m_nExpectSeq = (uint16_t)(seq + 1);
    return 1;
}

// Moves parked packets into the ring while the numbers are unbroken. With 8, 9 and 11 parked and 8
// expected, it releases 8 and 9 and stops at 10. An entry is removed only after its write
// succeeded, so one that did not fit stays for the next try.
bool CUTCP::ManageRecvWindow()
{
    CUTCPData* p = m_pData;
    CQaxAutoLock rl(p->m_RecvLock);
    bool any = false;
    while (p->m_Reorder.Size() > 0 && p->m_Reorder.Has(p->m_nExpectSeq)) {
        uint16_t seq = p->m_nExpectSeq;
        RecvPack* rp = p->m_Reorder.Get(seq);
        if (WriteDataPackToRecvBuf(rp->data, rp->len) <= 0)
            break;
        p->m_Reorder.Delete(seq);
        CUTCPData::FreeRecvPack(rp);
        any = true;
    }
    return any;
}

// ---------------------------------------------------------------- send pass

void CUTCP::ManageSendWindow()
{
    CUTCPData* p = m_pData;
    if (!p || !m_pLink)
        return;
    CQaxAutoLock l(p->m_SendLock);
    uint64_t now = GetTimeUS();
    // After an idle spell the clock is brought up to the present, so unused time is not saved up
    // for a burst. More than four seconds of planned sends end the pass.
    if (p->m_nSendClock < now)
        p->m_nSendClock = now;
    if (p->m_nSendClock > now + 4000000)
        return;
    // The resend timeout in microseconds is the larger of the base time and the measured round
    // trip. A base of 50 gives 50000; with a round trip of 80000 the timeout is 80000.
    uint64_t T = (uint64_t)(p->m_fBaseTime * 1000);
    if ((uint64_t)p->RoundTrip() > T)
        T = (uint64_t)p->RoundTrip();

    int st = p->m_nState;
    // Handshake and closing packets use a fixed one-second timeout with a resend limit, since no
    // reliable round trip is known at the start and a vanished peer must not hold the socket open.
    bool oneSecond = st == UTCP_ST_SYN_SENT || st == UTCP_ST_SYN_RCVD || st == UTCP_ST_FIN_SENT ||
                     st == UTCP_ST_LAST_FIN;
    int n = 0, k = 0;
    std::vector<RudpSendPacket*> chosen;
    for (unsigned i = 0; i < p->m_SendTable.Size(); ++i) {
        RudpSendPacket* pk = p->m_SendTable[i];
        if (pk->acked)
            continue;
        if (oneSecond) {
            if (now > pk->lastSend + 1000000) {
                if (pk->resends >= UTCP_MAX_RESENDS) {
                    RudpClose(8);
                    return;
                }
                chosen.push_back(pk);
            }
            continue;
        }
        // Packets still within their timeout are counted in n as being on the way. The term k *
        // gap allows for the resends already chosen, which will go out first. With T = 80000 and k
        // = 0, a packet sent 100000 ago is overdue. The pass stops choosing once the clock is
        // already more than T ahead.
        if (now + (uint64_t)k * p->m_nSendGap <= pk->lastSend + T) {
            n++;
        } else if (p->m_nSendClock + (uint64_t)k * p->m_nSendGap > now + T) {
            break;
        } else {
            chosen.push_back(pk);
            // Each overdue packet is taken as a sign of loss and widens the gap, so sending slows
            // down before the resends leave.
            p->IncTimeBetweenSends();
            k++;
        }
    }

    int gap = p->m_nSendGap;
    // Long gaps get a random addition of up to a tenth, so 30000 becomes 30000 to 32999.
    if (gap > 20000)
        gap += rand() % (gap / 10);

    // Packets resent most often go first, because the window check below may cut the list short.
    // The stable sort keeps table order among equals.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const RudpSendPacket* a, const RudpSendPacket* b) { return a->resends > b->resends; });
    int resent = 0;
    for (RudpSendPacket* pk : chosen) {
        if (n >= p->m_nMaxWindow)
            break;
        p->m_nPktSent++;
        pk->resends++;
        p->m_nSendClock += (uint64_t)gap;
        pk->lastSend = p->m_nSendClock;
        int type = pk->data[12];
        // A resent packet asks for an acknowledgement, and its quality field is brought up to
        // date. The change is made in the stored buffer, so it holds for later resends too.
        if (type == UTCP_DATA)
            pk->data[12] = type = UTCP_DATA_ACKNOW;
        if (type == UTCP_DATA_ACKNOW)
            QaxPutU16(pk->data + 19, p->m_nSendQuality);
        RudpSend(pk->data, pk->len, p->m_nSendClock);
        p->m_nLastMarkedSend = p->m_nSendClock;
        n++;
        resent++;
    }

    if (p->m_nState != UTCP_ST_CONNECTED)
        return;
    bool can = p->CanSendNew(n, 1);
    // With the remote window at zero nothing is sent that would draw an answer, so a keep-alive
    // asks for the current window. Without it, a lost window update would leave both sides
    // waiting.
    if (resent == 0 && !can && p->m_nRemoteFreeWin == 0 && time(nullptr) - p->m_tLastAck > p->m_nKeepAlive)
        SendKeepAlive();
    while (can) {
        p->m_nPktSent++;
        if (p->SendRingBytes() <= 0)
            break;
        uint64_t t = p->m_nSendClock + (uint64_t)gap;
        uint16_t seq = p->m_nNextSeq;
        // Not every packet asks for an acknowledgement. One does when half the timeout has passed
        // since the last that asked, after more than four numbers (10 asked, 11 to 14 did not, 15
        // does), or when loss, resends or a small window make quick feedback worth more than the
        // extra traffic.
        bool mark = (int64_t)(t - p->m_nLastMarkedSend) >= (int64_t)(T / 2) ||
                    UTCPSeqDiff(seq, p->m_nLastMarkedSeq) > 4 || p->m_nLossPercent > 0 || p->m_nRemoteFreeWin < 6 ||
                    p->m_nWindow < 11 || resent > 0;
        unsigned char* d = new unsigned char[UTCP_HEAD_LEN + UTCP_MAX_PAYLOAD];
        memset(d, 0, UTCP_HEAD_LEN);
        int got = p->m_pSendBuf->Read(UTCP_MAX_PAYLOAD, d + UTCP_HEAD_LEN);
        if (got <= 0) {
            delete[] d;
            break;
        }
        QaxPutU16(d + 10, (uint16_t)got);
        d[12] = mark ? UTCP_DATA_ACKNOW : UTCP_DATA;
        QaxPutU32(d + 13, p->m_nConnId);
        QaxPutU16(d + 17, seq);
        QaxPutU16(d + 19, p->m_nSendQuality);
        p->m_nNextSeq++;
        p->m_nSendClock = t;
        // The table owns the buffer from here on, so the early exit above is the only one that
        // frees it. Later changes to the type byte reach the stored copy as well, because it is
        // the same memory.
        KeepNumbered(d, UTCP_HEAD_LEN + got, t);
        n++;
        // Asked with this packet counted, so the send table never exceeds
        // the maximum window; the last packet before the window closes asks
        // for an acknowledgement.
        can = p->CanSendNew(n, 0);
        if (!can) {
            mark = true;
            d[12] = UTCP_DATA_ACKNOW;
        }
        if (mark) {
            p->m_nLastMarkedSend = t;
            p->m_nLastMarkedSeq = seq;
        }
        RudpSend(d, UTCP_HEAD_LEN + got, t);
    }
    if (p->SendRingBytes() == 0)
        OnSend(0);
}

// ---------------------------------------------------------------- ticks

void CUTCP::TickChildren(bool second)
{
    CQaxAutoLock cl(m_ChildLock);
    for (unsigned i = 0; i < m_Children.Size(); ++i) {
        if (second)
            m_Children[i]->OnSecond();
        else
            m_Children[i]->On200ms();
    }
    if (!second)
        return;
    // Finished children are deleted after the tick loop, so no tick runs on a deleted one. Removal
    // brings another entry to index i, which is why the index moves on only when nothing was
    // removed. Holding the child lock keeps Deliver out of a child being deleted.
    for (unsigned i = 0; i < m_Children.Size();) {
        CUTCP* c = m_Children[i];
        if (c->GetState() == UTCP_ST_DONE) {
            m_Children.RemoveAtIndex(i);
            c->DropSocketId();
            delete c;
            continue;
        }
        ++i;
    }
}

void CUTCP::OnSecond()
{
    if (!m_pLink || !m_pData)
        return;
    if (m_bListen) {
        CQaxAutoLock hl(m_HandshakeLock);
        CUTCPData* p = m_pData;
        if (p->m_nState == UTCP_ST_DONE)
            return;
        if (!PeerHasLocalSocket()) {
            OnClose(10050);
            p->m_nState = UTCP_ST_DONE;
            return;
        }
        p->m_nSeconds++;
        p->m_pAckedMeter->Next(0);
        p->m_pRecvMeter->Next(0);
        TickChildren(true);
        // Children are ticked first, so they keep closing while the listener waits out its own
        // four seconds.
        if (p->m_nState >= UTCP_ST_FIN_CROSSED && p->m_nState <= UTCP_ST_LAST_FIN &&
            time(nullptr) - p->m_tLastRecv > 4)
            RudpClose(3);
        return;
    }
    CUTCPData* p = m_pData;
    CQaxAutoLock l(p->m_SendLock);
    int st = p->m_nState;
    if (st == UTCP_ST_DONE)
        return;
    if (!PeerHasLocalSocket()) {
        OnClose(10050);
        p->m_nState = UTCP_ST_DONE;
        return;
    }
    p->m_nSeconds++;
    p->m_pAckedMeter->Next(0);
    p->m_pRecvMeter->Next(0);
    time_t now = time(nullptr);
    switch (st) {
    case UTCP_ST_SYN_SENT:
    case UTCP_ST_SYN_RCVD:
        if (now > p->m_tConnDeadline) {
            p->m_nLastError = 10060;
            p->m_nState = UTCP_ST_DONE;
            RudpClose(3);
        }
        break;
    case UTCP_ST_FIN_CROSSED:
    case UTCP_ST_REMOTE_CLOSED:
    case UTCP_ST_FIN_SENT:
    case UTCP_ST_FIN_ACKED:
    case UTCP_ST_LAST_FIN:
        // A closing connection is abandoned after more than four seconds of silence, so a peer
        // that has vanished cannot keep it alive. Until then the stored FIN is resent.
        if (now - p->m_tLastRecv > 4)
            RudpClose(3);
        else if (p->m_SendTable.Size() > 0)
            ManageSendWindow();
        break;
    case UTCP_ST_TIME_WAIT:
        // The two seconds let this side acknowledge a repeated FIN in case its last ACK was lost.
        // Ending sooner would leave the other side resending to nobody.
        if (now - p->m_tTimeWait >= 2) {
            p->m_nState = UTCP_ST_DONE;
            RudpClose(3);
        }
        break;
    case UTCP_ST_CONNECTED:
        // An idle but healthy connection stays below this limit as long as keep-alives and their
        // answers pass, since each packet from the remote end renews m_tLastRecv.
        if (now - p->m_tLastRecv > 15) {
            RudpClose(3);
            break;
        }
        if (now - p->m_tLastAck > p->m_nKeepAlive)
            SendKeepAlive();
        if (p->ReorderSize() > 15)
            SendURGAck();
        p->CalSpeed();
        ManageSendWindow();
        break;
    default:
        break;
    }
}

// The faster tick resends handshake packets and the first FIN sooner than OnSecond would, and
// repeats read and write events that the owner may have missed.
void CUTCP::On200ms()
{
    if (!m_pData)
        return;
    if (m_bListen) {
        CQaxAutoLock hl(m_HandshakeLock);
        TickChildren(false);
        return;
    }
    CUTCPData* p = m_pData;
    CQaxAutoLock l(p->m_SendLock);
    switch (p->m_nState) {
    case UTCP_ST_SYN_SENT:
    case UTCP_ST_SYN_RCVD:
    case UTCP_ST_FIN_SENT:
        if (p->m_SendTable.Size() > 0)
            ManageSendWindow();
        break;
    case UTCP_ST_CONNECTED: {
        if (p->m_SendTable.Size() == 0 && p->SendRingBytes() == 0)
            OnSend(0);
        int held = p->m_pRecvBuf ? p->m_pRecvBuf->GetBufedByte() : 0;
        // The reader has emptied the ring, so packets parked because they did not fit can move in
        // now. The ACK tells the sender about the new in-order number and free window; otherwise
        // it might go on believing the window is closed.
        if (held == 0) {
            bool released = false;
            {
                CQaxAutoLock rl(p->m_RecvLock);
                if (p->m_Reorder.Size() > 0 && p->m_Reorder.Has(p->m_nExpectSeq))
                    released = ManageRecvWindow();
            }
            if (released) {
                SendAck(nullptr);
                OnReceive(5);
            }
        } else {
            OnReceive(4);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace QaxNet
