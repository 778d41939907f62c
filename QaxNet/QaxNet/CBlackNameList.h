#pragma once
// Per-address misbehaviour count: an address with enough hits is ignored by
// the peer (its datagrams are dropped and nothing is sent to it) until it has
// been quiet for a while.
#include <cstdint>

#include "QaxDS.h"
#include "QaxLock.h"

namespace QaxNet {

struct stUserInfo {
    uint64_t nLastTime; // last hit, microseconds of the clock
    int nCount;         // hits
};

class CBlackNameList {
public:
    enum {
        BLACK_HITS = 41,      // hits that make an address black
        MAX_ENTRIES = 1000,   // a table above this evicts its oldest entry
        SCAN_INTERVAL_S = 10, // minimum time between two expiry scans
        MAX_KEEP = 16,        // addresses that are never made black
    };
    typedef uint64_t (*PFN_NOW_US)(void* ctx);

    CBlackNameList();
    ~CBlackNameList();
    CBlackNameList(const CBlackNameList&) = delete;
    CBlackNameList& operator=(const CBlackNameList&) = delete;

    // One report against addr (network order); value 0 counts one hit.
    void Add(uint32_t addr, int value);
    // 1 when black; a black address also gets a hit and a fresh time stamp.
    int IsBlack(uint32_t addr);
    // The expiry scan (at most once per 10 s).
    void OnTimer();

    // The engine's own servers: reports against them are ignored and they
    // never answer black. Returns 0 when the keep list is full.
    int AddKeepAddr(uint32_t addr);
    int IsKeepAddr(uint32_t addr);

    // Replaces the microsecond clock (tests); null restores the engine clock.
    void SetClock(PFN_NOW_US fn, void* ctx);
    // Inspection for tests: hits of an address, -1 when it has no entry.
    int GetHits(uint32_t addr);
    unsigned GetSize();

private:
    uint64_t Now();
    void EvictOldest();

    uint64_t m_nLastScanUS;
    SimpleMutex m_lock;
    QaxDS::Map<uint32_t, stUserInfo*> m_Table;
    uint32_t m_Keep[MAX_KEEP];
    int m_nKeep;
    PFN_NOW_US m_pfnNow;
    void* m_pClockCtx;
};

} // namespace QaxNet
