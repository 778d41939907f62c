/*
 * Splits epoch seconds into calendar fields once, at construction, and formats clock times from
 * those fields.
 */
#include "LocalNowTime.h"

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Format.h"

LocalNowTime::LocalNowTime(int unixTime)
{
    const fnd::DateFields f = fnd::dateFields(fnd::Date{(double)unixTime}, "");
    Year = f.year;
    Month = f.month;
    Day = f.day;
    Hour = f.hour;
    Minutes = f.minute;
    Second = f.second;
    Weekday = f.weekday;
}

int LocalNowTime::getUnixTimeStamp()
{
    return (int)std::trunc(fnd::currentClock().wallTime());
}

std::string LocalNowTime::coverUnixtime2HHmm(int unixTime)
{
    const LocalNowTime t(unixTime);
    // Each part is padded to two digits: 9 hours, 5 minutes and 7 seconds give 09:05:07.
    return fnd::format("%02d:%02d:%02d", t.Hour, t.Minutes, t.Second);
}
