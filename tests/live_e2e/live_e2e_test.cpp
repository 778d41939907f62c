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

#include "LiveWorld.h"
#include "TestWait.h"

namespace {

using qirotest::CLiveWorld;
using stPlayer = qirotest::stLivePlayer;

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
        // The engine lists a lagging player a few entries past the last it
        // listed: a player that got something asks again at once, or on a
        // busy machine it falls behind the source and entries leave the
        // ring before it fetches them.
        size_t had = player.bytes.size();
        player.Poll(w, client, channel);
        // The source's progress: which blocks it has released.
        for (const std::string& l : w.Drain())
            if (l.compare(0, 6, "BLOCK ") == 0)
                lastBlock = std::max(lastBlock, atoi(l.c_str() + 6));
        if (player.bytes.size() == had)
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
    // A block whose holder died may wait for its pieces until the engine
    // gives it up (45 s with newer blocks waiting) and skips the oldest
    // waiting blocks; on a busy machine that happens after the kill. Each
    // such time-out lets the source move on once.
    int timeOuts = 0, skipped = 0;
    for (const std::string& n : w.EngineNotes()) {
        printf("engine: %s\n", n.c_str());
        timeOuts += n.find("TOut") != std::string::npos;
    }
    int covered = qirotest::CheckAgainstSource(w.Channel(), player, timeOuts, &skipped);
    EXPECT_GE(covered + skipped, blocks * 3 - 3) << "the player got the channel to its end";
    if (killAtBlock == 0) {
        EXPECT_EQ(skipped, 0) << "nothing is given up while every holder lives";
    }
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

