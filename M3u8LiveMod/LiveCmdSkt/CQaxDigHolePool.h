#pragma once
// CQaxDigHolePool: NAT hole punching. To reach a source behind NAT this
// client probes it directly; when no OK comes within 1.5 s it asks the
// middleman (the server or peer that reported the source) to relay the
// probe; the source answers the relayed probe with an OK, and the address
// that OK comes from becomes the source's usable address. The pool also
// answers probes and relays requests for other clients, within the bounds
// of CQaxDigGuard.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "CQMsg.h"
#include "CQaxDigGuard.h"
#include "QaxDS.h"
#include "QaxDigHolePack.h"
#include "QaxLock.h"

namespace QAX_MAR_CMD_SOCKET {
class CQaxCMDSocket;
}

// What the pool saw and did (all only grow).
struct stQaxDigStat {
    std::atomic<uint64_t> nProbeDirect{0};  // probes received straight (path 9)
    std::atomic<uint64_t> nProbeRelayed{0}; // probes received through a middleman (path 4)
    std::atomic<uint64_t> nRelayAsked{0};   // relay requests received
    std::atomic<uint64_t> nOkRecv{0};       // OKs received
    std::atomic<uint64_t> nOpened{0};       // OKs that opened one of our pairs
    std::atomic<uint64_t> nOkRefused{0};    // OKs for one of our pairs from another ip, or too late
    std::atomic<uint64_t> nFull{0};         // pairs not registered: the pool was full
    std::atomic<uint64_t> nProbeSent{0};    // probes this client started that went out
    std::atomic<uint64_t> nOkSent{0};       // OKs sent
    std::atomic<uint64_t> nRelayed{0};      // relayed probes sent
    std::atomic<uint64_t> nRefusedRate{0};  // answers refused: budget spent
    std::atomic<uint64_t> nRefusedAddr{0};  // datagrams not sent: address not allowed
    std::atomic<uint64_t> nIgnored{0};      // wrong length, path or command
};

class CQaxDigHolePool : public QaxNet::CQMsg {
public:
    enum {
        TIMER_DIG = 3126,
        DIG_PERIOD_MS = 200,
        RELAY_AFTER_MS = 1500,
        FAIL_AFTER_MS = 3000,
        KEEP_OPEN_MS = 60000,
        KEEP_FAILED_MS = 120000,
        MAX_HOLES = 1024, // pairs registered at once
    };

    CQaxDigHolePool();
    ~CQaxDigHolePool() override;

    void OnTimer(unsigned id) override;

    void SetDigSkt(QAX_MAR_CMD_SOCKET::CQaxCMDSocket* skt);
    // Arms timer 3126 every 200 ms; 1.
    int StartDIGPOOL();
    // Stops the pool for good: no timer, no sends, handlers finished.
    void Stop();

    // Registers the pair of rec (A, B and the initiator flag are read) and
    // sends its first probe. 1 added or already present, 0 not stored (the
    // pool is full or stopped).
    int AddDIGUser(const stQaxAddr* src, const stLocalDIGHoleInfo& rec);
    // The pair's state, or 7 when the id is unknown; with state 4 the OK's
    // sender (ip and port) is written into addr.
    int GETDIGUserState(stQaxAddr* addr, uint32_t holeId);

    // A received datagram of class 0xE0 with command 4, 5 or 9.
    int ParseDIGHOLEMCD(long hSocket, const sockaddr_in& src, int userType, const unsigned char* data, int len);

    // A probe to B (within B's budget), a relay request to A; with update 1
    // also the time and the state (1, 2) of rec. 1 when sent.
    int SendCC(stLocalDIGHoleInfo& rec, int update);
    int SendCS(stLocalDIGHoleInfo& rec, int update);
    // Sends the 25 bytes to ip:port (network order) through a local socket
    // (0: the default one), unacknowledged. -1 without a sender, 0 not sent
    // (also when the address is not allowed), 1 sent.
    int MyDigSend(long hSocket, uint32_t ipNet, uint16_t portNet, const stDIGHOLEPACK& pack);

    // The 200-ms pass over every pair, at the current time or at a given
    // one (the tests' way of letting minutes pass).
    void DigRun();
    void DigRunAt(uint64_t nowMs);

    unsigned Size();
    const stQaxDigStat& GetStat() const { return m_Stat; }
    CQaxDigGuard& GetGuard() { return m_Guard; }

private:
    void PreaCMDCc(long hSocket, const sockaddr_in& src, const stDIGHOLEPACK& pack);
    void PreaCMDCs(long hSocket, const sockaddr_in& src, const stDIGHOLEPACK& pack);
    void PreaCMDOk(long hSocket, const sockaddr_in& src, const stDIGHOLEPACK& pack);
    // 1 when an answer to src may go to ip:port now (counted when not).
    int AnswerAllowed(const sockaddr_in& src, uint32_t ipNet, uint16_t portNet);
    // Sends a probe this client starts to B, within B's budget.
    int SendOwnProbe(const stLocalDIGHoleInfo& r);
    // 1 for a guard's yes; a no is counted by its reason.
    int Counted(int verdict);

    std::atomic<QAX_MAR_CMD_SOCKET::CQaxCMDSocket*> m_pSkt{nullptr};
    SimpleMutex m_lock;
    // Keyed by hole id; inserts and look-ups do not move the other records.
    std::unordered_map<uint32_t, stLocalDIGHoleInfo> m_Holes;
    std::atomic<int> m_nStop{0};
    CQaxDigGuard m_Guard;
    stQaxDigStat m_Stat;
};
