/*
 * Posts JSON and reduces the reply to one integer for the caller.
 */
#include "services/ShareRecords.h"

#include "net/HttpClient.h"
#include "services/ServiceHttp.h"

namespace svc {

void postForCode(const std::string& url, const fnd::Json& body, const char* field, std::function<void(int code)> done)
{
    // Copied, because the reply may come after the caller's pointer has expired.
    std::string key = field;
    httpClient().postJson(url, body, [key, done](const net::HttpResponse& r) {
        auto doc = r.ok() ? fnd::Json::parse(r.body) : std::nullopt;
        // A reply of {"ret": 3} gives 3 for "ret"; a failed status gives -1.
        done(doc && doc->isObject() && (*doc)[key].isNumber() ? (int)(*doc)[key].asInt() : -1);
    });
}

} // namespace svc
