#pragma once
// Thread start, sleep and the process-relative clock.
#include <pthread.h>
#include <cstdint>

namespace QaxNet {

typedef void* (*QaxThreadFunc)(void*);

class QaxThread {
public:
    // Runs func(arg) on a new detached thread. Priority and stack size are
    // accepted for the callers' sake; every thread gets the default stack.
    // Returns 0 when the thread was started.
    static int Create(QaxThreadFunc func, void* arg, int priority, int stackSize);
    static pthread_t QaxGetCurrentThreadId();
};

} // namespace QaxNet

void QaxSleep(unsigned int ms);

// Microseconds since the first clock query of the process (the first call
// returns 0). Monotonic: wall-clock steps do not move it.
uint64_t GetTimeUS();
uint64_t GetTimeMS();
