// What changed between two pictures of a screen, in whole pixels, and the
// parts a browser is sent: the rectangle around every changed pixel,
// grown to whole JPEG blocks within the picture.
#include <gtest/gtest.h>

#include <vector>

#include "screen/ScreenDamage.h"
#include "screen/ScreenShot.h"
#include "ui/ImageCodec.h"

namespace {

using ui::PixelRect;

// Gives a failing case a readable form, so {3, 2, 1, 1} prints as "3,2 1x1".
std::string describeRect(const PixelRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

} // namespace

TEST(ScreenDamage, TheChangedRectangleHoldsEveryChangedPixelAndNoMore)
{
    constexpr int w = 7, h = 5;
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> changed; // x, y
        // Both edges come from all the changed pixels together: (4,0), (2,1) and (5,2) span
        // columns 2 to 5 and rows 0 to 2, hence {2, 0, 4, 3}.
        PixelRect want;
    } cases[] = {
        {"nothing", {}, {}},
        {"one pixel in the middle", {{3, 2}}, {3, 2, 1, 1}},
        {"the first pixel", {{0, 0}}, {0, 0, 1, 1}},
        {"the last pixel", {{6, 4}}, {6, 4, 1, 1}},
        {"two corners span the picture", {{0, 0}, {6, 4}}, {0, 0, 7, 5}},
        {"an unchanged row between two changed ones", {{1, 1}, {5, 3}}, {1, 1, 5, 3}},
        {"a later row reaches further left", {{4, 0}, {2, 1}, {5, 2}}, {2, 0, 4, 3}},
        {"a whole column", {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}, {2, 0, 1, 5}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> a(w * h, 0xff102030u), b = a;
        // Flips a single bit of one colour byte, 0xff102030 to 0xff112030, so the smallest step in
        // a channel must already count as a change.
        for (auto [x, y] : c.changed)
            b[(size_t)y * w + x] ^= 0x00010000u;
        PixelRect got = ui::changedPixels(a.data(), b.data(), w, h);
        EXPECT_EQ(got, c.want) << c.what << ": " << describeRect(got);
        // Swapping the pictures must give the same rectangle, since a difference has no direction.
        EXPECT_EQ(ui::changedPixels(b.data(), a.data(), w, h), c.want) << c.what << " (the other way)";
    }
}

TEST(ScreenDamage, PartsGrowToWholeBlocksWithinThePictureAndUnite)
{
    struct Case {
        const char* what;
        PixelRect in;
        PixelRect want; // aligned to 16 within 640 x 1136
    } cases[] = {
        {"on the grid already", {32, 48, 16, 32}, {32, 48, 16, 32}},
        {"off the grid", {40, 400, 200, 200}, {32, 400, 208, 208}},
        {"at the right and bottom edges", {630, 1130, 10, 6}, {624, 1120, 16, 16}},
        {"the whole picture", {0, 0, 640, 1136}, {0, 0, 640, 1136}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        // Edges move outward, not the size alone: x 40 to 240 becomes 32 to 240, so 208 wide, and
        // y 400 to 600 becomes 400 to 608, so 208 high.
        PixelRect got = c.in.aligned(16, 640, 1136);
        EXPECT_EQ(got, c.want) << c.what << ": " << describeRect(got);
    }
    PixelRect a{10, 10, 5, 5}, b{100, 2, 1, 1};
    // Columns 10 to 101 and rows 2 to 15 cover both, giving 91 x 13.
    EXPECT_EQ(a.united(b), (PixelRect{10, 2, 91, 13}));
    // An empty rectangle adds nothing; were its origin 0,0 counted as a point, the union would
    // stretch to the picture's corner.
    EXPECT_EQ(a.united(PixelRect{}), a);
    EXPECT_EQ(PixelRect{}.united(b), b);
}

TEST(ScreenDamage, AShotEncodesItsPartsWhereTheyLieAndKnowsOnlyItsOwnPast)
{
    constexpr int w = 64, h = 48;
    ui::ScreenFramePool pool;
    ui::ScreenFramePool::Buffer px = pool.take((size_t)w * h);
    // Black, with a white square at 16,16 (16 x 16).
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            (*px)[(size_t)y * w + x] = (x >= 16 && x < 32 && y >= 16 && y < 32) ? 0xffffffffu : 0xff000000u;
    // Each pair is the number of an earlier picture and the rectangle changed since it.
    ui::ScreenShot shot(px, w, h, 90, {{7, PixelRect{16, 16, 16, 16}}, {5, PixelRect{0, 0, 64, 32}}});
    PixelRect part;
    EXPECT_TRUE(shot.changedSince(7, &part));
    EXPECT_EQ(part, (PixelRect{16, 16, 16, 16}));
    EXPECT_TRUE(shot.changedSince(5, &part));
    // 6 lies between the known 5 and 7, so the lookup must match exactly and not settle for a
    // neighbour.
    EXPECT_FALSE(shot.changedSince(6, &part)) << "a picture it does not know";

    std::shared_ptr<const std::string> square = shot.jpegOf({16, 16, 16, 16});
    ASSERT_TRUE(square && !square->empty());
    // Compares the pointers, so equal bytes from a second encoding would not pass.
    EXPECT_EQ(shot.jpegOf({16, 16, 16, 16}), square) << "made once, then kept";
    ui::codec::Bitmap bm;
    std::string error;
    ASSERT_TRUE(ui::codec::decode(*square, &bm, &error)) << error;
    EXPECT_EQ(bm.width, 16);
    EXPECT_EQ(bm.height, 16);
    // The middle pixel of the 16 x 16 part, index 136. JPEG is lossy, so nearly white is enough,
    // while a cut from the black corner would fail.
    EXPECT_GT(bm.pixels[8 * 16 + 8] & 0xff, 0xf0u) << "the part is the square, not the picture's corner";
    // This part begins inside but would end at 76,56 in a 64 x 48 picture; it is refused, not
    // trimmed.
    EXPECT_EQ(shot.jpegOf({60, 40, 16, 16}), nullptr) << "a part outside the picture";
    EXPECT_EQ(shot.jpegOf({0, 0, w, h}), shot.jpeg()) << "the whole picture as a part is the picture";
}

TEST(ScreenDamage, APoolLetsIdleSparesGoAndForgetsWhatTheyHeld)
{
    ui::ScreenFramePool pool;
    ui::ScreenFramePool::Buffer inUse = pool.take(64);
    {
        // Both are held at once, so the second cannot reuse the first and the count reaches three
        // with the one in use.
        ui::ScreenFramePool::Buffer a = pool.take(64), b = pool.take(64);
        pool.mark(a, 7);
    } // both back as spares
    ASSERT_EQ(pool.allocations(), 3u);
    EXPECT_EQ(pool.dropIdle(3600), 0u) << "spares given back just now stay";
    uint64_t holds = 0;
    {
        ui::ScreenFramePool::Buffer again = pool.take(64, &holds);
        EXPECT_EQ(pool.allocations(), 3u) << "a spare is reused";
    }
    // The reused buffer went back at the end of its block, so both spares are idle again, and an
    // age of 0 spares neither.
    EXPECT_EQ(pool.dropIdle(0), 2u) << "every spare goes, the buffer in use does not";
    EXPECT_EQ(inUse->size(), 64u);
    ui::ScreenFramePool::Buffer fresh = pool.take(64, &holds);
    EXPECT_EQ(pool.allocations(), 4u);
    // The variable was already passed to the earlier take, which may have handed out the buffer
    // marked 7, so take must write the zero itself.
    EXPECT_EQ(holds, 0u) << "a new buffer holds no earlier picture";
}
