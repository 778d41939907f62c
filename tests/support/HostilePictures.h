#pragma once
// Picture files as a hostile server would send them, made in memory: GIFs
// with odd frame sizes or hundreds of large frames, a progressive JPEG
// that repeats its last scan, a JPEG that breaks after its picture, and
// the ordinary pictures they are made from. Needs giflib and libjpeg.
#include <gif_lib.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace hostilepic {

inline int GifWrite(GifFileType* gif, const GifByteType* data, int len)
{
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), (size_t)len);
    return len;
}

// A GIF of frames of w x h, every pixel of frame k in colour k % 4; frames
// after the first repeat the first one's bytes (so that hundreds of large
// frames cost little to make).
inline std::string Gif(int w, int h, int frames, bool interlace = false)
{
    std::string out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &err);
    if (!gif)
        return "";
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    size_t frameStart = out.size();
    EGifPutImageDesc(gif, 0, 0, w, h, interlace, nullptr);
    std::vector<GifPixelType> row((size_t)w, 1);
    for (int y = 0; y < h; y++)
        EGifPutLine(gif, row.data(), w);
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    // out ends with the trailer ';': the frame lies between.
    std::string frame = out.substr(frameStart, out.size() - 1 - frameStart);
    std::string all = out.substr(0, out.size() - 1);
    for (int k = 1; k < frames; k++)
        all += frame;
    return all + ";";
}

// A GIF whose only frame claims w x h (written by hand: an encoder would
// refuse), on a small logical screen.
inline std::string GifFrameClaiming(int w, int h)
{
    const unsigned char head[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0};
    std::string s(reinterpret_cast<const char*>(head), sizeof head);
    const unsigned char desc[] = {0x2C, 0, 0, 0, 0, (unsigned char)(w & 0xff), (unsigned char)(w >> 8),
                                  (unsigned char)(h & 0xff), (unsigned char)(h >> 8), 0};
    s.append(reinterpret_cast<const char*>(desc), sizeof desc);
    const unsigned char data[] = {2, 2, 0x44, 0x01, 0, ';'};
    return s + std::string(reinterpret_cast<const char*>(data), sizeof data);
}

// A JPEG of w x h, baseline or progressive, of a soft pattern.
inline std::string Jpeg(int w, int h, bool progressive, int quality = 85)
{
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (uint8_t)(x * 3 + y);
            p[1] = (uint8_t)(y * 5);
            p[2] = (uint8_t)((x ^ y) * 7);
        }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[(size_t)c.next_scanline * w * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<const char*>(buf), size);
    jpeg_destroy_compress(&c);
    free(buf);
    return out;
}

// Where the last scan (its SOS marker) of a JPEG begins, or npos.
inline size_t LastScan(const std::string& jpeg)
{
    size_t at = std::string::npos;
    for (size_t i = 2; i + 1 < jpeg.size(); i++)
        if ((unsigned char)jpeg[i] == 0xFF && (unsigned char)jpeg[i + 1] == 0xDA)
            at = i;
    return at;
}

// The JPEG with its last scan (up to the end marker) said `times` times.
inline std::string RepeatLastScan(const std::string& jpeg, int times)
{
    size_t at = LastScan(jpeg);
    if (at == std::string::npos || jpeg.size() < at + 2)
        return jpeg;
    std::string scan = jpeg.substr(at, jpeg.size() - 2 - at);
    std::string out = jpeg.substr(0, jpeg.size() - 2);
    for (int i = 1; i < times; i++)
        out += scan;
    return out + "\xFF\xD9";
}

} // namespace hostilepic
