// Peers of one channel swap block lists and serve each other: the
// simulator's tracker (127.18.4.1) lists one data server (.2) and the
// three engines (.11-.13, as peers behind NAT, so they reach each other by
// hole punching through the tracker), and the channel's source releases
// blocks. One engine starts first; the two that come later also fetch
// pieces from another engine, as the engines' per-holder piece counters
// show. Then the test, posing as a fourth peer (one the tracker lists too,
// as engines answer swaps only from peers their tracker listed), swaps a
// block list naming a block the tracker never announced: the engine keeps
// to the tracker's list.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LiveCmdTestUtil.h"
#include "LiveEngineProc.h"
#include "LiveSimProcs.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "QaxSwapPack.h"
#include "QiroChildProc.h"
#include "QiroTestUdp.h"
#include "TestWait.h"

using livepeere2e::ParseBlocks;
using livepeere2e::stEngine;
using qirotest::CChildProc;

namespace {

const std::string kChannel = "swapnews";
const char* kTracker = "127.18.4.1";
const char* kDataServer = "127.18.4.2";
const std::vector<std::string> kEngines = {"127.18.4.11", "127.18.4.12", "127.18.4.13"};
const char* kInjector = "127.18.4.20";

uint32_t ChannelId()
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(kChannel.data()), (unsigned)kChannel.size());
}

class CSwapWorld {
public:
    CSwapWorld()
    {
        std::string dir = std::string(QIRO_BINARY_DIR) + "/live_swap_" + std::to_string(getpid());
        m_ch.reset(new qirotest::CSimChannel(QIRO_SIM, dir));
        std::string id = std::to_string(ChannelId());
        std::vector<std::string> tracker = {QIRO_SIM,   "live",   "cmdserver", "--addr",          kTracker,
                                            "--port",   "8002",   "--channel", id + "=" + dir + "/track",
                                            "--push-blocks", "--source", id + "=" + kDataServer + ":8091:1"};
        for (const std::string& e : kEngines) {
            tracker.push_back("--source");
            tracker.push_back(id + "=" + e + ":8091:2");
        }
        tracker.push_back("--source");
        tracker.push_back(id + "=" + kInjector + ":8091:2");
        m_tracker.reset(new CChildProc(tracker, {15000, 0}));
        EXPECT_NE(m_tracker->WaitFor("READY", 30000), "") << "tracker";
        m_ch->StartServers({kDataServer}, {"--server", kTracker, "--server-port", "8002"});
    }
    ~CSwapWorld()
    {
        for (stEngine& e : m_engines) {
            e.proc->Send("quit");
            EXPECT_EQ(e.proc->WaitExit(60000), 0) << "engine " << e.ip << " leaves cleanly";
        }
    }

    stEngine& StartEngine(size_t i)
    {
        std::vector<std::string> argv = {LIVE_ENGINE,      "--set", std::string("tracker_host=") + kTracker,
                                          "--set",          "tracker_port=8002",
                                          "--set",          "dighole_allow_nets=127.18.0.0/16",
                                          "--local",        kEngines[i],
                                          "--web-port",     std::to_string(18090 + i)};
        stEngine e;
        e.ip = kEngines[i];
        e.channel = kChannel;
        e.proc.reset(new CChildProc(argv, {30000, 10000}));
        EXPECT_EQ(e.proc->WaitFor("START", 30000), "START 0");
        EXPECT_NE(e.proc->WaitFor("READY", 30000), "");
        m_engines.push_back(std::move(e));
        return m_engines.back();
    }
    // Reads every process's output so that no pipe fills.
    void Drain()
    {
        m_tracker->Available();
        for (stEngine& e : m_engines)
            e.proc->Available();
        m_ch->Drain();
    }

    qirotest::CSimChannel& Channel() { return *m_ch; }
    std::deque<stEngine>& Engines() { return m_engines; }

private:
    std::unique_ptr<qirotest::CSimChannel> m_ch;
    std::unique_ptr<CChildProc> m_tracker;
    std::deque<stEngine> m_engines;
};

} // namespace

TEST(LiveSwap, LaterPeersAlsoFetchFromAnEarlierOneAndAnUnannouncedDigestChangesNothing)
{
    CSwapWorld w;
    stEngine& first = w.StartEngine(0);
    ASSERT_EQ(first.State(), 404) << "the first query asks for the channel";
    w.Channel().StartSource({"--fast", "--blocks", "40", "--speed", "2", "--kbps", "300", "--size", "320x180"});
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            w.Drain();
            return first.State() == 200;
        },
        240000))
        << "the first engine never played";

    // Two more viewers come; each fetches the blocks the first one holds.
    for (size_t i = 1; i < kEngines.size(); ++i)
        EXPECT_EQ(w.StartEngine(i).State(), 404);
    std::string seen;
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            w.Drain();
            for (stEngine& e : w.Engines())
                for (const std::string& other : kEngines) {
                    if (other == e.ip)
                        continue;
                    int n = e.PiecesFrom(other);
                    if (n > 0)
                        seen = e.ip + " got " + std::to_string(n) + " pieces from " + other;
                }
            return !seen.empty();
        },
        300000))
        << "no engine ever fetched a piece from another engine";
    printf("%s\n", seen.c_str());
    for (stEngine& e : w.Engines())
        printf("%s: peers %s\n", e.ip.c_str(), e.Peers()["n"].c_str());

    // The test as a fourth peer: a swap listing the second engine's own
    // blocks (so it matches) and then a block the tracker never announced,
    // on a port, as if held.
    stEngine& target = w.Engines()[1];
    qirotest::CUdp injector(kInjector, 8091);
    ASSERT_TRUE(injector.Ok());
    sockaddr_in to = livecmdtest::Addr(target.ip.c_str(), 8091);
    stLiveLocalBlockInfo fake{};
    std::string fakeHex;
    uint32_t newestBefore = 0;
    uint64_t hintsBefore = 0;
    bool answered = false;
    for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
        std::map<std::string, std::string> view = target.Peers();
        std::vector<stLiveLocalBlockInfo> held = ParseBlocks(view["blocks"]);
        if (held.size() < 3)
            continue;
        while (held.size() > 5)
            held.erase(held.begin());
        newestBefore = held.back().dwNumber;
        hintsBefore = strtoull(view["hints"].c_str(), nullptr, 10);
        fake.dwNumber = newestBefore % 500 + 1;
        for (int i = 0; i < 16; ++i)
            fake.md5.md5[i] = (unsigned char)(0xA0 + i);
        fake.nPort = 3333;
        fake.dwState = QAX_BLK_DONE;
        held.push_back(fake);
        stLiveLocalBlockInfo six[QAX_LOCAL_BLOCKS] = {};
        for (size_t i = 0; i < held.size(); ++i)
            six[i] = held[i];
        stLiveDataSvr dsvr{};
        in_addr ds{};
        inet_pton(AF_INET, kDataServer, &ds);
        dsvr.addr = QaxMakeAddr(ds.s_addr, htons(8091), QAX_ADDR_KIND_DIRECT);
        std::vector<unsigned char> req(QAX_SWAP_LEN);
        QaxBuildSwapReq(req.data(), ChannelId(), six, QAX_ADDR_KIND_NAT, 0, &dsvr, 777);
        injector.SendTo(livecmdtest::UcmpCommand(req), to);
        uint64_t end = qirotest::NowMs() + 5000;
        while (qirotest::NowMs() < end && !answered) {
            std::vector<unsigned char> d = livecmdtest::UcmpPayload(injector.Recv(200));
            answered = d.size() == QAX_SWAP_LEN && d[1] == QAX_CMD_SWAP_RET;
        }
        w.Drain();
    }
    ASSERT_TRUE(answered) << "the engine never took the injected swap as matching";

    // The engine asked its tracker instead, and goes on with the tracker's
    // blocks: the next real block comes, the fake one never.
    std::string list;
    uint64_t hints = 0;
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            w.Drain();
            std::map<std::string, std::string> view = target.Peers();
            list = view["blocks"];
            hints = strtoull(view["hints"].c_str(), nullptr, 10);
            std::vector<stLiveLocalBlockInfo> held = ParseBlocks(list);
            return !held.empty() && held.back().dwNumber != newestBefore;
        },
        120000))
        << "no new block after the injection: " << list;
    for (const stLiveLocalBlockInfo& b : ParseBlocks(list))
        EXPECT_FALSE(QaxSameKey(b.md5, fake.md5)) << "the engine took the unannounced block: " << list;
    EXPECT_GE(hints, hintsBefore + 1) << "the swap's newer block did not make the engine ask its tracker";
    EXPECT_EQ(target.PiecesFrom(kInjector), 0);
}
