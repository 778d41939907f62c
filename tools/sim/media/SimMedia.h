#pragma once
// The media routes of the simulator's HTTP service, under /media/:
//   /media/vod/demo/index.m3u8          on-demand master playlist (five
//                                       variants classed by bandwidth)
//   /media/vod/demo/vN/...              the variants' playlists and segments
//   /media/vod/parts/index.m3u8         the first variant with its first
//                                       segment cut in two (the second part
//                                       begins without a key frame)
//   /media/vod/gop/index.m3u8           6 s cut every 2 s with a key frame
//                                       every 3 s (segments begin inside
//                                       groups of pictures)
//   /media/live/CH/index.m3u8           the content-delivery live channel CH
//                                       (any name of letters, digits, '.',
//                                       '_', '-'): a sliding window of the
//                                       last 6 segments, 2 s each
//   /media/live/CH/timeshift.m3u8?begintimeabs=MS
//                                       the channel from that moment (ms
//                                       since 1970) on, up to 30 minutes;
//                                       ended once the whole span is past
//   /media/live/CH/replay.m3u8?start=S&end=E
//                                       the channel between two moments
//                                       (seconds since 1970, at most 6 h)
//   /media/live/CH/N.ts                 segment N of the channel, which
//                                       covers [2N, 2N + 2) s since 1970
// The channel reaches back seven days; every channel shows the same loop.
// The content-delivery network's live streams of a channel, under /hls/:
//   /hls/live/CH/adjust.m3u8, high.m3u8, normal.m3u8 (segments seg/N.ts)
//                                       a sliding window of the last 3
//                                       segments (no end tag)
//   /hls/live/CH/seg/N.ts               segment N (as above); the network
//                                       keeps only the newest 10
// The on-demand masters, replay and slate under /hls/vod/, /hls/replay/
// and /hls/slate/: SimVodCases.h. The pre-roll clips /hls/ad/a0 (3 s,
// orange) and /hls/ad/a1 (2 s, green): index.m3u8 and segNNN.ts.
// Media are made on first use (SimMediaMake.h). A file is read when it is
// first asked for and the live loop when a live route is, so that a fresh
// simulator's first request costs one file, not all of them: a client that
// gives a transfer a few seconds (the movie player on a virtual clock) must
// not see the first one take longer on a busy machine.
#include <mutex>
#include <string>
#include <map>

#include "SimTsLoop.h"

namespace simmedia {

struct stMediaReply {
    int status = 200;
    std::string body;
    std::string contentType;
};

class CSimMedia {
public:
    // dir: where the media are made and kept.
    explicit CSimMedia(std::string dir) : m_dir(std::move(dir)) {}

    static bool Handles(const std::string& path);
    // Makes the media unless they exist; false (why says) when that failed.
    bool Ready(std::string* why);
    // Answers a request for a path under /media/. query: the raw query text;
    // base: this service's own address; now: seconds since 1970.
    void Serve(const std::string& path, const std::string& query, const std::string& base, double now,
               stMediaReply* out);

private:
    void ServeLive(const std::string& channel, const std::string& file, const std::string& query, double now,
                   stMediaReply* out);
    void ServeCdn(const std::string& file, double now, stMediaReply* out);
    void ServeVod(const std::string& path, const std::string& base, stMediaReply* out);
    // The bytes of an on-demand file (its path under /media/vod/); false
    // when there is no such file.
    bool VodFile(const std::string& name, std::string* bytes);
    // Loads the live loop unless it is loaded; false (why says) when not.
    bool LiveReady(std::string* why);

    std::string m_dir;
    std::mutex m_lock;
    std::string m_root; // where the media are, once made
    std::string m_error;
    std::map<std::string, std::string> m_vodFiles; // path under /media/vod/ -> file
    std::map<std::string, std::string> m_vod;      // the same -> bytes, once read
    bool m_liveLoaded = false;
    std::string m_liveError;
    CTsLoop m_live;
};

} // namespace simmedia
