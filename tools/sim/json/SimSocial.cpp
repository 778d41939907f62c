/*
 * Plays the sign-in servers of QQ Connect and Tencent Weibo. An authorization page issues a
 * ticket, and the approval link uses it up. QQ then hands the token straight to the redirect
 * address, and QQMe turns it into an openid; Tencent Weibo hands out a code, which TwToken trades
 * for a token that TwPost accepts. A mode per platform bends single replies of this path, and each
 * request reads the mode afresh. Tickets, codes, tokens and modes sit in one Impl behind one
 * mutex.
 */
#include "SimSocial.h"

#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "QaxSettings.h"
#include "SimReply.h"

namespace simjson {

namespace {

using nlohmann::json;

// The limits keep abandoned sign-ins from piling up in a long run; past them the oldest entry is
// dropped and its holder is answered as if it were unknown.
constexpr size_t kMaxTickets = 1000;
constexpr size_t kMaxCodes = 1000;
constexpr size_t kMaxTokens = 1000;

// QQ Connect's odd answers: the page's redirect (empty_token, wrong_state,
// no_state) and the openid reply (no_openid, no_closing_quote: the openid
// runs to the end; openid_at_end: the reply ends right after the word;
// ret_37, ret_39: error objects).
const char* const kQQModes[] = {"normal",    "empty_token",      "wrong_state",   "no_state", "no_openid",
                                "no_closing_quote", "openid_at_end", "ret_37",   "ret_39"};
// Tencent Weibo's: the approval's redirect (both: an error and a code;
// neither; error_code_only: no "error"; lookalike: to a longer address
// that begins with the redirect; wrong_state, no_state), the token reply
// (token_error, no_openid, no_expires, expires_zero, no_token, ret_37,
// html_500) and the post reply (post_ret_39, post_ret_37, post_ret_only,
// post_html_502).
const char* const kTweiboModes[] = {"normal",     "both",         "neither",      "error_code_only", "lookalike",
                                    "wrong_state", "no_state",    "token_error",  "no_openid",       "no_expires",
                                    "expires_zero", "no_token",   "ret_37",       "html_500",        "post_ret_39",
                                    "post_ret_37", "post_ret_only", "post_html_502"};

template <size_t N>
bool Known(const char* const (&modes)[N], const std::string& m)
{
    for (const char* k : modes)
        if (m == k)
            return true;
    return false;
}

// What the authorization request said, kept until the approval. hasState tells a missing state
// from an empty one: "state=" is echoed back as an empty state, while no state at all adds nothing
// to the redirect.
struct stTicket {
    std::string clientId, redirect, state;
    bool hasState = false;
};

// A map whose oldest entries go once it holds more than max.
template <class V>
struct stBounded {
    std::map<std::string, V> map;
    std::deque<std::string> order;
    size_t max;
    explicit stBounded(size_t m) : max(m) {}
    void Put(const std::string& k, V v)
    {
        // Putting a key that is still held replaces its value but leaves its age as it was.
        if (!map.count(k))
            order.push_back(k);
        map[k] = std::move(v);
        // order may still list keys that Take has removed; erasing such a key does nothing. They
        // count towards max all the same, so the bound is on keys put in, and map may hold fewer.
        while (order.size() > max) {
            map.erase(order.front());
            order.pop_front();
        }
    }
    // Takes the entry out (one use); false when absent.
    bool Take(const std::string& k, V* out)
    {
        auto it = map.find(k);
        if (it == map.end())
            return false;
        *out = it->second;
        // The key stays in order until it ages out. A key must therefore not be put in again after
        // it was taken, or its old place would evict the new entry early; Fresh keeps to this by
        // never repeating a key.
        map.erase(it);
        return true;
    }
    const V* Find(const std::string& k) const
    {
        // The pointer holds only while the entry stays in the map, so callers use or copy the
        // value before they release the lock.
        auto it = map.find(k);
        return it == map.end() ? nullptr : &it->second;
    }
    void Clear()
    {
        // Both go together: keys left behind in order would use up places and push out new entries
        // too soon.
        map.clear();
        order.clear();
    }
};

// "<redirect>?pairs" or "<redirect>&pairs".
std::string WithQuery(const std::string& address, const std::string& pairs)
{
    return address + (address.find('?') == std::string::npos ? "?" : "&") + pairs;
}

void Redirect(httplib::Response& res, const std::string& location)
{
    res.status = 302;
    res.set_header("Location", location);
    res.set_content("", "text/html; charset=utf-8");
}

std::string Page(const std::string& title, const std::vector<std::pair<std::string, std::string>>& links)
{
    // The id serves as both the anchor's id and its text and is written unescaped, so it must be a
    // plain word. The href is escaped because its query holds '&'.
    std::string html = "<html><head><title>" + HtmlEscape(title) + "</title></head><body>\n";
    for (const auto& [id, href] : links)
        html += "<a id=\"" + id + "\" href=\"" + HtmlEscape(href) + "\">" + id + "</a>\n";
    return html + "</body></html>\n";
}

// The fields of a POST: a form body, or the parts of a multipart one
// (files by their name, with a marker that they came as files).
QueryList PostFields(const httplib::Request& req, std::map<std::string, std::string>* files)
{
    if (!req.is_multipart_form_data())
        return ParseQuery(req.body);
    QueryList out;
    for (const auto& [name, f] : req.files) {
        // A part with a file name counts as a file, any other as a field. Files are dropped when
        // the caller passes no map, as TwToken does.
        if (f.filename.empty())
            out.emplace_back(name, f.content);
        else if (files)
            (*files)[name] = f.content;
    }
    return out;
}

} // namespace

// The lock guards every member. Fresh and the stores do not take it themselves, so their callers
// must hold it; it is not recursive, so a method holding it must not call another that locks.
struct CSimSocial::Impl {
    std::mutex lock;
    std::mt19937_64 rng{std::random_device{}()};
    uint64_t counter = 0;
    uint64_t nextPost = 7000000;
    std::string qqMode = "normal";
    std::string tweiboMode = "normal";
    stBounded<stTicket> qqTickets{kMaxTickets};
    stBounded<stTicket> twTickets{kMaxTickets};
    stBounded<stTicket> twCodes{kMaxCodes};
    stBounded<std::string> qqTokens{kMaxTokens}; // token -> openid
    stBounded<std::string> twTokens{kMaxTokens}; // token -> openid

    // The counter alone makes each value unique; the 16 random digits at the end make it hard to
    // foresee. The first ticket may read "q1" followed by those digits. The caller must hold the
    // lock, since counter and rng both change.
    std::string Fresh(const char* prefix)
    {
        char buf[64];
        snprintf(buf, sizeof(buf), "%s%llu%016llx", prefix, (unsigned long long)++counter,
                 (unsigned long long)rng());
        return buf;
    }

    static std::string OpenidOf(const std::string& token)
    {
        // A stable openid per token: 32 upper-case hexadecimal digits.
        uint64_t h = std::hash<std::string>()(token);
        // The second half is the complement of the first: a hash of 1 gives
        // 0000000000000001FFFFFFFFFFFFFFFE. std::hash promises equal results only within one run,
        // so an openid should not be kept for the next.
        char buf[40];
        snprintf(buf, sizeof(buf), "%016llX%016llX", (unsigned long long)h, (unsigned long long)~h);
        return buf;
    }

    // --- QQ Connect

    void QQAuthorize(const httplib::Request& req, httplib::Response& res, const std::string& base)
    {
        QueryList q = QueryPairs(req);
        if (FirstValue(q, "client_id") != QaxSettings::Get("qzone_app_id") ||
            FirstValue(q, "response_type") != "token" || !HasName(q, "redirect_uri"))
            return ReplyHtml(res, 400, "<html><head><title>QQ sign-in error</title></head><body>bad request</body></html>");
        // The client encodes the address once more than the query needs.
        std::string redirect = FirstValue(q, "redirect_uri");
        // Decodes at most twice more and stops as soon as "://" shows, so an address that arrived
        // plain is not decoded again. One that still begins with "http%3A%2F%2F" takes one pass.
        // The false leaves '+' alone.
        for (int i = 0; i < 2 && redirect.find("://") == std::string::npos; ++i)
            redirect = httplib::detail::decode_url(redirect, false);
        stTicket t{FirstValue(q, "client_id"), redirect, FirstValue(q, "state"), HasName(q, "state")};
        std::string ticket;
        {
            // The lock covers only the making of the ticket; the page is built after it is
            // released.
            std::lock_guard<std::mutex> g(lock);
            ticket = Fresh("q");
            qqTickets.Put(ticket, t);
        }
        // "Another host": the same service by another name.
        std::string elsewhere = base;
        size_t hostAt = elsewhere.find("://") + 3;
        elsewhere.replace(hostAt, elsewhere.rfind(':') - hostAt, "localhost");
        // approve and cancel share one ticket, so following either uses up both. The third link
        // has a token and the right state in its query, like a finished sign-in, but leads to
        // another host; its token "x" is in no store.
        ReplyHtml(res, 200,
                  Page("QQ sign-in", {{"approve", "/oauth2.0/approve?ticket=" + ticket},
                                      {"cancel", "/oauth2.0/approve?ticket=" + ticket + "&usercancel=1"},
                                      {"elsewhere", elsewhere + "/qq/elsewhere?access_token=x&state=" +
                                                        QueryEscape(t.state)}}));
    }

    void QQApprove(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        stTicket t;
        std::string token, mode;
        {
            std::lock_guard<std::mutex> g(lock);
            // Taken before anything else is decided, so a second visit gets the 400 whether the
            // first one approved or cancelled.
            if (!qqTickets.Take(FirstValue(q, "ticket"), &t))
                return ReplyHtml(res, 400, "<html><body>unknown or used ticket</body></html>");
            mode = qqMode;
            // A token is made and stored only when one will be handed out. In empty_token mode it
            // stays empty, and the redirect carries a bare "access_token=".
            if (FirstValue(q, "usercancel") != "1" && mode != "empty_token") {
                token = Fresh("QQT");
                qqTokens.Put(token, OpenidOf(token));
            }
        }
        // A cancel comes back in the query and without the state, whatever the mode; a success
        // comes back in the fragment.
        if (FirstValue(q, "usercancel") == "1")
            return Redirect(res, WithQuery(t.redirect, "usercancel=1"));
        // 7776000 seconds are 90 days. The number is only told to the client: the token here ends
        // by Revoke, Reset or ageing out of the store, not by time.
        std::string fragment = "access_token=" + token + "&expires_in=7776000";
        // The state modes show only when the client sent a state. In wrong_state "abc" comes back
        // as "abcx".
        if (t.hasState && mode != "no_state")
            fragment += "&state=" + QueryEscape(mode == "wrong_state" ? t.state + "x" : t.state);
        // Browsers do not send a fragment to the server, so the client has to read the token from
        // the address itself.
        Redirect(res, t.redirect + "#" + fragment);
    }

    void QQMe(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        std::string client = FirstValue(q, "client_id");
        std::string openid, mode;
        {
            std::lock_guard<std::mutex> g(lock);
            mode = qqMode;
            // The openid is copied under the lock, as another request may drop the entry once it
            // is released.
            if (const std::string* o = qqTokens.Find(FirstValue(q, "access_token")))
                openid = *o;
        }
        // The two error modes come before the token check and so answer for any token. The modes
        // that damage the openid come after it and need a known token to show.
        if (mode == "ret_37")
            return ReplyJson(res, 200, json{{"ret", 1}, {"errcode", 37}});
        if (mode == "ret_39")
            return ReplyJson(res, 200, json{{"ret", 2}, {"errcode", 39}, {"msg", "the service is busy"}});
        // Unknown, revoked and aged-out tokens all end here. The status is still 200, so the
        // client has to find the error in the body.
        if (openid.empty())
            return ReplyText(res, 200,
                             "callback( {\"error\":100016,\"error_description\":\"access token check failed\"} );\n");
        // The reply is put together as text, not with the JSON library, because two modes break
        // off in the middle of the object.
        std::string head = "callback( {\"client_id\":\"" + client + "\"";
        std::string body;
        if (mode == "no_openid")
            body = head + "} );\n";
        else if (mode == "no_closing_quote")
            body = head + ",\"openid\":\"" + openid;
        else if (mode == "openid_at_end")
            body = head + ",\"openid\"";
        else
            body = head + ",\"openid\":\"" + openid + "\"} );\n";
        ReplyText(res, 200, body);
    }

    // --- Tencent Weibo

    void TwAuthorize(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        // The client's key, the response type and the presence of a redirect address are checked
        // before a ticket exists, so a bad request leaves nothing in the store.
        if (FirstValue(q, "client_id") != QaxSettings::Get("tweibo_app_key") ||
            FirstValue(q, "response_type") != "code" || !HasName(q, "redirect_uri"))
            return ReplyHtml(res, 400,
                             "<html><head><title>Tencent Weibo sign-in error</title></head><body>bad request</body></html>");
        // Unlike in QQAuthorize, the redirect address is kept just as the query gives it. TwToken
        // later compares it with the one in the token request, and the two must match exactly.
        stTicket t{FirstValue(q, "client_id"), FirstValue(q, "redirect_uri"), FirstValue(q, "state"),
                   HasName(q, "state")};
        std::string ticket;
        {
            std::lock_guard<std::mutex> g(lock);
            ticket = Fresh("w");
            twTickets.Put(ticket, t);
        }
        // Both links carry the same ticket, so the user can approve or deny once, not both.
        std::string approve = "/cgi-bin/oauth2/approve?ticket=" + ticket;
        ReplyHtml(res, 200, Page("Tencent Weibo sign-in", {{"approve", approve}, {"deny", approve + "&deny=1"}}));
    }

    void TwApprove(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        stTicket t;
        std::string code, mode;
        bool deny = FirstValue(q, "deny") == "1";
        {
            std::lock_guard<std::mutex> g(lock);
            if (!twTickets.Take(FirstValue(q, "ticket"), &t))
                return ReplyHtml(res, 400, "<html><body>unknown or used ticket</body></html>");
            mode = tweiboMode;
            // The code keeps the whole ticket, so TwToken can check the redirect address it was
            // issued for. One is made for every approval, even in modes that do not send it.
            if (!deny) {
                code = Fresh("C");
                twCodes.Put(code, t);
            }
        }
        std::string state;
        // Worked out apart from the pairs, so the state modes change a denial's redirect as well
        // as an approval's.
        if (t.hasState && mode != "no_state")
            state = "&state=" + QueryEscape(mode == "wrong_state" ? t.state + "x" : t.state);
        std::string pairs;
        // A denial comes first, so both, neither and error_code_only bend approvals only.
        if (deny)
            pairs = "error=access_denied&error_code=21330&error_description=the%20user%20denied";
        else if (mode == "both")
            pairs = "error=invalid_request&error_code=21331&error_description=both&code=" + code;
        else if (mode == "neither")
            pairs = "openkey=K";
        else if (mode == "error_code_only")
            pairs = "error_code=21332&error_description=no%20error%20name";
        else
            pairs = "code=" + code + "&openid=" + OpenidOf(code) + "&openkey=K";
        // The address begins with the full redirect and carries a usable code and the state, so a
        // client that compares only the beginning takes it for its own. It brings its own '?',
        // which is why WithQuery is not used.
        if (mode == "lookalike" && !deny)
            return Redirect(res, t.redirect + ".evil.test/?" + pairs + state);
        Redirect(res, WithQuery(t.redirect, pairs + state));
    }

    void TwToken(const httplib::Request& req, httplib::Response& res)
    {
        // Secrets and codes belong in the body: an address is logged everywhere.
        QueryList q = QueryPairs(req);
        if (HasName(q, "client_secret") || HasName(q, "code"))
            return ReplyText(res, 400, "errorCode=41&errorMsg=secret%20in%20the%20address");
        QueryList f = PostFields(req, nullptr);
        // Client and grant type are checked before the code is taken, so a request refused here
        // leaves the code usable for another try.
        if (FirstValue(f, "client_id") != QaxSettings::Get("tweibo_app_key") ||
            FirstValue(f, "client_secret") != QaxSettings::Get("tweibo_app_secret"))
            return ReplyText(res, 200, "errorCode=3&errorMsg=invalid%20client");
        if (FirstValue(f, "grant_type") != "authorization_code")
            return ReplyText(res, 200, "errorCode=4&errorMsg=unsupported%20grant");
        // Held to the end of the method, because taking the code, making the tokens and storing
        // the openid all touch shared state.
        std::lock_guard<std::mutex> g(lock);
        const std::string mode = tweiboMode;
        stTicket t;
        // Take runs first, so a wrong redirect address uses up the code too. The error modes below
        // also come after it: each such reply costs a code, and another try needs a new approval.
        if (!twCodes.Take(FirstValue(f, "code"), &t) || t.redirect != FirstValue(f, "redirect_uri"))
            return ReplyText(res, 200, "errorCode=2&errorMsg=invalid%20code");
        if (mode == "token_error")
            return ReplyText(res, 200, "errorCode=2&errorMsg=the%20code%20has%20expired");
        if (mode == "ret_37")
            return ReplyJson(res, 200, json{{"ret", 3}, {"errcode", 37}});
        if (mode == "html_500")
            return ReplyHtml(res, 500, "<html><body>internal error</body></html>");
        std::string token = Fresh("TWT");
        // Derived from the code, as in TwApprove's redirect, so both steps name the same openid.
        std::string openid = OpenidOf(FirstValue(f, "code"));
        // Stored before the reply is shaped, so the token is valid even in no_token mode, where
        // the client never learns it.
        twTokens.Put(token, openid);
        std::string reply;
        // Puts '&' only between pairs, so the reply stays well formed whichever one comes first.
        // In no_token mode it begins with "expires_in=604800", which is 7 days.
        auto add = [&](const std::string& pair) { reply += (reply.empty() ? "" : "&") + pair; };
        if (mode != "no_token")
            add("access_token=" + token);
        if (mode == "expires_zero")
            add("expires_in=0");
        else if (mode != "no_expires")
            add("expires_in=604800");
        // The refresh token is not stored, and a grant type other than authorization_code is
        // refused above, so it cannot be traded for a new token here.
        add("refresh_token=" + Fresh("RT"));
        if (mode != "no_openid")
            add("openid=" + openid);
        add("name=qiro_viewer");
        ReplyText(res, 200, reply);
    }

    void TwPost(const httplib::Request& req, httplib::Response& res)
    {
        QueryList q = QueryPairs(req);
        // Refused before the body is read, whatever the mode.
        if (HasName(q, "access_token") || HasName(q, "content"))
            return ReplyJson(res, 400, json{{"ret", 1}, {"errcode", 41}, {"msg", "parameters in the address"}});
        std::map<std::string, std::string> files;
        QueryList f = PostFields(req, &files);
        std::lock_guard<std::mutex> g(lock);
        const std::string mode = tweiboMode;
        // These three modes answer before the token is looked at, so they show even for a bad
        // token. post_ret_only comes after all the checks and needs a valid post.
        if (mode == "post_html_502")
            return ReplyHtml(res, 502, "<html><body>bad gateway</body></html>");
        if (mode == "post_ret_37")
            return ReplyJson(res, 200, json{{"ret", 3}, {"errcode", 37}});
        if (mode == "post_ret_39")
            return ReplyJson(res, 200, json{{"ret", 1}, {"errcode", 39}, {"msg", "posting too often"}});
        // The pointer reaches into the store, so it may be used only while the lock is held, which
        // is until the method returns.
        const std::string* openid = twTokens.Find(FirstValue(f, "access_token"));
        // The token must be known, the openid must be the one issued with it, and the key must be
        // the application's. After Revoke each post ends here with errcode 36 until the client
        // signs in again.
        if (!openid || *openid != FirstValue(f, "openid") ||
            FirstValue(f, "oauth_consumer_key") != QaxSettings::Get("tweibo_app_key"))
            return ReplyJson(res, 200, json{{"ret", 3}, {"errcode", 36}, {"msg", "token invalid"}});
        if (FirstValue(f, "content").empty())
            return ReplyJson(res, 200, json{{"ret", 1}, {"errcode", 1}, {"msg", "content missing"}});
        if (mode == "post_ret_only")
            return ReplyJson(res, 200, json{{"ret", 0}});
        // Only a full success uses a number: the first post gets "7000000", the next "7000001".
        // The id goes out as a string.
        std::string id = std::to_string(nextPost++);
        // pic reports the size of the uploaded picture in bytes, so a test can see that it
        // arrived. It is 0 when there is none, or when the part came without a file name.
        ReplyJson(res, 200,
                  json{{"ret", 0},
                       {"errcode", 0},
                       {"msg", "ok"},
                       {"data", {{"id", id}, {"pic", files.count("pic") ? files["pic"].size() : 0}}}});
    }
};

CSimSocial::CSimSocial() : m_impl(std::make_unique<Impl>()) {}

CSimSocial::~CSimSocial() = default;

// A route needs both its exact path and its method, so a GET on the token address returns false
// and is left to the caller. True means that a reply was written, which may be an error. The lock
// is not taken here, since the handlers lock for themselves.
bool CSimSocial::Serve(const httplib::Request& req, httplib::Response& res, const std::string& base)
{
    Impl& s = *m_impl;
    const std::string& p = req.path;
    bool get = req.method == "GET", post = req.method == "POST";
    if (get && p == "/oauth2.0/m_authorize")
        s.QQAuthorize(req, res, base);
    else if (get && p == "/oauth2.0/approve")
        s.QQApprove(req, res);
    else if (get && p == "/oauth2.0/me")
        s.QQMe(req, res);
    else if (get && p == "/qq/elsewhere")
        ReplyHtml(res, 200, "<html><head><title>Elsewhere</title></head><body>another site</body></html>");
    else if (get && p == "/cgi-bin/oauth2/authorize")
        s.TwAuthorize(req, res);
    else if (get && p == "/cgi-bin/oauth2/approve")
        s.TwApprove(req, res);
    else if (post && p == "/cgi-bin/oauth2/access_token")
        s.TwToken(req, res);
    else if (post && p == "/api/t/add_multi")
        s.TwPost(req, res);
    else
        return false;
    return true;
}

// Each platform has its own list, so "both" is accepted for tweibo and refused for qq. On false
// the old mode stays. A new mode also reaches sign-ins already under way, from their next request
// on.
bool CSimSocial::SetMode(const std::string& platform, const std::string& mode)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (platform == "qq" && Known(kQQModes, mode))
        m_impl->qqMode = mode;
    else if (platform == "tweibo" && Known(kTweiboModes, mode))
        m_impl->tweiboMode = mode;
    else
        return false;
    return true;
}

// Tickets and codes stay, so a sign-in that is half done can still finish and get a working token.
void CSimSocial::Revoke()
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->qqTokens.Clear();
    m_impl->twTokens.Clear();
}

// counter and nextPost run on, so tickets, codes and tokens from before a reset cannot turn up
// again as new ones, and post ids do not repeat.
void CSimSocial::Reset()
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    Impl& s = *m_impl;
    s.qqMode = s.tweiboMode = "normal";
    s.qqTickets.Clear();
    s.twTickets.Clear();
    s.twCodes.Clear();
    s.qqTokens.Clear();
    s.twTokens.Clear();
}

} // namespace simjson
