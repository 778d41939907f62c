#pragma once
// A wait measured in real seconds whatever clock the main loop runs on, for
// the player's waits on a live source that makes its segments in real time.
// While such a wait holds the clock, a virtual main clock stands still, as
// it does for a transfer. One wait at a time; the call runs on the main
// loop. Internal to the media layer.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace media::detail {

class RealTimeWait {
public:
    RealTimeWait();
    // Cancels the wait; its call never runs.
    ~RealTimeWait();
    RealTimeWait(const RealTimeWait&) = delete;
    RealTimeWait& operator=(const RealTimeWait&) = delete;

    // Replaces any pending wait. Main thread.
    void start(double seconds, std::function<void()> fn, bool holdClock);
    void cancel();
    bool pending() const { return m_pending; }

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_armed = false;
    std::chrono::steady_clock::time_point m_due;
    uint64_t m_serial = 0; // of the armed wait; a call of another serial is stale
    std::shared_ptr<void> m_hold;
    std::function<void()> m_fn; // main thread only
    bool m_pending = false;     // main thread only
    std::thread m_thread;
};

} // namespace media::detail
