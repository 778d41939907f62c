// The on-demand tab's banners against the simulator's ad server: the
// bottom banner asked a second after each list page with its unit and the
// tab's extras, shown over the list's last 50 points and closed for good;
// the top banner set up but never asked, laid out when an ad is handed to
// it; the rows' own banners and the ad slot they add; a picture of a list
// with its banner.
#include "DianboTabTest.h"

namespace {

const char* const kBottomUnit = "/1234567/tesk_qiro/iphone/dianboerjiye_yedibanner";
const char* const kTopUnit = "/1234567/tesk_qiro/iphone/dianboerjiye_shuaixuanbanner";
const char* const kLandUnit = "/1234567/tesk_qiro/iphone/dianboerjiye_icon_heng";
const char* const kPortUnit = "/1234567/tesk_qiro/iphone/dianboerjiye_icon_shu";

} // namespace

class DianboAdsTest : public DianboTabTest {
protected:
    bool fill(const char* unit, bool fill) const
    {
        return m_sim.Control("ads", fnd::Json::object()
                                        .set("unit", unit)
                                        .set("fill", fill)
                                        .set("image", "/img/ad/banner.png")
                                        .set("click", "/web/hottj.html"));
    }
    static std::vector<svc::AdRequestRecord> asked(const std::string& unit)
    {
        std::vector<svc::AdRequestRecord> out;
        for (const auto& r : svc::BannerView::recordedRequests())
            if (r.unit == unit)
                out.push_back(r);
        return out;
    }
};

TEST_F(DianboAdsTest, TheBottomBannerComesWithEachPageAndStaysClosedOnceClosed)
{
    ASSERT_TRUE(fill(kBottomUnit, true));
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    ASSERT_NE(tab->bannerView(), nullptr);
    EXPECT_EQ(tab->bannerView()->adUnitID(), kBottomUnit);
    EXPECT_EQ(tab->adView()->frame(), ui::Rect(0, 100, 320, 50));
    EXPECT_TRUE(asked(kBottomUnit).empty()) << "not before a second";
    run(1.01);
    settle();
    run(0);
    std::vector<svc::AdRequestRecord> bottom = asked(kBottomUnit);
    ASSERT_EQ(bottom.size(), 1u);
    EXPECT_EQ(bottom[0].extras,
              (std::map<std::string, std::string>{{"pr", "/1234567/tesk_qiro/"}, {"p1", "tv01"}, {"p2", ""}}));
    ASSERT_TRUE(runUntil([&] { return !tab->adView()->isHidden(); }, 10));
    const double rest = tab->srcTableViewHeight;
    ui::Rect list = tab->dataTableView()->frame();
    EXPECT_EQ(tab->adView()->frame(), ui::Rect(0, list.y() + rest - 50, 320, 50));
    EXPECT_EQ(list.height(), rest - 50);
    run(0.5);
    settle();
    picture("dianbo_list_banner.png");

    // Extras by the tab's ad id: none gives "pr" alone, "" gives all three.
    struct Case {
        int tab;
        std::map<std::string, std::string> extras;
    } cases[] = {
        {2, {{"pr", "/1234567/tesk_qiro/"}}},
        {5, {{"pr", "/1234567/tesk_qiro/"}, {"p1", ""}, {"p2", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        svc::BannerView::clearRecords();
        switchTo(*tab, c.tab);
        EXPECT_TRUE(tab->adView()->isHidden()) << "a switch hides it";
        run(1.01);
        settle();
        bottom = asked(kBottomUnit);
        ASSERT_EQ(bottom.size(), 1u);
        EXPECT_EQ(bottom[0].extras, c.extras);
    }

    // Closed: away at once for good; a page's load due in the same second
    // brings nothing back.
    switchTo(*tab, 1);
    ASSERT_TRUE(runUntil([&] { return !tab->adView()->isHidden(); }, 10));
    svc::BannerView::clearRecords();
    tab->refreshViewBeginRefreshing(*tab->headerView());
    settle();
    ASSERT_TRUE(tapOn(*tab->adCloseBtn()));
    EXPECT_TRUE(tab->isBotADViewClosed);
    run(0.6);
    settle();
    EXPECT_TRUE(tab->adView()->isHidden());
    EXPECT_EQ(tab->adView()->frame().y(), 568);
    EXPECT_EQ(tab->dataTableView()->frame().height(), tab->srcTableViewHeight);
    run(1.5);
    switchTo(*tab, 2);
    run(1.5);
    settle();
    EXPECT_TRUE(asked(kBottomUnit).empty());
    EXPECT_TRUE(tab->adView()->isHidden());
}

TEST_F(DianboAdsTest, TheBottomBannerKeepsToTheListsBottomOverPagesAndThePanel)
{
    ASSERT_TRUE(fill(kBottomUnit, true));
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    run(1.01);
    settle();
    ASSERT_TRUE(runUntil([&] { return !tab->adView()->isHidden(); }, 10));
    // The list under the sort row is 386 high; the banner takes its last 50.
    const ui::Rect rest(3, 136, 320, 336), banner(0, 472, 320, 50);
    EXPECT_EQ(tab->dataTableView()->frame(), rest);
    EXPECT_EQ(tab->adView()->frame(), banner);
    // Each page keeps the full height and leaves the banner where it is,
    // before its own new ad comes and after.
    for (int tag : {DianboListViewController::kSortLatestTag, DianboListViewController::kSortHotTag,
                    DianboListViewController::kSortLatestTag}) {
        SCOPED_TRACE(tag);
        svc::BannerView::clearRecords();
        ASSERT_TRUE(tapOn(*tab->sortButton(tag)));
        settle();
        EXPECT_EQ(tab->srcTableViewHeight, 386);
        EXPECT_EQ(tab->dataTableView()->frame(), rest);
        EXPECT_EQ(tab->adView()->frame(), banner) << "the banner went over the sort row";
        run(1.01);
        settle();
        ASSERT_EQ(asked(kBottomUnit).size(), 1u);
        run(0.1);
        settle();
        EXPECT_EQ(tab->dataTableView()->frame(), rest);
        EXPECT_EQ(tab->adView()->frame(), banner);
    }
    // A finger on the filter button reaches it, not the banner's close; the
    // open panel shortens the list above the banner.
    ASSERT_EQ(tapOn(*tab->shaixunBtn()).get(), tab->shaixunBtn());
    settle();
    run(0.1);
    ASSERT_TRUE(tab->isShowingWeidu);
    EXPECT_FALSE(tab->isBotADViewClosed);
    const double panel = tab->shaixuanBootView()->frame().height();
    EXPECT_EQ(tab->dataTableView()->frame(), ui::Rect(3, 136 + panel + 10, 320, 336 - panel - 10));
    run(1.01);
    settle();
    EXPECT_EQ(tab->adView()->frame(), banner);
    EXPECT_EQ(tab->dataTableView()->frame().maxY(), banner.y());
    picture("dianbo_banner_under_panel.png");
    ASSERT_EQ(tapOn(*tab->shaixunBtn()).get(), tab->shaixunBtn());
    settle();
    run(0.1);
    EXPECT_FALSE(tab->isShowingWeidu);
    EXPECT_EQ(tab->dataTableView()->frame(), rest);
    // Closed: the list takes its full height back.
    ASSERT_TRUE(tapOn(*tab->adCloseBtn()));
    run(0.6);
    settle();
    EXPECT_EQ(tab->dataTableView()->frame(), ui::Rect(3, 136, 320, 386));
}

TEST_F(DianboAdsTest, TheTopBannerIsSetUpButNeverAskedAndLaysOutWhenHandedAnAd)
{
    ASSERT_TRUE(fill(kTopUnit, true));
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    run(1.5);
    settle();
    EXPECT_TRUE(asked(kTopUnit).empty());
    ASSERT_NE(tab->topbannerView(), nullptr);
    EXPECT_EQ(tab->topbannerView()->adUnitID(), kTopUnit);
    EXPECT_EQ(tab->topAdRequest().additionalParameters(),
              (std::map<std::string, std::string>{{"pr", "/1234567/tesk_qiro/"}, {"p1", "tv01"}, {"p2", ""}}));
    EXPECT_EQ(tab->topadCloseBtn()->frame(), ui::Rect(270, -3, 50, 50));

    ASSERT_TRUE(tapOn(*tab->shaixunBtn()));
    settle();
    run(0);
    ui::View* panel = tab->shaixuanBootView();
    ui::Rect list = tab->dataTableView()->frame();
    // The ad-received event, as the kit would send it.
    tab->adViewDidReceiveAd(*tab->topbannerView());
    EXPECT_EQ(panel->frame().height(), 56 + 50);
    EXPECT_EQ(panel->viewWithTag(101)->frame().y(), 50);
    EXPECT_EQ(tab->dataTableView()->frame(), list.offsetBy(0, 50));
    EXPECT_EQ(tab->topadView()->superview(), panel);
    ASSERT_TRUE(tapOn(*tab->topadCloseBtn()));
    run(0.7);
    settle();
    EXPECT_TRUE(tab->topadView()->isHidden());
    EXPECT_TRUE(tab->isTopADViewClosed);
    EXPECT_EQ(panel->frame().height(), 56);
    EXPECT_EQ(panel->viewWithTag(101)->frame().y(), 0);
    EXPECT_EQ(tab->dataTableView()->frame(), ui::Rect(list.x(), list.y(), list.width(), list.height() + 50));
}

TEST_F(DianboAdsTest, ARowsOwnBannerAddsOneAdSlotToTheCategorysOwnList)
{
    ASSERT_TRUE(fill(kLandUnit, true));
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 1);
    ASSERT_EQ(tab->dataArray.size(), 9u);
    // The rows drawn ask their banners a second later, with the tab's ad id.
    run(1.01);
    settle();
    std::vector<svc::AdRequestRecord> rows = asked(kLandUnit);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].size.width, 156);
    EXPECT_EQ(rows[0].size.height, 99);
    EXPECT_EQ(rows[0].extras,
              (std::map<std::string, std::string>{{"pr", "/1234567/tesk_qiro/"}, {"p1", "tv01"}, {"p2", ""}}));
    ASSERT_TRUE(runUntil([&] { return tab->dataArray.size() == 10; }, 10));
    run(1.5);
    settle();
    EXPECT_EQ(tab->dataArray.size(), 10u) << "once: the last item is an ad slot now";
    EXPECT_TRUE(tab->dataArray.back()->vsetId.empty());
    // The ad slot's half shows the row's banner.
    auto row = std::dynamic_pointer_cast<DianboListCell_LAND>(tab->cellForRow(*tab->dataTableView(), ui::IndexPath(1, 4)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->bannerView->superview(), row->view2.get());

    // In the "最新" order nothing is added.
    ASSERT_TRUE(tapOn(*tab->sortButton(DianboListViewController::kSortLatestTag)));
    settle();
    size_t n = tab->dataArray.size();
    tab->cellADViewLoadSuccess();
    EXPECT_EQ(tab->dataArray.size(), n);
    // Portrait rows use their own unit and size.
    ASSERT_TRUE(fill(kPortUnit, false));
    switchTo(*tab, 2);
    run(1.01);
    settle();
    std::vector<svc::AdRequestRecord> port = asked(kPortUnit);
    ASSERT_FALSE(port.empty());
    EXPECT_EQ(port[0].size.width, 153);
    EXPECT_EQ(port[0].size.height, 184);
    EXPECT_EQ(port[0].extras, (std::map<std::string, std::string>{{"pr", "/1234567/tesk_qiro/"}}));
}
