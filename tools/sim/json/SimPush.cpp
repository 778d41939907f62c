/*
 * Answers the two device calls of a push server. SimPushHandles tells a caller whether a path
 * belongs here; SimPushServe then checks method, body and fields in that order and writes JSON to
 * *reply on success and failure alike. The only state is an atomic counter, so concurrent
 * registrations get different ids without a lock.
 */
#include "SimPush.h"

#include <atomic>
#include <nlohmann/json.hpp>

namespace simjson {

namespace {

constexpr const char* kRegister = "/api/dev/register";
constexpr const char* kSubscribe = "/api/dev/subscribe";

std::atomic<unsigned> g_nextDevice{1};

int Error(int status, const std::string& why, std::string* reply)
{
    *reply = nlohmann::json{{"error", why}}.dump();
    return status;
}

bool HasText(const nlohmann::json& j, const char* key)
{
    return j.contains(key) && j[key].is_string() && !j[key].get<std::string>().empty();
}

} // namespace

bool SimPushHandles(const std::string& path)
{
    return path == kRegister || path == kSubscribe;
}

int SimPushServe(const std::string& method, const std::string& path, const std::string& body, std::string* reply)
{
    if (method != "POST")
        return Error(405, "POST only", reply);
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return Error(400, "the body must be a JSON object", reply);
    // Every path but the register one is treated as subscribe below, so callers must ask
    // SimPushHandles first.
    if (path == kRegister) {
        if (!HasText(j, "os"))
            return Error(400, "\"os\" missing", reply);
        *reply = nlohmann::json{{"id", "qirosim-dev-" + std::to_string(g_nextDevice++)}}.dump();
        return 200;
    }
    if (!HasText(j, "appId") || !HasText(j, "cid"))
        return Error(400, "\"appId\" and \"cid\" are needed", reply);
    *reply = nlohmann::json{{"result", 0}}.dump();
    return 200;
}

} // namespace simjson
