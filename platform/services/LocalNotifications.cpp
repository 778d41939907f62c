/*
 * Holds notifications in three lists: scheduled with a running timer, delivered and waiting to be
 * opened, and a bounded record of those fired. schedule() arms a main run-loop timer that calls
 * fire() with the id; fire() takes the entry off the schedule and either calls onReceive or stores
 * it as delivered, from where open() later hands it to onReceive.
 */
#include "services/LocalNotifications.h"

#include <algorithm>

#include "ui/Application.h"

namespace svc {

LocalNotifications& LocalNotifications::shared()
{
    static LocalNotifications s;
    return s;
}

std::optional<fnd::Date> LocalNotifications::fireInstant(const LocalNotification& n)
{
    if (!n.fireDate || n.timeZone.empty())
        return n.fireDate;
    // The wall-clock reading in its zone, taken as a reading of the device's clock.
    fnd::DateFields f = fnd::dateFields(*n.fireDate, n.timeZone);
    // For a date reading 19:59 in UTC on a device two hours ahead, this gives 19:59 local, which
    // is 17:59 UTC. If the fields yield no date, the original instant is used.
    auto instant = fnd::dateFromFields(f, fnd::deviceTimeZone());
    return instant ? instant : n.fireDate;
}

void LocalNotifications::arm(Entry& e)
{
    e.timer.invalidate();
    auto at = fireInstant(e.n);
    // A date already past gives a delay of 0, so the notification fires late rather than not at
    // all.
    double delay = at ? std::max(0.0, at->seconds - fnd::Date::now().seconds) : 0;
    uint64_t id = e.n.id;
    // The timer carries the id, not the entry's address, because the vector moves its entries as
    // it grows or shrinks.
    e.timer = fnd::RunLoop::main().postAfter(delay, [this, id] { fire(id); });
}

uint64_t LocalNotifications::schedule(LocalNotification n)
{
    // Zero or an id already scheduled gets a fresh one. A free id is kept and the counter moved
    // past it: after 7 is given, the next fresh id is at least 8.
    if (n.id == 0 || std::any_of(m_scheduled.begin(), m_scheduled.end(), [&](const Entry& e) { return e.n.id == n.id; }))
        n.id = m_nextId++;
    else
        m_nextId = std::max(m_nextId, n.id + 1);
    m_scheduled.push_back(Entry{std::move(n), fnd::Timer()});
    arm(m_scheduled.back());
    return m_scheduled.back().n.id;
}

std::vector<LocalNotification> LocalNotifications::scheduled() const
{
    std::vector<LocalNotification> out;
    for (const Entry& e : m_scheduled)
        out.push_back(e.n);
    return out;
}

void LocalNotifications::setScheduled(std::vector<LocalNotification> list)
{
    // Cleared first, or given ids matching old entries would count as duplicates and be replaced.
    cancelAll();
    for (LocalNotification& n : list)
        schedule(std::move(n));
}

bool LocalNotifications::cancel(uint64_t id)
{
    auto it = std::find_if(m_scheduled.begin(), m_scheduled.end(), [&](const Entry& e) { return e.n.id == id; });
    if (it == m_scheduled.end())
        return false;
    it->timer.invalidate();
    m_scheduled.erase(it);
    return true;
}

void LocalNotifications::cancelAll()
{
    for (Entry& e : m_scheduled)
        e.timer.invalidate();
    m_scheduled.clear();
}

void LocalNotifications::deviceTimeZoneChanged()
{
    for (Entry& e : m_scheduled)
        arm(e);
}

void LocalNotifications::fire(uint64_t id)
{
    auto it = std::find_if(m_scheduled.begin(), m_scheduled.end(), [&](const Entry& e) { return e.n.id == id; });
    if (it == m_scheduled.end())
        return;
    LocalNotification n = it->n;
    // Copied and erased before the callback runs, so onReceive may schedule or cancel without
    // upsetting the iterator.
    m_scheduled.erase(it);
    if (m_fired.size() >= kMaxFiredRecords)
        m_fired.erase(m_fired.begin());
    m_fired.push_back(n);
    ui::Application& app = ui::Application::shared();
    if (app.state() == ui::ApplicationState::Active) {
        if (onReceive)
            onReceive(n);
        return;
    }
    // A badge number of 0 leaves the icon's current number as it is.
    if (n.applicationIconBadgeNumber > 0)
        app.setApplicationIconBadgeNumber(n.applicationIconBadgeNumber);
    if (m_delivered.size() >= kMaxDelivered)
        m_delivered.erase(m_delivered.begin());
    m_delivered.push_back(n);
}

bool LocalNotifications::open(uint64_t id)
{
    auto it = std::find_if(m_delivered.begin(), m_delivered.end(), [&](const LocalNotification& n) { return n.id == id; });
    if (it == m_delivered.end())
        return false;
    LocalNotification n = *it;
    m_delivered.erase(it);
    ui::Application& app = ui::Application::shared();
    // Opening brings the application forward; it hears of the notification
    // before it is active again.
    if (app.state() == ui::ApplicationState::Background)
        app.setState(ui::ApplicationState::Inactive);
    if (onReceive)
        onReceive(n);
    app.setState(ui::ApplicationState::Active);
    return true;
}

void LocalNotifications::reset()
{
    cancelAll();
    m_delivered.clear();
    m_fired.clear();
}

} // namespace svc
