#include "PlayerAddresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>


#include "AppDelegate.h"
#include "foundation/Device.h"
#include "foundation/Digest.h"
#include "net/CredentialGate.h"
#include "net/UrlParts.h"

std::string queryValue(const std::string& text)
{
    return fnd::percentEscapeComponent(text);
}

namespace {

// The engine's port before any start (its local server may take it later).
constexpr int kEngineDefaultPort = 8090;

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether an IPv4 address (host order) other than loopback reaches this
// device: "any", or one of its interfaces.
bool isOwnIPv4(uint32_t ip)
{
    if (ip == 0)
        return true;
    for (const auto& [name, text] : fnd::Device::current().interfaceAddresses()) {
        in_addr a{};
        if (inet_pton(AF_INET, text.c_str(), &a) == 1 && ntohl(a.s_addr) == ip)
            return true;
    }
    return false;
}

// Whether host names this device, however it is written: this machine's
// names and literal forms (the net layer's judgement), IPv4 "any", and an
// address of one of its interfaces in any literal form.
bool isOwnHost(std::string host)
{
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    if (net::isLoopbackHost(host) || endsWith(host, ".localhost"))
        return true;
    if (std::optional<uint32_t> v4 = net::literalIPv4(host))
        return isOwnIPv4(*v4);
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

} // namespace

bool isOutsideStreamUrl(const std::string& url)
{
    std::optional<net::UrlParts> parts = net::parseUrl(url);
    if (!parts)
        return false;
    // The engine listens on every address of the device: its port there,
    // by whatever name, is its server.
    std::optional<net::UrlParts> engine = net::parseUrl(AppDelegate::sharedInstance().host());
    const int enginePort = engine ? engine->port : kEngineDefaultPort;
    if (engine && engine->host == parts->host && engine->port == parts->port)
        return false;
    return !(parts->port == enginePort && isOwnHost(parts->host));
}

bool isEngineLivePlaylist(const std::string& url, const std::string& channelCode)
{
    std::optional<net::UrlParts> parts = net::parseUrl(url);
    if (!parts || parts->scheme != "http" || parts->path != "/plug_in/M3u8Mod/LiveStream.m3u8" || channelCode.empty())
        return false;
    size_t q = url.find('?');
    if (q == std::string::npos)
        return false;
    std::string query = url.substr(q + 1, url.find('#', q) == std::string::npos ? std::string::npos
                                                                                : url.find('#', q) - q - 1);
    const std::string name = "ChannelID=";
    for (size_t start = 0; start <= query.size();) {
        size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (pair.compare(0, name.size(), name) == 0)
            return pair.substr(name.size()) == channelCode; // written as it is by the driver
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return false;
}
