#pragma once
// Images drawn again and again at one size other than their own (posters,
// logos, a paused video) keep that size's pixels (inside the library only):
// the next picture copies them instead of filtering every pixel again.
#include <cairo.h>

#include <cstddef>

#include "ui/Image.h"

namespace ui::scaled_images {

// Scaled pixels kept, in bytes at most (the least recently drawn go first).
constexpr size_t kMaxKeptBytes = 8u << 20;
// An image is scaled once only when drawn this many times at one size: a
// playing video's pictures, each drawn once or twice, are not kept.
constexpr int kDrawsBeforeKept = 3;

// The image's pixels scaled to width x height (bilinear, edges padded, as a
// direct draw filters them: the same pixels to within a step or two of 255,
// the filter's own rounding), when it has been drawn that often at that
// size; null otherwise. The surface stays valid until the next call.
cairo_surface_t* find(const Image& image, int width, int height);

} // namespace ui::scaled_images
