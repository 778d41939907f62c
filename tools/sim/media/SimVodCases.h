#pragma once
// The on-demand masters of the service's content-delivery network, with
// the shapes playlists come in, and the replay and copyright-slate
// streams, under /hls/:
//   /hls/vod/VID/master.m3u8     the master of video VID over variants at
//                                200000, 500000, 800000, 1000000 and
//                                2000000 b/s (any VID not named below)
//   /hls/vod/VID/vB/index.m3u8   variant B: three 2-s segments, ended;
//                                for VID "long" thirty (a 60-s video, the
//                                demo's six segments over and over, each
//                                round after a discontinuity; as many for
//                                VID "s<N>", a video of N seconds (1 to
//                                14400), an odd N's last one the demo's
//                                first second, half.ts), for VID
//                                "open" three without the end tag (a
//                                player reads no duration)
//   /hls/vod/VID/vB/segN.ts      its segments (N 0-2, 0-29 for "long")
//   /hls/replay/CH/index.m3u8?start=S&end=E
//                                a past programme: three 2-s segments,
//                                ended, whatever S and E (the request log
//                                shows them)
//   /hls/slate/index.m3u8        the copyright slate: two segments
// The masters by VID:
//   bwfirst    BANDWIDTH first in each variant's attributes, as ffmpeg
//              writes them
//   avg        AVERAGE-BANDWIDTH before BANDWIDTH
//   version    version, independent-segments, media and I-frame tags and
//              a comment between the variants
//   codecs     a quoted CODECS holding a comma before BANDWIDTH
//   crlf       CRLF line ends
//   blank      blank lines between a variant's tag and its URI
//   rel        URIs relative, rooted, https, and relative with an address
//              in their query (asked for with "?t=a/b")
//   edges      bandwidths 308223, 308224, 1639423 and 1639424
//   superonly  only the 1000000 and 2000000 variants
//   dup        two variants of one class (400000, then 500000)
//   orphan     the 200000 and 800000 variants' tags each followed by the
//              next variant's tag (800000 after a comment and a blank
//              line), with no URI of their own; 500000 and 1000000 whole
//   headeronly the header line alone
//   html       an HTML error page
//   media      a media playlist, not a master
#include <string>

namespace simmedia {

// The master playlist of video vid; base: this service's address.
std::string VodMaster(const std::string& vid, const std::string& base);
// The bandwidth a variant folder ("v500000") names, or 0.
long VodVariantBandwidth(const std::string& folder);
// A media playlist of count 2-s segments "seg0.ts"..., ended unless said;
// a discontinuity before every segment whose index is a multiple of
// loop (loop > 0).
std::string VodMediaPlaylist(int count, const std::string& folder = "", bool ended = true, int loop = 0);
// The media playlist of video vid's variant.
std::string VodVariantPlaylist(const std::string& vid);
// How many segments video vid's variants have.
int VodSegmentCount(const std::string& vid);
// Whether video vid's last segment is the demo's first second (half.ts).
bool VodEndsWithHalf(const std::string& vid);

} // namespace simmedia
