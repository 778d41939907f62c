/*
 * Turns clock readings into report ticks and remembers the last one looked at. Start must come
 * before a play's first question, and Loaded before DuePlaying, which counts from the event tick.
 */
#include "RptSchedule.h"

void CRptSchedule::Start(uint64_t nowMs)
{
    m_tStart = nowMs;
    m_nLastLoadTick = 0;
    m_nEventTick = 0;
    m_nLastD = 0;
}

int CRptSchedule::TickAt(uint64_t nowMs) const
{
    if (nowMs <= m_tStart)
        return 1;
    // Adding half a tick rounds to the nearest: 7400 ms gives tick 2, 7500 ms tick 3.
    uint64_t k = (nowMs - m_tStart + TICK_MS / 2) / TICK_MS;
    return k > 0x3fffffff ? 0x3fffffff : 1 + (int)k;
}

void CRptSchedule::Loaded(uint64_t nowMs)
{
    // Rounds down, unlike TickAt: 9000 ms is tick 2 here but tick 3 there.
    uint64_t k = nowMs > m_tStart ? (nowMs - m_tStart) / TICK_MS : 0;
    m_nEventTick = k > 0x3fffffff ? 0x3fffffff : 1 + (int)k;
    m_nLastD = 0;
}

bool CRptSchedule::DueLoading(uint64_t nowMs)
{
    int tick = TickAt(nowMs);
    if (tick <= m_nLastLoadTick)
        return false;
    m_nLastLoadTick = tick;
    return true;
}

bool CRptSchedule::DuePlaying(uint64_t nowMs)
{
    int d = TickAt(nowMs) - m_nEventTick;
    if (d <= m_nLastD)
        return false;
    int from = m_nLastD;
    m_nLastD = d;
    // No gap between reported ticks is longer than 12.
    if (d - from > 12)
        return true;
    // A jump from d = 3 to 8 still finds 7.
    for (int p = from + 1; p <= d; ++p)
        if (IsReportedD(p))
            return true;
    return false;
}

bool CRptSchedule::IsReportedD(int d)
{
    if (d == 0 || d == 1 || d == 3 || d == 7 || d == 15)
        return true;
    return d > 15 && (d - 15) % 12 == 0;
}
