/*
 * Keeps what the server's threads share: the request log, the faults, the canned replies, the
 * fixed date and the waiting of delayed requests. One mutex guards it all, and results are
 * returned as copies, so callers hold no reference into the lists after the lock is gone.
 */
#include "SimJsonState.h"

#include <algorithm>
#include <chrono>

namespace simjson {

namespace {
// The oldest entries go first once the log holds this many.
constexpr size_t kMaxLog = 20000;
} // namespace

void CSimJsonState::Log(stLoggedRequest r)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Numbered under the same lock as the append, so the log stays in rising order.
    r.seq = m_nextSeq++;
    m_log.push_back(std::move(r));
    while (m_log.size() > kMaxLog)
        m_log.pop_front();
}

std::vector<stLoggedRequest> CSimJsonState::LogSince(uint64_t since, uint64_t* next) const
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<stLoggedRequest> out;
    for (const stLoggedRequest& r : m_log)
        if (r.seq >= since)
            out.push_back(r);
    // Taken under the same lock as the copy, so no request can slip between the list and the
    // number. It may be null.
    if (next)
        *next = m_nextSeq;
    return out;
}

void CSimJsonState::ClearLog()
{
    std::lock_guard<std::mutex> g(m_lock);
    // The numbering goes on, so a "next" read before the clearing still works.
    m_log.clear();
}

namespace {

// The entry of exactly that match, or end.
template <class List>
auto FindEntry(List& list, const stMatch& m)
{
    return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == m; });
}

// The entry that fits the request best, or end.
template <class List>
auto BestEntry(List& list, const std::string& path, const QueryList& query)
{
    auto best = list.end();
    long bestScore = -1;
    for (auto it = list.begin(); it != list.end(); ++it) {
        long score = MatchScore(it->first, path, query);
        // Strictly greater, so the earlier entry wins a tie, and a negative score never matches:
        // scores -1, 2, 2 choose the second entry.
        if (score > bestScore) {
            bestScore = score;
            best = it;
        }
    }
    return best;
}

} // namespace

void CSimJsonState::SetFault(const stMatch& m, const stFault& f)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = FindEntry(m_faults, m);
    if (it != m_faults.end())
        m_faults.erase(it);
    // A fault without kind or delay is not stored, which makes setting it a removal.
    if (f.kind != FaultKind::None || f.delayMs > 0)
        m_faults.emplace_back(m, f);
}

stFault CSimJsonState::TakeFault(const std::string& path, const QueryList& query)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = BestEntry(m_faults, path, query);
    if (it == m_faults.end())
        return stFault{};
    stFault f = it->second;
    // The copy is taken first, so the last counted request still gets the fault: times 2 goes to
    // 1, then to 0 and is erased.
    if (it->second.times > 0 && --it->second.times == 0)
        m_faults.erase(it);
    return f;
}

void CSimJsonState::SetReply(const stMatch& m, const stCannedReply& r)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = FindEntry(m_replies, m);
    if (it != m_replies.end())
        it->second = r;
    else
        m_replies.emplace_back(m, r);
}

void CSimJsonState::RemoveReply(const stMatch& m)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = FindEntry(m_replies, m);
    if (it != m_replies.end())
        m_replies.erase(it);
}

std::optional<stCannedReply> CSimJsonState::Reply(const std::string& path, const QueryList& query)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = BestEntry(m_replies, path, query);
    if (it == m_replies.end())
        return std::nullopt;
    stCannedReply& r = it->second;
    if (r.sequence.empty())
        return r;
    // Three replies are served as index 0, 1, 2 and then 2 again.
    return r.sequence[std::min(r.served++, r.sequence.size() - 1)];
}

void CSimJsonState::SetDate(const std::string& date)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_date = date;
}

std::string CSimJsonState::Date() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_date;
}

void CSimJsonState::Reset()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_log.clear();
    m_faults.clear();
    m_replies.clear();
    m_date.clear();
}

bool CSimJsonState::Sleep(int ms)
{
    std::unique_lock<std::mutex> l(m_lock);
    // Comparing with the count at the start lets a release end only waits already begun and
    // ignores spurious wake-ups.
    const uint64_t releases = m_releases;
    m_wake.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_stopped || m_releases != releases; });
    return !m_stopped;
}

void CSimJsonState::ReleaseDelays()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_releases;
    }
    m_wake.notify_all();
}

void CSimJsonState::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Reset does not clear this, so later sleeps return false at once.
        m_stopped = true;
    }
    m_wake.notify_all();
}

} // namespace simjson
