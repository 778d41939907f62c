#pragma once
// An episode's master playlist read into the stream table: each variant is
// classed by its bandwidth, and a later variant of a class replaces an
// earlier one. The playlist comes from outside: tag lines other than the
// variants', blank lines, CRLF line ends and attributes in any order are
// read as a playlist reader would; a body that is not a playlist gives
// nothing.
#include <cstdint>
#include <map>
#include <string>

struct DianboM3U8 {
    // The body began with "#EXTM3U".
    bool isPlaylist = false;
    // Stream key -> address.
    std::map<std::string, std::string> streams;

    // The class of a variant of b bits per second.
    static const char* streamKeyForBandwidth(int64_t b);
    // The value of the attribute named exactly BANDWIDTH in an attribute
    // list ("BANDWIDTH=1,CODECS=\"a,b\""); 0 when absent or not a number.
    static int64_t bandwidthOf(const std::string& attributes);
    // A variant's URI as an address: one with an http or https scheme (any
    // case) stays as it is; any other is resolved against hlsUrl without its
    // query.
    static std::string variantAddress(const std::string& hlsUrl, const std::string& uri);
    // Reads the body fetched from hlsUrl. A media playlist (segments, no
    // variants) is itself the one stream, under the lowest class.
    static DianboM3U8 parse(const std::string& body, const std::string& hlsUrl);
};
