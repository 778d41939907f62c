#include "SimMediaMake.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace simmedia {

// BANDWIDTH values fall one in each class the application sorts variants
// into (below 308224, below 615424, below 922624, below 1639424, above).
const stVariant g_Variants[5] = {
    {"v400", "640x360", 400, 520000},    {"v150", "320x180", 150, 240000},   {"v700", "640x360", 700, 860000},
    {"v1100", "640x360", 1100, 1300000}, {"v1800", "640x360", 1800, 2100000},
};

int RunFfmpeg(std::vector<std::string> args, const std::string& errFile, const std::string& cwd)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : -1;
}

namespace {

namespace fs = std::filesystem;

const char* kRecipe = "v5";

// Options every encode shares: 2-s segments and a key frame every keyint
// pictures. At 50 (the default) a key frame begins every segment, so that
// each plays on its own; with a longer one the segments are cut by time,
// inside groups of pictures.
std::vector<std::string> HlsOutput(const std::string& dir, int videoKbps, int keyint = 50)
{
    std::string k = std::to_string(videoKbps) + "k", g = std::to_string(keyint);
    std::vector<std::string> args = {
        "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-pix_fmt", "yuv420p", "-b:v", k, "-maxrate", k,
        "-bufsize", k, "-g", g, "-keyint_min", g, "-sc_threshold", "0", "-c:a", "aac", "-b:a", "64k", "-ac", "1",
        "-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_playlist_type", "vod"};
    if (keyint != 50)
        args.insert(args.end(), {"-hls_flags", "split_by_time"});
    args.insert(args.end(), {"-hls_segment_filename", dir + "/seg%03d.ts", dir + "/index.m3u8"});
    return args;
}

// The first variant with its first segment handed on in two parts, cut at
// a transport-stream packet five sixths in, as a live source does while a
// block is still coming: the second part begins inside a group of
// pictures, without a key frame.
bool MakeParts(const std::string& root, std::string* why)
{
    std::string from = root + "/vod/demo/v400", dir = root + "/vod/parts";
    fs::create_directories(dir);
    std::string first = ReadFile(from + "/seg000.ts");
    if (first.size() < 2 * 188 || first.size() % 188 != 0) {
        *why = "the first segment of the on-demand video is not whole transport-stream packets";
        return false;
    }
    size_t cut = first.size() * 5 / 6 / 188 * 188;
    std::ofstream(dir + "/part0.ts", std::ios::binary) << first.substr(0, cut);
    std::ofstream(dir + "/part1.ts", std::ios::binary) << first.substr(cut);
    std::string m = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                    "#EXTINF:1.600000,\npart0.ts\n#EXTINF:0.400000,\npart1.ts\n";
    for (int i = 1; i < 6; i++) {
        char name[32];
        snprintf(name, sizeof(name), "seg%03d.ts", i);
        std::error_code ec;
        fs::copy_file(from + "/" + name, dir + "/" + name, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            *why = std::string("cannot copy ") + name + ": " + ec.message();
            return false;
        }
        m += std::string("#EXTINF:2.000000,\n") + name + "\n";
    }
    std::ofstream(dir + "/index.m3u8") << m << "#EXT-X-ENDLIST\n";
    return true;
}

// 6 s cut every 2 s while a key frame comes every 3 s: the second and
// third segments begin inside a group of pictures, each with its tables.
bool MakeGop(const std::string& root, std::string* why)
{
    std::string dir = root + "/vod/gop";
    fs::create_directories(dir);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=6",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6"};
    for (std::string& a : HlsOutput(dir, 300, 75))
        args.push_back(a);
    if (RunFfmpeg(args, root + "/gop.err") != 0) {
        *why = "ffmpeg could not make the video cut inside groups of pictures: " + ReadFile(root + "/gop.err");
        return false;
    }
    return true;
}

bool MakeVod(const std::string& root, std::string* why)
{
    std::string demo = root + "/vod/demo";
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=12",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=12"};
    std::string graph = "[0:v]split=5";
    for (const stVariant& v : g_Variants)
        graph += std::string("[") + v.name + "]";
    graph += std::string(";[") + g_Variants[1].name + "]scale=320:180[" + g_Variants[1].name + "s]";
    args.insert(args.end(), {"-filter_complex", graph});
    for (const stVariant& v : g_Variants) {
        std::string dir = demo + "/" + v.name;
        fs::create_directories(dir);
        std::string label = std::string("[") + v.name + (std::string(v.size) == "640x360" ? "]" : "s]");
        args.insert(args.end(), {"-map", label, "-map", "1:a"});
        for (std::string& a : HlsOutput(dir, v.videoKbps))
            args.push_back(a);
    }
    if (RunFfmpeg(args, root + "/vod.err") != 0) {
        *why = "ffmpeg could not make the on-demand video: " + ReadFile(root + "/vod.err");
        return false;
    }
    // Each variant's first second on its own: the end of a video of an odd
    // length.
    for (const stVariant& v : g_Variants) {
        std::string dir = demo + "/" + v.name;
        if (RunFfmpeg({"-i", dir + "/seg000.ts", "-t", "1", "-c", "copy", "-f", "mpegts", dir + "/half.ts"},
                      root + "/vod.err") != 0) {
            *why = "ffmpeg could not cut the on-demand video's first second: " + ReadFile(root + "/vod.err");
            return false;
        }
    }
    // The master playlist names its variants in the three ways a playlist
    // may: relative, by absolute path and by full address.
    std::string m = "#EXTM3U\n#EXT-X-VERSION:3\n";
    for (size_t i = 0; i < 5; i++) {
        const stVariant& v = g_Variants[i];
        m += "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=" + std::to_string(v.bandwidth) + ",RESOLUTION=" + v.size +
             ",CODECS=\"avc1.42c01e,mp4a.40.2\"\n";
        std::string uri = std::string(v.name) + "/index.m3u8";
        m += (i == 1 ? "/media/vod/demo/" + uri : i == 2 ? "{{base}}/media/vod/demo/" + uri : uri) + "\n";
    }
    std::ofstream(demo + "/index.m3u8") << m;
    return MakeParts(root, why) && MakeGop(root, why);
}

// The pre-roll clips: a0 3 s (orange), a1 2 s (green), each one colour
// with a tone, cut in 2-s segments, under vod/ad/.
bool MakeAds(const std::string& root, std::string* why)
{
    const struct {
        const char* name;
        const char* colour;
        int seconds;
    } clips[] = {{"a0", "0xE07020", 3}, {"a1", "0x20B040", 2}};
    for (const auto& c : clips) {
        std::string dir = root + "/vod/ad/" + c.name, s = std::to_string(c.seconds);
        fs::create_directories(dir);
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         std::string("color=c=") + c.colour + ":size=320x180:rate=25:duration=" + s,
                                         "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=" + s};
        for (std::string& a : HlsOutput(dir, 150))
            args.push_back(a);
        if (RunFfmpeg(args, root + "/ad.err") != 0) {
            *why = "ffmpeg could not make the ad clips: " + ReadFile(root + "/ad.err");
            return false;
        }
    }
    return true;
}

bool MakeLive(const std::string& root, std::string* why)
{
    std::string dir = root + "/live";
    fs::create_directories(dir);
    // 32 s: a whole number of video frames and of 1024-sample AAC frames at
    // 48 kHz. The encoder puts one frame of priming before the sound, so
    // the sound is one frame shorter and the loop closes without a gap or
    // an overlap.
    const int seconds = (int)(kLiveLoopSegments * kSegSeconds);
    std::string samples = std::to_string(seconds * 48000 - 1024);
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=" + std::to_string(seconds),
        "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000,atrim=end_sample=" + samples,
        "-map", "0:v", "-map", "1:a"};
    for (std::string& a : HlsOutput(dir, 600))
        args.push_back(a);
    if (RunFfmpeg(args, root + "/live.err") != 0) {
        *why = "ffmpeg could not make the live loop: " + ReadFile(root + "/live.err");
        return false;
    }
    for (int i = 0; i < kLiveLoopSegments; i++) {
        char name[32];
        snprintf(name, sizeof(name), "/seg%03d.ts", i);
        if (!fs::exists(dir + name)) {
            *why = std::string("the live loop lacks ") + name;
            return false;
        }
    }
    return true;
}

} // namespace

std::string ReadFile(const std::string& path)
{
    // Read at its size in one piece: a stream that grows as it reads costs
    // several times the file in fresh memory.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f)
        return "";
    std::streamoff size = f.tellg();
    if (size <= 0)
        return "";
    std::string bytes((size_t)size, '\0');
    f.seekg(0);
    f.read(bytes.data(), size);
    bytes.resize((size_t)f.gcount());
    return bytes;
}

std::string MakeMedia(const std::string& dir, std::string* why)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string root = dir + "/" + kRecipe;
    int lock = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        *why = "cannot open the lock file in " + dir;
        return "";
    }
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string out = root;
    if (!fs::exists(root + "/ready")) {
        std::string tmp = root + ".tmp" + std::to_string(getpid());
        fs::remove_all(tmp, ec);
        fs::remove_all(root, ec);
        fs::create_directories(tmp, ec);
        if (MakeVod(tmp, why) && MakeAds(tmp, why) && MakeLive(tmp, why)) {
            std::ofstream(tmp + "/ready") << "made by qiro-sim\n";
            fs::rename(tmp, root, ec);
            if (ec) {
                *why = "cannot rename " + tmp + ": " + ec.message();
                out.clear();
            }
        } else {
            out.clear();
        }
        fs::remove_all(tmp, ec);
    }
    flock(lock, LOCK_UN);
    close(lock);
    return out;
}

} // namespace simmedia
