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

bool decode(const std::string& bytes, Bitmap* out, std::string* error);
std::string encodePng(int width, int height, const uint32_t* pixels);
// quality 0..100
std::string encodeJpeg(int width, int height, const uint32_t* pixels, int quality);

uint32_t premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// r, g, b, a out of a premultiplied word.
void unpremultiply(uint32_t px, uint8_t* rgba);

} // namespace ui::codec
