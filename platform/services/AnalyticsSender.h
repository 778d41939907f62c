#pragma once
// Sends one analytics service's events to the configured collector
// (setting analytics_collector) as JSON batches:
//   {"app_key", "service", "channel", "events": [{"seq", "time", "type", ...}]}
// A batch goes when enough events have gathered, when the oldest has
// waited an interval of run-loop time, or on flush; with the real-time
// policy every event goes at once. One batch is in flight at a time; a
// failed batch goes back to the front of the queue and is sent again
// later. The queue is bounded: beyond it the oldest events are dropped.
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/Json.h"

namespace svc {

enum class ReportPolicy { Batch = 0, RealTime = 1 };

class AnalyticsSender {
public:
    static constexpr size_t kBatchSize = 20;
    static constexpr size_t kMaxQueued = 1000;
    // Seconds an event may wait for its batch.
    static constexpr double kInterval = 30.0;

    explicit AnalyticsSender(std::string service);
    ~AnalyticsSender();
    AnalyticsSender(const AnalyticsSender&) = delete;
    AnalyticsSender& operator=(const AnalyticsSender&) = delete;

    // Nothing is sent before the sender is enabled (the service started).
    void enable(const std::string& appKey, ReportPolicy policy, const std::string& channel = "");
    bool isEnabled() const;
    // Queues an event object; seq and time are added here.
    void enqueue(fnd::Json event);
    // Sends what is queued now (unless a batch is in flight).
    void flush();

    size_t queuedCount() const;
    // Events the collector has accepted, and events dropped for room.
    size_t deliveredCount() const;
    size_t droppedCount() const;
    bool isSending() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace svc
