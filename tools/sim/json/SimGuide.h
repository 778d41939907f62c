#pragma once
// The programme guide the service makes for any channel and day: twelve
// two-hour programmes covering the day on the service's wall clock
// (UTC+8), so that some programme is always on air whatever the Date; or,
// as the service lists a night across midnight, thirteen: the one from
// 23:30 the day before to 00:30 first, then 00:30-02:00, ten two-hour
// programmes and 22:00-23:30.
#include <string>

namespace simjson {

// {"<channel>": {"program": [{"t", "c", "st", "et"}, ...]}} for day
// "yyyyMMdd"; st and et are seconds since 1970. A day that is not a date
// gets an empty list.
std::string GuideDay(const std::string& channel, const std::string& day, bool acrossMidnight = false);

} // namespace simjson
