// What a given-up or retried block leaves in the channel's ring, and which
// of its connection's events still count: segment records are stored through
// the running connection's own event queue, as its receive path does.
#include <gtest/gtest.h>

#include "CQMsgDef.h"
#include "SchedTestUtil.h"

using namespace schedtest;

namespace {

// A segment whose bytes are one tag character, in a block buffer of its own.
TSDataInf TagSeg(uint32_t channel, char tag)
{
    TSDataInf t{};
    t.pBlock = CQaxBlockBuf::New(188);
    memset(t.pBlock->Data(), tag, 188);
    t.id = channel;
    t.length = 188;
    t.duration = 6;
    t.data = t.pBlock->Data();
    return t;
}

// The ring as the tags of numbers 1 .. newest, in order; '?' for a number
// the ring does not hold.
std::string Ring(SchedEnv& env)
{
    CQaxLiveData* s = CQaxP2PLiveClient::m_pTServer;
    std::string out;
    for (uint32_t n = 1;; n++) {
        TSDataInf copy{};
        int len = 0;
        if (s->GetTSData(12, env.channel, n, nullptr, &len, &copy) != 0)
            break;
        out += (char)copy.data[0];
    }
    return out;
}

// Stores records with these tags through q (a connection's events) and
// waits until each was handled.
void StoreThrough(SchedEnv& env, const std::shared_ptr<CQaxLivePostQueue>& q, const std::string& tags)
{
    for (char t : tags)
        q->PostTSData(TagSeg(env.channel, t));
    ASSERT_TRUE(WaitUntil([&] { return q->Outstanding() == 0; }));
}

// Block b runs on a connection other than `was` (none: any).
bool RunsAnew(SchedEnv& env, int b, const std::shared_ptr<CQaxLivePostQueue>& was)
{
    return WaitUntil([&] {
        std::shared_ptr<CQaxLivePostQueue> q = env.RunningQueue();
        return env.Running(b) && q && q != was;
    });
}

// Blocks 1 (records `first`) and 2 (records `second` of it stored) with
// `queued` blocks behind; block 2 stalls for 46 s. A retry stores the block
// again under the numbers it had; a block given up keeps what it stored,
// as players may have fetched those numbers and the next block's segments
// must not take them over.
TEST(LiveSchedRetry, TimedOutBlockLeavesEachSegmentOnceUnderItsNumber)
{
    struct Case {
        const char* name;
        std::string first;  // records of block 1, stored whole
        bool firstFails;    // block 1 itself stalls (with `second` of it stored)
        std::string second; // records stored before the stall
        int queued;         // blocks waiting behind the stalled one
        bool retried;
        std::string after;  // the ring once the next block is in
    } cases[] = {
        {"one of three stored, retried", "abc", false, "d", 1, true, "abcdef"},
        {"two of three stored, retried", "abc", false, "de", 1, true, "abcdef"},
        {"three of three stored, retried", "abc", false, "def", 1, true, "abcdef"},
        {"nothing stored, retried", "abc", false, "", 2, true, "abcdef"},
        {"first block early-posted: four records, retried", "", true, "pqbc", 1, true, "pqbc"},
        {"first block early-posted: its first part only", "", true, "p", 1, true, "pqbc"},
        {"two stored, given up: kept", "abc", false, "de", 4, false, "abcdeghi"},
        {"one stored, given up: kept", "abc", false, "d", 4, false, "abcdghi"},
    };
    int net = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchedEnv env(net++);
        int stalled = c.firstFails ? 1 : 2;
        for (int i = 1; i <= stalled + c.queued; i++)
            ASSERT_EQ(env.Announce(i), 0);
        ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
        if (!c.firstFails) {
            std::shared_ptr<CQaxLivePostQueue> q1 = env.RunningQueue();
            StoreThrough(env, q1, c.first);
            env.BlockDone(1);
            ASSERT_TRUE(RunsAnew(env, 2, q1));
        }
        std::shared_ptr<CQaxLivePostQueue> q = env.RunningQueue();
        StoreThrough(env, q, c.second);
        env.clock->Advance(46);
        ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("complete").size() == (c.firstFails ? 1u : 2u); }));
        EXPECT_EQ(env.Tracker().Calls("complete").back().ok, 0);
        std::string whole = c.firstFails ? "pqbc" : "def";
        if (c.retried) {
            ASSERT_TRUE(RunsAnew(env, stalled, q));
            StoreThrough(env, env.RunningQueue(), whole);
            env.BlockDone(stalled);
            ASSERT_TRUE(RunsAnew(env, stalled + 1, nullptr));
        } else {
            // Skipped ahead: the newest block but one runs next.
            int next = stalled + c.queued - 1;
            ASSERT_TRUE(RunsAnew(env, next, q));
            StoreThrough(env, env.RunningQueue(), "ghi");
        }
        EXPECT_EQ(Ring(env), c.after);
    }
}

// A completion from a connection other than the running one (one whose
// check passed before a time-out gave it up, while the block's retry now
// runs under the same key) does not finish the block.
TEST(LiveSchedRetry, CompletionFromAnotherConnectionIsIgnored)
{
    SchedEnv env(30);
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_EQ(env.Announce(2), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    std::shared_ptr<CQaxLivePostQueue> other = CQaxLivePostQueue::New(env.live->GetMsgHandle());
    other->PostBlockDone(env.channel, Key(1));
    ASSERT_TRUE(WaitUntil([&] { return other->Outstanding() == 0; }));
    ASSERT_TRUE(env.CheckAfter(3));
    EXPECT_TRUE(env.Tracker().Calls("complete").empty());
    EXPECT_TRUE(env.Running(1));
    // The running connection's own completion counts.
    env.BlockDone(1);
    ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("complete").size() == 1; }));
    EXPECT_EQ(env.Tracker().Calls("complete")[0].ok, 1);
}

// The start of a block (2034) reaches the tracker only from the running
// connection: once a time-out gave it up (its port is closed), a start on
// its way is dropped.
TEST(LiveSchedRetry, StartOfAGivenUpConnectionIsNotAnnounced)
{
    SchedEnv env(31);
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_EQ(env.Announce(2), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    std::shared_ptr<CQaxLivePostQueue> q = env.RunningQueue();
    QaxNet::MSG_DEF* def = QaxNet::CQMsg::m_pDef.load();
    ASSERT_NE(def, nullptr);
    def->bHold.store(1);
    q->PostStart(Key(1), env.channel, 1001); // on its way
    EXPECT_EQ(q->Cancel(), 0);               // given up, as a time-out does
    def->bHold.store(0);
    ASSERT_TRUE(WaitUntil([&] { return q->Outstanding() == 0; }));
    // A connection that is not the running one is not announced either.
    std::shared_ptr<CQaxLivePostQueue> other = CQaxLivePostQueue::New(env.live->GetMsgHandle());
    other->PostStart(Key(1), env.channel, 1002);
    ASSERT_TRUE(WaitUntil([&] { return other->Outstanding() == 0; }));
    EXPECT_TRUE(env.Tracker().Calls("start").empty());
    // The block times out and is retried: its new connection is announced.
    env.clock->Advance(46);
    ASSERT_TRUE(RunsAnew(env, 1, q));
    env.RunningQueue()->PostStart(Key(1), env.channel, 1003);
    ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("start").size() == 1; }));
    EXPECT_EQ(env.Tracker().Calls("start")[0].value, 1003u);
}

// A segment record the message loop cannot take (its urgent queue is full)
// fails the block: nothing after it is handed on, the completion included,
// and the block is given up instead of reported whole with a hole.
TEST(LiveSchedRetry, RecordTheLoopCannotTakeFailsTheBlock)
{
    SchedEnv env(33);
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_EQ(env.Announce(2), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    std::shared_ptr<CQaxLivePostQueue> q = env.RunningQueue();
    StoreThrough(env, q, "a");
    QaxNet::MSG_DEF* def = QaxNet::CQMsg::m_pDef.load();
    def->bHold.store(1);
    // The urgent queue filled with messages for nobody.
    int filled = 0;
    while (filled < QaxNet::QAX_MSG_QUEUE_MAX + 10 &&
           QaxNet::CQMsg::PostUgtMsg(0x7ffffff0, 1, 0, 0) == 0)
        filled++;
    q->PostTSData(TagSeg(env.channel, 'b')); // refused by the loop
    def->bHold.store(0);
    EXPECT_TRUE(q->HasLost());
    ASSERT_TRUE(WaitUntil([&] { return q->Outstanding() == 0; }));
    q->PostTSData(TagSeg(env.channel, 'c'));
    env.BlockDone(1);
    ASSERT_TRUE(WaitUntil([&] { return q->Outstanding() == 0; }));
    ASSERT_TRUE(env.CheckAfter(3));
    ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("complete").size() == 1; }));
    stTrackerCall done = env.Tracker().Calls("complete")[0];
    EXPECT_TRUE(SameKey(done.key, Key(1)));
    EXPECT_EQ(done.ok, 0);
    EXPECT_EQ(env.On<int>([](CQaxOneP2PChannel* ch) { return ch->GetGiveUpCount(); }), 1);
    EXPECT_EQ(Ring(env), "a");
    EXPECT_TRUE(RunsAnew(env, 2, q));
}

} // namespace
