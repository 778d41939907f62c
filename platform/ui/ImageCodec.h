#pragma once
// Image file formats over Debian's libraries (libpng, libjpeg-turbo, giflib,
// libwebp). Pixels are premultiplied ARGB words, row by row.
#include <cstdint>
#include <string>
#include <vector>

namespace ui::codec {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Larger pictures are refused rather than allocated (the bytes may come
// from any server).
inline constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;
inline constexpr int kMaxSide = 32768;
// A progressive JPEG with more scans than this is refused: each scan is a
// pass over the whole picture, and a file may repeat one without end.
inline constexpr int kMaxJpegScans = 64;

// PNG, JPEG, GIF (its first frame; nothing after it is read) or WebP by
// their first bytes. Bounded in memory by the pixel limits and in time by
// the size of the bytes and the scan limit; safe on any thread.
bool decode(const std::string& bytes, Bitmap* out, std::string* error);
std::string encodePng(int width, int height, const uint32_t* pixels);
// quality 0..100; stride: pixels from one row's start to the next's (0:
// width), so that a part of a larger picture is encoded where it lies.
std::string encodeJpeg(int width, int height, const uint32_t* pixels, int quality, int stride = 0);
// A quality of 0..1 (as the application gives it) as encodeJpeg's 0..100.
int jpegQuality(double quality);

uint32_t premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// r, g, b, a out of a premultiplied word.
void unpremultiply(uint32_t px, uint8_t* rgba);

} // namespace ui::codec
