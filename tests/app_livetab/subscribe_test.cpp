// The reminders screen opened from the centre menu, on the real reminder
// store (a fresh database) and the notification schedule, with the server
// clock at 19:10 on 2026-12-13: sections and their frames, rows, edit mode,
// deleting one or all, reminders arriving and leaving while it is open, a
// tap that plays, back, and pictures.
#include <algorithm>

#include "LiveTabTest.h"
#include "LiveOrderModel.h"
#include "ZhiboSubscribeCell.h"
#include "ZhiboSubscribeViewController.h"
#include "foundation/NotificationCenter.h"
#include "ui/Label.h"

namespace {

// A reminder of today on the service's clock, "HH:mm" to "HH:mm".
LiveOrderModel reminder(const std::string& channel, const std::string& from, const std::string& to,
                        const std::string& title)
{
    // The id is built as channel, date and start time joined by underscores, so cctv1 at 19:00
    // becomes "cctv1_2026-12-13_19:00:00". Two reminders with the same channel and start share an
    // id, which is why tests vary one or the other.
    LiveOrderModel m;
    m.showTimeString = "2026-12-13 " + from + ":00";
    m.endTimeString = "2026-12-13 " + to + ":00";
    m.orderId = channel + "_2026-12-13_" + from + ":00";
    m.channelId = channel;
    m.channelName = "频道 " + channel;
    m.liveTitle = title;
    m.p2pUrl = channel + "-p2p";
    m.url = "http://127.0.0.1:9/live/" + channel;
    m.shareUrl = "http://127.0.0.1:9/share/" + channel;
    // The two date fields are parsed from the strings set above, so those assignments have to come
    // first. Sections follow the clock, so text and parsed time must agree.
    m.showTime = LiveOrderModel::string2Date(m.showTimeString);
    m.endTime = LiveOrderModel::string2Date(m.endTimeString);
    return m;
}

// At the fixture's 19:10 this slot, 19:00 to 19:30, has run for 10 minutes and has 20 left, which
// puts the reminder in the living section.
LiveOrderModel onAir(const std::string& channel)
{
    return reminder(channel, "19:00", "19:30", "直播 " + channel);
}
// The end is fixed at 23:00, so a start passed here must lie after 19:10 to count as upcoming and
// before 23:00 to make a valid slot. The tests use 19:30 to 22:00.
LiveOrderModel upcoming(const std::string& channel, const std::string& from = "20:00")
{
    return reminder(channel, from, "23:00", "稍后 " + channel);
}
// The slot ended at 18:00, 70 minutes before the fixture's clock.
LiveOrderModel past(const std::string& channel)
{
    return reminder(channel, "17:00", "18:00", "已播 " + channel);
}

// Keeps the order of the list, so comparing the result checks positions as well as membership.
std::vector<std::string> orderIds(const std::vector<LiveOrderModel>& list)
{
    std::vector<std::string> out;
    for (const auto& o : list)
        out.push_back(o.orderId);
    return out;
}

// Reads the order id that each pending notification carries in its userInfo. The ids are sorted so
// that the result does not depend on the order in which the notifications were scheduled.
std::vector<std::string> scheduledIds()
{
    std::vector<std::string> ids;
    for (const auto& n : svc::LocalNotifications::shared().scheduled())
        ids.push_back(n.userInfo["orderId"].asText());
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// Each test starts with an empty store and an empty notification schedule. Both are shared
// singletons that outlive a test, so they are reset on the way in and again on the way out.
class SubscribeTest : public LiveTabTest {
protected:
    void SetUp() override
    {
        LiveTabTest::SetUp();
        svc::LocalNotifications::shared().reset();
        DataBase::reset();
        ASSERT_NE(DataBase::sharedInstance().databaseQueue(), nullptr);
        ASSERT_TRUE(loadConfig());
        // The slots of the helper functions only mean living, upcoming and past at this exact
        // time. If the clock were elsewhere, every section check would fail for a confusing
        // reason, so set-up stops here instead.
        ASSERT_EQ(UITimer::nowDateStr(), "2026-12-13 19:10:00");
        buildTabFrame();
        settle();
    }
    void TearDown() override
    {
        LiveTabTest::TearDown();
        svc::LocalNotifications::shared().reset();
        DataBase::reset();
    }

    // An ASSERT leaves only the function it stands in. A failed insert ends this loop and marks
    // the test as failed, but the calling test carries on; the order id in the message tells which
    // reminder was refused.
    static void store(const std::vector<LiveOrderModel>& list)
    {
        for (const LiveOrderModel& o : list)
            ASSERT_TRUE(LiveOrderModel::addLiveOrder(o)) << o.orderId;
    }

    // The centre menu's reminders row, as a person opens it.
    ZhiboSubscribeViewController* open()
    {
        ui::NavigationController& nav = *tabNav(3);
        // A screen left from an earlier call in the same test would still be on top of the menu.
        // It is popped without animation and the clock runs on before the menu is used, so a test
        // can call this repeatedly and get a new screen each time.
        if (nav.viewControllers().size() > 1) {
            nav.popToRootViewController(false);
            run(0.4);
        }
        tapOn(*m_frame->buttons()[3]);
        auto* menu = dynamic_cast<CenterViewController*>(nav.viewControllers().front().get());
        // The last subview of the row is the one that receives the tap.
        ui::View& row = *menu->rowView(CenterViewController::LiveSubscribe)->subviews().back();
        tapOn(row);
        // The result is a raw pointer and the navigation stack owns the screen. It must not be
        // used after the screen is popped unless the caller holds a shared pointer to it, as the
        // test of the back button does.
        auto* screen = dynamic_cast<ZhiboSubscribeViewController*>(nav.topViewController());
        EXPECT_NE(screen, nullptr);
        return screen;
    }
    // Returns once the background read has been delivered and the push has had time to finish.
    // Tests that look at the state before the read use open() instead.
    ZhiboSubscribeViewController* openAndRead()
    {
        ZhiboSubscribeViewController* screen = open();
        settle();
        run(0.4);
        return screen;
    }

    // Gives null when the row has no cell or the cell is of another type. Fetch the cell again
    // after each change to the lists, because a deletion moves the rows and renumbers their delete
    // buttons.
    std::shared_ptr<ZhiboSubscribeCell> cell(ZhiboSubscribeViewController& s, ZhiboSubscribeViewController::Section sec,
                                            int row)
    {
        return std::dynamic_pointer_cast<ZhiboSubscribeCell>(s.table(sec)->cellForRow(ui::IndexPath(0, row)));
    }

    // The payload is normally the bare order id as text. It does not say whether the reminder was
    // added or removed; the screen finds that out from the store.
    static void postOrderChanged(const fnd::Json& userInfo)
    {
        fnd::NotificationCenter::defaultCenter().post(kOrderChanged, nullptr, userInfo);
    }
};

using Sec = ZhiboSubscribeViewController::Section;

TEST_F(SubscribeTest, TheFirstReadRunsBehindTheBusyIndicator)
{
    store({onAir("cctv1"), upcoming("cctv2"), past("cctv3")});
    // open() rather than openAndRead(), because the checks before settle() need the moment when
    // the screen is pushed but its read has not come back.
    ZhiboSubscribeViewController* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->view()->isUserInteractionEnabled());
    EXPECT_TRUE(LoadingView::isShowing());
    EXPECT_TRUE(screen->livingDataArray.empty()) << "read on the background queue";
    settle();
    EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
    EXPECT_FALSE(LoadingView::isShowing());
    // One reminder was stored for each section, so each list must hold exactly its own; a wrong
    // comparison with the clock would move an id to another list.
    EXPECT_EQ(orderIds(screen->livingDataArray), std::vector<std::string>{"cctv1_2026-12-13_19:00:00"});
    EXPECT_EQ(orderIds(screen->subscribeDataArray), std::vector<std::string>{"cctv2_2026-12-13_20:00:00"});
    EXPECT_EQ(orderIds(screen->pastDataArray), std::vector<std::string>{"cctv3_2026-12-13_17:00:00"});
}

TEST_F(SubscribeTest, SectionsAreLaidOutByTheirCounts)
{
    // A panel of two or more rows is 52 plus 62 a row high, so two rows give 176 and three give
    // 238; a single row gives 105. A gap of 13 follows each panel: with 1/2/1 the second starts at
    // 105 + 13 = 118 and the third at 118 + 176 + 13 = 307. The content height adds 120 to the
    // panel heights and leaves the gaps out: 105 + 176 + 105 + 120 = 506.
    struct Case {
        int living, coming, gone;
        ui::Rect panels[3], tables[3], heads[3];
        double content;
    } cases[] = {
        {1, 2, 1,
         {{0, 0, 320, 105}, {0, 118, 320, 176}, {0, 307, 320, 105}},
         {{10, 52, 310, 53}, {10, 38, 310, 124}, {10, 52, 310, 53}},
         {{5, 14, 67, 52}, {5, 123, 67, 52}, {5, 317, 67, 25}},
         386 + 120},
        {0, 2, 0,
         {{0, 0, 0, 0}, {0, 13, 320, 176}, {0, 202, 0, 0}},
         {{}, {10, 38, 310, 124}, {}},
         {{}, {5, 18, 67, 52}, {}},
         176 + 120},
        {2, 0, 3,
         {{0, 0, 320, 176}, {0, 0, 0, 176}, {0, 189, 320, 238}},
         {{10, 52, 310, 124}, {}, {10, 52, 310, 186}},
         {{5, 14, 67, 52}, {}, {5, 199, 67, 25}},
         176 + 176 + 238 + 120},
    };
    const char* channels = "abcdefgh";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.living) + "/" + std::to_string(c.coming) + "/" + std::to_string(c.gone));
        // The store outlives the screen, so the reminders of the previous case would otherwise be
        // counted in this one.
        ASSERT_TRUE(LiveOrderModel::clearLiveOrder());
        std::vector<LiveOrderModel> list;
        // One counter runs through all three loops, so each reminder gets its own channel letter
        // and no two ids collide. The largest case uses five of the eight letters.
        int k = 0;
        for (int i = 0; i < c.living; i++)
            list.push_back(onAir(std::string(1, channels[k++])));
        for (int i = 0; i < c.coming; i++)
            list.push_back(upcoming(std::string(1, channels[k++])));
        for (int i = 0; i < c.gone; i++)
            list.push_back(past(std::string(1, channels[k++])));
        store(list);
        ZhiboSubscribeViewController* s = openAndRead();
        const int counts[3] = {c.living, c.coming, c.gone};
        for (int i = 0; i < 3; i++) {
            // The cast relies on the enum running living, subscribe, past from zero, the same
            // order as the arrays in Case and counts.
            auto sec = (Sec)i;
            SCOPED_TRACE(i);
            EXPECT_EQ(s->panel(sec)->frame(), c.panels[i]);
            EXPECT_EQ(s->panel(sec)->isHidden(), counts[i] == 0);
            EXPECT_EQ(s->head(sec)->isHidden(), counts[i] == 0);
            // An empty section is checked only for its panel frame and for being hidden. That is
            // why the table and head of such a section are left as {} in the cases.
            if (counts[i] == 0)
                continue;
            EXPECT_EQ(s->table(sec)->frame(), c.tables[i]);
            EXPECT_EQ(s->head(sec)->frame(), c.heads[i]);
            EXPECT_EQ(s->table(sec)->numberOfRows(0), counts[i]);
            // A row keeps its full height of 62 even in a section of one row, whose table is only
            // 53 high.
            EXPECT_EQ(s->table(sec)->rectForRow(ui::IndexPath(0, 0)), ui::Rect(0, 0, 310, 62));
        }
        EXPECT_EQ(s->containerView()->contentSize(), ui::Size(320, c.content));
        EXPECT_FALSE(s->containerView()->isHidden());
        EXPECT_TRUE(s->emptyView()->isHidden());
    }

    // Nothing stored: the empty view instead of the sections.
    ASSERT_TRUE(LiveOrderModel::clearLiveOrder());
    ZhiboSubscribeViewController* s = openAndRead();
    EXPECT_TRUE(s->containerView()->isHidden());
    EXPECT_FALSE(s->emptyView()->isHidden());
    EXPECT_EQ(s->emptyLabel()->text(), "暂无预约");
    // With nothing to delete, none of the three edit controls is offered.
    EXPECT_TRUE(s->editBtn()->isHidden());
    EXPECT_TRUE(s->editCancelBtn()->isHidden());
    EXPECT_TRUE(s->editClearBtn()->isHidden());
    picture("reminders_empty.png");
}

TEST_F(SubscribeTest, TopBarAndBodyByDevice)
{
    // On 7.0 the root view is 48 shorter than the screen: 568 gives 520 and 480 gives 432. The
    // extra scroll room grows by what the screen loses, 568 - 480 = 88, so 120 becomes 208. On 6.1
    // the buttons sit 20 higher.
    struct Case {
        const char* version;
        double height;
        double y0, rootHeight, extra;
    } cases[] = {{"7.0", 568, 30, 520, 120}, {"7.0", 480, 30, 432, 208}, {"6.1", 480, 10, 422, 208}};
    store({onAir("a"), upcoming("b"), upcoming("c"), past("d")});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string((int)c.height));
        // The device is set before the frame is rebuilt, so that the frame and the screen opened
        // from it are created under the new size and version. The reminders stored above stay in
        // place for all three cases.
        configureDevice(c.version, c.height);
        buildTabFrame();
        ZhiboSubscribeViewController* s = openAndRead();
        ui::Rect top = s->baseTopView()->frame();
        // The expected top is taken from the bar itself, so the check is that the body starts
        // exactly where the bar ends, whatever the bar's height is.
        EXPECT_EQ(s->rootView()->frame(), ui::Rect(0, top.maxY(), 320, c.rootHeight));
        EXPECT_EQ(s->editBtn()->frame(), ui::Rect(266, c.y0, 45, 20));
        EXPECT_EQ(s->editCancelBtn()->frame(), ui::Rect(265, c.y0, 45, 20));
        EXPECT_EQ(s->editClearBtn()->frame(), ui::Rect(228, c.y0, 23, 20));
        for (ui::Button* b : {s->editBtn(), s->editCancelBtn(), s->editClearBtn()})
            EXPECT_EQ(b->superview(), s->baseTopView());
        EXPECT_FALSE(s->editBtn()->backgroundImage(ui::StateNormal).isNull());
        EXPECT_FALSE(s->editClearBtn()->image(ui::StateSelected).isNull());
        EXPECT_EQ(s->editBtn()->title(ui::StateNormal), "编辑");
        EXPECT_EQ(s->editCancelBtn()->title(ui::StateNormal), "取消");
        EXPECT_FALSE(s->editBtn()->isHidden());
        EXPECT_TRUE(s->editCancelBtn()->isHidden());
        EXPECT_TRUE(s->editClearBtn()->isHidden());
        EXPECT_TRUE(s->baseRightButton()->isHidden());
        EXPECT_TRUE(s->baseLeftButton()->isUserInteractionEnabled());
        EXPECT_EQ(s->baseLeftButton()->title(ui::StateNormal), "返回");
        EXPECT_EQ(s->baseTitleLabel()->text(), "直播预约");
        EXPECT_EQ(s->containerView()->contentSize(), ui::Size(320, 105 + 176 + 105 + c.extra));
    }
}

TEST_F(SubscribeTest, RowsByTheirSection)
{
    // Two reminders are on air so that the separator can be seen both ways: drawn under the first
    // row and left out under the last one of a section.
    store({onAir("cctv1"), onAir("cctv5"), upcoming("hunan"), past("btv")});
    ZhiboSubscribeViewController* s = openAndRead();
    EXPECT_EQ(s->titleLabel(Sec::Living)->text(), "直播中");
    EXPECT_EQ(s->titleLabel(Sec::Subscribe)->text(), "已预约");
    EXPECT_EQ(s->titleLabel(Sec::Past)->text(), "已过期");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(s->hintLabel((Sec)i)->textColor(), ui::Color::rgb255(0x86, 0x86, 0x86));
    // Only on-air rows show the play mark. The time reads "今天" because the reminders are dated on
    // the same day as the server clock.
    struct Case {
        Sec section;
        int row;
        const char* channel;
        const char* time;
        bool play, line;
    } cases[] = {
        {Sec::Living, 0, "cctv1", "今天 19:00", true, true},
        {Sec::Living, 1, "cctv5", "今天 19:00", true, false},
        {Sec::Subscribe, 0, "hunan", "今天 20:00", false, false},
        {Sec::Past, 0, "btv", "今天 17:00", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        auto cl = cell(*s, c.section, c.row);
        ASSERT_NE(cl, nullptr);
        EXPECT_EQ(cl->reuseIdentifier(), "ZhiboSubscribeCell");
        EXPECT_EQ(cl->tvStationNameLabel->text(), std::string("频道 ") + c.channel);
        EXPECT_EQ(cl->timeLabel->text(), c.time);
        EXPECT_EQ(cl->contentNameLabel->textColor(), ui::Color::rgb255(0x95, 0x95, 0x95));
        EXPECT_EQ(cl->playBtn->isHidden(), !c.play);
        EXPECT_EQ(cl->playBtnImg->isHidden(), !c.play);
        if (c.play)
            EXPECT_FALSE(cl->playBtnImg->image().isNull());
        EXPECT_EQ(cl->lineImg->isHidden(), !c.line);
        EXPECT_TRUE(cl->deleteBtn->isHidden());
    }
    picture("reminders.png");
}

TEST_F(SubscribeTest, EditModeDeletesByTheRowIndexAcrossTheLists)
{
    store({onAir("a"), onAir("b"), onAir("c"), upcoming("d", "20:00"), upcoming("e", "21:00"), past("f")});
    ZhiboSubscribeViewController* s = openAndRead();
    ASSERT_TRUE(tapOn(*s->editBtn()));
    EXPECT_EQ(s->isEditing, 1);
    EXPECT_TRUE(s->editBtn()->isHidden());
    EXPECT_FALSE(s->editCancelBtn()->isHidden());
    EXPECT_FALSE(s->editClearBtn()->isHidden());
    // Tags number the rows across all lists with the upcoming ones first, although the screen
    // shows the living section on top. With two upcoming and three living, living row 1 has tag 2
    // + 1 = 3 and past row 0 has tag 2 + 3 = 5.
    struct Where {
        Sec section;
        int row, tag;
    } tags[] = {{Sec::Subscribe, 0, 0}, {Sec::Subscribe, 1, 1}, {Sec::Living, 0, 2}, {Sec::Living, 1, 3},
                {Sec::Living, 2, 4},    {Sec::Past, 0, 5}};
    for (const Where& w : tags) {
        auto cl = cell(*s, w.section, w.row);
        EXPECT_FALSE(cl->deleteBtn->isHidden());
        EXPECT_EQ(cl->deleteBtn->tag(), w.tag);
    }
    picture("reminders_edit.png");

    // The second of three on-air rows, with two upcoming before them: tag 3.
    std::vector<std::string> scheduled = scheduledIds();
    ASSERT_TRUE(tapOn(*cell(*s, Sec::Living, 1)->deleteBtn));
    EXPECT_EQ(orderIds(s->livingDataArray),
              (std::vector<std::string>{"a_2026-12-13_19:00:00", "c_2026-12-13_19:00:00"}));
    // Reading an id that is not in the store yields a model with an empty order id, so this shows
    // that the row left the database and not just the list.
    EXPECT_EQ(LiveOrderModel::readLivingOrderById("b_2026-12-13_19:00:00").orderId, "");
    EXPECT_EQ(s->isEditing, 1) << "edit mode stays";
    // The remaining rows are renumbered after the deletion: "c" has moved up to tag 3, and the
    // past row is now 2 + 2 = 4. With stale tags the next tap would hit the wrong reminder.
    EXPECT_EQ(cell(*s, Sec::Living, 1)->deleteBtn->tag(), 3);
    EXPECT_EQ(cell(*s, Sec::Past, 0)->deleteBtn->tag(), 4);

    // An upcoming one: its notification goes with it.
    ASSERT_NE(std::find(scheduled.begin(), scheduled.end(), "d_2026-12-13_20:00:00"), scheduled.end());
    // The schedule was copied before any deletion and is known to contain "d", so its absence
    // below is caused by this tap. "e" must stay, which shows that only the one notification was
    // cancelled.
    ASSERT_TRUE(tapOn(*cell(*s, Sec::Subscribe, 0)->deleteBtn));
    std::vector<std::string> now = scheduledIds();
    EXPECT_EQ(std::find(now.begin(), now.end(), "d_2026-12-13_20:00:00"), now.end());
    EXPECT_NE(std::find(now.begin(), now.end(), "e_2026-12-13_21:00:00"), now.end());

    // A tap on a row in edit mode plays nothing; leaving edit mode.
    ASSERT_TRUE(tapOn(*cell(*s, Sec::Past, 0)));
    EXPECT_EQ(AppDelegate::sharedInstance().playViewController(), nullptr);
    ASSERT_TRUE(tapOn(*s->editCancelBtn()));
    EXPECT_EQ(s->isEditing, 0);
    EXPECT_FALSE(s->editBtn()->isHidden());
    EXPECT_TRUE(s->editCancelBtn()->isHidden());
    EXPECT_TRUE(cell(*s, Sec::Past, 0)->deleteBtn->isHidden());
}

TEST_F(SubscribeTest, DeletingTheLastEndsEditModeAndALaterReminderCanBeEdited)
{
    store({upcoming("a"), past("b")});
    ZhiboSubscribeViewController* s = openAndRead();
    ASSERT_TRUE(tapOn(*s->editBtn()));
    // After this tap one reminder is left and edit mode goes on, so the next delete button can
    // still be tapped. Only the second deletion empties the lists and ends the mode.
    ASSERT_TRUE(tapOn(*cell(*s, Sec::Past, 0)->deleteBtn));
    ASSERT_TRUE(tapOn(*cell(*s, Sec::Subscribe, 0)->deleteBtn));
    EXPECT_TRUE(s->allEmpty());
    EXPECT_EQ(s->isEditing, 0);
    EXPECT_TRUE(s->editBtn()->isHidden());
    EXPECT_TRUE(s->editCancelBtn()->isHidden());
    EXPECT_TRUE(s->editClearBtn()->isHidden());
    EXPECT_FALSE(s->emptyView()->isHidden());

    // The player stores a reminder while the screen is open.
    LiveOrderModel later = upcoming("c", "21:30");
    // The reminder must be in the store before the notification goes out, because the notification
    // carries just the id and the screen looks the rest up.
    store({later});
    postOrderChanged(later.orderId);
    // There is no settle() in between: the list is already up to date when the post returns.
    EXPECT_EQ(orderIds(s->subscribeDataArray), std::vector<std::string>{later.orderId});
    EXPECT_EQ(s->isEditing, 0);
    EXPECT_FALSE(s->editBtn()->isHidden());
    EXPECT_TRUE(cell(*s, Sec::Subscribe, 0)->deleteBtn->isHidden());
    ASSERT_TRUE(tapOn(*s->editBtn()));
    EXPECT_FALSE(cell(*s, Sec::Subscribe, 0)->deleteBtn->isHidden());
}

TEST_F(SubscribeTest, RemindersArrivingAndLeavingWhileOpen)
{
    store({upcoming("a", "20:00"), upcoming("b", "22:00")});
    ZhiboSubscribeViewController* s = openAndRead();
    // It starts at 19:30, before both listed reminders but after 19:10, so it is upcoming and
    // would come first if the list were sorted by start time.
    LiveOrderModel earlier = upcoming("c", "19:30");
    store({earlier});
    // The cases run in order on one screen and build on each other. The first adds the third id,
    // and the other three must leave the list as it is.
    struct Case {
        const char* what;
        fnd::Json userInfo;
        std::vector<std::string> upcoming;
    } cases[] = {
        {"a new one goes to the end, start time or not", earlier.orderId,
         {"a_2026-12-13_20:00:00", "b_2026-12-13_22:00:00", earlier.orderId}},
        {"the same one again: listed once", earlier.orderId,
         {"a_2026-12-13_20:00:00", "b_2026-12-13_22:00:00", earlier.orderId}},
        {"not a text: a reload only", fnd::Json(42), {"a_2026-12-13_20:00:00", "b_2026-12-13_22:00:00", earlier.orderId}},
        {"an id neither stored nor listed", "zz_2026-12-13_20:00:00",
         {"a_2026-12-13_20:00:00", "b_2026-12-13_22:00:00", earlier.orderId}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        postOrderChanged(c.userInfo);
        EXPECT_EQ(orderIds(s->subscribeDataArray), c.upcoming);
        EXPECT_EQ(s->table(Sec::Subscribe)->numberOfRows(0), (int)c.upcoming.size());
        // This formula holds from two rows up, which these cases satisfy: three rows give 62 * 3 +
        // 52 = 238.
        EXPECT_EQ(s->panel(Sec::Subscribe)->frame().height(), 62.0 * c.upcoming.size() + 52);
    }
    // Deleted by the player: the first listed with the id goes.
    ASSERT_TRUE(LiveOrderModel::deleteLiveOrder(LiveOrderModel::readLivingOrderById("a_2026-12-13_20:00:00")));
    // The same notification that announced an addition now causes a removal, because the id is
    // still listed but no longer stored.
    postOrderChanged("a_2026-12-13_20:00:00");
    EXPECT_EQ(orderIds(s->subscribeDataArray), (std::vector<std::string>{"b_2026-12-13_22:00:00", earlier.orderId}));
}

TEST_F(SubscribeTest, ClearingAllAsksFirst)
{
    store({onAir("a"), upcoming("b"), upcoming("c", "21:00"), past("d")});
    ZhiboSubscribeViewController* s = openAndRead();
    // Makes sure something is scheduled, so that the empty schedule after clearing proves a
    // cancellation.
    ASSERT_FALSE(scheduledIds().empty());
    ASSERT_TRUE(tapOn(*s->editBtn()));
    ASSERT_TRUE(tapOn(*s->editClearBtn()));
    std::shared_ptr<ui::AlertView> alert = ui::AlertView::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, "确定要清空全部吗？");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");
    // Button 0 refuses. All four reminders, 1 + 2 + 1, must remain in the lists and in the store,
    // and edit mode must still be on for the clear button to be tapped again.
    alert->press(0);
    EXPECT_EQ(s->livingDataArray.size() + s->subscribeDataArray.size() + s->pastDataArray.size(), 4u);
    // Despite its name this returns the reminders of every section, the past one included.
    EXPECT_EQ(LiveOrderModel::getLivingOrders().size(), 4u);

    ASSERT_TRUE(tapOn(*s->editClearBtn()));
    ui::AlertView::topAlert()->press(1);
    EXPECT_TRUE(LiveOrderModel::getLivingOrders().empty());
    EXPECT_TRUE(scheduledIds().empty());
    EXPECT_TRUE(s->allEmpty());
    EXPECT_EQ(s->isEditing, 0);
    EXPECT_FALSE(s->emptyView()->isHidden());
    EXPECT_TRUE(s->editBtn()->isHidden());

    // "Edit" with nothing listed.
    ui::AlertView::clearRecords();
    // The handler is called directly because the edit button is hidden by now and a tap could not
    // reach it.
    s->editBtnClicked(s->editBtn());
    std::shared_ptr<ui::AlertView> empty = ui::AlertView::topAlert();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->tag, 0);
    EXPECT_EQ(empty->message, "没有可以删除的内容");
    EXPECT_EQ(empty->buttonTitleAtIndex(0), "确定");
    EXPECT_EQ(s->isEditing, 0);
}

TEST_F(SubscribeTest, ATapPlaysTheChannelLiveAndBackLeaves)
{
    // The player's pindaoUrl is expected to hold this stored address, so it is set before anything
    // is played.
    fnd::UserDefaults::standard().setText("zaduUrl", m_sim.Url(kZaduPath));
    store({onAir("cctv1"), upcoming("hunan"), past("btv")});
    ZhiboSubscribeViewController* s = openAndRead();
    ASSERT_TRUE(tapOn(*cell(*s, Sec::Past, 0)));
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    const PlayerModel& m = *player->_model;
    EXPECT_EQ(m.playType, 1) << "a past reminder plays its channel live";
    EXPECT_EQ(m.channelId, "btv");
    EXPECT_EQ(m.p2pUrl, "btv-p2p");
    EXPECT_EQ(m.zhiboLiveUrl, "http://127.0.0.1:9/live/btv");
    // The title handed to the player is the channel's name, not the reminder's own programme
    // title, which would be "已播 btv".
    EXPECT_EQ(m.zhiboTitle, "频道 btv");
    EXPECT_EQ(m.pindaoUrl, m_sim.Url(kZaduPath));
    EXPECT_EQ(m.zhiboShareUrl, "http://127.0.0.1:9/share/btv");
    EXPECT_EQ(m.zhiboChannel, "Zadu频道");
    // The play entry gives the window its touches back 0.8 s later.
    run(1);
    // While the player shows, a selection does nothing.
    ASSERT_TRUE(s->table(Sec::Living)->tapRow(ui::IndexPath(0, 0)));
    EXPECT_EQ(AppDelegate::sharedInstance().playViewController(), player);
    closePlayer();

    // Back: the tab bar comes back, the screen pops and stops listening.
    ui::NavigationController& nav = *tabNav(3);
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "NO");
    // Keeps the screen alive after the pop. Without it the raw pointer s would dangle in the last
    // check, which needs the object to show that it no longer reacts.
    std::shared_ptr<ui::ViewController> keep = nav.viewControllers().back();
    ASSERT_TRUE(tapOn(*s->baseLeftButton()));
    run(0.5);
    EXPECT_EQ(nav.viewControllers().size(), 1u);
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "YES");
    LiveOrderModel later = upcoming("dragon", "22:00");
    store({later});
    postOrderChanged(later.orderId);
    // Only "hunan" is listed. Had the popped screen still been listening, "dragon" would have made
    // it two.
    EXPECT_EQ(s->subscribeDataArray.size(), 1u);
}

// The play mark of an on-air reminder is part of its row: a finger on the
// mark plays the channel as one anywhere else on the row does.
TEST_F(SubscribeTest, ATapOnTheOnAirPlayMarkPlaysTheChannel)
{
    fnd::UserDefaults::standard().setText("zaduUrl", m_sim.Url(kZaduPath));
    store({onAir("cctv1"), upcoming("hunan")});
    ZhiboSubscribeViewController* s = openAndRead();
    std::shared_ptr<ZhiboSubscribeCell> row = cell(*s, Sec::Living, 0);
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->playBtn->isHidden());
    ASSERT_FALSE(row->playBtnImg->isHidden());
    // The finger goes to the image of the mark and not to the row, so the tap has to get through
    // the mark's own views. The player checked below is the evidence that it did.
    tapOn(*row->playBtnImg);
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr) << "the mark's tap opened no player";
    EXPECT_EQ(player->_model->channelId, "cctv1");
    EXPECT_EQ(player->_model->playType, 1);
    // Lets the delayed return of the window's touches happen before the player is closed.
    run(1);
    closePlayer();
}
