// Table views: the rows that show have cells, cells leaving the screen are
// reused for the rows coming in, reloads and updates ask the data source
// again, taps select rows (not through a control), and edit mode deletes
// through its two taps.
#include <map>

#include "UiTest.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/TableView.h"

using namespace ui;

namespace {

// Rows of text in sections; every cell records the rows it has shown.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::vector<std::string>> sections{{}};
    std::map<IndexPath, double> heights;
    std::map<int, double> headerHeights;
    int cellsMade = 0;
    int cellRequests = 0;
    int scrolls = 0;
    std::vector<std::string> events;
    bool withButton = false;
    std::function<void(const IndexPath&)> onCommit;

    static Rows numbered(int n)
    {
        Rows r;
        for (int i = 0; i < n; i++)
            r.sections[0].push_back("row " + std::to_string(i));
        return r;
    }

    int numberOfSections(TableView&) override { return (int)sections.size(); }
    int numberOfRows(TableView&, int s) override { return (int)sections[(size_t)s].size(); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& ip) override
    {
        cellRequests++;
        auto cell = t.dequeueReusableCell("row");
        if (!cell) {
            cellsMade++;
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
            if (withButton) {
                auto b = std::make_shared<Button>(Rect(250, 5, 60, 30));
                b->setTag(7);
                b->addTarget(this, [this](Control& c) { events.push_back("button " + std::to_string(c.superview()->tag())); },
                             TouchUpInside);
                cell->contentView()->addSubview(b);
            }
        }
        cell->contentView()->setTag(ip.row);
        cell->textLabel()->setText(sections[(size_t)ip.section][(size_t)ip.row]);
        return cell;
    }
    double heightForRow(TableView&, const IndexPath& ip) override
    {
        auto it = heights.find(ip);
        return it == heights.end() ? kTableDefault : it->second;
    }
    double heightForHeader(TableView&, int s) override
    {
        auto it = headerHeights.find(s);
        return it == headerHeights.end() ? kTableDefault : it->second;
    }
    std::string titleForHeader(TableView&, int s) override { return sections.size() > 1 ? "S" + std::to_string(s) : ""; }
    std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& ip) override
    {
        events.push_back("willSelect " + std::to_string(ip.row));
        if (ip.row == 3)
            return std::nullopt; // row 3 cannot be chosen
        return ip;
    }
    void didSelectRow(TableView&, const IndexPath& ip) override { events.push_back("didSelect " + std::to_string(ip.row)); }
    void scrollViewDidScroll(ScrollView&) override { scrolls++; }
    void didDeselectRow(TableView&, const IndexPath& ip) override
    {
        events.push_back("didDeselect " + std::to_string(ip.row));
    }
    void commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& ip) override
    {
        events.push_back(std::string(style == TableViewCellEditingStyle::Delete ? "delete " : "insert ") +
                         std::to_string(ip.row));
        if (onCommit)
            onCommit(ip);
    }
};

std::vector<int> rowsOf(TableView& t)
{
    std::vector<int> out;
    for (const IndexPath& ip : t.indexPathsForVisibleRows())
        out.push_back(ip.row);
    return out;
}

std::vector<int> range(int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; i++)
        v.push_back(i);
    return v;
}

} // namespace

class TableTest : public UiTest {
protected:
    std::shared_ptr<TableView> table(Rows& rows, Rect frame = Rect(0, 0, 320, 400))
    {
        auto t = std::make_shared<TableView>(frame);
        t->setDataSource(&rows);
        t->setDelegate(&rows);
        m_window->addSubview(t);
        t->reloadData();
        return t;
    }
};

TEST_F(TableTest, VisibleCellsFollowTheOffsetAndLeavingCellsAreReused)
{
    Rows rows = Rows::numbered(100);
    auto t = table(rows);
    EXPECT_EQ(t->contentSize(), Size(320, 4400));
    struct Case {
        double offset;
        std::vector<int> visible;
    } cases[] = {
        {0, range(0, 9)},      // row 9 spans 396..440
        {4, range(0, 9)},
        {44, range(1, 10)},
        {100, range(2, 11)},   // row 2 spans 88..132; row 11 starts at 484 < 500
        {3960, range(90, 99)}, // the last screen
        {0, range(0, 9)},
    };
    for (const Case& c : cases) {
        t->setContentOffset(Point(0, c.offset));
        EXPECT_EQ(rowsOf(*t), c.visible) << c.offset;
        for (const IndexPath& ip : t->indexPathsForVisibleRows()) {
            auto cell = t->cellForRow(ip);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel()->text(), "row " + std::to_string(ip.row));
            EXPECT_EQ(cell->frame(), Rect(0, 44.0 * ip.row, 320, 44));
            EXPECT_EQ(cell->superview(), t.get());
        }
    }
    // Only rows coming into view were asked for (10 + 0 + 1 + 1 + 10 + 10),
    // and ten cells show at a time, eleven at most while one leaves as the
    // next comes: every later row came from the pool.
    EXPECT_EQ(rows.cellRequests, 32);
    EXPECT_LE(rows.cellsMade, 11);

    // One row further: the cell that left the top serves the new bottom row.
    t->setContentOffset(Point(0, 0));
    auto top = t->cellForRow(IndexPath(0, 0));
    t->setContentOffset(Point(0, 44));
    EXPECT_EQ(t->cellForRow(IndexPath(0, 0)), nullptr);
    EXPECT_EQ(t->cellForRow(IndexPath(0, 10)), top);
}

TEST_F(TableTest, HeightsHeadersAndPointsComeFromTheDelegate)
{
    Rows rows;
    rows.sections = {{"a", "b", "c"}, {"d", "e"}};
    rows.heights[IndexPath(0, 1)] = 100;
    rows.headerHeights[1] = 30;
    auto t = table(rows);
    // Section 0: title header of the default 22, rows 44, 100, 44.
    EXPECT_EQ(t->rectForHeader(0), Rect(0, 0, 320, 22));
    EXPECT_EQ(t->rectForRow(IndexPath(0, 0)), Rect(0, 22, 320, 44));
    EXPECT_EQ(t->rectForRow(IndexPath(0, 1)), Rect(0, 66, 320, 100));
    EXPECT_EQ(t->rectForRow(IndexPath(0, 2)), Rect(0, 166, 320, 44));
    EXPECT_EQ(t->rectForHeader(1), Rect(0, 210, 320, 30));
    EXPECT_EQ(t->rectForRow(IndexPath(1, 1)), Rect(0, 284, 320, 44));
    EXPECT_EQ(t->rectForRow(IndexPath(2, 0)), Rect());
    EXPECT_EQ(t->contentSize().height, 328);
    struct Case {
        double y;
        std::optional<IndexPath> row;
    } cases[] = {{0, std::nullopt}, {22, IndexPath(0, 0)}, {165.5, IndexPath(0, 1)}, {166, IndexPath(0, 2)},
                 {220, std::nullopt}, {327, IndexPath(1, 1)}, {328, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(t->indexPathForRowAtPoint(Point(10, c.y)), c.row) << c.y;
    ASSERT_TRUE(t->headerView(0));
    ASSERT_TRUE(t->headerView(1));
    EXPECT_EQ(t->headerView(1)->frame(), Rect(0, 210, 320, 30));
}

TEST_F(TableTest, TheTablesHeaderAndFooterViewsFrameTheRows)
{
    Rows rows = Rows::numbered(3);
    auto t = table(rows);
    t->setTableHeaderView(std::make_shared<View>(Rect(0, 0, 10, 100)));
    t->setTableFooterView(std::make_shared<View>(Rect(0, 0, 10, 30)));
    EXPECT_EQ(t->tableHeaderView()->frame(), Rect(0, 0, 320, 100)); // as wide as the table
    EXPECT_EQ(t->rectForRow(IndexPath(0, 0)), Rect(0, 100, 320, 44));
    EXPECT_EQ(t->tableFooterView()->frame(), Rect(0, 232, 320, 30));
    EXPECT_EQ(t->contentSize().height, 262);
    EXPECT_EQ(t->cellForRow(IndexPath(0, 0))->frame().y(), 100);
    t->setTableHeaderView(nullptr);
    EXPECT_EQ(t->rectForRow(IndexPath(0, 0)).y(), 0);
    EXPECT_EQ(t->contentSize().height, 162);
}

TEST_F(TableTest, APlainHeaderStaysAtTheTopWhileItsSectionShows)
{
    Rows rows;
    rows.sections = {std::vector<std::string>(20, "x"), std::vector<std::string>(20, "y")};
    auto t = table(rows);
    struct Case {
        double offset;
        double header0; // -1: not showing
        double header1;
    } cases[] = {
        {0, 0, -1},
        {300, 300, -1},
        {22 + 880 - 22 + 10, 22 + 880 - 22, 902}, // pushed up by the next section's header
        {1200, -1, 1200},
    };
    for (const Case& c : cases) {
        t->setContentOffset(Point(0, c.offset));
        for (int s = 0; s < 2; s++) {
            double want = s == 0 ? c.header0 : c.header1;
            ViewPtr h = t->headerView(s);
            if (want < 0) {
                EXPECT_FALSE(h) << c.offset << " section " << s;
            } else {
                ASSERT_TRUE(h) << c.offset << " section " << s;
                EXPECT_EQ(h->frame().y(), want) << c.offset << " section " << s;
            }
        }
    }
}

TEST_F(TableTest, ReloadAsksAgainAndKeepsTheOffsetWithinTheContent)
{
    Rows rows = Rows::numbered(100);
    auto t = table(rows);
    t->setContentOffset(Point(0, 3000));
    int before = rows.cellRequests;
    rows.sections[0].resize(20);
    rows.sections[0][19] = "last";
    t->reloadData();
    EXPECT_EQ(t->numberOfRows(0), 20);
    EXPECT_EQ(t->contentOffset(), Point(0, 880 - 400));
    EXPECT_EQ(rowsOf(*t), range(10, 19));
    EXPECT_EQ(t->cellForRow(IndexPath(0, 19))->textLabel()->text(), "last");
    EXPECT_EQ(rows.cellRequests - before, 10);
    EXPECT_LE(rows.cellsMade, 11);
    // Nothing to show.
    rows.sections[0].clear();
    t->reloadData();
    EXPECT_TRUE(t->visibleCells().empty());
    EXPECT_EQ(t->contentOffset(), Point(0, 0));
}

// A list whose rows go while a finger's slide or bounce is under way (a
// reply that came in mid-slide) comes to rest within its new content, with
// its rows on show, not where the old content would have let it stop.
TEST_F(TableTest, RowsGoneMidSlideBringTheListToRestWithinWhatIsLeft)
{
    struct Case {
        const char* what;
        double startY;     // the offset the finger finds
        double travel;     // upwards, in 5 steps of 20 ms
        double hold;       // before the lift: 0 flings, else a still release past the end bounces
        size_t rowsLeft;
        double restY;
    } cases[] = {
        {"a fling toward the end, 1 row left", 0, 200, 0, 1, 0},
        {"a fling toward the end, 12 rows left", 0, 200, 0, 12, 528 - 400},
        {"a bounce back from past the end, 1 row left", 480, 200, 0.3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows = Rows::numbered(20); // 880 points of 44-point rows
        auto t = table(rows);
        t->setContentOffset(Point(0, c.startY));
        int id = m_window->touchDown(Point(100, 350));
        for (int i = 1; i <= 5; i++) {
            run(0.02);
            m_window->touchMove(id, Point(100, 350 - c.travel * i / 5));
        }
        run(c.hold);
        m_window->touchUp(id);
        ASSERT_TRUE(t->isDecelerating());
        run(0.05);
        ASSERT_TRUE(t->isDecelerating()) << "the rows go while the list still moves";
        rows.sections[0].resize(c.rowsLeft);
        t->reloadData();
        ASSERT_TRUE(m_loop.runUntil([&] { return !t->isDecelerating(); }, 10));
        EXPECT_NEAR(t->contentOffset().y, c.restY, 0.01);
        EXPECT_EQ(rowsOf(*t), range(c.rowsLeft > 10 ? (int)c.rowsLeft - 10 : 0, (int)c.rowsLeft - 1));
        t->removeFromSuperview();
    }
}

// A delegate that reloads the list when the finger lets go (as the
// on-demand list does) leaves the pull past the end in place: whatever
// watches the offset (a footer that loads more on a release past it) sees
// the release far past the end, and the bounce then brings the list back.
TEST_F(TableTest, AReloadWhenTheFingerLiftsKeepsThePullPastTheEnd)
{
    class ReloadingRows : public Rows {
    public:
        TableView* table = nullptr;
        size_t rowsAtRelease = 20;
        void scrollViewDidEndDragging(ScrollView&, bool) override
        {
            sections[0].resize(rowsAtRelease);
            table->reloadData();
        }
    };
    struct Case {
        const char* what;
        double travel; // upwards from the end, in 5 steps, then held still
        size_t rowsAtRelease;
        double firstAfterLiftAbove; // the first offset seen after the lift is this far past the new end
        double restY;
    } cases[] = {
        {"a pull past the end, same rows", 200, 20, 480 + 65, 480},
        {"a pull past the end, fewer rows", 200, 12, 528 - 400 + 65, 528 - 400},
        {"a drag within the content, one row left", -200, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReloadingRows rows;
        for (int i = 0; i < 20; i++)
            rows.sections[0].push_back("row " + std::to_string(i));
        rows.rowsAtRelease = c.rowsAtRelease;
        auto t = table(rows);
        rows.table = t.get();
        t->setContentOffset(Point(0, 480));
        std::vector<double> afterLift;
        int key = 0;
        t->addObserver(&key, "contentOffset", [&](View& v, const PropertyChange&) {
            if (!static_cast<ScrollView&>(v).isDragging())
                afterLift.push_back(static_cast<ScrollView&>(v).contentOffset().y);
        });
        int id = m_window->touchDown(Point(100, 300));
        for (int i = 1; i <= 5; i++) {
            run(0.02);
            m_window->touchMove(id, Point(100, 300 - c.travel * i / 5));
        }
        run(0.3);
        ASSERT_TRUE(afterLift.empty());
        m_window->touchUp(id);
        ASSERT_TRUE(m_loop.runUntil([&] { return !t->isDecelerating(); }, 10));
        ASSERT_FALSE(afterLift.empty());
        if (c.firstAfterLiftAbove >= 0)
            EXPECT_GT(afterLift.front(), c.firstAfterLiftAbove) << "the pull was pulled back before it was seen";
        EXPECT_NEAR(t->contentOffset().y, c.restY, 0.01);
        EXPECT_FALSE(t->visibleCells().empty());
        t->removeObserver(&key);
        t->removeFromSuperview();
    }
}

TEST_F(TableTest, ATapSelectsItsRowUnlessAControlTakesIt)
{
    Rows rows = Rows::numbered(30);
    rows.withButton = true;
    auto t = table(rows);
    struct Case {
        Point at;
        std::vector<std::string> events;
        std::optional<IndexPath> selected;
    } cases[] = {
        {{100, 20}, {"willSelect 0", "didSelect 0"}, IndexPath(0, 0)},
        {{100, 70}, {"willSelect 1", "didDeselect 0", "didSelect 1"}, IndexPath(0, 1)},
        {{100, 70}, {"willSelect 1", "didSelect 1"}, IndexPath(0, 1)},
        {{100, 150}, {"willSelect 3"}, IndexPath(0, 1)},      // refused by willSelect
        {{270, 100}, {"button 2"}, IndexPath(0, 1)},          // the row's button, not the row
    };
    for (const Case& c : cases) {
        rows.events.clear();
        m_window->tap(c.at);
        run(0.5); // no double taps
        EXPECT_EQ(rows.events, c.events) << c.at.y;
        EXPECT_EQ(t->indexPathForSelectedRow(), c.selected) << c.at.y;
    }
    EXPECT_TRUE(t->cellForRow(IndexPath(0, 1))->isSelected());
    EXPECT_FALSE(t->cellForRow(IndexPath(0, 0))->isSelected());

    // A drag scrolls and selects nothing; nor does a tap with selection off.
    rows.events.clear();
    m_window->drag(Point(100, 300), Point(100, 200));
    run(3);
    EXPECT_TRUE(rows.events.empty());
    EXPECT_GT(rows.scrolls, 0); // the table's delegate hears the scroll too
    t->allowsSelection = false;
    m_window->tap(Point(100, 20));
    EXPECT_TRUE(rows.events.empty());
    // Touches off: nothing reaches the row.
    t->allowsSelection = true;
    Application::shared().beginIgnoringInteractionEvents();
    m_window->tap(Point(100, 20));
    Application::shared().endIgnoringInteractionEvents();
    EXPECT_TRUE(rows.events.empty());
}

TEST_F(TableTest, ATapOnARowsButtonCompletesAcrossAReload)
{
    // A list redrawn while a finger is on a row's button: the rows that stay
    // keep their cells in the window, so the tap still lands.
    Rows rows = Rows::numbered(30);
    rows.withButton = true;
    auto t = table(rows);
    t->setContentOffset(Point(0, 44)); // rows 1..10 show
    struct Case {
        const char* name;
        std::function<void()> between; // run between the finger's down and up
    } cases[] = {
        {"reload", [&] { t->reloadData(); }},
        {"reload with new texts", [&] {
             for (std::string& r : rows.sections[0])
                 r += "'";
             t->reloadData();
         }},
        {"two reloads", [&] { t->reloadData(); t->reloadData(); }},
        {"the row reloaded", [&] { t->reloadRows({IndexPath(0, 4)}, TableViewRowAnimation::None); }},
        {"reloads once a second on the run loop", [&] {
             fnd::Timer timer = m_loop.scheduleRepeating(1, [&] { t->reloadData(); });
             int before = rows.cellRequests;
             run(2.5);
             m_loop.cancel(timer);
             EXPECT_EQ(rows.cellRequests - before, 2 * 10) << "two reloads of ten rows";
         }},
    };
    const Point button(270, 4 * 44 - 44 + 20); // row 4's button
    for (const Case& c : cases) {
        rows.events.clear();
        auto cell = t->cellForRow(IndexPath(0, 4));
        ASSERT_TRUE(cell);
        int id = m_window->touchDown(button);
        ASSERT_GE(id, 0);
        c.between();
        EXPECT_EQ(t->cellForRow(IndexPath(0, 4)).get(), cell.get()) << c.name << ": the row keeps its cell";
        EXPECT_EQ(cell->window(), m_window.get()) << c.name;
        for (const auto& other : t->visibleCells())
            EXPECT_EQ(other->superview(), t.get()) << c.name;
        m_window->touchUp(id, button);
        EXPECT_EQ(rows.events, std::vector<std::string>{"button 4"}) << c.name;
        run(0.5); // no double taps
    }
    // The rows still match their cells, and cells no row asked for left.
    rows.sections[0].resize(5);
    t->reloadData();
    EXPECT_EQ(rowsOf(*t), range(0, 4));
    size_t cells = 0;
    for (const ViewPtr& v : t->subviews())
        cells += dynamic_cast<TableViewCell*>(v.get()) != nullptr;
    EXPECT_EQ(cells, 5u) << "only the visible rows' cells in the table";
    EXPECT_EQ(t->cellForRow(IndexPath(0, 4))->contentView()->tag(), 4);
}

TEST_F(TableTest, ScrollToRowPutsTheRowWhereAsked)
{
    Rows rows = Rows::numbered(100);
    auto t = table(rows);
    struct Case {
        int row;
        TableViewScrollPosition pos;
        double offset;
    } cases[] = {
        {50, TableViewScrollPosition::Top, 2200},
        {50, TableViewScrollPosition::Middle, 2200 - (400 - 44) / 2},
        {50, TableViewScrollPosition::Bottom, 2244 - 400},
        {2, TableViewScrollPosition::Middle, 0},                 // cannot go above the top
        {99, TableViewScrollPosition::Top, 4000},                // nor below the bottom
        {98, TableViewScrollPosition::None, 4000},               // already showing: stays
        {10, TableViewScrollPosition::None, 440},                // above: to the top
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(t->scrollToRow(IndexPath(0, c.row), c.pos, false));
        EXPECT_EQ(t->contentOffset().y, c.offset) << c.row;
        EXPECT_TRUE(t->cellForRow(IndexPath(0, c.row))) << c.row;
    }
    double y = t->contentOffset().y;
    EXPECT_FALSE(t->scrollToRow(IndexPath(0, 100), TableViewScrollPosition::Middle, true));
    EXPECT_FALSE(t->scrollToRow(IndexPath(1, 0), TableViewScrollPosition::Middle, true));
    EXPECT_EQ(t->contentOffset().y, y);
}

TEST_F(TableTest, EditModeDeletesThroughTheControlAndTheConfirmation)
{
    Rows rows = Rows::numbered(5);
    auto t = table(rows);
    TableView* tv = t.get();
    rows.onCommit = [&](const IndexPath& ip) {
        rows.sections[0].erase(rows.sections[0].begin() + ip.row);
        EXPECT_TRUE(tv->deleteRows({ip}, TableViewRowAnimation::Fade));
    };
    t->selectRow(IndexPath(0, 4), false, TableViewScrollPosition::None);
    t->setEditing(true);
    auto cell = t->cellForRow(IndexPath(0, 2));
    ASSERT_TRUE(cell->editingControl());
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    m_window->tap(cell->editingControl()->convertPoint(Point(10, 10), nullptr));
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_EQ(cell->deleteConfirmationButton()->title(), "删除");
    run(0.5);
    m_window->tap(cell->deleteConfirmationButton()->convertPoint(Point(10, 10), nullptr));
    EXPECT_EQ(rows.events, (std::vector<std::string>{"delete 2"}));
    EXPECT_EQ(t->numberOfRows(0), 4);
    EXPECT_EQ(t->cellForRow(IndexPath(0, 2))->textLabel()->text(), "row 3");
    EXPECT_EQ(t->indexPathForSelectedRow(), IndexPath(0, 3)); // the selected row moved up with its row
    EXPECT_TRUE(t->lastUpdateError().empty());

    // Leaving edit mode takes the controls away.
    t->setEditing(false);
    EXPECT_FALSE(t->cellForRow(IndexPath(0, 0))->editingControl());
}

TEST_F(TableTest, UpdatesAreCheckedAgainstTheDataSource)
{
    struct Case {
        const char* what;
        std::function<void(Rows&)> change;
        std::function<bool(TableView&)> announce;
        bool ok;
        std::vector<std::string> texts; // rows 0.. after
    } cases[] = {
        {"insert at the top", [](Rows& r) { r.sections[0].insert(r.sections[0].begin(), "new"); },
         [](TableView& t) { return t.insertRows({IndexPath(0, 0)}, TableViewRowAnimation::Top); }, true,
         {"new", "row 0", "row 1", "row 2"}},
        {"delete two in one batch", [](Rows& r) { r.sections[0].erase(r.sections[0].begin(), r.sections[0].begin() + 2); },
         [](TableView& t) {
             t.beginUpdates();
             t.deleteRows({IndexPath(0, 1)}, TableViewRowAnimation::Fade);
             t.deleteRows({IndexPath(0, 0)}, TableViewRowAnimation::Fade);
             return t.endUpdates();
         },
         true, {"row 2"}},
        {"announced insert the data source lacks", [](Rows&) {},
         [](TableView& t) { return t.insertRows({IndexPath(0, 1)}, TableViewRowAnimation::Fade); }, false,
         {"row 0", "row 1", "row 2"}},
        {"delete of a row that is not there", [](Rows& r) { r.sections[0].pop_back(); },
         [](TableView& t) { return t.deleteRows({IndexPath(0, 7)}, TableViewRowAnimation::Fade); }, false,
         {"row 0", "row 1"}},
        {"new section", [](Rows& r) { r.sections.push_back({"s1"}); },
         [](TableView& t) { return t.insertSections({1}, TableViewRowAnimation::Fade); }, true,
         {"row 0", "row 1", "row 2"}},
    };
    for (const Case& c : cases) {
        Rows rows = Rows::numbered(3);
        auto t = table(rows);
        c.change(rows);
        EXPECT_EQ(c.announce(*t), c.ok) << c.what;
        EXPECT_EQ(t->lastUpdateError().empty(), c.ok) << c.what << ": " << t->lastUpdateError();
        // Either way the table shows what the data source holds.
        std::vector<std::string> texts;
        for (int i = 0; i < t->numberOfRows(0); i++)
            texts.push_back(t->cellForRow(IndexPath(0, i))->textLabel()->text());
        EXPECT_EQ(texts, c.texts) << c.what;
        t->removeFromSuperview();
    }
}

TEST_F(TableTest, APictureShowsRowsHeadersSeparatorsAndTheSelection)
{
    Rows rows;
    rows.sections = {{"中央电视台综合频道", "Hello", "第三行"}, {"四", "五"}};
    auto t = table(rows, Rect(0, 0, 320, 300));
    t->selectRow(IndexPath(0, 1), false, TableViewScrollPosition::None);
    Image img = render(*t, 2);
    img.writePng(artefact("table.png"));
    ASSERT_FALSE(img.isNull());
    auto at = [&](double x, double y) { return img.pixel((int)(x * 2), (int)(y * 2)); };
    // The header's grey, the selected row's grey, a plain row's white.
    EXPECT_NEAR(at(300, 10).r, 0.93, 0.02);
    EXPECT_NEAR(at(300, 22 + 44 + 20).r, 217 / 255.0, 0.02);
    EXPECT_NEAR(at(300, 22 + 20).r, 1, 0.01);
    // A separator under the first row, inset from the left.
    EXPECT_LT(at(200, 22 + 44 - 0.25).r, 0.9);
    EXPECT_NEAR(at(5, 22 + 44 - 0.25).r, 1, 0.01);
    // Text in the first row (dark pixels in its label area).
    int dark = 0;
    for (int x = 15; x < 200; x++)
        for (int y = 22; y < 66; y++)
            if (at(x, y).r < 0.3)
                dark++;
    EXPECT_GT(dark, 50);
}
