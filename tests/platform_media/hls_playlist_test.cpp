// Reading HLS playlists as servers write them, well and badly, and
// resolving the addresses inside them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "media/HlsPlaylist.h"

using media::parseHlsPlaylist;
using media::resolveUrl;

namespace {
// Directory /a/b/, port 8080 and a query: each shows in the resolved addresses below whether it
// was carried over or dropped.
const std::string kBase = "http://h.example:8080/a/b/index.m3u8?token=1";
}

TEST(HlsPlaylist, AddressesResolveAgainstThePlaylists)
{
    // A plain name replaces everything after the last slash of the path, the query included, so
    // seg1.ts lands in /a/b/ without token=1. A leading slash keeps only scheme, host and port.
    // Two slashes keep only the scheme, so port 8080 does not follow to cdn.example. Four ".."
    // from a directory two deep stop at the root instead of failing.
    struct Case {
        std::string uri, want;
    } cases[] = {
        {"seg1.ts", "http://h.example:8080/a/b/seg1.ts"},
        {"x/1.m3u8", "http://h.example:8080/a/b/x/1.m3u8"},
        {"/y/2.m3u8", "http://h.example:8080/y/2.m3u8"},
        {"../c/3.ts?k=v", "http://h.example:8080/a/c/3.ts?k=v"},
        {"./4.ts", "http://h.example:8080/a/b/4.ts"},
        {"../../../../5.ts", "http://h.example:8080/5.ts"},
        {"//cdn.example/6.ts", "http://cdn.example/6.ts"},
        {"https://other.example/7.ts", "https://other.example/7.ts"},
        {"/plug_in/M3u8Mod/12.ts?ChannelID=0a&ClientID=0b", "http://h.example:8080/plug_in/M3u8Mod/12.ts?ChannelID=0a&ClientID=0b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveUrl(kBase, c.uri), c.want) << c.uri;
    // A base with no path at all still needs a slash between host and name.
    EXPECT_EQ(resolveUrl("http://h.example", "a.ts"), "http://h.example/a.ts");
}

TEST(HlsPlaylist, AMasterListsItsVariantsWithBandwidthAndSize)
{
    // Line ends are mixed, a blank line stands between entries and the attributes change order,
    // none of which may shift the pairing of a tag with the address after it. The last variant has
    // an unreadable bandwidth and a size of 0x-3: it stays in the list with zeros rather than
    // spoiling the other two.
    std::string text = "#EXTM3U\r\n#EXT-X-VERSION:3\r\n"
                       "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=520000,RESOLUTION=640x360,CODECS=\"avc1.42c01e,mp4a.40.2\"\r\n"
                       "v400/index.m3u8\r\n"
                       "\r\n"
                       "#EXT-X-STREAM-INF:CODECS=\"a,b\",BANDWIDTH=240000\n"
                       "/low/index.m3u8\n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=oops,RESOLUTION=0x-3\n"
                       "http://cdn.example/x.m3u8\n";
    auto pl = parseHlsPlaylist(text, kBase);
    ASSERT_TRUE(pl);
    EXPECT_TRUE(pl->isMaster);
    EXPECT_TRUE(pl->segments.empty());
    ASSERT_EQ(pl->variants.size(), 3u);
    EXPECT_EQ(pl->variants[0].url, "http://h.example:8080/a/b/v400/index.m3u8");
    EXPECT_EQ(pl->variants[0].bandwidth, 520000);
    EXPECT_EQ(pl->variants[0].width, 640);
    EXPECT_EQ(pl->variants[0].height, 360);
    EXPECT_EQ(pl->variants[1].url, "http://h.example:8080/low/index.m3u8");
    EXPECT_EQ(pl->variants[1].bandwidth, 240000) << "a comma inside quotes does not end the value";
    EXPECT_EQ(pl->variants[2].bandwidth, 0);
    EXPECT_EQ(pl->variants[2].width, 0);
}

TEST(HlsPlaylist, AMediaPlaylistListsItsSegmentsInOrder)
{
    // The text opens with a UTF-8 byte order mark, which has to be passed over before the header
    // is looked for.
    std::string text = "\xEF\xBB\xBF#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:41\n"
                       "#EXT-X-START:TIME-OFFSET=-12.5\n"
                       "#EXTINF:6,\n/plug_in/M3u8Mod/41.ts?ClientID=1\n"
                       "#EXTINF:5.5,title\n42.ts\n"
                       "#EXT-X-DISCONTINUITY\n#EXTINF:6.000000,\n43.ts\n"
                       "44.ts\n"; // no duration line: the target duration
    auto pl = parseHlsPlaylist(text, kBase);
    ASSERT_TRUE(pl);
    EXPECT_FALSE(pl->isMaster);
    EXPECT_FALSE(pl->ended);
    EXPECT_EQ(pl->targetDuration, 6);
    EXPECT_EQ(pl->mediaSequence, 41);
    // The offset is optional, so its presence is asserted before it is dereferenced; the short
    // list further down has no such tag and leaves it empty.
    ASSERT_TRUE(pl->startOffset);
    EXPECT_EQ(*pl->startOffset, -12.5);
    ASSERT_EQ(pl->segments.size(), 4u);
    EXPECT_EQ(pl->segments[0].url, "http://h.example:8080/plug_in/M3u8Mod/41.ts?ClientID=1");
    EXPECT_EQ(pl->segments[1].duration, 5.5);
    // Numbers are counted from the media sequence by place in the list: 41 + 2 = 43.
    EXPECT_EQ(pl->segments[2].sequence, 43);
    // The tag marks just the segment that follows it; the next one is clear again.
    EXPECT_TRUE(pl->segments[2].discontinuity);
    EXPECT_FALSE(pl->segments[3].discontinuity);
    EXPECT_EQ(pl->segments[3].duration, 6);
    // 6 + 5.5 + 6 + 6, the last being the target duration. These values are exact in binary, so
    // comparing doubles for equality holds.
    EXPECT_EQ(pl->totalDuration(), 23.5);

    auto vod = parseHlsPlaylist("#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n", kBase);
    ASSERT_TRUE(vod);
    EXPECT_TRUE(vod->ended);
    EXPECT_FALSE(vod->startOffset);
}

TEST(HlsPlaylist, AServersBadNumbersNeverMakeADurationThatIsNotANumber)
{
    // Text that is no number, negative, infinite or too big for a double (1e400) counts as 0,
    // while a finite but absurd 1e9 is cut to 86400. The segment itself is kept each time.
    struct Case {
        const char* extinf;
        double want;
    } cases[] = {
        {"nan", 0}, {"-4", 0}, {"inf", 0}, {"1e400", 0}, {"", 0}, {"abc", 0}, {"1e9", 86400}, {"2.5", 2.5},
    };
    for (const Case& c : cases) {
        auto pl = parseHlsPlaylist(std::string("#EXTM3U\n#EXTINF:") + c.extinf + ",\na.ts\n", kBase);
        ASSERT_TRUE(pl) << c.extinf;
        ASSERT_EQ(pl->segments.size(), 1u);
        EXPECT_EQ(pl->segments[0].duration, c.want) << c.extinf;
        // A single NaN or infinity would spread through the sum.
        EXPECT_TRUE(std::isfinite(pl->totalDuration()));
    }
    auto neg = parseHlsPlaylist("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:-7\n#EXTINF:1,\na.ts\n", kBase);
    ASSERT_TRUE(neg);
    EXPECT_EQ(neg->mediaSequence, 0);
}

TEST(HlsPlaylist, TextThatIsNotAPlaylistIsRefused)
{
    // The header has to be the very first line and the whole of it: a blank line ahead of it or
    // one extra letter is enough for refusal.
    for (const char* text : {"", "\n#EXTM3U\n", "<html><body>not here</body></html>", "#EXTM3Ux\n", "{\"a\":1}"})
        EXPECT_FALSE(parseHlsPlaylist(text, kBase)) << text;
    // A live playlist that lists nothing yet is still a playlist.
    auto empty = parseHlsPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:2\n", kBase);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->segments.empty());
}

TEST(HlsPlaylist, AHugePlaylistIsReadOnlyUpToItsBound)
{
    std::string text = "#EXTM3U\n";
    for (size_t i = 0; i < media::kMaxPlaylistEntries + 500; i++)
        text += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
    // The end tag comes after the 500 surplus entries, so it is seen only if reading goes on past
    // the bound while no more segments are stored.
    text += "#EXT-X-ENDLIST\n";
    auto pl = parseHlsPlaylist(text, kBase);
    ASSERT_TRUE(pl);
    EXPECT_EQ(pl->segments.size(), media::kMaxPlaylistEntries);
    EXPECT_TRUE(pl->ended);
}

TEST(HlsPlaylist, ALongLiveListKeepsItsNewestEntriesAndACompleteOneItsFirst)
{
    const size_t n = media::kMaxPlaylistEntries + 10000;
    for (bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "complete" : "live");
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:100\n";
        // A discontinuity on every thousandth entry lets the check on the front segment show that
        // its flag stayed with it when older entries were dropped.
        for (size_t i = 0; i < n; i++)
            text += (i % 1000 == 0 ? "#EXT-X-DISCONTINUITY\n" : "") + std::string("#EXTINF:2,\ns") +
                    std::to_string(i) + ".ts\n";
        // Live and complete texts differ only in this last line, so which end of the list to keep
        // is not settled until everything has been read.
        if (ended)
            text += "#EXT-X-ENDLIST\n";
        auto pl = parseHlsPlaylist(text, kBase);
        ASSERT_TRUE(pl);
        ASSERT_EQ(pl->segments.size(), media::kMaxPlaylistEntries);
        // Live: the oldest 10000 go, so the front is s10000.ts with number 100 + 10000 = 10100.
        // Complete: the front is s0.ts with number 100.
        size_t first = ended ? 0 : n - media::kMaxPlaylistEntries;
        EXPECT_EQ(pl->segments.front().url, "http://h.example:8080/a/b/s" + std::to_string(first) + ".ts");
        EXPECT_EQ(pl->segments.front().sequence, 100 + (int64_t)first);
        EXPECT_EQ(pl->segments.front().discontinuity, first % 1000 == 0);
        EXPECT_EQ(pl->segments.back().sequence, pl->segments.front().sequence + (int64_t)media::kMaxPlaylistEntries - 1);
    }
}

TEST(HlsPlaylist, AMediaSequenceThatLeavesNoRoomForItsSegmentsIsRefused)
{
    // The first number plus the count of segments has to stay below INT64_MAX, which ends in 807:
    // 805 + 1 = 806 is read, 805 + 2 = 807 is refused, and 806 with nothing listed is read.
    struct Case {
        // Kept as text because the twenty-digit case fits no 64-bit integer.
        const char* sequence;
        int segments;
        bool read;
    } cases[] = {
        {"9223372036854775805", 1, true},   // the last one numbered INT64_MAX - 1
        {"9223372036854775805", 2, false},  // one past it
        {"9223372036854775806", 0, true},   // nothing listed yet
        {"9223372036854775807", 1, false},
        {"99999999999999999999", 1, false}, // larger than any number
        {"-5", 1, true},                    // read as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sequence) + " with " + std::to_string(c.segments));
        std::string text = std::string("#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:") + c.sequence + "\n";
        for (int i = 0; i < c.segments; i++)
            text += "#EXTINF:2,\n" + std::to_string(i) + ".ts\n";
        auto pl = parseHlsPlaylist(text + "#EXT-X-ENDLIST\n", kBase);
        EXPECT_EQ(pl.has_value(), c.read);
        // An empty list can be a valid result here, and back() on an empty container is undefined.
        if (pl && !pl->segments.empty())
            EXPECT_LT(pl->segments.back().sequence, INT64_MAX);
    }
}
