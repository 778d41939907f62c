// Programme reminders in table "torder": the stored rows, their status and
// display texts against the server clock.
#include <algorithm>
#include <fstream>

#include "LiveOrderModel.h"
#include "StoreTest.h"
#include "foundation/Bundle.h"

namespace {

// Keeps the list's order, so a comparison also checks the sorting.
std::vector<std::string> Ids(const std::vector<LiveOrderModel>& list)
{
    std::vector<std::string> ids;
    for (const auto& m : list)
        ids.push_back(m.orderId);
    return ids;
}

// Opens the store but sets no server clock. Tests that depend on the time call setServerClock
// themselves; without it the device's clock decides.
class OrderTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(open());
    }
};

} // namespace

TEST_F(OrderTest, AReminderIsStoredAsTenTextsAndReadBackCompleted)
{
    // An hour before the start on the same day, which is what makes the status "not started" and
    // the display text "today" further down.
    setServerClock("2026-12-13 19:00:00");
    // Both kinds of quote are in the title to show that it is stored and read back character for
    // character.
    LiveOrderModel r = Reminder("cctv1", "2026-12-13 20:00:00", "2026-12-13 20:30:00", "It's \"news\"");
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    // Looks at the stored rows directly, so a mistake made alike in the model's writing and
    // reading would still show.
    Inspector file(storePath());
    // SELECT * fixes the number and order of the columns too. Status and display text are not
    // among them: they are worked out on reading.
    EXPECT_EQ(file.rows("SELECT * FROM torder"),
              (std::vector<std::vector<std::string>>{
                  {"cctv1_2026-12-13_20:00:00", "cctv1", "Channel cctv1", "It's \"news\"", "p2p_cctv1",
                   "http://live.example/cctv1", "http://share.example/cctv1", "", "2026-12-13 20:00:00",
                   "2026-12-13 20:30:00"}}));
    // One distinct type, text, means that no start was stored as a number.
    EXPECT_EQ(file.value("SELECT group_concat(DISTINCT typeof(showTime)) FROM torder"), "text");

    LiveOrderModel read = LiveOrderModel::readLivingOrderById("cctv1_2026-12-13_20:00:00");
    EXPECT_EQ(read.liveTitle, "It's \"news\"");
    EXPECT_EQ(read.showTimeString, "2026-12-13 20:00:00");
    EXPECT_EQ(read.endTimeString, "2026-12-13 20:30:00");
    ASSERT_TRUE(read.showTime);
    // The stored text carries no zone; its fields are taken as UTC, so formatting in UTC returns
    // the same time.
    EXPECT_EQ(fnd::formatDate(*read.showTime, "yyyy-MM-dd HH:mm:ss", fnd::kUTC), "2026-12-13 20:00:00");
    EXPECT_EQ(read.status, LiveOrderModel::kStatusNotStarted);
    EXPECT_EQ(read.convertShowTime, "今天 20:00");
}

TEST_F(OrderTest, AStoredIdIsNotStoredTwice)
{
    LiveOrderModel r = Reminder("cctv1", "2026-12-13 20:00:00", "2026-12-13 20:30:00");
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    // The id stays the same, so the second add reports success but the first row stands: it is
    // neither updated nor doubled.
    r.liveTitle = "Changed";
    EXPECT_TRUE(LiveOrderModel::addLiveOrder(r));
    Inspector file(storePath());
    EXPECT_EQ(file.rows("SELECT liveTitle FROM torder"), (std::vector<std::vector<std::string>>{{"News"}}));
}

TEST_F(OrderTest, TheStatusAgainstTheServerClock)
{
    LiveOrderModel r = Reminder("c", "2026-12-13 20:00:00", "2026-12-13 20:30:00");
    // Stored once; from here only the clock changes, so the status cannot be something saved with
    // the row.
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(r));
    // 0 is before the start, 1 on air, 2 ended. Both ends count as on air: 20:00:00 and 20:30:00
    // give 1, while 19:59:59 gives 0 and 20:30:01 gives 2.
    struct Case {
        std::string now;
        int status;
    } cases[] = {
        {"2026-12-12 20:15:00", 0}, {"2026-12-13 19:59:59", 0}, {"2026-12-13 20:00:00", 1},
        {"2026-12-13 20:15:00", 1}, {"2026-12-13 20:30:00", 1}, {"2026-12-13 20:30:01", 2},
        {"2027-01-01 00:00:00", 2},
    };
    for (const Case& c : cases) {
        setServerClock(c.now);
        EXPECT_EQ(LiveOrderModel::readLivingOrderById(r.orderId).status, c.status) << c.now;
        // The same answer is expected from the bare dates as from the stored row.
        EXPECT_EQ(LiveOrderModel::orderStatus(r.showTime, r.endTime), c.status) << c.now;
    }
}

TEST_F(OrderTest, TheServerClocksTickMovesTheStatus)
{
    setServerClock("2026-12-13 19:59:58");
    LiveOrderModel r = Reminder("c", "2026-12-13 20:00:00", "2026-12-13 20:30:00");
    EXPECT_EQ(LiveOrderModel::orderStatus(r.showTime, r.endTime), 0);
    // The clock is not set again: two seconds of loop time must carry it from 19:59:58 to
    // 20:00:00, the first moment that counts as on air.
    m_loop.runFor(2.0);
    EXPECT_EQ(UITimer::nowDateStr(), "2026-12-13 20:00:00");
    EXPECT_EQ(LiveOrderModel::orderStatus(r.showTime, r.endTime), 1);
}

// Without a server clock the device's wall clock stands in, read as the
// server's clock is (its local fields as a UTC date).
TEST_F(OrderTest, WithoutAServerClockTheDevicesWallClockDecides)
{
    // Fatal, because a server clock would take precedence and the cases below would test nothing
    // of the device's clock.
    ASSERT_FALSE(UITimer::nowDate());
    // The device clock starts at 2023-11-14 22:13:20 UTC, 06:13:20 at UTC+8.
    struct Case {
        // Chosen around 06:13:20: a start one second later is still to come, a start or end
        // exactly then is on air, and an end one second earlier is over.
        std::string start, end;
        int status;
    } cases[] = {
        {"2023-11-15 06:13:21", "2023-11-15 07:00:00", 0},
        {"2023-11-15 06:13:20", "2023-11-15 07:00:00", 1},
        {"2023-11-15 06:00:00", "2023-11-15 06:13:20", 1},
        {"2023-11-15 06:00:00", "2023-11-15 06:13:19", 2},
        {"2023-11-14 22:00:00", "2023-11-14 23:00:00", 2}, // the UTC reading would say on air
    };
    for (const Case& c : cases) {
        // Nothing is stored here; orderStatus needs only the two dates.
        LiveOrderModel r = Reminder("c", c.start, c.end);
        EXPECT_EQ(LiveOrderModel::orderStatus(r.showTime, r.endTime), c.status) << c.start;
    }
    // "Today" also follows the local day: the device is at 15 November locally but still at 14
    // November in UTC, where this start would be shown as a date.
    EXPECT_EQ(LiveOrderModel::convertShowTimeText(LiveOrderModel::string2Date("2023-11-15 08:05:00")), "今天 08:05");
}

TEST_F(OrderTest, UnreadableTimesReadAsEnded)
{
    // At noon every readable time below is still ahead, so an ended status can only come from the
    // unreadable or absent one.
    setServerClock("2026-12-13 12:00:00");
    // Written by SQL to get rows with a missing end and with columns left NULL. The three cover a
    // start that is no date, an absent end, and a start with month, day and hour out of range.
    Inspector file(storePath());
    ASSERT_TRUE(file.exec("INSERT INTO torder(orderId, showTime, endTime) VALUES"
                          "('bad1', 'tonight', '2026-12-13 20:30:00'),"
                          "('bad2', '2026-12-13 20:00:00', NULL),"
                          "('bad3', '2026-13-40 25:00:00', '2026-12-13 20:30:00')"));
    for (const char* id : {"bad1", "bad2", "bad3"}) {
        LiveOrderModel read = LiveOrderModel::readLivingOrderById(id);
        EXPECT_EQ(read.orderId, id);
        EXPECT_EQ(read.status, LiveOrderModel::kStatusEnded) << id;
    }
    // Without a start there is nothing to show, so the text is empty and not a placeholder.
    EXPECT_EQ(LiveOrderModel::readLivingOrderById("bad1").convertShowTime, "");
    // Unreadable rows stay in the list; they are not filtered out.
    EXPECT_EQ(LiveOrderModel::getLivingOrders().size(), 3u);
    EXPECT_EQ(LiveOrderModel::orderStatus(std::nullopt, std::nullopt), 2);
}

TEST_F(OrderTest, TheStartAsText)
{
    setServerClock("2026-03-05 12:00:00");
    // "Today" needs the same year, month and day: midnight of the next day already shows a date,
    // and so does the same day a year earlier. The date form leaves out the year, and single
    // digits are padded, so 9:7 becomes 09:07.
    struct Case {
        std::string start;
        std::string zh, en;
    } cases[] = {
        {"2026-03-05 08:05:00", "今天 08:05", "Today 08:05"},
        {"2026-03-05 23:59:59", "今天 23:59", "Today 23:59"},
        {"2026-03-03 20:00:00", "03月03日 20:00", "03/03 20:00"},
        {"2026-03-06 00:00:00", "03月06日 00:00", "03/06 00:00"},
        {"2025-03-05 08:05:00", "03月05日 08:05", "03/05 08:05"}, // a year ago
        {"2026-12-31 9:7:00", "12月31日 09:07", "12/31 09:07"},
    };
    for (const Case& c : cases) {
        auto date = LiveOrderModel::string2Date(c.start);
        ASSERT_TRUE(date) << c.start;
        // Language 0 is Chinese and 1 English. The same date is converted under both, so the text
        // has to follow the language at the time of the call.
        StringManager::sharedLanguageManager().setCurrentLanguage(0);
        EXPECT_EQ(LiveOrderModel::convertShowTimeText(date), c.zh);
        StringManager::sharedLanguageManager().setCurrentLanguage(1);
        EXPECT_EQ(LiveOrderModel::convertShowTimeText(date), c.en);
    }
    EXPECT_EQ(LiveOrderModel::convertShowTimeText(std::nullopt), "");
}

TEST_F(OrderTest, DatesAndTheirOrder)
{
    // Single-digit months, days and hours are accepted, but all six fields are needed, with a
    // space between day and time and nothing after the seconds.
    struct Case {
        std::string text;
        bool reads;
    } cases[] = {
        {"2026-12-13 20:00:00", true}, {"2026-1-5 8:00:00", true},  {"2026-12-13", false},
        {"2026-12-13 20:00", false},   {"2026-12-13T20:00:00", false}, {"", false},
        {"2026-12-13 20:00:00 extra", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveOrderModel::string2Date(c.text).has_value(), c.reads) << c.text;

    fnd::Date a{100}, b{200};
    // Negative when the first date is the earlier one, as a sort comparison expects.
    EXPECT_EQ(LiveOrderModel::compareDate(a, b), -1);
    EXPECT_EQ(LiveOrderModel::compareDate(b, a), 1);
    EXPECT_EQ(LiveOrderModel::compareDate(a, a), 0);
}

TEST_F(OrderTest, TheListIsInStartOrderWhateverTheOrderOfAdding)
{
    // Added out of order, with one start on the next day whose hour is the smallest, so sorting by
    // time of day alone would fail.
    const char* starts[] = {"2026-12-14 08:00:00", "2026-12-13 20:00:00", "2026-12-13 21:00:00",
                            "2026-12-13 09:00:00"};
    // The channel is the same for all four, but the id includes the start, so none is taken for a
    // reminder already stored.
    for (const char* s : starts)
        ASSERT_TRUE(LiveOrderModel::addLiveOrder(Reminder("c", s, "2026-12-15 00:00:00")));
    std::vector<std::string> got;
    for (const auto& m : LiveOrderModel::getLivingOrders())
        got.push_back(m.showTimeString);
    EXPECT_EQ(got, (std::vector<std::string>{"2026-12-13 09:00:00", "2026-12-13 20:00:00", "2026-12-13 21:00:00",
                                             "2026-12-14 08:00:00"}));
}

TEST_F(OrderTest, AMissingIdReadsAsANewRecord)
{
    LiveOrderModel m = LiveOrderModel::readLivingOrderById("none");
    // The empty id is what tells a missing row: status 0 is also the value for "not started", and
    // showTime is set even though nothing was found.
    EXPECT_EQ(m.orderId, "");
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.convertShowTime, "");
    ASSERT_TRUE(m.showTime);
    // A new record takes its start from the device's clock, which this test has not moved.
    EXPECT_EQ(m.showTime->seconds, kStoreWallStart);
}

TEST_F(OrderTest, DeletingAndClearing)
{
    LiveOrderModel a = Reminder("a", "2026-12-13 20:00:00", "2026-12-13 20:30:00");
    LiveOrderModel b = Reminder("b", "2026-12-13 21:00:00", "2026-12-13 21:30:00");
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(a));
    ASSERT_TRUE(LiveOrderModel::addLiveOrder(b));
    EXPECT_TRUE(LiveOrderModel::deleteLiveOrder(a));
    // Only the row with a's id is gone.
    EXPECT_EQ(Ids(LiveOrderModel::getLivingOrders()), (std::vector<std::string>{b.orderId}));
    EXPECT_TRUE(LiveOrderModel::clearLiveOrder());
    EXPECT_TRUE(LiveOrderModel::getLivingOrders().empty());
}

TEST_F(OrderTest, ARecordWithoutIdOrAFailedWriteIsRefused)
{
    LiveOrderModel noId = Reminder("c", "2026-12-13 20:00:00", "2026-12-13 20:30:00");
    // The id is what finds a reminder again for reading and deleting, so a record without one is
    // refused before any row is written.
    noId.orderId = "";
    EXPECT_FALSE(LiveOrderModel::addLiveOrder(noId));
    Inspector file(storePath());
    EXPECT_EQ(file.value("SELECT count(*) FROM torder"), "0");
    // With the table gone, the statements that follow fail, which stands for any failing write.
    ASSERT_TRUE(file.exec("DROP TABLE torder"));
    LiveOrderModel r = Reminder("c", "2026-12-13 20:00:00", "2026-12-13 20:30:00");
    EXPECT_FALSE(LiveOrderModel::addLiveOrder(r));
    EXPECT_FALSE(LiveOrderModel::deleteLiveOrder(r));
    EXPECT_FALSE(LiveOrderModel::clearLiveOrder());
    // A failed read gives an empty list, so a caller cannot tell it from having no reminders.
    EXPECT_TRUE(LiveOrderModel::getLivingOrders().empty());
}
