#pragma once
// Process-private counting semaphore. Each Post adds one to the count and
// each successful Wait takes one. Nothing is named, so nothing outlives the
// object and no later object can inherit a stale count.
#include <condition_variable>
#include <mutex>

namespace QaxNet {

class CQaxSemaphore {
public:
    CQaxSemaphore() = default;
    CQaxSemaphore(const CQaxSemaphore&) = delete;
    CQaxSemaphore& operator=(const CQaxSemaphore&) = delete;

    void Post()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        ++m_nCount;
        m_cond.notify_one();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        m_cond.wait(l, [this] { return m_nCount > 0; });
        --m_nCount;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    long m_nCount = 0;
};

} // namespace QaxNet
