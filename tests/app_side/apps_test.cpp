// The app recommendations from the centre menu and the live tab's opener:
// two tabs of the simulator's promotion wall, the rows by how much has
// loaded, paging near the end, taps on rows, download buttons and banners
// (reported to the wall, recorded as events), tabs by tap and by swipe,
// failures, and back.
#include "AppRecommendViewController.h"
#include "SideTest.h"
#include "UMTableViewCell.h"
#include "ui/ActivityIndicator.h"
#include "ui/Animation.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

using namespace sidetest;

namespace {

// The helpers check the screen from two sides: what its lists hold, and what the simulator logged
// for the wall. Tests change a slot before opening the screen, wait with loaded(), then compare.
class AppsTest : public SideTest {
protected:
    // A wall slot's apps as the simulator serves them.
    bool slot(const std::string& name, fnd::Json settings)
    {
        // The slot's name travels in the same object as its settings, so a case writes down no
        // more than its count, page size or faults.
        settings.set("slot", name);
        return m_sim.Control("appwall", settings);
    }
    AppRecommendViewController* openApps()
    {
        // EXPECT, not ASSERT: a failed ASSERT returns without a value, which does not compile in a
        // function that returns a pointer. Callers therefore assert on the result themselves.
        auto* apps = openFromMenu<AppRecommendViewController>(CenterViewController::AppRecom);
        EXPECT_NE(apps, nullptr);
        return apps;
    }
    // Both lists have had their first page (or its failure).
    bool loaded(AppRecommendViewController& apps)
    {
        // Tags 110 and 111 are the two lists. A list that is not loading counts as done whether
        // its page came or failed, so callers still have to check the rows.
        auto done = [&] {
            for (int tag : {110, 111})
                if (apps.listView(tag)->isLoading())
                    return false;
            return true;
        };
        // The second call looks at the lists as they stand when the wait is over.
        return runUntil(done) && done();
    }
    // The clicks the wall reported, as (slot, index).
    std::vector<std::pair<std::string, int64_t>> clicks() const
    {
        // The log keeps the request body as text, so it is parsed a second time here. A body that
        // is not JSON is left out, which shows up as a shorter list than the raw log.
        std::vector<std::pair<std::string, int64_t>> out;
        for (const fnd::Json& e : logged("/appwall/click")) {
            auto body = fnd::Json::parse(e["body"].asText());
            if (body)
                out.emplace_back((*body)["slot"].asText(), (*body)["index"].asInt());
        }
        return out;
    }
    bool clicksArrive(size_t n)
    {
        // The count runs over the whole log, so the second tap of a test waits for 2, not for one
        // more.
        return runUntil([&] { return logged("/appwall/click").size() >= n; }, 30);
    }
};

} // namespace

TEST_F(AppsTest, TwoTabsOfTheWallWithABannerAndALoadingRow)
{
    // The first pages are held back: the indicator shows while they load.
    ASSERT_TRUE(m_sim.Fault("/appwall/list", "delay", 500, 1500, 2));
    // The delay has to be set before this line, because opening the screen is what asks for the
    // first pages.
    AppRecommendViewController* apps = openApps();
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::Loading);
    EXPECT_EQ(apps->baseTitleLabel()->text(), "应用推荐");
    EXPECT_TRUE(apps->baseRightButton()->isHidden());
    EXPECT_FALSE(apps->automaticallyAdjustsScrollViewInsets);
    EXPECT_EQ(apps->bootView()->frame(), ui::Rect(0, 60, 320, 508));
    EXPECT_EQ(apps->contentScrollView()->frame(), ui::Rect(0, 36, 320, 473));
    // Two pages of 320 side by side make 640; the height equals the frame's, so the pager has
    // nothing to scroll vertically.
    EXPECT_EQ(apps->contentScrollView()->contentSize(), ui::Size(640, 473));
    EXPECT_TRUE(apps->contentScrollView()->isPagingEnabled());
    ui::Button* hot = apps->tabButton(120);
    ui::Button* tesk = apps->tabButton(121);
    ASSERT_TRUE(hot && tesk);
    // The two buttons overlap from x 135 to 180, but their middles, 100 and 215, lie outside the
    // shared strip.
    EXPECT_EQ(hot->frame(), ui::Rect(20, 0, 160, 35));
    EXPECT_EQ(tesk->frame(), ui::Rect(135, 0, 160, 35));
    EXPECT_EQ(hot->title(ui::StateNormal), "热门应用");
    EXPECT_EQ(tesk->title(ui::StateNormal), "Tesk家园");
    EXPECT_TRUE(hot->isSelected());
    EXPECT_FALSE(tesk->isSelected());
    EXPECT_EQ(hot->contentHorizontalAlignment(), ui::ContentHorizontalAlignment::Right);
    EXPECT_EQ(tesk->contentHorizontalAlignment(), ui::ContentHorizontalAlignment::Left);
    // The divider is recognised by its exact frame, so moving it by a point fails the test.
    bool divider = false;
    for (const ui::ViewPtr& v : apps->tabScrollView()->subviews())
        divider |= v->frame() == ui::Rect(158, 2, 2, 32);
    EXPECT_TRUE(divider);
    // The list's tag is also the first half of the address its download buttons carry, and the tag
    // of its banner.
    svc::PromoterTableView* first = apps->listView(110);
    svc::PromoterTableView* second = apps->listView(111);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->frame(), ui::Rect(0, 0, 320, 473));
    EXPECT_EQ(second->frame(), ui::Rect(320, 0, 320, 473));
    EXPECT_EQ(first->slot(), "qiro-hot-list");
    EXPECT_EQ(second->slot(), "qiro-tesk-list");
    EXPECT_EQ(first->numberOfRows(0), 0) << "nothing loaded yet: no rows, no banner";

    ASSERT_TRUE(loaded(*apps));
    EXPECT_FALSE(LoadingView::isShowing());
    // Ten of twenty-five: the banner, ten apps and the loading row.
    ASSERT_EQ(first->numberOfRows(0), 12);
    EXPECT_EQ(first->rectForRow(ui::IndexPath::forRow(0, 0)).height(), 130);
    EXPECT_EQ(first->rectForRow(ui::IndexPath::forRow(1, 0)).height(), 70);
    // The vector shares ownership of the cells, so the raw row pointer taken from it below stays
    // valid to the end of the test.
    std::vector<std::shared_ptr<ui::TableViewCell>> cells = first->visibleCells();
    ASSERT_GE(cells.size(), 3u);
    auto* banner = dynamic_cast<svc::PromoterBannerView*>(cells[0]->contentView()->viewWithTag(110));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->frame(), ui::Rect(0, 0, 320, 130));
    EXPECT_EQ(banner->slot(), "qiro-hot-banner");
    EXPECT_EQ(banner->interval(), 10);
    auto* row = dynamic_cast<UMTableViewCell*>(cells[1].get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->textLabel()->text(), "qiro-hot-list app 1");
    EXPECT_EQ(row->detailTextLabel()->text(), "The promoted app number 1 of qiro-hot-list");
    // The title for the disabled state is not shown on an enabled button; it carries the address
    // of the app as list tag, underscore, index from zero. Row 1 comes after the banner, so it is
    // app 0 of list 110.
    EXPECT_EQ(row->mDownloadBtn()->title(ui::StateDisabled), "110_0");
    EXPECT_EQ(row->mDownloadBtn()->title(ui::StateNormal), "下载");
    EXPECT_EQ(row->mDownloadBtn()->frame(), ui::Rect(270, 21, 40, 25));
    // Forces the pending layout now, since the frames checked next are those the cell has once it
    // is laid out.
    row->layoutIfNeeded();
    EXPECT_EQ(row->mImageView()->frame(), ui::Rect(15, 11, 48, 48));
    EXPECT_EQ(row->mImageView()->layer().cornerRadius(), 9);
    EXPECT_EQ(row->textLabel()->frame(), ui::Rect(78, 11, 200, 17));
    EXPECT_EQ(row->detailTextLabel()->frame(), ui::Rect(78, 32, 195, 28));
    EXPECT_EQ(row->backgroundColor(), ui::Color::clear());
    // The banner fetches its own five apps, which loaded() does not wait for.
    ASSERT_TRUE(runUntil([&] { return banner->promoters().size() == 5; }));
    run(0.5);
    settle();
    picture("apps.png");

    // The loading row, at the end.
    std::shared_ptr<ui::TableViewCell> loading = apps->cellForRow(*first, ui::IndexPath::forRow(11, 0));
    ASSERT_NE(loading, nullptr);
    {
        ui::Label* text = nullptr;
        ui::ActivityIndicator* spinner = nullptr;
        // Keeps the first label and the first spinner it meets. A second pair left in a reused
        // cell would slip past here and is caught by the count of subviews below.
        for (const ui::ViewPtr& v : loading->contentView()->subviews()) {
            text = text ? text : dynamic_cast<ui::Label*>(v.get());
            spinner = spinner ? spinner : dynamic_cast<ui::ActivityIndicator*>(v.get());
        }
        ASSERT_TRUE(text && spinner);
        EXPECT_EQ(text->text(), "加载中...");
        EXPECT_EQ(text->frame(), ui::Rect(120, 20, 120, 30));
        EXPECT_EQ(spinner->frame(), ui::Rect(115, 20, 30, 30));
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_EQ(loading->contentView()->subviews().size(), 2u) << "drawn afresh each time";
    }
}

TEST_F(AppsTest, RowsFollowWhatHasLoaded)
{
    // The expected rows are the banner, the loaded apps, and one loading row while more remain: 1
    // + 5 = 6 for five of five, 1 + 3 + 1 = 5 for three of five. With no apps the banner goes too,
    // which gives 0.
    struct Case {
        const char* what;
        fnd::Json settings;
        int rows;
        bool error;
    } cases[] = {
        {"five of five", fnd::Json::object().set("count", 5).set("page_size", 10), 6, false},
        {"three of five", fnd::Json::object().set("count", 5).set("page_size", 3), 5, false},
        {"an empty first page", fnd::Json::object().set("count", 0), 0, false},
        {"failed first pages", fnd::Json::object().set("count", 5).set("fail_page", 1), 0, true},
    };
    // The cases push their own screens instead of going through the menu, so the configuration and
    // the tab frame are set up once for the whole loop.
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(slot("qiro-hot-list", c.settings));
        // The indicator is shared: a failure shows when both lists fail.
        ASSERT_TRUE(slot("qiro-tesk-list", c.error ? c.settings : fnd::Json::object()));
        // Otherwise an indicator left by an earlier case could be taken for this one's.
        LoadingView::dismiss();
        auto apps = std::dynamic_pointer_cast<AppRecommendViewController>(ScreenFactory::make("AppRecommendViewController"));
        menuNav()->pushViewController(apps, false);
        ASSERT_TRUE(loaded(*apps));
        EXPECT_EQ(apps->listView(110)->numberOfRows(0), c.rows);
        EXPECT_EQ(apps->listView(111)->numberOfRows(0), c.error ? 0 : 12) << "the other tab is its own";
        if (c.error) {
            EXPECT_EQ(LoadingView::look(), LoadingView::Look::Error);
            EXPECT_EQ(LoadingView::textLabel()->text(), "加载失败");
        }
        menuNav()->popViewController(false);
        settle();
    }
}

TEST_F(AppsTest, ScrollingNearTheEndLoadsTheNextPageUntilAllAreIn)
{
    // Page one succeeds and page two fails, so the failure hits a list that already has rows to
    // lose.
    ASSERT_TRUE(slot("qiro-hot-list", fnd::Json::object().set("count", 25).set("page_size", 10).set("fail_page", 2)));
    AppRecommendViewController* apps = openApps();
    ASSERT_NE(apps, nullptr);
    ASSERT_TRUE(loaded(*apps));
    svc::PromoterTableView& list = *apps->listView(110);
    // Scrolls one point past the bottom. The wait can end at once if the list is not loading yet,
    // so callers go on to wait for the request or the app count they expect.
    auto toEnd = [&] {
        list.setContentOffset(ui::Point(0, list.contentSize().height - list.frame().height() + 1));
        return runUntil([&] { return !list.isLoading(); });
    };
    // Page two fails: the ten apps stay.
    ASSERT_TRUE(toEnd());
    // Two requests are the first pages of both lists; the third is page two of this one, which
    // fails.
    ASSERT_TRUE(runUntil([&] { return logged("/appwall/list").size() >= 3; }));
    settle();
    EXPECT_EQ(list.promoters().size(), 10u);
    EXPECT_EQ(list.numberOfRows(0), 12);
    // A later page fails quietly: no error may be put over the ten apps that are still usable.
    EXPECT_FALSE(LoadingView::isShowing() && LoadingView::look() == LoadingView::Look::Error);

    // The same settings without the failure. The list has to ask for page two again, which shows
    // that a failed page is not taken for the end.
    ASSERT_TRUE(slot("qiro-hot-list", fnd::Json::object().set("count", 25).set("page_size", 10)));
    // The pages bring 10 + 10 + 5, so the last one is short.
    for (size_t want : {20u, 25u}) {
        ASSERT_TRUE(toEnd());
        ASSERT_TRUE(runUntil([&] { return list.promoters().size() == want; }));
        settle();
    }
    EXPECT_TRUE(list.isAllLoaded());
    EXPECT_EQ(list.numberOfRows(0), 26) << "no loading row once all are in";
    // The request count is taken before one more scroll to the end and must be the same
    // afterwards.
    size_t asked = logged("/appwall/list").size();
    ASSERT_TRUE(toEnd());
    settle();
    EXPECT_EQ(logged("/appwall/list").size(), asked);
}

TEST_F(AppsTest, TapsAreReportedToTheWallAndRecorded)
{
    AppRecommendViewController* apps = openApps();
    ASSERT_NE(apps, nullptr);
    ASSERT_TRUE(loaded(*apps));
    // Clears what opening the screen may have recorded, so the event counts below begin with the
    // first tap.
    svc::AppAnalytics::shared().clearRecords();
    svc::PromoterTableView& hot = *apps->listView(110);

    // Row 3 is app 2.
    ASSERT_TRUE(hot.tapRow(ui::IndexPath::forRow(3, 0)));
    ASSERT_TRUE(clicksArrive(1));
    // The wall is given an index from zero, while names and addresses count from one: row 3 is
    // index 2, named app 3.
    EXPECT_EQ(clicks(), (std::vector<std::pair<std::string, int64_t>>{{"qiro-hot-list", 2}}));
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"qiro-hot-list app 3", "精品推荐", "热门应用"}}));
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{m_sim.Url("/appwall/app/qiro-hot-list-3")});
    EXPECT_FALSE(hot.indexPathForSelectedRow()) << "deselected";
    // The banner's row and the loading row do nothing.
    hot.tapRow(ui::IndexPath::forRow(0, 0));
    hot.tapRow(ui::IndexPath::forRow(11, 0));
    EXPECT_EQ(appEvents().size(), 1u);

    // The download button of row 1 in the second tab.
    tapOn(*apps->tabButton(121));
    // Gives the pager time to slide, so the second list is in place before a button in it is
    // tapped.
    run(0.5);
    svc::PromoterTableView& tesk = *apps->listView(111);
    // This shared pointer is kept for the whole test because row, a raw pointer into the cell, is
    // used again further down.
    std::shared_ptr<ui::TableViewCell> cell = tesk.cellForRow(ui::IndexPath::forRow(1, 0));
    auto* row = dynamic_cast<UMTableViewCell*>(cell.get());
    ASSERT_NE(row, nullptr);
    // Comparing the view that took the tap shows that the button got it, not the row beneath.
    EXPECT_EQ(tapOn(*row->mDownloadBtn()).get(), row->mDownloadBtn());
    ASSERT_TRUE(clicksArrive(2));
    EXPECT_EQ(clicks().back(), (std::pair<std::string, int64_t>{"qiro-tesk-list", 0}));
    EXPECT_EQ(appEvents().back(), (RecordedEvent{"qiro-tesk-list app 1", "精品推荐", "Tesk家园"}));

    // A button whose address names no loaded app does nothing.
    for (const char* address : {"110_10", "111_-1", "112_0", "garbage", "110"}) {
        SCOPED_TRACE(address);
        row->mDownloadBtn()->setTitle(address, ui::StateDisabled);
        apps->downloadAppBtnClicked(row->mDownloadBtn());
        EXPECT_EQ(appEvents().size(), 2u);
    }

    // The banner takes its own tap; an index the wall gives beyond its list
    // is ignored.
    svc::PromoterBannerView* banner = nullptr;
    for (const auto& c : tesk.visibleCells())
        if (!banner)
            banner = dynamic_cast<svc::PromoterBannerView*>(c->contentView()->viewWithTag(111));
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(runUntil([&] { return banner->promoters().size() == 5; }));
    run(AppRecommendViewController::kBannerInterval);
    EXPECT_EQ(banner->currentIndex(), 1u) << "the banner turns every ten seconds";
    tapOn(*banner);
    EXPECT_EQ(appEvents().back(), (RecordedEvent{"qiro-tesk-banner app 2", "精品推荐", "Tesk家园"}));
    // With five apps, 5 is the first index past the end. (size_t)-1 is the largest value there is,
    // and a bounds check that adds one to it would wrap round to 0 and let it through.
    apps->promoterBannerDidClick(*banner, 5);
    apps->promoterBannerDidClick(*banner, (size_t)-1);
    EXPECT_EQ(appEvents().size(), 3u);
}

TEST_F(AppsTest, AnAppThatIsNotAWebAddressOpensNothing)
{
    // Index 0 is the first app, so the bad address belongs to row 1.
    ASSERT_TRUE(slot("qiro-hot-list", fnd::Json::object().set("count", 5).set("bad_url_index", 0).set("missing_icon", true)));
    AppRecommendViewController* apps = openApps();
    ASSERT_NE(apps, nullptr);
    ASSERT_TRUE(loaded(*apps));
    svc::PromoterTableView& hot = *apps->listView(110);
    auto* row = dynamic_cast<UMTableViewCell*>(hot.cellForRow(ui::IndexPath::forRow(1, 0)).get());
    ASSERT_NE(row, nullptr);
    // Waits for the load to end either way; checked earlier, a state of Loading would pass the
    // next line without proving anything.
    ASSERT_TRUE(runUntil([&] { return row->mImageView()->loadState() != ui::ImageLoadState::Loading; }));
    EXPECT_NE(row->mImageView()->loadState(), ui::ImageLoadState::Loaded) << "a missing icon keeps the placeholder";
    ASSERT_TRUE(hot.tapRow(ui::IndexPath::forRow(1, 0)));
    // Two outcomes are accepted: nothing was opened, or the last address handed over is one that
    // cannot be opened. The tap is recorded in both.
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty() ||
                !ui::Application::shared().canOpenURL(ui::Application::shared().openedURLs().back()));
    EXPECT_EQ(appEvents().back().action, "qiro-hot-list app 1");
}

TEST_F(AppsTest, TabsFollowTapsAndSwipes)
{
    AppRecommendViewController* apps = openApps();
    ASSERT_NE(apps, nullptr);
    ASSERT_TRUE(loaded(*apps));
    ui::ImageView& pointer = *apps->angleView();
    // The pointer's middle may be off by less than half a point from the button's, 100 for the
    // first tab and 215 for the second.
    auto under = [&](ui::Button& b) {
        return std::abs(pointer.frame().midX() - b.frame().midX()) < 0.5;
    };
    EXPECT_TRUE(under(*apps->tabButton(120)));
    tapOn(*apps->tabButton(121));
    // Selection, pointer and offset are checked before the loop runs again, so they must be set by
    // the tap itself and not at the end of the slide.
    EXPECT_TRUE(apps->tabButton(121)->isSelected());
    EXPECT_FALSE(apps->tabButton(120)->isSelected());
    EXPECT_TRUE(under(*apps->tabButton(121)));
    EXPECT_EQ(apps->contentScrollView()->contentOffset(), ui::Point(320, 0));
    run(0.5);
    picture("apps_second_tab.png");

    // A swipe back to the first page selects the first tab.
    ui::ScrollView& pager = *apps->contentScrollView();
    // The finger moves 260 points to the right, which takes the offset from 320 to about 60. That
    // is nearer to page 0 than to page 1, so paging settles at 0.
    ASSERT_TRUE(m_window->drag(ui::Point(40, 400), ui::Point(300, 400), 0.3, 8));
    ASSERT_TRUE(runUntil([&] { return !pager.isDecelerating() && !pager.isTracking(); }));
    run(1);
    EXPECT_EQ(pager.contentOffset().x, 0);
    EXPECT_TRUE(apps->tabButton(120)->isSelected());
    EXPECT_FALSE(apps->tabButton(121)->isSelected());
    EXPECT_TRUE(under(*apps->tabButton(120)));
}

TEST_F(AppsTest, TheLiveTabsOpenerAndBackAndEnglish)
{
    ASSERT_TRUE(StringManager::sharedLanguageManager().setCurrentLanguage(1));
    // Twelve apps leave two after the first ten, so there is a loading row at index 11 to read.
    ASSERT_TRUE(slot("qiro-hot-list", fnd::Json::object().set("count", 12)));
    AppRecommendViewController* apps = openApps();
    ASSERT_NE(apps, nullptr);
    ASSERT_TRUE(loaded(*apps));
    EXPECT_EQ(apps->tabButton(120)->title(ui::StateNormal), "Popular apps");
    svc::PromoterTableView& hot = *apps->listView(110);
    std::shared_ptr<ui::TableViewCell> loading = apps->cellForRow(hot, ui::IndexPath::forRow(11, 0));
    ASSERT_NE(loading, nullptr);
    bool english = false;
    for (const ui::ViewPtr& v : loading->contentView()->subviews())
        if (auto* l = dynamic_cast<ui::Label*>(v.get()))
            english |= l->text() == "loading...";
    EXPECT_TRUE(english);
    // The language manager is shared, so the choice is put back before the test goes on.
    StringManager::sharedLanguageManager().setCurrentLanguage(0);

    // Holds the screen without owning it, to find out whether it is freed. After the pop the raw
    // apps pointer must not be used.
    std::weak_ptr<ui::ViewController> weak = apps->weak_from_this();
    // Raised by hand, so that going back has an indicator to take down.
    LoadingView::showLoading();
    ASSERT_TRUE(tapOn(*apps->baseLeftButton()));
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "YES");
    // The pop is animated; the screen can be let go once it has finished. A callback or timer
    // still owning the screen would keep weak from expiring.
    run(0.5);
    settle();
    EXPECT_EQ(menuNav()->topViewController(), menu());
    EXPECT_TRUE(weak.expired());
}
