#include "QaxThread.h"

#include <ctime>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QAX_SANITIZED_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QAX_SANITIZED_STACKS 1
#endif
#endif

namespace QaxNet {

namespace {

const size_t kMinStack = 64 * 1024;
#ifdef QAX_SANITIZED_STACKS
const size_t kStackScale = 4;
#else
const size_t kStackScale = 1;
#endif

} // namespace

size_t QaxThread::StackBytes(int stackSize)
{
    if (stackSize <= 0)
        return 0;
    size_t want = (size_t)stackSize;
    long sysMin = sysconf(_SC_THREAD_STACK_MIN);
    if (sysMin > 0 && want < (size_t)sysMin)
        want = (size_t)sysMin;
    if (want < kMinStack)
        want = kMinStack;
    long page = sysconf(_SC_PAGESIZE);
    size_t p = page > 0 ? (size_t)page : 4096;
    want = (want + p - 1) / p * p;
    return want * kStackScale;
}

int QaxThread::Create(QaxThreadFunc func, void* arg, int /*priority*/, int stackSize)
{
    pthread_t tid;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return -1;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A thread made with the default attributes maps the platform's default
    // stack (8 MiB here), and starting and ending such threads at the rate
    // of connections costs more than the work they do.
    size_t stack = StackBytes(stackSize);
    if (stack > 0 && pthread_attr_setstacksize(&attr, stack) != 0) {
        pthread_attr_destroy(&attr);
        return -1;
    }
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
