// The on-demand tab's lists under a person's hands, against the simulator
// with slow replies: pulls made of touches while a reload is out, the row
// heights of a list replaced under a scroll, a home reload that comes after
// a category was chosen, and the filter button after the screen's own
// scrolls; pictures of each list as it ends up.
#include "DianboTabTest.h"

namespace {

// A served document with some titles made long enough to wrap.
std::string withLongTitles(std::string body, const std::vector<std::string>& titles)
{
    for (const std::string& t : titles) {
        const std::string from = "\"" + t + "\"";
        for (size_t at = body.find(from); at != std::string::npos; at = body.find(from, at + 1))
            body.replace(at, from.size(), "\"" + t + " 一个会折成两行甚至三行的很长很长很长的标题\"");
    }
    return body;
}

} // namespace

class DianboHandsTest : public DianboTabTest {
protected:
    // Path's reply held back by the simulator for ms, once.
    bool slowOnce(const std::string& path, int ms) const { return m_sim.Fault(path, "delay", 200, ms, 1); }

    void tapSort(DianboListViewController& tab, int tag)
    {
        ASSERT_TRUE(tapOn(*tab.sortButton(tag)));
        settle();
        run(0);
    }
};

TEST_F(DianboHandsTest, APullForMoreWhileTheListIsReplacedAsksNothingOntoTheOldList)
{
    struct Case {
        const char* name;
        // Starts the list's replacement, whose reply the simulator holds.
        std::function<void(DianboListViewController&)> reload;
        std::vector<std::string> asked; // the queries of the reload and the pull
        const char* file;
    } cases[] = {
        {"a pull to refresh",
         [&](DianboListViewController& tab) { ASSERT_TRUE(pullList(*tab.dataTableView(), false)); },
         {"v=1&cid=tv&p=1&n=20"},
         "dianbo_pull_during_refresh.png"},
        {"a filter option tapped",
         [&](DianboListViewController& tab) {
             ASSERT_NE(tab.optionButton(1, 1), nullptr);
             ASSERT_TRUE(tapOn(*tab.optionButton(1, 1)));
             run(0.3);
         },
         {"v=1&cid=tv&p=1&n=20&lx=&dq=nd"},
         "dianbo_pull_during_filter.png"},
    };
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    ui::TableView& list = *tab->dataTableView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A list of 20 of 41 that a pull would page.
        tapSort(*tab, DianboListViewController::kSortLatestTag);
        if (std::string(c.name) != "a pull to refresh") {
            ASSERT_FALSE(tab->isShowingWeidu);
            ASSERT_TRUE(tapOn(*tab->shaixunBtn()));
            settle();
            run(0.3);
            ASSERT_TRUE(tab->isShowingWeidu);
        }
        ASSERT_EQ(tab->dataArray.size(), 20u);
        ASSERT_EQ(tab->footerView()->state(), ZrRefreshStateNormal);
        clearLog();
        ASSERT_TRUE(slowOnce(kVsetPath, 3000));
        c.reload(*tab);
        ASSERT_TRUE(Request::hasRequest(tab->loadPageDataTimestamp, tab));
        const std::string reload = tab->loadPageDataTimestamp;
        // The finger pulls for more before the reply: the reload stays out
        // and nothing is asked onto the list it replaces.
        ASSERT_TRUE(pullList(list, true));
        EXPECT_EQ(tab->loadPageDataTimestamp, reload);
        EXPECT_TRUE(Request::hasRequest(reload, tab)) << "the reload was cancelled";
        settle();
        EXPECT_EQ(queries(kVsetPath), c.asked);
        EXPECT_EQ(tab->dataArray.size(), 20u);
        EXPECT_EQ(tab->dataArray.front()->title, "剧集00");
        EXPECT_EQ(tab->dataArray.back()->title, "剧集19");
        EXPECT_EQ(list.numberOfRows(0), 10);
        EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateNormal) << "the reply set the footer again";
        // Now a pull pages onto the new list.
        ASSERT_TRUE(pullList(list, true));
        settle();
        ASSERT_EQ(tab->dataArray.size(), 40u);
        EXPECT_EQ(tab->dataArray[20]->title, "剧集20");
        run(0.5);
        settle();
        picture(c.file);
    }
}

TEST_F(DianboHandsTest, RowHeightsBelongToTheListOnShow)
{
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    ui::TableView& list = *tab->dataTableView();
    ASSERT_EQ(tab->dataArray.size(), 9u);
    // The same category answers its next page with long titles, slowly.
    const std::string body =
        withLongTitles(m_sim.Request("GET", kTvPath).body, {"人世间", "山海情", "大江大河", "觉醒年代"});
    ASSERT_TRUE(m_sim.Control("route", fnd::Json::object().set("path", kTvPath).set("body", body).set("delay_ms", 3000)));
    // A finger's pull to refresh sends the request; the finger then moves
    // the list a little before the reply (its drag's end reloads the old
    // rows).
    ASSERT_TRUE(pullList(list, false));
    ASSERT_TRUE(Request::hasRequest(tab->loadPageDataTimestamp, tab));
    ui::Point mid = windowFrame(list).center();
    ASSERT_TRUE(m_window->drag(mid, ui::Point(mid.x, mid.y - 30), 0.3, 6));
    run(0.5);
    ASSERT_TRUE(Request::hasRequest(tab->loadPageDataTimestamp, tab));
    ASSERT_EQ(tab->dataArray.front()->title, "人世间");
    settle();
    ASSERT_EQ(tab->dataArray.front()->title, "人世间 一个会折成两行甚至三行的很长很长很长的标题");
    for (int r = 0; r < list.numberOfRows(1); r++) {
        std::string left = tab->dataArray[(size_t)(2 * r)]->title;
        std::string right = 2 * r + 1 < (int)tab->dataArray.size() ? tab->dataArray[(size_t)(2 * r + 1)]->title : "";
        EXPECT_EQ(list.rectForRow(ui::IndexPath(1, r)).height(), expectedRow(left, right, 150, 104)) << r;
    }
    EXPECT_EQ(list.rectForRow(ui::IndexPath(1, 0)).height(), 104 + 44) << "long titles get the capped row";
    run(1);
    settle();
    picture("dianbo_heights_after_refresh.png");
}

TEST_F(DianboHandsTest, AHomeReloadThatComesAfterACategoryWasChosenChangesNothing)
{
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    // Back to the home, whose base data the simulator holds; the category
    // chosen again before it comes.
    ASSERT_TRUE(slowOnce(kTjIndexPath, 1500));
    clearLog();
    ASSERT_TRUE(tapOn(*tab->tabButton(0)));
    run(DianboListViewController::kTabSwitchSeconds);
    ASSERT_TRUE(runUntil([&] { return requestCount(kTjIndexPath) == 1; }, 10));
    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    run(DianboListViewController::kTabSwitchSeconds);
    settle();
    run(0.5);
    settle();
    EXPECT_EQ(tab->selectedTabIndex(), 1);
    EXPECT_TRUE(tab->tabButton(1)->isSelected());
    EXPECT_FALSE(tab->tabButton(0)->isSelected());
    EXPECT_EQ(tab->_model, tab->baseData[1]);
    EXPECT_TRUE(tab->tjTableView()->isHidden()) << "the home drawn over the category";
    EXPECT_FALSE(tab->dataTableView()->isHidden());
    EXPECT_FALSE(tab->lanmuFilterScrollView()->isHidden());
    EXPECT_EQ(tab->dataArray.size(), 9u);
    EXPECT_FALSE(LoadingView::isShowing());
    picture("dianbo_late_home_reload.png");
    // The home itself still reloads when chosen.
    switchTo(*tab, 0);
    EXPECT_FALSE(tab->tjTableView()->isHidden());
    EXPECT_EQ(tab->selectedTabIndex(), 0);
}

TEST_F(DianboHandsTest, TheFilterButtonAnswersAfterTheScreensOwnScrolls)
{
    struct Case {
        const char* name;
        // A person's scroll, then one the screen makes itself.
        std::function<void(DianboListViewController&)> scroll;
        const char* file;
    } cases[] = {
        {"a reply's return to the top",
         [&](DianboListViewController& tab) {
             ui::Point mid = windowFrame(*tab.dataTableView()).center();
             ASSERT_TRUE(m_window->drag(mid, ui::Point(mid.x, mid.y - 150), 1.0, 20));
             run(1);
             ASSERT_GT(tab.dataTableView()->contentOffset().y, 100);
             tapSort(tab, DianboListViewController::kSortLatestTag);
         },
         "dianbo_filter_after_reply.png"},
        {"a pull to refresh's own offset",
         [&](DianboListViewController& tab) {
             ASSERT_TRUE(pullList(*tab.dataTableView(), false));
             settle();
             run(1);
         },
         "dianbo_filter_after_refresh.png"},
    };
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapSort(*tab, DianboListViewController::kSortLatestTag);
        ASSERT_EQ(tab->viewStatus, 1);
        ASSERT_FALSE(tab->isShowingWeidu);
        c.scroll(*tab);
        settle();
        run(0.5);
        EXPECT_EQ(tab->dataTableView()->contentOffset().y, 0);
        EXPECT_TRUE(tab->shaixunBtn()->isUserInteractionEnabled());
        // A finger's tap on the button opens or closes the panel (a drag
        // down by 50 points opens it by itself); opening filters.
        clearLog();
        const bool wasOpen = tab->isShowingWeidu;
        ASSERT_TRUE(tapOn(*tab->shaixunBtn()));
        settle();
        run(0.3);
        EXPECT_EQ(tab->isShowingWeidu, !wasOpen);
        if (!wasOpen) {
            EXPECT_EQ(tab->viewStatus, 2);
            EXPECT_EQ(queries(kVsetPath).size(), 1u);
        }
        picture(c.file);
    }
}
