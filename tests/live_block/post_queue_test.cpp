// A data connection's events reach the live client one at a time and in the
// order they were posted, although the message loop's workers handle
// consecutive messages concurrently.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "LiveBlockTestUtil.h"
#include "LivePostQueue.h"

using namespace livetest;

namespace {

TSDataInf Numbered(const CQaxBlockBufPtr& buf, uint32_t n)
{
    TSDataInf t{};
    t.id = n; // the order they were posted in
    t.length = 1;
    t.data = buf->Data() + (n % (uint32_t)buf->Len());
    t.pBlock = buf;
    return t;
}

TEST(LivePostQueue, EventsArriveInPostingOrder)
{
    CTestReceiver rx;
    std::mt19937 rng(7);
    // Uneven work per event, so that workers handling consecutive messages
    // side by side would take turns in no fixed order.
    rx.onEvent = [&](const stSeen&) {
        int spin = (int)(rng() % 20000);
        volatile int x = 0;
        for (int i = 0; i < spin; i++)
            x = x + i;
    };
    CQaxBlockBufPtr buf = CQaxBlockBuf::New(4096);
    std::weak_ptr<CQaxBlockBuf> watch = buf;
    const int kEvents = 400;
    {
        std::shared_ptr<CQaxLivePostQueue> q = CQaxLivePostQueue::New(rx.GetMsgHandle());
        TreeKey key{};
        key.md5[0] = 0xAB;
        q->PostStart(key, 5, 1001);
        for (int i = 1; i <= kEvents; i++)
            q->PostTSData(Numbered(buf, (uint32_t)i));
        q->PostBlockDone(5, key);
        // The poster lets go at once; what is queued is still delivered.
    }
    buf.reset();
    ASSERT_TRUE(rx.WaitFor([&](const std::vector<stSeen>& v) { return v.size() == (size_t)kEvents + 2; }, 120000));
    std::vector<stSeen> seen = rx.Seen();
    EXPECT_EQ(seen.front().msg, (unsigned)LIVE_MSG_BLOCK_START);
    EXPECT_EQ(seen.front().length, 1001u);
    EXPECT_EQ(seen.back().msg, (unsigned)LIVE_MSG_BLOCK_DONE);
    EXPECT_EQ(seen.back().channel, 5u);
    EXPECT_EQ((unsigned char)seen.back().bytes[0], 0xAB);
    for (int i = 1; i <= kEvents; i++)
        ASSERT_EQ(seen[(size_t)i].channel, (uint32_t)i) << "event " << i;
    // Every record was freed, and with the last one the block's buffer.
    EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }, 30000));
}

TEST(LivePostQueue, NoReceiverFreesEverything)
{
    CQaxBlockBufPtr buf = CQaxBlockBuf::New(100);
    std::weak_ptr<CQaxBlockBuf> watch = buf;
    std::shared_ptr<CQaxLivePostQueue> q = CQaxLivePostQueue::New(0);
    q->PostTSData(Numbered(buf, 1));
    q->PostBlockDone(1, TreeKey{});
    EXPECT_EQ(q->Outstanding(), 0u);
    buf.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
