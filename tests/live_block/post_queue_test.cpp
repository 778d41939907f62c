// A data connection's events reach the live client one at a time and in the
// order they were posted, although the message loop's workers handle
// consecutive messages concurrently.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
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

// A receiver that stores segments through the connection's guard and can
// be held before the next one.
class CStoringReceiver : public QaxNet::CQMsg {
public:
    ~CStoringReceiver() override { UnRegMsgMap(); }
    void OnMessage(unsigned msg, long wParam, long lParam) override
    {
        if (msg == LIVE_MSG_TSDATA) {
            {
                std::unique_lock<std::mutex> l(m_lock);
                m_arrived++;
                m_cond.wait(l, [&] { return m_allowed > m_handled; });
            }
            int r = LiveStoreTSMsg(lParam, [&](const TSDataInf&) {
                m_stored++;
                return 0;
            });
            std::lock_guard<std::mutex> l(m_lock);
            m_results.push_back(r);
            m_handled++;
        }
        LiveFreeMsg(msg, wParam, lParam);
    }
    void Allow(int n)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_allowed = n;
        m_cond.notify_all();
    }
    int Handled()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_handled;
    }
    // Segments that reached the receiver, the one held before storing included.
    int Arrived()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_arrived;
    }
    std::vector<int> Results()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_results;
    }
    std::atomic<int> m_stored{0};

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int m_allowed = 0;
    int m_handled = 0;
    int m_arrived = 0;
    std::vector<int> m_results;
};

// A connection that is given up stores nothing more: what waits is freed,
// the segment already on its way is refused, and the count says how many
// of its segments were stored before.
TEST(LivePostQueue, CancelledConnectionStoresNothingMore)
{
    CStoringReceiver rx;
    CQaxBlockBufPtr buf = CQaxBlockBuf::New(100);
    std::weak_ptr<CQaxBlockBuf> watch = buf;
    std::shared_ptr<CQaxLivePostQueue> q = CQaxLivePostQueue::New(rx.GetMsgHandle());
    for (uint32_t i = 1; i <= 10; i++)
        q->PostTSData(Numbered(buf, i));
    rx.Allow(5);
    // The sixth is posted only once the fifth is freed; it waits in the
    // receiver before anything is cancelled.
    ASSERT_TRUE(WaitUntil([&] { return rx.Handled() == 5 && rx.Arrived() == 6; }, 30000));
    EXPECT_EQ(q->Cancel(), 5);
    q->PostTSData(Numbered(buf, 11)); // after the cancel: never posted
    rx.Allow(100);
    ASSERT_TRUE(WaitUntil([&] { return q->Outstanding() == 0; }, 30000));
    EXPECT_EQ(rx.Results(), (std::vector<int>{0, 0, 0, 0, 0, -3}));
    EXPECT_EQ(rx.m_stored.load(), 5);
    q.reset();
    buf.reset();
    EXPECT_TRUE(watch.expired()) << "every record was freed";
}

} // namespace
