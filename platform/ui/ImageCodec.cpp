/*
 * Turns PNG, JPEG, GIF and WebP bytes into premultiplied ARGB words, and such words back into PNG
 * or JPEG. decode picks a decoder by the first bytes. Each decoder checks the picture's size
 * before making room for its pixels, and a failure leaves no half-filled bitmap. PNG and WebP
 * leave their libraries with straight alpha and are multiplied afterwards, while JPEG and GIF
 * pixels are written as finished words. Libjpeg's errors, in decoding and encoding alike, come
 * back through one jump guard as a plain false.
 */
#include "ImageCodec.h"

#include <algorithm>
#include <cmath>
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
    // Adding 127 rounds the division to nearest: 200 at alpha 128 gives 25727 / 255 = 100. No
    // channel can exceed the alpha, since 255 maps to exactly a.
    auto mul = [a](uint8_t c) -> uint32_t { return (c * a + 127) / 255; };
    return (uint32_t)a << 24 | mul(r) << 16 | mul(g) << 8 | mul(b);
}

void unpremultiply(uint32_t px, uint8_t* rgba)
{
    uint32_t a = px >> 24;
    uint32_t c[3] = {(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff};
    // Alpha 0 has no colour to recover and would divide by zero. Rounding loses a little: 100 at
    // alpha 128 gives 25564 / 128 = 199, not the 200 it came from. The cap at 255 matters for
    // words whose channel exceeds their alpha.
    for (int i = 0; i < 3; i++)
        rgba[i] = a == 0 ? 0 : (uint8_t)std::min<uint32_t>(255, (c[i] * 255 + a / 2) / a);
    rgba[3] = (uint8_t)a;
}

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the decoders write B, G, R, A bytes, which are ARGB words only on a little-endian machine");

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

bool sizeAllowed(int64_t w, int64_t h, std::string* error)
{
    // The sides are tested first and the product is 64-bit, so it cannot overflow. Both limits are
    // inclusive: 32768x2048 is exactly kMaxPixels and passes, 32768x2049 does not.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels)
        return fail(error, "image size " + std::to_string(w) + "x" + std::to_string(h) + " not accepted");
    return true;
}

// B, G, R, A bytes (an ARGB word each) made premultiplied where they are
// not opaque.
void premultiplyInPlace(std::vector<uint32_t>& px)
{
    for (uint32_t& p : px) {
        uint32_t a = p >> 24;
        // Multiplying by 255 would give the same word back, so opaque pixels are only skipped to
        // save work.
        if (a != 255)
            p = premultiply((uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)a);
    }
}

// Room for the pixels of an accepted size.
void makeRoom(Bitmap* out, int w, int h)
{
    out->width = w;
    out->height = h;
    // Zero is a fully transparent pixel. decodeGif relies on it for whatever its frame does not
    // paint.
    out->pixels.assign((size_t)w * (size_t)h, 0);
}

bool decodePng(const std::string& bytes, Bitmap* out, std::string* error)
{
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the size can be refused before any pixel memory is taken.
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        return fail(error, std::string("PNG: ") + img.message);
    if (!sizeAllowed(img.width, img.height, error)) {
        png_image_free(&img);
        return false;
    }
    // The output format has to be chosen between the two read calls. This one asks for 8-bit
    // channels with alpha not yet multiplied in, hence the pass at the end.
    img.format = PNG_FORMAT_BGRA;
    makeRoom(out, (int)img.width, (int)img.height);
    if (!png_image_finish_read(&img, nullptr, out->pixels.data(), (png_int_32)img.width * 4, nullptr)) {
        std::string why = std::string("PNG: ") + img.message;
        png_image_free(&img);
        *out = Bitmap();
        return fail(error, why);
    }
    premultiplyInPlace(out->pixels);
    return true;
}

// libjpeg reports errors by a long jump. Each call into it goes through
// jpegGuarded, whose frame holds the jump's target: nothing between it and
// the library has a destructor to skip, and the caller's objects (pixels,
// rows) live above it, untouched by the jump.
struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and jpegFail and
    // jpegProgress cast it to the whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Libjpeg requires that error_exit does not return. The text is formatted into the caller's
// JpegError before the jump, while cinfo is still at hand, and so outlives it.
[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

// Drops warnings and trace messages, which libjpeg would otherwise handle itself. Data that only
// cause warnings, such as a file cut short, still give a picture.
void jpegQuiet(j_common_ptr, int) {}

template <class Fn>
bool jpegGuarded(JpegError& e, Fn&& fn)
{
    // setjmp gives 0 when the target is set and 1 when jpegFail or jpegProgress jumps back. Every
    // call sets it anew, because a target is valid only while the frame that set it is running.
    if (setjmp(e.jump))
        return false;
    fn();
    return true;
}

// A progressive picture may repeat its scans without end; each costs a
// pass over every block. Ordinary encoders write about ten.
void jpegProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Libjpeg calls this repeatedly while it works, so the count is checked during the long pass
    // itself. Scan 64 is still accepted, scan 65 ends the decode through the guard.
    if (d->input_scan_number > kMaxJpegScans) {
        auto* e = reinterpret_cast<JpegError*>(cinfo->err);
        snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
        longjmp(e->jump, 1);
    }
}

bool decodeJpeg(const std::string& bytes, Bitmap* out, std::string* error)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    memset(&progress, 0, sizeof progress);
    // The error manager must be in place before jpeg_create_decompress, which may already report
    // an error through it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    err.message[0] = 0;
    auto failed = [&] {
        *out = Bitmap();
        return fail(error, std::string("JPEG: ") + err.message);
    };
    if (!jpegGuarded(err, [&] { jpeg_create_decompress(&cinfo); }))
        return failed();
    // Declared only once creation has succeeded, so every later return releases the decompressor.
    struct Destroy {
        jpeg_decompress_struct* c;
        ~Destroy() { jpeg_destroy_decompress(c); }
    } destroy{&cinfo};
    // Attached after creation, because jpeg_create_decompress clears the struct except for a few
    // fields such as err.
    progress.progress_monitor = jpegProgress;
    cinfo.progress = &progress;
    if (!jpegGuarded(err, [&] {
            jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            jpeg_read_header(&cinfo, TRUE);
        }))
        return failed();
    // The header is known but libjpeg has not yet allocated its working buffers for the picture;
    // that happens in jpeg_start_decompress.
    if (!sizeAllowed(cinfo.image_width, cinfo.image_height, error))
        return false;
    // Libjpeg turns YCCK into CMYK but neither into RGB, so both kinds are taken as CMYK and
    // converted in the row loop.
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // Opaque pixels come out as ARGB words directly; CMYK through a row.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    if (!jpegGuarded(err, [&] { jpeg_start_decompress(&cinfo); }))
        return failed();
    int w = (int)cinfo.output_width, h = (int)cinfo.output_height;
    if (!sizeAllowed(w, h, error))
        return false;
    makeRoom(out, w, h);
    std::vector<uint8_t> cmykRow(cmyk ? (size_t)w * 4 : 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Libjpeg advances output_scanline as it delivers rows, so the row's place is taken before
        // the call.
        size_t y = cinfo.output_scanline;
        uint32_t* dst = out->pixels.data() + y * (size_t)w;
        JSAMPROW row = cmyk ? cmykRow.data() : reinterpret_cast<JSAMPROW>(dst);
        JDIMENSION got = 0;
        if (!jpegGuarded(err, [&] { got = jpeg_read_scanlines(&cinfo, &row, 1); }))
            return failed();
        if (got != 1)
            return failed();
        if (cmyk) {
            // Adobe writes CMYK inverted: each channel times the key.
            for (int x = 0; x < w; x++) {
                const uint8_t* s = cmykRow.data() + (size_t)x * 4;
                // With samples 255, 128, 0 and key 128 this gives 128, 64, 0, the word 0xFF804000.
                dst[x] = 0xFF000000u | (uint32_t)(s[0] * s[3] / 255) << 16 | (uint32_t)(s[1] * s[3] / 255) << 8 |
                         (uint32_t)(s[2] * s[3] / 255);
            }
        }
    }
    if (!jpegGuarded(err, [&] { jpeg_finish_decompress(&cinfo); }))
        return failed();
    return true;
}

struct GifSource {
    const std::string* bytes;
    size_t pos = 0;
};

int gifRead(GifFileType* gif, GifByteType* buf, int len)
{
    auto* src = static_cast<GifSource*>(gif->UserData);
    // pos never passes the end, so the subtraction cannot wrap. At the end of the data the count
    // comes out short or 0, which giflib takes as a read error.
    size_t n = std::min<size_t>((size_t)std::max(len, 0), src->bytes->size() - src->pos);
    memcpy(buf, src->bytes->data() + src->pos, n);
    src->pos += n;
    return (int)n;
}

// giflib leaves some failures without a code, which has no text.
std::string gifError(int code)
{
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "the data end or break off");
}

// Only the first frame is shown, so only it is decoded, row by row into
// the picture: the rest of the file is never read.
bool decodeGif(const std::string& bytes, Bitmap* out, std::string* error)
{
    GifSource src{&bytes};
    int code = 0;
    GifFileType* gif = DGifOpen(&src, gifRead, &code);
    if (!gif)
        return fail(error, gifError(code));
    struct Close {
        GifFileType* g;
        ~Close()
        {
            int c = 0;
            DGifCloseFile(g, &c);
        }
    } close{gif};
    auto failed = [&](const std::string& why) {
        *out = Bitmap();
        return fail(error, why);
    };
    if (!sizeAllowed(gif->SWidth, gif->SHeight, error))
        return false;
    // A value no colour index can equal, so without a graphics control block every index is
    // painted.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return failed(gifError(gif->Error));
        if (type == EXTENSION_RECORD_TYPE) {
            int ext = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &ext, &block) == GIF_ERROR)
                return failed(gifError(gif->Error));
            GraphicsControlBlock gcb;
            // block[0] is the length of the sub-block and the data follow it. When several control
            // blocks precede the picture, the last one counts.
            if (ext == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 &&
                DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor;
            // All sub-blocks must be read up to the null one, or the next record type would be
            // read from the middle of the extension.
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return failed(gifError(gif->Error));
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            return failed("GIF: no picture");
        break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return failed(gifError(gif->Error));
    const GifImageDesc d = gif->Image;
    // The frame has its own size, apart from the screen checked above. The product is 64-bit
    // because two 16-bit sides can overflow an int.
    if (d.Width <= 0 || d.Height <= 0 || (int64_t)d.Width * d.Height > kMaxPixels)
        return failed("GIF: frame size " + std::to_string(d.Width) + "x" + std::to_string(d.Height) +
                      " not accepted");
    // The frame's own colours win over the shared ones. Both maps belong to gif, which close keeps
    // open until the return.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map)
        return failed("GIF: no colour map");
    int w = gif->SWidth, h = gif->SHeight;
    makeRoom(out, w, h);
    std::vector<GifPixelType> line((size_t)d.Width);
    // An interlaced frame comes in four passes: every 8th row from 0, every
    // 8th from 4, every 4th from 2, every 2nd from 1.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++) {
        int first = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
        // For an interlaced frame of 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5,
        // 7, 9.
        for (int y = first; y < d.Height; y += step) {
            // The rows are one compressed stream, so a row that falls outside the screen must
            // still be read before it is skipped.
            if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
                return failed(gifError(gif->Error));
            int ty = d.Top + y;
            if (ty < 0 || ty >= h)
                continue;
            uint32_t* row = out->pixels.data() + (size_t)ty * (size_t)w;
            for (int x = 0; x < d.Width; x++) {
                int tx = d.Left + x, idx = line[(size_t)x];
                // Skipped pixels stay transparent. Painted ones are opaque, so no premultiplying
                // is needed.
                if (tx < 0 || tx >= w || idx == transparent || idx >= map->ColorCount)
                    continue;
                const GifColorType& c = map->Colors[idx];
                row[tx] = 0xFF000000u | (uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue;
            }
        }
    }
    return true;
}

bool decodeWebp(const std::string& bytes, Bitmap* out, std::string* error)
{
    int w = 0, h = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!WebPGetInfo(data, bytes.size(), &w, &h))
        return fail(error, "WebP: not a WebP picture");
    if (!sizeAllowed(w, h, error))
        return false;
    // WebPGetInfo has read just the header; the pixels are then decoded straight into this buffer,
    // whose size in bytes goes along as the limit.
    makeRoom(out, w, h);
    if (!WebPDecodeBGRAInto(data, bytes.size(), reinterpret_cast<uint8_t*>(out->pixels.data()),
                            out->pixels.size() * 4, w * 4)) {
        *out = Bitmap();
        return fail(error, "WebP: decoding failed");
    }
    premultiplyInPlace(out->pixels);
    return true;
}

bool startsWith(const std::string& s, const char* prefix, size_t n)
{
    return s.size() >= n && memcmp(s.data(), prefix, n) == 0;
}

// R, G, B, A bytes, not premultiplied.
std::vector<uint8_t> toRgba(int w, int h, const uint32_t* px)
{
    std::vector<uint8_t> out((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; i++)
        unpremultiply(px[i], out.data() + i * 4);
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
    // RIFF is a container for other formats too, so the type at byte 8 decides. The length test
    // comes first because compare throws when its start lies past the end.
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
    // PNG stores alpha unmultiplied. The rows must lie without gaps, as there is no stride here.
    std::vector<uint8_t> rgba = toRgba(width, height, pixels);
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)width;
    img.height = (png_uint_32)height;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer this call only works out the size needed; the second call writes and sets
    // size to the bytes really used.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

int jpegQuality(double quality)
{
    // Clamped before scaling: 0.8 gives 80, 1.7 gives 100. A result of 0 is raised to 1 by
    // encodeJpeg.
    return (int)std::lround(std::clamp(quality, 0.0, 1.0) * 100);
}

std::string encodeJpeg(int width, int height, const uint32_t* pixels, int quality, int stride)
{
    if (width <= 0 || height <= 0 || (stride != 0 && stride < width))
        return {};
    size_t rowWords = stride > 0 ? (size_t)stride : (size_t)width;
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    if (!jpegGuarded(err, [&] { jpeg_create_compress(&cinfo); }))
        return {};
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // Holds the address of buf, not its value, because libjpeg sets the buffer later, after this
    // object is built.
    struct Destroy {
        jpeg_compress_struct* c;
        unsigned char** buf;
        ~Destroy()
        {
            jpeg_destroy_compress(c);
            free(*buf);
        }
    } destroy{&cinfo, &buf};
    bool ok = jpegGuarded(err, [&] {
        jpeg_mem_dest(&cinfo, &buf, &size);
        cinfo.image_width = (JDIMENSION)width;
        cinfo.image_height = (JDIMENSION)height;
        // Premultiplied words over black are the colours as they are.
        cinfo.input_components = 4;
        // The fourth byte is ignored: half-transparent white, 0x80808080, is written as grey 128.
        // This must be set before jpeg_set_defaults, which reads it, and the quality after, since
        // the defaults would overwrite it.
        cinfo.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, std::max(1, std::min(100, quality)), TRUE);
        jpeg_start_compress(&cinfo, TRUE);
    });
    while (ok && cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(pixels + (size_t)cinfo.next_scanline * rowWords);
        ok = jpegGuarded(err, [&] { jpeg_write_scanlines(&cinfo, &row, 1); });
    }
    // Finishing flushes the last bytes and sets the final buf and size, so neither is used before
    // it.
    if (!ok || !jpegGuarded(err, [&] { jpeg_finish_compress(&cinfo); }))
        return {};
    // The string is copied out before destroy frees buf.
    return std::string(reinterpret_cast<char*>(buf), size);
}

} // namespace ui::codec
