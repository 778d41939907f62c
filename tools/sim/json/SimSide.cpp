/*
 * Answers the feedback upload and a fixed redirect, and gives the delay for one slow page. The
 * caller asks SimSideHandles first and then passes the request to SimSideServe, which decodes the
 * form and echoes its fields back. The functions share no state, so they need no lock.
 */
#include "SimSide.h"

#include <nlohmann/json.hpp>

namespace simjson {

namespace {

constexpr const char* kFeedbackUpload = "/json/feedback/upload";
constexpr const char* kRedirect = "/web/redirect";
constexpr const char* kSlowPage = "/web/slow.html";
constexpr int kSlowPageMs = 5000;
// A feedback body holds a few short fields: more are refused.
constexpr size_t kMaxFields = 64;

int Hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// A '%' without two hexadecimal digits after it stays as it is, so "100%" survives. "%E5" becomes
// the byte 14 * 16 + 5 = 229.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += (char)(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Dump(const nlohmann::json& j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // Empty pieces are skipped: "a=1&&b" gives (a, 1) and (b, ""). After a trailing '&' start
    // equals the size, and one more empty round ends the loop.
    while (start <= body.size() && !body.empty()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // The pair is split before it is decoded, so an escaped '&' or '=' stays part of its
            // name or value.
            out.emplace_back(Unescape(pair.substr(0, eq)), eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return out;
}

bool SimSideHandles(const std::string& path)
{
    return path == kFeedbackUpload || path == kRedirect;
}

int SimSideServe(const std::string& method, const std::string& path, const std::string& body, std::string* reply,
                 std::string* contentType, std::string* location)
{
    *contentType = "application/json; charset=utf-8";
    // The redirect is answered before the method check, so it works for any method. Every other
    // path is treated as the upload, hence the need for SimSideHandles first.
    if (path == kRedirect) {
        *location = "/web/page.html";
        *contentType = "text/html; charset=utf-8";
        *reply = "<html><body>moved</body></html>";
        return 302;
    }
    if (method != "POST") {
        *reply = Dump({{"error", "POST only"}});
        return 405;
    }
    std::vector<std::pair<std::string, std::string>> fields = DecodeForm(body);
    if (fields.size() > kMaxFields) {
        *reply = Dump({{"error", "too many fields"}});
        return 400;
    }
    std::string content;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, value] : fields) {
        list.push_back(nlohmann::json::array({name, value}));
        // The last "content" wins, so an empty one after a filled one leads to the error reply.
        if (name == "content")
            content = value;
    }
    if (content.empty()) {
        *reply = Dump({{"errtype", -1}, {"msg", "反馈内容不能为空"}});
        return 200;
    }
    *reply = Dump({{"errtype", 0}, {"msg", ""}, {"fields", list}});
    return 200;
}

int SimSideDelayMs(const std::string& path)
{
    return path == kSlowPage ? kSlowPageMs : 0;
}

} // namespace simjson
