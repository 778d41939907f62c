#include "CQMsg.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "CQMsgDef.h"
#include "QaxLog.h"
#include "QaxThread.h"

namespace QaxNet {

std::atomic<MSG_DEF*> CQMsg::m_pDef{nullptr};
std::atomic<int> CQMsg::iRefCount{0};

namespace {

// Guards which shared state is current: posters hold it shared while they
// use the state, construction and the last destruction hold it exclusively
// while they attach or detach one. Nobody holds it while waiting for a
// thread, so a handler that posts can never dead-lock a teardown.
std::shared_mutex g_defLock;

// Handles are never reused, so a stale message finds no object.
std::atomic<long> g_nextHandle{1};

// Shared states detached from the objects but not yet freed: one being torn
// down (busy), or one kept because its threads did not stop in time, which a
// later StopMsgLoop tries again. A state is freed only by the thread that
// marked it busy, so nobody else looks inside a busy one.
struct stRetired {
    MSG_DEF* pDef;
    bool bBusy;
};
std::mutex g_retiredLock;
std::condition_variable g_retiredCond;
std::vector<stRetired> g_retired;

// The state whose worker pool this thread belongs to (null elsewhere): such
// a thread cannot wait for that state's teardown, which waits for it.
thread_local MSG_DEF* t_workerOf = nullptr;

// Objects whose handler runs on this thread (inline sends nest). A handler
// may delete its own object; the frame then records that it is gone.
enum { MAX_DISPATCH_DEPTH = 64 };
struct stDispatchFrame {
    CQMsg* pObj;
    bool bGone;
};
thread_local stDispatchFrame t_dispatching[MAX_DISPATCH_DEPTH];
thread_local int t_dispatchDepth = 0;

void ReleaseWaiter(stMsgWaiter* w, int result)
{
    if (!w)
        return;
    std::lock_guard<std::mutex> l(w->mutex);
    w->nResult = result;
    w->bDone = 1;
    w->cond.notify_one();
}

} // namespace

// The loop's internals, with access to CQMsg's private members.
struct CQMsgCore {
    static int PushJob(MSG_DEF* def, const MsgJob& job)
    {
        if (!def || !def->bRunning.load())
            return 1;
        {
            CQaxAutoLock l(def->queueLock);
            QaxDS::Queue<MsgJob>& q = job.nPriority > 0 ? def->urgentQueue : def->normalQueue;
            if (q.Size() >= QAX_MSG_QUEUE_MAX)
                return 1;
            q.Push(job);
        }
        def->loopSem.Post();
        return 0;
    }

    // A job sent from the calling thread.
    static MsgJob MakeJob(long handle, unsigned msg, long wParam, long lParam, int priority)
    {
        MsgJob job;
        job.hTarget = handle;
        job.nMsg = msg;
        job.wParam = wParam;
        job.lParam = lParam;
        job.nPriority = priority;
        job.hSender = QaxThread::QaxGetCurrentThreadId();
        return job;
    }

    static int Post(long handle, unsigned msg, long wParam, long lParam, int priority)
    {
        std::shared_lock<std::shared_mutex> lk(g_defLock);
        return PushJob(m_pDef(), MakeJob(handle, msg, wParam, lParam, priority));
    }

    static MSG_DEF* m_pDef() { return CQMsg::m_pDef.load(); }

    // Calls the handler of a registered object; 0 when the handle is unknown.
    static int Deliver(MSG_DEF* def, long handle, unsigned msg, long wParam, long lParam, bool timerAsTimer)
    {
        CQMsg* obj = nullptr;
        {
            CQaxAutoLock l(def->mapLock);
            if (def->handles.Has(handle)) {
                obj = def->handles.Get(handle);
                // Counted under the map lock: once an object has left the map
                // no new dispatch can start, and its destructor waits for
                // those already started.
                obj->m_nInDispatch.fetch_add(1);
            }
        }
        if (!obj)
            return 0;
        int frame = t_dispatchDepth;
        bool tracked = frame < MAX_DISPATCH_DEPTH;
        if (tracked) {
            t_dispatching[frame] = {obj, false};
            ++t_dispatchDepth;
        }
        if (timerAsTimer && msg == QAX_MSG_TIMER) {
            if (def->bRunning.load())
                obj->OnTimer((unsigned)wParam);
        } else {
            obj->OnMessage(msg, wParam, lParam);
        }
        bool gone = false;
        if (tracked) {
            gone = t_dispatching[frame].bGone;
            --t_dispatchDepth;
        }
        if (!gone)
            obj->m_nInDispatch.fetch_sub(1); // obj may be freed after this
        return 1;
    }

    // Runs on a pool worker.
    static void OnMsgEvt(void* arg)
    {
        MsgJob* job = static_cast<MsgJob*>(arg);
        MSG_DEF* def = job->pDef;
        t_workerOf = def;
        bool drop = false;
        if (job->nPriority == MSG_PRI_POST) {
            CQaxAutoLock l(def->queueLock);
            drop = def->normalQueue.Size() >= QAX_MSG_BACKLOG;
        }
        if (!drop)
            Deliver(def, job->hTarget, job->nMsg, job->wParam, job->lParam, true);
        if (job->nPriority == MSG_PRI_SEND)
            ReleaseWaiter(job->pWaiter, 0);
        def->jobPool.Release(job);
    }

    // Takes the next job, urgent first; false when both queues are empty.
    static bool GetJob(MSG_DEF* def, MsgJob* out)
    {
        if (!def->urgentQueue.IsEmpty()) {
            *out = def->urgentQueue.Pop();
            return true;
        }
        if (!def->normalQueue.IsEmpty()) {
            *out = def->normalQueue.Pop();
            return true;
        }
        return false;
    }

    static void* OnMsgEvtLoop(void* arg)
    {
        MSG_DEF* def = static_cast<MSG_DEF*>(arg);
        pthread_setname_np(pthread_self(), "qaxMsgLoop");
        while (def->bRunning.load()) {
            def->loopSem.Wait();
            if (!def->bRunning.load())
                break;
            MsgJob* rec = def->jobPool.Allocate();
            if (!rec)
                continue; // the message waits for the next post
            new (rec) MsgJob();
            bool got = false;
            for (;;) {
                {
                    CQaxAutoLock l(def->queueLock);
                    if (!def->bHold.load()) {
                        got = GetJob(def, rec);
                        break;
                    }
                }
                if (!def->bRunning.load())
                    break;
                QaxSleep(1);
            }
            if (!got) {
                def->jobPool.Release(rec);
                continue;
            }
            rec->pDef = def;
            if (!def->pPool->Call(&CQMsgCore::OnMsgEvt, rec)) {
                // The pool is ending: the job is lost, but its sender is not
                // left waiting.
                if (rec->nPriority == MSG_PRI_SEND)
                    ReleaseWaiter(rec->pWaiter, 1);
                def->jobPool.Release(rec);
            }
        }
        while (def->bStall.load())
            QaxSleep(1);
        def->bMsgLoop.store(false); // last touch of the state
        return nullptr;
    }

    static void* OnTimerEvtLoop(void* arg)
    {
        MSG_DEF* def = static_cast<MSG_DEF*>(arg);
        pthread_setname_np(pthread_self(), "qaxTimerLoop");
        while (def->bRunning.load()) {
            bool fired = false;
            {
                CQaxAutoLock l(def->timerLock);
                if (def->timers.Size() > 0) {
                    TimerMsgJob t = def->timers[0];
                    uint64_t now = GetTimeUS();
                    if (t.nDue <= now) {
                        if (def->bRunning.load()) {
                            // A refused post loses this firing.
                            PushJob(def, MakeJob(t.hTarget, QAX_MSG_TIMER, (long)t.nId, (long)t.nPeriod,
                                                 MSG_PRI_POST));
                        }
                        def->timers.RemoveAtIndex(0);
                        t.nDue = now + t.nPeriod;
                        while (def->timers.Has(t.nDue))
                            ++t.nDue;
                        def->timers.Set(t.nDue, t);
                        fired = true;
                    }
                }
            }
            if (!fired)
                QaxSleep(31);
        }
        def->bTimerLoop.store(false); // last touch of the state
        return nullptr;
    }

    // Stops both loop threads of a state; false when they did not leave.
    static bool StopLoops(MSG_DEF* def)
    {
        def->bRunning.store(0);
        def->loopSem.Post();
        for (int n = 0; n < 1002 && (def->bMsgLoop.load() || def->bTimerLoop.load()); ++n) {
            def->loopSem.Post();
            QaxSleep(5);
        }
        return !def->bMsgLoop.load() && !def->bTimerLoop.load();
    }

    static void Destroy(MSG_DEF* def)
    {
        def->bRunning.store(0);
        // Runs what the workers still hold; no object is registered any
        // more, so those jobs only release their senders.
        def->pPool->Destroy();
        delete def->pPool;
        def->pPool = nullptr;
        {
            CQaxAutoLock l(def->queueLock);
            while (!def->normalQueue.IsEmpty())
                ReleaseWaiter(def->normalQueue.Pop().pWaiter, 1);
            while (!def->urgentQueue.IsEmpty())
                ReleaseWaiter(def->urgentQueue.Pop().pWaiter, 1);
        }
        {
            CQaxAutoLock l(def->mapLock);
            def->handles.Clear();
            def->jobPool.Clear();
            def->nLoopStart = -1;
        }
        {
            CQaxAutoLock l(def->timerLock);
            def->timers.Clear();
        }
        delete def;
    }

    // Tears down a state marked busy in the retired list: freed when its
    // threads stop, else kept (no longer busy) for a later StopMsgLoop.
    static void TearDown(MSG_DEF* def)
    {
        bool stopped = StopLoops(def);
        if (stopped)
            Destroy(def);
        else
            LogPrint("CQMsg: loop threads did not stop; their state is kept\n");
        std::lock_guard<std::mutex> l(g_retiredLock);
        for (size_t i = 0; i < g_retired.size(); ++i) {
            if (g_retired[i].pDef != def)
                continue;
            if (stopped)
                g_retired.erase(g_retired.begin() + (long)i);
            else
                g_retired[i].bBusy = false;
            break;
        }
        g_retiredCond.notify_all();
    }

    static void* TearDownThread(void* arg)
    {
        TearDown(static_cast<MSG_DEF*>(arg));
        return nullptr;
    }

    // Tears a detached state down. A worker of that state cannot wait for
    // its own pool, so there the work goes to a thread of its own.
    static void Retire(MSG_DEF* def)
    {
        if (!def)
            return;
        {
            std::lock_guard<std::mutex> l(g_retiredLock);
            g_retired.push_back({def, true});
        }
        if (def->pPool && def->pPool->IsWorkerThread()) {
            if (QaxThread::Create(&CQMsgCore::TearDownThread, def, 0, 0) != 0) {
                LogPrint("CQMsg: no thread to tear the loop down\n");
                std::lock_guard<std::mutex> l(g_retiredLock);
                for (stRetired& r : g_retired)
                    if (r.pDef == def)
                        r.bBusy = false; // kept: a later StopMsgLoop tries
                g_retiredCond.notify_all();
            }
            return;
        }
        TearDown(def);
    }

    // Waits for teardowns in progress elsewhere and tries each kept state
    // once more. Bounded: a state whose threads still do not stop stays kept.
    static void StopRetired()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<MSG_DEF*> tried;
        for (;;) {
            MSG_DEF* claim = nullptr;
            {
                std::unique_lock<std::mutex> l(g_retiredLock);
                bool waitFor = false;
                for (stRetired& r : g_retired) {
                    if (r.pDef == t_workerOf)
                        continue;
                    if (r.bBusy) {
                        waitFor = true;
                    } else if (!claim && std::find(tried.begin(), tried.end(), r.pDef) == tried.end()) {
                        r.bBusy = true;
                        claim = r.pDef;
                    }
                }
                if (!claim) {
                    if (!waitFor)
                        return;
                    if (g_retiredCond.wait_until(l, deadline) == std::cv_status::timeout)
                        return;
                    continue;
                }
            }
            tried.push_back(claim);
            TearDown(claim);
        }
    }

    static void StartLoops(MSG_DEF* def)
    {
        // Flags are raised before the threads exist, so a stop can never
        // miss a thread that has not run yet.
        def->bMsgLoop.store(true);
        if (QaxThread::Create(&CQMsgCore::OnMsgEvtLoop, def, 0, 131072) != 0) {
            def->bMsgLoop.store(false);
            LogPrint("CQMsg: message loop thread did not start\n");
        }
        def->bTimerLoop.store(true);
        if (QaxThread::Create(&CQMsgCore::OnTimerEvtLoop, def, 0, 131072) != 0) {
            def->bTimerLoop.store(false);
            LogPrint("CQMsg: timer thread did not start\n");
        }
        def->nLoopStart = 0;
    }
};

CQMsg::CQMsg() : m_hMsg(0), m_nInDispatch(0), m_bRegistered(false)
{
    // The last destructor detaches the state under this lock, so a state
    // found here always has live objects.
    std::unique_lock<std::shared_mutex> lk(g_defLock);
    MSG_DEF* def = m_pDef.load();
    if (!def) {
        def = new MSG_DEF;
        def->jobPool.SetPageSize(3584);
        def->pPool = new ThreadPool(4, 65536);
        def->nLoopStart = -1;
        def->bRunning.store(1);
        m_pDef.store(def);
    }
    m_hMsg = g_nextHandle.fetch_add(1);
    {
        CQaxAutoLock l(def->mapLock);
        def->handles.Set(m_hMsg, this);
    }
    m_bRegistered.store(true);
    iRefCount.fetch_add(1);
    if (def->nLoopStart != 0)
        CQMsgCore::StartLoops(def);
}

void CQMsg::UnRegMsgMap()
{
    if (!m_bRegistered.exchange(false))
        return;
    // While this object is counted the shared state cannot go away.
    MSG_DEF* def = m_pDef.load();
    if (def) {
        {
            CQaxAutoLock l(def->timerLock);
            for (unsigned i = def->timers.Size(); i > 0; --i)
                if (def->timers[i - 1].hTarget == m_hMsg)
                    def->timers.RemoveAtIndex(i - 1);
        }
        CQaxAutoLock l(def->mapLock);
        def->handles.Delete(m_hMsg);
    }
    // Handlers of this object already running elsewhere must finish first;
    // those on this thread's own stack (a handler deleting its object) are
    // not waited for.
    int own = 0;
    for (int i = 0; i < t_dispatchDepth; ++i)
        if (t_dispatching[i].pObj == this && !t_dispatching[i].bGone) {
            t_dispatching[i].bGone = true;
            ++own;
        }
    while (m_nInDispatch.load() > own)
        QaxSleep(1);
}

CQMsg::~CQMsg()
{
    UnRegMsgMap();
    MSG_DEF* retire = nullptr;
    {
        std::unique_lock<std::shared_mutex> lk(g_defLock);
        if (iRefCount.fetch_sub(1) == 1) {
            retire = m_pDef.load();
            m_pDef.store(nullptr);
        }
    }
    CQMsgCore::Retire(retire);
}

void CQMsg::OnMessage(unsigned, long, long) {}
void CQMsg::OnTimer(unsigned) {}

int CQMsg::PostMsg(long handle, unsigned msg, long wParam, long lParam)
{
    return CQMsgCore::Post(handle, msg, wParam, lParam, MSG_PRI_POST);
}

int CQMsg::PostMsg(unsigned msg, long wParam, long lParam)
{
    return PostMsg(m_hMsg, msg, wParam, lParam);
}

int CQMsg::PostUgtMsg(long handle, unsigned msg, long wParam, long lParam)
{
    return CQMsgCore::Post(handle, msg, wParam, lParam, MSG_PRI_URGENT);
}

int CQMsg::PostUgtMsg(unsigned msg, long wParam, long lParam)
{
    return PostUgtMsg(m_hMsg, msg, wParam, lParam);
}

int CQMsg::SendMsg(long handle, unsigned msg, long wParam, long lParam)
{
    std::shared_lock<std::shared_mutex> lk(g_defLock);
    MSG_DEF* def = m_pDef.load();
    if (!def || !def->bRunning.load())
        return 1;
    if (def->pPool->IsWorkerThread()) {
        // This worker keeps its pool, and so the state, alive until the
        // current job returns.
        lk.unlock();
        CQMsgCore::Deliver(def, handle, msg, wParam, lParam, false);
        return 0;
    }
    stMsgWaiter waiter;
    MsgJob job = CQMsgCore::MakeJob(handle, msg, wParam, lParam, MSG_PRI_SEND);
    job.pWaiter = &waiter;
    if (CQMsgCore::PushJob(def, job) != 0)
        return 1;
    lk.unlock();
    std::unique_lock<std::mutex> wl(waiter.mutex);
    waiter.cond.wait(wl, [&] { return waiter.bDone != 0; });
    return waiter.nResult;
}

int CQMsg::SetTimer(long handle, unsigned id, unsigned ms)
{
    std::shared_lock<std::shared_mutex> lk(g_defLock);
    MSG_DEF* def = m_pDef.load();
    if (!def || !def->bRunning.load())
        return -11;
    if (ms == 0)
        return -1;
    CQaxAutoLock l(def->timerLock);
    TimerMsgJob t;
    t.nDue = GetTimeUS();
    while (def->timers.Has(t.nDue))
        ++t.nDue;
    t.hTarget = handle;
    t.nId = id;
    t.nPeriod = ms * 1000u;
    def->timers.Set(t.nDue, t);
    return 0;
}

int CQMsg::SetTimer(unsigned id, unsigned ms)
{
    return SetTimer(m_hMsg, id, ms);
}

int CQMsg::KillTimer(long handle, unsigned id)
{
    std::shared_lock<std::shared_mutex> lk(g_defLock);
    MSG_DEF* def = m_pDef.load();
    if (!def)
        return 0;
    CQaxAutoLock l(def->timerLock);
    for (unsigned i = def->timers.Size(); i > 0; --i) {
        const TimerMsgJob& t = def->timers[i - 1];
        if (t.hTarget == handle && t.nId == id)
            def->timers.RemoveAtIndex(i - 1);
    }
    return 0;
}

int CQMsg::KillTimer(unsigned id)
{
    return KillTimer(m_hMsg, id);
}

void CQMsg::StopMsgLoop()
{
    // While an object lives the loop must run.
    if (iRefCount.load() > 0)
        return;
    // The last object's destructor began the teardown; here it is seen
    // through: one handed to another thread is waited for, one kept because
    // its threads did not stop is tried again.
    CQMsgCore::StopRetired();
}

} // namespace QaxNet
