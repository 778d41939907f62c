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

// Message numbers whose records are freed when nobody receives them.
enum { MAX_DROP_HANDLERS = 32 };
struct stDropEntry {
    unsigned nMsg;
    PFN_MSG_DROP pfn;
};
std::mutex g_dropLock;
stDropEntry g_drop[MAX_DROP_HANDLERS];
int g_dropCount = 0;

// Runs the drop handler of msg, if any. Never called under a loop lock: a
// handler may post (a connection's next event follows a freed one).
void Dropped(unsigned msg, long wParam, long lParam)
{
    PFN_MSG_DROP fn = nullptr;
    {
        std::lock_guard<std::mutex> l(g_dropLock);
        for (int i = 0; i < g_dropCount && !fn; ++i)
            if (g_drop[i].nMsg == msg)
                fn = g_drop[i].pfn;
    }
    if (fn)
        fn(msg, wParam, lParam);
}

void ReleaseWaiter(stMsgWaiter* w, int result)
{
    if (!w)
        return;
    std::lock_guard<std::mutex> l(w->mutex);
    w->nResult = result;
    w->bDone = 1;
    w->cond.notify_one();
}

// Converts a due time of GetTimeUS to the steady clock, for timed waits. One
// microsecond more covers the fraction GetTimeUS drops, so a wait never ends
// just before the due time and has to be waited again.
std::chrono::steady_clock::time_point SteadyAt(uint64_t dueUS)
{
    uint64_t now = GetTimeUS();
    auto t = std::chrono::steady_clock::now();
    return dueUS > now ? t + std::chrono::microseconds(dueUS - now + 1) : t;
}

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Rounds a worker spins on an empty queue before it sleeps, while messages
// come in a stream: they then never wait for a wake-up. A worker that was
// woken for a lone message goes back to sleep at once.
enum { IDLE_SPINS = 400 };

// Timers fire on a grid of this many microseconds: a timer due between two
// grid points fires at the next one. Firings stay at most 31 ms late, as the
// loop has always allowed, and timers of every object that come due within
// one step cost a single wake-up of the timer thread. No firing comes early.
enum { TIMER_GRID_US = 31000 };

} // namespace

// The loop's internals, with access to CQMsg's private members.
struct CQMsgCore {
    static int PushJob(MSG_DEF* def, const MsgJob& job)
    {
        if (!def || !def->bRunning.load())
            return 1;
        auto& q = job.nPriority > 0 ? def->urgentQueue : def->normalQueue;
        if (!q.Push(job, QAX_MSG_QUEUE_MAX))
            return 1;
        // The push above and this read are ordered against a sleeper's count
        // and its look at the queues, so a job never waits for a worker that
        // has gone to sleep without seeing it.
        if (def->nSleepers.load() > 0) {
            // Passing through the lock orders this wake-up after a sleeper's
            // last look at the queues; the notify itself comes after it, so
            // the woken worker does not wait for the lock.
            { std::lock_guard<std::mutex> l(def->wakeLock); }
            def->wakeCond.notify_one();
        }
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

    // Every job the loop took and hands to nobody ends here: its object is
    // gone, it was dropped for the backlog, or the loop was torn down with it
    // queued. A synchronous sender is released with `result`.
    // Records of a taken job go to their message's drop handler; a send that
    // answers 1 was not taken and its sender keeps them. Timer firings carry
    // no records.
    static void Undelivered(const MsgJob& job, int result)
    {
        bool taken = job.nPriority != MSG_PRI_SEND || result == 0;
        if (taken && job.nMsg != QAX_MSG_TIMER)
            Dropped(job.nMsg, job.wParam, job.lParam);
        if (job.nPriority == MSG_PRI_SEND)
            ReleaseWaiter(job.pWaiter, result);
    }

    // Calls the handler of a registered object; false when the handle is unknown.
    static bool Deliver(MSG_DEF* def, long handle, unsigned msg, long wParam, long lParam, bool timerAsTimer)
    {
        CQMsg* obj = nullptr;
        {
            MSG_DEF::stRegStripe& st = def->Stripe(handle);
            std::lock_guard<std::mutex> l(st.lock);
            if (st.handles.Has(handle)) {
                obj = st.handles.Get(handle);
                // Counted under the registration lock: once an object has left
                // the map no new dispatch can start, and its destructor waits
                // for those already started.
                obj->m_nInDispatch.fetch_add(1);
            }
        }
        if (!obj)
            return false;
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
        return true;
    }

    // One job taken by a worker; left is how many wait in its queue now.
    static void Run(MSG_DEF* def, const MsgJob& job, int left)
    {
        // Posted jobs are dropped while the backlog is high; sent and urgent
        // ones always go through.
        if (job.nPriority == MSG_PRI_POST && left >= QAX_MSG_BACKLOG) {
            Undelivered(job, 0);
            return;
        }
        if (!Deliver(def, job.hTarget, job.nMsg, job.wParam, job.lParam, true)) {
            Undelivered(job, 0);
            return;
        }
        if (job.nPriority == MSG_PRI_SEND)
            ReleaseWaiter(job.pWaiter, 0);
    }

    // Takes the next job, urgent first.
    static bool TakeJob(MSG_DEF* def, MsgJob* job, int* left)
    {
        return def->urgentQueue.Pop(job, left) || def->normalQueue.Pop(job, left);
    }

    // Waits for work: a short spin when asked, then sleep until a poster or a
    // stop wakes it. True when it slept.
    static bool Idle(MSG_DEF* def, bool spin)
    {
        for (int i = 0; spin && i < IDLE_SPINS; ++i) {
            if (def->HasWork() || !def->bRunning.load())
                return false;
            CpuRelax();
        }
        std::unique_lock<std::mutex> l(def->wakeLock);
        def->nSleepers.fetch_add(1);
        bool slept = false;
        while (!def->HasWork() && def->bRunning.load()) {
            def->wakeCond.wait(l);
            slept = true;
        }
        def->nSleepers.fetch_sub(1);
        return slept;
    }

    // The delivery loop: each pool worker runs it as one long job until the
    // loop stops.
    static void WorkerLoop(void* arg)
    {
        MSG_DEF* def = static_cast<MSG_DEF*>(arg);
        t_workerOf = def;
        int slot = def->nWorkerSlots.fetch_add(1) % MSG_WORKERS;
        std::atomic<int>& busy = def->workers[slot].bBusy;
        // Jobs run since this worker last slept: from the second on, it is in
        // a stream and spins before sleeping.
        int sinceSleep = 0;
        while (def->bRunning.load()) {
            if (def->bHold.load()) {
                QaxSleep(1);
                continue;
            }
            MsgJob job;
            int left = 0;
            // Busy before the take, so an idle check never sees the job in
            // neither place.
            busy.store(1);
            if (TakeJob(def, &job, &left)) {
                Run(def, job, left);
                busy.store(0);
                ++sinceSleep;
                continue;
            }
            busy.store(0);
            if (Idle(def, sinceSleep >= 2))
                sinceSleep = 0;
        }
        def->nWorkersIn.fetch_sub(1); // last touch of the state
    }

    static void OnTimerEvtLoop(MSG_DEF* def)
    {
        std::unique_lock<std::mutex> l(def->timerLock);
        while (def->bRunning.load()) {
            if (def->timers.Size() == 0) {
                def->timerCond.wait_for(l, std::chrono::seconds(1));
                continue;
            }
            // Sleep until the grid point at or after the earliest due time,
            // or until a timer is armed.
            uint64_t due = def->timers[0].nDue;
            uint64_t fireAt = (due + TIMER_GRID_US - 1) / TIMER_GRID_US * TIMER_GRID_US;
            uint64_t now = GetTimeUS();
            if (fireAt > now) {
                def->timerCond.wait_until(l, SteadyAt(fireAt));
                continue;
            }
            TimerMsgJob t = def->timers[0];
            // A refused post loses this firing.
            PushJob(def, MakeJob(t.hTarget, QAX_MSG_TIMER, (long)t.nId, (long)t.nPeriod, MSG_PRI_POST));
            def->timers.RemoveAtIndex(0);
            t.nDue = now + t.nPeriod;
            while (def->timers.Has(t.nDue))
                ++t.nDue;
            def->timers.Set(t.nDue, t);
        }
    }

    static void* TimerThread(void* arg)
    {
        MSG_DEF* def = static_cast<MSG_DEF*>(arg);
        pthread_setname_np(pthread_self(), "qaxTimerLoop");
        OnTimerEvtLoop(def);
        while (def->bStall.load())
            QaxSleep(1);
        def->bTimerLoop.store(false); // last touch of the state
        return nullptr;
    }

    // Wakes every thread of the loop that waits.
    static void WakeAll(MSG_DEF* def)
    {
        {
            std::lock_guard<std::mutex> l(def->wakeLock);
            def->wakeCond.notify_all();
        }
        std::lock_guard<std::mutex> l(def->timerLock);
        def->timerCond.notify_all();
    }

    // Stops the loop's threads of a state; false when they did not leave.
    static bool StopLoops(MSG_DEF* def)
    {
        def->bRunning.store(0);
        WakeAll(def);
        for (int n = 0; n < 1002 && (def->nWorkersIn.load() > 0 || def->bTimerLoop.load()); ++n) {
            WakeAll(def);
            QaxSleep(5);
        }
        return def->nWorkersIn.load() == 0 && !def->bTimerLoop.load();
    }

    static void Destroy(MSG_DEF* def)
    {
        def->bRunning.store(0);
        // The workers have left their delivery loops: ending the pool only
        // ends the threads.
        def->pPool->Destroy();
        delete def->pPool;
        def->pPool = nullptr;
        // No object is registered any more: what is still queued reaches
        // nobody, and its senders are released.
        MsgJob job;
        while (TakeJob(def, &job, nullptr))
            Undelivered(job, 1);
        for (MSG_DEF::stRegStripe& st : def->reg) {
            std::lock_guard<std::mutex> l(st.lock);
            st.handles.Clear();
        }
        def->nLoopStart = -1;
        {
            std::lock_guard<std::mutex> l(def->timerLock);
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
        // Counts and flags are raised before the threads exist, so a stop can
        // never miss a thread that has not run yet.
        for (int i = 0; i < MSG_WORKERS; ++i) {
            def->nWorkersIn.fetch_add(1);
            if (!def->pPool->Call(&CQMsgCore::WorkerLoop, def)) {
                def->nWorkersIn.fetch_sub(1);
                LogPrint("CQMsg: worker %d did not start its loop\n", i);
            }
        }
        def->bTimerLoop.store(true);
        if (QaxThread::Create(&CQMsgCore::TimerThread, def, 0, 131072) != 0) {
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
        def->pPool = new ThreadPool(MSG_WORKERS, 65536);
        def->nLoopStart = -1;
        def->bRunning.store(1);
        m_pDef.store(def);
    }
    m_hMsg = g_nextHandle.fetch_add(1);
    {
        MSG_DEF::stRegStripe& st = def->Stripe(m_hMsg);
        std::lock_guard<std::mutex> l(st.lock);
        st.handles.Set(m_hMsg, this);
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
            std::lock_guard<std::mutex> l(def->timerLock);
            for (unsigned i = def->timers.Size(); i > 0; --i)
                if (def->timers[i - 1].hTarget == m_hMsg)
                    def->timers.RemoveAtIndex(i - 1);
        }
        MSG_DEF::stRegStripe& st = def->Stripe(m_hMsg);
        std::lock_guard<std::mutex> l(st.lock);
        st.handles.Delete(m_hMsg);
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
        if (!CQMsgCore::Deliver(def, handle, msg, wParam, lParam, false))
            Dropped(msg, wParam, lParam);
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
    std::lock_guard<std::mutex> l(def->timerLock);
    TimerMsgJob t;
    t.nDue = GetTimeUS();
    while (def->timers.Has(t.nDue))
        ++t.nDue;
    t.hTarget = handle;
    t.nId = id;
    t.nPeriod = ms * 1000u;
    def->timers.Set(t.nDue, t);
    // Due at once: the timer thread may be asleep until a later one.
    def->timerCond.notify_one();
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
    std::lock_guard<std::mutex> l(def->timerLock);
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

int CQMsg::SetDropHandler(unsigned msg, PFN_MSG_DROP fn)
{
    std::lock_guard<std::mutex> l(g_dropLock);
    for (int i = 0; i < g_dropCount; ++i) {
        if (g_drop[i].nMsg != msg)
            continue;
        if (fn) {
            g_drop[i].pfn = fn;
        } else {
            g_drop[i] = g_drop[g_dropCount - 1];
            --g_dropCount;
        }
        return 0;
    }
    if (!fn)
        return 0;
    if (g_dropCount >= MAX_DROP_HANDLERS)
        return -1;
    g_drop[g_dropCount++] = {msg, fn};
    return 0;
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
