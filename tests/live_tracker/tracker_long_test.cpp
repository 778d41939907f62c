// Two channels at the simulator's tracker for over 100 s, in real time: the
// server only answers the client's own keep-alives, for one channel but
// not for the other. The answered channel lives on (and keeps learning its
// blocks from the 15-s passes while the scheduler stand-in downloads them);
// the silent one is dropped as 502 once 90 s pass without a keep-alive.
#include <gtest/gtest.h>

#include <set>

#include "TrackerProcs.h"

using namespace livetracktest;

TEST(TrackerLong, AnsweredChannelLivesPastOneHundredSecondsAndASilentOneIsDroppedAs502)
{
    const std::string client = "127.15.4.2:8091";
    CBlockDir live, quiet;
    live.Add();
    quiet.Add();
    auto sim = livecmdtest::StartSim("127.15.1.1", 8002,
                                     {"--channel", "1=" + live.Path(), "--channel", "2=" + quiet.Path(),
                                      "--keepalive-s", "0", "--first-blocks", "1"});
    ASSERT_NE(sim->WaitFor("READY", 30000), "");
    ASSERT_EQ(sim->Ask("silent 2 on", "OK "), "OK silent 2 on");
    auto eng = StartTrackerEngine("127.15.4.2", 8091, "127.15.1.1", 8002);
    ASSERT_EQ(eng->WaitFor("START", 30000), "START 0");
    ASSERT_EQ(eng->Ask("setinfo 127.15.1.1 8002", "SETINFO"), "SETINFO 1");
    ASSERT_TRUE(WaitKey(*eng, "127.15.1.1", 8002));
    eng->Ask("watch 1", "WATCH");
    eng->Ask("watch 2", "WATCH");
    ASSERT_NE(sim->Line("LOGIN " + client + " 1 ", 20000), "");
    ASSERT_NE(sim->Line("LOGIN " + client + " 2 ", 20000), "");
    uint64_t t0 = NowMs();

    // Until the silent channel is dropped and 105 s have passed: a block
    // appears every 10 s, and every announced block of channel 1 is
    // "downloaded" (the tracker hears it started and completed).
    std::set<std::string> done;
    uint64_t nextBlock = t0 + 10000, droppedAt = 0;
    while (NowMs() < t0 + 200000) {
        if (NowMs() >= nextBlock) {
            live.Add();
            nextBlock += 10000;
        }
        for (const std::string& l : SeenWith(*eng, "NEWBLOCK 1 ")) {
            std::string md5 = Words(l)[3];
            if (done.insert(md5).second) {
                eng->Ask("start 1 " + md5 + " 1001", "STARTED");
                eng->Ask("complete 1 " + md5 + " 1", "COMPLETED");
            }
        }
        if (!droppedAt && eng->SawLine("CHLERR 2 "))
            droppedAt = NowMs();
        if (droppedAt && NowMs() >= t0 + 105000)
            break;
        eng->WaitFor("NEWBLOCK", 500);
        sim->WaitFor("\n", 10); // keeps the simulator's output read
    }
    ASSERT_NE(droppedAt, 0u) << "the silent channel was never dropped";
    EXPECT_EQ(SeenWith(*eng, "CHLERR 2 "), std::vector<std::string>({"CHLERR 2 2 502"}));
    // Dropped on the first 10-s tick after 90 s without a keep-alive (the
    // client's clock counts whole seconds).
    EXPECT_GE(droppedAt - t0, 89000u);
    EXPECT_LE(droppedAt - t0, 150000u);
    // The client asked for both from 50 s on; only channel 1 got answers.
    EXPECT_NE(sim->Line("KEEPALIVE " + client + " 2 ", 20000), "");
    EXPECT_NE(sim->Line("KEEPALIVE " + client + " 1 ", 20000), "");
    EXPECT_NE(sim->Line("ALIVE " + client + " 1 ", 20000), "");
    EXPECT_TRUE(SeenWith(*sim, "ALIVE " + client + " 2 ").empty());

    ASSERT_GE(NowMs() - t0, 100000u);
    std::string chl = eng->Ask("chl 1", "CHL 1 ");
    EXPECT_EQ(FieldText(chl, "login"), "1") << chl;
    EXPECT_EQ(eng->Ask("chl 2", "CHL 2 "), "CHL 2 none");
    EXPECT_FALSE(eng->SawLine("CHLERR 1 "));
    // Channel 1 kept learning its blocks, in order, from the passes.
    std::vector<std::string> blocks = SeenWith(*eng, "NEWBLOCK 1 ");
    EXPECT_GE(blocks.size(), 6u) << "blocks appear every 10 s; passes run every 15 s";
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(Words(blocks[i])[2], std::to_string(i + 1));
        EXPECT_EQ(Words(blocks[i])[3], live.Md5s()[i]);
    }

    eng->Send("quit");
    EXPECT_NE(eng->WaitFor("BYE", 30000), "");
    EXPECT_EQ(eng->WaitExit(30000), 0);
    // The clean exit logged channel 1 out.
    EXPECT_NE(sim->Line("LOGOUT " + client + " 1 ", 20000), "");
}
