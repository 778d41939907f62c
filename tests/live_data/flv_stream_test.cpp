// The store's side of the FLV streams with real media: segments cut by
// ffmpeg go through each stream's own converter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "CQaxTStoFLV.h"
#include "LiveDataTestUtil.h"
#include "LiveMediaSegs.h"

using namespace livedata;

namespace {

using qirotest::MediaSeg;

const std::vector<std::string>& Segments()
{
    return qirotest::MediaSegments();
}

// Whatever the stream's converter has ready.
std::string Drain(CQaxLiveData& s, uint32_t channel, CQaxTStoFLV& flv)
{
    std::string out;
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        int len = (int)buf.size();
        if (s.GetTS2FlvStream(channel, &flv, buf.data(), &len) != 0 || len < 1)
            break;
        out.append(reinterpret_cast<char*>(buf.data()), (size_t)len);
    }
    return out;
}

class FlvStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(Segments().size(), 8u) << "ffmpeg made the segments";
        ASSERT_EQ(flvA.Create(nullptr), 0);
        ASSERT_EQ(flvB.Create(nullptr), 0);
        ASSERT_EQ(flvRef.Create(nullptr), 0);
    }
    // A client on the channel (the channel is made by the first).
    void Join(const char* client)
    {
        int len = 0;
        uint32_t prev = 0;
        s.GetM3u8Msg(Id(client), ch, &prev, nullptr, &len);
    }
    CQaxLiveData s;
    uint32_t ch = Id("flvchannel");
    CQaxTStoFLV flvA, flvB, flvRef;
};

// Two streams of one channel, their segments fed in turn: each gets the FLV
// a converter of its own makes from the channel's segments, not an
// interleaving of both.
TEST_F(FlvStream, TwoStreamsOfOneChannelEachGetAWholeConversion)
{
    Join("a");
    Join("b");
    Join("ref");
    const std::vector<std::string>& segs = Segments();
    for (const std::string& b : segs)
        ASSERT_EQ(s.PushTSData(MediaSeg(ch, b)), 0);
    std::string a, bb, ref;
    for (size_t i = 0; i < segs.size(); i++) {
        ASSERT_EQ(s.NextTSData(Id("a"), ch, &flvA), 0) << i;
        a += Drain(s, ch, flvA);
        ASSERT_EQ(s.NextTSData(Id("b"), ch, &flvB), 0) << i;
        bb += Drain(s, ch, flvB);
    }
    for (size_t i = 0; i < segs.size(); i++)
        ASSERT_EQ(s.NextTSData(Id("ref"), ch, &flvRef), 0) << i;
    ref = Drain(s, ch, flvRef);
    EXPECT_EQ(s.NextTSData(Id("a"), ch, &flvA), -1) << "no segment beyond the newest";
    ASSERT_GT(ref.size(), 1000u);
    EXPECT_EQ(ref.compare(0, 3, "FLV"), 0);
    EXPECT_TRUE(a == ref) << "stream a: " << a.size() << " bytes, alone: " << ref.size();
    EXPECT_TRUE(bb == ref) << "stream b: " << bb.size() << " bytes, alone: " << ref.size();
    EXPECT_EQ(s.GetUsrState(Id("a"), ch), 200);
}

// A new client on a channel whose ring has moved past segment 1 goes on
// at the oldest segment the ring holds, and from there in order.
TEST_F(FlvStream, NewClientStartsAtTheOldestHeldSegment)
{
    Join("first");
    const std::vector<std::string>& segs = Segments();
    for (int i = 0; i < LIVE_RING_MAX + 4; i++)
        ASSERT_EQ(s.PushTSData(MediaSeg(ch, segs[(size_t)i % segs.size()])), 0);
    Join("late");
    uint32_t oldest = s.GetOldestTSID(ch);
    ASSERT_EQ(oldest, 5u);
    ASSERT_EQ(s.NextTSData(Id("late"), ch, &flvA), 0);
    EXPECT_EQ(s.GetCurrentTSID(Id("late"), 0), 5);
    ASSERT_EQ(s.NextTSData(Id("late"), ch, &flvA), 0);
    EXPECT_EQ(s.GetCurrentTSID(Id("late"), 0), 6);
    EXPECT_EQ(Drain(s, ch, flvA).compare(0, 3, "FLV"), 0);
}

// A channel whose first segment gives no FLV header is dropped; a channel
// some stream already converted is not dropped for another stream's
// trouble.
TEST_F(FlvStream, SegmentWithoutAHeaderDropsANewChannelOnly)
{
    Join("a");
    std::string junk(188 * 40, '\x47');
    ASSERT_EQ(s.PushTSData(MediaSeg(ch, junk)), 0);
    EXPECT_EQ(s.NextTSData(Id("a"), ch, &flvA), -1);
    EXPECT_EQ(s.GetOldestTSID(ch), 0u);
    unsigned char buf[64];
    int len = (int)sizeof(buf);
    EXPECT_EQ(s.GetTS2FlvStream(ch, &flvA, buf, &len), -1) << "the channel is gone";
    EXPECT_EQ(len, 0);

    Join("a"); // makes it again
    ASSERT_EQ(s.PushTSData(MediaSeg(ch, Segments()[0])), 0);
    ASSERT_EQ(s.NextTSData(Id("a"), ch, &flvB), 0) << "a header: the channel's flag is set";
    // Another stream whose first segment gives no header fails alone.
    EXPECT_EQ(s.PushFlvStream(MediaSeg(ch, junk), &flvRef), -1);
    EXPECT_NE(s.GetOldestTSID(ch), 0u) << "the channel stays";
}

// Media delivered more than 29 s ahead of now makes the stream wait until
// the clock catches up.
TEST_F(FlvStream, TooFarAheadWaits)
{
    TestClock clock;
    Join("a");
    {
        int len = 4096;
        char buf[4096];
        uint32_t prev = 0;
        ASSERT_EQ(s.PushTSData(MediaSeg(ch, Segments()[0], 7)), 0);
        s.GetM3u8Msg(Id("a"), ch, &prev, buf, &len); // starts the media clock now
    }
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(s.PushTSData(MediaSeg(ch, Segments()[(size_t)i + 1], 7)), 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_FALSE(s.SendTooFast(Id("a"))) << i;
        ASSERT_EQ(s.NextTSData(Id("a"), ch, &flvA), 0);
    }
    EXPECT_FALSE(s.SendTooFast(Id("a"))) << "28 s ahead";
    ASSERT_EQ(s.NextTSData(Id("a"), ch, &flvA), 0);
    EXPECT_TRUE(s.SendTooFast(Id("a"))) << "35 s ahead";
    clock.Advance(5);
    EXPECT_TRUE(s.SendTooFast(Id("a"))) << "30 s ahead";
    clock.Advance(1);
    EXPECT_FALSE(s.SendTooFast(Id("a"))) << "29 s ahead";
    EXPECT_FALSE(s.SendTooFast(Id("nobody")));
}

} // namespace
