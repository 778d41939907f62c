/*
 * Builds the HLS playlists of made-up videos as strings, with the video's name alone choosing the
 * shape. VodMaster writes the list of variants, whose folders VodVariantBandwidth turns back into
 * numbers, and VodVariantPlaylist writes the segments behind them. LengthOf reads the length out
 * of names such as "s7"; segment count, half ending and playlist all go by it, so they agree.
 * Nothing is stored between calls.
 */
#include "SimVodCases.h"

#include <vector>

namespace simmedia {

namespace {

const long kBandwidths[] = {200000, 500000, 800000, 1000000, 2000000};

std::string Folder(long bw)
{
    return "v" + std::to_string(bw) + "/index.m3u8";
}

// A master of the bandwidths; attrs makes a variant's attribute text, uri
// its URI; nl ends each line; gap stands between a tag and its URI.
template <class Attrs, class Uri>
std::string Master(const std::vector<long>& bws, Attrs attrs, Uri uri, const std::string& nl = "\n",
                   const std::string& gap = "", const std::string& head = "")
{
    std::string m = "#EXTM3U" + nl + head;
    // The gap comes after the tag's line end and head goes in as it is, so both must bring their
    // own line ends.
    for (size_t i = 0; i < bws.size(); i++)
        m += "#EXT-X-STREAM-INF:" + attrs(bws[i]) + nl + gap + uri(bws[i], i) + nl;
    return m;
}

std::string Plain(long bw)
{
    return "PROGRAM-ID=1,BANDWIDTH=" + std::to_string(bw) + ",RESOLUTION=640x360";
}

} // namespace

long VodVariantBandwidth(const std::string& folder)
{
    // At most eight digits, so stol cannot overflow. Any such number passes, whether or not a
    // master lists it.
    if (folder.size() < 2 || folder.size() > 9 || folder[0] != 'v' ||
        folder.find_first_not_of("0123456789", 1) != std::string::npos)
        return 0;
    return std::stol(folder.substr(1));
}

std::string VodMediaPlaylist(int count, const std::string& folder, bool ended, int loop)
{
    std::string p = std::string("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n") +
                    (ended ? "#EXT-X-PLAYLIST-TYPE:VOD\n" : "");
    for (int i = 0; i < count; i++) {
        // A loop of 6 and a count of 30 put the tag before segments 6, 12, 18 and 24, where the
        // timestamps start over.
        if (loop > 0 && i > 0 && i % loop == 0)
            p += "#EXT-X-DISCONTINUITY\n";
        p += "#EXTINF:2.000000,\n" + folder + "seg" + std::to_string(i) + ".ts\n";
    }
    return ended ? p + "#EXT-X-ENDLIST\n" : p;
}

// The seconds a video "s<N>" lasts, or 0 for any other name.
int LengthOf(const std::string& vid)
{
    // At most five digits, which stoi can hold. "s0" and "s14401" fall outside the range below and
    // are treated like any other name.
    if (vid.size() < 2 || vid.size() > 6 || vid[0] != 's' || vid.find_first_not_of("0123456789", 1) != std::string::npos)
        return 0;
    int n = std::stoi(vid.substr(1));
    return n >= 1 && n <= 14400 ? n : 0;
}

int VodSegmentCount(const std::string& vid)
{
    // Rounds up: "s7" has four segments, the last one second long.
    if (int n = LengthOf(vid))
        return (n + 1) / 2;
    return vid == "long" ? 30 : 3;
}

bool VodEndsWithHalf(const std::string& vid)
{
    // LengthOf gives 0 for names without a length, which is even, so those never end on a half.
    return LengthOf(vid) % 2 == 1;
}

std::string VodVariantPlaylist(const std::string& vid)
{
    if (const int n = LengthOf(vid)) {
        // The demo's six segments round and round; an odd length ends on
        // the demo's first second, after a discontinuity of its own.
        const int count = VodSegmentCount(vid);
        std::string p = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                        "#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (int i = 0; i < count; i++) {
            const bool half = n % 2 == 1 && i == count - 1;
            // One tag serves when both reasons meet: "s13" has seven segments, and segment 6 both
            // starts a round and is the half. "s1" is a lone half and gets none.
            if (i > 0 && (i % 6 == 0 || half))
                p += "#EXT-X-DISCONTINUITY\n";
            p += std::string("#EXTINF:") + (half ? "1.000000" : "2.000000") + ",\nseg" + std::to_string(i) + ".ts\n";
        }
        return p + "#EXT-X-ENDLIST\n";
    }
    if (vid == "long")
        return VodMediaPlaylist(VodSegmentCount(vid), "", true, 6);
    // Three segments stay within one round of the demo, so no discontinuity is needed.
    return VodMediaPlaylist(VodSegmentCount(vid), "", vid != "open");
}

std::string VodMaster(const std::string& vid, const std::string& base)
{
    const std::vector<long> all(std::begin(kBandwidths), std::end(kBandwidths));
    // Takes the index just to fit Master's call; the rel master below is the one that uses it.
    auto relative = [](long bw, size_t) { return Folder(bw); };
    if (vid == "bwfirst")
        return Master(
                   all,
                   [](long bw) {
                       return "BANDWIDTH=" + std::to_string(bw) + ",RESOLUTION=640x360,CODECS=\"avc1.64001e,mp4a.40.2\"";
                   },
                   relative, "\n", "", "#EXT-X-VERSION:3\n") +
               "\n";
    // A plain search for "BANDWIDTH=" would hit the average first and read 199000 for the 200000
    // variant.
    if (vid == "avg")
        return Master(all,
                      [](long bw) { return "AVERAGE-BANDWIDTH=" + std::to_string(bw - 1000) + ",BANDWIDTH=" + std::to_string(bw); },
                      relative);
    // The audio and I-frame tags carry their URI as an attribute, so no URI line follows them, and
    // the I-frame tag's BANDWIDTH belongs to no variant.
    if (vid == "version") {
        std::string m = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-INDEPENDENT-SEGMENTS\n"
                        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"main\",URI=\"audio/index.m3u8\"\n";
        for (long bw : all)
            m += "# a comment\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"iframe.m3u8\"\n"
                 "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=" + std::to_string(bw) + "\n" + Folder(bw) + "\n";
        return m;
    }
    // Splitting the attributes at every comma would cut the quoted value in two.
    if (vid == "codecs")
        return Master(all,
                      [](long bw) { return "CODECS=\"avc1.4d401e,mp4a.40.2\",BANDWIDTH=" + std::to_string(bw); },
                      relative);
    if (vid == "crlf")
        return Master(all, Plain, relative, "\r\n");
    // The gap is an empty line and a line holding one space, so a test for empty lines alone does
    // not skip both.
    if (vid == "blank")
        return Master(all, Plain, relative, "\n", "\n \n") + "\n\n";
    if (vid == "rel")
        return Master(all, Plain, [&](long bw, size_t i) -> std::string {
            // Goes by position in kBandwidths: 200000 is relative, 500000 rooted, and 2000000, the
            // default, absolute on base. Reordering that table changes which variant gets which
            // form.
            switch (i) {
            case 0: return Folder(bw);
            case 1: return "/hls/vod/rel/" + Folder(bw);
            case 2: return "https://127.0.0.1:1/hls/vod/rel/" + Folder(bw);
            // Still a relative URI: the "://" stands in the query, so finding it anywhere in the
            // line does not make the address absolute.
            case 3: return Folder(bw) + "?u=http://y";
            default: return base + "/hls/vod/rel/" + Folder(bw);
            }
        });
    // Each pair is one bit per second apart, so a class limit between the two puts them in
    // different classes.
    if (vid == "edges")
        return Master({308223, 308224, 1639423, 1639424}, Plain, relative);
    if (vid == "superonly")
        return Master({1000000, 2000000}, Plain, relative);
    if (vid == "dup")
        return Master({400000, 500000}, Plain, relative);
    // A reader that keeps a tag until the next URI must replace it at a new tag, or 200000 would
    // get the 500000 folder.
    if (vid == "orphan")
        return "#EXTM3U\n#EXT-X-STREAM-INF:" + Plain(200000) + "\n#EXT-X-STREAM-INF:" + Plain(500000) + "\n" +
               Folder(500000) + "\n#EXT-X-STREAM-INF:" + Plain(800000) + "\n# a comment\n\n#EXT-X-STREAM-INF:" +
               Plain(1000000) + "\n" + Folder(1000000) + "\n";
    if (vid == "headeronly")
        return "#EXTM3U\n";
    if (vid == "html")
        return "<html><head><title>502 Bad Gateway</title></head><body>bad gateway</body></html>\n";
    // The folder goes before each segment name because this playlist is served in the master's
    // place, one level above the segments.
    if (vid == "media")
        return VodMediaPlaylist(3, "v500000/");
    // Names without a master of their own, "long", "open" and "s7" among them, get the plain five
    // variants.
    return Master(all, Plain, relative);
}

} // namespace simmedia
