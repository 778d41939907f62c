#include "CQaxMiniWeb.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "CQaxHttProcess.h"
#include "CQaxHttpParser.h"
#include "CQaxModLoader.h"
#include "CQaxSocket.h"
#include "QaxCrashHandler.h"
#include "QaxLog.h"
#include "QaxPeerAdmission.h"
#include "QaxThread.h"

namespace {

// How often the accept thread looks at the running flag while no client comes.
const int kAcceptPollMs = 50;
const char* const kLoadLiveModule = "mod_op_code=L&param_type=txt&mod_name=M3u8Mod.mod&";

} // namespace

CQaxMiniWeb::CQaxMiniWeb()
    : m_bRunning(0), m_pListen(nullptr), m_bAcceptRunning(0), m_AcceptThread(), m_bAcceptStarted(false),
      m_pConnCount(std::make_shared<stQaxConnCount>()), m_pFuncTable(nullptr),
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
    int tryPort = port;
    for (int step = 1; step <= 5; ++step) {
        if (tryPort > 0 && tryPort <= 65535) {
            CQaxSocket* s = new CQaxSocket(tryPort, SOCK_STREAM, IPPROTO_TCP, LISTEN_BACKLOG, 0);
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
    // The accept thread waits in poll, so the listener itself never blocks.
    m_pListen->SetBlocking(0);
    m_pConnCount = std::make_shared<stQaxConnCount>();
    m_bAcceptRunning = 1;
    if (pthread_create(&m_AcceptThread, nullptr, eventAccpet, this) != 0) {
        m_bAcceptRunning = 0;
        delete m_pListen;
        m_pListen = nullptr;
        m_bRunning = 0;
        return CREATE_NO_PORT;
    }
    m_bAcceptStarted = true;

    int len = 0;
    char* reply = m_pLoader->Porcess(kLoadLiveModule, nullptr, &len);
    free(reply);
    return 0;
}

void CQaxMiniWeb::Destroy()
{
    CQaxAutoLock l(m_CreateLock);
    m_bRunning = 0;
    // No new connection after this: the accept thread is gone and so is the
    // listener.
    if (m_bAcceptStarted) {
        pthread_join(m_AcceptThread, nullptr);
        m_bAcceptStarted = false;
    }
    if (m_pListen) {
        m_pListen->SetBlocking(0);
        delete m_pListen;
        m_pListen = nullptr;
    }
    // Wake every connection (and a module job sending on it), then wait
    // until each thread has freed its connection.
    ClearSocket();
    {
        std::shared_ptr<stQaxConnCount> count = m_pConnCount;
        std::unique_lock<std::mutex> g(count->lock);
        count->ended.wait(g, [&] { return count->nActive == 0; });
    }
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

void* CQaxMiniWeb::eventAccpet(void* arg)
{
    ((CQaxMiniWeb*)arg)->AcceptLoop();
    return nullptr;
}

void CQaxMiniWeb::AcceptLoop()
{
    m_bAcceptRunning = 1;
    while (m_bRunning.load() && m_pListen) {
        pollfd pfd = {m_pListen->m_hSocket, POLLIN, 0};
        if (poll(&pfd, 1, kAcceptPollMs) <= 0)
            continue;
        CQaxSocket* s = m_pListen->Accept();
        if (!s)
            continue;
        if (!QaxIsAdmittedPeer(s->m_RemoteAddr.sin_addr.s_addr)) {
            delete s;
            continue;
        }
        StartConnection(s);
    }
    m_bAcceptRunning = 0;
}

void CQaxMiniWeb::StartConnection(CQaxSocket* s)
{
    std::shared_ptr<stQaxConnCount> count = m_pConnCount;
    {
        std::lock_guard<std::mutex> g(count->lock);
        if (count->nActive >= MAX_CONNECTIONS) {
            delete s;
            return;
        }
        ++count->nActive;
    }
    // Replies are written with whole-buffer sends.
    s->SetBlocking(1);
    THREAD_PARAM* tp = new THREAD_PARAM(s, this, count);
    if (QaxNet::QaxThread::Create(eventLoop, tp, 1000, 1048576) != 0) {
        delete tp;
        std::lock_guard<std::mutex> g(count->lock);
        --count->nActive;
        count->ended.notify_all();
    }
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
    if (!s || !data)
        return 0;
    int sent = 0;
    while (sent < len) {
        if (running && !running->load())
            break;
        int chunk = len - sent < SEND_CHUNK ? len - sent : SEND_CHUNK;
        int n = s->Send(data + sent, chunk);
        if (n > 0) {
            sent += n;
            QaxSleep(SEND_PAUSE_MS);
            continue;
        }
        // A failed send (peer reset, connection shut down) will not recover.
        if (n < 0 || !CQaxSocket::IsConnected(s->m_hSocket))
            break;
        QaxSleep(SEND_PAUSE_MS);
    }
    return sent;
}
