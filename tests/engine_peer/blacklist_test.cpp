// Address blacklist: counting rule, expiry on an injected clock, a full
// table, and the engine's own servers.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "CBlackNameList.h"

using QaxNet::CBlackNameList;

namespace {

struct FakeClock {
    uint64_t us = 1000000;
    static uint64_t Now(void* ctx) { return ((FakeClock*)ctx)->us; }
    void Advance(double seconds) { us += (uint64_t)(seconds * 1e6); }
};

const uint32_t kA = 0x0a0b0c0d;

} // namespace

TEST(BlackNameList, BlackAtTheFortySecondReport)
{
    CBlackNameList bl;
    for (int i = 0; i < 41; ++i)
        bl.Add(kA, 0);
    EXPECT_EQ(40, bl.GetHits(kA));
    EXPECT_EQ(0, bl.IsBlack(kA));
    EXPECT_EQ(40, bl.GetHits(kA)); // a non-black check changes nothing
    bl.Add(kA, 0);
    EXPECT_EQ(1, bl.IsBlack(kA));
    EXPECT_EQ(42, bl.GetHits(kA)); // a black check adds a hit
    EXPECT_EQ(0, bl.IsBlack(kA + 1));
    EXPECT_EQ(-1, bl.GetHits(kA + 1));
    bl.Add(kA + 1, 7); // a new entry starts at the value given
    EXPECT_EQ(7, bl.GetHits(kA + 1));
    bl.Add(kA + 1, 3); // a non-zero value on an existing entry adds no hit
    EXPECT_EQ(7, bl.GetHits(kA + 1));
}

TEST(BlackNameList, NonBlackCheckKeepsTimeStamp)
{
    FakeClock clk;
    CBlackNameList bl;
    bl.SetClock(&FakeClock::Now, &clk);
    for (int i = 0; i < 11; ++i)
        bl.Add(kA, 0); // 10 hits
    clk.Advance(25);
    EXPECT_EQ(0, bl.IsBlack(kA));
    clk.Advance(6); // 31 s since the last report, though only 6 s since the check
    bl.OnTimer();
    EXPECT_EQ(-1, bl.GetHits(kA));
}

TEST(BlackNameList, ExpiryByQuietTimeAndHits)
{
    struct Case {
        int hits;
        double keptAfter;  // still present after this much silence
        double goneAfter;  // removed after this much silence
    } cases[] = {
        {45, 29, 31}, {80, 59, 61}, {150, 599, 601}, {300, 3599, 3601},
    };
    auto hitsAfterSilence = [](int hits, double seconds) {
        FakeClock clk;
        CBlackNameList bl;
        bl.SetClock(&FakeClock::Now, &clk);
        for (int i = 0; i <= hits; ++i)
            bl.Add(kA, 0);
        clk.Advance(seconds);
        bl.OnTimer();
        return bl.GetHits(kA);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hits);
        EXPECT_EQ(c.hits, hitsAfterSilence(c.hits, c.keptAfter));
        EXPECT_EQ(-1, hitsAfterSilence(c.hits, c.goneAfter));
    }
}

TEST(BlackNameList, ScanRunsAtMostEveryTenSeconds)
{
    FakeClock clk;
    CBlackNameList bl;
    bl.SetClock(&FakeClock::Now, &clk);
    bl.Add(kA, 0);
    clk.Advance(25);
    bl.OnTimer(); // runs; quiet 25 s keeps the entry
    EXPECT_EQ(0, bl.GetHits(kA));
    clk.Advance(6);
    bl.OnTimer(); // quiet 31 s, but only 6 s since the last scan
    EXPECT_EQ(0, bl.GetHits(kA));
    clk.Advance(4);
    bl.OnTimer();
    EXPECT_EQ(-1, bl.GetHits(kA));
}

TEST(BlackNameList, FullTableEvictsOldestInsteadOfIgnoring)
{
    FakeClock clk;
    CBlackNameList bl;
    bl.SetClock(&FakeClock::Now, &clk);
    for (uint32_t i = 0; i < 1001; ++i) {
        bl.Add(1000 + i, 0);
        clk.Advance(0.001);
    }
    ASSERT_EQ(1001u, bl.GetSize());
    // Existing entries still count.
    bl.Add(1500, 0);
    EXPECT_EQ(1, bl.GetHits(1500));
    // A new address takes the place of the quietest one.
    bl.Add(kA, 0);
    EXPECT_EQ(0, bl.GetHits(kA));
    EXPECT_EQ(-1, bl.GetHits(1000));
    EXPECT_EQ(1001u, bl.GetSize());
    // A flood of fresh addresses cannot push out a black address that keeps sending.
    for (int i = 0; i < 42; ++i)
        bl.Add(kA + 1, 0);
    for (uint32_t i = 0; i < 3000; ++i) {
        clk.Advance(0.001);
        bl.Add(50000 + i, 0);
        if (i % 100 == 0) {
            EXPECT_EQ(1, bl.IsBlack(kA + 1));
        }
    }
    EXPECT_EQ(1, bl.IsBlack(kA + 1));
}

TEST(BlackNameList, ConfiguredServersAreNeverBlack)
{
    CBlackNameList bl;
    for (int i = 0; i < 60; ++i)
        bl.Add(kA, 0);
    EXPECT_EQ(1, bl.IsBlack(kA));
    EXPECT_EQ(1, bl.AddKeepAddr(kA)); // clears its record
    EXPECT_EQ(0, bl.IsBlack(kA));
    for (int i = 0; i < 60; ++i)
        bl.Add(kA, 0);
    EXPECT_EQ(0, bl.IsBlack(kA));
    EXPECT_EQ(-1, bl.GetHits(kA));
    EXPECT_EQ(1, bl.IsKeepAddr(kA));
    for (uint32_t i = 1; i < CBlackNameList::MAX_KEEP; ++i)
        EXPECT_EQ(1, bl.AddKeepAddr(kA + i));
    EXPECT_EQ(0, bl.AddKeepAddr(kA + 100));
}
