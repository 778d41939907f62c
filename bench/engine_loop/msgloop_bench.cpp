// Message loop figures, each printed with what it measures:
// - throughput end to end: 4 posting threads post to 16 objects, the loop's 4
//   workers run the handlers; from the first post to the last handler. Beside
//   it, in the same run and in turn, a plain queue (one mutex, one condition
//   variable, 4 worker threads) carrying the same messages to the same kind of
//   handler. Posters keep at most 2000 messages outstanding, clear of the
//   loop's backlog mark, and so does the reference.
// - SendMsg round trip from an outside thread.
// - timer lateness: how long after its period each firing of a 50-ms timer
//   comes (the loop may fire a timer up to 31 ms late; it uses that room to
//   fire the timers of all objects together on one grid).
//   msgloop_bench [--runs N] [--messages PER_POSTER]
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/BenchStats.h"
#include "CQMsg.h"
#include "QaxThread.h"

using QaxNet::CQMsg;

namespace {

const int kPosters = 4;
const int kWorkers = 4;
const int kObjects = 16;
const long kOutstanding = 2000;
const double kGoalRate = 1e6;
const double kGoalRatio = 1.3;

std::atomic<long> g_delivered{0};

class Counter : public CQMsg {
public:
    ~Counter() override { UnRegMsgMap(); }
    void OnMessage(unsigned, long w, long) override
    {
        m_sum.fetch_add(w, std::memory_order_relaxed);
        g_delivered.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<long> m_sum{0};
};

// Posters share one throttle: at most kOutstanding posted and not handled.
template <typename PostFn>
double RunPosters(long perPoster, PostFn post)
{
    g_delivered = 0;
    std::atomic<long> posted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t)
        posters.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (long i = 0; i < perPoster; ++i) {
                while (posted.load(std::memory_order_relaxed) - g_delivered.load(std::memory_order_relaxed) >
                       kOutstanding)
                    std::this_thread::yield();
                while (!post((int)((t * 5 + i) % kObjects), i))
                    std::this_thread::yield();
                posted.fetch_add(1, std::memory_order_relaxed);
            }
        });
    double t0 = qbench::NowSec();
    go = true;
    for (auto& p : posters)
        p.join();
    while (g_delivered.load() < kPosters * perPoster)
        std::this_thread::yield();
    return (double)(kPosters * perPoster) / (qbench::NowSec() - t0);
}

double LoopRate(long perPoster)
{
    std::vector<std::unique_ptr<Counter>> objs;
    for (int i = 0; i < kObjects; ++i)
        objs.push_back(std::make_unique<Counter>());
    std::vector<long> handles;
    for (auto& o : objs)
        handles.push_back(o->GetMsgHandle());
    return RunPosters(perPoster, [&](int obj, long i) { return CQMsg::PostMsg(handles[obj], 1000, i, 0) == 0; });
}

// The reference: what a plain work queue does with the same messages.
class PlainQueue {
public:
    struct Job {
        Counter* obj;
        unsigned msg;
        long w, l;
    };
    PlainQueue()
    {
        for (int i = 0; i < kWorkers; ++i)
            m_workers.emplace_back([this] { Work(); });
    }
    ~PlainQueue()
    {
        {
            std::lock_guard<std::mutex> l(m_m);
            m_stop = true;
        }
        m_c.notify_all();
        for (auto& w : m_workers)
            w.join();
    }
    bool Post(const Job& j)
    {
        {
            std::lock_guard<std::mutex> l(m_m);
            m_q.push_back(j);
        }
        m_c.notify_one();
        return true;
    }

private:
    void Work()
    {
        for (;;) {
            Job j;
            {
                std::unique_lock<std::mutex> l(m_m);
                m_c.wait(l, [this] { return m_stop || !m_q.empty(); });
                if (m_q.empty())
                    return;
                j = m_q.front();
                m_q.pop_front();
            }
            j.obj->OnMessage(j.msg, j.w, j.l);
        }
    }
    std::mutex m_m;
    std::condition_variable m_c;
    std::deque<Job> m_q;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

double PlainRate(long perPoster)
{
    // The counters are message-loop objects too, so the loop runs (idle)
    // while the reference is measured, as it would in the engine.
    std::vector<std::unique_ptr<Counter>> objs;
    for (int i = 0; i < kObjects; ++i)
        objs.push_back(std::make_unique<Counter>());
    PlainQueue q;
    return RunPosters(perPoster, [&](int obj, long i) { return q.Post({objs[obj].get(), 1000, i, 0}); });
}

void SendRoundTrip()
{
    Counter c;
    std::vector<double> us;
    for (int i = 0; i < 2000; ++i) {
        double t0 = qbench::NowSec();
        CQMsg::SendMsg(c.GetMsgHandle(), 1000, 1, 0);
        us.push_back((qbench::NowSec() - t0) * 1e6);
    }
    printf("\nSendMsg from an outside thread, post to handled and back (2000 calls)\n");
    printf("  round trip                min %8.1f  median %8.1f  p99 %8.1f us\n", qbench::Min(us), qbench::Median(us),
           qbench::Quantile(us, 0.99));
}

class TimerProbe : public CQMsg {
public:
    ~TimerProbe() override { UnRegMsgMap(); }
    void OnTimer(unsigned) override
    {
        std::lock_guard<std::mutex> l(m_m);
        if (m_fired >= 21)
            return; // a firing queued before the kill
        uint64_t now = GetTimeUS();
        if (m_last)
            m_gaps.push_back(now - m_last);
        m_last = now;
        ++m_fired;
    }
    int Fired()
    {
        std::lock_guard<std::mutex> l(m_m);
        return m_fired;
    }
    std::mutex m_m;
    int m_fired = 0;
    uint64_t m_last = 0;
    std::vector<uint64_t> m_gaps;
};

void TimerLateness()
{
    const unsigned periodMs = 50;
    std::vector<double> late;
    for (int round = 0; round < 3; ++round) {
        TimerProbe probe;
        probe.SetTimer(1, periodMs);
        while (probe.Fired() < 21)
            QaxSleep(1);
        probe.KillTimer(1);
        std::lock_guard<std::mutex> l(probe.m_m);
        for (uint64_t g : probe.m_gaps)
            late.push_back(g > periodMs * 1000ull ? (double)(g - periodMs * 1000ull) : 0.0);
    }
    printf("\nTimer lateness: gap between firings of a 50-ms timer less 50 ms (%zu gaps; firings may come up\n"
           "to 31 ms late by design)\n", late.size());
    printf("  lateness                  median %8.0f  p90 %8.0f  max %8.0f us\n", qbench::Median(late),
           qbench::Quantile(late, 0.9), qbench::Max(late));
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    long perPoster = 250000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!strcmp(argv[i], "--runs"))
            runs = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--messages"))
            perPoster = std::max(1000L, atol(argv[++i]));
    }
    printf("Message loop throughput: %d posting threads -> %d objects, %d workers, %ld messages a run,\n"
           "end to end (first post to last handler); the plain mutex + condition-variable queue with %d\n"
           "worker threads carries the same messages in turn with it (the machine may be shared: read medians)\n",
           kPosters, kObjects, kWorkers, kPosters * perPoster, kWorkers);
    LoopRate(perPoster / 10); // warm-up
    PlainRate(perPoster / 10);
    std::vector<double> loop, plain, ratio;
    for (int r = 0; r < runs; ++r) {
        double a = LoopRate(perPoster);
        double b = PlainRate(perPoster);
        loop.push_back(a);
        plain.push_back(b);
        ratio.push_back(a / b);
    }
    printf("  message loop              min %10.0f  median %10.0f  max %10.0f msg/s   goal >= %.0f\n",
           qbench::Min(loop), qbench::Median(loop), qbench::Max(loop), kGoalRate);
    printf("  plain mutex+condvar queue min %10.0f  median %10.0f  max %10.0f msg/s\n", qbench::Min(plain),
           qbench::Median(plain), qbench::Max(plain));
    printf("  loop / plain, run by run  min %10.2fx median %10.2fx                 goal >= %.1fx\n",
           qbench::Min(ratio), qbench::Median(ratio), kGoalRatio);
    SendRoundTrip();
    TimerLateness();
    return 0;
}
