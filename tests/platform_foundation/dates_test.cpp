// Dates through ICU: the server-clock conversion from an HTTP date to the
// device's wall clock read in UTC, calendar fields, and lenient parsing
// (the same instants whatever was parsed before, in any zone and thread).
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Dates.h"

using fnd::Date;

// Round-trips instants through parsing, formatting and calendar fields, comparing each result with
// a fixed wall-clock text or a count of seconds since 1970. An empty zone argument means the
// device's zone, which setDeviceTimeZone changes for later calls, so each test sets that zone
// before relying on it. The last test reuses one table of cases forwards, backwards and from four
// threads, to show that no call leaves anything behind for the next. Refused input comes back as
// an empty optional, which is why results are checked before they are dereferenced.
TEST(Dates, HttpDateBecomesTheDevicesWallClockReadInUtc)
{
    ASSERT_TRUE(fnd::setDeviceTimeZone("GMT+08:00"));
    auto instant = fnd::parseDate("Sun, 13 Dec 2026 06:45:00 GMT", "EEE, dd MMM yyyy HH:mm:ss Z", "", "en_US");
    ASSERT_TRUE(instant);
    std::string wall = fnd::formatDate(*instant, "yyyy-MM-dd HH:mm:ss", "");
    EXPECT_EQ(wall, "2026-12-13 14:45:00");
    // Reading the local wall text as if it were UTC shifts the instant by the zone's offset on
    // purpose: 06:45 GMT is 14:45 at +08:00, and that 14:45 is then taken as UTC, so the fields
    // below give hour 14 in fnd::kUTC.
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
        // The offset written in the text decides the instant, not the device's zone: 14:45 at
        // +0800 and 06:45 at +0000 are the same second.
        auto d = fnd::parseDate(text, "EEE, dd MMM yyyy HH:mm:ss Z", "", "en_US");
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(d->seconds, instant->seconds) << text;
    }
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
    EXPECT_EQ(fnd::formatDate(*instant, "HH:mm", ""), "14:45");
    // A refused zone name must leave the earlier zone in force, as the next line checks.
    EXPECT_FALSE(fnd::setDeviceTimeZone("Not/AZone"));
    EXPECT_EQ(fnd::deviceTimeZone(), "Asia/Shanghai");
}

// Guards against a formatter that keeps the zone it was first made with: the pattern stays the
// same while the zone changes, and Asia/Shanghai comes back at the end after three other zones.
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
        // The second round formats with nothing changed since the first, so a result right only
        // just after a zone change would show up here.
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(fnd::formatDate(*instant, "HH:mm", ""), c.wall) << c.zone;
        EXPECT_EQ(fnd::formatDate(*instant, "HH:mm", c.zone), c.wall) << c.zone << ", named";
    }
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
}

// Lenient here means that a missing leading zero is accepted, while a field out of its range,
// missing fields or leftover text make the whole parse fail.
TEST(Dates, ParsingAcceptsUnpaddedFieldsAndRefusesNonsense)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool ok;
        const char* back; // formatted again with "yyyy-MM-dd HH:mm:ss"
    };
    // 2012 is a leap year and 2013 is not, so 29 February passes only in the first. Month 13, hour
    // 25 and day 32 must be refused rather than carried over into the next year, day or month.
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
        // Both conditions are needed: d guards the dereference, and c.ok skips a wrongly accepted
        // text, which the line above has already reported and which has no text to compare with.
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
    // Weekdays count from 1 for Sunday, so Friday is 6.
    EXPECT_EQ(fnd::dateFields(*d, fnd::kUTC).weekday, 6) << "5 March 2027 is a Friday";
    // The year is still 2027 from above. A calendar that rolled over would turn 30 February into 2
    // March instead of giving an empty result.
    in.month = 2;
    in.day = 30;
    EXPECT_FALSE(fnd::dateFromFields(in, fnd::kUTC)) << "30 February";

    // From here Date::now() reads the virtual clock, so the result is exact: 1000000000 is
    // 2001-09-09 01:46:40 UTC, and 61 seconds more is 01:47:41.
    fnd::VirtualClock& clock = fnd::useVirtualClock(1000000000.0);
    EXPECT_EQ(Date::now().seconds, 1000000000.0);
    clock.advance(61);
    EXPECT_EQ(fnd::formatDate(Date::now(), "yyyy-MM-dd HH:mm:ss", fnd::kUTC), "2001-09-09 01:47:41");
}

TEST(Dates, ParsingAndFieldsGiveTheSameInAnyOrderZoneAndThread)
{
    // Formats and calendars are kept between calls: a parse must not depend
    // on the one before it (its pattern, its fields, its failure), on a zone
    // the device had before, or on the thread.
    struct Case {
        const char* text;
        const char* pattern;
        const char* zone; // "" is the device's
        double seconds;   // -1: refused
    };
    // The same 14:45 text is 1797144300 in Asia/Shanghai (06:45 UTC) and 1797173100 in UTC, 28800
    // seconds apart. With no date in the pattern, 14:45 falls on 1 January 1970: 14 * 3600 + 45 *
    // 60 = 53100. Refused entries sit among good ones so that a failure comes just before a parse
    // that must succeed.
    const Case cases[] = {
        {"2026-12-13 14:45:00", "yyyy-MM-dd HH:mm:ss", "", 1797144300},
        {"2026-12-13 14:45:00", "yyyy-MM-dd HH:mm:ss", fnd::kUTC, 1797173100},
        {"2026-12-13 06:45:00", "yyyy-MM-dd HH:mm:ss", "America/New_York", 1797162300},
        {"2026-12-13", "yyyy-MM-dd", "", 1797091200},
        {"20261213", "yyyyMMdd", fnd::kUTC, 1797120000},
        {"14:45", "HH:mm", fnd::kUTC, 53100},
        {"2026-2-30 00:00:00", "yyyy-MM-dd HH:mm:ss", fnd::kUTC, -1},
        {"2026-12-13 14:45", "yyyy-MM-dd HH:mm:ss", "", -1},
        {"Sun, 13 Dec 2026 06:45:00 GMT", "EEE, dd MMM yyyy HH:mm:ss Z", "", 1797144300},
        {"Sun, 13 Dec 2026 25:45:00 GMT", "EEE, dd MMM yyyy HH:mm:ss Z", "", -1},
    };
    // Returns a bool instead of asserting, so that the threads below can count failures with it
    // too. Comparing doubles for equality is sound because the expected values are whole seconds.
    auto check = [&](const Case& c) {
        auto d = fnd::parseDate(c.text, c.pattern, c.zone, "en_US");
        if (c.seconds < 0)
            return !d.has_value();
        return d && d->seconds == c.seconds;
    };
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        for (const Case& c : cases)
            EXPECT_TRUE(check(c)) << c.text << " as " << c.pattern << " in '" << c.zone << "'";
        // The index is tested before it is decremented, so the body sees size - 1 down to 0 and
        // the unsigned value is never used after it wraps.
        for (size_t i = std::size(cases); i-- > 0;)
            EXPECT_TRUE(check(cases[i])) << cases[i].text << ", backwards";
    }

    // The device's zone changes: its parses follow, the named ones stay.
    ASSERT_TRUE(fnd::setDeviceTimeZone("UTC"));
    EXPECT_EQ(fnd::parseDate("2026-12-13 14:45:00", "yyyy-MM-dd HH:mm:ss", "")->seconds, 1797173100);
    EXPECT_EQ(fnd::parseDate("2026-12-13", "yyyy-MM-dd", "")->seconds, 1797120000);
    EXPECT_EQ(fnd::parseDate("2026-12-13 14:45:00", "yyyy-MM-dd HH:mm:ss", fnd::kUTC)->seconds, 1797173100);
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Kolkata"));
    EXPECT_EQ(fnd::parseDate("2026-12-13 14:45:00", "yyyy-MM-dd HH:mm:ss", "")->seconds, 1797153300);
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));

    // Calendar fields the same way: after a refused date, and as the
    // device's zone changes.
    fnd::DateFields feb30;
    feb30.year = 2026;
    feb30.month = 2;
    feb30.day = 30;
    fnd::DateFields dec13;
    dec13.year = 2026;
    dec13.month = 12;
    dec13.day = 13;
    dec13.hour = 14;
    dec13.minute = 45;
    const struct {
        const char* zone;
        int utcHour; // of 14:45 there
    } zones[] = {{"Asia/Shanghai", 6}, {"UTC", 14}, {"Asia/Kolkata", 9}, {"Asia/Shanghai", 6}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        ASSERT_TRUE(fnd::setDeviceTimeZone(z.zone));
        const double wall = fnd::parseDate("2026-12-13 14:45:00", "yyyy-MM-dd HH:mm:ss", "")->seconds;
        // The refused 30 February comes right before the valid date on purpose: fields left over
        // from it would spoil the next result.
        EXPECT_FALSE(fnd::dateFromFields(feb30, ""));
        auto d = fnd::dateFromFields(dec13, "");
        ASSERT_TRUE(d);
        EXPECT_EQ(d->seconds, wall);
        fnd::DateFields back = fnd::dateFields(Date{wall}, "");
        EXPECT_EQ(back.day, 13);
        EXPECT_EQ(back.hour, 14);
        EXPECT_EQ(back.minute, 45);
        // The same instant read in UTC shows which offset was applied: 14:45 in Asia/Kolkata, at
        // +05:30, is 09:15 UTC, hence hour 9.
        EXPECT_EQ(fnd::dateFields(Date{wall}, fnd::kUTC).hour, z.utcHour);
    }
    // The table's entries with an empty zone hold instants for Asia/Shanghai, so it must be back
    // before the threads start, and nothing changes it while they run.
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Shanghai"));

    // Threads parsing at once, each through the table again and again.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            // Each thread starts t entries further on, so different patterns and zones are in use
            // at the same moment. In all, 4 threads * 50 rounds * 10 cases make 2000 checks.
            for (int round = 0; round < 50; round++)
                for (size_t i = 0; i < std::size(cases); i++)
                    if (!check(cases[(i + (size_t)t) % std::size(cases)]))
                        wrong++;
        });
    // The threads use cases, check and wrong by reference, so they must be joined before the count
    // is read and before those locals go away.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}
