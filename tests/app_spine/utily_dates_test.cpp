// Time texts and the date methods read against the server clock (UTC
// fields of its wall time), with the device at UTC+8.
#include "AppUtily.h"
#include "SpineTest.h"
#include "UITimer.h"

namespace {

// Puts a wall time into the UTC fields of a date, the form the date methods under test read.
// Fields left out are zero, so a bare day means its midnight.
fnd::Date Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return fnd::dateFromFields(fnd::DateFields{y, mo, d, h, mi, s, 0}, fnd::kUTC).value();
}

} // namespace

TEST(AppUtilyTime, SecondsBecomeClockTexts)
{
    // 3725 is 1 * 3600 + 2 * 60 + 5, so "01:02:05"; the second form does not fold hours away and
    // gives 62 minutes. Negative input reads as zero. Two digits are a minimum, not a limit: the
    // largest int gives 596523 hours.
    struct Case {
        int seconds;
        const char* hms;
        const char* ms;
    } cases[] = {
        {3725, "01:02:05", "62:05"}, {0, "00:00:00", "00:00"},   {-5, "00:00:00", "00:00"},
        {59, "00:00:59", "00:59"},   {60, "00:01:00", "01:00"},  {3600, "01:00:00", "60:00"},
        {360000, "100:00:00", "6000:00"}, {2147483647, "596523:14:07", "35791394:07"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppUtily::formatTime(c.seconds), c.hms) << c.seconds;
        EXPECT_EQ(AppUtily::formatTime2(c.seconds), c.ms) << c.seconds;
    }
}

TEST(AppUtilyTime, DaysInAMonth)
{
    // The century rule shows in 1900 (28) against 2000 and 2400 (29). A month outside 1 to 12 is
    // answered as February of that year: month 0 of 2012 gives 29, month 13 of 2013 gives 28.
    struct Case {
        int year, month, days;
    } cases[] = {
        {2000, 2, 29}, {1900, 2, 28}, {2012, 2, 29}, {2013, 2, 28}, {2014, 1, 31}, {2014, 4, 30},
        {2014, 12, 31}, {2014, 11, 30}, {2012, 0, 29}, {2013, 13, 28}, {2400, -1, 29},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppUtily::howManyDaysInThisMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST_F(LocalSpineTest, DatesReadTheirUtcFields)
{
    // The week text counts from Sunday as "1" to Saturday as "7", so Wednesday 5 March 2014 is
    // "4". Seconds are cut, not rounded: 23:59:59 reads "23:59". That row would also move to the
    // next day if the device's UTC+8 were applied.
    struct Case {
        fnd::Date date;
        const char* ymd;
        const char* hm;
        const char* week;
    } cases[] = {
        {Utc(2014, 3, 5, 9, 7), "20140305", "09:07", "4"},
        {Utc(2014, 3, 5, 23, 59, 59), "20140305", "23:59", "4"},
        {Utc(2026, 12, 13, 14, 45), "20261213", "14:45", "1"},
        {Utc(2027, 1, 2, 0, 0), "20270102", "00:00", "7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppUtily::splitDateToYMD(c.date), c.ymd) << c.ymd;
        EXPECT_EQ(AppUtily::splitDateToHM(c.date), c.hm) << c.ymd;
        EXPECT_EQ(AppUtily::getWeek(c.date), c.week) << c.ymd;
    }
}

TEST_F(LocalSpineTest, TodayIsTheServerClocksDay)
{
    // These two checks have to come before the clock is set below, as they show the answers
    // without a server time: no date, and no day that counts as today.
    EXPECT_FALSE(AppUtily::getDate(0)) << "no server day before the clock is set";
    EXPECT_FALSE(AppUtily::isToday(Utc(2026, 12, 13)));
    // 23:30 GMT is already the next day at UTC+8.
    UITimer::setNowDateFromHTPPResponse("Sat, 12 Dec 2026 23:30:00 GMT");
    ASSERT_EQ(UITimer::nowDateStr(), "2026-12-13 07:30:00");
    struct Case {
        // The seconds count from midnight of the server's day, not from its present time of 07:30.
        // They may leave that day: -1 is the last second of the day before and 86400 the next
        // midnight.
        double seconds;
        const char* wall;
    } cases[] = {{0, "2026-12-13 00:00:00"}, {3725, "2026-12-13 01:02:05"}, {-1, "2026-12-12 23:59:59"},
                 {86400, "2026-12-14 00:00:00"}};
    for (const Case& c : cases) {
        auto d = AppUtily::getDate(c.seconds);
        // Stops the test before the empty result would be dereferenced in the next line.
        ASSERT_TRUE(d) << c.seconds;
        EXPECT_EQ(fnd::formatDate(*d, "yyyy-MM-dd HH:mm:ss", fnd::kUTC), c.wall) << c.seconds;
    }
    // Both ends of the day and the seconds just outside it, then the same day number in another
    // month and in another year, so comparing the day alone would fail.
    struct Day {
        fnd::Date date;
        bool today;
    } days[] = {
        {Utc(2026, 12, 13), true},      {Utc(2026, 12, 13, 23, 59, 59), true}, {Utc(2026, 12, 12, 23, 59, 59), false},
        {Utc(2026, 11, 13, 12), false}, {Utc(2025, 12, 13, 12), false},        {Utc(2026, 12, 14), false},
    };
    for (const Day& d : days)
        EXPECT_EQ(AppUtily::isToday(d.date), d.today) << AppUtily::splitDateToYMD(d.date);
    // The clock's tick carries today over midnight.
    UITimer::setNowDateFromHTPPResponse("Sun, 13 Dec 2026 15:59:59 GMT");
    // 15:59:59 GMT is 23:59:59 at UTC+8, so one second on the loop brings the clock to midnight of
    // the 14th.
    m_loop.runFor(1);
    EXPECT_TRUE(AppUtily::isToday(Utc(2026, 12, 14)));
    EXPECT_EQ(AppUtily::splitDateToYMD(*AppUtily::getDate(0)), "20261214");
}
