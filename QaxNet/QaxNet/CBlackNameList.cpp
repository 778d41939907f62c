/*
 * Keeps a hit count and a last-hit time per address, and answers whether an address has enough
 * hits to be ignored. Reports create or refresh heap entries owned by the table, checks on a black
 * address feed the same count, and the timer scan frees entries that have stayed quiet. Kept
 * addresses bypass reporting, so they get no entry. One lock guards the table, the keep list and
 * the clock.
 */
#include "CBlackNameList.h"

#include "QaxThread.h"

namespace QaxNet {

static const uint64_t kSecond = 1000000ULL;

CBlackNameList::CBlackNameList() : m_nKeep(0), m_pfnNow(nullptr), m_pClockCtx(nullptr)
{
    m_nLastScanUS = Now();
}

CBlackNameList::~CBlackNameList()
{
    CQaxAutoLock l(m_lock);
    for (unsigned i = 0; i < m_Table.Size(); ++i)
        delete m_Table[i];
    m_Table.Clear();
}

uint64_t CBlackNameList::Now()
{
    return m_pfnNow ? m_pfnNow(m_pClockCtx) : GetTimeUS();
}

void CBlackNameList::SetClock(PFN_NOW_US fn, void* ctx)
{
    CQaxAutoLock l(m_lock);
    m_pfnNow = fn;
    m_pClockCtx = ctx;
    // Restarts the scan interval on the new clock, whose origin may differ from the old one's.
    m_nLastScanUS = Now();
}

int CBlackNameList::AddKeepAddr(uint32_t addr)
{
    CQaxAutoLock l(m_lock);
    for (int i = 0; i < m_nKeep; ++i)
        if (m_Keep[i] == addr)
            return 1;
    if (m_nKeep >= MAX_KEEP)
        return 0;
    m_Keep[m_nKeep++] = addr;
    // A server that was reported before it was configured starts clean.
    if (m_Table.Has(addr))
        delete m_Table.Pop(addr);
    return 1;
}

int CBlackNameList::IsKeepAddr(uint32_t addr)
{
    CQaxAutoLock l(m_lock);
    for (int i = 0; i < m_nKeep; ++i)
        if (m_Keep[i] == addr)
            return 1;
    return 0;
}

// Under the lock. Makes room for one new entry by dropping the entry that has
// been quiet longest, so a flood of new addresses cannot freeze the table.
void CBlackNameList::EvictOldest()
{
    unsigned n = m_Table.Size();
    if (n == 0)
        return;
    unsigned oldest = 0;
    for (unsigned i = 1; i < n; ++i)
        if (m_Table[i]->nLastTime < m_Table[oldest]->nLastTime)
            oldest = i;
    delete m_Table[oldest];
    m_Table.RemoveAtIndex(oldest);
}

void CBlackNameList::Add(uint32_t addr, int value)
{
    CQaxAutoLock l(m_lock);
    for (int i = 0; i < m_nKeep; ++i)
        if (m_Keep[i] == addr)
            return;
    uint64_t now = Now();
    if (m_Table.Has(addr)) {
        stUserInfo* u = m_Table.Get(addr);
        u->nLastTime = now;
        if (value == 0)
            ++u->nCount;
        return;
    }
    if (m_Table.Size() > MAX_ENTRIES)
        EvictOldest();
    stUserInfo* u = new stUserInfo;
    u->nLastTime = now;
    // The first report stores value itself, so with value 0 the count starts at 0 and the 42nd
    // report reaches 41.
    u->nCount = value;
    m_Table.Set(addr, u);
}

int CBlackNameList::IsBlack(uint32_t addr)
{
    CQaxAutoLock l(m_lock);
    if (!m_Table.Has(addr))
        return 0;
    stUserInfo* u = m_Table.Get(addr);
    if (u->nCount < BLACK_HITS)
        return 0;
    // Traffic from a black address prolongs its own ban: nine checks lift 41 hits to 50, and the
    // quiet time needed grows from 30 to 60 seconds.
    u->nLastTime = Now();
    ++u->nCount;
    return 1;
}

void CBlackNameList::OnTimer()
{
    CQaxAutoLock l(m_lock);
    uint64_t now = Now();
    if (now < m_nLastScanUS + SCAN_INTERVAL_S * kSecond)
        return;
    m_nLastScanUS = now;
    // Runs backwards so that a removal does not disturb the indexes still to be visited.
    for (unsigned i = m_Table.Size(); i > 0; --i) {
        stUserInfo* u = m_Table[i - 1];
        // A stamp ahead of the clock counts as no quiet time, since the unsigned difference would
        // wrap to a huge value.
        uint64_t quiet = now > u->nLastTime ? now - u->nLastTime : 0;
        bool expire = quiet > 3600 * kSecond || (quiet > 30 * kSecond && u->nCount <= 49) ||
                      (quiet > 60 * kSecond && u->nCount <= 99) || (quiet > 600 * kSecond && u->nCount <= 199);
        if (expire) {
            delete u;
            m_Table.RemoveAtIndex(i - 1);
        }
    }
}

int CBlackNameList::GetHits(uint32_t addr)
{
    CQaxAutoLock l(m_lock);
    return m_Table.Has(addr) ? m_Table.Get(addr)->nCount : -1;
}

unsigned CBlackNameList::GetSize()
{
    CQaxAutoLock l(m_lock);
    return m_Table.Size();
}

} // namespace QaxNet
