#pragma once
// Which 5-s report ticks of one play are reported. While the play loads
// every tick is; once it plays, the ticks d = 0, 1, 3, 7, 15 and every 12th
// after 15 counted from the tick in which loading ended.
//
// Ticks are counted from the clock, not from timer calls: tick 1 is the
// moment the play's timer was armed and tick k lies (k - 1) x 5 s later.
// A late, skipped or extra timer call therefore neither shifts the
// schedule nor reports a tick twice; a call that comes after a due tick was
// missed reports it late, once.
#include <cstdint>

class CRptSchedule {
public:
    enum { TICK_MS = 5000 };

    // A new play: tick 1 at nowMs, nothing reported yet.
    void Start(uint64_t nowMs);
    // The tick a timer call at nowMs belongs to (the nearest tick, so calls
    // a little early or late count for the tick they were meant for).
    int TickAt(uint64_t nowMs) const;
    // Loading ended at nowMs (its report goes out at once): the event tick
    // is the last tick begun by then, and d = 0 counts as reported.
    void Loaded(uint64_t nowMs);

    // A timer call at nowMs. True when a report is due; it is then counted
    // as sent.
    bool DueLoading(uint64_t nowMs);
    bool DuePlaying(uint64_t nowMs);

    // Ticks since loading ended at which a playing report goes out.
    static bool IsReportedD(int d);

private:
    uint64_t m_tStart = 0;
    int m_nLastLoadTick = 0; // last loading tick reported
    int m_nEventTick = 0;    // the tick in which loading ended
    int m_nLastD = 0;        // last d looked at while playing
};
