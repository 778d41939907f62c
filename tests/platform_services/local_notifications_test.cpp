// Local notifications on the virtual clock: fired at their date read in
// their zone as the device's wall clock, delivered or handed over by the
// application's state, with the badge, cancelling one or all, and a list
// set again as a copy.
#include "ServicesTest.h"
#include "foundation/Dates.h"
#include "services/LocalNotifications.h"

using svc::LocalNotification;
using svc::LocalNotifications;

class LocalNotificationsTest : public ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        fnd::setDeviceTimeZone("Asia/Shanghai");
        LocalNotifications& ln = LocalNotifications::shared();
        ln.reset();
        ln.onReceive = [this](const LocalNotification& n) {
            m_received.push_back(n);
            m_receivedAt.push_back(fnd::Date::now().seconds);
            m_stateAt.push_back(ui::Application::shared().state());
        };
    }
    void TearDown() override
    {
        LocalNotifications::shared().onReceive = nullptr;
        LocalNotifications::shared().reset();
        ServicesTest::TearDown();
    }
    // A date whose reading in zone is the text.
    static fnd::Date at(const std::string& text, const std::string& zone = "UTC")
    {
        return fnd::parseDate(text, "yyyy-MM-dd HH:mm:ss", zone).value();
    }
    static LocalNotification reminder(const std::string& orderId, fnd::Date fire, const std::string& zone = "UTC")
    {
        LocalNotification n;
        n.fireDate = fire;
        n.timeZone = zone;
        n.alertBody = "新闻联播 CCTV-1";
        n.soundName = svc::kDefaultSoundName;
        n.applicationIconBadgeNumber = 1;
        n.userInfo = fnd::Json::object().set("orderId", orderId);
        return n;
    }

    std::vector<LocalNotification> m_received;
    std::vector<double> m_receivedAt;
    std::vector<ui::ApplicationState> m_stateAt;
};

TEST_F(LocalNotificationsTest, AReminderFiresWhenTheDevicesWallClockReadsItsDateInItsZone)
{
    struct Case {
        const char* deviceZone;
        const char* zone; // of the notification
        const char* firesAtUtc; // on the case's day
    } cases[] = {
        {"Asia/Shanghai", "UTC", "11:59:00"},
        {"UTC", "UTC", "19:59:00"},
        {"America/New_York", "UTC", "23:59:00"},
        {"Asia/Shanghai", "", "19:59:00"}, // no zone: the instant itself
        {"America/New_York", "Asia/Shanghai", "23:59:00"}, // read in Shanghai, fired by New York's clock
    };
    int day = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deviceZone) + " / " + c.zone);
        m_received.clear();
        m_receivedAt.clear();
        ASSERT_TRUE(fnd::setDeviceTimeZone(c.deviceZone));
        // The programme starts at 20:00; the reminder is a minute before.
        std::string date = "2026-06-" + std::to_string(day++);
        fnd::Date fire = at(date + " 19:59:00", *c.zone ? c.zone : "UTC");
        double due = at(date + " " + c.firesAtUtc).seconds;
        LocalNotifications::shared().schedule(reminder("cctv1_" + date + "_20:00:00", fire, c.zone));
        ASSERT_GT(due, fnd::Date::now().seconds);
        run(due - fnd::Date::now().seconds - 1);
        EXPECT_TRUE(m_received.empty());
        EXPECT_EQ(LocalNotifications::shared().scheduled().size(), 1u);
        run(2);
        ASSERT_EQ(m_received.size(), 1u);
        EXPECT_DOUBLE_EQ(m_receivedAt[0], due);
        EXPECT_EQ(m_received[0].userInfo["orderId"].asText(), "cctv1_" + date + "_20:00:00");
        EXPECT_TRUE(LocalNotifications::shared().scheduled().empty());
    }
}

TEST_F(LocalNotificationsTest, InTheBackgroundItIsDeliveredAndOpenedLater)
{
    ui::Application& app = ui::Application::shared();
    app.setApplicationIconBadgeNumber(0);
    app.setState(ui::ApplicationState::Background);
    uint64_t id = LocalNotifications::shared().schedule(reminder("o1", fnd::Date::now().plus(60), ""));
    run(61);
    EXPECT_TRUE(m_received.empty());
    ASSERT_EQ(LocalNotifications::shared().delivered().size(), 1u);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 1);

    EXPECT_FALSE(LocalNotifications::shared().open(id + 100));
    ASSERT_TRUE(LocalNotifications::shared().open(id));
    ASSERT_EQ(m_received.size(), 1u);
    // The application hears of it before it is active again (so it plays at once).
    EXPECT_EQ(m_stateAt[0], ui::ApplicationState::Inactive);
    EXPECT_EQ(app.state(), ui::ApplicationState::Active);
    EXPECT_TRUE(LocalNotifications::shared().delivered().empty());
    EXPECT_FALSE(LocalNotifications::shared().open(id));

    // While active it is handed over at once, and the badge is left alone.
    app.setApplicationIconBadgeNumber(0);
    LocalNotifications::shared().schedule(reminder("o2", fnd::Date::now().plus(10), ""));
    run(11);
    ASSERT_EQ(m_received.size(), 2u);
    EXPECT_EQ(m_stateAt[1], ui::ApplicationState::Active);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
}

TEST_F(LocalNotificationsTest, CancellingOneOrAllAndSettingTheListAgain)
{
    LocalNotifications& ln = LocalNotifications::shared();
    uint64_t a = ln.schedule(reminder("a", fnd::Date::now().plus(100), ""));
    uint64_t b = ln.schedule(reminder("b", fnd::Date::now().plus(200), ""));
    EXPECT_NE(a, b);
    ASSERT_EQ(ln.scheduled().size(), 2u);
    EXPECT_EQ(ln.scheduled()[0].userInfo["orderId"].asText(), "a");
    EXPECT_TRUE(ln.cancel(a));
    EXPECT_FALSE(ln.cancel(a));
    run(300);
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].userInfo["orderId"].asText(), "b");

    ln.schedule(reminder("c", fnd::Date::now().plus(100), ""));
    ln.schedule(reminder("d", fnd::Date::now().plus(100), ""));
    ln.cancelAll();
    EXPECT_TRUE(ln.scheduled().empty());
    run(300);
    EXPECT_EQ(m_received.size(), 1u);

    // Setting the list to a copy of itself keeps every notification firing once.
    ln.schedule(reminder("e", fnd::Date::now().plus(100), ""));
    ln.schedule(reminder("f", fnd::Date::now().plus(150), ""));
    ln.setScheduled(ln.scheduled());
    ASSERT_EQ(ln.scheduled().size(), 2u);
    run(300);
    ASSERT_EQ(m_received.size(), 3u);
    EXPECT_EQ(m_received[1].userInfo["orderId"].asText(), "e");
    EXPECT_EQ(m_received[2].userInfo["orderId"].asText(), "f");
    EXPECT_EQ(ln.fired().size(), 3u);
}

TEST_F(LocalNotificationsTest, APastDateFiresOnTheNextTurnAndAZoneChangeMovesTheRest)
{
    LocalNotifications& ln = LocalNotifications::shared();
    ln.schedule(reminder("past", fnd::Date::now().plus(-3600), ""));
    LocalNotification undated;
    undated.userInfo = fnd::Json::object().set("orderId", "now");
    ln.schedule(undated);
    EXPECT_TRUE(m_received.empty());
    run(0.01);
    ASSERT_EQ(m_received.size(), 2u);

    // Shanghai at 06:00 UTC reads 14:00; a "UTC" date read as 15:00 is an hour away.
    ln.schedule(reminder("zone", at("2026-06-13 15:00:00"), "UTC"));
    ASSERT_TRUE(fnd::setDeviceTimeZone("Asia/Tokyo")); // one hour later: the same reading is now
    ln.deviceTimeZoneChanged();
    run(0.01);
    ASSERT_EQ(m_received.size(), 3u);
    EXPECT_EQ(m_received[2].userInfo["orderId"].asText(), "zone");
}
