#include "QaxThread.h"

#include <ctime>
#include <unistd.h>

namespace QaxNet {

int QaxThread::Create(QaxThreadFunc func, void* arg, int /*priority*/, int /*stackSize*/)
{
    pthread_t tid;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return -1;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&tid, &attr, func, arg);
    pthread_attr_destroy(&attr);
    return rc == 0 ? 0 : -1;
}

pthread_t QaxThread::QaxGetCurrentThreadId()
{
    return pthread_self();
}

} // namespace QaxNet

void QaxSleep(unsigned int ms)
{
    // The duration is held in microseconds in 32 bits, as the callers expect.
    uint32_t us = (uint32_t)(ms * 1000u);
    while (us > 1000000u) {
        sleep(1);
        us -= 1000000u;
    }
    usleep(us);
}

static uint64_t MonotonicUS()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000ull + (uint64_t)ts.tv_nsec / 1000ull;
}

uint64_t GetTimeUS()
{
    // A function-local static is initialised exactly once even when the
    // first calls race.
    uint64_t now = MonotonicUS();
    static const uint64_t origin = now; // the first call's reading: it returns 0
    return now > origin ? now - origin : 0;
}

uint64_t GetTimeMS()
{
    return GetTimeUS() / 1000ull;
}
