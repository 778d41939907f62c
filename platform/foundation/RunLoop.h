#pragma once
// The main run loop: the one thread the application's code runs on. Other
// threads hand work to it with post. Timers run on the process clock
// (foundation/Clock.h): on a virtual clock the loop moves time forward to the
// next timer instead of sleeping, so tests of timed behaviour never sleep.
#include <cstdint>
#include <functional>
#include <memory>

namespace fnd {

class RunLoop;

// A handle to a scheduled call. Copies refer to the same call.
class Timer {
public:
    Timer() = default;
    // Scheduled and not yet run (a one-shot) or not yet cancelled (repeating).
    bool isValid() const;
    void invalidate();
    uint64_t id() const { return m_id; }

private:
    friend class RunLoop;
    Timer(RunLoop* loop, uint64_t id) : m_loop(loop), m_id(id) {}
    RunLoop* m_loop = nullptr;
    uint64_t m_id = 0;
};

class RunLoop {
public:
    // The process's main loop. Its thread is the process's first thread
    // unless another thread adopts it.
    static RunLoop& main();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    bool isMainThread() const;
    void adoptCurrentThread();

    // Runs fn on the loop after what is already due. Any thread. The target,
    // when given, lets cancelTarget drop the call before it runs.
    void post(std::function<void()> fn, const void* target = nullptr);
    // Runs fn once, seconds from now.
    Timer postAfter(double seconds, std::function<void()> fn, const void* target = nullptr);
    // Runs fn every interval seconds until cancelled. A late tick is not
    // caught up: the next one is due at the next whole interval.
    Timer scheduleRepeating(double interval, std::function<void()> fn, const void* target = nullptr);
    bool cancel(const Timer& timer);
    // Cancels every post and timer of the target that has not run; the count.
    int cancelTarget(const void* target);

    // On the main thread fn runs at once (never a deadlock); elsewhere it is
    // posted, and with wait the caller blocks until it has run.
    void performOnMain(std::function<void()> fn, bool wait);

    // Runs the loop for that many seconds of the clock's time. On a virtual
    // clock time moves from each due call to the next at once.
    void runFor(double seconds);
    // Runs until pred is true (checked between calls, and at least every
    // 10 ms) or the time is up; whether pred came true. On a virtual clock,
    // time stands still while outside work is pending (HTTP transfers,
    // queued background work, anything holding holdExternalWork): the loop
    // waits for it for up to timeout real seconds. Otherwise time moves to
    // the next due call at once, and to the deadline when none is due.
    bool runUntil(const std::function<bool()>& pred, double timeoutSeconds);

    // Marks work outside the loop that will post back to it; the work is
    // pending until the returned token is released. Any thread.
    std::shared_ptr<void> holdExternalWork();
    size_t externalWorkCount() const;
    // Runs until stop (the application's loop; real clock).
    void run();
    void stop();

    // Calls scheduled and not yet run.
    size_t pendingCount() const;

private:
    friend class Timer;
    struct Impl;
    uint64_t schedule(double delay, double interval, std::function<void()> fn, const void* target);
    bool isScheduled(uint64_t id) const;
    bool runOne(double limit, bool poll, double realDeadline);

    std::unique_ptr<Impl> m_impl;
};

} // namespace fnd
