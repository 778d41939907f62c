// The reminders' local notifications: what is scheduled, one per
// reminder, cancelled with it, and fired on the virtual clock.
#include <algorithm>

#include "LiveOrderModel.h"
#include "StoreTest.h"
#include "services/LocalNotifications.h"
#include "ui/Application.h"

namespace {

// Collects the order ids from userInfo in the order the service lists its notifications. Repeats
// are kept, so comparing the result checks number and order as well as identity.
std::vector<std::string> ScheduledIds()
{
    std::vector<std::string> ids;
    for (const auto& n : svc::LocalNotifications::shared().scheduled())
        ids.push_back(n.userInfo["orderId"].asText());
    return ids;
}

// The notification service is one shared object whose contents would carry over from test to test,
// so the fixture empties it on both sides of each test. Ids delivered through onReceive gather in
// received while the loop runs.
class OrderNotificationTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        svc::LocalNotifications::shared().reset();
        // The callback holds a pointer to this fixture, so it must not stay registered after the
        // test; TearDown takes it off.
        svc::LocalNotifications::shared().onReceive = [this](const svc::LocalNotification& n) {
            received.push_back(n.userInfo["orderId"].asText());
        };
        // Shared state as well, so it is set here and not left to whatever ran before.
        ui::Application::shared().setState(ui::ApplicationState::Active);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // unopened store.
        ASSERT_TRUE(open());
    }
    void TearDown() override
    {
        svc::LocalNotifications::shared().reset();
        // The service outlives the fixture; a delivery after this point would otherwise call into
        // a destroyed object.
        svc::LocalNotifications::shared().onReceive = nullptr;
        StoreTest::TearDown();
    }

    // A bundle whose Chinese table holds this "order_message" text.
    void useOrderMessage(const std::string& stringsValue)
    {
        // The counter lives across calls and tests, giving Bundle1, Bundle2 and so on, so no call
        // writes into a folder this helper used before.
        static int n = 0;
        std::string folder = "Bundle" + std::to_string(++n);
        // The value is pasted between the quotes as it is: a quote or backslash in it has to be
        // escaped by the caller.
        m_root.write(folder + "/zh-CN.strings", "\"order_message\" = \"" + stringsValue + "\";\n");
        fnd::Paths::setBundle(m_root.path() + "/" + folder);
    }

    std::vector<std::string> received;
};

} // namespace

TEST_F(OrderNotificationTest, StoringAReminderSchedulesItsNotificationAMinuteBefore)
{
    LiveOrderModel r = Reminder("cctv1", "2026-12-13 20:00:00", "2026-12-13 20:30:00", "新闻联播");
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    auto list = svc::LocalNotifications::shared().scheduled();
    // Fatal, because list[0] is read next. The reference n points into list, which therefore has
    // to stay in scope.
    ASSERT_EQ(list.size(), 1u);
    const svc::LocalNotification& n = list[0];
    ASSERT_TRUE(n.fireDate);
    // 20:00:00 less 60 seconds. The programme's wall time is kept in the date's UTC fields, so
    // formatting in UTC gives it back unshifted.
    EXPECT_EQ(fnd::formatDate(*n.fireDate, "yyyy-MM-dd HH:mm:ss", fnd::kUTC), "2026-12-13 19:59:00");
    EXPECT_EQ(n.timeZone, "UTC");
    EXPECT_EQ(n.soundName, svc::kDefaultSoundName);
    // The whole object is compared, so the id is all that userInfo may hold. It joins channel, day
    // and time with underscores.
    EXPECT_EQ(n.userInfo, fnd::Json::object().set("orderId", "cctv1_2026-12-13_20:00:00"));
    EXPECT_EQ(n.alertBody, "您预约的节目《新闻联播》即将在Channel cctv1开始播出");
}

TEST_F(OrderNotificationTest, OneNotificationPerReminder)
{
    LiveOrderModel r = Reminder("cctv1", "2026-12-13 20:00:00", "2026-12-13 20:30:00");
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    // Adding a stored id again succeeds but must not leave a second notification.
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    EXPECT_EQ(ScheduledIds(), (std::vector<std::string>{r.orderId}));

    // Scheduling directly replaces the reminder's notification.
    LiveOrderModel::liveOrderChanged(r, 0);
    EXPECT_EQ(ScheduledIds(), (std::vector<std::string>{r.orderId}));

    // Deleted and added again: scheduled again, once.
    ASSERT_TRUE(LiveOrderModel::deleteLiveOrder(r));
    EXPECT_TRUE(ScheduledIds().empty());
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    EXPECT_EQ(ScheduledIds(), (std::vector<std::string>{r.orderId}));
}

TEST_F(OrderNotificationTest, DeletingOneCancelsEveryNotificationOfItsIdOnly)
{
    LiveOrderModel a = Reminder("a", "2026-12-13 20:00:00", "2026-12-13 20:30:00");
    LiveOrderModel b = Reminder("b", "2026-12-13 21:00:00", "2026-12-13 21:30:00");
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(a));
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(b));
    // Two of a's, as an earlier version could leave them.
    svc::LocalNotification extra;
    // The same minute before the start that the model uses, so the two notifications of a differ
    // in nothing that cancelling could rely on but their place in the list.
    extra.fireDate = a.showTime->plus(-60);
    extra.timeZone = "UTC";
    extra.userInfo = fnd::Json::object().set("orderId", a.orderId);
    svc::LocalNotifications::shared().schedule(extra);
    // The list is in order of scheduling, not of firing: the second a is due at 19:59, before b at
    // 20:59, yet comes last.
    ASSERT_EQ(ScheduledIds(), (std::vector<std::string>{a.orderId, b.orderId, a.orderId}));

    // One call has to remove both entries of a, so cancelling cannot stop at the first match.
    ASSERT_TRUE(LiveOrderModel::deleteLiveOrder(a));
    EXPECT_EQ(ScheduledIds(), (std::vector<std::string>{b.orderId}));
    // A reminder with nothing scheduled: nothing happens.
    ASSERT_TRUE(LiveOrderModel::deleteLiveOrder(a));
    EXPECT_EQ(ScheduledIds(), (std::vector<std::string>{b.orderId}));
}

TEST_F(OrderNotificationTest, ClearingLeavesNoScheduledNotification)
{
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(Reminder("a", "2026-12-13 20:00:00", "2026-12-13 20:30:00")));
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(Reminder("b", "2026-12-13 21:00:00", "2026-12-13 21:30:00")));
    svc::LocalNotification other;
    // This one carries no orderId and belongs to no reminder; clearing removes it too, as it
    // cancels everything scheduled and not just the ids in the table.
    other.fireDate = fnd::Date::now().plus(3600);
    svc::LocalNotifications::shared().schedule(other);
    ASSERT_TRUE(LiveOrderModel::clearLiveOrder());
    EXPECT_TRUE(svc::LocalNotifications::shared().scheduled().empty());
    EXPECT_TRUE(LiveOrderModel::getLivingOrders().empty());
}

// The device is in the server's zone (UTC+8); its clock starts at
// 2023-11-15 06:13:20 local time. A programme at 07:00 fires at 06:59.
TEST_F(OrderNotificationTest, TheReminderFiresAMinuteBeforeTheStartOnTheDevicesWallClock)
{
    LiveOrderModel r = Reminder("cctv1", "2023-11-15 07:00:00", "2023-11-15 08:00:00");
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    // 45 minutes and 40 seconds make 2740 seconds.
    const double untilFire = 45 * 60 + 40; // 06:13:20 to 06:59:00
    // Stops at 06:58:59, so the next single second shows the exact moment of firing.
    m_loop.runFor(untilFire - 1);
    EXPECT_TRUE(received.empty());
    m_loop.runFor(1);
    EXPECT_EQ(received, (std::vector<std::string>{r.orderId}));
    // Once fired, a notification leaves the scheduled list by itself.
    EXPECT_TRUE(svc::LocalNotifications::shared().scheduled().empty());
    // The alert reads the reminder back by the id it carries.
    EXPECT_EQ(LiveOrderModel::readLivingOrderById(received[0]).liveTitle, "News");
}

TEST_F(OrderNotificationTest, ADeletedReminderNeverFires)
{
    LiveOrderModel r = Reminder("cctv1", "2023-11-15 07:00:00", "2023-11-15 08:00:00");
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    // The second add makes sure that a single delete is enough after repeated adds.
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    ASSERT_TRUE(LiveOrderModel::deleteLiveOrder(r));
    // Runs to 09:13:20, well past the 06:59 firing time and the programme's end.
    m_loop.runFor(3 * 3600);
    EXPECT_TRUE(received.empty());
    // The service's own record of firings is checked too, so the result does not rest on the
    // callback alone.
    EXPECT_TRUE(svc::LocalNotifications::shared().fired().empty());
}

// A text serves as the format only if it has exactly two %@ and no other placeholder, with %%
// standing for a percent sign. Anything else falls back to title, space, channel. The title and
// channel contain placeholders themselves and must come out unchanged, which shows that inserted
// values are not read as formats.
TEST_F(OrderNotificationTest, TheTextTakesTheTitleAndChannelOnlyAsTexts)
{
    struct Case {
        std::string table; // as written in the strings file
        std::string body;
    } cases[] = {
        {"《%@》在%@", "《100%s %n》在CCTV %@"},
        {"%@ starts on %@ (100%%)", "100%s %n starts on CCTV %@ (100%)"},
        {"only %@", "100%s %n CCTV %@"},
        {"%@ %@ %@", "100%s %n CCTV %@"},
        {"%@ on %@ at %d", "100%s %n CCTV %@"},
        {"%1$@ %2$@", "100%s %n CCTV %@"},
        {"no placeholder", "100%s %n CCTV %@"},
        {"trailing %", "100%s %n CCTV %@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        useOrderMessage(c.table);
        LiveOrderModel r = Reminder("c", "2026-12-13 20:00:00", "2026-12-13 20:30:00", "100%s %n");
        r.channelName = "CCTV %@";
        EXPECT_EQ(LiveOrderModel::orderMessage(r), c.body);
        // Called without storing the reminder. The id is the same in every round, so each
        // notification replaces the last and the count stays at one.
        LiveOrderModel::liveOrderChanged(r, 0);
        ASSERT_EQ(svc::LocalNotifications::shared().scheduled().size(), 1u);
        EXPECT_EQ(svc::LocalNotifications::shared().scheduled()[0].alertBody, c.body);
    }
    // Back to the real bundle, since the folders written above hold only a Chinese table with one
    // entry; language 1 is English.
    fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    StringManager::sharedLanguageManager().setCurrentLanguage(1);
    LiveOrderModel r = Reminder("c", "2026-12-13 20:00:00", "2026-12-13 20:30:00", "It's news");
    EXPECT_EQ(LiveOrderModel::orderMessage(r), "Your reminder: \"It's news\" starts soon on Channel c");
}

TEST_F(OrderNotificationTest, AReminderWithoutAReadableStartSchedulesNothing)
{
    LiveOrderModel r = Reminder("c", "tonight", "later");
    // "tonight" does not parse, which leaves showTime empty and so no time to subtract a minute
    // from.
    ASSERT_FALSE(r.showTime);
    // The reminder is still stored; only the notification is left out.
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    EXPECT_TRUE(svc::LocalNotifications::shared().scheduled().empty());
    EXPECT_EQ(LiveOrderModel::readLivingOrderById(r.orderId).status, LiveOrderModel::kStatusEnded);
}
