#include "media/DecodedFrame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace media::detail {

void FrameFree::operator()(AVFrame* f) const
{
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

Picture toPicture(const AVFrame& f)
{
    Picture p;
    if (f.width <= 0 || f.height <= 0 || f.format < 0)
        return p;
    SwsContext* sws = sws_getContext(f.width, f.height, (AVPixelFormat)f.format, f.width, f.height, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return p;
    p.width = f.width;
    p.height = f.height;
    p.rgba.resize((size_t)f.width * (size_t)f.height * 4);
    uint8_t* dst[4] = {p.rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {f.width * 4, 0, 0, 0};
    if (sws_scale(sws, f.data, f.linesize, 0, f.height, dst, dstStride) != f.height)
        p = Picture();
    sws_freeContext(sws);
    return p;
}

} // namespace media::detail
