#pragma once
// The local HTTP server that the platform player and the application talk
// to on the device. It accepts connections from the device itself and from
// private networks, reads one request per connection on a thread of its own
// and routes it: loader control ("tesk-mod" header) to the module loader,
// "plug_in" targets to a module, everything else to the static files under
// the web root. Every connection is answered at most once and closed.
//
// Connection threads are kept rather than started per connection: each
// waits on the listener, serves the connection it accepts, and waits again;
// one always waits, so connections beyond the caps are closed at once, and
// threads left with nothing to do end after a while.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "ExeParam.h"
#include "QaxDS.h"
#include "QaxLock.h"
#include "QaxRunFlag.h"
#include "QaxWebPaths.h"

class CQaxSocket;
class CQaxHttpParser;
class CQaxHttProcess;
class CQaxModLoader;
class CQaxMiniWeb;
struct FuncTable;

// The connection threads and the connections they serve. Shared with the
// threads so that the last one can report its end after the server no
// longer needs it.
struct stQaxConnCount {
    std::mutex lock;
    std::condition_variable ended;
    int nThreads = 0; // connection threads alive
    int nWaiting = 0; // of them, waiting for a connection or on their way to
    int nActive = 0;  // connections being served
    int nDevice = 0;  // of them, the device's own
    int nPeers = 0;   // of them, other hosts'
    std::map<uint32_t, int> perAddr; // other hosts' connections by address
};

// One connection; owned by its connection thread, freed with it.
struct THREAD_PARAM {
    CQaxSocket* pSocket;
    CQaxMiniWeb* pServer;
    CQaxHttpParser* pParser;
    CQaxHttProcess* pProcess;

    THREAD_PARAM(CQaxSocket* s, CQaxMiniWeb* server);
    ~THREAD_PARAM();
    THREAD_PARAM(const THREAD_PARAM&) = delete;
    THREAD_PARAM& operator=(const THREAD_PARAM&) = delete;
};

class CQaxMiniWeb {
public:
    enum {
        CREATE_ALREADY_RUNNING = -1999,
        CREATE_ROOT_TOO_LONG = -1001,
        CREATE_NO_PORT = -1002,
        LISTEN_BACKLOG = 30,
        LOADER_CAPACITY = 32,
        MAX_ROOT_CHARS = 1022,
        MAX_MODULE_NAME = 122,
        RECV_CHUNK = 1023,
        SEND_CHUNK = 14000,
        SEND_PAUSE_MS = 8,
        // A request must be complete this long after its connection was
        // accepted, or the connection is dropped without a reply.
        REQUEST_LIMIT_MS = 30000,
        // The device's own connections at once; more are closed at once.
        MAX_CONNECTIONS = 64,
        // Other hosts' connections at once, all together and from one
        // address. They have room of their own: however many of them hang,
        // the device's connections are still served.
        MAX_PEER_CONNECTIONS = 32,
        MAX_PER_ADDRESS = 4,
        // A connection thread that waited this long for a connection ends,
        // unless it is the only one waiting.
        SPARE_WAIT_MS = 10000,
        CONN_THREAD_STACK = 1048576,
    };

    CQaxMiniWeb();
    ~CQaxMiniWeb();
    CQaxMiniWeb(const CQaxMiniWeb&) = delete;
    CQaxMiniWeb& operator=(const CQaxMiniWeb&) = delete;

    // Listens on the first free port of p, p+1, p+3, p+6, p+10, starts
    // accepting and loads the live module. 0, or -1999 already running,
    // -1001 web root of 1023 characters or more, -1002 no port.
    int Create(int port, const char* webRoot);
    // Stops accepting, ends every connection and waits for its thread,
    // unloads the modules. The object may be deleted afterwards.
    void Destroy();
    // A module job outside HTTP (the engine's text commands). -1 when the
    // server is not running.
    int DirectExecute(const char* key, ExeParam* p);
    // The listen port while running, else 0.
    int GetListenPort();
    void SetAlloc(FuncTable* table) { m_pFuncTable.store(table); }

    // The open connections. Add: true when inserted. Del and Clear shut the
    // connection down (its thread wakes and ends, and closes the descriptor
    // itself) and forget it; Del answers whether it was registered.
    bool AddLiveSocket(CQaxSocket* s, THREAD_PARAM* tp);
    bool DelOneSocket(CQaxSocket* s);
    void ClearSocket();

    // Sends len bytes in chunks of at most 14000 with an 8-ms pause after
    // each; gives up when the peer is gone, a send fails, nothing moves for
    // the stall limit or *running (when given) is cleared. Answers the bytes
    // sent.
    static int Send2(CQaxSocket* s, const char* data, int len, const QaxRunFlag* running);
    // The same for a reply in two parts sent as one stream: the head, then
    // the tail straight from where it lies.
    static int Send2(CQaxSocket* s, const char* head, int headLen, const char* tail, int tailLen,
                     const QaxRunFlag* running);

    CQaxModLoader* GetLoader() { return m_pLoader; }
    // Connections now being served.
    int GetActiveConnections();
    // Connection threads alive (serving or waiting).
    int GetConnectionThreads();

    // The running server's web root (process-wide).
    static inline char (&m_szServerPath)[QAX_SERVER_PATH_SIZE] = g_szQaxServerPath;

    QaxRunFlag m_bRunning;

private:
    // A connection thread: waits on the listener, serves, waits again.
    static void* eventAccpet(void* arg);
    void AcceptLoop(const std::shared_ptr<stQaxConnCount>& count);
    bool StartConnectionThread(const std::shared_ptr<stQaxConnCount>& count);
    // Admits an accepted connection and serves it on this thread.
    void StartConnection(CQaxSocket* s, const std::shared_ptr<stQaxConnCount>& count);
    void ServeConnection(THREAD_PARAM* tp);
    int ReadRequest(THREAD_PARAM* tp);
    void Route(THREAD_PARAM* tp);
    void ServeLoaderControl(THREAD_PARAM* tp, const char* ctrl);
    void ServeModule(THREAD_PARAM* tp, const char* target);
    bool OfferMediaServer(THREAD_PARAM* tp, const char* target);
    void ServeStatic(THREAD_PARAM* tp, const char* target);
    void FillModuleCall(ExeParam* rec, THREAD_PARAM* tp, char* target);
    void SendNotFound(CQaxSocket* s);

    CQaxSocket* m_pListen;
    std::shared_ptr<stQaxConnCount> m_pConnCount;
    std::atomic<FuncTable*> m_pFuncTable;
    CQaxModLoader* m_pLoader;
    std::atomic<uint32_t> m_nListenPort;
    QaxDS::Map<CQaxSocket*, THREAD_PARAM*> m_Conns;
    SimpleMutex m_ConnLock;
    SimpleMutex m_CreateLock;
};

// The reply of the static path when a file cannot be served.
extern const char* const QAX_NOT_FOUND_REPLY;
