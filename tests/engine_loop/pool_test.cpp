/*
 * Exercises a ThreadPool's starting size, resizing, queueing, shutdown and concurrent submission.
 * Jobs are plain function pointers with a void* argument, usually a counter, a log entry or a
 * Blocker whose gate parks workers so the queue can be inspected while nothing drains it. Call
 * returns 1 when a job is taken and 0 once the pool is ending. Jobs run on other threads, so
 * results are polled with WaitUntil unless a completed shutdown already settles them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "QaxThreadPool.h"
#include "TestWait.h"

using QaxNet::ThreadPool;
using qtest::Gate;
using qtest::WaitUntil;

namespace {

// Jobs hold a raw pointer to this, so it must outlive them. The increment of finished is a job's
// last access to it.
struct Blocker {
    Gate gate;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

void BlockJob(void* arg)
{
    Blocker* b = static_cast<Blocker*>(arg);
    b->started++;
    b->gate.Wait();
    b->finished++;
}

void CountJob(void* arg)
{
    (*static_cast<std::atomic<int>*>(arg))++;
}

struct OrderLog {
    std::mutex m;
    std::vector<int> order;
};

struct OrderItem {
    OrderLog* log;
    int n;
};

void OrderJob(void* arg)
{
    OrderItem* it = static_cast<OrderItem*>(arg);
    std::lock_guard<std::mutex> l(it->log->m);
    it->log->order.push_back(it->n);
}

// Leaves no trace, so it can probe whether the pool still accepts jobs without disturbing the
// order log.
void NopJob(void*) {}

// Occupies every worker of the pool with a job that waits at the gate.
void OccupyAll(ThreadPool& pool, Blocker& b, int workers)
{
    for (int i = 0; i < workers; ++i)
        ASSERT_EQ(pool.Call(&BlockJob, &b), 1);
    // An accepted job may still be queued. Waiting for started means later queue counts include
    // only what the test adds.
    ASSERT_TRUE(WaitUntil([&] { return b.started.load() == workers; }));
}

} // namespace

TEST(ThreadPool, CountZeroStartsFourWorkersAndNegativeAdjustChangesNothing)
{
    ThreadPool pool(0, 65536);
    EXPECT_EQ(pool.GetLiveCount(), 4);
    EXPECT_EQ(pool.AdjustSize(-1, 0), 4);
    EXPECT_EQ(pool.AdjustSize(4, 0), 4);
    EXPECT_EQ(pool.GetLiveCount(), 4);
}

TEST(ThreadPool, RunsJobsAndResizes)
{
    ThreadPool pool(3, 0);
    EXPECT_EQ(pool.GetLiveCount(), 3);
    std::atomic<int> n{0};
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(pool.Call(&CountJob, &n), 1);
    EXPECT_TRUE(WaitUntil([&] { return n.load() == 500; }));

    // The argument is a target size, not a change: from three workers, deltas of 1 and 5 would
    // give 4 and 9.
    EXPECT_EQ(pool.AdjustSize(1, 0), 1);
    EXPECT_EQ(pool.AdjustSize(5, 0), 5);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(pool.Call(&CountJob, &n), 1);
    EXPECT_TRUE(WaitUntil([&] { return n.load() == 600; }));
    // The counter reaches 600 inside the last job, before its worker has returned to the pool, so
    // idleness needs its own wait.
    EXPECT_TRUE(WaitUntil([&] { return pool.IsIdle(); }));
}

TEST(ThreadPool, JobsQueuedBehindBusyWorkersRunWhenTheyComeFree)
{
    ThreadPool pool(4, 0);
    Blocker b;
    OccupyAll(pool, b, 4);
    std::atomic<int> n{0};
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(pool.Call(&CountJob, &n), 1);
    EXPECT_EQ(pool.GetQueuedCount(), 10u);
    EXPECT_EQ(pool.GetBusyCount(), 4);
    EXPECT_EQ(n.load(), 0);
    b.gate.Open();
    EXPECT_TRUE(WaitUntil([&] { return n.load() == 10; }));
    // b is declared after the pool and destroyed before it, so all four jobs must be done with it
    // first.
    EXPECT_TRUE(WaitUntil([&] { return b.finished.load() == 4; }));
}

TEST(ThreadPool, CallAfterEndAndWaitIsRefusedAndNeverRuns)
{
    ThreadPool pool(2, 0);
    EXPECT_EQ(pool.EndAndWait(3000), 1);
    EXPECT_EQ(pool.GetLiveCount(), 0);
    std::atomic<int> n{0};
    EXPECT_EQ(pool.Call(&CountJob, &n), 0);
    EXPECT_EQ(pool.GetQueuedCount(), 0u);
    pool.Destroy(); // already ending: nothing to do
    EXPECT_EQ(n.load(), 0);
}

TEST(ThreadPool, LastWorkerRunsWhatIsStillQueuedInOrder)
{
    ThreadPool pool(4, 0);
    Blocker b;
    OccupyAll(pool, b, 4);
    OrderLog log;
    // Sized up front because jobs keep pointers to the elements, which a reallocation would
    // invalidate.
    std::vector<OrderItem> items(20);
    for (int i = 0; i < 20; ++i) {
        items[i] = {&log, i};
        ASSERT_EQ(pool.Call(&OrderJob, &items[i]), 1);
    }
    // EndAndWait blocks while the workers are parked, so it runs on its own thread and leaves this
    // one to open the gate.
    std::thread ender([&] { EXPECT_EQ(pool.EndAndWait(3000), 1); });
    // Once a probe is refused the pool is ending; only then free the workers,
    // so none of them goes back for more jobs.
    ASSERT_TRUE(WaitUntil([&] { return pool.Call(&NopJob, nullptr) == 0; }));
    b.gate.Open();
    ender.join();
    EXPECT_EQ(pool.GetLiveCount(), 0);
    EXPECT_EQ(pool.GetQueuedCount(), 0u);
    std::vector<int> want;
    for (int i = 0; i < 20; ++i)
        want.push_back(i);
    // Read without the mutex, since no worker is left to write.
    EXPECT_EQ(log.order, want);
    pool.Destroy();
    EXPECT_EQ(pool.GetQueuedCount(), 0u);
}

TEST(ThreadPool, DestroyStopsWorkersAfterRunningQueuedJobs)
{
    // Declared outside the block so it outlives the pool and can be checked after the pool's
    // destructor.
    std::atomic<int> n{0};
    {
        ThreadPool pool(4, 0);
        Blocker b;
        OccupyAll(pool, b, 4);
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(pool.Call(&CountJob, &n), 1);
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            b.gate.Open();
        });
        pool.Destroy();
        opener.join();
        EXPECT_EQ(pool.GetLiveCount(), 0);
        EXPECT_EQ(pool.Call(&CountJob, &n), 0);
    }
    EXPECT_EQ(n.load(), 50);
}

TEST(ThreadPool, ManyCallersAtOnce)
{
    ThreadPool pool(4, 0);
    std::atomic<int> n{0};
    std::vector<std::thread> callers;
    // Four callers each get 2000 jobs accepted, retrying when refused, so a lost or doubled job
    // would change the total of 8000.
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                while (pool.Call(&CountJob, &n) != 1) {
                }
        });
    for (auto& t : callers)
        t.join();
    EXPECT_TRUE(WaitUntil([&] { return n.load() == 8000; }));
}
