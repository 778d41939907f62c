// The playlist reader, fed texts made of the records' bytes (a tick starts
// the next one). Whatever the text, a playlist it reads keeps its bounds:
// at most the bound of entries, segments numbered one after another from
// the media sequence without passing the largest number, durations
// finite and at most a day, every address resolved.
#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "media/HlsPlaylist.h"

namespace {

const char* const kBase = "http://127.0.0.1:8090/live/ch/index.m3u8?k=v";

void ReadOne(const std::string& text)
{
    auto pl = media::parseHlsPlaylist(text, kBase);
    if (!pl)
        return;
    QIRO_FUZZ_CHECK(pl->variants.size() <= media::kMaxPlaylistEntries);
    QIRO_FUZZ_CHECK(pl->segments.size() <= media::kMaxPlaylistEntries);
    QIRO_FUZZ_CHECK(!pl->isMaster || pl->segments.empty());
    QIRO_FUZZ_CHECK(pl->mediaSequence >= 0);
    QIRO_FUZZ_CHECK(std::isfinite(pl->targetDuration) && pl->targetDuration >= 0);
    QIRO_FUZZ_CHECK(std::isfinite(pl->totalDuration()));
    if (pl->startOffset)
        QIRO_FUZZ_CHECK(std::isfinite(*pl->startOffset));
    for (size_t i = 0; i < pl->segments.size(); i++) {
        const media::HlsSegment& s = pl->segments[i];
        QIRO_FUZZ_CHECK(s.sequence >= pl->mediaSequence && s.sequence < INT64_MAX);
        if (i > 0)
            QIRO_FUZZ_CHECK(s.sequence == pl->segments[i - 1].sequence + 1);
        QIRO_FUZZ_CHECK(std::isfinite(s.duration) && s.duration >= 0 && s.duration <= 86400);
        QIRO_FUZZ_CHECK(!s.url.empty());
    }
    for (const media::HlsVariant& v : pl->variants)
        QIRO_FUZZ_CHECK(!v.url.empty() && v.bandwidth >= 0);
}

FuzzBytes Text(uint8_t flags, const std::string& s)
{
    return FuzzRecord(flags, FuzzBytes(s.begin(), s.end()));
}

} // namespace

int QiroFuzzPlaylist(const uint8_t* data, size_t size)
{
    CFuzzInput in(data, size);
    stFuzzRecord r;
    std::string text;
    bool any = false;
    while (in.Next(r)) {
        if ((r.flags & FUZZ_TICK) && any) {
            ReadOne(text);
            text.clear();
        }
        text.append(r.d.begin(), r.d.end());
        any = true;
    }
    if (any)
        ReadOne(text);
    return 0;
}

std::vector<FuzzBytes> QiroFuzzPlaylistSeeds()
{
    return {
        Text(FUZZ_TICK, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:812345\n"
                        "#EXTINF:2.000,\n812345.ts\n#EXTINF:2.000,\n812346.ts\n#EXT-X-DISCONTINUITY\n"
                        "#EXTINF:1.5,\n/live/ch/812347.ts?x=1\n"),
        Text(FUZZ_TICK, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=640x360,CODECS=\"avc1,mp4a\"\n"
                        "v400/index.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1200000\nhttp://127.0.0.1/v1200/index.m3u8\n"),
        Text(FUZZ_TICK, "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-START:TIME-OFFSET=-12.5\n"
                        "#EXTINF:6,\n../a/0.ts\n#EXTINF:6,\n//other.example/1.ts\n#EXT-X-ENDLIST\n"),
        Text(FUZZ_TICK, "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:9223372036854775800\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n"
                        "#EXT-X-ENDLIST\n"),
        Text(0, "#EXTINF:2,\nmore.ts\n"),
    };
}
