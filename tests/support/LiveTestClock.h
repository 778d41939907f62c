#pragma once
// The live module's clock as the tests move it (rules of tens of seconds:
// idle release, block time-outs, state checks).
#include <atomic>

#include "LiveClock.h"

namespace qirotest {

inline std::atomic<int>& LiveTestNow()
{
    static std::atomic<int> now{5000};
    return now;
}
inline int LiveTestNowFn()
{
    return LiveTestNow().load();
}

// Installs the test clock, at 5000 s, for the life of a test.
struct TestClock {
    TestClock()
    {
        LiveTestNow() = 5000;
        LiveSetClockForTest(LiveTestNowFn);
    }
    ~TestClock() { LiveSetClockForTest(nullptr); }
    void Advance(int s) { LiveTestNow() += s; }
};

} // namespace qirotest
