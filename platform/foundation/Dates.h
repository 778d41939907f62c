#pragma once
// Dates as seconds since 1970 (UTC), with calendar fields, formatting and
// parsing in a named time zone through ICU. The device's time zone is
// settable (the phone's zone; the service's zone by default), and "UTC" is
// the zone the application reads its server clock in.
#include <optional>
#include <string>

namespace fnd {

struct Date {
    double seconds = 0; // since 1970-01-01 00:00:00 UTC

    // The process clock's wall time (foundation/Clock.h).
    static Date now();
    // A moment no sign-in outlives (the year 4001).
    static Date distantFuture() { return Date{64092211200.0}; }
    Date plus(double s) const { return Date{seconds + s}; }
    bool operator==(const Date& o) const { return seconds == o.seconds; }
    bool operator<(const Date& o) const { return seconds < o.seconds; }
};

inline constexpr const char* kUTC = "UTC";

// The device's time zone id ("Asia/Shanghai" unless set). Any ICU zone id
// works, including "GMT+08:00". False (and nothing changes) for an unknown id.
std::string deviceTimeZone();
bool setDeviceTimeZone(const std::string& zoneId);

// Gregorian calendar fields; weekday 1 is Sunday, 7 Saturday.
struct DateFields {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int weekday = 0; // read only
};

// An empty zone means the device's zone.
DateFields dateFields(Date d, const std::string& zone);
std::optional<Date> dateFromFields(const DateFields& f, const std::string& zone);

// Date patterns of ICU ("yyyy-MM-dd HH:mm:ss", "EEE, dd MMM yyyy HH:mm:ss Z").
// The locale defaults to fixed English forms ("en_US_POSIX").
std::string formatDate(Date d, const std::string& pattern, const std::string& zone,
                       const std::string& locale = "en_US_POSIX");
// Numeric fields may come without their leading zeros ("2014-3-5"); values
// out of range ("2014-13-05") and trailing text are refused.
std::optional<Date> parseDate(const std::string& text, const std::string& pattern, const std::string& zone,
                              const std::string& locale = "en_US_POSIX");

} // namespace fnd
