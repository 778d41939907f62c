// Message loop throughput (4 posting threads, 16 objects) and the lateness
// of timer firings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "CQMsg.h"
#include "QaxThread.h"

using QaxNet::CQMsg;

namespace {

std::atomic<long> g_delivered{0};

class Counter : public CQMsg {
public:
    ~Counter() override { UnRegMsgMap(); }
    void OnMessage(unsigned, long, long) override { g_delivered.fetch_add(1, std::memory_order_relaxed); }
};

void BM_PostFrom4ThreadsTo16Objects(benchmark::State& state)
{
    const long perThread = state.range(0);
    std::vector<std::unique_ptr<Counter>> objs;
    for (int i = 0; i < 16; ++i)
        objs.push_back(std::make_unique<Counter>());
    long total = 0;
    for (auto _ : state) {
        g_delivered = 0;
        std::atomic<long> posted{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t)
            posters.emplace_back([&, t] {
                for (long i = 0; i < perThread; ++i) {
                    // Stay clear of the backlog mark, where posts are dropped.
                    while (posted.load() - g_delivered.load() > 2000)
                        std::this_thread::yield();
                    while (objs[(t * 5 + i) % 16]->PostMsg(1000, i, t) != 0)
                        std::this_thread::yield();
                    posted++;
                }
            });
        for (auto& p : posters)
            p.join();
        while (g_delivered.load() < 4 * perThread)
            std::this_thread::yield();
        total += 4 * perThread;
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_PostFrom4ThreadsTo16Objects)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

class TimerProbe : public CQMsg {
public:
    ~TimerProbe() override { UnRegMsgMap(); }
    void OnTimer(unsigned) override
    {
        if (m_fired.load() >= 21)
            return; // a firing queued before the kill
        uint64_t now = GetTimeUS();
        if (m_last)
            m_gaps.push_back(now - m_last);
        m_last = now;
        m_fired++;
    }
    std::atomic<int> m_fired{0};
    uint64_t m_last = 0;
    std::vector<uint64_t> m_gaps;
};

void BM_TimerLateness(benchmark::State& state)
{
    const unsigned periodMs = 50;
    std::vector<uint64_t> late;
    for (auto _ : state) {
        TimerProbe probe;
        probe.SetTimer(1, periodMs);
        while (probe.m_fired.load() < 21)
            QaxSleep(1);
        probe.KillTimer(1);
        for (uint64_t g : probe.m_gaps)
            late.push_back(g > periodMs * 1000ull ? g - periodMs * 1000ull : 0);
    }
    std::sort(late.begin(), late.end());
    double sum = 0;
    for (uint64_t v : late)
        sum += (double)v;
    state.counters["late_us_mean"] = late.empty() ? 0 : sum / (double)late.size();
    state.counters["late_us_p50"] = late.empty() ? 0 : (double)late[late.size() / 2];
    state.counters["late_us_max"] = late.empty() ? 0 : (double)late.back();
}
BENCHMARK(BM_TimerLateness)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
