#pragma once
// HTTP live-streaming playlists as the movie player reads them: a master
// playlist (variants with their bandwidth) or a media playlist (segments
// with their durations, the sequence number of the first, whether the list
// is complete). Addresses inside are resolved against the playlist's own.
// Playlists come from servers: sizes are bounded and a malformed line is
// skipped, never trusted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media {

struct HlsVariant {
    std::string url;
    int64_t bandwidth = 0; // bits/s, 0 when not given
    int width = 0, height = 0;
};

struct HlsSegment {
    std::string url;
    double duration = 0; // seconds
    int64_t sequence = 0;
    bool discontinuity = false; // a break in timestamps or format before it
};

struct HlsPlaylist {
    bool isMaster = false;
    std::vector<HlsVariant> variants; // master only
    std::vector<HlsSegment> segments; // media only
    double targetDuration = 0;
    int64_t mediaSequence = 0;
    bool ended = false; // #EXT-X-ENDLIST: nothing will be added
    // #EXT-X-START's TIME-OFFSET: where to begin, from the start (>= 0) or
    // from the end (< 0); absent when the playlist names none.
    std::optional<double> startOffset;

    // The sum of the segments' durations.
    double totalDuration() const;
};

// At most this many variants or segments are kept of one playlist.
inline constexpr size_t kMaxPlaylistEntries = 20000;

// Parses playlist text fetched from url. nullopt when the text is not a
// playlist (its first line is not "#EXTM3U") or its media sequence number
// leaves no room to number its segments. A media playlist may list no
// segment yet (a live one that has only begun). Of a list longer than
// kMaxPlaylistEntries a live one keeps its newest entries, a complete one
// its first.
std::optional<HlsPlaylist> parseHlsPlaylist(const std::string& text, const std::string& url);

// uri resolved against base (an absolute http or https address): a full
// address stays as it is; "//host/x" takes base's scheme; "/x" base's
// scheme and host; anything else base's folder.
std::string resolveUrl(const std::string& base, const std::string& uri);

} // namespace media
