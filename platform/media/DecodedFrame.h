#pragma once
// A decoded picture kept in the decoder's own format until it is shown: only
// the pictures that are asked for are converted to RGBA.
// Internal to the media layer.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MediaTypes.h"

struct AVFrame;
struct SwsContext;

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
// Pictures into 32-bit ARGB words in native order (opaque, so also
// premultiplied), as the interface layer draws, one after another: the
// scaler is kept while their size and format stay, and the words go into
// a buffer the caller hands back. One thread at a time.
class ArgbConverter {
public:
    ArgbConverter() = default;
    ~ArgbConverter();
    ArgbConverter(const ArgbConverter&) = delete;
    ArgbConverter& operator=(const ArgbConverter&) = delete;
    // Into *px (resized to the picture; its memory is used when large
    // enough); false, and px empty, when it cannot be converted. With a
    // width and height, scaled to that size in the same pass.
    bool convert(const AVFrame& f, std::vector<uint32_t>* px, int width = 0, int height = 0);

private:
    SwsContext* m_sws = nullptr;
};

} // namespace media::detail
