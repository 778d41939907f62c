/*
 * Builds the JSON replies for a fixed set of ad paths afresh on each call, keeping no state
 * between requests. SimAdServe picks the item by path and PreRoll fills the shape the pre-rolls
 * share, with base in front of each address. SimAdServe's last branch takes any path left over as
 * a pause item, so ask SimAdHandles first.
 */
#include "SimAdItems.h"

#include <nlohmann/json.hpp>

namespace simjson {

using json = nlohmann::json;

namespace {

// duration is json so that the caller decides its type: "15" stays a text in the reply and 10
// stays a number.
json PreRoll(const std::string& base, const std::string& clip, const json& duration)
{
    auto track = [&](const char* e) { return base + "/ad/track?e=" + e + "&i=" + clip; };
    return json{{"click", base + "/ad/landing.html"},
                {"url", base + "/hls/ad/" + clip + "/index.m3u8"},
                {"duration", duration},
                {"events", json::array({json{{"time", 0}, {"url", track("start")}},
                                        json{{"time", 2.7}, {"url", track("mid")}},
                                        json{{"time", -1}, {"url", track("end")}}})}};
}

} // namespace

bool SimAdHandles(const std::string& path)
{
    return path == "/ad/live/call" || path == "/ad/live/call2" || path == "/ad/vod/call" ||
           path == "/ad/live/pause" || path == "/ad/vod/pause" || path == "/ad/track";
}

int SimAdServe(const std::string& path, const std::string& base, std::string* reply)
{
    json j;
    if (path == "/ad/live/call")
        j = PreRoll(base, "a0", "15");
    else if (path == "/ad/live/call2" || path == "/ad/vod/call")
        j = PreRoll(base, "a1", 10);
    else if (path == "/ad/track")
        j = json{{"ok", true}};
    else
        j = json{{"click", base + "/ad/landing.html"},
                 {"url", base + "/img/ad/pause.png"},
                 {"events", json::array({json{{"url", base + "/ad/track?e=pause"}}})}};
    *reply = j.dump();
    return 200;
}

} // namespace simjson
