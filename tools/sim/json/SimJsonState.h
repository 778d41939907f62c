#pragma once
// What the JSON service remembers while it runs: the log of requests it
// served, the faults a test has set and the canned replies it has put on
// paths (each for a path or a path prefix, and optionally only for
// requests whose query holds given pairs: the most specific one applies),
// and a fixed Date header when a test wants one. Thread-safe: every
// connection thread of the server uses it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SimQuery.h"

namespace simjson {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct stLoggedPart {
    std::string name, filename, contentType, content;
};

struct stLoggedRequest {
    uint64_t seq = 0;
    std::string method, path, query;
    HeaderList headers;
    std::string body;
    std::vector<stLoggedPart> parts; // multipart/form-data bodies
};

enum class FaultKind { None, Status, Empty, NonJson, Delay, Drop, Garble };

struct stFault {
    FaultKind kind = FaultKind::None;
    int status = 500;
    int delayMs = 0; // before any fault kind
    int times = -1;  // requests it still applies to; -1: until cleared
};

struct stCannedReply {
    int status = 200;
    HeaderList headers;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    int delayMs = 0;     // before the reply goes out
    int bodyDelayMs = 0; // between the head and the body
    // A reply sequence: the i-th matching request gets entry i (the last
    // one repeats); empty: this reply every time.
    std::vector<stCannedReply> sequence;
    size_t served = 0;
};

class CSimJsonState {
public:
    void Log(stLoggedRequest r);
    // Entries with seq >= since, and the seq the next entry will get.
    std::vector<stLoggedRequest> LogSince(uint64_t since, uint64_t* next) const;
    void ClearLog();

    // A fault of kind None without a delay clears the match's fault.
    void SetFault(const stMatch& m, const stFault& f);
    // The fault for a request, counting one use of it.
    stFault TakeFault(const std::string& path, const QueryList& query);

    void SetReply(const stMatch& m, const stCannedReply& r);
    void RemoveReply(const stMatch& m);
    // The reply for a request, counting one use of a sequence.
    std::optional<stCannedReply> Reply(const std::string& path, const QueryList& query);

    void SetDate(const std::string& date);
    std::string Date() const; // "" when the real clock speaks

    void Reset();

    // Sleeps up to ms, ending early when the service stops or the delays
    // are released. False when stopped.
    bool Sleep(int ms);
    // Every delay under way ends now: its reply goes out.
    void ReleaseDelays();
    void Stop();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false;
    uint64_t m_releases = 0;
    std::deque<stLoggedRequest> m_log;
    uint64_t m_nextSeq = 1;
    std::vector<std::pair<stMatch, stFault>> m_faults;
    std::vector<std::pair<stMatch, stCannedReply>> m_replies;
    std::string m_date;
};

} // namespace simjson
