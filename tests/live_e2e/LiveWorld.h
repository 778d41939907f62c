#pragma once
// One live channel's world for the end-to-end tests, every part a real
// process on its loopback alias: the simulator's command server as the
// channel's tracker (127.16.<T>.1), three data servers (.2-.4) that hold
// the blocks, the channel's source (started when the test says), and one
// live_engine (.9) with the local HTTP server and the live module; and the
// test's player, which fetches every segment the playlist lists, once and
// in order, as the platform player does. Needs LIVE_ENGINE and QIRO_SIM.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LiveE2EShared.h"
#include "LivePlaylist.h"
#include "LiveSimProcs.h"
#include "QaxCrc.h"
#include "QiroChildProc.h"
#include "QiroShell.h"

namespace qirotest {

inline std::string LiveIp(int t, int x)
{
    return "127.16." + std::to_string(t) + "." + std::to_string(x);
}

inline uint32_t LiveChannelId(const std::string& text)
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(text.data()), (unsigned)text.size());
}

class CLiveWorld {
public:
    CLiveWorld(int t, const std::string& channel, const std::vector<std::string>& engineArgs)
        : m_t(t), m_channel(channel)
    {
        std::string dir = std::string(QIRO_BINARY_DIR) + "/live_e2e_" + std::to_string(t) + "_" +
                          std::to_string(getpid());
        m_ch.reset(new CSimChannel(QIRO_SIM, dir));
        m_tracker = StartTrackerAndServers(QIRO_SIM, Net(), Id(), *m_ch);
        std::vector<std::string> engine = {LIVE_ENGINE, "--set", "tracker_host=" + LiveIp(t, 1), "--set",
                                           "tracker_port=8002", "--local", LiveIp(t, 9), "--web-port", "8090"};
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
    // "StopChannel:" as the application sends it.
    int Stop(const std::string& client)
    {
        m_engine->Send("stop " + client + " " + m_channel);
        std::string l = m_engine->WaitFor("STOP ", 30000);
        return l.size() > 5 ? atoi(l.c_str() + 5) : -99999;
    }
    // A GET on the local server from 127.0.0.1: the body, or "" (pStatus:
    // the HTTP status, 0 without a reply).
    std::string Get(const std::string& target, int* pStatus)
    {
        std::string file = m_ch->Dir() + "/get.bin";
        std::string code = Shell("curl -s -o '" + file + "' -w '%{http_code}' --max-time 30 'http://127.0.0.1:" +
                                 m_port + target + "'");
        *pStatus = atoi(code.c_str());
        std::string body = ReadWhole(file);
        unlink(file.c_str());
        return body;
    }

    // Reads every process's output (a full pipe would stall it); the
    // source's lines.
    std::vector<std::string> Drain()
    {
        if (m_tracker)
            for (const std::string& l : m_tracker->Available())
                m_trackerLines.push_back(l);
        for (const std::string& l : m_engine->Available())
            if (l.find("TOut") != std::string::npos || l.find("error") != std::string::npos)
                m_engineNotes.push_back(l);
        return m_ch->Drain();
    }
    // What the engine logged of blocks that timed out or failed.
    const std::vector<std::string>& EngineNotes() const { return m_engineNotes; }

    // --- the tracker's troubles ------------------------------------------------
    // Ends the tracker at once, as a crash would.
    void KillTracker()
    {
        Drain();
        if (m_tracker && m_tracker->Pid() > 0)
            kill(m_tracker->Pid(), SIGKILL);
        m_tracker.reset();
        m_trackerLines.clear();
    }
    // A new tracker on the same address and block directory (it knows no
    // client and holds no key).
    void StartTrackerAgain() { m_tracker = StartTracker(QIRO_SIM, Net(), Id(), *m_ch); }
    // Stops or resumes the tracker's process (a server that hangs).
    void PauseTracker(bool pause) { kill(m_tracker->Pid(), pause ? SIGSTOP : SIGCONT); }
    // Lines the tracker printed since it started, read by Drain.
    const std::vector<std::string>& TrackerLines() const { return m_trackerLines; }
    // The first of them that starts with prefix after index from; its index
    // or -1.
    int TrackerLine(const std::string& prefix, int from = 0) const
    {
        for (size_t i = (size_t)(from < 0 ? 0 : from); i < m_trackerLines.size(); i++)
            if (m_trackerLines[i].compare(0, prefix.size(), prefix) == 0)
                return (int)i;
        return -1;
    }
    // The engine as the tracker names it.
    std::string EngineAddr() const { return LiveIp(m_t, 9) + ":8091"; }
    std::string Id() const { return std::to_string(LiveChannelId(m_channel)); }

    CSimChannel& Channel() { return *m_ch; }
    CChildProc& Engine() { return *m_engine; }

private:
    std::string Net() const { return "127.16." + std::to_string(m_t); }

    int m_t;
    std::string m_channel;
    std::string m_port = "8090";
    std::unique_ptr<CSimChannel> m_ch;
    std::unique_ptr<CChildProc> m_tracker;
    std::unique_ptr<CChildProc> m_engine;
    std::vector<std::string> m_engineNotes;
    std::vector<std::string> m_trackerLines;
};

// The player: polls the playlist and fetches every new entry once, in
// order; notes when each arrived.
struct stLivePlayer : stFetched {
    std::vector<uint64_t> fetchedMs; // when each entry was fetched (NowMs)
    int lastStatus = 0;              // of the last playlist request

    void Poll(CLiveWorld& w, const std::string& client, const std::string& channel)
    {
        std::string pl =
            w.Get("/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + client + "&ChannelID=" + channel, &lastStatus);
        if (lastStatus != 200)
            return;
        EXPECT_EQ(pl.compare(0, 7, "#EXTM3U"), 0);
        for (const qirotest::stPlaylistEntry& e : ParseLivePlaylist(pl)) {
            if (seen.count(e.number))
                continue;
            int sst = 0;
            std::string seg = w.Get(e.path, &sst);
            // As a player plays them, in order: one that failed is asked for
            // again with the next playlist before any later one (one gone
            // from the ring is not listed again; the check of the run
            // counts the gap).
            if (sst != 200) {
                printf("segment %u: HTTP %d, asked for again with the next playlist\n", e.number, sst);
                break;
            }
            seen.insert(e.number);
            numbers.push_back(e.number);
            bytes.push_back(seg);
            durations.push_back(e.duration);
            fetchedMs.push_back(NowMs());
        }
    }

    // The longest time a player that plays each entry for its duration,
    // from when it was fetched or the previous one ended, had nothing to
    // play, counting only entries fetched at or after fromMs.
    uint64_t LongestStallMs(uint64_t fromMs) const
    {
        uint64_t playEnd = 0, longest = 0;
        for (size_t i = 0; i < fetchedMs.size(); i++) {
            if (i > 0 && fetchedMs[i] > playEnd && fetchedMs[i] >= fromMs && fetchedMs[i] - playEnd > longest)
                longest = fetchedMs[i] - playEnd;
            uint64_t start = fetchedMs[i] > playEnd ? fetchedMs[i] : playEnd;
            playEnd = start + (uint64_t)(i < durations.size() && durations[i] > 0 ? durations[i] : 6) * 1000;
        }
        return longest;
    }
};

} // namespace qirotest
