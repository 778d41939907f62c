#include "LiveClock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<PFN_LIVE_CLOCK> g_pfnClock{nullptr};
}

int LiveNowSec()
{
    PFN_LIVE_CLOCK fn = g_pfnClock.load();
    if (fn)
        return fn();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Boot-relative, so 0 (the "not started" mark of a block time) only in
    // the first second after boot; one more keeps it away from 0 altogether.
    return (int)ts.tv_sec + 1;
}

void LiveSetClockForTest(PFN_LIVE_CLOCK fn)
{
    g_pfnClock.store(fn);
}
