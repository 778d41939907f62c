// Dates read against the server clock, and time texts.
#include "AppUtily.h"
#include "UITimer.h"
#include "foundation/Format.h"

namespace {

// Pads to two digits: 7 gives "07", 12 gives "12".
std::string twoDigits(int v)
{
    return v < 10 ? "0" + std::to_string(v) : std::to_string(v);
}

// The zone has to match the one getDate parses midnight in, or its result would read back as
// another hour.
fnd::DateFields utcFields(fnd::Date d)
{
    return fnd::dateFields(d, fnd::kUTC);
}

} // namespace

std::optional<fnd::Date> AppUtily::getDate(double seconds)
{
    if (!UITimer::nowDate())
        return std::nullopt;
    // Midnight is rebuilt from the clock's year, month and day as text and parsed back. With
    // seconds 5400 the result is 01:30 of that day; a text that does not parse gives nullopt.
    std::string midnight = fnd::format("%d-%d-%d 00:00:00", UITimer::year(), UITimer::month(), UITimer::day());
    auto start = fnd::parseDate(midnight, "yyyy-MM-dd HH:mm:ss", fnd::kUTC);
    if (!start)
        return std::nullopt;
    return start->plus(seconds);
}

std::string AppUtily::splitDateToHM(fnd::Date date)
{
    fnd::DateFields f = utcFields(date);
    return twoDigits(f.hour) + ":" + twoDigits(f.minute);
}

std::string AppUtily::splitDateToYMD(fnd::Date date)
{
    fnd::DateFields f = utcFields(date);
    return std::to_string(f.year) + twoDigits(f.month) + twoDigits(f.day);
}

std::string AppUtily::getWeek(fnd::Date date)
{
    return std::to_string(utcFields(date).weekday);
}

bool AppUtily::isToday(fnd::Date date)
{
    auto now = UITimer::nowDate();
    if (!now)
        return false;
    fnd::DateFields a = utcFields(date), b = utcFields(*now);
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::string AppUtily::formatTime(int seconds)
{
    long long s = seconds < 0 ? 0 : seconds;
    // 3725 gives "01:02:05" and 360000 gives "100:00:00", as the width of 2 is a minimum.
    return fnd::format("%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

std::string AppUtily::formatTime2(int seconds)
{
    long long s = seconds < 0 ? 0 : seconds;
    // Minutes are not wrapped at 60: 3725 gives "62:05".
    return fnd::format("%02lld:%02lld", s / 60, s % 60);
}

int AppUtily::howManyDaysInThisMonth(int year, int month)
{
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        // Century years need to divide by 400: 2000 gives 29, 1900 gives 28.
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    }
}
