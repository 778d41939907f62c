/*
 * Time is read either from the machine's clocks or from a counter that moves only through
 * advance(). Callers reach the installed clock through currentClock(), which returns the newest
 * entry of a mutex-guarded list. steadySeconds() bypasses that list and keeps running under a
 * virtual clock.
 */
#include "foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace fnd {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double RealClock::monotonic() const
{
    return steadySeconds();
}

double RealClock::wallTime() const
{
    // Unlike the steady clock, this one can jump when the system time is set.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct VirtualClock::State {
    mutable std::mutex lock;
    double elapsed = 0;
    double wallStart = 0;
};

VirtualClock::VirtualClock(double wallStart) : m_state(std::make_unique<State>())
{
    m_state->wallStart = wallStart;
}

VirtualClock::~VirtualClock() = default;

double VirtualClock::monotonic() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->elapsed;
}

double VirtualClock::wallTime() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->wallStart + m_state->elapsed;
}

bool VirtualClock::advance(double seconds)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    // Zero and negative steps are ignored, so time never runs backwards; the call still returns
    // true.
    if (seconds > 0)
        m_state->elapsed += seconds;
    return true;
}

namespace {

std::mutex g_clockLock;
// Replaced clocks are kept: a reference handed out earlier stays valid.
std::vector<std::shared_ptr<Clock>>& clocks()
{
    // The list starts with a real clock and only grows, so back() is always valid. Callers must
    // hold g_clockLock.
    static auto* c = new std::vector<std::shared_ptr<Clock>>{std::make_shared<RealClock>()};
    return *c;
}

} // namespace

Clock& currentClock()
{
    std::lock_guard<std::mutex> g(g_clockLock);
    return *clocks().back();
}

void setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard<std::mutex> g(g_clockLock);
    // Null installs a new real clock.
    clocks().push_back(clock ? std::move(clock) : std::make_shared<RealClock>());
}

VirtualClock& useVirtualClock(double wallStart)
{
    auto v = std::make_shared<VirtualClock>(wallStart);
    // Taken before the move empties v; the list then keeps the clock alive.
    VirtualClock& ref = *v;
    setClock(std::move(v));
    return ref;
}

} // namespace fnd
