/*
 * Checks two datagram queues without opening a socket. CWHQueue copies what is pushed, returns it
 * in arrival order as buffers the caller frees with delete[], and makes PopQ wait while it is
 * empty until Destroy closes it. CSndQueue orders records by due time in microseconds, and its
 * PopQ returns null at once when nothing is due; a popped stSend is freed with delete. Its WaitDue
 * does the sleeping instead, ended by a due record or by Wake.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <future>
#include <memory>
#include <vector>

#include "CSndQueue.h"
#include "CWHQueue.h"
#include "QaxThread.h"

using QaxNet::CQaxPeerSocket;
using QaxNet::CSndQueue;
using QaxNet::CWHQueue;
using QaxNet::stSend;

namespace {

// Takes the port in host order and stores it in network order, so checks read it back through
// ntohs.
sockaddr_in Addr(const char* ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Makes distinct pointers that are only compared, never dereferenced. Numbering starts at 1
// because 0 would give null.
CQaxPeerSocket* FakeSocket(int n)
{
    return reinterpret_cast<CQaxPeerSocket*>(static_cast<uintptr_t>(0x1000 * n));
}

} // namespace

TEST(WHQueue, LengthBounds)
{
    auto q = std::make_unique<CWHQueue>();
    // Longer than the largest length tried, so even the refused 1601 stays inside the buffer.
    std::vector<char> data(1700, 'x');
    sockaddr_in a = Addr("127.3.1.1", 5000);
    struct {
        int len;
        int want;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {1600, 1}, {1601, 0}};
    for (auto& c : cases)
        EXPECT_EQ(q->PushQ(data.data(), c.len, &a, nullptr), c.want) << c.len;
    EXPECT_EQ(q->PushQ(nullptr, 10, &a, nullptr), 0);
    // Only lengths 1 and 1600 were accepted; refused pushes leave the count alone.
    EXPECT_EQ(q->GetCount(), 2);
}

TEST(WHQueue, HoldsAtMost1999AndCopiesOut)
{
    auto q = std::make_unique<CWHQueue>();
    char buf[8];
    for (int i = 0; i < 1999; ++i) {
        // The same buffer is overwritten on every pass, so popping "0" later proves that PushQ
        // copied the bytes.
        snprintf(buf, sizeof(buf), "%d", i);
        sockaddr_in a = Addr("127.3.1.2", 1000 + i);
        ASSERT_EQ(q->PushQ(buf, (int)strlen(buf) + 1, &a, FakeSocket(i + 1)), 1) << i;
    }
    EXPECT_EQ(q->PushQ("full", 5, nullptr, nullptr), 0);
    EXPECT_EQ(q->GetCount(), 1999);

    // Starts at a value PopQ would not deliver, so an untouched output fails the check.
    int len = -5;
    sockaddr_in src{};
    CQaxPeerSocket* skt = nullptr;
    char* p = q->PopQ(&len, &src, &skt);
    ASSERT_NE(p, nullptr);
    // The first push was "0" with its terminator, two bytes, from port 1000 with FakeSocket(1).
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(p, "0");
    EXPECT_EQ(ntohs(src.sin_port), 1000);
    EXPECT_EQ(skt, FakeSocket(1));
    delete[] p;
    EXPECT_EQ(q->PushQ("again", 6, nullptr, nullptr), 1); // room for one more
    EXPECT_EQ(q->PushQ("full", 5, nullptr, nullptr), 0);
}

TEST(WHQueue, WrapsManyTimesInOrder)
{
    auto q = std::make_unique<CWHQueue>();
    int next = 0;
    // Seven rounds pass 10500 items through a queue that holds 1999, with at most 1500 inside at
    // once, so storage must be reused without mixing up the order.
    for (int round = 0; round < 7; ++round) {
        for (int i = 0; i < 1500; ++i) {
            int v = round * 1500 + i;
            ASSERT_EQ(q->PushQ(reinterpret_cast<const char*>(&v), sizeof(v), nullptr, nullptr), 1);
        }
        for (int i = 0; i < 1500; ++i) {
            int len = 0;
            char* p = q->PopQ(&len, nullptr, nullptr);
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(len, (int)sizeof(int));
            int v;
            memcpy(&v, p, sizeof(v));
            delete[] p;
            ASSERT_EQ(v, next++);
        }
    }
    EXPECT_EQ(q->GetCount(), 0);
}

TEST(WHQueue, ClosedQueueReturnsNullAndDestroyWakesABlockedConsumer)
{
    auto q = std::make_unique<CWHQueue>();
    auto consumer = std::async(std::launch::async, [&] {
        int len = -1;
        char* p = q->PopQ(&len, nullptr, nullptr);
        return std::make_pair(p, len);
    });
    // Give the consumer a moment to block; the result does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Whether Destroy comes before or during the consumer's PopQ, the outcome must be null with a
    // length of 0.
    q->Destroy();
    ASSERT_EQ(consumer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto r = consumer.get();
    EXPECT_EQ(r.first, nullptr);
    EXPECT_EQ(r.second, 0);

    // Closing is permanent: a later pop returns at once instead of blocking, and pushes are
    // refused.
    int len = -1;
    EXPECT_EQ(q->PopQ(&len, nullptr, nullptr), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(q->PushQ("x", 1, nullptr, nullptr), 0);
}

TEST(WHQueue, ProducersAndConsumerLoseNothing)
{
    auto q = std::make_unique<CWHQueue>();
    const int perProducer = 3000;
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < perProducer; ++i) {
                int v = t * perProducer + i;
                // The 9000 items exceed the queue's capacity, so a producer may find it full and
                // must retry until the consumer makes room.
                while (q->PushQ(reinterpret_cast<const char*>(&v), sizeof(v), nullptr, nullptr) != 1)
                    std::this_thread::yield();
            }
        });
    // Each value is a unique index from 0 to 8999; producer 2 at i = 5 sends 6005. A count of 0
    // would mean a loss, 2 a duplicate.
    std::vector<int> seen(3 * perProducer, 0);
    // The number of pops is fixed in advance, so PopQ has to wait through empty moments; a null
    // return would fail the test.
    for (int n = 0; n < 3 * perProducer; ++n) {
        int len = 0;
        char* p = q->PopQ(&len, nullptr, nullptr);
        ASSERT_NE(p, nullptr);
        int v;
        memcpy(&v, p, sizeof(v));
        delete[] p;
        ++seen[v];
    }
    for (auto& t : producers)
        t.join();
    for (int c : seen)
        EXPECT_EQ(c, 1);
}

TEST(SndQueue, ComesOutByDueTimeNeverEarly)
{
    CSndQueue q(1000);
    // All bits set means nothing is queued, which compares later than any real due time.
    EXPECT_EQ(q.GetNextDue(), ~0ull);
    EXPECT_EQ(q.PopQ(), nullptr);
    sockaddr_in dst = Addr("127.3.2.1", 8091);
    uint64_t now = GetTimeUS();
    // Pushed in reverse order of due time, 30 ms before 10 ms, so arrival order would give the
    // wrong result.
    ASSERT_EQ(q.PushQ("thirty", 7, &dst, FakeSocket(3), now + 30000), 1);
    ASSERT_EQ(q.PushQ("ten", 4, &dst, FakeSocket(1), now + 10000), 1);
    EXPECT_EQ(q.GetNextDue(), now + 10000);

    std::vector<std::string> order;
    auto deadline = now + 20000000ull;
    while (order.size() < 2 && GetTimeUS() < deadline) {
        stSend* s = q.PopQ();
        if (!s) {
            QaxSleep(1);
            continue;
        }
        EXPECT_GE(GetTimeUS(), s->nSendTime);
        EXPECT_EQ(ntohs(s->addr.sin_port), 8091);
        // nLen counts the terminator, so "thirty" has length 7 and 6 characters are kept. The text
        // is copied before the record is deleted.
        order.emplace_back(s->pData, s->nLen - 1);
        delete s;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ten", "thirty"}));
    EXPECT_EQ(q.GetNextDue(), ~0ull);

    uint64_t due = GetTimeUS() + 50000;
    ASSERT_EQ(q.PushQ("later", 6, &dst, nullptr, due), 1);
    stSend* s = nullptr;
    while (!s && GetTimeUS() < due + 20000000ull) {
        s = q.PopQ();
        if (!s)
            QaxSleep(1);
    }
    ASSERT_NE(s, nullptr);
    EXPECT_GE(GetTimeUS(), due);
    delete s;
}

// The send thread sleeps in WaitDue. It wakes when the earliest datagram is
// due (never before), when an earlier one is pushed, or when woken; the
// datagram an hour ahead keeps it asleep otherwise.
TEST(SndQueue, SenderWaitEndsAtTheDueTimeOrAnEarlierPushOrAWake)
{
    CSndQueue q(1000);
    sockaddr_in dst = Addr("127.19.2.1", 8091);
    // Longer than any deadline below, short enough that a wait nothing ends
    // still lets a failed test finish.
    const int bound = 60000;
    ASSERT_EQ(q.PushQ("late", 5, &dst, nullptr, GetTimeUS() + 3600ull * 1000000ull), 1);

    // An earlier datagram pushed while the thread waits ends the wait, at
    // its time and not before.
    auto waiter = std::async(std::launch::async, [&] { q.WaitDue(bound); return GetTimeUS(); });
    // Makes it likely that the thread is already waiting. If it starts later, it finds the new
    // record queued and the checks still hold.
    QaxSleep(20);
    uint64_t due = GetTimeUS() + 30000;
    ASSERT_EQ(q.PushQ("soon", 5, &dst, nullptr, due), 1);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The waiter reads the clock right after WaitDue returns, so a value below due would reveal an
    // early wake-up.
    EXPECT_GE(waiter.get(), due);
    stSend* s = q.PopQ();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->pData, "soon");
    delete s;

    // Wake ends a wait with nothing due; a wake before the wait ends the next.
    auto woken = std::async(std::launch::async, [&] { q.WaitDue(bound); });
    QaxSleep(20);
    q.Wake();
    EXPECT_EQ(woken.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // No thread is waiting here, so the wake must be remembered until the next WaitDue.
    q.Wake();
    auto early = std::async(std::launch::async, [&] { q.WaitDue(bound); });
    EXPECT_EQ(early.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(q.PopQ(), nullptr); // the hour-ahead datagram stays
}

TEST(SndQueue, EqualAndPastTimesAllComeOut)
{
    CSndQueue q(1000);
    uint64_t now = GetTimeUS();
    // Odd entries share now; even ones get now / 2 plus 0, 1 or 2, so i = 4 gives now / 2 + 1.
    // Ties are frequent and everything is already due.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(q.PushQ("abc", 3, nullptr, nullptr, i % 2 ? now : now / 2 + (uint64_t)(i % 3)), 1);
    uint64_t last = 0;
    int n = 0;
    // With nothing in the future, null can only mean the queue is empty, so the loop drains it.
    while (stSend* s = q.PopQ()) {
        EXPECT_GE(s->nSendTime, last);
        last = s->nSendTime;
        delete s;
        ++n;
    }
    EXPECT_EQ(n, 50);
}

TEST(SndQueue, LimitAndLengthRules)
{
    CSndQueue q(1000);
    uint64_t far = GetTimeUS() + 3600ull * 1000000ull;
    std::vector<char> data(1601, 'd');
    // A limit of 1000 admits 1001 records; the next push is the first to return 0.
    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ(q.PushQ(data.data(), 100, nullptr, nullptr, far + i), 1) << i;
    EXPECT_EQ(q.GetCount(), 1001u);
    EXPECT_EQ(q.PushQ(data.data(), 100, nullptr, nullptr, far), 0); // the 1002nd

    CSndQueue r(1000);
    // Unlike CWHQueue, a length outside 1 to 1600 still returns 1 but queues nothing, so only the
    // count shows the drop. Counts accumulate over the cases: 1600 makes one, 1 makes two.
    struct {
        int len;
        unsigned count;
    } cases[] = {{0, 0}, {-3, 0}, {1601, 0}, {1600, 1}, {1, 2}};
    for (auto& c : cases) {
        EXPECT_EQ(r.PushQ(data.data(), c.len, nullptr, nullptr, far), 1) << c.len;
        EXPECT_EQ(r.GetCount(), c.count) << c.len;
    }
    // Queued records and their copies are freed with the queue (leak check).
}
