/*
 * Runs queued calls and timers in order of due time on the thread that runs the loop, while other
 * threads may schedule and cancel. schedule stores an entry and wakes the loop; runOne takes out
 * the first one due and calls it without the lock; runFor, runUntil and run repeat that until
 * their own end condition. A real clock is waited on until the next due time, a virtual one is
 * moved there. Chains record the contexts that work runs on behalf of, so that performOnMain can
 * refuse a wait that would never end.
 */
#include "foundation/RunLoop.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <vector>
#include <set>
#include <thread>
#include <utility>

#include "ExecContext.h"
#include "foundation/Clock.h"
#include "foundation/Fatal.h"

namespace fnd {

namespace detail {

namespace {
thread_local Chain t_chain;
}

Chain captureChain()
{
    Chain c = t_chain;
    const void* mainId = &RunLoop::main();
    // Main is recorded under its loop's address, the value performOnMain looks for, and at most
    // once.
    if (RunLoop::main().isMainThread() && !chainHas(c, mainId))
        c.push_back(mainId);
    return c;
}

bool chainHas(const Chain& chain, const void* context)
{
    return std::find(chain.begin(), chain.end(), context) != chain.end();
}

// The old chain is moved aside before the body replaces it; the destructor puts it back even when
// the call throws.
ChainScope::ChainScope(Chain chain) : m_saved(std::move(t_chain))
{
    t_chain = std::move(chain);
}

ChainScope::~ChainScope()
{
    t_chain = std::move(m_saved);
}

} // namespace detail

namespace {

bool onInitialThread()
{
    // On Linux the first thread's id equals the process id.
    return syscall(SYS_gettid) == getpid();
}

} // namespace

// An entry is indexed twice: entries finds it by id for cancelling, order sorts it for running.
// insert and erase keep the two in step and need lock held. due and seq must not change while an
// entry is stored, or erase would miss its key in order.
struct RunLoop::Impl {
    struct Entry {
        double due = 0;
        // Breaks ties: calls due at the same moment run in the order they were scheduled.
        uint64_t seq = 0;
        double interval = 0; // 0: runs once
        std::function<void()> fn;
        const void* target = nullptr;
        detail::Chain chain;
    };
    using Key = std::pair<std::pair<double, uint64_t>, uint64_t>; // ((due, seq), id)

    mutable std::mutex lock;
    std::condition_variable wake;
    std::map<uint64_t, Entry> entries;
    std::set<Key> order;
    uint64_t nextId = 1;
    uint64_t nextSeq = 1;
    bool stopped = false;
    std::atomic<int> external{0}; // outside work that holds virtual time still

    // Thread identity: the initial thread until a thread adopts the loop.
    std::atomic<bool> initialThread{true};
    std::thread::id owner;
    mutable std::mutex ownerLock;

    void insert(uint64_t id, Entry e)
    {
        order.insert({{e.due, e.seq}, id});
        entries.emplace(id, std::move(e));
    }
    // The entry taken out: what its call holds may go only after the lock
    // is released (a destructor there may use the loop).
    Entry erase(std::map<uint64_t, Entry>::iterator it)
    {
        order.erase({{it->second.due, it->second.seq}, it->first});
        Entry e = std::move(it->second);
        entries.erase(it);
        return e;
    }
};

bool Timer::isValid() const
{
    // A one-shot timer turns invalid before its call runs, since runOne takes the entry out first.
    // A repeating one is put back under the same id, so it stays valid and can be invalidated from
    // its own call.
    return m_loop && m_loop->isScheduled(m_id);
}

void Timer::invalidate()
{
    if (m_loop)
        m_loop->cancel(*this);
}

RunLoop& RunLoop::main()
{
    // Never destroyed: threads may still post while the process exits.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

RunLoop::RunLoop() : m_impl(std::make_unique<Impl>()) {}

RunLoop::~RunLoop() = default;

bool RunLoop::isMainThread() const
{
    if (m_impl->initialThread.load())
        return onInitialThread();
    std::lock_guard<std::mutex> g(m_impl->ownerLock);
    return m_impl->owner == std::this_thread::get_id();
}

void RunLoop::adoptCurrentThread()
{
    std::lock_guard<std::mutex> g(m_impl->ownerLock);
    // isMainThread takes ownerLock once it sees the flag cleared, so it finds the new owner.
    m_impl->owner = std::this_thread::get_id();
    m_impl->initialThread = false;
}

uint64_t RunLoop::schedule(double delay, double interval, std::function<void()> fn, const void* target)
{
    Impl::Entry e;
    e.due = currentClock().monotonic() + std::max(0.0, delay);
    e.interval = interval;
    e.fn = std::move(fn);
    e.target = target;
    uint64_t id;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        id = m_impl->nextId++;
        e.seq = m_impl->nextSeq++;
        m_impl->insert(id, std::move(e));
    }
    // A sleeping loop must work out its wait again, as the new call may be due sooner.
    m_impl->wake.notify_all();
    return id;
}

void RunLoop::post(std::function<void()> fn, const void* target)
{
    schedule(0, 0, std::move(fn), target);
}

Timer RunLoop::postAfter(double seconds, std::function<void()> fn, const void* target)
{
    return Timer(this, schedule(seconds, 0, std::move(fn), target));
}

Timer RunLoop::scheduleRepeating(double interval, std::function<void()> fn, const void* target)
{
    // A zero interval would spin the loop; the platform's timers clamp it too.
    interval = std::max(interval, 0.0001);
    return Timer(this, schedule(interval, interval, std::move(fn), target));
}

bool RunLoop::cancel(const Timer& timer)
{
    // Ids start at 1 in each loop, so another loop's id could name an unrelated call here.
    if (timer.m_loop != this)
        return false;
    Impl::Entry gone; // destroyed after the lock below is released
    std::lock_guard<std::mutex> g(m_impl->lock);
    auto it = m_impl->entries.find(timer.m_id);
    if (it == m_impl->entries.end())
        return false;
    gone = m_impl->erase(it);
    return true;
}

int RunLoop::cancelTarget(const void* target)
{
    // Calls without an owner carry null, so null must not match them all.
    if (!target)
        return 0;
    std::vector<Impl::Entry> gone; // destroyed after the lock below is released
    std::lock_guard<std::mutex> g(m_impl->lock);
    int n = 0;
    for (auto it = m_impl->entries.begin(); it != m_impl->entries.end();) {
        auto next = std::next(it);
        if (it->second.target == target) {
            gone.push_back(m_impl->erase(it));
            ++n;
        }
        it = next;
    }
    return n;
}

bool RunLoop::isScheduled(uint64_t id) const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->entries.count(id) != 0;
}

size_t RunLoop::pendingCount() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->entries.size();
}

void RunLoop::performOnMain(std::function<void()> fn, bool wait)
{
    if (isMainThread()) {
        fn();
        return;
    }
    if (!wait) {
        post(std::move(fn));
        return;
    }
    detail::Chain chain = detail::captureChain();
    // When the main thread already waits for the work running here, its loop cannot get to fn, and
    // neither side would move again.
    if (detail::chainHas(chain, this))
        fatal("performOnMain with wait from work the main thread is itself waiting for (would deadlock)");
    chain.push_back(this);
    // Shared with the queued call, so the promise still exists while set_value finishes, even if
    // the waiting thread has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    Impl::Entry e;
    e.due = currentClock().monotonic();
    e.fn = [fn = std::move(fn), done] {
        fn();
        done->set_value();
    };
    // schedule takes no chain, so this entry is inserted by hand. runOne installs the chain around
    // fn, where a further wait can then be checked.
    e.chain = std::move(chain);
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        uint64_t id = m_impl->nextId++;
        e.seq = m_impl->nextSeq++;
        m_impl->insert(id, std::move(e));
    }
    m_impl->wake.notify_all();
    f.wait();
}

std::shared_ptr<void> RunLoop::holdExternalWork()
{
    m_impl->external.fetch_add(1);
    Impl* impl = m_impl.get();
    // The deleter runs when the last copy goes, although the pointer is null, so callers must not
    // test the pointer. The loop must outlive it.
    return std::shared_ptr<void>(nullptr, [impl](void*) {
        impl->external.fetch_sub(1);
        std::lock_guard<std::mutex> g(impl->lock); // no lost wake-up for a waiter
        impl->wake.notify_all();
    });
}

size_t RunLoop::externalWorkCount() const
{
    return (size_t)m_impl->external.load();
}

// Runs the first call due now (moving a virtual clock to the first one due
// by limit when nothing holds time still). When nothing ran it may wait: on
// the real clock until the next call or the limit, on a virtual clock for
// outside work until the real deadline; polling waits last at most 10 ms so
// that the caller re-checks its predicate. False when nothing ran.
bool RunLoop::runOne(double limit, bool poll, double realDeadline)
{
    const double kSlice = 0.01;
    Clock& clk = currentClock();
    std::unique_lock<std::mutex> l(m_impl->lock);
    double now = clk.monotonic();
    auto first = m_impl->order.begin();
    bool have = first != m_impl->order.end() && first->first.first <= limit;
    if (!have || first->first.first > now) {
        if (!clk.isVirtual()) {
            double until = have ? first->first.first : limit;
            // The cap of an hour keeps run's enormous limit from overflowing the wait; after it
            // the caller simply asks again.
            double wait = std::min(until - now, poll ? kSlice : 3600.0);
            if (wait > 0)
                m_impl->wake.wait_for(l, std::chrono::duration<double>(wait));
            return false;
        }
        // Virtual time stands still while outside work is pending.
        if (poll && m_impl->external.load() > 0) {
            double real = RealClock().monotonic();
            if (real < realDeadline) {
                m_impl->wake.wait_for(l, std::chrono::duration<double>(std::min(kSlice, realDeadline - real)));
                return false;
            }
        }
        if (!have)
            return false;
        // With the clock at 10, a limit of 15 and the first call due at 12, the clock moves by 2
        // and the call runs. An overdue call never gets here and runs at the current time.
        clk.advance(first->first.first - now);
    }
    uint64_t id = first->second;
    auto it = m_impl->entries.find(id);
    std::function<void()> fn;
    detail::Chain chain = it->second.chain;
    if (it->second.interval > 0) {
        // The next tick is queued before this one runs, and fn is a copy, so the call can cancel
        // its own timer without destroying the function being run.
        Impl::Entry e = it->second;
        fn = e.fn;
        m_impl->erase(it);
        double at = clk.monotonic();
        // Counting from due, not from the clock, keeps ticks on their grid. With due 10, interval
        // 2 and the clock at 15, due becomes 12, then 2 * (1 + floor(3 / 2)) = 4 is added: the
        // next tick is at 16.
        e.due += e.interval;
        if (e.due <= at) // missed ticks are skipped, not caught up
            e.due += e.interval * (1 + std::floor((at - e.due) / e.interval));
        e.seq = m_impl->nextSeq++;
        m_impl->insert(id, std::move(e));
    } else {
        fn = std::move(it->second.fn);
        m_impl->erase(it);
    }
    // The call may schedule, cancel or run the loop itself, and each of these takes the lock.
    l.unlock();
    detail::ChainScope scope(std::move(chain));
    fn();
    return true;
}

void RunLoop::runFor(double seconds)
{
    if (!isMainThread() && this == &main())
        fatal("the main run loop was run from a thread that is not the main thread");
    Clock& clk = currentClock();
    // Fixed at the start: runFor(0) runs what is already due and returns.
    double end = clk.monotonic() + std::max(0.0, seconds);
    for (;;) {
        if (runOne(end, false, 0))
            continue;
        double now = clk.monotonic();
        if (now >= end)
            break;
        if (clk.isVirtual()) {
            clk.advance(end - now);
            break;
        }
    }
}

bool RunLoop::runUntil(const std::function<bool()>& pred, double timeoutSeconds)
{
    if (!isMainThread() && this == &main())
        fatal("the main run loop was run from a thread that is not the main thread");
    Clock& clk = currentClock();
    double end = clk.monotonic() + std::max(0.0, timeoutSeconds);
    // Virtual time stands still during outside work, so real time has to bound that wait.
    double realEnd = RealClock().monotonic() + std::max(0.0, timeoutSeconds);
    for (;;) {
        if (pred())
            return true;
        if (runOne(end, true, realEnd))
            continue;
        double now = clk.monotonic();
        if (!clk.isVirtual()) {
            if (now >= end)
                return pred();
            continue;
        }
        // Virtual clock: nothing ran. Unless outside work still holds time
        // (and real time is left), nothing can happen before the deadline.
        if (m_impl->external.load() > 0 && RealClock().monotonic() < realEnd)
            continue;
        // Looks again under the lock: a call may have been queued since runOne found none, and
        // jumping to end would make it late.
        std::lock_guard<std::mutex> g(m_impl->lock);
        auto first = m_impl->order.begin();
        if (first != m_impl->order.end() && first->first.first <= end)
            continue;
        if (now < end)
            clk.advance(end - now);
        return pred();
    }
}

void RunLoop::run()
{
    if (!isMainThread() && this == &main())
        fatal("the main run loop was run from a thread that is not the main thread");
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        // A stop made before this point is forgotten.
        m_impl->stopped = false;
    }
    const double forever = std::numeric_limits<double>::max() / 4;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_impl->lock);
            if (m_impl->stopped)
                return;
        }
        runOne(forever, false, 0);
    }
}

// Only run reads the flag: runFor and runUntil go on to their own end, and queued calls stay
// queued.
void RunLoop::stop()
{
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        m_impl->stopped = true;
    }
    m_impl->wake.notify_all();
}

} // namespace fnd
