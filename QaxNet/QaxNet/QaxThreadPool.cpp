#include "QaxThreadPool.h"

#include <cassert>

#include "QaxLog.h"
#include "QaxThread.h"

namespace QaxNet {

namespace {
thread_local ThreadPool* t_pWorkerOf = nullptr;
}

ThreadPool::ThreadPool(unsigned count, int stackSize)
{
    m_jobPool.SetPageSize(400);
    m_evStart.InitEvent();
    m_evEnd.InitEvent();
    AdjustSize(count ? (int)count : 4, stackSize);
}

ThreadPool::~ThreadPool()
{
    Destroy();
    CQaxAutoLock lq(m_queueLock);
    m_jobQueue.Clear();
    CQaxAutoLock lj(m_jobPoolLock);
    m_jobPool.Clear();
}

bool ThreadPool::IsWorkerThread() const
{
    return t_pWorkerOf == this;
}

bool ThreadPool::IsIdle()
{
    CQaxAutoLock l(m_queueLock);
    return m_jobQueue.IsEmpty() && m_nBusy.load() == 0;
}

unsigned ThreadPool::GetQueuedCount()
{
    CQaxAutoLock l(m_queueLock);
    return m_jobQueue.Size();
}

int ThreadPool::Call(QaxJobFunc pFunc, void* pArg)
{
    assert(pFunc && "pFunc");
    if (!pFunc)
        return 0;
    {
        // The ending flag is read under the queue lock, so a job is either
        // refused or queued before the last worker drains the queue.
        CQaxAutoLock lq(m_queueLock);
        if (m_bEnding.load())
            return 0;
        stJob* job;
        {
            CQaxAutoLock lj(m_jobPoolLock);
            job = m_jobPool.Allocate();
        }
        if (!job)
            return 0;
        job->pFunc = pFunc;
        job->pArg = pArg;
        m_jobQueue.Push(job);
    }
    m_sem.Post();
    return 1;
}

ThreadPool::stJob* ThreadPool::GetJob()
{
    CQaxAutoLock l(m_queueLock);
    if (m_jobQueue.IsEmpty())
        return nullptr;
    return m_jobQueue.Pop();
}

void ThreadPool::RunJob(stJob* job)
{
    job->pFunc(job->pArg);
    CQaxAutoLock lj(m_jobPoolLock);
    m_jobPool.Release(job);
}

void* ThreadPool::WorkerThread(void* arg)
{
    stWorker* w = static_cast<stWorker*>(arg);
    ThreadPool* pool = w->pPool;
    w->hThread = QaxThread::QaxGetCurrentThreadId();
    pthread_setname_np(w->hThread, "qaxWorker");
    t_pWorkerOf = pool;
    {
        CQaxAutoLock l(pool->m_mapLock);
        pool->m_workers.Set(w->hThread, w);
    }
    pool->m_nTaking.fetch_add(1);
    pool->m_nLive.fetch_add(1);
    pool->m_nStarted.fetch_add(1);
    pool->m_evStart.SetEvent();

    while (!pool->m_bEnding.load()) {
        pool->m_sem.Wait();
        if (pool->m_bEnding.load() || pool->m_bShrinking.load())
            break;
        stJob* job;
        {
            // Counted busy in the same lock hold that takes the job, so an
            // idle check never sees a job in neither place.
            CQaxAutoLock lq(pool->m_queueLock);
            job = pool->GetJob();
            if (job)
                pool->m_nBusy.fetch_add(1);
        }
        if (!job)
            continue;
        w->nJobs++;
        w->bBusy = 1;
        pool->RunJob(job);
        pool->m_nBusy.fetch_sub(1);
        w->bBusy = 0;
    }

    // The last worker still taking jobs runs whatever is left, in order.
    if (pool->m_nTaking.fetch_sub(1) == 1) {
        CQaxAutoLock lq(pool->m_queueLock);
        while (stJob* job = pool->GetJob())
            pool->RunJob(job);
    }
    {
        CQaxAutoLock l(pool->m_mapLock);
        pool->m_workers.Delete(w->hThread);
    }
    pool->m_evEnd.SetEvent();
    delete w;
    t_pWorkerOf = nullptr;
    pool->m_nLive.fetch_sub(1); // last touch of the pool
    return nullptr;
}

// Asks one worker to leave and waits until the live count is at most liveAfter.
void ThreadPool::StopOneWorker(int liveAfter)
{
    m_sem.Post();
    while (m_nLive.load() > liveAfter)
        m_evEnd.WaitOnEvent(30);
}

int ThreadPool::AdjustSize(int count, int stackSize)
{
    int live = m_nLive.load();
    if (count < 0 || count == live)
        return live;
    m_bEnding.store(false);
    m_bShrinking.store(true);
    if (count < live) {
        while (m_nLive.load() > count)
            StopOneWorker(m_nLive.load() - 1);
        m_bShrinking.store(false);
        return m_nLive.load();
    }
    while (m_nLive.load() > 0)
        StopOneWorker(m_nLive.load() - 1);
    m_bShrinking.store(false);
    for (int i = 0; i < count; ++i) {
        stWorker* w = new stWorker{};
        w->pPool = this;
        unsigned before = m_nStarted.load();
        if (QaxThread::Create(&ThreadPool::WorkerThread, w, 0, stackSize) != 0) {
            LogPrint("ThreadPool: worker %d did not start\n", i);
            delete w;
            continue;
        }
        while (m_nStarted.load() == before)
            m_evStart.WaitOnEvent(30);
    }
    return m_nLive.load();
}

int ThreadPool::EndAndWait(unsigned ms)
{
    {
        CQaxAutoLock lq(m_queueLock);
        m_bEnding.store(true);
    }
    while (m_nLive.load() > 0) {
        QaxSleep(1);
        m_sem.Post();
        // The end event is set just before a worker's final count drop, so
        // wait in short slices and re-read the count.
        m_evEnd.WaitOnEvent(ms < 30 ? (int)ms : 30);
    }
    return 1;
}

void ThreadPool::Destroy()
{
    {
        CQaxAutoLock lq(m_queueLock);
        if (m_bEnding.load())
            return;
        m_bEnding.store(true);
        m_bShrinking.store(false);
    }
    EndAndWait(3000);
    m_evStart.CloseEvent();
    m_evEnd.CloseEvent();
    {
        CQaxAutoLock l(m_mapLock);
        for (unsigned i = 0; i < m_workers.Size(); ++i)
            delete m_workers[i];
        m_workers.Clear();
    }
    CQaxAutoLock lq(m_queueLock);
    CQaxAutoLock lj(m_jobPoolLock);
    while (!m_jobQueue.IsEmpty())
        m_jobPool.Release(m_jobQueue.Pop());
    m_jobPool.Clear();
}

} // namespace QaxNet
