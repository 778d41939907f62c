// Dates through ICU: the server-clock conversion from an HTTP date to the
// device's wall clock read in UTC, calendar fields, and lenient parsing.
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/Dates.h"

using fnd::Date;

TEST(Dates, HttpDateBecomesTheDevicesWallClockReadInUtc)
{
    ASSERT_TRUE(fnd::setDeviceTimeZone("GMT+08:00"));
    auto instant = fnd::parseDate("Sun, 13 Dec 2026 06:45:00 GMT", "EEE, dd MMM yyyy HH:mm:ss Z", "", "en_US");
    ASSERT_TRUE(instant);
    std::string wall = fnd::formatDate(*instant, "yyyy-MM-dd HH:mm:ss", "");
    EXPECT_EQ(wall, "2026-12-13 14:45:00");
    auto clock = fnd::parseDate(wall, "yyyy-MM-dd HH:mm:ss", fnd::kUTC);
    ASSERT_TRUE(clock);
    fnd::DateFields f = fnd::dateFields(*clock, fnd::kUTC);
    EXPECT_EQ(f.year, 2026);
    EXPECT_EQ(f.month, 12);
    EXPECT_EQ(f.day, 13);
    EXPECT_EQ(f.hour, 14);
    EXPECT_EQ(f.weekday, 1) << "13 December 2026 is a Sunday";
    EXPECT_EQ(fnd::formatDate(clock->plus(10), "yyyy-MM-dd HH:mm:ss", fnd::kUTC), "2026-12-13 14:45:10");

    // Other spellings of the zone that servers send.
    for (const char* text : {"Sun, 13 Dec 2026 06:45:00 +0000", "Sun, 13 Dec 2026 14:45:00 +0800"}) {
        auto d = fnd::parseDate(text, "EEE, dd MMM yyyy HH:mm:ss Z", "", "en_US");
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(d->seconds, instant->seconds) << text;
    }
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
    EXPECT_EQ(fnd::formatDate(*instant, "HH:mm", ""), "14:45");
    EXPECT_FALSE(fnd::setDeviceTimeZone("Not/AZone"));
    EXPECT_EQ(fnd::deviceTimeZone(), "Asia/Shanghai");
}

TEST(Dates, TheSamePatternFollowsTheDevicesZoneAsItChanges)
{
    // One pattern formatted again and again (the status bar's clock) under
    // each zone the device is given in turn.
    auto instant = fnd::parseDate("2026-12-13 06:45:00", "yyyy-MM-dd HH:mm:ss", fnd::kUTC);
    ASSERT_TRUE(instant);
    struct {
        const char* zone;
        const char* wall;
    } cases[] = {{"Asia/Shanghai", "14:45"}, {"UTC", "06:45"}, {"America/New_York", "01:45"},
                 {"Asia/Kolkata", "12:15"}, {"Asia/Shanghai", "14:45"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(fnd::setDeviceTimeZone(c.zone));
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(fnd::formatDate(*instant, "HH:mm", ""), c.wall) << c.zone;
        EXPECT_EQ(fnd::formatDate(*instant, "HH:mm", c.zone), c.wall) << c.zone << ", named";
    }
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
}

TEST(Dates, ParsingAcceptsUnpaddedFieldsAndRefusesNonsense)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool ok;
        const char* back; // formatted again with "yyyy-MM-dd HH:mm:ss"
    };
    const Case cases[] = {
        {"2014-3-5 00:00:00", "yyyy-MM-dd HH:mm:ss", true, "2014-03-05 00:00:00"},
        {"2014-03-05 9:07:00", "yyyy-MM-dd HH:mm:ss", true, "2014-03-05 09:07:00"},
        {"2012-2-29 23:59:59", "yyyy-MM-dd HH:mm:ss", true, "2012-02-29 23:59:59"},
        {"2013-2-29 00:00:00", "yyyy-MM-dd HH:mm:ss", false, ""},
        {"2014-13-05 00:00:00", "yyyy-MM-dd HH:mm:ss", false, ""},
        {"2014-03-05 25:00:00", "yyyy-MM-dd HH:mm:ss", false, ""},
        {"2014-03-05", "yyyy-MM-dd HH:mm:ss", false, ""},
        {"2014-03-05 00:00:00 and more", "yyyy-MM-dd HH:mm:ss", false, ""},
        {"", "yyyy-MM-dd HH:mm:ss", false, ""},
        {"Thu, 32 Dec 2026 06:45:00 GMT", "EEE, dd MMM yyyy HH:mm:ss Z", false, ""},
    };
    for (const Case& c : cases) {
        auto d = fnd::parseDate(c.text, c.pattern, fnd::kUTC, "en_US");
        EXPECT_EQ(d.has_value(), c.ok) << c.text;
        if (d && c.ok) {
            EXPECT_EQ(fnd::formatDate(*d, "yyyy-MM-dd HH:mm:ss", fnd::kUTC), c.back) << c.text;
        }
    }
}

TEST(Dates, FieldsWeekdaysAndNowOnTheProcessClock)
{
    fnd::DateFields in;
    in.year = 2027;
    in.month = 3;
    in.day = 5;
    auto d = fnd::dateFromFields(in, fnd::kUTC);
    ASSERT_TRUE(d);
    EXPECT_EQ(fnd::formatDate(*d, "yyyyMMdd", fnd::kUTC), "20270305");
    EXPECT_EQ(fnd::dateFields(*d, fnd::kUTC).weekday, 6) << "5 March 2027 is a Friday";
    in.month = 2;
    in.day = 30;
    EXPECT_FALSE(fnd::dateFromFields(in, fnd::kUTC)) << "30 February";

    fnd::VirtualClock& clock = fnd::useVirtualClock(1000000000.0);
    EXPECT_EQ(Date::now().seconds, 1000000000.0);
    clock.advance(61);
    EXPECT_EQ(fnd::formatDate(Date::now(), "yyyy-MM-dd HH:mm:ss", fnd::kUTC), "2001-09-09 01:47:41");
}
