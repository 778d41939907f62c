/*
 * Keeps each application event twice: as an AppEvent in a bounded local list, and as a JSON object
 * handed to the sender, which holds it until start() enables sending.
 */
#include "services/Analytics.h"

#include "foundation/Dates.h"

namespace svc {

EventTracker::EventTracker(std::string service) : m_sender(std::move(service)) {}

void EventTracker::start(const std::string& appKey, ReportPolicy policy, const std::string& channel)
{
    m_appKey = appKey;
    m_channel = channel;
    m_started = true;
    m_sender.enable(appKey, policy, channel);
}

void EventTracker::event(const std::string& action, const std::string& label, const std::string& category)
{
    AppEvent e{action, label, category, fnd::Date::now().seconds};
    // Makes room in the local record only; the sender has its own copy and its own limit, so an
    // event dropped here can still be delivered.
    if (m_events.size() >= kMaxRecorded)
        m_events.erase(m_events.begin());
    m_events.push_back(e);
    fnd::Json j = fnd::Json::object();
    j.set("type", "event").set("action", action).set("label", label).set("category", category);
    m_sender.enqueue(std::move(j));
}

EventTracker& AppAnalytics::shared()
{
    // Never destroyed: batches may still be in flight at exit.
    static EventTracker* tracker = new EventTracker("app");
    return *tracker;
}

} // namespace svc
