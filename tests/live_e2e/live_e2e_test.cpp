// One live channel end to end, every part a real process on its loopback
// alias: the simulator's command server as the channel's tracker
// (127.16.<T>.1), three data servers (.2-.4) that hold the blocks, the
// channel's source (ffmpeg segments packed into blocks), and one engine
// (.9) with the local HTTP server and the live module. The test is the
// application and its player: it asks "GetBufferState:" until it answers
// 200, then fetches the playlist and the segments it lists over HTTP, as the
// platform player does, and checks every byte against what the source cut.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "LiveE2EShared.h"
#include "LivePlaylist.h"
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
    return "127.16." + std::to_string(t) + "." + std::to_string(x);
}

uint32_t ChannelId(const std::string& text)
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(text.data()), (unsigned)text.size());
}

// The channel's world: tracker, data servers, engine; the source starts
// when the test says.
class CLiveWorld {
public:
    CLiveWorld(int t, const std::string& channel, const std::vector<std::string>& engineArgs)
        : m_t(t), m_channel(channel)
    {
        std::string dir = std::string(QIRO_BINARY_DIR) + "/live_e2e_" + std::to_string(t) + "_" +
                          std::to_string(getpid());
        m_ch.reset(new qirotest::CSimChannel(QIRO_SIM, dir));
        std::string id = std::to_string(ChannelId(channel));
        m_tracker = qirotest::StartTrackerAndServers(QIRO_SIM, "127.16." + std::to_string(t), id, *m_ch);
        std::vector<std::string> engine = {LIVE_ENGINE, "--set", "tracker_host=" + Ip(t, 1), "--set",
                                           "tracker_port=8002", "--local", Ip(t, 9), "--web-port", "8090"};
        engine.insert(engine.end(), engineArgs.begin(), engineArgs.end());
        m_engine.reset(new CChildProc(engine, {30000, 10000}));
        EXPECT_EQ(m_engine->WaitFor("START", 30000), "START 0");
        std::string ready = m_engine->WaitFor("READY", 30000);
        EXPECT_NE(ready, "");
        m_port = ready.size() > 6 ? ready.substr(6) : "8090";
    }
    ~CLiveWorld()
    {
        if (m_engine) {
            m_engine->Send("quit");
            EXPECT_EQ(m_engine->WaitExit(60000), 0) << "the engine leaves cleanly";
        }
    }

    // "GetBufferState:" as the application sends it.
    int State(const std::string& client)
    {
        m_engine->Send("state " + client + " " + m_channel);
        std::string l = m_engine->WaitFor("STATE ", 30000);
        return l.size() > 6 ? atoi(l.c_str() + 6) : -99999;
    }
    // A GET on the local server from 127.0.0.1: the body, or "" (pStatus:
    // the HTTP status, 0 without a reply).
    std::string Get(const std::string& target, int* pStatus)
    {
        std::string file = m_ch->Dir() + "/get.bin";
        std::string code = Shell("curl -s -o '" + file + "' -w '%{http_code}' --max-time 30 'http://127.0.0.1:" +
                                 m_port + target + "'");
        *pStatus = atoi(code.c_str());
        std::string body = qirotest::ReadWhole(file);
        unlink(file.c_str());
        return body;
    }

    // Reads every process's output (a full pipe would stall it); the
    // source's lines.
    std::vector<std::string> Drain()
    {
        m_tracker->Available();
        for (const std::string& l : m_engine->Available())
            if (l.find("TOut") != std::string::npos || l.find("error") != std::string::npos)
                m_engineNotes.push_back(l);
        return m_ch->Drain();
    }
    // What the engine logged of blocks that timed out or failed.
    const std::vector<std::string>& EngineNotes() const { return m_engineNotes; }

    qirotest::CSimChannel& Channel() { return *m_ch; }
    CChildProc& Engine() { return *m_engine; }

private:
    int m_t;
    std::string m_channel;
    std::string m_port = "8090";
    std::unique_ptr<qirotest::CSimChannel> m_ch;
    std::unique_ptr<CChildProc> m_tracker;
    std::unique_ptr<CChildProc> m_engine;
    std::vector<std::string> m_engineNotes;
};

// The player: polls the playlist and fetches every new entry once, in
// order, until pred says stop or the deadline passes.
struct stPlayer : qirotest::stFetched {
    void Poll(CLiveWorld& w, const std::string& client, const std::string& channel)
    {
        int st = 0;
        std::string pl = w.Get("/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + client + "&ChannelID=" + channel, &st);
        if (st != 200)
            return;
        EXPECT_EQ(pl.compare(0, 7, "#EXTM3U"), 0);
        for (const qirotest::stPlaylistEntry& e : qirotest::ParseLivePlaylist(pl)) {
            if (seen.count(e.number))
                continue;
            int sst = 0;
            std::string seg = w.Get(e.path, &sst);
            if (sst != 200)
                continue; // gone from the ring already; the check below counts it
            seen.insert(e.number);
            numbers.push_back(e.number);
            bytes.push_back(seg);
            durations.push_back(e.duration);
        }
    }
};

// kbps: the source's video rate. Every data server may send a wide-area
// client 256,000 bytes/s; speed x rate stays well below what two of them
// give, so the channel keeps up after one is gone.
void PlayChannel(int t, int blocks, const std::string& speed, const std::string& kbps, int killAtBlock, bool loss)
{
    const std::string channel = "news" + std::to_string(t), client = "12";
    CLiveWorld w(t, channel, loss ? std::vector<std::string>{"--drop-tenth"} : std::vector<std::string>{});
    ASSERT_EQ(w.State(client), 404) << "the first query asks for the channel";
    w.Channel().StartSource({"--fast", "--blocks", std::to_string(blocks), "--speed", speed, "--kbps", kbps});
    ASSERT_TRUE(qtest::WaitUntil([&] { return w.State(client) == 200; }, 240000)) << "the channel plays";

    stPlayer player;
    int lastBlock = 0;
    bool killed = false;
    uint64_t end = qirotest::NowMs() + 900000;
    while (qirotest::NowMs() < end) {
        player.Poll(w, client, channel);
        // The source's progress: which blocks it has released.
        for (const std::string& l : w.Drain())
            if (l.compare(0, 6, "BLOCK ") == 0)
                lastBlock = std::max(lastBlock, atoi(l.c_str() + 6));
        usleep(200000);
        if (getenv("LIVE_E2E_TRACE")) {
            w.Engine().Send("sched " + channel);
            printf("%llu block %d fetched %zu %s\n", (unsigned long long)qirotest::NowMs(), lastBlock,
                   player.bytes.size(), w.Engine().WaitFor("SCHED", 5000).c_str());
        }
        if (killAtBlock > 0 && !killed && lastBlock >= killAtBlock) {
            w.Channel().Kill(0);
            killed = true;
        }
        // Done once the last block's segments were fetched.
        if (!player.numbers.empty() && player.bytes.size() >= 3 && lastBlock == blocks &&
            player.bytes.back() == w.Channel().Segment((uint32_t)blocks * 3))
            break;
    }
    int covered = qirotest::CheckAgainstSource(w.Channel(), player);
    for (const std::string& n : w.EngineNotes())
        printf("engine: %s\n", n.c_str());
    EXPECT_GE(covered, blocks * 3 - 3) << "the player got the channel to its end";
    if (killAtBlock > 0) {
        EXPECT_TRUE(killed);
    }
    EXPECT_EQ(w.State(client), 200);
}

// Ten minutes of a 1 Mbit/s channel (34 blocks of 18 s) in fast mode at
// twice its pace, a data server killed in the middle: the other two keep the
// ring fed.
TEST(LiveE2E, TenMinutesWithADataServerKilledMidway)
{
    PlayChannel(40, 34, "2", "900", 17, false);
}

// A tenth of the datagrams the engine receives are lost: the channel still
// plays and no segment is corrupt.
TEST(LiveE2E, TenthOfDatagramsLost)
{
    PlayChannel(41, 5, "2", "900", 0, true);
}

} // namespace

