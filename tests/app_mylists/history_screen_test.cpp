// The play history opened from the centre menu on the real store: the
// three latest channels with their one now-playing lookup, the episodes
// before the single videos, replies of every shape, deleting by the
// delete buttons' flat numbering, clearing, the tap that plays again and
// the leave that cancels the lookup; pictures empty, full and editing.
#include <algorithm>

#include "MylistsTest.h"
#include "PlayHistoryCell.h"
#include "PlayHistoryViewController.h"
#include "ui/Label.h"

namespace {

using History = PlayHistoryViewController;

// Ids come out in list order, so comparing the result checks order as well as content. An entry
// without an id becomes "?", which shows up as a mismatch in the failure message instead of being
// dropped.
std::vector<std::string> channelIdsOf(const std::vector<PlayHistoryModel>& list)
{
    std::vector<std::string> out;
    for (const auto& h : list)
        out.push_back(h.channelId.value_or("?"));
    return out;
}
std::vector<std::string> videoIdsOf(const std::vector<PlayHistoryModel>& list)
{
    std::vector<std::string> out;
    for (const auto& h : list)
        out.push_back(h.videoId.value_or("?"));
    return out;
}

// The title and second line a row shows.
struct RowText {
    std::string title, line;
    // Both texts must match, so one EXPECT_EQ on a RowText checks the title and the second line
    // together.
    bool operator==(const RowText&) const = default;
};
// Lets googletest print both texts when a comparison fails. It stands in the same namespace as
// RowText, so argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const RowText& r)
{
    return os << "{" << r.title << " | " << r.line << "}";
}

} // namespace

// Each test first writes watch records through the fixture's helpers, then opens the screen,
// because the lists are filled from the store on opening. Later changes reach an open screen
// through its buttons or a posted notification.
class HistoryScreenTest : public MylistsTest {
protected:
    History* open() { return openFromMenu<History>(CenterViewController::PlayHistory); }

    // Gives null both when the table has no cell for that row and when the cell is of another
    // class, so callers check before using it.
    static std::shared_ptr<PlayHistoryCell> rowCell(History& s, int section, int row)
    {
        return std::dynamic_pointer_cast<PlayHistoryCell>(s.dataTableView()->cellForRow(ui::IndexPath(section, row)));
    }
    // A missing cell yields a marker text instead of a null dereference, so a row that is not
    // there fails as an ordinary text mismatch.
    static RowText rowText(History& s, int section, int row)
    {
        auto c = rowCell(s, section, row);
        if (!c)
            return {"<none>", "<none>"};
        return {c->cellContentTitleLabel->text(), c->cellLastTimeLabel->text()};
    }
    // The title is taken from the first label among the header's direct subviews. The two marker
    // texts tell a section without a header from a header without a label.
    static std::string headerText(History& s, int section)
    {
        ui::ViewPtr header = s.dataTableView()->headerView(section);
        if (!header)
            return "<none>";
        for (const ui::ViewPtr& v : header->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(v.get()))
                return l->text();
        return "<no label>";
    }
    // A canned reply of the now-playing service for the "c" it is asked.
    bool living(const std::string& c, int status, const std::string& body, int delayMs = 0)
    {
        // The route is tied to the exact "c" value. For several channels that is the joined list
        // in the order the screen asks, latest first and lower-cased, as in "y,x".
        return m_sim.Control("route", fnd::Json::object()
                                          .set("path", kLivingPath)
                                          .set("query", fnd::Json::object().set("c", c))
                                          .set("status", status)
                                          .set("body", body)
                                          .set("delay_ms", delayMs));
    }
    // Finds the button by tag among the visible cells and skips hidden buttons, so the screen must
    // be in edit mode first. A tag that no visible row shows fails the test rather than passing
    // silently.
    static void pressDelete(History& s, int tag)
    {
        for (const auto& cell : s.dataTableView()->visibleCells())
            if (auto* c = dynamic_cast<PlayHistoryCell*>(cell.get()))
                if (c->deleteBtn->tag() == tag && !c->deleteBtn->isHidden()) {
                    c->deleteBtn->sendActions(ui::TouchUpInside);
                    // Stop after one press. The press deletes a row and the rows behind it are
                    // renumbered, so going on could meet another button that now carries the same
                    // tag.
                    return;
                }
        ADD_FAILURE() << "no delete button shows tag " << tag;
    }
};

TEST_F(HistoryScreenTest, ListsTheThreeLatestChannelsThenEpisodesThenVideosWithOneLookup)
{
    // Watched from oldest to newest. Four channels are stored, so "old" is the one that falls
    // outside the three latest.
    for (const char* id : {"old", "CCTV-1", "a_b", "hunan"})
        watchedLive(id);
    watchedVideo("v1", 30, 600);
    watchedEpisode("e1", 90, 2400);
    watchedEpisode("e2", 45, 2400);
    // Requests logged before this point are dropped, so the lookup check below sees just what
    // opening the screen sends.
    clearLog();
    History* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->view()->isUserInteractionEnabled());
    EXPECT_EQ(channelIdsOf(s->historyChannelDataArray), (std::vector<std::string>{"hunan", "a_b", "CCTV-1"}));
    EXPECT_EQ(videoIdsOf(s->historyDataArray), (std::vector<std::string>{"e2", "e1", "v1"}))
        << "every episode before every single video, each newest first";
    // Comparing the whole list also proves the count: a second lookup would add an element. The
    // stored id "CCTV-1" keeps its case in the list above and is lower-cased only for the query.
    EXPECT_EQ(queries(kLivingPath), std::vector<std::string>{"v=1&c=hunan,a_b,cctv-1"})
        << "one lookup, ids lower-cased in row order";
    ASSERT_EQ(s->historyZhiboDataArray.size(), 3u);
    EXPECT_EQ(s->sectionNum, 2);
    EXPECT_EQ(s->zhiboArrayCount, 3);
    // With three live rows at tags 0 to 2, the on-demand rows start at tag 3.
    EXPECT_EQ(s->fromTag(), 3);

    EXPECT_EQ(s->rootView()->frame(), ui::Rect(0, 60, 320, 508));
    EXPECT_EQ(s->dataTableView()->frame(), ui::Rect(0, 8, 320, 493));
    EXPECT_EQ(s->editBtn()->frame(), ui::Rect(266, 30, 45, 20));
    EXPECT_FALSE(s->editBtn()->isHidden());
    EXPECT_TRUE(s->editCancelBtn()->isHidden());
    EXPECT_TRUE(s->editClearBtn()->isHidden());
    EXPECT_TRUE(s->baseRightButton()->isHidden());
    EXPECT_TRUE(s->emptyView()->isHidden());
    EXPECT_EQ(s->baseTitleLabel()->text(), "播放历史");
    EXPECT_EQ(headerText(*s, 0), "直播");
    EXPECT_EQ(headerText(*s, 1), "点播");
    EXPECT_EQ(s->dataTableView()->rectForHeader(0).height(), 30);
    EXPECT_EQ(s->dataTableView()->rectForRow(ui::IndexPath(0, 0)).height(), 65);

    // The expected programme comes from the reply the screen holds, not from a fixed title. The
    // check that it is not empty keeps the row comparison from passing with a blank programme.
    const std::string t0 = s->historyZhiboDataArray[0]["t"].asText();
    EXPECT_FALSE(t0.empty());
    EXPECT_EQ(rowText(*s, 0, 0), (RowText{"湖南卫视", "正在播放：" + t0}))
        << "the service's name, the one the live tab shows, and programme";
    EXPECT_EQ(rowText(*s, 0, 2).title, "CCTV-1");
    // The position goes through the model's own formatter, so this checks which entry's seconds
    // are shown, 45 for e2, and not the time format itself.
    EXPECT_EQ(rowText(*s, 1, 0), (RowText{"剧集 e2", "观看至：" + PlayHistoryModel::conver2String(45)}));
    EXPECT_EQ(rowText(*s, 1, 2), (RowText{"单视频 v1", "观看至：" + PlayHistoryModel::conver2String(30)}));
    auto last = rowCell(*s, 1, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->cellLineImg->frame().width(), 320) << "the last row of a section draws the full line";
    EXPECT_EQ(last->cellLastTimeLabel->textColor(), browse::hexColor("#CCCCCC"));
    EXPECT_NE(rowCell(*s, 1, 0)->cellLineImg->frame().width(), 320);
    shot("history_full.png");
}

TEST_F(HistoryScreenTest, NowPlayingRepliesOfEveryShapeFillTheRowsTheyCan)
{
    const std::string x = R"({"c":"x","t":"节目甲","s":"19:00:00","e":"20:00:00","n":"甲台"})";
    const std::string y = R"({"c":"y","t":"节目乙","s":"19:00:00","e":"20:00:00","n":"乙台"})";
    const RowText xFilled{"甲台", "正在播放：节目甲"}, yFilled{"乙台", "正在播放：节目乙"};
    // What a row shows when the reply gives it nothing: the channel name from the store and the
    // prefix with no programme after it.
    const RowText xStored{"频道 x", "正在播放："}, yStored{"频道 y", "正在播放："};
    // The cases pin down which shape is accepted: an object for one channel, a list for several.
    // The opposite pairings leave the stored text in place. A list one element short fills y's row
    // and leaves x's as stored, and a surplus element adds no row.
    struct Case {
        const char* name;
        std::vector<std::string> channels; // latest last
        int status;
        std::string body;
        std::vector<RowText> rows; // latest first
    } cases[] = {
        {"one row, an object", {"x"}, 200, x, {xFilled}},
        {"one row, a list", {"x"}, 200, "[" + x + "]", {xStored}},
        {"two rows, a list in id order", {"x", "y"}, 200, "[" + y + "," + x + "]", {yFilled, xFilled}},
        {"two rows, a shorter list", {"x", "y"}, 200, "[" + y + "]", {yFilled, xStored}},
        {"two rows, a longer list", {"x", "y"}, 200, "[" + y + "," + x + "," + x + "]", {yFilled, xFilled}},
        {"two rows, an object", {"x", "y"}, 200, x, {yStored, xStored}},
        {"two rows, elements that are no objects", {"x", "y"}, 200, R"([7,"t"])", {yStored, xStored}},
        {"HTML", {"x"}, 200, "<html><body>busy</body></html>", {xStored}},
        {"empty", {"x"}, 200, "", {xStored}},
        {"500", {"x", "y"}, 500, "oops", {yStored, xStored}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the channels of the previous case would still be among the three latest and
        // would change both the rows and the ids asked for.
        ASSERT_TRUE(PlayHistoryModel::clearZhiboPlayHistory());
        std::string joined;
        for (const std::string& id : c.channels) {
            watchedLive(id);
            // Each newer id goes in front, so x then y gives "y,x". That matches the order of the
            // lookup, which the canned route has to equal exactly.
            joined = joined.empty() ? id : id + "," + joined;
        }
        ASSERT_TRUE(living(joined, c.status, c.body));
        History* s = open();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sectionNum, 1) << "live rows only";
        // Holds for the longer list too: three elements for two channels must leave at most two
        // entries.
        EXPECT_LE(s->historyZhiboDataArray.size(), c.channels.size());
        // The number of rows follows the stored channels, whatever the reply holds, so even an
        // error status leaves every channel listed.
        ASSERT_EQ(s->dataTableView()->numberOfRows(0), (int)c.rows.size());
        EXPECT_EQ(headerText(*s, 0), "直播");
        for (size_t r = 0; r < c.rows.size(); r++)
            EXPECT_EQ(rowText(*s, 0, (int)r), c.rows[r]) << "row " << r;
    }
}

TEST_F(HistoryScreenTest, ATableIsLaidOutOnlyOnceTheLookupAnswersAndLeavingCancelsIt)
{
    watchedLive("slow");
    watchedEpisode("e1", 10, 100);
    // The 30 second delay is far longer than the half-second runs below, so the reply cannot
    // arrive while the screen is showing.
    ASSERT_TRUE(living("slow", 200, R"({"c":"slow","t":"晚","n":"慢台"})", 30000));
    ui::NavigationController& nav = *tabNav(3);
    // The menu is walked step by step here because the screen has to be examined while its lookup
    // is still pending.
    tapOn(*m_frame->buttons()[3]);
    auto* menu = dynamic_cast<CenterViewController*>(nav.viewControllers().front().get());
    tapOn(*menu->rowView(CenterViewController::PlayHistory)->subviews().back());
    auto* s = dynamic_cast<History*>(nav.topViewController());
    ASSERT_NE(s, nullptr);
    // A non-empty tag means that the lookup has been started. It also names the request for the
    // checks below.
    ASSERT_TRUE(runUntil([&] { return !s->loadEpgDataTimestamp.empty(); }));
    // The on-demand entries are already read from the store at this point, yet the table has no
    // section: the layout waits for the lookup, not for the data.
    EXPECT_EQ(s->sectionNum, 0) << "nothing shows before the lookup answers";
    EXPECT_EQ(s->historyDataArray.size(), 1u);
    // Copied because the screen is expected to be destroyed by the time the tag is needed again.
    // For the same reason the later check passes no owner pointer.
    const std::string tag = s->loadEpgDataTimestamp;
    EXPECT_TRUE(Request::hasRequest(tag, s));
    // A weak pointer observes the screen without keeping it alive. It has to be taken while the
    // screen is still on the navigation stack.
    std::weak_ptr<ui::ViewController> weak = nav.viewControllers().back();
    run(0.5);
    tapOn(*s->baseLeftButton());
    run(0.5);
    EXPECT_EQ(nav.viewControllers().size(), 1u);
    EXPECT_FALSE(Request::hasRequest(tag)) << "the lookup went with the screen";
    settle();
    EXPECT_TRUE(weak.expired()) << "nothing holds the screen that was left";
}

TEST_F(HistoryScreenTest, DeleteButtonsNumberAllRowsInOneSequence)
{
    struct Case {
        const char* name;
        // Tags count the live rows first and then the on-demand rows, and are renumbered after
        // each delete. With c, b, a listed, tag 1 removes b. Two live rows remain, so tag 2 is now
        // e2, the first on-demand row.
        std::vector<int> taps; // delete tags pressed in turn
        std::vector<std::string> live, dianbo;
        // Can differ from the live rows on screen. Once b is deleted, "old" moves up into the
        // store's three latest, but the open screen does not take it in.
        std::vector<std::string> storedLive; // the store's three latest
    } cases[] = {
        {"the first episode", {3}, {"c", "b", "a"}, {"e1", "v1"}, {"c", "b", "a"}},
        {"the single video after the episodes", {5}, {"c", "b", "a"}, {"e2", "e1"}, {"c", "b", "a"}},
        {"a live row, then the first on-demand row", {1, 2}, {"c", "a"}, {"e1", "v1"}, {"c", "a", "old"}},
        {"every live row", {0, 0, 0}, {}, {"e2", "e1", "v1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayHistoryModel::clearZhiboPlayHistory();
        PlayHistoryModel::clearPlayHistory();
        PlayHistoryModel::clearVideoPlayHistory();
        for (const char* id : {"old", "a", "b", "c"})
            watchedLive(id);
        // The single video is watched last and still expected after both episodes, so the kind
        // decides first and recency only within a kind.
        watchedEpisode("e1", 10, 100);
        watchedEpisode("e2", 20, 100);
        watchedVideo("v1", 5, 50);
        History* s = open();
        ASSERT_NE(s, nullptr);
        // Edit mode comes first because pressDelete accepts only buttons that are showing.
        s->editBtn()->sendActions(ui::TouchUpInside);
        EXPECT_EQ(s->isEditing, 1);
        for (int tag : c.taps)
            pressDelete(*s, tag);
        EXPECT_EQ(channelIdsOf(s->historyChannelDataArray), c.live);
        EXPECT_EQ(videoIdsOf(s->historyDataArray), c.dianbo);
        // The store agrees, read on a connection of its own.
        std::vector<std::string> stored = videoIdsOf(PlayHistoryModel::getPlayHistory());
        // Episodes and single videos are read by separate calls. Appending the videos after the
        // episodes rebuilds the order of the screen's one on-demand list.
        for (const auto& v : PlayHistoryModel::getVideoPlayHistory())
            stored.push_back(v.videoId.value_or("?"));
        EXPECT_EQ(stored, c.dianbo);
        EXPECT_EQ(channelIdsOf(PlayHistoryModel::get3ZhiboPlayHistory()), c.storedLive)
            << "deleting the last live row shown empties the live table, older channels too";
        // A section exists only while it has rows. With all live rows deleted the sum is 0 + 1,
        // and the on-demand rows move up to section 0.
        EXPECT_EQ(s->sectionNum, (c.live.empty() ? 0 : 1) + (c.dianbo.empty() ? 0 : 1));
        EXPECT_EQ(s->isEditing, 1) << "rows are left: still editing";
    }
    shot("history_editing.png");
}

TEST_F(HistoryScreenTest, AConfirmedClearEmptiesEveryHistoryTable)
{
    watchedLive("a");
    watchedEpisode("e1", 10, 100);
    watchedVideo("v1", 5, 50);
    History* s = open();
    ASSERT_NE(s, nullptr);
    s->editBtn()->sendActions(ui::TouchUpInside);
    EXPECT_FALSE(s->editClearBtn()->isHidden());
    EXPECT_FALSE(s->editCancelBtn()->isHidden());
    EXPECT_TRUE(s->editBtn()->isHidden());
    shot("history_edit_mode.png");
    s->editClearBtn()->sendActions(ui::TouchUpInside);
    std::shared_ptr<ui::AlertView> prompt = ui::AlertView::topAlert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title, "提示");
    EXPECT_EQ(prompt->message, "确定要清空全部吗？");
    EXPECT_EQ(prompt->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(prompt->buttonTitleAtIndex(1), "确定");
    ASSERT_TRUE(prompt->press(0));
    EXPECT_EQ(s->historyDataArray.size(), 2u) << "cancel keeps everything";
    // The first prompt was answered with cancel, so the clear button has to be pressed again to
    // raise a new one.
    s->editClearBtn()->sendActions(ui::TouchUpInside);
    ASSERT_TRUE(ui::AlertView::topAlert()->press(1));
    EXPECT_TRUE(PlayHistoryModel::getPlayHistory().empty());
    EXPECT_TRUE(PlayHistoryModel::getVideoPlayHistory().empty());
    EXPECT_TRUE(PlayHistoryModel::get3ZhiboPlayHistory().empty());
    EXPECT_EQ(s->sectionNum, 0);
    EXPECT_FALSE(s->emptyView()->isHidden());
    EXPECT_TRUE(s->dataTableView()->isHidden());
    EXPECT_TRUE(s->editBtn()->isHidden());
    EXPECT_TRUE(s->editClearBtn()->isHidden());
    EXPECT_TRUE(s->editCancelBtn()->isHidden());
    EXPECT_EQ(s->isEditing, 0);
    EXPECT_EQ(s->emptyLabel()->text(), "暂无播放历史") << "its own words, not the reminders screen's";
    shot("history_empty.png");

    // Edit with nothing listed only says so.
    ui::AlertView::clearRecords();
    // The edit button is hidden once the list is empty, so its handler is called directly. The
    // alert records were cleared just before, so the alert found next cannot be the earlier clear
    // prompt.
    s->editBtnClick(nullptr);
    ASSERT_NE(ui::AlertView::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertView::topAlert()->message, "没有可以删除的内容");
    EXPECT_EQ(s->isEditing, 0);
}

TEST_F(HistoryScreenTest, ATapPlaysTheEntryAgainFromWhereItStopped)
{
    watchedLive("cctv1");
    watchedEpisode("e1", 90, 2400, "set9");
    watchedVideo("v1", 30, 600);
    History* s = open();
    ASSERT_NE(s, nullptr);
    const std::string onAir = s->historyZhiboDataArray.at(0)["t"].asText();
    // The event comparison after the loop is exact, so anything recorded while opening the screen
    // has to be dropped first.
    svc::AppAnalytics::shared().clearRecords();

    struct Case {
        ui::IndexPath row;
        // A plain function pointer is enough because the lambdas capture nothing. An ASSERT inside
        // one returns from that lambda only, and the loop then goes on.
        void (*check)(const PlayerModel&);
    } cases[] = {
        {ui::IndexPath(0, 0),
         [](const PlayerModel& m) {
             EXPECT_EQ(m.playType, 1);
             EXPECT_EQ(m.channelId, "cctv1");
             EXPECT_EQ(m.p2pUrl, "cctv1-p2p");
             EXPECT_EQ(m.zhiboLiveUrl, "http://127.0.0.1:9/live/cctv1");
             // The player gets the channel name from the store, while the analytics event for the
             // same tap carries the programme on air.
             EXPECT_EQ(m.zhiboTitle, "频道 cctv1");
             EXPECT_EQ(m.zhiboShareUrl, "http://127.0.0.1:9/share/cctv1");
             EXPECT_EQ(m.zhiboChannel, "Zadu频道");
             EXPECT_EQ(m.wch, "播放历史");
         }},
        {ui::IndexPath(1, 0),
         [](const PlayerModel& m) {
             EXPECT_EQ(m.playType, 0);
             EXPECT_EQ(m.favedVid, "e1");
             EXPECT_EQ(m.favedCurDuration, 90);
             EXPECT_EQ(m.favedTotalDuration, 2400);
             EXPECT_EQ(m.dianboSetId, "set9");
             EXPECT_EQ(m.dianboCatCid, "cat7");
             // Both list addresses are built from the episode's set id, here "set9", and differ
             // only in the "em" value.
             EXPECT_EQ(m.dianboSetUrl, "http://127.0.0.1:9/vlist?vsid=set9&em=01&n=10000");
             EXPECT_EQ(m.dianboJingxuanUrl, "http://127.0.0.1:9/vlist?vsid=set9&em=02&n=10000");
             EXPECT_EQ(m.showListModel, 1);
             EXPECT_EQ(m.dianboTJUrl, "http://127.0.0.1:9/tj");
             EXPECT_EQ(m.vsetPageid, "page3");
             EXPECT_EQ(m.columnSo, 1);
             EXPECT_EQ(m.videoModel, nullptr);
             EXPECT_EQ(m.wch, "播放历史");
         }},
        {ui::IndexPath(1, 1),
         [](const PlayerModel& m) {
             EXPECT_EQ(m.playType, 3);
             // Stops this check before the lines below dereference a null model. For an episode
             // the same field is expected to be null.
             ASSERT_NE(m.videoModel, nullptr);
             EXPECT_EQ(m.videoModel->vid, "v1");
             EXPECT_EQ(m.videoModel->title, "单视频 v1");
             EXPECT_EQ(m.videoModel->shareUrl, "http://127.0.0.1:9/share/v1");
             EXPECT_EQ(m.favedVid, "v1");
             EXPECT_EQ(m.favedCurDuration, 30);
             EXPECT_EQ(m.favedTotalDuration, 600);
             EXPECT_EQ(m.dianboSetUrl, "");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row.section) + "/" + std::to_string(c.row.row));
        ASSERT_TRUE(s->dataTableView()->tapRow(c.row));
        std::shared_ptr<PlayerViewController> player = shownPlayer();
        ASSERT_NE(player, nullptr);
        c.check(*player->_model);
        run(1);
        // While the player shows, another tap does nothing.
        ASSERT_TRUE(s->dataTableView()->tapRow(ui::IndexPath(0, 0)));
        // The same player object as before shows that the second tap did not replace it.
        EXPECT_EQ(AppDelegate::sharedInstance().playViewController(), player);
        // The player must be closed before the next case, since a tap is ignored while one is
        // showing.
        closePlayer();
    }
    // Six taps were made but only three events are expected: a tap ignored because the player is
    // showing records nothing.
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{
                               {onAir, "播放历史", ""}, {"剧集 e1", "播放历史", ""}, {"单视频 v1", "播放历史", ""}}));

    // Editing, a tap plays nothing.
    s->editBtn()->sendActions(ui::TouchUpInside);
    // The table still accepts the tap and reports true. It is the screen that declines to play
    // while editing.
    ASSERT_TRUE(s->dataTableView()->tapRow(ui::IndexPath(1, 0)));
    EXPECT_EQ(shownPlayer(), nullptr);
}

TEST_F(HistoryScreenTest, ANewPositionOfAListedVideoIsReadAgain)
{
    watchedEpisode("e1", 10, 100);
    watchedVideo("v1", 5, 50);
    History* s = open();
    ASSERT_NE(s, nullptr);
    // These writes go to the store behind the open screen, which still holds 5 and 10 until the
    // notifications below name the entries.
    watchedVideo("v1", 40, 50);
    watchedEpisode("e1", 70, 100);
    // "unknown" matches no listed entry and must not add a row.
    for (const char* id : {"v1", "e1", "unknown"})
        fnd::NotificationCenter::defaultCenter().post(kPlayHistoryChanged, nullptr, fnd::Json(id));
    EXPECT_EQ(videoIdsOf(s->historyDataArray), (std::vector<std::string>{"e1", "v1"})) << "nothing added, order kept";
    EXPECT_EQ(s->historyDataArray[0].playDuration, 70);
    EXPECT_EQ(s->historyDataArray[1].playDuration, 40);
    // The entry read again must still count as a single video, which is type 1.
    EXPECT_EQ(s->historyDataArray[1].videoType, 1);
    // No channel was watched, so there is no live section and the on-demand rows are section 0.
    EXPECT_EQ(rowText(*s, 0, 1).line, "观看至：" + PlayHistoryModel::conver2String(40));
}

TEST_F(HistoryScreenTest, ADeleteTagOutsideTheListDoesNothing)
{
    for (const char* id : {"a", "b"})
        watchedLive(id);
    watchedEpisode("e1", 10, 100);
    watchedVideo("v1", 5, 50);
    History* s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->sectionNum, 2);
    s->editBtn()->sendActions(ui::TouchUpInside);
    ASSERT_EQ(s->isEditing, 1);
    // This button belongs to no cell, so it can carry tags that no row on screen has. It is handed
    // straight to the delete handler.
    auto stale = std::make_shared<ui::Button>();
    // Two live rows and two on-demand rows: tags 0-3.
    for (int tag : {4, 9, -1}) {
        SCOPED_TRACE(tag);
        stale->setTag(tag);
        s->deleteBtnClicked(stale.get());
        EXPECT_EQ(channelIdsOf(s->historyChannelDataArray), (std::vector<std::string>{"b", "a"}));
        EXPECT_EQ(videoIdsOf(s->historyDataArray), (std::vector<std::string>{"e1", "v1"}));
        EXPECT_EQ(channelIdsOf(PlayHistoryModel::get3ZhiboPlayHistory()), (std::vector<std::string>{"b", "a"}));
        EXPECT_EQ(PlayHistoryModel::getPlayHistory().size(), 1u);
        EXPECT_EQ(PlayHistoryModel::getVideoPlayHistory().size(), 1u);
    }
    // Only live rows: a tag past them does nothing either.
    stale->setTag(3);
    // The higher tag goes first: 3 is v1 and 2 is e1. Deleting tag 2 first would move v1 down to
    // tag 2 and leave tag 3 with no row.
    s->deleteBtnClicked(stale.get());
    stale->setTag(2);
    s->deleteBtnClicked(stale.get());
    ASSERT_EQ(s->sectionNum, 1);
    ASSERT_TRUE(s->historyDataArray.empty());
    // With two live rows left, tag 2 is the first one past the end. It was valid a moment ago, as
    // a button not yet renumbered would still send it.
    for (int tag : {2, 5}) {
        SCOPED_TRACE(tag);
        stale->setTag(tag);
        s->deleteBtnClicked(stale.get());
        EXPECT_EQ(channelIdsOf(s->historyChannelDataArray), (std::vector<std::string>{"b", "a"}));
        EXPECT_EQ(channelIdsOf(PlayHistoryModel::get3ZhiboPlayHistory()), (std::vector<std::string>{"b", "a"}));
    }
}

TEST_F(HistoryScreenTest, ChannelIdsAreEachOneValueOfTheLookupsList)
{
    for (const char* id : {"a b&c", "x,y", "P+Q/R"})
        watchedLive(id);
    clearLog();
    History* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(channelIdsOf(s->historyChannelDataArray), (std::vector<std::string>{"P+Q/R", "x,y", "a b&c"}));
    // Ids are lower-cased before they are escaped, so "P+Q/R" becomes "p%2Bq%2Fr" with its hex
    // digits still upper case. The comma inside "x,y" turns into %2C, which keeps it apart from
    // the plain commas that separate the ids.
    EXPECT_EQ(queries(kLivingPath), std::vector<std::string>{"v=1&c=p%2Bq%2Fr,x%2Cy,a%20b%26c"})
        << "reserved characters escaped, the commas between ids kept";
}
