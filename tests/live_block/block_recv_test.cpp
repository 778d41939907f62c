// Receiving one block: what is handed on, when, and from which bytes, with
// the block's bytes arriving in steps from a memory stand-in for the
// piece-exchange buffer; and the connection's time-out rules.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "CQaxLiveBlockRecv.h"
#include "CQaxLiveClientSkt.h"
#include "LiveBlockTestUtil.h"
#include "LiveBlockWriter.h"
#include "LiveClock.h"
#include "QaxHeader.h"

using namespace livetest;

namespace {

const uint32_t kChannel = 0xC0FFEE01;

struct Block {
    std::vector<std::string> segs;
    std::string bytes;
    // Where each segment ends, counted from the start of the block.
    int64_t End(size_t i) const
    {
        const unsigned char* e = reinterpret_cast<const unsigned char*>(bytes.data()) + 48 + 108 * i;
        return 48 + (int64_t)QaxGetU32(e + 20) + QaxGetU32(e + 24);
    }
    int64_t Start(size_t i) const { return End(i) - (int64_t)segs[i].size(); }
};

Block MakeBlock(const std::vector<int>& sizes, const std::vector<int>& durations = {}, unsigned seed = 1)
{
    Block b;
    for (size_t i = 0; i < sizes.size(); i++)
        b.segs.push_back(RandomBytes((size_t)sizes[i], seed * 100 + (unsigned)i));
    std::string err;
    EXPECT_EQ(MakeLiveBlock(b.segs, durations, b.bytes, &err), 0) << err;
    return b;
}

// One receive event with ok complete bytes.
stLiveRecvOut Step(CQaxLiveBlockRecv& r, CMemSrc& src, int64_t ok)
{
    src.ok = ok;
    stLiveRecvOut out;
    r.Receive(src, kChannel, out);
    for (const TSDataInf& t : out.segs) {
        EXPECT_TRUE(t.pBlock && t.pBlock->Holds(t.data, t.length));
        EXPECT_EQ(t.id, kChannel);
    }
    return out;
}

TEST(BlockReceive, SegmentsGoOutAsSoonAsTheyAreComplete)
{
    // 50000 + 60000 + 40000 bytes and padding to 204801.
    Block b = MakeBlock({50000, 60000, 40000}, {6, 7, 8});
    ASSERT_EQ(b.bytes.size(), 204801u);
    CMemSrc src;
    src.bytes = b.bytes;
    CQaxLiveBlockRecv r;
    const int64_t len = (int64_t)b.bytes.size();
    struct {
        int64_t ok;
        std::vector<int> segs; // handed on at this event
        int complete;
    } steps[] = {
        {500, {}, 0},
        {1023, {}, 0},
        {1024, {}, 0},
        {b.End(0) - 1, {}, 0},
        {b.End(0), {0}, 0},
        {b.End(0), {}, 0},
        {b.End(2), {1, 2}, 0},
        {len - 1, {}, 0},
        {len, {}, 1},
        {len, {}, 0},
        {len + 1000, {}, 0},
    };
    for (size_t k = 0; k < sizeof(steps) / sizeof(steps[0]); k++) {
        stLiveRecvOut out = Step(r, src, steps[k].ok);
        ASSERT_EQ(out.segs.size(), steps[k].segs.size()) << "event " << k;
        for (size_t i = 0; i < out.segs.size(); i++) {
            int s = steps[k].segs[i];
            EXPECT_EQ(RecordBytes(out.segs[i]), b.segs[s]) << "event " << k;
            EXPECT_EQ(out.segs[i].duration, (uint32_t)(6 + s));
            EXPECT_EQ(out.segs[i].partial, 0u);
        }
        EXPECT_EQ(out.bComplete, steps[k].complete) << "event " << k;
        EXPECT_EQ(out.bFailed, 0);
    }
    EXPECT_EQ(r.GetPostTSCount(), 3);
}

TEST(BlockReceive, EverySegmentOnceAndCompletionOnce)
{
    // Blocks of any length up to five segments: all of them, in order, then
    // the completion, and nothing when more events follow.
    for (int n = 0; n <= 5; n++) {
        std::vector<int> sizes;
        for (int i = 0; i < n; i++)
            sizes.push_back(30000 + 1000 * i);
        Block b = MakeBlock(sizes, {}, (unsigned)n + 2);
        CMemSrc src;
        src.bytes = b.bytes;
        CQaxLiveBlockRecv r;
        int complete = 0;
        std::vector<std::string> got;
        for (int64_t ok : {(int64_t)2000, (int64_t)b.bytes.size(), (int64_t)b.bytes.size(), (int64_t)b.bytes.size()}) {
            stLiveRecvOut out = Step(r, src, ok);
            for (const TSDataInf& t : out.segs)
                got.push_back(RecordBytes(t));
            complete += out.bComplete;
        }
        EXPECT_EQ(got, b.segs) << n << " segments";
        EXPECT_EQ(complete, 1) << n << " segments";
        EXPECT_EQ(r.GetPostTSCount(), n);
    }
}

TEST(BlockReceive, WrongSecondSegmentStopsAfterTheFirst)
{
    Block b = MakeBlock({50000, 60000, 40000});
    b.bytes[(size_t)b.Start(1) + 1234] ^= 0x01;
    CMemSrc src;
    src.bytes = b.bytes;
    CQaxLiveBlockRecv r;
    stLiveRecvOut out = Step(r, src, (int64_t)b.bytes.size());
    ASSERT_EQ(out.segs.size(), 1u);
    EXPECT_EQ(RecordBytes(out.segs[0]), b.segs[0]);
    EXPECT_EQ(out.bFailed, 1);
    EXPECT_EQ(out.bComplete, 0);
    EXPECT_EQ(r.GetPostTSCount(), 1);
}

TEST(BlockReceive, EarlyPartsOfALargeFirstSegment)
{
    // A 2,000,000-byte first segment of 10 s: a part of 999972 bytes (a
    // million cut down to whole 188-byte packets) once a million are in,
    // then the remaining 1000028 bytes once all are in; both with 4 s.
    Block b = MakeBlock({2000000, 100000}, {10, 7});
    CMemSrc src;
    src.bytes = b.bytes;
    CQaxLiveBlockRecv r;
    r.FastData(1);
    const int64_t s0 = b.Start(0);
    struct {
        int64_t ok;
        int64_t partAt; // -1: nothing
        int64_t partLen;
        uint32_t duration;
        uint32_t partial;
    } steps[] = {
        {s0 + 999999, -1, 0, 0, 0},
        {s0 + 1000000, 0, 999972, 4, 1},
        {s0 + 1999999, -1, 0, 0, 0},
        {s0 + 2000000, 999972, 1000028, 4, 1},
        {(int64_t)b.bytes.size(), -2, 100000, 7, 0}, // the second segment, whole and checked
    };
    std::string joined;
    for (size_t k = 0; k < sizeof(steps) / sizeof(steps[0]); k++) {
        stLiveRecvOut out = Step(r, src, steps[k].ok);
        if (steps[k].partAt == -1) {
            EXPECT_TRUE(out.segs.empty()) << "event " << k;
            continue;
        }
        ASSERT_EQ(out.segs.size(), 1u) << "event " << k;
        const TSDataInf& t = out.segs[0];
        EXPECT_EQ(t.length, (uint32_t)steps[k].partLen) << "event " << k;
        EXPECT_EQ(t.duration, steps[k].duration) << "event " << k;
        EXPECT_EQ(t.partial, steps[k].partial) << "event " << k;
        if (steps[k].partAt >= 0) {
            EXPECT_EQ(RecordBytes(t), b.segs[0].substr((size_t)steps[k].partAt, (size_t)steps[k].partLen));
            joined += RecordBytes(t);
        } else {
            EXPECT_EQ(RecordBytes(t), b.segs[1]);
            EXPECT_EQ(out.bComplete, 1);
        }
        if (k == 3) {
            EXPECT_EQ(r.GetPostTSCount(), 1) << "the first segment counts once its parts are out";
        }
    }
    EXPECT_EQ(joined, b.segs[0]);
}

// A retry of a block whose first attempt handed the first segment on early
// cuts it exactly as that attempt did, however its bytes come in: the
// records it stores again under the same numbers hold the same bytes.
TEST(BlockReceive, RetryKeepsTheFirstAttemptsCut)
{
    Block b = MakeBlock({1100000, 120000, 90000}, {6, 6, 6});
    const int64_t s0 = b.Start(0), all = (int64_t)b.bytes.size();
    // The records of one attempt with its bytes coming in at the given
    // complete counts.
    auto attempt = [&](const std::vector<int64_t>& oks, int firstPart, int* cut) {
        CMemSrc src;
        src.bytes = b.bytes;
        CQaxLiveBlockRecv r;
        r.FastData(1, firstPart);
        std::vector<std::string> recs;
        for (int64_t ok : oks)
            for (const TSDataInf& t : Step(r, src, ok).segs)
                recs.push_back(RecordBytes(t));
        *cut = r.GetFastFirstPart();
        return recs;
    };
    struct {
        const char* name;
        std::vector<int64_t> first;  // the first attempt's arrivals (it times out after them)
        std::vector<int64_t> retry;  // the retry's
    } cases[] = {
        {"first cut in parts, retry gets it all at once", {s0 + 950000, all - 1}, {all}},
        {"first got it all at once, retry in small steps", {all}, {s0 + 950000, s0 + 1000000, all}},
        {"first part only, retry in steps", {s0 + 960000}, {s0 + 917000, s0 + 1100000, all}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int cut = 0, cut2 = 0;
        std::vector<std::string> first = attempt(c.first, 0, &cut);
        ASSERT_FALSE(first.empty());
        ASSERT_GT(cut, 0);
        std::vector<std::string> retry = attempt(c.retry, cut, &cut2);
        EXPECT_EQ(cut2, cut);
        ASSERT_GE(retry.size(), first.size());
        for (size_t i = 0; i < first.size(); i++)
            EXPECT_EQ(retry[i], first[i]) << "record " << i;
        std::string joined;
        for (size_t i = 0; i + 2 < retry.size(); i++)
            joined += retry[i];
        EXPECT_EQ(joined, b.segs[0]) << "the parts make the first segment";
        EXPECT_EQ(retry[retry.size() - 2], b.segs[1]);
        EXPECT_EQ(retry.back(), b.segs[2]);
    }
}

TEST(BlockReceive, EarlyPostOfASmallSegmentGoesOutWhole)
{
    Block b = MakeBlock({300000, 50000}, {8, 9});
    CMemSrc src;
    src.bytes = b.bytes;
    CQaxLiveBlockRecv r;
    r.FastData(1);
    EXPECT_TRUE(Step(r, src, b.End(0) - 1).segs.empty());
    stLiveRecvOut out = Step(r, src, b.End(0));
    ASSERT_EQ(out.segs.size(), 1u);
    EXPECT_EQ(RecordBytes(out.segs[0]), b.segs[0]);
    EXPECT_EQ(out.segs[0].duration, 8u);
    EXPECT_EQ(out.segs[0].partial, 1u);
    // Only the first segment goes early.
    out = Step(r, src, (int64_t)b.bytes.size());
    ASSERT_EQ(out.segs.size(), 1u);
    EXPECT_EQ(out.segs[0].partial, 0u);
    EXPECT_EQ(out.bComplete, 1);
}

TEST(BlockReceive, BytesHandedOnAreNeverWrittenAgain)
{
    // The transport may later hold other bytes where a piece was replaced:
    // a segment already handed on keeps the bytes that passed its check,
    // while bytes not yet handed on are taken afresh at every event.
    Block b = MakeBlock({50000, 60000, 40000});
    CMemSrc src;
    src.bytes = b.bytes;
    CQaxLiveBlockRecv r;
    stLiveRecvOut first = Step(r, src, b.End(0));
    ASSERT_EQ(first.segs.size(), 1u);
    TSDataInf seg1 = first.segs[0];

    src.bytes[(size_t)b.Start(0) + 10] ^= 0x55;  // inside the first segment
    src.bytes[(size_t)b.Start(1) + 10] ^= 0x55;  // inside the second, not complete yet
    EXPECT_TRUE(Step(r, src, b.End(1) - 1).segs.empty());
    src.bytes[(size_t)b.Start(1) + 10] ^= 0x55;  // the transport got it right after all
    stLiveRecvOut second = Step(r, src, b.End(1));
    ASSERT_EQ(second.segs.size(), 1u);
    EXPECT_EQ(second.bFailed, 0);
    EXPECT_EQ(RecordBytes(second.segs[0]), b.segs[1]);
    EXPECT_EQ(RecordBytes(seg1), b.segs[0]);
}

TEST(BlockReceive, TransportCountIsClampedToTheBlock)
{
    struct {
        const char* name;
        int64_t extra; // bytes the transport's buffer has beyond the header's length
        int complete;
    } cases[] = {
        {"longer buffer", 5000, 1},
        {"exact buffer", 0, 1},
        {"shorter buffer", -1000, 0},
    };
    for (auto& c : cases) {
        Block b = MakeBlock({50000, 60000, 40000});
        CMemSrc src;
        src.bytes = b.bytes;
        if (c.extra > 0)
            src.bytes += RandomBytes((size_t)c.extra, 5);
        else
            src.bytes.resize(b.bytes.size() + c.extra);
        CQaxLiveBlockRecv r;
        int complete = 0;
        size_t segs = 0;
        for (int i = 0; i < 3; i++) {
            stLiveRecvOut out = Step(r, src, (int64_t)src.bytes.size() + 777);
            complete += out.bComplete;
            segs += out.segs.size();
        }
        EXPECT_EQ(segs, 3u) << c.name;
        EXPECT_EQ(complete, c.complete) << c.name;
        EXPECT_LE(r.GetAvail(), r.GetBlockLen()) << c.name;
    }
}

TEST(BlockReceive, EmptyEntryDoesNotHoldBackTheOthers)
{
    Block b = MakeBlock({50000, 1000, 40000});
    QaxPutU32(reinterpret_cast<unsigned char*>(&b.bytes[0]) + 48 + 108 + 24, 0);
    CMemSrc src;
    src.bytes = b.bytes;
    CQaxLiveBlockRecv r;
    stLiveRecvOut out = Step(r, src, (int64_t)b.bytes.size());
    ASSERT_EQ(out.segs.size(), 2u);
    EXPECT_EQ(RecordBytes(out.segs[0]), b.segs[0]);
    EXPECT_EQ(RecordBytes(out.segs[1]), b.segs[2]);
    EXPECT_EQ(out.bComplete, 1);
    EXPECT_EQ(r.GetPostTSCount(), 2);
}

TEST(BlockReceive, RefusedHeaderLeavesTheBlockUnread)
{
    Block b = MakeBlock({50000, 60000});
    b.bytes[24] ^= 1;
    CMemSrc src;
    src.bytes = b.bytes;
    CQaxLiveBlockRecv r;
    for (int i = 0; i < 3; i++) {
        stLiveRecvOut out = Step(r, src, (int64_t)b.bytes.size());
        EXPECT_TRUE(out.segs.empty());
        EXPECT_EQ(out.bComplete, 0);
        EXPECT_EQ(r.GetBlockLen(), 0);
    }
}

TEST(BlockReceive, SegmentsKeepTheirBufferAfterTheConnectionLetsGo)
{
    Block b = MakeBlock({50000, 60000});
    CMemSrc src;
    src.bytes = b.bytes;
    std::vector<TSDataInf> kept;
    std::weak_ptr<CQaxBlockBuf> buf;
    {
        CQaxLiveBlockRecv r;
        kept = Step(r, src, (int64_t)b.bytes.size()).segs;
        buf = r.GetBuf();
        r.Init();
        EXPECT_FALSE(buf.expired());
    }
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(RecordBytes(kept[1]), b.segs[1]);
    kept.clear();
    EXPECT_TRUE(buf.expired());
}

std::atomic<int> g_now{1000};
int TestNow()
{
    return g_now.load();
}

TEST(LiveClientSkt, TimeOutRules)
{
    LiveSetClockForTest(TestNow);
    g_now = 1000;
    CQaxLiveClientSkt skt;
    skt.Init();
    // Not bound yet: the first check only starts the clock.
    EXPECT_EQ(skt.TimeOut(3), 0);
    struct {
        int advance;
        int queued;
        int result;
    } steps[] = {
        {44, 1, 0},  // 44 s with a job waiting
        {0, 0, 0},
        {1, 0, 0},   // 45 s, but nothing waits
        {100, 0, 0}, // never without a waiting job
        {0, 1, 1},   // given up, and the clock starts again
        {0, 1, 0},
        {44, 5, 0},
        {1, 5, 1},
    };
    for (size_t k = 0; k < sizeof(steps) / sizeof(steps[0]); k++) {
        g_now += steps[k].advance;
        EXPECT_EQ(skt.TimeOut(steps[k].queued), steps[k].result) << "step " << k;
    }
    LiveSetClockForTest(nullptr);
}

TEST(LiveClientSkt, WholeBlockMismatchFailsAtOnce)
{
    CQaxLiveClientSkt skt;
    skt.Init();
    TreeKey k{};
    EXPECT_EQ(skt.Bind2MD5(k, kChannel, 1), -1) << "no engine socket to bind";
    EXPECT_EQ(skt.IsErrorDownLoad(), 0);
    EXPECT_EQ(skt.TimeOut(0), 0);
    skt.OnReceive(255);
    EXPECT_EQ(skt.IsErrorDownLoad(), 1);
    EXPECT_EQ(skt.TimeOut(0), 1) << "a failed block is given up whatever waits";
    EXPECT_EQ(skt.GetPendingMsgs(), 0u);
}

} // namespace
