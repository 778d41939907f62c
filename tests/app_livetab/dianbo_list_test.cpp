// The on-demand tab's category lists against the simulator: each kind of
// category (sort row or none, portrait or landscape, column group,
// one-page category), row heights from the platform's text measurements,
// paging of the "最新" order with a failed page, the filter-data retries,
// the faults mended (a switch while a page is pending, a sub-column
// answering sub-columns, pulls on a later filtered page), a tap that plays
// the set, and pictures of a landscape and a portrait list.
#include "DianboTabTest.h"
#include "WebViewController.h"
#include "foundation/Digest.h"

namespace {

std::vector<std::string> listTitles(const std::vector<DianboListModelPtr>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i->title);
    return out;
}

// Titles of the sort buttons on show, "最热" before "最新". A hidden sort row gives an empty list even
// if buttons are left in it, and a missing button is skipped, so a category with one order gives
// one title.
std::vector<std::string> sortTitles(DianboListViewController& tab)
{
    std::vector<std::string> out;
    if (tab.lanmuFilterScrollView()->isHidden())
        return out;
    for (int tag : {DianboListViewController::kSortHotTag, DianboListViewController::kSortLatestTag})
        if (ui::Button* b = tab.sortButton(tag))
            out.push_back(b->title(ui::StateNormal));
    return out;
}

} // namespace

// Visits the categories one after another in the same tab, so what a category leaves behind, such
// as its sort row or table frame, must be replaced by the next. The sort row's details are checked
// afterwards on the first category.
TEST_F(DianboTabTest, EachKindOfCategoryLoadsItsList)
{
    // What a category should show. The items leave out the big item, which is held apart in
    // recomModel. The table frame depends on the sort row: without it y is 98 and the height 424;
    // with it the table starts 38 lower at 136 and is 38 shorter at 386, so the bottom stays at
    // 522.
    struct Case {
        int tab;
        const char* name;
        std::vector<std::string> sorts;
        int showMode;
        const char* recom;
        std::vector<std::string> items;
        ui::Rect table;
    } cases[] = {
        {1, "电视剧", {"最热", "最新"}, 0, "人世间 大图",
         {"人世间", "山海情", "大江大河", "觉醒年代", "功勋", "广告", "装台", "平凡的荣耀", "警察荣誉"},
         {3, 136, 320, 386}},
        {2, "电影 (https filter address)", {}, 1, "流浪地球",
         {"长津湖", "你好，李焕英", "我和我的祖国", "夺冠", "中国机长"}, {3, 98, 320, 424}},
        {3, "栏目 (column group)", {}, 0, "面对面", {"新闻调查", "鲁豫有约"}, {3, 98, 320, 424}},
        {4, "专题 (category 3)", {"最热"}, 0, "专题 大图", {"春晚", "国庆"}, {3, 136, 320, 386}},
        {5, "纪录片 (no filter address)", {}, 0, "航拍中国", {"我在故宫修文物", "舌尖上的中国"}, {3, 98, 320, 424}},
    };
    DianboListViewController* tab = openDianboTab();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        switchTo(*tab, c.tab);
        EXPECT_TRUE(tab->tjTableView()->isHidden());
        EXPECT_FALSE(tab->dataTableView()->isHidden());
        EXPECT_EQ(tab->_model, tab->baseData[(size_t)c.tab]);
        // Status 0 is the category's own page, 1 the "最新" order, 2 the first page of a filtered
        // list and 3 a later filtered page. The show type is 0 for "最热" and 1 for "最新"; the tests
        // below rely on these values.
        EXPECT_EQ(tab->viewStatus, 0);
        EXPECT_EQ(tab->curShowType, 0);
        ASSERT_NE(tab->recomModel, nullptr);
        EXPECT_EQ(tab->recomModel->title, c.recom);
        EXPECT_EQ(listTitles(tab->dataArray), c.items);
        EXPECT_EQ(tab->lanmuFilterScrollView()->isHidden(), c.sorts.empty());
        EXPECT_EQ(sortTitles(*tab), c.sorts);
        EXPECT_EQ(tab->dataTableView()->frame(), c.table);
        ui::TableView& list = *tab->dataTableView();
        // Section 0 holds the big item alone and section 1 the list, two items to a row and
        // rounded up: 9 items give 5 rows, 5 give 3 and 2 give 1.
        EXPECT_EQ(list.numberOfSections(), 2);
        EXPECT_EQ(list.numberOfRows(0), 1);
        EXPECT_EQ(list.numberOfRows(1), (int)(c.items.size() + 1) / 2);
        EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateAllLoaded);
        EXPECT_FALSE(LoadingView::isShowing());
        std::shared_ptr<ui::TableViewCell> row = tab->cellForRow(list, ui::IndexPath(1, 0));
        if (c.showMode == 1)
            EXPECT_NE(std::dynamic_pointer_cast<DianboListCell_PORT>(row), nullptr);
        else
            EXPECT_NE(std::dynamic_pointer_cast<DianboListCell_LAND>(row), nullptr);
        std::shared_ptr<ui::TableViewCell> big = tab->cellForRow(list, ui::IndexPath(0, 0));
        auto* recom = dynamic_cast<DianboListRecomCell*>(big.get());
        ASSERT_NE(recom, nullptr);
        EXPECT_EQ(recom->titleLabel->text(), c.recom);
        EXPECT_EQ(recom->orderBtn->title(ui::StateNormal), std::to_string(tab->recomModel->order));
    }
    // The sort row of the first category: "最热" selected, tags 11 and 10.
    switchTo(*tab, 1);
    ui::Button* hot = tab->sortButton(11);
    ui::Button* latest = tab->sortButton(10);
    ASSERT_TRUE(hot && latest);
    EXPECT_TRUE(hot->isSelected());
    EXPECT_FALSE(latest->isSelected());
    EXPECT_EQ(hot->frame().x(), 9);
    EXPECT_EQ(latest->frame().x(), 9 + hot->frame().width() + 12);
    ui::Button* filter = tab->shaixunBtn();
    ASSERT_NE(filter, nullptr);
    // The button starts at 269 and ends at 314, 6 points short of the screen's edge. Its arrow has
    // tag 100 and must change with the button's selected state, which is set directly here.
    EXPECT_EQ(filter->frame(), ui::Rect(320 - 51, 9, 45, 20));
    EXPECT_EQ(filter->title(ui::StateNormal), "筛选");
    ui::View* arrow = filter->viewWithTag(100);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->frame(), ui::Rect(35, 3, 13, 11));
    filter->setSelected(true);
    EXPECT_TRUE(static_cast<ui::Button*>(arrow)->isSelected()) << "the arrow follows the button";
    filter->setSelected(false);
    EXPECT_FALSE(static_cast<ui::Button*>(arrow)->isSelected());
    EXPECT_EQ(tab->shaixuanArray.size(), 2u) << "the dimension without options is left out";
}

// Checks the computed heights for a landscape and a portrait category, then the store that
// remembers them: cellLineDict, keyed by the row number as text.
TEST_F(DianboTabTest, ListRowsTakeTheirHeightsFromTheTitles)
{
    DianboListViewController* tab = openDianboTab();
    // The key names only the row, not the category. Heights remembered for the landscape list must
    // be gone when the portrait one loads, or its row 0 would take the landscape height and fail
    // here.
    for (int t : {1, 2}) {
        SCOPED_TRACE(t);
        switchTo(*tab, t);
        ui::TableView& list = *tab->dataTableView();
        const int mode = tab->_model->showMode;
        const double width = mode == 1 ? 147 : 150, base = mode == 1 ? 189 : 104;
        const auto& items = tab->dataArray;
        int rows = list.numberOfRows(1);
        for (int r = 0; r < rows; r++) {
            std::string left = items[(size_t)(2 * r)]->title;
            // Row r shows items 2r and 2r + 1. With 9 items row 4 has item 8 on the left and
            // nothing on the right, so the bound is checked before the second item is read.
            std::string right = 2 * r + 1 < (int)items.size() ? items[(size_t)(2 * r + 1)]->title : "";
            EXPECT_EQ(list.rectForRow(ui::IndexPath(1, r)).height(), expectedRow(left, right, width, base)) << r;
            // Rows with two items are remembered, a last row with one is not.
            EXPECT_EQ(tab->cellLineDict.count(std::to_string(r)), right.empty() ? 0u : 1u) << r;
        }
        // The big item's title is wrapped at 310 points and its full height is added. A title
        // measuring 20 gives 198 + 20 + 5 = 223 in landscape and 182 + 20 + 5 = 207 in portrait.
        double big = (mode == 1 ? 182 : 198) + measured(tab->recomModel->title, 310) + 5;
        EXPECT_EQ(list.rectForRow(ui::IndexPath(0, 0)).height(), big);
    }
    // A remembered height stays until the next refreshing load.
    tab->cellLineDict["0"] = 321;
    tab->dataTableView()->reloadData();
    EXPECT_EQ(tab->dataTableView()->rectForRow(ui::IndexPath(1, 0)).height(), 321);
    tab->refreshViewBeginRefreshing(*tab->headerView());
    settle();
    EXPECT_NE(tab->dataTableView()->rectForRow(ui::IndexPath(1, 0)).height(), 321);
    EXPECT_EQ(tab->dataTableView()->numberOfRows(1), 3) << "the header reloaded the same page";
}

// Follows the page number through success, failure and repeat. The pulls are made by calling the
// refresh handler with the footer view, and the query log shows which page each one asked.
TEST_F(DianboTabTest, TheLatestOrderPagesByTheFooterAndStepsBackOnAFailure)
{
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    clearLog();
    ASSERT_TRUE(tapOn(*tab->sortButton(DianboListViewController::kSortLatestTag)));
    settle();
    EXPECT_EQ(queries(kVsetPath), (std::vector<std::string>{"v=1&cid=tv&p=1&n=20"}));
    EXPECT_EQ(tab->viewStatus, 1);
    EXPECT_EQ(tab->curShowType, 1);
    EXPECT_EQ(tab->totalPage, 3) << "41 items";
    EXPECT_EQ(tab->dataArray.size(), 20u);
    EXPECT_EQ(tab->dataArray.front()->title, "剧集00");
    EXPECT_EQ(tab->dataTableView()->numberOfSections(), 1);
    // This order has no big item, so the pairs move from section 1 to section 0: 20 items make 10
    // rows.
    EXPECT_EQ(tab->dataTableView()->numberOfRows(0), 10);
    EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateNormal);

    tab->refreshViewBeginRefreshing(*tab->footerView());
    settle();
    EXPECT_EQ(tab->dataArray.size(), 40u);
    // Page 3 fails once: the page steps back, the next pull asks it again.
    ASSERT_TRUE(m_sim.Fault(kVsetPath, "status", 500, 0, 1));
    tab->refreshViewBeginRefreshing(*tab->footerView());
    settle();
    // The pull had moved on to page 3, and the failure must take that back while keeping the 40
    // items. Without the step back the next pull would ask page 4 and the 41st item would never
    // come.
    EXPECT_EQ(tab->nowPage, 2);
    EXPECT_EQ(tab->dataArray.size(), 40u);
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::Error);
    tab->refreshViewBeginRefreshing(*tab->footerView());
    settle();
    EXPECT_EQ(tab->dataArray.size(), 41u);
    EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateAllLoaded);
    EXPECT_EQ(queries(kVsetPath), (std::vector<std::string>{"v=1&cid=tv&p=1&n=20", "v=1&cid=tv&p=2&n=20",
                                                            "v=1&cid=tv&p=3&n=20", "v=1&cid=tv&p=3&n=20"}));

    // Totals: 40 gives 2 pages, 0 gives none and the footer all loaded.
    struct Total {
        const char* total;
        int pages;
    } totals[] = {{"40", 2}, {"0", 0}, {"\"41\"", 3}, {"\"x\"", 0}};
    for (const Total& t : totals) {
        SCOPED_TRACE(t.total);
        ASSERT_TRUE(serveBody(kVsetPath, std::string(R"({"total":)") + t.total + R"(,"list":[]})"));
        ASSERT_TRUE(tapOn(*tab->sortButton(DianboListViewController::kSortLatestTag)));
        settle();
        EXPECT_EQ(tab->totalPage, t.pages);
        EXPECT_EQ(tab->footerView()->state(), t.pages <= 1 ? ZrRefreshStateAllLoaded : ZrRefreshStateNormal);
    }
    // Back to "最热": the category's own page with its big item.
    ASSERT_TRUE(tapOn(*tab->sortButton(DianboListViewController::kSortHotTag)));
    settle();
    EXPECT_EQ(tab->viewStatus, 0);
    EXPECT_EQ(tab->curShowType, 0);
    EXPECT_EQ(tab->dataArray.size(), 9u);
}

// The first category's reply is held for a second and the next category is tapped meanwhile. The
// old request must be gone at the tap itself, before the new category starts to load.
TEST_F(DianboTabTest, ASwitchDropsThePreviousCategorysPendingReplies)
{
    DianboListViewController* tab = openDianboTab();
    ASSERT_TRUE(m_sim.Fault(kTvPath, "delay", 200, 1000, 1));
    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    // The category's load starts this long after the tap, so the request cannot be awaited before
    // the time has run.
    run(DianboListViewController::kTabSwitchSeconds);
    ASSERT_TRUE(runUntil([&] { return requestCount(kTvPath) == 1; }, 10));
    std::string pending = tab->loadPageDataTimestamp;
    ASSERT_TRUE(Request::hasRequest(pending, tab));
    ASSERT_TRUE(tapOn(*tab->tabButton(2)));
    EXPECT_FALSE(Request::hasRequest(pending, tab)) << "cancelled at the tap";
    run(DianboListViewController::kTabSwitchSeconds);
    settle();
    // Runs past the one second delay, so a reply that had survived the switch would have arrived
    // by now and replaced the films.
    run(1.5);
    settle();
    EXPECT_EQ(tab->_model->title, "电影");
    EXPECT_EQ(tab->dataArray.size(), 5u);
    EXPECT_EQ(tab->dataArray.front()->title, "长津湖");
}

// The served sub-column names its own address as its sub-column. Following such answers without a
// limit would ask for it for ever; one level is followed, so each address is asked once.
TEST_F(DianboTabTest, ASubColumnAnsweringSubColumnsDoesNotLoop)
{
    ASSERT_TRUE(loadConfig());
    // The first sub-column answers another list of sub-columns.
    ASSERT_TRUE(serveBody("/json/dianbo/cat/lanmu-ft.json",
                          R"({"data":[{"title":"再来","listUrl":")" + m_sim.Url("/json/dianbo/cat/lanmu-ft.json") +
                              R"("}]})"));
    buildTabFrame();
    ASSERT_TRUE(tapOn(*m_frame->buttons()[2]));
    settle();
    DianboListViewController* tab = dianboTab();
    switchTo(*tab, 3);
    run(1);
    settle();
    EXPECT_EQ(requestCount("/json/dianbo/cat/lanmu.json"), 1u);
    EXPECT_EQ(requestCount("/json/dianbo/cat/lanmu-ft.json"), 1u);
    EXPECT_FALSE(LoadingView::isShowing());
    // Sub-columns answering an empty list: nothing is asked, nothing spins.
    ASSERT_TRUE(serveBody("/json/dianbo/cat/lanmu.json", R"({"data":[]})"));
    clearLog();
    switchTo(*tab, 3);
    EXPECT_EQ(requestCount("/json/dianbo/cat/lanmu-ft.json"), 0u);
    EXPECT_FALSE(LoadingView::isShowing());
}

// Walks a filtered list through pages 1, 2 and 3 and back to 1. The state a pick would leave is
// set by hand, so the filter panel itself is not involved.
TEST_F(DianboTabTest, PullsOnFilteredPagesMoveOnOrStartAgain)
{
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    ASSERT_EQ(tab->shaixuanArray.size(), 2u);
    clearLog();
    // A filtered list as a pick leaves it: option 2 of dimension 0 has a
    // space, option 1 of dimension 1 is plain.
    tab->viewStatus = 2;
    tab->curShowType = 1;
    // Each entry is a dimension and an option, both counted from 0. Only two dimensions exist, so
    // "5-0" points past them, and "0-9" adds nothing either: the queries carry one value for each
    // of the first two entries. The space in the first value must be sent as %20.
    tab->shaixuanKeywordArray = {"0-2", "1-1", "5-0", "0-9"};
    tab->loadShaixuanPageData(true);
    settle();
    tab->refreshViewBeginRefreshing(*tab->footerView());
    settle();
    EXPECT_EQ(tab->viewStatus, 3);
    // Another footer pull on a later filtered page asks the next page.
    tab->refreshViewBeginRefreshing(*tab->footerView());
    settle();
    EXPECT_EQ(tab->dataArray.size(), 41u);
    EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateAllLoaded);
    // A header pull starts the filtered list again from its first page.
    tab->refreshViewBeginRefreshing(*tab->headerView());
    settle();
    EXPECT_EQ(tab->viewStatus, 2);
    EXPECT_EQ(tab->dataArray.size(), 20u);
    const std::string suffix = "&lx=%E7%9C%9F%E4%BA%BA%20%E7%A7%80&dq=nd";
    EXPECT_EQ(queries(kVsetPath),
              (std::vector<std::string>{"v=1&cid=tv&p=1&n=20" + suffix, "v=1&cid=tv&p=2&n=20" + suffix,
                                        "v=1&cid=tv&p=3&n=20" + suffix, "v=1&cid=tv&p=1&n=20" + suffix}));
}

// The fault has no limit on its count, so each attempt fails: the first request and two repeats
// make 3. The extra second of running would let a fourth one show. The list goes without filters
// and its filter button is hidden.
TEST_F(DianboTabTest, FilterDataIsRetriedTwiceAtMost)
{
    ASSERT_TRUE(loadConfig());
    ASSERT_TRUE(m_sim.Fault("/json/dianbo/filter/tv.json", "status"));
    buildTabFrame();
    ASSERT_TRUE(tapOn(*m_frame->buttons()[2]));
    settle();
    DianboListViewController* tab = dianboTab();
    switchTo(*tab, 1);
    run(1);
    settle();
    EXPECT_EQ(requestCount("/json/dianbo/filter/tv.json"), 3u);
    EXPECT_EQ(tab->shaixuanRetryCnt, 3);
    EXPECT_TRUE(tab->shaixunBtn()->isHidden());
    EXPECT_TRUE(tab->shaixuanArray.empty());
}

// Plays from the list, from an item with its own episode list and from the big item, closing the
// player in between since a tap does nothing while it shows. The order of the steps matters for
// the recorded events.
TEST_F(DianboTabTest, ATapOnAListItemPlaysTheSet)
{
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    ui::TableView& list = *tab->dataTableView();
    settle();
    run(0.5);
    settle();
    picture("dianbo_list_landscape.png");

    // Taken from the table, so that the button is in the window and can really be tapped. The
    // later check of the ad slot asks the tab for a cell and only reads it.
    std::shared_ptr<ui::TableViewCell> cell = list.cellForRow(ui::IndexPath(1, 0));
    auto* row = dynamic_cast<DianboListCell_LAND*>(cell.get());
    ASSERT_NE(row, nullptr);
    svc::AppAnalytics::shared().clearRecords();
    ASSERT_TRUE(tapOn(*row->bgBtn1));
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    const PlayerModel& m = *player->_model;
    const std::string vlist = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    EXPECT_EQ(m.playType, 0);
    EXPECT_EQ(m.dianboSetId, "VSET200");
    // Both addresses start from the configured list address and differ only in em: 01 for the
    // set's episodes, 02 for its highlights.
    EXPECT_EQ(m.dianboSetUrl, vlist + "&vsid=VSET200&em=01&n=10000");
    EXPECT_EQ(m.dianboJingxuanUrl, vlist + "&vsid=VSET200&em=02&n=10000");
    EXPECT_EQ(m.showListModel, 0);
    EXPECT_EQ(m.dianboTJUrl, m_sim.Url(kTvPath));
    EXPECT_EQ(m.dianboCatCid, "cid=tv");
    EXPECT_EQ(m.dianboCate, "电视剧");
    EXPECT_EQ(m.adId, "tv01");
    EXPECT_EQ(m.setImage, tab->dataArray[0]->imgUrl);
    EXPECT_EQ(m.vsetPageid, "page200");
    EXPECT_EQ(m.wch, "点播~电视剧~列表~人世间");
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"电视剧_人世间", "点播", "最热_列表"}}));
    // A tap while the player shows does nothing.
    ASSERT_TRUE(runUntil([&] { return AppDelegate::sharedInstance().window()->isUserInteractionEnabled(); }, 5));
    tab->listCellBtnClicked(row->bgBtn2.get());
    EXPECT_EQ(appEvents().size(), 1u);
    closePlayer();

    // A set with its own episode list: named by the list's MD5, no highlights.
    std::shared_ptr<ui::Button> own = std::make_shared<ui::Button>();
    own->setTag(3);
    tab->listCellBtnClicked(own.get());
    player = shownPlayer();
    ASSERT_NE(player, nullptr);
    const std::string listUrl = m_sim.Url("/json/dianbo/vlist.json?v=1&vsid=own");
    EXPECT_EQ(player->_model->dianboSetId, fnd::md5Hex(listUrl));
    EXPECT_EQ(player->_model->dianboSetUrl, listUrl);
    EXPECT_EQ(player->_model->dianboJingxuanUrl, "");
    closePlayer();
    // Past the list: nothing.
    own->setTag(99);
    tab->listCellBtnClicked(own.get());
    EXPECT_EQ(shownPlayer(), nullptr);

    // The big item: its image from the set's description.
    tab->recomCellBtnClicked(nullptr);
    player = shownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->_model->dianboSetId, "VSET209");
    EXPECT_EQ(player->_model->setImage, "big_img");
    EXPECT_EQ(player->_model->wch, "点播~电视剧~大图推荐~人世间 大图");
    EXPECT_EQ(appEvents().back(), (RecordedEvent{"电视剧_人世间 大图", "点播", "最热_大图推荐"}));
    closePlayer();

    // The ad slot (no set id): its half has no tap button.
    auto slot = std::dynamic_pointer_cast<DianboListCell_LAND>(tab->cellForRow(list, ui::IndexPath(1, 2)));
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->bgBtn2->isHidden());
    EXPECT_TRUE(slot->imgView2->isHidden());
    EXPECT_EQ(slot->titleLabel2->text(), "");

    // The portrait list's picture (the window takes touches again once
    // the player's slide-in time is over).
    run(1);
    switchTo(*tab, 2);
    run(0.5);
    settle();
    picture("dianbo_list_portrait.png");
}

// Calls doClick with a section and an entry index, where section 0 is the banner. A set plays as
// type 0 with a set id, a single video as type 3 with a video model, and a web entry opens a page
// without the player.
TEST_F(DianboTabTest, HomeEntriesOpenTheirKind)
{
    DianboListViewController* tab = openDianboTab();
    const std::string vlist = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    // Banner page 0: a set; page 1: a single video; section 1 entry 2: a video.
    tab->doClick(0, 0);
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->_model->playType, 0);
    EXPECT_EQ(player->_model->dianboSetId, "VSET001");
    EXPECT_EQ(player->_model->dianboJingxuanUrl, vlist + "&vsid=VSET001&em=02&n=10000");
    EXPECT_EQ(player->_model->wch, "点播~推荐~大图推荐~人世间");
    closePlayer();
    tab->doClick(1, 2);
    player = shownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->_model->playType, 3);
    ASSERT_NE(player->_model->videoModel, nullptr);
    EXPECT_EQ(player->_model->videoModel->vid, "v0001");
    EXPECT_EQ(player->_model->wch, "点播~推荐~列表~开篇看点一段很长很长的标题会占两行");
    closePlayer();
    // Section 3: a web entry without a web address, and vtype 5: nothing.
    // Past the sections: nothing.
    for (auto [s, i] : std::vector<std::pair<int, int>>{{3, 0}, {3, 1}, {9, 0}, {1, 7}, {-1, 0}})
        tab->doClick(s, i);
    EXPECT_EQ(shownPlayer(), nullptr);
    EXPECT_EQ(tab->webViewController(), nullptr);
    // The banner's web page opens over the window.
    tab->doClick(0, 2);
    ASSERT_NE(tab->webViewController(), nullptr);
    EXPECT_EQ(tab->webViewController()->url(), m_sim.Url("/web/page.html"));
    // Exactly three events: the ignored calls above recorded none. Sets and videos are recorded
    // with "推荐_" before the title, the web page with its title alone.
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"推荐_人世间", "点播", "推荐"},
                                                       {"推荐_开篇看点一段很长很长的标题会占两行", "点播", "推荐"},
                                                       {"活动专页", "点播", "推荐"}}));
    tab->webViewController()->backBtnClicked(nullptr);
    settle();
}

// Changes the address in the tab's own model and opens the same entry again, so that the address
// is the only thing that differs between the calls. A refused address opens nothing and records no
// event.
TEST_F(DianboTabTest, AHomeWebEntryOpensOnlyAWebAddress)
{
    DianboListViewController* tab = openDianboTab();
    ASSERT_EQ(tab->allTjDataArr.size(), 5u);
    ASSERT_EQ(tab->allTjDataArr[3].size(), 2u);
    DianboListTJModel& entry = *tab->allTjDataArr[3][0];
    ASSERT_EQ(entry.vtype, 7);
    // The samples cover other schemes, a web scheme with no host after it, and a path with no
    // scheme.
    for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "http://", "ftp://h/x", "/web/page.html"}) {
        SCOPED_TRACE(bad);
        entry.pcUrl = bad;
        tab->doClick(3, 0);
        EXPECT_EQ(tab->webViewController(), nullptr);
        EXPECT_EQ(shownPlayer(), nullptr);
    }
    EXPECT_TRUE(appEvents().empty());
    // The scheme in capitals is still a web address.
    entry.pcUrl = "HTTP://" + m_sim.Url("/web/page.html").substr(7);
    tab->doClick(3, 0);
    ASSERT_NE(tab->webViewController(), nullptr);
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"活动", "点播", "推荐"}}));
    tab->webViewController()->backBtnClicked(nullptr);
    settle();
}

// A set id is percent-encoded when it is put into an address, while dianboSetId keeps it as it
// came. Unencoded, the & in "a&b c=/d" would end vsid after "a" and start another parameter;
// encoded it reads a%26b%20c%3D%2Fd.
TEST_F(DianboTabTest, ASetIdIsOneQueryValueInTheSetsAddresses)
{
    DianboListViewController* tab = openDianboTab();
    const std::string vlist = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    // A home banner set.
    ASSERT_FALSE(tab->allTjDataArr.empty());
    ASSERT_FALSE(tab->allTjDataArr[0].empty());
    tab->allTjDataArr[0][0]->vsetId = "a&b c=/d";
    tab->doClick(0, 0);
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->_model->dianboSetId, "a&b c=/d");
    EXPECT_EQ(player->_model->dianboSetUrl, vlist + "&vsid=a%26b%20c%3D%2Fd&em=01&n=10000");
    EXPECT_EQ(player->_model->dianboJingxuanUrl, vlist + "&vsid=a%26b%20c%3D%2Fd&em=02&n=10000");
    closePlayer();
    // A list item (the window takes touches again once the player's
    // slide-in time is over).
    ASSERT_TRUE(runUntil([&] { return AppDelegate::sharedInstance().window()->isUserInteractionEnabled(); }, 5));
    switchTo(*tab, 1);
    ASSERT_FALSE(tab->dataArray.empty());
    tab->dataArray[0]->vsetId = "x y&z";
    // An item with its own episode list plays from that list, so the address is emptied to make
    // the tab build one from the set id.
    tab->dataArray[0]->listUrl.clear();
    auto item = std::make_shared<ui::Button>();
    item->setTag(0);
    tab->listCellBtnClicked(item.get());
    player = shownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->_model->dianboSetUrl, vlist + "&vsid=x%20y%26z&em=01&n=10000");
    closePlayer();
}
