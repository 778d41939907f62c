/*
 * Builds the HTTP replies to playlist and segment requests from what a CQaxLiveDataSrc returns.
 * DoM3U8 sorts the targets: a segment goes to SegmentReply, which copies the bytes or, with
 * pShared, passes on the record that holds them. A playlist is fetched and copied behind its head,
 * and a failed fetch goes through ProcessErrorCode. Output buffers come from new[] and pass to the
 * caller.
 */
#include "LiveM3u8Reply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "QaxCrc.h"

namespace {

const int kValueSize = 128;
const int kReplySize = 4096;
const int kPlaylistSize = 2048;
const int kSegHeadRoom = 512;
const size_t kMaxNumberText = 63;

const char kHead[] = "HTTP/1.0 200 OK\r\nContent-Type: %s\r\nConnection: close\r\nContent-Length: %d\r\n"
                     "Server: zezozaz-er 2.0\r\n\r\n";
const char kNotFound[] = "HTTP/1.0 404 Not Found\r\nConnection: close\r\nContent-Type: text/html; charset=UTF-8\r\n"
                         "\r\nFile Not Found.";

char* CopyText(const char* text, int size, int* pLen)
{
    char* out = new (std::nothrow) char[size];
    if (!out)
        return nullptr;
    // snprintf returns the uncut length, so a result of size or more is brought down to size - 1.
    int n = snprintf(out, (size_t)size, "%s", text);
    *pLen = n < size ? n : size - 1;
    return out;
}

uint32_t Hex(const char* text)
{
    // "1a" gives 26 and an empty text 0; of a 64-bit value the low 32 bits remain.
    return (uint32_t)strtoull(text, nullptr, 16);
}

// The reply's head for a segment of len bytes, in a buffer with room for
// the body behind it (room bytes); its length in *pHead.
char* SegmentHead(int len, int room, int* pHead)
{
    char* out = new (std::nothrow) char[(size_t)room + kSegHeadRoom];
    if (!out)
        return nullptr;
    int head = snprintf(out, kSegHeadRoom, kHead, "video/MP2T", len);
    *pHead = head >= kSegHeadRoom ? kSegHeadRoom - 1 : head;
    return out;
}

// One lookup that also takes a hold of the segment's block buffer: the body
// goes out from it.
int SharedSegmentReply(uint32_t cl, uint32_t ch, uint32_t number, CQaxLiveDataSrc& src, char** ppOut, int* pOutLen,
                       TSDataInf* pShared)
{
    TSDataInf rec{};
    // An empty record or one without a block buffer counts as not found, since no body could be
    // sent from it.
    if (src.LiveGetTSRecord(cl, ch, number, &rec) != 0 || rec.length < 1 || !rec.data || !rec.pBlock) {
        *pOutLen = -1;
        return 1;
    }
    int head = 0;
    // No room for a body is needed, yet Content-Length gives the whole segment, because the bytes
    // follow this head from the shared block.
    char* out = SegmentHead((int)rec.length, 0, &head);
    if (!out) {
        *pOutLen = -1;
        return 1;
    }
    *pShared = rec;
    *ppOut = out;
    *pOutLen = head;
    return 0;
}

int SegmentReply(const std::string& t, const char* channel, CQaxLiveDataSrc& src, char** ppOut, int* pOutLen,
                 TSDataInf* pShared)
{
    std::string path = LiveTargetPath(t.c_str());
    size_t slash = path.rfind('/');
    size_t from = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find(".ts");
    char client[kValueSize] = "";
    // The result is not checked: without ClientID the text stays empty and the client id becomes
    // 0.
    ParseOneValue(t.c_str(), client, kValueSize, "ClientID=");
    int len = 0;
    // For "/live/12.ts" from is 6 and dot 8, which leaves "12". In "/a.ts/5" the dot lies before
    // the last slash, so the request is refused before substr gets a wrapped length.
    if (dot == std::string::npos || dot < from || dot - from > kMaxNumberText) {
        *pOutLen = -1;
        return 1;
    }
    uint32_t number = (uint32_t)strtoul(path.substr(from, dot - from).c_str(), nullptr, 10);
    // Segment requests carry their ids as hex numbers, while playlist requests carry names that
    // LiveTextId turns into ids.
    uint32_t ch = Hex(channel), cl = Hex(client);
    if (pShared)
        return SharedSegmentReply(cl, ch, number, src, ppOut, pOutLen, pShared);
    // A null dst asks for the length alone, so that the buffer can be sized before the copy.
    if (src.LiveGetTSData(cl, ch, number, nullptr, &len) != 0 || len < 1) {
        *pOutLen = -1;
        return 1;
    }
    int head = 0;
    char* out = SegmentHead(len, len, &head);
    if (!out) {
        *pOutLen = -1;
        return 1;
    }
    int got = len;
    // got offers the measured size and must come back unchanged, or the body would not match the
    // Content-Length already written.
    if (src.LiveGetTSData(cl, ch, number, reinterpret_cast<unsigned char*>(out + head), &got) != 0 || got != len) {
        // It left the ring (or its number now names another segment) since
        // it was measured.
        delete[] out;
        *ppOut = CopyText(kNotFound, (int)sizeof(kNotFound), pOutLen);
        return 1;
    }
    *ppOut = out;
    *pOutLen = head + len;
    return 0;
}

} // namespace

int ParseOneValue(const char* text, char* out, int outSize, const char* key)
{
    if (!text || !out || !key || outSize < 1)
        return -1;
    const char* p = strstr(text, key);
    if (!p)
        return -1;
    p += strlen(key);
    size_t n = strcspn(p, "&");
    // A value that does not fit is refused, not cut: with outSize 128 the longest is 127
    // characters.
    if (n > (size_t)outSize - 1)
        return -1;
    memcpy(out, p, n);
    out[n] = 0;
    return 0;
}

int ProcessErrorCode(int code, char** ppOut, int* pOutLen)
{
    if (code == 0)
        return -1;
    char text[kReplySize];
    switch (code) {
    case 1:
    case 500:
        snprintf(text, sizeof(text), "%s", kNotFound);
        break;
    case 501:
        snprintf(text, sizeof(text), "HTTP/1.0 501 Area\r\nConnection: close\r\n\r\n");
        break;
    case 502:
    case 503:
        snprintf(text, sizeof(text), "HTTP/1.0 %d Channel Error\r\nConnection: close\r\n\r\n", code);
        break;
    default:
        snprintf(text, sizeof(text), "HTTP/1.0 %d Error Code\r\nConnection: close\r\n\r\n", code);
        break;
    }
    *ppOut = CopyText(text, kReplySize, pOutLen);
    if (!*ppOut)
        *pOutLen = 0;
    return 0;
}

uint32_t LiveTextId(const char* text)
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(text), (unsigned)strlen(text));
}

std::string LiveTargetPath(const char* text)
{
    if (!text)
        return std::string();
    // "/5.ts?ChannelID=1a" gives "/5.ts"; a text without any of these marks is returned whole.
    return std::string(text, strcspn(text, "?&="));
}

bool LiveIsSegmentTarget(const char* text)
{
    return LiveTargetPath(text).find(".ts") != std::string::npos;
}

int DoM3U8(const char* target, int targetLen, CQaxLiveDataSrc& src, char** ppOut, int* pOutLen, TSDataInf* pShared)
{
    *ppOut = nullptr;
    *pOutLen = 0;
    if (!target || targetLen < 1)
        return -1;
    std::string t(target, strnlen(target, (size_t)targetLen));
    char channel[kValueSize];
    if (ParseOneValue(t.c_str(), channel, kValueSize, "ChannelID=") != 0)
        return -1;
    bool segment = LiveIsSegmentTarget(t.c_str());
    if (segment)
        return SegmentReply(t, channel, src, ppOut, pOutLen, pShared);
    // Unlike ".ts", which must be in the path, ".m3u8" may stand anywhere in the target.
    if (t.find(".m3u8") == std::string::npos)
        return -1;
    char client[kValueSize];
    if (ParseOneValue(t.c_str(), client, kValueSize, "ClientID=") != 0)
        return -1;
    char list[kPlaylistSize];
    // One byte less than the array is offered, and the length that comes back is held to 0-2047
    // before the copy relies on it.
    int len = kPlaylistSize - 1;
    int r = src.LiveGetM3u8Msg(LiveTextId(client), LiveTextId(channel), list, &len);
    if (r != 0)
        return ProcessErrorCode(r, ppOut, pOutLen);
    if (len < 0)
        len = 0;
    if (len > kPlaylistSize - 1)
        len = kPlaylistSize - 1;
    char* out = new (std::nothrow) char[kReplySize];
    if (!out)
        return -1;
    int head = snprintf(out, kReplySize, kHead, "application/x-mpegURL", len);
    if (head + len > kReplySize)
        len = kReplySize - head;
    memcpy(out + head, list, (size_t)len);
    *ppOut = out;
    *pOutLen = head + len;
    return 0;
}
