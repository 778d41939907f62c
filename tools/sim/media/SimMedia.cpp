/*
 * Answers a path under /media/ or /hls/ with a status, a body and a content type. Serve is the
 * entry: it has Ready make and list the media, loads the live loop through LiveReady when the path
 * is a live one, then picks the handler by the path's prefix. On-demand bytes come from files
 * through a cache in VodFile, while live playlists and segment numbers are worked out from the
 * caller's clock, so no state per channel is kept. One mutex guards the making, the file list and
 * the cache; the helpers that take it must be called without it held.
 */
#include "SimMedia.h"

#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "SimMediaMake.h"
#include "SimVodCases.h"

namespace simmedia {

namespace {

namespace fs = std::filesystem;

constexpr int kLiveWindow = 6;                       // segments in the live playlist
constexpr int kCdnWindow = 3;                        // segments in a content-delivery playlist
constexpr int kCdnRing = 10;                         // segments the content-delivery network keeps
// The 2 is the segment length in seconds, so this is 900 segments; it has to change along with
// kSegSeconds.
constexpr uint64_t kTimeShiftSegments = 30 * 60 / 2; // 30 minutes
constexpr double kReplayMaxSeconds = 6 * 3600;
constexpr double kReachBackSeconds = 7 * 24 * 3600;

const char* kPlaylistType = "application/vnd.apple.mpegurl";
const char* kSegmentType = "video/mp2t";

bool StartsWith(const std::string& s, const std::string& head)
{
    // When s is shorter than head, compare takes what there is and reports a difference, so short
    // paths need no length check.
    return s.compare(0, head.size(), head) == 0;
}

void NotFound(stMediaReply* out, const std::string& why)
{
    out->status = 404;
    out->body = why + "\n";
    out->contentType = "text/plain; charset=utf-8";
}

// The value of name in a query of digits-only values; false when absent or
// not a whole number.
bool QueryNumber(const std::string& query, const std::string& name, uint64_t* value)
{
    // The first pair whose whole key equals name decides: a bad value there gives false even if a
    // good pair follows. Nothing is percent-decoded.
    std::stringstream ss(query);
    std::string pair;
    while (std::getline(ss, pair, '&')) {
        size_t eq = pair.find('=');
        if (eq == std::string::npos || pair.compare(0, eq, name) != 0)
            continue;
        std::string v = pair.substr(eq + 1);
        // Eighteen digits stay below 10^18, so stoull cannot overflow and callers can cast the
        // result to a signed 64-bit number.
        if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *value = std::stoull(v);
        return true;
    }
    return false;
}

bool IsChannelName(const std::string& s)
{
    // The set has no slash, so a channel is one part of a path; the two directory names made of
    // dots are refused separately because dots are allowed.
    return !s.empty() && s.size() <= 64 &&
           s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string::npos &&
           s != "." && s != "..";
}

// A media playlist of the channel's segments first..last. ended: the list
// is complete (an end tag); type: "" for a sliding live window; folder:
// what the segment names are under.
std::string Playlist(uint64_t first, uint64_t last, bool ended, const std::string& type,
                     const std::string& folder = "")
{
    // The media sequence is the number of the first segment listed. A player that reloads a
    // sliding window uses it to tell which segments it has already seen.
    std::string p = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string((int)kSegSeconds) +
                    "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    if (!type.empty())
        // A window that grows from a chosen moment is played from that moment.
        p += "#EXT-X-PLAYLIST-TYPE:" + type + "\n#EXT-X-START:TIME-OFFSET=0\n";
    char line[64];
    snprintf(line, sizeof(line), "#EXTINF:%.6f,\n", kSegSeconds);
    // Both ends are included: first equal to last lists one segment.
    for (uint64_t n = first; n <= last; n++)
        p += line + folder + std::to_string(n) + ".ts\n";
    if (ended)
        p += "#EXT-X-ENDLIST\n";
    return p;
}

} // namespace

bool CSimMedia::Handles(const std::string& path)
{
    // A match means that Serve is to answer, not that the file exists: an unknown name under these
    // prefixes gets a 404 there.
    return StartsWith(path, "/media/") || StartsWith(path, "/hls/live/") || StartsWith(path, "/hls/vod/") ||
           StartsWith(path, "/hls/replay/") || StartsWith(path, "/hls/slate/") || StartsWith(path, "/hls/ad/");
}

// The work is done under the lock, so requests that arrive together wait for one making instead of
// starting several. A failure leaves its text in m_error, which stops later calls from trying
// again in this object.
bool CSimMedia::Ready(std::string* why)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_root.empty() && m_error.empty()) {
        std::string root = MakeMedia(m_dir, &m_error);
        if (!root.empty()) {
            // Keys are paths relative to vod/, such as "demo/v400/seg000.ts", the form in which
            // VodFile is asked. The error code makes the walk stop at a directory it cannot read
            // instead of throwing.
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(root + "/vod", ec); !ec && it != fs::end(it);
                 it.increment(ec))
                if (it->is_regular_file())
                    m_vodFiles[fs::relative(it->path(), root + "/vod").string()] = it->path().string();
            m_root = root;
        }
    }
    if (m_root.empty() && why)
        *why = m_error;
    return !m_root.empty();
}

// Ready must have succeeded first, since it fills the list searched here. The caller gets its own
// copy and may change it without touching the cache.
bool CSimMedia::VodFile(const std::string& name, std::string* bytes)
{
    std::lock_guard<std::mutex> g(m_lock);
    auto cached = m_vod.find(name);
    if (cached == m_vod.end()) {
        // Only the files listed when the media were made: a request's path
        // names no other file.
        auto file = m_vodFiles.find(name);
        if (file == m_vodFiles.end())
            return false;
        cached = m_vod.emplace(name, ReadFile(file->second)).first;
    }
    *bytes = cached->second;
    return true;
}

// Needs m_root, so Ready must have returned true before. As there, an error text is kept and ends
// further attempts. ServeLive and ServeCdn use m_live without the lock and rely on this having
// succeeded.
bool CSimMedia::LiveReady(std::string* why)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_liveLoaded && m_liveError.empty()) {
        std::vector<std::string> loop;
        for (int i = 0; i < kLiveLoopSegments; i++) {
            char name[32];
            snprintf(name, sizeof(name), "/live/seg%03d.ts", i);
            loop.push_back(ReadFile(m_root + name));
        }
        m_liveLoaded = m_live.Load(std::move(loop), kSegSeconds, &m_liveError);
    }
    if (!m_liveLoaded && why)
        *why = m_liveError;
    return m_liveLoaded;
}

void CSimMedia::Serve(const std::string& path, const std::string& query, const std::string& base, double now,
                      stMediaReply* out)
{
    std::string why;
    // Captures why by reference, so the body shows the text of whichever step failed last.
    auto unavailable = [&] {
        out->status = 503;
        out->body = "the simulator has no media: " + why + "\n";
        out->contentType = "text/plain; charset=utf-8";
    };
    if (!Ready(&why))
        return unavailable();
    const bool live = StartsWith(path, "/media/live/") || StartsWith(path, "/hls/live/");
    if (live && !LiveReady(&why))
        return unavailable();
    if (StartsWith(path, "/media/vod/") || StartsWith(path, "/hls/ad/")) {
        // The pre-roll clips are kept with the on-demand files, under ad/.
        if (!VodFile(StartsWith(path, "/hls/ad/") ? path.substr(5) : path.substr(11), &out->body))
            return NotFound(out, "no such on-demand file");
        bool playlist = path.size() > 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
        out->contentType = playlist ? kPlaylistType : kSegmentType;
        const std::string mark = "{{base}}";
        // The mark is replaced in the reply's copy, so the cached playlist can serve another base
        // later. The search resumes where base was put in, so base must not contain the mark
        // itself.
        if (playlist)
            for (size_t at = out->body.find(mark); at != std::string::npos; at = out->body.find(mark, at))
                out->body.replace(at, mark.size(), base);
        return;
    }
    if (StartsWith(path, "/media/live/")) {
        std::string rest = path.substr(12);
        size_t slash = rest.find('/');
        if (slash != std::string::npos && IsChannelName(rest.substr(0, slash)))
            return ServeLive(rest.substr(0, slash), rest.substr(slash + 1), query, now, out);
    }
    if (StartsWith(path, "/hls/vod/") || StartsWith(path, "/hls/replay/") || StartsWith(path, "/hls/slate/"))
        return ServeVod(path, base, out);
    if (StartsWith(path, "/hls/live/")) {
        std::string rest = path.substr(10);
        size_t slash = rest.find('/');
        // The channel's name is checked but not passed on, because every channel shows the same
        // loop.
        if (slash != std::string::npos && IsChannelName(rest.substr(0, slash)))
            return ServeCdn(rest.substr(slash + 1), now, out);
    }
    NotFound(out, "no such media");
}

// The demo's variant whose class a bandwidth falls in.
static const char* DemoVariant(long bw)
{
    // Each bound belongs to the class above it: 308223 gives v150 and 308224 gives v400.
    return bw < 308224 ? "v150" : bw < 615424 ? "v400" : bw < 922624 ? "v700" : bw < 1639424 ? "v1100" : "v1800";
}

void CSimMedia::ServeVod(const std::string& path, const std::string& base, stMediaReply* out)
{
    // The path's parts after "/hls/".
    std::vector<std::string> parts;
    // "/hls/vod/x/master.m3u8" becomes "vod", "x", "master.m3u8"; a variant's files have four
    // parts.
    std::stringstream ss(path.substr(5));
    for (std::string part; std::getline(ss, part, '/');)
        parts.push_back(part);
    // Segment N of a list of count, from the demo's segments first on
    // (round and round the demo's six).
    auto segment = [&](const std::string& file, int count, const std::string& variant, int first,
                       bool halfLast = false) {
        // Six is the length of "seg" and ".ts" together, so "seg12.ts" yields "12". At most four
        // digits keep stoi in range, and a leading zero is refused so that each segment has one
        // name.
        const std::string digits = file.size() > 6 ? file.substr(3, file.size() - 6) : "";
        if (file.compare(0, 3, "seg") == 0 && file.size() > 6 && file.compare(file.size() - 3, 3, ".ts") == 0 &&
            !digits.empty() && digits.size() <= 4 && digits.find_first_not_of("0123456789") == std::string::npos &&
            (digits.size() == 1 || digits[0] != '0') && std::stoi(digits) < count) {
            char name[48];
            // The last segment of a list that ends with a half comes from the one-second clip,
            // whatever its number.
            if (halfLast && std::stoi(digits) == count - 1)
                snprintf(name, sizeof(name), "demo/%s/half.ts", variant.c_str());
            else
                snprintf(name, sizeof(name), "demo/%s/seg%03d.ts", variant.c_str(),
                         (first + std::stoi(digits)) % kVodSegments);
            if (VodFile(name, &out->body)) {
                out->contentType = kSegmentType;
                return;
            }
        }
        NotFound(out, "no such segment");
    };
    auto playlist = [&](std::string body) {
        out->body = std::move(body);
        out->contentType = kPlaylistType;
    };
    // The slate's two segments start at the demo's fourth: seg0 is seg003.ts and seg1 is
    // seg004.ts. The same count goes to the playlist and to the segment check, so change both
    // together.
    if (parts.size() == 2 && parts[0] == "slate")
        return parts[1] == "index.m3u8" ? playlist(VodMediaPlaylist(2)) : segment(parts[1], 2, "v150", 3);
    if (parts.size() < 3 || !IsChannelName(parts[1]))
        return NotFound(out, "no such on-demand file");
    if (parts[0] == "replay" && parts.size() == 3)
        return parts[2] == "index.m3u8" ? playlist(VodMediaPlaylist(3)) : segment(parts[2], 3, "v400", 0);
    if (parts[0] != "vod")
        return NotFound(out, "no such on-demand file");
    if (parts.size() == 3 && parts[2] == "master.m3u8")
        return playlist(VodMaster(parts[1], base));
    // Stays 0 unless there are exactly four parts, so the check below also guards the reads of
    // parts[3].
    const long bw = parts.size() == 4 ? VodVariantBandwidth(parts[2]) : 0;
    if (bw <= 0)
        return NotFound(out, "no such variant");
    if (parts[3] == "index.m3u8")
        return playlist(VodVariantPlaylist(parts[1]));
    segment(parts[3], VodSegmentCount(parts[1]), DemoVariant(bw), 0, VodEndsWithHalf(parts[1]));
}

void CSimMedia::ServeCdn(const std::string& file, double now, stMediaReply* out)
{
    const double d = m_live.SegSeconds();
    // The segment under way is left out. With 2 s segments and now at 101, floor gives 50 and
    // newest is 49, which covers 98 to 100.
    int64_t newest = (int64_t)std::floor(now / d) - 1;
    if (file == "adjust.m3u8" || file == "high.m3u8" || file == "normal.m3u8") {
        out->contentType = kPlaylistType;
        // With newest at 49 this lists 47, 48 and 49. The folder makes the names relative to the
        // playlist, so they lead back to the seg/ branch below.
        out->body = Playlist((uint64_t)(newest - kCdnWindow + 1), (uint64_t)newest, false, "", "seg/");
        return;
    }
    const std::string folder = "seg/";
    size_t dot = file.find(".ts");
    if (file.compare(0, folder.size(), folder) == 0 && dot != std::string::npos && dot + 3 == file.size()) {
        std::string num = file.substr(folder.size(), dot - folder.size());
        if (!num.empty() && num.size() <= 18 && num.find_first_not_of("0123456789") == std::string::npos) {
            int64_t n = (int64_t)std::stoull(num);
            // With newest at 49 the segments 40 to 49 are served. Keeping more than the playlist
            // lists lets a slow client still fetch a segment that has just slid out of the window.
            if (n <= newest - kCdnRing || n > newest)
                return NotFound(out, "segment " + num + " is not kept");
            out->body = m_live.Segment((uint64_t)n);
            out->contentType = kSegmentType;
            return;
        }
    }
    NotFound(out, "no such content-delivery file");
}

void CSimMedia::ServeLive(const std::string& channel, const std::string& file, const std::string& query, double now,
                          stMediaReply* out)
{
    const double d = m_live.SegSeconds();
    // Segment n exists once its two seconds have passed.
    int64_t newest = (int64_t)std::floor(now / d) - 1;
    // Seven days are 302400 segments of 2 s.
    int64_t oldest = newest - (int64_t)(kReachBackSeconds / d);
    // From here on newest is at least kLiveWindow, so the window's first number stays positive
    // when cast to unsigned.
    if (newest < kLiveWindow)
        return NotFound(out, "the clock is before the channel began");
    // Set ahead for the playlists; the segment branch and NotFound put their own type over it.
    out->contentType = kPlaylistType;
    if (file == "index.m3u8") {
        out->body = Playlist((uint64_t)(newest - kLiveWindow + 1), (uint64_t)newest, false, "");
        return;
    }
    uint64_t a = 0, b = 0;
    if (file == "timeshift.m3u8") {
        if (!QueryNumber(query, "begintimeabs", &a))
            return NotFound(out, "timeshift needs begintimeabs (ms)");
        // The division rounds down to the segment that holds the moment: 101500 ms gives 50, which
        // covers 100 to 102 s.
        int64_t first = (int64_t)((double)a / 1000.0 / d);
        if (first > newest || first < oldest)
            return NotFound(out, "begintimeabs is outside the last seven days");
        // For first at 50 the span ends with segment 949. Until that exists the list is an EVENT
        // that grows up to newest; afterwards it is a complete VOD. first depends on the query
        // alone, so reloads keep the same start.
        int64_t end = first + (int64_t)kTimeShiftSegments - 1;
        bool ended = end <= newest;
        out->body = Playlist((uint64_t)first, (uint64_t)std::min(end, newest), ended, ended ? "VOD" : "EVENT");
        return;
    }
    if (file == "replay.m3u8") {
        // b <= a is tested before the subtraction, which is unsigned and would wrap.
        if (!QueryNumber(query, "start", &a) || !QueryNumber(query, "end", &b) || b <= a ||
            (double)(b - a) > kReplayMaxSeconds)
            return NotFound(out, "replay needs start < end (s), at most 6 h apart");
        int64_t first = (int64_t)((double)a / d);
        // The end is exclusive but a segment cut by it is kept whole: start 101 and end 105 give
        // segments 50 to 52, while end 104 stops at 51.
        int64_t last = (int64_t)std::ceil((double)b / d) - 1;
        if (first > newest || first < oldest)
            return NotFound(out, "start is outside the last seven days");
        bool ended = last <= newest;
        out->body = Playlist((uint64_t)first, (uint64_t)std::min(last, newest), ended, ended ? "VOD" : "EVENT");
        return;
    }
    size_t dot = file.find(".ts");
    // Without ".ts" this takes the whole name, and the test of dot below then refuses it.
    std::string num = file.substr(0, dot);
    if (dot != std::string::npos && dot + 3 == file.size() && !num.empty() && num.size() <= 18 &&
        num.find_first_not_of("0123456789") == std::string::npos) {
        int64_t n = (int64_t)std::stoull(num);
        // Reaches back the full seven days, so that the segments named by timeshift and replay
        // lists can be fetched, unlike the short ring in ServeCdn.
        if (n < oldest || n > newest)
            return NotFound(out, "segment " + num + " is not available");
        out->body = m_live.Segment((uint64_t)n);
        out->contentType = kSegmentType;
        return;
    }
    NotFound(out, "no such file of channel " + channel);
}

} // namespace simmedia
