/*
 * Runs a UDP endpoint over the local IPv4 addresses and feeds its datagrams to protocol handlers
 * and child transports. Init binds the sockets and starts two threads: one polls and queues, the
 * other pops and dispatches through OnRecv. Timers drive the children, the speed meters and the
 * address rescan. Where the list lock and the usable-socket lock are both held, the list lock
 * comes first. Destroy closes transports before it stops timers, threads and sockets. Sockets
 * leaving the list are parked rather than freed, since other threads may still hold their
 * pointers.
 */
#include "QaxNetPeer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "CMovingAvg.h"
#include "CWHQueue.h"
#include "QaxHeader.h"
#include "QaxLog.h"
#include "QaxThread.h"
#include "QaxRandom.h"

namespace QaxNet {

namespace {

const uint32_t kBroadcast = 0xFFFFFFFFu;

uint32_t TwinOf(uint32_t addr)
{
    unsigned char* b = (unsigned char*)&addr;
    b[3] = 255;
    return addr;
}

// Peers alive in the process: the static pools are emptied by the last one.
std::atomic<int> g_nPeers{0};

} // namespace

// Builds the queues, meters and events only; sockets and threads come with Init.
QaxNetPeer::QaxNetPeer() : m_Cpu(this), m_LocalSockets(16)
{
    // What stays with rand() must not repeat from one run to the next either.
    QaxSeedRand();
    sm_SendBufPool.SetPageSize(450000);
    sm_RecvBufPool.SetPageSize(900000);
    m_pCmdQueue = new CWHQueue();
    m_pRecvQueue = new CWHQueue();
    m_pSendAvg = new CMovingAvg();
    m_pRecvAvg = new CMovingAvg();
    m_ProcStarted.InitEvent();
    m_RecvStarted.InitEvent();
    m_OutIPEvent.InitEvent();
    m_szLocalIP[0] = 0;
    // Non-blocking on both sides: a waker is not held up by a full counter, nor the receive thread
    // by an empty one.
    m_nWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ++g_nPeers;
}

// Destroy moves the listed sockets to m_Retired, so the loop below is where they are finally
// freed. The queues and meters go after it, because threads and handlers use them until then.
QaxNetPeer::~QaxNetPeer()
{
    Destroy();
    // No handler of this object may run past this point.
    UnRegMsgMap();
    m_ProcStarted.CloseEvent();
    m_RecvStarted.CloseEvent();
    m_OutIPEvent.CloseEvent();
    {
        CQaxAutoLock l(m_ListLock);
        for (CQaxPeerSocket* s : m_Retired) {
            s->Shutdown();
            if (s->SendThreadDone())
                delete s; // a socket whose thread never left is leaked, not freed under it
        }
        m_Retired.clear();
    }
    delete m_pCmdQueue;
    delete m_pRecvQueue;
    delete m_pSendAvg;
    delete m_pRecvAvg;
    if (m_nWakeFd >= 0)
        close(m_nWakeFd);
    if (--g_nPeers == 0) {
        sm_Bytepool.Clear();
        sm_SendBufPool.Clear();
        sm_RecvBufPool.Clear();
    }
}

// The callback is used by UpdataLocalSocket only while no fixed address was given to Init.
// Function and context change together under the list lock, so a scan cannot see a mixed pair.
void QaxNetPeer::SetLocalIPSource(PFN_LOCAL_IP fn, void* ctx)
{
    CQaxAutoLock l(m_ListLock);
    m_pfnLocalIP = fn;
    m_pLocalIPCtx = ctx;
}

// ---------------------------------------------------------------- start

int QaxNetPeer::Init(uint16_t port, const char* localAddr)
{
    // Must be cleared before the scan below, because UpdataLocalSocket binds nothing while the
    // peer is marked closed.
    m_nClosed = 0;
    m_Cpu.Init();
    m_nServerPrivate = 0;
    // A peer that still has sockets or a running thread is not started a second time; the answer
    // is 0, the same as for a failed start.
    if (GetLocalSocketCount() > 0 || m_nProcRunning.load() || m_nRecvRunning.load())
        return 0;
    m_pSendAvg->SetSize(5);
    m_pRecvAvg->SetSize(5);
    m_hCmdHandler = 0;
    {
        // The control protocol is made only when a creator is installed and none exists yet;
        // without it, control datagrams are counted as having no handler.
        CQaxAutoLock l(m_ProtoLock);
        if (!m_pUCMP && m_pfnCreateUCMP)
            m_pUCMP = m_pfnCreateUCMP(this);
    }
    m_nPort = port;
    // Once an address is given, m_bFixedIP makes every later scan use it instead of the callback
    // or the system's list.
    if (localAddr && *localAddr) {
        memset(m_szLocalIP, 0, sizeof(m_szLocalIP));
        strncpy(m_szLocalIP, localAddr, sizeof(m_szLocalIP) - 1);
        m_bFixedIP = true;
    }
    // A start that binds nothing would run deaf (for instance when the port
    // is taken): that is a failed start, to be reported by the caller.
    if (UpdataLocalSocket() == 0)
        return 0;

    // A previous Destroy closed the received-datagram queue for good; neither
    // thread runs here, so a restart gets a fresh one.
    delete m_pRecvQueue;
    m_pRecvQueue = new CWHQueue();
    m_nStop = 0;
    m_nRecvRunning = 0;
    m_nProcRunning = 0;
    m_ProcStarted.WaitOnEvent(0);
    m_RecvStarted.WaitOnEvent(0);
    // The processing thread starts first, so the timers and the queue's consumer exist before the
    // receive thread can queue a datagram. Each thread sets its running flag before its event, and
    // the flag decides success, not the wait, which may simply have timed out.
    if (QaxThread::Create(&QaxNetPeer::ProcessRecvQueue, this, 0, 256 * 1024) == 0) {
        m_ProcStarted.WaitOnEvent(THREAD_START_MS);
        if (m_nProcRunning.load() &&
            QaxThread::Create(&QaxNetPeer::RecvFromLoop, this, 0, 256 * 1024) == 0) {
            m_RecvStarted.WaitOnEvent(THREAD_START_MS);
            if (m_nRecvRunning.load())
                return 1;
        }
    }
    m_nStop = 1;
    return 0;
}

void QaxNetPeer::Destroy()
{
    // Set first so that a rescan from the one-second timer cannot bind new sockets during the
    // teardown.
    m_nClosed = 1;
    // Transports first, while the send threads can still carry their FINs.
    int n;
    {
        CQaxAutoLock l(m_UMTPLock);
        n = (int)m_UMTPChildren.Size();
        for (int i = 0; i < n; ++i)
            m_UMTPChildren[i]->Close(1);
    }
    // The pause comes after the lock is released, leaving the processing thread and timers free to
    // work on the children while their close goes out.
    if (n > 0)
        QaxSleep(31);
    {
        CQaxAutoLock l(m_UMTPLock);
        for (unsigned i = 0; i < m_UMTPChildren.Size(); ++i)
            delete m_UMTPChildren[i];
        m_UMTPChildren.Clear();
    }
    {
        CQaxAutoLock l(m_UTCPLock);
        for (unsigned i = 0; i < m_UTCPChildren.Size(); ++i)
            m_UTCPChildren[i]->Close();
    }
    // The ordered-stream sockets remove themselves (message 1282); bounded,
    // so a socket that never does cannot hang the shutdown.
    uint64_t deadline = GetTimeMS() + 10000;
    // The lock is taken anew on each pass and dropped during the sleep, since DeletChildUTCP needs
    // it to remove a finished stream. Sockets still present after 10 seconds are deleted here.
    for (;;) {
        {
            CQaxAutoLock l(m_UTCPLock);
            if (m_UTCPChildren.Size() == 0)
                break;
            if (GetTimeMS() >= deadline) {
                for (unsigned i = 0; i < m_UTCPChildren.Size(); ++i)
                    delete m_UTCPChildren[i];
                m_UTCPChildren.Clear();
                break;
            }
        }
        QaxSleep(31);
    }
    // Timers outlive the transports because OnSecond and On200ms are called from them while the
    // streams finish closing. The flag keeps a second Destroy, such as the destructor's, from
    // killing them again.
    if (m_bTimers) {
        KillTimer(TIMER_SECOND);
        KillTimer(TIMER_200MS);
        KillTimer(TIMER_50MS);
        m_bTimers = false;
    }
    {
        CQaxAutoLock l(m_ProtoLock);
        delete m_pLive;
        m_pLive = nullptr;
        delete m_pUCMP;
        m_pUCMP = nullptr;
    }

    // Both peer threads: bounded wait.
    m_nStop = 1;
    deadline = GetTimeMS() + 10000;
    // The processing thread may be waiting in PopQ and the receive thread in poll, so each pass
    // closes the queue and signals the descriptor, then looks again after 10 ms.
    while ((m_nRecvRunning.load() || m_nProcRunning.load()) && GetTimeMS() < deadline) {
        m_pRecvQueue->Destroy();
        WakeRecvThread();
        QaxSleep(10);
    }
    ClearLocalSocketList();

    m_hCmdHandler = 0;
    {
        CQaxAutoLock l(m_CanUseLock);
        m_CanUse.Clear();
    }
    {
        CQaxAutoLock l(m_ListLock);
        m_OutIPMap.Clear();
        m_pMainSocket = nullptr;
    }
}

// Called by ProcessLoop before it reports itself as running, so a successful Init implies that the
// timers were requested.
void QaxNetPeer::CreateTimer()
{
    SetTimer(TIMER_SECOND, 1000);
    SetTimer(TIMER_200MS, 200);
    SetTimer(TIMER_50MS, 50);
    m_bTimers = true;
}

// ---------------------------------------------------------------- local sockets

int QaxNetPeer::GetLocalSocketCount()
{
    CQaxAutoLock l(m_ListLock);
    return m_LocalSockets.getCount();
}

CQaxPeerSocket* QaxNetPeer::GetLocalSocket(int index)
{
    CQaxAutoLock l(m_ListLock);
    if (index < 0 || index >= m_LocalSockets.getCount())
        return nullptr;
    return (CQaxPeerSocket*)m_LocalSockets.getItem(index);
}

// A handle is the socket's pointer value as a number. It is compared with the listed sockets and
// never dereferenced, so the handle of a retired socket yields null.
CQaxPeerSocket* QaxNetPeer::GetSocketByHandle(long handle)
{
    CQaxAutoLock l(m_ListLock);
    for (int i = 0; i < m_LocalSockets.getCount(); ++i)
        if ((long)m_LocalSockets.getItem(i) == handle)
            return (CQaxPeerSocket*)m_LocalSockets.getItem(i);
    return nullptr;
}

CQaxPeerSocket* QaxNetPeer::GetMainSocket()
{
    CQaxAutoLock l(m_ListLock);
    return m_pMainSocket;
}

CQaxPeerSocket* QaxNetPeer::GetCanUseSocket()
{
    CQaxAutoLock l(m_CanUseLock);
    return m_CanUse.IsEmpty() ? nullptr : m_CanUse.Peek();
}

// Copies the pointers out under the lock so the caller can walk them without holding it. They stay
// valid while the peer lives, even if a socket is retired meanwhile.
void QaxNetPeer::GetCanUseSockets(std::vector<CQaxPeerSocket*>& out)
{
    CQaxAutoLock l(m_CanUseLock);
    out.clear();
    for (unsigned i = 0; i < m_CanUse.Size(); ++i)
        out.push_back(m_CanUse[i]);
}

int QaxNetPeer::IsIPInLocalSocketList(uint32_t addr)
{
    CQaxAutoLock l(m_ListLock);
    for (int i = 0; i < m_LocalSockets.getCount(); ++i)
        if (((CQaxPeerSocket*)m_LocalSockets.getItem(i))->GetLocalIP() == addr)
            return 1;
    return 0;
}

int QaxNetPeer::IsIPInLocalNet24(uint32_t addr)
{
    // Network order: the first three bytes in memory are the /24.
    const uint32_t net = htonl(0xFFFFFF00u);
    CQaxAutoLock l(m_ListLock);
    for (int i = 0; i < m_LocalSockets.getCount(); ++i)
        if ((((CQaxPeerSocket*)m_LocalSockets.getItem(i))->GetLocalIP() & net) == (addr & net))
            return 1;
    return 0;
}

void QaxNetPeer::SetMaxSocket()
{
    // The receive thread takes its descriptor snapshot from the list itself;
    // a new version makes it rebuild at once instead of after its wait.
    ++m_nListVersion;
    WakeRecvThread();
}

// Adding 1 to the eventfd counter makes it readable and ends the poll. The result is ignored
// because a counter too full to add to is readable already.
void QaxNetPeer::WakeRecvThread()
{
    if (m_nWakeFd >= 0) {
        uint64_t one = 1;
        ssize_t r = write(m_nWakeFd, &one, sizeof(one));
        (void)r;
    }
}

// The caller must hold the list lock. The socket is taken out of the list, the usable queue, the
// main slot and the public-address map before it is stopped, so no new lookup can return it.
void QaxNetPeer::RetireSocket(int index)
{
    CQaxPeerSocket* s = (CQaxPeerSocket*)m_LocalSockets.takeItem(index);
    if (!s)
        return;
    {
        CQaxAutoLock q(m_CanUseLock);
        for (unsigned i = 0; i < m_CanUse.Size(); ++i) {
            if (m_CanUse[i] == s) {
                m_CanUse.RemoveAtIndex(i);
                break;
            }
        }
    }
    if (m_pMainSocket == s)
        m_pMainSocket = nullptr;
    // Walks backwards because removal shifts later entries down, and goes through the whole map
    // because one socket may stand under several public addresses.
    for (unsigned i = m_OutIPMap.Size(); i > 0; --i)
        if (m_OutIPMap[i - 1] == s)
            m_OutIPMap.RemoveAtIndex(i - 1);
    s->Stop(); // no wait here: callers may hold locks the send thread needs
    // SetCanUseSocket passes over sockets whose public address is 0, so a reused object must learn
    // a new one before it counts as usable again.
    s->SetOutIPPort(0, 0);
    m_Retired.push_back(s);
    SetMaxSocket();
}

void QaxNetPeer::ClearLocalSocketList()
{
    CQaxAutoLock l(m_ListLock);
    while (m_LocalSockets.getCount() > 0)
        RetireSocket(m_LocalSockets.getCount() - 1);
}

// Under the list lock. A socket once handed out is never freed while the peer
// lives, so an address that returns gets its old object back.
CQaxPeerSocket* QaxNetPeer::NewSocketFor(uint32_t addr, bool& reused)
{
    // An address match is not enough: while the old send thread is still leaving, its object stays
    // parked and a new one is made. The caller must put the returned socket in a list or delete
    // it.
    for (size_t i = 0; i < m_Retired.size(); ++i) {
        CQaxPeerSocket* s = m_Retired[i];
        if (s->GetLocalIP() == addr && s->SendThreadDone()) {
            m_Retired.erase(m_Retired.begin() + (long)i);
            reused = true;
            return s;
        }
    }
    reused = false;
    return new CQaxPeerSocket();
}

// Brings the bound sockets in line with the current local addresses and returns how many are
// listed. It runs from Init and then from the one-second timer, so an address that fails to bind
// now is tried again on a later scan.
int QaxNetPeer::UpdataLocalSocket()
{
    if (m_nClosed.load())
        return GetLocalSocketCount();
    char ips[MAX_LOCAL_IP][16];
    memset(ips, 0, sizeof(ips));
    {
        // IsIPInLocalSocketList and SendToAll's RetireSocket path also rely on the list lock, and
        // the former takes it again while this method holds it further down, so the lock has to be
        // re-entrant.
        CQaxAutoLock l(m_ListLock);
        if (m_bFixedIP) {
            memcpy(ips[0], m_szLocalIP, sizeof(m_szLocalIP));
        } else if (m_pfnLocalIP) {
            m_pfnLocalIP(m_pLocalIPCtx, ips);
        } else {
            uint32_t addrs[MAX_LOCAL_IP];
            CQaxSocket::GetMyIP(ips, addrs);
        }
    }
    uint32_t table[MAX_LOCAL_IP];
    int n = 0;
    // The list ends at the first empty string. Text that does not parse becomes 0, which the
    // binding loop skips without ending the list.
    for (; n < MAX_LOCAL_IP && ips[n][0]; ++n) {
        ips[n][15] = 0;
        in_addr a;
        table[n] = inet_pton(AF_INET, ips[n], &a) == 1 ? a.s_addr : 0;
    }
    // An empty address list leaves the existing sockets alone, so a moment without any reported
    // address does not tear them down.
    if (n == 0)
        return GetLocalSocketCount();

    CQaxAutoLock l(m_ListLock);
    // The lock was released while the addresses were parsed, so Destroy may have begun since the
    // first check.
    if (m_nClosed.load())
        return m_LocalSockets.getCount();
    // Forgetting the public addresses on each scan lets AddOutIPPort record them afresh; the first
    // one recorded after this also chooses the main socket again.
    m_OutIPMap.Clear();
    for (int i = 0; i < n; ++i) {
        if (table[i] == 0 || table[i] == inet_addr("127.0.0.1"))
            continue;
        if (IsIPInLocalSocketList(table[i]))
            continue;
        if (CQaxSocket::IsPortInUse(m_nPort, ips[i], 1))
            continue;
        uint32_t pair[2] = {table[i], TwinOf(table[i])};
        for (uint32_t addr : pair) {
            char text[16];
            inet_ntop(AF_INET, &addr, text, sizeof(text));
            bool reused = false;
            CQaxPeerSocket* s = NewSocketFor(addr, reused);
            if (s->Create(this, m_nPort, text, SOCK_DGRAM, IPPROTO_UDP, 5)) {
                s->SetBlocking(0);
                CQaxSocket::SetSocketOptions(s->m_hSocket);
                m_LocalSockets.append(s);
                SetMaxSocket();
            } else if (!reused && s->SendThreadDone()) {
                delete s; // never handed out: nothing can hold it
            } else {
                m_Retired.push_back(s);
            }
        }
    }
    // Retires sockets whose address has gone. The .255 socket is kept as long as some address
    // shares its /24, and the walk runs backwards because RetireSocket removes the entry at i.
    for (int i = m_LocalSockets.getCount() - 1; i >= 0; --i) {
        uint32_t addr = ((CQaxPeerSocket*)m_LocalSockets.getItem(i))->GetLocalIP();
        bool keep = false;
        for (int k = 0; k < n && !keep; ++k)
            keep = addr == table[k] || addr == TwinOf(table[k]);
        if (!keep)
            RetireSocket(i);
    }
    return m_LocalSockets.getCount();
}

// ---------------------------------------------------------------- public addresses

int QaxNetPeer::GetOutIP(const sockaddr_in& server, unsigned seconds)
{
    // A server on a private address means the public address it reports may be private too;
    // AddOutIPPort accepts such an address only with this flag set.
    if (IsNATIP(server.sin_addr.s_addr))
        m_nServerPrivate = 1;
    if (GetCanUseSocket())
        return 1;
    m_OutIPEvent.WaitOnEvent(0);
    {
        CQaxAutoLock l(m_ProtoLock);
        if (m_pUCMP)
            m_pUCMP->GetOutIP(server);
    }
    uint64_t deadline = GetTimeMS() + (uint64_t)seconds * 1000;
    // The condition is the usable queue, not the event, and it is checked at least every 100 ms.
    // With 250 ms left the waits are at most 100, 100 and 50, so a missed signal costs little.
    while (!GetCanUseSocket()) {
        uint64_t now = GetTimeMS();
        if (now >= deadline)
            break;
        uint64_t left = deadline - now;
        m_OutIPEvent.WaitOnEvent((int)(left > 100 ? 100 : left));
    }
    return GetCanUseSocket() ? 1 : 0;
}

// Records the public address and port learned for a local socket. The first socket to report an
// address keeps it until the map is cleared.
void QaxNetPeer::AddOutIPPort(CQaxPeerSocket* sock, uint32_t outIP, uint16_t outPort)
{
    CQaxAutoLock l(m_ListLock);
    bool live = false;
    // The report may concern a socket retired since its request went out; only one still in the
    // list may enter the map or become the main socket.
    for (int i = 0; i < m_LocalSockets.getCount() && !live; ++i)
        live = m_LocalSockets.getItem(i) == sock;
    if (!live)
        return;
    if (!m_OutIPMap.Has(outIP) && (!IsNATIP(outIP) || m_nServerPrivate.load())) {
        if (m_OutIPMap.Size() == 0)
            m_pMainSocket = sock;
        m_OutIPMap.Set(outIP, sock);
        sock->SetOutIPPort(outIP, outPort);
    }
    SetCanUseSocket();
}

// Under the list lock.
void QaxNetPeer::SetCanUseSocket()
{
    // Sockets with a known public address join the usable queue once, and the event is set only
    // for a new entry, which releases a caller waiting in GetOutIP.
    for (int i = 0; i < m_LocalSockets.getCount(); ++i) {
        CQaxPeerSocket* s = (CQaxPeerSocket*)m_LocalSockets.getItem(i);
        if (s->m_nOutIP == 0)
            continue;
        CQaxAutoLock q(m_CanUseLock);
        if (!m_CanUse.Find(s)) {
            m_CanUse.Push(s);
            m_OutIPEvent.SetEvent();
        }
    }
}

// Folds the main socket's public address and port into one value with XOR, so neither can be read
// back from it alone. It is 0 when there is no main socket.
uint32_t QaxNetPeer::GetMyMainIPPort()
{
    CQaxAutoLock l(m_ListLock);
    if (!m_pMainSocket)
        return 0;
    return m_pMainSocket->m_nOutIP ^ m_pMainSocket->m_nOutPort;
}

// ---------------------------------------------------------------- address classes

int QaxNetPeer::IsNATIP(uint32_t addr)
{
    // The shifts below need host order, where the first octet is the highest byte.
    uint32_t h = ntohl(addr);
    if ((h >> 24) == 10)
        return 1;
    if ((h >> 20) == ((172u << 4) | 1u)) // 172.16.0.0/12
        return 1;
    if ((h >> 16) == ((192u << 8) | 168u))
        return 1;
    return h == 0x7F000001u ? 1 : 0;
}

int QaxNetPeer::IsTrueNATIP(uint32_t addr)
{
    CQaxAutoLock l(m_ListLock);
    uint32_t net = ntohl(addr) >> 8;
    for (int i = 0; i < m_LocalSockets.getCount(); ++i)
        if ((ntohl(((CQaxPeerSocket*)m_LocalSockets.getItem(i))->GetLocalIP()) >> 8) == net)
            return 1;
    return 0;
}

// ---------------------------------------------------------------- sending

int QaxNetPeer::SendTo(CQaxPeerSocket* sock, const char* data, int len, const sockaddr* to)
{
    // Bad arguments give -1 and a missing socket gives 0. The limited broadcast address ignores
    // the given socket and goes out through all listed ones.
    if (!data || len <= 0 || !to)
        return -1;
    if (((const sockaddr_in*)to)->sin_addr.s_addr == kBroadcast)
        return SendToAll(data, len, (const sockaddr_in*)to);
    if (!sock)
        sock = GetMainSocket();
    if (!sock)
        return 0;
    int r = sock->SendTo(data, len, to);
    if (r > 0)
        m_nTotalSend += (uint64_t)r;
    return r;
}

// Sends one copy through each listed socket under the list lock. The return value is that of the
// last socket tried, or 0 when the list is empty.
int QaxNetPeer::SendToAll(const char* data, int len, const sockaddr_in* to)
{
    if (!data || len <= 0 || !to)
        return -1;
    int r = 0;
    CQaxAutoLock l(m_ListLock);
    for (int i = 0; i < m_LocalSockets.getCount(); ++i) {
        CQaxPeerSocket* s = (CQaxPeerSocket*)m_LocalSockets.getItem(i);
        sockaddr_in dest = *to;
        if (dest.sin_addr.s_addr == kBroadcast)
            dest.sin_addr.s_addr = TwinOf(s->GetLocalIP());
        r = s->SendTo(data, len, (const sockaddr*)&dest);
        if (r > 0) {
            m_nTotalSend += (uint64_t)len;
            if (!IsNATIP(dest.sin_addr.s_addr))
                m_pSendAvg->m_nCurrent += (uint64_t)len;
        } else {
            qPrint("Send To Error 11!\r");
            bool noneUsable;
            {
                CQaxAutoLock q(m_CanUseLock);
                noneUsable = m_CanUse.IsEmpty();
            }
            // A failing socket is given up only while no socket is usable. Retiring shifts the
            // next one into slot i, so the index steps back to avoid skipping it.
            if (noneUsable) {
                RetireSocket(i); // the next scan binds the address again
                --i;
            }
        }
    }
    return r;
}

int QaxNetPeer::SendToTime(CQaxPeerSocket* sock, const char* data, int len, const sockaddr_in& to,
                           uint64_t sendTimeUS)
{
    if (!data || len <= 0)
        return 0;
    if (!sock)
        sock = GetMainSocket();
    if (!sock)
        return 0;
    // Time 0 means send at once. SendTo has already added to m_nTotalSend, so only the speed meter
    // is fed here, and only for addresses outside the private ranges.
    if (sendTimeUS == 0) {
        int r = SendTo(sock, data, len, (const sockaddr*)&to);
        if (r < 1)
            qPrint("SendTo Error 2!\r");
        else if (!IsNATIP(to.sin_addr.s_addr))
            m_pSendAvg->m_nCurrent += (uint64_t)len;
        return r;
    }
    if (!sock->IsAlive())
        return 0;
    // The send queue silently drops what it cannot carry; such a datagram
    // never leaves, so it is a failure and is counted nowhere.
    if (len > QAX_MAX_DATAGRAM)
        return 0;
    if (!sock->IsRecvOnly() && !sock->PushSend(data, len, to, sendTimeUS))
        return 0;
    m_nTotalSend += (uint64_t)len;
    if (!IsNATIP(to.sin_addr.s_addr))
        m_pSendAvg->m_nCurrent += (uint64_t)len;
    return len;
}

// Answers 0 only when a child sits on srcPort, is not closed and is connecting to this very
// endpoint and port; everything else counts as closed.
int QaxNetPeer::IsUMTPClose(const sockaddr_in& to, uint16_t srcPort, uint16_t destPort)
{
    CQaxAutoLock l(m_UMTPLock);
    if (!m_UMTPChildren.Has(srcPort))
        return 1;
    CPeerUMTPChild* c = m_UMTPChildren.Get(srcPort);
    if (c->IsClose())
        return 1;
    return c->IsConnecting(to, destPort) ? 0 : 1;
}

// ---------------------------------------------------------------- children

int QaxNetPeer::AddChildUTCP(uint16_t port, CPeerUTCPChild* child)
{
    // A child that is accepted belongs to the peer, which deletes it on removal or in Destroy. On
    // 0, for a null child or a taken port, it stays with the caller.
    CQaxAutoLock l(m_UTCPLock);
    if (!child || m_UTCPChildren.Has(port))
        return 0;
    m_UTCPChildren.Set(port, child);
    return 1;
}

int QaxNetPeer::AddChildUMTP(uint16_t port, CPeerUMTPChild* child)
{
    CQaxAutoLock l(m_UMTPLock);
    if (!child || m_UMTPChildren.Has(port))
        return 0;
    m_UMTPChildren.Set(port, child);
    return 1;
}

// The child is deleted with the table lock held, so neither a timer nor OnRecv on another thread
// can be inside it at that moment.
void QaxNetPeer::DeletChildUTCP(uint16_t port)
{
    CQaxAutoLock l(m_UTCPLock);
    if (m_UTCPChildren.Has(port))
        delete m_UTCPChildren.Pop(port);
}

void QaxNetPeer::DeletChildUMTP(uint16_t port)
{
    CQaxAutoLock l(m_UMTPLock);
    if (m_UMTPChildren.Has(port))
        delete m_UMTPChildren.Pop(port);
}

// Only the piece-exchange protocol reacts to an unreachable port; the local port picks the child
// that is told.
void QaxNetPeer::RecvNoDestPort(const sockaddr_in& from, int protoWord, uint16_t localPort, uint16_t remotePort,
                                uint32_t key)
{
    if (protoWord != QAX_PROTO_UDT)
        return;
    CQaxAutoLock l(m_UMTPLock);
    if (m_UMTPChildren.Has(localPort))
        m_UMTPChildren.Get(localPort)->CanNotSendToDestPort(from, key);
}

// The peer owns the handler and deletes the old one under the lock that OnRecv holds while calling
// it. Setting the same pointer again must not delete it, and null just removes the handler.
void QaxNetPeer::SetLiveHandler(CPeerLiveHandler* handler)
{
    CQaxAutoLock l(m_ProtoLock);
    if (m_pLive != handler)
        delete m_pLive;
    m_pLive = handler;
}

// ---------------------------------------------------------------- command channel

void QaxNetPeer::RecvSysCommand(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock)
{
    // The command is queued before the message is posted, so the handler finds it there. With no
    // handler it stays queued, and OnTimer200ms posts once one is set.
    m_pCmdQueue->PushQ(data, len, &from, sock);
    long h = m_hCmdHandler.load();
    if (h)
        PostMsg(h, QAX_MSG_PEER_CMD, GetSocketHandle(sock), 1);
}

// Commands outside 1 to 1399 bytes are dropped without notice, as are those sent while there is no
// control protocol.
void QaxNetPeer::SendSysCommand(CQaxPeerSocket* sock, const sockaddr_in& to, char* data, int len, unsigned char ack)
{
    if (!data || len < 1 || len > 1399)
        return;
    CQaxAutoLock l(m_ProtoLock);
    if (m_pUCMP)
        m_pUCMP->SendCommand(sock, to, data, len, ack);
}

// ---------------------------------------------------------------- messages and timers

void QaxNetPeer::OnMessage(unsigned msg, long wParam, long lParam)
{
    // The delete messages carry the child's port in lParam. Removal through a message keeps a
    // child from being deleted inside a call it is still running.
    switch (msg) {
    case QAX_MSG_PEER_BLACK:
        m_BlackList.Add((uint32_t)wParam, 0);
        break;
    case QAX_MSG_PEER_CMD: {
        long h = m_hCmdHandler.load();
        if (h)
            PostMsg(h, msg, wParam, lParam);
        break;
    }
    case QAX_MSG_PEER_DEL_UTCP:
        DeletChildUTCP((uint16_t)lParam);
        break;
    case QAX_MSG_PEER_DEL_UMTP:
        DeletChildUMTP((uint16_t)lParam);
        break;
    default:
        break;
    }
}

void QaxNetPeer::OnTimer(unsigned id)
{
    switch (id) {
    case TIMER_SECOND:
        OnTimerSecond();
        break;
    case TIMER_200MS:
        OnTimer200ms();
        break;
    case TIMER_50MS: {
        CQaxAutoLock l(m_ProtoLock);
        if (m_pUCMP)
            m_pUCMP->OnSecond();
        break;
    }
    default:
        break;
    }
}

void QaxNetPeer::OnTimerSecond()
{
    // Handlers may overlap on the workers; one upkeep at a time.
    bool busy = false;
    // A tick that arrives while the previous one is still working is dropped, not postponed.
    if (!m_bInSecondTimer.compare_exchange_strong(busy, true))
        return;
    {
        CQaxAutoLock l(m_UTCPLock);
        for (unsigned i = 0; i < m_UTCPChildren.Size(); ++i)
            m_UTCPChildren[i]->OnSecond();
    }
    {
        CQaxAutoLock l(m_UMTPLock);
        for (unsigned i = 0; i < m_UMTPChildren.Size(); ++i)
            m_UMTPChildren[i]->OnSecond();
    }
    {
        CQaxAutoLock l(m_MeterLock);
        m_pSendAvg->Next(0);
        m_BlackList.OnTimer();
        m_pRecvAvg->Next(0);
        uint64_t sendAvg = m_pSendAvg->GetAvg();
        uint64_t recvAvg = m_pRecvAvg->GetAvg();
        // The peaks only ever rise, and an average beyond 32 bits is capped at 0xFFFFFFFF instead
        // of wrapping to a small number.
        if (sendAvg > m_nMaxSendSpeed.load())
            m_nMaxSendSpeed = (uint32_t)(sendAvg > 0xFFFFFFFFu ? 0xFFFFFFFFu : sendAvg);
        if (recvAvg > m_nMaxRecvSpeed.load())
            m_nMaxRecvSpeed = (uint32_t)(recvAvg > 0xFFFFFFFFu ? 0xFFFFFFFFu : recvAvg);
    }
    // Runs outside the child and meter locks, which the scan does not need; it takes the list lock
    // itself.
    UpdataLocalSocket();
    ++m_nSecondTicks;
    m_bInSecondTimer = false;
}

void QaxNetPeer::OnTimer200ms()
{
    {
        CQaxAutoLock l(m_UTCPLock);
        for (unsigned i = 0; i < m_UTCPChildren.Size(); ++i)
            m_UTCPChildren[i]->On200ms();
    }
    // Repeats the notice while commands wait, for those that arrived before a handler was set or
    // were not all fetched.
    long h = m_hCmdHandler.load();
    if (h && m_pCmdQueue->GetCount() > 0)
        PostMsg(h, QAX_MSG_PEER_CMD, 0, 1);
}

int QaxNetPeer::GetPeerOpt(int option)
{
    CQaxAutoLock l(m_MeterLock);
    // Speeds are metered in bytes and answered in bits: an average of 125000 comes back as
    // 1000000. Unknown options give 0.
    switch (option) {
    case 8:
        return (int)(m_pSendAvg->GetAvg() * 8);
    case 9:
        return (int)(m_pRecvAvg->GetAvg() * 8);
    case 100:
        return m_nRecvHealth.load();
    case 101:
        return (int)(m_nMaxRecvSpeed.load() * 8ULL);
    case 102:
        return (int)(m_nMaxSendSpeed.load() * 8ULL);
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- threads

void* QaxNetPeer::RecvFromLoop(void* arg)
{
    ((QaxNetPeer*)arg)->RecvLoop();
    return nullptr;
}

void* QaxNetPeer::ProcessRecvQueue(void* arg)
{
    ((QaxNetPeer*)arg)->ProcessLoop();
    return nullptr;
}

void QaxNetPeer::RecvLoop()
{
    m_nRecvRunning = 1;
    char* buf = new char[RECV_BUF];
    m_RecvStarted.SetEvent();

    std::vector<pollfd> fds;
    std::vector<CQaxPeerSocket*> socks;
    // A value that differs from the list version forces the first pass to take a snapshot; the
    // same value is used below to force a rebuild.
    unsigned version = ~0u;
    while (!m_nStop.load()) {
        if (version != m_nListVersion.load()) {
            CQaxAutoLock l(m_ListLock);
            // Read again under the lock so that the number belongs to the list being copied; a
            // later change raises it and triggers another rebuild.
            version = m_nListVersion.load();
            fds.clear();
            socks.clear();
            // Slot 0 is the wake descriptor, and the null in socks keeps both arrays on the same
            // index. If eventfd failed, the slot holds -1, which poll ignores, and changes are
            // noticed after RECV_WAIT_MS at the latest.
            fds.push_back(pollfd{m_nWakeFd, POLLIN, 0});
            socks.push_back(nullptr);
            for (int i = 0; i < m_LocalSockets.getCount(); ++i) {
                CQaxPeerSocket* s = (CQaxPeerSocket*)m_LocalSockets.getItem(i);
                if (s->m_hSocket == -1)
                    continue;
                fds.push_back(pollfd{s->m_hSocket, POLLIN, 0});
                socks.push_back(s);
            }
        }
        // Only the wake descriptor is there, so no socket is bound; the list is looked at again
        // after 50 ms.
        if (fds.size() <= 1) {
            QaxSleep(50);
            version = ~0u;
            continue;
        }
        for (pollfd& p : fds)
            p.revents = 0;
        int rc = poll(fds.data(), fds.size(), RECV_WAIT_MS);
        if (m_nStop.load())
            break;
        if (rc == 0) {
            m_nRecvHealth = 1;
            continue;
        }
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            m_nRecvHealth = 0;
            QaxSleep(31);
            continue;
        }
        m_nRecvHealth = 1;
        // Reading resets the counter to 0; left unread, it would make each following poll return
        // at once.
        if (fds[0].revents) {
            uint64_t v;
            ssize_t r = read(m_nWakeFd, &v, sizeof(v));
            (void)r;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLERR)))
                continue;
            sockaddr_in from;
            memset(&from, 0, sizeof(from));
            // The list may have changed since the snapshot, so the descriptor polled is passed
            // along with the socket. The object itself still exists, as retired sockets are kept
            // while the peer lives.
            int n = socks[i]->RecvIfSame(fds[i].fd, buf, RECV_BUF, &from);
            if (n < 0) {
                if (errno == EBADF || (fds[i].revents & POLLNVAL))
                    version = ~0u;
                continue;
            }
            // Checked before queueing, so malformed datagrams take no room in the queue.
            if (!QaxHeaderValid((const unsigned char*)buf, (unsigned long)n)) {
                ++m_Drop.nBadHeader;
                continue;
            }
            if (!m_pRecvQueue->PushQ(buf, n, &from, socks[i]))
                ++m_Drop.nQueueFull;
        }
    }
    delete[] buf;
    m_nRecvRunning = 0;
}

void QaxNetPeer::ProcessLoop()
{
    CreateTimer();
    m_nProcRunning = 1;
    m_ProcStarted.SetEvent();
    while (!m_nStop.load()) {
        int len = 0;
        sockaddr_in from;
        CQaxPeerSocket* sock = nullptr;
        char* data = m_pRecvQueue->PopQ(&len, &from, &sock);
        // PopQ can come back empty, for one when Destroy closes the queue. The buffer belongs to
        // this loop, and delete[] accepts null.
        if (!data || m_nStop.load()) {
            delete[] data;
            continue;
        }
        OnRecv(from, data, len, sock);
        delete[] data;
    }
    m_nProcRunning = 0;
}

// ---------------------------------------------------------------- dispatch

void QaxNetPeer::OnRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock)
{
    // Field offsets used below: 2 holds the length, 4 the protocol word, 6 the sender's port and 8
    // the receiver's port. Beyond the first length check, each datagram that is dropped raises one
    // counter in m_Drop.
    const unsigned char* p = (const unsigned char*)data;
    if (!data || len < QAX_DGRAM_MIN)
        return;
    // Black addresses are turned away before the totals, so their traffic does not show in the
    // receive speed.
    if (m_BlackList.IsBlack(from.sin_addr.s_addr)) {
        ++m_Drop.nBlack;
        return;
    }
    m_nTotalRecv += (uint64_t)len;
    if (!IsNATIP(from.sin_addr.s_addr))
        m_pRecvAvg->m_nCurrent += (uint64_t)len;

    uint16_t word = QaxGetU16(p + 4);
    switch (word) {
    case QAX_PROTO_LIVE:
    case QAX_PROTO_LIVE_ACK: {
        if (len < QAX_MIN_LEN_LIVE) {
            ++m_Drop.nTooShort;
            return;
        }
        // Held through the handler's call, so SetLiveHandler or Destroy cannot delete the handler
        // while it is working.
        CQaxAutoLock l(m_ProtoLock);
        if (!m_pLive) {
            ++m_Drop.nNoHandler;
            return;
        }
        ++m_Drop.nDispatched;
        m_pLive->OnRecv(from, data, len, sock);
        return;
    }
    case QAX_PROTO_UNUSED:
        ++m_Drop.nUnused;
        return;
    case QAX_PROTO_UTCP: {
        if (len < QAX_MIN_LEN_UTCP) {
            ++m_Drop.nTooShort;
            return;
        }
        // The length field must equal the received size: a datagram of 60 bytes that claims 64 is
        // dropped here and counted with the bad checksums.
        if (QaxGetU16(p + 2) != len || !QaxHeaderChecksumOk(p, (unsigned long)len)) {
            ++m_Drop.nBadChecksum;
            return;
        }
        // The table lock covers both lookup and call, so the child cannot be removed by another
        // thread in between.
        CQaxAutoLock l(m_UTCPLock);
        uint16_t port = QaxGetU16(p + 8);
        if (!m_UTCPChildren.Has(port)) {
            ++m_Drop.nNoChild;
            return;
        }
        ++m_Drop.nDispatched;
        m_UTCPChildren.Get(port)->RudpRecv(from, data, len, sock);
        return;
    }
    case QAX_PROTO_UCMP: {
        if (len < QAX_MIN_LEN_UCMP) {
            ++m_Drop.nTooShort;
            return;
        }
        if (QaxGetU16(p + 2) != len || !QaxHeaderChecksumOk(p, (unsigned long)len)) {
            ++m_Drop.nBadChecksum;
            return;
        }
        CQaxAutoLock l(m_ProtoLock);
        if (!m_pUCMP) {
            ++m_Drop.nNoHandler;
            return;
        }
        ++m_Drop.nDispatched;
        m_pUCMP->UCMPRecv(from, data, len, sock);
        return;
    }
    case QAX_PROTO_UDT: {
        if (len < QAX_MIN_LEN_UMTP) {
            ++m_Drop.nTooShort;
            return;
        }
        if (QaxGetU16(p + 2) != len || !QaxHeaderChecksumOk(p, (unsigned long)len)) {
            ++m_Drop.nBadChecksum;
            return;
        }
        uint16_t srcPort = QaxGetU16(p + 6);
        uint16_t port = QaxGetU16(p + 8);
        {
            // This scope releases the child table before the protocol lock is taken, so the two
            // are not held together here.
            CQaxAutoLock l(m_UMTPLock);
            if (m_UMTPChildren.Has(port)) {
                ++m_Drop.nDispatched;
                m_UMTPChildren.Get(port)->RudpRecv(from, data, len, sock);
                return;
            }
        }
        ++m_Drop.nNoChild;
        CQaxAutoLock l(m_ProtoLock);
        if (m_pUCMP) {
            // The sender is reported to the blacklist first, and the answer that nothing listens
            // on the port goes out only if the address is not black after that.
            m_BlackList.Add(from.sin_addr.s_addr, 0);
            if (!m_BlackList.IsBlack(from.sin_addr.s_addr))
                m_pUCMP->CanNotArrived(from, srcPort, port, sock, QAX_PROTO_UDT);
        }
        return;
    }
    default:
        ++m_Drop.nBadHeader;
        return;
    }
}

} // namespace QaxNet
