// Real downloads between engine processes on loopback aliases: a holder
// serves a block made by qiro-mkblock from ffmpeg segments; this test process
// is the other engine, where a data connection bound to the block's MD5
// pushes what it hands on into the segment store, from which the player's
// requests are answered. Each test uses 127.13.T.x: the address server on
// .1, the holder on .2, this process on .3.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

#include "CQaxLiveClientSkt.h"
#include "CQaxLiveData.h"
#include "CUMTP.h"
#include "LiveBlockTestUtil.h"
#include "QaxCrc.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QiroChildProc.h"

using namespace livetest;

namespace {

std::string Ip(int t, int x)
{
    return "127.13." + std::to_string(t) + "." + std::to_string(x);
}

uint32_t Addr(const std::string& ip)
{
    in_addr a{};
    inet_pton(AF_INET, ip.c_str(), &a);
    return a.s_addr;
}

std::string Segment(int i)
{
    std::string path = std::string(LIVE_SEGMENTS) + "/seg" + std::to_string(i) + ".ts";
    std::string s = ReadFile(path);
    EXPECT_GT(s.size(), 100000u) << path << " (made by the live_block_segments fixture step)";
    return s;
}

TreeKey KeyFromHex(const std::string& hex)
{
    TreeKey k{};
    for (int i = 0; i < 16 && hex.size() >= 32; i++)
        k.md5[i] = (unsigned char)strtoul(hex.substr((size_t)i * 2, 2).c_str(), nullptr, 16);
    return k;
}

// The address server and one holder of a block file.
struct Holder {
    std::unique_ptr<qirotest::CChildProc> addrd, holder;
    std::string md5Hex;

    Holder(int t, const std::string& blockFile)
    {
        addrd.reset(new qirotest::CChildProc({QIRO_ADDRD, "--bind", Ip(t, 1), "--port", "8002"}, {5000, 0}));
        EXPECT_NE(addrd->WaitFor("READY", 20000), "");
        holder.reset(new qirotest::CChildProc({BLOCK_HOLDER, "--local", Ip(t, 2), "--port", "8091", "--server",
                                               Ip(t, 1), "--server-port", "8002", "--block", blockFile}));
        EXPECT_EQ(holder->WaitFor("START", 30000), "START 0");
        std::string ready = holder->WaitFor("READY", 30000);
        EXPECT_NE(ready, "");
        md5Hex = ready.size() > 6 ? ready.substr(6) : "";
    }
    ~Holder()
    {
        // The holder leaves cleanly (a sanitizer report would fail it).
        EXPECT_EQ(holder->WaitExit(30000), 0);
    }
};

// This process's engine, a segment store with one player on channel
// "news1", and a receiver that pushes segments into the store.
struct Fetcher {
    CQaxLiveData store;
    CTestReceiver rx{&store};
    CStoreSrc src{store};
    std::unique_ptr<CQaxLiveClientSkt> skt;
    uint32_t channel = 0;
    bool started = false;

    Fetcher(int t, const std::string& holderMd5)
    {
        // The address server answers the engine's address query at start.
        int rc = QSA::QSAStartup(1, 8091, Ip(t, 1).c_str(), 8002, Ip(t, 3).c_str());
        EXPECT_EQ(rc, 0);
        started = QSA::QSAGetPeer() != nullptr;
        // The player's first request makes the channel.
        EXPECT_EQ(Request(src, "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=12&ChannelID=news1").substr(0, 22),
                  "HTTP/1.0 404 Not Found");
        const char* text = "news1";
        channel = GetCRC32(reinterpret_cast<const unsigned char*>(text), 5);
        skt.reset(new CQaxLiveClientSkt());
        skt->Init();
        skt->SetJobInf(1, rx.GetMsgHandle());
        EXPECT_EQ(skt->Create(1001, QaxNet::QSA_UMTP, 63), 1);
        EXPECT_EQ(skt->Bind2MD5(KeyFromHex(holderMd5), channel, 1), 0);
        QaxAddr h{Addr(Ip(t, 2)), 8091, 7000};
        skt->Connect(h, 8);
    }
    ~Fetcher()
    {
        skt.reset();
        if (started)
            QSA::QSACleanup();
    }
    // The bytes of stored segment n as a player gets them.
    std::string Served(uint32_t n)
    {
        char target[160];
        snprintf(target, sizeof(target), "/plug_in/M3u8Mod/%u.ts?ChannelID=%08x&ClientID=%08x", n, channel,
                 GetCRC32(reinterpret_cast<const unsigned char*>("12"), 2));
        int r = -9;
        std::string reply = Request(src, target, &r);
        EXPECT_EQ(r, 0) << "segment " << n;
        return Body(reply);
    }
};

std::string MakeBlockFile(const std::string& dir, int segments, std::string* pHex)
{
    std::string cmd = std::string(QIRO_MKBLOCK) + " " + dir + "/b.blk";
    for (int i = 1; i <= segments; i++)
        cmd += std::string(" ") + LIVE_SEGMENTS + "/seg" + std::to_string(i) + ".ts";
    int st = -1;
    std::string out = Shell(cmd, &st);
    EXPECT_EQ(st, 0) << out;
    if (pHex)
        *pHex = out.substr(0, 32);
    return dir + "/b.blk";
}

void ExpectWholeBlock(int t, int segments)
{
    std::string hex;
    std::string file = MakeBlockFile(TempDir("dl" + std::to_string(t)), segments, &hex);
    Holder h(t, file);
    ASSERT_EQ(h.md5Hex, hex);
    Fetcher f(t, h.md5Hex);
    ASSERT_TRUE(f.rx.WaitFor([](const std::vector<stSeen>& v) { return CTestReceiver::Count(v, LIVE_MSG_BLOCK_DONE) > 0; },
                             120000));
    EXPECT_TRUE(WaitUntil([&] { return f.skt->GetPendingMsgs() == 0; }, 30000));
    std::vector<stSeen> seen = f.rx.Seen();
    ASSERT_EQ(seen.size(), (size_t)segments + 2);
    EXPECT_EQ(seen[0].msg, (unsigned)LIVE_MSG_BLOCK_START);
    EXPECT_EQ(seen[0].bytes, std::string(reinterpret_cast<const char*>(KeyFromHex(hex).md5), 16));
    EXPECT_EQ(seen[0].length, 1001u) << "the local port that serves the block";
    for (int i = 1; i <= segments; i++) {
        const stSeen& s = seen[(size_t)i];
        ASSERT_EQ(s.msg, (unsigned)LIVE_MSG_TSDATA) << "event " << i;
        EXPECT_EQ(s.bytes, Segment(i)) << "segment " << i << " is byte-identical to its file";
        EXPECT_EQ(s.duration, 6u);
        EXPECT_EQ(s.partial, 0u);
        EXPECT_EQ(s.pushResult, 0);
    }
    EXPECT_EQ(seen.back().msg, (unsigned)LIVE_MSG_BLOCK_DONE);
    EXPECT_EQ(seen.back().channel, f.channel);
    // The finished connection, kept to serve the block to other peers, serves
    // it from the receiver's buffer: the block is held once.
    {
        QaxNet::CQSAPin pin = QaxNet::QSAPinSocket(f.skt->GetSocketId(), QaxNet::QSA_UMTP);
        QaxNet::CUMTP* u = dynamic_cast<QaxNet::CUMTP*>(pin.get());
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->GetBufBlock().IsShared(), 1);
    }
    // And the player is served the same bytes from the ring, after the
    // connection is gone.
    f.skt.reset();
    for (int i = 1; i <= segments; i++)
        EXPECT_EQ(f.Served((uint32_t)i), Segment(i)) << "segment " << i;
}

TEST(LiveBlockDownload, ThreeSegmentsInOrderThenComplete)
{
    ExpectWholeBlock(1, 3);
}

TEST(LiveBlockDownload, FiveSegmentsAllHandedOn)
{
    ExpectWholeBlock(2, 5);
}

TEST(LiveBlockDownload, CorruptSecondSegmentStopsTheBlock)
{
    std::string dir = TempDir("bad");
    std::string file = MakeBlockFile(dir, 3, nullptr);
    std::string block = ReadFile(file);
    // A byte inside the second segment; the header keeps its MD5, the block
    // is named by the damaged bytes (so the transfer itself succeeds).
    size_t second = 48 + 3 * 108 + Segment(1).size() + 5000;
    block[second] ^= 0x20;
    WriteFile(file, block);
    Holder h(3, file);
    Fetcher f(3, h.md5Hex);
    ASSERT_TRUE(WaitUntil([&] { return f.skt->IsErrorDownLoad() == 1; }, 120000));
    EXPECT_TRUE(WaitUntil([&] { return f.skt->GetPendingMsgs() == 0; }, 30000));
    EXPECT_EQ(f.skt->IsClosed(), 1);
    EXPECT_EQ(f.skt->GetPostTSCount(), 1);
    std::vector<stSeen> seen = f.rx.Seen();
    ASSERT_EQ(CTestReceiver::Count(seen, LIVE_MSG_TSDATA), 1u);
    EXPECT_EQ(CTestReceiver::Count(seen, LIVE_MSG_BLOCK_DONE), 0u);
    for (const stSeen& s : seen) {
        if (s.msg == LIVE_MSG_TSDATA) {
            EXPECT_EQ(s.bytes, Segment(1));
        }
    }
    EXPECT_EQ(f.Served(1), Segment(1));
}

} // namespace
