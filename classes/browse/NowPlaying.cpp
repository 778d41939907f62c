/*
 * Packs a channel's id, list and position into one text tag and unpacks it again, and works out
 * how long a programme has been running from two times of day. Both readers give nullopt for input
 * they cannot use.
 */
#include "NowPlaying.h"

#include "foundation/Format.h"
#include "foundation/TextNumbers.h"

namespace {

constexpr double kDay = 86400;

std::optional<fnd::Date> onServerDay(int year, int month, int day, const std::string& timeOfDay)
{
    // Start and end are read in one fixed zone, so now must count its seconds on the same scale.
    return fnd::parseDate(fnd::format("%d-%d-%d %@", year, month, day, timeOfDay), "yyyy-MM-dd HH:mm:ss",
                          fnd::kUTC);
}

} // namespace

std::string nowPlayingTag(const std::string& channelId, int type, size_t position)
{
    return fnd::format("%@+%d+%d", channelId, type, position);
}

std::optional<NowPlayingTag> parseNowPlayingTag(const std::string& tag)
{
    size_t last = tag.rfind('+');
    // A "+" at the very front leaves no room for a second one before it, and last - 1 would wrap
    // round below.
    if (last == std::string::npos || last == 0)
        return std::nullopt;
    // For "a+b+1+20" the last "+" is at 5 and this one at 3, giving id "a+b", type 1 and position
    // 20.
    size_t middle = tag.rfind('+', last - 1);
    if (middle == std::string::npos)
        return std::nullopt;
    NowPlayingTag t;
    t.channelId = tag.substr(0, middle);
    t.type = (int)fnd::leadingInteger(std::string_view(tag).substr(middle + 1, last - middle - 1));
    t.position = fnd::leadingInteger(std::string_view(tag).substr(last + 1));
    return t;
}

std::optional<OnAirSeconds> onAirSeconds(const std::string& s, const std::string& e, int year, int month, int day,
                                         fnd::Date now)
{
    std::optional<fnd::Date> start = onServerDay(year, month, day, s);
    std::optional<fnd::Date> end = onServerDay(year, month, day, e);
    if (!start || !end)
        return std::nullopt;
    // For 23:30 to 00:30, at 00:10 the start moves back a day (total 3600, elapsed 2400); at 23:40
    // the end moves on a day (elapsed 600). Equal times are left alone and give a total of 0.
    if (end->seconds < start->seconds) {
        if (now.seconds < end->seconds)
            start = start->plus(-kDay);
        else
            end = end->plus(kDay);
    }
    OnAirSeconds out;
    out.total = (int)(end->seconds - start->seconds);
    out.elapsed = (int)(now.seconds - start->seconds);
    // Tests the uncut difference: half a second before the start, elapsed is already cut to 0.
    // There is no upper limit, so after the end elapsed exceeds total.
    if (now.seconds - start->seconds < 0)
        return std::nullopt;
    return out;
}
