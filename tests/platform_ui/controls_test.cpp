// The staggered grid and the small controls driven by injected touches:
// page controls, sliders (also subclassed), switches, segmented controls,
// date pickers and the gradient bar, with a picture of them all.
#include <cmath>

#include "UiTest.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/GradientProgressView.h"
#include "ui/GridView.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/Render.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Switch.h"

using namespace ui;

namespace {

// Serves as both data source and delegate for the grid test. A cell's index is its place in the
// heights vector, so changing that vector changes the grid, but the test calls reloadData
// afterwards to have the change read.
class Tiles : public GridViewDataSource, public GridViewDelegate {
public:
    std::vector<double> heights;
    // Counts cells built new. A dequeued cell doesn't raise it, so it shows how well the grid
    // reuses.
    int made = 0;
    int asked = 0;
    std::vector<int> selected;
    int numberOfCells(GridView&) override { return (int)heights.size(); }
    std::shared_ptr<GridViewCell> cellAt(GridView& g, int i) override
    {
        asked++;
        // Two reuse kinds, split at 150: 198 and 218 are tall, 123 and 143 are short. A cell that
        // scrolled away can only stand in for one of its own kind.
        std::string id = heights[(size_t)i] > 150 ? "tall" : "short";
        auto cell = g.dequeueReusableCell(id);
        if (!cell) {
            made++;
            cell = std::make_shared<GridViewCell>(id);
        }
        // A reused cell still carries the tag of its former index, so the tag is set on both
        // paths, after the cell is found or made.
        cell->setTag(i);
        return cell;
    }
    double heightForCell(GridView&, int i) override { return heights[(size_t)i]; }
    void didSelectCell(GridView&, int i) override { selected.push_back(i); }
};

// Lists the class names from a view downwards by following only the first child at each level.
// Siblings are left out, and a view without children ends the list with its own name.
std::vector<std::string> kinds(View& v)
{
    std::vector<std::string> out;
    for (View* p = &v; p; p = p->subviews().empty() ? nullptr : p->subviews()[0].get())
        out.push_back(p->className());
    return out;
}

} // namespace

class ControlsTest : public UiTest {
protected:
    // Registers an action for the events in mask. Each firing raises m_count and, when a log is
    // given, appends name to it, so tests can check both how many events came and in what order.
    // The action keeps plain pointers to log and name, so both must outlive the last event the
    // control sends.
    int events(Control& c, unsigned mask, std::vector<std::string>* log = nullptr, const char* name = "")
    {
        c.addTarget(this, [this, log, name](Control&) {
            m_count++;
            if (log)
                log->push_back(name);
        }, mask);
        return 0;
    }
    int m_count = 0;
};

TEST_F(ControlsTest, TheGridPutsEachCellInTheShorterColumnAndReusesThem)
{
    Tiles tiles;
    tiles.heights = {198, 218, 123, 143, 198, 123, 218, 143};
    auto g = std::make_shared<GridView>(Rect(0, 0, 320, 300));
    g->setDataSource(&tiles);
    g->setDelegate(&tiles);
    m_window->addSubview(g);
    // The window here is 300 high. Cells 0 to 3 start above that and cell 4 starts at 351, so only
    // the first four are visible before the scroll.
    g->reloadData();
    // Column width (320 - 3 * 10) / 2 = 145.
    struct Case {
        int index;
        int column;
        double y;
    } cases[] = {
        {0, 0, 10},          // both empty: the left
        {1, 1, 10},
        {2, 0, 218},         // left ends at 208 < 228
        {3, 1, 238},         // right 228 < left 351
        {4, 0, 351},         // left 351 < right 391
        {5, 1, 391},         // right 391 < left 559
        {6, 1, 524},         // right 524 < left 559
        {7, 0, 559},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g->columnOfCell(c.index), c.column) << c.index;
        // A column step is 155: the width of 145 plus the gap of 10. Column 1 therefore starts at
        // 165.
        EXPECT_EQ(g->rectForCell(c.index), Rect(10 + c.column * 155, c.y, 145, tiles.heights[(size_t)c.index]))
            << c.index;
    }
    EXPECT_EQ(g->contentSize().height, 524 + 218 + 10); // the right column is the taller
    EXPECT_EQ(g->indexesForVisibleCells(), (std::vector<int>{0, 1, 2, 3}));
    // The window now covers 400 to 700. Cell 3 ends at 381 and is gone, while cell 4 runs from 351
    // to 549 and is still partly in view.
    g->setContentOffset(Point(0, 400));
    EXPECT_EQ(g->indexesForVisibleCells(), (std::vector<int>{4, 5, 6, 7}));
    // Four cells come first and at most two more may follow. Cells 0 to 3 are two tall and two
    // short, and so are 4 to 7, but the bound leaves room for a cell needed before one of its kind
    // is free.
    EXPECT_LE(tiles.made, 6); // cells 0..3 left and served 4..7 where the kinds match
    EXPECT_EQ(g->cellAt(5)->tag(), 5);
    EXPECT_EQ(g->cellAt(5)->frame(), g->rectForCell(5));

    // A tap selects a tile; a button on a tile takes its own tap.
    m_window->tap(Point(100, g->rectForCell(4).midY() - 400));
    EXPECT_EQ(tiles.selected, (std::vector<int>{4}));
    auto b = std::make_shared<Button>(Rect(0, 40, 40, 40));
    int pressed = 0;
    b->addTarget(this, [&](Control&) { pressed++; }, TouchUpInside);
    g->cellAt(5)->addSubview(b);
    run(1);
    // The button sits in a cell of scrolled content, so its point is converted up to the window
    // before the tap.
    m_window->tap(b->convertPoint(Point(5, 5), nullptr));
    EXPECT_EQ(pressed, 1);
    // The size is still one: the button's tap did not also reach the grid as a selection.
    EXPECT_EQ(tiles.selected.size(), 1u);
    // Fewer tiles: the offset comes back within them.
    tiles.heights.resize(2);
    g->reloadData();
    // Two tiles end at 228, so the content is 238 high, less than the 300 of the view. No offset
    // other than zero is valid then.
    EXPECT_EQ(g->contentOffset(), Point(0, 0));
    EXPECT_EQ(g->indexesForVisibleCells(), (std::vector<int>{0, 1}));
}

TEST_F(ControlsTest, APageControlMovesOnePageTowardsTheTap)
{
    auto pc = std::make_shared<PageControl>(Rect(0, 100, 320, 37));
    pc->setNumberOfPages(4);
    m_window->addSubview(pc);
    std::vector<std::string> log;
    events(*pc, ValueChanged, &log, "changed");
    pc->setCurrentPage(9);
    EXPECT_EQ(pc->currentPage(), 3); // clamped
    pc->setCurrentPage(1);
    EXPECT_TRUE(log.empty());        // code sends nothing
    // The rows build on each other, starting from page 1. The middle is at 160, so 150 counts as
    // left. The third tap finds the last page already showing, so neither the page nor the event
    // count moves.
    struct Case {
        double x;
        int page;
        size_t events;
    } cases[] = {{300, 2, 1}, {300, 3, 2}, {300, 3, 2}, {10, 2, 3}, {150, 1, 4}};
    for (const Case& c : cases) {
        m_window->tap(Point(c.x, 118));
        run(1);
        EXPECT_EQ(pc->currentPage(), c.page) << c.x;
        EXPECT_EQ(log.size(), c.events) << c.x;
    }
    // A deferred display keeps the old dot until told.
    pc->defersCurrentPageDisplay = true;
    m_window->tap(Point(300, 118));
    EXPECT_EQ(pc->currentPage(), 2);
    EXPECT_EQ(pc->displayedPage(), 1);
    pc->updateCurrentPageDisplay();
    EXPECT_EQ(pc->displayedPage(), 2);
    // One page and hidden for it: it shows nothing and takes no tap.
    pc->setNumberOfPages(1);
    pc->setHidesForSinglePage(true);
    // The tap returns what it hit, and that must not be the hidden control.
    EXPECT_NE(m_window->tap(Point(160, 118)).get(), pc.get());
}

namespace {

// A slider as an application extends it: its own touch hooks, passing on.
class CountingSlider : public Slider {
public:
    using Slider::Slider;
    int began = 0;
    // The base call is what starts the tracking. Without it the count would rise but the thumb
    // would not follow the finger.
    void touchesBegan(const Touches& t, const Event* e) override
    {
        began++;
        Slider::touchesBegan(t, e);
    }
};

} // namespace

TEST_F(ControlsTest, ASliderFollowsAFingerThatTookItsThumb)
{
    auto holder = std::make_shared<ScrollView>(Rect(0, 0, 320, 568));
    holder->setContentSize(Size(2000, 568)); // a pan around it must not take the drag
    m_window->addSubview(holder);
    auto s = std::make_shared<CountingSlider>(Rect(10, 100, 223, 23));
    s->setMaximumValue(600);
    holder->addSubview(s);
    std::vector<std::string> log;
    events(*s, ValueChanged, &log, "changed");
    events(*s, TouchUpInside, &log, "up");
    // Values outside the range are pulled to the nearest end, and setting them from code sends no
    // event, so the log is still empty below.
    s->setValue(-5);
    EXPECT_EQ(s->value(), 0);
    s->setValue(900);
    EXPECT_EQ(s->value(), 600);
    s->setValue(0);
    EXPECT_TRUE(log.empty());

    // Thumb 23 wide: the centre runs from 11.5 to 211.5 of the 223 track (200 points for 600).
    struct Case {
        const char* what;
        Point from, to;
        double value;
        bool changed;
    } cases[] = {
        {"drag the thumb half way", {21.5, 111}, {121.5, 111}, 300, true},
        {"past the end", {121.5, 111}, {400, 140}, 600, true},
        {"back to the start", {221.5, 111}, {0, 111}, 0, true},
        {"a finger on the track far from the thumb", {160, 111}, {200, 111}, 0, false},
    };
    for (const Case& c : cases) {
        log.clear();
        m_window->drag(c.from, c.to, 0.2, 4);
        EXPECT_NEAR(s->value(), c.value, 1e-9) << c.what;
        // Only the presence of a change is checked, because a continuous slider may send several
        // during one drag.
        EXPECT_EQ(std::count(log.begin(), log.end(), "changed") > 0, c.changed) << c.what;
        // The content is wider than the holder, so a sideways pan could scroll it. The offset
        // stays at zero even when the finger missed the thumb.
        EXPECT_EQ(holder->contentOffset(), Point(0, 0)) << c.what;
        run(1);
    }
    // The touch that missed the thumb is counted too: the hook runs before the slider decides
    // whether to track.
    EXPECT_EQ(s->began, 4);
    // Not continuous: one change when the finger lifts.
    s->continuous = false;
    log.clear();
    // 50 of 200 points on a range of 600 give 150. The finger lifts inside the slider, so the
    // touch-up event follows the single change.
    m_window->drag(Point(21.5, 111), Point(71.5, 111), 0.2, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"changed", "up"}));
    EXPECT_EQ(s->value(), 150);

    // Images by state fall back to the normal one.
    Image n = Image::withColor(Color::red(), Size(20, 20)), h = Image::withColor(Color::blue(), Size(20, 20));
    s->setThumbImage(n);
    s->setThumbImage(h, StateHighlighted);
    EXPECT_TRUE(s->thumbImage(StateNormal).sameAs(n));
    EXPECT_TRUE(s->thumbImage(StateHighlighted).sameAs(h));
    EXPECT_TRUE(s->thumbImage(StateDisabled).sameAs(n));
    // A combined state without an image of its own takes the highlighted one here, not the normal
    // one.
    EXPECT_TRUE(s->thumbImage(StateHighlighted | StateSelected).sameAs(h));
}

TEST_F(ControlsTest, SwitchesAndSegmentsChangeOnATapOnly)
{
    // The size asked for is ignored: a switch keeps its fixed width and height and takes only the
    // position.
    auto sw = std::make_shared<Switch>(Rect(10, 10, 200, 200));
    EXPECT_EQ(sw->frame().size, Size(Switch::kWidth, Switch::kHeight));
    m_window->addSubview(sw);
    std::vector<std::string> log;
    events(*sw, ValueChanged, &log, "switch");
    sw->setOn(true);
    EXPECT_TRUE(log.empty());
    m_window->tap(Point(30, 20));
    EXPECT_FALSE(sw->isOn());
    run(1);
    m_window->tap(Point(30, 20));
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(log.size(), 2u);

    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"直播", "点播", "栏目"});
    seg->setFrame(Rect(10, 100, 300, 29));
    m_window->addSubview(seg);
    log.clear();
    events(*seg, ValueChanged, &log, "segment");
    seg->setEnabled(false, 2);
    seg->setSelectedSegmentIndex(0);
    // Three segments share 300 points from x 10, so each is 100 wide: 150 falls in segment 1, 280
    // in segment 2 and 20 in segment 0. The event count is a running total across the rows.
    struct Case {
        double x;
        int selected;
        size_t events;
    } cases[] = {
        {150, 1, 1},   // the middle segment
        {150, 1, 1},   // already chosen: nothing
        {280, 1, 1},   // a disabled segment
        {20, 0, 2},
    };
    for (const Case& c : cases) {
        run(1);
        m_window->tap(Point(c.x, 110));
        EXPECT_EQ(seg->selectedSegmentIndex(), c.selected) << c.x;
        EXPECT_EQ(log.size(), c.events) << c.x;
    }
    seg->insertSegment("新", 0);
    // The choice belongs to the segment, not the number: an insertion before it moves the index
    // from 0 to 1. Removing that very segment then leaves nothing chosen.
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    seg->removeSegment(1);
    EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::kNoSegment);
    // Momentary: the action sees its segment, nothing stays chosen.
    seg->momentary = true;
    // Starts at a value the tap can't produce, so an action that never ran would show. The index
    // has to be read inside the action, since it is gone once the tap is over.
    int seen = -2;
    seg->addTarget(&seen, [&](Control& c) { seen = static_cast<SegmentedControl&>(c).selectedSegmentIndex(); },
                   ValueChanged);
    run(1);
    m_window->tap(Point(20, 110));
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(seg->selectedSegmentIndex(), SegmentedControl::kNoSegment);
}

TEST_F(ControlsTest, ADatePickerShowsItsDateInNamedInnerViewsAndKeepsItsLimits)
{
    // Set before any date is made, so the expected 20:45 does not depend on the zone of the
    // machine running the test.
    fnd::setDeviceTimeZone("Asia/Shanghai");
    auto dp = std::make_shared<DatePicker>(Rect(0, 300, 320, 216));
    m_window->addSubview(dp);
    fnd::Date may3 = *fnd::dateFromFields(fnd::DateFields{2014, 5, 3, 20, 45, 0}, "");
    dp->setDate(may3);
    // One date in three modes: changing the mode changes the wheels but not the date behind them.
    struct Case {
        DatePickerMode mode;
        std::vector<std::string> titles;
    } cases[] = {
        {DatePickerMode::Date, {"2014年", "5月", "3日"}},
        {DatePickerMode::Time, {"20", "45"}},
        {DatePickerMode::DateAndTime, {"5月3日 周六", "20", "45"}},
    };
    for (const Case& c : cases) {
        dp->setMode(c.mode);
        EXPECT_EQ(dp->selectedTitles(), c.titles);
    }
    // Six levels down to the labels, by kind.
    EXPECT_EQ(kinds(*dp), (std::vector<std::string>{"DatePicker", "DatePickerContentView", "DatePickerWeekMonthDayView",
                                                    "DatePickerWheelView", "DatePickerRowView",
                                                    "DatePickerRowContentView", "Label"}));

    // A tap on the row under the chosen day turns that wheel one day on.
    dp->setMode(DatePickerMode::Date);
    std::vector<std::string> log;
    events(*dp, ValueChanged, &log, "date");
    // The picker shows five rows of 43.2 points in 216. The chosen one is centred at 2.5 rows, so
    // 3.5 rows is the middle of the row below, and x 280 lies on the day wheel.
    m_window->tap(Point(280, 300 + 216 * 3.5 / 5));
    EXPECT_EQ(dp->selectedTitles(), (std::vector<std::string>{"2014年", "5月", "4日"}));
    EXPECT_EQ(log.size(), 1u);
    // Limits hold for code and for people alike.
    dp->setMaximumDate(may3);
    EXPECT_EQ(dp->date(), may3);
    EXPECT_EQ(log.size(), 1u);
    dp->pick(may3.plus(86400 * 10));
    EXPECT_EQ(dp->date(), may3);
    EXPECT_EQ(log.size(), 1u); // nothing changed, nothing sent
    dp->setMinimumDate(may3.plus(-86400));
    // 30 April is below the minimum of 2 May, so the pick lands on 2 May. Unlike the pick above,
    // this one really changes the date and therefore sends an event.
    dp->pick(may3.plus(-86400 * 3));
    EXPECT_EQ(dp->date(), may3.plus(-86400));
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ControlsTest, APictureOfTheControls)
{
    auto root = std::make_shared<View>(Rect(0, 0, 320, 460));
    root->setBackgroundColor(Color::white(0.2));
    auto bar = std::make_shared<GradientProgressView>(Rect(10, 10, 300, 10),
                                                      std::vector<Color>{Color::red(), Color::blue()});
    root->addSubview(bar);
    auto half = std::make_shared<GradientProgressView>(Rect(10, 30, 300, 10), std::vector<Color>{Color::green()});
    half->setProgress(0.5);
    root->addSubview(half);
    auto slider = std::make_shared<Slider>(Rect(10, 50, 300, 23));
    slider->setValue(0.25);
    root->addSubview(slider);
    auto sw = std::make_shared<Switch>(Rect(10, 90, 0, 0));
    sw->setOn(true);
    root->addSubview(sw);
    auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"最新", "最热"});
    seg->setFrame(Rect(100, 90, 200, 29));
    seg->setSelectedSegmentIndex(1);
    root->addSubview(seg);
    auto pc = std::make_shared<PageControl>(Rect(0, 130, 320, 37));
    pc->setNumberOfPages(5);
    pc->setCurrentPage(2);
    root->addSubview(pc);
    auto dp = std::make_shared<DatePicker>(Rect(0, 170, 320, 216));
    dp->setMode(DatePickerMode::Date);
    dp->setDate(*fnd::dateFromFields(fnd::DateFields{2014, 5, 3, 20, 45, 0}, ""));
    root->addSubview(dp);
    // The white-label rule the player installs for pickers.
    Label::setTextColorFilter([](const Label& l, const Color& c) {
        for (View* v = l.superview(); v; v = v->superview())
            if (std::string(v->className()) == "DatePicker")
                return Color::whiteColor();
        return c;
    });
    // With a clear picker the dark grey root lies behind the labels, so near-white pixels in the
    // chosen row can't come from the background.
    dp->setBackgroundColor(Color::clear());
    Image img = render(*root, 2);
    // The filter is shared by all labels and would otherwise colour those of later tests.
    Label::setTextColorFilter(nullptr);
    img.writePng(artefact("controls.png"));
    // Takes points and reads pixels: the picture is rendered at two pixels a point.
    auto at = [&](double x, double y) { return img.pixel((int)(x * 2), (int)(y * 2)); };
    EXPECT_GT(at(12, 15).r, 0.9);  // the gradient starts red
    EXPECT_GT(at(308, 15).b, 0.9); // and ends blue
    EXPECT_GT(at(100, 35).g, 0.9); // half a green bar
    // The half bar ends at 160, so at 250 the root's grey of 0.2 shows through.
    EXPECT_NEAR(at(250, 35).g, 0.2, 0.02);
    // The thumb's centre travels 300 - 23 = 277 points, so a quarter puts it at 90.75.
    EXPECT_GT(at(10 + 11.5 + 0.25 * 277, 61).r, 0.95); // the white thumb at a quarter
    EXPECT_GT(at(20, 105).g, 0.8);                     // the switch is on (green)
    EXPECT_LT(at(20, 105).r, 0.5);
    // The picker's chosen labels are white.
    int white = 0;
    // Steps of half a point visit each pixel once. The band from 256 to 300 is the chosen row, the
    // third of five.
    for (double x = 0; x < 320; x += 0.5)
        for (double y = 170 + 86; y < 170 + 130; y += 0.5)
            white += at(x, y).r > 0.95 && at(x, y).b > 0.95;
    EXPECT_GT(white, 40);
}
