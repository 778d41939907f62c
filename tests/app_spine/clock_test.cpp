// The server clock: set from the Date header of configuration replies (the
// launch's, and the silent ones nobody waits for), read at UTC+8, advanced
// by its one-second tick on the virtual clock.
#include "SpineTest.h"
#include "UITimer.h"
#include "foundation/NotificationCenter.h"

using fnd::Json;

namespace {

// Counts "TimerTick" posts while it lives.
class TickCounter {
public:
    // Registers with `this` as the observer and a block that writes to the members, so the counter
    // has to stay where it is until its destructor has taken the registration out again.
    TickCounter()
    {
        fnd::NotificationCenter::defaultCenter().addObserver(this, kTimerTickNotification,
                                                             [this](const fnd::Notification&) {
                                                                 ++count;
                                                                 // Starts true and is and-ed at each post, so one
                                                                 // post off the main thread leaves it false for good.
                                                                 // Without a post it stays true, which is why a test
                                                                 // checks the count beside it.
                                                                 onMain = onMain && fnd::RunLoop::main().isMainThread();
                                                             });
    }
    ~TickCounter() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
    bool onMain = true;
};

} // namespace

TEST_F(SpineTest, TheConfigurationReplysDateSetsTheClockAndTheTickAdvancesIt)
{
    // The simulator must know which date to send before the request goes out: the clock takes its
    // time from that header, not from the virtual clock, which starts at 1700000000.25, in 2023.
    ASSERT_TRUE(m_sim.Control("date", Json::object().set("date", "Sun, 13 Dec 2026 06:45:00 GMT")));
    EXPECT_FALSE(UITimer::nowDate());
    EXPECT_EQ(UITimer::nowDateStr(), "");
    TickCounter ticks;
    m_loop.runFor(3);
    EXPECT_EQ(ticks.count, 0) << "no tick while the clock is unset";
    ASSERT_TRUE(loadConfig());
    // The header is GMT and the device is at UTC+8: 06:45 plus 8 hours is 14:45 on the same day.
    EXPECT_EQ(UITimer::nowDateStr(), "2026-12-13 14:45:00");
    EXPECT_EQ(UITimer::year(), 2026);
    EXPECT_EQ(UITimer::month(), 12);
    EXPECT_EQ(UITimer::day(), 13);
    EXPECT_EQ(UITimer::yyyyMMdd(), "20261213");
    m_loop.runFor(10);
    EXPECT_EQ(UITimer::nowDateStr(), "2026-12-13 14:45:10");
    // The counter has listened since before the reply, so exactly 10 also says that setting the
    // clock posts no tick of its own.
    EXPECT_EQ(ticks.count, 10);
    EXPECT_TRUE(ticks.onMain);
}

TEST_F(SpineTest, ASilentConfigurationRequestStillSetsTheClockAndOtherAddressesDoNot)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    ASSERT_TRUE(m_sim.Control("date", Json::object().set("date", "Sun, 13 Dec 2026 06:45:00 GMT")));
    // Another address with a Date header leaves the clock alone.
    Request().requestGet("other", m_sim.Url("/json/qita/other.json"), nullptr, false);
    ASSERT_TRUE(runUntil([&] { return !Request::hasRequest("other"); }));
    // Runs what the main loop already has queued without moving virtual time; otherwise the check
    // below could pass merely because an update of the clock was still waiting.
    m_loop.runFor(0);
    EXPECT_FALSE(UITimer::nowDate());

    // The foreground's request: no delegate, its reply dropped, its head read.
    app.requestUrlConfig(nullptr);
    // No delegate will hear this reply, so the clock itself is the signal to wait for.
    ASSERT_TRUE(runUntil([&] { return UITimer::nowDate().has_value(); }));
    EXPECT_EQ(UITimer::nowDateStr(), "2026-12-13 14:45:00");
    EXPECT_FALSE(app.hasUrlConfig()) << "a silent reply does not become the configuration";

    // A later reply re-sets the clock and restarts the tick: still one tick a second.
    m_loop.runFor(5);
    ASSERT_TRUE(m_sim.Control("date", Json::object().set("date", "Mon, 14 Dec 2026 00:00:00 GMT")));
    TickCounter ticks;
    app.requestUrlConfig(nullptr);
    // The old clock reads about 14:45:05 on the 13th, more than nine hours from midnight, so day
    // 14 can only come from the new header: 00:00 GMT is 08:00 here.
    ASSERT_TRUE(runUntil([&] { return UITimer::day() == 14; }));
    EXPECT_EQ(UITimer::nowDateStr(), "2026-12-14 08:00:00");
    m_loop.runFor(10);
    EXPECT_EQ(UITimer::nowDateStr(), "2026-12-14 08:00:10");
    // Had the first reply's timer gone on beside the new one, about 20 posts would be counted and
    // the clock would have run twice as fast.
    EXPECT_EQ(ticks.count, 10);
}

// The clock is set from the reply's head: a body that comes late, or
// never, does not hold it back.
TEST_F(SpineTest, TheConfigurationsHeadSetsTheClockBeforeItsBody)
{
    ASSERT_TRUE(m_sim.Control("date", Json::object().set("date", "Sun, 13 Dec 2026 06:45:00 GMT")));
    // Holds the body back for 60 s, so a clock that waited for the whole reply would still be
    // unset when the checks below run.
    ASSERT_TRUE(m_sim.Control(
        "route", Json::object().set("path", kConfigPath).set("body", "{}").set("body_delay_ms", 60000)));
    AppDelegate::sharedInstance().requestUrlConfig(nullptr);
    ASSERT_TRUE(runUntil([&] { return UITimer::nowDate().has_value(); }));
    EXPECT_EQ(UITimer::nowDateStr(), "2026-12-13 14:45:00");
    EXPECT_TRUE(Request::hasRequest(AppDelegate::configAddress())) << "the body is still on its way";
    // Ends the open transfer, so the test leaves nothing running instead of waiting out the delay.
    Request::cancelRequestByTag(AppDelegate::configAddress());
}

TEST_F(SpineTest, AnUnreadableDateKeepsTheClockAndItsTick)
{
    // Before, an unreadable header emptied the clock and every programme
    // state went blank until the next good one.
    ASSERT_TRUE(m_sim.Control("date", Json::object().set("date", "Sun, 13 Dec 2026 06:45:00 GMT")));
    ASSERT_TRUE(loadConfig());
    m_loop.runFor(3);
    ASSERT_EQ(UITimer::nowDateStr(), "2026-12-13 14:45:03");
    // A word, a day no month has, an empty header and one of blanks: four ways for the date to be
    // unreadable, each sent with a good status and body.
    for (const char* bad : {"yesterday", "Sun, 32 Dec 2026 06:45:00 GMT", "", "  "}) {
        ASSERT_TRUE(m_sim.Route(kConfigPath, 200, {{"Date", bad}}, "{}")) << bad;
        AppDelegate::sharedInstance().requestUrlConfig(nullptr);
        ASSERT_TRUE(runUntil([&] { return !Request::hasRequest(AppDelegate::configAddress()); })) << bad;
        m_loop.runFor(0);
        ASSERT_TRUE(UITimer::nowDate()) << bad;
    }
    TickCounter ticks;
    m_loop.runFor(2);
    // The four bad replies cost no virtual time, so 14:45:03 plus these two seconds is 14:45:05. A
    // clock set anew or a stopped tick would read differently.
    EXPECT_EQ(UITimer::nowDateStr(), "2026-12-13 14:45:05");
    EXPECT_EQ(ticks.count, 2);
}

TEST_F(LocalSpineTest, HttpDatesBecomeTheServicesWallClock)
{
    // The rows cover the turns of the calendar: 20:30 GMT plus 8 hours is 04:30 the next day,
    // 16:00 on 31 December is midnight of the new year, and 28 February 2024 runs into the 29th of
    // a leap year. The UTC row shows that the shift follows the device's zone.
    struct Case {
        const char* zone;
        const char* http;
        const char* wall;
        const char* ymd;
    } cases[] = {
        {"GMT+08:00", "Sun, 13 Dec 2026 06:45:00 GMT", "2026-12-13 14:45:00", "20261213"},
        {"GMT+08:00", "Fri, 05 Mar 2027 02:00:00 GMT", "2027-03-05 10:00:00", "20270305"},
        {"GMT+08:00", "Thu, 04 Mar 2027 20:30:00 GMT", "2027-03-05 04:30:00", "20270305"},
        {"GMT+08:00", "Thu, 04 Mar 2027 20:30:00 +0000", "2027-03-05 04:30:00", "20270305"},
        {"GMT+08:00", "Fri, 31 Dec 2027 16:00:00 GMT", "2028-01-01 00:00:00", "20280101"},
        {"Asia/Shanghai", "Wed, 28 Feb 2024 23:59:59 GMT", "2024-02-29 07:59:59", "20240229"},
        {"UTC", "Sun, 13 Dec 2026 06:45:00 GMT", "2026-12-13 06:45:00", "20261213"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fnd::setDeviceTimeZone(c.zone)) << c.zone;
        // An unreadable header keeps the old time, so without this a row that failed to parse
        // would show the previous row's clock.
        UITimer::reset();
        UITimer::setNowDateFromHTPPResponse(c.http);
        EXPECT_EQ(UITimer::nowDateStr(), c.wall) << c.http << " in " << c.zone;
        EXPECT_EQ(UITimer::yyyyMMdd(), c.ymd) << c.http << " in " << c.zone;
    }
    UITimer::reset();
    EXPECT_EQ(UITimer::year(), 0);
    // Five zeros: the year 0 is written unpadded, the month and the day with two digits each.
    EXPECT_EQ(UITimer::yyyyMMdd(), "00000") << "fields read 0 while unset";
}

TEST_F(LocalSpineTest, TheTickCrossesMidnightAndMonthEnds)
{
    // 15:59:58 GMT is 23:59:58 here, so the second tick reaches midnight; 2027 is no leap year,
    // and the day after 28 February is 1 March.
    UITimer::setNowDateFromHTPPResponse("Sun, 28 Feb 2027 15:59:58 GMT");
    ASSERT_EQ(UITimer::nowDateStr(), "2027-02-28 23:59:58");
    m_loop.runFor(2);
    EXPECT_EQ(UITimer::nowDateStr(), "2027-03-01 00:00:00");
    EXPECT_EQ(UITimer::yyyyMMdd(), "20270301");
    EXPECT_EQ(UITimer::month(), 3);
}
