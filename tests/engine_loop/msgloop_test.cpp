#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "CQMsg.h"
#include "CQMsgDef.h"
#include "QaxThread.h"
#include "TestWait.h"

using QaxNet::CQMsg;
using QaxNet::MSG_DEF;
using qtest::Gate;
using qtest::WaitUntil;

namespace {

enum { MSG_GATE = 100, MSG_RECORD = 101, MSG_SEND_ON = 102, MSG_DELETE_SELF = 103, MSG_DELETE_SELF_THEN_GATE = 104 };

struct Record {
    unsigned msg;
    long w;
    long l;
};

// Counters live outside the objects so that they can be read after an
// object is gone.
struct Log {
    std::mutex m;
    std::vector<Record> msgs;
    std::vector<unsigned> timers;
    std::atomic<int> gated{0};
    std::atomic<int> count{0};

    void Add(unsigned msg, long w, long l)
    {
        std::lock_guard<std::mutex> g(m);
        msgs.push_back({msg, w, l});
        count++;
    }
    size_t Timers(unsigned id)
    {
        std::lock_guard<std::mutex> g(m);
        size_t n = 0;
        for (unsigned t : timers)
            n += t == id;
        return n;
    }
    std::vector<Record> Msgs()
    {
        std::lock_guard<std::mutex> g(m);
        return msgs;
    }
};

class TestObj : public CQMsg {
public:
    explicit TestObj(Log* log, Gate* gate = nullptr) : m_log(log), m_gate(gate) {}
    ~TestObj() override
    {
        // A failed test must not leave handlers waiting forever.
        if (m_gate && m_openGateOnDelete)
            m_gate->Open();
        UnRegMsgMap();
    }

    void OnMessage(unsigned msg, long w, long l) override
    {
        if (msg == MSG_GATE) {
            m_log->gated++;
            m_gate->Wait();
            m_touched = 1; // a member written after the wait
            return;
        }
        if (msg == MSG_SEND_ON) {
            // w: target handle. Records whether the target ran before the
            // send returned, on this very thread.
            m_sendThread = std::this_thread::get_id();
            int rc = CQMsg::SendMsg(w, MSG_RECORD, 7, 8);
            m_log->Add(MSG_SEND_ON, rc, 0);
            return;
        }
        if (msg == MSG_DELETE_SELF) {
            delete this;
            return;
        }
        if (msg == MSG_DELETE_SELF_THEN_GATE) {
            // The worker stays busy after its object, the last one, is gone.
            Log* log = m_log;
            Gate* gate = m_gate;
            m_openGateOnDelete = false;
            delete this;
            log->gated++;
            gate->Wait();
            return;
        }
        if (msg == MSG_RECORD)
            m_recordThread = std::this_thread::get_id();
        m_log->Add(msg, w, l);
    }

    void OnTimer(unsigned id) override
    {
        std::lock_guard<std::mutex> g(m_log->m);
        m_log->timers.push_back(id);
    }

    Log* m_log;
    Gate* m_gate;
    bool m_openGateOnDelete = true;
    std::atomic<int> m_touched{0};
    std::thread::id m_sendThread;
    std::thread::id m_recordThread;
};

MSG_DEF* Def()
{
    return CQMsg::m_pDef.load();
}

unsigned Queued(bool urgent)
{
    MSG_DEF* d = Def();
    return (unsigned)(urgent ? d->urgentQueue.Size() : d->normalQueue.Size());
}

// Nothing queued and no job in a worker's hands.
bool Idle()
{
    return Def()->IsIdle();
}

// Threads of the loop (workers, message and timer loops), known by name.
int ThreadCount()
{
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        char path[300], name[32] = {};
        snprintf(path, sizeof(path), "/proc/self/task/%s/comm", e->d_name);
        if (FILE* f = fopen(path, "r")) {
            if (fgets(name, sizeof(name), f) && strncmp(name, "qax", 3) == 0)
                ++n;
            fclose(f);
        }
    }
    closedir(d);
    return n;
}

// Puts n of the four workers into handlers that wait at the gate.
void Occupy(TestObj& obj, Log& log, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(obj.PostUgtMsg(MSG_GATE, 0, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.gated.load() == n; }));
}

} // namespace

TEST(MsgLoop, FirstObjectStartsTheSharedLoopWithFourWorkers)
{
    EXPECT_EQ(Def(), nullptr);
    EXPECT_EQ(CQMsg::PostMsg(1, MSG_RECORD, 0, 0), 1);
    EXPECT_EQ(CQMsg::PostUgtMsg(1, MSG_RECORD, 0, 0), 1);
    EXPECT_EQ(CQMsg::SendMsg(1, MSG_RECORD, 0, 0), 1);
    EXPECT_EQ(CQMsg::SetTimer(1, 1, 100), -11);
    EXPECT_EQ(CQMsg::KillTimer(1, 1), 0);

    Log log;
    TestObj a(&log), b(&log);
    ASSERT_NE(Def(), nullptr);
    EXPECT_EQ(CQMsg::iRefCount.load(), 2);
    EXPECT_EQ(Def()->pPool->GetLiveCount(), 4);
    EXPECT_NE(a.GetMsgHandle(), b.GetMsgHandle());
    EXPECT_NE(a.GetMsgHandle(), 0);

    EXPECT_EQ(a.PostMsg(MSG_RECORD, 1, 2), 0);
    EXPECT_EQ(CQMsg::PostUgtMsg(b.GetMsgHandle(), MSG_RECORD, 3, 4), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.count.load() == 2; }));
    CQMsg::StopMsgLoop(); // objects alive: does nothing
    EXPECT_EQ(a.PostMsg(MSG_RECORD, 5, 6), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.count.load() == 3; }));
}

TEST(MsgLoop, UrgentOvertakesQueuedNormalMessages)
{
    Log log;
    Gate gate;
    TestObj obj(&log, &gate);
    // Three workers wait at the gate, so the fourth runs the rest one by one
    // in the order the loop hands them out.
    Occupy(obj, log, 3);
    Def()->bHold.store(1);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(obj.PostMsg(MSG_RECORD, i, 0), 0);
    ASSERT_EQ(obj.PostUgtMsg(MSG_RECORD, 99, 0), 0);
    EXPECT_EQ(Queued(false), 10u);
    EXPECT_EQ(Queued(true), 1u);
    Def()->bHold.store(0);
    ASSERT_TRUE(WaitUntil([&] { return log.count.load() == 11; }));
    std::vector<Record> got = log.Msgs();
    EXPECT_EQ(got[0].w, 99);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(got[i + 1].w, i);
    gate.Open();
}

TEST(MsgLoop, FullNormalQueueRefusesPostsButTakesUrgent)
{
    Log log;
    TestObj obj(&log);
    Def()->bHold.store(1);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(obj.PostMsg(MSG_RECORD, i, 0), 0) << i;
    EXPECT_EQ(obj.PostMsg(MSG_RECORD, 3000, 0), 1);
    EXPECT_EQ(CQMsg::SendMsg(obj.GetMsgHandle(), MSG_RECORD, 3001, 0), 1); // refused, not blocked
    EXPECT_EQ(obj.PostUgtMsg(MSG_RECORD, -1, 0), 0);
    EXPECT_EQ(Queued(false), 3000u);
    Def()->bHold.store(0);
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    // Posted jobs handed out while the backlog was high are dropped; nothing
    // is delivered twice and the urgent one always arrives.
    std::vector<Record> got = log.Msgs();
    std::vector<int> seen(3002, 0);
    int urgent = 0;
    for (const Record& r : got) {
        if (r.w == -1) {
            ++urgent;
            continue;
        }
        ASSERT_GE(r.w, 0);
        ASSERT_LT(r.w, 3000);
        EXPECT_EQ(++seen[r.w], 1);
    }
    EXPECT_EQ(urgent, 1);
}

TEST(MsgLoop, PostedMessagesAreDroppedAtDeliveryWhileBacklogIsHigh)
{
    Log log;
    Gate gate;
    TestObj obj(&log, &gate);
    Occupy(obj, log, 4);
    // Queued with every worker busy: one posted message with 2799 behind it,
    // an urgent one and a sent one.
    ASSERT_EQ(obj.PostMsg(MSG_RECORD, 1, 0), 0);
    for (int i = 0; i < 2799; ++i)
        ASSERT_EQ(obj.PostMsg(MSG_RECORD, 1000 + i, 0), 0);
    ASSERT_EQ(obj.PostUgtMsg(MSG_RECORD, 2, 0), 0);
    auto sent = std::async(std::launch::async, [&] { return CQMsg::SendMsg(obj.GetMsgHandle(), MSG_RECORD, 3, 0); });
    ASSERT_TRUE(WaitUntil([&] { return Queued(false) == 2801 && Queued(true) == 1; }));

    // The first posted message is taken with 2800 waiting behind it: dropped.
    // The one after it leaves 2799, under the mark; urgent and sent messages
    // are never dropped.
    gate.Open();
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    std::vector<Record> got = log.Msgs();
    std::vector<long> ws;
    for (const Record& r : got)
        ws.push_back(r.w);
    EXPECT_EQ(std::count(ws.begin(), ws.end(), 1), 0) << "posted message delivered past the backlog";
    EXPECT_EQ(std::count(ws.begin(), ws.end(), 2), 1);
    EXPECT_EQ(std::count(ws.begin(), ws.end(), 3), 1);
    EXPECT_EQ(log.count.load(), 2 + 2799);
}

TEST(MsgLoop, SendMsgFromAHandlerRunsInlineOnTheSameThread)
{
    Log log;
    TestObj a(&log), b(&log);
    ASSERT_EQ(a.PostMsg(MSG_SEND_ON, b.GetMsgHandle(), 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.count.load() == 2; }));
    std::vector<Record> got = log.Msgs();
    // The target's record comes first: it ran before SendMsg returned.
    EXPECT_EQ(got[0].msg, (unsigned)MSG_RECORD);
    EXPECT_EQ(got[0].w, 7);
    EXPECT_EQ(got[1].msg, (unsigned)MSG_SEND_ON);
    EXPECT_EQ(got[1].w, 0);
    EXPECT_EQ(a.m_sendThread, b.m_recordThread);

    // From an outside thread it waits until the handler is done.
    EXPECT_EQ(CQMsg::SendMsg(b.GetMsgHandle(), MSG_RECORD, 9, 0), 0);
    EXPECT_EQ(log.count.load(), 3);
    EXPECT_NE(b.m_recordThread, std::this_thread::get_id());
}

TEST(MsgLoop, TimerFiresAtOnceRepeatsAndStopsWhenKilled)
{
    Log log;
    TestObj obj(&log);
    EXPECT_EQ(obj.SetTimer(7, 100), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Timers(7) >= 3; }));
    EXPECT_EQ(obj.KillTimer(7), 0);
    {
        std::lock_guard<std::mutex> l(Def()->timerLock);
        EXPECT_EQ(Def()->timers.Size(), 0u);
    }
    size_t after = log.Timers(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_LE(log.Timers(7), after + 1); // one already queued may still arrive
    EXPECT_EQ(log.count.load(), 0);      // firings never reach OnMessage
}

TEST(MsgLoop, FirstFiringIsDueAtOnceAndTheNextOnePeriodLater)
{
    Log log;
    TestObj obj(&log);
    // A period of over an hour: only a firing due at arming can come in time.
    EXPECT_EQ(obj.SetTimer(8, 4000000), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Timers(8) == 1; }));
    std::lock_guard<std::mutex> l(Def()->timerLock);
    ASSERT_EQ(Def()->timers.Size(), 1u);
    EXPECT_EQ(Def()->timers[0].nPeriod, 4000000000u);
    EXPECT_GT(Def()->timers[0].nDue, GetTimeUS() + 3000000000ull); // re-armed a period on
}

// The timer thread sleeps until its earliest timer is due; arming an earlier
// one must wake it, not wait behind the later one (here an hour away).
TEST(MsgLoop, TimerArmedWhileTheThreadSleepsForALaterOneFiresAtOnce)
{
    Log log;
    TestObj obj(&log);
    EXPECT_EQ(obj.SetTimer(8, 4000000), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Timers(8) == 1; }));
    // Re-armed an hour on; give the thread time to settle into that wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(obj.SetTimer(9, 4000000), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.Timers(9) == 1; }, 10000));
    EXPECT_EQ(log.Timers(8), 1u);
}

TEST(MsgLoop, TimerRefusalsAndDuplicates)
{
    Log log;
    TestObj obj(&log);
    EXPECT_EQ(obj.SetTimer(1, 0), -1);
    {
        std::lock_guard<std::mutex> l(Def()->timerLock);
        EXPECT_EQ(Def()->timers.Size(), 0u);
    }
    // Armed back to back: distinct due times, both fire.
    EXPECT_EQ(obj.SetTimer(1, 1000), 0);
    EXPECT_EQ(obj.SetTimer(2, 1000), 0);
    EXPECT_EQ(obj.SetTimer(2, 1000), 0); // a second timer with the same id
    {
        std::lock_guard<std::mutex> l(Def()->timerLock);
        EXPECT_EQ(Def()->timers.Size(), 3u);
    }
    EXPECT_TRUE(WaitUntil([&] { return log.Timers(1) >= 1 && log.Timers(2) >= 2; }));
    EXPECT_EQ(obj.KillTimer(2), 0); // removes both
    {
        std::lock_guard<std::mutex> l(Def()->timerLock);
        ASSERT_EQ(Def()->timers.Size(), 1u);
        EXPECT_EQ(Def()->timers[0].nId, 1u);
    }
}

TEST(MsgLoop, Message275IsDeliveredAsOnTimerWhoeverPostsIt)
{
    Log log;
    TestObj obj(&log);
    ASSERT_EQ(obj.PostMsg(QaxNet::QAX_MSG_TIMER, 42, 1000), 0);
    ASSERT_EQ(obj.PostUgtMsg(QaxNet::QAX_MSG_TIMER, 43, 1000), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.Timers(42) == 1 && log.Timers(43) == 1; }));
    EXPECT_EQ(log.count.load(), 0);
}

TEST(MsgLoop, LastObjectStopsTheThreadsAndANewOneRestartsThem)
{
    Log log;
    EXPECT_EQ(ThreadCount(), 0);
    auto* a = new TestObj(&log);
    // Four workers and the timer thread; names are set as each starts.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == 5; })); // four workers and the timer thread
    ASSERT_EQ(a->SetTimer(3, 50), 0);
    delete a;
    EXPECT_EQ(Def(), nullptr);
    EXPECT_EQ(CQMsg::iRefCount.load(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == 0; }));
    EXPECT_EQ(CQMsg::PostMsg(1, MSG_RECORD, 0, 0), 1);

    TestObj b(&log);
    ASSERT_NE(Def(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == 5; }));
    EXPECT_EQ(b.PostMsg(MSG_RECORD, 5, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.count.load() == 1; }));
    CQMsg::StopMsgLoop(); // b is alive: nothing happens
    EXPECT_EQ(b.PostMsg(MSG_RECORD, 6, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.count.load() == 2; }));
}

TEST(MsgLoop, MessagesForADestroyedObjectReachNobodyEvenAtTheSameAddress)
{
    Log keepLog, oldLog, newLog;
    TestObj keeper(&keepLog); // keeps the loop running
    alignas(TestObj) unsigned char storage[sizeof(TestObj)];

    auto* a = new (storage) TestObj(&oldLog);
    long ha = a->GetMsgHandle();
    ASSERT_EQ(a->SetTimer(5, 10), 0);
    Def()->bHold.store(1);
    ASSERT_EQ(CQMsg::PostMsg(ha, MSG_RECORD, 1, 0), 0);
    ASSERT_EQ(CQMsg::PostUgtMsg(ha, MSG_RECORD, 2, 0), 0);
    a->~TestObj();
    auto* c = new (storage) TestObj(&newLog); // same address, new identity
    EXPECT_NE(c->GetMsgHandle(), ha);
    ASSERT_EQ(CQMsg::PostMsg(ha, MSG_RECORD, 3, 0), 0);
    Def()->bHold.store(0);

    // A sender to the dead handle is still woken.
    EXPECT_EQ(CQMsg::SendMsg(ha, MSG_RECORD, 4, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    EXPECT_EQ(oldLog.count.load(), 0);
    EXPECT_EQ(newLog.count.load(), 0);
    EXPECT_EQ(newLog.Timers(5), 0u);
    EXPECT_EQ(c->PostMsg(MSG_RECORD, 9, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return newLog.count.load() == 1; }));
    c->~TestObj();
}

TEST(MsgLoop, DestructionWaitsForAHandlerRunningOnAnotherThread)
{
    Log keepLog, log;
    TestObj keeper(&keepLog);
    Gate gate;
    auto* a = new TestObj(&log, &gate);
    a->m_openGateOnDelete = false;
    ASSERT_EQ(a->PostMsg(MSG_GATE, 0, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.gated.load() == 1; }));
    std::atomic<bool> deleted{false};
    std::thread killer([&] {
        delete a; // must not free the object under its running handler
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(deleted.load());
    gate.Open(); // the handler writes a member after this
    killer.join();
    EXPECT_TRUE(deleted.load());
}

TEST(MsgLoop, ObjectDeletingItselfInItsHandlerTearsTheLoopDown)
{
    Log log;
    auto* a = new TestObj(&log);
    ASSERT_EQ(a->PostMsg(MSG_DELETE_SELF, 0, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return Def() == nullptr && CQMsg::iRefCount.load() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == 0; }));
    TestObj b(&log);
    EXPECT_EQ(b.PostMsg(MSG_RECORD, 1, 0), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.count.load() == 1; }));
}

// The last object deleted on a worker hands the teardown to another thread,
// which has to wait for that worker. StopMsgLoop sees it through: when it
// returns, the shared state is gone.
TEST(MsgLoop, StopMsgLoopWaitsForATeardownHandedToAnotherThread)
{
    Log log;
    Gate gate;
    auto* a = new TestObj(&log, &gate);
    ASSERT_EQ(a->PostMsg(MSG_DELETE_SELF_THEN_GATE, 0, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.gated.load() == 1; }));
    EXPECT_EQ(Def(), nullptr);
    EXPECT_EQ(MSG_DEF::s_nAlive.load(), 1) << "the worker holds its state";
    std::atomic<bool> returned{false};
    std::atomic<int> aliveAtReturn{-1};
    std::thread stopper([&] {
        CQMsg::StopMsgLoop();
        aliveAtReturn = MSG_DEF::s_nAlive.load();
        returned = true;
    });
    // Whether or not it has returned by now, the worker is let go.
    WaitUntil([&] { return returned.load(); }, 300);
    gate.Open();
    stopper.join();
    EXPECT_EQ(aliveAtReturn.load(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == 0; }));
}

// A state whose loop thread did not stop within the teardown's bound is
// kept rather than freed under the thread; a later StopMsgLoop, with no
// object alive, tries again and frees it once the thread has left.
TEST(MsgLoop, StopMsgLoopRetriesAStateWhoseThreadsDidNotStop)
{
    Log log;
    auto* a = new TestObj(&log);
    MSG_DEF* def = Def();
    def->bStall.store(1);
    delete a; // the loop thread stalls: the teardown gives up (about 5 s)
    EXPECT_EQ(Def(), nullptr);
    EXPECT_EQ(MSG_DEF::s_nAlive.load(), 1) << "kept, not freed";
    CQMsg::StopMsgLoop(); // still stalled: kept again, nothing freed
    EXPECT_EQ(MSG_DEF::s_nAlive.load(), 1);

    // A new loop runs meanwhile; StopMsgLoop leaves everything alone while
    // an object is alive.
    {
        TestObj b(&log);
        EXPECT_EQ(MSG_DEF::s_nAlive.load(), 2);
        def->bStall.store(0);
        CQMsg::StopMsgLoop();
        EXPECT_EQ(MSG_DEF::s_nAlive.load(), 2);
        EXPECT_EQ(b.PostMsg(MSG_RECORD, 1, 0), 0);
        EXPECT_TRUE(WaitUntil([&] { return log.count.load() == 1; }));
    }
    // b was the last object: its own state went with it, the kept one is
    // retried here.
    CQMsg::StopMsgLoop();
    EXPECT_EQ(MSG_DEF::s_nAlive.load(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == 0; }));
}

TEST(MsgLoop, WaitingSenderIsReleasedWhenTheLoopIsTornDown)
{
    Log log;
    auto* obj = new TestObj(&log);
    long h = obj->GetMsgHandle();
    Def()->bHold.store(1);
    auto sent = std::async(std::launch::async, [&] { return CQMsg::SendMsg(h, MSG_RECORD, 1, 0); });
    ASSERT_TRUE(WaitUntil([&] { return Queued(false) == 1; }));
    delete obj; // last object: the queued send is discarded with the loop
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(sent.get(), 1);
    EXPECT_EQ(log.count.load(), 0);
}

// Posters that pause between messages let the workers fall asleep each
// time; every message still wakes one, none waits for the next post.
TEST(MsgLoop, MessagesPostedWhileWorkersFallAsleepAllArrive)
{
    Log log;
    TestObj obj(&log);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            std::mt19937 rng((unsigned)t);
            for (int i = 0; i < 300; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
                ASSERT_EQ(i % 3 ? obj.PostMsg(MSG_RECORD, t, i) : obj.PostUgtMsg(MSG_RECORD, t, i), 0);
                // Each one arrives without another post behind it.
                if (i % 50 == 49) {
                    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
                }
            }
        });
    for (auto& p : posters)
        p.join();
    EXPECT_TRUE(WaitUntil([&] { return log.count.load() == 1200; }));
}

// One worker delivers many times more messages than the queue's storage
// holds, in the order they were posted.
TEST(MsgLoop, OneWorkerDeliversALongRunInOrder)
{
    Log log;
    Gate gate;
    TestObj obj(&log, &gate);
    Occupy(obj, log, 3);
    const int total = 20000;
    for (int i = 0; i < total; ++i) {
        // Stay clear of the backlog mark, where posted messages are dropped.
        ASSERT_TRUE(WaitUntil([&] { return Queued(false) < 2000; }));
        ASSERT_EQ(obj.PostMsg(MSG_RECORD, i, 0), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return log.count.load() == total; }));
    std::vector<Record> got = log.Msgs();
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(got[(size_t)i].w, i);
    gate.Open();
}

TEST(MsgLoop, ManyPostersManyObjects)
{
    std::vector<Log> logs(8);
    std::vector<std::unique_ptr<TestObj>> objs;
    for (auto& l : logs)
        objs.push_back(std::make_unique<TestObj>(&l));
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                TestObj& o = *objs[(t + i) % objs.size()];
                if (i % 10 == 0)
                    EXPECT_EQ(CQMsg::SendMsg(o.GetMsgHandle(), MSG_RECORD, t, i), 0);
                else
                    while (o.PostMsg(MSG_RECORD, t, i) != 0)
                        std::this_thread::yield();
            }
        });
    for (auto& p : posters)
        p.join();
    // The backlog rule may drop posted messages, never the sent ones; with
    // 2000 messages in all the queue never nears it.
    EXPECT_TRUE(WaitUntil([&] {
        int n = 0;
        for (auto& l : logs)
            n += l.count.load();
        return n == 2000;
    }));
    objs.clear();
    EXPECT_EQ(Def(), nullptr);
}

namespace {

// Records of message MSG_OWNED: a handler takes each one (TestObj logs its
// wParam), or the loop gives it to the drop handler. Each id must end up in
// exactly one of the two places.
enum { MSG_OWNED = 120 };
std::mutex g_droppedLock;
std::vector<long> g_dropped;

void OnOwnedDropped(unsigned msg, long w, long)
{
    ASSERT_EQ(msg, (unsigned)MSG_OWNED);
    std::lock_guard<std::mutex> l(g_droppedLock);
    g_dropped.push_back(w);
}

std::vector<long> Dropped()
{
    std::lock_guard<std::mutex> l(g_droppedLock);
    return g_dropped;
}

// Every id from..to-1 taken exactly once, by a handler or by the drop
// handler.
void ExpectEachOnce(Log& log, long from, long to)
{
    std::vector<int> seen((size_t)(to - from), 0);
    for (const Record& r : log.Msgs())
        if (r.msg == MSG_OWNED && r.w >= from && r.w < to)
            seen[(size_t)(r.w - from)]++;
    for (long w : Dropped())
        if (w >= from && w < to)
            seen[(size_t)(w - from)]++;
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], 1) << "record " << from + (long)i;
}

struct DropHandlerScope {
    DropHandlerScope()
    {
        g_dropped.clear();
        EXPECT_EQ(CQMsg::SetDropHandler(MSG_OWNED, OnOwnedDropped), 0);
    }
    ~DropHandlerScope() { CQMsg::SetDropHandler(MSG_OWNED, nullptr); }
};

} // namespace

TEST(MsgLoop, RecordsNobodyReceivesGoToTheDropHandlerExactlyOnce)
{
    DropHandlerScope scope;
    Log log;
    Gate gate;
    TestObj keeper(&log, &gate);

    // A receiver that is gone: posted, urgent and sent records alike.
    auto* gone = new TestObj(&log);
    long h = gone->GetMsgHandle();
    delete gone;
    EXPECT_EQ(CQMsg::PostMsg(h, MSG_OWNED, 1, 0), 0);
    EXPECT_EQ(CQMsg::PostUgtMsg(h, MSG_OWNED, 2, 0), 0);
    EXPECT_EQ(CQMsg::SendMsg(h, MSG_OWNED, 3, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return Dropped().size() == 3; }));

    // Dropped for the backlog: every record is still taken once.
    Occupy(keeper, log, 4);
    Def()->bHold.store(1);
    for (long i = 0; i < 2900; ++i)
        ASSERT_EQ(keeper.PostMsg(MSG_OWNED, 100 + i, 0), 0);
    gate.Open();
    Def()->bHold.store(0);
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    ExpectEachOnce(log, 1, 4);
    ExpectEachOnce(log, 100, 3000);
    EXPECT_GT(Dropped().size(), 3u) << "some posts met the backlog";

    // A message with no drop handler is not reported.
    size_t before = Dropped().size();
    EXPECT_EQ(CQMsg::PostMsg(h, MSG_RECORD, 5, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    EXPECT_EQ(Dropped().size(), before);
}

TEST(MsgLoop, RecordsQueuedWhenTheLoopIsTornDownAreDroppedButSendersKeepTheirs)
{
    DropHandlerScope scope;
    Log log;
    auto* obj = new TestObj(&log);
    long h = obj->GetMsgHandle();
    Def()->bHold.store(1);
    ASSERT_EQ(CQMsg::PostMsg(h, MSG_OWNED, 1, 0), 0);
    ASSERT_EQ(CQMsg::PostUgtMsg(h, MSG_OWNED, 2, 0), 0);
    auto sent = std::async(std::launch::async, [&] { return CQMsg::SendMsg(h, MSG_OWNED, 3, 0); });
    ASSERT_TRUE(WaitUntil([&] { return Queued(false) == 2; }));
    delete obj; // the last object: the loop goes with its queues
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(sent.get(), 1) << "not taken: the sender still owns record 3";
    std::vector<long> d = Dropped();
    std::sort(d.begin(), d.end());
    EXPECT_EQ(d, (std::vector<long>{1, 2}));
    EXPECT_EQ(log.count.load(), 0);
}
