#pragma once
// QaxNet::QaxNetPeer: the engine's one UDP endpoint. Two sockets per local
// IPv4 address (the address, and its receive-only .255 twin), one receive
// thread, one processing thread that dispatches by protocol word and engine
// port, one send thread per sending socket, three timers and the speed
// statistics. The transports plug in through QaxPeerChild.h.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "CBlackNameList.h"
#include "CCpu.h"
#include "CQMsg.h"
#include "CQaxArrayList.h"
#include "CQaxPeerPools.h"
#include "CQaxPeerSocket.h"
#include "QaxDNS.h"
#include "QaxDS.h"
#include "QaxLock.h"
#include "QaxPeerChild.h"

namespace QaxNet {

class CWHQueue;
class CMovingAvg;

// Messages the peer handles.
enum {
    QAX_MSG_PEER_BLACK = 276,     // wParam = IPv4 address: one blacklist hit
    QAX_MSG_PEER_CMD = 1027,      // forwarded to the command handler
    QAX_MSG_PEER_DEL_UTCP = 1282, // lParam = engine port
    QAX_MSG_PEER_DEL_UMTP = 1284, // lParam = engine port
};

// Why datagrams were dropped before or in dispatch (all only grow).
struct stPeerDropStat {
    std::atomic<uint64_t> nBadHeader{0};   // failed the header test
    std::atomic<uint64_t> nQueueFull{0};   // refused by the received-datagram queue
    std::atomic<uint64_t> nTooShort{0};    // shorter than its protocol's fixed header
    std::atomic<uint64_t> nBadChecksum{0}; // header checksum mismatch
    std::atomic<uint64_t> nBlack{0};       // source on the blacklist
    std::atomic<uint64_t> nNoChild{0};     // no child on the destination port
    std::atomic<uint64_t> nNoHandler{0};   // live word without live handler, or no control protocol
    std::atomic<uint64_t> nUnused{0};      // protocol word 0x3132
    std::atomic<uint64_t> nDispatched{0};  // reached a child
};

class QaxNetPeer : public CQMsg, public CQaxPeerPools {
public:
    enum {
        MAX_LOCAL_IP = 10,
        RECV_BUF = 2000,
        RECV_WAIT_MS = 1500,
        THREAD_START_MS = 3000,
        START_SPEED = 50000,
        TIMER_SECOND = 1,
        TIMER_200MS = 2,
        TIMER_50MS = 3,
        NEXT_SOCKET_ID = 100,
    };
    // Fills up to 10 dotted addresses (empty string ends the table).
    typedef void (*PFN_LOCAL_IP)(void* ctx, char ips[MAX_LOCAL_IP][16]);
    typedef CPeerCtrlProto* (*PFN_CREATE_UCMP)(QaxNetPeer* peer);

    QaxNetPeer();
    ~QaxNetPeer() override;

    void OnMessage(unsigned msg, long wParam, long lParam) override;
    void OnTimer(unsigned id) override;

    // --- start and stop -------------------------------------------------
    // Set before Init: how the control protocol is made (the socket
    // interface passes its own; none = no control protocol).
    void SetUCMPCreator(PFN_CREATE_UCMP fn) { m_pfnCreateUCMP = fn; }
    // Set before Init: where the interface scan takes its addresses from
    // instead of the system's interfaces (a fixed local address wins).
    void SetLocalIPSource(PFN_LOCAL_IP fn, void* ctx);
    // 1 started, 0 failed: the peer has local sockets already, no local
    // socket could be bound, or a thread did not start.
    int Init(uint16_t port, const char* localAddr);
    void Destroy();

    // --- public addresses -----------------------------------------------
    int GetOutIP(const sockaddr_in& server, unsigned seconds);
    void AddOutIPPort(CQaxPeerSocket* sock, uint32_t outIP, uint16_t outPort);
    void SetOpenUPNP(unsigned flag) { m_nUPnP = flag; }
    uint32_t GetMyMainIPPort();

    // --- sending --------------------------------------------------------
    int SendTo(CQaxPeerSocket* sock, const char* data, int len, const sockaddr* to);
    int SendToAll(const char* data, int len, const sockaddr_in* to);
    // The length, or 0 when nothing can go out: no socket, or (timed) a
    // datagram the send queue refuses or cannot carry (over 1600 bytes).
    int SendToTime(CQaxPeerSocket* sock, const char* data, int len, const sockaddr_in& to, uint64_t sendTimeUS);
    int IsUMTPClose(const sockaddr_in& to, uint16_t srcPort, uint16_t destPort);

    // --- address classes ------------------------------------------------
    static int IsNATIP(uint32_t addr);
    int IsTrueNATIP(uint32_t addr);
    int IsIPInLocalSocketList(uint32_t addr);
    // 1 when addr lies in the /24 network of one of the local sockets (the
    // LAN this host is on).
    int IsIPInLocalNet24(uint32_t addr);

    // --- children -------------------------------------------------------
    int AddChildUTCP(uint16_t port, CPeerUTCPChild* child);
    int AddChildUMTP(uint16_t port, CPeerUMTPChild* child);
    void DeletChildUTCP(uint16_t port);
    void DeletChildUMTP(uint16_t port);
    void RecvNoDestPort(const sockaddr_in& from, int protoWord, uint16_t localPort, uint16_t remotePort,
                        uint32_t key);
    // Takes ownership; replaces (and deletes) any previous handler.
    void SetLiveHandler(CPeerLiveHandler* handler);
    CPeerCtrlProto* GetUCMP() { return m_pUCMP; }

    // --- local sockets ----------------------------------------------------
    int UpdataLocalSocket();
    void SetMaxSocket();
    void ClearLocalSocketList();
    int GetLocalSocketCount();
    CQaxPeerSocket* GetLocalSocket(int index);
    // The socket behind a local-socket handle, null when it is not a live
    // local socket any more. A handle is the socket's address as a long.
    CQaxPeerSocket* GetSocketByHandle(long handle);
    static long GetSocketHandle(CQaxPeerSocket* s) { return (long)s; }
    CQaxPeerSocket* GetMainSocket();
    // Head of the usable-socket queue, null while none is usable.
    CQaxPeerSocket* GetCanUseSocket();
    void GetCanUseSockets(std::vector<CQaxPeerSocket*>& out);

    // --- command channel --------------------------------------------------
    void RecvSysCommand(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock);
    void SendSysCommand(CQaxPeerSocket* sock, const sockaddr_in& to, char* data, int len, unsigned char ack);
    void SetCmdHandler(long handle) { m_hCmdHandler = handle; }
    long GetCmdHandler() const { return m_hCmdHandler.load(); }
    CWHQueue* GetCmdQueue() { return m_pCmdQueue; }

    // --- timers and statistics --------------------------------------------
    void CreateTimer();
    uint32_t GetMaxSendedSpeed() const { return m_nMaxSendSpeed.load(); }
    uint32_t GetMaxRecvedSpeed() const { return m_nMaxRecvSpeed.load(); }
    // 8/9 average wide-area send/receive bits per second, 100 receive health,
    // 101/102 highest receive/send bits per second, others 0.
    int GetPeerOpt(int option);
    uint64_t GetTotalSend() const { return m_nTotalSend.load(); }
    uint64_t GetTotalRecv() const { return m_nTotalRecv.load(); }
    // How many times the one-second upkeep has run.
    uint64_t GetSecondTicks() const { return m_nSecondTicks.load(); }

    // --- services -----------------------------------------------------------
    CBlackNameList& GetBlackList() { return m_BlackList; }
    QaxDNS& GetDNS() { return m_DNS; }
    // An address of the engine's own servers: never blacklisted.
    void AddServerAddress(uint32_t addr) { m_BlackList.AddKeepAddr(addr); }
    const stPeerDropStat& GetDropStat() const { return m_Drop; }
    uint16_t GetPort() const { return m_nPort; }
    // 1 while both peer threads run.
    int IsRunning() const { return m_nRecvRunning.load() && m_nProcRunning.load(); }

    // Dispatch of one received datagram (processing thread).
    void OnRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock);

private:
    static void* RecvFromLoop(void* arg);
    static void* ProcessRecvQueue(void* arg);
    void RecvLoop();
    void ProcessLoop();
    void OnTimerSecond();
    void OnTimer200ms();
    void SetCanUseSocket();
    // Under the list lock: take sock out of the list and the usable queue,
    // shut it down and keep the object for the peer's life.
    void RetireSocket(int index);
    CQaxPeerSocket* NewSocketFor(uint32_t addr, bool& reused);
    void WakeRecvThread();

    std::atomic<uint64_t> m_nTotalSend{0};
    std::atomic<uint64_t> m_nTotalRecv{0};
    std::atomic<int> m_nClosed{0};
    QaxDNS m_DNS;
    SimpleMutex m_ProtoLock; // control protocol and live handler
    CPeerLiveHandler* m_pLive = nullptr;
    CPeerCtrlProto* m_pUCMP = nullptr;
    PFN_CREATE_UCMP m_pfnCreateUCMP = nullptr;
    uint16_t m_nPort = 0;
    std::atomic<uint32_t> m_nMaxSendSpeed{START_SPEED};
    std::atomic<uint32_t> m_nMaxRecvSpeed{START_SPEED};
    unsigned m_nUPnP = 0;
    CWHQueue* m_pCmdQueue;
    CCpu m_Cpu;

    // Local sockets, public-address map, main socket, descriptor snapshot.
    SimpleMutex m_ListLock;
    CQaxArrayList m_LocalSockets;
    std::vector<CQaxPeerSocket*> m_Retired; // shut down, kept until the peer ends
    QaxDS::Map<uint32_t, CQaxPeerSocket*> m_OutIPMap;
    CQaxPeerSocket* m_pMainSocket = nullptr;
    std::atomic<unsigned> m_nListVersion{0};
    std::atomic<int> m_nServerPrivate{0};
    PFN_LOCAL_IP m_pfnLocalIP = nullptr;
    void* m_pLocalIPCtx = nullptr;

    std::atomic<int> m_nRecvRunning{0};
    std::atomic<int> m_nProcRunning{0};
    std::atomic<int> m_nStop{1};
    SignaledEvent m_ProcStarted, m_RecvStarted, m_OutIPEvent;
    int m_nWakeFd = -1;

    SimpleMutex m_UTCPLock;
    QaxDS::Map<uint16_t, CPeerUTCPChild*> m_UTCPChildren;
    SimpleMutex m_UMTPLock;
    QaxDS::Map<uint16_t, CPeerUMTPChild*> m_UMTPChildren;

    // Meters: their current values are the wide-area byte counts, added to
    // from any thread; closed once a second.
    SimpleMutex m_MeterLock;
    CMovingAvg* m_pSendAvg;
    CMovingAvg* m_pRecvAvg;
    std::atomic<bool> m_bInSecondTimer{false};
    std::atomic<uint64_t> m_nSecondTicks{0};

    CWHQueue* m_pRecvQueue;
    SimpleMutex m_CanUseLock;
    QaxDS::Queue<CQaxPeerSocket*> m_CanUse;
    CBlackNameList m_BlackList;
    std::atomic<long> m_hCmdHandler{0};
    std::atomic<int> m_nRecvHealth{0};
    char m_szLocalIP[16];
    bool m_bFixedIP = false;
    std::atomic<bool> m_bTimers{false};
    stPeerDropStat m_Drop;
};

} // namespace QaxNet
