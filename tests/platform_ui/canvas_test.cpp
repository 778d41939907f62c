// The display-list canvas: lines with caps and dashes, fills and text turn
// into pixels only where they are drawn, so a week-long ruler (45,361
// points) costs its operations and never a bitmap of its size; a worker
// thread may draw one for the main loop to show.
#include <thread>

#include "UiTest.h"
#include "ui/Canvas.h"
#include "ui/DrawContext.h"
#include "ui/ImageView.h"
#include "ui/Render.h"

using namespace ui;

namespace {

bool ink(const Color& c)
{
    return c.a > 0.3;
}

// A ruler as a time bar draws one: two rails, a tick every 9 points, a
// longer one with a label every 270.
Canvas ruler(double width, double height)
{
    Canvas c(Size(width, height), 2);
    c.setLineCap(LineCap::Square);
    c.setStrokeColor(Color::whiteColor().withAlpha(0.6));
    c.strokeLine(Point(0, 0.34 * height), Point(width, 0.34 * height));
    c.strokeLine(Point(0, 0.813 * height), Point(width, 0.813 * height));
    int hour = 0;
    for (int x = 0; x < width + 1; x += 9) {
        if (x % 270 == 0) {
            c.setLineCap(LineCap::Round);
            c.setStrokeColor(Color::whiteColor());
            c.strokeLine(Point(x, 0.39 * height), Point(x, 0.39 * height + 0.38 * height));
            char label[8];
            std::snprintf(label, sizeof label, "%02d:00", hour++ % 24);
            c.drawText(label, Rect(x + 1, 0.85 * height - 8, 40, 16), Font::named("Arial", 13), Color::whiteColor(),
                       TextAlignment::Center, LineBreakMode::TruncateTail);
        } else {
            c.setStrokeColor(Color::gray());
            c.strokeLine(Point(x, 0.5 * height), Point(x, 0.5 * height + 0.15 * height));
        }
    }
    return c;
}

} // namespace

class CanvasTest : public UiTest {};

TEST_F(CanvasTest, AWeekLongRulerStaysAListAndDrawsOnlyWhatShows)
{
    Canvas c = ruler(45361, 40);
    Image img = c.image();
    ASSERT_TRUE(img.drawing());
    EXPECT_EQ(img.size(), Size(45361, 40));
    EXPECT_EQ(img.pixelWidth(), 90722);
    // 5041 ticks, 169 of them labelled (the last at 45,360).
    EXPECT_EQ(img.drawing()->count(Drawing::Kind::Line), 2u + 5041u);
    EXPECT_EQ(img.drawing()->count(Drawing::Kind::Text), 169u);
    // Whole it is too large to be a bitmap: nothing is made.
    EXPECT_EQ(img.pixelData(), nullptr);
    EXPECT_TRUE(img.pngData().empty());

    // Its last stretch as pixels: the final major tick at 45,360.
    Image tail = img.cropped(Rect(45200, 0, 161, 40));
    ASSERT_FALSE(tail.isNull());
    EXPECT_EQ(tail.size(), Size(161, 40));
    EXPECT_TRUE(ink(tail.pixel(160 * 2, 20 * 2)));
    EXPECT_FALSE(ink(tail.pixel(155 * 2, 20 * 2)));
    // One pixel read from the whole: a minor tick at 45,009 and the gap next to it.
    EXPECT_TRUE(ink(img.pixel(45009 * 2, 22 * 2)));
    EXPECT_FALSE(ink(img.pixel(45013 * 2, 22 * 2)));

    // Shown in a 320-point image view scrolled to its end: the view draws
    // the part under it.
    auto root = std::make_shared<View>(Rect(0, 0, 320, 40));
    root->setBackgroundColor(Color::black());
    root->setClipsToBounds(true);
    auto iv = std::make_shared<ImageView>(img);
    iv->setFrame(Rect(320 - 45361, 0, 45361, 40));
    root->addSubview(iv);
    Image shot = render(*root, 2);
    shot.writePng(artefact("ruler_end.png"));
    EXPECT_EQ(shot.pixel(319 * 2, 22 * 2).r, 1); // the tick at 45,360 is the view's last point
    EXPECT_LT(shot.pixel(317 * 2, 22 * 2).r, 0.2);
    // The label of that tick is there too (white pixels under it).
    int white = 0;
    for (int x = 0; x < 640; x++)
        for (int y = 2 * 26; y < 2 * 40; y++)
            if (shot.pixel(x, y).r > 0.8)
                white++;
    EXPECT_GT(white, 20);
}

TEST_F(CanvasTest, CapsDashesFillsAndTextLandWhereAsked)
{
    Canvas c(Size(100, 60), 1);
    c.setStrokeColor(Color::red());
    c.setLineWidth(4);
    c.setLineCap(LineCap::Butt);
    c.strokeLine(Point(10, 5), Point(30, 5));
    c.setLineCap(LineCap::Square);
    c.strokeLine(Point(10, 15), Point(30, 15));
    c.setLineCap(LineCap::Butt);
    c.setDash({2, 2}, 0);
    c.setLineWidth(1);
    c.strokeLine(Point(0, 25.5), Point(40, 25.5));
    c.setDash({});
    c.setFillColor(Color::blue());
    c.fillRect(Rect(50, 0, 20, 20));
    c.clearRect(Rect(55, 5, 5, 5));
    c.drawText("Hello qiro, a long line", Rect(0, 35, 60, 20), Font::system(13), Color::black(),
               TextAlignment::Left, LineBreakMode::TruncateTail);
    Image img = c.image().cropped(Rect(0, 0, 100, 60)); // as pixels
    img.writePng(artefact("canvas_ops.png"));
    struct Case {
        const char* what;
        int x, y;
        bool inked;
    } cases[] = {
        {"butt line", 20, 5, true},       {"butt end", 31, 5, false},   {"square cap reaches past", 31, 15, true},
        {"dash on", 0, 25, true},         {"dash off", 2, 25, false},   {"dash on again", 4, 25, true},
        {"fill", 52, 2, true},            {"cleared", 57, 7, false},    {"nothing drawn", 90, 50, false},
        {"text past its rect", 75, 44, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ink(img.pixel(k.x, k.y)), k.inked) << k.what;
    int textInk = 0;
    for (int x = 0; x < 60; x++)
        for (int y = 35; y < 55; y++)
            textInk += ink(img.pixel(x, y));
    EXPECT_GT(textInk, 30);
}

TEST_F(CanvasTest, AnImageTakenStaysAsItWasAndAWorkerMayDraw)
{
    Canvas c(Size(20, 20), 1);
    c.setFillColor(Color::green());
    c.fillRect(Rect(0, 0, 10, 10));
    Image first = c.image();
    c.fillRect(Rect(10, 10, 10, 10));
    EXPECT_EQ(first.drawing()->ops().size(), 1u);
    EXPECT_FALSE(ink(first.pixel(15, 15)));
    EXPECT_TRUE(ink(c.image().pixel(15, 15)));

    // Drawn on a worker, shown by the main loop.
    Image fromWorker;
    // The virtual clock waits for work it is told about.
    std::shared_ptr<void> hold = fnd::RunLoop::main().holdExternalWork();
    std::thread worker([&fromWorker, hold]() mutable {
        Canvas w = ruler(12097, 30);
        Image img = w.image();
        img.cropped(Rect(0, 0, 300, 30)); // pixels made off the main thread as well
        fnd::RunLoop::main().post([&fromWorker, img] { fromWorker = img; });
        hold.reset();
    });
    hold.reset();
    ASSERT_TRUE(m_loop.runUntil([&] { return !fromWorker.isNull(); }, 60));
    worker.join();
    auto iv = std::make_shared<ImageView>(fromWorker);
    iv->setFrame(Rect(0, 0, 12097, 30));
    auto root = std::make_shared<View>(Rect(0, 0, 300, 30));
    root->setBackgroundColor(Color::black());
    root->addSubview(iv);
    Image shot = render(*root, 2);
    EXPECT_EQ(shot.pixel(0, 32).r, 1); // the first major tick
}

namespace {

// A view that draws itself as a dialog frame does.
class Framed : public View {
public:
    using View::View;
    void draw(DrawContext& ctx, const Rect&) override
    {
        ctx.setFillColor(Color::white(0.3, 0.8));
        ctx.fillRect(Rect(0, 0, 100, 50));
        ctx.setStrokeColor(Color::red());
        ctx.setLineWidth(2);
        ctx.setDash({4, 2}, 1);
        ctx.strokeRect(Rect(10, 10, 80, 30));
        ctx.drawText("标题", Rect(10, 12, 80, 20), Font::boldSystem(15), Color::whiteColor(), TextAlignment::Center);
    }
};

} // namespace

TEST_F(CanvasTest, WhatAViewDrawsCanBeRead)
{
    Framed v(Rect(0, 0, 100, 50));
    auto d = recordDraw(v);
    ASSERT_EQ(d->ops().size(), 3u);
    const auto& fill = d->ops()[0];
    EXPECT_EQ(fill.kind, Drawing::Kind::FillRect);
    EXPECT_EQ(fill.rect, Rect(0, 0, 100, 50));
    EXPECT_EQ(d->stateOf(fill).fill, Color::white(0.3, 0.8));
    const auto& stroke = d->ops()[1];
    EXPECT_EQ(stroke.kind, Drawing::Kind::StrokeRect);
    EXPECT_EQ(stroke.rect, Rect(10, 10, 80, 30));
    EXPECT_EQ(d->stateOf(stroke).stroke, Color::red());
    EXPECT_EQ(d->stateOf(stroke).lineWidth, 2);
    EXPECT_EQ(d->stateOf(stroke).dash, (std::vector<double>{4, 2}));
    EXPECT_EQ(d->stateOf(stroke).dashPhase, 1);
    ASSERT_EQ(d->ops()[2].kind, Drawing::Kind::Text);
    EXPECT_EQ(std::get<Drawing::TextOp>(d->ops()[2].payload).text, "标题");
}
