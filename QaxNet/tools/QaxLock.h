#pragma once
// The engine's recursive lock and auto-reset event.
#include <pthread.h>
#include <atomic>
#include <ctime>

class SimpleMutex {
public:
    SimpleMutex();
    ~SimpleMutex();
    SimpleMutex(const SimpleMutex&) = delete;
    SimpleMutex& operator=(const SimpleMutex&) = delete;

    // Creates the (recursive) mutex on first use, then locks it.
    int Lock();
    // Does nothing when the mutex was never created.
    int Unlock();

private:
    pthread_mutex_t m_mutex;
    std::atomic<int> m_created{0};
    pthread_mutex_t m_createGuard = PTHREAD_MUTEX_INITIALIZER;
};

// Scoped holder for SimpleMutex.
class CQaxAutoLock {
public:
    explicit CQaxAutoLock(SimpleMutex& m) : m_lock(m) { m_lock.Lock(); }
    ~CQaxAutoLock() { m_lock.Unlock(); }
    CQaxAutoLock(const CQaxAutoLock&) = delete;
    CQaxAutoLock& operator=(const CQaxAutoLock&) = delete;

private:
    SimpleMutex& m_lock;
};

// Auto-reset event: a wait returns when signalled or when its time is up,
// and clears the signal either way. Waits run in 30-ms slices.
class SignaledEvent {
public:
    enum { WAIT_FOREVER_MS = 1879048191 };

    SignaledEvent();
    ~SignaledEvent();
    SignaledEvent(const SignaledEvent&) = delete;
    SignaledEvent& operator=(const SignaledEvent&) = delete;

    void InitEvent();
    void CloseEvent();
    void SetEvent();
    void WaitOnEvent(int ms);

private:
    bool TakeIfSet();
    void WaitUntil(const timespec& deadline);

    SimpleMutex m_flagLock;
    int m_signalled;
    pthread_cond_t m_cond;
    pthread_mutex_t m_condMutex;
    pthread_condattr_t m_condAttr;
    pthread_mutexattr_t m_mutexAttr;
    bool m_inited;
};
