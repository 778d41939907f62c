/*
 * Runs queued functions in order of arrival on threads started as needed, at most one for a serial
 * queue and eight for the global one. async, and sync on a serial queue, go through enqueue; each
 * thread loops in work, taking tasks under the lock and running them outside it. Each task carries
 * a chain of contexts, which lets sync refuse a wait that could never end before it begins.
 */
#include "foundation/DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ExecContext.h"
#include "foundation/Fatal.h"
#include "foundation/RunLoop.h"

namespace fnd {

namespace {
thread_local const DispatchQueue* t_queue = nullptr;
}

struct DispatchQueue::Impl {
    struct Task {
        std::function<void()> fn;
        detail::Chain chain;
        std::shared_ptr<void> hold; // keeps a virtual main clock still until the work ran
    };
    std::string label;
    int maxThreads = 1;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::vector<std::thread> threads;
    int idle = 0;
    bool stopping = false;
};

DispatchQueue::DispatchQueue(std::string label) : DispatchQueue(std::move(label), 1) {}

DispatchQueue::DispatchQueue(std::string label, int threads) : m_impl(std::make_unique<Impl>())
{
    m_impl->label = std::move(label);
    m_impl->maxThreads = threads;
}

DispatchQueue::~DispatchQueue()
{
    if (isCurrent())
        fatal("dispatch queue \"" + m_impl->label + "\" destroyed by its own work");
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_all();
    for (std::thread& t : m_impl->threads)
        t.join();
}

DispatchQueue& DispatchQueue::global()
{
    static DispatchQueue* q = new DispatchQueue("global", 8);
    return *q;
}

const std::string& DispatchQueue::label() const
{
    return m_impl->label;
}

bool DispatchQueue::isSerial() const
{
    return m_impl->maxThreads == 1;
}

bool DispatchQueue::isCurrent() const
{
    return t_queue == this;
}

void DispatchQueue::enqueue(std::function<void()> fn, std::vector<const void*> chain, bool hold)
{
    Impl::Task t;
    t.fn = std::move(fn);
    t.chain = std::move(chain);
    // Taken at queueing time, not when the work starts, so the clock is already held while the
    // task waits in line.
    if (hold)
        t.hold = RunLoop::main().holdExternalWork();
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->tasks.push_back(std::move(t));
    // Threads start on demand: one more when none is free.
    if (m_impl->idle == 0 && (int)m_impl->threads.size() < m_impl->maxThreads)
        m_impl->threads.emplace_back([this] { work(); });
    else
        m_impl->wake.notify_one();
}

void DispatchQueue::work()
{
    std::unique_lock<std::mutex> l(m_impl->lock);
    for (;;) {
        if (m_impl->tasks.empty()) {
            // Tested only with the list empty, so stopping still lets queued work run out.
            if (m_impl->stopping)
                return;
            ++m_impl->idle;
            m_impl->wake.wait(l);
            --m_impl->idle;
            continue;
        }
        Impl::Task task = std::move(m_impl->tasks.front());
        m_impl->tasks.pop_front();
        l.unlock();
        {
            detail::ChainScope scope(std::move(task.chain));
            t_queue = this;
            task.fn();
            t_queue = nullptr;
            // The function and its captures are destroyed before the hold is dropped, and with the
            // lock released, so a destructor among them may queue more work here.
            task.fn = nullptr;
            task.hold.reset();
        }
        l.lock();
    }
}

void DispatchQueue::async(std::function<void()> fn)
{
    // The caller does not wait, so its own chain is left out and this work may later call sync on
    // the caller's queue.
    detail::Chain chain;
    if (isSerial())
        chain.push_back(this);
    enqueue(std::move(fn), std::move(chain), true);
}

void DispatchQueue::sync(const std::function<void()>& fn)
{
    // Runs in the caller's place without setting t_queue, so isCurrent does not become true for
    // this queue inside fn.
    if (!isSerial()) {
        fn();
        return;
    }
    // With work of A calling sync on B, the chain holds A and then B; a sync on A from there finds
    // A and stops.
    detail::Chain chain = detail::captureChain();
    if (detail::chainHas(chain, this))
        fatal("sync on dispatch queue \"" + m_impl->label + "\" from work it is waiting for (would deadlock)");
    chain.push_back(this);
    std::promise<void> done;
    std::future<void> f = done.get_future();
    // Capturing fn and done by reference works because this call does not return before done is
    // set.
    enqueue(
        [&fn, &done] {
            fn();
            done.set_value();
        },
        std::move(chain), false);
    f.wait();
}

} // namespace fnd
