#pragma once
// QaxNet::ThreadPool: a fixed set of worker threads running short jobs
// (a function and one untyped argument) taken from one queue.
#include <pthread.h>

#include <atomic>

#include "QaxLock.h"
#include "QaxMap.h"
#include "QaxMemoryPool.h"
#include "QaxQueue.h"
#include "QaxSemaphore.h"

namespace QaxNet {

typedef void (*QaxJobFunc)(void* arg);

class ThreadPool {
public:
    struct stJob {
        QaxJobFunc pFunc;
        void* pArg;
    };

    // count 0 means 4 workers. The stack size is handed on to QaxThread::Create.
    explicit ThreadPool(unsigned count = 4, int stackSize = 0);
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // 1 when queued; 0 when the pool is ending or no job record can be had
    // (the job is then not run and the caller keeps its argument).
    int Call(QaxJobFunc pFunc, void* pArg);
    // Returns the number of live workers afterwards. Growing replaces every
    // worker; a negative count or the current count changes nothing.
    int AdjustSize(int count, int stackSize);
    // Stops every worker; the last one to leave runs what is still queued.
    int EndAndWait(unsigned ms);
    void Destroy();
    // Pops the next queued job record, null when none.
    stJob* GetJob();

    int GetLiveCount() const { return m_nLive.load(); }
    int GetBusyCount() const { return m_nBusy.load(); }
    unsigned GetQueuedCount();
    // Nothing queued and no job running.
    bool IsIdle();
    // True on one of this pool's worker threads.
    bool IsWorkerThread() const;

private:
    struct stWorker {
        pthread_t hThread;
        ThreadPool* pPool;
        unsigned long nJobs;
        int bBusy;
    };

    static void* WorkerThread(void* arg);
    void RunJob(stJob* job);
    void StopOneWorker(int liveAfter);

    SimpleMutex m_jobPoolLock;
    QaxDS::MemoryPool<stJob> m_jobPool;
    SimpleMutex m_queueLock;
    QaxDS::Queue<stJob*> m_jobQueue;
    SimpleMutex m_mapLock;
    QaxDS::Map<pthread_t, stWorker*> m_workers;
    SignaledEvent m_evStart;
    SignaledEvent m_evEnd;
    CQaxSemaphore m_sem;
    std::atomic<bool> m_bEnding{false};
    std::atomic<bool> m_bShrinking{false};
    // Threads still inside the pool's code: the last thing a leaving worker
    // does is decrement it, so the pool may be freed once it reads 0.
    std::atomic<int> m_nLive{0};
    // Workers still taking jobs; the one that brings it to 0 drains the queue.
    std::atomic<int> m_nTaking{0};
    std::atomic<int> m_nBusy{0};
    // Workers ever started, so AdjustSize can see a start however short-lived.
    std::atomic<unsigned> m_nStarted{0};
};

} // namespace QaxNet
