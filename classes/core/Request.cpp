#include "Request.h"

#include <map>

#include "AppDelegate.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"

namespace {

constexpr double kGetTimeoutSeconds = 20;
constexpr const char* kMarkedUserAgent = "ZFIZ_CQU_GCDLWO_ospn_fkvekh";

struct Entry {
    std::shared_ptr<RequestDelegate> delegate;
    net::RequestId transfer = 0;
};

// The tag table. Touched only on the main loop: requests may be started
// from a background queue (the launch's configuration request), so their
// registration is handed to the main loop like every completion.
std::map<std::string, Entry>& table()
{
    static auto* t = new std::map<std::string, Entry>();
    return *t;
}

void deliver(const std::string& tag, const net::HttpResponse& r)
{
    auto it = table().find(tag);
    if (it == table().end())
        return; // cancelled
    // Removed before the call: a delegate that starts the next request on
    // the same tag from its callback keeps that new entry.
    std::shared_ptr<RequestDelegate> delegate = std::move(it->second.delegate);
    table().erase(it);
    std::string text;
    fnd::Json json;
    if (r.ok()) {
        text = r.text();
        if (!text.empty())
            json = fnd::Json::parse(text).value_or(fnd::Json());
    }
    if (delegate)
        delegate->requestDidReturn(tag, text, json);
}

void start(const std::string& tag, net::HttpRequest req, std::shared_ptr<RequestDelegate> delegate)
{
    fnd::RunLoop::main().performOnMain(
        [tag, req = std::move(req), delegate = std::move(delegate)]() mutable {
            // A replaced entry's transfer runs on: the first reply on the
            // tag goes to the newest delegate.
            net::RequestId id =
                net::HttpClient::shared().start(std::move(req), [tag](const net::HttpResponse& r) { deliver(tag, r); });
            table()[tag] = Entry{std::move(delegate), id};
        },
        false);
}

net::HttpRequest postRequest(const std::string& url)
{
    net::HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers.set("Accept", "text/json");
    return req;
}

} // namespace

void Request::requestGet(const std::string& tag, const std::string& url, std::shared_ptr<RequestDelegate> delegate,
                         bool refresh)
{
    net::HttpRequest req;
    req.url = url;
    req.timeout = kGetTimeoutSeconds;
    req.handleCookies = false;
    if (url.find("from") != std::string::npos) {
        std::string mark = AppDelegate::sharedInstance().urlByTag("mark_url").value_or("");
        if (!mark.empty())
            req.headers.set("Referer", mark);
        req.headers.set("User-Agent", kMarkedUserAgent);
    }
    start(tag, std::move(req), std::move(delegate));
}

void Request::requestPost(const std::string& tag, const std::string& url, std::shared_ptr<RequestDelegate> delegate,
                          const fnd::Json& paras)
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, value] : paras.members())
        fields.emplace_back(name, value.asText());
    net::HttpRequest req = postRequest(url);
    req.headers.set("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    req.body = net::formEncode(fields);
    start(tag, std::move(req), std::move(delegate));
}

void Request::requestPostForJSON(const std::string& tag, const std::string& url,
                                 std::shared_ptr<RequestDelegate> delegate, const fnd::Json& paras)
{
    net::HttpRequest req = postRequest(url);
    req.headers.set("Content-Type", "application/json; charset=utf-8");
    req.body = (paras.isObject() ? paras : fnd::Json::object()).dump();
    start(tag, std::move(req), std::move(delegate));
}

void Request::cancelRequestByTag(const std::string& tag)
{
    fnd::RunLoop::main().performOnMain(
        [tag] {
            auto it = table().find(tag);
            if (it == table().end())
                return;
            // A POST's transfer stops too, instead of running on unseen.
            net::HttpClient::shared().cancel(it->second.transfer);
            table().erase(it);
        },
        false);
}

bool Request::hasRequest(const std::string& tag)
{
    return table().count(tag) != 0;
}
