#pragma once
// The media the simulator serves, made with ffmpeg on first use (never
// committed): under DIR/v1,
//   vod/demo/index.m3u8         master playlist of five variants, one per
//                               bandwidth class, 12 s in 2-s segments
//   vod/demo/vN/index.m3u8      each variant's media playlist and segments
//   live/segNNN.ts              the live channel's 32-s loop, 16 segments
// 640x360 (the lowest variant 320x180), 25 frames/s, H.264 + AAC.
// Processes that share DIR make it once between them (a lock file), and a
// half-made folder is never seen.
#include <string>
#include <vector>

namespace simmedia {

// Runs ffmpeg with args (in cwd unless empty); its errors go to errFile.
// 0 when it succeeded.
int RunFfmpeg(std::vector<std::string> args, const std::string& errFile, const std::string& cwd = "");

struct stVariant {
    const char* name;  // folder under vod/demo
    const char* size;  // WxH
    int videoKbps;
    int bandwidth;     // BANDWIDTH of the master playlist (bits/s)
};

// The on-demand variants in master-playlist order.
extern const stVariant g_Variants[5];

constexpr int kLiveLoopSegments = 16;
constexpr double kSegSeconds = 2.0;
constexpr int kVodSegments = 6;

// The folder of the current recipe ("DIR/v1"), made when missing. "" on
// failure, with why.
std::string MakeMedia(const std::string& dir, std::string* why);

// A file's bytes ("" when it cannot be read).
std::string ReadFile(const std::string& path);

} // namespace simmedia
