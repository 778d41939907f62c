// The row cells made from their interface files and filled as their lists
// fill them: pictures from the simulator (placeholder first, then the
// picture, the placeholder kept when none comes), the on-air bar, the two
// halves of the recommendation rows, the reminder row and the column row's
// latest title; a picture of each.
#include <cmath>

#include "AppUtily.h"
#include "BrowseLook.h"
#include "BrowseTest.h"
#include "DianboListTJCell.h"
#include "DianboListViewController.h"
#include "DianboRowHeights.h"
#include "LanmuCell.h"
#include "LivingProgressBar.h"
#include "SimJsonChild.h"
#include "ZhiboModelCell.h"
#include "ZhiboSubscribeCell.h"
#include "ui/Nib.h"
#include "ui/TextMetrics.h"

using ui::Rect;

namespace {

// Compares only the part before the first dot, as a prefix. For "d-270x202.png" the image's name
// has to begin with "d-270x202", so a name with something between stem and extension still passes.
// A view without an image gives false, not a match.
bool showsPlaceholder(const ui::ImageView& v, const std::string& name)
{
    return !v.image().isNull() && v.image().name().rfind(name.substr(0, name.find('.')), 0) == 0;
}

} // namespace

// Fixture for the cell tests that need pictures over HTTP. A test loads a cell from its nib, puts
// it in the window with host(), fills it the way its list would, and waits on loaded() before it
// judges or photographs the result. GoogleTest builds a new fixture object for each test, so every
// test starts its own simulator.
class CellTest : public BrowseTest {
protected:
    void SetUp() override
    {
        BrowseTest::SetUp();
        // The simulator was started when the member was constructed, so its state can be checked
        // here. A fatal failure in SetUp keeps the test body from running, which spares it a
        // series of image failures with the same cause.
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
    }
    // A host in the window that a cell is shown in, for touches and pictures.
    ui::View& host(ui::View& cell)
    {
        // Only the height from the interface file is kept; the width becomes the 320 points of the
        // screen. Later checks and touch points depend on the cell lying at y 100, so call this
        // before converting any rectangle to window points.
        cell.setFrame(Rect(0, 100, 320, cell.bounds().height()));
        m_window->addSubview(cell.pointer());
        return cell;
    }
    // Waits for the load to end in either way, then tells success from failure. A missing picture
    // therefore gives false as soon as its state leaves Loading, and so does a wait that runs out.
    // A view that was never given a load also gives false.
    bool loaded(ui::ImageView& v)
    {
        return runUntil([&] {
            return v.loadState() != ui::ImageLoadState::Loading;
        }) && v.loadState() == ui::ImageLoadState::Loaded;
    }
    // Counts all requests for the path since the simulator started, so a check has to compare two
    // readings and not expect zero.
    size_t asked(const std::string& path) const { return m_sim.LogFor(path).size(); }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
};

TEST_F(CellTest, LivingProgressBarFillsByElapsedShareWithoutCap)
{
    // The expected width is 175 * progress / max: 600 of 1800 gives 58.33, and 3600 of 1800 gives
    // 350, twice the bar. A max of 0 or below gives 0 instead of a division, and a negative
    // progress gives 0 instead of a negative width.
    struct Case {
        int progress, max;
        double width;
    } cases[] = {
        {600, 1800, 175.0 / 3}, {1800, 1800, 175}, {3600, 1800, 350}, // not capped at the bar's width
        {5, 0, 0},              {5, -3, 0},        {0, 1, 0},
        {1, 1, 175},            {-60, 1800, 0}, // read before the start: no fill
    };
    LivingProgressBar bar(Rect(135, 97, 175, 2));
    EXPECT_EQ(bar.backgroundColor(), ui::Color::clear());
    EXPECT_EQ(bar.fill().backgroundColor(), browse::hexColor("#009ce5"));
    // One bar runs through all the cases, so the fill must also shrink again: the 350 of the third
    // case is followed by 0. A width left over from the previous case would be caught.
    for (const Case& c : cases) {
        bar.setProgress(c.progress, c.max);
        EXPECT_NEAR(bar.fill().frame().width(), c.width, 1e-9) << c.progress << "/" << c.max;
        EXPECT_EQ(bar.fill().frame().x(), 0);
        EXPECT_EQ(bar.fill().frame().height(), 2);
    }
}

TEST_F(CellTest, ZhiboModelCellIsFilledByItsListAndKeepsOneBar)
{
    auto cell = ui::Nib::firstOfClass<ZhiboModelCell>(ZhiboModelCell::kNibName);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "ZhiboModelCell");
    // The outlets have different types, so they are cast to the common base to fit in one list. A
    // null here means that the interface file and the class no longer agree on an outlet.
    for (ui::View* outlet : {(ui::View*)cell->logoImageView.get(), (ui::View*)cell->thumbImageView.get(),
                             (ui::View*)cell->titleLabel.get(), (ui::View*)cell->livingTextView.get(),
                             (ui::View*)cell->deleteBtn.get()}) {
        ASSERT_NE(outlet, nullptr);
        EXPECT_TRUE(outlet->isDescendantOf(cell->contentView()));
    }
    ui::View* panel = cell->contentView()->viewWithTag(ZhiboModelCell::kBackgroundTag);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->superview(), cell->contentView());
    EXPECT_EQ(cell->progressView(), nullptr) << "the list makes the bar";

    // The live tab's filling: a new cell gets its bar and panel colour once.
    host(*cell);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The bar is handed over twice: the cell keeps it to set the progress, and the content view
    // shows it. Both happen once, before the rows are filled; repeating them for each row would
    // pile up bars in a reused cell.
    auto bar = std::make_shared<LivingProgressBar>(Rect(135, 97, 175, 2));
    cell->setProgressView(bar);
    cell->contentView()->addSubview(bar);
    panel->setBackgroundColor(browse::hexColor("#272727"));
    struct Row {
        std::string logo, thumb, title, living;
        int now, total;
        bool thumbLoads;
    } rows[] = {
        {"/img/hottj.png", "/img/banner/a.png", "CCTV-1 综合", "正在播放：新闻联播", 600, 1800, true},
        // Reused for another channel: the same single bar, new values.
        {"/img/hottj.png", "/img/banner/missing.png", "湖南卫视", "正在播放：快乐大本营 第二十期 精彩继续", 0, 0,
         false},
        {"/img/hottj.png", "/img/banner/c.png", "CCTV-5 体育", "正在播放：足球之夜", 3000, 3600, true},
    };
    int n = 0;
    for (const Row& r : rows) {
        cell->logoImageView->setImageUrl(m_sim.Url(r.logo), ui::Image::named("empty.png"));
        cell->thumbImageView->setImageUrl(m_sim.Url(r.thumb), ui::Image::named("d-270x202.png"));
        // This has to come before the first loaded() call, because waiting runs the loop and lets
        // the picture replace the placeholder.
        EXPECT_TRUE(showsPlaceholder(*cell->thumbImageView, "d-270x202.png")) << r.title << ": at first";
        cell->titleLabel->setText(r.title);
        cell->livingTextView->setText(r.living);
        cell->progressView()->setProgress(r.now, r.total);
        EXPECT_TRUE(loaded(*cell->logoImageView)) << r.title;
        // For the second row false is the right answer: its thumb address names a picture the
        // simulator does not have, so the wait ends without Loaded and the placeholder is checked
        // once more.
        EXPECT_EQ(loaded(*cell->thumbImageView), r.thumbLoads) << r.title;
        if (!r.thumbLoads) {
            EXPECT_TRUE(showsPlaceholder(*cell->thumbImageView, "d-270x202.png")) << r.title << ": kept";
        }
        // Counted from the subviews and not through progressView(), which could only ever show one
        // bar and would hide a second one lying beneath it.
        int bars = 0;
        for (auto& v : cell->contentView()->subviews())
            bars += v->isKindOf<LivingProgressBar>();
        EXPECT_EQ(bars, 1) << r.title;
        // The three rows expect 58.33, 0 and 145.83 points. The test on total keeps the expected
        // value itself from dividing by zero in the second row.
        EXPECT_NEAR(cell->progressView()->fill().frame().width(), r.total >= 1 ? 175.0 * r.now / r.total : 0, 1e-9);
        ASSERT_TRUE(picture(*cell, "zhibo-model-cell-" + std::to_string(n++) + ".png"));
    }
    EXPECT_TRUE(cell->deleteBtn->isHidden()) << "left as the interface file has it";
}

namespace {

// Builds n entries that share one picture address; titles and kinds repeat after five. The orders
// start at 40, so a row that printed them would show a number where the test expects an empty
// button title.
std::vector<DianboListTJModelPtr> entries(int n, const std::string& base, const std::string& picture)
{
    std::vector<DianboListTJModelPtr> out;
    const char* titles[] = {"舌尖上的中国 第三季", "极限挑战", "The Big Bang Theory 第十二季 大结局", "爸爸去哪儿",
                            "奔跑吧"};
    const char* kinds[] = {"纪录片", "综艺", "美剧", "真人秀", "综艺"};
    for (int i = 0; i < n; ++i) {
        auto m = std::make_shared<DianboListTJModel>();
        m->title = titles[i % 5];
        m->vsetType = kinds[i % 5];
        m->imgUrl = base + picture;
        m->order = 40 + i;
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace

TEST_F(CellTest, RecommendationRowsShowTwoEntriesAndHideWhatTheyLack)
{
    struct Kind {
        const char* nib;
        const char* placeholder;
        const char* picture;
    } kinds[] = {
        {DianboListTJCell_LAND::kNibName, DianboListTJCell_LAND::kPlaceholder, "/img/banner/b.png"},
        {DianboListTJCell_PORT::kNibName, DianboListTJCell_PORT::kPlaceholder, "/img/poster/movie-vset211.jpg"},
    };
    for (const Kind& k : kinds) {
        // Both nibs are loaded through the shared base class, and the casts below find out which
        // variant came. The checks then branch on it, since the two put the entry's kind into
        // different labels.
        auto cell = ui::Nib::firstOfClass<DianboListTJCell>(k.nib);
        ASSERT_NE(cell, nullptr) << k.nib;
        host(*cell);
        auto* land = dynamic_cast<DianboListTJCell_LAND*>(cell.get());
        auto* port = dynamic_cast<DianboListTJCell_PORT*>(cell.get());
        ASSERT_TRUE(land || port);
        // The tab wires the taps and reads the tags.
        std::vector<int> taps;
        // The handler records into a local vector by reference, so touches may be sent only within
        // this pass of the loop. It stores the tag, which the cell sets to the entry's position
        // each time it is filled.
        for (auto* b : {cell->bgBtn1.get(), cell->bgBtn2.get()})
            b->addTarget(this, [&](ui::Control& c) { taps.push_back(c.tag()); }, ui::TouchUpInside);

        auto five = entries(5, m_sim.Base(), k.picture);
        // The index is that of the left entry; the right one is index + 1. With five entries,
        // index 4 has a left entry only, while 5 and 9 lie past the end and must hide both halves
        // without reading the list.
        struct Case {
            int index;
            bool left, right;
        } cases[] = {{0, true, true}, {2, true, true}, {4, true, false}, {5, false, false}, {9, false, false}};
        for (const Case& c : cases) {
            // Traces of a former entry that the row must not keep.
            cell->orderBtn1->setTitle("99");
            cell->orderBtn2->setTitle("99");
            if (land) {
                land->extraView1->setText("old");
                land->extraView2->setText("old");
            }
            cell->setDataForTJSection(c.index, five, false, "ad");
            std::string what = std::string(k.nib) + " index " + std::to_string(c.index);
            EXPECT_EQ(!cell->view1->isHidden(), c.left) << what;
            EXPECT_EQ(!cell->view2->isHidden(), c.right) << what;
            // Besides skipping a hidden half, whose contents are left unchecked, this guard keeps
            // five[c.index] within the list for the indexes 5 and 9.
            if (c.left) {
                EXPECT_EQ(cell->bgBtn1->tag(), c.index) << what;
                EXPECT_EQ(cell->titleLabel1->text(), five[c.index]->title) << what;
                EXPECT_EQ(cell->orderBtn1->title(), "") << what;
                // The landscape row shows the kind in typeLabel1 and must empty extraView1; the
                // portrait row uses extraView1 for the kind itself.
                if (land) {
                    EXPECT_EQ(land->extraView1->text(), "") << what;
                    EXPECT_EQ(land->typeLabel1->text(), five[c.index]->vsetType) << what;
                } else {
                    EXPECT_EQ(port->extraView1->text(), five[c.index]->vsetType) << what;
                }
            }
            if (c.right) {
                EXPECT_EQ(cell->bgBtn2->tag(), c.index + 1) << what;
                EXPECT_EQ(cell->titleLabel2->text(), five[c.index + 1]->title) << what;
                EXPECT_EQ(cell->orderBtn2->title(), "") << what;
            }
        }

        // Filled while the list scrolls: the placeholder only, nobody asked.
        auto other = entries(2, m_sim.Base(), "/img/banner/c.png");
        // Read afresh for each kind: the second pass talks to the same simulator, whose log
        // already holds the first pass's requests for this picture.
        size_t before = asked("/img/banner/c.png");
        cell->setDataForTJSection(0, other, true, "");
        EXPECT_TRUE(showsPlaceholder(*cell->imgView1, k.placeholder)) << k.nib;
        // The same view was given other pictures just before, so None also shows that filling
        // during a scroll drops the earlier load state.
        EXPECT_EQ(cell->imgView1->loadState(), ui::ImageLoadState::None) << k.nib;
        // Gives a request sent by mistake time to reach the log; without it the next check could
        // pass too early.
        run(1);
        EXPECT_EQ(asked("/img/banner/c.png"), before) << k.nib;
        // Filled again at rest: the pictures load.
        cell->setDataForTJSection(0, other, false, "");
        EXPECT_TRUE(showsPlaceholder(*cell->imgView1, k.placeholder)) << k.nib;
        EXPECT_TRUE(loaded(*cell->imgView1)) << k.nib;
        EXPECT_TRUE(loaded(*cell->imgView2)) << k.nib;
        // Only a rise is asked for, not a number, because both halves use the same address and may
        // or may not share one request.
        EXPECT_GT(asked("/img/banner/c.png"), before) << k.nib;

        // Taps reach the tab with the entry's position.
        cell->setDataForTJSection(2, five, false, "");
        ASSERT_TRUE(loaded(*cell->imgView1));
        ASSERT_TRUE(loaded(*cell->imgView2));
        // The window takes touches in its own coordinates, so the button's bounds are converted
        // first. The right half is tapped before the left, which makes the expected record 3, 2
        // and would expose swapped tags.
        Rect r2 = cell->bgBtn2->convertRect(cell->bgBtn2->bounds(), nullptr);
        m_window->tap(ui::Point(r2.midX(), r2.midY()));
        Rect r1 = cell->bgBtn1->convertRect(cell->bgBtn1->bounds(), nullptr);
        m_window->tap(ui::Point(r1.midX(), r1.midY()));
        EXPECT_EQ(taps, (std::vector<int>{3, 2})) << k.nib;
        ASSERT_TRUE(picture(*cell, std::string(k.nib) + ".png"));
        cell->setDataForTJSection(4, five, false, "");
        // Entry 4 is the last, so the right half is hidden and only the left picture is waited
        // for.
        ASSERT_TRUE(loaded(*cell->imgView1));
        ASSERT_TRUE(picture(*cell, std::string(k.nib) + "-odd.png"));
        // The next kind's cell is placed at the same spot; taking this one out keeps it from lying
        // in the window beneath the new one.
        cell->removeFromSuperview();
    }
}

TEST_F(CellTest, ReminderRowHasItsOutletsAndAPlayButtonThatDoesNothing)
{
    auto cell = ui::Nib::firstOfClass<ZhiboSubscribeCell>(ZhiboSubscribeCell::kNibName);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "ZhiboSubscribeCell");
    for (ui::View* outlet :
         {(ui::View*)cell->tvStationNameLabel.get(), (ui::View*)cell->timeLabel.get(),
          (ui::View*)cell->contentNameLabel.get(), (ui::View*)cell->playBtn.get(), (ui::View*)cell->lineImg.get(),
          (ui::View*)cell->playBtnImg.get(), (ui::View*)cell->deleteBtn.get()}) {
        ASSERT_NE(outlet, nullptr);
        EXPECT_TRUE(outlet->isDescendantOf(cell->contentView()));
    }
    host(*cell);
    cell->tvStationNameLabel->setText("CCTV-1 综合");
    cell->timeLabel->setText("今天 19:00");
    cell->contentNameLabel->setText("新闻联播");
    Rect r = cell->playBtn->convertRect(cell->playBtn->bounds(), nullptr);
    // A non-null result means that a view took the touch, so the unchanged text below is not
    // merely the outcome of a tap that missed.
    EXPECT_NE(m_window->tap(ui::Point(r.midX(), r.midY())), nullptr);
    EXPECT_EQ(cell->contentNameLabel->text(), "新闻联播");
    ASSERT_TRUE(picture(*cell, "zhibo-subscribe-cell.png"));
    // The screen's edit mode and an upcoming reminder.
    cell->deleteBtn->setHidden(false);
    cell->playBtn->setHidden(true);
    cell->playBtnImg->setHidden(true);
    cell->timeLabel->setText("12月14日 20:00");
    ASSERT_TRUE(picture(*cell, "zhibo-subscribe-cell-editing.png"));
}

TEST_F(CellTest, ColumnRowTakesTwoLinesOnlyForATallerLatestTitle)
{
    // The limit is strict: 22 points is still one line, and anything above it makes two.
    EXPECT_FALSE(LanmuCell::needsTwoLines(21.9));
    EXPECT_FALSE(LanmuCell::needsTwoLines(22)) << "exactly one line's height stays on one line";
    EXPECT_TRUE(LanmuCell::needsTwoLines(22.01));

    auto cell = ui::Nib::firstOfClass<LanmuCell>(LanmuCell::kNibName);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "LanmuCell");
    host(*cell);
    cell->titleLbel->setText("快乐大本营");
    cell->favBtn->setSelected(true);
    cell->contentImageView->setImageUrl(m_sim.Url("/img/banner/a.png"), ui::Image::named("d-270x202.png"));
    ASSERT_TRUE(loaded(*cell->contentImageView));
    const std::string titles[] = {
        "",                                                     // a lookup not back yet
        "第20期",                                               // one line
        "20261213期：嘉宾齐聚 欢乐不停 精彩继续 下期更精彩", // wraps
    };
    int n = 0;
    for (const std::string& t : titles) {
        // Both views are shown again on every pass, so that finding them hidden afterwards proves
        // this call did it and not the one before.
        cell->lastTimeLbel->setHidden(false);
        cell->descTextView->setHidden(false);
        cell->showLatestTitle(t);
        // What the text measures decides, as the list measures it.
        bool two = AppUtily::heightForString(t, 14, 156) > 22;
        // Ties the measured result to the position in the list: only the third title wraps. This
        // is why n may be raised only at the end of the pass.
        EXPECT_EQ(two, n == 2) << t;
        // The width of 156 is also the one the text was measured with above; if they differed, the
        // chosen height could be wrong for the wrapped text.
        EXPECT_EQ(cell->titleTextView->frame(), Rect(156, 38, 156, two ? 44 : 22)) << t;
        EXPECT_EQ(cell->titleTextView->numberOfLines(), two ? 2 : 1) << t;
        EXPECT_EQ(cell->titleTextView->text(), t);
        EXPECT_FALSE(cell->titleTextView->isHidden());
        EXPECT_TRUE(cell->lastTimeLbel->isHidden());
        EXPECT_TRUE(cell->descTextView->isHidden());
        ASSERT_TRUE(picture(*cell, "lanmu-cell-" + std::to_string(n++) + ".png"));
    }
}

// An item row's title height found without laying the title out agrees with
// the layout: exactly up to the 44-point cap, above it for a longer title.
// Titles of every shape, each twice (the second from what was measured
// once), at both rows' widths; a one-line title of fonts already seen
// takes the height measured from another.
TEST_F(BrowseTest, RowTitleHeightsAgreeWithTheLayoutUpToTheCap)
{
    // Among them are a line break, an emoji, a combining accent given as raw bytes, and a text
    // that ends in the middle of a three-byte UTF-8 character, so measuring must also cope with
    // malformed input.
    const char* titles[] = {
        "",
        "人世间",
        "你好，李焕英",
        "剧集 12",
        "剧集 34567",
        "Wi-Fi",
        "A long English title that certainly wraps over three lines or more",
        "两行标题两行标题两行标题",
        "一个会折成两行甚至三行的很长很长很长很长的标题",
        "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii",
        "WWWWWWWWWWWWWWW",
        "  spaces  around  ",
        "line\nbreak",
        "emoji 😀 title",
        "combining e\xcc\x81",
        "한국어 제목",
        "broken \xe4\xb8",
        "《觉醒年代》第１集：开篇",
    };
    for (int round = 0; round < 2; round++)
        for (double width : {150.0, 147.0})
            for (const char* t : titles) {
                SCOPED_TRACE(std::string(t) + " at " + std::to_string(width));
                // The reference: a full layout at the given width with no limit on height, rounded
                // down to whole points.
                const double exact =
                    std::floor(ui::TextMetrics::size(t, ui::Font::system(18), ui::Size(width, ui::kInfinity)).height);
                const double fast = dianbo_rows::flooredTitleHeight(t, width, 44);
                // Above the cap the fast way need not know the true height, only that it exceeds
                // 44, which lets it stop measuring early. Up to 44 the value is used as it is and
                // has to match exactly.
                if (exact <= 44)
                    EXPECT_EQ(fast, exact);
                else
                    EXPECT_GT(fast, 44);
                // With the second title empty, the first alone decides: 104 points plus its
                // height, at most 148. The cap is applied here, so a rough value above 44 does no
                // harm.
                EXPECT_EQ(DianboListViewController::pairRowHeight(t, "", width, 104), 104 + std::min(exact, 44.0));
            }
}
