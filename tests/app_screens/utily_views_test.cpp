// The toolbox's view side: the standard alerts, bundle images at each
// screen scale (the real PNG files of the bundle), image operations and
// text sizes.
#include <filesystem>
#include <fstream>

#include "AppUtily.h"
#include "ScreensTest.h"

namespace {

// Hears which button of which alert was pressed.
class PressRecorder : public ui::AlertViewDelegate {
public:
    // Keeps the alert's tag and the button index as a pair, so one comparison checks both which
    // alert answered and which button it was. Pairs are appended in the order of the presses, so a
    // second call for one press would show as an extra entry.
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override { presses.push_back({alert.tag, index}); }
    std::vector<std::pair<int, int>> presses;
};

// The width and height are in points; the pixel size is that times the scale. A 20 x 10 image at
// scale 2 therefore has 40 x 20 pixels, which the sub-image cases below depend on.
ui::Image solid(double w, double h, const ui::Color& c, double scale = 1)
{
    return ui::Image::withColor(c, ui::Size(w, h), scale);
}

// Allows just under 0.02 a channel, about 5 steps of 255, for rounding while drawing. Alpha is
// compared too, so a transparent pixel does not pass for an opaque black one.
bool same(const ui::Color& a, const ui::Color& b)
{
    return std::abs(a.r - b.r) < 0.02 && std::abs(a.g - b.g) < 0.02 && std::abs(a.b - b.b) < 0.02 &&
           std::abs(a.a - b.a) < 0.02;
}

} // namespace

TEST_F(ScreensTest, StandardAlertsCarryTheirTitleTagAndButtons)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the tag and the
        // delegate reach them as arguments.
        void (*show)(int, ui::AlertViewDelegate*);
        std::vector<std::string> buttons;
    } cases[] = {
        {"ok", [](int tag, ui::AlertViewDelegate* d) { AppUtily::showOKAlertView(tag, d, "消息"); }, {"确定"}},
        {"ok and cancel", [](int tag, ui::AlertViewDelegate* d) { AppUtily::showOKCancelAlertView(tag, d, "消息"); },
         {"取消", "确定"}},
        {"custom",
         [](int tag, ui::AlertViewDelegate* d) {
             // The confirming title is passed before the cancelling one, but the buttons come out
             // the other way round: cancel at index 0, confirm at index 1.
             AppUtily::showCustomOkCancelAlertView(tag, d, "消息", "立即观看", "稍后再说");
         },
         {"稍后再说", "立即观看"}},
    };
    int tag = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recorder for each alert, so the presses compared below come from this case
        // alone. It outlives the press, which is the moment the alert calls it.
        PressRecorder delegate;
        c.show(tag, &delegate);
        std::shared_ptr<ui::AlertView> alert = ui::AlertView::topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->title, "提示");
        EXPECT_EQ(alert->message, "消息");
        EXPECT_EQ(alert->tag, tag);
        // Stops the test on a wrong count, because the loop below uses the alert's own count to
        // index the expected titles.
        ASSERT_EQ(alert->numberOfButtons(), (int)c.buttons.size());
        for (int i = 0; i < alert->numberOfButtons(); i++)
            EXPECT_EQ(alert->buttonTitleAtIndex(i), c.buttons[(size_t)i]);
        // Holds for the single-button alert as well: its one button counts as the cancel button.
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        // The last button is the confirming one: index 0 for the single button, 1 for the pairs.
        // The first case thus expects the press {10, 0} and the second {11, 1}.
        int last = alert->numberOfButtons() - 1;
        EXPECT_TRUE(alert->press(last));
        EXPECT_EQ(delegate.presses, (std::vector<std::pair<int, int>>{{tag, last}}));
        // A press also takes the alert down, so the next pass finds its own alert on top and not
        // this one.
        EXPECT_FALSE(alert->isVisible());
        tag++;
    }
}

TEST_F(ScreensTest, BundleImagesTakeTheDoubleFileOnlyAtScaleTwo)
{
    struct Case {
        double screenScale;
        const char* name;
        // Width in the pixels of the file, not in points; 0 stands for a name that must give no
        // image. The 320 pixel file at scale 1 and the 640 pixel one at scale 2 both cover 320
        // points.
        int pixelWidth;
        double scale;
    } cases[] = {
        {1, "bottom_tab_bg.png", 320, 1},
        {2, "bottom_tab_bg.png", 640, 2},
        {3, "bottom_tab_bg.png", 320, 1},
        // A sub-folder: the double file of the same folder and stem.
        {1, "ZrRefresh.bundle/arrow.png", 24, 1},
        {2, "ZrRefresh.bundle/arrow.png", 48, 2},
        {3, "ZrRefresh.bundle/arrow.png", 24, 1},
        // No double file: the plain one at any scale.
        {2, "d-640x360.png", 640, 1},
        // Only a double file: nothing at a scale other than 2.
        {2, "xdh－fenlei－1.png", 124, 2},
        {1, "xdh－fenlei－1.png", 0, 0},
        {2, "no-such-image.png", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(c.screenScale));
        // The screen's scale has to be set before the load, since it decides which file is taken.
        // Scale 3 falls back to the plain file and does not pick the double one.
        configureDevice("7.0", 568, c.screenScale);
        ui::Image img = AppUtily::loadBundleImage(c.name);
        if (c.pixelWidth == 0) {
            EXPECT_TRUE(img.isNull());
            continue;
        }
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.pixelWidth(), c.pixelWidth);
        EXPECT_DOUBLE_EQ(img.scale(), c.scale);
    }
}

TEST_F(ScreensTest, HexColoursBecomeViewColours)
{
    // Each pair of hex digits is one channel: 9c is 156 and e5 is 229. The three-digit short form
    // is not expanded to 0099cc but gives black, as the next check shows.
    ui::Color blue = AppUtily::hex2RGB("#009ce5");
    EXPECT_EQ(blue, ui::Color::rgb255(0, 156, 229));
    ui::Color shortText = AppUtily::hex2RGB("#09c");
    EXPECT_EQ(shortText, ui::Color::black());
}

TEST_F(ScreensTest, ImageOperations)
{
    const ui::Color red = ui::Color::red(), black = ui::Color::black(), clear = ui::Color::clear();

    ui::Image dot = AppUtily::createImageWithColor(ui::Color::rgba(0, 1, 0, 1));
    EXPECT_EQ(dot.size(), ui::Size(1, 1));
    EXPECT_TRUE(same(dot.pixel(0, 0), ui::Color::rgba(0, 1, 0, 1)));

    // Aspect fit on black, centred, the origin cut to whole points.
    struct Fit {
        ui::Size target;
        ui::Image image;
        // The point is handed to pixel() unchanged, so the cases count on one pixel a point in the
        // result. Probes come in pairs on both sides of an edge: 14 and 15 for the top, 44 and 45
        // for the bottom of a picture 30 high that starts at 15.
        ui::Point probe;
        ui::Color want;
    } fits[] = {
        {{60, 60}, solid(100, 50, red), {30, 14}, black}, // bar above: the picture is 60 x 30 at y 15
        {{60, 60}, solid(100, 50, red), {30, 15}, red},
        {{60, 60}, solid(100, 50, red), {30, 44}, red},
        {{60, 60}, solid(100, 50, red), {30, 45}, black},
        {{61, 61}, solid(100, 50, red), {30, 15}, red}, // y = trunc(15.25)
        {{61, 61}, solid(100, 50, red), {30, 14}, black},
        {{40, 80}, solid(10, 10, red, 2), {20, 19}, black}, // 5 x 5 points
        {{40, 80}, solid(10, 10, red, 2), {20, 20}, red},
        {{30, 30}, ui::Image(), {15, 15}, black},           // nothing to draw: black
    };
    for (const Fit& f : fits) {
        ui::Image out = AppUtily::scaleToSize(f.target, f.image);
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.size(), f.target);
        EXPECT_TRUE(same(out.pixel((int)f.probe.x, (int)f.probe.y), f.want))
            << f.target.width << "x" << f.target.height << " at " << f.probe.x << "," << f.probe.y;
    }
    // A target without area gives a null image, unlike a null source, which still gives a black
    // picture of the full target size.
    EXPECT_TRUE(AppUtily::scaleToSize(ui::Size(0, 10), solid(4, 4, red)).isNull());

    // Here the proportions are not kept. An aspect fit of 10 x 10 into 30 x 20 would be 20 x 20
    // with bars at the left and right, so red in two opposite corners proves the stretch.
    ui::Image stretched = AppUtily::imageWithImageSimple(solid(10, 10, red), ui::Size(30, 20));
    EXPECT_EQ(stretched.size(), ui::Size(30, 20));
    EXPECT_TRUE(same(stretched.pixel(0, 0), red));
    EXPECT_TRUE(same(stretched.pixel(29, 19), red));
    EXPECT_TRUE(AppUtily::imageWithImageSimple(solid(10, 10, red), ui::Size(0, 0)).isNull());

    // Parts are counted in pixels, also of a double-resolution image.
    struct Part {
        ui::Image image;
        // Measured in the pixels of the source. In the double-resolution case y = 10 would already
        // lie below an image 10 points high, but it is inside the 20 pixel rows. In the clipped
        // case 15 to 25 is cut at 20 and 5 to 15 at 10, which leaves 5 x 5.
        ui::Rect rect;
        int w, h; // 0: no image
    } parts[] = {
        {solid(20, 10, red), {5, 2, 10, 6}, 10, 6},
        {solid(20, 10, red, 2), {10, 10, 20, 6}, 20, 6}, // 40 x 20 pixels
        {solid(20, 10, red), {15, 5, 10, 10}, 5, 5},     // clipped to the image
        {solid(20, 10, red), {30, 30, 5, 5}, 0, 0},      // outside
        {solid(20, 10, red), {2, 2, 0, 5}, 0, 0},        // empty
        {ui::Image(), {0, 0, 5, 5}, 0, 0},
    };
    for (const Part& p : parts) {
        ui::Image out = AppUtily::getSubImage(p.image, p.rect);
        EXPECT_EQ(out.isNull(), p.w == 0) << p.rect.x() << "," << p.rect.y();
        if (p.w) {
            EXPECT_EQ(out.pixelWidth(), p.w);
            EXPECT_EQ(out.pixelHeight(), p.h);
            // The part comes back at scale 1 even when the source has scale 2, so its size in
            // points equals its size in pixels.
            EXPECT_DOUBLE_EQ(out.scale(), 1);
        }
    }

    // Rounded corners of 10 x cor points, one pixel a point.
    ui::Image round = AppUtily::createRoundedRectImage(solid(20, 20, red, 2), ui::Size(40, 40), 1);
    ASSERT_FALSE(round.isNull());
    EXPECT_EQ(round.pixelWidth(), 40);
    EXPECT_DOUBLE_EQ(round.scale(), 1);
    EXPECT_TRUE(same(round.pixel(0, 0), clear));
    // With a radius of 10 the corner's circle is centred on (10, 10). The middle of this pixel is
    // 8.5 away in both directions, about 12 in a straight line, and so outside the curve. The
    // pixel at (0, 20) lies on the straight part of the edge and stays red.
    EXPECT_TRUE(same(round.pixel(1, 1), clear));
    EXPECT_TRUE(same(round.pixel(20, 20), red));
    EXPECT_TRUE(same(round.pixel(0, 20), red));
    ui::Image square = AppUtily::createRoundedRectImage(solid(20, 20, red), ui::Size(40, 40), 0);
    EXPECT_TRUE(same(square.pixel(0, 0), red));
    EXPECT_TRUE(AppUtily::createRoundedRectImage(solid(20, 20, red), ui::Size(0, 40), 1).isNull());
    EXPECT_TRUE(AppUtily::createRoundedRectImage(ui::Image(), ui::Size(40, 40), 1).isNull());
}

TEST_F(ScreensTest, SavedImagesArePngFilesInTheCaches)
{
    ui::Image img = ui::Image::withColor(ui::Color::blue(), ui::Size(12, 8));
    std::string path = AppUtily::saveImage(img);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(fnd::Paths::caches()) / "files");
    EXPECT_EQ(std::filesystem::path(path).extension(), ".png");
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 8u);
    // The first eight bytes are the PNG signature, so the content is checked and not just the
    // extension. The hex escape ends at the P, which is no hex digit.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    ui::Image back = ui::Image::fromFile(path, 1);
    EXPECT_EQ(back.pixelWidth(), 12);
    EXPECT_EQ(back.pixelHeight(), 8);
    // The same image again replaces its file.
    EXPECT_EQ(AppUtily::saveImage(img), path);
    // A null image gives an empty path, which is how a caller tells that nothing was saved.
    EXPECT_EQ(AppUtily::saveImage(ui::Image()), "");
}

TEST_F(ScreensTest, TextSizesInAFontWrapAtWordsWithinTheWidth)
{
    EXPECT_EQ(AppUtily::heightForString(std::nullopt, 17, 145), 0);
    EXPECT_EQ(AppUtily::calculateStringHeight(std::nullopt, ui::Font::system(17), 145), ui::Size(0, 0));
    // Five full-width characters at 17 points need about 85 points and fit into 145; the seventeen
    // of the next string need about 289 and must wrap. The limit of 40 separates one line from
    // several without fixing the font's exact line height.
    double one = AppUtily::heightForString("中央电视台", 17, 145);
    double two = AppUtily::heightForString("中央电视台综合频道新闻联播特别节目", 17, 145);
    EXPECT_GT(one, 0);
    EXPECT_LE(one, 40);
    EXPECT_GT(two, 40);
    ui::Size s = AppUtily::calculateStringHeight("word wrapping keeps words whole", ui::Font::system(17), 100);
    EXPECT_LE(s.width, 100);
    // Both functions must agree exactly for the same system font, size and width, so a caller may
    // mix them in one layout.
    EXPECT_EQ(s.height, AppUtily::heightForString("word wrapping keeps words whole", 17, 100));
    // One and a half line heights lie between one line and two, so this proves a wrap without a
    // fixed height.
    EXPECT_GT(s.height, ui::TextMetrics::lineHeight(ui::Font::system(17)) * 1.5);
    EXPECT_GT(AppUtily::calculateStringHeight("粗体", ui::Font::boldSystem(30), 300).height,
              AppUtily::heightForString("粗体", 17, 300));
}
