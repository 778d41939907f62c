/*
 * Parses Set-Cookie values into a mutex-guarded list and picks from it the cookies a request may
 * carry. A cookie's identity is its name, domain and path: setFromHeader replaces by it and remove
 * looks it up by it. Domain and path rules are checked on the way out by cookiesFor, whose result
 * cookieHeader turns into header text; the domain rule also bounds what a host may set. Expired
 * entries are skipped by cookiesFor and swept out when another cookie is stored.
 */
#include "net/CookieStore.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <mutex>

#include "foundation/Dates.h"
#include "foundation/TextNumbers.h"
#include "net/UrlParts.h"

namespace net {

namespace {

// Bounds on what a server may make us keep.
constexpr size_t kMaxCookieText = 8192;
// Counted over all sites together; a full store gives up one entry for each new cookie.
constexpr size_t kMaxCookies = 3000;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

bool domainMatch(const std::string& host, const std::string& domain)
{
    if (host == domain)
        return true;
    if (isIpAddress(host))
        return false;
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

bool pathMatch(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    // The prefix matched and the paths differ, so requestPath is longer and the index is in range.
    // Cookie path /a covers /a/b but not /ab.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string defaultPath(const std::string& requestPath)
{
    if (requestPath.empty() || requestPath[0] != '/')
        return "/";
    size_t slash = requestPath.rfind('/');
    // /a/b gives /a; /a gives /, since its only slash is the first character.
    return slash == 0 ? "/" : requestPath.substr(0, slash);
}

double now()
{
    return fnd::Date::now().seconds;
}

} // namespace

struct CookieStore::Impl {
    struct Stored {
        Cookie cookie;
        uint64_t created;
    };
    mutable std::mutex lock;
    std::vector<Stored> cookies;
    uint64_t nextCreated = 1;

    void dropExpired()
    {
        double t = now();
        cookies.erase(std::remove_if(cookies.begin(), cookies.end(),
                                     [&](const Stored& s) { return s.cookie.expires && *s.cookie.expires <= t; }),
                      cookies.end());
    }
};

CookieStore& CookieStore::shared()
{
    // Never deleted, so threads still running at exit can go on using it.
    static CookieStore* s = new CookieStore();
    return *s;
}

CookieStore::CookieStore() : m_impl(std::make_unique<Impl>()) {}

CookieStore::~CookieStore() = default;

bool CookieStore::setFromHeader(const std::string& url, const std::string& header)
{
    auto u = parseUrl(url);
    if (!u || header.size() > kMaxCookieText)
        return false;
    // A line break or NUL would let the cookie smuggle header lines into requests.
    if (header.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    // name=value, then attributes separated by ';'.
    std::vector<std::string> pieces;
    // The loop yields at least one piece, even for an empty header, so pieces[0] below exists.
    size_t start = 0;
    for (;;) {
        size_t semi = header.find(';', start);
        pieces.push_back(header.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    // The first '=' splits, so the value may hold more of them: a=b=c gives name a and value b=c.
    size_t eq = pieces[0].find('=');
    if (eq == std::string::npos)
        return false;
    Cookie c;
    c.name = fnd::trimmed(pieces[0].substr(0, eq));
    c.value = fnd::trimmed(pieces[0].substr(eq + 1));
    if (c.name.empty())
        return false;
    std::optional<double> maxAgeExpiry, dateExpiry;
    std::string domainAttr, pathAttr;
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string attr = pieces[i];
        size_t e = attr.find('=');
        std::string key = lower(fnd::trimmed(attr.substr(0, e)));
        std::string val = e == std::string::npos ? "" : fnd::trimmed(attr.substr(e + 1));
        if (key == "max-age") {
            // Zero or a negative number gives a time no later than now, which deletes the cookie
            // below. Other text is ignored, and Expires then decides.
            if (!val.empty() && (isdigit((unsigned char)val[0]) || val[0] == '-'))
                maxAgeExpiry = now() + (double)fnd::leadingInteger(val);
        } else if (key == "expires") {
            // curl_getdate answers -1 for text it cannot read; the cookie then stays a session
            // cookie unless Max-Age is given.
            time_t t = curl_getdate(val.c_str(), nullptr);
            if (t != -1)
                dateExpiry = (double)t;
        } else if (key == "domain") {
            domainAttr = lower(val);
            while (!domainAttr.empty() && domainAttr[0] == '.')
                domainAttr.erase(0, 1);
        } else if (key == "path") {
            pathAttr = val;
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        }
    }
    if (domainAttr.empty()) {
        c.domain = u->host;
        c.hostOnly = true;
    } else {
        // A host may set cookies for itself and its parent domains, never
        // for another site or for a bare top-level name.
        if (!domainMatch(u->host, domainAttr))
            return false;
        if (domainAttr.find('.') == std::string::npos && domainAttr != u->host)
            return false;
        c.domain = domainAttr;
        c.hostOnly = false;
    }
    c.path = (!pathAttr.empty() && pathAttr[0] == '/') ? pathAttr : defaultPath(u->path);
    c.expires = maxAgeExpiry ? maxAgeExpiry : dateExpiry; // Max-Age wins
    bool expired = c.expires && *c.expires <= now();

    // Whoever sits on a plain-http path may neither plant a Secure cookie
    // nor replace or delete one that https set.
    const bool secureReply = u->scheme == "https";
    if (c.secure && !secureReply)
        return false;

    std::lock_guard<std::mutex> g(m_impl->lock);
    uint64_t created = m_impl->nextCreated++;
    for (auto it = m_impl->cookies.begin(); it != m_impl->cookies.end(); ++it) {
        const Cookie& o = it->cookie;
        if (o.name == c.name && o.domain == c.domain && o.path == c.path) {
            // Refusing here, before the erase, leaves the https cookie as it was.
            if (o.secure && !secureReply)
                return false;
            created = it->created; // a replacement keeps its place
            m_impl->cookies.erase(it);
            break;
        }
    }
    // The namesake is gone by now, so an expired cookie has done its work as a deletion.
    if (expired)
        return true;
    m_impl->dropExpired();
    // After the sweep the front entry is the one set longest ago, since replacements go to the
    // back although they keep their created number.
    if (m_impl->cookies.size() >= kMaxCookies)
        m_impl->cookies.erase(m_impl->cookies.begin());
    m_impl->cookies.push_back({c, created});
    return true;
}

std::vector<Cookie> CookieStore::cookiesFor(const std::string& url) const
{
    auto u = parseUrl(url);
    if (!u)
        return {};
    // Hits are copied so that sorting runs without the lock.
    std::vector<Impl::Stored> hits;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        double t = now();
        for (const auto& s : m_impl->cookies) {
            const Cookie& c = s.cookie;
            if (c.expires && *c.expires <= t)
                continue;
            if (c.hostOnly ? u->host != c.domain : !domainMatch(u->host, c.domain))
                continue;
            if (!pathMatch(u->path, c.path))
                continue;
            if (c.secure && u->scheme != "https")
                continue;
            hits.push_back(s);
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Impl::Stored& a, const Impl::Stored& b) {
        if (a.cookie.path.size() != b.cookie.path.size())
            return a.cookie.path.size() > b.cookie.path.size();
        // The list is not in order of age, as replaced cookies sit at the back; created restores
        // it.
        return a.created < b.created;
    });
    std::vector<Cookie> out;
    for (auto& h : hits)
        out.push_back(std::move(h.cookie));
    return out;
}

std::string CookieStore::cookieHeader(const std::string& url) const
{
    return headerFor(cookiesFor(url));
}

std::string CookieStore::headerFor(const std::vector<Cookie>& cookies)
{
    std::string out;
    for (const Cookie& c : cookies) {
        if (!out.empty())
            out += "; ";
        out += c.name + "=" + c.value;
    }
    return out;
}

std::vector<Cookie> CookieStore::all() const
{
    // Expired cookies not swept yet are included.
    std::lock_guard<std::mutex> g(m_impl->lock);
    std::vector<Cookie> out;
    for (const auto& s : m_impl->cookies)
        out.push_back(s.cookie);
    return out;
}

bool CookieStore::remove(const Cookie& cookie)
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    for (auto it = m_impl->cookies.begin(); it != m_impl->cookies.end(); ++it) {
        // The value plays no part, and the three strings must match exactly, case included.
        const Cookie& o = it->cookie;
        if (o.name == cookie.name && o.domain == cookie.domain && o.path == cookie.path) {
            m_impl->cookies.erase(it);
            return true;
        }
    }
    return false;
}

size_t CookieStore::removeCookiesForHost(const std::string& host)
{
    std::string h = lower(host);
    std::lock_guard<std::mutex> g(m_impl->lock);
    size_t before = m_impl->cookies.size();
    auto& v = m_impl->cookies;
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const Impl::Stored& s) {
                               const Cookie& c = s.cookie;
                               // The same domain test as in cookiesFor, without path, scheme or
                               // expiry.
                               return c.hostOnly ? h == c.domain : domainMatch(h, c.domain);
                           }),
            v.end());
    return before - v.size();
}

void CookieStore::clear()
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->cookies.clear();
}

} // namespace net
