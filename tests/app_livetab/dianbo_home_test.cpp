// The on-demand tab's frame and its recommendation home on the view tree
// against the simulator: set-up and layout, the category bar, the section
// chain (order and faults from the simulator's log), its drawing with row
// heights from the platform's text measurements, swipes, the history
// button, and a picture of the home.
#include "DianboTabTest.h"
#include "PlayHistoryViewController.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

// Works in two phases split by the held-back base data: the frames set when the view loads, then,
// after settle() lets the reply in, the bar, its buttons and the moved list. The fault is set
// before the tap because opening the tab sends the request.
TEST_F(DianboTabTest, SetUpPlacesTheBarsAndTablesAndBuildsTheCategoryBar)
{
    ASSERT_TRUE(loadConfig());
    // The base data held back: the frames before it arrives.
    ASSERT_TRUE(m_sim.Fault(kTjIndexPath, "delay", 200, 1500, 1));
    buildTabFrame();
    ASSERT_TRUE(tapOn(*m_frame->buttons()[2]));
    DianboListViewController* tab = dianboTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->isViewLoaded());
    EXPECT_EQ(tab->baseTitleLabel()->text(), "点播");
    EXPECT_EQ(tab->baseTitleLabel()->frame().x(), 19);
    EXPECT_EQ(tab->baseTitleLabel()->textAlignment(), ui::TextAlignment::Left);
    EXPECT_EQ(tab->baseTitleLabel()->font(), ui::Font::boldSystem(22));
    EXPECT_TRUE(tab->baseLeftButton()->isHidden());
    EXPECT_EQ(tab->historyButton()->frame(), ui::Rect(tab->baseRightButton()->frame().x() - 33.5, 23, 30, 30));
    EXPECT_TRUE(tab->historyButton()->isExclusiveTouch());
    EXPECT_TRUE(tab->baseRightButton()->isExclusiveTouch());
    // Without the bar the list is 568 - 60 - 10 = 498 points high. The home table leaves room for
    // the bar from the start: its y of 98 is 60 + 38, and its height is 568 - 60 - 50 - 38 + 4 =
    // 424.
    EXPECT_EQ(tab->dataTableView()->frame(), ui::Rect(3, 63, 320, 568 - 60 - 10));
    EXPECT_EQ(tab->tjTableView()->frame(), ui::Rect(0, 98, 320, 568 - 60 - 50 - 38 + 4));
    EXPECT_TRUE(LoadingView::isShowing());
    EXPECT_EQ(tab->tabButton(0), nullptr);

    // Swipes before any category is known change nothing.
    ui::Point mid = windowFrame(*tab->tjTableView()).center();
    ASSERT_TRUE(m_window->drag(ui::Point(mid.x + 100, mid.y), ui::Point(mid.x - 100, mid.y), 0.2));
    ASSERT_TRUE(m_window->drag(ui::Point(mid.x - 100, mid.y), ui::Point(mid.x + 100, mid.y), 0.2));
    EXPECT_EQ(tab->selectedTabIndex(), 0);
    EXPECT_TRUE(appEvents().empty());

    settle();
    const std::vector<std::string> titles = {"推荐", "电视剧", "电影", "栏目", "专题", "纪录片"};
    ui::ScrollView& bar = *tab->tabCatScrollView();
    EXPECT_EQ(bar.frame(), ui::Rect(0, 60, 320, 38));
    EXPECT_EQ(bar.backgroundColor(), browse::hexColor("#1e1e1e"));
    // Left edge of the next button. Each step adds the title's measured width and a gap of 20, so
    // a 34 point title at 9 puts the next button at 63. The gap is added after the last button
    // too, and that sum is the content width.
    double x = 9;
    for (size_t i = 0; i < titles.size(); i++) {
        SCOPED_TRACE(titles[i]);
        ui::Button* b = tab->tabButton((int)i);
        ASSERT_NE(b, nullptr);
        double w = ui::TextMetrics::size(titles[i], ui::Font::system(17), ui::Size(280, 100),
                                         ui::LineBreakMode::CharWrap)
                       .width;
        EXPECT_EQ(b->frame(), ui::Rect(x, 0, w, 38));
        EXPECT_EQ(b->tag(), (int)i);
        EXPECT_EQ(b->title(ui::StateNormal), titles[i]);
        EXPECT_EQ(b->titleColor(ui::StateSelected), ui::Color::pattern("tabcat_line.png"));
        EXPECT_EQ(b->isSelected(), i == 0);
        x += w + 20;
    }
    EXPECT_EQ(bar.contentSize().width, x);
    ui::ImageView& indicator = *tab->tabCatSlideImgView();
    EXPECT_EQ(indicator.tag(), 998);
    EXPECT_EQ(indicator.superview(), &bar);
    // Before any pick the strip starts at x 0. After a pick it sits 7 points left of its button,
    // which would be 9 - 7 = 2 here; the width, button plus 13, is the same in both cases.
    EXPECT_EQ(indicator.frame(), ui::Rect(0, 35, tab->tabButton(0)->frame().width() + 13, 2));
    EXPECT_EQ(tab->dataTableView()->frame(), ui::Rect(3, 98, 320, 568 - 60 - 50 - 38 + 4));
    EXPECT_EQ(tab->baseData.size(), titles.size());
    EXPECT_EQ(tab->baseData[1]->showMode, 0);
    EXPECT_EQ(tab->baseData[2]->showMode, 1);
    EXPECT_FALSE(tab->baseData[2]->adId.has_value());
    EXPECT_FALSE(LoadingView::isShowing());
}

// Checks that a section's request waits for the answer before it. The log is cleared once the
// configuration has loaded, so the path list compared at the end holds the home's own requests in
// order.
TEST_F(DianboTabTest, SectionsComeOneAfterAnotherInTheirOrder)
{
    ASSERT_TRUE(loadConfig());
    clearLog();
    // Section 1 held back: section 2 is not asked meanwhile.
    ASSERT_TRUE(m_sim.Fault(homeSectionPath(1), "delay", 200, 1500, 1));
    buildTabFrame();
    ASSERT_TRUE(tapOn(*m_frame->buttons()[2]));
    DianboListViewController* tab = dianboTab();
    ASSERT_TRUE(runUntil([&] { return requestCount(homeSectionPath(1)) == 1; }, 10));
    EXPECT_EQ(requestCount(homeSectionPath(2)), 0u);
    // The banner takes slot 0 as soon as the base data is in, so the size is 1 while section 1 is
    // pending. Slot n then belongs to section n, and four sections end at size 5.
    EXPECT_EQ(tab->allTjDataArr.size(), 1u);
    EXPECT_TRUE(LoadingView::isShowing()) << "up until the first section arrives";
    ASSERT_TRUE(runUntil([&] { return tab->allTjDataArr.size() == 5; }, 30));
    settle();
    // The hidden section ("isShow" "0") is not asked; "isShow" 0 is.
    EXPECT_EQ(loggedPaths("/json/dianbo/"),
              (std::vector<std::string>{kTjIndexPath, homeSectionPath(1), homeSectionPath(2), homeSectionPath(3),
                                        homeSectionPath(4)}));
    EXPECT_FALSE(LoadingView::isShowing());
    // The section descriptions have no entry for the banner, hence four of them against five
    // lists: section s is described at index s - 1. Section 4 came without entries but still keeps
    // its slot.
    ASSERT_EQ(tab->allTJItemListDataArr.size(), 4u);
    EXPECT_EQ(tab->allTjDataArr[0].size(), 3u);
    EXPECT_EQ(tab->allTjDataArr[1].size(), 3u);
    EXPECT_EQ(tab->allTjDataArr[4].size(), 0u);
    EXPECT_TRUE(tab->tjFooterView()->state() == ZrRefreshStateAllLoaded);
}

// The cases share one frame and one tab, so each round has to take back its fault and its canned
// reply at the end. Otherwise the failure would carry over into the next case.
TEST_F(DianboTabTest, AFailedOrEmptySectionEndsTheChain)
{
    struct Case {
        const char* name;
        const char* fault; // on section 2
        const char* body;  // a canned reply instead, when set
    } cases[] = {
        {"status 500", "status", nullptr}, {"empty", "empty", nullptr}, {"html", "nonjson", nullptr},
        {"empty object", nullptr, "{}"},   {"dropped", "drop", nullptr},
    };
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault)
            ASSERT_TRUE(m_sim.Fault(homeSectionPath(2), c.fault));
        else
            ASSERT_TRUE(serveBody(homeSectionPath(2), c.body));
        clearLog();
        ASSERT_TRUE(tapOn(*m_frame->buttons()[2]));
        DianboListViewController* tab = dianboTab();
        // The tap loads the home only when it first opens the tab; in later rounds the tab exists
        // already, so the load is started by hand. In the first round both loads may reach section
        // 2, which is why its count is checked as at least 1.
        tab->loadBaseData();
        settle();
        EXPECT_EQ(tab->allTjDataArr.size(), 2u) << "the banner and section 1";
        EXPECT_EQ(requestCount(homeSectionPath(3)), 0u);
        EXPECT_GE(requestCount(homeSectionPath(2)), 1u);
        EXPECT_EQ(tab->tjTableView()->numberOfSections(), 2);
        EXPECT_FALSE(LoadingView::isShowing());
        ASSERT_TRUE(m_sim.Fault(homeSectionPath(2), "none"));
        ASSERT_TRUE(clearRoute(homeSectionPath(2)));
    }
}

// Makes two chains overlap: the first is left with its section 2 request out, and the second
// starts again from the base data. The delay covers one request, so the second chain's own section
// 2 is answered at normal speed.
TEST_F(DianboTabTest, ALateSectionOfAnEarlierChainIsIgnored)
{
    ASSERT_TRUE(loadConfig());
    // Only the first chain's section 2 is slow.
    ASSERT_TRUE(m_sim.Fault(homeSectionPath(2), "delay", 200, 1500, 1));
    buildTabFrame();
    ASSERT_TRUE(tapOn(*m_frame->buttons()[2]));
    DianboListViewController* tab = dianboTab();
    ASSERT_TRUE(runUntil([&] { return requestCount(homeSectionPath(2)) == 1; }, 10));
    // Copied before the reload, because the member may by then name a request of the second chain.
    std::string lateTag = tab->loadTJSectionDataTimestamp;
    ASSERT_TRUE(Request::hasRequest(lateTag, tab));
    // "推荐" again: the whole home is asked anew.
    switchTo(*tab, 0);
    ASSERT_TRUE(runUntil([&] { return !Request::hasRequest(lateTag, tab); }, 30)) << "the late reply came";
    settle();
    // A late reply taken in would show as a sixth list or as lists in the wrong slots. The entry
    // counts below rule out the latter: 5 entries in slot 2 and 2 in slot 3.
    EXPECT_EQ(tab->allTjDataArr.size(), 5u);
    EXPECT_EQ(requestCount(kTjIndexPath), 2u);
    EXPECT_EQ(requestCount(homeSectionPath(1)), 2u);
    EXPECT_EQ(requestCount(homeSectionPath(3)), 1u) << "only the second chain reached section 3";
    EXPECT_EQ(tab->allTjDataArr[2].size(), 5u);
    EXPECT_EQ(tab->allTjDataArr[3].size(), 2u);
}

// Takes one tab through a failed request, a recovery, base data without sections and fields of the
// wrong type. Each step starts from what the one before left, so old tabs and sections must be
// dropped on a reload.
TEST_F(DianboTabTest, BaseDataFaultsLeaveAClearState)
{
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    ASSERT_TRUE(m_sim.Fault(kTjIndexPath, "status", 500, 0, 1));
    ASSERT_TRUE(tapOn(*m_frame->buttons()[2]));
    settle();
    DianboListViewController* tab = dianboTab();
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::Error);
    EXPECT_EQ(LoadingView::textLabel()->text(), StringManager::sharedLanguageManager().stringWithLanguageKey("loading_fail"));
    EXPECT_TRUE(tab->baseData.empty());
    // A pull on the list with no tabs known asks the base data again.
    tab->refreshViewBeginRefreshing(*tab->headerView());
    settle();
    ASSERT_EQ(tab->baseData.size(), 6u);
    EXPECT_EQ(tab->allTjDataArr.size(), 5u);

    // Base data without sections: the indicator goes.
    ASSERT_TRUE(serveBody(kTjIndexPath, R"({"data":{"categoryList":[{"title":"电视剧","cid":"cid=tv"}]}})"));
    // Choosing tab 0 asks for the base data again, which brings in the served body. Its single
    // category makes two tabs, because the tab puts "推荐" in front by itself.
    switchTo(*tab, 0);
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_EQ(tab->baseData.size(), 2u);
    EXPECT_EQ(tab->allTjDataArr.size(), 1u) << "an empty banner keeps section numbering";
    EXPECT_EQ(tab->tjTableView()->numberOfSections(), 1);

    // Wrong types: a category list that is an object, a banner that is text.
    ASSERT_TRUE(serveBody(kTjIndexPath, R"({"data":{"categoryList":{"a":1},"bigImg":"x","itemList":[1,"a"]}})"));
    switchTo(*tab, 0);
    EXPECT_EQ(tab->baseData.size(), 1u);
    EXPECT_EQ(tab->tabButton(0)->title(ui::StateNormal), "推荐");
    EXPECT_FALSE(LoadingView::isShowing());
}

// The expected row heights are worked out from the platform's text measurements, so they follow
// the fonts in use. The fixed numbers beside them, such as 144 = 100 + 44 for the capped title, do
// not depend on the expectedRow helper.
TEST_F(DianboTabTest, HomeDrawsBannerHeadersAndRowsFromTheTitlesHeights)
{
    DianboListViewController* tab = openDianboTab();
    ASSERT_EQ(tab->allTjDataArr.size(), 5u);
    ui::TableView& home = *tab->tjTableView();
    EXPECT_FALSE(home.isHidden());
    EXPECT_TRUE(tab->dataTableView()->isHidden());
    ASSERT_EQ(home.numberOfSections(), 5);
    EXPECT_EQ(home.numberOfRows(0), 1);
    EXPECT_EQ(home.rectForRow(ui::IndexPath(0, 0)).height(), 168);
    EXPECT_EQ(home.rectForHeader(0).height(), 0);
    auto banner = home.cellForRow(ui::IndexPath(0, 0));
    ASSERT_NE(banner, nullptr);
    auto* zb = dynamic_cast<ZhuantiBanner*>(banner->viewWithTag(100));
    ASSERT_NE(zb, nullptr);
    EXPECT_EQ(zb->frame(), ui::Rect(0, 0, 320, 168));

    // Section 1 (type 1, landscape): three entries, two rows; section 2
    // (type "2", portrait): five, three rows; section 3 (type 5): rows of
    // height 0; section 4 (no entries): one empty row.
    struct Row {
        int section, row;
        const char *left, *right;
        double width, base;
    } rows[] = {
        {1, 0, "山海情", "大江大河", 150, 100},
        {1, 1, "开篇看点一段很长很长的标题会占两行", "", 150, 100},
        {2, 0, "流浪地球", "长津湖", 147, 189},
        {2, 1, "你好，李焕英", "我和我的祖国", 147, 189},
        {2, 2, "夺冠", "", 147, 189},
    };
    // Entries go two to a row, rounded up: 3 give 2 rows, 5 give 3 and 2 give 1. Section 4 has
    // none and still gets one row, which the rounding alone would not give.
    EXPECT_EQ(home.numberOfRows(1), 2);
    EXPECT_EQ(home.numberOfRows(2), 3);
    EXPECT_EQ(home.numberOfRows(3), 1);
    EXPECT_EQ(home.numberOfRows(4), 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.section) + "/" + std::to_string(r.row));
        EXPECT_EQ(home.rectForRow(ui::IndexPath(r.section, r.row)).height(),
                  expectedRow(r.left, r.right, r.width, r.base));
    }
    // The long title wraps past 44 points: its row takes the cap.
    EXPECT_GT(measured("开篇看点一段很长很长的标题会占两行", 150), 44);
    EXPECT_EQ(home.rectForRow(ui::IndexPath(1, 1)).height(), 144);
    EXPECT_EQ(home.rectForRow(ui::IndexPath(3, 0)).height(), 0);
    EXPECT_EQ(home.rectForRow(ui::IndexPath(4, 0)).height(), 100) << "an empty landscape row";

    for (int s = 1; s <= 4; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(home.rectForHeader(s).height(), 30);
        ui::ViewPtr header = tab->viewForHeader(home, s);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->backgroundColor(), browse::hexColor("#1e1e1e"));
        auto* title = dynamic_cast<ui::Label*>(header->subviews().at(1).get());
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->frame(), ui::Rect(6, 5, 100, 20));
        EXPECT_EQ(title->text(), tab->allTJItemListDataArr[(size_t)s - 1]->title);
        EXPECT_EQ(header->subviews().size(), s >= 2 ? 3u : 2u) << "the line from section 2 on";
    }
    auto land = std::dynamic_pointer_cast<DianboListTJCell_LAND>(tab->cellForRow(home, ui::IndexPath(1, 0)));
    ASSERT_NE(land, nullptr);
    EXPECT_EQ(land->titleLabel1->text(), "山海情");
    // A button's tag is the entry's index within its section, and its title for the disabled state
    // holds the section number. Row r covers entries 2r and 2r + 1, so the right half of row 0 is
    // entry 1 and the left half of row 2 is entry 4. Section 2 has no entry 5, so that half is
    // hidden.
    EXPECT_EQ(land->bgBtn2->tag(), 1);
    EXPECT_EQ(land->bgBtn2->title(ui::StateDisabled), "1");
    auto port = std::dynamic_pointer_cast<DianboListTJCell_PORT>(tab->cellForRow(home, ui::IndexPath(2, 2)));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->bgBtn1->tag(), 4);
    EXPECT_EQ(port->bgBtn1->title(ui::StateDisabled), "2");
    EXPECT_TRUE(port->view2->isHidden());

    settle();
    run(0.5);
    settle();
    ui::Image img = picture("dianbo_home.png");
    // The area has 320 x 168 = 53760 pixels, and just under 2 in 100 must exceed 0.2 in red or
    // blue. The dark grey #1e1e1e is 30 / 255, about 0.12, so a banner showing only that colour
    // fails.
    EXPECT_GT(countPixels(img, ui::Rect(0, 98, 320, 168), [](const ui::Color& c) { return c.r > 0.2 || c.b > 0.2; }),
              1000u)
        << "the banner's picture";
}

// Swiping stops at both ends of the bar and does not wrap round. The second half serves nine long
// titles to make the bar's content wider than the screen, then checks the scroll offset and the
// strip.
TEST_F(DianboTabTest, SwipesAndTheBarsScrollFollowTheSelectedTab)
{
    DianboListViewController* tab = openDianboTab();
    ui::Rect body = windowFrame(*tab->tjTableView());
    ui::Point mid = body.center();
    // Right on "推荐" does nothing.
    ASSERT_TRUE(m_window->drag(ui::Point(mid.x - 100, mid.y), ui::Point(mid.x + 100, mid.y), 0.2));
    // Time has to pass before checking that nothing happened, or a switch that starts with a delay
    // would go unnoticed.
    run(0.3);
    settle();
    EXPECT_EQ(tab->selectedTabIndex(), 0);
    EXPECT_EQ(appEvents().size(), 0u);
    // Left moves to the next category.
    ASSERT_TRUE(m_window->drag(ui::Point(mid.x + 100, mid.y), ui::Point(mid.x - 100, mid.y), 0.2));
    run(0.3);
    settle();
    EXPECT_EQ(tab->selectedTabIndex(), 1);
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"电视剧", "点播", "栏目查看"}}));
    // On the last tab a left swipe does nothing.
    switchTo(*tab, 5);
    body = windowFrame(*tab->dataTableView());
    mid = body.center();
    ASSERT_TRUE(m_window->drag(ui::Point(mid.x + 100, mid.y), ui::Point(mid.x - 100, mid.y), 0.2));
    run(0.3);
    settle();
    EXPECT_EQ(tab->selectedTabIndex(), 5);

    // Ten wide tabs: choosing tab 6 scrolls the bar only by the overhang
    // of tab 7's right edge past the bar, plus 5.
    fnd::Json cats = fnd::Json::array();
    for (int i = 0; i < 9; i++)
        cats.push(fnd::Json::object()
                      .set("title", "分类很长" + std::to_string(i))
                      .set("cid", "cid=c" + std::to_string(i))
                      .set("listUrl", m_sim.Url(kTvPath)));
    ASSERT_TRUE(serveBody(kTjIndexPath, fnd::Json::object()
                                            .set("data", fnd::Json::object().set("categoryList", cats))
                                            .dump()));
    switchTo(*tab, 0);
    ui::ScrollView& bar = *tab->tabCatScrollView();
    ASSERT_NE(tab->tabButton(9), nullptr);
    bar.setContentOffset(ui::Point(0, 0));
    ui::Rect next = tab->tabButton(7)->frame();
    // If tab 7 ended at 700, the overhang would be 700 - 320 = 380 and the new offset 385. Button
    // frames are in content coordinates, so the bar's current offset does not enter the sum.
    double overhang = next.maxX() - bar.frame().width();
    ASSERT_GT(overhang, 0);
    // As a swipe from tab 5 selects it.
    tab->tabCatScrollViewBtnClicked(tab->tabButton(6));
    EXPECT_EQ(bar.contentOffset().x, overhang + 5);
    ui::Rect b6 = tab->tabButton(6)->frame();
    EXPECT_EQ(tab->tabCatSlideImgView()->frame(), ui::Rect(b6.x() - 7, 35, b6.width() + 13, 2));
    run(0.3);
    settle();
    // Back to tab 1: the offset goes to 0.
    tab->tabCatScrollViewBtnClicked(tab->tabButton(1));
    EXPECT_EQ(bar.contentOffset().x, 0);
    run(0.3);
    settle();
}

// The history screen is pushed on the navigation stack of the on-demand tab, number 2, and carries
// the same number as its fromTag.
TEST_F(DianboTabTest, TheHistoryButtonOpensThePlayHistory)
{
    DianboListViewController* tab = openDianboTab();
    ASSERT_TRUE(tapOn(*tab->historyButton()));
    run(1);
    settle();
    auto* history = dynamic_cast<PlayHistoryViewController*>(tabNav(2)->topViewController());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->fromTag(), 2);
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"播放历史1", "我的qiro", ""}}));
}
