#include "CMovingAvg.h"

namespace QaxNet {

// The minimum starts at the largest 32-bit value, not the 64-bit one.
static const uint64_t MIN_START = 4294967295ull;

CMovingAvg::CMovingAvg()
    : m_bFrozen(0), m_nSum(0), m_nFilled(0), m_nCurrent(0), m_nLast(0), m_nMax(0), m_nMin(MIN_START), m_nDelta(0),
      m_pSlots(nullptr), m_nSize(0), m_nNext(0)
{
}

CMovingAvg::~CMovingAvg()
{
    delete[] m_pSlots;
}

int CMovingAvg::SetSize(int n)
{
    if (n < 1)
        return -1;
    delete[] m_pSlots;
    m_pSlots = new uint64_t[n]();
    m_nSize = n;
    m_nSum = 0;
    m_nFilled = 0;
    m_nNext = 0;
    m_nLast = 0;
    m_nMax = 0;
    m_nMin = MIN_START;
    m_nDelta = 0;
    return -1;
}

int CMovingAvg::Next(int bAnalyse)
{
    if (m_nSize < 1)
        return 0; // never sized: nothing to close into
    // Taken in one step so an add racing with the close is not lost.
    uint64_t cur = m_nCurrent.exchange(0);
    if (m_nFilled < m_nSize)
        ++m_nFilled;
    if (m_nNext == m_nSize)
        m_nNext = 0;
    uint64_t old = m_pSlots[m_nNext];
    m_nSum -= old;
    m_nDelta = (int64_t)(cur - old);
    m_pSlots[m_nNext] = cur;
    if (cur < m_nMin)
        m_nMin = cur;
    if (cur > m_nMax)
        m_nMax = cur;
    m_nSum += cur;
    int trend = bAnalyse ? Analysis() : 0;
    m_nLast = cur;
    ++m_nNext;
    return trend;
}

int CMovingAvg::Analysis()
{
    if (m_nFilled < 6)
        return 0;
    double range = (double)(m_nMax - m_nMin);
    double delta = (double)m_nDelta;
    if (delta > range * 0.5)
        return 1;
    if (delta < range * -0.25)
        return -1;
    return 0;
}

uint64_t CMovingAvg::GetAvg() const
{
    int filled = m_nFilled;
    if (filled == 0 || m_bFrozen)
        return 0;
    return m_nSum / (uint64_t)filled;
}

} // namespace QaxNet
