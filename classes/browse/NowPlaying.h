#pragma once
// The live tab's now-playing lookups: the tag that routes a reply back to
// its channel, and the programme's seconds on air from the reply's times of
// day on the server clock's day.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Dates.h"

struct NowPlayingTag {
    std::string channelId;
    int type = 0;         // the list: 0, 1 or 2
    int64_t position = 0; // in that list
};

// "<id>+<type>+<position>".
std::string nowPlayingTag(const std::string& channelId, int type, size_t position);
// The last two "+"-parts are the type and the position (their leading
// integers), the id is all before them, so an id holding "+" comes back
// whole. nullopt for a tag of fewer than three parts.
std::optional<NowPlayingTag> parseNowPlayingTag(const std::string& tag);

struct OnAirSeconds {
    int elapsed = 0;
    int total = 0;
};

// The programme from "s" to "e" ("HH:mm:ss" on the server's wall clock) on
// the day year-month-day, at now (the server clock). A programme whose end
// is earlier than its start crosses midnight: it ends on the next day, or,
// while now is still before the start, it began on the previous day.
// Seconds are cut to whole ones. nullopt when "s" or "e" is not a time of
// day, and when the programme has not started (elapsed < 0).
std::optional<OnAirSeconds> onAirSeconds(const std::string& s, const std::string& e, int year, int month, int day,
                                         fnd::Date now);
