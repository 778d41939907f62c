/*
 * Hashes bytes to hex text and converts text to and from percent escapes. Both escaping functions
 * share one byte loop and differ only in the extra characters they keep. Decoding is a single pass
 * that has no failure result, since malformed escapes are copied through.
 */
#include "foundation/Digest.h"

#include <algorithm>
#include <cstring>

#include "CQaxMd5.h"

namespace fnd {

std::string md5Hex(std::string_view bytes)
{
    CQaxMd5 md5;
    md5.Init();
    // The engine's digest takes int lengths: feed large inputs in pieces.
    const size_t kPiece = 1 << 30;
    for (size_t off = 0; off < bytes.size(); off += kPiece) {
        size_t n = std::min(kPiece, bytes.size() - off);
        md5.Append(reinterpret_cast<const unsigned char*>(bytes.data() + off), (int)n);
    }
    unsigned char d[16];
    md5.Finish(d);
    static const char* hex = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = hex[d[i] >> 4];
        out[2 * i + 1] = hex[d[i] & 15];
    }
    return out;
}

namespace {

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string escape(std::string_view text, const char* keep)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Read as unsigned so that bytes from 0x80 up index the digit table correctly when shifted.
    for (unsigned char c : text) {
        // strchr also matches the terminator, so without the test on c a NUL byte would be kept
        // instead of becoming %00.
        if (unreserved(c) || (c && strchr(keep, c))) {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percentEscape(std::string_view text)
{
    // '%' is not in the list, so escaping twice changes the text: "%20" becomes "%2520".
    return escape(text, ":/?#[]@!$&'()*+,;=");
}

std::string percentEscapeComponent(std::string_view text)
{
    return escape(text, "");
}

std::string percentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += (char)(hi * 16 + lo);
                // Together with the loop's own step this skips all three characters, so decoded
                // output is not decoded again: "%2541" gives "%41".
                i += 2;
                continue;
            }
        }
        // An escaped plus never gets here: "%2B" gives '+' even with plusIsSpace.
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

} // namespace fnd
