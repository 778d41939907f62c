// The columns tab on the view tree against the simulator: the chain of
// list and lookup requests with their addresses, paging by footer pulls,
// the filter panel and its rules, the faults mended, rows and the banner
// row, opening a column in the player, favourites through the real table,
// the strip's scrolling, and pictures of the tab, the open panel and a
// paged list.
#include <algorithm>

#include "FavModel.h"
#include "LanmuCell.h"
#include "LanmuViewController.h"
#include "LiveTabTest.h"
#include "ZrRefreshFooterView.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/Digest.h"
#include "foundation/NotificationCenter.h"
#include "ui/Label.h"

// The two dianbo paths are not asked by the columns list alone: the player takes a column's
// episodes from vlist.json too. The helpers below therefore pick requests out by a marker pair in
// the query, "g=1" for a lookup and "lanmu=1" for a filtered page.
static constexpr const char* kLanmuIndexPath = "/json/lanmu/index.json";
static constexpr const char* kLanmuFilterPath = "/json/lanmu/filter.json";
static constexpr const char* kLanmuVlistPath = "/json/dianbo/vlist.json";
static constexpr const char* kLanmuVsetPath = "/json/dianbo/vset.json";

// "lm25x9,lm25x8,..." for items from..to-1 of a tab list of n, last first.
static std::string lanmuIdsDown(int n, int from, int to)
{
    // The end is exclusive: n 25, from 20, to 25 gives "lm25x24,lm25x23,lm25x22,lm25x21,lm25x20".
    // When from equals to the result is empty, the same as the id list of a lookup for an empty
    // page.
    std::string out;
    // Counting down matters, since the tests compare the whole string and the tab sends the ids of
    // a page in reverse order.
    for (int i = to - 1; i >= from; i--)
        out += (out.empty() ? "" : ",") + ("lm" + std::to_string(n) + "x" + std::to_string(i));
    return out;
}

// The value of one pair of a raw query ("" when absent).
static std::string lanmuQueryValue(const std::string& query, const std::string& name)
{
    // The bound includes the end of the string, so an empty query or one that ends in "&" yields
    // one last empty pair, which matches no name, instead of reading out of range.
    size_t at = 0;
    while (at <= query.size()) {
        size_t amp = query.find('&', at);
        std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        // The "=" is part of the comparison, so "p" does not match a pair such as "pn=3". The
        // value comes back as sent, still escaped.
        if (pair.compare(0, name.size() + 1, name + "=") == 0)
            return pair.substr(name.size() + 1);
        if (amp == std::string::npos)
            break;
        // For "v=1&g=1" the first "&" is at 3, so the next pair is read from 4.
        at = amp + 1;
    }
    return "";
}

class LanmuTabTest : public LiveTabTest {
protected:
    // The tab is the root of the second navigation stack, so it is found here even when another
    // page is pushed on top. The result is null if the root is of another type.
    LanmuViewController* columnsTab() const
    {
        return dynamic_cast<LanmuViewController*>(tabNav(1)->viewControllers().front().get());
    }

    // The configuration, the tab frame, then a tap on the columns tab's
    // button; its top bar, first list, lookups and dimensions are back.
    LanmuViewController* openColumnsTab()
    {
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void;
        // callers check the returned pointer themselves.
        EXPECT_TRUE(loadConfig());
        buildTabFrame();
        settle();
        // Drops what the configuration and the tab frame asked, so the log afterwards holds just
        // what opening the columns tab caused.
        clearLog();
        tapOn(*m_frame->buttons().at(1));
        settle();
        LanmuViewController* tab = columnsTab();
        EXPECT_NE(tab, nullptr);
        return tab;
    }

    // The id lists of the lookups sent, in order.
    std::vector<std::string> lookups() const
    {
        // An entry may be "": a page without items is still looked up, with an empty id list, and
        // the tests count that request. The player's episode requests carry no "g" pair and are
        // left out.
        std::vector<std::string> out;
        for (const std::string& q : queries(kLanmuVlistPath))
            if (lanmuQueryValue(q, "g") == "1")
                out.push_back(lanmuQueryValue(q, "vsid"));
        return out;
    }
    // The filtered page requests sent (their queries), in order.
    std::vector<std::string> filteredQueries() const
    {
        // Whole queries are kept, so the tests also pin the order of the pairs and their escaping.
        std::vector<std::string> out;
        for (const std::string& q : queries(kLanmuVsetPath))
            if (lanmuQueryValue(q, "lanmu") == "1")
                out.push_back(q);
        return out;
    }

    // Clears the log before the tap, so that queries(), lookups() and filteredQueries() afterwards
    // speak of this opening alone. A failed ASSERT in here leaves the helper, not the calling
    // test.
    void openTab(LanmuViewController& tab, int k)
    {
        clearLog();
        ASSERT_NE(tab.tabButton(k), nullptr) << k;
        // The strip is narrower than its tabs, so the button is first scrolled to 100 points from
        // the left edge. A button at x 250 gives offset 150; the first one, at 7, is held at 0.
        tab.tabStrip()->setContentOffset(ui::Point(std::max(0.0, tab.tabButton(k)->frame().x() - 100), 0));
        tapOn(*tab.tabButton(k));
        settle();
    }
    // The footer let go past its threshold (what a pull up does).
    void pullFooter(LanmuViewController& tab)
    {
        clearLog();
        // A footer that reports everything loaded has no further page to ask, so such a pull would
        // be a mistake in the test itself.
        ASSERT_NE(tab.refreshFooter()->state(), ZrRefreshStateAllLoaded);
        // Setting the state stands in for the finger and starts the load directly; the tests that
        // need real touches use pullList instead.
        tab.refreshFooter()->setState(ZrRefreshStateRefreshing);
        settle();
    }
    // Waits until the answers are in, so after this call a first press has applied the default
    // filter and its first page is in the list.
    void tapFilterButton(LanmuViewController& tab)
    {
        clearLog();
        tapOn(*tab.shaixuanBtn());
        settle();
        run(0.05);
    }
    // Taps option o of dimension d, both counted from 0; the tab records the choice as "d-o", for
    // example "0-1" for the second option of the first dimension.
    void tapOption(LanmuViewController& tab, int d, int o)
    {
        // Scrolling the list may have hidden the panel: the button shows it.
        if (!tab.isShowingWeidu)
            tapFilterButton(tab);
        // Cleared again, because showing the panel above may have sent requests of its own that
        // must not count as the option's.
        clearLog();
        ui::Button* b = tab.optionButton(d, o);
        ASSERT_NE(b, nullptr) << d << "-" << o;
        tab.optionStrip(d)->setContentOffset(ui::Point(std::max(0.0, b->frame().x() - 100), 0));
        tapOn(*b);
        settle();
        run(0.05);
    }
    // Counts table rows, not items: the banner row is included, so a tab with a banner shows one
    // row more than the items it lists.
    static int rows(LanmuViewController& tab) { return tab.dataTableview()->numberOfRows(0); }
    std::string lanmuArtefact(const std::string& name) { return qtest::artefactPath("app_livetab", name); }
};

// Lookups cover pages of 10 ids, numbered from 0 up to and including items / 10, and a load or
// pull sends up to two of them. 25 items make pages 0, 1 and 2: two are looked up at once and the
// third on a pull.
TEST_F(LanmuTabTest, ListChainsLookUpLocalPagesTwoAtATime)
{
    // The 30 row holds the edge case: 30 / 10 is 3, so page 3 exists and is asked with an empty id
    // list after page 2. The tab without items likewise sends one lookup, for its empty page 0.
    struct Case {
        int tab, items;
        std::vector<std::string> first;  // lookups of the first load
        int firstRows;                   // without a banner row
        std::vector<std::string> pulled; // lookups of one footer pull (none: all loaded at once)
        int pulledRows;
    } cases[] = {
        {4, 25, {lanmuIdsDown(25, 0, 10), lanmuIdsDown(25, 10, 20)}, 20, {lanmuIdsDown(25, 20, 25)}, 25},
        {1, 30, {lanmuIdsDown(30, 0, 10), lanmuIdsDown(30, 10, 20)}, 20, {lanmuIdsDown(30, 20, 30), ""}, 30},
        {2, 7, {lanmuIdsDown(7, 0, 7)}, 7, {}, 7},
        {3, 0, {""}, 0, {}, 0},
    };
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    // The cases index tabs 1 to 4, so the top bar has to be in before the loop starts.
    ASSERT_EQ(tab->lanmuTobTabArray.size(), 12u);
    for (const Case& c : cases) {
        SCOPED_TRACE("tab " + std::to_string(c.tab));
        openTab(*tab, c.tab);
        // The list itself is asked once per opening; paging afterwards is done on the items
        // already held, through lookups alone.
        EXPECT_EQ(queries("/json/lanmu/tab.json").size(), 1u);
        EXPECT_EQ(lookups(), c.first);
        // Integer division makes this the index of the last page, not a count: 25 items give 2, 30
        // give 3, and 7 or 0 give 0.
        EXPECT_EQ(tab->totalPage, c.items / 10);
        // The status tells how far the chain went: 4 after a second lookup, 3 when the first one
        // was already the last.
        EXPECT_EQ(tab->viewStatus, c.first.size() == 2 ? 4 : 3);
        // Whether a tab has a banner row is read from the tab, so the expected counts in the table
        // stay counts of items.
        int banner = tab->hasBannerRow() ? 1 : 0;
        EXPECT_EQ(rows(*tab), c.firstRows + banner);
        bool more = !c.pulled.empty();
        EXPECT_EQ(tab->refreshFooter()->state() != ZrRefreshStateAllLoaded, more);
        if (!more)
            continue;
        pullFooter(*tab);
        // pullFooter cleared the log, so these are the lookups of the pull alone.
        EXPECT_EQ(lookups(), c.pulled);
        // pulledRows is the total after the pull, not what it added: for 25 items, 20 rows grow to
        // 25.
        EXPECT_EQ(rows(*tab), c.pulledRows + banner);
        EXPECT_EQ(tab->refreshFooter()->state(), ZrRefreshStateAllLoaded);
    }
    // The latest episodes reached the rows they name.
    openTab(*tab, 4);
    // The tab was opened afresh just above, so only its first two lookups, items 0 to 19, have
    // been applied.
    DianboListModelPtr first = tab->pageDataArray.at(0);
    // rfind with position 0 can match at the very start only, so this is a test for the prefix.
    EXPECT_EQ(first->lastedTitle.rfind("lm25x0 最新一期", 0), 0u) << first->lastedTitle;
    EXPECT_NE(first->lastedImgUrl.find("/img/poster/"), std::string::npos);
    EXPECT_EQ(first->sbsj, "2026-12-13 19:00:00");
    EXPECT_TRUE(tab->pageDataArray.at(24)->lastedTitle.empty()) << "page 2 is looked up only on a pull";
}

// Replaces the lookup reply with five bodies in turn. Replies are matched to items by "vsid", not
// by position, and are applied from the last element to the first; a body that is no array must
// still let the chain finish.
TEST_F(LanmuTabTest, LookupRepliesApplyByIdLastElementFirst)
{
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    // One reply element for a column: its id and a list with a single episode, whose "t" becomes
    // the item's latest title.
    auto element = [](const std::string& id, const std::string& t) {
        return fnd::Json::object()
            .set("vsid", id)
            .set("vlist", fnd::Json::array().push(fnd::Json::object().set("img", "http://127.0.0.1/i.jpg").set("t", t).set("lut", "x")));
    };
    struct Case {
        const char* name;
        std::string body;
        std::string title0; // item 0's latest title after the reply
    } cases[] = {
        {"duplicates: the earlier applies last",
         fnd::Json::array().push(element("lm7x0", "earlier")).push(element("lm7x0", "later")).dump(), "earlier"},
        {"an unknown id changes nothing", fnd::Json::array().push(element("nobody", "x")).dump(), ""},
        {"an empty vlist gives empty values",
         fnd::Json::array().push(fnd::Json::object().set("vsid", "lm7x0").set("vlist", fnd::Json::array())).dump(), ""},
        {"an object", "{\"vsid\":\"lm7x0\"}", ""},
        {"HTML", "<html>oops</html>", ""},
    };
    // Reopening the tab loads its list again, so a title applied in one case cannot carry over
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The route is limited to g=1, so it replaces the reply to lookups and not other requests
        // on the same path.
        ASSERT_TRUE(m_sim.Control("route", fnd::Json::object()
                                               .set("path", kLanmuVlistPath)
                                               .set("query", fnd::Json::object().set("g", "1"))
                                               .set("body", c.body)));
        openTab(*tab, 2);
        ASSERT_EQ(tab->pageDataArray.size(), 7u);
        // In the duplicate case "later" is written first and then overwritten by "earlier", as the
        // elements are taken from the end.
        EXPECT_EQ(tab->pageDataArray[0]->lastedTitle, c.title0);
        EXPECT_EQ(rows(*tab), 7) << "the chain ends whatever the reply";
        EXPECT_EQ(tab->refreshFooter()->state(), ZrRefreshStateAllLoaded);
    }
}

// Follows one filter from choice to choice. The keyword array drives the query: each "d-o" entry
// adds the dimension's key and the option's value, in array order, so "2-0" and "0-0" give
// "dq=&zm=".
TEST_F(LanmuTabTest, FilterRulesAndFilteredPaging)
{
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->shaixuanArray.size(), 3u) << "the dimension without options is dropped";
    EXPECT_TRUE(tab->isShaixuanViewInit);
    EXPECT_TRUE(tab->shaixuanBootView()->isHidden()) << "the start-up reply only builds the panel";

    // The first press applies the default: "all" of dimensions 2 and 0.
    tapFilterButton(*tab);
    // Dimension 2 comes first and stays chosen throughout, while dimensions 0 and 1 take turns in
    // the second place.
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"2-0", "0-0"}));
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=1&n=20&dq=&zm="}));
    EXPECT_FALSE(tab->shaixuanBootView()->isHidden());
    EXPECT_TRUE(tab->shaixuanBtn()->isSelected());
    for (auto& b : tab->tabButtons())
        EXPECT_FALSE(b->isSelected()) << "no tab is selected under a filter";
    EXPECT_TRUE(tab->xiahuaAnimateImg()->isHidden());
    // Counted in tens here too: 45 / 10 is 4, although a filtered request brings 20 items, which
    // need two lookups of 10.
    EXPECT_EQ(tab->totalPage, 4) << "45 found";
    EXPECT_EQ(rows(*tab), 20);
    EXPECT_EQ(lookups(), (std::vector<std::string>{"lmfall9,lmfall8,lmfall7,lmfall6,lmfall5,lmfall4,lmfall3,"
                                                    "lmfall2,lmfall1,lmfall0",
                                                    "lmfall19,lmfall18,lmfall17,lmfall16,lmfall15,lmfall14,"
                                                    "lmfall13,lmfall12,lmfall11,lmfall10"}));
    EXPECT_EQ(tab->pageDataArray[0]->lastedImgUrl, tab->pageDataArray[0]->imgUrl)
        << "a filtered list keeps the column's own picture";
    // Page 1 brought 20 of the 45, page 2 brings 20 and page 3 the last 5. The log is cleared at
    // each pull, so exactly one page request may appear per round.
    for (int p : {2, 3}) {
        pullFooter(*tab);
        EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=" + std::to_string(p) + "&n=20&dq=&zm="}));
    }
    EXPECT_EQ(rows(*tab), 45);
    // Checked beside the row count, since a page appended twice would show in the data array.
    EXPECT_EQ(tab->pageDataArray.size(), 45u) << "each page appended once";
    EXPECT_EQ(tab->refreshFooter()->state(), ZrRefreshStateAllLoaded);

    // Option 0 of dimension 0 tapped again: nothing at all.
    tapOption(*tab, 0, 0);
    // Choosing "all" where it already holds changes nothing, so no request may go out and the 45
    // rows are not loaded again.
    EXPECT_TRUE(filteredQueries().empty());

    // "A": 40 found; the third pull finds nothing and the 40 rows stay.
    tapOption(*tab, 0, 1);
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"2-0", "0-1"}));
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=1&n=20&dq=&zm=A"}));
    EXPECT_FALSE(tab->optionButton(0, 0)->isSelected());
    EXPECT_TRUE(tab->optionButton(0, 1)->isSelected());
    // These two pulls ask p=2 and p=3. The 40 items fill exactly two pages of 20, so the end is
    // learned from the empty third page.
    pullFooter(*tab);
    pullFooter(*tab);
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=3&n=20&dq=&zm=A"}));
    EXPECT_EQ(rows(*tab), 40);
    // An empty further page differs from an empty first one: the list stays and the label for no
    // results must not appear.
    EXPECT_FALSE(tab->dataTableview()->isHidden());
    EXPECT_TRUE(tab->emptyResultLabel()->isHidden());
    EXPECT_EQ(tab->refreshFooter()->state(), ZrRefreshStateAllLoaded);

    // A type excludes the letter; its value goes escaped, space as %20.
    tapOption(*tab, 1, 2);
    // Choosing in dimension 1 replaces the entry of dimension 0, so the query carries "lx" and no
    // "zm".
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"2-0", "1-2"}));
    EXPECT_EQ(filteredQueries(),
              (std::vector<std::string>{"v=1&lanmu=1&p=1&n=20&dq=&lx=%E7%9C%9F%E4%BA%BA%20%E7%A7%80"}));
    EXPECT_FALSE(tab->optionButton(0, 1)->isSelected());
    // The chosen type tapped again: its "all" instead.
    tapOption(*tab, 1, 2);
    // Unlike a second tap on "all", a second tap on a chosen option falls back to option 0 of the
    // same dimension and does not bring the letter back.
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"2-0", "1-0"}));
    EXPECT_TRUE(tab->optionButton(1, 0)->isSelected());
    EXPECT_FALSE(tab->optionButton(1, 2)->isSelected());

    // "B": 9 found, one lookup covers them.
    tapOption(*tab, 0, 2);
    // 9 / 10 is 0, so page 0 is the last one and a single lookup finishes the list.
    EXPECT_EQ(tab->totalPage, 0);
    EXPECT_EQ(lookups().size(), 1u);
    EXPECT_EQ(rows(*tab), 9);

    // "Z": nothing found: the label instead of the list.
    tapOption(*tab, 0, 26);
    // -1 marks a filter that found nothing; 0 already means one page, as with the 9 items above.
    EXPECT_EQ(tab->totalPage, -1);
    EXPECT_TRUE(tab->dataTableview()->isHidden());
    EXPECT_FALSE(tab->emptyResultLabel()->isHidden());
    // The button has to stay usable, because with the list hidden the person still needs it to
    // change the choice.
    EXPECT_TRUE(tab->shaixuanBtn()->isEnabled());

    // Opening a tab leaves the filter.
    openTab(*tab, 2);
    // The tab's list and the filter's share one table, so leaving the filter must reset the
    // keywords, the label and the button together.
    EXPECT_FALSE(tab->isShaixuan);
    EXPECT_TRUE(tab->shaixuanKeywordArray.empty());
    EXPECT_FALSE(tab->dataTableview()->isHidden());
    EXPECT_TRUE(tab->emptyResultLabel()->isHidden());
    EXPECT_FALSE(tab->shaixuanBtn()->isSelected());
    EXPECT_EQ(rows(*tab), 7);
}

// Runs through several faults on one tab in sequence; each stage relies on the state the one
// before it left, so the order matters.
TEST_F(LanmuTabTest, FaultsOfRepliesAreMended)
{
    // A top bar that fails: no tab, no message from the dimension request
    // without an address, no panel; a header pull asks for the tabs again.
    ASSERT_TRUE(m_sim.Fault(kLanmuIndexPath, "status", 500, 0, 1));
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->lanmuTobTabArray.empty());
    EXPECT_TRUE(tab->tabButtons().empty());
    EXPECT_FALSE(tab->isShaixuanViewInit);
    EXPECT_FALSE(tab->isFirstLoadWeidu);
    EXPECT_TRUE(tab->shaixuanBootView()->isHidden()) << "a failed top bar must not open the panel";
    // The dimensions that come with them are empty this time.
    ASSERT_TRUE(m_sim.Route(kLanmuFilterPath, 200, {}, "{\"data\":[]}"));
    clearLog();
    // Set directly, like the footer in pullFooter, to start the reload without a touch.
    tab->refreshHeader()->setState(ZrRefreshStateRefreshing);
    settle();
    EXPECT_EQ(requestCount(kLanmuIndexPath), 1u);
    EXPECT_EQ(tab->lanmuTobTabArray.size(), 12u);
    // With the top bar back, the first tab opens as on a normal start, and the empty dimensions
    // that came along must not switch the filter on.
    EXPECT_TRUE(tab->tabButton(0)->isSelected()) << "no filter is applied unasked";
    EXPECT_FALSE(tab->isShaixuan);

    // No dimensions: the filter button asks again and sends no query.
    tapFilterButton(*tab);
    // An empty reply does not count as having the dimensions: isShaixuanViewInit stays false, and
    // that is why the next press can ask once more.
    EXPECT_EQ(requestCount(kLanmuFilterPath), 1u);
    EXPECT_TRUE(filteredQueries().empty());
    EXPECT_FALSE(tab->isShaixuanViewInit);

    // Two dimensions: no "2-0" for the missing third.
    ASSERT_TRUE(m_sim.Route(kLanmuFilterPath, 200, {},
                            R"({"data":[{"title":"字母","type":"zm","items":[{"title":"全部","stype":""},)"
                            R"({"title":"A","stype":"A"}]},{"title":"类型","type":"l x","items":[{"title":"全部","stype":""}]}]})"));
    tapFilterButton(*tab);
    EXPECT_TRUE(tab->isShaixuanViewInit);
    // The default normally starts with "2-0". With two dimensions index 2 does not exist, so only
    // "0-0" remains and the query has a single filter pair.
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"0-0"}));
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=1&n=20&zm="}));
    tapOption(*tab, 1, 0);
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=1&n=20&l%20x="}))
        << "the dimension's key is escaped too";

    // A further page that fails keeps the rows and is asked again.
    tapOption(*tab, 0, 0);
    ASSERT_EQ(rows(*tab), 20);
    // Limited to p=2 and to one time: page 1 loads as usual, the first pull fails and the second
    // gets its answer.
    ASSERT_TRUE(m_sim.Control("fault", fnd::Json::object()
                                           .set("path", kLanmuVsetPath)
                                           .set("query", fnd::Json::object().set("p", "2"))
                                           .set("fault", "status")
                                           .set("status", 500)
                                           .set("times", 1)));
    pullFooter(*tab);
    EXPECT_EQ(rows(*tab), 20);
    EXPECT_FALSE(tab->dataTableview()->isHidden());
    EXPECT_TRUE(tab->emptyResultLabel()->isHidden());
    pullFooter(*tab);
    // The same page number again: a failed page must not advance the count, or its 20 items would
    // be skipped for good.
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=2&n=20&zm="}));
    EXPECT_EQ(rows(*tab), 40);
}

// With a banner the rows are shifted by one: row r shows item r - 1, while the buttons in a cell
// carry the item index as their tag. Row 3 therefore has tag 2 and shows item 2.
TEST_F(LanmuTabTest, RowsOpenColumnsAndToggleFavourites)
{
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    ui::TableView& table = *tab->dataTableview();
    // Tab 0: a banner item, an item with its own list address at 2, item 3 hidden.
    ASSERT_TRUE(tab->hasBannerRow());
    ASSERT_EQ(tab->pageDataArray.size(), 24u);
    // 20 of the 24 items are listed after the first load, plus the banner row.
    EXPECT_EQ(rows(*tab), 21);
    EXPECT_EQ(table.rectForRow(ui::IndexPath(0, 0)).height(), 186);
    EXPECT_EQ(table.rectForRow(ui::IndexPath(0, 1)).height(), 99);
    std::shared_ptr<ui::TableViewCell> bannerCell = table.cellForRow(ui::IndexPath(0, 0));
    ASSERT_NE(bannerCell, nullptr);
    auto* banner = dynamic_cast<ZhuantiBanner*>(bannerCell->viewWithTag(100));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->frame(), ui::Rect(0, 0, 320, 180));
    EXPECT_TRUE(banner->pageControl().isHidden()) << "one banner item";
    auto cell3 = std::dynamic_pointer_cast<LanmuCell>(table.cellForRow(ui::IndexPath(0, 3)));
    ASSERT_NE(cell3, nullptr);
    EXPECT_EQ(cell3->favBtn2->tag(), 2);
    EXPECT_EQ(cell3->titleLbel->text(), tab->pageDataArray[2]->title);

    // Favourite of row 1 (item 0): added, posted, drawn; then removed.
    std::vector<std::string> posted;
    // The notification's text has the form type, action and id, so favType 0 with "lm25x0" gives
    // "0_add_lm25x0".
    fnd::NotificationCenter::defaultCenter().addObserver(this, kShoucangDidChangeNotification,
                                                         [&](const fnd::Notification& n) {
                                                             posted.push_back(n.userInfo.asText());
                                                         });
    auto cell1 = std::dynamic_pointer_cast<LanmuCell>(table.cellForRow(ui::IndexPath(0, 1)));
    ASSERT_NE(cell1, nullptr);
    EXPECT_FALSE(cell1->favBtn->isSelected());
    svc::AppAnalytics::shared().clearRecords();
    // favBtn2 takes the tap while favBtn shows the state, so the checks before and after read the
    // other button.
    tapOn(*cell1->favBtn2);
    EXPECT_TRUE(FavModel::isFaved("lm25x0"));
    FavModel stored = FavModel::readFavModelById("lm25x0");
    EXPECT_EQ(stored.favType, 0);
    EXPECT_EQ(stored.thumbUrl, tab->pageDataArray[0]->imgUrl);
    // An item without a list address of its own gets one built from its id, asking for its
    // episodes with em=01.
    EXPECT_EQ(stored.playUrl.value_or(""), m_sim.Base() + "/json/dianbo/vlist.json?v=1&vsid=lm25x0&em=01&n=10000");
    EXPECT_EQ(stored.dianboCatCid.value_or(""), "LANMU=1");
    ASSERT_FALSE(appEvents().empty());
    EXPECT_EQ(appEvents().back().category, "收藏");
    // The cell is fetched anew, because the redraw may have given the row another cell object and
    // the old pointer could show a stale state.
    cell1 = std::dynamic_pointer_cast<LanmuCell>(table.cellForRow(ui::IndexPath(0, 1)));
    EXPECT_TRUE(cell1->favBtn->isSelected()) << "the list redraws on the notification";
    tapOn(*cell1->favBtn2);
    EXPECT_FALSE(FavModel::isFaved("lm25x0"));
    EXPECT_EQ(posted, (std::vector<std::string>{"0_add_lm25x0", "0_del_lm25x0"}));
    // A column named by its own list address keeps that address.
    tapOn(*cell3->favBtn2);
    EXPECT_EQ(FavModel::readFavModelById(tab->pageDataArray[2]->vsetId).playUrl.value_or(""),
              tab->pageDataArray[2]->listUrl);
    // The observer writes into the local vector, so it has to be gone before that vector is.
    fnd::NotificationCenter::defaultCenter().removeObserver(this);

    // A tap on row 1 opens the column in the player.
    clearLog();
    svc::AppAnalytics::shared().clearRecords();
    tapOn(*table.cellForRow(ui::IndexPath(0, 1)));
    run(1);
    settle();
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    PlayerModelPtr model = player->_model;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->playType, 0);
    EXPECT_EQ(model->dianboOrLanmu, 1);
    EXPECT_EQ(model->dianboSetId, "lm25x0");
    EXPECT_EQ(model->dianboSetUrl, m_sim.Base() + "/json/dianbo/vlist.json?v=1&vsid=lm25x0&em=01&n=10000");
    // The highlights use the same address as the episodes, apart from em=02 in place of em=01.
    EXPECT_EQ(model->dianboJingxuanUrl, m_sim.Base() + "/json/dianbo/vlist.json?v=1&vsid=lm25x0&em=02&n=10000");
    EXPECT_EQ(model->dianboCate, "栏目");
    EXPECT_EQ(model->wch, "栏目~综艺~列表~" + tab->pageDataArray[0]->title);
    bool asked = false;
    // Searched as a substring over the whole log, since lookups share this path and other requests
    // may stand before the player's.
    for (const std::string& q : queries(kLanmuVlistPath))
        asked = asked || q.find("vsid=lm25x0&em=01") != std::string::npos;
    EXPECT_TRUE(asked) << "the player asks for the column's episodes";
    ASSERT_FALSE(appEvents().empty());
    EXPECT_EQ(appEvents().front().label, "栏目");
    EXPECT_EQ(appEvents().front().category, "列表");
    closePlayer();
    run(1);

    // The column with its own list address plays that list, without highlights.
    table.setContentOffset(ui::Point(0, 186));
    settle();
    tapOn(*table.cellForRow(ui::IndexPath(0, 3)));
    run(1);
    settle();
    player = shownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->_model->dianboSetUrl, tab->pageDataArray[2]->listUrl);
    // Such a column is identified by the MD5 of its address, so the same address leads to the same
    // id.
    EXPECT_EQ(player->_model->dianboSetId, fnd::md5Hex(tab->pageDataArray[2]->listUrl));
    EXPECT_EQ(player->_model->dianboJingxuanUrl, "");
}

TEST_F(LanmuTabTest, StripPanelAndPictures)
{
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    ui::ScrollView& strip = *tab->tabStrip();
    EXPECT_EQ(strip.frame(), ui::Rect(0, 0, 269, 38));
    EXPECT_EQ(strip.tag(), 200);
    EXPECT_GT(strip.contentSize().width, 269) << "twelve tabs are wider than the strip";
    EXPECT_EQ(tab->tabButton(0)->frame().x(), 7);
    // The next button starts 18 points after the previous one's right edge: 2 back, then 20 on.
    for (int k = 1; k < 12; k++)
        EXPECT_EQ(tab->tabButton(k)->frame().x(), tab->tabButton(k - 1)->frame().maxX() - 2 + 20) << k;
    EXPECT_EQ(tab->baseTitleLabel()->frame().x(), 19);
    EXPECT_TRUE(tab->baseLeftButton()->isHidden());
    tab->dataTableview()->reloadData();
    picture("lanmu_tab.png");

    // Opening tab k > 1 brings tab k + 1 into view with 5 points to spare;
    // tab 1 scrolls back to the start.
    openTab(*tab, 0);
    // Starts from a known offset, so the scroll checked below comes from the click alone.
    strip.setContentOffset(ui::Point(0, 0));
    tab->lanmuTobTabViewClicked(tab->tabButton(5));
    ui::Rect next = tab->tabButton(6)->frame();
    // The offset puts the right edge of tab 6 at 5 points inside the 269 wide strip: if that tab
    // ended at 400, the offset would be 400 - 269 + 5 = 136.
    EXPECT_EQ(strip.contentOffset().x, next.maxX() - 269 + 5);
    // Lets the moving underline arrive before its frame is compared; tab 5's own underline is
    // hidden, as the moving one lies in its place.
    run(0.4);
    EXPECT_EQ(tab->xiahuaAnimateImg()->frame(), tab->tabUnderlines()[5]->frame());
    EXPECT_TRUE(tab->tabUnderlines()[5]->isHidden());
    tab->lanmuTobTabViewClicked(tab->tabButton(1));
    EXPECT_EQ(strip.contentOffset().x, 0);
    settle();
    // A finger drags the strip along: the tab on show stays.
    ui::Point onStrip = windowFrame(strip).center();
    // The finger moves 200 points to the left, far enough to scroll; it must not be taken for a
    // tap on a tab button.
    m_window->drag(ui::Point(onStrip.x + 100, onStrip.y), ui::Point(onStrip.x - 100, onStrip.y), 0.2, 8);
    run(1);
    EXPECT_GT(strip.contentOffset().x, 0);
    EXPECT_TRUE(tab->tabButton(1)->isSelected());
    // Swipes move between tabs.
    ui::Point mid = windowFrame(*tab->dataTableview()).center();
    // A swipe to the left goes on to tab 2, the same swipe to the right back to tab 1.
    m_window->drag(mid, ui::Point(mid.x - 150, mid.y), 0.2, 6);
    settle();
    EXPECT_TRUE(tab->tabButton(2)->isSelected());
    m_window->drag(mid, ui::Point(mid.x + 150, mid.y), 0.2, 6);
    settle();
    EXPECT_TRUE(tab->tabButton(1)->isSelected());

    // The panel: 3 dimensions, 89 high; the letters at 30 points each.
    tapFilterButton(*tab);
    EXPECT_EQ(tab->shaixuanViewHeight, 89);
    EXPECT_EQ(tab->shaixuanBootView()->frame(), ui::Rect(0, 38, 320, 89));
    EXPECT_EQ(tab->shaixuanView()->tag(), 101);
    EXPECT_EQ(tab->optionStrip(1)->frame(), ui::Rect(0, 28, 320, 25));
    EXPECT_EQ(tab->optionButton(0, 0)->frame().x(), 8);
    EXPECT_EQ(tab->optionButton(0, 1)->frame().width(), 30);
    // The letters stand 10 points apart; the options of the other strip checked below stand 15
    // apart.
    EXPECT_EQ(tab->optionButton(0, 2)->frame().x(), tab->optionButton(0, 1)->frame().maxX() + 10);
    EXPECT_EQ(tab->optionButton(1, 1)->frame().x(), tab->optionButton(1, 0)->frame().maxX() + 15);
    EXPECT_EQ(tab->optionButton(2, 3)->title(ui::StateDisabled), "202-503");
    EXPECT_EQ(tab->dataTableview()->frame().y(), 89 + 44);
    ui::Image open = picture("lanmu_filter_panel.png");
    ui::Rect panel = windowFrame(*tab->shaixuanBootView());
    // Colour parts run from 0 to 1, so this accepts strong blue with a fair share of green and
    // hardly any red. One such pixel in the panel's area is enough.
    EXPECT_GT(countPixels(open, panel, [](const ui::Color& px) { return px.b > 0.7 && px.r < 0.2 && px.g > 0.5; }),
              0)
        << "the chosen options are drawn in blue";

    // A drag of 49 points leaves the panel; 50 hides it, 50 back shows it.
    ui::ScrollView& list = *tab->dataTableview();
    // Plays a drag through the delegate calls: the start is reported at the first offset, so the
    // tab measures the distance from there, and the second offset is the movement.
    auto dragList = [&](double from, double to) {
        list.setContentOffset(ui::Point(0, from));
        tab->scrollViewWillBeginDragging(list);
        list.setContentOffset(ui::Point(0, to));
        settle();
        run(0.05);
    };
    dragList(0, 49);
    EXPECT_TRUE(tab->isShowingWeidu);
    EXPECT_FALSE(tab->shaixuanBtn()->isEnabled()) << "off while the list moves";
    tab->scrollViewDidEndDragging(list, false);
    EXPECT_TRUE(tab->shaixuanBtn()->isEnabled()) << "a drag that ends without deceleration gives it back";
    // Starts again from 0, so the 49 points before do not add up with these 50.
    dragList(0, 50);
    EXPECT_FALSE(tab->isShowingWeidu);
    EXPECT_TRUE(tab->shaixuanBootView()->isHidden());
    // The direction counts, not the place: the list ends at offset 50 as before, but it came down
    // from 100, and so the panel returns.
    dragList(100, 50);
    EXPECT_TRUE(tab->isShowingWeidu);
    // A finger's drag up the list hides the panel, back down shows it.
    list.setContentOffset(ui::Point(0, 0));
    ui::Point onList = windowFrame(list).center();
    m_window->drag(onList, ui::Point(onList.x, onList.y - 120), 0.3, 10);
    run(1);
    EXPECT_FALSE(tab->isShowingWeidu);
    // Taken again, because the list may have another frame once the panel is hidden.
    onList = windowFrame(list).center();
    m_window->drag(onList, ui::Point(onList.x, onList.y + 120), 0.3, 10);
    run(1);
    EXPECT_TRUE(tab->isShowingWeidu);
    EXPECT_TRUE(tab->shaixuanBtn()->isEnabled());
    list.setContentOffset(ui::Point(0, 0));

    // A paged list of 40 rows, scrolled to its end.
    tapFilterButton(*tab);
    pullFooter(*tab);
    ASSERT_EQ(rows(*tab), 40);
    // Content height less visible height is the offset at which the last row stands at the bottom
    // edge.
    list.setContentOffset(ui::Point(0, list.contentSize().height - list.frame().height()));
    settle();
    picture("lanmu_paged_list.png");
}

// Two answers to the same list would double the rows and the lookups. The second tap therefore has
// to cancel the first request, which is told apart by the timestamp kept from it.
TEST_F(LanmuTabTest, ReopeningTheTabOnShowWhileItsListIsOutAsksItAgain)
{
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->tabButton(2), nullptr);
    // Only the first ask of the list is slow.
    ASSERT_TRUE(m_sim.Fault("/json/lanmu/tab.json", "delay", 200, 1500, 1));
    clearLog();
    tab->tabStrip()->setContentOffset(ui::Point(std::max(0.0, tab->tabButton(2)->frame().x() - 100), 0));
    tapOn(*tab->tabButton(2));
    // Waits for the request to reach the simulator and no longer; settling here would wait for the
    // answer and leave nothing in flight to cancel.
    ASSERT_TRUE(runUntil([&] { return requestCount("/json/lanmu/tab.json") == 1; }));
    const std::string first = tab->loadPageDataTimestamp;
    ASSERT_TRUE(Request::hasRequest(first, tab));
    EXPECT_EQ(tab->topTabBarIndex, 2);
    // The same tab again, its list still out.
    tapOn(*tab->tabButton(2));
    EXPECT_FALSE(Request::hasRequest(first, tab)) << "the earlier ask is cancelled";
    ASSERT_TRUE(runUntil([&] { return requestCount("/json/lanmu/tab.json") == 2; }));
    settle();
    // Gives a late answer to the first ask time to arrive, so that it would show in the counts
    // below.
    run(2);
    settle();
    EXPECT_EQ(tab->pageDataArray.size(), 7u);
    EXPECT_EQ(rows(*tab), 7 + (tab->hasBannerRow() ? 1 : 0));
    EXPECT_EQ(lookups(), (std::vector<std::string>{lanmuIdsDown(7, 0, 7)})) << "one list answered";
    // The cancelled request must not leave the loading view behind it.
    EXPECT_FALSE(LoadingView::isShowing());
}

// A button can outlive the list it was tagged for, so the handler has to check the tag against the
// items before it uses it as an index.
TEST_F(LanmuTabTest, AFavouriteTagPastTheListDoesNothing)
{
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_FALSE(tab->pageDataArray.empty());
    std::vector<std::string> posted;
    fnd::NotificationCenter::defaultCenter().addObserver(this, kShoucangDidChangeNotification,
                                                         [&](const fnd::Notification& n) {
                                                             posted.push_back(n.userInfo.asText());
                                                         });
    svc::AppAnalytics::shared().clearRecords();
    const size_t favourites = FavModel::getFavs().size();
    // A button outside the table, handed straight to the handler, can carry a tag that no real row
    // has.
    auto stale = std::make_shared<ui::Button>();
    // With 24 items the valid tags are 0 to 23; tried are 24, the first one past the end, then 29,
    // and -1.
    for (int tag : {(int)tab->pageDataArray.size(), (int)tab->pageDataArray.size() + 5, -1}) {
        SCOPED_TRACE(tag);
        stale->setTag(tag);
        tab->favBtnClicked(stale.get());
        EXPECT_FALSE(stale->isSelected());
    }
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(appEvents().empty());
    EXPECT_EQ(FavModel::getFavs().size(), favourites);
}

// A filtered page arrives in steps, the page first and then two lookups of 10 ids. A pull between
// those steps must not start a new load, since that would cancel the lookups and leave rows
// without their latest episodes.
TEST_F(LanmuTabTest, APullWhileAPagesLookupsAreOutLeavesThemToFinish)
{
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    tapFilterButton(*tab);
    ASSERT_EQ(rows(*tab), 20) << "45 found";
    ui::TableView& list = *tab->dataTableview();
    // A finger's pull for page 2, whose lookups the simulator holds back.
    ASSERT_TRUE(m_sim.Fault(kLanmuVlistPath, "delay", 200, 3000, 2));
    clearLog();
    ASSERT_TRUE(pullList(list, true));
    // In this state the page's own reply is in and its first lookup is out, which is the moment
    // the second pull has to hit.
    ASSERT_TRUE(runUntil([&] { return tab->viewStatus == LanmuViewController::kStatusFilterLookupFirst; }, 10));
    EXPECT_EQ(tab->refreshFooter()->state(), ZrRefreshStateRefreshing) << "no pull until the lookups are back";
    // A quick second pull while the first lookup is out: it asks nothing
    // and cancels nothing.
    const std::string lookup = tab->loadPageDataTimestamp;
    ASSERT_TRUE(pullList(list, true));
    // A new load would have set a new timestamp, so an unchanged one shows that the pull started
    // nothing.
    EXPECT_EQ(tab->loadPageDataTimestamp, lookup);
    EXPECT_TRUE(Request::hasRequest(lookup, tab));
    settle();
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=2&n=20&dq=&zm="}));
    EXPECT_EQ(lookups().size(), 2u);
    EXPECT_EQ(rows(*tab), 40);
    // Items 20 to 39 are those of page 2, and both delayed lookups must have reached them.
    for (int i = 20; i < 40; i++)
        EXPECT_FALSE(tab->pageDataArray.at((size_t)i)->lastedTitle.empty()) << i;
    // 40 of the 45 are in, so the footer must be ready for another pull rather than report the
    // end.
    EXPECT_EQ(tab->refreshFooter()->state(), ZrRefreshStateNormal);
    run(0.5);
    settle();
    picture("lanmu_quick_second_pull.png");
    // Now a pull asks the last page.
    clearLog();
    ASSERT_TRUE(pullList(list, true));
    settle();
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=3&n=20&dq=&zm="}));
    EXPECT_EQ(rows(*tab), 45);
    EXPECT_EQ(tab->refreshFooter()->state(), ZrRefreshStateAllLoaded);
}

// The steps of openColumnsTab are written out here, because its last settle would wait for the
// delayed dimensions and the press could no longer come before them.
TEST_F(LanmuTabTest, TheFilterPressedBeforeItsDimensionsCameOpensThePanelWhenTheyCome)
{
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    settle();
    ASSERT_TRUE(m_sim.Fault(kLanmuFilterPath, "delay", 200, 1500, 1));
    clearLog();
    tapOn(*m_frame->buttons().at(1));
    LanmuViewController* tab = columnsTab();
    ASSERT_NE(tab, nullptr);
    // The first tab's list and its lookups are in.
    ASSERT_TRUE(runUntil([&] {
        // An empty timestamp would also have no request out, so it is ruled out first. The status
        // then shows that the list has got as far as its lookups.
        return !tab->loadPageDataTimestamp.empty() && !Request::hasRequest(tab->loadPageDataTimestamp, tab) &&
               tab->viewStatus >= LanmuViewController::kStatusLookupFirst;
    }, 10)) << rows(*tab) << " " << tab->viewStatus;
    const int firstRows = rows(*tab);
    // Guards the test's premise: the dimensions must still be out at the moment of the press.
    ASSERT_TRUE(Request::hasRequest(tab->loadFilterWeiduDataTimestamp, tab)) << "the dimensions came early";
    ASSERT_FALSE(tab->isShaixuanViewInit);
    // The person presses the filter before the dimensions are in.
    clearLog();
    // tapOn returns the view that took the touch; comparing it makes sure the press reached the
    // button and not something above it.
    ASSERT_EQ(tapOn(*tab->shaixuanBtn()).get(), tab->shaixuanBtn());
    settle();
    run(0.05);
    EXPECT_TRUE(tab->isShaixuanViewInit);
    EXPECT_TRUE(tab->isShowingWeidu);
    EXPECT_FALSE(tab->shaixuanBootView()->isHidden());
    // The early press is kept and carried out when the dimensions arrive, with the same default
    // and the same first page as a later press.
    EXPECT_EQ(tab->shaixuanKeywordArray, (std::vector<std::string>{"2-0", "0-0"}));
    EXPECT_EQ(filteredQueries(), (std::vector<std::string>{"v=1&lanmu=1&p=1&n=20&dq=&zm="}));
    EXPECT_EQ(rows(*tab), 20) << "45 found, where the tab had " << firstRows;
    picture("lanmu_filter_pressed_early.png");
}

// The count in a reply may not fit an int. It is held to the largest one, 2147483647, and
// 2147483647 / 10 gives the 214748364 expected for both large totals. A negative total gives 0,
// and the rows that came with it are still shown.
TEST_F(LanmuTabTest, AMatchCountPastAnIntShowsThePageAndMore)
{
    LanmuViewController* tab = openColumnsTab();
    ASSERT_NE(tab, nullptr);
    // The service's first filtered page, its count past 32 bits.
    std::string page = m_sim.Request("GET", std::string(kLanmuVsetPath) + "?v=1&lanmu=1&p=1&n=20&dq=&zm=").body;
    auto doc = fnd::Json::parse(page);
    ASSERT_TRUE(doc);
    ASSERT_EQ((*doc)["list"].items().size(), 20u);
    struct Case {
        const char* total;
        int pages;
    } cases[] = {{"2147483748", 214748364}, {"6442450944", 214748364}, {"-5", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        // Put together as text, so the total reaches the tab digit for digit.
        std::string body = "{\"total\":" + std::string(c.total) + ",\"list\":" + (*doc)["list"].dump() + "}";
        ASSERT_TRUE(m_sim.Control("route", fnd::Json::object()
                                               .set("path", kLanmuVsetPath)
                                               .set("query", fnd::Json::object().set("lanmu", "1"))
                                               .set("body", body)));
        // The panel from the case before is put away first, so that the press after openTab
        // applies the filter anew.
        if (tab->isShowingWeidu)
            tapFilterButton(*tab);
        openTab(*tab, 1);
        tapFilterButton(*tab);
        EXPECT_EQ(tab->totalPage, c.pages);
        EXPECT_EQ(rows(*tab), 20);
        // The first 20 items already cover pages 0 and 1 of ten, so with a last page of 1 or less
        // nothing is left to pull.
        EXPECT_EQ(tab->refreshFooter()->state() == ZrRefreshStateAllLoaded, c.pages <= 1);
    }
    run(0.5);
    settle();
    picture("lanmu_count_past_int.png");
}
