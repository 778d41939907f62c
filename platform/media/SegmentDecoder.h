#pragma once
// Decodes one transport-stream segment after another with FFmpeg: each
// segment is demuxed on its own (its pictures are placed on the player's
// timeline from the segment's start), while the H.264 and AAC decoders live
// on from segment to segment. Pictures come out one at a time so that the
// caller can stop while its queue is full; sound is decoded and dropped.
// Used on the decoding thread only. Internal to the media layer.
#include <memory>
#include <string>

#include "media/DecodedFrame.h"

namespace media::detail {

struct SegmentSummary {
    bool hasVideo = false;
    bool hasAudio = false;
    int videoFrames = 0;
    int audioFrames = 0;
    int errors = 0; // packets the decoders refused
};

class SegmentDecoder {
public:
    SegmentDecoder();
    ~SegmentDecoder();
    SegmentDecoder(const SegmentDecoder&) = delete;
    SegmentDecoder& operator=(const SegmentDecoder&) = delete;

    // Starts a segment whose first picture belongs at start (seconds). False
    // when the bytes cannot be opened as a transport stream.
    bool open(std::string bytes, double start);

    enum class Step { Frame, End };
    // Decodes until the next picture (into out) or the end of the segment.
    Step step(DecodedFrame* out);
    // What the segment held; complete once step answered End.
    const SegmentSummary& summary() const;
    // Ends the segment early (a seek) or after its end.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace media::detail
