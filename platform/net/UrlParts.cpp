/*
 * Takes web addresses apart with libcurl's URL parser and joins a link to its base by the
 * component rules of RFC 3986. parseUrl keeps only http and https addresses with a host and hands
 * out normalised pieces, and isWebAddress merely asks whether that succeeded. resolveUrl does not
 * go through curl: it splits both texts with split, takes each component from the link or the
 * base, and cleans the chosen path with removeDotSegments. No state is kept between calls.
 */
#include "net/UrlParts.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace net {

namespace {

std::string part(CURLU* u, CURLUPart which)
{
    char* v = nullptr;
    // A part that is not there reads as "", so callers cannot tell absent from empty. On success
    // curl allocates the text, which is copied before curl_free takes it back.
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
        // The scheme test below compares with lower-case literals, so "HTTPS" has to be folded
        // before it.
        std::transform(p.scheme.begin(), p.scheme.end(), p.scheme.begin(), ::tolower);
        std::transform(p.host.begin(), p.host.end(), p.host.begin(), ::tolower);
        // "[::1]" becomes "::1", the form that inet_pton in isIpAddress takes.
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
        // Curl also parses schemes such as ftp, so success above is not enough. out stays empty
        // for those, and the handle is still released below.
        if ((p.scheme == "http" || p.scheme == "https") && !p.host.empty())
            out = p;
    }
    curl_url_cleanup(u);
    return out;
}

bool isWebAddress(const std::string& url)
{
    return parseUrl(url).has_value();
}

namespace {

// The five parts of RFC 3986, each with whether it was there at all.
struct Reference {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

// Cuts s from left to right, with i at the first character not yet taken. It rejects nothing:
// whatever fits no other component ends up in the path.
Reference split(const std::string& s)
{
    Reference r;
    size_t i = 0;
    // The first delimiter decides. In "a/b:c" the slash comes before the colon, so there is no
    // scheme and the whole text is a path.
    size_t colon = s.find_first_of(":/?#");
    if (colon != std::string::npos && s[colon] == ':' && colon > 0 && std::isalpha((unsigned char)s[0]) &&
        std::all_of(s.begin(), s.begin() + (long)colon,
                    [](char c) { return std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.'; })) {
        r.scheme = s.substr(0, colon);
        r.hasScheme = true;
        i = colon + 1;
    }
    if (s.compare(i, 2, "//") == 0) {
        size_t end = s.find_first_of("/?#", i + 2);
        end = end == std::string::npos ? s.size() : end;
        r.authority = s.substr(i + 2, end - i - 2);
        r.hasAuthority = true;
        i = end;
    }
    size_t end = s.find_first_of("?#", i);
    end = end == std::string::npos ? s.size() : end;
    r.path = s.substr(i, end - i);
    i = end;
    if (i < s.size() && s[i] == '?') {
        // Only '#' ends a query, so "?a?b#c" has the query "a?b".
        end = s.find('#', i);
        end = end == std::string::npos ? s.size() : end;
        r.query = s.substr(i + 1, end - i - 1);
        r.hasQuery = true;
        i = end;
    }
    if (i < s.size() && s[i] == '#') {
        r.fragment = s.substr(i + 1);
        r.hasFragment = true;
    }
    return r;
}

// Moves the path from in to out one segment at a time and resolves dots at the front of in. For
// "/a/b/../c", out grows to "/a/b", then "/../" leaves "/c" in in and cuts out back to "/a", which
// gives "/a/c".
std::string removeDotSegments(std::string in)
{
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0)
            in.erase(0, 3);
        else if (in.compare(0, 2, "./") == 0)
            in.erase(0, 2);
        else if (in.compare(0, 3, "/./") == 0)
            in.erase(0, 2);
        else if (in == "/.")
            in = "/";
        else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            // Drops the last segment together with its slash. With nothing left to drop out stays
            // empty, so "/../x" gives "/x".
            size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search skips a leading slash, so a segment moves with the slash before it:
            // "/a/b" first gives up "/a".
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            next = next == std::string::npos ? in.size() : next;
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

} // namespace

std::string resolveUrl(const std::string& base, const std::string& ref)
{
    // Browsers drop the spaces around a link and tabs and line breaks in it.
    std::string r;
    for (char c : ref)
        if (c != '\t' && c != '\n' && c != '\r')
            r.push_back(c);
    // A link of spaces alone becomes empty, which resolves to the base without its fragment.
    size_t a = r.find_first_not_of(' '), b = r.find_last_not_of(' ');
    r = a == std::string::npos ? std::string() : r.substr(a, b - a + 1);

    Reference R = split(r), B = split(base), T;
    if (R.hasScheme) {
        T = R;
        T.path = removeDotSegments(R.path);
    } else {
        // Only a link with a scheme of its own can do without the base's.
        if (!B.hasScheme)
            return "";
        if (R.hasAuthority) {
            T.authority = R.authority;
            T.hasAuthority = true;
            T.path = removeDotSegments(R.path);
            T.query = R.query;
            T.hasQuery = R.hasQuery;
        } else {
            if (R.path.empty()) {
                T.path = B.path;
                T.query = R.hasQuery ? R.query : B.query;
                T.hasQuery = R.hasQuery || B.hasQuery;
            } else {
                if (R.path[0] == '/') {
                    T.path = removeDotSegments(R.path);
                } else {
                    std::string merged = B.hasAuthority && B.path.empty()
                                             ? "/" + R.path
                                             : B.path.substr(0, B.path.rfind('/') == std::string::npos
                                                                    ? 0
                                                                    : B.path.rfind('/') + 1) +
                                                   R.path;
                    T.path = removeDotSegments(merged);
                }
                T.query = R.query;
                T.hasQuery = R.hasQuery;
            }
            T.authority = B.authority;
            T.hasAuthority = B.hasAuthority;
        }
        T.scheme = B.scheme;
        T.hasScheme = true;
        // The base's fragment is never inherited.
        T.fragment = R.fragment;
        T.hasFragment = R.hasFragment;
    }
    std::string out = T.scheme + ":";
    if (T.hasAuthority)
        out += "//" + T.authority;
    out += T.path;
    // The flags, not the texts, decide here, so a link ending in a bare "?" keeps it.
    if (T.hasQuery)
        out += "?" + T.query;
    if (T.hasFragment)
        out += "#" + T.fragment;
    return out;
}

bool isIpAddress(const std::string& host)
{
    // Sixteen bytes hold an IPv6 address, the larger of the two results.
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace net
