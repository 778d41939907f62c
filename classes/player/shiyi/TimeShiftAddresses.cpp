/*
 * Builds request addresses by appending queries to base addresses through one helper, with channel
 * values escaped, and reads two kinds of reply. The readers answer unfit input with a plain
 * negative: no time, or not blocked.
 */
#include "TimeShiftAddresses.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "foundation/Digest.h"
#include "foundation/Format.h"
#include "net/UrlParts.h"

namespace shiyi {

std::string join(const std::string& base, const std::string& query)
{
    // Base a?x=1 with query y=2 gives a?x=1&y=2, and plain a gives a?y=2.
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

bool isWebAddress(const std::string& url)
{
    return net::isWebAddress(url);
}

std::string vdnUrl(const std::string& base, const std::string& channelCode)
{
    return join(base, "channel=" + fnd::percentEscapeComponent(channelCode));
}

std::string picUrl(const std::string& base, int time)
{
    // The zeros multiply by 1000 as text, so no int can overflow: 1500000000 is sent as
    // 1500000000000.
    return join(base, fnd::format("begintimeabs=%d000", time));
}

std::string epgUrl(const std::string& base, const std::string& channelId)
{
    return join(base, "d=0&c=" + fnd::percentEscapeComponent(channelId));
}

std::string copyrightUrl(const std::string& base, const std::string& channelCode, int time)
{
    return join(base, fnd::format("channel=%@&client=iosapp&starttime=%d", fnd::percentEscapeComponent(channelCode),
                                  time));
}

std::string playUrl(const std::string& base, int time)
{
    return join(base, fnd::format("begintimeabs=%d000", time));
}

std::optional<int> serverTime(const std::string& reply)
{
    constexpr size_t kBack = 15, kWidth = 10;
    if (reply.size() < kBack)
        return std::nullopt;
    // The last 5 characters stay unread: in a reply of 20, the window covers positions 5 to 14,
    // counted from 0.
    const std::string window = reply.substr(reply.size() - kBack, kWidth);
    size_t i = 0;
    while (i < window.size() && std::isspace((unsigned char)window[i]))
        i++;
    bool negative = false;
    if (i < window.size() && (window[i] == '+' || window[i] == '-'))
        negative = window[i++] == '-';
    int64_t value = 0;
    for (; i < window.size() && std::isdigit((unsigned char)window[i]); i++)
        value = value * 10 + (window[i] - '0');
    // A window without leading digits leaves value at 0 and is refused here too.
    if (negative || value < 1 || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return (int)value;
}

bool isBlocked(const fnd::Json& reply)
{
    if (!reply.isObject())
        return false;
    const fnd::Json& ack = reply["ack"];
    const fnd::Json& pub = reply["public"];
    const bool closed = (pub.isText() && pub.textValue() == "0") || (pub.isNumber() && pub.doubleValue() == 0);
    // Both members must agree: a public of 0 without an ack of yes does not block.
    return ack.isText() && ack.textValue() == "yes" && closed;
}

} // namespace shiyi
