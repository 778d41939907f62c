// QaxDS lists, maps, queues, the heap and the multilist.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "QaxDS.h"

using namespace QaxDS;

TEST(List, GrowsBySixteenThenDoublesAndClearKeepsSmallArrays)
{
    List<int> l;
    EXPECT_EQ(l.Capacity(), 0u);
    std::vector<std::pair<int, unsigned>> steps = {{1, 16}, {16, 16}, {17, 32}, {33, 64}, {512, 512}};
    int n = 0;
    // n carries over from step to step, so the list only grows: the step to 17 adds a single
    // element, the one that doubles the array.
    for (auto [count, cap] : steps) {
        while (n < count)
            l.Insert(n++);
        EXPECT_EQ(l.Capacity(), cap) << count;
    }
    l.Clear(true);
    EXPECT_EQ(l.Size(), 0u);
    EXPECT_EQ(l.Capacity(), 512u); // kept
    // Starts again in the kept array of 512; the 513th element doubles it to 1024, which the next
    // Clear gives back.
    for (int i = 0; i < 513; ++i)
        l.Insert(i);
    EXPECT_EQ(l.Capacity(), 1024u);
    l.Clear(true);
    EXPECT_EQ(l.Capacity(), 0u); // too large to keep
}

TEST(List, InsertAtIndexAndRemove)
{
    List<int> l;
    for (int v : {1, 2, 4})
        l.Insert(v);
    // The element comes first, then the index: {1, 2, 4} becomes {1, 2, 3, 4}, and the insert at
    // the front makes every element equal to its index.
    l.Insert(3, 2);
    l.Insert(0, 0);
    l.RemoveAtIndex(99); // out of range: nothing
    ASSERT_EQ(l.Size(), 5u);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(l[i], (int)i);
    l.RemoveAtIndex(0);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l.Size(), 4u);
}

// The key is the first argument and the stored element the second; a negative result places the
// key before the element, which gives ascending order.
static int IntCmp(const int& k, const int& e)
{
    return k < e ? -1 : (k == e ? 0 : 1);
}

TEST(OrderedList, BinarySearchAndUniqueKeys)
{
    OrderedList<int, int, IntCmp> ol;
    // Starts as true so that the check below proves the search on an empty list writes false.
    bool exists = true;
    EXPECT_EQ(ol.GetIndexFromKey(5, &exists), 0u);
    EXPECT_FALSE(exists);
    for (int v : {50, 10, 40, 20, 30})
        EXPECT_GE(ol.Insert(v, v), 0);
    // A key already present is refused with -1 and the list stays as it was.
    EXPECT_EQ(ol.Insert(30, 30), -1);
    ASSERT_EQ(ol.Size(), 5u);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(ol[i], (int)(i + 1) * 10);
    struct Case {
        int key;
        unsigned index;
        bool exists;
    };
    // For a missing key the index is where it would be inserted: 25 belongs between 20 and 30, so
    // 2, and 99 gives 5, the size. The index names an element only when exists is true.
    for (Case c : {Case{5, 0, false}, Case{10, 0, true}, Case{25, 2, false}, Case{50, 4, true}, Case{99, 5, false}}) {
        EXPECT_EQ(ol.GetIndexFromKey(c.key, &exists), c.index) << c.key;
        EXPECT_EQ(exists, c.exists) << c.key;
    }
}

// Applies the same random operations to the Map and to a std::map and compares the answers on the
// way, then the complete contents in order. The 400 possible keys against 5000 rounds make
// replacing, deleting and missing keys all frequent.
TEST(Map, SetGetDeletePopAgainstStdMap)
{
    Map<long, long> m;
    std::map<long, long> ref;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        // The cast comes before the subtraction; in unsigned arithmetic the keys below zero would
        // wrap. The range is -200 to 199.
        long k = (long)(rng() % 400) - 200; // negative keys sort as signed
        switch (rng() % 3) {
        case 0:
            m.Set(k, i);
            ref[k] = i;
            break;
        case 1:
            // erase returns the number of entries removed, 1 or 0, so Delete must report whether
            // the key was there. Both calls run, which keeps the two maps in step.
            EXPECT_EQ(m.Delete(k), ref.erase(k) == 1);
            break;
        default:
            // Asked with count because ref[k] would add a missing key to the reference.
            if (ref.count(k)) {
                ASSERT_TRUE(m.Has(k));
                EXPECT_EQ(m.Get(k), ref[k]);
            } else {
                EXPECT_FALSE(m.Has(k));
            }
        }
    }
    ASSERT_EQ(m.Size(), ref.size());
    unsigned i = 0;
    // std::map walks its keys in ascending order, so position i must hold the same pair in both.
    // The brackets of Map take an index here, not a key.
    for (auto& [k, v] : ref) {
        EXPECT_EQ(m.GetKeyAtIndex(i), k);
        EXPECT_EQ(m[i], v);
        EXPECT_EQ(m.GetIndexAtKey(k), i);
        ++i;
    }
    long first = ref.begin()->first;
    // The reference keeps its entry, so it still supplies the expected value after the Pop.
    EXPECT_EQ(m.Pop(first), ref.begin()->second);
    EXPECT_FALSE(m.Has(first));
}

TEST(Map, SetOnExistingKeyReplacesWithoutGrowing)
{
    Map<unsigned, int> m;
    // Compared as signed, this key would be -16 and come before 1.
    m.Set(0xFFFFFFF0u, 1); // unsigned keys order as unsigned
    m.Set(1u, 2);
    m.Set(0xFFFFFFF0u, 3);
    EXPECT_EQ(m.Size(), 2u);
    EXPECT_EQ(m.GetKeyAtIndex(0), 1u);
    EXPECT_EQ(m.Get(0xFFFFFFF0u), 3);
}

TEST(Map, StructuredKeysCompareBytesInStorageOrder)
{
    struct Key {
        unsigned char b[4];
    };
    // The first differing byte decides: 1 against 2, whatever the 9 at the end. Read as
    // little-endian integers the two would order the other way.
    EXPECT_LT(defaultMapKeyComparison(Key{{1, 0, 0, 9}}, Key{{2, 0, 0, 0}}), 0);
    EXPECT_EQ(defaultMapKeyComparison(Key{{1, 2, 3, 4}}, Key{{1, 2, 3, 4}}), 0);
    EXPECT_EQ(defaultMapKeyComparison(Key{{1, 2, 3, 5}}, Key{{1, 2, 3, 4}}), 1);
    // Plain numbers compare by value; byte by byte, the low byte 0xFB of -5 would put it above 3.
    EXPECT_EQ(defaultMapKeyComparison(-5L, 3L), -1);
    EXPECT_EQ(defaultMapKeyComparison(5ul, 3ul), 1);
}

TEST(Queue, GrowsAtSixteenKeepingFifoAcrossTheWrap)
{
    Queue<int> q;
    int next = 0, expect = 0;
    // Ten in and six out leave four elements starting at slot 6. Filling up to 15 adds eleven
    // more, which run past slot 15 to the front of the array.
    for (int i = 0; i < 10; ++i)
        q.Push(next++);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(q.Pop(), expect++);
    while (q.Size() < 15)
        q.Push(next++); // wraps the ring
    EXPECT_EQ(q.Capacity(), 16u);
    q.Push(next++); // the 16th element fills it
    EXPECT_EQ(q.Capacity(), 32u);
    EXPECT_EQ(q.Size(), 16u);
    // The growth happened while the content was wrapped, so this drain shows that the elements
    // were put back in order in the larger array.
    while (q.Size())
        EXPECT_EQ(q.Pop(), expect++);
    EXPECT_EQ(expect, next);
}

TEST(Queue, PushAtHeadRemoveAtIndexFindAndClear)
{
    Queue<int> q;
    for (int v : {1, 2, 3})
        q.Push(v);
    // The second argument is the distance from the head: {0, 1, 2, 3} first, then 9 at position 2
    // gives {0, 1, 9, 2, 3}.
    q.PushAtHead(0, 0);
    q.PushAtHead(9, 2);
    q.RemoveAtIndex(5); // at the size: nothing
    q.RemoveAtIndex(9);
    ASSERT_EQ(q.Size(), 5u);
    EXPECT_TRUE(q.Find(9));
    EXPECT_FALSE(q.Find(7));
    std::vector<int> got;
    for (unsigned i = 0; i < q.Size(); ++i)
        got.push_back(q[i]);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 9, 2, 3}));
    // Removes the 9. The three pops leave the 3 inside, so Clear runs on a queue that is not
    // empty.
    q.RemoveAtIndex(2);
    EXPECT_EQ(q.Pop(), 0);
    EXPECT_EQ(q.Pop(), 1);
    EXPECT_EQ(q.Pop(), 2);
    q.Clear();
    EXPECT_EQ(q.Capacity(), 16u); // small arrays stay
    // Forty elements grow the array past 32, and Clear frees an array of that size.
    for (int i = 0; i < 40; ++i)
        q.Push(i);
    q.Clear();
    EXPECT_EQ(q.Capacity(), 0u);
    EXPECT_EQ(q.Size(), 0u);
}

TEST(HeapTree, PopsInKeyOrderWithDuplicatesAndRefusesWhenFull)
{
    HeapTree<int> h(4);
    for (uint64_t k : {5, 3, 9, 3})
        EXPECT_EQ(h.Push(k, (int)k), 1);
    // A full heap answers 0 and does not grow; the refused key 1 must not show up in the order
    // below.
    EXPECT_EQ(h.Push(1, 1), 0);
    std::vector<uint64_t> order;
    while (h.Size()) {
        order.push_back(h.Peek().key);
        h.Pop();
    }
    EXPECT_EQ(order, (std::vector<uint64_t>{3, 3, 5, 9}));
}

// Only 100 different keys for 5000 entries, so ties are common. Just the keys are compared, as the
// order among equal keys is not checked. The entries fill the heap exactly to its capacity.
TEST(HeapTree, RandomKeysLeaveSorted)
{
    HeapTree<int> h(5000);
    std::mt19937 rng(3);
    std::vector<uint64_t> keys;
    for (int i = 0; i < 5000; ++i) {
        keys.push_back(rng() % 100);
        ASSERT_EQ(h.Push(keys.back(), i), 1);
    }
    std::sort(keys.begin(), keys.end());
    for (uint64_t k : keys) {
        ASSERT_EQ(h.Peek().key, k);
        h.Pop();
    }
    EXPECT_EQ(h.Size(), 0u);
}

TEST(Multilist, CapacityStepsAndOrder)
{
    Multilist<ML_ORDERED_LIST, int, unsigned> ml;
    std::vector<unsigned> caps;
    // Rising keys land at the end each time. 140000 is enough to pass 131072, where doubling has
    // ended: the next step adds 65536 and gives 196608 instead of 262144.
    for (unsigned i = 0; i < 140000; ++i) {
        ml.InsertInOrderedList((int)i, i);
        if (caps.empty() || caps.back() != ml.Capacity())
            caps.push_back(ml.Capacity());
    }
    EXPECT_EQ(caps, (std::vector<unsigned>{32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536,
                                           131072, 196608}));
}

TEST(Multilist, SortedInsertWithEqualKeysAndShrink)
{
    Multilist<ML_ORDERED_LIST, int, unsigned> ml;
    for (unsigned k : {30u, 10u, 20u})
        ml.InsertInOrderedList((int)k, k);
    // The negative value marks this element, since its key alone could not be told from the other
    // 20.
    ml.InsertInOrderedList(-20, 20); // equal key goes before the found one
    bool found;
    // 25 is missing, so the result is its insert position behind 10, 20 and 20.
    EXPECT_EQ(ml.GetIndexFromKeyInSortedList(25, &found), 3u);
    EXPECT_FALSE(found);
    std::vector<int> got;
    for (unsigned i = 0; i < ml.Size(); ++i)
        got.push_back(ml[i]);
    EXPECT_EQ(got, (std::vector<int>{10, -20, 20, 30}));

    Multilist<ML_ORDERED_LIST, int, unsigned> big;
    for (unsigned i = 0; i < 600; ++i)
        big.InsertInOrderedList((int)i, i);
    EXPECT_EQ(big.Capacity(), 1024u);
    while (big.Size() > 341) // a third of 1024, rounded down
        big.RemoveAtIndex(0);
    EXPECT_EQ(big.Capacity(), 1024u);
    big.RemoveAtIndex(0); // 340 is below a third: shrink to twice the size
    EXPECT_EQ(big.Capacity(), 680u);
    // The removals were all at the front, so the 340 highest keys remain, in order: 260 to 599.
    for (unsigned i = 0; i < big.Size(); ++i)
        EXPECT_EQ(big.GetKeyAtIndex(i), 600 - big.Size() + i);
    big.Clear(true);
    EXPECT_EQ(big.Size(), 0u);
}
