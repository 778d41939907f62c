/*
 * Sends one API call over HTTP and turns its outcome into delegate callbacks. start() checks the
 * token, path, address and method, then builds a query, form or multipart request and records it.
 * A refused call reports through failLater(), a sent one through finished(). While the call is
 * pending the request owns itself through m_self, a deliberate reference cycle, so each way of
 * ending, cancel() included, has to clear m_self or the object leaks.
 */
#include "services/SinaWeiboRequest.h"

#include "foundation/RunLoop.h"
#include "net/CredentialGate.h"
#include "net/HttpClient.h"
#include "services/ServiceHttp.h"
#include "services/ShareRecords.h"
#include "services/SinaWeibo.h"

namespace svc {

namespace {

constexpr size_t kMaxRecords = 10000;

// Built on first use and shared by the whole process, so recorded() mixes the calls of different
// clients.
RecordList<SinaRequestRecord>& records()
{
    static RecordList<SinaRequestRecord> r(kMaxRecords);
    return r;
}

// A path under the API base: no scheme, no host, no way out of the base.
bool isApiPath(const std::string& path)
{
    // A '?' or '#' would end the path part of the address early, and some URL parsers read a
    // backslash as '/'.
    if (path.empty() || path.front() == '/' || path.find("://") != std::string::npos ||
        path.find_first_of("?#\\ \r\n") != std::string::npos)
        return false;
    size_t start = 0;
    // The bound is <= so that the empty segment after a trailing slash is visited too: "a/" passes
    // because that segment ends at the end of the path, while "a//b" is refused for the empty one
    // in its middle.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string seg = path.substr(start, end - start);
        if (seg == ".." || seg == "." || (seg.empty() && end != path.size()))
            return false;
        start = end + 1;
    }
    return true;
}

// Goes by the leading bytes, not by the parameter's name. rfind with position 0 tests the prefix
// alone and does not search through the image.
std::string imageType(const std::string& bytes)
{
    if (bytes.rfind("\x89PNG", 0) == 0)
        return "image/png";
    if (bytes.rfind("\xFF\xD8\xFF", 0) == 0)
        return "image/jpeg";
    if (bytes.rfind("GIF8", 0) == 0)
        return "image/gif";
    return "application/octet-stream";
}

} // namespace

// finished() uses this to decide whether the client, and not just the delegate, must hear of an
// error.
bool isSinaTokenError(int code)
{
    switch (code) {
    case 21314: case 21315: case 21316: case 21317: case 21319: case 21327: case 21332:
        return true;
    default:
        return false;
    }
}

SinaWeiboRequest::SinaWeiboRequest(std::string path, SinaParams params, std::string method,
                                   std::shared_ptr<SinaWeiboRequestDelegate> delegate)
    : m_path(std::move(path)), m_params(std::move(params)), m_method(std::move(method)), m_delegate(std::move(delegate))
{
}

SinaWeiboRequest::~SinaWeiboRequest()
{
    if (m_request && m_http)
        m_http->cancel(m_request);
}

const std::vector<SinaRequestRecord>& SinaWeiboRequest::recorded()
{
    return records().items();
}

void SinaWeiboRequest::clearRecords()
{
    records().clear();
}

void SinaWeiboRequest::start(const std::shared_ptr<SinaWeibo>& client, const std::string& token)
{
    m_client = client;
    // Keeps the request alive when the caller drops its own reference. The object must already be
    // owned by a shared_ptr, otherwise shared_from_this() throws.
    m_self = shared_from_this();
    m_url = serviceUrl("sina_api_base", m_path);
    // The true flag makes failLater() tell the client as well, the same way as when the service
    // itself rejects a token.
    if (token.empty())
        return failLater(SinaError{SinaWeibo::kTokenExpiredCode, "Token expired", fnd::Json()}, true);
    if (!isApiPath(m_path))
        return failLater(SinaError{0, "not a path of the API", fnd::Json()}, false);
    // Must come before the code below, where each branch attaches the token.
    if (!net::mayCarryCredentials(m_url))
        return failLater(SinaError{0, "the API is not https", fnd::Json()}, false);
    if (m_method != "POST" && m_method != "GET")
        return failLater(SinaError{0, "only POST and GET are supported", fnd::Json()}, false);
    // The GET branch below has no place for images and would drop them silently.
    if (m_method == "GET" && !m_params.images.empty())
        return failLater(SinaError{0, "images go only in a POST body", fnd::Json()}, false);

    net::HttpRequest r;
    r.method = m_method;
    r.timeout = kTimeout;
    r.handleCookies = false;
    r.carriesCredentials = true;
    if (m_method == "GET") {
        // With no texts the "?" is left out; the single text uid=1 gives "<url>?uid=1".
        r.url = m_url + (m_params.texts.empty() ? "" : "?" + net::formEncode(m_params.texts));
        r.headers.set("Authorization", "OAuth2 " + token);
    } else if (m_params.images.empty()) {
        // Works on a copy, because m_params is readable through params() and its texts go into the
        // record, and neither may contain the token.
        auto fields = m_params.texts;
        fields.emplace_back("access_token", token);
        r.url = m_url;
        r.body = net::formEncode(fields);
        r.headers.set("Content-Type", "application/x-www-form-urlencoded");
    } else {
        r.url = m_url;
        for (const auto& [name, value] : m_params.texts)
            r.parts.push_back({name, value, "", ""});
        r.parts.push_back({"access_token", token, "", ""});
        for (const auto& [name, bytes] : m_params.images)
            r.parts.push_back({name, bytes, name + (imageType(bytes) == "image/png" ? ".png" : ".jpg"), imageType(bytes)});
    }
    SinaRequestRecord rec{m_path, m_method, m_params.texts, {}};
    // Keeps byte counts instead of the images, so a long record list does not hold on to their
    // data.
    for (const auto& [name, bytes] : m_params.images)
        rec.images.emplace_back(name, bytes.size());
    records().add(std::move(rec));

    // A weak reference leaves m_self as the one thing that prolongs the request's life; after
    // cancel() a late reply then finds nothing to lock, unless someone else still holds the
    // request.
    std::weak_ptr<SinaWeiboRequest> weak = weak_from_this();
    m_http = &httpClient();
    m_request = m_http->start(r, [weak](const net::HttpResponse& resp) {
        if (auto self = weak.lock())
            self->finished(resp);
    });
}

void SinaWeiboRequest::cancel()
{
    if (m_request && m_http)
        m_http->cancel(m_request);
    // Zeroed so that the destructor, which m_self.reset() below may trigger, does not cancel the
    // same transfer again.
    m_request = 0;
    m_finished = true;
    m_delegate.reset();
    m_client.reset();
    m_self.reset(); // may be the last reference: nothing after this
}

// The delegate is called through here alone. If it cancels during one callback, the remaining ones
// for the same reply are dropped, since cancel() sets m_finished.
void SinaWeiboRequest::report(const std::function<void(SinaWeiboRequestDelegate&)>& call)
{
    if (m_delegate && !m_finished)
        call(*m_delegate);
}

// Posts the failure to the main run loop, so start() has returned before the delegate hears of it.
// A cancel() in between silences it through m_finished.
void SinaWeiboRequest::failLater(const SinaError& error, bool tokenError)
{
    std::weak_ptr<SinaWeiboRequest> weak = weak_from_this();
    fnd::RunLoop::main().post([weak, error, tokenError] {
        auto self = weak.lock();
        if (!self || self->m_finished)
            return;
        // Copied first, because the delegate may cancel the request in its callback, which clears
        // m_client; the client is still told about the token.
        auto client = self->m_client;
        self->report([&](SinaWeiboRequestDelegate& d) { d.requestDidFailWithError(*self, error); });
        if (tokenError && client)
            client->tokenRejected(error);
        self->m_finished = true;
        self->m_client.reset();
        self->m_delegate.reset();
        self->m_self.reset();
    });
}

// Reports in a fixed order: status if there is one, raw bytes if there are some, then one closing
// callback chosen by the branches below.
void SinaWeiboRequest::finished(const net::HttpResponse& r)
{
    auto self = m_self; // alive to the end of this call
    auto client = m_client;
    m_request = 0;
    if (r.status > 0)
        report([&](SinaWeiboRequestDelegate& d) { d.requestDidReceiveResponse(*this, r.status); });
    if (!r.body.empty())
        report([&](SinaWeiboRequestDelegate& d) { d.requestDidReceiveRawData(*this, r.body); });
    auto doc = fnd::Json::parse(r.body);
    // Tested before the HTTP status, so the service's own code wins: a 400 reply carrying
    // error_code 21327 is reported as 21327, not 400, and also reaches tokenRejected().
    if (doc && doc->isObject() && doc->has("error_code")) {
        SinaError e{(int)(*doc)["error_code"].asInt(), (*doc)["error"].asText(), *doc};
        report([&](SinaWeiboRequestDelegate& d) { d.requestDidFailWithError(*this, e); });
        if (isSinaTokenError(e.code) && client)
            client->tokenRejected(e);
    } else if (!r.ok()) {
        // A 502 without an error object is reported as code 502; with no HTTP status at all the
        // code is -1.
        SinaError e{r.status > 0 ? r.status : -1, r.error.message, fnd::Json()};
        report([&](SinaWeiboRequestDelegate& d) { d.requestDidFailWithError(*this, e); });
    } else if (doc) {
        report([&](SinaWeiboRequestDelegate& d) { d.requestDidFinishLoadingWithResult(*this, *doc); });
    } else {
        report([&](SinaWeiboRequestDelegate& d) { d.requestDidFinishLoadingWithDataResult(*this, r.body); });
    }
    // Set after the callbacks, because report() is mute once this is true.
    m_finished = true;
    m_client.reset();
    m_delegate.reset();
    m_self.reset();
}

} // namespace svc
