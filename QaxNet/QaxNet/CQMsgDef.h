#pragma once
// The message loop's shared state. Only the loop itself and its tests look
// inside.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "CQMsg.h"
#include "QaxLock.h"
#include "QaxMap.h"
#include "QaxMemoryPool.h"
#include "QaxQueue.h"
#include "QaxSemaphore.h"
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
    MSG_DEF* pDef = nullptr;
};

struct TimerMsgJob {
    uint64_t nDue = 0;
    long hTarget = 0;
    unsigned nId = 0;
    unsigned nPeriod = 0; // microseconds
};

struct MSG_DEF {
    MSG_DEF() { ++s_nAlive; }
    ~MSG_DEF() { --s_nAlive; }
    MSG_DEF(const MSG_DEF&) = delete;
    MSG_DEF& operator=(const MSG_DEF&) = delete;
    // Shared states not yet freed, the current one included.
    static inline std::atomic<int> s_nAlive{0};

    ThreadPool* pPool = nullptr;
    std::atomic<bool> bMsgLoop{false};
    std::atomic<bool> bTimerLoop{false};
    SimpleMutex mapLock;
    QaxDS::Map<long, CQMsg*> handles;
    QaxDS::MemoryTSFPool<MsgJob> jobPool;
    int nLoopStart = -1;
    std::atomic<int> bRunning{0};
    SimpleMutex queueLock;
    QaxDS::Queue<MsgJob> normalQueue;
    QaxDS::Queue<MsgJob> urgentQueue;
    SimpleMutex timerLock;
    QaxDS::Map<uint64_t, TimerMsgJob> timers;
    CQaxSemaphore loopSem;
    // Test hook: while set, the loop thread leaves every job in its queue.
    std::atomic<int> bHold{0};
    // Test hook: while set, the message-loop thread does not leave.
    std::atomic<int> bStall{0};
};

} // namespace QaxNet
