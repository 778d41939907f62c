/*
 * Checks a moving average over a fixed number of slots, together with its sum, extremes, last
 * change and trend. Values gather in m_nCurrent, and Next moves that total into a slot, replacing
 * the oldest once all are filled. SetSize has to come first, since Next does nothing on an unsized
 * object.
 */
#include <gtest/gtest.h>

#include "CMovingAvg.h"

using QaxNet::CMovingAvg;

TEST(MovingAvg, TenSlotsFedOneToTen)
{
    CMovingAvg m;
    m.SetSize(10);
    EXPECT_EQ(m.GetAvg(), 0u);
    // Trends: 0 while fewer than six slots are filled, then rising.
    int want[10] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    for (int i = 1; i <= 10; ++i) {
        m.m_nCurrent += (uint64_t)i;
        EXPECT_EQ(m.Next(1), want[i - 1]) << i;
        EXPECT_EQ(m.m_nLast.load(), (uint64_t)i);
        EXPECT_EQ(m.m_nCurrent.load(), 0u);
    }
    EXPECT_EQ(m.m_nSum.load(), 55u);
    EXPECT_EQ(m.m_nFilled.load(), 10);
    // Integer division: 55 / 10 gives 5.
    EXPECT_EQ(m.GetAvg(), 5u);
    EXPECT_EQ(m.m_nMax.load(), 10u);
    EXPECT_EQ(m.m_nMin.load(), 1u);
    // The eleventh value replaces the first.
    m.m_nCurrent = 21;
    EXPECT_EQ(m.Next(0), 0);
    // 55 - 1 + 21 = 75, and the change is 21 - 1 = 20. Next(0) returns 0 despite that rise.
    EXPECT_EQ(m.m_nSum.load(), 75u);
    EXPECT_EQ(m.m_nDelta.load(), 20);
}

TEST(MovingAvg, SixthSlotRisingTrend)
{
    CMovingAvg m;
    m.SetSize(10);
    for (int i = 1; i <= 5; ++i) {
        m.m_nCurrent = (uint64_t)i;
        m.Next(0);
    }
    m.m_nCurrent = 6;
    EXPECT_EQ(m.Next(1), 1);
    // The sixth slot was still empty, so the change is 6 - 0 = 6, more than the range of 6 - 1 =
    // 5.
    EXPECT_EQ(m.m_nDelta.load(), 6);
    EXPECT_EQ(m.m_nMax.load() - m.m_nMin.load(), 5u);
}

TEST(MovingAvg, TrendTable)
{
    // Six filled slots, then one more value: the trend compares its change
    // against the range of every value since SetSize.
    struct {
        uint64_t last;
        int want;
    } cases[] = {{60, 0}, {70, 0}, {76, 1}, {100, 1}, {200, 1}, {40, 0}, {30, -1}, {10, -1}, {0, -1}};
    // The limits differ by direction. Rising, 70 changes by 20 in a range of 50 and gives 0, while
    // 76 changes by 26 and gives 1. Falling, 40 changes by -10 in a range of 60 and gives 0, while
    // 30 changes by -20 in a range of 70 and already gives -1.
    for (auto& c : cases) {
        CMovingAvg m;
        m.SetSize(6);
        uint64_t fill[6] = {50, 60, 70, 80, 90, 100};
        for (uint64_t v : fill) {
            m.m_nCurrent = v;
            m.Next(0);
        }
        m.m_nCurrent = c.last; // replaces the 50
        EXPECT_EQ(m.Next(1), c.want) << c.last;
        EXPECT_EQ(m.Analysis(), c.want) << c.last;
    }
}

TEST(MovingAvg, ThreeSlotsNeverTrend)
{
    CMovingAvg m;
    // Returns -1 yet the size takes effect: the 200 replaces the first 100, and 400 / 3 gives 133.
    EXPECT_EQ(m.SetSize(3), -1);
    for (uint64_t v : {100, 100, 100, 200}) {
        m.m_nCurrent = v;
        EXPECT_EQ(m.Next(1), 0);
    }
    EXPECT_EQ(m.GetAvg(), 133u);
    EXPECT_EQ(m.m_nDelta.load(), 100);
    EXPECT_EQ(m.Analysis(), 0);
}

TEST(MovingAvg, SetSizeResetsButKeepsCurrent)
{
    CMovingAvg m;
    // The minimum starts at the largest 32-bit value, so a smaller first value replaces it.
    EXPECT_EQ(m.m_nMin.load(), 4294967295u);
    EXPECT_EQ(m.Next(1), 0); // never sized: nothing happens
    m.SetSize(2);
    m.m_nCurrent = 5;
    m.Next(0);
    m.m_nCurrent = 9;
    EXPECT_EQ(m.SetSize(0), -1); // changes nothing
    EXPECT_EQ(m.m_nFilled.load(), 1);
    m.SetSize(4);
    EXPECT_EQ(m.m_nFilled.load(), 0);
    EXPECT_EQ(m.m_nSum.load(), 0u);
    EXPECT_EQ(m.m_nMax.load(), 0u);
    EXPECT_EQ(m.m_nMin.load(), 4294967295u);
    EXPECT_EQ(m.m_nCurrent.load(), 9u);
}

TEST(MovingAvg, FrozenReadsAsZero)
{
    CMovingAvg m;
    m.SetSize(5);
    m.m_nCurrent = 1000;
    m.Next(0);
    // The divisor is the one filled slot, not the five available.
    EXPECT_EQ(m.GetAvg(), 1000u);
    m.m_bFrozen = 1;
    EXPECT_EQ(m.GetAvg(), 0u);
}
