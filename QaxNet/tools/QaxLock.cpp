#include "QaxLock.h"

#include <cerrno>
#include <ctime>

SimpleMutex::SimpleMutex() {}

SimpleMutex::~SimpleMutex()
{
    if (m_created.load(std::memory_order_acquire))
        pthread_mutex_destroy(&m_mutex);
}

int SimpleMutex::Lock()
{
    if (!m_created.load(std::memory_order_acquire)) {
        // Two threads may race to the first Lock: create exactly once.
        pthread_mutex_lock(&m_createGuard);
        if (!m_created.load(std::memory_order_relaxed)) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
            pthread_mutex_init(&m_mutex, &attr);
            pthread_mutexattr_destroy(&attr);
            m_created.store(1, std::memory_order_release);
        }
        pthread_mutex_unlock(&m_createGuard);
    }
    return pthread_mutex_lock(&m_mutex);
}

int SimpleMutex::Unlock()
{
    if (!m_created.load(std::memory_order_acquire))
        return 0;
    return pthread_mutex_unlock(&m_mutex);
}

SignaledEvent::SignaledEvent() : m_signalled(0), m_inited(false) {}

SignaledEvent::~SignaledEvent()
{
    CloseEvent();
}

void SignaledEvent::InitEvent()
{
    if (m_inited)
        return;
    pthread_condattr_init(&m_condAttr);
    // Deadlines are measured on the monotonic clock, so a wall-clock step
    // neither shortens nor stretches a wait.
    pthread_condattr_setclock(&m_condAttr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &m_condAttr);
    pthread_mutexattr_init(&m_mutexAttr);
    pthread_mutex_init(&m_condMutex, &m_mutexAttr);
    m_inited = true;
}

void SignaledEvent::CloseEvent()
{
    if (!m_inited)
        return;
    pthread_cond_destroy(&m_cond);
    pthread_condattr_destroy(&m_condAttr);
    pthread_mutex_destroy(&m_condMutex);
    pthread_mutexattr_destroy(&m_mutexAttr);
    m_inited = false;
}

void SignaledEvent::SetEvent()
{
    m_flagLock.Lock();
    m_signalled = 1;
    m_flagLock.Unlock();
    if (!m_inited)
        return;
    // Broadcast under the condition's mutex so that a waiter between its
    // flag check and its wait cannot miss the signal.
    pthread_mutex_lock(&m_condMutex);
    pthread_cond_broadcast(&m_cond);
    pthread_mutex_unlock(&m_condMutex);
}

bool SignaledEvent::TakeIfSet()
{
    m_flagLock.Lock();
    bool set = m_signalled == 1;
    m_flagLock.Unlock();
    return set;
}

static void AddMs(timespec& ts, int ms)
{
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
}

void SignaledEvent::WaitUntil(const timespec& deadline)
{
    pthread_mutex_lock(&m_condMutex);
    // Spurious wake-ups go back to waiting until the slice ends.
    while (!TakeIfSet()) {
        if (pthread_cond_timedwait(&m_cond, &m_condMutex, &deadline) == ETIMEDOUT)
            break;
    }
    pthread_mutex_unlock(&m_condMutex);
}

void SignaledEvent::WaitOnEvent(int ms)
{
    if (ms < 0)
        ms = 0;
    if (!TakeIfSet() && m_inited) {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        int remaining = ms;
        bool done = false;
        while (remaining > 30 && !done) {
            AddMs(deadline, 30);
            WaitUntil(deadline);
            done = TakeIfSet();
            remaining -= 30;
        }
        if (!done) {
            AddMs(deadline, remaining);
            WaitUntil(deadline);
        }
    }
    // Auto-reset: the flag is cleared on every return.
    m_flagLock.Lock();
    m_signalled = 0;
    m_flagLock.Unlock();
}
