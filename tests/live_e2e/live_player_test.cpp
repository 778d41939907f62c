// Real players of one live channel, every part a real process on its
// loopback alias: the simulator's tracker (127.17.<T>.1), three data servers
// (.2-.4) and the channel's source, and qiro-engine (.9), which starts the
// engine through its exported functions and prints the local playlist and
// FLV addresses once the channel plays. The players are ffmpeg, ffprobe,
// curl and hls.js in headless Chromium; the engine-only job (scripts/run
// --engine, with --fast and at the live pace past its recording) is run as
// a whole too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LiveE2EShared.h"
#include "LiveSimProcs.h"
#include "QaxCrc.h"
#include "QiroChildProc.h"
#include "QiroShell.h"
#include "TestWait.h"

using qirotest::CChildProc;
using qirotest::Shell;

namespace {

std::string Ip(int t, int x)
{
    return "127.17." + std::to_string(t) + "." + std::to_string(x);
}

std::string ChannelNumber(const std::string& text)
{
    return std::to_string(GetCRC32(reinterpret_cast<const unsigned char*>(text.data()), (unsigned)text.size()));
}

// The channel's world with qiro-engine as the device.
class CEngineWorld {
public:
    CEngineWorld(int t, const std::string& channel, const std::vector<std::string>& sourceArgs) : m_channel(channel)
    {
        m_dir = std::string(QIRO_BINARY_DIR) + "/live_player_" + std::to_string(t) + "_" + std::to_string(getpid());
        m_ch.reset(new qirotest::CSimChannel(QIRO_SIM, m_dir));
        std::string id = ChannelNumber(channel);
        m_tracker = qirotest::StartTrackerAndServers(QIRO_SIM, "127.17." + std::to_string(t), id, *m_ch);
        // The engine's static files: a work path with its WWWROOT.
        Shell("mkdir -p '" + m_dir + "/work/WWWROOT'");
        m_ch->StartSource(sourceArgs);
        m_engine.reset(new CChildProc({QIRO_ENGINE, "--addr", Ip(t, 9), "--tracker", Ip(t, 1) + ":8002", "--channel",
                                       channel, "--client", "viewer", "--work-path", m_dir + "/work/"},
                                      {30000, 0}));
        std::string start = m_engine->WaitFor("START", 30000);
        EXPECT_EQ(start.compare(0, 7, "START 0"), 0) << start;
        std::string pl = m_engine->WaitFor("PLAYLIST ", 240000);
        EXPECT_NE(pl, "") << "the channel plays";
        m_playlist = pl.size() > 9 ? pl.substr(9) : "";
        std::string flv = m_engine->WaitFor("FLV ", 10000);
        m_flv = flv.size() > 4 ? flv.substr(4) : "";
    }
    ~CEngineWorld() { StopEngine(); }

    // SIGTERM to qiro-engine; true when it left cleanly within a minute.
    bool StopEngine()
    {
        std::lock_guard<std::mutex> l(m_drainLock);
        if (!m_engine)
            return true;
        int st = m_engine->Stop(60000);
        m_engine.reset();
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the engine stops cleanly on SIGTERM: " << st;
        return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }

    const std::string& Playlist() const { return m_playlist; }
    // The FLV address for a client of its own.
    std::string Flv(const std::string& client) const
    {
        return std::regex_replace(m_flv, std::regex("ClientID=[^&]*"), "ClientID=" + client);
    }
    std::string Dir() const { return m_dir; }
    std::string WebRoot() const { return m_dir + "/work/WWWROOT"; }
    qirotest::CSimChannel& Channel() { return *m_ch; }
    // Reads the processes' output so that no pipe fills up.
    void Drain()
    {
        std::lock_guard<std::mutex> l(m_drainLock);
        m_tracker->Available();
        if (m_engine)
            m_engine->Available();
        m_ch->Drain();
    }

private:
    std::string m_channel, m_dir, m_playlist, m_flv;
    std::unique_ptr<qirotest::CSimChannel> m_ch;
    std::unique_ptr<CChildProc> m_tracker;
    std::unique_ptr<CChildProc> m_engine;
    std::mutex m_drainLock;
};

// A background job that drains the world's output while a player runs.
class CDrainer {
public:
    explicit CDrainer(CEngineWorld& w) : m_w(w), m_t([this] {
        while (!m_stop.load()) {
            m_w.Drain();
            usleep(200000);
        }
    })
    {
    }
    ~CDrainer()
    {
        m_stop = true;
        m_t.join();
    }

private:
    CEngineWorld& m_w;
    std::atomic<bool> m_stop{false};
    std::thread m_t;
};

// The codecs ffprobe finds, one a line, each once (a transport stream
// lists its streams under its program too).
std::string Probe(const std::string& what)
{
    std::string out = Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + what + "' 2>&1");
    std::string seen, line;
    for (size_t p = 0; p < out.size(); p++) {
        if (out[p] != '\n') {
            line += out[p];
            continue;
        }
        if (!line.empty() && seen.find(line + "\n") == std::string::npos)
            seen += line + "\n";
        line.clear();
    }
    return seen;
}

// A live FLV stream that the client cut off ends inside a tag, maybe: the
// file is trimmed to its whole tags (the 9-byte header, then each tag's
// 4-byte back pointer, 11-byte head and body). Answers the bytes kept.
size_t TrimToWholeTags(const std::string& file)
{
    std::string b = qirotest::ReadWhole(file);
    if (b.size() < 13 || b.compare(0, 3, "FLV") != 0)
        return 0;
    size_t end = 13, p = 13;
    while (p + 11 <= b.size()) {
        size_t body = (size_t)(unsigned char)b[p + 1] << 16 | (size_t)(unsigned char)b[p + 2] << 8 |
                      (size_t)(unsigned char)b[p + 3];
        if (p + 11 + body + 4 > b.size())
            break;
        p += 11 + body + 4;
        end = p;
    }
    if (truncate(file.c_str(), (off_t)end) != 0)
        return 0;
    return end;
}

double Duration(const std::string& file)
{
    return atof(Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + file + "'").c_str());
}

// ffmpeg records 30 s from the live playlist, while two FLV clients take
// the same channel as FLV streams and ffprobe reads it once more.
TEST(LivePlayers, FfmpegAndFlvClientsPlayTheChannel)
{
    CEngineWorld w(60, "players60", {"--fast", "--blocks", "6", "--speed", "2", "--kbps", "900"});
    ASSERT_NE(w.Playlist(), "");
    ASSERT_NE(w.Flv("f1"), "");
    CDrainer drain(w);
    std::string d = w.Dir();

    // Two FLV clients for 20 s each, with their reply headers.
    std::vector<std::thread> flvClients;
    for (const char* c : {"f1", "f2"})
        flvClients.emplace_back([&, c] {
            Shell(std::string("curl -s -N --max-time 20 -D '") + d + "/" + c + ".head' -o '" + d + "/" + c +
                  ".flv' '" + w.Flv(c) + "'");
        });
    // ffmpeg as the HLS player: 30 s of the channel, with the segment
    // addresses it opened in its log.
    int st = -1;
    Shell("(ffmpeg -nostdin -loglevel verbose -y -i '" + w.Playlist() + "' -c copy -t 30 -f mpegts '" + d +
              "/hls.ts' 2>'" + d + "/ffmpeg.log')",
          &st);
    for (std::thread& t : flvClients)
        t.join();
    EXPECT_EQ(st, 0) << Shell("tail -20 '" + d + "/ffmpeg.log'");

    // The recording: 30 s, H.264 + AAC, decoding without a single error.
    EXPECT_EQ(Probe(d + "/hls.ts"), "h264\naac\n");
    EXPECT_GE(Duration(d + "/hls.ts"), 29.0);
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + d + "/hls.ts' -f null - 2>&1"), "");
    std::string log = qirotest::ReadWhole(d + "/ffmpeg.log");
    EXPECT_EQ(Shell("grep -iE '(error|corrupt|invalid|non-existing)' '" + d + "/ffmpeg.log' | head -5"), "");

    // Each segment ffmpeg opened, fetched again, is the source's segment
    // byte for byte (the first may come in early parts).
    qirotest::stFetched fetched;
    std::regex url("(/plug_in/M3u8Mod/([0-9]+)\\.ts\\?[^' ,]*)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), url); it != std::sregex_iterator(); ++it) {
        uint32_t n = (uint32_t)strtoul((*it)[2].str().c_str(), nullptr, 10);
        if (fetched.seen.count(n))
            continue;
        fetched.seen.insert(n);
        std::string file = d + "/seg.bin";
        std::string code = Shell("curl -s -o '" + file + "' -w '%{http_code}' --max-time 30 'http://127.0.0.1:8090" +
                                 (*it)[1].str() + "'");
        EXPECT_EQ(code, "200") << "segment " << n << " is still in the ring";
        fetched.numbers.push_back(n);
        fetched.bytes.push_back(qirotest::ReadWhole(file));
    }
    ASSERT_GE(fetched.bytes.size(), 5u) << "ffmpeg fetched the segments of 30 s";
    EXPECT_GE(qirotest::CheckAgainstSource(w.Channel(), fetched), 5);

    // ffprobe reads the FLV stream straight from the engine.
    EXPECT_EQ(Probe(w.Flv("probe")), "h264\naac\n");

    // Both FLV clients: the exact reply header and a clean H.264 + AAC stream.
    for (const char* c : {"f1", "f2"}) {
        SCOPED_TRACE(c);
        std::string head = qirotest::ReadWhole(d + "/" + c + ".head");
        EXPECT_EQ(head, "HTTP/1.1 206 OK\r\nContent-Type: video/x-flv\r\nAccept-Ranges: bytes\r\nConnection: keep-alive\r\n"
                        "Pragma: no-cache\r\nCache-Control: no-cache\r\nServer: zezozaz-er 2.0\r\n\r\n");
        std::string f = d + "/" + c + ".flv";
        EXPECT_GT(TrimToWholeTags(f), 100000u);
        EXPECT_EQ(Probe(f), "h264\naac\n");
        EXPECT_GE(Duration(f), 15.0);
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i '" + f + "' -f null - 2>&1"), "");
    }

    // The engine stops while a player still holds an FLV stream (most of
    // the time it waits, paced, without sending): the stream notices the
    // connection being shut down and the engine leaves.
    std::atomic<bool> ended{false};
    std::thread holder([&] {
        Shell("curl -s -N --max-time 300 -o '" + d + "/f3.flv' '" + w.Flv("f3") + "'");
        ended = true;
    });
    struct stat fs;
    EXPECT_TRUE(qtest::WaitUntil([&] { return stat((d + "/f3.flv").c_str(), &fs) == 0 && fs.st_size > 100000; },
                                 120000));
    EXPECT_TRUE(w.StopEngine());
    EXPECT_TRUE(qtest::WaitUntil([&] { return ended.load(); }, 60000)) << "the stream ended with the engine";
    holder.join();
}

// hls.js in headless Chromium plays the playlist from a page the engine
// serves as a static file, its time advancing over 20 s.
TEST(LivePlayers, HlsJsInChromiumPlays)
{
    std::string modules = std::string(QIRO_SOURCE_DIR) + "/tests/web/node_modules";
    struct stat sb;
    ASSERT_EQ(stat((modules + "/hls.js/dist/hls.min.js").c_str(), &sb), 0) << "scripts/setup installs hls.js";
    ASSERT_EQ(stat((modules + "/puppeteer-core").c_str(), &sb), 0) << "scripts/setup installs puppeteer-core";
    ASSERT_EQ(access("/usr/bin/chromium", X_OK), 0) << "scripts/setup installs chromium";

    CEngineWorld w(61, "players61", {"--fast", "--blocks", "5", "--speed", "1", "--kbps", "900"});
    ASSERT_NE(w.Playlist(), "");
    CDrainer drain(w);
    Shell("cp '" + std::string(QIRO_SOURCE_DIR) + "/tests/web/player.htm' '" + modules +
          "/hls.js/dist/hls.min.js' '" + w.WebRoot() + "/'");
    std::string page = "http://127.0.0.1:8090/player.htm";
    int st = -1;
    std::string out = Shell("HOME='" + w.Dir() + "' node '" + std::string(QIRO_SOURCE_DIR) +
                                "/tests/web/hls_player.js' '" + page + "' '" + w.Playlist() + "' 20 2>&1",
                            &st);
    printf("%s", out.c_str());
    EXPECT_EQ(st, 0) << out;
    if (out.find("NOTE this browser has no H.264/AAC decoder") != std::string::npos)
        printf("the browser lacks the codec: hls.js loading, parsing and fetching were checked instead\n");
    else
        EXPECT_NE(out.find("\"played\":true"), std::string::npos) << out;
}

// The engine-only job as a newcomer runs it, with a short recording.
TEST(LivePlayers, EngineJobRecordsTheChannel)
{
    int st = -1;
    std::string out = Shell("QIRO_RUN_NET=127.17.62 QIRO_RUN_SIM='" QIRO_SIM "' '" + std::string(QIRO_SOURCE_DIR) + "/scripts/run' --engine --fast --build '" +
                                std::string(QIRO_BINARY_DIR) + "' 2>&1",
                            &st);
    printf("%s", out.c_str());
    EXPECT_EQ(st, 0);
    EXPECT_NE(out.find("run: RECORDING OK"), std::string::npos);
    EXPECT_NE(out.find("http://127.0.0.1:8090/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=viewer&ChannelID="),
              std::string::npos);
}

// The playlist's media sequence number, or -1 when it cannot be read.
long EngineJobSequence(const std::string& playlist)
{
    std::string text = Shell("curl -s --max-time 10 '" + playlist + "'");
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("#EXT-X-MEDIA-SEQUENCE:([0-9]+)")))
        return -1;
    return std::stol(m[1]);
}

// Whether the child has ended, without taking its exit status.
bool EngineJobEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The engine-only job at the live pace: once its recording is checked the
// channel keeps running (the playlist moves on) until the job is told to
// stop, and then it stops cleanly.
TEST(LivePlayers, EngineJobKeepsTheChannelAfterItsRecording)
{
    std::string dir = std::string(QIRO_BINARY_DIR) + "/live_player_job_" + std::to_string(getpid());
    Shell("mkdir -p '" + dir + "'");
    CChildProc job({"/usr/bin/env", "QIRO_RUN_NET=127.17.63", "QIRO_RUN_SIM=" QIRO_SIM,
                    "QIRO_RUN_RECORDING=" + dir + "/recording.ts", std::string(QIRO_SOURCE_DIR) + "/scripts/run",
                    "--engine", "--build", QIRO_BINARY_DIR},
                   {120000, 0});
    ASSERT_TRUE(job.Running());
    std::string plays = job.WaitFor("run: the channel plays: ", 300000);
    ASSERT_NE(plays, "") << "the channel did not start";
    std::string playlist = plays.substr(std::string("run: the channel plays: ").size());
    ASSERT_NE(job.WaitFor("The channel keeps running", 180000), "") << "the recording did not end";
    EXPECT_TRUE(job.SawLine("run: RECORDING OK"));
    long first = EngineJobSequence(playlist);
    long now = first;
    for (int i = 0; i < 1200 && !EngineJobEnded(job.Pid()) && (first < 0 || now <= first); i++) {
        usleep(100000);
        now = EngineJobSequence(playlist);
        if (first < 0)
            first = now;
    }
    ASSERT_FALSE(EngineJobEnded(job.Pid())) << "the job ended after its recording";
    EXPECT_GT(now, first) << "the channel moved on after the recording";
    kill(job.Pid(), SIGTERM);
    EXPECT_EQ(job.WaitExit(120000), 0);
    EXPECT_NE(job.WaitFor("run: stopping", 5000), "");
    Shell("rm -rf '" + dir + "'");
}

} // namespace
