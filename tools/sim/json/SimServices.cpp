/*
 * Plays an ad server, an analytics collector, an app-promotion wall, share services and the Sina
 * Weibo sign-in. Serve picks a handler by method and path; what matches no route here goes on to
 * the passport and then the social part. A Weibo sign-in is a chain: the authorize page issues a
 * ticket, approving trades it for a code, the token call trades the code for a token, and posting
 * a status needs that token. The /_sim routes added by Control change the settings these handlers
 * read, under one shared mutex.
 */
#include "SimServices.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "QaxSettings.h"
#include "SimReply.h"
#include "SimPassport.h"
#include "SimSocial.h"

namespace simjson {

namespace {

using nlohmann::json;

// Tables the clients can grow are bounded: the oldest entries go first.
constexpr size_t kMaxTickets = 1000;
constexpr size_t kMaxCodes = 1000;
constexpr size_t kMaxTokens = 1000;
// Unlike tickets, codes and tokens, configured units and slots are not evicted: a new name past
// this limit is refused, while one already present can still be replaced.
constexpr size_t kMaxConfigs = 256;
constexpr int kMaxApps = 500;
constexpr double kMaxLatency = 60;

// Turns '+' into a space and %XX into one byte. The bounds and hex-digit tests come first so that
// std::stoi can't throw; a broken escape such as "%4" or "%zz" is copied as it stands.
std::string Decode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) &&
                   isxdigit((unsigned char)s[i + 2])) {
            out += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// "a=1&b=2" (a form body or a query) as first-wins fields.
std::map<std::string, std::string> ParseForm(const std::string& text)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos)
            end = text.size();
        // The pair is split before it is decoded, so an escaped separator stays inside its value:
        // "a=1%262&a=3" gives a = "1&2", and the second a is dropped. A pair without '=' gets an
        // empty value; one with an empty name is skipped.
        std::string pair = text.substr(pos, end - pos);
        size_t eq = pair.find('=');
        std::string key = Decode(pair.substr(0, eq));
        if (!key.empty() && !out.count(key))
            out[key] = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
        pos = end + 1;
    }
    return out;
}

std::map<std::string, std::string> QueryOf(const httplib::Request& req)
{
    size_t q = req.target.find('?');
    return q == std::string::npos ? std::map<std::string, std::string>() : ParseForm(req.target.substr(q + 1));
}

std::string Field(const std::map<std::string, std::string>& m, const std::string& key)
{
    auto it = m.find(key);
    return it == m.end() ? "" : it->second;
}

// A slot id as it may appear in an address of this service.
std::string SafeSlot(const std::string& s)
{
    std::string out;
    // Cut to 64 bytes first, then filtered: "a b/c" becomes "abc". What is left needs no escaping,
    // so App can put it straight into its addresses. Different ids may end up as one slot.
    for (char c : s.substr(0, 64))
        if (isalnum((unsigned char)c) || c == '-' || c == '_')
            out += c;
    return out.empty() ? "default" : out;
}

json JsonBody(const httplib::Request& req)
{
    // The third argument turns parse exceptions off; malformed text becomes null, so the
    // is_object() test in the callers refuses it along with arrays and plain values.
    json j = json::parse(req.body, nullptr, false);
    return j.is_discarded() ? json() : j;
}

// Drops the oldest entries from map and queue until the queue holds max names. The queue also
// keeps the names of tickets and codes already used, so its length is what is checked, and erasing
// a name the map no longer has does nothing. A name must be queued only once, or its older
// duplicate would take the newer entry with it.
template <class Map>
void Bound(Map& m, std::deque<std::string>& order, size_t max)
{
    while (order.size() > max) {
        m.erase(order.front());
        order.pop_front();
    }
}

struct stAdUnit {
    bool fill = true;
    std::string image = "/img/ad/banner.png";
    std::string click = "/ad/landing.html";
    double latency = 0;
};

// The defaults give pages of 10, 10 and 5 apps. failPage counts from 1 and badUrlIndex from 0, so
// their defaults 0 and -1 match nothing.
struct stWallSlot {
    int count = 25;
    int pageSize = 10;
    int failPage = 0;     // that page answers 500
    int badUrlIndex = -1; // that app's address is not http(s)
    bool missingIcon = false;
};

// Remembers one authorize request. Approve passes it on unchanged from ticket to code, so that the
// token call can compare the redirect address. hasState tells an empty state from an absent one.
struct stTicket {
    std::string clientId, redirect, state;
    bool hasState = false;
};

} // namespace

struct CSimServices::Impl {
    // Held for every access to the maps, queues, mode and counters below. It isn't recursive, so
    // Fresh leaves locking to its callers, and Slot, which takes it, mustn't be called with it
    // held. Serve enters social and passport without it.
    std::mutex lock;
    std::mt19937_64 rng{std::random_device{}()};
    uint64_t counter = 0;
    std::map<std::string, stAdUnit> ads; // "*" answers units without their own
    std::map<std::string, stWallSlot> slots;
    std::string socialMode = "normal";
    std::map<std::string, stTicket> tickets;
    std::deque<std::string> ticketOrder;
    std::map<std::string, stTicket> codes;
    std::deque<std::string> codeOrder;
    std::map<std::string, std::string> tokens; // token -> uid
    std::deque<std::string> tokenOrder;
    CSimSocial social; // QQ Connect and Tencent Weibo
    CSimPassport passport;
    uint64_t nextMid = 4000000000;
    uint64_t nextSms = 1;

    // Makes a name unique within its prefix from the running counter and a random value. The
    // random part is always 16 hex digits wide, so two different counters can't run together with
    // it into the same text. The caller must hold the lock, as counter and rng are shared.
    std::string Fresh(const char* prefix)
    {
        char buf[64];
        snprintf(buf, sizeof(buf), "%s%llu%016llx", prefix, (unsigned long long)++counter,
                 (unsigned long long)rng());
        return buf;
    }

    static std::string Absolute(const std::string& base, const std::string& address)
    {
        return !address.empty() && address[0] == '/' ? base + address : address;
    }

    // --- ad server
    void Ad(const httplib::Request& req, httplib::Response& res, const std::string& base)
    {
        json j = JsonBody(req);
        if (!j.is_object() || !j.contains("unit") || !j["unit"].is_string() || j["unit"].get<std::string>().empty())
            return ReplyJson(res, 400, json{{"error", "the body must be {\"unit\": text, ...}"}});
        std::string unit = j["unit"];
        stAdUnit u;
        {
            // The settings are copied under the lock and the reply is built after it is released.
            // The unit's own entry wins over "*"; with neither, u keeps its defaults and the ad is
            // filled.
            std::lock_guard<std::mutex> g(lock);
            auto it = ads.find(unit);
            if (it == ads.end())
                it = ads.find("*");
            if (it != ads.end())
                u = it->second;
        }
        // Nothing waits here: the delay is only noted in a header, with three decimals, so 0.5
        // becomes "0.500".
        if (u.latency > 0) {
            char buf[32];
            snprintf(buf, sizeof(buf), "%.3f", u.latency);
            res.set_header("X-Sim-Latency", buf);
        }
        if (!u.fill)
            return ReplyJson(res, 200, json{{"fill", false}});
        ReplyJson(res, 200,
                  json{{"fill", true},
                       {"image", Absolute(base, u.image)},
                       {"click", Absolute(base, u.click)},
                       {"width", j.value("width", 320.0)},
                       {"height", j.value("height", 50.0)}});
    }

    // --- analytics collector
    void Collect(const httplib::Request& req, httplib::Response& res)
    {
        json j = JsonBody(req);
        if (!j.is_object() || !j.contains("events") || !j["events"].is_array())
            return ReplyJson(res, 400, json{{"error", "the body must be {\"events\": [...], ...}"}});
        ReplyJson(res, 200, json{{"ok", true}, {"received", j["events"].size()}});
    }

    // --- app-promotion wall
    stWallSlot Slot(const std::string& slot)
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = slots.find(slot);
        return it == slots.end() ? stWallSlot() : it->second;
    }

    json App(const std::string& base, const std::string& slot, const stWallSlot& s, int i)
    {
        std::string n = std::to_string(i + 1);
        return json{{"title", slot + " app " + n},
                    {"ad_words", "The promoted app number " + n + " of " + slot},
                    {"icon", base + (s.missingIcon ? "/img/appwall/missing.png" : "/img/appwall/icon.png")},
                    {"url", i == s.badUrlIndex ? "javascript:alert(" + n + ")" : base + "/appwall/app/" + slot + "-" + n}};
    }

    void WallList(const httplib::Request& req, httplib::Response& res, const std::string& base)
    {
        auto q = QueryOf(req);
        std::string slot = SafeSlot(Field(q, "slot"));
        // atoi gives 0 for a missing or non-numeric page, so those are refused together with 0 and
        // negative numbers.
        int page = atoi(Field(q, "page").c_str());
        if (page < 1)
            return ReplyJson(res, 400, json{{"error", "page counts from 1"}});
        stWallSlot s = Slot(slot);
        if (page == s.failPage)
            return ReplyJson(res, 500, json{{"error", "simulated failure of this page"}});
        json apps = json::array();
        // With the default 25 apps in pages of 10, page 3 starts at index 20, lists 20 to 24 and
        // has more = false, since 30 < 25 fails; page 2 has more = true. A page past the end is an
        // empty list, not an error.
        long first = (long)(page - 1) * s.pageSize;
        for (long i = first; i < first + s.pageSize && i < s.count; ++i)
            apps.push_back(App(base, slot, s, (int)i));
        ReplyJson(res, 200, json{{"apps", apps}, {"more", first + s.pageSize < s.count}});
    }

    void WallBanner(const httplib::Request& req, httplib::Response& res, const std::string& base)
    {
        std::string slot = SafeSlot(Field(QueryOf(req), "slot"));
        stWallSlot s = Slot(slot);
        json apps = json::array();
        for (int i = 0; i < std::min(s.count, 5); ++i)
            apps.push_back(App(base, slot, s, i));
        ReplyJson(res, 200, json{{"apps", apps}});
    }

    // --- share services
    void WeChat(const httplib::Request& req, httplib::Response& res)
    {
        // A refusal still has HTTP status 200, so the caller must read errcode. QZone does the
        // same with ret.
        json j = JsonBody(req);
        if (!j.is_object() || !j.contains("appid") || !j["appid"].is_string() || j["appid"].get<std::string>().empty())
            return ReplyJson(res, 200, json{{"errcode", 40013}, {"errmsg", "invalid appid"}});
        ReplyJson(res, 200, json{{"errcode", 0}, {"errmsg", "ok"}});
    }

    void QZone(const httplib::Request& req, httplib::Response& res)
    {
        json j = JsonBody(req);
        if (!j.is_object() || !j.contains("appid") || !j["appid"].is_string() || j["appid"].get<std::string>().empty())
            return ReplyJson(res, 200, json{{"ret", 100001}, {"msg", "no appid"}});
        ReplyJson(res, 200, json{{"ret", 0}, {"msg", "ok"}});
    }

    void Sms(const httplib::Request& req, httplib::Response& res)
    {
        json j = JsonBody(req);
        bool ok = j.is_object() && j.contains("to") && j["to"].is_array() && !j["to"].empty() && j.contains("body") &&
                  j["body"].is_string();
        if (ok)
            for (const json& t : j["to"])
                ok = ok && t.is_string() && !t.get<std::string>().empty();
        if (!ok)
            return ReplyJson(res, 400, json{{"error", "the body must be {\"to\": [numbers], \"body\": text}"}});
        std::lock_guard<std::mutex> g(lock);
        ReplyJson(res, 200, json{{"ok", true}, {"id", nextSms++}});
    }

    // --- Sina Weibo sign-in
    void Authorize(const httplib::Request& req, httplib::Response& res, const std::string& base)
    {
        auto q = QueryOf(req);
        if (Field(q, "client_id") != QaxSettings::Get("sina_app_key") || Field(q, "response_type") != "code" ||
            !q.count("redirect_uri"))
            return ReplyHtml(res, 400, "<html><head><title>Sign-in error</title></head><body>bad request</body></html>");
        stTicket t{Field(q, "client_id"), Field(q, "redirect_uri"), Field(q, "state"), q.count("state") > 0};
        std::string ticket;
        {
            std::lock_guard<std::mutex> g(lock);
            ticket = Fresh("t");
            tickets[ticket] = t;
            ticketOrder.push_back(ticket);
            Bound(tickets, ticketOrder, kMaxTickets);
        }
        // Approve and cancel both carry the ticket on to Approve; elsewhere leads to another page
        // with a made-up code and leaves the ticket unused. The state is escaped for the query
        // first, then the whole address for the HTML attribute.
        std::string approve = "/sina/oauth2/approve?ticket=" + ticket;
        ReplyHtml(res, 200,
                  "<html><head><title>Sina Weibo sign-in</title></head><body>\n"
                  "<a id=\"approve\" href=\"" + HtmlEscape(approve) + "\">approve</a>\n"
                  "<a id=\"cancel\" href=\"" + HtmlEscape(approve + "&cancel=1") + "\">cancel</a>\n"
                  "<a id=\"elsewhere\" href=\"" + HtmlEscape(base + "/sina/elsewhere?code=x&state=" + QueryEscape(t.state)) +
                      "\">elsewhere</a>\n</body></html>\n");
    }

    // Spends the ticket whether the user approves or cancels, and copies what it needs so that the
    // redirect is built outside the lock. code stays empty on cancel, which later selects the
    // error parameters.
    void Approve(const httplib::Request& req, httplib::Response& res)
    {
        auto q = QueryOf(req);
        stTicket t;
        std::string code, mode;
        {
            std::lock_guard<std::mutex> g(lock);
            auto it = tickets.find(Field(q, "ticket"));
            if (it == tickets.end())
                return ReplyHtml(res, 400, "<html><body>unknown or used ticket</body></html>");
            t = it->second;
            tickets.erase(it); // one use
            mode = socialMode;
            if (Field(q, "cancel").empty()) {
                code = Fresh("c");
                codes[code] = t;
                codeOrder.push_back(code);
                Bound(codes, codeOrder, kMaxCodes);
            }
        }
        // wrong_state adds a letter to the value and no_state leaves it out, so that a client can
        // be seen comparing the answer with what it sent. A client that sent no state gets none in
        // any mode.
        std::string state = mode == "wrong_state" ? t.state + "x" : t.state;
        bool withState = t.hasState && mode != "no_state";
        std::string params = code.empty() ? "error=access_denied&error_code=21330&error_description=user%20cancelled"
                                          : "code=" + code;
        if (withState)
            params += "&state=" + QueryEscape(state);
        std::string location = t.redirect + (t.redirect.find('?') == std::string::npos ? "?" : "&") + params;
        res.status = 302;
        res.set_header("Location", location);
        res.set_content("", "text/html; charset=utf-8");
    }

    void AccessToken(const httplib::Request& req, httplib::Response& res)
    {
        // The secret belongs in the body: an address is logged everywhere.
        if (QueryOf(req).count("client_secret"))
            return ReplyJson(res, 400, json{{"error", "secret_in_address"}, {"error_code", 21323}});
        auto f = ParseForm(req.body);
        if (Field(f, "client_id") != QaxSettings::Get("sina_app_key") ||
            Field(f, "client_secret") != QaxSettings::Get("sina_app_secret"))
            return ReplyJson(res, 400, json{{"error", "invalid_client"}, {"error_code", 21324}});
        if (Field(f, "grant_type") != "authorization_code")
            return ReplyJson(res, 400, json{{"error", "unsupported_grant_type"}, {"error_code", 21328}});
        std::lock_guard<std::mutex> g(lock);
        // The redirect address must equal the one given to Authorize. A mismatch is answered
        // before the erase, so the code stays usable for a correct call; exchange_error comes
        // after it and uses the code up.
        auto it = codes.find(Field(f, "code"));
        if (it == codes.end() || it->second.redirect != Field(f, "redirect_uri"))
            return ReplyJson(res, 400, json{{"error", "invalid_grant"}, {"error_code", 21325}});
        codes.erase(it); // one use
        if (socialMode == "exchange_error")
            return ReplyJson(res, 400, json{{"error", "invalid_request"}, {"error_code", 21323}});
        std::string token = Fresh("2.00");
        // Fresh has just advanced counter. After the ticket, code and token of a first sign-in it
        // is 3, which gives "50001003". The modulo keeps the last part within 1000 to 9999, so a
        // uid has eight digits and can repeat after 9000 counts.
        std::string uid = "5000" + std::to_string(1000 + counter % 9000);
        tokens[token] = uid;
        tokenOrder.push_back(token);
        Bound(tokens, tokenOrder, kMaxTokens);
        json reply{{"access_token", token}, {"expires_in", 157679999}, {"remind_in", "157679999"}, {"uid", uid}};
        if (socialMode == "no_uid")
            reply.erase("uid");
        ReplyJson(res, 200, reply);
    }

    // The token of an API call: in the POST body or in the Authorization header.
    std::string TokenOf(const httplib::Request& req, const std::map<std::string, std::string>& form)
    {
        std::string t = Field(form, "access_token");
        std::string h = req.get_header_value("Authorization");
        // The body's token wins. The header is read only when the body has none, and the 7
        // characters cut off are "OAuth2" and its space.
        if (t.empty() && h.rfind("OAuth2 ", 0) == 0)
            t = h.substr(7);
        return t;
    }

    void Status(const httplib::Request& req, httplib::Response& res, bool upload)
    {
        if (QueryOf(req).count("access_token"))
            return ReplyJson(res, 400, json{{"error", "token_in_address"}, {"error_code", 21323}});
        std::map<std::string, std::string> form;
        bool hasPic = false;
        if (upload) {
            for (const auto& [name, file] : req.files) {
                if (name == "pic")
                    hasPic = !file.content.empty();
                else if (!form.count(name))
                    form[name] = file.content;
            }
        } else {
            form = ParseForm(req.body);
        }
        std::lock_guard<std::mutex> g(lock);
        // Revoked, evicted and never issued tokens get the same answer, as the table only knows
        // live ones. This comes before the parameter check, so a bad token hides a missing status.
        if (socialMode == "token_expired" || !tokens.count(TokenOf(req, form)))
            return ReplyJson(res, 400, json{{"error", "expired_token"}, {"error_code", 21327}, {"request", req.path}});
        if (Field(form, "status").empty() || (upload && !hasPic))
            return ReplyJson(res, 400, json{{"error", "miss required parameter"}, {"error_code", 10016}});
        if (socialMode == "empty_mid")
            return ReplyJson(res, 200, json{{"mid", ""}});
        // Starts at 4000000000, above the signed 32-bit maximum of 2147483647, so a client needs a
        // wider type or the text form sent beside it.
        uint64_t mid = nextMid++;
        ReplyJson(res, 200, json{{"id", mid}, {"mid", std::to_string(mid)}, {"text", Field(form, "status")}});
    }
};

CSimServices::CSimServices() : m_impl(std::make_unique<Impl>()) {}

CSimServices::~CSimServices() = default;

// True means answered, error replies included. A known path with the wrong method isn't refused
// here but goes on to passport and social like an unknown one. The 13 cut from an app page's path
// is the length of "/appwall/app/".
bool CSimServices::Serve(const httplib::Request& req, httplib::Response& res, const std::string& base)
{
    Impl& s = *m_impl;
    const std::string& p = req.path;
    bool post = req.method == "POST", get = req.method == "GET";
    if (post && p == "/ad/banner")
        s.Ad(req, res, base);
    else if (post && p == "/analytics/collect")
        s.Collect(req, res);
    else if (get && p == "/appwall/list")
        s.WallList(req, res, base);
    else if (get && p == "/appwall/banner")
        s.WallBanner(req, res, base);
    else if (post && p == "/appwall/click")
        ReplyJson(res, 200, json{{"ok", true}});
    else if (get && p.rfind("/appwall/app/", 0) == 0)
        ReplyHtml(res, 200, "<html><head><title>" + HtmlEscape(p.substr(13)) + "</title></head><body></body></html>");
    else if (post && p == "/wechat/sendmsg")
        s.WeChat(req, res);
    else if (post && p == "/qq/share/qzone")
        s.QZone(req, res);
    else if (post && p == "/sms/send")
        s.Sms(req, res);
    else if (get && p == "/sina/oauth2/authorize")
        s.Authorize(req, res, base);
    else if (get && p == "/sina/oauth2/approve")
        s.Approve(req, res);
    else if (post && p == "/sina/oauth2/access_token")
        s.AccessToken(req, res);
    else if (post && (p == "/sina/2/statuses/update.json" || p == "/sina/2/statuses/upload.json"))
        s.Status(req, res, p == "/sina/2/statuses/upload.json");
    else if (get && p == "/sina/elsewhere")
        ReplyHtml(res, 200, "<html><head><title>Elsewhere</title></head><body>another page</body></html>");
    else
        return s.passport.Serve(req, res) || s.social.Serve(req, res, base);
    return true;
}

// Clears settings and sign-ins but not counter, nextMid and nextSms, so later names and ids don't
// repeat earlier ones. Each map is emptied together with its queue, as an entry without a queued
// name would never be evicted.
void CSimServices::Reset()
{
    Impl& s = *m_impl;
    std::lock_guard<std::mutex> g(s.lock);
    s.ads.clear();
    s.slots.clear();
    s.socialMode = "normal";
    s.tickets.clear();
    s.ticketOrder.clear();
    s.codes.clear();
    s.codeOrder.clear();
    s.tokens.clear();
    s.tokenOrder.clear();
    s.social.Reset();
    s.passport.Reset();
}

void CSimServices::Control(httplib::Server& server)
{
    // The handlers keep this bare pointer, so the server must not run them after the service
    // object is destroyed.
    Impl* s = m_impl.get();
    s->passport.Control(server);
    auto body = [](const httplib::Request& req, httplib::Response& res, json* out) {
        json j = JsonBody(req);
        if (!j.is_object()) {
            ReplyJson(res, 400, json{{"error", "the body must be a JSON object"}});
            return false;
        }
        *out = j;
        return true;
    };
    // {"unit" ("*": every unit without its own), "fill", "image", "click", "latency"} or {"unit", "remove": true}
    server.Post("/_sim/ads", [s, body](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!body(req, res, &j))
            return;
        if (!j.contains("unit") || !j["unit"].is_string())
            return ReplyJson(res, 400, json{{"error", "\"unit\" must be a text"}});
        // A request replaces the whole entry: fields left out go back to their defaults, not to
        // the unit's earlier values.
        stAdUnit u;
        u.fill = j.value("fill", true);
        u.image = j.value("image", u.image);
        u.click = j.value("click", u.click);
        u.latency = j.value("latency", 0.0);
        if (!(u.latency >= 0 && u.latency <= kMaxLatency))
            return ReplyJson(res, 400, json{{"error", "latency 0-60 seconds"}});
        std::lock_guard<std::mutex> g(s->lock);
        if (j.value("remove", false))
            s->ads.erase(j["unit"].get<std::string>());
        else if (s->ads.size() < kMaxConfigs || s->ads.count(j["unit"]))
            s->ads[j["unit"]] = u;
        else
            return ReplyJson(res, 400, json{{"error", "too many units"}});
        ReplyJson(res, 200, json{{"ok", true}});
    });
    // {"slot", "count", "page_size", "fail_page", "bad_url_index", "missing_icon"}
    server.Post("/_sim/appwall", [s, body](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!body(req, res, &j))
            return;
        if (!j.contains("slot") || !j["slot"].is_string())
            return ReplyJson(res, 400, json{{"error", "\"slot\" must be a text"}});
        stWallSlot w;
        w.count = j.value("count", w.count);
        w.pageSize = j.value("page_size", w.pageSize);
        w.failPage = j.value("fail_page", 0);
        w.badUrlIndex = j.value("bad_url_index", -1);
        w.missingIcon = j.value("missing_icon", false);
        if (w.count < 0 || w.count > kMaxApps || w.pageSize < 1 || w.pageSize > kMaxApps)
            return ReplyJson(res, 400, json{{"error", "count 0-500, page_size 1-500"}});
        std::lock_guard<std::mutex> g(s->lock);
        // Filtered as the wall routes filter theirs; otherwise a slot such as "my slot" would be
        // stored under a name that no lookup asks for.
        std::string slot = SafeSlot(j["slot"]);
        if (s->slots.size() >= kMaxConfigs && !s->slots.count(slot))
            return ReplyJson(res, 400, json{{"error", "too many slots"}});
        s->slots[slot] = w;
        ReplyJson(res, 200, json{{"ok", true}});
    });
    // {"mode": normal|wrong_state|no_state|exchange_error|no_uid|token_expired|empty_mid} (Sina Weibo),
    // {"qq": MODE}, {"tweibo": MODE} (SimSocial.h), {"revoke": true}
    server.Post("/_sim/social", [s, body](const httplib::Request& req, httplib::Response& res) {
        json j;
        if (!body(req, res, &j))
            return;
        static const char* modes[] = {"normal",  "wrong_state",   "no_state", "exchange_error",
                                      "no_uid", "token_expired", "empty_mid"};
        // One request may carry "qq", "tweibo", "revoke" and "mode" together; they are worked in
        // that order under a single hold of the lock.
        std::lock_guard<std::mutex> g(s->lock);
        for (const char* platform : {"qq", "tweibo"})
            if (j.contains(platform) &&
                !s->social.SetMode(platform, j[platform].is_string() ? j[platform].get<std::string>() : ""))
                return ReplyJson(res, 400, json{{"error", std::string("unknown ") + platform + " mode"}});
        // Of the Weibo sign-in only issued tokens go. Open tickets and codes stay usable, so a
        // client can still finish a sign-in and get a new token.
        if (j.value("revoke", false)) {
            s->tokens.clear();
            s->tokenOrder.clear();
            s->social.Revoke();
        }
        if (j.contains("mode")) {
            std::string m = j["mode"].is_string() ? j["mode"].get<std::string>() : "";
            bool known = false;
            for (const char* k : modes)
                known = known || m == k;
            if (!known)
                return ReplyJson(res, 400, json{{"error", "unknown mode"}});
            s->socialMode = m;
        }
        ReplyJson(res, 200, json{{"ok", true}});
    });
}

} // namespace simjson
