#pragma once
// Shared pieces of the beacon tests: a clock and random numbers the test
// moves, the beacon's endpoints pointed at a test collector, and the keys of
// a report request in the order they came.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CRptInfo.h"
#include "QaxSettings.h"
#include "TestWait.h"

namespace rpttest {

// The keys of every report, in their fixed order.
inline const std::vector<std::string>& ReportKeys()
{
    static const std::vector<std::string> keys = {
        "gsve", "vp", "sp",  "gscm", "sr",  "sn", "v",  "p",  "adc", "ab", "ba", "l",  "f",  "s",   "ss",
        "fl",   "rs", "rss", "rf",   "b",   "tz", "ge", "vd", "on",  "n",  "ch", "wch", "fo", "tg",  "ed",
        "pc",   "cdn", "pt", "pf",   "r",   "cr", "fr", "af", "ac",  "e",  "os", "bs", "t",  "u",   "pu"};
    return keys;
}

// What the test controls: the clock (ms) and the random numbers.
struct stTestControl {
    std::atomic<uint64_t> nowMs{1000000};
    std::atomic<int> rand{0};
    std::atomic<bool> fixedRand{false};
    unsigned answerWaitMs = 0; // a report's answer wait (0: the beacon's own)

    void Advance(uint64_t ms) { nowMs += ms; }

    // Hooks for a beacon; the test calls its timers itself.
    stRptHooks Hooks()
    {
        stRptHooks h;
        h.pCtx = this;
        h.pfnNowMs = [](void* c) -> uint64_t { return static_cast<stTestControl*>(c)->nowMs.load(); };
        h.pfnRand = [](void* c) -> int {
            auto* t = static_cast<stTestControl*>(c);
            static std::atomic<int> seq{12345};
            return t->fixedRand ? t->rand.load() : (seq += 7919) & 0x7fffffff;
        };
        h.nTickCallMs = 3000000;
        h.nChangeCallMs = 3000000;
        h.nAnswerWaitMs = answerWaitMs;
        return h;
    }
};

// Report, geo and sample-rate endpoints: the report at ip:port, the other
// two at geoPort/srPort (0: a port nobody listens on).
inline void PointEndpoints(const std::string& ip, int port, int geoPort = 0, int srPort = 0)
{
    QaxSettings::Set("report_host", ip.c_str());
    QaxSettings::Set("report_port", std::to_string(port).c_str());
    QaxSettings::Set("geo_host", ip.c_str());
    QaxSettings::Set("geo_port", std::to_string(geoPort ? geoPort : 9).c_str());
    QaxSettings::Set("samplerate_host", ip.c_str());
    QaxSettings::Set("samplerate_port", std::to_string(srPort ? srPort : 9).c_str());
}

// The query of a request ("GET /gs.gif?QUERY HTTP/1.1...") as key/value
// pairs in order.
inline std::vector<std::pair<std::string, std::string>> QueryPairs(const std::string& req)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t q = req.find('?');
    size_t end = req.find(' ', q == std::string::npos ? 0 : q);
    if (q == std::string::npos || end == std::string::npos)
        return out;
    std::string query = req.substr(q + 1, end - q - 1);
    size_t at = 0;
    while (at <= query.size()) {
        size_t amp = query.find('&', at);
        std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        size_t eq = pair.find('=');
        out.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    return out;
}

inline std::vector<std::string> KeysOf(const std::string& req)
{
    std::vector<std::string> keys;
    for (const auto& [k, v] : QueryPairs(req))
        keys.push_back(k);
    return keys;
}

// The value of one key ("<none>" when absent).
inline std::string ValueOf(const std::string& req, const std::string& key)
{
    for (const auto& [k, v] : QueryPairs(req))
        if (k == key)
            return v;
    return "<none>";
}

inline int SetText(CRptInfo& b, const std::string& text)
{
    return b.SetGsInfoStr(text.c_str(), (int)text.size());
}

inline std::string Pack(CRptInfo& b)
{
    char buf[CRptInfo::REQ_BUF_SIZE];
    int n = b.GeneRptGsPack(buf, sizeof(buf));
    return std::string(buf, (size_t)(n > 0 ? n : 0));
}

// The shared wait, with the longer deadline these tests give.
template <class Cond>
bool WaitFor(Cond cond, int ms = 30000)
{
    return qtest::WaitUntil(cond, ms);
}

} // namespace rpttest
