// Drawing cost of the interface layer on one core: a tab-frame screen and a
// ten-row list screen rendered at scale 2 (frames per second against 60),
// and layout plus hit testing of a 500-view tree (against 1 ms).
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "foundation/Paths.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Render.h"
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

void fps(const char* what, View& v)
{
    render(v, 2); // warm: fonts and images
    std::vector<double> t;
    double end = qbench::NowSec() + 2.0;
    while (qbench::NowSec() < end || t.size() < 5) {
        double a = qbench::NowSec();
        Image img = render(v, 2);
        t.push_back(qbench::NowSec() - a);
    }
    double med = qbench::Median(t);
    std::printf("%-28s %6.1f frames/s (median %.2f ms, p90 %.2f ms, %zu frames)   goal >= 60/s\n", what, 1 / med,
                med * 1000, qbench::Quantile(t, 0.9) * 1000, t.size());
}

} // namespace

int main()
{
    fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    std::printf("ui_render: one thread, 320 x 568 points at scale 2 (640 x 1136 pixels)\n");
    fps("tab frame", *tabFrame());
    fps("10-row list", *listScreen());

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
    std::vector<double> t;
    for (int i = 0; i < 2000; i++) {
        double a = qbench::NowSec();
        window->setFrame(Rect(0, 0, i % 2 ? 320 : 321, 568)); // every view resizes
        window->layoutIfNeeded();
        for (int k = 0; k < 10; k++)
            window->hitTestWindow(Point(3 + k * 31, 7 + k * 53));
        t.push_back(qbench::NowSec() - a);
    }
    std::printf("%-28s %6.3f ms median (p90 %.3f ms) for 500 views: resize, layout, 10 hit tests   goal < 1 ms\n",
                "layout + hit testing", qbench::Median(t) * 1000, qbench::Quantile(t, 0.9) * 1000);
    return 0;
}
