// Real media: transport streams made by ffmpeg, converted by qiro-ts2flv and
// checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QiroShell.h"
#include "ts_builder.h"

namespace {

using qirotest::Shell;

// A zero-length file counts as absent, so an empty fixture is made again and an empty output file
// passes for no output.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A file that cannot be opened gives empty Bytes rather than an error, so the caller has to check
// the size.
Bytes Load(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One ffmpeg recipe and the values expected back. size must spell the same picture as width and
// height, because ffmpeg is given the first and the checks use the other two.
struct Fixture {
    const char* name;
    const char* size;
    // Kept as text because ffmpeg takes it as written and the test compares it as a fraction.
    const char* rate;
    int channels;
    int sampleRate;
    const char* videoArgs;
    const char* muxArgs;
    int width, height;
};

// The damaged-stream test picks its entry by index 4, so keep "packed" in that place when adding
// rows.
const Fixture kFixtures[] = {
    {"hd25", "1280x720", "25", 2, 48000, "", "-pes_payload_size 0", 1280, 720},
    {"ntsc", "640x360", "30000/1001", 2, 44100, "", "-pes_payload_size 0", 640, 360},
    {"mono", "320x240", "25", 1, 22050, "", "-pes_payload_size 0", 320, 240},
    {"bframes", "640x360", "25", 2, 48000, "-bf 3 -g 30", "-pes_payload_size 0", 640, 360},
    {"packed", "640x360", "25", 2, 48000, "", "", 640, 360}, // several ADTS frames per PES
};

// Made once per build tree; tests run in parallel processes, so each file is
// written under a private name and renamed into place.
std::string FixturePath(const Fixture& f)
{
    std::string dir = std::string(QIRO_BINARY_DIR) + "/ts2flv_fixtures";
    // The result is ignored because another test process may already have made the directory.
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + f.name + ".ts";
    if (Exists(path))
        return path;
    // The process id keeps parallel writers apart, and staying in the same directory lets rename()
    // swap the finished file in as one step.
    std::string tmp = path + "." + std::to_string(getpid()) + ".tmp.ts";
    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" << f.size << ":rate=" << f.rate
        << " -f lavfi -i sine=frequency=440:sample_rate=" << f.sampleRate << " -t 3 -ac "
        << f.channels << " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -threads 1 "
        << f.videoArgs << " -c:a aac -b:a 96k -f mpegts " << f.muxArgs << " " << tmp;
    int st = -1;
    std::string out = Shell(cmd.str(), &st);
    EXPECT_EQ(st, 0) << out;
    // A failed run must not leave a broken fixture for every later run.
    if (st == 0)
        rename(tmp.c_str(), path.c_str());
    else
        remove(tmp.c_str());
    // The path comes back even when ffmpeg failed, so callers must still check that the file is
    // there.
    return path;
}

// Repeated calls in one process give the same directory, which is why the cleanup can call this
// again to name what it removes.
std::string TempDir()
{
    std::string dir = std::string(QIRO_BINARY_DIR) + "/ts2flv_out_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    return dir;
}

// Splits on plain commas without any quoting. Blank lines are dropped, and so is an empty last
// cell: "a,b," gives two cells.
std::vector<std::vector<std::string>> Csv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> row;
        std::istringstream ls(line);
        std::string cell;
        while (std::getline(ls, cell, ','))
            row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << f.name;
}

class MediaTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(MediaTest, ConvertsAndFfmpegAgrees)
{
    const Fixture& f = GetParam();
    std::string in = FixturePath(f);
    ASSERT_TRUE(Exists(in));
    std::string out = TempDir() + "/" + f.name + ".flv";
    int st = -1;
    std::string log = Shell(std::string(QIRO_BINARY_DIR) + "/bin/qiro-ts2flv " + in + " " + out, &st);
    ASSERT_EQ(st, 0) << log;

    // Decodes without a single complaint.
    std::string errors = Shell("ffmpeg -nostdin -v error -i " + out + " -f null -");
    EXPECT_EQ(errors, "");

    auto streams = Csv(Shell("ffprobe -v error -show_entries "
                           "stream=codec_type,codec_name,width,height,r_frame_rate,channels,"
                           "sample_rate -of csv=p=0 " + out));
    bool video = false, audio = false;
    for (auto& s : streams) {
        // ffprobe prints the fields in its own order: find them by content.
        std::string joined;
        for (auto& c : s)
            joined += c + ",";
        // A matching row looks like h264,video,1280,720,25/1, which puts width, height and rate in
        // cells 2 to 4.
        if (joined.find("h264,video") == 0) {
            video = true;
            ASSERT_GE(s.size(), 5u) << joined;
            EXPECT_EQ(s[2], std::to_string(f.width));
            EXPECT_EQ(s[3], std::to_string(f.height));
            // ffprobe prints the rate as a fraction, so "25" is expected as "25/1" while
            // "30000/1001" is compared unchanged.
            EXPECT_EQ(s[4], std::string(f.rate).find('/') != std::string::npos
                                ? std::string(f.rate)
                                : std::string(f.rate) + "/1");
        } else if (joined.find("aac,audio") == 0) {
            audio = true;
            ASSERT_GE(s.size(), 4u) << joined;
            EXPECT_EQ(s[2], std::to_string(f.sampleRate)) << joined;
            EXPECT_EQ(s[3], std::to_string(f.channels)) << joined;
        }
    }
    EXPECT_TRUE(video);
    EXPECT_TRUE(audio);

    auto packets = Csv(Shell("ffprobe -v error -show_entries packet=codec_type,dts,flags -of csv=p=0 " +
                           out));
    // Starting at -1 lets a first timestamp of 0 pass. Equal neighbours are accepted, a step
    // backwards is not.
    long lastVideo = -1, lastAudio = -1;
    int videoPackets = 0, audioPackets = 0;
    for (auto& p : packets) {
        ASSERT_EQ(p.size(), 3u);
        // Decoding time is used because presentation times may go back and forth when there are
        // B-frames.
        long dts = std::stol(p[1]);
        if (p[0] == "video") {
            // The increment counts each video packet, while the comparison limits the keyframe
            // check to the first.
            if (videoPackets++ == 0) {
                EXPECT_EQ(p[2][0], 'K') << "first video packet is not a keyframe";
            }
            EXPECT_GE(dts, lastVideo);
            lastVideo = dts;
        } else {
            ++audioPackets;
            EXPECT_GE(dts, lastAudio);
            lastAudio = dts;
        }
    }
    // Every frame of the input comes out, the last of each stream included.
    // The first audio frame travels inside the configuration tag (the
    // writer's layout), which ffprobe reads as set-up rather than a packet.
    int tsVideo = -1, tsAudio = -1;
    for (auto& s : Csv(Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
                             "-of csv=p=0 " + in))) {
        // The test for a negative count keeps the first row of each kind, so a repeated row cannot
        // replace it.
        if (s.size() == 2 && s[0] == "video" && tsVideo < 0)
            tsVideo = std::stoi(s[1]);
        if (s.size() == 2 && s[0] == "audio" && tsAudio < 0)
            tsAudio = std::stoi(s[1]);
    }
    ASSERT_GT(tsVideo, 0);
    ASSERT_GT(tsAudio, 0);
    EXPECT_EQ(videoPackets, tsVideo);
    EXPECT_EQ(audioPackets, tsAudio - 1);
    // The file has to go first, since rmdir() refuses a directory that still has entries.
    remove(out.c_str());
    rmdir(TempDir().c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MediaTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ts2FlvTool, FailsClearlyOnInputWithoutAProgram)
{
    std::string dir = TempDir();
    std::string in = dir + "/junk.ts", out = dir + "/junk.flv";
    {
        // The enclosing block closes the stream, so the bytes are on disk before the tool opens
        // the file.
        std::ofstream f(in, std::ios::binary);
        // Since 31 is odd, the pattern repeats every 256 bytes. The sync value 0x47 therefore
        // recurs 256 bytes apart, and no two of them in these 5000 bytes are a whole number of
        // 188-byte packets apart.
        for (int i = 0; i < 5000; ++i)
            f.put((char)(i * 31));
    }
    int st = -1;
    std::string tool = std::string(QIRO_BINARY_DIR) + "/bin/qiro-ts2flv";
    std::string log = Shell(tool + " " + in + " " + out, &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(log.find("no H.264 video with AAC audio"), std::string::npos) << log;
    EXPECT_FALSE(Exists(out));
    log = Shell(tool + " " + dir + "/missing.ts " + out, &st);
    EXPECT_EQ(st, 1);
    EXPECT_NE(log.find("cannot open"), std::string::npos);
    // Called without arguments the tool must exit with 2, which sets wrong usage apart from the 1
    // of a failed conversion.
    Shell(tool, &st);
    EXPECT_EQ(st, 2);
    remove(in.c_str());
    rmdir(dir.c_str());
}

// Damaged real streams: corrupted tables and PES headers, cut anywhere.
TEST(Ts2FlvTool, DamagedRealStreamsConvertWithoutHarm)
{
    Bytes ts = Load(FixturePath(kFixtures[4]));
    ASSERT_GT(ts.size(), 188u * 100);
    // The fixed seed repeats the same damage for the same fixture, so a failing round can be run
    // again.
    std::mt19937 rng(7);
    for (int iter = 0; iter < 24; ++iter) {
        Bytes t = ts;
        // Rounds 2, 5, 8 and so on skip the corruption and are only cut short.
        if (iter % 3 != 2) {
            for (size_t pos = 0; pos + 188 <= t.size(); pos += 188) {
                // A PID below 0x100 takes in the PAT on PID 0. Tables on higher PIDs are reached
                // through the unit start bit, which sections set as well.
                bool psi = ((t[pos + 1] & 0x1F) << 8 | t[pos + 2]) < 0x100;
                bool pesStart = (t[pos + 1] & 0x40) != 0;
                // About one packet in three is hit, at offset 4 to 33, so the sync byte and the
                // PID stay intact and the damage reaches the parsers behind them.
                if ((psi || pesStart) && rng() % 3 == 0)
                    t[pos + 4 + rng() % 30] = (uint8_t)rng();
            }
        }
        // The new length runs from a quarter of the stream to one byte less than all of it: 1000
        // bytes become 250 to 999, often ending inside a packet.
        t.resize(t.size() / 4 + rng() % (t.size() - t.size() / 4));
        Bytes flv = Convert(t, 1 + rng() % 5000);
        // No output at all is an accepted result, but whatever is written must be well-formed FLV.
        if (!flv.empty()) {
            std::vector<FlvTag> tags;
            std::string err;
            ASSERT_TRUE(ParseFlv(flv, &tags, &err)) << err;
        }
    }
}

} // namespace
