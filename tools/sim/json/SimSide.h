#pragma once
// The side screens' service calls, as the JSON service answers them:
//   POST /json/feedback/upload  a form body (content, tel, email, appplat,
//        phonemodel, appversion, phoneversion, source, typeid[] ...)
//        -> {"errtype": 0, "msg": "", "fields": [[name, value] ...]} with
//        the fields decoded in the order they came; without a "content"
//        field (or an empty one) {"errtype": -1, "msg": "反馈内容不能为空"}.
//        Another method answers 405.
//   GET  /web/redirect  302 to /web/page.html.
//   GET  /web/slow.html  the page of the data folder, 5 s late
//        (SimSideDelayMs).
// The question types are the document /json/feedback/types.json. Requests
// are logged like every other, and faults apply.
#include <string>
#include <utility>
#include <vector>

namespace simjson {

bool SimSideHandles(const std::string& path);
// The status, content type and body of the reply.
int SimSideServe(const std::string& method, const std::string& path, const std::string& body, std::string* reply,
                 std::string* contentType, std::string* location);
// How long a document is held back before it is served (0: not at all).
int SimSideDelayMs(const std::string& path);

// The fields of an application/x-www-form-urlencoded body in their order
// ('+' is a blank, %XX a byte; a field without '=' has an empty value).
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body);

} // namespace simjson
