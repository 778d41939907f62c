#pragma once
// A recursive lock that knows whether the calling thread holds it, so that
// work that must never run under it (messages to other objects) can be put
// off until the outermost holder lets go.
#include <atomic>
#include <thread>

#include "QaxLock.h"

class CQaxOwnedLock {
public:
    void Lock()
    {
        m_lock.Lock();
        if (m_nDepth++ == 0)
            m_owner.store(std::this_thread::get_id());
    }
    void Unlock()
    {
        if (--m_nDepth == 0)
            m_owner.store(std::thread::id());
        m_lock.Unlock();
    }
    bool HeldByMe() const { return m_owner.load() == std::this_thread::get_id(); }

private:
    SimpleMutex m_lock;
    int m_nDepth = 0; // under m_lock
    std::atomic<std::thread::id> m_owner{};
};

class CQaxOwnedAutoLock {
public:
    explicit CQaxOwnedAutoLock(CQaxOwnedLock& l) : m_l(l) { m_l.Lock(); }
    ~CQaxOwnedAutoLock() { m_l.Unlock(); }
    CQaxOwnedAutoLock(const CQaxOwnedAutoLock&) = delete;
    CQaxOwnedAutoLock& operator=(const CQaxOwnedAutoLock&) = delete;

private:
    CQaxOwnedLock& m_l;
};
