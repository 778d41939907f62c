// The block scheduler fetching a simulated channel for real: the
// simulator's source cuts ffmpeg segments into blocks, three data servers
// (engines of their own on 127.16.<test>.2-4) hold them, and this process's
// engine (127.16.<test>.1) downloads them as the tracker client announces
// blocks and holders. What reaches the segment store must be the source's
// segments, byte for byte and in order, also when a data server dies midway
// and when a tenth of the datagrams this engine receives are lost.
#include <gtest/gtest.h>

#include <atomic>

#include "CUMTP.h"
#include "LiveLossFilter.h"
#include "LiveSimProcs.h"
#include "SchedTestUtil.h"

using namespace schedtest;

namespace {

struct RecvFilterScope {
    explicit RecvFilterScope(bool on)
    {
        if (on)
            QaxNet::CUMTP::SetRecvFilter(qirotest::DropTenth);
    }
    ~RecvFilterScope() { QaxNet::CUMTP::SetRecvFilter(nullptr); }
};

std::string Ip(int net, int x)
{
    return "127.16." + std::to_string(net) + "." + std::to_string(x);
}

// The store's ring as the player would get it: every entry's bytes, oldest
// first, and whether it is an early part of a segment.
struct Entry {
    std::string bytes;
    uint32_t duration;
    uint32_t partial;
};
std::vector<Entry> Ring(uint32_t channel)
{
    std::vector<Entry> v;
    CQaxLiveData* store = CQaxP2PLiveClient::m_pTServer;
    for (uint32_t n = 1; n <= LIVE_RING_MAX * 2; n++) {
        TSDataInf copy{};
        int len = 0;
        if (store->GetTSData(12, channel, n, nullptr, &len, &copy) != 0)
            continue;
        v.push_back({std::string(reinterpret_cast<const char*>(copy.data), copy.length), copy.duration,
                     copy.partial});
    }
    return v;
}

void FetchChannel(int net, bool killOne, bool loss)
{
    const int kBlocks = 4;
    SchedEnv env(net, true);
    ASSERT_TRUE(env.started);
    RecvFilterScope filter(loss);
    std::string dir = std::string(QIRO_BINARY_DIR) + "/live_sched_ch_" + std::to_string(net) + "_" +
                      std::to_string(getpid());
    qirotest::CSimChannel ch(QIRO_SIM, dir, {Ip(net, 2), Ip(net, 3), Ip(net, 4)});
    ch.StartSource({"--fast", "--blocks", std::to_string(kBlocks), "--speed", "6", "--size", "320x180", "--kbps",
                    "600"});
    for (int k = 1; k <= kBlocks; k++) {
        SCOPED_TRACE("block " + std::to_string(k));
        qirotest::stSimBlock b = ch.WaitBlock(180000);
        ASSERT_EQ(b.n, (uint32_t)k);
        TreeKey key = KeyFromHex(b.md5Hex);
        ASSERT_EQ(env.AnnounceKey(key, b.n), 0);
        for (qirotest::stSimDataServer& s : ch.Servers()) {
            if (!s.proc)
                continue;
            uint32_t vp = s.WaitHold(b.n, 30000);
            ASSERT_NE(vp, 0u) << s.ip;
            ASSERT_EQ(env.HolderKey(key, b.n, s.ip, 8091, vp), 0);
        }
        if (killOne && k == 3)
            ch.Kill(0); // while block 3 is on its way
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            int ok = 0;
            for (const stTrackerCall& c : env.Tracker().Calls("complete"))
                ok += c.ok;
            return ok == kBlocks;
        },
        240000));
    for (const stTrackerCall& c : env.Tracker().Calls("complete"))
        EXPECT_EQ(c.ok, 1) << "no block failed";
    EXPECT_EQ(env.Tracker().Calls("start").size(), (size_t)kBlocks) << "each block said it serves";

    std::vector<Entry> ring = Ring(env.channel);
    std::vector<std::string> source, whole;
    for (int s = 1; s <= kBlocks * 3; s++)
        source.push_back(ch.Segment((uint32_t)s));
    std::vector<std::string> bytes;
    for (const Entry& e : ring) {
        bytes.push_back(e.bytes);
        if (!e.partial) {
            whole.push_back(e.bytes);
            EXPECT_EQ(e.duration, 6u);
        }
    }
    // Early parts of the first segment, then whole segments, in order.
    EXPECT_TRUE(qirotest::Concat(bytes) == qirotest::Concat(source)) << "ring holds the source's bytes in order";
    ASSERT_GE(whole.size(), source.size() - 1);
    for (size_t i = 0; i < whole.size(); i++)
        EXPECT_TRUE(whole[i] == source[source.size() - whole.size() + i]) << "whole segment " << i;
}

TEST(LiveSchedNet, FetchesTheChannelFromThreeDataServers)
{
    FetchChannel(20, false, false);
}

TEST(LiveSchedNet, ADataServerDiesMidway)
{
    FetchChannel(21, true, false);
}

TEST(LiveSchedNet, TenthOfDatagramsLost)
{
    FetchChannel(22, false, true);
}

} // namespace
