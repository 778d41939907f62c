// The on-demand tab's filter panel and sorting against the simulator: the
// panel's frames, the first opening's default choice, option taps and
// their addresses (a space and Chinese escaped, the key as the value),
// choices naming no dimension or option, a sort tap while open,
// the scroll rule, a one-page category's options, the hand-off from a
// filtered list, and a picture of the open panel.
#include "DianboTabTest.h"
#include "foundation/Digest.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

// Cuts each query just past the first "n=20", so "v=1&cid=tv&p=1&n=20&lx=&dq=" becomes "&lx=&dq="
// and only the filter parameters are compared. A query without that marker is kept whole, which
// makes an unexpected form show up in the failed comparison.
std::vector<std::string> vsetSuffixes(const std::vector<std::string>& queries)
{
    // The part after "n=20" of each logged query.
    std::vector<std::string> out;
    for (const std::string& q : queries) {
        size_t at = q.find("n=20");
        out.push_back(at == std::string::npos ? q : q.substr(at + 4));
    }
    return out;
}

} // namespace

// The helpers act through taps, and the panel's state, the choices and the request log carry over
// from one call to the next. A test therefore clears the log just before the step whose requests
// it counts.
class DianboFilterTest : public DianboTabTest {
protected:
    // Leaves the category with its panel still closed and no choice made. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    DianboListViewController* openTv()
    {
        DianboListViewController* tab = openDianboTab();
        switchTo(*tab, 1);
        EXPECT_EQ(tab->shaixuanArray.size(), 2u);
        EXPECT_FALSE(tab->shaixunBtn()->isHidden());
        return tab;
    }
    // The same tap opens a closed panel and closes an open one, so what a call does depends on the
    // calls before it.
    void tapFilter(DianboListViewController& tab)
    {
        ASSERT_TRUE(tapOn(*tab.shaixunBtn()));
        settle();
        run(0);
    }
    // Takes the dimension's index and the option's index within it. The panel must already be open
    // for the tap to land. A failed ASSERT leaves this helper only; the calling test carries on.
    void tapOption(DianboListViewController& tab, int d, int j)
    {
        ui::Button* b = tab.optionButton(d, j);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(tapOn(*b));
        settle();
        run(0.3);
    }
};

TEST_F(DianboFilterTest, ThePanelIsBuiltPerDimensionAndItsFirstOpeningAppliesTheDefault)
{
    DianboListViewController* tab = openTv();
    ui::View* panel = tab->shaixuanBootView();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden());
    // Before the first opening the panel is 61 high; opening it brings it to 56, which is two
    // dimension rows of 28.
    EXPECT_EQ(panel->frame(), ui::Rect(0, 136, 320, 61));
    EXPECT_EQ(panel->tag(), 56);
    ui::View* rows = panel->viewWithTag(101);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->frame(), ui::Rect(0, 0, 317, 56));
    const ui::Font font = ui::Font::system(17);
    for (int d = 0; d < 2; d++) {
        SCOPED_TRACE(d);
        ui::View* strip = rows->viewWithTag(600 + d);
        ASSERT_NE(strip, nullptr);
        // Strips are 25 high at a pitch of 28 with one point above: the first starts at y 1 and
        // the second at y 29.
        EXPECT_EQ(strip->frame(), ui::Rect(2, 28 * d + 1, 309, 25));
        // Buttons are laid left to right by the measured width of their titles, and the next x is
        // rounded down. A title 34.5 wide at x 6 puts the next button at floor(6 + 34.5 + 15) =
        // 55.
        double x = 6;
        const ShaixuanModel& dim = *tab->shaixuanArray[(size_t)d];
        for (int j = 0; j < (int)dim.lists.size(); j++) {
            ui::Button* b = tab->optionButton(d, j);
            ASSERT_NE(b, nullptr);
            double w = ui::TextMetrics::size(dim.lists[(size_t)j]->title, font, ui::Size(200, ui::kInfinity)).width;
            EXPECT_EQ(b->frame(), ui::Rect(x, 0, w, 25)) << j;
            // The disabled-state title carries the button's position as strip tag and option
            // number, so the third option of the second dimension reads "601-802".
            EXPECT_EQ(b->title(ui::StateDisabled), std::to_string(600 + d) + "-" + std::to_string(800 + j));
            EXPECT_FALSE(b->isSelected());
            x = std::floor(x + w + 15);
        }
    }
    ui::Rect rest = tab->dataTableView()->frame();
    EXPECT_EQ(rest, ui::Rect(3, 136, 320, 386));

    clearLog();
    tapFilter(*tab);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->frame().height(), 56);
    EXPECT_TRUE(tab->isShowingWeidu);
    // The list gives up the panel's height plus a gap of 10 at its top while its bottom stays put:
    // 202 + 320 and 136 + 386 both end at 522.
    EXPECT_EQ(tab->dataTableView()->frame(), ui::Rect(3, 136 + 56 + 10, 320, 386 - 56 - 10));
    // The value is 2 for the first page of a filtered list; a sort tap brings it to 1 and a
    // further filtered page to 3.
    EXPECT_EQ(tab->viewStatus, 2);
    EXPECT_EQ(tab->curShowType, 1);
    // Each entry is "dimension-option" by index, so the default is the first option of both
    // dimensions.
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"0-0", "1-0"}));
    EXPECT_TRUE(tab->optionButton(0, 0)->isSelected());
    EXPECT_TRUE(tab->optionButton(1, 0)->isSelected());
    EXPECT_FALSE(tab->sortButton(11)->isSelected());
    // The button's tag marks that the default has been applied. A sort tap puts it back to 0,
    // after which the next opening applies the default again.
    EXPECT_EQ(tab->shaixunBtn()->tag(), 1);
    // The first options have empty values, yet their keys are still sent.
    EXPECT_EQ(vsetSuffixes(queries(kVsetPath)), (std::vector<std::string>{"&lx=&dq="}));
    EXPECT_EQ(tab->dataArray.size(), 20u);
    run(0.5);
    settle();
    picture("dianbo_filter_open.png");

    // Later taps only close and open it.
    tapFilter(*tab);
    EXPECT_FALSE(tab->isShowingWeidu);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(tab->dataTableView()->frame(), rest);
    auto* arrow = dynamic_cast<ui::Button*>(tab->shaixunBtn()->viewWithTag(100));
    ASSERT_NE(arrow, nullptr);
    EXPECT_FALSE(arrow->isSelected()) << "the close's end turns the arrow off";
    EXPECT_FALSE(arrow->isEnabled());
    tapFilter(*tab);
    EXPECT_TRUE(tab->isShowingWeidu);
    // The log was last cleared before the first opening, so a count of 1 shows that closing and
    // reopening asked nothing more.
    EXPECT_EQ(requestCount(kVsetPath), 1u);
}

// The steps build on each other, starting from the default {"0-0", "1-0"}. Tapping option 1 of
// dimension 0 drops "0-0" and appends "0-1", giving {"1-0", "0-1"}; the address lists its
// parameters in that same order, so dq comes before lx.
TEST_F(DianboFilterTest, OptionTapsReplaceTheirDimensionsChoiceAndLoad)
{
    DianboListViewController* tab = openTv();
    tapFilter(*tab);
    clearLog();
    struct Step {
        int d, j;
        std::vector<std::string> choices;
        const char* suffix;
    } steps[] = {
        // The replaced entry moves to the end.
        {0, 1, {"1-0", "0-1"}, "&dq=&lx=%E5%8F%A4%E8%A3%85"},
        {1, 2, {"0-1", "1-2"}, "&lx=%E5%8F%A4%E8%A3%85&dq=hk"},
        // The chosen option again: back to the dimension's first option.
        {0, 1, {"1-2", "0-0"}, "&dq=hk&lx="},
        {0, 2, {"1-2", "0-2"}, "&dq=hk&lx=%E7%9C%9F%E4%BA%BA%20%E7%A7%80"},
    };
    // The log is not cleared between steps, so the expected list grows by one and also proves that
    // each tap sends exactly one request.
    std::vector<std::string> expected;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.suffix);
        tapOption(*tab, s.d, s.j);
        expected.push_back(s.suffix);
        EXPECT_EQ(tab->shaixuanKeywordArray, s.choices);
        EXPECT_EQ(vsetSuffixes(queries(kVsetPath)), expected);
        EXPECT_EQ(tab->i1, s.d);
        for (const std::string& c : s.choices) {
            // Reads the indexes as single characters, which holds only while both are below 10.
            int d = c[0] - '0', j = c[2] - '0';
            EXPECT_TRUE(tab->optionButton(d, j)->isSelected()) << c;
        }
    }
    // A tap in a filtered list hands the picked options' titles on.
    svc::AppAnalytics::shared().clearRecords();
    // A bare button stands in for a list cell's button; its tag 0 picks the first item, 剧集00.
    auto item = std::make_shared<ui::Button>();
    item->setTag(0);
    tab->listCellBtnClicked(item.get());
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    // Titles are joined in the order of the choices, {"1-2", "0-2"}, so the region comes first.
    // The titles are used here, not the values sent in the address, such as hk.
    EXPECT_EQ(player->_model->videoTag, "香港_真人 秀");
    EXPECT_EQ(player->_model->wch, "点播~电视剧~筛选~剧集00");
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"电视剧_剧集00", "点播", "筛选_香港_真人 秀"}}));
}

TEST_F(DianboFilterTest, ASortTapClosesThePanelAndTheNextOpeningAppliesTheDefaultAgain)
{
    DianboListViewController* tab = openTv();
    tapFilter(*tab);
    // Moves off the default first, so that the later return to "0-0" and "1-0" cannot be mistaken
    // for the old choice being kept.
    tapOption(*tab, 1, 1);
    clearLog();
    ASSERT_TRUE(tapOn(*tab->sortButton(DianboListViewController::kSortLatestTag)));
    settle();
    run(0);
    EXPECT_FALSE(tab->isShowingWeidu);
    EXPECT_TRUE(tab->shaixuanKeywordArray.empty());
    EXPECT_EQ(tab->shaixunBtn()->tag(), 0);
    EXPECT_FALSE(tab->shaixunBtn()->isSelected());
    EXPECT_FALSE(tab->optionButton(1, 1)->isSelected());
    EXPECT_EQ(tab->viewStatus, 1);
    // The sorted list is asked with no filter parameters at all, not with empty ones.
    EXPECT_EQ(vsetSuffixes(queries(kVsetPath)), (std::vector<std::string>{""}));
    tapFilter(*tab);
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"0-0", "1-0"}));
    EXPECT_EQ(vsetSuffixes(queries(kVsetPath)), (std::vector<std::string>{"", "&lx=&dq="}));
}

TEST_F(DianboFilterTest, ScrollingBy50PointsTucksThePanelAwayAndBringsItBack)
{
    DianboListViewController* tab = openTv();
    tapFilter(*tab);
    ASSERT_TRUE(tab->isShowingWeidu);
    ui::TableView& list = *tab->dataTableView();
    ui::Point mid = windowFrame(list).center();
    // Each drag starts from the state the previous one left. Upward moves are negative: 49 is too
    // short to close the panel, 60 closes it, 30 down is too short to reopen it and 55 does.
    struct Drag {
        double dy;
        bool open;
    } drags[] = {{-49, true}, {-60, false}, {30, false}, {55, true}};
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.dy);
        // A slow drag that ends without flinging.
        ASSERT_TRUE(m_window->drag(mid, ui::Point(mid.x, mid.y + d.dy), 1.0, 20));
        ASSERT_TRUE(runUntil([&] { return !list.isDecelerating(); }, 10));
        run(0);
        settle();
        EXPECT_EQ(tab->isShowingWeidu, d.open);
        EXPECT_TRUE(tab->shaixunBtn()->isUserInteractionEnabled()) << "a drag's end gives the button back";
    }
    // On a later filtered page the panel stays as it is.
    tab->refreshViewBeginRefreshing(*tab->footerView());
    settle();
    ASSERT_EQ(tab->viewStatus, 3);
    // A drag of 80 is well past the 50 that closes the panel on the first filtered page, so its
    // staying open comes from viewStatus 3.
    ASSERT_TRUE(m_window->drag(mid, ui::Point(mid.x, mid.y - 80), 1.0, 20));
    run(1);
    EXPECT_TRUE(tab->isShowingWeidu);
}

TEST_F(DianboFilterTest, AOnePageCategoryAllowsOneChoiceAndLoadsItsOwnList)
{
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 4);
    ASSERT_EQ(tab->shaixuanArray.size(), 1u);
    EXPECT_EQ(tab->sortButton(DianboListViewController::kSortLatestTag), nullptr);
    clearLog();
    tapFilter(*tab);
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"0-0"}));
    // This category's address is taken from the option that i1 and i2 point at, so the first
    // opening has to set both before it loads.
    EXPECT_EQ(tab->i1, 0);
    EXPECT_EQ(tab->i2, 0);
    EXPECT_EQ(requestCount("/json/dianbo/cat/zt-cw.json"), 1u);
    ASSERT_EQ(tab->dataArray.size(), 2u);
    // The item's id is the md5 of its list's full address, host included, which is why the
    // expected value is built with the simulator's Url.
    EXPECT_EQ(tab->dataArray[1]->vsetId, fnd::md5Hex(m_sim.Url("/json/dianbo/vlist.json?v=1&vsid=zt2")));
    EXPECT_EQ(tab->totalPage, 1);
    EXPECT_TRUE(tab->emptyResultLabel()->isHidden());
    // An option whose list is empty: the empty-result label.
    tapOption(*tab, 0, 1);
    EXPECT_EQ(requestCount("/json/dianbo/cat/zt-gq.json"), 1u);
    EXPECT_TRUE(tab->dataArray.empty());
    EXPECT_FALSE(tab->emptyResultLabel()->isHidden());
    EXPECT_TRUE(tab->optionButton(0, 1)->isSelected());
    EXPECT_FALSE(tab->optionButton(0, 0)->isSelected());
    EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateAllLoaded);
}

TEST_F(DianboFilterTest, ADimensionsKeyIsEscapedLikeItsValue)
{
    DianboListViewController* tab = openTv();
    tapFilter(*tab);
    clearLog();
    // The key is changed in the model after the default has loaded, so only the next request
    // carries it. Space, & and = become %20, %26 and %3D; left raw, the last two would split the
    // parameter.
    tab->shaixuanArray[0]->type = "l x&y=z";
    tapOption(*tab, 0, 1);
    EXPECT_EQ(vsetSuffixes(queries(kVsetPath)), (std::vector<std::string>{"&dq=&l%20x%26y%3Dz=%E5%8F%A4%E8%A3%85"}));
}

TEST_F(DianboFilterTest, ChoicesNamingNoDimensionOrOptionGiveNoTitleAndNoAddress)
{
    DianboListViewController* tab = openTv();
    tapFilter(*tab);
    clearLog();
    // Choices kept from a category with more dimensions or options.
    tab->shaixuanKeywordArray = {"0-1", "7-0", "1-9"};
    tab->loadShaixuanPageData(true);
    settle();
    // "7-0" has no such dimension and "1-9" no such option, so both are skipped whole, key
    // included, and the valid "0-1" is still sent.
    EXPECT_EQ(vsetSuffixes(queries(kVsetPath)), (std::vector<std::string>{"&lx=%E5%8F%A4%E8%A3%85"}));
    ASSERT_FALSE(tab->dataArray.empty());

    // A hand-off: the unknown choices add no title, an unknown last pick
    // no path.
    struct Pick {
        int i1, i2;
    } picks[] = {{7, 0}, {1, 9}, {-2, 0}};
    tab->shaixuanKeywordArray = {"7-0", "1-9"};
    for (const Pick& p : picks) {
        SCOPED_TRACE(std::to_string(p.i1) + "-" + std::to_string(p.i2));
        tab->i1 = p.i1;
        tab->i2 = p.i2;
        auto item = std::make_shared<ui::Button>();
        item->setTag(0);
        tab->listCellBtnClicked(item.get());
        std::shared_ptr<PlayerViewController> player = shownPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->_model->wch, "");
        // Accepts an empty tag or one made only of joining underscores; any other character would
        // mean that an unknown choice had supplied a title.
        EXPECT_EQ(player->_model->videoTag.find_first_not_of('_'), std::string::npos) << player->_model->videoTag;
        // The player is closed before the next pick, so the next lookup cannot find this one still
        // on show.
        closePlayer();
    }
}

TEST_F(DianboFilterTest, AOnePageCategorysPickNamingNoOptionAsksNothing)
{
    DianboListViewController* tab = openDianboTab();
    switchTo(*tab, 4);
    ASSERT_EQ(tab->shaixuanArray.size(), 1u);
    tapFilter(*tab);
    ASSERT_EQ(requestCount("/json/dianbo/cat/zt-cw.json"), 1u);
    struct Pick {
        int i1, i2;
    } picks[] = {{1, 0}, {0, 9}, {-1, 0}, {0, -1}};
    for (const Pick& p : picks) {
        SCOPED_TRACE(std::to_string(p.i1) + "-" + std::to_string(p.i2));
        clearLog();
        tab->i1 = p.i1;
        tab->i2 = p.i2;
        tab->loadShaixuanPageData(true);
        settle();
        EXPECT_TRUE(loggedPaths("/json/dianbo/").empty());
        // With nothing asked there is no reply to finish the load, so the footer must be settled
        // and the loading view gone without one.
        EXPECT_EQ(tab->footerView()->state(), ZrRefreshStateAllLoaded);
        EXPECT_FALSE(LoadingView::isShowing());
    }
}
