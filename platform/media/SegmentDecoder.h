#pragma once
// Decodes one transport-stream segment after another with FFmpeg: each
// segment is demuxed on its own (its pictures are placed on the player's
// timeline from the segment's start), while the H.264 and AAC decoders live
// on from segment to segment. A segment need not begin with a key frame (a
// live source may hand one segment on in parts): one that follows the
// segment before it and begins without one is decoded behind that segment's
// bytes, so that its pictures have what they refer to; only its own
// pictures and sound count. Pictures come out one at a time so that the
// caller can stop while its queue is full; sound is decoded and dropped.
// Used on the decoding thread only. Internal to the media layer.
#include <memory>
#include <string>

#include "media/ByteFeed.h"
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

    // Starts a segment whose first picture belongs at start (seconds);
    // follows: it comes straight after the segment decoded before (the next
    // one of the playlist, no seek between). False when the bytes cannot be
    // opened as a transport stream.
    bool open(std::string bytes, double start, bool follows = false);
    // The same for a segment that is still downloading (never one that
    // follows): reading waits for its bytes; a feed cut off ends it there.
    bool open(std::shared_ptr<ByteFeed> feed, double start);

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
