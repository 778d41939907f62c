// Images: the codecs round trip, @2x/@3x files by screen scale, names with
// full-width characters, and scaling, cropping, caps and rounded corners.
#include <cstdio>

#include "UiTest.h"
#include "ui/ImageView.h"

using namespace ui;

namespace {

bool near(const Color& a, const Color& b, double tol = 0.02)
{
    return std::fabs(a.r - b.r) <= tol && std::fabs(a.g - b.g) <= tol && std::fabs(a.b - b.b) <= tol &&
           std::fabs(a.a - b.a) <= tol;
}

// A picture with a transparent left half and an opaque right half.
Image halves()
{
    std::vector<uint32_t> px(8 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++)
            px[(size_t)y * 8 + x] = x < 4 ? 0x00000000u : 0xFF2080C0u;
    return Image::fromPixels(8, 4, px);
}

} // namespace

class ImageTest : public UiTest {};

TEST_F(ImageTest, CodecsRoundTripAndRefuseWhatIsNotAPicture)
{
    Image src = halves();
    Image png = Image::fromData(src.pngData());
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), Size(8, 4));
    EXPECT_TRUE(near(png.pixel(1, 1), Color::clear()));
    EXPECT_TRUE(near(png.pixel(6, 1), Color::rgb255(0x20, 0x80, 0xC0)));

    std::string jpeg = Image::withColor(Color::rgb255(200, 30, 60), Size(16, 16)).jpegData(0.9);
    ASSERT_EQ(jpeg.compare(0, 3, "\xFF\xD8\xFF"), 0);
    Image j = Image::fromData(jpeg);
    ASSERT_FALSE(j.isNull());
    EXPECT_TRUE(near(j.pixel(8, 8), Color::rgb255(200, 30, 60), 0.05));
    EXPECT_LT(Image::withColor(Color::red(), Size(64, 64)).jpegData(0).size(),
              Image::withColor(Color::red(), Size(64, 64)).jpegData(1).size());

    // A GIF of 2 x 1: a red and a transparent pixel (hand-made file).
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                                 0x21, 0xF9, 4, 1, 0, 0, 1, 0, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0A, 0,
                                 0x3B};
    Image g = Image::fromData(std::string((const char*)gif, sizeof gif));
    ASSERT_FALSE(g.isNull());
    EXPECT_TRUE(near(g.pixel(0, 0), Color::red()));
    EXPECT_EQ(g.pixel(1, 0).a, 0);

    std::string error;
    struct Bad {
        const char* what;
        std::string bytes;
    } bad[] = {{"empty", ""},
               {"html", "<html>404</html>"},
               {"cut png", src.pngData().substr(0, 40)},
               {"cut jpeg", jpeg.substr(0, 30)},
               {"riff not webp", std::string("RIFF\0\0\0\0WAVE", 12)}};
    for (const Bad& b : bad) {
        error.clear();
        EXPECT_TRUE(Image::fromData(b.bytes, 1, &error).isNull()) << b.what;
        EXPECT_FALSE(error.empty()) << b.what;
    }
}

TEST_F(ImageTest, WebpFromTheEncoderDecodes)
{
    // cwebp is not guaranteed; ffmpeg is (the test machines make media with it).
    Image src = Image::withColor(Color::rgb255(10, 200, 40), Size(16, 16));
    std::string in = m_root.path() + "/in.png", out = m_root.path() + "/out.webp";
    ASSERT_TRUE(src.writePng(in));
    std::string cmd = "ffmpeg -loglevel error -y -i " + in + " -c:v libwebp -lossless 1 " + out + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "ffmpeg without libwebp";
    Image w = Image::fromFile(out);
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(near(w.pixel(3, 3), Color::rgb255(10, 200, 40), 0.03));
}

TEST_F(ImageTest, BundleNamesPickTheFileForTheScreenScale)
{
    bundleImage("icon.png", 46, 46);
    bundleImage("icon@2x.png", 92, 92);
    bundleImage("xdh－fenlei－1@2x.png", 124, 124);
    bundleImage("only@3x.png", 30, 30);
    struct Case {
        std::string name;
        double scale;
        Size size;
        double imageScale;
    } cases[] = {
        {"icon.png", 2, Size(46, 46), 2}, {"icon", 2, Size(46, 46), 2},     {"icon.png", 1, Size(46, 46), 1},
        {"icon.png", 3, Size(46, 46), 2}, {"xdh－fenlei－1@2x.png", 1, Size(62, 62), 2},
        {"only", 1, Size(10, 10), 3},
    };
    for (const Case& c : cases) {
        Image img = Image::named(c.name, c.scale);
        ASSERT_FALSE(img.isNull()) << c.name << " at " << c.scale;
        EXPECT_EQ(img.size(), c.size) << c.name << " at " << c.scale;
        EXPECT_EQ(img.scale(), c.imageScale) << c.name << " at " << c.scale;
    }
    EXPECT_TRUE(Image::named("missing.png").isNull());
    EXPECT_EQ(Image::named("icon").size(), Size(46, 46)) << "the main screen's scale (2)";
    ImageView v;
    v.setImageNamed("icon");
    v.sizeToFit();
    EXPECT_EQ(v.bounds().size, Size(46, 46));
}

TEST_F(ImageTest, ScaleCropCapsAndRoundedCorners)
{
    Image src = halves();
    Image big = src.scaledTo(Size(16, 8));
    EXPECT_EQ(big.size(), Size(16, 8));
    EXPECT_TRUE(near(big.pixel(14, 4), Color::rgb255(0x20, 0x80, 0xC0)));
    EXPECT_EQ(big.pixel(1, 4).a, 0);

    struct Crop {
        Rect r;
        Size expect; // empty: null
    } crops[] = {{Rect(4, 0, 4, 4), Size(4, 4)}, {Rect(6, 2, 10, 10), Size(2, 2)}, {Rect(20, 20, 4, 4), Size()}};
    for (const Crop& c : crops) {
        Image out = src.cropped(c.r);
        EXPECT_EQ(out.size(), c.expect);
    }
    EXPECT_EQ(src.cropped(Rect(4, 0, 4, 4)).pixel(0, 0).a, 1);

    Image round = Image::withColor(Color::blue(), Size(20, 20)).roundedClip(10);
    EXPECT_EQ(round.pixel(0, 0).a, 0) << "the corner is cut";
    EXPECT_TRUE(near(round.pixel(10, 10), Color::blue()));

    Image fitted = Image::withColor(Color::red(), Size(20, 10)).fitted(Size(20, 20), ContentMode::ScaleAspectFit, Color::black());
    EXPECT_TRUE(near(fitted.pixel(10, 1), Color::black()));
    EXPECT_TRUE(near(fitted.pixel(10, 10), Color::red()));

    Image caps = Image::withColor(Color::green(), Size(9, 9)).stretchable(4, 4);
    EXPECT_TRUE(caps.isStretchable());
    EXPECT_EQ(caps.capInsets(), EdgeInsets(4, 4, 4, 4));
    EXPECT_TRUE(Image::withColor(Color::red(), Size(0, 5)).isNull());
}

TEST_F(ImageTest, TheDrawnBundleHasTheNamedImagesAtTheirSizes)
{
    fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    struct Case {
        std::string name;
        double scale;
        Size points;
        int pixelWidth;
    } cases[] = {
        {"bottom_tab_zhibo_n.png", 1, Size(46, 46), 46},
        {"bottom_tab_zhibo_n.png", 2, Size(46, 46), 92},
        {"bottom_tab_zhibo_n.png", 3, Size(46, 46), 92},
        {"xdh－fenlei－1@2x.png", 2, Size(62, 62), 124},
        {"xdh－fenlei－2@2x.png", 1, Size(62, 62), 124},
        {"fan-hui-1-.png", 2, Size(67, 32), 134},
        {"d-640x360.png", 2, Size(640, 360), 640},
        {"Default-568h.png", 2, Size(640, 1136), 640},
        {"guidepage01-h568", 2, Size(320, 568), 640},
        {"ZrRefresh.bundle/arrow.png", 2, Size(24, 52), 48},
    };
    for (const Case& c : cases) {
        Image img = Image::named(c.name, c.scale);
        ASSERT_FALSE(img.isNull()) << c.name;
        EXPECT_EQ(img.size(), c.points) << c.name << " at " << c.scale;
        EXPECT_EQ(img.pixelWidth(), c.pixelWidth) << c.name << " at " << c.scale;
    }
    fnd::Paths::setBundle("");
}
