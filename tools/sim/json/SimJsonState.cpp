#include "SimJsonState.h"

#include <chrono>

namespace simjson {

namespace {
// The oldest entries go first once the log holds this many.
constexpr size_t kMaxLog = 20000;
} // namespace

void CSimJsonState::Log(stLoggedRequest r)
{
    std::lock_guard<std::mutex> g(m_lock);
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
    if (next)
        *next = m_nextSeq;
    return out;
}

void CSimJsonState::ClearLog()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_log.clear();
}

void CSimJsonState::SetFault(const std::string& path, const stFault& f)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (f.kind == FaultKind::None && f.delayMs <= 0)
        m_faults.erase(path);
    else
        m_faults[path] = f;
}

stFault CSimJsonState::TakeFault(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_faults.find(path);
    if (it == m_faults.end())
        return stFault{};
    stFault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0)
        m_faults.erase(it);
    return f;
}

void CSimJsonState::SetReply(const std::string& path, const stCannedReply& r, const QueryMatch& match)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_replies[path][match] = r;
}

void CSimJsonState::RemoveReply(const std::string& path, const QueryMatch& match)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_replies.find(path);
    if (it == m_replies.end())
        return;
    it->second.erase(match);
    if (it->second.empty())
        m_replies.erase(it);
}

std::optional<stCannedReply> CSimJsonState::Reply(const std::string& path, const QueryMatch& query) const
{
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_replies.find(path);
    if (it == m_replies.end())
        return std::nullopt;
    const stCannedReply* best = nullptr;
    size_t bestPairs = 0;
    for (const auto& [match, reply] : it->second) {
        bool meets = true;
        for (const auto& [name, value] : match) {
            auto q = query.find(name);
            if (q == query.end() || q->second != value) {
                meets = false;
                break;
            }
        }
        if (meets && (!best || match.size() > bestPairs)) {
            best = &reply;
            bestPairs = match.size();
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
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
    m_wake.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_stopped; });
    return !m_stopped;
}

void CSimJsonState::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopped = true;
    }
    m_wake.notify_all();
}

} // namespace simjson
