#pragma once
// CQaxOneP2PChannel: the block download of one channel. Blocks wait in a
// queue in the order the tracker announced them; one at a time is fetched
// over a data connection (CQaxLiveClientSkt) from every known holder at
// once. Connections of finished blocks are kept (the newest still serving
// their blocks to others) so that the ring's segments stay backed. Driven by
// the live client's 100-ms timer (DoNewJob) and its slower state check
// (CheckState).
#include <atomic>
#include <cstdint>

#include "QaxAddrVp.h"
#include "QaxDS.h"
#include "QaxLock.h"
#include "QaxTreeKey.h"

class CQaxLiveJob;
class CQaxLiveClientSkt;
class CQaxLivePostQueue;

enum {
    LIVE_FINISHED_KEEP = 6,      // finished connections kept
    LIVE_VPORT_FIRST = 1000,     // the counter's start and where it wraps to
    LIVE_VPORT_LAST = 4000,
    LIVE_CREATE_TRIES = 30,
    LIVE_CONNECT_TIMEOUT = 8,    // the time-out argument of a connect
    LIVE_RECONNECT_SEC = 15,     // re-connect window
    LIVE_RECONNECT_IDLE_SEC = 8, // re-connect window without a connection
    LIVE_ASK_PORT_SEC = 16,      // between server-port requests
    LIVE_ASK_PORT_MAX_ADDR = 14, // no request with more holders than this
    LIVE_SPEED_FLOOR = 300000,
    LIVE_SPEED_NO_CAP = 104857600,
};

class CQaxOneP2PChannel {
public:
    explicit CQaxOneP2PChannel(uint32_t channelId);
    ~CQaxOneP2PChannel(); // ClearSocket
    CQaxOneP2PChannel(const CQaxOneP2PChannel&) = delete;
    CQaxOneP2PChannel& operator=(const CQaxOneP2PChannel&) = delete;

    uint32_t GetChannelID() const { return m_dwChannelID; }

    // --- job queue (job lock) -----------------------------------------------
    // Appends a job (owned from now on) and stamps its queued time.
    void PushJob(CQaxLiveJob* job);
    // The oldest job, taken out; none when empty.
    CQaxLiveJob* PopJob();
    // Puts a job back at the head.
    void ResetJob(CQaxLiveJob* job);
    // Deletes the oldest jobs while more than max(1, keep) are queued; the
    // new head (left in the queue) or none, and the count left in *pRemain.
    CQaxLiveJob* DiscardJob(int keep, int* pRemain);
    int GetJobCount();

    // A holder of a block: connected at once when the block is being
    // fetched, else kept with its queued job. 1 used; 0 dropped (no such
    // block, or its job holds 50 addresses).
    int PushAddr(const TreeKey& key, const stQaxAddrVp& addr);

    // Starts the next queued block when none runs.
    void DoNewJob();
    // Watches the running block: re-connects, asks the tracker for server
    // ports while the player is short, throttles uploads, times it out.
    void CheckState();
    // Whether a state check connects the running block's connection to its
    // holders again: after 15 s, or, with 2 or more unserved segments U,
    // after (now modulo 10 U) seconds but never sooner than 15; after 8 s
    // when it has no connection at all.
    static bool ReconnectDue(int now, int lastConnect, int unserved, int conns);
    // Upload caps: percent 0 lifts them; otherwise finished connections get
    // a tenth of the best send speed seen and running one all of it.
    void CtrSpeed(int percent, CQaxLiveClientSkt* running);
    // A new connection for the next block; trims the finished queue.
    CQaxLiveClientSkt* GetFreeSocket();
    // The running block is complete: its connection joins the finished
    // queue (skt, or the current job's when none) and the job is deleted.
    void SetFinishSkt(CQaxLiveClientSkt* skt);
    // Deletes every job and every connection.
    void ClearSocket();

    // --- what the tests look at ---------------------------------------------
    // The running block's key: 1 with a current job, else 0.
    int GetCurrentKey(TreeKey* out);
    // Whether q is the event queue of the running block's connection (an
    // event from a connection given up since is not).
    int IsCurrentSender(const CQaxLivePostQueue* q);
    int IsBusy();
    int GetFinishedCount();
    // The i-th finished connection, oldest first (valid under no lock: the
    // tests read it while the scheduler is idle).
    CQaxLiveClientSkt* GetFinished(int i);
    int GetRetryCount() const { return m_iRetryCount; }
    int GetGiveUpCount() const { return m_iGiveUpCount; }
    int GetUrgent() const { return m_bUrgent; }
    // State checks run with a current job (they count).
    int GetCheckCount() const { return m_iCheckCount; }
    // Passes that connected a running block to all its holders (they count).
    int GetConnectPasses() const { return m_iConnectPasses; }
    // Runs fn with the running block's connection (or none), under the
    // current-job lock.
    template <class F>
    void WithCurrentSocket(F fn)
    {
        CQaxAutoLock ck(m_CurJobLock);
        fn(CurrentSocket());
    }
    // Holders kept for a block (current or queued); -1 when no job has it.
    int GetJobAddrCount(const TreeKey& key);

    // Where every data connection posts its events (the live client).
    static long m_kLCMsgHdl;
    // The counter of local virtual ports: the next port is one more, or
    // 1000 once it reached 4000.
    static uint16_t m_wVPort;
    static SimpleMutex* const m_pVPortLock;
    static uint16_t NextVPort();

private:
    CQaxLiveClientSkt* CurrentSocket();
    // Connects the job's connection to every holder (up to 30 kept); stops
    // at the first "no such socket". Under the job lock.
    void ConnectAll(CQaxLiveJob* job);
    // Under the current-job lock: the current job back at the head of the
    // queue, its connection deleted; busy flag and current job cleared.
    void PutBackCurrent();

    uint32_t m_dwChannelID;
    SimpleMutex m_JobLock;
    QaxDS::Queue<CQaxLiveJob*> m_JobQueue;
    SimpleMutex m_CurJobLock;
    int m_bBusy;
    CQaxLiveJob* m_pCurJob;
    SimpleMutex m_FinishLock;
    QaxDS::Queue<CQaxLiveClientSkt*> m_FinishQueue;
    // Read without a lock by the getters above.
    std::atomic<int> m_bUrgent;
    std::atomic<int> m_iRetryCount;
    std::atomic<int> m_iGiveUpCount;
    std::atomic<int> m_iCheckCount;
    std::atomic<int> m_iConnectPasses;
};
