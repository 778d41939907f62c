#pragma once
// The shared cookie store: cookies set by replies (Set-Cookie), kept by
// domain and path and sent back only where they belong. Requests opt in or
// out (HttpRequest::handleCookies). Session and persistent cookies live as
// long as the process; expiry is judged on the process clock.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace net {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain; // lower case, no leading dot
    std::string path;
    bool hostOnly = true; // no Domain attribute: only that exact host
    bool secure = false;
    bool httpOnly = false;
    std::optional<double> expires; // seconds since 1970; none: a session cookie
};

class CookieStore {
public:
    static CookieStore& shared();

    CookieStore();
    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // One Set-Cookie value received from url. False when it was refused
    // (malformed, too large, a Domain the host may not set, or a plain-http
    // reply that would set a Secure cookie or replace or delete a stored
    // Secure one of that name, domain and path); a cookie that is already
    // expired removes its stored namesake.
    bool setFromHeader(const std::string& url, const std::string& setCookie);
    // The cookies to send to url: longer paths first, then older first.
    std::vector<Cookie> cookiesFor(const std::string& url) const;
    // "a=1; b=2", or "" when none applies.
    std::string cookieHeader(const std::string& url) const;
    // The Cookie header value of these cookies, in their order ("" for none).
    static std::string headerFor(const std::vector<Cookie>& cookies);
    std::vector<Cookie> all() const;
    // The stored cookie of that name, domain and path. False when none.
    bool remove(const Cookie& cookie);
    // Removes every cookie a request to that host would carry (any path,
    // any scheme); how many went.
    size_t removeCookiesForHost(const std::string& host);
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace net
