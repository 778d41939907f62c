/*
 * Finds the rectangle in which two pictures differ and does the rectangle arithmetic around it.
 * changedPixels is changedPixelsIn over the whole picture; the latter clips the area, trims equal
 * rows from above and below, then narrows the columns. Rectangles are half-open: x + width is the
 * first column outside.
 */
#include "ScreenDamage.h"

#include <algorithm>
#include <cstring>

namespace ui {

PixelRect PixelRect::united(const PixelRect& o) const
{
    if (o.isEmpty())
        return *this;
    if (isEmpty())
        return o;
    int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    int x1 = std::max(x + width, o.x + o.width), y1 = std::max(y + height, o.y + o.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect PixelRect::aligned(int step, int w, int h) const
{
    if (isEmpty() || step <= 0)
        return {};
    // Left and top round down, right and bottom round up. With step 16, x 20 and width 10 the
    // edges 20 and 30 become 16 and 32. At the picture's border the cut to w or h wins, so the
    // size need not be a multiple of step there.
    int x0 = std::max(0, x / step * step), y0 = std::max(0, y / step * step);
    int x1 = std::min(w, (x + width + step - 1) / step * step);
    int y1 = std::min(h, (y + height + step - 1) / step * step);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect changedPixels(const uint32_t* a, const uint32_t* b, int w, int h)
{
    return changedPixelsIn(a, b, w, h, PixelRect{0, 0, w, h});
}

PixelRect changedPixelsIn(const uint32_t* a, const uint32_t* b, int w, int h, const PixelRect& within)
{
    int x0 = std::max(0, within.x), y0 = std::max(0, within.y);
    int x1 = std::min(w, within.x + within.width), y1 = std::min(h, within.y + within.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    size_t rowBytes = (size_t)(x1 - x0) * 4;
    auto rowOf = [&](const uint32_t* p, int y) { return p + (size_t)y * w + x0; };
    int top = y0;
    while (top < y1 && memcmp(rowOf(a, top), rowOf(b, top), rowBytes) == 0)
        top++;
    if (top == y1)
        return {};
    int bottom = y1 - 1;
    // Stops at top at the latest, a row already known to differ.
    while (bottom > top && memcmp(rowOf(a, bottom), rowOf(b, bottom), rowBytes) == 0)
        bottom--;
    // Columns: each changed row narrows what is left to look at.
    int left = x1, right = x0 - 1;
    for (int y = top; y <= bottom; y++) {
        const uint32_t* ra = a + (size_t)y * w;
        const uint32_t* rb = b + (size_t)y * w;
        int l = x0;
        // Looks only left of the best column so far, as anything further right cannot widen the
        // result. The scan from the right does the same with right.
        while (l < left && ra[l] == rb[l])
            l++;
        left = std::min(left, l);
        int r = x1 - 1;
        while (r > right && ra[r] == rb[r])
            r--;
        right = std::max(right, r);
    }
    if (right < left)
        return {}; // equal rows after all (cannot happen: top differs)
    return {left, top, right - left + 1, bottom - top + 1};
}

} // namespace ui
