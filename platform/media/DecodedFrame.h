#pragma once
// A decoded picture kept in the decoder's own format until it is shown: only
// the pictures that are asked for are converted to RGBA.
// Internal to the media layer.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MediaTypes.h"

struct AVFrame;

namespace media::detail {

struct FrameFree {
    void operator()(AVFrame* f) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct DecodedFrame {
    double time = 0;     // on the player's timeline, seconds
    double duration = 0; // until the next picture is due
    FramePtr frame;
};

int frameWidth(const AVFrame& f);
int frameHeight(const AVFrame& f);
// The picture as RGBA; empty when it cannot be converted.
Picture toPicture(const AVFrame& f);
// The picture as 32-bit ARGB words in native order (opaque, so also
// premultiplied), as the interface layer draws; empty when it cannot be
// converted.
std::vector<uint32_t> toArgb(const AVFrame& f);

} // namespace media::detail
