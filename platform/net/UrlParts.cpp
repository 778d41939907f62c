#include "net/UrlParts.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>

namespace net {

namespace {

std::string part(CURLU* u, CURLUPart which)
{
    char* v = nullptr;
    if (curl_url_get(u, which, &v, 0) != CURLUE_OK || !v)
        return "";
    std::string s(v);
    curl_free(v);
    return s;
}

} // namespace

std::optional<UrlParts> parseUrl(const std::string& url)
{
    CURLU* u = curl_url();
    if (!u)
        return std::nullopt;
    std::optional<UrlParts> out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        UrlParts p;
        p.scheme = part(u, CURLUPART_SCHEME);
        p.host = part(u, CURLUPART_HOST);
        std::transform(p.scheme.begin(), p.scheme.end(), p.scheme.begin(), ::tolower);
        std::transform(p.host.begin(), p.host.end(), p.host.begin(), ::tolower);
        if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
            p.host = p.host.substr(1, p.host.size() - 2);
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
            p.port = atoi(port);
            curl_free(port);
        }
        p.path = part(u, CURLUPART_PATH);
        if (p.path.empty())
            p.path.push_back('/'); // (an assignment of "/" trips a false -Wrestrict of GCC 12)
        if ((p.scheme == "http" || p.scheme == "https") && !p.host.empty())
            out = p;
    }
    curl_url_cleanup(u);
    return out;
}

bool isIpAddress(const std::string& host)
{
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace net
