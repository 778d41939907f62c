// Pictures of view trees, checked at a few pixels and kept as PNG files in
// the build's test-artefacts/platform_ui folder.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "UiTest.h"
#include "ui/Button.h"
#include "ui/DrawContext.h"
#include "ui/HudView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Render.h"

using namespace ui;

namespace {

// Ink means more than half opaque with red, green and blue each below 0.5. A clear pixel fails on
// its alpha even though its channels are 0, and the pale outer edge of an antialiased glyph does
// not count.
bool dark(const Color& c)
{
    return c.a > 0.5 && c.r < 0.5 && c.g < 0.5 && c.b < 0.5;
}

// The box of dark pixels (in pixels); empty when there are none.
Rect inkBox(const Image& img)
{
    // The minimums start at the picture's size and the maximums at -1, so the first dark pixel
    // replaces all four. If none is found x1 stays -1, which the return below takes as empty.
    int x0 = img.pixelWidth(), y0 = img.pixelHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.pixelHeight(); y++)
        for (int x = 0; x < img.pixelWidth(); x++)
            if (dark(img.pixel(x, y))) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // x1 and y1 are the last dark column and row, both included, hence the + 1: columns 16 to 47
    // give a width of 47 - 16 + 1 = 32.
    return x1 < 0 ? Rect() : Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Channels run from 0 to 1, so the default tolerance of 0.03 lets each differ by about 7 steps of
// 255.
bool nearColor(const Color& a, const Color& b, double tol = 0.03)
{
    // Alpha is compared too: a clear pixel does not pass for opaque black although both have zero
    // colour channels.
    return std::fabs(a.r - b.r) <= tol && std::fabs(a.g - b.g) <= tol && std::fabs(a.b - b.b) <= tol &&
           std::fabs(a.a - b.a) <= tol;
}

// A view with its own drawing. It counts the calls to its draw hook and fills a green square in
// its own coordinates, so in a frame at (60, 160) the green lands at 60 to 70 across and 160 to
// 170 down.
class Drawn : public View {
public:
    using View::View;
    int draws = 0;
    void draw(DrawContext& ctx, const Rect&) override
    {
        draws++;
        ctx.setFillColor(Color::green());
        ctx.fillRect(Rect(0, 0, 10, 10));
    }
};

} // namespace

class RenderTest : public UiTest {};

TEST_F(RenderTest, LabelTextIsDrawnWhereTextMetricsPutIt)
{
    // The last text has 20 characters, far too wide at 17 points for a 160-point label, so with a
    // line count of 0 it covers the wrapped layout. The other two are short single lines, one
    // left-aligned and one centred.
    struct Case {
        std::string text;
        TextAlignment align;
        int lines;
    } cases[] = {
        {"中央电视台", TextAlignment::Left, 1},
        {"Hello qiro", TextAlignment::Center, 1},
        {"播放历史播放历史播放历史播放历史播放历史", TextAlignment::Left, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto root = std::make_shared<View>(Rect(0, 0, 200, 120));
        root->setBackgroundColor(Color::whiteColor());
        auto label = std::make_shared<Label>(Rect(20, 10, 160, 100));
        label->setText(c.text);
        label->setFont(Font::system(17));
        label->setTextAlignment(c.align);
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        root->addSubview(label);
        Image img = render(*root, 2);
        img.writePng(artefact("label-" + std::to_string(n++) + ".png"));
        // The measuring call gets the label's own font, box, break mode and line count. With any
        // of them different, the expected box would describe another layout than the one drawn.
        Size s = TextMetrics::size(c.text, Font::system(17), Size(160, 100), LineBreakMode::WordWrap, c.lines);
        // A label centres its text vertically in its frame: a measured height of 20 in the
        // 100-point label at y 10 gives 10 + (100 - 20) / 2 = 50.
        Rect expect(20, 10 + (100 - s.height) / 2, s.width, s.height);
        if (c.align == TextAlignment::Center)
            expect.origin.x = 20 + (160 - s.width) / 2;
        Rect ink = inkBox(img);
        // Stops here when nothing was drawn, since comparing the edges of an empty box would say
        // nothing about placement.
        ASSERT_FALSE(ink.isEmpty()) << c.text;
        // Ink lies inside the measured box (2 px of antialiasing), and fills most of it.
        EXPECT_GE(ink.x(), expect.x() * 2 - 2) << c.text;
        // The expected box is in points and the ink in pixels, so each edge is doubled for the
        // scale of 2 before the 2-pixel allowance is applied.
        EXPECT_GE(ink.y(), expect.y() * 2 - 2) << c.text;
        EXPECT_LE(ink.maxX(), expect.maxX() * 2 + 2) << c.text;
        EXPECT_LE(ink.maxY(), expect.maxY() * 2 + 2) << c.text;
        EXPECT_GT(ink.width(), expect.width() * 2 * 0.8) << c.text;
        // Half the height is enough, against 0.8 of the width, because a measured line also
        // includes space above and below the glyphs.
        EXPECT_GT(ink.height(), expect.height() * 2 * 0.5) << c.text;
    }
}

TEST_F(RenderTest, IdlePictureMemoryIsFreedAndTheNextPictureIsDrawnWhole)
{
    auto root = std::make_shared<View>(Rect(0, 0, 64, 48));
    root->setBackgroundColor(Color::whiteColor());
    auto box = std::make_shared<View>(Rect(8, 8, 16, 16));
    box->setBackgroundColor(Color::black());
    root->addSubview(box);
    // The box at 8 with size 16 becomes 16 with size 32 at scale 2. The picture is a temporary
    // that dies with this statement, so its memory can be idle by the next call.
    EXPECT_EQ(inkBox(render(*root, 2)), Rect(16, 16, 32, 32));
    // Used a moment ago: kept for the next picture of its size.
    EXPECT_GE(releaseIdlePictureMemory(3600), (size_t)(128 * 96 * 4));
    // The call returns the bytes still held afterwards. With a limit of 3600 the 128 x 96 picture
    // of 4 bytes a pixel, 49152 bytes, was kept; a limit of 0 lets go of everything idle.
    EXPECT_EQ(releaseIdlePictureMemory(0), 0u);
    // A picture after the release draws on fresh memory, the box moved.
    box->setFrame(Rect(30, 20, 16, 16));
    // Equality with the whole box also shows that no dark pixel remains at the old place:
    // leftovers at (16, 16) would stretch the ink box up and to the left.
    EXPECT_EQ(inkBox(render(*root, 2)), Rect(60, 40, 32, 32));
    EXPECT_EQ(releaseIdlePictureMemory(0), 0u);
}

TEST_F(RenderTest, ALabelOfNoSizeShowsNothing)
{
    // Each side is tried at zero alone as well as both together, because text could spill out of a
    // frame that still has a width or a height.
    for (Rect frame : {Rect(20, 20, 0, 0), Rect(20, 20, 0, 30), Rect(20, 20, 120, 0)}) {
        auto root = std::make_shared<View>(Rect(0, 0, 200, 80));
        root->setBackgroundColor(Color::whiteColor());
        auto label = std::make_shared<Label>(frame);
        label->setText("中央电视台 CCTV");
        root->addSubview(label);
        EXPECT_TRUE(inkBox(render(*root, 2)).isEmpty()) << frame.width() << " x " << frame.height();
    }
}

TEST_F(RenderTest, CornersClipsRotationAlphaBordersAndHiddenViews)
{
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    root->setBackgroundColor(Color::whiteColor());
    // A rounded red box clipping a blue child that covers it.
    auto box = std::make_shared<View>(Rect(10, 10, 80, 80));
    box->setBackgroundColor(Color::red());
    // The probe at (12, 12) tests this radius. The corner's arc is centred at (30, 30), and the
    // middle of that pixel lies about 24.7 points away, beyond the radius of 20, so the root's
    // white must show.
    box->layer().setCornerRadius(20);
    box->setClipsToBounds(true);
    // In root coordinates this child spans 0 to 200 both ways, the whole picture. Without the clip
    // on its parent it would paint the probes outside the box blue.
    auto cover = std::make_shared<View>(Rect(-10, -10, 200, 200));
    cover->setBackgroundColor(Color::blue());
    box->addSubview(cover);
    root->addSubview(box);
    // A 100 x 20 bar turned a quarter: 20 wide, 100 high.
    auto bar = std::make_shared<View>(Rect(100, 90, 100, 20));
    bar->setBackgroundColor(Color::black());
    // The turn is about the bar's centre at (150, 100), so it covers x 140 to 160 and y 50 to 150.
    // The probe at (150, 55) is black only after the turn, the one at (105, 100) only before it.
    bar->setTransform(Transform::rotation(M_PI / 2));
    root->addSubview(bar);
    auto faint = std::make_shared<View>(Rect(10, 110, 40, 40));
    faint->setBackgroundColor(Color::black());
    // Black at half alpha over the white root blends to a mid grey of 0.5, which is what the probe
    // expects.
    faint->setAlpha(0.5);
    root->addSubview(faint);
    auto hidden = std::make_shared<View>(Rect(60, 110, 40, 40));
    hidden->setBackgroundColor(Color::black());
    hidden->setHidden(true);
    root->addSubview(hidden);
    // This view has no background, so inside its 2-point border the root's white shows through.
    auto framed = std::make_shared<View>(Rect(10, 160, 40, 30));
    framed->layer().setBorderWidth(2);
    framed->layer().setBorderColor(Color::green());
    root->addSubview(framed);
    auto drawn = std::make_shared<Drawn>(Rect(60, 160, 20, 20));
    root->addSubview(drawn);

    // At scale 1 a pixel equals a point, so the probe coordinates below can be read straight off
    // the frames above.
    Image img = render(*root, 1);
    ASSERT_TRUE(img.writePng(artefact("shapes.png")));
    struct Probe {
        const char* what;
        int x, y;
        Color expect;
    } probes[] = {
        {"corner cut by the radius", 12, 12, Color::whiteColor()},
        {"child clipped inside", 50, 50, Color::blue()},
        {"child clipped outside", 95, 50, Color::whiteColor()},
        {"turned bar, inside", 150, 55, Color::black()},
        {"turned bar, where it lay", 105, 100, Color::whiteColor()},
        {"half alpha", 30, 130, Color::white(0.5)},
        {"hidden view skipped", 80, 130, Color::whiteColor()},
        {"border", 11, 175, Color::green()},
        {"inside the border", 30, 175, Color::whiteColor()},
        {"draw hook", 65, 165, Color::green()},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(nearColor(img.pixel(p.x, p.y), p.expect, 0.03))
            << p.what << " r=" << img.pixel(p.x, p.y).r << " g=" << img.pixel(p.x, p.y).g;
    // One picture calls the draw hook once. This is checked before the next render, which would
    // draw the view again.
    EXPECT_EQ(drawn->draws, 1);
    Image two = render(*root, 2);
    EXPECT_EQ(two.pixelWidth(), 400);
    // The same spot as the turned bar's inner probe: (150, 55) in points is (300, 110) in pixels
    // at scale 2.
    EXPECT_TRUE(nearColor(two.pixel(300, 110), Color::black()));
}

TEST_F(RenderTest, ChineseButtonsImagesAndAHudMakeAReadableScreen)
{
    bundleImage("bg.png", 320, 568, Color::rgb255(30, 30, 60));
    bundleImage("icon@2x.png", 92, 92, Color::rgb255(0, 156, 229));
    m_root.write("Bundle/tile.png", Image::withColor(Color::rgb255(255, 200, 0), Size(4, 4)).pngData());
    // The root takes its size from the 320 x 568 background image, which the 640 x 1136 pixel
    // check below relies on.
    auto root = std::make_shared<ImageView>(Image::named("bg.png"));
    auto tiles = std::make_shared<View>(Rect(0, 0, 320, 40));
    tiles->setBackgroundColor(Color::pattern("tile.png"));
    root->addSubview(tiles);
    auto title = std::make_shared<Label>(Rect(0, 50, 320, 30));
    title->setText("我的qiro · 播放历史");
    title->setTextColor(Color::whiteColor());
    title->setTextAlignment(TextAlignment::Center);
    title->setFont(Font::boldSystem(22));
    root->addSubview(title);
    auto button = std::make_shared<Button>(Rect(100, 100, 120, 60));
    button->setImage(Image::named("icon"));
    button->setTitle("直播");
    root->addSubview(button);
    auto hud = HudView::showIn(*root);
    hud->setMode(HudMode::Text);
    hud->setText("网络不给力，已切换码率");
    // A glyph missing from the font would still leave ink in the picture, so the characters are
    // checked against the font directly.
    EXPECT_EQ(TextMetrics::unknownGlyphs(hud->text(), hud->label()->font()), 0);
    Image img = render(*root, 2);
    ASSERT_TRUE(img.writePng(artefact("screen.png")));
    EXPECT_EQ(img.pixelWidth(), 640);
    EXPECT_EQ(img.pixelHeight(), 1136);
    EXPECT_TRUE(nearColor(img.pixel(3, 3), Color::rgb255(255, 200, 0)));
    // The button's image sits left of its title, both centred together.
    EXPECT_LT(button->imageRect().maxX(), button->titleRect().x() + 1);
    // The button is 120 wide, so the gap left of the image must equal the gap right of the title,
    // within a point.
    EXPECT_NEAR(button->imageRect().x() - 0, 120 - button->titleRect().maxX(), 1.0);
    Rect box = hud->boxRect();
    // The probe lies 30 pixels in from the box's left edge, at mid height. Black at 0.8 leaves a
    // fifth of the background: 30 becomes 6 and 60 becomes 12.
    EXPECT_TRUE(nearColor(img.pixel((int)(box.x() * 2) + 30, (int)(box.midY() * 2)),
                     Color::rgb255(30 * 2 / 10, 30 * 2 / 10, 60 * 2 / 10), 0.03))
        << "the box is black at 0.8 over the background";
}

TEST_F(RenderTest, TextInAPatternColourTakesThePatternsColour)
{
    m_root.write("Bundle/blue_tile.png", Image::withColor(Color::rgb255(0, 156, 229), Size(8, 2)).pngData());
    auto root = std::make_shared<View>(Rect(0, 0, 200, 60));
    // Against black, text drawn in plain black would vanish and leave the blue count at 0, so the
    // counts below show that the pattern really reached the glyphs.
    root->setBackgroundColor(Color::black());
    auto label = std::make_shared<Label>(Rect(0, 0, 200, 60));
    label->setText("■■■■");
    label->setFont(Font::boldSystem(40));
    label->setTextColor(Color::pattern("blue_tile.png"));
    root->addSubview(label);
    Image img = render(*root, 1);
    // Pixels near the tile's blue are counted apart from those that are neither blue nor
    // background, which are the blends along the glyph edges.
    int blue = 0, other = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 200; x++) {
            Color c = img.pixel(x, y);
            if (nearColor(c, Color::rgb255(0, 156, 229), 0.05))
                blue++;
            else if (!nearColor(c, Color::black(), 0.05))
                other++;
        }
    EXPECT_GT(blue, 1000) << "the glyphs are painted with the tile";
    // The solid square characters have little edge for their area. With 1200 blue pixels, at most
    // 299 others pass.
    EXPECT_LT(other, blue / 4) << "only edges blend";
}

namespace {

// Two pictures with the same pixels.
bool samePicture(const Image& a, const Image& b)
{
    // The sizes must be compared first: the pixel comparison below takes its length from a alone
    // and would read past the end of a smaller b.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return false;
    return std::equal(a.pixelData(), a.pixelData() + (size_t)a.pixelWidth() * a.pixelHeight(), b.pixelData());
}

// The largest difference of one channel between two pictures of one size,
// in 1/255ths (256 when their sizes differ).
int largestDifference(const Image& a, const Image& b)
{
    // A real channel difference is at most 255, so 256 fails any limit a caller can sensibly set.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return 256;
    int most = 0;
    // A pixel is one 32-bit value with four 8-bit channels. Shifts of 0, 8, 16 and 24 pick each in
    // turn, alpha included, so 0x10 against 0x12 in one channel counts as 2.
    for (size_t i = 0; i < (size_t)a.pixelWidth() * a.pixelHeight(); i++)
        for (int shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs((int)((a.pixelData()[i] >> shift) & 0xff) -
                                           (int)((b.pixelData()[i] >> shift) & 0xff)));
    return most;
}

} // namespace

TEST_F(RenderTest, FramesDrawnOneAfterAnotherEachStartClearAndLeaveEarlierPicturesAlone)
{
    // A clear view with a box that moves and a view that changes size:
    // what an earlier frame drew must not show through in a later one, at
    // either size, and a picture kept from an earlier frame keeps its pixels.
    auto root = std::make_shared<View>(Rect(0, 0, 61, 37));
    auto box = std::make_shared<View>(Rect(0, 0, 10, 10));
    box->setBackgroundColor(Color::red());
    root->addSubview(box);
    // The widths go back and forth between 61 and 43, so a picture often follows an earlier one of
    // its own size with the box elsewhere. That is when reused memory could show old pixels.
    struct Frame {
        double boxX;
        double width;
    } frames[] = {{0, 61}, {30, 61}, {5, 43}, {30, 61}, {25, 43}, {0, 61}};
    std::vector<Image> kept;
    std::vector<Image> fresh;
    for (const Frame& f : frames) {
        root->setFrame(Rect(0, 0, f.width, 37));
        box->setFrame(Rect(f.boxX, 5, 10, 10));
        Image img = render(*root, 2);
        ASSERT_EQ(img.pixelWidth(), (int)std::ceil(f.width * 2));
        int red = 0, clear = 0;
        for (int y = 0; y < img.pixelHeight(); y++)
            for (int x = 0; x < img.pixelWidth(); x++) {
                // For a box at 30 this is x 60 to 79 and y 10 to 29, 20 x 20 = 400 pixels at scale
                // 2.
                bool inBox = x >= f.boxX * 2 && x < (f.boxX + 10) * 2 && y >= 10 && y < 30;
                Color c = img.pixel(x, y);
                // A pixel of the wrong colour is added to neither count, so a gap in the box
                // lowers red and a leftover outside it lowers clear. Outside, alpha must be
                // exactly 0.
                if (inBox ? nearColor(c, Color::red()) : c.a == 0)
                    (inBox ? red : clear)++;
            }
        EXPECT_EQ(red, 400) << "box at " << f.boxX;
        EXPECT_EQ(clear, img.pixelWidth() * img.pixelHeight() - 400) << "box at " << f.boxX << ": leftovers";
        // The same scene drawn into a view tree of its own.
        auto alone = std::make_shared<View>(Rect(0, 0, f.width, 37));
        auto b = std::make_shared<View>(Rect(f.boxX, 5, 10, 10));
        b->setBackgroundColor(Color::red());
        alone->addSubview(b);
        fresh.push_back(render(*alone, 2));
        kept.push_back(img);
    }
    // The comparison waits until the last frame is drawn. Inside the loop it would miss a later
    // frame writing over the pixels of a kept picture.
    for (size_t i = 0; i < kept.size(); i++)
        EXPECT_TRUE(samePicture(kept[i], fresh[i])) << "frame " << i << " changed after it was drawn";
}

TEST_F(RenderTest, ALabelIsLaidOutAgainWhenItsTextFontWidthOrStyleChanges)
{
    // Each change must show in the next picture, and the picture must be
    // the one a new label with the same settings gives.
    // width: the label's width before the change (narrow where the change
    // only shows in a text that does not fit).
    struct Change {
        const char* what;
        double width;
        std::function<void(Label&)> apply;
    } changes[] = {
        {"text", 150, [](Label& l) { l.setText("点播 Qiro 频道"); }},
        {"font size", 150, [](Label& l) { l.setFont(Font::system(19)); }},
        {"bold", 150, [](Label& l) { l.setFont(Font::boldSystem(15)); }},
        {"width", 150, [](Label& l) { l.setFrame(Rect(10, 5, 70, 50)); }},
        {"alignment", 150, [](Label& l) { l.setTextAlignment(TextAlignment::Right); }},
        {"lines", 70, [](Label& l) { l.setNumberOfLines(0); }},
        {"line break", 70, [](Label& l) { l.setLineBreakMode(LineBreakMode::TruncateHead); }},
    };
    // Gives both labels of a comparison the same start, so that the applied change is the one
    // thing that sets the new picture apart from the old.
    auto setUp = [](Label& l) {
        l.setText("中央电视台 第12集");
        l.setFont(Font::system(15));
        l.setTextColor(Color::black());
        l.setLineBreakMode(LineBreakMode::TruncateTail);
    };
    // The returned root holds the label, so the caller can render the scene while keeping its own
    // pointer to the label for the change.
    auto scene = [](std::shared_ptr<Label> label) {
        auto root = std::make_shared<View>(Rect(0, 0, 200, 60));
        root->setBackgroundColor(Color::whiteColor());
        root->addSubview(label);
        return root;
    };
    for (const Change& c : changes) {
        auto label = std::make_shared<Label>(Rect(10, 5, c.width, 50));
        setUp(*label);
        auto root = scene(label);
        Image before = render(*root, 2);
        // If a layout is kept between pictures, it is in use by now, so the change has to replace
        // it rather than find nothing there.
        render(*root, 2); // drawn again unchanged
        c.apply(*label);
        Image after = render(*root, 2);
        // Without this check, a setter that did nothing would pass the comparison below, since
        // both labels would ignore it alike.
        EXPECT_FALSE(samePicture(before, after)) << c.what << " did not show";
        auto other = std::make_shared<Label>(Rect(10, 5, c.width, 50));
        setUp(*other);
        // The second label gets the change before its first picture, so nothing from an earlier
        // layout can be in it.
        c.apply(*other);
        EXPECT_TRUE(samePicture(after, render(*scene(other), 2))) << c.what;
    }
}

TEST_F(RenderTest, AnImageDrawnAgainAndAgainAtOneSizeKeepsItsFilteredPixels)
{
    // From the third picture on, an image drawn at a size other than its
    // own is copied from pixels scaled once: every picture must still look
    // as the first one (filtered directly), and a new image show at once.
    auto pattern = [](int w, int h, uint32_t seed) {
        // Neighbouring pixels differ strongly, so a change in filtering or position shows. At x 1,
        // y 0 with seed 1, red is 37 + 11 = 48, green 7 and blue 1; alpha is 0xff throughout.
        std::vector<uint32_t> px((size_t)w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                px[(size_t)y * w + x] = 0xff000000u | ((x * 37 + seed * 11) & 0xff) << 16 |
                                        ((y * 53 + seed * 7) & 0xff) << 8 | ((x * y + seed) & 0xff);
        return px;
    };
    struct Case {
        const char* what;
        Rect frame;
        double alpha;
        ContentMode mode;
    } cases[] = {
        {"shrunk", Rect(3, 4, 40, 25), 1, ContentMode::ScaleToFill},
        {"grown", Rect(0, 0, 150, 90), 1, ContentMode::ScaleToFill},
        {"fitted", Rect(2, 2, 60, 60), 1, ContentMode::ScaleAspectFit},
        {"filled and clipped", Rect(2, 2, 60, 60), 1, ContentMode::ScaleAspectFill},
        {"half seen", Rect(3, 4, 40, 25), 0.5, ContentMode::ScaleToFill},
        {"between pixels", Rect(3.25, 4.25, 40, 25), 1, ContentMode::ScaleToFill},
    };
    // Runs on across the cases, two images each, so no two images in the test share a seed.
    uint32_t seed = 0;
    for (const Case& c : cases) {
        auto scene = [&](const Image& image) {
            auto root = std::make_shared<View>(Rect(0, 0, 160, 100));
            root->setBackgroundColor(Color::whiteColor());
            auto iv = std::make_shared<ImageView>(c.frame);
            iv->setImage(image);
            iv->setContentMode(c.mode);
            iv->setClipsToBounds(true);
            iv->setAlpha(c.alpha);
            root->addSubview(iv);
            // Both are returned: the root to render, and the image view so that its image can be
            // swapped later.
            return std::make_pair(root, iv);
        };
        Image first = Image::fromPixels(97, 61, pattern(97, 61, ++seed));
        Image second = Image::fromPixels(97, 61, pattern(97, 61, ++seed));
        auto [root, iv] = scene(first);
        Image direct = render(*root, 2);
        // The second picture is still filtered directly, so it must equal the first exactly.
        EXPECT_TRUE(samePicture(render(*root, 2), direct)) << c.what;
        // Scaled once: the filter's rounding may differ by a step or two
        // (the sampling spots are the same), and no more from then on.
        Image kept = render(*root, 2);
        EXPECT_LE(largestDifference(kept, direct), 2) << c.what;
        // Compared with the third picture, not the first: rounding was allowed once, and from here
        // on the pixels must not drift.
        for (int i = 4; i <= 6; i++)
            EXPECT_TRUE(samePicture(render(*root, 2), kept)) << c.what << ", picture " << i;
        iv->setImage(second);
        Image changed = render(*root, 2);
        EXPECT_FALSE(samePicture(changed, direct)) << c.what << ": the new image did not show";
        // A new image starts again with direct filtering, so its first picture must match that of
        // a new view exactly, with no allowance for rounding.
        EXPECT_TRUE(samePicture(changed, render(*scene(second).first, 2))) << c.what;
    }
}
