/*
 * Runs HTTP requests on one worker thread per client and delivers the replies on the main loop.
 * start records the completion in Shared::live and queues a Transfer; the worker sets it up in a
 * curl multi handle, and done either begins the next redirect hop or posts the response, which
 * deliver hands over if the id is still live. Taking an id out of live is thus what cancels a
 * request. Shared::lock guards live and closed, Worker::lock the queues, the hook and the user
 * agent; running belongs to the worker thread, which also calls the hook and onBody.
 */
#include "net/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "foundation/TextNumbers.h"
#include "net/CookieStore.h"
#include "net/CredentialGate.h"
#include "net/UrlParts.h"

namespace net {

namespace {

// Ten redirects are followed; a further one is delivered as it came, as a reply with a 3xx status.
constexpr int kMaxRedirects = 10;

std::once_flag g_curlInit;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasLineBreak(const std::string& s)
{
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

} // namespace

// What the main-loop deliveries share with the client; it outlives the
// client when deliveries are still queued on the loop.
struct HttpClient::Shared {
    struct Live {
        Completion done;
        std::shared_ptr<void> hold; // keeps a virtual main clock still meanwhile
    };
    std::mutex lock;
    std::map<RequestId, Live> live; // started, not yet delivered or cancelled
    bool closed = false;

    bool isLive(RequestId id)
    {
        std::lock_guard<std::mutex> g(lock);
        return live.count(id) != 0;
    }

    // Lets the virtual clock move on while the request still runs.
    void releaseHold(RequestId id)
    {
        std::shared_ptr<void> hold; // released outside the lock
        std::lock_guard<std::mutex> g(lock);
        auto it = live.find(id);
        if (it != live.end())
            hold = std::move(it->second.hold);
    }

    // On the main loop: hands the response to the request's completion
    // unless it was cancelled meanwhile.
    void deliver(RequestId id, const HttpResponse& r)
    {
        // The entry leaves the map before the call, so the completion runs at most once and may
        // itself start or cancel requests without a deadlock. A hold still in it lasts until the
        // completion has returned.
        Live entry;
        {
            std::lock_guard<std::mutex> g(lock);
            auto it = live.find(id);
            if (closed || it == live.end())
                return;
            entry = std::move(it->second);
            live.erase(it);
        }
        entry.done(r);
    }
};

struct HttpClient::Worker {
    // One request through all its hops. libcurl keeps raw pointers to it, to errbuf and to the
    // request body, so it must stay at one address and be released before it is destroyed.
    struct Transfer {
        RequestId id = 0;
        HttpRequest req; // the current hop: address, method and body change on redirects
        int hops = 0;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        curl_mime* mime = nullptr;
        int status = 0;
        HttpHeaders headers;
        std::string data;
        bool headFired = false;
        bool tooLarge = false;
        std::chrono::steady_clock::time_point holdUntil{}; // when the clock hold ends early
        bool holdLimited = false;
        char errbuf[CURL_ERROR_SIZE] = {};
        Worker* worker = nullptr;
        std::string caFile; // the authorities https trusts; "": the system's
    };

    std::shared_ptr<Shared> shared;
    CookieStore* cookies = nullptr;
    CURLM* multi = nullptr;
    std::thread thread;

    std::mutex lock; // guards the fields up to running
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<RequestId> cancels;
    bool stopping = false;
    ResponseHook hook;
    std::string userAgent = "Qiro/1.0 (platform HTTP client)";

    std::map<RequestId, std::unique_ptr<Transfer>> running; // worker thread only

    ~Worker()
    {
        if (multi)
            curl_multi_cleanup(multi);
    }

    // Ends the worker's current curl_multi_poll, or the next one if it is not waiting, so a wake
    // is not lost. Callers hold lock, and start and cancel check stopping first, so multi still
    // exists for them.
    void wake() { curl_multi_wakeup(multi); }

    // libcurl calls this for each complete header line, the blank last one included; buf has no
    // ending NUL. Any result other than len would abort the transfer.
    static size_t onHeader(char* buf, size_t size, size_t n, void* ud)
    {
        Transfer* t = static_cast<Transfer*>(ud);
        size_t len = size * n;
        std::string line = fnd::trimmed(std::string(buf, len));
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new response head (after 100 Continue, or the next hop).
            size_t sp = line.find(' ');
            t->status = sp == std::string::npos ? 0 : atoi(line.c_str() + sp + 1);
            t->headers = HttpHeaders();
        } else if (!line.empty()) {
            size_t colon = line.find(':');
            if (colon != std::string::npos && t->headers.size() < 1000)
                t->headers.add(fnd::trimmed(line.substr(0, colon)), fnd::trimmed(line.substr(colon + 1)));
        } else if (t->status >= 200) {
            // The blank line ends a final head: its reader need not wait
            // for the body (which may be slow, or never come).
            t->worker->fireHead(*t);
        }
        return len;
    }

    static size_t onData(char* buf, size_t size, size_t n, void* ud)
    {
        Transfer* t = static_cast<Transfer*>(ud);
        size_t len = size * n;
        // Checked before appending, so data never exceeds maxBodyBytes. tooLarge lets done name
        // the true cause, as libcurl reports only a write error.
        if (t->data.size() + len > t->req.maxBodyBytes) {
            t->tooLarge = true;
            return 0; // ends the transfer with a write error
        }
        t->worker->fireHead(*t);
        t->data.append(buf, len);
        // Successful bodies are passed on piece by piece on the worker thread and kept in data as
        // well, so the completion gets them whole.
        if (t->req.onBody && t->status >= 200 && t->status <= 299 && !t->worker->willRedirect(*t))
            t->req.onBody(buf, len);
        return len;
    }

    bool willRedirect(const Transfer& t) const
    {
        // A redirect status without Location is a final reply. fireHead and done both ask here, so
        // the hook does not see a reply that is about to be followed.
        return t.req.followRedirects && t.hops < kMaxRedirects && isRedirect(t.status) && t.headers.has("Location");
    }

    std::string currentUrl(const Transfer& t) const
    {
        char* u = nullptr;
        if (t.easy && curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &u) == CURLE_OK && u)
            return u;
        return t.req.url;
    }

    void fireHead(Transfer& t)
    {
        if (t.headFired || willRedirect(t))
            return;
        // onHeader, onData and done all call this; the flag keeps it to one hook call per hop.
        t.headFired = true;
        // Copied so that the hook runs outside the lock and may call setResponseHook or start.
        ResponseHook h;
        {
            std::lock_guard<std::mutex> g(lock);
            h = hook;
        }
        if (h)
            h(ResponseHead{currentUrl(t), t.status, t.headers});
    }

    bool setup(Transfer& t)
    {
        if (!parseUrl(t.req.url))
            return false;
        t.easy = curl_easy_init();
        if (!t.easy)
            return false;
        CURL* e = t.easy;
        curl_easy_setopt(e, CURLOPT_URL, t.req.url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // No proxy from the environment: the service may sit on loopback.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // A timeout of 0.5 gives 500 ms; zero or less gives 60000. The limit starts afresh with
        // each hop.
        long ms = (long)((t.req.timeout > 0 ? t.req.timeout : 60) * 1000);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::onData);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        if (!t.caFile.empty()) {
            // Only the named authorities, not the system's as well.
            curl_easy_setopt(e, CURLOPT_CAINFO, t.caFile.c_str());
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }

        const std::string& m = t.req.method;
        if (!t.req.parts.empty()) {
            t.mime = curl_mime_init(e);
            for (const MultipartPart& p : t.req.parts) {
                curl_mimepart* part = curl_mime_addpart(t.mime);
                curl_mime_name(part, p.name.c_str());
                curl_mime_data(part, p.data.data(), p.data.size());
                if (!p.filename.empty())
                    curl_mime_filename(part, p.filename.c_str());
                if (!p.contentType.empty())
                    curl_mime_type(part, p.contentType.c_str());
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
            if (m != "POST")
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
        } else if (m == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (m == "HEAD") {
            // HEAD as a custom method name would leave libcurl waiting for a body; NOBODY makes it
            // stop after the head.
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // POSTFIELDS is what makes libcurl send a POST, so it is set even for an empty body.
            // The bytes are not copied: req.body must stay unchanged until release. The size is
            // given because the body may hold NULs.
            if (m == "POST" || !t.req.body.empty()) {
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)t.req.body.size());
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.req.body.data());
            }
            if (m != "POST")
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
        }

        std::string ua;
        {
            std::lock_guard<std::mutex> g(lock);
            ua = userAgent;
        }
        for (const auto& [name, value] : t.req.headers.lines()) {
            // A line break would let a value add header lines of its own.
            if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos)
                continue;
            // libcurl takes "Name;" as a header with an empty value, while "Name:" would remove
            // the header.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        if (!t.req.headers.has("User-Agent"))
            curl_easy_setopt(e, CURLOPT_USERAGENT, ua.c_str());
        if (t.req.handleCookies && !t.req.headers.has("Cookie")) {
            // Asked anew for each hop, so cookies set by a redirect reply, which done stores
            // first, go along if they match the new address.
            std::string c = cookies->cookieHeader(t.req.url);
            if (!c.empty())
                t.headerList = curl_slist_append(t.headerList, ("Cookie: " + c).c_str());
        }
        // No "Expect: 100-continue" round trip before larger bodies.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        // libcurl does not copy the list, so it lives in t until the handle is gone.
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        return true;
    }

    void release(Transfer& t)
    {
        if (t.easy) {
            // The handle goes first, since it still refers to the header list and the mime parts.
            // Nulling each pointer makes a second call harmless and lets setup reuse t.
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.headerList) {
            curl_slist_free_all(t.headerList);
            t.headerList = nullptr;
        }
        if (t.mime) {
            curl_mime_free(t.mime);
            t.mime = nullptr;
        }
    }

    void post(RequestId id, HttpResponse r)
    {
        // The closure holds Shared and not the worker, so a delivery still queued when the client
        // is destroyed finds valid memory.
        std::shared_ptr<Shared> s = shared;
        fnd::RunLoop::main().post([s, id, r = std::move(r)] { s->deliver(id, r); });
    }

    void finish(Transfer& t, HttpResponse r)
    {
        // Copied first because erase destroys t; callers must not touch t after finish.
        RequestId id = t.id;
        release(t);
        running.erase(id); // t is gone from here on
        post(id, std::move(r));
    }

    void done(Transfer& t, CURLcode code)
    {
        HttpResponse r;
        r.url = currentUrl(t);
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status)
            t.status = (int)status;
        r.status = t.status;
        // Cookies are stored before the redirect test, so replies on the way count too, and the
        // next hop can send them.
        if (t.req.handleCookies)
            for (const std::string& c : t.headers.all("Set-Cookie"))
                cookies->setFromHeader(r.url, c);
        if (code != CURLE_OK) {
            r.headers = t.headers;
            r.error.kind = HttpError::Kind::Transport;
            r.error.code = (int)code;
            r.error.message = t.tooLarge ? "reply larger than " + std::to_string(t.req.maxBodyBytes) + " bytes"
                              : t.errbuf[0] ? std::string(t.errbuf)
                                            : std::string(curl_easy_strerror(code));
            finish(t, std::move(r));
            return;
        }
        // True means that redirect has taken t over, either for a new hop or to its end, so t may
        // be gone.
        if (willRedirect(t) && redirect(t))
            return;
        fireHead(t);
        r.headers = std::move(t.headers);
        r.body = std::move(t.data);
        // A final reply outside 2xx counts as an error but keeps its headers and body for the
        // caller.
        if (r.status < 200 || r.status > 299) {
            r.error.kind = HttpError::Kind::Status;
            r.error.code = r.status;
            r.error.message = "HTTP status " + std::to_string(r.status);
        }
        finish(t, std::move(r));
    }

    // Starts the next hop; false when the reply is to be taken as it is.
    bool redirect(Transfer& t)
    {
        char* loc = nullptr;
        if (curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &loc) != CURLE_OK || !loc)
            return false;
        std::string next = loc;
        auto from = parseUrl(t.req.url), to = parseUrl(next);
        if (!to)
            return false;
        // A POST answered with 302 goes on as a GET without body; a PUT keeps method and body on
        // 302 and turns to GET on 303. 307 and 308 repeat the request as it was.
        bool toGet = t.status == 303 || ((t.status == 301 || t.status == 302) && t.req.method == "POST");
        if (toGet && t.req.method != "HEAD") {
            t.req.method = "GET";
            t.req.body.clear();
            t.req.parts.clear();
            t.req.headers.remove("Content-Type");
        }
        // A body or a secret never drops from https to plain http, and a
        // body goes to another host only over https: the request fails (not
        // a reply with a status: delegate-style callers take those as
        // answers).
        bool credentials =
            t.req.carriesCredentials || t.req.headers.has("Cookie") || t.req.headers.has("Authorization");
        // Measured after the change to GET, so a body already dropped does not hold up the
        // redirect.
        bool body = !t.req.body.empty() || !t.req.parts.empty();
        if (!mayFollowRedirect(t.req.url, next, body, credentials)) {
            HttpResponse r;
            r.url = currentUrl(t);
            r.status = t.status;
            r.headers = std::move(t.headers);
            r.error = {HttpError::Kind::BadUrl, t.status, "the redirect would carry a body or credentials in the clear"};
            finish(t, std::move(r));
            return true;
        }
        // Credentials the caller gave for one site are not handed to another.
        if (!from || from->host != to->host || from->port != to->port || from->scheme != to->scheme) {
            // Cookies from the store are not affected: setup picks those by the new address.
            t.req.headers.remove("Cookie");
            t.req.headers.remove("Authorization");
        }
        t.req.url = next;
        ++t.hops;
        // Frees the old handle and its lists before setup makes new ones; the state reset below
        // belongs to the old reply. The id, holdUntil and the place in running carry over, so a
        // clock hold limit spans all hops.
        release(t);
        t.status = 0;
        t.headers = HttpHeaders();
        t.data.clear();
        t.headFired = false;
        t.errbuf[0] = 0;
        if (!setup(t)) {
            HttpResponse r;
            r.url = next;
            r.error = {HttpError::Kind::BadUrl, 0, "cannot follow the redirect"};
            finish(t, std::move(r));
            return true;
        }
        curl_multi_add_handle(multi, t.easy);
        return true;
    }

    void run()
    {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> in;
            std::vector<RequestId> dropped;
            bool stop;
            {
                // Swapping empties the queues in one short step, so start and cancel are not held
                // up by transfers.
                std::lock_guard<std::mutex> g(lock);
                in.swap(incoming);
                dropped.swap(cancels);
                stop = stopping;
            }
            // An id not found here has finished or was not yet taken in; cancel has already
            // removed it from live, so the isLive test below catches the latter.
            for (RequestId id : dropped) {
                auto it = running.find(id);
                if (it != running.end()) {
                    release(*it->second);
                    running.erase(it);
                }
            }
            // No replies are posted on stopping: shutdown waits for this thread and then drops the
            // completions.
            if (stop) {
                for (auto& [id, t] : running)
                    release(*t);
                running.clear();
                return;
            }
            for (auto& t : in) {
                if (!shared->isLive(t->id))
                    continue; // cancelled before it started
                bool refused = t->req.carriesCredentials && !mayCarryCredentials(t->req.url);
                if (refused || !setup(*t)) {
                    HttpResponse r;
                    r.url = t->req.url;
                    r.error = {HttpError::Kind::BadUrl, 0,
                               refused ? "a secret goes only over https or to this machine"
                                       : "not an http or https address"};
                    release(*t);
                    post(t->id, std::move(r));
                    continue;
                }
                curl_multi_add_handle(multi, t->easy);
                // A negative value sets no limit: the hold then lasts until delivery or cancel.
                // 0.25 becomes 250000 microseconds.
                if (t->req.clockHoldSeconds >= 0) {
                    t->holdLimited = true;
                    t->holdUntil = std::chrono::steady_clock::now() +
                                   std::chrono::microseconds((long long)(t->req.clockHoldSeconds * 1e6));
                }
                RequestId id = t->id;
                running[id] = std::move(t);
            }
            int still = 0;
            curl_multi_perform(multi, &still);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE)
                    continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
                // The result is read before done runs, because the message is no longer valid once
                // the handle is removed.
                if (t)
                    done(*t, m->data.result);
            }
            curl_multi_poll(multi, nullptr, 0, releaseDueHolds(), nullptr);
        }
    }

    // Ends the clock holds whose time is up; milliseconds until the next one
    // is due (at most a second).
    int releaseDueHolds()
    {
        auto now = std::chrono::steady_clock::now();
        long long wait = 1000;
        for (auto& [id, t] : running) {
            if (!t->holdLimited)
                continue;
            if (t->holdUntil <= now) {
                t->holdLimited = false;
                shared->releaseHold(id);
                continue;
            }
            // The added millisecond makes up for rounding down: 0.4 ms left would give 0 and have
            // the worker poll without sleeping.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t->holdUntil - now).count() + 1;
            wait = std::min(wait, (long long)ms);
        }
        return (int)wait;
    }
};

HttpClient& HttpClient::shared()
{
    static HttpClient* c = new HttpClient();
    return *c;
}

HttpClient::HttpClient(CookieStore* cookies) : m_shared(std::make_shared<Shared>()), m_worker(std::make_unique<Worker>())
{
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // run uses shared, cookies and multi at once, so the thread starts last. Its bare pointer
    // stays good because the destructor joins before m_worker goes.
    m_worker->shared = m_shared;
    m_worker->cookies = cookies ? cookies : &CookieStore::shared();
    m_worker->multi = curl_multi_init();
    m_worker->thread = std::thread([w = m_worker.get()] { w->run(); });
}

HttpClient::~HttpClient()
{
    shutdown();
}

RequestId HttpClient::start(HttpRequest request, Completion done)
{
    static std::atomic<RequestId> nextId{1};
    RequestId id = nextId++;
    auto t = std::make_unique<Worker::Transfer>();
    t->id = id;
    t->req = std::move(request);
    t->worker = m_worker.get();
    std::string ca = fnd::Settings::get(fnd::kSettingHttpCaFile);
    t->caFile = ca == "system" ? "" : ca;
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        if (!m_shared->closed) {
            // Registered before queuing, since the worker skips a transfer whose id is not live.
            m_shared->live[id] = Shared::Live{std::move(done), fnd::RunLoop::main().holdExternalWork()};
            // Marks the completion as taken; a moved-from function need not be empty.
            done = nullptr;
        }
    }
    if (done) { // shut down: fail at once, still on the main loop
        HttpResponse r;
        r.url = t->req.url;
        r.error = {HttpError::Kind::ShutDown, 0, "the HTTP client was shut down"};
        fnd::RunLoop::main().post([done = std::move(done), r] { done(r); });
        return id;
    }
    std::lock_guard<std::mutex> g(m_worker->lock);
    // A shutdown has begun since the check above; it drops the live entry itself, so the
    // completion is not called.
    if (m_worker->stopping)
        return id;
    m_worker->incoming.push_back(std::move(t));
    m_worker->wake();
    return id;
}

RequestId HttpClient::get(const std::string& url, Completion done, HttpHeaders headers)
{
    HttpRequest r;
    r.url = url;
    r.headers = std::move(headers);
    return start(std::move(r), std::move(done));
}

namespace {

HttpRequest postRequest(const std::string& url, HttpHeaders headers, const char* contentType, std::string body)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers = std::move(headers);
    if (!r.headers.has("Content-Type"))
        r.headers.add("Content-Type", contentType);
    r.body = std::move(body);
    return r;
}

} // namespace

RequestId HttpClient::postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& params,
                               Completion done, HttpHeaders headers)
{
    return start(postRequest(url, std::move(headers), "application/x-www-form-urlencoded; charset=utf-8",
                             formEncode(params)),
                 std::move(done));
}

RequestId HttpClient::postJson(const std::string& url, const fnd::Json& body, Completion done, HttpHeaders headers)
{
    return start(postRequest(url, std::move(headers), "application/json; charset=utf-8", body.dump()), std::move(done));
}

RequestId HttpClient::postMultipart(const std::string& url, std::vector<MultipartPart> parts, Completion done,
                                    HttpHeaders headers)
{
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers = std::move(headers);
    r.parts = std::move(parts);
    return start(std::move(r), std::move(done));
}

// False when the id is unknown, already cancelled or its completion has begun. On the main loop a
// true result means the completion will not run; the transfer itself may go on briefly on the
// worker, onBody included.
bool HttpClient::cancel(RequestId id)
{
    bool found;
    Shared::Live dropped; // released outside the lock
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        auto it = m_shared->live.find(id);
        found = it != m_shared->live.end();
        if (found) {
            dropped = std::move(it->second);
            m_shared->live.erase(it);
        }
    }
    if (found) {
        std::lock_guard<std::mutex> g(m_worker->lock);
        if (!m_worker->stopping) {
            m_worker->cancels.push_back(id);
            m_worker->wake();
        }
    }
    return found;
}

void HttpClient::cancelAll()
{
    // cancel takes the same lock and changes the map, so the ids are copied first. Requests
    // started meanwhile are left alone.
    std::vector<RequestId> ids;
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        for (const auto& [id, done] : m_shared->live)
            ids.push_back(id);
    }
    for (RequestId id : ids)
        cancel(id);
}

// May run twice, as the destructor calls it again, but not from the hook or onBody: the worker
// would wait for itself. The worker must have ended before multi is cleaned up; closed is set
// after that, and later deliveries find it and do nothing.
void HttpClient::shutdown()
{
    {
        std::lock_guard<std::mutex> g(m_worker->lock);
        m_worker->stopping = true;
        m_worker->wake();
    }
    if (m_worker->thread.joinable())
        m_worker->thread.join();
    // The connections it kept open for reuse close now, not at exit: a
    // server waiting for its idle clients to leave is not held up. Nothing
    // wakes the worker once it is stopping, so no other thread uses it.
    if (m_worker->multi) {
        curl_multi_cleanup(m_worker->multi);
        m_worker->multi = nullptr;
    }
    std::map<RequestId, Shared::Live> dropped;
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        m_shared->closed = true;
        dropped.swap(m_shared->live);
    }
    // The completions (and what they hold) go here, outside the lock.
}

size_t HttpClient::pendingCount() const
{
    std::lock_guard<std::mutex> g(m_shared->lock);
    // Replies waiting on the main loop still count, as deliver has not removed them yet.
    return m_shared->live.size();
}

void HttpClient::setResponseHook(ResponseHook hook)
{
    std::lock_guard<std::mutex> g(m_worker->lock);
    m_worker->hook = std::move(hook);
}

void HttpClient::setDefaultUserAgent(const std::string& userAgent)
{
    std::lock_guard<std::mutex> g(m_worker->lock);
    m_worker->userAgent = userAgent;
}

} // namespace net
