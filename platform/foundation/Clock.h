#pragma once
// The time source of the run loop, the timers and "now". The application
// runs on the real clock; tests install a virtual clock and advance it, so
// nothing they check depends on how fast the machine is.
#include <memory>

namespace fnd {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a clock that never jumps; only differences mean anything.
    virtual double monotonic() const = 0;
    // Seconds since 1970 (UTC).
    virtual double wallTime() const = 0;
    // Moves a virtual clock forward; false (and nothing happens) on the real one.
    virtual bool advance(double seconds) { return false; }
    virtual bool isVirtual() const { return false; }
};

class RealClock : public Clock {
public:
    double monotonic() const override;
    double wallTime() const override;
};

// Time that moves only when told to. Thread-safe.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(double wallStart = 1700000000.0);
    ~VirtualClock() override;
    double monotonic() const override;
    double wallTime() const override;
    bool advance(double seconds) override;
    bool isVirtual() const override { return true; }

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Seconds on the machine's steady clock, whatever clock the loop runs on:
// for real waits and for how long something has lain unused.
double steadySeconds();

// The process's clock (the real one unless a test installed another).
// Install a clock before anything schedules a timer on it.
Clock& currentClock();
void setClock(std::shared_ptr<Clock> clock);
// Installs a fresh virtual clock and returns it.
VirtualClock& useVirtualClock(double wallStart = 1700000000.0);

} // namespace fnd
