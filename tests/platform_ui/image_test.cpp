// Images: the codecs round trip, @2x/@3x files by screen scale, names with
// full-width characters, scaling, cropping, caps and rounded corners, and
// hostile picture files.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "ForkedRow.h"
#include "HostilePictures.h"
#include "TestHeap.h"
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

namespace {

// Resident kilobytes now (the child's start, before it decodes).
long residentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// In the child: decodes the bytes `times` times and tells how it went:
// "ok WxH PIXEL" or "refused REASON", then the heap it kept (bytes still
// held after the last decode beyond what it held before the first) and the
// growth of its peak resident memory, in kilobytes.
std::string decodeInChild(const std::string& bytes, int times)
{
    long rssBefore = residentKb();
    size_t heapBefore = qirotest::HeapInUse();
    std::string result;
    for (int i = 0; i < times; i++) {
        std::string error;
        Image img = Image::fromData(bytes, 1, &error);
        if (i + 1 < times)
            continue;
        char px[16];
        snprintf(px, sizeof px, "%08x", img.isNull() ? 0u : img.pixelData()[img.pixelWidth() / 2]);
        result = img.isNull() ? "refused " + error
                              : "ok " + std::to_string(img.pixelWidth()) + "x" + std::to_string(img.pixelHeight()) +
                                    " " + px;
    }
    long heapKept = ((long)qirotest::HeapInUse() - (long)heapBefore) / 1024;
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return result + "\nheap " + std::to_string(heapKept) + "\npeak " + std::to_string(use.ru_maxrss - rssBefore);
}

long reportNumber(const std::string& report, const std::string& name)
{
    size_t at = report.find("\n" + name + " ");
    return at == std::string::npos ? -1 : atol(report.c_str() + at + name.size() + 2);
}

} // namespace

// Pictures as a hostile server sends them, each decoded in a child process
// of its own (a crash or a hang fails its row): each is shown or refused,
// within bounded memory and time. The figures go to the test's output.
TEST(HostilePictures, EachIsShownOrRefusedWithinBoundedMemoryAndTime)
{
    std::string gif300 = hostilepic::Gif(1024, 1024, 300);
    std::string scanBomb = hostilepic::RepeatLastScan(hostilepic::Jpeg(512, 512, true), 2000);
    std::string baseline = hostilepic::Jpeg(8192, 8, false);
    // Its picture is whole; a second scan follows where the file must end,
    // which libjpeg finds only in jpeg_finish_decompress.
    std::string brokenAfter = hostilepic::RepeatLastScan(baseline, 2);
    std::string huge = hostilepic::Jpeg(16, 16, false);
    for (size_t i = 0; i + 8 < huge.size(); i++)
        if ((unsigned char)huge[i] == 0xFF && (unsigned char)huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = (char)0xFF; // 65535 x 65535 declared
            huge[i + 6] = huge[i + 8] = (char)0xDC;
            break;
        }
    struct Row {
        const char* what;
        std::string bytes;
        int times;
        std::string want;  // prefix of the result line
        long peakKb;       // at most this growth of the peak resident memory
        long heapKeptKb;   // at most this much heap kept after the decodes
    } rows[] = {
        {"GIF frame 0 wide", hostilepic::GifFrameClaiming(0, 1), 1, "refused GIF: frame size 0x1", 8192, 64},
        {"GIF frame 0 high", hostilepic::GifFrameClaiming(1, 0), 1, "refused GIF: frame size 1x0", 8192, 64},
        {"GIF frame 65535 x 65535", hostilepic::GifFrameClaiming(65535, 65535), 1,
         "refused GIF: frame size 65535x65535", 8192, 64},
        {"GIF cut short", hostilepic::Gif(64, 64, 1).substr(0, 40), 1, "refused GIF:", 8192, 64},
        {"GIF of 300 frames of 1024 x 1024", gif300, 1, "ok 1024x1024 ff00ff00", 48 * 1024, 64},
        {"GIF interlaced", hostilepic::Gif(40, 24, 2, true), 1, "ok 40x24 ff00ff00", 8192, 64},
        {"progressive JPEG", hostilepic::Jpeg(64, 48, true), 1, "ok 64x48", 8192, 64},
        {"progressive JPEG repeating its last scan 2000 times", scanBomb, 1, "refused JPEG: more than 64 scans", 48 * 1024,
         64},
        // Its peak is the sanitizer's quarantine of 400 freed pictures, not
        // what the decoder keeps: the heap it kept tells that.
        {"JPEG 8192 wide breaking after its picture, 400 times", brokenAfter, 400, "refused JPEG:", 1L << 30, 256},
        {"JPEG claiming 65500 x 65500", huge, 1, "refused image size 65500x65500", 8192, 64},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.bytes.empty());
        qirotest::stForkedRow child = qirotest::RunForked([&] { return decodeInChild(r.bytes, r.times); }, 120000);
        ASSERT_TRUE(child.exited) << child.How();
        std::string line = child.report.substr(0, child.report.find('\n'));
        EXPECT_EQ(line.rfind(r.want, 0), 0u) << line;
        long peak = reportNumber(child.report, "peak"), kept = reportNumber(child.report, "heap");
        EXPECT_LE(peak, r.peakKb) << "peak resident memory grew by " << peak << " KB";
        EXPECT_LE(kept, r.heapKeptKb) << "the decodes kept " << kept << " KB";
        // Minutes before the bounds; a loaded machine stays far below this.
        EXPECT_LT(child.cpuSeconds, 30.0);
        printf("[ picture ] %-52s %-36s %6.2f s CPU, peak +%ld KB, heap kept %ld KB (%zu bytes)\n", r.what,
               line.c_str(), child.cpuSeconds, peak, kept, r.bytes.size());
    }
}
