// Text measured by the pinned fonts: Chinese in Noto Sans CJK with no
// missing glyph, Latin in the Latin sans, wrapping by words or characters,
// height limits, truncation and the sizes screens compare against.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <map>
#include <sstream>

#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/TextMetrics.h"

using namespace ui;

namespace {
const std::string kChinese = "中央电视台综合频道今晚八点黄金时段播出精彩节目";
}

TEST(TextMetrics, PinnedFontsDrawChineseAndLatinWithRealGlyphs)
{
    ASSERT_EQ(TextMetrics::fontFiles().size(), 4u) << "run scripts/setup for the fonts";
    EXPECT_EQ(TextMetrics::unknownGlyphs(kChinese, Font::system(17)), 0);
    EXPECT_EQ(TextMetrics::unknownGlyphs("播放历史：我的qiro", Font::boldSystem(14)), 0);
    EXPECT_EQ(TextMetrics::familyFor("中", Font::system(17)), "Noto Sans CJK SC");
    EXPECT_EQ(TextMetrics::familyFor("A", Font::named("Arial", 13)), "Liberation Sans");
    EXPECT_EQ(TextMetrics::familyFor("A", Font::named("Helvetica-Bold", 13)), "Liberation Sans");
}

// A font file's touched pages (megabytes of a CJK font's outlines) are
// resident once: what draws the glyphs reads the bytes that shaped them
// instead of mapping the file a second time.
TEST(TextMetrics, DrawnTextMapsEachFontFileOnce)
{
    for (const Font& font : {Font::system(17), Font::boldSystem(17)}) {
        Label label(Rect(0, 0, 320, 40));
        label.setFont(font);
        label.setText(kChinese + " Latin 0123");
        ASSERT_FALSE(render(label, 2).isNull());
    }
    std::map<std::string, int> mappings; // by file: mappings from its start
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream f(line);
        std::string range, perms, offset, dev, inode, path;
        f >> range >> perms >> offset >> dev >> inode >> path;
        if (!path.empty() && std::stoull(offset, nullptr, 16) == 0)
            mappings[path]++;
    }
    ASSERT_EQ(TextMetrics::fontFiles().size(), 4u) << "run scripts/setup for the fonts";
    for (const std::string& file : TextMetrics::fontFiles()) {
        EXPECT_GE(mappings[file], 1) << file << " is drawn from";
        EXPECT_LE(mappings[file], 1) << file << " is mapped again";
    }
}

TEST(TextMetrics, SizesForScreensFontsAndLimits)
{
    // Every CJK character advances one em.
    EXPECT_EQ(TextMetrics::size("中文", Font::system(17)).width, 34);
    double cjkLine = TextMetrics::size("中", Font::system(17)).height;
    // At 17 pt within 145 wide a line of Chinese is at most 40 high and two are more.
    Size one = TextMetrics::size("中文标题", Font::system(17), Size(145, kInfinity));
    Size two = TextMetrics::size(kChinese, Font::system(17), Size(145, kInfinity), LineBreakMode::WordWrap, 2);
    EXPECT_LE(one.height, 40);
    EXPECT_GT(two.height, 40);
    // 23 characters, 8 to a line of 145 points.
    EXPECT_EQ(TextMetrics::lineCount(kChinese, Font::system(17), 145), 3);

    struct Case {
        const char* what;
        std::string text;
        Font font;
        Size limit;
        LineBreakMode mode;
        int lines; // expected number of lines
    } cases[] = {
        {"unbounded", kChinese, Font::system(17), Size(kInfinity, kInfinity), LineBreakMode::WordWrap, 1},
        {"200 wide", kChinese, Font::system(17), Size(200, kInfinity), LineBreakMode::WordWrap, 3},
        {"280 x 100 by character", kChinese + kChinese, Font::system(17), Size(280, 100), LineBreakMode::CharWrap, 3},
        {"height cuts whole lines", kChinese, Font::system(14), Size(156, cjkLine * 14 / 17 + 1), LineBreakMode::WordWrap, 1},
        {"tail truncation to one line", kChinese, Font::system(18), Size(147, 30), LineBreakMode::TruncateTail, 1},
        {"at least one line", kChinese, Font::system(18), Size(310, 2), LineBreakMode::WordWrap, 1},
    };
    for (const Case& c : cases) {
        Size s = TextMetrics::size(c.text, c.font, c.limit, c.mode);
        double line = TextMetrics::size("中", c.font).height;
        EXPECT_NEAR(s.height, c.lines * line, 1.01) << c.what;
        EXPECT_LE(s.width, c.limit.width) << c.what;
    }
    // Latin words wrap between words; a word wider than the line breaks.
    Font arial = Font::named("Arial", 13);
    double w = TextMetrics::width("world", arial);
    EXPECT_GT(w, 20);
    EXPECT_LT(w, 40);
    EXPECT_EQ(TextMetrics::lineCount("hello world", arial, w + 2), 2);
    EXPECT_GE(TextMetrics::lineCount("helloworldhelloworld", arial, w + 2), 4);
    EXPECT_LE(TextMetrics::size("helloworldhelloworld", arial, Size(w + 2, kInfinity)).width, w + 2);
    EXPECT_GT(TextMetrics::lineHeight(Font::system(18)), TextMetrics::lineHeight(Font::system(13)));
    EXPECT_EQ(TextMetrics::size("", arial), Size());
}

// A width no text reaches stands for no limit, whatever large number says
// so: the text keeps to one line at its own width (a seek panel's time
// measured with FLT_MAX once wrapped after each character).
TEST(TextMetrics, AnyHugeWidthMeansNoWrapping)
{
    const Font font = Font::system(17);
    const std::string texts[] = {"01:05", "/12:34", kChinese};
    for (const std::string& text : texts) {
        const Size free = TextMetrics::size(text, font, Size(kInfinity, kInfinity));
        ASSERT_EQ(TextMetrics::lineCount(text, font, kInfinity), 1) << text;
        for (double w : {(double)FLT_MAX, DBL_MAX, 1e12, 3e6, 1e6}) {
            SCOPED_TRACE(text + " at width " + std::to_string(w));
            EXPECT_EQ(TextMetrics::size(text, font, Size(w, 30)), free);
            EXPECT_EQ(TextMetrics::lineCount(text, font, w, LineBreakMode::WordWrap), 1);
        }
    }
}

TEST(TextMetrics, LabelsShrinkAndSizeToTheirText)
{
    Label l(Rect(0, 0, 60, 20));
    l.setText(kChinese);
    l.setFont(Font::system(17));
    EXPECT_EQ(l.effectiveFont().size, 17);
    l.setAdjustsFontSizeToFitWidth(true);
    l.setMinimumFontSize(8);
    EXPECT_EQ(l.effectiveFont().size, 8) << "too long to fit: down to the minimum";
    l.setText("中文");
    EXPECT_NEAR(l.effectiveFont().size, 17, 1e-9);
    l.setText("你好");
    l.sizeToFit();
    EXPECT_EQ(l.bounds().size, TextMetrics::size("你好", Font::system(17)));
}
