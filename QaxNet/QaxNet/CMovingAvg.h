#pragma once
// QaxNet::CMovingAvg: the last n values in a ring with their sum, the extreme
// values ever seen and a trend test on the newest one. Callers add to
// m_nCurrent as things happen and close the slot with Next at their own
// rhythm; readers take the average as m_nSum / m_nFilled. The fields are
// atomic because the adding, closing and reading threads differ.
#include <atomic>
#include <cstdint>

namespace QaxNet {

class CMovingAvg {
public:
    CMovingAvg();
    ~CMovingAvg();
    CMovingAvg(const CMovingAvg&) = delete;
    CMovingAvg& operator=(const CMovingAvg&) = delete;

    // n of 1 or more: a fresh ring of n zeroed slots (m_nCurrent is kept).
    // A smaller n changes nothing. Returns -1.
    int SetSize(int n);
    // Closes the current slot; the trend when bAnalyse is set, else 0.
    int Next(int bAnalyse);
    // 1 rising, -1 falling, 0 steady or fewer than 6 slots filled.
    int Analysis();
    // sum / filled; 0 while nothing is filled or the meter is frozen.
    uint64_t GetAvg() const;

    std::atomic<int> m_bFrozen;
    std::atomic<uint64_t> m_nSum;
    std::atomic<int> m_nFilled;
    std::atomic<uint64_t> m_nCurrent;
    std::atomic<uint64_t> m_nLast;
    std::atomic<uint64_t> m_nMax;
    std::atomic<uint64_t> m_nMin;
    std::atomic<int64_t> m_nDelta;

private:
    uint64_t* m_pSlots;
    int m_nSize;
    int m_nNext;
};

} // namespace QaxNet
