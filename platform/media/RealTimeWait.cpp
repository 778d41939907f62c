/*
 * Runs one delayed call on the main loop, timed by a worker thread on the steady clock. Starting
 * arms a deadline; the worker sleeps until then and posts a task, which makes the call only if its
 * serial is still current. Deadline, serial and hold are shared under m_lock.
 */
#include "media/RealTimeWait.h"

#include "foundation/RunLoop.h"

namespace media::detail {

RealTimeWait::RealTimeWait()
{
    m_thread = std::thread([this] { run(); });
}

RealTimeWait::~RealTimeWait()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
        m_hold.reset();
    }
    m_wake.notify_all();
    m_thread.join();
    // Only after the join can no further task be posted, so this removes the last one.
    fnd::RunLoop::main().cancelTarget(this);
}

void RealTimeWait::start(double seconds, std::function<void()> fn, bool holdClock)
{
    m_fn = std::move(fn);
    m_pending = true;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Makes a task already posted for the previous wait stale.
        m_serial++;
        m_armed = true;
        m_due = std::chrono::steady_clock::now() + std::chrono::microseconds((int64_t)(seconds * 1e6));
        // The token owns no object: only its use count says whether it is held.
        if (holdClock && m_hold.use_count() == 0)
            m_hold = fnd::RunLoop::main().holdExternalWork();
        else if (!holdClock)
            m_hold.reset();
    }
    m_wake.notify_all();
}

void RealTimeWait::cancel()
{
    m_pending = false;
    m_fn = nullptr;
    std::lock_guard<std::mutex> g(m_lock);
    m_serial++;
    m_armed = false;
    m_hold.reset();
}

void RealTimeWait::run()
{
    std::unique_lock<std::mutex> l(m_lock);
    while (!m_stop) {
        if (!m_armed) {
            m_wake.wait(l);
            continue;
        }
        // Checked again after every wake, since a wake may be spurious or bring a new deadline.
        if (std::chrono::steady_clock::now() < m_due) {
            m_wake.wait_until(l, m_due);
            continue;
        }
        m_armed = false;
        uint64_t serial = m_serial;
        // Posted before the hold goes: the call is due before time may move.
        fnd::RunLoop::main().post(
            [this, serial] {
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    if (serial != m_serial)
                        return;
                }
                m_pending = false;
                // Moved out first, with the lock released, so that the call may itself start
                // another wait.
                auto fn = std::move(m_fn);
                m_fn = nullptr;
                if (fn)
                    fn();
            },
            this);
        m_hold.reset();
    }
}

} // namespace media::detail
