/*
 * Percent-encodes query values into a caller's fixed buffer without overrunning it. The list
 * encoders split their input at '~' and pass each piece through AppendPiece, which uses URLEncode
 * and writes a piece whole or not at all.
 */
#include "RptUrlEncode.h"

#include <cstring>

namespace {

bool KeepsItself(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

enum { PIECE_MAX = 32 };

// Appends one encoded piece (and, when sep is not 0, that separator) when
// the whole of it fits; returns the new length, or -1 when it did not fit.
int AppendPiece(const char* piece, int len, char sep, char* dst, int size, int at)
{
    // Room for 32 bytes that all become escapes, 96 characters and the NUL, so URLEncode cannot
    // cut a piece here.
    char enc[PIECE_MAX * 3 + 1];
    int n = URLEncode(piece, len > PIECE_MAX ? PIECE_MAX : len, enc, sizeof(enc));
    int need = n + (sep ? 1 : 0);
    // Checked before dst is touched, so a refused piece leaves the earlier text and its NUL
    // intact.
    if (at + need + 1 > size)
        return -1;
    memcpy(dst + at, enc, (size_t)n);
    at += n;
    if (sep)
        dst[at++] = sep;
    dst[at] = 0;
    return at;
}

} // namespace

int URLEncode(const char* src, int len, char* dst, int size)
{
    static const char hex[] = "0123456789ABCDEF";
    if (!dst || size <= 0)
        return 0;
    int out = 0;
    for (int i = 0; src && i < len; ++i) {
        unsigned char c = (unsigned char)src[i];
        if (KeepsItself(c)) {
            if (out + 2 > size)
                break;
            dst[out++] = (char)c;
        } else {
            // Three characters and the NUL must fit: "a b" with size 4 ends as "a".
            if (out + 4 > size)
                break;
            dst[out++] = '%';
            dst[out++] = hex[c >> 4];
            dst[out++] = hex[c & 15];
        }
    }
    dst[out] = 0;
    return out;
}

int URLEncodeText(const char* src, int maxIn, char* dst, int size)
{
    int len = src ? (int)strlen(src) : 0;
    if (maxIn >= 0 && len > maxIn)
        len = maxIn;
    return URLEncode(src, len, dst, size);
}

int EncodeWchList(const char* src, int len, char* dst, int size)
{
    if (!dst || size <= 0)
        return 0;
    dst[0] = 0;
    int at = 0;
    int start = 0;
    // Runs to i == len so that the end closes the last piece: "ab~cd" gives "ab~", while "ab~cde"
    // stays whole.
    for (int i = 0; src && i <= len; ++i) {
        if (i < len && src[i] != '~')
            continue;
        int pieceLen = i - start;
        bool last = i == len;
        if (last && pieceLen < 3)
            break;
        int next = AppendPiece(src + start, pieceLen, last ? 0 : '~', dst, size, at);
        if (next < 0)
            break;
        at = next;
        start = i + 1;
    }
    return at;
}

int EncodeEdList(const char* src, int len, char* dst, int size)
{
    if (!dst || size <= 0)
        return 0;
    dst[0] = 0;
    int at = 0;
    int start = 0;
    for (int i = 0; src && i < len; ++i) {
        if (src[i] != '~')
            continue;
        // "ab~cd" has 3 bytes left from its '~' and gives "ab~"; "ab~c" has 2 and gives nothing.
        if (len - i < 3)
            break;
        int next = AppendPiece(src + start, i - start, '~', dst, size, at);
        if (next < 0)
            break;
        at = next;
        start = i + 1;
    }
    return at;
}
