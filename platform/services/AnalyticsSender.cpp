/*
 * Queues analytics events and posts them in batches, with all state in a shared State that timer
 * and reply callbacks reach through weak pointers. An event enters through enqueue(), and
 * maybeSend() either sends at once or arms the timer. send() moves events from queue to inFlight,
 * and finished() counts them as delivered or puts them back, then decides on the next send. A
 * nonzero request marks a batch in flight and blocks a second one.
 */
#include "services/AnalyticsSender.h"

#include <deque>

#include "foundation/Dates.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"
#include "services/ServiceHttp.h"

namespace svc {

struct AnalyticsSender::State : std::enable_shared_from_this<State> {
    std::string service;
    std::string appKey;
    std::string channel;
    ReportPolicy policy = ReportPolicy::Batch;
    bool enabled = false;
    std::deque<fnd::Json> queue;
    std::deque<fnd::Json> inFlight;
    net::RequestId request = 0;
    net::HttpClient* client = nullptr; // the one the batch in flight went through
    fnd::Timer timer;
    uint64_t nextSeq = 1;
    size_t delivered = 0;
    size_t dropped = 0;

    void trim()
    {
        // The limit covers both lists, but only waiting events are dropped: with 20 in flight and
        // 981 queued, one goes from the queue and the batch stays whole.
        while (queue.size() + inFlight.size() > kMaxQueued && !queue.empty()) {
            queue.pop_front();
            dropped++;
        }
    }

    void armTimer()
    {
        // A running timer is left alone; restarting it on each event would keep postponing the
        // batch.
        if (timer.isValid() || queue.empty() || !enabled)
            return;
        std::weak_ptr<State> weak = weak_from_this();
        timer = fnd::RunLoop::main().postAfter(kInterval, [weak] {
            if (auto s = weak.lock())
                s->send();
        });
    }

    void maybeSend()
    {
        if (!enabled)
            return;
        if (policy == ReportPolicy::RealTime || queue.size() >= kBatchSize)
            send();
        else
            armTimer();
    }

    void send()
    {
        timer.invalidate();
        // With a batch in flight nothing more is needed here: finished() sends again or rearms the
        // timer cancelled above.
        if (!enabled || request != 0 || queue.empty())
            return;
        size_t n = std::min(queue.size(), kBatchSize);
        fnd::Json events = fnd::Json::array();
        for (size_t i = 0; i < n; ++i) {
            events.push(queue.front());
            inFlight.push_back(queue.front());
            queue.pop_front();
        }
        fnd::Json body = fnd::Json::object();
        body.set("app_key", appKey).set("service", service).set("channel", channel).set("events", events);
        std::weak_ptr<State> weak = weak_from_this();
        client = &httpClient();
        request = client->postJson(serviceUrl("analytics_collector"), body, [weak](const net::HttpResponse& r) {
            if (auto s = weak.lock())
                s->finished(r.ok());
        });
    }

    void finished(bool ok)
    {
        request = 0;
        if (ok) {
            delivered += inFlight.size();
        } else {
            // Back to the front, in their order, for the next attempt.
            while (!inFlight.empty()) {
                // Taken from the back so the order holds: 1, 2, 3 in flight before a queued 4
                // becomes 1, 2, 3, 4 again.
                queue.push_front(inFlight.back());
                inFlight.pop_back();
            }
            trim();
        }
        inFlight.clear();
        // After a failure the timer paces the retry, even in real time, unless a new event or
        // flush sends sooner. After success 45 queued events go as 20 and 20, and the last 5 wait
        // for the timer under the batch policy.
        if (ok && (queue.size() >= kBatchSize || (policy == ReportPolicy::RealTime && !queue.empty())))
            send();
        else
            armTimer();
    }
};

AnalyticsSender::AnalyticsSender(std::string service) : m_state(std::make_shared<State>())
{
    m_state->service = std::move(service);
}

AnalyticsSender::~AnalyticsSender()
{
    m_state->timer.invalidate();
    if (m_state->request && m_state->client)
        m_state->client->cancel(m_state->request);
}

void AnalyticsSender::enable(const std::string& appKey, ReportPolicy policy, const std::string& channel)
{
    m_state->appKey = appKey;
    m_state->channel = channel;
    m_state->policy = policy;
    m_state->enabled = true;
    m_state->maybeSend();
}

bool AnalyticsSender::isEnabled() const
{
    return m_state->enabled;
}

void AnalyticsSender::enqueue(fnd::Json event)
{
    // Numbered once, before trimming, so a resent event keeps its seq and a dropped one leaves a
    // gap.
    event.set("seq", (long long)m_state->nextSeq++).set("time", fnd::Date::now().seconds);
    m_state->queue.push_back(std::move(event));
    m_state->trim();
    m_state->maybeSend();
}

void AnalyticsSender::flush()
{
    m_state->send();
}

size_t AnalyticsSender::queuedCount() const
{
    return m_state->queue.size() + m_state->inFlight.size();
}

size_t AnalyticsSender::deliveredCount() const
{
    return m_state->delivered;
}

size_t AnalyticsSender::droppedCount() const
{
    return m_state->dropped;
}

bool AnalyticsSender::isSending() const
{
    return m_state->request != 0;
}

} // namespace svc
