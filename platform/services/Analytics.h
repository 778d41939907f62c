#pragma once
// Application-event analytics: named events with an action, a label and a
// category, recorded in order (tests and screens read them back) and sent
// in batches to the collector once the service is started. Two services
// record such events: the app-event analytics service and the application
// tracker of the video analytics service (VideoAnalytics.h).
#include <cstddef>
#include <string>
#include <vector>

#include "services/AnalyticsSender.h"

namespace svc {

struct AppEvent {
    std::string action;
    std::string label;
    std::string category;
    double time = 0; // seconds since 1970 on the process clock
};

class EventTracker {
public:
    // The record keeps at most this many events (the oldest go first).
    static constexpr size_t kMaxRecorded = 10000;

    // service: the name the collector files the batches under.
    explicit EventTracker(std::string service);
    EventTracker(const EventTracker&) = delete;
    EventTracker& operator=(const EventTracker&) = delete;

    // Events recorded before the start are sent after it.
    void start(const std::string& appKey, ReportPolicy policy, const std::string& channel);
    bool isStarted() const { return m_started; }
    const std::string& appKey() const { return m_appKey; }
    const std::string& channel() const { return m_channel; }

    void event(const std::string& action, const std::string& label, const std::string& category);

    const std::vector<AppEvent>& events() const { return m_events; }
    void clearRecords() { m_events.clear(); }
    AnalyticsSender& sender() { return m_sender; }

private:
    std::string m_appKey;
    std::string m_channel;
    bool m_started = false;
    std::vector<AppEvent> m_events;
    AnalyticsSender m_sender;
};

class AppAnalytics {
public:
    // The app-event analytics service (main thread).
    static EventTracker& shared();
};

} // namespace svc
