#pragma once
// Waiting helpers: tests wait for a condition with a generous deadline and
// never assert on elapsed time.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qtest {

inline bool WaitUntil(const std::function<bool()>& cond, int ms = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A door that blocked threads wait at until the test opens it.
class Gate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> l(m_m);
        m_c.wait(l, [this] { return m_open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> l(m_m);
        m_open = true;
        m_c.notify_all();
    }

private:
    std::mutex m_m;
    std::condition_variable m_c;
    bool m_open = false;
};

} // namespace qtest
