// Drawing cost of the interface layer on one core: a tab-frame screen, a
// ten-row list screen and a ten-row table (still and scrolling, its cells
// reused) rendered at scale 2 (the time of a frame against 8 ms, half a
// 60-a-second frame); a week-long time ruler kept as a display list, built
// and shown through a 320-point window; layout plus hit testing of a
// 500-view tree (against 1 ms); the player's guide of 1,200 programmes and
// set of 500 episodes, and the on-demand tab's 20-section home and
// 1,000-set list, opened and scrolled end to end (every main-loop turn
// against 16 ms, cells reused); a page of 100,000 sets handed to the
// columns and the on-demand tab (the main loop held, against the columns
// tab's 0.5 s); the on-demand filter panel of 3 x 1,000 and 3 x 2,000
// options laid out in one turn (against 250 and 500 ms); and the favourites
// screen opened on 10,000 favourites. Every figure is the median of several
// rounds (three for the long page), printed with the lowest and highest
// round.
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "dianbo_filter.h"
#include "dianbo_lists.h"
#include "favourites_list.h"
#include "long_pages.h"
#include "player_lists.h"
#include "screen_bench.h"
#include "foundation/Paths.h"
#include "ui/Button.h"
#include "ui/Canvas.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace ui;

namespace {

ViewPtr tabFrame()
{
    auto root = std::make_shared<ImageView>(Image::named("bg.png", 2));
    root->setFrame(Rect(0, 0, 320, 568));
    auto head = std::make_shared<ImageView>(Image::named("common_head_bg.png", 2));
    head->setFrame(Rect(0, 0, 320, 60));
    root->addSubview(head);
    auto title = std::make_shared<Label>(Rect(60, 25, 200, 30));
    title->setText("直播频道");
    title->setFont(Font::system(22));
    title->setTextColor(Color::whiteColor());
    title->setTextAlignment(TextAlignment::Center);
    root->addSubview(title);
    auto bar = std::make_shared<View>(Rect(0, 520, 320, 48));
    bar->setTag(100001);
    bar->addSubview(std::make_shared<ImageView>(Image::named("bottom_tab_bg.png", 2)));
    const char* icons[] = {"bottom_tab_zhibo_n.png", "xdh－fenlei－1@2x.png", "bottom_tab_dianbo_n.png", "bottom_tab_my_n.png"};
    const char* labels[] = {"直播", "栏目", "点播", "我的"};
    for (int i = 0; i < 4; i++) {
        auto b = std::make_shared<Button>(Rect(80 * i, 0, 80, 48));
        Image icon = Image::named(icons[i], 2);
        auto iv = std::make_shared<ImageView>(icon);
        iv->setFrame(Rect((80 - icon.size().width / 2) / 2, 8, icon.size().width / 2, icon.size().height / 2));
        b->addSubview(iv);
        auto l = std::make_shared<Button>(Rect(0, 31, 80, 15));
        l->setTitle(labels[i]);
        l->titleLabel()->setFont(Font::system(14));
        b->addSubview(l);
        bar->addSubview(b);
    }
    root->addSubview(bar);
    return root;
}

ViewPtr listScreen()
{
    auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
    root->setBackgroundColor(Color::whiteColor());
    for (int i = 0; i < 10; i++) {
        auto cell = std::make_shared<View>(Rect(0, 60 + 50 * i, 320, 50));
        cell->setBackgroundColor(i % 2 ? Color::white(0.96) : Color::whiteColor());
        auto thumb = std::make_shared<ImageView>(Image::named("d-640x360.png", 2));
        thumb->setFrame(Rect(8, 5, 71, 40));
        thumb->setContentMode(ContentMode::ScaleAspectFill);
        thumb->setClipsToBounds(true);
        thumb->layer().setCornerRadius(4);
        cell->addSubview(thumb);
        auto title = std::make_shared<Label>(Rect(88, 4, 220, 22));
        title->setText("中央电视台综合频道 第" + std::to_string(i + 1) + "集");
        title->setFont(Font::system(15));
        cell->addSubview(title);
        auto sub = std::make_shared<Label>(Rect(88, 26, 220, 18));
        sub->setText("今晚 20:00 黄金时段");
        sub->setFont(Font::system(12));
        sub->setTextColor(Color::gray());
        cell->addSubview(sub);
        root->addSubview(cell);
    }
    return root;
}

// A list of 200 programme rows, ten on screen, each cell reused.
class Programmes : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfRows(TableView&, int) override { return 200; }
    double heightForRow(TableView&, const IndexPath&) override { return 50; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& ip) override
    {
        auto cell = t.dequeueReusableCell("programme");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "programme");
            auto thumb = std::make_shared<ImageView>(Image::named("d-640x360.png", 2));
            thumb->setFrame(Rect(8, 5, 71, 40));
            thumb->setContentMode(ContentMode::ScaleAspectFill);
            thumb->setClipsToBounds(true);
            thumb->layer().setCornerRadius(4);
            cell->contentView()->addSubview(thumb);
            auto title = std::make_shared<Label>(Rect(88, 4, 220, 22));
            title->setFont(Font::system(15));
            title->setTag(1);
            cell->contentView()->addSubview(title);
            auto sub = std::make_shared<Label>(Rect(88, 26, 220, 18));
            sub->setText("今晚 20:00 黄金时段");
            sub->setFont(Font::system(12));
            sub->setTextColor(Color::gray());
            cell->contentView()->addSubview(sub);
        }
        static_cast<Label*>(cell->viewWithTag(1))->setText("中央电视台综合频道 第" + std::to_string(ip.row + 1) + "集");
        return cell;
    }
};

ViewPtr tableScreen(Programmes& rows, std::shared_ptr<TableView>* out)
{
    auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
    root->setBackgroundColor(Color::whiteColor());
    auto table = std::make_shared<TableView>(Rect(0, 60, 320, 500));
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    root->addSubview(table);
    table->reloadData();
    *out = table;
    return root;
}

// The minute-style ruler of a week: 45,361 points, a tick every 9, a
// labelled one every 270.
Canvas weekRuler()
{
    const double width = 45361, height = 40;
    Canvas c(Size(width, height), 2);
    c.setStrokeColor(Color::whiteColor().withAlpha(0.6));
    c.strokeLine(Point(0, 0.34 * height), Point(width, 0.34 * height));
    int hour = 0;
    for (int x = 0; x < width + 1; x += 9) {
        bool major = x % 270 == 0;
        c.setStrokeColor(major ? Color::whiteColor() : Color::gray());
        c.strokeLine(Point(x, 0.39 * height), Point(x, 0.39 * height + (major ? 0.38 : 0.15) * height));
        if (major) {
            char label[8];
            std::snprintf(label, sizeof label, "%02d:00", hour++ % 24);
            c.drawText(label, Rect(x + 1, 0.85 * height - 8, 40, 16), Font::named("Arial", 13), Color::whiteColor(),
                       TextAlignment::Center, LineBreakMode::TruncateTail);
        }
    }
    return c;
}

constexpr int kRounds = 7;
constexpr double kFrameGoalMs = 8;

// Frames of a view drawn in rounds of at least 0.3 s and 5 frames: the
// median of the rounds' median frame times, and the lowest and highest.
void frames(const char* what, View& v, const std::function<void()>& beforeFrame = nullptr)
{
    render(v, 2); // warm: fonts and images
    screen_bench::Rounds rounds;
    size_t count = 0;
    for (int r = 0; r < kRounds; r++) {
        std::vector<double> t;
        const double end = qbench::NowSec() + 0.3;
        while (qbench::NowSec() < end || t.size() < 5) {
            double a = qbench::NowSec();
            if (beforeFrame)
                beforeFrame();
            Image img = render(v, 2);
            t.push_back((qbench::NowSec() - a) * 1000);
        }
        rounds.add(qbench::Median(t));
        count += t.size();
    }
    const double med = qbench::Median(rounds.values);
    std::printf("%-28s %s a frame, %6.1f frames/s (%zu frames)   goal < %.0f ms%s\n", what, rounds.text().c_str(),
                1000 / med, count, kFrameGoalMs, med < kFrameGoalMs ? "" : "  NOT MET");
}

} // namespace

int main()
{
    fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    std::printf("ui_render: one thread, 320 x 568 points at scale 2 (640 x 1136 pixels)\n");
    std::printf("frames: medians of %d rounds (lowest-highest round)\n", kRounds);
    frames("tab frame", *tabFrame());
    frames("10-row list", *listScreen());
    Programmes rows;
    std::shared_ptr<TableView> table;
    ViewPtr screen = tableScreen(rows, &table);
    frames("10-row table", *screen);
    double y = 0;
    frames("10-row table scrolling", *screen, [&] {
        y = y > 9000 ? 0 : y + 7; // a new row every few frames, its cell reused
        table->setContentOffset(Point(0, y));
    });

    screen_bench::Rounds build;
    for (int i = 0; i < kRounds; i++) {
        double a = qbench::NowSec();
        Canvas c = weekRuler();
        Image img = c.image();
        build.add((qbench::NowSec() - a) * 1000);
    }
    std::printf("%-28s %s to record 5,041 ticks and 169 labels (45,361 x 40 points, no bitmap)\n", "week ruler",
                build.text().c_str());
    auto strip = std::make_shared<View>(Rect(0, 0, 320, 40));
    strip->setBackgroundColor(Color::black());
    strip->setClipsToBounds(true);
    auto ruler = std::make_shared<ImageView>(weekRuler().image());
    ruler->setFrame(Rect(0, 0, 45361, 40));
    strip->addSubview(ruler);
    double x = 0;
    frames("week ruler, 320-pt window", *strip, [&] {
        x = x > 45000 ? 0 : x + 97;
        ruler->setFrame(Rect(-x, 0, 45361, 40));
    });

    // 500 views: 25 columns of 20, each in its own container.
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 568));
    window->makeKeyAndVisible();
    std::vector<ViewPtr> all;
    for (int c = 0; c < 25; c++) {
        auto col = std::make_shared<View>(Rect(c * 12.8, 0, 12.8, 568));
        col->setAutoresizingMask(FlexibleLeftMargin | FlexibleWidth | FlexibleHeight);
        for (int r = 0; r < 19; r++) {
            auto v = std::make_shared<View>(Rect(0, r * 29.9, 12.8, 29.9));
            v->setAutoresizingMask(FlexibleWidth | FlexibleHeight | FlexibleTopMargin);
            col->addSubview(v);
        }
        window->addSubview(col);
    }
    screen_bench::Rounds layout;
    for (int r = 0; r < kRounds; r++) {
        std::vector<double> t;
        for (int i = 0; i < 400; i++) {
            double a = qbench::NowSec();
            window->setFrame(Rect(0, 0, i % 2 ? 320 : 321, 568)); // every view resizes
            window->layoutIfNeeded();
            for (int k = 0; k < 10; k++)
                window->hitTestWindow(Point(3 + k * 31, 7 + k * 53));
            t.push_back((qbench::NowSec() - a) * 1000);
        }
        layout.add(qbench::Median(t));
    }
    std::printf("%-28s %s for 500 views: resize, layout, 10 hit tests   goal < 1 ms\n", "layout + hit testing",
                layout.text().c_str());
    window.reset();
    playerListsBench();
    dianboListsBench();
    longPagesBench();
    dianboFilterBench();
    favouritesListBench();
    return 0;
}
