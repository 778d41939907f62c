#pragma once
// Shared by the segment store tests: segments made in memory, a settable
// clock, and the player's requests through the module's reply builder.
#include <atomic>
#include <cstring>
#include <string>

#include "CQaxLiveData.h"
#include "LiveClock.h"
#include "LiveM3u8Reply.h"
#include "LiveStoreSrc.h"
#include "LiveTestClock.h"
#include "QaxCrc.h"

namespace livedata {

inline uint32_t Id(const char* text)
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(text), (unsigned)strlen(text));
}

// A segment of n bytes (filled with tag) in a block buffer of its own.
inline TSDataInf Seg(uint32_t channel, uint32_t duration, int n = 1880, char tag = 'x')
{
    TSDataInf t{};
    t.pBlock = CQaxBlockBuf::New(n + 100);
    memset(t.pBlock->Data() + 50, tag, (size_t)n);
    t.id = channel;
    t.length = (uint32_t)n;
    t.duration = duration;
    t.data = t.pBlock->Data() + 50;
    return t;
}

using qirotest::TestClock;
using qirotest::CStoreSrc;

struct Reply {
    int result;
    int outLen;
    std::string text;
};

inline Reply Ask(CQaxLiveDataSrc& src, const std::string& target)
{
    char* out = nullptr;
    Reply r{0, 0, ""};
    r.result = DoM3U8(target.c_str(), (int)target.size(), src, &out, &r.outLen);
    if (out && r.outLen > 0)
        r.text.assign(out, (size_t)r.outLen);
    delete[] out;
    return r;
}

// Registers the client on the channel the way a playlist request does.
inline int Ask(CQaxLiveData& s, uint32_t client, uint32_t channel, uint32_t* pPrev = nullptr)
{
    char buf[2048];
    int len = sizeof(buf) - 1;
    uint32_t prev = 0;
    int r = s.GetM3u8Msg(client, channel, &prev, buf, &len);
    if (pPrev)
        *pPrev = prev;
    return r;
}

inline std::string PlaylistTarget(const char* client, const char* channel)
{
    return std::string("/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=") + client + "&ChannelID=" + channel;
}

const char kNotFound[] =
    "HTTP/1.0 404 Not Found\r\nConnection: close\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nFile Not Found.";

} // namespace livedata
