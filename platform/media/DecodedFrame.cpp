/*
 * Turns libav frames into packed 32-bit pixels through libswscale. toPicture builds a scaler for
 * one picture at its own size and drops it again, while ArgbConverter keeps its scaler from call
 * to call and can resize as it converts. Both turn away a frame without a size or a pixel format
 * before libswscale sees it.
 */
#include "media/DecodedFrame.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace media::detail {

void FrameFree::operator()(AVFrame* f) const
{
    // av_frame_free also nulls the pointer it is given, which here is just the local copy.
    av_frame_free(&f);
}

int frameWidth(const AVFrame& f)
{
    return f.width;
}

int frameHeight(const AVFrame& f)
{
    return f.height;
}

namespace {

// Converts the picture into dst (rows of stride bytes) in format.
bool convert(const AVFrame& f, AVPixelFormat format, uint8_t* dst, int stride)
{
    if (f.width <= 0 || f.height <= 0 || f.format < 0)
        return false;
    SwsContext* sws = sws_getContext(f.width, f.height, (AVPixelFormat)f.format, f.width, f.height, format,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    // Source and target heights are equal here, so any other row count means the conversion
    // failed.
    bool ok = sws_scale(sws, f.data, f.linesize, 0, f.height, planes, strides) == f.height;
    sws_freeContext(sws);
    return ok;
}

} // namespace

Picture toPicture(const AVFrame& f)
{
    Picture p;
    // Without the clamp a negative size would become a huge size_t. A frame of 640 by 360 takes
    // 921600 bytes.
    p.rgba.resize((size_t)std::max(0, f.width) * (size_t)std::max(0, f.height) * 4);
    if (p.rgba.empty() || !convert(f, AV_PIX_FMT_RGBA, p.rgba.data(), f.width * 4))
        return Picture();
    p.width = f.width;
    p.height = f.height;
    return p;
}

ArgbConverter::~ArgbConverter()
{
    sws_freeContext(m_sws);
}

bool ArgbConverter::convert(const AVFrame& f, std::vector<uint32_t>* px, int width, int height)
{
    if (f.width <= 0 || f.height <= 0 || f.format < 0) {
        px->clear();
        return false;
    }
    if (width <= 0 || height <= 0) {
        // One missing dimension discards the other too: a width alone does not scale in
        // proportion.
        width = f.width;
        height = f.height;
    }
    // The old context is reused when every parameter matches and freed otherwise, so the result
    // has to replace m_sws even when it is null.
    m_sws = sws_getCachedContext(m_sws, f.width, f.height, (AVPixelFormat)f.format, width, height, AV_PIX_FMT_RGB32,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws) {
        px->clear();
        return false;
    }
    px->resize((size_t)width * (size_t)height);
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(px->data()), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    // The whole picture is one slice: all the rows it gives are out.
    if (sws_scale(m_sws, f.data, f.linesize, 0, f.height, planes, strides) != height) {
        px->clear();
        return false;
    }
    return true;
}

} // namespace media::detail
