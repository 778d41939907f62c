#pragma once
// Thread start, sleep and the process-relative clock.
#include <pthread.h>
#include <cstddef>
#include <cstdint>

namespace QaxNet {

typedef void* (*QaxThreadFunc)(void*);

class QaxThread {
public:
    // Runs func(arg) on a new detached thread with a stack of StackBytes
    // (stackSize) bytes. The priority is accepted for the callers' sake and
    // not applied. Returns 0 when the thread was started.
    static int Create(QaxThreadFunc func, void* arg, int priority, int stackSize);
    // The stack a thread asked for with stackSize gets: 0 (or less) the
    // platform's default; else at least 64 KiB, rounded up to whole pages,
    // and four times that in sanitizer builds, whose frames are larger.
    static size_t StackBytes(int stackSize);
    static pthread_t QaxGetCurrentThreadId();
};

} // namespace QaxNet

void QaxSleep(unsigned int ms);

// Microseconds since the first clock query of the process (the first call
// returns 0). Monotonic: wall-clock steps do not move it.
uint64_t GetTimeUS();
uint64_t GetTimeMS();
