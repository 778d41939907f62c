// A channel's ring cycles through ten blocks of varied layouts while players
// read playlists and segments. Each block's receiver is gone the moment its
// block is complete, so the ring only ever reads bytes that its own records
// keep alive; under AddressSanitizer any read of freed block memory fails.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "CQaxLiveBlockRecv.h"
#include "CQaxLiveData.h"
#include "LiveBlockTestUtil.h"
#include "LiveBlockWriter.h"
#include "QaxCrc.h"

using namespace livetest;

namespace {

struct BlockPlan {
    int old;                 // 1: old layout
    std::vector<int> sizes;  // segments
    int fast;                // hand the first segment over in parts
};

uint32_t Crc(const std::string& s)
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(s.data()), (unsigned)s.size());
}

TEST(LiveRingCycle, TenBlocksWhilePlayersRead)
{
    const BlockPlan plans[10] = {
        {0, {400000, 30000, 31000}, 1}, {0, {32000}, 0},
        {0, {20000, 21000, 22000, 23000, 24000}, 0}, {1, {25000, 26000, 27000}, 0},
        {0, {}, 0}, {0, {28000, 29000}, 0},
        {0, {30000, 31000, 32000, 33000}, 0}, {1, {34000}, 0},
        {0, {35000, 36000, 37000, 38000, 39000}, 0}, {0, {40000, 41000, 42000}, 0},
    };
    const std::string channelText = "ringcycle";
    const uint32_t channel = Crc(channelText);

    CQaxLiveData store;
    CTestReceiver rx(&store);
    // Segment number -> what its bytes must be, and which block holds them;
    // written under the receiver's handling lock together with the push.
    std::map<uint32_t, std::string> expected;
    std::map<uint32_t, int> blockOf;
    uint32_t stored = 0;
    int currentBlock = 0;
    rx.onEvent = [&](const stSeen& s) {
        if (s.msg == LIVE_MSG_TSDATA && s.pushResult == 0) {
            expected[++stored] = Md5(s.bytes);
            blockOf[stored] = currentBlock;
        }
    };
    CStoreSrc src(store);
    // The channel exists once a player has asked for it.
    EXPECT_EQ(Request(src, "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=main&ChannelID=" + channelText),
              "HTTP/1.0 404 Not Found\r\nConnection: close\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nFile Not "
              "Found.");

    std::atomic<bool> stop{false};
    std::atomic<int> verified[3] = {{0}, {0}, {0}};
    std::atomic<int> mismatches{0};
    std::vector<TSDataInf> keptCopies; // reader 2's copies, read again at the end
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&, r] {
            std::string client = "reader" + std::to_string(r);
            while (!stop.load()) {
                std::string list = Request(src, "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + client +
                                                    "&ChannelID=" + channelText);
                for (const std::string& target : ListedTargets(list)) {
                    int res = 0;
                    std::string reply = Request(src, target, &res);
                    if (res != 0)
                        continue; // it left the ring meanwhile
                    uint32_t n = (uint32_t)strtoul(target.c_str() + strlen("/plug_in/M3u8Mod/"), nullptr, 10);
                    std::lock_guard<std::mutex> lk(rx.HandleLock());
                    if (expected[n] == Md5(Body(reply)))
                        verified[r]++;
                    else
                        mismatches++;
                    if (r == 2 && keptCopies.size() < 40) {
                        TSDataInf copy{};
                        int len = 0;
                        if (store.GetTSData(Crc(client), channel, n, nullptr, &len, &copy) == 0)
                            keptCopies.push_back(copy);
                    }
                }
                std::this_thread::yield();
            }
        });
    }

    std::mt19937 rng(99);
    std::vector<std::weak_ptr<CQaxBlockBuf>> buffers;
    for (int b = 0; b < 10; b++) {
        const BlockPlan& p = plans[b];
        std::vector<std::string> segs;
        for (size_t i = 0; i < p.sizes.size(); i++)
            segs.push_back(RandomBytes((size_t)p.sizes[i], (unsigned)(b * 10 + i)));
        CMemSrc bytes;
        if (p.old) {
            bytes.bytes = OldBlock(segs, std::vector<uint32_t>(segs.size(), 9), 230000);
        } else {
            std::string err;
            ASSERT_EQ(MakeLiveBlock(segs, {}, bytes.bytes, &err), 0) << err;
        }
        {
            std::lock_guard<std::mutex> lk(rx.HandleLock());
            currentBlock = b;
        }
        size_t before = CTestReceiver::Count(rx.Seen(), LIVE_MSG_BLOCK_DONE);
        {
            // One connection: it lives only as long as its block takes.
            CQaxLiveBlockRecv recv;
            std::shared_ptr<CQaxLivePostQueue> q = CQaxLivePostQueue::New(rx.GetMsgHandle());
            recv.FastData(p.fast);
            // Steps below 60000 bytes: the first block's first segment
            // (400000 bytes of 6 s, parts of 333333) goes out in two parts.
            int64_t ok = 0;
            while (!recv.IsComplete()) {
                ok = std::min<int64_t>((int64_t)bytes.bytes.size(), ok + 1 + (int64_t)(rng() % 60000));
                bytes.ok = ok;
                stLiveRecvOut out;
                recv.Receive(bytes, channel, out);
                ASSERT_EQ(out.bFailed, 0) << "block " << b;
                for (const TSDataInf& t : out.segs)
                    q->PostTSData(t);
                if (out.bComplete)
                    q->PostBlockDone(channel, TreeKey{});
            }
            buffers.push_back(recv.GetBuf());
        }
        // The next block starts once this one was reported, as the
        // scheduler does.
        ASSERT_TRUE(rx.WaitFor(
            [&](const std::vector<stSeen>& v) { return CTestReceiver::Count(v, LIVE_MSG_BLOCK_DONE) == before + 1; },
            60000))
            << "block " << b;
    }
    // Let the players catch up with the last block.
    EXPECT_TRUE(WaitUntil([&] { return store.GetCurrentTSID(channel, 1) >= (int)stored; }, 60000));
    stop = true;
    for (std::thread& t : readers)
        t.join();

    EXPECT_EQ(mismatches.load(), 0);
    for (int r = 0; r < 3; r++)
        EXPECT_GT(verified[r].load(), 0) << "reader " << r;
    // Copies taken from the ring still read their bytes after the ring
    // moved on.
    ASSERT_FALSE(keptCopies.empty());
    for (const TSDataInf& c : keptCopies) {
        bool found = false;
        for (auto& e : expected)
            found = found || e.second == Md5(c.data, c.length);
        EXPECT_TRUE(found);
    }
    keptCopies.clear();

    // Exactly the blocks that still have a segment in the ring (the newest
    // 18 numbers) are alive.
    int total = (int)stored;
    EXPECT_EQ(total, 28); // 27 segments, the first one in two parts
    for (int b = 0; b < 10; b++) {
        bool inRing = false;
        for (int n = total - 17; n <= total; n++)
            inRing = inRing || blockOf[(uint32_t)n] == b;
        EXPECT_EQ(!buffers[(size_t)b].expired(), inRing) << "block " << b;
    }
    store.Stop();
    for (int b = 0; b < 10; b++)
        EXPECT_TRUE(buffers[(size_t)b].expired()) << "block " << b;
}

} // namespace
