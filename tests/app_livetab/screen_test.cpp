// The live tab on the view tree: its layout by device, the title buttons by
// configuration, tab buttons and swipes, the rows, a tap on a channel, the
// screens the title buttons push, the top-bar tap, the image cache, and
// pictures of the three tabs.
#include <filesystem>

#include "GavroWebViewController.h"
#include "LiveTabTest.h"
#include "PlayHistoryViewController.h"
#include "ZrRefreshHeaderView.h"
#include "ui/Label.h"
#include "ui/TextView.h"

namespace {

// Counts the entries directly inside the folder, without descending. The error code keeps a
// missing or unreadable folder from throwing; it then counts as 0, so a caller comparing two
// counts should first make sure the count isn't zero.
size_t filesIn(const std::string& dir)
{
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        n++;
    return n;
}

// Looks for the file at the path the cache itself derives from the URL, so the whole URL matters,
// query stamp included.
bool isCached(const std::string& url)
{
    return std::filesystem::exists(CacheManager::cacheFilePath(url));
}

} // namespace

TEST_F(LiveTabTest, LayoutByDevice)
{
    // The version moves things down and the screen height stretches them. On 7.0 the top bar is 60
    // high, on 6.1 it is 40, and the root starts right below it. The root's height is the screen's
    // less 103 (568 gives 465), and the container is 38 shorter, the height of the tab buttons'
    // row (427). The bottom bar, 50 high, ends where the root ends: 475 + 50 = 60 + 465.
    struct Case {
        const char* version;
        double height;
        ui::Rect logo, root;
        double containerHeight, stripHeight, barY;
    } cases[] = {
        {"7.0", 568, {3, 30, 75, 23}, {0, 60, 320, 465}, 427, 415, 475},
        {"7.0", 480, {3, 30, 75, 23}, {0, 60, 320, 377}, 339, 315, 387},
        {"6.1", 480, {3, 10, 75, 23}, {0, 40, 320, 377}, 339, 315, 367},
        {"6.1", 568, {3, 10, 75, 23}, {0, 40, 320, 465}, 427, 415, 455},
    };
    ASSERT_TRUE(loadConfig());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " H " + std::to_string((int)c.height));
        // The device is set before the frame is built, so that the views are laid out for it.
        configureDevice(c.version, c.height);
        buildTabFrame();
        ZhiboViewController* tab = liveTab();
        settle();
        // Only the version's first character is looked at, which is enough for the two versions in
        // the table.
        EXPECT_EQ(tab->baseTopView()->frame(), ui::Rect(0, 0, 320, c.version[0] == '7' ? 60 : 40));
        ui::Button& logo = *tab->baseLeftButton();
        EXPECT_EQ(logo.frame(), c.logo);
        EXPECT_FALSE(logo.isUserInteractionEnabled());
        EXPECT_EQ(logo.title(ui::StateNormal), "");
        EXPECT_FALSE(logo.image(ui::StateNormal).isNull());
        EXPECT_TRUE(logo.backgroundImage(ui::StateNormal).isNull());
        EXPECT_EQ(tab->baseTitleLabel()->text(), "");
        EXPECT_FALSE(tab->bBackByGesture());

        EXPECT_EQ(tab->rootView()->frame(), c.root);
        EXPECT_EQ(tab->tabChannelView()->frame(), ui::Rect(0, 0, 320, 38));
        ui::ScrollView& container = *tab->containerView();
        EXPECT_EQ(container.frame(), ui::Rect(0, 38, 320, c.containerHeight));
        // Three pages of 320 side by side; table i sits at x = 320 * i, which is why paging lands
        // exactly on a table.
        EXPECT_EQ(container.contentSize(), ui::Size(960, c.containerHeight));
        EXPECT_TRUE(container.isPagingEnabled());
        for (int i = 0; i < 3; i++) {
            ui::TableView* table = tab->tableView(i);
            ASSERT_NE(table, nullptr) << i;
            // Tables are tagged from 10 and buttons from 0, so the two ranges don't overlap. Code
            // that goes from a tag to a tab must take off the right base.
            EXPECT_EQ(table->tag(), 10 + i);
            EXPECT_EQ(table->superview(), &container);
            EXPECT_EQ(table->frame(), ui::Rect(320 * i, 0, 320, c.containerHeight));
            EXPECT_EQ(table->separatorStyle(), ui::TableViewSeparatorStyle::None);
            EXPECT_EQ(tab->refreshHeader(i)->scrollView().get(), table);
            EXPECT_EQ(tab->tabButton(i)->tag(), i);
            EXPECT_EQ(tab->tabButton(i)->isSelected(), i == 0);
        }
        EXPECT_EQ(tab->tabButton(0)->title(ui::StateNormal), "Zadu");
        EXPECT_EQ(tab->tabButton(1)->title(ui::StateNormal), "卫视");
        EXPECT_EQ(tab->tabButton(2)->title(ui::StateNormal), "地方");
        // The disabled state's title holds a different string from the one displayed, so setting
        // one title for all states would break this.
        EXPECT_EQ(tab->tabButton(1)->title(ui::StateDisabled), "zhibo_tab_weishi");

        LetterView& strip = *tab->letterView();
        EXPECT_EQ(strip.frame(), ui::Rect(291, 43, 26, c.stripHeight));
        // The strip lies in the root view and the bottom bar in the tab's own view, so their y
        // values count from different origins: the strip's 43 is below the root's top, the bar's y
        // is from the top of the screen.
        EXPECT_EQ(strip.superview(), tab->rootView());
        EXPECT_TRUE(strip.isHidden());
        ui::View* bar = tab->bottomBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->tag(), 110);
        EXPECT_EQ(bar->frame(), ui::Rect(0, c.barY, 320, 50));
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(bar->superview(), tab->view().get());
        // Takes this pass's frame off the window, so that the next device starts with a newly
        // built one.
        m_window->setRootViewController(nullptr);
    }
}

// The title buttons by configuration: one process per configuration.
struct TitleCase {
    const char* name;
    // An absent optional takes the key out of the configuration, which is a different case from a
    // key with an empty or unexpected value. Both kinds are tried.
    std::optional<std::string> isShow, hottjUrl;
    bool appShown, gavroShown;
    // The gala button's place depends on its neighbour: x is 148 beside a visible app button, and
    // 193, the app button's own x, when that one is hidden.
    double gavroX;
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes instead of its name.
void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << c.name;
}

class TitleButtonsTest : public LiveTabTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleButtonsTest, PlacesAndShowsByConfiguration)
{
    const TitleCase& c = GetParam();
    // The path becomes a full address on the simulated server, which is known only at run time, so
    // the table can't hold it.
    std::optional<std::string> hottj = c.hottjUrl ? std::optional<std::string>(m_sim.Url(*c.hottjUrl)) : std::nullopt;
    // The empty case is put back to an empty string, so that the configured value itself is empty
    // and not an address built from an empty path.
    if (c.hottjUrl && c.hottjUrl->empty())
        hottj = "";
    // The edit must come before the tab is opened, since the buttons are placed and shown from the
    // configuration then.
    ASSERT_TRUE(editConfig({{"is_show", c.isShow}, {"hottj_url", hottj}}));
    ZhiboViewController* tab = openLiveTab();
    ui::Button& app = *tab->appButton();
    ui::Button& gavro = *tab->gavroButton();
    ui::Button& history = *tab->historyButton();
    for (ui::Button* b : {&app, &gavro, &history}) {
        EXPECT_EQ(b->superview(), tab->baseTopView());
        // Exclusive touch keeps two title buttons from being pressed together, which could push
        // two screens at once.
        EXPECT_TRUE(b->isExclusiveTouch());
    }
    // The app button needs exactly "1": "0", "yes" and a missing key all hide it. The gala button
    // needs an address that isn't empty.
    EXPECT_EQ(app.isHidden(), !c.appShown);
    EXPECT_EQ(gavro.isHidden(), !c.gavroShown);
    // Hiding doesn't move the app button; its frame is the same in all the cases, and only the
    // gala button shifts.
    EXPECT_EQ(app.frame(), ui::Rect(193, 23, 30, 30));
    EXPECT_EQ(gavro.frame(), ui::Rect(c.gavroX, 23, 31, 31));
    EXPECT_EQ(history.frame(), ui::Rect(236.5, 23, 30, 30));
    EXPECT_FALSE(history.isHidden());
    EXPECT_FALSE(app.image(ui::StateNormal).isNull());
    EXPECT_FALSE(app.image(ui::StateHighlighted).isNull());
    EXPECT_FALSE(history.image(ui::StateNormal).isNull());
    // The gala icon is asked with the device time, whether the button shows
    // or not.
    EXPECT_EQ(queries("/img/hottj.png"), std::vector<std::string>{"rnd=1797160200.000000"});
    EXPECT_FALSE(gavro.image(ui::StateNormal).isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, TitleButtonsTest,
    ::testing::Values(TitleCase{"both", "1", "/web/hottj.html", true, true, 148},
                      TitleCase{"appHiddenByZero", "0", "/web/hottj.html", false, true, 193},
                      TitleCase{"appHiddenWhenAbsent", std::nullopt, "/web/hottj.html", false, true, 193},
                      TitleCase{"appHiddenByText", "yes", "/web/hottj.html", false, true, 193},
                      TitleCase{"galaEmpty", "1", "", true, false, 148},
                      TitleCase{"galaAbsent", "1", std::nullopt, true, false, 148}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveTabTest, TabButtonsPageTheContainerAndLoadAnEmptyTab)
{
    ZhiboViewController* tab = openLiveTab();
    ui::ScrollView& container = *tab->containerView();
    clearLog();
    // The list takes a real second: no reply turns paging back on before
    // the move has ended.
    ASSERT_TRUE(m_sim.Fault(kWeishiPath, "delay", 500, 1000, 2));

    // The second tab is still empty here, so this tap has to do everything at once: start the
    // move, select the button, show the strip and ask for the list.
    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    EXPECT_EQ(container.contentOffset(), ui::Point(320, 0)) << "the move's end value at once";
    // The offset already reads as its end value, so the animation can only be seen through the
    // bounds record.
    std::optional<ui::AnimationRecord> move = container.lastAnimation("bounds");
    ASSERT_TRUE(move);
    EXPECT_DOUBLE_EQ(move->duration, 0.3);
    EXPECT_FALSE(container.isPagingEnabled()) << "paging off until the move ends";
    EXPECT_EQ(tab->currentTabIndex, 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(tab->tabButton(i)->isSelected(), i == 1);
    EXPECT_FALSE(tab->letterView()->isHidden());
    EXPECT_TRUE(LoadingView::isShowing()) << "an empty tab loads under the indicator";
    EXPECT_TRUE(LoadingView::textLabel()->text().empty());
    // The two runs stand on either side of the move's 0.3 s: at 0.29 paging must still be off, at
    // 0.31 it must be back on.
    run(0.29);
    EXPECT_FALSE(container.isPagingEnabled());
    run(0.02);
    EXPECT_TRUE(container.isPagingEnabled());
    settle();
    EXPECT_EQ(tab->weishiArray.size(), 5u);
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_EQ(tab->tableView(1)->visibleCells().size(), 5u);
    EXPECT_GE(requestCount(kWeishiPath), 1u);

    // The tab on show: only the indicator goes and the button stays.
    clearLog();
    // The indicator is put up by the test itself, since nothing is loading now; otherwise its
    // absence after the tap would prove nothing.
    LoadingView::showLoading("x");
    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_TRUE(tab->tabButton(1)->isSelected());
    EXPECT_EQ(container.contentOffset(), ui::Point(320, 0));
    run(0.5);
    settle();
    // The log was cleared before the second tap, so zero means that tapping the tab on show asks
    // for no list, even after half a second.
    EXPECT_EQ(requestCount(kWeishiPath), 0u);

    // A tab with rows shows them at once.
    ASSERT_TRUE(tapOn(*tab->tabButton(0)));
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_TRUE(tab->letterView()->isHidden());
    run(0.3);
    settle();
    // The first tab's rows came with the opening, before the log was cleared, so coming back to it
    // must not fetch them again.
    EXPECT_EQ(requestCount(kZaduPath), 0u);
    EXPECT_EQ(tab->currentTabIndex, 0);
}

TEST_F(LiveTabTest, SwipesActOnlyWhereAPageIsReached)
{
    ZhiboViewController* tab = openLiveTab();
    ui::ScrollView& container = *tab->containerView();
    clearLog();
    // Touches are given in window coordinates, hence the container's frame is converted before its
    // middle is taken.
    ui::Point start = windowFrame(container).center();
    // A drag that ends short of half a page, held still before the finger
    // lifts: the container settles back on its page.
    auto dragBy = [&](double dx, int steps) {
        int id = m_window->touchDown(start);
        EXPECT_GE(id, 0);
        // The finger moves in equal steps of 0.02 s. In the drag of -200 the checked steps have it
        // at 40, 80, 120 and 160, all short of a full page of 320. The last step is left out of
        // the check, and both drags must begin on tab 0 for it to hold.
        for (int i = 1; i <= steps; i++) {
            run(0.02);
            m_window->touchMove(id, ui::Point(start.x + dx * i / steps, start.y));
            if (i < steps) {
                EXPECT_EQ(tab->currentTabIndex, 0) << "between pages nothing changes";
                EXPECT_TRUE(tab->tabButton(0)->isSelected());
            }
        }
        // The pause lets the drag's speed die away, so that the distance alone decides which page
        // the release settles on; the half second after it gives the settling time to finish.
        run(0.2);
        m_window->touchUp(id);
        run(0.5);
    };
    // 100 of 320 is under half a page (160), so the container goes back and no list is asked for.
    dragBy(-100, 5);
    EXPECT_EQ(container.contentOffset(), ui::Point(0, 0));
    EXPECT_EQ(tab->currentTabIndex, 0);
    settle();
    EXPECT_EQ(requestCount(kWeishiPath), 0u);

    // 200 is past the half, so the container goes on to page 1, and reaching it does what a tap on
    // the button does.
    dragBy(-200, 5);
    EXPECT_EQ(container.contentOffset(), ui::Point(320, 0));
    EXPECT_EQ(tab->currentTabIndex, 1);
    EXPECT_TRUE(tab->tabButton(1)->isSelected());
    EXPECT_FALSE(tab->tabButton(0)->isSelected());
    EXPECT_FALSE(tab->letterView()->isHidden());
    settle();
    // Exactly one request: the many scroll positions on the way must not each start a load.
    EXPECT_EQ(requestCount(kWeishiPath), 1u);
    EXPECT_EQ(tab->weishiArray.size(), 5u);
    // The strip's letters start with the entry for the whole list, followed by three letters for
    // the five channels, so a letter isn't repeated for channels that share it.
    EXPECT_EQ(tab->letterArray, (std::vector<std::string>{"全", "G", "H", "S"}));
}

TEST_F(LiveTabTest, RowsShowTheChannelAndWhatItShows)
{
    // The reply is set up before the tab opens, so that the first lookup already finds it.
    ASSERT_TRUE(nowPlaying("cctv1", programme("cctv1", "新闻联播", "19:00:00", "19:30:00")));
    ZhiboViewController* tab = openLiveTab();
    ui::TableView& table = *tab->tableView(0);
    ASSERT_EQ(table.visibleCells().size(), 5u);
    // The device time in UTC with underscores for the spaces. It is added to the addresses of rows
    // with automatic stills, which gives each refresh a new address for the same picture.
    const std::string stamp = "?livingrnd=2026-12-13_11:10:00_+0000";
    struct Case {
        int row;
        std::string thumb;
    } cases[] = {
        {0, m_sim.Url("/img/autoimg/CCTV1_01.png") + stamp},
        {1, m_sim.Url("/img/autoimg/CCTV3_01.png") + stamp}, // "autoImg" 1 as a number
        {2, m_sim.Url("/img/zhibo/cctv5.png")},
        {4, m_sim.Url("/img/zhibo/cctv14.png")}, // no "autoImg"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The cast gives null for a cell of another type, which the assertion turns into a clear
        // failure.
        auto cell = std::dynamic_pointer_cast<ZhiboModelCell>(table.cellForRow(ui::IndexPath(0, c.row)));
        ASSERT_NE(cell, nullptr);
        const ZhiboModel& ch = *tab->zaduArray[c.row];
        EXPECT_EQ(table.rectForRow(ui::IndexPath(0, c.row)), ui::Rect(0, 105 * c.row, 320, 105));
        EXPECT_EQ(cell->reuseIdentifier(), "ZhiboModelCell");
        EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);
        ui::View* panel = cell->contentView()->viewWithTag(100);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->backgroundColor(), ui::Color::rgb255(0x27, 0x27, 0x27));
        EXPECT_EQ(cell->logoImageView->frame(), ui::Rect(6, 6, 42, 10));
        EXPECT_EQ(cell->logoImageView->imageUrl(), ch.logoUrl);
        EXPECT_EQ(cell->thumbImageView->imageUrl(), c.thumb);
        EXPECT_EQ(cell->livingTextView->frame(), ui::Rect(136, 38, 175, 47));
        EXPECT_EQ(cell->titleLabel->text(), ch.title);
        EXPECT_EQ(cell->livingTextView->text(), "正在播出：" + ch.livingTitle);
        ASSERT_NE(cell->progressView(), nullptr);
        EXPECT_EQ(cell->progressView()->frame(), ui::Rect(135, 97, 175, 2));
        EXPECT_EQ(cell->progressView()->superview(), cell->contentView());
        // A channel without a known programme has a total of 0; its share is taken as 0 to avoid
        // dividing by it, so its bar must be empty.
        double share = ch.livingTotalDuration > 0 ? (double)ch.livingNowDuration / ch.livingTotalDuration : 0;
        EXPECT_NEAR(cell->progressView()->fill().frame().width(), 175 * share, 1e-6);
    }
    auto first = std::dynamic_pointer_cast<ZhiboModelCell>(table.cellForRow(ui::IndexPath(0, 0)));
    // The loop above works its share out of the model, so it would agree with a wrong model too.
    // This line fixes the first row on its own: 19:00 to 19:30 at 19:10 is 600 of 1800 seconds, a
    // third of the 175 points.
    EXPECT_NEAR(first->progressView()->fill().frame().width(), 175.0 / 3, 1e-6);
    EXPECT_EQ(first->livingTextView->text(), "正在播出：新闻联播");
    // Matching addresses don't prove that a picture arrived, so the load states are checked as
    // well.
    EXPECT_EQ(first->thumbImageView->loadState(), ui::ImageLoadState::Loaded);
    EXPECT_EQ(first->logoImageView->loadState(), ui::ImageLoadState::Loaded);

    // The satellite rows leave room for the letter strip; a reused cell keeps
    // its one bar.
    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    run(0.3);
    settle();
    ui::TableView& weishi = *tab->tableView(1);
    ASSERT_EQ(weishi.visibleCells().size(), 5u);
    for (const auto& c : weishi.visibleCells()) {
        auto cell = std::dynamic_pointer_cast<ZhiboModelCell>(c);
        ASSERT_NE(cell, nullptr);
        // Same origin as in the first tab but narrower. The progress bar now ends at 135 + 154 =
        // 289, just before the strip's left edge at 291; at its full width it would run to 310,
        // under the letters.
        EXPECT_EQ(cell->livingTextView->frame(), ui::Rect(136, 38, 162, 47));
        EXPECT_EQ(cell->progressView()->frame(), ui::Rect(135, 97, 154, 2));
        // Adds one for each subview that is a progress bar. A cell that created a new bar whenever
        // it was filled would show more than one here.
        int bars = 0;
        for (const ui::ViewPtr& v : cell->contentView()->subviews())
            bars += dynamic_cast<LivingProgressBar*>(v.get()) != nullptr;
        EXPECT_EQ(bars, 1);
    }
}

TEST_F(LiveTabTest, TablesAskedPastTheirRowsGetEmptyRowsAndIgnoreTaps)
{
    ZhiboViewController* tab = openLiveTab();
    ui::TableView& satellite = *tab->tableView(1);
    // Tab 0 on show: the satellite table answers from it, and asks for a
    // row past its five.
    std::shared_ptr<ui::TableViewCell> cell = tab->cellForRow(satellite, ui::IndexPath(0, 7));
    // The table must always be handed a cell, so a row past the end gets a plain one, not null and
    // not a channel cell.
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(dynamic_cast<ZhiboModelCell*>(cell.get()), nullptr);
    // Called directly, since a row that isn't in the table can't be tapped. The handler must check
    // the index itself: no player may open and no event may be recorded.
    tab->didSelectRow(satellite, ui::IndexPath(0, 7));
    EXPECT_EQ(AppDelegate::sharedInstance().playViewController(), nullptr);
    EXPECT_TRUE(appEvents().empty());
}

TEST_F(LiveTabTest, ATapOnAChannelOpensThePlayerOnIt)
{
    ZhiboViewController* tab = openLiveTab();
    struct Case {
        int tab, row;
        const char* id;
        const char* p2p;
        const char* title;
        const char* listPath;
        const char* group;
    } cases[] = {
        {0, 0, "CCTV1", "cctv-qiro", "CCTV-1 综合", kZaduPath, "Zadu频道"},
        {1, 1, "hunan", "hunan-p2p", "湖南卫视", kWeishiPath, "卫视频道"},
        {2, 0, "btv", "btv-p2p", "北京卫视", kDifangPath, "地方频道"},
    };
    // Grows by one with each case and is compared as a whole, because the recorded events aren't
    // cleared in between. An extra or repeated event in an earlier case would show up too.
    std::vector<RecordedEvent> events;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // In the first case the tab is already on show and the tap changes nothing; in the others
        // it loads the list that the row is then taken from.
        ASSERT_TRUE(tapOn(*tab->tabButton(c.tab)));
        run(0.3);
        settle();
        ui::TableView& table = *tab->tableView(c.tab);
        std::shared_ptr<ui::TableViewCell> cell = table.cellForRow(ui::IndexPath(0, c.row));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(tapOn(*cell) != nullptr, true);
        events.push_back({c.title, "直播", c.group});
        EXPECT_EQ(appEvents(), events);

        std::shared_ptr<PlayerViewController> player = shownPlayer();
        ASSERT_NE(player, nullptr) << "the player's view is on the window";
        // The play entry slides the player in with the window's touches off
        // for 0.8 s.
        EXPECT_FALSE(AppDelegate::sharedInstance().window()->isUserInteractionEnabled());
        // One second outlasts the 0.8 s entry, so the window takes touches again, which closing
        // the player and the next case's taps may need.
        run(1);
        EXPECT_TRUE(AppDelegate::sharedInstance().window()->isUserInteractionEnabled());
        const PlayerModel& m = *player->_model;
        // The model keeps the id as the list spells it, while the served paths use small letters:
        // CCTV1 plays from /media/live/cctv1/index.m3u8.
        std::string lower = c.id;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(m.playType, 1);
        EXPECT_EQ(m.channelId, c.id);
        EXPECT_EQ(m.p2pUrl, c.p2p);
        EXPECT_EQ(m.zhiboLiveUrl, m_sim.Url("/media/live/" + lower + "/index.m3u8"));
        EXPECT_EQ(m.zhiboTitle, c.title);
        // The player is given the address of the list its channel came from, so it differs by tab.
        EXPECT_EQ(m.pindaoUrl, m_sim.Url(c.listPath));
        EXPECT_EQ(m.zhiboShareUrl, m_sim.Url("/web/zhibo/" + lower + ".html"));
        EXPECT_EQ(m.zhiboChannel, c.group);
        // Joined from a fixed beginning, the tab's group name and a fixed end, for instance
        // "直播_普通~卫视频道~频道列表" for the second tab.
        EXPECT_EQ(m.wch, std::string("直播_普通~") + c.group + "~频道列表");
        EXPECT_EQ(m.tongjiZhiboWch, m.wch);

        // While the player shows, a selection does nothing.
        ASSERT_TRUE(table.tapRow(ui::IndexPath(0, 0)));
        EXPECT_EQ(appEvents(), events);
        EXPECT_EQ(AppDelegate::sharedInstance().playViewController(), player);
        // The player must be gone before the next case, since selections are ignored while it
        // shows.
        closePlayer();
    }
}

TEST_F(LiveTabTest, TitleButtonsPushTheirScreensOverAHiddenTabBar)
{
    ZhiboViewController* tab = openLiveTab();
    ui::NavigationController& nav = *tabNav(0);
    struct Case {
        ui::Button* button;
        const char* screen;
        std::vector<RecordedEvent> events;
    } cases[] = {
        {tab->historyButton(), "PlayHistoryViewController", {{"播放历史1", "我的qiro", ""}}},
        {tab->appButton(), "AppRecommendViewController", {{"应用推荐1", "直播", ""}}},
        {tab->gavroButton(), "GavroWebViewController", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // Cleared for each case so that only this button's events are compared; the gala button
        // must record none.
        svc::AppAnalytics::shared().clearRecords();
        ASSERT_TRUE(tapOn(*c.button));
        // The live tab and the pushed screen. Fatal, as the lines below read the top controller as
        // the pushed one.
        ASSERT_EQ(nav.viewControllers().size(), 2u);
        ui::ViewController* pushed = nav.topViewController();
        EXPECT_STREQ(pushed->className(), c.screen);
        EXPECT_EQ(pushed->nibName(), c.screen);
        // The state of the tab bar is kept in the user defaults as text, so the test compares with
        // "NO" and not with a boolean.
        EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "NO");
        EXPECT_EQ(appEvents(), c.events);
        // Only one of the three screens has this value; for the others the cast gives null and the
        // check is passed over.
        if (auto* history = dynamic_cast<PlayHistoryViewController*>(pushed))
            EXPECT_EQ(history->fromTag(), 0);
        run(0.6);
        settle();
        // The pop isn't animated, and the tab bar is then shown again by the test itself, so the
        // next case starts from one controller and a visible bar.
        nav.popViewController(false);
        IPhoneMainViewController::showTabBar(true);
        run(0.3);
    }
}

TEST_F(LiveTabTest, ATapOnTheTopBarTakesTheTableToItsTop)
{
    // An offset of 2000 lies beyond row 19 (19 * 105 = 1995), so a long list is served before
    // opening to give the table enough to scroll.
    ASSERT_TRUE(serveDocument(kZaduPath, "/json/zhibo/lists/sixty.json"));
    ZhiboViewController* tab = openLiveTab();
    ui::TableView& table = *tab->tableView(0);
    table.setContentOffset(ui::Point(0, 2000));
    // A free spot of the bar (its middle holds the gala button).
    ui::Point bar(110, 45);
    // First makes sure that the tap landed on the bar's second subview and not on a button; the
    // scroll back to the top is then that view's doing.
    ASSERT_EQ(m_window->tap(bar).get(), tab->baseTopView()->subviews()[1].get());
    EXPECT_EQ(table.contentOffset(), ui::Point(0, 0));

    // An empty tab stays where it is.
    tab->zaduArray.clear();
    table.setContentOffset(ui::Point(0, 300));
    ASSERT_TRUE(m_window->tap(bar));
    EXPECT_EQ(table.contentOffset(), ui::Point(0, 300));
}

TEST_F(LiveTabTest, LiveStillsStayOutOfTheDiskCache)
{
    ZhiboViewController* tab = openLiveTab();
    std::string folder = CacheManager::defaultCacheDirPath();
    const ZhiboModel& cctv1 = *tab->zaduArray[0];
    const ZhiboModel& cctv5 = *tab->zaduArray[2];
    // The test rests on this channel having an automatic still; if the served list changed, the
    // check for a missing cache file would lose its meaning.
    ASSERT_EQ(cctv1.autoImg, "1");
    EXPECT_TRUE(isCached(cctv5.thumbUrl)) << "plain thumbnails are kept";
    EXPECT_TRUE(isCached(cctv1.logoUrl));
    // Asked before the clock moves on, so the stamp in this address belongs to the still just
    // shown.
    EXPECT_FALSE(isCached(tab->autoImgUrl(cctv1)));
    size_t files = filesIn(folder);
    // An unreadable folder also counts as 0, and two zeros would make the comparison after the
    // loop pass for nothing.
    EXPECT_GT(files, 0u);
    // Each minute brings one refresh, and settling lets its downloads end before the next, so that
    // a file written late isn't missed by the final count.
    for (int i = 0; i < 3; i++) {
        run(60);
        settle();
    }
    EXPECT_EQ(filesIn(folder), files) << "three refreshes, three new stamps, no new file";
    // Opening the tab fetches the still as well, hence at least three and not exactly three.
    EXPECT_GE(requestCount("/img/autoimg/CCTV1_01.png"), 3u) << "each refresh fetches a new still";
}

TEST_F(LiveTabTest, PicturesOfTheThreeTabs)
{
    // Without a programme on air the first row's bar would have no fill, and there would be no
    // blue to count.
    ASSERT_TRUE(nowPlaying("cctv1", programme("cctv1", "新闻联播", "19:00:00", "19:30:00")));
    ZhiboViewController* tab = openLiveTab();
    ui::Image tab0 = picture("live_tab_zadu.png");
    // The rows' dark panels and the first row's bar in its blue.
    auto panel = [](const ui::Color& px) { return std::abs(px.r - 0x27 / 255.0) < 0.03 && px.a > 0.5; };
    // The patch lies inside the first row, which spans 98 to 203 from the top of the screen (60
    // for the bar, 38 for the tab buttons, 105 for the row). Counting pixels within a tolerance
    // instead of comparing whole pictures allows for small differences in drawing.
    EXPECT_GT(countPixels(tab0, ui::Rect(300, 150, 10, 40), panel), 100);
    auto blue = [](const ui::Color& px) { return px.b > 0.7 && px.r < 0.2 && px.g > 0.5; };
    // The bar is 97 below the row's top, and a third of its 175 points is a little over 58. The
    // patch covers just the filled part, 58 by 2 points.
    EXPECT_GT(countPixels(tab0, ui::Rect(135, 60 + 38 + 97, 58, 2), blue), 100);

    ASSERT_TRUE(tapOn(*tab->tabButton(1)));
    run(0.3);
    settle();
    picture("live_tab_weishi.png");
    // A finger on the strip: the big letter over the list.
    ui::View* letter = tab->letterView()->viewWithTag(LetterView::kFirstLetterTag + 2);
    // Letter views are tagged in order from the first one, so this is the third entry of the
    // strip; null would mean that the strip was not filled.
    ASSERT_NE(letter, nullptr);
    int id = m_window->touchDown(windowFrame(*letter).center());
    ASSERT_GE(id, 0);
    run(0.01);
    // The big letter exists only as a result of the touch, so the picture is taken while the
    // finger is still down.
    ASSERT_NE(tab->letterView()->largeLetterBGView(), nullptr);
    picture("live_tab_weishi_letter.png");
    // The finger is lifted before the third tab is tapped, so that the strip's touch doesn't get
    // in the way of the button's.
    m_window->touchUp(id);
    run(0.01);

    ASSERT_TRUE(tapOn(*tab->tabButton(2)));
    run(0.3);
    settle();
    picture("live_tab_difang.png");
}
