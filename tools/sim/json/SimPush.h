#pragma once
// The push server's two calls, as the JSON service answers them:
//   POST /api/dev/register   a JSON object body with "os"
//        -> {"id": "qirosim-dev-N"} (N counts from 1 in each run)
//   POST /api/dev/subscribe  a JSON object body with "appId" and "cid"
//        -> {"result": 0}
// Another method answers 405, another body 400 {"error": why}. Requests
// are logged like every other (body and Content-Type), and faults apply.
#include <string>

namespace simjson {

bool SimPushHandles(const std::string& path);
// The status and JSON body of the reply.
int SimPushServe(const std::string& method, const std::string& path, const std::string& body, std::string* reply);

} // namespace simjson
