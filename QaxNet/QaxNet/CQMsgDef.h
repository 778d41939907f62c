#pragma once
// The message loop's shared state. Only the loop itself and its tests look
// inside.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "CMsgRing.h"
#include "CQMsg.h"
#include "QaxMap.h"
#include "QaxThreadPool.h"

namespace QaxNet {

// A synchronous sender waits on this until its job was handled or dropped.
struct stMsgWaiter {
    std::mutex mutex;
    std::condition_variable cond;
    int bDone = 0;
    int nResult = 0;
};

enum { MSG_PRI_POST = -1, MSG_PRI_SEND = 0, MSG_PRI_URGENT = 2 };

struct MsgJob {
    long hTarget = 0;
    unsigned nMsg = 0;
    long wParam = 0;
    long lParam = 0;
    int nPriority = MSG_PRI_POST;
    pthread_t hSender = 0;
    stMsgWaiter* pWaiter = nullptr;
};

struct TimerMsgJob {
    uint64_t nDue = 0;
    long hTarget = 0;
    unsigned nId = 0;
    unsigned nPeriod = 0; // microseconds
};

enum {
    MSG_WORKERS = 4,
    // Slots of each queue's ring: more than the queue may ever hold.
    MSG_RING_SLOTS = 4096,
    // Registered objects are spread over this many maps, each with its own
    // lock, so that deliveries to different objects rarely meet.
    MSG_REG_STRIPES = 64,
};

struct MSG_DEF {
    MSG_DEF() { ++s_nAlive; }
    ~MSG_DEF() { --s_nAlive; }
    MSG_DEF(const MSG_DEF&) = delete;
    MSG_DEF& operator=(const MSG_DEF&) = delete;
    // Shared states not yet freed, the current one included.
    static inline std::atomic<int> s_nAlive{0};

    // The worker threads; each runs the delivery loop as one long job.
    ThreadPool* pPool = nullptr;
    std::atomic<int> bRunning{0};
    int nLoopStart = -1;

    // Registered objects by handle, spread over locked stripes.
    struct alignas(64) stRegStripe {
        std::mutex lock;
        QaxDS::Map<long, CQMsg*> handles;
    };
    stRegStripe reg[MSG_REG_STRIPES];
    stRegStripe& Stripe(long handle) { return reg[(unsigned long)handle % MSG_REG_STRIPES]; }

    // The two queues; workers take from the urgent one first.
    CMsgRing<MsgJob, MSG_RING_SLOTS> normalQueue;
    CMsgRing<MsgJob, MSG_RING_SLOTS> urgentQueue;
    bool HasWork() const { return normalQueue.Size() > 0 || urgentQueue.Size() > 0; }

    // Workers with nothing to do sleep here; a poster wakes one only when
    // some sleep.
    std::mutex wakeLock;
    std::condition_variable wakeCond;
    std::atomic<int> nSleepers{0};
    // Workers inside the delivery loop (the loop's threads for a stop).
    std::atomic<int> nWorkersIn{0};
    std::atomic<int> nWorkerSlots{0};
    // Set by a worker while it holds a job, one line per worker.
    struct alignas(64) stWorkerSlot {
        std::atomic<int> bBusy{0};
    };
    stWorkerSlot workers[MSG_WORKERS];
    // Nothing queued and no job in a worker's hands.
    bool IsIdle() const
    {
        if (HasWork())
            return false;
        for (const stWorkerSlot& w : workers)
            if (w.bBusy.load())
                return false;
        return !HasWork();
    }

    // Armed timers by due time; the timer thread sleeps until the first is
    // due or a new one is armed.
    std::mutex timerLock;
    std::condition_variable timerCond;
    QaxDS::Map<uint64_t, TimerMsgJob> timers;
    std::atomic<bool> bTimerLoop{false};

    // Test hook: while set, workers leave every job in its queue.
    std::atomic<int> bHold{0};
    // Test hook: while set, the timer thread does not leave.
    std::atomic<int> bStall{0};
};

} // namespace QaxNet
