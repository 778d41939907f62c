/*
 * Answers HTTP requests for a simulated JSON service and lets tests steer it while it runs. Each
 * request outside the control routes is logged first, then meets a fault if one is set, then goes
 * down a fixed chain of handlers in which the first to accept it writes the reply; document lookup
 * comes last. Both listeners share one Impl, so faults, canned replies and the log apply to plain
 * and TLS traffic alike. Bind has to succeed before Run, and Stop wakes sleeping handlers before
 * it ends the listeners.
 */
#include "SimJsonServer.h"

#include <sys/socket.h>

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <ctime>
#include <nlohmann/json.hpp>

#include "CQaxMd5.h"
#include "SimDocs.h"
#include "SimDrop.h"
#include "SimFilter.h"
#include "SimGuide.h"
#include "SimJsonState.h"
#include "SimLanmu.h"
#include "SimLiveTab.h"
#include "SimShiyi.h"
#include "SimMedia.h"
#include "SimPictures.h"
#include "SimPush.h"
#include "SimServices.h"
#include "SimAdItems.h"
#include "SimSide.h"
#include "SimTaskQueue.h"

namespace simjson {

namespace {

using nlohmann::json;

// A fault delay may not hold a connection longer than this.
constexpr int kMaxDelayMs = 120000;
// A list of replies is refused above this; the error text in the route handler repeats the number
// and must change with it.
constexpr size_t kMaxSequence = 100;
// The log keeps at most this much of a body.
constexpr size_t kMaxLoggedBody = 1 << 20;

// Formats in UTC whatever the machine's time zone; gmtime_r fills a local struct, so server
// threads can call this at the same time.
std::string HttpDate(time_t t)
{
    struct tm g;
    gmtime_r(&t, &g);
    char buf[64];
    strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &g);
    return buf;
}

std::string Dump(const json& j)
{
    // Bodies are whatever clients sent: invalid UTF-8 must not stop the log.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void ReplyJson(httplib::Response& res, int status, const json& j)
{
    res.status = status;
    res.set_content(Dump(j), "application/json; charset=utf-8");
}

void ReplyError(httplib::Response& res, const std::string& why)
{
    ReplyJson(res, 400, json{{"error", why}});
}

// A control request's body as a JSON object.
bool ReadBody(const httplib::Request& req, httplib::Response& res, json* out)
{
    // With exceptions turned off, bad JSON comes back as a discarded value, so one test covers
    // both broken text and a non-object. On failure the 400 reply is already written and the
    // caller just returns.
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        ReplyError(res, "the body must be a JSON object");
        return false;
    }
    *out = j;
    return true;
}

// Appends to out pair by pair, so after a failure out may hold the pairs read before the bad one;
// the caller then drops the whole reply. A null list counts as no headers.
bool ReadHeaderList(const json& j, HeaderList* out, std::string* why)
{
    if (j.is_null())
        return true;
    if (!j.is_array()) {
        *why = "\"headers\" must be a list of [name, value] pairs";
        return false;
    }
    for (const json& h : j) {
        if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string()) {
            *why = "\"headers\" must be a list of [name, value] pairs";
            return false;
        }
        std::string n = h[0], v = h[1];
        // A line break would end the header early and let the rest be read as another header or as
        // the body. A colon is refused in names only, as values such as URLs need it.
        if (n.empty() || n.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos) {
            *why = "a header name or value holds a line break or colon";
            return false;
        }
        out->emplace_back(n, v);
    }
    return true;
}

// The optional "query" object of a control body: {name: text} pairs.
bool ReadMatch(const json& j, stMatch* out, std::string* why)
{
    // Callers must have checked that "path" is present and a text: operator[] on a const object
    // has undefined behaviour for a missing key.
    out->path = j["path"];
    if (!j.contains("query"))
        return true;
    if (!j["query"].is_object()) {
        *why = "\"query\" must be an object of texts";
        return false;
    }
    // The JSON object iterates in key order, so two bodies that list the same pairs in a different
    // order give the same query list. SetFault and SetReply find an earlier entry by that
    // equality.
    for (const auto& [name, value] : j["query"].items()) {
        if (!value.is_string()) {
            *why = "\"query\" must be an object of texts";
            return false;
        }
        out->query.emplace_back(name, value.get<std::string>());
    }
    return true;
}

bool IsPseudoHeader(const std::string& name)
{
    // The server library adds the connection's addresses as headers.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// 32 lower-case hexadecimal digits: binary parts are compared by it, as
// the log's JSON cannot carry their bytes.
std::string Md5Hex(const std::string& bytes)
{
    CQaxMd5 md5;
    md5.Init();
    md5.Append(reinterpret_cast<const unsigned char*>(bytes.data()), (int)bytes.size());
    unsigned char out[16];
    md5.Finish(out);
    // 32 digits and the closing zero. Each snprintf writes two digits and a zero that the next one
    // overwrites; the last, at offset 30, leaves its zero at index 32.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%02x", out[i]);
    return hex;
}

// Size and md5 are taken from the content as logged, which LogRequest has already cut: a part of 3
// MiB shows a size of 1048576 and the digest of its first MiB.
json LogEntryJson(const stLoggedRequest& r)
{
    json headers = json::array();
    for (const auto& [n, v] : r.headers)
        headers.push_back(json::array({n, v}));
    json parts = json::array();
    for (const stLoggedPart& p : r.parts)
        parts.push_back({{"name", p.name},
                         {"filename", p.filename},
                         {"content_type", p.contentType},
                         {"content", p.content},
                         {"size", p.content.size()},
                         {"md5", Md5Hex(p.content)}});
    return json{{"seq", r.seq},         {"method", r.method}, {"path", r.path},   {"query", r.query},
                {"headers", headers},   {"body", r.body},     {"parts", parts}};
}

} // namespace

namespace {

// The milliseconds of the real clock (the time-shift clock's text has them).
int Millis()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Gives 0 to 999: 123456789 ns becomes 123.
    return (int)(ts.tv_nsec / 1000000);
}

// The server library (built as a shared library) listens with a backlog of
// 5: clients with many requests in flight overflow it, the kernel drops
// their connection attempts and they try again a second later. The
// listener is opened again with this backlog once it is bound.
const int kListenBacklog = 1024;

} // namespace

struct CSimJsonServer::Impl {
    // Set by the socket options callback while the library binds, and read by Bind to listen
    // again.
    int listenSock = -1; // the listener the library made, once bound
    stServerOptions opt;
    httplib::Server server;
    // Null when no TLS port was asked for, so each use tests it first.
    std::unique_ptr<httplib::SSLServer> tls; // the same routes over TLS
    // Stays -1 until the TLS listener is bound; WaitRunning and TlsBase take a value above 0 as
    // proof that it exists.
    int tlsPort = -1;
    std::thread tlsThread;
    // Used from the worker threads of both listeners at once; its methods do their own locking.
    CSimJsonState state;
    std::unique_ptr<simmedia::CSimMedia> media;
    std::unique_ptr<simmedia::CSimPictures> pictures;
    CSimServices services;
    // Bind fills this in. Base puts it into URLs, so Base is of use only after Bind, above all
    // when port 0 let the system choose.
    int port = -1;

    std::string Base() const { return "http://" + opt.host + ":" + std::to_string(port); }

    void LogRequest(const httplib::Request& req)
    {
        stLoggedRequest r;
        r.method = req.method;
        r.path = req.path;
        // The query is cut from the raw target, so the log shows percent escapes as the client
        // sent them, not decoded.
        size_t q = req.target.find('?');
        if (q != std::string::npos)
            r.query = req.target.substr(q + 1);
        for (const auto& [n, v] : req.headers)
            if (!IsPseudoHeader(n))
                r.headers.emplace_back(n, v);
        r.body = req.body.substr(0, kMaxLoggedBody);
        for (const auto& [name, f] : req.files)
            r.parts.push_back({f.name, f.filename, f.content_type, f.content.substr(0, kMaxLoggedBody)});
        state.Log(std::move(r));
    }

    // Takes the body by value, so garbling changes a private copy. With any other fault kind the
    // text passes through as it is, which lets the handlers wrap their bodies in it without
    // testing the fault.
    static std::string Garbled(const stFault& f, std::string body)
    {
        if (f.kind == FaultKind::Garble)
            simmedia::GarbleBody(&body);
        return body;
    }

    // What arrived, as JSON: the POST routes of form and JSON bodies.
    void Echo(const httplib::Request& req, httplib::Response& res)
    {
        json form = json::object();
        // A name that was sent more than once keeps its last value, as each assignment overwrites
        // the one before.
        for (const auto& [name, value] : req.params)
            form[name] = value;
        ReplyJson(res, 200,
                  json{{"method", req.method},
                       {"path", req.path},
                       {"content_type", req.get_header_value("Content-Type")},
                       {"body", req.body.substr(0, kMaxLoggedBody)},
                       {"form", form}});
    }

    // Every request outside /_sim/.
    void Serve(const httplib::Request& req, httplib::Response& res)
    {
        // Logging comes before the fault is applied, so requests that are dropped or failed on
        // purpose still show in the log.
        LogRequest(req);
        size_t q = req.target.find('?');
        const std::string rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
        const QueryList query = ParseQuery(rawQuery);
        // This uses up one of the fault's counted times, even if the request later ends in a plain
        // 404. It must run once per request.
        stFault f = state.TakeFault(req.path, query);
        // The delay applies to any kind of fault, so a status fault can also be slow. Sleep
        // returns false only when the server is stopping, and then the connection is dropped
        // instead of answered; a release returns true and the request goes on.
        if (f.delayMs > 0 && !state.Sleep(std::min(f.delayMs, kMaxDelayMs))) {
            DropConnection(req.remote_addr, req.remote_port, req.local_port);
            return;
        }
        switch (f.kind) {
        case FaultKind::Drop:
            DropConnection(req.remote_addr, req.remote_port, req.local_port);
            res.status = 500;
            return;
        case FaultKind::Status:
            res.status = f.status;
            res.set_content("simulated failure\n", "text/plain; charset=utf-8");
            return;
        case FaultKind::Empty:
            res.status = 200;
            res.set_content("", "application/json; charset=utf-8");
            return;
        case FaultKind::NonJson:
            res.status = 200;
            res.set_content("<html><body>simulated non-JSON reply</body></html>\n", "text/html; charset=utf-8");
            return;
        // None, Delay and Garble carry on to the normal handlers: the delay has been served by
        // now, and Garble is applied to the finished body further down.
        default:
            break;
        }
        // Matches the prefix only at position 0. Echo stands before the canned replies, so a
        // canned reply set for an /echo/ path is not used.
        if (req.path.rfind("/echo/", 0) == 0)
            return Echo(req, res);
        // Canned replies come before the built-in routes below, so a test can override any of
        // those without touching the data folder.
        if (auto canned = state.Reply(req.path, query)) {
            if (canned->delayMs > 0 && !state.Sleep(canned->delayMs)) {
                DropConnection(req.remote_addr, req.remote_port, req.local_port);
                return;
            }
            res.status = canned->status;
            // The header map allows repeated names, so two pairs with the same name both go out. A
            // Date given here is kept by the post-routing handler.
            for (const auto& [n, v] : canned->headers)
                res.headers.emplace(n, v);
            if (canned->bodyDelayMs > 0) {
                // The head goes out at once, the body that much later.
                auto body = std::make_shared<std::string>(Garbled(f, canned->body));
                const int wait = canned->bodyDelayMs;
                // The library calls the provider after Serve has returned, which is why the lambda
                // shares ownership of the body and copies the wait. It can be called several times
                // for a long body; only the call at offset 0 sleeps. Returning false on a stop
                // ends the transfer without the body.
                res.set_content_provider(body->size(), canned->contentType,
                                         [this, body, wait](size_t offset, size_t length, httplib::DataSink& sink) {
                                             if (offset == 0 && !state.Sleep(wait))
                                                 return false;
                                             sink.write(body->data() + offset, length);
                                             return true;
                                         });
                return;
            }
            res.set_content(Garbled(f, canned->body), canned->contentType);
            return;
        }
        // A negative result means that no usable fixed date is set, and the real clock stands in.
        // The same rule is applied to the other time-based routes below.
        time_t lanmuNow = HttpDateSeconds(state.Date());
        if (std::string lanmu; LanmuServe(req.path, query, Base(), lanmuNow >= 0 ? lanmuNow : time(nullptr), &lanmu)) {
            res.status = 200;
            res.set_content(Garbled(f, std::move(lanmu)), "application/json; charset=utf-8");
            return;
        }
        if (std::string page; FilterServe(req.path, query, opt.dataDir, Base(), &page)) {
            res.status = 200;
            res.set_content(Garbled(f, std::move(page)), "application/json; charset=utf-8");
            return;
        }
        // Without a "c" parameter the request falls through and is looked up as an ordinary
        // document.
        if (req.path == "/json/zhibo/living.json" && req.has_param("c")) {
            time_t fixed = HttpDateSeconds(state.Date());
            res.status = 200;
            res.set_content(Garbled(f, NowPlayingOf(req.get_param_value("c"), fixed >= 0 ? fixed : time(nullptr), opt.dataDir)),
                            "application/json; charset=utf-8");
            return;
        }
        if (SimPushHandles(req.path)) {
            std::string reply;
            res.status = SimPushServe(req.method, req.path, req.body, &reply);
            res.set_content(reply, "application/json; charset=utf-8");
            return;
        }
        if (SimSideHandles(req.path)) {
            std::string reply, type, location;
            res.status = SimSideServe(req.method, req.path, req.body, &reply, &type, &location);
            // The handler leaves the location empty unless it wants the header, so the header is
            // added only on request.
            if (!location.empty())
                res.set_header("Location", location);
            res.set_content(Garbled(f, reply), type);
            return;
        }
        if (SimAdHandles(req.path)) {
            std::string reply;
            res.status = SimAdServe(req.path, Base(), &reply);
            res.set_content(Garbled(f, reply), "application/json; charset=utf-8");
            return;
        }
        // This only slows a request down: once the wait is over, the path goes on to the handlers
        // below. The routes answered above are not affected.
        if (int late = SimSideDelayMs(req.path); late > 0 && !state.Sleep(late)) {
            DropConnection(req.remote_addr, req.remote_port, req.local_port);
            return;
        }
        if (simmedia::CSimMedia::Handles(req.path)) {
            simmedia::stMediaReply m;
            media->Serve(req.path, rawQuery, Base(), (double)time(nullptr), &m);
            res.status = m.status;
            res.set_content(Garbled(f, std::move(m.body)), m.contentType);
            return;
        }
        // The services write straight into res, so garbling has to be done on the finished body in
        // place and not through Garbled.
        if (services.Serve(req, res, Base())) {
            if (f.kind == FaultKind::Garble)
                simmedia::GarbleBody(&res.body);
            return;
        }
        // The made.json path is always answered by the guide maker, while the ordinary guide path
        // is so only with madeGuide set. Both need a channel and a day; otherwise the data folder
        // is asked.
        const bool nights = req.path == "/json/zhibo/epg/made.json";
        if ((nights || (opt.madeGuide && req.path == "/json/zhibo/epg.json")) && req.has_param("c") &&
            req.has_param("d")) {
            res.status = 200;
            res.set_content(Garbled(f, GuideDay(req.get_param_value("c"), req.get_param_value("d"), nights)),
                            "application/json; charset=utf-8");
            return;
        }
        stDocument doc;
        // A live still stands in for any missing one; a document chosen by
        // one of the query's pairs comes first.
        std::string still = AutoImgDocument(req.path, opt.dataDir);
        int rc = -1;
        // Candidates are tried in order and the first one found wins. If none is found, rc keeps
        // the last failure and the lookups below get their turn.
        for (const std::string& chosen : SelectedDocuments(still.empty() ? req.path : still, query))
            if ((rc = FindDocument(opt.dataDir, chosen, Base(), &doc)) == 0)
                break;
        // The time-shift routes answer what no document of the query does.
        stShiyiReply shiyi;
        time_t dated = HttpDateSeconds(state.Date());
        // Three outcomes: false leaves the path alone, true with a body answers here, and true
        // with a document name only redirects the lookup below to that document.
        if (rc != 0 && ShiyiServe(req.path, req.get_param_value("c"), dated >= 0 ? dated : time(nullptr), Millis(),
                                  &shiyi)) {
            if (shiyi.document.empty()) {
                res.status = shiyi.status;
                res.set_content(Garbled(f, std::move(shiyi.body)), shiyi.contentType);
                return;
            }
            still = shiyi.document;
        }
        const std::string& path = still.empty() ? req.path : still;
        if (rc != 0)
            rc = FindDocument(opt.dataDir, path, Base(), &doc);
        // A catalogue picture the data folder lacks is drawn.
        if (rc == -1 && simmedia::CSimPictures::Handles(req.path)) {
            std::string why;
            if (pictures->Picture(req.path, &doc.body, &why)) {
                rc = 0;
                doc.contentType = "image/jpeg";
            } else {
                fprintf(stderr, "qiro-sim json: %s\n", why.c_str());
            }
        }
        if (rc == 0) {
            res.status = 200;
            res.set_content(Garbled(f, std::move(doc.body)), doc.contentType);
        } else {
            ReplyJson(res, rc == -2 ? 403 : 404, json{{"error", rc == -2 ? "path refused" : "no such document"}});
        }
    }

    // Registers the control routes on the plain server. It has to run before the catch-all routes
    // are added, or those would take the /_sim/ requests.
    void Control()
    {
        services.Control(server);
        server.Get("/_sim/log", [this](const httplib::Request& req, httplib::Response& res) {
            // A missing or non-numeric "since" gives 0, which returns all the log still holds. A
            // client polls by sending back the "next" it got: after next 42 it asks for since=42
            // and sees only newer requests.
            uint64_t since = req.has_param("since") ? strtoull(req.get_param_value("since").c_str(), nullptr, 10) : 0;
            uint64_t next = 0;
            json list = json::array();
            for (const stLoggedRequest& r : state.LogSince(since, &next))
                list.push_back(LogEntryJson(r));
            ReplyJson(res, 200, json{{"next", next}, {"requests", list}});
        });
        server.Post("/_sim/log/clear", [this](const httplib::Request&, httplib::Response& res) {
            state.ClearLog();
            ReplyJson(res, 200, json{{"ok", true}});
        });
        server.Post("/_sim/release", [this](const httplib::Request&, httplib::Response& res) {
            // Ends the delays that are running now; requests that start to wait later get their
            // full delay.
            state.ReleaseDelays();
            ReplyJson(res, 200, json{{"ok", true}});
        });
        server.Post("/_sim/reset", [this](const httplib::Request&, httplib::Response& res) {
            state.Reset();
            services.Reset();
            ReplyJson(res, 200, json{{"ok", true}});
        });
        server.Post("/_sim/date", [this](const httplib::Request& req, httplib::Response& res) {
            json j;
            if (!ReadBody(req, res, &j))
                return;
            if (!j.contains("date") || !j["date"].is_string())
                return ReplyError(res, "\"date\" must be a text (empty: the real clock)");
            std::string d = j["date"];
            // The text is sent unchanged as the Date header, so a line break in it would split the
            // reply's head.
            if (d.find_first_of("\r\n") != std::string::npos)
                return ReplyError(res, "\"date\" holds a line break");
            state.SetDate(d);
            ReplyJson(res, 200, json{{"ok", true}});
        });
        server.Post("/_sim/fault", [this](const httplib::Request& req, httplib::Response& res) {
            json j;
            if (!ReadBody(req, res, &j))
                return;
            if (!j.contains("path") || !j["path"].is_string())
                return ReplyError(res, "\"path\" must be a text");
            // The names accepted here are spelled out again in the error text below; a new kind
            // needs both, and a case in Serve if it replaces the reply.
            static const std::map<std::string, FaultKind> kinds = {
                {"none", FaultKind::None},       {"status", FaultKind::Status}, {"empty", FaultKind::Empty},
                {"nonjson", FaultKind::NonJson}, {"delay", FaultKind::Delay},   {"drop", FaultKind::Drop},
                {"garble", FaultKind::Garble}};
            std::string name = j.value("fault", "");
            // A body without "fault" looks up an empty name, which is not in the table, and so
            // gets the 400 reply.
            auto k = kinds.find(name);
            if (k == kinds.end())
                return ReplyError(res, "\"fault\" must be one of none, status, empty, nonjson, delay, drop, garble");
            stFault f;
            f.kind = k->second;
            f.status = j.value("status", 500);
            f.delayMs = j.value("delay_ms", 0);
            f.times = j.value("times", -1);
            // Zero times is refused because TakeFault counts down only positive values: a 0 would
            // act like -1 and never run out.
            if (f.status < 100 || f.status > 999 || f.delayMs < 0 || f.delayMs > kMaxDelayMs || f.times == 0 ||
                f.times < -1)
                return ReplyError(res, "status 100-999, delay_ms 0-120000, times -1 or more than 0");
            if (f.kind == FaultKind::Delay && f.delayMs == 0)
                return ReplyError(res, "a delay needs delay_ms");
            stMatch m;
            std::string why;
            if (!ReadMatch(j, &m, &why))
                return ReplyError(res, why);
            // The fault "none" without a delay removes whatever was set for the same path and
            // query.
            state.SetFault(m, f);
            ReplyJson(res, 200, json{{"ok", true}});
        });
        server.Post("/_sim/route", [this](const httplib::Request& req, httplib::Response& res) {
            json j;
            if (!ReadBody(req, res, &j))
                return;
            if (!j.contains("path") || !j["path"].is_string())
                return ReplyError(res, "\"path\" must be a text");
            stMatch m;
            std::string why;
            if (!ReadMatch(j, &m, &why))
                return ReplyError(res, why);
            // Removal is settled before the other fields are read, so it needs just the path and
            // query. Removing a reply that was not set also answers ok.
            if (j.value("remove", false)) {
                state.RemoveReply(m);
                return ReplyJson(res, 200, json{{"ok", true}});
            }
            stCannedReply r;
            r.status = j.value("status", 200);
            r.body = j.value("body", "");
            r.contentType = j.value("content_type", r.contentType);
            r.delayMs = j.value("delay_ms", 0);
            r.bodyDelayMs = j.value("body_delay_ms", 0);
            if (r.delayMs < 0 || r.delayMs > kMaxDelayMs || r.bodyDelayMs < 0 || r.bodyDelayMs > kMaxDelayMs)
                return ReplyError(res, "delay_ms and body_delay_ms 0-120000");
            if (j.contains("document")) {
                // Another document (a test copy) served at this path.
                stDocument doc;
                // The document is read now and its text kept, so an unknown name fails here and
                // not at the first request, and later edits of the document do not show. It
                // overrides "body" and "content_type".
                if (!j["document"].is_string() || FindDocument(opt.dataDir, j["document"], Base(), &doc) != 0)
                    return ReplyError(res, "\"document\" must name a document of the data folder");
                r.body = doc.body;
                r.contentType = doc.contentType;
            }
            // Missing headers are passed as null, which the reader accepts as an empty list.
            if (!ReadHeaderList(j.contains("headers") ? j["headers"] : json(), &r.headers, &why))
                return ReplyError(res, why);
            if (r.status < 100 || r.status > 999)
                return ReplyError(res, "status 100-999");
            if (j.contains("replies")) {
                // A sequence: the i-th matching request gets reply i.
                if (!j["replies"].is_array() || j["replies"].empty() || j["replies"].size() > kMaxSequence)
                    return ReplyError(res, "\"replies\" must be a list of 1-100 objects");
                // When a sequence is given, Reply answers from it and not from the outer reply,
                // and each entry takes only the four fields read here. With three entries, the
                // fourth and later requests get the third again.
                for (const json& e : j["replies"]) {
                    if (!e.is_object())
                        return ReplyError(res, "\"replies\" must be a list of 1-100 objects");
                    stCannedReply one;
                    one.status = e.value("status", 200);
                    one.body = e.value("body", "");
                    one.contentType = e.value("content_type", one.contentType);
                    one.delayMs = e.value("delay_ms", 0);
                    if (one.status < 100 || one.status > 999 || one.delayMs < 0 || one.delayMs > kMaxDelayMs)
                        return ReplyError(res, "each reply: status 100-999, delay_ms 0-120000");
                    r.sequence.push_back(std::move(one));
                }
            }
            // Replaces an earlier reply for the same path and query as a whole, including how far
            // its sequence had got.
            state.SetReply(m, r);
            ReplyJson(res, 200, json{{"ok", true}});
        });
    }
};

// Sets up both servers but opens no port. The callbacks hold a plain pointer to Impl, which is
// valid because Impl owns the servers that call them.
CSimJsonServer::CSimJsonServer(const stServerOptions& options) : m_impl(std::make_unique<Impl>())
{
    m_impl->opt = options;
    const std::string mediaDir = options.mediaDir.empty() ? QIRO_SIM_MEDIA_DIR : options.mediaDir;
    m_impl->media = std::make_unique<simmedia::CSimMedia>(mediaDir);
    m_impl->pictures = std::make_unique<simmedia::CSimPictures>(options.dataDir, mediaDir);
    m_impl->pictures->SetNamer(simjson::LanmuPictureText);
    Impl* impl = m_impl.get();
    httplib::Server& s = impl->server;
    // A delayed reply holds its thread for the whole wait, so there must be threads left for the
    // control requests that would release it. At least 4 are made, even if fewer are asked for.
    const int threads = std::max(4, options.threads);
    // The library calls this when it starts to listen and deletes the queue itself.
    s.new_task_queue = [threads] { return new CSimTaskQueue((size_t)threads); };
    // Replies go out at once: head and body are separate writes, and with
    // delayed acknowledgements Nagle's algorithm would hold the body ~40 ms.
    s.set_tcp_nodelay(true);
    // The library's own options, and a note of the listener it makes.
    s.set_socket_options([impl](socket_t sock) {
        // Setting a callback replaces the library's defaults, so they have to be applied here by
        // hand.
        httplib::default_socket_options(sock);
        impl->listenSock = sock;
    });
    // A connection may carry this many requests before it is closed, so busy clients rarely have
    // to reconnect; an idle one is closed after 5 seconds.
    s.set_keep_alive_max_count(100000);
    s.set_keep_alive_timeout(5);
    s.set_read_timeout(10);
    s.set_write_timeout(10);
    // Uploads and canned replies up to this size (the library's own default is far smaller).
    s.set_payload_max_length(64u << 20);
    // Control routes first: the server tries routes in the order given.
    impl->Control();
    auto serve = [impl](const httplib::Request& req, httplib::Response& res) { impl->Serve(req, res); };
    // The library sends HEAD requests to the Get handlers too.
    s.Get(".*", serve);
    s.Post(".*", serve);
    s.Put(".*", serve);
    s.Delete(".*", serve);
    s.Options(".*", serve);
    // Every reply carries a Date (the application sets its clock from it).
    auto date = [impl](const httplib::Request&, httplib::Response& res) {
        // A Date already present, for instance from a canned reply, wins over both the fixed date
        // and the real clock.
        if (!res.has_header("Date")) {
            std::string fixed = impl->state.Date();
            res.set_header("Date", fixed.empty() ? HttpDate(time(nullptr)) : fixed);
        }
    };
    s.set_post_routing_handler(date);
    if (options.tlsPort >= 0) {
        // A bad certificate or key does not fail here; Bind finds out through is_valid and reports
        // it.
        impl->tls = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
        httplib::SSLServer& t = *impl->tls;
        t.new_task_queue = [threads] { return new CSimTaskQueue((size_t)threads); };
        t.set_tcp_nodelay(true);
        t.set_read_timeout(10);
        t.set_write_timeout(10);
        t.set_payload_max_length(64u << 20);
        // The service's routes only: the control interface stays on the plain listener.
        t.Get(".*", serve);
        t.Post(".*", serve);
        t.Put(".*", serve);
        t.Delete(".*", serve);
        t.set_post_routing_handler(date);
    }
}

CSimJsonServer::~CSimJsonServer()
{
    // The TLS thread must be joined before its std::thread is destroyed, or the program would
    // terminate. Run works on the caller's thread, so the caller must see it return before
    // destroying the server.
    Stop();
}

// Opens the plain port first and then the TLS one. The plain listener answers only once Run is
// called, while the TLS listener starts serving here. pError may be null.
int CSimJsonServer::Bind(std::string* pError)
{
    httplib::Server& s = m_impl->server;
    int port = m_impl->opt.port;
    if (port == 0) {
        port = s.bind_to_any_port(m_impl->opt.host);
    } else if (!s.bind_to_port(m_impl->opt.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        if (pError)
            *pError = "cannot listen on " + m_impl->opt.host + ":" + std::to_string(m_impl->opt.port);
        return -1;
    }
    m_impl->port = port;
    // On Linux, listen on a socket that already listens just changes its backlog, and the kernel
    // caps the number at its own limit.
    if (m_impl->listenSock >= 0)
        ::listen(m_impl->listenSock, kListenBacklog);
    if (httplib::SSLServer* t = m_impl->tls.get()) {
        int want = m_impl->opt.tlsPort;
        // Validity is tested first, so nothing is bound with an unusable certificate. Port 0
        // yields the port the system picked; a fixed port such as 9443 yields 9443, or -1 if it
        // cannot be bound.
        int got = !t->is_valid() ? -1
                  : want == 0    ? t->bind_to_any_port(m_impl->opt.host)
                  : t->bind_to_port(m_impl->opt.host, want) ? want
                                                            : -1;
        if (got <= 0) {
            if (pError)
                *pError = !t->is_valid() ? "cannot read the TLS certificate or key"
                                         : "cannot listen for TLS on " + m_impl->opt.host + ":" + std::to_string(want);
            return -1;
        }
        m_impl->tlsPort = got;
        // It serves from now on, on a thread of its own.
        m_impl->tlsThread = std::thread([t] { t->listen_after_bind(); });
    }
    return port;
}

void CSimJsonServer::Run()
{
    // Blocks until Stop ends the listener.
    if (m_impl->port > 0)
        m_impl->server.listen_after_bind();
}

bool CSimJsonServer::WaitRunning(int ms)
{
    // The steady clock keeps the limit right if the system time is changed. The state is tested
    // before the time, so even 0 ms gives one real check.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_impl->server.is_running() || (m_impl->tlsPort > 0 && !m_impl->tls->is_running())) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CSimJsonServer::Stop()
{
    // The state goes first: a handler asleep in a long delay would otherwise keep its worker busy,
    // and the listener waits for its workers when it ends. A second call does no harm, since the
    // thread is no longer joinable after the join; the destructor relies on that.
    m_impl->state.Stop();
    m_impl->server.stop();
    if (m_impl->tls)
        m_impl->tls->stop();
    if (m_impl->tlsThread.joinable())
        m_impl->tlsThread.join();
}

std::string CSimJsonServer::Base() const
{
    return m_impl->Base();
}

std::string CSimJsonServer::TlsBase() const
{
    return m_impl->tlsPort > 0 ? "https://" + m_impl->opt.host + ":" + std::to_string(m_impl->tlsPort) : "";
}

} // namespace simjson
