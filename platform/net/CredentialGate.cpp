/*
 * Judges hosts and addresses by parsing them, without a name lookup. isLoopbackHost builds on
 * literalIPv4, and mayCarryCredentials on isLoopbackHost; mayFollowRedirect compares two parsed
 * addresses and refuses what it cannot parse once a body or secret is at stake.
 */
#include "net/CredentialGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "net/UrlParts.h"

namespace net {

std::optional<uint32_t> literalIPv4(const std::string& host)
{
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    // inet_aton stops at white space and takes what came before it: only
    // the characters of its number forms make a literal.
    if (!h.empty() && h.find_first_not_of("0123456789abcdefxABCDEFX.") == std::string::npos) {
        in_addr v4{};
        // The number forms end up alike: 127.1 and 2130706433 both give 0x7f000001, so
        // isLoopbackHost sees 127 in the top byte.
        if (inet_aton(h.c_str(), &v4) != 0)
            return ntohl(v4.s_addr);
        return std::nullopt;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6)) {
        uint32_t ip;
        // The last four of the sixteen bytes hold the IPv4 address in network order.
        memcpy(&ip, &v6.s6_addr[12], 4);
        return ntohl(ip);
    }
    return std::nullopt;
}

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    if (auto v4 = literalIPv4(host))
        return (*v4 >> 24) == 127;
    std::string h = host;
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool mayCarryCredentials(const std::string& url)
{
    auto p = parseUrl(url);
    return p && (p->scheme == "https" || isLoopbackHost(p->host));
}

bool mayFollowRedirect(const std::string& from, const std::string& to, bool carriesBody, bool carriesCredentials)
{
    if (!carriesBody && !carriesCredentials)
        return true;
    auto a = parseUrl(from), b = parseUrl(to);
    if (!a || !b)
        return false;
    if (a->scheme == "https" && b->scheme != "https")
        return false;
    // Here an https source implies an https target, so this stops a body only between two
    // plain-http hosts.
    if (carriesBody && a->host != b->host && b->scheme != "https")
        return false;
    return true;
}

} // namespace net
