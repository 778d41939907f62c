/*
 * Reads an HLS playlist into a map from quality class to stream address. The body is cut into
 * lines and its header checked; then each variant tag is paired with the address line after it,
 * classed by bandwidth and resolved against the playlist's own address. A playlist with segments
 * and no variants is itself the single stream.
 */
#include "DianboM3U8.h"

#include <cctype>
#include <vector>

#include "PlayerModel.h"
#include "net/UrlParts.h"

namespace {

constexpr const char* kVariantTag = "#EXT-X-STREAM-INF:";

bool startsWith(const std::string& s, const char* head)
{
    return s.rfind(head, 0) == 0;
}

bool startsWithNoCase(const std::string& s, const std::string& head)
{
    if (s.size() < head.size())
        return false;
    for (size_t i = 0; i < head.size(); i++)
        if (std::tolower((unsigned char)s[i]) != std::tolower((unsigned char)head[i]))
            return false;
    return true;
}

std::string trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The body's lines without their line ends (LF or CRLF).
std::vector<std::string> linesOf(const std::string& body)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // With <=, an empty body still gives one empty line, and a body ending in a line feed gives a
    // last empty one.
    while (start <= body.size()) {
        size_t nl = body.find('\n', start);
        std::string line = body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

} // namespace

const char* DianboM3U8::streamKeyForBandwidth(int64_t b)
{
    // Each limit belongs to the class above it: 308223 is low, 308224 normal. A missing or
    // unreadable bandwidth arrives as 0 and so counts as low.
    if (b < 308224)
        return kPlayerStreamLow;
    if (b < 615424)
        return kPlayerStreamNormal;
    if (b < 922624)
        return kPlayerStreamHigh;
    if (b < 1639424)
        return kPlayerStreamSuper;
    return kPlayerStreamSuperSuper;
}

int64_t DianboM3U8::bandwidthOf(const std::string& attributes)
{
    // NAME=VALUE pairs split on commas outside quoted values.
    size_t i = 0;
    while (i < attributes.size()) {
        size_t eq = attributes.find('=', i);
        if (eq == std::string::npos)
            return 0;
        const std::string name = trimmed(attributes.substr(i, eq - i));
        size_t end = eq + 1;
        bool quoted = false;
        // Commas inside quotes do not end a value: in CODECS="a,b",BANDWIDTH=800000 the first
        // value runs to the comma after the closing quote, and the next name is read whole.
        while (end < attributes.size() && (quoted || attributes[end] != ',')) {
            if (attributes[end] == '"')
                quoted = !quoted;
            end++;
        }
        // The whole name must match, so AVERAGE-BANDWIDTH is passed over.
        if (name == "BANDWIDTH") {
            const std::string value = trimmed(attributes.substr(eq + 1, end - eq - 1));
            // Reading stops at the first non-digit, and eighteen digits always fit in an int64_t,
            // so the sum cannot overflow.
            int64_t b = 0;
            size_t digits = 0;
            // More than 18 digits is no bandwidth a stream has: the top class.
            for (; digits < value.size() && std::isdigit((unsigned char)value[digits]) && digits < 18; digits++)
                b = b * 10 + (value[digits] - '0');
            return b;
        }
        i = end + 1;
    }
    return 0;
}

std::string DianboM3U8::variantAddress(const std::string& hlsUrl, const std::string& uri)
{
    if (startsWithNoCase(uri, "http://") || startsWithNoCase(uri, "https://"))
        return uri;
    // The query and fragment are cut off first, so that slashes in them play no part in resolving
    // a relative address.
    const std::string base = hlsUrl.substr(0, hlsUrl.find_first_of("?#"));
    return net::resolveUrl(base, uri);
}

DianboM3U8 DianboM3U8::parse(const std::string& body, const std::string& hlsUrl)
{
    DianboM3U8 out;
    const std::vector<std::string> lines = linesOf(body);
    // A byte-order mark may stand before the header.
    std::string first = lines.empty() ? "" : lines[0];
    if (startsWith(first, "\xEF\xBB\xBF"))
        first = first.substr(3);
    out.isPlaylist = trimmed(first) == "#EXTM3U";
    if (!out.isPlaylist)
        return out;
    bool segments = false, variants = false;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string line = trimmed(lines[i]);
        if (startsWith(line, "#EXTINF:"))
            segments = true;
        if (!startsWith(line, kVariantTag))
            continue;
        // Set even if no address follows, so a variant playlist without usable addresses gives no
        // streams instead of falling back to hlsUrl.
        variants = true;
        const int64_t bandwidth = bandwidthOf(line.substr(std::char_traits<char>::length(kVariantTag)));
        // The variant's URI: the next line that is neither blank nor a tag
        // or comment. A variant tag before it leaves this variant without
        // an address: it is dropped and the next one starts there.
        size_t u = i + 1;
        while (u < lines.size() && (trimmed(lines[u]).empty() || startsWith(trimmed(lines[u]), "#"))) {
            if (startsWith(trimmed(lines[u]), kVariantTag))
                break;
            u++;
        }
        if (u >= lines.size())
            break;
        if (startsWith(trimmed(lines[u]), kVariantTag)) {
            // The loop's i++ then lands on the tag at u, which starts its own variant.
            i = u - 1;
            continue;
        }
        const std::string address = variantAddress(hlsUrl, trimmed(lines[u]));
        // Variants of one class overwrite each other and the last wins: 400000 and 600000 are both
        // normal, so the second address stays.
        if (!address.empty())
            out.streams[streamKeyForBandwidth(bandwidth)] = address;
        i = u;
    }
    // The bandwidth of a plain segment playlist is not known here, so it is filed under the lowest
    // class.
    if (!variants && segments)
        out.streams[kPlayerStreamLow] = hlsUrl;
    return out;
}
