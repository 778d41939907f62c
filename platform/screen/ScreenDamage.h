#pragma once
// Where two pictures of one screen differ, in whole pixels: the part a
// browser that holds the older one needs to show the newer.
#include <cstdint>

namespace ui {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int64_t area() const { return isEmpty() ? 0 : (int64_t)width * height; }
    // The smallest rectangle holding both (an empty one adds nothing).
    PixelRect united(const PixelRect& o) const;
    // Grown outwards to multiples of `step` and kept within w x h: a JPEG of
    // the part then has the same blocks as one of the whole picture.
    PixelRect aligned(int step, int w, int h) const;
    bool operator==(const PixelRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// The smallest rectangle holding every pixel where a and b (both w x h,
// rows without padding) differ; empty when they are equal.
PixelRect changedPixels(const uint32_t* a, const uint32_t* b, int w, int h);
// The same, looking only within `within` (the rest is known to be equal).
PixelRect changedPixelsIn(const uint32_t* a, const uint32_t* b, int w, int h, const PixelRect& within);

} // namespace ui
