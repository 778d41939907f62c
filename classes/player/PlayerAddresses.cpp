#include "PlayerAddresses.h"

#include "AppDelegate.h"
#include "foundation/Digest.h"
#include "net/UrlParts.h"

std::string queryValue(const std::string& text)
{
    return fnd::percentEscapeComponent(text);
}

bool isOutsideStreamUrl(const std::string& url)
{
    std::optional<net::UrlParts> parts = net::parseUrl(url);
    if (!parts)
        return false;
    std::optional<net::UrlParts> engine = net::parseUrl(AppDelegate::sharedInstance().host());
    return !engine || engine->host != parts->host || engine->port != parts->port;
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
            return fnd::percentDecode(pair.substr(name.size())) == channelCode;
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return false;
}
