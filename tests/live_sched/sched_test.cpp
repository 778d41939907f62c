// The block scheduler on this process's engine: jobs queued in announcement
// order, one block at a time per channel, time-outs with retry or skip,
// finished connections kept to six, virtual ports, holders, and the records
// that travel between threads. Each test uses 127.16.<test>.1.
#include <gtest/gtest.h>

#include "CQaxLiveClientSkt.h"
#include "QSASocketTable.h"
#include "SchedTestUtil.h"

using namespace schedtest;

namespace {

// A block that stalls is given up after 45 s only while other blocks wait:
// with a long queue the scheduler skips ahead, with a short one it retries.
TEST(LiveSched, StalledBlockTimesOut)
{
    struct Case {
        const char* name;
        int queued;     // blocks waiting behind the stalled one
        int wait;       // seconds the stalled block runs
        bool timesOut;
        bool givenUp;   // dropped (else put back and retried)
        int nextBlock;  // the block named to the tracker as the next one, and started next
        int leftAfter;  // jobs still queued once that block runs
    } cases[] = {
        {"five queued: skip to the newest three", 5, 46, true, true, 4, 2},
        {"four queued: skip to the newest two", 4, 46, true, true, 4, 1},
        {"three queued: retried at the head", 3, 46, true, false, 1, 3},
        {"two queued: retried at the head", 2, 46, true, false, 1, 2},
        {"none queued: never times out", 0, 120, false, false, 1, 0},
        {"four queued, 44 s: not yet", 4, 44, false, false, 1, 4},
    };
    int net = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedEnv env(net++);
        for (int i = 1; i <= c.queued + 1; i++)
            ASSERT_EQ(env.Announce(i), 0);
        ASSERT_TRUE(WaitUntil([&] { return env.Running(1) && env.JobCount() == c.queued; }));
        // The stall, seen by state checks on the way.
        for (int t = 0, step = c.wait % 3 + 3; t < c.wait; t += step, step = 3)
            ASSERT_TRUE(env.CheckAfter(step));
        if (!c.timesOut) {
            EXPECT_TRUE(env.Tracker().Calls("complete").empty());
            EXPECT_TRUE(env.Running(1));
            EXPECT_EQ(env.JobCount(), c.queued);
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("complete").size() == 1; }));
        stTrackerCall done = env.Tracker().Calls("complete")[0];
        EXPECT_EQ(done.channel, env.channel);
        EXPECT_TRUE(SameKey(done.key, Key(1)));
        EXPECT_EQ(done.ok, 0);
        ASSERT_TRUE(done.hasNext);
        EXPECT_TRUE(SameKey(done.next, Key(c.nextBlock)));
        EXPECT_TRUE(WaitUntil([&] { return env.Running(c.nextBlock) && env.JobCount() == c.leftAfter; }));
        int giveUps = env.On<int>([](CQaxOneP2PChannel* ch) { return ch->GetGiveUpCount(); });
        int retries = env.On<int>([](CQaxOneP2PChannel* ch) { return ch->GetRetryCount(); });
        EXPECT_EQ(giveUps, c.givenUp ? 1 : 0);
        EXPECT_EQ(retries, c.givenUp ? 0 : 1);
    }
}

// While the player is short (blocks wait and the channel is urgent) the
// tracker is asked for the servers' ports of the running block, at most
// every 16 s.
TEST(LiveSched, ServerPortsAskedAtMostEvery16s)
{
    SchedEnv env(10);
    for (int i = 1; i <= 3; i++)
        ASSERT_EQ(env.Announce(i), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    // State checks every 3 s of the module's clock for 40 s.
    for (int t = 0; t < 40; t += 3)
        ASSERT_TRUE(env.CheckAfter(3));
    std::vector<stTrackerCall> asks = env.Tracker().Calls("ask");
    ASSERT_EQ(asks.size(), 3u);
    for (size_t i = 0; i < asks.size(); i++) {
        EXPECT_TRUE(SameKey(asks[i].key, Key(1)));
        if (i > 0) {
            EXPECT_GE(asks[i].when - asks[i - 1].when, 16);
            EXPECT_LE(asks[i].when - asks[i - 1].when, 18) << "asked at the first check after 16 s";
        }
    }
}

// After a new block starts, at most six finished connections are kept: the
// oldest of six stops serving, a seventh makes the oldest go.
TEST(LiveSched, FinishedConnectionsKeptToSix)
{
    SchedEnv env(11);
    for (int i = 1; i <= 9; i++)
        ASSERT_EQ(env.Announce(i), 0);
    std::vector<CQaxLiveClientSkt*> finished;
    for (int i = 1; i <= 8; i++) {
        SCOPED_TRACE("block " + std::to_string(i));
        ASSERT_TRUE(WaitUntil([&] { return env.Running(i); }));
        int n = env.On<int>([](CQaxOneP2PChannel* c) { return c->GetFinishedCount(); });
        std::vector<CQaxLiveClientSkt*> now;
        std::vector<int> closed;
        env.live->WithChannel(env.channel, [&](CQaxOneP2PChannel* c) {
            for (int k = 0; k < c->GetFinishedCount(); k++) {
                now.push_back(c->GetFinished(k));
                closed.push_back(c->GetFinished(k)->IsClosed());
            }
        });
        // Blocks 1..i-1 are finished; block i has just started.
        int expectCount = i - 1 > 6 ? 6 : i - 1;
        EXPECT_EQ(n, expectCount);
        if (i == 8) {
            EXPECT_EQ(now[0], finished[1]) << "the oldest of seven went";
        }
        for (int k = 0; k < n; k++)
            EXPECT_EQ(closed[(size_t)k], (i >= 7 && k == 0) ? 1 : 0) << "finished connection " << k;
        finished = now;
        env.BlockDone(i);
        ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("complete").size() == (size_t)i; }));
        stTrackerCall c = env.Tracker().Calls("complete").back();
        EXPECT_EQ(c.ok, 1);
        EXPECT_FALSE(c.hasNext);
        EXPECT_TRUE(SameKey(c.key, Key(i)));
    }
    // A completion for a block that is not running is not believed.
    ASSERT_TRUE(WaitUntil([&] { return env.Running(9); }));
    env.BlockDone(3);
    env.BlockDone(42);
    EXPECT_TRUE(env.CheckAfter(3));
    EXPECT_EQ(env.Tracker().Calls("complete").size(), 8u);
}

// Local virtual ports for data connections count 1001 .. 4000, then wrap to
// 1000; a port that is taken is skipped.
TEST(LiveSched, VirtualPortsWrapAndSkipTakenOnes)
{
    SchedEnv env(12);
    {
        CQaxAutoLock lk(*CQaxOneP2PChannel::m_pVPortLock);
        CQaxOneP2PChannel::m_wVPort = 3998;
    }
    // Port 1000 is taken by a socket of its own.
    CUAsyncSocket taken;
    ASSERT_EQ(taken.Create(1000, QaxNet::QSA_UMTP, 63), 1);
    std::vector<int> ports;
    for (int i = 1; i <= 4; i++) {
        ASSERT_EQ(env.Announce(i), 0);
        ASSERT_TRUE(WaitUntil([&] { return env.Running(i); }));
        env.BlockDone(i);
        ASSERT_TRUE(WaitUntil([&] {
            return env.On<int>([](CQaxOneP2PChannel* c) { return c->GetFinishedCount(); }) == i;
        }));
        ports.push_back(env.On<int>([i](CQaxOneP2PChannel* c) { return (int)c->GetFinished(i - 1)->GetLocalPort(); }));
    }
    EXPECT_EQ(ports, (std::vector<int>{3999, 4000, 1001, 1002}));
    CQaxAutoLock lk(*CQaxOneP2PChannel::m_pVPortLock);
    CQaxOneP2PChannel::m_wVPort = 3999;
    EXPECT_EQ(CQaxOneP2PChannel::NextVPort(), 4000);
    EXPECT_EQ(CQaxOneP2PChannel::NextVPort(), 1000);
    EXPECT_EQ(CQaxOneP2PChannel::NextVPort(), 1001);
}

// Holders reach the job of their block; holders of blocks that are neither
// running nor queued, and of unknown channels, are dropped; a block of a
// channel nobody asked for starts nothing.
TEST(LiveSched, HoldersGoToTheirBlockOrAreDropped)
{
    SchedEnv env(13);
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_EQ(env.Announce(2), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1) && env.JobCount() == 1; }));
    auto count = [&](int block) {
        return env.On<int>([block](CQaxOneP2PChannel* c) { return c->GetJobAddrCount(Key(block)); });
    };
    ASSERT_EQ(env.Holder(2, "127.16.13.2", 8091, 7000), 0);
    ASSERT_EQ(env.Holder(1, "127.16.13.3", 8091, 7000), 0);
    ASSERT_EQ(env.Holder(9, "127.16.13.4", 8091, 7000), 0);
    ASSERT_EQ(env.Holder(2, "127.16.13.5", 8091, 7000, Id("nobody")), 0);
    ASSERT_TRUE(WaitUntil([&] { return count(1) == 1 && count(2) == 1; }));
    EXPECT_EQ(count(9), -1) << "no job for block 9";
    // A job keeps at most 50 holders.
    for (int i = 0; i < 60; i++)
        ASSERT_EQ(env.Holder(2, "127.16.13." + std::to_string(10 + i), 8091, 7000), 0);
    ASSERT_TRUE(WaitUntil([&] { return count(2) == 50; }));
    // The first holder named with the block itself is kept too.
    stQaxAddrVp* first = new stQaxAddrVp{Addr("127.16.13.6"), htons(8091), 1, 7000};
    ASSERT_EQ(env.Announce(3, 0, first), 0);
    ASSERT_TRUE(WaitUntil([&] { return count(3) == 1; }));
    // Only the channel a player asked for has a download.
    ASSERT_EQ(env.Announce(4, Id("nobody")), 0);
    EXPECT_EQ(env.live->GetChannelCount(), 1);
    // Leaving the channel ends its download and tells the tracker client.
    EXPECT_EQ(env.live->DelChannelJob(env.channel), 1);
    EXPECT_EQ(env.live->GetChannelCount(), 0);
    EXPECT_EQ(env.Tracker().Calls("pop").size(), 1u);
}

// Records on their way to the live client are freed exactly once, also when
// the client or the channel is gone by then (the leak checker of the
// sanitizer build would report a lost one at exit).
TEST(LiveSched, RecordsAreFreedWhenTheirReceiverIsGone)
{
    SchedEnv env(14);
    long h = env.live->GetMsgHandle();
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    // The channel goes: its connection's events and late records are freed.
    ASSERT_EQ(env.live->DelChannelJob(env.channel), 1);
    CQaxLivePostQueue::New(h)->PostBlockDone(env.channel, Key(1));
    ASSERT_EQ(env.Holder(1, "127.16.14.2", 8091, 7000), 0);
    TSDataInf seg{};
    seg.pBlock = CQaxBlockBuf::New(1000);
    seg.id = env.channel;
    seg.length = 188;
    seg.duration = 6;
    seg.data = seg.pBlock->Data();
    std::shared_ptr<CQaxLivePostQueue> q = CQaxLivePostQueue::New(h);
    q->PostTSData(seg);
    q->PostStart(Key(1), env.channel, 1001);
    ASSERT_TRUE(WaitUntil([&] { return q->Outstanding() == 0; }));
    std::weak_ptr<CQaxBlockBuf> w = seg.pBlock;
    seg.pBlock.reset();
    EXPECT_FALSE(w.expired()) << "the ring holds the segment";
    // The client goes: what is still posted to it is freed by the loop (or
    // by the sender, when the loop refuses the post).
    env.live.reset();
    EXPECT_TRUE(w.expired()) << "the store went with the client";
    seg.pBlock = CQaxBlockBuf::New(1000);
    seg.data = seg.pBlock->Data();
    for (int i = 0; i < 20; i++) {
        q->PostTSData(seg);
        stChannelBlockAddr* r = new stChannelBlockAddr();
        r->dwChannel = env.channel;
        r->md5 = Key(1);
        if (QaxNet::CQMsg::PostMsg(h, QAX_MSG_LIVE_BLOCK_ADDR, 0, (long)r) != 0)
            LiveFreeTrackerMsg(QAX_MSG_LIVE_BLOCK_ADDR, 0, (long)r);
    }
    ASSERT_TRUE(WaitUntil([&] { return q->Outstanding() == 0; }));
}

} // namespace
