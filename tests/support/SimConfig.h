#pragma once
// The remote configuration of the application's tests: the simulator's
// document, changed entry by entry, loaded the way the start-up loads it.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppDelegate.h"
#include "Request.h"
#include "SimJsonChild.h"
#include "foundation/RunLoop.h"

namespace qtest {

inline constexpr const char* kSimConfigPath = "/json/qita/yidongzhupeizhi/index.json";

// Serves the simulator's configuration with entries changed: a value sets
// (or adds) the entry, nullopt removes it.
inline bool editConfig(const qirotest::CSimJsonChild& sim,
                       const std::vector<std::pair<std::string, std::optional<std::string>>>& changes)
{
    auto doc = fnd::Json::parse(sim.Request("GET", kSimConfigPath).body);
    if (!doc)
        return false;
    fnd::Json entries = fnd::Json::array();
    std::vector<std::string> done;
    for (const fnd::Json& e : (*doc)["data"].items()) {
        std::string title = e["title"].asText();
        auto it = std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == title; });
        if (it == changes.end()) {
            entries.push(e);
            continue;
        }
        done.push_back(title);
        if (it->second)
            entries.push(fnd::Json::object().set("title", title).set("url", *it->second));
    }
    for (const auto& [name, value] : changes)
        if (value && std::find(done.begin(), done.end(), name) == done.end())
            entries.push(fnd::Json::object().set("title", name).set("url", *value));
    return sim.Route(kSimConfigPath, 200, {}, fnd::Json::object().set("data", entries).dump());
}

// Asks for the configuration as the start-up does (the config_server
// setting names the simulator) and waits for it.
inline bool loadConfig(double seconds = 60)
{
    AppDelegate::sharedInstance().getUrlConfig();
    std::string tag = AppDelegate::configAddress();
    return fnd::RunLoop::main().runUntil([&] { return !Request::hasRequest(tag); }, seconds) &&
           AppDelegate::sharedInstance().hasUrlConfig();
}

} // namespace qtest
