// The favourites opened from the centre menu on the real store: the two
// tabs newest first, the now-playing lookup of each shown live row and
// what its reply does to the row, the change notifications, edit mode,
// the plays with the set guard, and swipes; pictures empty, full and
// editing.
#include <algorithm>

#include "MylistsTest.h"
#include "ShoucangViewController.h"
#include "TMPhotoQuiltViewCell.h"
#include "ZhiboModelCell.h"
#include "ui/GridView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

using Shoucang = ShoucangViewController;

// A favourite without a channel id appears as "?" instead of being skipped, so the length and
// positions still match the list.
std::vector<std::string> favIdsOf(const std::vector<FavModel>& list)
{
    std::vector<std::string> out;
    for (const auto& f : list)
        out.push_back(f.channelId.value_or("?"));
    return out;
}

// Reads the database and not the screen, to show that a deletion was really stored. Kind 1 is a
// live channel and 0 a video set. The ids come in the order of the store, oldest first, the
// reverse of what the screen lists.
std::vector<std::string> storedIds(int kind)
{
    std::vector<std::string> out;
    for (const auto& f : FavModel::getFavs())
        if (f.favType == kind)
            out.push_back(f.channelId.value_or("?"));
    return out;
}

// Long enough to need a taller tile than a short title does: 218 instead of 198.
const char* const kLongTitle = "一部名字很长很长的电视连续剧第二季全集高清版";

} // namespace

class FavouritesScreenTest : public MylistsTest {
protected:
    Shoucang* open() { return openFromMenu<Shoucang>(CenterViewController::MyCollection); }

    static std::shared_ptr<ZhiboModelCell> liveCell(Shoucang& s, int row)
    {
        return std::dynamic_pointer_cast<ZhiboModelCell>(s.zhiboShoucangTableView()->cellForRow(ui::IndexPath(0, row)));
    }
    static std::shared_ptr<TMPhotoQuiltViewCell> tile(Shoucang& s, int index)
    {
        return std::dynamic_pointer_cast<TMPhotoQuiltViewCell>(s.tmQuiltView()->cellAt(index));
    }
    // Sets the simulator's reply to the now-playing request for one channel, matched by the query
    // value c as it is after decoding. The body is plain text, so a test can also send something
    // that is not JSON. Returns false if the simulator refuses the route.
    bool living(const std::string& c, const std::string& body, int status = 200)
    {
        return m_sim.Control("route", fnd::Json::object()
                                          .set("path", kLivingPath)
                                          .set("query", fnd::Json::object().set("c", c))
                                          .set("status", status)
                                          .set("body", body));
    }
    // Builds a reply body. In the tests below s and e give the start and end of the programme, n
    // becomes the title of the row, and an empty c makes the screen ignore the reply.
    static std::string programme(const std::string& c, const std::string& s, const std::string& e,
                                 const std::string& t = "节目", const std::string& n = "台")
    {
        return fnd::Json::object().set("c", c).set("t", t).set("s", s).set("e", e).set("n", n).dump();
    }
};

TEST_F(FavouritesScreenTest, NothingStoredShowsBothEmptyViewsAndEditSaysSo)
{
    Shoucang* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_TRUE(s->view()->isUserInteractionEnabled());
    EXPECT_EQ(s->yemianLevel, 2);
    // 0 stands for the live tab and 1 for the set tab, here and in the tests below.
    EXPECT_EQ(s->nowTabFlag, 0);
    EXPECT_FALSE(s->emptyZhiboView()->isHidden());
    EXPECT_TRUE(s->zhiboShoucangView()->isHidden());
    EXPECT_TRUE(s->editBtn()->isHidden());
    EXPECT_EQ(s->baseTitleLabel()->text(), "我的收藏");
    // Its own words, not the reminders screen's.
    EXPECT_EQ(s->shoucangEmptyLabel()->text(), "暂无收藏");
    EXPECT_EQ(s->channelTabBtn()->titleColor(ui::StateNormal), browse::hexColor("#009ce5"));
    EXPECT_EQ(s->videoSetTabBtn()->titleColor(ui::StateNormal), ui::Color::whiteColor());
    shot("favourites_empty.png");
    // Called directly because the button is hidden while the tab is empty. The handler has to cope
    // with a null sender.
    s->editBtnClicked(nullptr);
    ASSERT_NE(ui::AlertView::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertView::topAlert()->message, "没有可以删除的内容");
    EXPECT_FALSE(s->ISEDING);
    tapOn(*s->videoSetTabBtn());
    EXPECT_EQ(s->nowTabFlag, 1);
    EXPECT_FALSE(s->emptySetView()->isHidden());
    EXPECT_TRUE(s->videoSetView()->isHidden());
    EXPECT_TRUE(s->emptyZhiboView()->isHidden());
    // Collects the text of every label directly in the view, so a second label with other words
    // would fail the comparison too.
    std::vector<std::string> setTexts;
    for (const ui::ViewPtr& v : s->emptySetView()->subviews())
        if (auto* label = dynamic_cast<ui::Label*>(v.get()))
            setTexts.push_back(label->text());
    EXPECT_EQ(setTexts, std::vector<std::string>{"暂无收藏"});
}

TEST_F(FavouritesScreenTest, FavouritesShowNewestFirstInTheirTabs)
{
    // The two kinds are stored in turns, so the check covers both the split into tabs and the
    // order within each: a, s1, b, s2, s3 must give b, a and s3, s2, s1.
    favourite(liveFavourite("a"));
    favourite(setFavourite("s1", "短剧"));
    favourite(liveFavourite("b"));
    favourite(setFavourite("s2", kLongTitle));
    // Show model 0 gives the low tile, with a photo 103 high instead of 178.
    favourite(setFavourite("s3", "电影", 0));
    Shoucang* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(favIdsOf(s->zhiboShoucangDataArray), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(favIdsOf(s->videoSetsDataArray), (std::vector<std::string>{"s3", "s2", "s1"}));
    EXPECT_EQ(s->rootView()->frame(), ui::Rect(0, 60, 320, 568));
    EXPECT_EQ(s->baseTopView()->frame(), ui::Rect(0, 0, 320, 60));
    EXPECT_EQ(s->zhiboShoucangTableView()->frame(), ui::Rect(14, 0, 293, 460));
    EXPECT_EQ(s->tmQuiltView()->frame(), ui::Rect(0, 0, 320, 465));
    EXPECT_EQ(s->editBtn()->frame(), ui::Rect(266, 30, 45, 20));
    EXPECT_FALSE(s->editBtn()->isHidden());
    EXPECT_FALSE(s->zhiboShoucangView()->isHidden());
    EXPECT_TRUE(s->emptyZhiboView()->isHidden());
    ASSERT_EQ(s->zhiboShoucangTableView()->numberOfRows(0), 2);
    EXPECT_EQ(s->zhiboShoucangTableView()->rectForRow(ui::IndexPath(0, 0)).height(), 105);
    auto row = liveCell(*s, 0);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->progressView(), nullptr);
    EXPECT_EQ(row->progressView()->frame(), ui::Rect(135, 96, 151, 2));
    EXPECT_EQ(row->livingTextView->frame().width(), 160);
    EXPECT_TRUE(row->deleteBtn->isHidden());
    shot("favourites_live.png");

    tapOn(*s->videoSetTabBtn());
    EXPECT_EQ(s->nowTabFlag, 1);
    EXPECT_FALSE(s->videoSetView()->isHidden());
    EXPECT_TRUE(s->zhiboShoucangView()->isHidden());
    EXPECT_EQ(s->videoSetTabBtn()->titleColor(ui::StateNormal), browse::hexColor("#009ce5"));
    ASSERT_EQ(s->tmQuiltView()->numberOfCells(), 3);
    // A tile is its photo plus 20 for a short title or 40 for the long one: 103 + 20 = 123, 178 +
    // 40 = 218 and 178 + 20 = 198. The long title also has a reuse identifier of its own, so the
    // two layouts are not mixed when cells are reused.
    struct {
        int index;
        double height;
        const char* reuse;
    } tiles[] = {{0, 123, "photoIdentifier2"}, {1, 218, "photoIdentifier1"}, {2, 198, "photoIdentifier2"}};
    for (const auto& t : tiles) {
        SCOPED_TRACE(t.index);
        EXPECT_EQ(s->tmQuiltView()->rectForCell(t.index).height(), t.height);
        auto cell = tile(*s, t.index);
        ASSERT_NE(cell, nullptr);
        // The frames inside the cell are only set by its layout, so this has to run before the
        // photo's height is read.
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->reuseIdentifier(), t.reuse);
        EXPECT_EQ(cell->photoView().frame().height(), t.height < 150 ? 103 : 178);
        // The tag is how a tapped tile finds its favourite, so it must equal the index in the
        // list.
        EXPECT_EQ(cell->bgBtn().tag(), t.index);
        EXPECT_TRUE(cell->deleteBtn().isHidden());
    }
    EXPECT_EQ(tile(*s, 1)->titleLabel().text(), kLongTitle);
    EXPECT_EQ(s->tmQuiltView()->columnOfCell(0), 0);
    EXPECT_EQ(s->tmQuiltView()->columnOfCell(1), 1);
    // Column 0 is 123 high after the first tile and column 1 is 218 after the second, so the third
    // goes back to column 0.
    EXPECT_EQ(s->tmQuiltView()->columnOfCell(2), 0) << "the shorter column takes the next tile";
    shot("favourites_sets.png");
}

TEST_F(FavouritesScreenTest, EachShownLiveRowAsksOnceAndItsReplyUpdatesIt)
{
    const std::string autoimg = AppDelegate::sharedInstance().urlByTag("autoimg_url").value_or("");
    // The clock stands at 19:10. "run" started at 19:00, so 600 of 3600 seconds have passed.
    // "late" started 70 minutes ago and is over, so its total is raised to the elapsed 4200.
    // "midnight" ends at 00:30, which reads as earlier than now, so it gets 2400 of 2400 in the
    // same way. A start in the future or an unreadable one gives zeros, yet the reply still counts
    // as answered.
    struct Case {
        const char* id;
        std::string request; // the "c" sent
        std::string body;
        int now, total;      // durations after the reply
        const char* title;   // the row's title after the reply
        bool answered;       // the logo and the still changed
    } cases[] = {
        {"run", "run", programme("run", "19:00:00", "20:00:00", "晚间新闻", "跑台"), 600, 3600, "跑台", true},
        {"late", "late", programme("late", "18:00:00", "19:00:00"), 4200, 4200, "台", true},
        {"midnight", "midnight", programme("midnight", "18:30:00", "00:30:00"), 2400, 2400, "台", true},
        {"future", "future", programme("future", "20:00:00", "21:00:00"), 0, 0, "台", true},
        {"bad", "bad", programme("bad", "7pm", "21:00:00"), 0, 0, "台", true},
        {"noc", "noc", programme("", "19:00:00", "20:00:00"), 0, 0, "频道 noc", false},
        {"html", "html", "<html>busy</html>", 0, 0, "频道 html", false},
        {"HD_1", "hd_1", programme("hd_1", "19:00:00", "20:00:00", "高清", "高清台"), 600, 3600, "高清台", true},
        {"a b&c", "a b&c", programme("x", "19:00:00", "19:30:00"), 600, 1800, "台", true},
    };
    std::vector<std::string> expectedQueries;
    // Stored in reverse because the screen lists the newest first; row i then shows cases[i]. The
    // replies are also in place before the screen opens and starts asking.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
        favourite(liveFavourite(it->id));
        ASSERT_TRUE(living(it->request, it->body));
    }
    // Drops the requests made during set-up, so that the counts below include only what this
    // screen sends.
    clearLog();
    Shoucang* s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->zhiboShoucangDataArray.size(), std::size(cases));
    // The rows shown asked; the table shows four of the nine at a time.
    auto asked = queries(kLivingPath);
    EXPECT_GE(asked.size(), 4u);
    EXPECT_TRUE(s->nowPlayingTags().empty()) << "every answered tag leaves the map";
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        // A row already answered in this appearance does not ask again when it scrolls back into
        // view, so walking through all rows brings the total to nine and no more.
        SCOPED_TRACE(c.id);
        // Scrolled into view, a row asks.
        s->zhiboShoucangTableView()->scrollToRow(ui::IndexPath(0, (int)i), ui::TableViewScrollPosition::Top, false);
        settle();
        const FavModel& f = s->zhiboShoucangDataArray[i];
        EXPECT_EQ(f.livingNowDuration, c.now);
        EXPECT_EQ(f.livingTotalDuration, c.total);
        EXPECT_EQ(f.title, c.title);
        const std::string logo = "http://127.0.0.1:9/logo/" + std::string(c.id) + ".png";
        // A refused reply, with an empty c or a body that is not JSON, leaves the title and the
        // logo as stored.
        if (c.answered) {
            EXPECT_EQ(f.zhiboIconImgUrl, logo + "?rnd=" + s->nowRefreshTimeStamp);
            // The still uses the id as it was stored, so "HD_1" keeps its capitals here although
            // its request was sent as "hd_1".
            EXPECT_EQ(f.thumbUrl, autoimg + fnd::percentEscapeComponent(c.id) + "_01.png?livingrnd=" +
                                      s->nowRefreshTimeStamp);
        } else {
            EXPECT_EQ(f.zhiboIconImgUrl, logo);
        }
    }
    asked = queries(kLivingPath);
    EXPECT_EQ(asked.size(), std::size(cases)) << "once each per appearance";
    // The space and the ampersand must be escaped. A bare "&" would end the value, and the server
    // would see only "a b".
    EXPECT_NE(std::find(asked.begin(), asked.end(), "v=1&c=a%20b%26c"), asked.end()) << "the id is one query value";
    EXPECT_NE(std::find(asked.begin(), asked.end(), "v=1&c=hd_1"), asked.end());
    // Full bar past the end.
    s->zhiboShoucangTableView()->scrollToRow(ui::IndexPath(0, 1), ui::TableViewScrollPosition::Top, false);
    auto lateRow = liveCell(*s, 1);
    ASSERT_NE(lateRow, nullptr);
    // The track is 151 wide, and 4200 of 4200 seconds fills all of it.
    EXPECT_NEAR(lateRow->progressView()->fill().frame().width(), 151, 1e-6);

    // Another appearance asks again and adds one more suffix to a logo.
    const std::string firstStamp = s->nowRefreshTimeStamp;
    s->zhiboShoucangTableView()->scrollToRow(ui::IndexPath(0, 0), ui::TableViewScrollPosition::Top, false);
    // The two appearance callbacks are called by hand, in their usual order, to get a second
    // appearance without leaving the screen. Row 0 was scrolled back into view first, so it is
    // among the rows that ask again.
    s->viewWillAppear(false);
    s->viewDidAppear(false);
    settle();
    EXPECT_NE(s->nowRefreshTimeStamp, firstStamp);
    EXPECT_EQ(s->zhiboShoucangDataArray[0].zhiboIconImgUrl,
              "http://127.0.0.1:9/logo/run.png?rnd=" + firstStamp + "?rnd=" + s->nowRefreshTimeStamp);
}

TEST_F(FavouritesScreenTest, ChangeNotificationsKeepTheListsCurrent)
{
    // Each step makes one change and gives both lists as they must be afterwards. The steps share
    // one screen, so every expectation includes the effects of the steps before it.
    struct Step {
        std::function<void()> change;
        std::vector<std::string> live, sets;
    };
    favourite(liveFavourite("a_b"));
    favourite(liveFavourite("c"));
    favourite(setFavourite("s1", "一"));
    Shoucang* s = open();
    ASSERT_NE(s, nullptr);
    // The text is the kind, the action and the id, joined by underscores. Only the first two
    // underscores separate: "1_del_a_b" means kind 1, action del, id "a_b". An unknown kind, an
    // unknown action or a text without this form must change nothing.
    Step steps[] = {
        {[] { announceFav("1_del_a_b"); }, {"c"}, {"s1"}},          // the id holds "_"
        {[] { favourite(liveFavourite("n"), true); }, {"n", "c"}, {"s1"}},
        {[] {
             // The id is already listed, so the row must take the new data without moving: "c"
             // stays second, behind "n".
             FavModel again = liveFavourite("c");
             again.extra = "新的节目";
             favourite(again, true);
         },
         {"n", "c"}, {"s1"}},                                      // stored again: one row, in place
        {[] { announceFav("1_add_unknown"); }, {"n", "c"}, {"s1"}}, // nothing stored: no row
        {[] { favourite(setFavourite("s2", "二"), true); }, {"n", "c"}, {"s2", "s1"}},
        {[] { announceFav("0_del_s1"); }, {"n", "c"}, {"s2"}},
        {[] { announceFav("7_add_c"); }, {"n", "c"}, {"s2"}},
        {[] { announceFav("1_drop_c"); }, {"n", "c"}, {"s2"}},
        {[] { announceFav("garbage"); }, {"n", "c"}, {"s2"}},
    };
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(i++);
        // The lists are compared right after the change without settle(), so the screen has to
        // handle the notification while it is being posted.
        step.change();
        EXPECT_EQ(favIdsOf(s->zhiboShoucangDataArray), step.live);
        EXPECT_EQ(favIdsOf(s->videoSetsDataArray), step.sets);
    }
    // Row 1 is "c". The notification held only its id, so the new text must have been read from
    // the store.
    EXPECT_EQ(s->zhiboShoucangDataArray[1].extra, "新的节目");
    EXPECT_EQ(s->zhiboShoucangTableView()->numberOfRows(0), 2);

    // A channel added while the live tab edits: edit mode ends, it is first.
    s->editBtnClicked(nullptr);
    ASSERT_TRUE(s->ISEDING);
    favourite(liveFavourite("z"), true);
    EXPECT_FALSE(s->ISEDING);
    EXPECT_FALSE(s->editBtn()->isHidden());
    EXPECT_TRUE(s->shoucangCancelBtn()->isHidden());
    EXPECT_EQ(s->zhiboShoucangDataArray.front().channelId, "z");
    // A change of the other tab clears only the flag.
    s->editBtnClicked(nullptr);
    announceFav("0_del_s2");
    EXPECT_FALSE(s->ISEDING);
    EXPECT_FALSE(s->shoucangCancelBtn()->isHidden());
}

TEST_F(FavouritesScreenTest, EditModeDeletesOneOrClearsTheTabOnShow)
{
    favourite(liveFavourite("a"));
    favourite(liveFavourite("b"));
    favourite(setFavourite("s1", "一"));
    favourite(setFavourite("s2", "二"));
    Shoucang* s = open();
    ASSERT_NE(s, nullptr);
    tapOn(*s->editBtn());
    EXPECT_TRUE(s->ISEDING);
    EXPECT_TRUE(s->editBtn()->isHidden());
    EXPECT_FALSE(s->shoucangClearBtn()->isHidden());
    EXPECT_FALSE(s->shoucangCancelBtn()->isHidden());
    // The newest is listed first, so row 1 is "a" and the tag on its delete button is 1. Deleting
    // it has to leave "b" both in the list and in the store.
    auto row = liveCell(*s, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->deleteBtn->isHidden());
    EXPECT_EQ(row->deleteBtn->tag(), 1);
    shot("favourites_editing.png");
    row->deleteBtn->sendActions(ui::TouchUpInside);
    EXPECT_EQ(favIdsOf(s->zhiboShoucangDataArray), std::vector<std::string>{"b"});
    EXPECT_EQ(storedIds(1), std::vector<std::string>{"b"});
    // A tap while editing plays nothing.
    ASSERT_TRUE(s->zhiboShoucangTableView()->tapRow(ui::IndexPath(0, 0)));
    // The table accepts the tap on the row, but in edit mode the selection must not lead to a
    // player.
    EXPECT_EQ(shownPlayer(), nullptr);

    // Clearing the live tab keeps the sets.
    tapOn(*s->shoucangClearBtn());
    ASSERT_NE(ui::AlertView::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertView::topAlert()->message, "确定要清空全部吗？");
    // Button 1 confirms. Only the tab on show is cleared, so both sets are still in the store
    // afterwards.
    ASSERT_TRUE(ui::AlertView::topAlert()->press(1));
    EXPECT_TRUE(s->zhiboShoucangDataArray.empty());
    EXPECT_TRUE(storedIds(1).empty());
    EXPECT_EQ(storedIds(0), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_FALSE(s->emptyZhiboView()->isHidden());
    EXPECT_TRUE(s->editBtn()->isHidden());
    EXPECT_FALSE(s->ISEDING);

    // The set tab: deleting the last set shows its empty view.
    tapOn(*s->videoSetTabBtn());
    tapOn(*s->editBtn());
    ASSERT_TRUE(s->ISEDING);
    // Index 0 is used both times because the remaining tile moves up after a deletion. The tile is
    // fetched anew in each round, since the one from the round before belongs to a deleted
    // favourite.
    for (int left = 2; left > 0; left--) {
        auto t = tile(*s, 0);
        ASSERT_NE(t, nullptr);
        ASSERT_FALSE(t->deleteBtn().isHidden());
        // The button starts 23 from the right edge and is 25 wide, so it extends 2 beyond the
        // tile.
        EXPECT_EQ(t->deleteBtn().frame(), ui::Rect(t->bounds().width() - 23, 0, 25, 25));
        tapOn(t->deleteBtn());
    }
    EXPECT_TRUE(storedIds(0).empty());
    EXPECT_TRUE(s->videoSetView()->isHidden());
    EXPECT_FALSE(s->emptySetView()->isHidden());
    EXPECT_TRUE(s->editBtn()->isHidden());
    EXPECT_FALSE(s->ISEDING);
}

TEST_F(FavouritesScreenTest, TapsPlayAndASecondSetTapWithinASecondDoesNothing)
{
    favourite(liveFavourite("cctv1"));
    favourite(setFavourite("s1", "一部剧"));
    Shoucang* s = open();
    ASSERT_NE(s, nullptr);
    // Starts the count of play events at zero. The test ends with three: the live row, the first
    // tap on the set and the last one. The refused tap in between must not add any.
    svc::AppAnalytics::shared().clearRecords();
    ASSERT_TRUE(s->zhiboShoucangTableView()->tapRow(ui::IndexPath(0, 0)));
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    {
        const PlayerModel& m = *player->_model;
        EXPECT_EQ(m.playType, 1);
        EXPECT_EQ(m.channelId, "cctv1");
        EXPECT_EQ(m.zhiboLiveUrl, "http://127.0.0.1:9/live/cctv1");
        EXPECT_EQ(m.pindaoUrl, "http://127.0.0.1:9/zadu");
        EXPECT_EQ(m.wch, "收藏~直播频道~" + s->zhiboShoucangDataArray[0].title.value_or(""));
    }
    run(1);
    closePlayer();

    tapOn(*s->videoSetTabBtn());
    auto t = tile(*s, 0);
    ASSERT_NE(t, nullptr);
    tapOn(t->bgBtn());
    player = shownPlayer();
    ASSERT_NE(player, nullptr);
    {
        const PlayerModel& m = *player->_model;
        EXPECT_EQ(m.playType, 0);
        EXPECT_EQ(m.dianboSetId, "s1");
        EXPECT_EQ(m.dianboSetUrl, "http://127.0.0.1:9/vlist?vsid=s1&em=01&n=10000");
        // This address is the stored one with em=01 replaced by em=02; the rest of the query stays
        // the same.
        EXPECT_EQ(m.dianboJingxuanUrl, "http://127.0.0.1:9/vlist?vsid=s1&em=02&n=10000");
        EXPECT_EQ(m.showListModel, 1);
        EXPECT_EQ(m.dianboCatCid, "cat2");
        EXPECT_EQ(m.vsetPageid, "vp");
        EXPECT_EQ(m.columnSo, 1);
        EXPECT_EQ(m.wch, "收藏~视频集~一部剧");
    }
    // Playing a set holds back further set taps for a second. Closing the player does not lift the
    // hold; only time does.
    EXPECT_TRUE(s->playerLocked());
    closePlayer();
    run(0.5);
    s->contentBtnClicked(&t->bgBtn());
    EXPECT_EQ(shownPlayer(), nullptr) << "within a second of the first play";
    // Together with the 0.5 before the refused tap this makes 1.1 seconds, just past the hold. The
    // refused tap must not have started a new second, or the next play would fail as well.
    run(0.6);
    EXPECT_FALSE(s->playerLocked());
    s->contentBtnClicked(&t->bgBtn());
    EXPECT_NE(shownPlayer(), nullptr);
    EXPECT_EQ(appEvents().size(), 3u);
    // Event 0 belongs to the live row, so the first play of the set is at index 1.
    EXPECT_EQ(appEvents()[1], (RecordedEvent{"一部剧", "我的收藏", "视频集"}));
}

TEST_F(FavouritesScreenTest, SwipesSwitchTabsAndARightSwipeOnTheLiveTabGoesBack)
{
    favourite(liveFavourite("a"));
    favourite(setFavourite("s1", "一"));
    Shoucang* s = open();
    ASSERT_NE(s, nullptr);
    // The finger moves 180 to the left. The slide that follows is animated, so the frames are read
    // only after 0.6 seconds, when the live page is one screen width, 320, to the left.
    ASSERT_TRUE(m_window->drag({220, 300}, {40, 300}, 0.2, 8));
    EXPECT_EQ(s->nowTabFlag, 1);
    run(0.6);
    EXPECT_EQ(s->videoSetView()->frame().x(), 0);
    EXPECT_EQ(s->zhiboShoucangView()->frame().x(), -320);
    ASSERT_TRUE(m_window->drag({220, 300}, {40, 300}, 0.2, 8));
    EXPECT_EQ(s->nowTabFlag, 1) << "a left swipe on the set tab does nothing";
    ASSERT_TRUE(m_window->drag({40, 300}, {220, 300}, 0.2, 8));
    run(0.6);
    EXPECT_EQ(s->nowTabFlag, 0);
    // Two controllers are the menu and this screen. The same right swipe on the live tab pops the
    // screen and leaves one.
    EXPECT_EQ(tabNav(3)->viewControllers().size(), 2u) << "back on the live tab, not out of the screen";
    ASSERT_TRUE(m_window->drag({40, 300}, {220, 300}, 0.2, 8));
    run(0.6);
    EXPECT_EQ(tabNav(3)->viewControllers().size(), 1u);
}

TEST_F(FavouritesScreenTest, ADeleteOrTileTagOutsideItsListDoesNothing)
{
    favourite(liveFavourite("a"));
    favourite(liveFavourite("b"));
    favourite(setFavourite("s1", "一"));
    favourite(setFavourite("s2", "二"));
    Shoucang* s = open();
    ASSERT_NE(s, nullptr);
    const std::vector<std::string> live = favIdsOf(s->zhiboShoucangDataArray);
    const std::vector<std::string> sets = favIdsOf(s->videoSetsDataArray);
    ASSERT_EQ(live.size(), 2u);
    ASSERT_EQ(sets.size(), 2u);
    svc::AppAnalytics::shared().clearRecords();
    // A loose button that belongs to no row. The handlers look only at the tag of the sender, so
    // any index can be tried on them.
    auto stale = std::make_shared<ui::Button>();
    // Tags of rows redrawn from an older, longer list.
    tapOn(*s->editBtn());
    ASSERT_TRUE(s->ISEDING);
    // Both lists hold two items, so 2 is the first index past the end, 9 lies far beyond it and -1
    // lies below the start.
    for (int tag : {2, 9, -1}) {
        SCOPED_TRACE(tag);
        stale->setTag(tag);
        s->deleteZhiboshouBtnClicked(stale.get());
        s->deleteVideoSetBtnClicked(stale.get());
        EXPECT_EQ(favIdsOf(s->zhiboShoucangDataArray), live);
        EXPECT_EQ(favIdsOf(s->videoSetsDataArray), sets);
        // The store is checked along with the lists, because a handler could leave the screen as
        // it is and still delete a row underneath.
        EXPECT_EQ(storedIds(1).size(), 2u);
        EXPECT_EQ(storedIds(0).size(), 2u);
        EXPECT_TRUE(s->ISEDING);
    }
    // Edit mode has to end first. While editing, tiles do not play anyway, and the checks below
    // would pass without testing the range of the tag.
    tapOn(*s->shoucangCancelBtn());
    ASSERT_FALSE(s->ISEDING);
    for (int tag : {2, 9, -1}) {
        SCOPED_TRACE(tag);
        stale->setTag(tag);
        s->contentBtnClicked(stale.get());
        EXPECT_EQ(shownPlayer(), nullptr);
        EXPECT_FALSE(s->playerLocked()) << "a refused tap does not hold the next one back";
    }
    EXPECT_TRUE(appEvents().empty());
    // A tile of the list still plays.
    stale->setTag(1);
    // No time passes after the refused taps, so this play at once also shows that none of them
    // started the one-second hold.
    s->contentBtnClicked(stale.get());
    EXPECT_NE(shownPlayer(), nullptr);
}
