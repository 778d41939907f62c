// Memory pools: page carving, the two rings and page return, counted
// through the engine's memory hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "QaxDS.h"

namespace {

std::atomic<long> g_mallocs{0}, g_frees{0};
std::atomic<bool> g_failNext{false};

void* CountingMalloc(size_t n)
{
    if (g_failNext.exchange(false))
        return nullptr;
    ++g_mallocs;
    return QaxNet::_QaxMalloc_Ex(n);
}

void CountingFree(void* p)
{
    ++g_frees;
    QaxNet::_QaxFree_Ex(p);
}

struct Rec {
    char bytes[120];
};

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mallocs = g_frees = 0;
        QaxMalloc_Ex = CountingMalloc;
        QaxFree_Ex = CountingFree;
    }
    void TearDown() override
    {
        QaxMalloc_Ex = QaxNet::_QaxMalloc_Ex;
        QaxFree_Ex = QaxNet::_QaxFree_Ex;
    }
    // Each page takes three allocations: the page, its blocks and its stack.
    long LivePages() const { return (g_mallocs - g_frees) / 3; }
};

} // namespace

TEST_F(PoolTest, PageHoldsPageSizeOverBlockSizeBlocks)
{
    QaxDS::MemoryPool<Rec> pool;
    unsigned per = 16384 / (sizeof(Rec) + sizeof(void*));
    EXPECT_EQ(pool.BlocksPerPage(), per);
    std::set<Rec*> seen;
    for (unsigned i = 0; i < per; ++i)
        seen.insert(pool.Allocate());
    EXPECT_EQ(seen.size(), per);
    EXPECT_EQ(LivePages(), 1);
    EXPECT_EQ(pool.FullPages(), 1u);
    EXPECT_EQ(pool.AvailablePages(), 0u);
    pool.Allocate();
    EXPECT_EQ(LivePages(), 2);
    pool.Clear();
    EXPECT_EQ(LivePages(), 0);
}

TEST_F(PoolTest, FullPageMovesBackToAvailableOnRelease)
{
    QaxDS::MemoryPool<Rec> pool;
    pool.SetPageSize(4 * (sizeof(Rec) + sizeof(void*)));
    std::vector<Rec*> a;
    for (int i = 0; i < 4; ++i)
        a.push_back(pool.Allocate());
    EXPECT_EQ(pool.FullPages(), 1u);
    pool.Release(a[2]);
    EXPECT_EQ(pool.FullPages(), 0u);
    EXPECT_EQ(pool.AvailablePages(), 1u);
    EXPECT_EQ(pool.Allocate(), a[2]); // the freed block is served again
}

TEST_F(PoolTest, FreePagesReturnOnlyAboveTheLimit)
{
    struct Case {
        bool threadSafe;
        unsigned pagesAvailable; // fully free pages kept in the ring
    };
    // The single-threaded pool returns a free page once it holds 4 available
    // pages, the thread-safe one once it holds 3.
    for (Case c : {Case{false, 3}, Case{true, 2}}) {
        g_mallocs = g_frees = 0;
        auto run = [&](auto& pool) {
            pool.SetPageSize(2 * (sizeof(Rec) + sizeof(void*)));
            std::vector<Rec*> blocks;
            for (int i = 0; i < 12; ++i) // six full pages
                blocks.push_back(pool.Allocate());
            EXPECT_EQ(LivePages(), 6);
            // Free one block per page: every page becomes available.
            for (int i = 0; i < 12; i += 2)
                pool.Release(blocks[i]);
            EXPECT_EQ(pool.AvailablePages(), 6u);
            // Now empty them: pages go back while the ring is at the limit.
            for (int i = 1; i < 12; i += 2)
                pool.Release(blocks[i]);
            EXPECT_EQ(pool.AvailablePages(), c.pagesAvailable);
            EXPECT_EQ(LivePages(), (long)c.pagesAvailable);
            pool.Clear();
            EXPECT_EQ(LivePages(), 0);
        };
        if (c.threadSafe) {
            QaxDS::MemoryTSFPool<Rec> pool;
            run(pool);
        } else {
            QaxDS::MemoryPool<Rec> pool;
            run(pool);
        }
    }
}

TEST_F(PoolTest, OnePageStaysWhenAllBlocksReturn)
{
    QaxDS::MemoryTSFPool<Rec> pool;
    std::vector<Rec*> a;
    for (int i = 0; i < 10; ++i)
        a.push_back(pool.Allocate());
    for (Rec* r : a)
        pool.Release(r);
    EXPECT_EQ(LivePages(), 1);
    EXPECT_EQ(pool.AvailablePages(), 1u);
}

TEST_F(PoolTest, FailedPageAllocationLeavesThePoolUnchanged)
{
    QaxDS::MemoryPool<Rec> pool;
    g_failNext = true;
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.AvailablePages(), 0u);
    EXPECT_EQ(g_mallocs - g_frees, 0);
    EXPECT_NE(pool.Allocate(), nullptr);
}

TEST_F(PoolTest, ThreadSafePoolUnderContention)
{
    QaxDS::MemoryTSFPool<std::vector<int>> pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto* v = pool.AllocateObj(3, t);
                ASSERT_NE(v, nullptr);
                EXPECT_EQ((*v)[2], t);
                pool.ReleaseObj(v);
            }
        });
    for (auto& th : threads)
        th.join();
    pool.Clear();
    EXPECT_EQ(LivePages(), 0);
}

TEST_F(PoolTest, BytePoolGoesStraightToTheHooks)
{
    QaxDS::BytePool bp;
    void* p = bp.Allocate(100);
    EXPECT_EQ(g_mallocs.load(), 1);
    bp.Release(p);
    EXPECT_EQ(g_frees.load(), 1);
}
