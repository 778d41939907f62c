/*
 * Decides which address the screen server may listen on, which peers it serves, and which Host and
 * Origin headers it accepts. The checks work on text with numeric parsing only, and share
 * splitHostPort, parsePort and parseIpv4 so that settings and headers are read by the same rules.
 * ScreenClientFilter is the one piece with state: parse fills its list of blocks and allows
 * consults it. An unparsed or wrongly parsed filter has no blocks and admits loopback alone.
 */
#include "ScreenAccess.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdlib>

namespace ui {

namespace {

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool parseIpv4(const std::string& s, uint32_t* out)
{
    in_addr a{};
    if (inet_pton(AF_INET, s.c_str(), &a) != 1)
        return false;
    *out = ntohl(a.s_addr);
    return true;
}

bool isIpv6(const std::string& s)
{
    in6_addr a{};
    return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

// Digits only, 0..65535 (and not empty).
bool parsePort(const std::string& s, int* port)
{
    // Five digits at most keep strtol far from overflow. Leading zeros pass: "00080" is 80.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long v = strtol(s.c_str(), nullptr, 10);
    if (v > 65535)
        return false;
    *port = (int)v;
    return true;
}

// Splits "host:port" / "[v6]:port" / "host"; the port part is "" when absent.
bool splitHostPort(const std::string& text, std::string* host, std::string* port, bool* bracketed)
{
    *bracketed = false;
    if (!text.empty() && text[0] == '[') {
        // "[::1]:80" gives "::1" and "80". What stands between the brackets is not checked here;
        // callers do that by the bracketed flag.
        size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        *host = text.substr(1, close - 1);
        *bracketed = true;
        std::string rest = text.substr(close + 1);
        if (rest.empty()) {
            port->clear();
            return true;
        }
        if (rest[0] != ':')
            return false;
        *port = rest.substr(1);
        return true;
    }
    // Searching from both ends tells one colon from several: when the first and the last differ,
    // the text holds more than one.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        *host = text;
        port->clear();
        return true;
    }
    if (text.find(':') != colon)
        return false; // a bare IPv6 address needs brackets
    *host = text.substr(0, colon);
    *port = text.substr(colon + 1);
    return true;
}

} // namespace

bool parseScreenEndpoint(const std::string& text, ScreenEndpoint* out, std::string* error)
{
    std::string host, port;
    bool bracketed = false;
    std::string t = trim(text);
    // The port is required here, while screenHostAccepted lets it be absent.
    if (!splitHostPort(t, &host, &port, &bracketed) || port.empty()) {
        *error = "\"" + text + "\" is not ADDR:PORT";
        return false;
    }
    int p = 0;
    if (!parsePort(port, &p)) {
        *error = "\"" + port + "\" is not a port (0..65535)";
        return false;
    }
    // The name is replaced by its number because the check below, like the listening code, takes
    // numeric addresses only.
    if (strcasecmp(host.c_str(), "localhost") == 0 && !bracketed)
        host = "127.0.0.1";
    uint32_t v4 = 0;
    if (!(bracketed ? isIpv6(host) : parseIpv4(host, &v4))) {
        *error = "\"" + host + "\" is not a numeric address (names are not looked up)";
        return false;
    }
    // *out is written only once every check has passed, so a failed call leaves it as it was.
    out->host = host;
    out->port = p;
    return true;
}

bool isLoopbackAddress(const std::string& address)
{
    uint32_t v4 = 0;
    if (parseIpv4(address, &v4))
        return (v4 >> 24) == 127;
    in6_addr a{};
    if (inet_pton(AF_INET6, address.c_str(), &a) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&a))
        return true;
    // A mapped address carries its IPv4 part in bytes 12 to 15, so byte 12 is the 127 of
    // 127.x.y.z.
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

bool ScreenClientFilter::parse(const std::string& list, std::string* error)
{
    // Cleared first and again on each error, so a failed parse never leaves half a list in force.
    m_blocks.clear();
    std::string all = trim(list);
    if (all.empty() || all == "none")
        return true;
    size_t at = 0;
    // at may equal the size: after a trailing comma this gives one more, empty item, which is
    // refused. Only size + 1 ends the loop.
    while (at <= all.size()) {
        size_t comma = all.find(',', at);
        std::string item = trim(all.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        at = comma == std::string::npos ? all.size() + 1 : comma + 1;
        std::string addr = item;
        int bits = 32;
        size_t slash = item.find('/');
        if (slash != std::string::npos) {
            addr = item.substr(0, slash);
            std::string b = item.substr(slash + 1);
            // parsePort serves as the digits-only reader; the tighter limit of 32 is applied to
            // its result.
            if (!parsePort(b, &bits) || bits > 32) {
                *error = "\"" + item + "\" has no prefix length 0..32";
                m_blocks.clear();
                return false;
            }
        }
        uint32_t v4 = 0;
        if (!parseIpv4(addr, &v4)) {
            *error = "\"" + item + "\" is not a.b.c.d or a.b.c.d/n";
            m_blocks.clear();
            return false;
        }
        Block blk;
        // Shifting a 32-bit value by 32 is undefined, so /0 gets its mask separately. For /24 the
        // shift is 8 and the mask 0xFFFFFF00.
        blk.mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
        blk.net = v4 & blk.mask;
        m_blocks.push_back(blk);
    }
    return true;
}

bool ScreenClientFilter::allows(const std::string& peerAddress) const
{
    if (isLoopbackAddress(peerAddress))
        return true;
    std::string peer = peerAddress;
    // A dual-stack socket reports IPv4 peers as ::ffff:a.b.c.d.
    if (peer.rfind("::ffff:", 0) == 0 && peer.find('.') != std::string::npos)
        peer = peer.substr(7);
    // A peer that is still IPv6 here fails to parse and is refused, since blocks are IPv4 only.
    uint32_t v4 = 0;
    if (!parseIpv4(peer, &v4))
        return false;
    for (const Block& b : m_blocks)
        if ((v4 & b.mask) == b.net)
            return true;
    return false;
}

bool screenHostAccepted(const std::string& hostHeader, int port)
{
    std::string host, p;
    bool bracketed = false;
    if (!splitHostPort(trim(hostHeader), &host, &p, &bracketed))
        return false;
    // Browsers leave out the port when it is the default of http, so a Host without one means 80.
    int given = 80;
    if (!p.empty() && !parsePort(p, &given))
        return false;
    if (given != port)
        return false;
    uint32_t v4 = 0;
    if (bracketed)
        return isIpv6(host);
    return parseIpv4(host, &v4) || strcasecmp(host.c_str(), "localhost") == 0;
}

bool screenOriginAccepted(const std::string& origin, const std::string& hostHeader)
{
    if (origin.empty())
        return true;
    const std::string scheme = "http://";
    if (origin.compare(0, scheme.size(), scheme) != 0)
        return false;
    return strcasecmp(origin.substr(scheme.size()).c_str(), trim(hostHeader).c_str()) == 0;
}

} // namespace ui
