// The main run loop on virtual time: the order of posts and timers, cancel
// by target, repeating timers, perform-on-main, and posts from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

using fnd::RunLoop;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override { m_clock = &fnd::useVirtualClock(); }
    fnd::VirtualClock* m_clock = nullptr;
    RunLoop& m_loop = RunLoop::main();
    std::vector<std::string> m_seen;
};

} // namespace

TEST_F(RunLoopTest, PostsAndTimersRunInTheirDueOrder)
{
    struct Item {
        double delay; // < 0: a plain post
        const char* name;
    };
    // Posts run in the order made; timers by due time; equal times in the
    // order they were scheduled; a post made by a call runs after the calls
    // already due at that moment.
    const Item items[] = {{2.0, "t2"}, {-1, "p1"}, {0.5, "t0.5"}, {-1, "p2"}, {2.0, "t2b"}, {0, "t0"}, {1.0, "t1"}};
    for (const Item& it : items) {
        std::string name = it.name;
        auto fn = [this, name] {
            m_seen.push_back(name);
            if (name == "t0.5")
                m_loop.post([this] { m_seen.push_back("posted-by-t0.5"); });
        };
        if (it.delay < 0)
            m_loop.post(fn);
        else
            m_loop.postAfter(it.delay, fn);
    }
    double start = m_clock->monotonic();
    m_loop.runFor(1.5);
    EXPECT_EQ(m_seen, (std::vector<std::string>{"p1", "p2", "t0", "t0.5", "posted-by-t0.5", "t1"}));
    EXPECT_DOUBLE_EQ(m_clock->monotonic() - start, 1.5);
    m_loop.runFor(1.0);
    EXPECT_EQ(m_seen.size(), 8u);
    EXPECT_EQ(m_seen[6], "t2");
    EXPECT_EQ(m_seen[7], "t2b");
    EXPECT_EQ(m_loop.pendingCount(), 0u);
}

TEST_F(RunLoopTest, CancelByTargetDropsOnlyThatTargetsCalls)
{
    int a = 0, b = 0;
    const void* targetA = &a;
    const void* targetB = &b;
    m_loop.post([&] { ++a; }, targetA);
    m_loop.postAfter(1, [&] { ++a; }, targetA);
    m_loop.scheduleRepeating(0.5, [&] { ++a; }, targetA);
    m_loop.postAfter(1, [&] { ++b; }, targetB);
    fnd::Timer untargeted = m_loop.postAfter(1, [&] { ++b; });
    EXPECT_EQ(m_loop.cancelTarget(targetA), 3);
    EXPECT_EQ(m_loop.cancelTarget(targetA), 0);
    EXPECT_EQ(m_loop.cancelTarget(nullptr), 0);
    m_loop.runFor(5);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(untargeted.isValid());
}

namespace {

// Cancels its own calls when it goes, as a controller does.
struct CancelsOnDestruction {
    fnd::RunLoop* loop;
    int* gone;
    ~CancelsOnDestruction()
    {
        loop->cancelTarget(this);
        loop->postAfter(1, [] {}, this);
        loop->cancelTarget(this);
        ++*gone;
    }
};

} // namespace

TEST_F(RunLoopTest, ACancelledCallMayHoldWhatCancelsItsOwnCalls)
{
    // A dropped call's captures go after the loop's lock is released: their
    // destructors may use the loop (cancel, post) without a deadlock.
    int gone = 0;
    int holder = 0;
    for (int round = 0; round < 2; ++round) {
        auto held = std::make_shared<CancelsOnDestruction>(&m_loop, &gone);
        fnd::Timer t = m_loop.postAfter(5, [held] {}, &holder);
        held.reset();
        if (round == 0) {
            EXPECT_EQ(m_loop.cancelTarget(&holder), 1);
        } else {
            EXPECT_TRUE(m_loop.cancel(t));
        }
        EXPECT_EQ(gone, round + 1);
    }
    EXPECT_EQ(m_loop.pendingCount(), 0u);
}

TEST_F(RunLoopTest, RepeatingTimerTicksUntilCancelledFromItsOwnCall)
{
    std::vector<double> at;
    double start = m_clock->monotonic();
    fnd::Timer t;
    t = m_loop.scheduleRepeating(1.0, [&] {
        at.push_back(m_clock->monotonic() - start);
        if (at.size() == 10)
            t.invalidate();
    });
    EXPECT_TRUE(t.isValid());
    m_loop.runFor(30);
    ASSERT_EQ(at.size(), 10u);
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_DOUBLE_EQ(at[i], (double)(i + 1));
    EXPECT_FALSE(t.isValid());
}

TEST_F(RunLoopTest, LateRepeatingTimerSkipsMissedTicks)
{
    int ticks = 0;
    double start = m_clock->monotonic();
    double last = 0;
    m_loop.scheduleRepeating(1.0, [&] {
        ++ticks;
        last = m_clock->monotonic() - start;
    });
    // Time passes while the loop does not run (the application was busy).
    m_clock->advance(3.5);
    m_loop.runFor(0);
    EXPECT_EQ(ticks, 1);
    m_loop.runFor(0.6); // to 4.1: the next tick is due at 4, not 2 or 3
    EXPECT_EQ(ticks, 2);
    EXPECT_DOUBLE_EQ(last, 4.0);
}

TEST_F(RunLoopTest, OneShotTimerCancelledBeforeItsTimeNeverRuns)
{
    int ran = 0;
    fnd::Timer t = m_loop.postAfter(2, [&] { ++ran; });
    m_loop.runFor(1);
    EXPECT_TRUE(m_loop.cancel(t));
    EXPECT_FALSE(m_loop.cancel(t));
    m_loop.runFor(5);
    EXPECT_EQ(ran, 0);
    fnd::Timer fired = m_loop.postAfter(1, [&] { ++ran; });
    m_loop.runFor(1);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(fired.isValid());
}

TEST_F(RunLoopTest, PerformOnMainRunsInlineOnMainAndWaitsElsewhere)
{
    ASSERT_TRUE(m_loop.isMainThread());
    bool inline_ = false;
    m_loop.performOnMain([&] { inline_ = true; }, true);
    EXPECT_TRUE(inline_) << "on the main thread the call runs at once, even with wait";

    std::atomic<bool> ranOnMain{false}, returned{false};
    // The thread is outside work: virtual time waits for it.
    std::thread other([&, hold = m_loop.holdExternalWork()] {
        EXPECT_FALSE(m_loop.isMainThread());
        m_loop.performOnMain([&] { ranOnMain = m_loop.isMainThread(); }, true);
        // With wait, the call has run by the time performOnMain returns.
        EXPECT_TRUE(ranOnMain.load());
        returned = true;
    });
    EXPECT_TRUE(m_loop.runUntil([&] { return returned.load(); }, 30));
    other.join();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(RunLoopTest, PostsFromOtherThreadsRunOnMainInTheirOrder)
{
    std::vector<int> got;
    std::thread other([&, hold = m_loop.holdExternalWork()] {
        for (int i = 0; i < 100; ++i)
            m_loop.post([&, i] {
                EXPECT_TRUE(m_loop.isMainThread());
                got.push_back(i);
            });
    });
    EXPECT_TRUE(m_loop.runUntil([&] { return got.size() == 100; }, 30));
    other.join();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[i], i);
}

TEST_F(RunLoopTest, RunUntilMovesVirtualTimeToTheTimerItWaitsFor)
{
    bool fired = false;
    double start = m_clock->monotonic();
    m_loop.postAfter(40, [&] { fired = true; });
    EXPECT_TRUE(m_loop.runUntil([&] { return fired; }, 60));
    EXPECT_DOUBLE_EQ(m_clock->monotonic() - start, 40);

    bool never = false;
    m_loop.postAfter(100, [&] { never = true; });
    EXPECT_FALSE(m_loop.runUntil([&] { return never; }, 10));
    EXPECT_DOUBLE_EQ(m_clock->monotonic() - start, 50);
}

TEST_F(RunLoopTest, VirtualTimeStandsStillWhileOutsideWorkIsPending)
{
    // A timer is due in one second, but a background job holds time still:
    // its post comes first, though it takes real time to arrive.
    std::vector<std::string> order;
    double start = m_clock->monotonic();
    m_loop.postAfter(1, [&] { order.push_back("timer"); });
    std::atomic<bool> go{false};
    std::thread job([&, hold = m_loop.holdExternalWork()] {
        while (!go)
            std::this_thread::yield();
        m_loop.post([&] { order.push_back("job"); });
    });
    m_loop.post([&] { go = true; });
    EXPECT_TRUE(m_loop.runUntil([&] { return order.size() == 2; }, 60));
    job.join();
    EXPECT_EQ(order, (std::vector<std::string>{"job", "timer"}));
    EXPECT_DOUBLE_EQ(m_clock->monotonic() - start, 1);
    EXPECT_EQ(m_loop.externalWorkCount(), 0u);
}

TEST(RunLoopDeathTest, DrivingTheMainLoopFromAnotherThreadFailsLoudly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread t([] { RunLoop::main().runFor(0); });
            t.join();
        },
        "not the main thread");
}
