#pragma once
// Lets outside work finish on the tests' virtual clock: runs the main loop
// until no transfer or background work is left and what it posted back has
// run. Time stands still meanwhile, however long the work takes on a loaded
// machine (up to a minute for each round).
#include "foundation/RunLoop.h"

namespace qtest {

inline void settleOutsideWork(fnd::RunLoop& loop)
{
    for (int i = 0; i < 1000; i++) {
        loop.runUntil([&] { return loop.externalWorkCount() == 0; }, 60);
        loop.runFor(0);
        if (loop.externalWorkCount() == 0)
            return;
    }
}

} // namespace qtest
