#include "CQaxMiniWeb.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "CQaxHttProcess.h"
#include "CQaxHttpParser.h"
#include "CQaxModLoader.h"
#include "CQaxSocket.h"
#include "QaxCrashHandler.h"
#include "QaxLog.h"
#include "QaxPeerAdmission.h"
#include "QaxSendPaced.h"
#include "QaxThread.h"

namespace {

const char* const kLoadLiveModule = "mod_op_code=L&param_type=txt&mod_name=M3u8Mod.mod&";

const stQaxPace kServerPace = {CQaxMiniWeb::SEND_CHUNK, CQaxMiniWeb::SEND_PAUSE_MS, CQaxMiniWeb::SEND_PAUSE_MS};

// The thread's start record: the server and the count it reports to.
struct stConnThreadArg {
    CQaxMiniWeb* pServer;
    std::shared_ptr<stQaxConnCount> pCount;
};

} // namespace

CQaxMiniWeb::CQaxMiniWeb()
    : m_bRunning(0), m_pListen(nullptr), m_pConnCount(std::make_shared<stQaxConnCount>()), m_pFuncTable(nullptr),
      m_pLoader(new CQaxModLoader(LOADER_CAPACITY)), m_nListenPort(0)
{
}

CQaxMiniWeb::~CQaxMiniWeb()
{
    Destroy();
    delete m_pLoader;
}

int CQaxMiniWeb::Create(int port, const char* webRoot)
{
    if (m_bRunning.load())
        return CREATE_ALREADY_RUNNING;
    CQaxAutoLock l(m_CreateLock);
    if (m_bRunning.load())
        return CREATE_ALREADY_RUNNING;
    m_bRunning = 1;

    QaxInstallCrashHandler();
    signal(SIGPIPE, SIG_IGN);

    if (!webRoot || strlen(webRoot) > MAX_ROOT_CHARS) {
        m_bRunning = 0;
        return CREATE_ROOT_TOO_LONG;
    }
    strcpy(m_szServerPath, webRoot);
    delete m_pListen;
    m_pListen = nullptr;

    // Each try steps one further than the one before: p, p+1, p+3, p+6, p+10.
    // Address reuse, not port sharing: a port whose earlier connections
    // wait out their close (the server always closes first) can be listened
    // on again at once, while a port another server listens on stays taken.
    int tryPort = port;
    for (int step = 1; step <= 5; ++step) {
        if (tryPort > 0 && tryPort <= 65535) {
            CQaxSocket* s =
                new CQaxSocket(tryPort, SOCK_STREAM, IPPROTO_TCP, LISTEN_BACKLOG, CQaxSocket::REUSE_ADDR);
            if (s->IsOK()) {
                m_pListen = s;
                break;
            }
            delete s;
        }
        tryPort += step;
    }
    if (!m_pListen) {
        m_bRunning = 0;
        return CREATE_NO_PORT;
    }
    m_nListenPort = (uint32_t)tryPort;
    // Connection threads wait in accept; a spare one gives up after a while.
    // What the listener accepts is made with the listener's time-outs, so
    // every connection's blocking sends end at the stall limit (its reads
    // never block: they wait in poll).
    m_pListen->SetBlocking(1);
    timeval idle;
    idle.tv_sec = SPARE_WAIT_MS / 1000;
    idle.tv_usec = (SPARE_WAIT_MS % 1000) * 1000;
    setsockopt(m_pListen->m_hSocket, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof(idle));
    QaxApplySendStallLimit(m_pListen->m_hSocket);
    std::shared_ptr<stQaxConnCount> count = std::make_shared<stQaxConnCount>();
    m_pConnCount = count;
    {
        std::lock_guard<std::mutex> g(count->lock);
        ++count->nThreads;
        ++count->nWaiting;
    }
    if (!StartConnectionThread(count)) {
        {
            std::lock_guard<std::mutex> g(count->lock);
            --count->nThreads;
            --count->nWaiting;
        }
        delete m_pListen;
        m_pListen = nullptr;
        m_bRunning = 0;
        return CREATE_NO_PORT;
    }

    int len = 0;
    char* reply = m_pLoader->Porcess(kLoadLiveModule, nullptr, &len);
    free(reply);
    return 0;
}

void CQaxMiniWeb::Destroy()
{
    CQaxAutoLock l(m_CreateLock);
    m_bRunning = 0;
    // Wakes every thread waiting in accept (it answers at once from now on);
    // the descriptor stays open until no thread can use it.
    if (m_pListen)
        shutdown(m_pListen->m_hSocket, SHUT_RDWR);
    // Wake every connection (and a module job sending on it), then wait
    // until each thread has freed its connection and ended.
    ClearSocket();
    {
        std::shared_ptr<stQaxConnCount> count = m_pConnCount;
        std::unique_lock<std::mutex> g(count->lock);
        count->ended.wait(g, [&] { return count->nThreads == 0; });
    }
    delete m_pListen;
    m_pListen = nullptr;
    m_pLoader->ModInit(0);
}

int CQaxMiniWeb::DirectExecute(const char* key, ExeParam* p)
{
    if (!m_bRunning.load()) {
        LogPrint("DirectExecute m_bRunning==false \n");
        return -1;
    }
    return m_pLoader->Execute(key, p);
}

int CQaxMiniWeb::GetListenPort()
{
    return m_bRunning.load() ? (int)m_nListenPort.load() : 0;
}

int CQaxMiniWeb::GetActiveConnections()
{
    std::lock_guard<std::mutex> g(m_pConnCount->lock);
    return m_pConnCount->nActive;
}

int CQaxMiniWeb::GetConnectionThreads()
{
    std::lock_guard<std::mutex> g(m_pConnCount->lock);
    return m_pConnCount->nThreads;
}

bool CQaxMiniWeb::StartConnectionThread(const std::shared_ptr<stQaxConnCount>& count)
{
    stConnThreadArg* arg = new stConnThreadArg{this, count};
    if (QaxNet::QaxThread::Create(eventAccpet, arg, 1000, CONN_THREAD_STACK) != 0) {
        delete arg;
        return false;
    }
    return true;
}

void* CQaxMiniWeb::eventAccpet(void* p)
{
    stConnThreadArg* arg = (stConnThreadArg*)p;
    std::shared_ptr<stQaxConnCount> count = std::move(arg->pCount);
    CQaxMiniWeb* server = arg->pServer;
    delete arg;
    server->AcceptLoop(count);
    // The last touch: once the count drops the server may be deleted.
    std::lock_guard<std::mutex> g(count->lock);
    --count->nThreads;
    count->ended.notify_all();
    return nullptr;
}

void CQaxMiniWeb::AcceptLoop(const std::shared_ptr<stQaxConnCount>& count)
{
    // A thread counts as waiting from when it is started and again from when
    // its connection gives its room back, before it is in accept: a request
    // that comes meanwhile is left to it, and no thread is started for
    // nothing however slowly the threads get there.
    for (;;) {
        {
            std::lock_guard<std::mutex> g(count->lock);
            if (!m_bRunning.load()) {
                --count->nWaiting;
                return;
            }
        }
        CQaxSocket* s = m_pListen->Accept();
        int err = errno;
        {
            std::lock_guard<std::mutex> g(count->lock);
            --count->nWaiting;
            if (!s) {
                if (!m_bRunning.load())
                    return;
                // Idle for a while with another thread waiting: not needed.
                if ((err == EAGAIN || err == EWOULDBLOCK) && count->nWaiting > 0)
                    return;
                ++count->nWaiting;
            }
        }
        if (!s) {
            // Out of descriptors or memory: give the system a moment.
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
                QaxSleep(50);
            continue;
        }
        StartConnection(s, count);
    }
}

namespace {

// Room for one more connection from addr: the device's own have room of
// their own, other hosts share theirs and each has a few at most.
bool TakeSlot(stQaxConnCount& c, uint32_t addr, bool device)
{
    if (device) {
        if (c.nDevice >= CQaxMiniWeb::MAX_CONNECTIONS)
            return false;
        ++c.nDevice;
    } else {
        auto it = c.perAddr.find(addr);
        int mine = it == c.perAddr.end() ? 0 : it->second;
        if (c.nPeers >= CQaxMiniWeb::MAX_PEER_CONNECTIONS || mine >= CQaxMiniWeb::MAX_PER_ADDRESS)
            return false;
        ++c.nPeers;
        c.perAddr[addr] = mine + 1;
    }
    ++c.nActive;
    return true;
}

void GiveSlot(stQaxConnCount& c, uint32_t addr, bool device)
{
    if (device) {
        --c.nDevice;
    } else {
        --c.nPeers;
        auto it = c.perAddr.find(addr);
        if (it != c.perAddr.end() && --it->second <= 0)
            c.perAddr.erase(it);
    }
    --c.nActive;
}

} // namespace

void CQaxMiniWeb::StartConnection(CQaxSocket* s, const std::shared_ptr<stQaxConnCount>& count)
{
    // Every way out leaves this thread counted as waiting again.
    uint32_t addr = s->m_RemoteAddr.sin_addr.s_addr;
    if (!QaxIsAdmittedPeer(addr)) {
        delete s;
        std::lock_guard<std::mutex> g(count->lock);
        ++count->nWaiting;
        return;
    }
    bool device = QaxIsDevicePeer(addr);
    bool spare;
    {
        std::lock_guard<std::mutex> g(count->lock);
        if (!TakeSlot(*count, addr, device)) {
            ++count->nWaiting;
            delete s;
            return;
        }
        // This thread is busy now: someone must go on accepting.
        spare = count->nWaiting == 0;
        if (spare) {
            ++count->nThreads;
            ++count->nWaiting;
        }
    }
    if (spare && !StartConnectionThread(count)) {
        std::lock_guard<std::mutex> g(count->lock);
        --count->nThreads;
        --count->nWaiting;
    }
    // Replies are written with whole-buffer sends (the listener is blocking,
    // and so is what it accepts), each bounded by the stall limit it took
    // from the listener.
    if (!s->m_nBlocking)
        s->SetBlocking(1);
    THREAD_PARAM* tp = new THREAD_PARAM(s, this);
    ServeConnection(tp);
    // The room is given back before the client sees the close, so a client
    // that connects again at once finds it.
    {
        std::lock_guard<std::mutex> g(count->lock);
        GiveSlot(*count, addr, device);
        ++count->nWaiting;
    }
    // This thread's own connection: forgotten, then shut down outside the
    // lock (the close reaches the client at once, which takes a while on
    // loopback); its descriptor is this thread's until the record goes.
    bool mine;
    {
        CQaxAutoLock l(m_ConnLock);
        mine = m_Conns.Has(s);
        if (mine)
            m_Conns.Delete(s);
    }
    if (mine)
        shutdown(s->m_hSocket, SHUT_RDWR);
    delete tp;
}

bool CQaxMiniWeb::AddLiveSocket(CQaxSocket* s, THREAD_PARAM* tp)
{
    CQaxAutoLock l(m_ConnLock);
    if (!s || m_Conns.Has(s))
        return false;
    m_Conns.Set(s, tp);
    return true;
}

// Shutting the connection down wakes its thread in poll, recv or send; the
// descriptor stays open until that thread frees the socket, so it is never
// reused under it.
static void ShutConnection(CQaxSocket* s)
{
    CQaxSocket::SetNonBlocking(s->m_hSocket, 0);
    shutdown(s->m_hSocket, SHUT_RDWR);
}

bool CQaxMiniWeb::DelOneSocket(CQaxSocket* s)
{
    CQaxAutoLock l(m_ConnLock);
    if (!s || !m_Conns.Has(s))
        return false;
    ShutConnection(s);
    m_Conns.Delete(s);
    return true;
}

void CQaxMiniWeb::ClearSocket()
{
    CQaxAutoLock l(m_ConnLock);
    for (unsigned i = 0; i < m_Conns.Size(); ++i)
        ShutConnection(m_Conns.GetKeyAtIndex(i));
    m_Conns.Clear();
}

int CQaxMiniWeb::Send2(CQaxSocket* s, const char* data, int len, const QaxRunFlag* running)
{
    if (!data)
        return 0;
    return QaxSendPaced(s, data, len, nullptr, 0, kServerPace, running);
}

int CQaxMiniWeb::Send2(CQaxSocket* s, const char* head, int headLen, const char* tail, int tailLen,
                       const QaxRunFlag* running)
{
    return QaxSendPaced(s, head, headLen, tail, tailLen, kServerPace, running);
}
