#include "Request.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "AppDelegate.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"

namespace {

constexpr double kGetTimeoutSeconds = 20;
constexpr const char* kMarkedUserAgent = "ZFIZ_CQU_GCDLWO_ospn_fkvekh";

// One entry per delegate and tag.
using Key = std::pair<const RequestDelegate*, std::string>;

struct Entry {
    std::shared_ptr<RequestDelegate> delegate;
    // Every transfer started on the entry: a replaced request's transfer
    // runs on, and whichever completes first answers the entry.
    std::vector<net::RequestId> transfers;
};

// The tag table. Touched only on the main loop: requests may be started
// from a background queue (the launch's configuration request), so their
// registration is handed to the main loop like every completion.
std::map<Key, Entry>& table()
{
    static auto* t = new std::map<Key, Entry>();
    return *t;
}

void deliver(const Key& key, net::RequestId transfer, const net::HttpResponse& r)
{
    auto it = table().find(key);
    // Cancelled, answered already, or a later entry of the same delegate
    // and tag that this transfer was never part of.
    if (it == table().end() ||
        std::find(it->second.transfers.begin(), it->second.transfers.end(), transfer) == it->second.transfers.end())
        return;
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
        delegate->requestDidReturn(key.second, text, json);
}

void start(const std::string& tag, net::HttpRequest req, std::shared_ptr<RequestDelegate> delegate)
{
    fnd::RunLoop::main().performOnMain(
        [tag, req = std::move(req), delegate = std::move(delegate)]() mutable {
            Key key(delegate.get(), tag);
            // Completions come on a later turn of the loop, never inside start.
            auto id = std::make_shared<net::RequestId>(0);
            *id = net::HttpClient::shared().start(std::move(req),
                                                  [key, id](const net::HttpResponse& r) { deliver(key, *id, r); });
            Entry& e = table()[key];
            e.delegate = std::move(delegate);
            e.transfers.push_back(*id);
        },
        false);
}

void cancelEntry(std::map<Key, Entry>::iterator it)
{
    // A POST's transfer stops too, instead of running on unseen.
    for (net::RequestId id : it->second.transfers)
        net::HttpClient::shared().cancel(id);
    table().erase(it);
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
    // Fields in name order without regard to case; a list value is one
    // field per element, named after the key with "[]" (none when empty).
    std::vector<const fnd::Json::Object::value_type*> named;
    for (const auto& member : paras.members())
        named.push_back(&member);
    std::stable_sort(named.begin(), named.end(), [](const auto* a, const auto* b) {
        return std::lexicographical_compare(a->first.begin(), a->first.end(), b->first.begin(), b->first.end(),
                                            [](char x, char y) { return std::tolower((unsigned char)x) < std::tolower((unsigned char)y); });
    });
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto* member : named) {
        const auto& [name, value] = *member;
        if (value.isArray()) {
            for (const fnd::Json& item : value.items())
                fields.emplace_back(name + "[]", item.asText());
        } else {
            fields.emplace_back(name, value.asText());
        }
    }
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

void Request::cancelRequestByTag(const std::string& tag, const RequestDelegate* delegate)
{
    fnd::RunLoop::main().performOnMain(
        [tag, delegate] {
            auto it = table().find(Key(delegate, tag));
            if (it != table().end())
                cancelEntry(it);
        },
        false);
}

void Request::cancelRequestByTag(const std::string& tag)
{
    fnd::RunLoop::main().performOnMain(
        [tag] {
            for (auto it = table().begin(); it != table().end();) {
                auto next = std::next(it);
                if (it->first.second == tag)
                    cancelEntry(it);
                it = next;
            }
        },
        false);
}

bool Request::hasRequest(const std::string& tag, const RequestDelegate* delegate)
{
    return table().count(Key(delegate, tag)) != 0;
}

bool Request::hasRequest(const std::string& tag)
{
    for (const auto& [key, entry] : table())
        if (key.second == tag)
            return true;
    return false;
}

std::string Request::newTag()
{
    // Kept in thousandths of a millisecond, so the text's six decimals are
    // exact: 1797140000000.000000, then 1797140000000.001000.
    static std::atomic<long long> last{0};
    long long now = std::llround(fnd::currentClock().wallTime() * 1e6);
    long long prev = last.load();
    long long next;
    do {
        next = std::max(now, prev + 1);
    } while (!last.compare_exchange_weak(prev, next));
    char text[48];
    snprintf(text, sizeof text, "%lld.%03lld000", next / 1000, next % 1000);
    return text;
}
