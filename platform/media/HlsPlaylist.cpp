/*
 * Reads playlist text in two passes and resolves the addresses in it. The first pass counts the
 * segments and looks for the end tag, which settles how many old entries to pass over and whether
 * the numbering fits. In the second, tag lines set state that the next address line uses up: a
 * variant's attributes, or a segment's duration and discontinuity. Durations and integers that
 * cannot be read become 0 instead of failing the list.
 */
#include "media/HlsPlaylist.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace media {

namespace {

// A segment longer than a day is taken as a day: a server's number must
// not make a duration that overflows or never ends.
constexpr double kMaxSegmentSeconds = 86400;

std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    // The cast matters: isspace is undefined for negative char values, which bytes above 127 can
    // be.
    while (a < b && std::isspace((unsigned char)s[a]))
        ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

bool startsWith(const std::string& s, const char* head)
{
    // With a start position of 0, rfind tries only the head of the string and never scans the
    // rest.
    return s.rfind(head, 0) == 0;
}

double seconds(const std::string& text)
{
    char* end = nullptr;
    double v = strtod(text.c_str(), &end);
    // No number, a negative, an infinity or a NaN all give 0. Text after the number is ignored, so
    // "6,intro" reads as 6.
    if (end == text.c_str() || !std::isfinite(v) || v < 0)
        return 0;
    return std::min(v, kMaxSegmentSeconds);
}

int64_t integer(const std::string& text)
{
    char* end = nullptr;
    long long v = strtoll(text.c_str(), &end, 10);
    // strtoll clamps on overflow, so an oversized number stays huge and the sequence check in
    // parseHlsPlaylist can refuse it.
    return end == text.c_str() || v < 0 ? 0 : (int64_t)v;
}

// What a first pass over the lines tells: how many segments the list has
// and whether it is complete, so that a long live list keeps its newest
// entries and a complete one its first.
struct Outline {
    size_t segments = 0;
    bool ended = false;
};

Outline outline(const std::string& text)
{
    Outline o;
    bool variantNext = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl;
        size_t b = at;
        // The carriage return of a CRLF line end is a space too, so such a blank line is not
        // counted.
        while (b < end && std::isspace((unsigned char)text[b]))
            ++b;
        if (b < end) {
            if (text[b] == '#') {
                if (text.compare(b, 18, "#EXT-X-STREAM-INF:") == 0)
                    variantNext = true;
                else if (text.compare(b, 14, "#EXT-X-ENDLIST") == 0)
                    o.ended = true;
            } else if (variantNext) {
                // The address after a stream tag names a variant, not a segment.
                variantNext = false;
            } else {
                o.segments++;
            }
        }
        // For a last line without a newline this lands past the text and ends the loop.
        at = end + 1;
    }
    return o;
}

// NAME=VALUE pairs separated by commas; a quoted value may hold commas.
void readAttributes(const std::string& list, HlsVariant* v)
{
    // In BANDWIDTH=800000,CODECS="a,b",RESOLUTION=640x360 the quoted value is taken whole, so its
    // comma does not start a new name. Names other than the two below are read and dropped.
    size_t i = 0;
    while (i < list.size()) {
        size_t eq = list.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string name = trim(list.substr(i, eq - i));
        size_t j = eq + 1;
        std::string value;
        if (j < list.size() && list[j] == '"') {
            size_t close = list.find('"', j + 1);
            // An unclosed quote takes the rest of the list. j then lies past the end, where the
            // search for a comma finds nothing, and the loop stops.
            if (close == std::string::npos)
                close = list.size();
            value = list.substr(j + 1, close - j - 1);
            j = close + 1;
        } else {
            size_t comma = list.find(',', j);
            value = list.substr(j, comma == std::string::npos ? std::string::npos : comma - j);
            j = comma == std::string::npos ? list.size() : comma;
        }
        if (name == "BANDWIDTH") {
            v->bandwidth = integer(value);
        } else if (name == "RESOLUTION") {
            int w = 0, h = 0;
            // Both sides are taken or neither: one outside 1 to 16384 leaves width and height as
            // they were.
            if (sscanf(value.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
                v->width = w;
                v->height = h;
            }
        }
        size_t comma = list.find(',', j);
        i = comma == std::string::npos ? list.size() : comma + 1;
    }
}

// RFC 3986's removal of "." and ".." path segments.
std::string removeDotSegments(const std::string& path)
{
    std::vector<std::string> out;
    std::stringstream ss(path);
    std::string seg;
    std::vector<std::string> parts;
    while (std::getline(ss, seg, '/'))
        parts.push_back(seg);
    // getline gives no empty piece after a final slash, so it is added here; otherwise "/a/" would
    // come back as "/a".
    if (!path.empty() && path.back() == '/')
        parts.push_back("");
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string& p = parts[i];
        bool last = i + 1 == parts.size();
        if (p == ".") {
            if (last)
                out.push_back("");
        } else if (p == "..") {
            // The first piece is the empty one before the leading slash. Keeping it stops ".." at
            // the root: "/a/../../b" becomes "/b".
            if (out.size() > 1)
                out.pop_back();
            // A final ".." names a folder, and the empty piece keeps its slash: "/a/b/.." becomes
            // "/a/".
            if (last)
                out.push_back("");
        } else {
            out.push_back(p);
        }
    }
    std::string r;
    for (size_t i = 0; i < out.size(); i++)
        r += (i ? "/" : "") + out[i];
    return r.empty() || r[0] != '/' ? "/" + r : r;
}

bool hasScheme(const std::string& uri)
{
    size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha((unsigned char)uri[0]))
        return false;
    // A slash before the colon rules a scheme out, so "live/12:30.ts" is still a relative address.
    for (size_t i = 1; i < colon; i++)
        if (!std::isalnum((unsigned char)uri[i]) && uri[i] != '+' && uri[i] != '-' && uri[i] != '.')
            return false;
    return true;
}

} // namespace

double HlsPlaylist::totalDuration() const
{
    double sum = 0;
    for (const HlsSegment& s : segments)
        sum += s.duration;
    return sum;
}

// The order of the cases matters: "//" has to be tested before a single leading slash, which would
// otherwise match it and keep base's host.
std::string resolveUrl(const std::string& base, const std::string& uri)
{
    if (hasScheme(uri))
        return uri;
    size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos)
        return uri;
    // The + 1 keeps the scheme's colon, and uri brings its own slashes.
    if (startsWith(uri, "//"))
        return base.substr(0, schemeEnd + 1) + uri;
    size_t pathStart = base.find('/', schemeEnd + 3);
    std::string origin = base.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    // Base's query goes before the folder is looked for, as a slash inside it would be taken for
    // the last one of the path.
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos)
        path.resize(cut);
    if (uri.empty())
        return origin + path;
    if (uri[0] == '?')
        return origin + path + uri;
    std::string query;
    std::string rel = uri;
    size_t q = rel.find_first_of("?#");
    // The query or fragment is set aside so that dots and slashes in it are left alone by
    // removeDotSegments.
    if (q != std::string::npos) {
        query = rel.substr(q);
        rel.resize(q);
    }
    // The folder is everything up to the last slash: "/live/hi/index.m3u8" with "../seg1.ts" gives
    // "/live/hi/../seg1.ts", then "/live/seg1.ts".
    std::string merged = rel[0] == '/' ? rel : path.substr(0, path.rfind('/') + 1) + rel;
    return origin + removeDotSegments(merged) + query;
}

std::optional<HlsPlaylist> parseHlsPlaylist(const std::string& text, const std::string& url)
{
    std::stringstream in(text);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // A UTF-8 byte order mark would make the comparison with the header line fail.
    if (startsWith(line, "\xEF\xBB\xBF"))
        line = line.substr(3);
    if (trim(line) != "#EXTM3U")
        return std::nullopt;

    // A live list longer than the bound keeps its newest entries (the edge
    // is where a live play begins); a complete one its first.
    Outline shape = outline(text);
    size_t skip = !shape.ended && shape.segments > kMaxPlaylistEntries ? shape.segments - kMaxPlaylistEntries : 0;
    size_t index = 0; // of the segment lines read, skipped ones included

    HlsPlaylist pl;
    bool variantNext = false, discontinuity = false;
    HlsVariant variant;
    // -1 means no duration line since the last segment, which differs from a stated 0. Only -1
    // falls back to the target duration, as far as that has been read by then.
    double duration = -1;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty())
            continue;
        if (line[0] == '#') {
            if (startsWith(line, "#EXT-X-STREAM-INF:")) {
                pl.isMaster = true;
                // Starting afresh keeps one variant's attributes from carrying over to the next
                // that omits them.
                variant = HlsVariant();
                readAttributes(line.substr(18), &variant);
                variantNext = true;
            } else if (startsWith(line, "#EXTINF:")) {
                duration = seconds(line.substr(8));
            } else if (startsWith(line, "#EXT-X-TARGETDURATION:")) {
                pl.targetDuration = seconds(line.substr(22));
            } else if (startsWith(line, "#EXT-X-MEDIA-SEQUENCE:") && index == 0) {
                // (It numbers the first segment: after one it is skipped.)
                // Numbers that leave no room to count the list's segments
                // (and the one after them) are refused with the list.
                // (A number too large to read reads as the largest.)
                int64_t first = integer(line.substr(22));
                if (first > INT64_MAX - 1 - (int64_t)shape.segments)
                    return std::nullopt;
                pl.mediaSequence = first;
            } else if (line == "#EXT-X-DISCONTINUITY") {
                discontinuity = true;
            } else if (startsWith(line, "#EXT-X-START:")) {
                size_t at = line.find("TIME-OFFSET=");
                if (at != std::string::npos) {
                    double v = strtod(line.c_str() + at + 12, nullptr);
                    // An infinite or NaN offset leaves startOffset as it was.
                    if (std::isfinite(v))
                        pl.startOffset = v;
                }
            } else if (line == "#EXT-X-ENDLIST") {
                pl.ended = true;
            }
            continue;
        }
        // Blank lines and other tags in between do not clear the flag, so the next address line
        // belongs to the variant.
        if (variantNext) {
            variantNext = false;
            variant.url = resolveUrl(url, line);
            if (pl.variants.size() < kMaxPlaylistEntries)
                pl.variants.push_back(variant);
            continue;
        }
        size_t at = index++;
        if (at < skip || pl.segments.size() >= kMaxPlaylistEntries) {
            // A dropped segment uses up its tags too, or the first one kept would inherit them.
            duration = -1;
            discontinuity = false;
            continue;
        }
        HlsSegment s;
        s.url = resolveUrl(url, line);
        // A segment without its duration line counts as the target duration.
        s.duration = duration >= 0 ? duration : pl.targetDuration;
        // at counts the skipped lines, so numbers stay the server's: with a media sequence of 100
        // and 5 skipped, the first segment kept is 105.
        s.sequence = pl.mediaSequence + (int64_t)at;
        s.discontinuity = discontinuity;
        pl.segments.push_back(s);
        duration = -1;
        discontinuity = false;
    }
    // One stream tag anywhere makes the list a master, and addresses read as segments are
    // discarded.
    if (pl.isMaster)
        pl.segments.clear();
    return pl;
}

} // namespace media
