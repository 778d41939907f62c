// The segment store: client states, the first-segment delay and the idle
// release, the ring of 18, taking back a failed block's segments, lookups,
// uses of a channel, and what the store keeps alive.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LiveDataTestUtil.h"

using namespace livedata;

namespace {

const uint32_t kClient = 12, kOther = 13;
const uint32_t kChannel = 0x10c72a8d, kChannel2 = 0x2222;

TEST(LiveData, ClientStates)
{
    CQaxLiveData s;
    EXPECT_EQ(s.GetUsrState(kClient, kChannel), 0) << "not registered";
    EXPECT_EQ(Ask(s, kClient, kChannel), 1) << "ring empty";
    EXPECT_EQ(s.GetUsrState(kClient, kChannel), 404);
    EXPECT_EQ(s.GetUsrState(kClient, kChannel2), 0) << "registered on another channel";
    EXPECT_TRUE(s.SetUsrState(kClient, kChannel, 503));
    EXPECT_FALSE(s.SetUsrState(kClient, kChannel2, 503)) << "only on its own channel";
    EXPECT_FALSE(s.SetUsrState(kOther, kChannel, 503)) << "not registered";
    EXPECT_EQ(s.GetUsrState(kClient, kChannel), 503);
    EXPECT_EQ(Ask(s, kOther, kChannel), 1);
    EXPECT_TRUE(s.SetUsrState(0, kChannel, 502)) << "client 0: every client of the channel";
    EXPECT_EQ(s.GetUsrState(kClient, kChannel), 502);
    EXPECT_EQ(s.GetUsrState(kOther, kChannel), 502);
    EXPECT_FALSE(s.SetUsrState(0, kChannel2, 502));
    // The first segment makes the channel playable for all its clients.
    ASSERT_EQ(s.PushTSData(Seg(kChannel, 6)), 0);
    EXPECT_EQ(s.GetUsrState(kClient, kChannel), 200);
    EXPECT_EQ(s.GetUsrState(kOther, kChannel), 200);
    // A registered client asking about a channel with data reads 200 too.
    EXPECT_EQ(Ask(s, 14, kChannel2), 1);
    EXPECT_EQ(s.GetUsrState(14, kChannel), 200);
}

TEST(LiveData, FirstSegmentDelayAndIdleRelease)
{
    TestClock clock;
    struct {
        int wait;        // seconds from the channel's creation to its first segment
        int push;        // PushTSData's answer
        int delay;       // GetBufTime afterwards
        int state;       // the client's state afterwards
    } cases[] = {
        {0, 0, 1, 200},
        {7, 0, 7, 200},
        {120, 0, 120, 200},
        {121, -2, -1, 700},
        {130, -2, -1, 700},
    };
    for (auto& c : cases) {
        CQaxLiveData s;
        EXPECT_EQ(Ask(s, kClient, kChannel), 1);
        clock.Advance(c.wait);
        EXPECT_EQ(s.PushTSData(Seg(kChannel, 6)), c.push) << c.wait;
        EXPECT_EQ(s.GetBufTime(kChannel), c.delay) << c.wait;
        EXPECT_EQ(s.GetUsrState(kClient, kChannel), c.state) << c.wait;
    }
}

TEST(LiveData, ServingKeepsAChannelAlive)
{
    TestClock clock;
    CQaxLiveData s;
    EXPECT_EQ(Ask(s, kClient, kChannel), 1);
    ASSERT_EQ(s.PushTSData(Seg(kChannel, 6)), 0);
    clock.Advance(100);
    int len = 0;
    TSDataInf copy{};
    EXPECT_EQ(s.GetTSData(kClient, kChannel, 1, nullptr, &len, &copy), 0);
    clock.Advance(100);
    EXPECT_EQ(s.PushTSData(Seg(kChannel, 6)), 0) << "served 100 s ago";
    clock.Advance(121);
    EXPECT_EQ(s.PushTSData(Seg(kChannel, 6)), -2);
}

TEST(LiveData, RingKeepsTheNewest18AndLetsTheRestGo)
{
    CQaxLiveData s;
    EXPECT_EQ(Ask(s, kClient, kChannel), 1);
    std::vector<std::weak_ptr<CQaxBlockBuf>> bufs;
    for (int i = 1; i <= 25; i++) {
        TSDataInf t = Seg(kChannel, 6, 1880 + i);
        bufs.push_back(t.pBlock);
        ASSERT_EQ(s.PushTSData(t), 0);
    }
    for (int n = 1; n <= 25; n++) {
        int len = 0;
        EXPECT_EQ(s.GetTSData(kClient, kChannel, (uint32_t)n, nullptr, &len, nullptr), n >= 8 ? 0 : -1) << n;
        if (n >= 8) {
            EXPECT_EQ(len, 1880 + n);
        }
        EXPECT_EQ(bufs[(size_t)n - 1].expired(), n < 8) << n;
    }
    s.Stop();
    for (auto& b : bufs)
        EXPECT_TRUE(b.expired());
}

// A failed block's records are taken back exactly, whatever the block's
// size and wherever its numbers start, so that its retry stores them again
// under the same numbers.
TEST(LiveData, PopTakesBackExactlyTheCountAsked)
{
    struct {
        int stored;   // segments stored, numbered 1..stored
        int count;
        int result;
        int newest;   // afterwards
    } cases[] = {
        {5, 2, 0, 3},   // a block of two after blocks of three
        {6, 3, 0, 3},   // a whole block of three
        {4, 1, 0, 3},   // one stored of a block starting at 3k + 1
        {7, 4, 0, 3},   // a first block handed on early: 4 records
        {7, 3, 0, 4},
        {2, 3, -1, 2},  // fewer than asked: nothing goes
        {3, 0, 0, 3},
        {20, 5, 0, 15}, // the ring (18) has long moved on
    };
    for (auto& c : cases) {
        CQaxLiveData s;
        EXPECT_EQ(Ask(s, kClient, kChannel), 1);
        std::vector<std::weak_ptr<CQaxBlockBuf>> bufs;
        for (int i = 0; i < c.stored; i++) {
            TSDataInf t = Seg(kChannel, 6);
            bufs.push_back(t.pBlock);
            ASSERT_EQ(s.PushTSData(t), 0);
        }
        EXPECT_EQ(s.PopTSData(kChannel, c.count), c.result) << c.stored << "/" << c.count;
        // Nothing was served: the unserved count is the newest number.
        EXPECT_EQ(s.GetFreeTSCount(kChannel), c.newest) << c.stored << "/" << c.count;
        for (int n = 1; n <= c.stored; n++)
            EXPECT_EQ(bufs[(size_t)n - 1].expired(), n > c.newest || n <= c.stored - LIVE_RING_MAX)
                << c.stored << "/" << c.count << " #" << n;
    }
    CQaxLiveData s;
    EXPECT_EQ(s.PopTSData(kChannel, 0), -1) << "no such channel";
}

TEST(LiveData, UnservedCountNeverGoesNegative)
{
    CQaxLiveData s;
    EXPECT_EQ(Ask(s, kClient, kChannel), 1);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(s.PushTSData(Seg(kChannel, 6)), 0);
    unsigned char buf[4000];
    int len = sizeof(buf);
    ASSERT_EQ(s.GetTSData(kClient, kChannel, 5, buf, &len, nullptr), 0);
    EXPECT_EQ(s.GetCurrentTSID(kChannel, 1), 5);
    EXPECT_EQ(s.GetCurrentTSID(kClient, 0), 5);
    EXPECT_EQ(s.PopTSData(kChannel, 2), 0); // 5 -> 4, below the served 5
    EXPECT_EQ(s.GetFreeTSCount(kChannel), 0);
}

TEST(LiveData, PushRefusesRecordsThatDoNotOwnTheirBytes)
{
    CQaxLiveData s;
    EXPECT_EQ(Ask(s, kClient, kChannel), 1);
    TSDataInf good = Seg(kChannel, 6);
    TSDataInf noBlock = good;
    noBlock.pBlock.reset();
    TSDataInf outside = good;
    outside.length = (uint32_t)good.pBlock->Len();
    TSDataInf empty = good;
    empty.length = 0;
    TSDataInf otherChannel = good;
    otherChannel.id = kChannel2;
    EXPECT_EQ(s.PushTSData(noBlock), -1);
    EXPECT_EQ(s.PushTSData(outside), -1);
    EXPECT_EQ(s.PushTSData(empty), -1);
    EXPECT_EQ(s.PushTSData(otherChannel), -1);
    EXPECT_EQ(s.GetFreeTSCount(kChannel), 0);
    EXPECT_EQ(s.PushTSData(good), 0);
}

TEST(LiveData, LookupsCopiesAndTheMediaClock)
{
    TestClock clock;
    CQaxLiveData s;
    EXPECT_EQ(Ask(s, kClient, kChannel), 1);
    ASSERT_EQ(s.PushTSData(Seg(kChannel, 9, 2000, 'a')), 0);
    ASSERT_EQ(s.PushTSData(Seg(kChannel, 7, 1000, 'b')), 0);
    EXPECT_EQ(Ask(s, kClient, kChannel), 0);
    int len = 0;
    // Unknown client or channel: -1 and no length.
    len = 55;
    EXPECT_EQ(s.GetTSData(kOther, kChannel, 1, nullptr, &len, nullptr), -1);
    EXPECT_EQ(len, 0);
    len = 55;
    EXPECT_EQ(s.GetTSData(kClient, kChannel2, 1, nullptr, &len, nullptr), -1);
    EXPECT_EQ(len, 0);
    // Absent number: -1, length untouched.
    len = 55;
    EXPECT_EQ(s.GetTSData(kClient, kChannel, 3, nullptr, &len, nullptr), -1);
    EXPECT_EQ(len, 55);
    // Measuring serves nothing.
    EXPECT_EQ(s.GetTSData(kClient, kChannel, 1, nullptr, &len, nullptr), 0);
    EXPECT_EQ(len, 2000);
    EXPECT_EQ(s.GetCurrentTSID(kChannel, 1), 0);
    // Too small a destination copies nothing but says the length.
    unsigned char buf[3000];
    len = 1999;
    EXPECT_EQ(s.GetTSData(kClient, kChannel, 1, buf, &len, nullptr), 0);
    EXPECT_EQ(len, 2000);
    EXPECT_EQ(s.GetCurrentTSID(kClient, 0), 0);
    len = sizeof(buf);
    EXPECT_EQ(s.GetTSData(kClient, kChannel, 1, buf, &len, nullptr), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2000), std::string(2000, 'a'));
    EXPECT_EQ(s.GetCurrentTSID(kClient, 0), 1);
    EXPECT_EQ(s.GetCurrentTSID(kChannel, 1), 1);
    EXPECT_EQ(s.GetCurrentTSID(kOther, 0), -1);
    EXPECT_EQ(s.GetCurrentTSID(kChannel2, 1), -1);

    // A record copy keeps its bytes after the ring let the segment go.
    TSDataInf copy{};
    EXPECT_EQ(s.GetTSData(kClient, kChannel, 2, nullptr, &len, &copy), 0);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(s.PushTSData(Seg(kChannel, 6)), 0);
    EXPECT_EQ(s.GetTSData(kClient, kChannel, 2, nullptr, &len, nullptr), -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data), copy.length), std::string(1000, 'b'));

    // The media clock: two segments served (9 + 7 s) put it 16 s ahead, so
    // the next playlist finds the client relaxed while two segments wait.
    s.Stop();
    CQaxLiveData t;
    EXPECT_EQ(Ask(t, kClient, kChannel), 1);
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(t.PushTSData(Seg(kChannel, 8)), 0);
    EXPECT_EQ(Ask(t, kClient, kChannel), 0); // media clock starts now
    for (uint32_t n = 1; n <= 2; n++) {
        len = sizeof(buf);
        ASSERT_EQ(t.GetTSData(kClient, kChannel, n, buf, &len, nullptr), 0);
    }
    EXPECT_EQ(Ask(t, kClient, kChannel), 0);
    EXPECT_EQ(t.GetLevel(kChannel), 1) << "16 s of media ahead, 2 unserved";
    clock.Advance(22);
    EXPECT_EQ(Ask(t, kClient, kChannel), 0);
    EXPECT_EQ(t.GetLevel(kChannel), 0) << "6 s behind";
    EXPECT_EQ(t.GetLevel(kChannel2), 1) << "no such channel";
}

TEST(LiveData, UsesOfAChannel)
{
    CQaxLiveData s;
    EXPECT_EQ(Ask(s, kClient, kChannel), 1);
    EXPECT_EQ(Ask(s, kOther, kChannel), 1);
    EXPECT_EQ(s.DelClient(kClient, kChannel), 1) << "still used";
    EXPECT_EQ(s.GetUsrState(kClient, kChannel), 0) << "record gone";
    EXPECT_EQ(s.DelClient(kOther, kChannel), 0) << "last use";
    EXPECT_EQ(s.GetBufTime(kChannel), -1) << "channel gone";
    EXPECT_EQ(s.DelClient(kOther, kChannel), -1);
    EXPECT_EQ(s.Release(kChannel), -1);

    // A client moving away from a channel it was the last user of gets that
    // channel back as the previous one; with others still on it, 0.
    uint32_t prev = 99;
    EXPECT_EQ(Ask(s, kClient, kChannel, &prev), 1);
    EXPECT_EQ(prev, 0u);
    EXPECT_EQ(Ask(s, kClient, kChannel2, &prev), 1);
    EXPECT_EQ(prev, kChannel);
    EXPECT_EQ(s.GetBufTime(kChannel), -1);
    EXPECT_EQ(Ask(s, kOther, kChannel2), 1);
    EXPECT_EQ(Ask(s, kOther, kChannel, &prev), 1);
    EXPECT_EQ(prev, 0u) << kChannel2 << " still has a client";
}

// Each client holds exactly one use of the channel it is on, so a channel
// goes when its last viewer leaves and never under a viewer.
TEST(LiveData, EachClientHoldsOneUse)
{
    const uint32_t X = kChannel, Y = kChannel2;
    // op: 'A' playlist request (its answer), 'D' DelClient (its answer),
    // 'E' whether the channel exists (1/0), 'I' 130 s pass and a segment
    // arrives (PushTSData's answer).
    struct Step {
        char op;
        uint32_t client;
        uint32_t channel;
        int want;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"moving to a channel that exists adds a use",
         {{'A', 1, X, 1}, {'A', 2, Y, 1}, {'A', 2, X, 1}, {'E', 0, Y, 0}, {'D', 1, X, 1}, {'E', 0, X, 1},
          {'D', 2, X, 0}, {'E', 0, X, 0}}},
        {"an unknown client gives up nothing",
         {{'A', 1, X, 1}, {'D', 9, X, 1}, {'E', 0, X, 1}, {'D', 1, X, 0}, {'D', 9, X, -1}}},
        {"a client on another channel gives up nothing there",
         {{'A', 1, X, 1}, {'A', 2, Y, 1}, {'D', 2, X, 1}, {'E', 0, X, 1}, {'E', 0, Y, 1}, {'D', 1, X, 0},
          {'D', 2, Y, 0}, {'E', 0, Y, 0}}},
        {"asking again takes no second use",
         {{'A', 1, X, 1}, {'A', 1, X, 1}, {'A', 2, X, 1}, {'D', 1, X, 1}, {'D', 2, X, 0}}},
        {"a client stopped twice gives up one use",
         {{'A', 1, X, 1}, {'A', 2, X, 1}, {'D', 1, X, 1}, {'D', 1, X, 1}, {'E', 0, X, 1}, {'D', 2, X, 0}}},
        {"after an idle drop the channel is counted anew",
         {{'A', 1, X, 1}, {'A', 2, X, 1}, {'I', 0, X, -2}, {'E', 0, X, 0}, {'A', 3, X, 1}, {'A', 1, X, 1},
          {'D', 2, X, 1}, {'D', 1, X, 1}, {'E', 0, X, 1}, {'D', 3, X, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        CQaxLiveData s;
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step& st = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (st.op) {
            case 'A':
                EXPECT_EQ(Ask(s, st.client, st.channel), st.want);
                break;
            case 'D':
                EXPECT_EQ(s.DelClient(st.client, st.channel), st.want);
                break;
            case 'E':
                EXPECT_EQ(s.GetBufTime(st.channel) >= 0 ? 1 : 0, st.want);
                break;
            case 'I':
                clock.Advance(130);
                EXPECT_EQ(s.PushTSData(Seg(st.channel, 6)), st.want);
                break;
            }
        }
    }
}

TEST(LiveData, StoppedStoreAnswersMinusOne)
{
    CQaxLiveData s;
    EXPECT_EQ(Ask(s, kClient, kChannel), 1);
    TSDataInf t = Seg(kChannel, 6);
    std::weak_ptr<CQaxBlockBuf> w = t.pBlock;
    ASSERT_EQ(s.PushTSData(t), 0);
    t.pBlock.reset();
    s.Stop();
    EXPECT_TRUE(w.expired());
    int len = 0;
    EXPECT_EQ(Ask(s, kClient, kChannel), -1);
    EXPECT_EQ(s.PushTSData(Seg(kChannel, 6)), -1);
    EXPECT_EQ(s.GetTSData(kClient, kChannel, 1, nullptr, &len, nullptr), -1);
    EXPECT_EQ(s.GetUsrState(kClient, kChannel), -1);
    EXPECT_FALSE(s.SetUsrState(0, kChannel, 200));
    EXPECT_EQ(s.DelClient(kClient, kChannel), -1);
    EXPECT_EQ(s.PopTSData(kChannel, 0), -1);
    EXPECT_EQ(s.GetFreeTSCount(kChannel), -1);
    EXPECT_EQ(s.GetBufTime(kChannel), -1);
}

} // namespace
