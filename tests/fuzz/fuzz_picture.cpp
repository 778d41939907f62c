// The picture decoder, fed a file made of the records' bytes (a tick
// starts the next file). Whatever the bytes, it answers a picture within
// the pixel bounds whose pixels are all there, or a reason; nothing else.
#include <webp/encode.h>

#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "HostilePictures.h"
#include "ImageCodec.h"

namespace {

void DecodeOne(const std::string& file)
{
    ui::codec::Bitmap bm;
    std::string error;
    if (ui::codec::decode(file, &bm, &error)) {
        QIRO_FUZZ_CHECK(bm.width > 0 && bm.height > 0);
        // Widened before multiplying, so that large dimensions cannot overflow an int and slip
        // under the limit.
        QIRO_FUZZ_CHECK((int64_t)bm.width * bm.height <= ui::codec::kMaxPixels);
        QIRO_FUZZ_CHECK(bm.pixels.size() == (size_t)bm.width * (size_t)bm.height);
        // Premultiplied: no colour above its alpha.
        for (size_t i = 0; i < bm.pixels.size(); i += 97) {
            // Alpha is the top byte: 0x80402010 passes, since 0x40, 0x20 and 0x10 are all below
            // 0x80. Only every 97th pixel is looked at, so a 24 by 16 picture has four checked.
            uint32_t p = bm.pixels[i], a = p >> 24;
            QIRO_FUZZ_CHECK(((p >> 16) & 0xff) <= a && ((p >> 8) & 0xff) <= a && (p & 0xff) <= a);
        }
    } else {
        QIRO_FUZZ_CHECK(!error.empty());
        QIRO_FUZZ_CHECK(bm.pixels.empty());
    }
}

// Files as records of at most 60000 bytes each (the record's length field
// holds 16 bits).
void AddFile(std::vector<FuzzBytes>& seeds, const std::string& file)
{
    FuzzBytes all;
    // Only the first piece carries the tick, so the rest are joined to it: 130000 bytes become
    // records of 60000, 60000 and 10000, kept together as one seed.
    for (size_t at = 0; at < file.size(); at += 60000) {
        std::string part = file.substr(at, 60000);
        FuzzBytes r = FuzzRecord(at == 0 ? FUZZ_TICK : 0, FuzzBytes(part.begin(), part.end()));
        all.insert(all.end(), r.begin(), r.end());
    }
    seeds.push_back(all);
}

std::vector<uint32_t> Gradient(int w, int h, bool alpha)
{
    std::vector<uint32_t> px((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Alpha rises from left to right, starting at 0; at width 24 the last column gets 23 *
            // 255 / 24 = 244.
            uint8_t a = alpha ? (uint8_t)(x * 255 / w) : 255;
            px[(size_t)y * w + x] = ui::codec::premultiply((uint8_t)(x * 7), (uint8_t)(y * 5), 90, a);
        }
    return px;
}

std::string Webp(int w, int h)
{
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (size_t i = 0; i < rgba.size(); i++)
        rgba[i] = (uint8_t)(i * 13);
    uint8_t* out = nullptr;
    // The row stride is in bytes, four per pixel. The encoder allocates the output, so it is
    // copied into the string before being freed.
    size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
    std::string s(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return s;
}

} // namespace

int QiroFuzzPicture(const uint8_t* data, size_t size)
{
    CFuzzInput in(data, size);
    stFuzzRecord r;
    std::string file;
    // Tells an empty file from no file: a record without bytes still gets decoded, while an input
    // without records decodes nothing.
    bool any = false;
    while (in.Next(r)) {
        // The file gathered so far is decoded before this record's bytes are added, since they
        // belong to the next one. A tick on the first record has nothing to finish.
        if ((r.flags & FUZZ_TICK) && any) {
            DecodeOne(file);
            file.clear();
        }
        file.append(r.d.begin(), r.d.end());
        any = true;
    }
    // No tick follows the last file, so it is decoded here.
    if (any)
        DecodeOne(file);
    return 0;
}

std::vector<FuzzBytes> QiroFuzzPictureSeeds()
{
    std::vector<FuzzBytes> seeds;
    std::vector<uint32_t> px = Gradient(24, 16, true);
    AddFile(seeds, ui::codec::encodePng(24, 16, px.data()));
    AddFile(seeds, ui::codec::encodeJpeg(24, 16, px.data(), 80));
    AddFile(seeds, hostilepic::Jpeg(40, 24, true));
    AddFile(seeds, hostilepic::RepeatLastScan(hostilepic::Jpeg(16, 16, true), 80));
    AddFile(seeds, hostilepic::RepeatLastScan(hostilepic::Jpeg(64, 8, false), 2));
    AddFile(seeds, Webp(12, 10));
    AddFile(seeds, hostilepic::Gif(8, 6, 3, true));
    AddFile(seeds, hostilepic::GifFrameClaiming(3, 2));
    return seeds;
}
