#include "ImageCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace ui::codec {

uint32_t premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    auto mul = [a](uint8_t c) -> uint32_t { return (c * a + 127) / 255; };
    return (uint32_t)a << 24 | mul(r) << 16 | mul(g) << 8 | mul(b);
}

void unpremultiply(uint32_t px, uint8_t* rgba)
{
    uint32_t a = px >> 24;
    uint32_t c[3] = {(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff};
    for (int i = 0; i < 3; i++)
        rgba[i] = a == 0 ? 0 : (uint8_t)std::min<uint32_t>(255, (c[i] * 255 + a / 2) / a);
    rgba[3] = (uint8_t)a;
}

namespace {

bool sizeAllowed(int64_t w, int64_t h, std::string* error)
{
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        if (error)
            *error = "image size " + std::to_string(w) + "x" + std::to_string(h) + " not accepted";
        return false;
    }
    return true;
}

void fromRgba(const uint8_t* rgba, int w, int h, Bitmap* out)
{
    out->width = w;
    out->height = h;
    out->pixels.resize((size_t)w * h);
    for (size_t i = 0; i < out->pixels.size(); i++, rgba += 4)
        out->pixels[i] = premultiply(rgba[0], rgba[1], rgba[2], rgba[3]);
}

bool decodePng(const std::string& bytes, Bitmap* out, std::string* error)
{
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
        if (error)
            *error = std::string("PNG: ") + img.message;
        return false;
    }
    if (!sizeAllowed(img.width, img.height, error)) {
        png_image_free(&img);
        return false;
    }
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
        if (error)
            *error = std::string("PNG: ") + img.message;
        png_image_free(&img);
        return false;
    }
    fromRgba(rgba.data(), (int)img.width, (int)img.height, out);
    return true;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

bool decodeJpeg(const std::string& bytes, Bitmap* out, std::string* error)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    err.message[0] = 0;
    std::vector<uint8_t> rgba;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (error)
            *error = std::string("JPEG: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    if (!sizeAllowed(cinfo.image_width, cinfo.image_height, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    int w = (int)cinfo.output_width, h = (int)cinfo.output_height, n = cinfo.output_components;
    rgba.resize((size_t)w * h * 4);
    std::vector<uint8_t> row((size_t)w * n);
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* dst = rgba.data() + (size_t)cinfo.output_scanline * w * 4;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < w; x++) {
            const uint8_t* s = row.data() + (size_t)x * n;
            if (cmyk) {
                // Adobe writes CMYK inverted: each channel times the key.
                dst[0] = (uint8_t)(s[0] * s[3] / 255);
                dst[1] = (uint8_t)(s[1] * s[3] / 255);
                dst[2] = (uint8_t)(s[2] * s[3] / 255);
            } else {
                dst[0] = s[0];
                dst[1] = s[1];
                dst[2] = s[2];
            }
            dst[3] = 255;
            dst += 4;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fromRgba(rgba.data(), w, h, out);
    return true;
}

struct GifSource {
    const std::string* bytes;
    size_t pos = 0;
};

int gifRead(GifFileType* gif, GifByteType* buf, int len)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    size_t n = std::min<size_t>((size_t)len, src->bytes->size() - src->pos);
    memcpy(buf, src->bytes->data() + src->pos, n);
    src->pos += n;
    return (int)n;
}

bool decodeGif(const std::string& bytes, Bitmap* out, std::string* error)
{
    GifSource src{&bytes};
    int code = 0;
    GifFileType* gif = DGifOpen(&src, gifRead, &code);
    if (!gif) {
        if (error)
            *error = std::string("GIF: ") + GifErrorString(code);
        return false;
    }
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "GIF: " + why;
        DGifCloseFile(gif, &code);
        return false;
    };
    if (!sizeAllowed(gif->SWidth, gif->SHeight, error)) {
        DGifCloseFile(gif, &code);
        return false;
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1)
        return fail(GifErrorString(gif->Error));
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (!map)
        return fail("no colour map");
    GraphicsControlBlock gcb;
    int transparent = NO_TRANSPARENT_COLOR;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK)
        transparent = gcb.TransparentColor;
    int w = gif->SWidth, h = gif->SHeight;
    out->width = w;
    out->height = h;
    out->pixels.assign((size_t)w * h, 0);
    const GifImageDesc& d = frame.ImageDesc;
    for (int y = 0; y < d.Height; y++) {
        int ty = d.Top + y;
        if (ty < 0 || ty >= h)
            continue;
        for (int x = 0; x < d.Width; x++) {
            int tx = d.Left + x;
            if (tx < 0 || tx >= w)
                continue;
            int idx = frame.RasterBits[(size_t)y * d.Width + x];
            if (idx == transparent || idx >= map->ColorCount)
                continue;
            const GifColorType& c = map->Colors[idx];
            out->pixels[(size_t)ty * w + tx] = premultiply(c.Red, c.Green, c.Blue, 255);
        }
    }
    DGifCloseFile(gif, &code);
    return true;
}

bool decodeWebp(const std::string& bytes, Bitmap* out, std::string* error)
{
    int w = 0, h = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!WebPGetInfo(data, bytes.size(), &w, &h)) {
        if (error)
            *error = "WebP: not a WebP picture";
        return false;
    }
    if (!sizeAllowed(w, h, error))
        return false;
    uint8_t* rgba = WebPDecodeRGBA(data, bytes.size(), &w, &h);
    if (!rgba) {
        if (error)
            *error = "WebP: decoding failed";
        return false;
    }
    fromRgba(rgba, w, h, out);
    WebPFree(rgba);
    return true;
}

bool startsWith(const std::string& s, const char* prefix, size_t n)
{
    return s.size() >= n && memcmp(s.data(), prefix, n) == 0;
}

std::vector<uint8_t> toRgba(int w, int h, const uint32_t* px, bool dropAlpha)
{
    std::vector<uint8_t> out((size_t)w * h * (dropAlpha ? 3 : 4));
    uint8_t* d = out.data();
    for (size_t i = 0; i < (size_t)w * h; i++) {
        uint8_t c[4];
        if (dropAlpha) {
            // Over black: the premultiplied components are the answer.
            d[0] = (px[i] >> 16) & 0xff;
            d[1] = (px[i] >> 8) & 0xff;
            d[2] = px[i] & 0xff;
            d += 3;
        } else {
            unpremultiply(px[i], c);
            memcpy(d, c, 4);
            d += 4;
        }
    }
    return out;
}

} // namespace

bool decode(const std::string& bytes, Bitmap* out, std::string* error)
{
    if (startsWith(bytes, "\x89PNG", 4))
        return decodePng(bytes, out, error);
    if (startsWith(bytes, "\xFF\xD8\xFF", 3))
        return decodeJpeg(bytes, out, error);
    if (startsWith(bytes, "GIF8", 4))
        return decodeGif(bytes, out, error);
    if (startsWith(bytes, "RIFF", 4) && bytes.size() >= 12 && bytes.compare(8, 4, "WEBP") == 0)
        return decodeWebp(bytes, out, error);
    if (error)
        *error = bytes.empty() ? "no data" : "not a PNG, JPEG, GIF or WebP picture";
    return false;
}

std::string encodePng(int width, int height, const uint32_t* pixels)
{
    if (width <= 0 || height <= 0)
        return {};
    std::vector<uint8_t> rgba = toRgba(width, height, pixels, false);
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)width;
    img.height = (png_uint_32)height;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

std::string encodeJpeg(int width, int height, const uint32_t* pixels, int quality)
{
    if (width <= 0 || height <= 0)
        return {};
    std::vector<uint8_t> rgb = toRgba(width, height, pixels, true);
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buf);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buf, &size);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::max(1, std::min(100, quality)), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = rgb.data() + (size_t)cinfo.next_scanline * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buf), size);
    jpeg_destroy_compress(&cinfo);
    free(buf);
    return out;
}

} // namespace ui::codec
