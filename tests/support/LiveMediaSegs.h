#pragma once
// For the live module's FLV tests: real media segments (H.264 + AAC) cut by
// ffmpeg, and segment records that own a copy of their bytes.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "LiveSimProcs.h"
#include "QiroShell.h"
#include "TSDataInf.h"

namespace qirotest {

// Ten one-second transport-stream segments (a key frame each second), made
// once per test process.
inline const std::vector<std::string>& MediaSegments()
{
    static std::vector<std::string> segs = [] {
        std::string dir = std::string(QIRO_BINARY_DIR) + "/flv_stream_segs_" + std::to_string(getpid());
        Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && ffmpeg -nostdin -v error -y " +
              "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 " +
              "-t 10 -c:v libx264 -preset ultrafast -g 25 -keyint_min 25 -sc_threshold 0 -c:a aac -b:a 64k " +
              "-f segment -segment_time 1 -segment_format mpegts '" + dir + "/s%02d.ts'");
        std::vector<std::string> out;
        for (int i = 0;; i++) {
            char name[16];
            snprintf(name, sizeof(name), "/s%02d.ts", i);
            std::string b = ReadWhole(dir + name);
            if (b.empty())
                break;
            out.push_back(b);
        }
        Shell("rm -rf '" + dir + "'");
        return out;
    }();
    return segs;
}

// A segment record of the channel holding a copy of bytes.
inline TSDataInf MediaSeg(uint32_t channel, const std::string& bytes, uint32_t duration = 1)
{
    TSDataInf t{};
    t.pBlock = CQaxBlockBuf::New((int64_t)bytes.size());
    memcpy(t.pBlock->Data(), bytes.data(), bytes.size());
    t.id = channel;
    t.length = (uint32_t)bytes.size();
    t.duration = duration;
    t.data = t.pBlock->Data();
    return t;
}

} // namespace qirotest
