#pragma once
// A headless stand-in for the web view of a sign-in page: it asks the
// authorization before every navigation (the first load, each redirect,
// each link followed), fetches only what it may, and follows links by id.
#include <string>

#include "foundation/RunLoop.h"
#include "net/HttpClient.h"
#include "net/UrlParts.h"
#include "services/ServiceHttp.h"
#include "services/SinaWeibo.h"

class SignInPage {
public:
    explicit SignInPage(svc::SinaAuthorization& auth) : m_auth(auth) {}

    // Loads url as the page would; false when a navigation on the way was
    // refused (the authorization took it or turned it down).
    bool load(std::string url)
    {
        for (int hops = 0; hops < 10; ++hops) {
            m_asked.push_back(url);
            if (!m_auth.shouldStartLoad(url))
                return false;
            net::HttpRequest r;
            r.url = url;
            r.followRedirects = false;
            std::optional<net::HttpResponse> got;
            svc::httpClient().start(r, [&](const net::HttpResponse& resp) { got = resp; });
            if (!fnd::RunLoop::main().runUntil([&] { return got.has_value(); }, 60))
                return false;
            m_fetched.push_back(url);
            std::string location = got->headers.get("Location");
            if (got->status / 100 == 3 && !location.empty()) {
                url = resolve(url, location);
                continue;
            }
            m_url = url;
            m_body = got->body;
            return true;
        }
        return false;
    }

    // Follows the link with that id on the current page.
    bool click(const std::string& id)
    {
        std::string mark = "id=\"" + id + "\" href=\"";
        size_t at = m_body.find(mark);
        if (at == std::string::npos)
            return false;
        at += mark.size();
        std::string href = m_body.substr(at, m_body.find('"', at) - at);
        for (size_t p; (p = href.find("&amp;")) != std::string::npos;)
            href.replace(p, 5, "&");
        return load(resolve(m_url, href));
    }

    const std::vector<std::string>& asked() const { return m_asked; }
    const std::vector<std::string>& fetched() const { return m_fetched; }

private:
    static std::string resolve(const std::string& base, const std::string& href)
    {
        if (href.find("://") != std::string::npos)
            return href;
        auto p = net::parseUrl(base);
        std::string origin = p->scheme + "://" + p->host + ":" + std::to_string(p->port);
        return origin + href;
    }

    svc::SinaAuthorization& m_auth;
    std::string m_url;
    std::string m_body;
    std::vector<std::string> m_asked;
    std::vector<std::string> m_fetched;
};
