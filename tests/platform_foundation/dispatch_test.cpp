// Serial queues run their work in order, one at a time; a synchronous wait
// that could only wait for itself stops the process with a message instead
// of hanging; the global queue runs work side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "TestWait.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"

using fnd::DispatchQueue;

TEST(DispatchQueue, SerialQueueRunsWorkInOrderOneAtATime)
{
    DispatchQueue q("store");
    std::vector<int> order;
    std::atomic<int> inside{0}, most{0};
    for (int i = 0; i < 200; ++i)
        q.async([&, i] {
            int n = ++inside;
            most = std::max(most.load(), n);
            EXPECT_TRUE(q.isCurrent());
            order.push_back(i);
            --inside;
        });
    int seen = -1;
    q.sync([&] { seen = (int)order.size(); });
    EXPECT_EQ(seen, 200) << "sync runs after the work queued before it";
    EXPECT_EQ(most.load(), 1);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(q.isCurrent());
}

TEST(DispatchQueue, DestroyingAQueueRunsTheWorkAlreadyQueued)
{
    std::atomic<int> ran{0};
    {
        DispatchQueue q("short-lived");
        for (int i = 0; i < 50; ++i)
            q.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(DispatchQueue, NestedSyncOnDifferentQueuesRuns)
{
    DispatchQueue a("a"), b("b");
    int depth = 0;
    a.sync([&] {
        b.sync([&] {
            // Waiting on a queue that is not waiting for us is fine.
            depth = 2;
        });
    });
    EXPECT_EQ(depth, 2);
}

TEST(DispatchQueue, GlobalQueueRunsWorkSideBySide)
{
    // Two pieces of work that each wait for the other can only both finish
    // when they run at the same time.
    std::atomic<bool> first{false}, second{false};
    std::atomic<int> done{0};
    auto wait = [](std::atomic<bool>& flag) { return qtest::WaitUntil([&] { return flag.load(); }, 30000); };
    DispatchQueue::global().async([&] {
        first = true;
        if (wait(second))
            ++done;
    });
    DispatchQueue::global().async([&] {
        second = true;
        if (wait(first))
            ++done;
    });
    qtest::WaitUntil([&] { return done.load() == 2; }, 60000);
    EXPECT_EQ(done.load(), 2);
    int inlineRan = 0;
    DispatchQueue::global().sync([&] { ++inlineRan; });
    EXPECT_EQ(inlineRan, 1);
}

TEST(DispatchQueueDeathTest, WaitsThatCouldNeverEndFailLoudly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*run)();
    };
    const Case cases[] = {
        {"sync on its own queue",
         [] {
             DispatchQueue q("db");
             q.sync([&] { q.sync([] {}); });
         }},
        {"sync back onto a queue through another",
         [] {
             DispatchQueue a("a"), b("b");
             a.sync([&] { b.sync([&] { a.sync([] {}); }); });
         }},
        {"sync from async work of the same queue",
         [] {
             DispatchQueue q("db");
             std::atomic<bool> done{false};
             q.async([&] {
                 q.sync([] {});
                 done = true;
             });
             while (!done)
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }},
        {"the main thread waits for work that waits for the main thread",
         [] {
             DispatchQueue q("worker");
             q.sync([] { fnd::RunLoop::main().performOnMain([] {}, true); });
         }},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.run(), "would deadlock") << c.name;
}
