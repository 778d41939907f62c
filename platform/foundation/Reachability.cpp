/*
 * Keeps one process-wide network status and a locked set of the monitors whose notifier runs. A
 * status change or a startNotifier queues a report on the main run loop, which turns it into a
 * notification. The report carries no status: observers read currentStatus, so after two quick
 * changes both notifications may show the later one.
 */
#include "foundation/Reachability.h"

#include <atomic>
#include <mutex>
#include <set>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"

namespace fnd {

namespace {

std::atomic<NetworkStatus> g_status{NetworkStatus::WiFi};
std::mutex g_lock;
// Monitors whose notifier runs; a posted report checks it still does.
std::set<const Reachability*>& notifying()
{
    static auto* s = new std::set<const Reachability*>();
    return *s;
}

} // namespace

NetworkStatus Reachability::networkStatus()
{
    return g_status.load();
}

void Reachability::setNetworkStatus(NetworkStatus status)
{
    // Setting the status already held reports nothing.
    if (g_status.exchange(status) == status)
        return;
    std::lock_guard<std::mutex> g(g_lock);
    for (const Reachability* r : notifying())
        const_cast<Reachability*>(r)->report();
}

Reachability::Reachability(std::string host) : m_host(std::move(host)) {}

Reachability::~Reachability()
{
    // A report still queued then finds the monitor gone from the set and returns.
    stopNotifier();
}

const std::string& Reachability::host() const
{
    return m_host;
}

NetworkStatus Reachability::currentStatus() const
{
    return g_status.load();
}

bool Reachability::startNotifier()
{
    std::lock_guard<std::mutex> g(g_lock);
    notifying().insert(this);
    report();
    return true;
}

void Reachability::stopNotifier()
{
    std::lock_guard<std::mutex> g(g_lock);
    notifying().erase(this);
}

bool Reachability::isNotifying() const
{
    std::lock_guard<std::mutex> g(g_lock);
    return notifying().count(this) != 0;
}

// Called with g_lock held.
void Reachability::report()
{
    RunLoop::main().post([this] {
        {
            std::lock_guard<std::mutex> g(g_lock);
            // g_lock is released again before the post below, since a handler may call
            // stopNotifier, which takes it.
            if (!notifying().count(this))
                return; // stopped or gone since
        }
        NotificationCenter::defaultCenter().post(kReachabilityChanged, this);
    });
}

} // namespace fnd
