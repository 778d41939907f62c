/*
 * Cuts addresses into normalized parts, so that two of them can be compared field by field and
 * parameters read back, and produces random hex strings. Both isRedirectTo and addressParameter go
 * through splitAddress, and an address it cannot split matches nothing and has no parameters.
 * Nothing is kept between calls.
 */
#include "services/OAuthRedirect.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "foundation/Digest.h"

namespace svc {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative char values.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)tolower(c); });
    return s;
}

// host[:port] with the host lower-cased and the scheme's default port dropped.
std::string normalAuthority(const std::string& scheme, const std::string& authority)
{
    std::string a = authority;
    // Text up to the last '@' is kept with its case and stays part of the authority, so
    // "user@host" never equals "host".
    size_t at = a.rfind('@');
    std::string user = at == std::string::npos ? "" : a.substr(0, at + 1);
    std::string hostPort = at == std::string::npos ? a : a.substr(at + 1);
    size_t colon = hostPort.rfind(':');
    // A ']' after the last colon means the colon lies inside an IPv6 literal: "[::1]" is left
    // whole, while "[::1]:443" under https becomes "[::1]".
    if (colon != std::string::npos && hostPort.find(']', colon) == std::string::npos) {
        std::string port = hostPort.substr(colon + 1);
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443") || port.empty())
            hostPort.resize(colon);
    }
    return user + lower(hostPort);
}

// Pairs are split before decoding, so an escaped '&' stays in its value: "state=a%26b" yields
// "a&b". A name without '=' yields an empty string, which differs from nullopt for an absent name.
std::optional<std::string> findParameter(const std::string& list, const std::string& name)
{
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find('&', pos);
        if (end == std::string::npos)
            end = list.size();
        std::string pair = list.substr(pos, end - pos);
        size_t eq = pair.find('=');
        std::string key = fnd::percentDecode(pair.substr(0, eq));
        if (key == name)
            return eq == std::string::npos ? std::string() : fnd::percentDecode(pair.substr(eq + 1));
        pos = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    size_t got = 0;
    while (got < bytes) {
        // getrandom may deliver fewer bytes than asked, so each round continues at offset got. A
        // call interrupted by a signal is simply repeated.
        ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("no random source"); // never a guessable state
        got += (size_t)n;
    }
    std::string out;
    // Two digits and the terminating NUL that snprintf writes.
    char hex[3];
    for (unsigned char c : buf) {
        snprintf(hex, sizeof(hex), "%02x", c);
        out += hex;
    }
    return out;
}

std::optional<AddressParts> splitAddress(const std::string& url)
{
    size_t colon = url.find(':');
    // The first colon must begin "://", so "host:8080/x" is refused, as is an empty scheme.
    if (colon == std::string::npos || colon == 0 || url.compare(colon, 3, "://") != 0)
        return std::nullopt;
    AddressParts p;
    p.scheme = lower(url.substr(0, colon));
    for (char c : p.scheme)
        if (!isalnum((unsigned char)c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    p.authority = normalAuthority(p.scheme, url.substr(start, end - start));
    std::string rest = url.substr(end);
    // The fragment is cut first because a '?' after '#' belongs to it. "/cb?a=1#b=2" leaves
    // fragment "b=2", then query "a=1", then path "/cb".
    size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        p.fragment = rest.substr(hash + 1);
        rest.resize(hash);
    }
    size_t q = rest.find('?');
    if (q != std::string::npos) {
        p.query = rest.substr(q + 1);
        rest.resize(q);
    }
    p.path = rest;
    return p;
}

bool isRedirectTo(const std::string& url, const std::string& redirect)
{
    auto u = splitAddress(url), r = splitAddress(redirect);
    if (!u || !r)
        return false;
    // With a host, no path and "/" are the same address.
    auto path = [](const AddressParts& p) { return p.path.empty() && !p.authority.empty() ? "/" : p.path; };
    // Paths are compared as written, with case and escapes untouched, so "/cb" and "/cb/" differ.
    return u->scheme == r->scheme && u->authority == r->authority && path(*u) == path(*r);
}

std::optional<std::string> addressParameter(const std::string& url, const std::string& name)
{
    auto p = splitAddress(url);
    if (!p)
        return std::nullopt;
    // A parameter present in the query wins even when its value is empty; the fragment is searched
    // only when the query lacks the name.
    if (auto v = findParameter(p->query, name))
        return v;
    return findParameter(p->fragment, name);
}

} // namespace svc
