// The block scheduler's rules as tables: re-connect windows, server-port
// asks, upload caps, the first-segment delay report, early posting and the
// player's version, failed set-ups, failed and stalled blocks, holders of
// the running block. Each test uses 127.16.<40..61>.1.
#include <gtest/gtest.h>

#include "CQaxLiveClientSkt.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QiroTestUdp.h"
#include "SchedTestUtil.h"

using namespace schedtest;

namespace {

// A segment of channel ch in a block buffer of its own.
TSDataInf Seg(uint32_t ch)
{
    TSDataInf t{};
    t.pBlock = CQaxBlockBuf::New(188);
    t.id = ch;
    t.length = 188;
    t.duration = 6;
    t.data = t.pBlock->Data();
    return t;
}

int Passes(SchedEnv& env)
{
    return env.On<int>([](CQaxOneP2PChannel* c) { return c ? c->GetConnectPasses() : -1; });
}

// Re-connect windows: 15 s; with U >= 2 unserved segments (now mod 10 U)
// raised to 15; 8 s when the block has no connection at all.
TEST(LiveSchedRules, ReconnectWindows)
{
    struct {
        int now, last, unserved, conns;
        bool due;
    } cases[] = {
        {1000, 986, 0, 1, false}, // 14 s
        {1000, 985, 0, 1, true},  // 15 s
        {1000, 985, 1, 1, true},  // one unserved: still 15
        {1000, 993, 0, 0, false}, // no connection, 7 s
        {1000, 992, 0, 0, true},  // no connection, 8 s
        {1000, 992, 0, -1, true},
        {1000, 986, 2, 1, false}, // 1000 mod 20 = 0, raised to 15
        {1000, 985, 2, 1, true},
        {1019, 1002, 2, 1, false}, // 1019 mod 20 = 19: 17 s is not enough
        {1019, 1000, 2, 1, true},
        {1049, 1021, 3, 1, false}, // 1049 mod 30 = 29: 28 s is not enough
        {1049, 1020, 3, 1, true},
        {1029, 1014, 3, 1, true},  // 1029 mod 30 = 9, raised to 15
        {1028, 1020, 3, 0, true},  // no connection: 8 s whatever the window
        {1028, 1021, 3, 0, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(CQaxOneP2PChannel::ReconnectDue(c.now, c.last, c.unserved, c.conns), c.due)
            << c.now << " " << c.last << " U=" << c.unserved << " K=" << c.conns;

    // On a running block without holders (no connection): a pass 8 s after
    // the last, none before.
    SchedEnv env(41);
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    // State checks come more than 2 s apart: the clock moves 3 or 4 s.
    int passes = Passes(env);
    struct {
        int advance;
        int passes; // passes since the block started
        const char* since;
    } steps[] = {
        {5, 0, "5 s"}, {3, 1, "8 s"}, {3, 1, "3 s after that pass"}, {4, 1, "7 s"}, {3, 2, "10 s"},
    };
    for (auto& st : steps) {
        ASSERT_TRUE(env.CheckAfter(st.advance));
        EXPECT_EQ(Passes(env), passes + st.passes) << st.since;
    }
}

// A holder named for the running block is connected to at once, without
// waiting for the next connect pass (the module's clock stands still here).
TEST(LiveSchedRules, HolderOfTheRunningBlockIsConnectedAtOnce)
{
    SchedEnv env(42);
    qirotest::CUdp holder("127.16.42.5", 8091);
    ASSERT_TRUE(holder.Ok());
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_EQ(env.Announce(2), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    int passes = Passes(env);
    // A holder of the queued block waits for its block.
    ASSERT_EQ(env.Holder(2, "127.16.42.5", 8091, 7002), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.On<int>([](CQaxOneP2PChannel* c) { return c->GetJobAddrCount(Key(2)); }) == 1; }));
    EXPECT_TRUE(holder.Recv(300).empty()) << "nothing goes to a holder of a queued block";
    ASSERT_EQ(env.Holder(1, "127.16.42.5", 8091, 7001), 0);
    EXPECT_FALSE(holder.Recv(10000).empty()) << "the running block's connection asks the holder";
    EXPECT_EQ(Passes(env), passes) << "no connect pass was needed";
    EXPECT_EQ(env.On<int>([](CQaxOneP2PChannel* c) { return c->GetJobAddrCount(Key(1)); }), 1) << "and kept";
}

// While the player is short (blocks wait and the channel's level is urgent)
// the tracker is asked for the servers' ports of the running block, unless
// the block has more than 14 holders already.
TEST(LiveSchedRules, ServerPortsAskedOnlyWhenUrgentAndShortOfHolders)
{
    struct {
        const char* name;
        int queued;  // blocks behind the running one
        bool relaxed; // the player's last playlist found enough segments
        int holders;
        bool asked;
    } cases[] = {
        {"urgent, 14 holders", 1, false, 14, true},
        {"urgent, 15 holders", 1, false, 15, false},
        {"nothing queued", 0, false, 0, false},
        {"level relaxed", 1, true, 0, false},
    };
    int net = 43;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchedEnv env(net);
        std::string ip = "127.16." + std::to_string(net++) + ".";
        if (c.relaxed) {
            // Three unserved segments and a player on time: level 1.
            for (int i = 0; i < 3; i++)
                ASSERT_EQ(CQaxP2PLiveClient::m_pTServer->PushTSData(Seg(env.channel)), 0);
            char buf[2048];
            for (int i = 0; i < 2; i++) {
                int len = sizeof(buf);
                ASSERT_EQ(env.live->LiveGetM3u8Msg(12, env.channel, buf, &len), 0);
            }
            ASSERT_EQ(CQaxP2PLiveClient::m_pTServer->GetLevel(env.channel), 1);
        }
        for (int i = 1; i <= c.queued + 1; i++)
            ASSERT_EQ(env.Announce(i), 0);
        ASSERT_TRUE(WaitUntil([&] { return env.Running(1) && env.JobCount() == c.queued; }));
        for (int i = 0; i < c.holders; i++)
            ASSERT_EQ(env.Holder(1, ip + std::to_string(100 + i), 8091, 7000), 0);
        ASSERT_TRUE(WaitUntil([&] {
            return env.On<int>([](CQaxOneP2PChannel* ch) { return ch->GetJobAddrCount(Key(1)); }) == c.holders;
        })) << env.On<int>([](CQaxOneP2PChannel* ch) { return ch->GetJobAddrCount(Key(1)); });
        size_t before = env.Tracker().Calls("ask").size();
        ASSERT_TRUE(env.CheckAfter(17));
        EXPECT_EQ(env.Tracker().Calls("ask").size() - before, c.asked ? 1u : 0u);
    }
}

// Upload caps at each state check: while urgent the finished connections may
// send a tenth of the best send speed seen (at least 300,000) and the running
// one all of it; otherwise none is capped.
TEST(LiveSchedRules, UploadCapsFollowUrgency)
{
    struct {
        const char* name;
        int queued;
        int running;  // the running connection's cap (1: the best speed)
        int finished; // the finished ones' (1: a tenth of it)
    } cases[] = {
        {"urgent", 1, 1, 1}, // the best speed, a tenth of it
        {"nothing waits", 0, LIVE_SPEED_NO_CAP, LIVE_SPEED_NO_CAP},
    };
    int net = 47;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchedEnv env(net++);
        for (int i = 1; i <= 3 + c.queued; i++)
            ASSERT_EQ(env.Announce(i), 0);
        for (int i = 1; i <= 2; i++) {
            ASSERT_TRUE(WaitUntil([&] { return env.Running(i); }));
            env.BlockDone(i);
        }
        ASSERT_TRUE(WaitUntil([&] { return env.Running(3) && env.JobCount() == c.queued; }));
        ASSERT_TRUE(env.CheckAfter(3));
        // The best send speed the engine has seen (its highest, so it stays).
        int best = QSA::QSAGetPeerOpt(102) > LIVE_SPEED_FLOOR ? QSA::QSAGetPeerOpt(102) : LIVE_SPEED_FLOOR;
        int running = c.running == LIVE_SPEED_NO_CAP ? c.running : best;
        int finished = c.finished == LIVE_SPEED_NO_CAP ? c.finished : best / 10;
        auto cap = [](CUAsyncSocket* s) { return QSA::QSAGetSocketOpt(s->GetSocketId(), 16); };
        env.live->WithChannel(env.channel, [&](CQaxOneP2PChannel* ch) {
            ch->WithCurrentSocket([&](CQaxLiveClientSkt* s) { EXPECT_EQ(cap(s), running); });
            ASSERT_EQ(ch->GetFinishedCount(), 2);
            for (int k = 0; k < 2; k++)
                EXPECT_EQ(cap(ch->GetFinished(k)), finished) << "finished " << k;
        });
    }
}

// The first segment's delay goes to the tracker once; a client leaving its
// channel for another (the last user of the old one) arms the report again.
TEST(LiveSchedRules, FirstSegmentDelayIsReportedOnceAndAgainAfterASwitch)
{
    SchedEnv env(49);
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    env.clock->Advance(7);
    ASSERT_EQ(CQaxP2PLiveClient::m_pTServer->PushTSData(Seg(env.channel)), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("delay").size() == 1; }));
    stTrackerCall d = env.Tracker().Calls("delay")[0];
    EXPECT_EQ(d.channel, env.channel);
    EXPECT_EQ(d.value, 7u);
    ASSERT_EQ(CQaxP2PLiveClient::m_pTServer->PushTSData(Seg(env.channel)), 0);
    ASSERT_TRUE(env.CheckAfter(3));
    EXPECT_EQ(env.Tracker().Calls("delay").size(), 1u) << "once";

    struct {
        const char* name;
        bool othersStay; // another client stays on the old channel
        size_t reports;  // delay reports in all afterwards
    } cases[] = {
        {"a viewer on the old channel stays: nothing more", true, 1},
        {"the last viewer left: reported again", false, 2},
    };
    uint32_t from = env.channel;
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t to = Id(("next" + std::to_string(n++)).c_str());
        int len = 0;
        if (c.othersStay)
            ASSERT_EQ(env.live->LiveGetM3u8Msg(13, from, nullptr, &len), 100) << "client 13 joins, no buffer";
        ASSERT_EQ(env.live->LiveGetM3u8Msg(12, to, nullptr, &len), 1);
        ASSERT_EQ(env.Announce(100 + n, to), 0);
        env.clock->Advance(4);
        ASSERT_EQ(CQaxP2PLiveClient::m_pTServer->PushTSData(Seg(to)), 0);
        if (c.reports > 1) {
            env.clock->Advance(3);
            ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("delay").size() == c.reports; }));
            EXPECT_EQ(env.Tracker().Calls("delay").back().channel, to);
            EXPECT_EQ(env.Tracker().Calls("delay").back().value, 4u);
        } else {
            // Passes over both channels went by (the old one's checks count).
            ASSERT_TRUE(env.CheckAfter(3));
            ASSERT_TRUE(env.CheckAfter(3));
            EXPECT_EQ(env.Tracker().Calls("delay").size(), c.reports);
        }
        if (c.othersStay)
            ASSERT_EQ(env.live->StopChannel(13, from), 0) << "client 13 leaves too";
        from = to;
    }
}

// "Ver=" is read once, from the first command that looks for it.
TEST(LiveSchedRules, PlayerVersionIsReadOnceFromTheFirstCommand)
{
    struct {
        const char* first;
        const char* second;
        int version;
    } cases[] = {
        {"GetBufferState:ClientID=1&ChannelID=a&Ver=2", "Ver=0", 2},
        {"/x/LiveStream.m3u8?Ver=1&ClientID=1", "Ver=3", 1},
        {"GetBufferState:ClientID=1&ChannelID=a", "Ver=5", 0}, // none: 0, for good
        {"Ver=", "Ver=5", 0},
        {"Ver=abc", "Ver=5", 0},
        {"Ver=7x&Ver=9", "Ver=5", 7},
        {"Ver=123456789012345678901234567890123", "Ver=5", 0}, // longer than the value field
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.first);
        CQaxP2PLiveClient::m_iCliVer = -1;
        CQaxP2PLiveClient::ReadCliVer(c.first);
        CQaxP2PLiveClient::ReadCliVer(c.second);
        EXPECT_EQ(CQaxP2PLiveClient::m_iCliVer.load(), c.version);
    }
    CQaxP2PLiveClient::m_iCliVer = -1;
}

// Early posting is asked only of a channel's first connection (no finished
// one yet) and only while the player's version is below 1.
TEST(LiveSchedRules, EarlyPostingOnlyOnTheFirstConnectionOfOldPlayers)
{
    struct {
        int version;
        bool first;  // the connection of the channel's first block
        bool fast;
    } cases[] = {
        {-1, true, true}, {0, true, true}, {1, true, false}, {2, true, false},
        {-1, false, false}, {0, false, false},
    };
    int net = 50;
    for (auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.first ? ", first block" : ", second block"));
        CQaxP2PLiveClient::m_iCliVer = c.version;
        SchedEnv env(net++);
        ASSERT_EQ(env.Announce(1), 0);
        ASSERT_EQ(env.Announce(2), 0);
        ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
        if (!c.first) {
            env.BlockDone(1);
            ASSERT_TRUE(WaitUntil([&] { return env.Running(2); }));
        }
        int fast = -1;
        env.live->WithChannel(env.channel, [&](CQaxOneP2PChannel* ch) {
            ch->WithCurrentSocket([&](CQaxLiveClientSkt* s) { fast = s ? s->IsFastData() : -1; });
        });
        EXPECT_EQ(fast, c.fast ? 1 : 0);
    }
    CQaxP2PLiveClient::m_iCliVer = -1;
}

// A block whose connection cannot be made on any of 30 virtual ports goes
// back to the head of the queue and is tried again on the next tick, on the
// ports after them.
TEST(LiveSchedRules, ThirtyFailedCreatesPutTheBlockBackAtTheHead)
{
    SchedEnv env(56);
    {
        CQaxAutoLock lk(*CQaxOneP2PChannel::m_pVPortLock);
        CQaxOneP2PChannel::m_wVPort = 2000;
    }
    std::vector<std::unique_ptr<CUAsyncSocket>> taken;
    for (int p = 2001; p <= 2030; p++) {
        taken.emplace_back(new CUAsyncSocket());
        ASSERT_EQ(taken.back()->Create((unsigned short)p, QaxNet::QSA_UMTP, 63), 1) << p;
    }
    ASSERT_EQ(env.Announce(1), 0);
    ASSERT_EQ(env.Announce(2), 0);
    ASSERT_TRUE(WaitUntil([&] { return env.Running(1); }));
    EXPECT_EQ(env.JobCount(), 1) << "block 2 still waits behind it";
    int port = env.On<int>([](CQaxOneP2PChannel* c) {
        int p = -1;
        c->WithCurrentSocket([&](CQaxLiveClientSkt* s) { p = s ? (int)s->GetLocalPort() : -1; });
        return p;
    });
    EXPECT_EQ(port, 2031);
}

// A block whose data failed its check is given up at the next state check
// whatever waits behind it; the queue is cut to max(1, J - 2) and the
// tracker is told the new head (or the block itself when none waits).
TEST(LiveSchedRules, FailedBlockIsGivenUpAndTheQueueCut)
{
    struct {
        int queued;
        int next; // the block named next
        int left; // jobs left behind the block that runs next (-1: none runs)
    } cases[] = {
        {0, 1, -1}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {5, 4, 2},
    };
    int net = 57;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.queued) + " queued");
        SchedEnv env(net++);
        for (int i = 1; i <= c.queued + 1; i++)
            ASSERT_EQ(env.Announce(i), 0);
        ASSERT_TRUE(WaitUntil([&] { return env.Running(1) && env.JobCount() == c.queued; }));
        // The whole block's digest did not match (the transport's code 255).
        env.live->WithChannel(env.channel, [&](CQaxOneP2PChannel* ch) {
            ch->WithCurrentSocket([&](CQaxLiveClientSkt* s) { s->OnReceive(255); });
        });
        ASSERT_TRUE(env.CheckAfter(3));
        ASSERT_TRUE(WaitUntil([&] { return env.Tracker().Calls("complete").size() == 1; }));
        stTrackerCall done = env.Tracker().Calls("complete")[0];
        EXPECT_EQ(done.ok, 0);
        ASSERT_TRUE(done.hasNext);
        EXPECT_TRUE(SameKey(done.next, Key(c.next)));
        EXPECT_EQ(env.On<int>([](CQaxOneP2PChannel* ch) { return ch->GetGiveUpCount(); }), 1);
        if (c.left >= 0) {
            EXPECT_TRUE(WaitUntil([&] { return env.Running(c.next) && env.JobCount() == c.left; }));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return env.JobCount() == 0 && !env.Running(1); }));
        }
    }
}

} // namespace
