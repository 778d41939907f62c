// Locks, events, threads, the clock and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "QaxTools.h"

namespace {

uint64_t ElapsedMs(uint64_t startUs)
{
    return (GetTimeUS() - startUs) / 1000;
}

// Runs fn with standard output sent to a file and returns what it printed.
template <class F>
std::string CaptureStdout(F fn)
{
    fflush(stdout);
    char path[] = "/tmp/qiro_stdout_XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(path);
    return ss.str();
}

} // namespace

TEST(SimpleMutex, IsRecursiveAndUnlockWithoutLockIsHarmless)
{
    SimpleMutex never;
    EXPECT_EQ(never.Unlock(), 0);

    SimpleMutex m;
    ASSERT_EQ(m.Lock(), 0);
    ASSERT_EQ(m.Lock(), 0); // the holder may lock again
    std::atomic<bool> got{false};
    std::thread t([&] {
        m.Lock();
        got = true;
        m.Unlock();
    });
    m.Unlock();
    QaxSleep(50);
    EXPECT_FALSE(got.load()); // still held once
    m.Unlock();
    t.join();
    EXPECT_TRUE(got.load());
}

TEST(SimpleMutex, RacingFirstLocksCreateOneMutex)
{
    SimpleMutex m;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 2000; ++j) {
                m.Lock();
                ++counter;
                m.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 16000);
}

class EventTest : public ::testing::Test {
protected:
    void SetUp() override { ev.InitEvent(); }
    void TearDown() override { ev.CloseEvent(); }
    SignaledEvent ev;
};

TEST_F(EventTest, ZeroWaitReturnsAtOnceAndClearsTheFlag)
{
    uint64_t t0 = GetTimeUS();
    ev.WaitOnEvent(0);
    ev.SetEvent();
    ev.WaitOnEvent(0);
    EXPECT_LT(ElapsedMs(t0), 2000u);
    // The signal was consumed: a timed wait now runs its full time.
    t0 = GetTimeUS();
    ev.WaitOnEvent(100);
    EXPECT_GE(ElapsedMs(t0), 95u);
}

TEST_F(EventTest, TimedWaitWithoutSignalRunsItsTime)
{
    uint64_t t0 = GetTimeUS();
    ev.WaitOnEvent(100);
    EXPECT_GE(ElapsedMs(t0), 95u);
}

TEST_F(EventTest, SignalMidWaitEndsTheWait)
{
    uint64_t t0 = GetTimeUS();
    std::thread t([&] {
        QaxSleep(45);
        ev.SetEvent();
    });
    ev.WaitOnEvent(10000);
    uint64_t ms = ElapsedMs(t0);
    t.join();
    EXPECT_GE(ms, 40u);
    EXPECT_LT(ms, 5000u); // far below the 10 s limit, even on a loaded machine
}

TEST_F(EventTest, TwoSignalsCountAsOne)
{
    ev.SetEvent();
    ev.SetEvent();
    ev.WaitOnEvent(1000);
    uint64_t t0 = GetTimeUS();
    ev.WaitOnEvent(100);
    EXPECT_GE(ElapsedMs(t0), 95u);
}

TEST_F(EventTest, BroadcastWakesEveryWaiter)
{
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            ev.WaitOnEvent(20000);
            ++woken;
        });
    QaxSleep(100);
    // Each wait clears the flag, so keep signalling until all have returned.
    uint64_t t0 = GetTimeUS();
    while (woken.load() < 3 && ElapsedMs(t0) < 15000) {
        ev.SetEvent();
        QaxSleep(5);
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_LT(ElapsedMs(t0), 15000u);
}

TEST(QaxThread, RunsTheFunctionDetached)
{
    static std::atomic<int> ran{0};
    static std::atomic<pthread_t> id{};
    auto fn = [](void* arg) -> void* {
        ran = *static_cast<int*>(arg);
        id = QaxNet::QaxThread::QaxGetCurrentThreadId();
        return nullptr;
    };
    static int value = 7;
    ASSERT_EQ(QaxNet::QaxThread::Create(fn, &value, 0, 64 * 1024), 0);
    uint64_t t0 = GetTimeUS();
    while (ran.load() == 0 && ElapsedMs(t0) < 10000)
        QaxSleep(1);
    EXPECT_EQ(ran.load(), 7);
    EXPECT_FALSE(pthread_equal(id.load(), QaxNet::QaxThread::QaxGetCurrentThreadId()));
}

// The stack a thread gets follows what its caller asked for: the engine's
// threads ask for 64 KiB to 1 MiB, far below the platform's default, which
// a thread started at every connection would otherwise map and unmap.
TEST(QaxThread, StackSizeIsTheOneAskedFor)
{
    struct stSeen {
        std::atomic<size_t> bytes{0};
        std::atomic<bool> done{false};
    };
    auto fn = [](void* arg) -> void* {
        stSeen* seen = static_cast<stSeen*>(arg);
        pthread_attr_t attr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &size);
            pthread_attr_destroy(&attr);
        }
        seen->bytes = size;
        seen->done = true;
        return nullptr;
    };
    pthread_attr_t def;
    size_t defaultStack = 0;
    ASSERT_EQ(0, pthread_attr_init(&def));
    pthread_attr_getstacksize(&def, &defaultStack);
    pthread_attr_destroy(&def);

    struct {
        int asked;
        size_t atLeast; // before the sanitizer builds' factor
    } cases[] = {
        {64 * 1024, 64 * 1024},     // pool workers
        {128 * 1024, 128 * 1024},   // timer thread
        {256 * 1024, 256 * 1024},   // peer receive threads
        {1024 * 1024, 1024 * 1024}, // peer send threads, local server connections
        {1000, 64 * 1024},          // too small to be safe: the floor
        {0, 0},                     // nothing asked: the platform's default
    };
    for (const auto& c : cases) {
        size_t expect = QaxNet::QaxThread::StackBytes(c.asked);
        if (c.asked > 0) {
            EXPECT_GE(expect, c.atLeast) << c.asked;
            EXPECT_LE(expect, 4 * c.atLeast + 4096) << c.asked;
        } else {
            EXPECT_EQ(0u, expect);
        }
        stSeen* seen = new stSeen(); // the detached thread may outlive a failed wait
        ASSERT_EQ(0, QaxNet::QaxThread::Create(fn, seen, 0, c.asked)) << c.asked;
        uint64_t t0 = GetTimeUS();
        while (!seen->done.load() && ElapsedMs(t0) < 10000)
            QaxSleep(1);
        ASSERT_TRUE(seen->done.load()) << c.asked;
        size_t want = expect ? expect : defaultStack;
        // The platform may round up by a page or a guard area, never down;
        // a thread sanitizer runtime raises small stacks to a minimum of its
        // own (under 1 MiB).
        EXPECT_GE(seen->bytes.load(), want) << c.asked;
        EXPECT_LE(seen->bytes.load(), std::max(want + 64 * 1024, (size_t)1 << 20)) << c.asked;
        if (c.asked > 0)
            EXPECT_LT(seen->bytes.load(), defaultStack) << c.asked;
        delete seen;
    }
}

TEST(Clock, FirstCallIsZeroAndTimeMovesForward)
{
    EXPECT_EQ(GetTimeUS(), 0u);
    QaxSleep(20);
    uint64_t us = GetTimeUS();
    uint64_t ms = GetTimeMS();
    EXPECT_GE(us, 19000u);
    EXPECT_GE(ms, us / 1000);
}

TEST(Clock, RacingFirstCallsShareOneOrigin)
{
    std::atomic<bool> go{false};
    std::vector<uint64_t> first(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            first[i] = GetTimeUS();
        });
    go = true;
    for (auto& t : threads)
        t.join();
    // With one origin, every first reading is small and later readings are
    // never below them.
    uint64_t later = GetTimeUS();
    for (uint64_t v : first) {
        EXPECT_LT(v, 5000000u);
        EXPECT_LE(v, later);
    }
}

TEST(QaxSleep, SleepsAtLeastTheTimeAcrossWholeSeconds)
{
    for (unsigned ms : {0u, 30u, 1000u, 1300u}) {
        uint64_t t0 = GetTimeUS();
        QaxSleep(ms);
        EXPECT_GE(ElapsedMs(t0) + 1, ms) << ms;
    }
}

TEST(Log, LinesCarryTheTimePrefix)
{
    std::string out = CaptureStdout([] { LogPrint("hello %d\n", 42); });
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(^\d\d:\d\d:\d\d:\d{3}# hello 42\n$)"))) << out;

    char prefix[32];
    QaxLogPrefix(prefix, 25 * 3600 + 2 * 60 + 3, 45999);
    EXPECT_STREQ(prefix, "01:02:03:045# ");
    QaxLogPrefix(prefix, 0, 0);
    EXPECT_STREQ(prefix, "00:00:00:000# ");
}

TEST(Log, TextIsCutAt999Characters)
{
    std::string big(1500, 'x');
    std::string out = CaptureStdout([&] { LogPrint("%s", big.c_str()); });
    ASSERT_GE(out.size(), 14u);
    EXPECT_EQ(out.size() - 14, 999u); // prefix "hh:mm:ss:mmm# " is 14 characters
    out = CaptureStdout([&] { qPrint("%s", big.c_str()); });
    EXPECT_EQ(out, std::string(999, 'x'));
    out = CaptureStdout([] { DispInfo(1, 2, "nothing %d", 3); });
    EXPECT_EQ(out, "");
}

TEST(CCpu, InitSucceeds)
{
    CCpu cpu;
    EXPECT_EQ(cpu.Init(), 0);
    EXPECT_EQ(cpu.Init(), 0);
}
