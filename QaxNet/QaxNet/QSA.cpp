/*
 * Implements the socket-style calls on top of one global peer and a table that maps ids to
 * objects. QSAStartup opens the table and then creates the peer; QSACleanup undoes this in
 * reverse. A call that works on a transport loads the peer, pins the transport by id, forwards the
 * work and drops the pin on return. Pins are counted per object, so code about to destroy a
 * transport can wait until other threads have left it. Command datagrams bypass the transports and
 * go straight through the peer's sockets and queue.
 */
#include "QSA.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "QSASocketTable.h"
#include "QaxDNS.h"
#include "QaxNetPeer.h"
#include "QaxThread.h"
#include "CWHQueue.h"
#include "LiveIOMgr.h"
#include "QaxHeader.h"
#include "UCMP.h"

using namespace QaxNet;

namespace {

std::atomic<QaxNetPeer*> g_pPeer{nullptr};
// The socket-id table of the started interface; made before the peer starts
// (the control protocol enters it during the start) and emptied after the
// peer is gone.
CQSASocketTable g_table;
std::atomic<bool> g_bTable{false};

// Pins on transports, by object, with the pins the current thread holds (a
// transport destroyed from inside a call on it must not wait for itself).
SimpleMutex g_pinLock;
QaxDS::Map<CQSATransport*, int> g_pins;
thread_local QaxDS::List<CQSATransport*> t_ownPins;

// Runs as the peer's creator callback and enters the control protocol under its fixed id. An entry
// left there is removed first, because Insert refuses an id already in use. Resetting the counter
// afterwards lets ordinary sockets number from QSA_ID_FIRST.
CPeerCtrlProto* NewUCMP(QaxNetPeer* peer)
{
    CUCMP* ucmp = new CUCMP();
    ucmp->Create(peer);
    g_table.NextId(); // the control protocol advances the counter too
    g_table.Remove(QSA_ID_UCMP);
    g_table.Insert(QSA_ID_UCMP, ucmp, QSA_UCMP);
    g_table.SetNextId(QSA_ID_FIRST);
    return ucmp;
}

CQSAPin Transport(long id, int kind = 0)
{
    return QaxNet::QSAPinSocket(id, kind);
}

sockaddr_in ToSockaddr(const QaxAddr& a)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = a.dwIP;
    s.sin_port = htons(a.wPort);
    return s;
}

} // namespace

namespace QaxNet {

long QSACreateSocket(int kind)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer || !g_bTable)
        return -1;
    long id = g_table.NextId();
    if (kind == QSA_UTCP || kind == QSA_UMTP) {
        CQSATransport* t = QSANewTransport(peer, kind);
        if (!t)
            return -1;
        // NextId only proposes a number, so Insert can still refuse it. The transport is in no
        // table then and has to be deleted here.
        if (!g_table.Insert(id, t, kind)) {
            delete t;
            return -1;
        }
        t->SetSocket(id);
        return id;
    }
    if (kind == QSA_LIVE) {
        CLiveIOMgr* live = new CLiveIOMgr();
        // The old entry goes before SetLiveHandler deletes its object; in the other order the
        // table would briefly give out a freed pointer. The fixed id means a new live handler
        // replaces the previous one.
        g_table.Remove(QSA_ID_LIVE);
        peer->SetLiveHandler(live); // deletes the one before
        g_table.Insert(QSA_ID_LIVE, live, QSA_LIVE);
        return QSA_ID_LIVE;
    }
    return -1;
}

void* QSAGetSocket(long id, int kind)
{
    if (!g_bTable)
        return nullptr;
    return g_table.Get(id, kind);
}

int QSAGetSocketKind(long id)
{
    if (!g_bTable)
        return 0;
    return g_table.KindOf(id);
}

// Drops only the table entry; the object itself is not deleted.
void QSADeleteSocket(long id)
{
    g_table.Remove(id);
}

// Gives out a transport that stays alive while the pin exists. Kind 0 accepts either transport
// kind; other table entries, such as the control protocol, cannot be pinned and yield an empty
// pin.
CQSAPin QSAPinSocket(long id, int kind)
{
    if (!g_bTable)
        return CQSAPin();
    // Held from the lookup until the pin is counted, so the id cannot be removed in between. The
    // order is table lock first, then pin lock; taking them the other way round elsewhere could
    // deadlock.
    CQaxAutoLock tl(g_table.Lock());
    int k = g_table.KindOf(id);
    if ((k != QSA_UTCP && k != QSA_UMTP) || (kind && k != kind))
        return CQSAPin();
    CQSATransport* t = static_cast<CQSATransport*>(g_table.Get(id, k));
    if (!t)
        return CQSAPin();
    {
        CQaxAutoLock pl(g_pinLock);
        g_pins.Set(t, g_pins.Has(t) ? g_pins.Get(t) + 1 : 1);
    }
    t_ownPins.Insert(t);
    return CQSAPin(t);
}

// Has to run on the thread that took the pin, because the own-pin list is per thread. Calling it
// again does nothing, as m_p is null by then.
void CQSAPin::Release()
{
    if (!m_p)
        return;
    for (unsigned i = t_ownPins.Size(); i > 0; --i)
        if (t_ownPins[i - 1] == m_p) {
            t_ownPins.RemoveAtIndex(i - 1);
            break;
        }
    CQaxAutoLock pl(g_pinLock);
    if (g_pins.Has(m_p)) {
        int& n = g_pins.Get(m_p);
        if (--n <= 0)
            g_pins.Delete(m_p);
    }
    m_p = nullptr;
}

// Returns once the only pins left on t belong to the calling thread. With three pins of which one
// is its own, it waits until the count has fallen to 1. The id should be out of the table
// beforehand, otherwise new pins can keep arriving.
void QSAWaitUnpinned(CQSATransport* t)
{
    int own = 0;
    for (unsigned i = 0; i < t_ownPins.Size(); ++i)
        if (t_ownPins[i] == t)
            ++own;
    for (;;) {
        {
            CQaxAutoLock pl(g_pinLock);
            if (!g_pins.Has(t) || g_pins.Get(t) <= own)
                return;
        }
        // The pin lock is released before sleeping, since Release needs it to lower the count.
        QaxSleep(1);
    }
}

// Registers a transport that was made elsewhere. On -1 it still belongs to the caller, unlike in
// QSACreateSocket, which deletes its own.
long QSAAddTransport(CQSATransport* t, int kind)
{
    if (!t || !g_pPeer.load() || !g_bTable || (kind != QSA_UTCP && kind != QSA_UMTP))
        return -1;
    long id = g_table.NextId();
    if (!g_table.Insert(id, t, kind))
        return -1;
    t->SetSocket(id);
    return id;
}

} // namespace QaxNet

namespace QSA {

QaxNetPeer* QSAGetPeer()
{
    return g_pPeer.load();
}

int QSAStartup(unsigned short version, unsigned short port, const char* host, unsigned short hostPort,
               const char* localAddr)
{
    if (version >= 2)
        return QSA_START_VERSION;
    if (g_pPeer.load())
        return QSA_START_STARTED;
    g_table.Reset(0);
    g_bTable = true;
    QaxNetPeer* peer = new QaxNetPeer();
    peer->SetUCMPCreator(NewUCMP);
    // Published before Init, so a failed start still leaves QSACleanup a peer to delete, and the
    // host lookup below can find it.
    g_pPeer = peer;
    if (!peer->Init(port, localAddr))
        return QSA_START_PEER; // stays started until QSACleanup
    if (!host)
        return QSA_START_OK;
    uint32_t ip = qGetHostByName(reinterpret_cast<const unsigned char*>(host));
    // This result and the next one leave the peer running as well: another QSAStartup returns
    // QSA_START_STARTED until QSACleanup has run.
    if (!ip)
        return QSA_START_HOST;
    // Spoofed reports must not make the engine ignore its own server.
    peer->AddServerAddress(ip);
    QaxAddr server{ip, hostPort, 0};
    if (QSAGetOutIP(server, 5, 0) != 1)
        return QSA_START_OUTIP;
    return QSA_START_OK;
}

int QSACleanup()
{
    // The exchange lets only one of several concurrent callers get the pointer and delete it. New
    // calls see null from here on.
    QaxNetPeer* peer = g_pPeer.exchange(nullptr);
    if (!peer)
        return QSANOTINITIALISED;
    delete peer; // its destructor shuts everything down
    // The table stays usable until the peer is gone, so ids can still be looked up and removed
    // during its shutdown.
    g_bTable = false;
    g_table.Reset(0);
    return QSA_OK;
}

int QSAGetOutIP(QaxAddr& server, unsigned seconds, unsigned flag)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return QSANOTINITIALISED;
    sockaddr_in s = ToSockaddr(server);
    // Success is exactly 1. The not-initialised code is nonzero too, so callers compare with 1
    // instead of testing for true.
    return peer->GetOutIP(s, seconds) ? 1 : 0;
}

uint32_t qGetHostByName(const unsigned char* host)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer || !host)
        return 0;
    return peer->GetDNS().GetHostByName(host);
}

int QSAInstallQHandle(long id, long handle)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return QSANOTINITIALISED;
    // The control protocol is no transport and cannot be pinned, so its handle goes to the peer.
    if (id == QSA_ID_UCMP) {
        peer->SetCmdHandler(handle);
        return QSA_OK;
    }
    CQSAPin t = Transport(id);
    if (!t)
        return -1;
    t->InstallQHandle(handle);
    return QSA_OK;
}

int QSAUnInstallQHandle(long id)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return QSANOTINITIALISED;
    if (id <= 0)
        return -1;
    CQSAPin t = Transport(id);
    if (!t)
        return -1;
    t->UnInstallQHandle();
    return QSA_OK;
}

int QSACloseSocket(long id)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return QSANOTINITIALISED;
    CQSAPin t = Transport(id);
    if (!t)
        return QSAENOTSOCK;
    t->QSAClose();
    return QSA_OK;
}

int QSABind(long id, unsigned short port)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return QSANOTINITIALISED;
    CQSAPin t = Transport(id);
    if (!t)
        return QSAENOTSOCK;
    return t->Bind(port);
}

int QSAConnect(long id, QaxAddr& addr, unsigned timeoutSec)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return QSANOTINITIALISED;
    // This pin is a temporary that ends with the condition; it only rejects a bad id before the
    // possible wait.
    if (!Transport(id))
        return QSAENOTSOCK;
    // The address query may wait for seconds: the socket is not held meanwhile.
    if (!peer->GetCanUseSocket() && QSAGetOutIP(addr, timeoutSec, 1) != 1)
        return QSAENOTSOCK;
    // Looked up again because the socket may have been closed during the query.
    CQSAPin t = Transport(id);
    if (!t)
        return QSAENOTSOCK;
    t->Connect(ToSockaddr(addr), addr.wVPort, timeoutSec);
    return QSA_OK;
}

int QSABindMD5(long id, char* md5, unsigned value)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return -1;
    CQSAPin t = Transport(id, QSA_UMTP);
    if (!t || !md5)
        return 0;
    return t->BindMD5(md5, value);
}

int QSAReceive(long id, const char* buf, int len)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return -1;
    CQSAPin t = Transport(id);
    if (!t)
        return -1;
    return t->Receive(buf, len);
}

int QSASendTo(long handle, sockaddr_in& dest, int userType, const void* data, int len, unsigned ack)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return -1;
    CQaxPeerSocket* sock = nullptr;
    // Handle 0 means any usable socket. If there is none yet, an address query to the destination,
    // given 4 seconds, has to succeed first.
    if (handle == 0) {
        if (!peer->GetCanUseSocket()) {
            QaxAddr a{dest.sin_addr.s_addr, ntohs(dest.sin_port), 0};
            if (QSAGetOutIP(a, 4, 1) != 1)
                return QSAENOTSOCK;
        }
        sock = peer->GetCanUseSocket();
    } else {
        // A handle names a local socket only while that socket exists.
        sock = peer->GetSocketByHandle(handle);
    }
    if (!sock)
        return QSAENOTSOCK;

    // Bad lengths are corrected, not refused: a negative length or null data sends an empty
    // command, and 2000 bytes are cut to 1300. The return value is the corrected length, so
    // callers can detect the cut.
    if (len < 0 || (!data && len > 0))
        len = 0;
    if (len > QSA_CMD_MAX_DATA)
        len = QSA_CMD_MAX_DATA;
    int total = UCMP_SYS_HEAD_LEN + len;
    unsigned char* buf = static_cast<unsigned char*>(QaxNetPeer::sm_Bytepool.Allocate(total));
    if (!buf)
        return 0;
    memset(buf, 0, UCMP_SYS_HEAD_LEN);
    // Only the low byte travels, so a userType of 300 arrives as 44.
    buf[12] = (unsigned char)userType;
    QaxPutU16(buf + 13, (uint16_t)len);
    if (len)
        memcpy(buf + UCMP_SYS_HEAD_LEN, data, len);

    // A broadcast goes out through each usable socket, even when the caller named a single handle.
    if (dest.sin_addr.s_addr == INADDR_BROADCAST) {
        std::vector<CQaxPeerSocket*> socks;
        peer->GetCanUseSockets(socks);
        for (CQaxPeerSocket* s : socks)
            peer->SendSysCommand(s, dest, (char*)buf, total, ack ? 1 : 0);
    } else {
        peer->SendSysCommand(sock, dest, (char*)buf, total, ack ? 1 : 0);
    }
    QaxNetPeer::sm_Bytepool.Release(buf);
    return len;
}

// Takes one queued command without waiting. It returns -1 when nothing is queued and 0 for a
// command without payload; the datagram is consumed even if buf is null.
int QSAReceiveFrom(long& handle, sockaddr_in& src, int& userType, const void* buf, int size)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return -1;
    int len = 0;
    CQaxPeerSocket* sock = nullptr;
    CWHQueue* q = peer->GetCmdQueue();
    char* d = q ? q->TryPopQ(&len, &src, &sock) : nullptr;
    if (!d)
        return -1;
    handle = QaxNetPeer::GetSocketHandle(sock);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(d);
    int n = 0;
    if (len >= UCMP_SYS_HEAD_LEN && buf && size > 0) {
        n = QaxGetU16(u + 13);
        // The length field comes from the sender, so it is limited twice: to the buffer less one
        // byte for the terminator, and to the payload that really arrived. A stated 500 with size
        // 101 and 40 payload bytes gives 100, then 40.
        if (n > size - 1)
            n = size - 1;
        if (n > len - UCMP_SYS_HEAD_LEN)
            n = len - UCMP_SYS_HEAD_LEN;
        memcpy(const_cast<void*>(buf), u + UCMP_SYS_HEAD_LEN, n);
    }
    if (buf && size > 0)
        static_cast<char*>(const_cast<void*>(buf))[n] = 0;
    userType = len > 12 ? u[12] : 0;
    delete[] d;
    return n;
}

int QSAGetSocketOpt(long id, int option)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return -1;
    // The option decides which transport kind may answer; an id of the wrong kind gets an empty
    // pin and so the failure value. Unknown options return 0 without looking at the id.
    int kind;
    switch (option) {
    case 1: case 5: case 6:
        kind = QSA_UTCP;
        break;
    case 2: case 10: case 11:
        kind = 0; // either transport
        break;
    case 12: case 13: case 16: case 17:
        kind = QSA_UMTP;
        break;
    default:
        return 0;
    }
    CQSAPin t = Transport(id, kind);
    int value = 0;
    // Option 16 reports failure as 0, the others as -1.
    if (!t || !t->GetOpt(option, &value))
        return option == 16 ? 0 : -1;
    return value;
}

int QSASetSocketOpt(long id, int option, int value)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return -1;
    int kind;
    switch (option) {
    case 3:
        kind = QSA_UTCP;
        break;
    case 12: case 14: case 15: case 16:
        kind = QSA_UMTP;
        break;
    default:
        return 0;
    }
    CQSAPin t = Transport(id, kind);
    if (!t)
        return -1;
    // Whatever SetOpt makes of the value, the caller gets 0; -1 means only that the peer or a
    // fitting socket is absent.
    t->SetOpt(option, value);
    return 0;
}

// Gives 0 when not started, which looks the same as a peer that has sent nothing.
uint64_t QSAGetPeerSendCount()
{
    QaxNetPeer* peer = g_pPeer.load();
    return peer ? peer->GetTotalSend() : 0;
}

uint64_t QSAGetPeerRecvCount()
{
    QaxNetPeer* peer = g_pPeer.load();
    return peer ? peer->GetTotalRecv() : 0;
}

int QSAGetPeerOpt(int option)
{
    QaxNetPeer* peer = g_pPeer.load();
    if (!peer)
        return -1;
    return peer->GetPeerOpt(option);
}

} // namespace QSA
