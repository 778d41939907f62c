#pragma once
// Whole seconds for the live module's deadlines and idle rules (block
// time-outs, the first-segment delay, idle channels, the media clock).
// Monotonic, so a wall-clock step can neither release a channel nor time a
// block out by itself.
int LiveNowSec();

// Tests that cover rules of tens of seconds move this clock themselves;
// null goes back to the real one.
typedef int (*PFN_LIVE_CLOCK)();
void LiveSetClockForTest(PFN_LIVE_CLOCK fn);
