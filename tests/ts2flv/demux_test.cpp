// Demuxer and converter on hand-built transport streams: tables, PES,
// parameter sets, timing, edge cases and hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CQaxTStoFLV.h"
#include "QaxBits.h"
#include "TestHeap.h"
#include "ts_builder.h"

namespace {

const int kPmt = 0x1000, kVid = 0x100, kAud = 0x101;

// A program of H.264 and AAC: `frames` video access units at 25 fps (an I
// frame every `gop`), with audio PES of two ADTS frames each in between.
Bytes Program(int frames, int gop = 10, int64_t start = 900000, uint32_t units = 1,
              uint32_t scale = 50, bool patFirst = true)
{
    TsBuilder b;
    if (patFirst)
        b.Pat(kPmt);
    b.Pmt(kPmt, {{0x1B, kVid}, {0x0F, kAud}});
    if (!patFirst)
        b.Pat(kPmt);
    for (int i = 0; i < frames; ++i) {
        int64_t t = start + i * 3600;
        b.Pes(kVid, 0xE0, H264Au(i % gop == 0 ? 7 : 5, 300 + i, units, scale), t, t);
        if (i % 4 == 0) {
            Bytes a = Adts(3, 2, 50, true, (uint8_t)i);
            Bytes a2 = Adts(3, 2, 60, true, (uint8_t)(i + 1));
            a.insert(a.end(), a2.begin(), a2.end());
            b.Pes(kAud, 0xC0, a, t);
        }
    }
    return b.out;
}

std::vector<FlvTag> Tags(const Bytes& flv)
{
    std::vector<FlvTag> tags;
    std::string err;
    EXPECT_TRUE(ParseFlv(flv, &tags, &err)) << err;
    return tags;
}

std::vector<FlvTag> OfType(const std::vector<FlvTag>& all, int type)
{
    std::vector<FlvTag> r;
    for (auto& t : all)
        if (t.type == type)
            r.push_back(t);
    return r;
}

TEST(Ts2FlvBits, ReaderStopsAtTheEndAndBoundsExpGolomb)
{
    uint8_t d[8] = {0xA5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    stBitReader r;
    init_rbits(&r, d, 64);
    EXPECT_EQ(read_bits(&r, 0), 0u);
    EXPECT_EQ(read_bits(&r, 3), 5u);
    EXPECT_EQ(read_bits1(&r), 0u);
    EXPECT_EQ(remaining_bits(&r), 60);
    // 59 zero bits before the 1: far too long for a 32-bit code.
    skip_bits(&r, 4);
    EXPECT_EQ(read_golomb_ue(&r), 0xFFFFFFFFu);
    EXPECT_TRUE(r.m_error);

    uint8_t g[2] = {0x28, 0x80}; // 00101 -> 4, then 0001000
    init_rbits(&r, g, 16);
    EXPECT_EQ(read_golomb_ue(&r), 4u);
    EXPECT_EQ(read_golomb_se(&r), 4); // 0001000 -> 7 -> 4
    EXPECT_FALSE(r.m_error);
    init_rbits(&r, g, 3);
    read_bits(&r, 4);
    EXPECT_TRUE(r.m_error);

    uint8_t se[1] = {0x60}; // 011 -> 2 -> -1
    init_rbits(&r, se, 8);
    EXPECT_EQ(read_golomb_se(&r), -1);
    uint8_t w[2];
    stBitWriter bw;
    init_wbits(&bw, w, 1);
    put_bits(&bw, 12, 0xABC); // only 8 bits fit
    EXPECT_EQ(w[0], 0xAB);
}

TEST(Ts2FlvDemux, StreamTypeNamesAndKinds)
{
    struct {
        int type;
        const char* name;
        int kind;
    } table[] = {{0x02, "MPEG2 video", 2}, {0x1B, "H.264 video", 2}, {0xEA, "VC-1 video", 2},
                 {0x06, "AC3 audio", 1},   {0x81, "AC3 audio", 1},   {0x03, "MPEG2 audio", 1},
                 {0x04, "MPEG2 audio", 1}, {0x80, "LPCM audio", 1},  {0x11, "AAC audio", 1},
                 {0x0F, "MP4a audio", 1},  {0x24, "Data", 0},        {0xFF, "Data", 0}};
    for (auto& e : table) {
        int kind = -1;
        EXPECT_STREQ(CMpeg2TSDemux::GetStreamTypeName(e.type, &kind), e.name);
        EXPECT_EQ(kind, e.kind);
    }
}

TEST(Ts2FlvDemux, ConvertsAHandBuiltProgram)
{
    Bytes ts = Program(40);
    Bytes flv = Convert(ts);
    auto tags = Tags(flv);
    ASSERT_GT(tags.size(), 3u);
    EXPECT_EQ(tags[0].type, 18);
    auto video = OfType(tags, 9), audio = OfType(tags, 8);
    // 40 frames, the last still waiting for the next PES.
    ASSERT_EQ(video.size(), 1u + 39);
    EXPECT_EQ(video[0].data[0], 0x17);
    EXPECT_EQ(video[0].data[1], 0);
    EXPECT_EQ(video[1].data[0], 0x17);
    EXPECT_EQ(video[1].data[1], 1);
    // The frame's data begins at its slice: delimiter and parameter sets are gone.
    Bytes slice = H264Slice(7, 300);
    ASSERT_EQ(video[1].data.size(), 9 + slice.size());
    EXPECT_EQ(Bytes(video[1].data.begin() + 9, video[1].data.end()), slice);
    EXPECT_EQ(video[2].data[0], 0x27);
    EXPECT_EQ(video[11].data[0], 0x17); // next I frame
    // The reference is the first PES's decode time (seen again in the body pass).
    for (size_t i = 1; i < video.size(); ++i)
        EXPECT_EQ(video[i].ts, (i - 1) * 40) << i;

    // Ten audio PES of two frames each; the last one unwritten.
    ASSERT_EQ(audio.size(), 18u);
    EXPECT_EQ(audio[0].data[1], 0);
    EXPECT_EQ(audio[0].data.size(), 2u + 2 + 50);
    EXPECT_EQ(audio[0].data[2], 0x11);
    EXPECT_EQ(audio[0].data[3], 0x90);
    EXPECT_EQ(audio[1].data.size(), 2u + 60);
    EXPECT_EQ(audio[1].data[1], 1);
    EXPECT_EQ(audio[1].data[2], 1); // second frame's fill: no ADTS header left
    for (size_t i = 1; i < audio.size(); ++i)
        EXPECT_GT(audio[i].ts, audio[i - 1].ts);
}

// A file has an end: flushing there writes each stream's last frame, once.
TEST(Ts2FlvDemux, FlushAtTheEndWritesTheLastFrameOfEachStream)
{
    Bytes ts = Program(40);
    auto tags = Tags(Convert(ts, 1316, nullptr, true));
    auto video = OfType(tags, 9), audio = OfType(tags, 8);
    ASSERT_EQ(video.size(), 1u + 40);
    EXPECT_EQ(video.back().ts, 39u * 40);
    EXPECT_EQ(audio.size(), 20u);
    for (size_t i = 1; i < audio.size(); ++i)
        EXPECT_GT(audio[i].ts, audio[i - 1].ts);

    CQaxTStoFLV conv;
    EXPECT_EQ(conv.Flush(), 0); // not created
    conv.Create(nullptr);
    conv.AddTSData(ts.data(), 188 * 3, 1);
    EXPECT_EQ(conv.Flush(), 0); // no header yet: nothing to write
    conv.AddTSData(ts.data() + 188 * 3, (int)ts.size() - 188 * 3, 1);
    ASSERT_TRUE(conv.IsHeadOK());
    conv.AddTSData(ts.data(), (int)ts.size(), 1);
    EXPECT_EQ(conv.Flush(), 2);
    EXPECT_EQ(conv.Flush(), 0); // nothing left pending
}

TEST(Ts2FlvDemux, AConverterNobodyFeedsTakesNoInputBuffer)
{
    // A channel's converter is made with the channel, whether or not any
    // stream ever feeds it.
    const int n = 40;
    size_t before = qirotest::HeapInUse();
    std::vector<std::unique_ptr<CQaxTStoFLV>> idle;
    for (int i = 0; i < n; ++i) {
        idle.push_back(std::make_unique<CQaxTStoFLV>());
        ASSERT_EQ(idle.back()->Create(nullptr), 0);
    }
    size_t held = qirotest::HeapInUse() - before;
    // (Its stream table by packet id is some 64 KB of its own.)
    EXPECT_LT(held, (size_t)n * 128 * 1024) << "each idle converter holds " << held / n << " bytes";
    // Fed, one converts as before.
    Bytes ts = Program(12);
    idle[0]->AddTSData(ts.data(), (int)ts.size(), 1);
    EXPECT_TRUE(idle[0]->IsHeadOK());
}

TEST(Ts2FlvDemux, ReadGivesNothingBeforeTheHeaderThenTheHeaderAlone)
{
    Bytes ts = Program(12);
    CQaxTStoFLV conv;
    uint8_t buf[4096];
    EXPECT_EQ(conv.Read(buf, sizeof buf), 0);
    EXPECT_EQ(conv.AddTSData(ts.data(), 188, 1), -1); // not created
    conv.Create(nullptr);
    EXPECT_FALSE(conv.IsHeadOK());
    conv.AddTSData(ts.data(), 188 * 3, 1); // tables and the start of a frame
    EXPECT_FALSE(conv.IsHeadOK());
    EXPECT_EQ(conv.Read(buf, sizeof buf), 0);
    conv.AddTSData(ts.data() + 188 * 3, (int)ts.size() - 188 * 3, 1);
    ASSERT_TRUE(conv.IsHeadOK());
    EXPECT_EQ(conv.Read(buf, 0), 0);
    EXPECT_EQ(conv.Read(buf, sizeof buf), 322);
    EXPECT_EQ(conv.Read(buf, sizeof buf), 0); // no body yet: header pass only
    conv.AddTSData(ts.data(), (int)ts.size(), 1);
    int n = conv.Read(buf, 11);
    EXPECT_EQ(n, 11);
    EXPECT_EQ(buf[0], 9);
    EXPECT_GT(conv.Read(buf, sizeof buf), 0);
    EXPECT_EQ(conv.GetDemux()->m_width, 320);
    EXPECT_EQ(conv.GetDemux()->m_height, 240);
}

// Frame timing from the VUI: duration = units * 180000 / scale.
TEST(Ts2FlvDemux, FrameRateFromTiming)
{
    struct {
        uint32_t units, scale;
        bool ready;
        int rate;
    } table[] = {
        {1, 50, true, 25},
        {1001, 60000, true, 29},
        {1, 60, true, 30},
        {1, 0xFFFFFFFF, false, 0},        // duration 0: refused
        {0xFFFFFFFF, 1, false, 0},        // would overflow 32 bits
        {0x80000000, 0x10000000, false, 0}, // 32-bit product wraps to 0
    };
    for (auto& c : table) {
        SCOPED_TRACE(std::to_string(c.units) + "/" + std::to_string(c.scale));
        CMpeg2TSDemux d;
        Bytes ts = Program(6, 10, 900000, c.units, c.scale);
        d.AddTsData(ts.data(), (int)ts.size(), 1);
        EXPECT_EQ(d.IsHeadOK() != 0, c.ready);
        if (c.ready) {
            EXPECT_EQ(d.m_frameRate, c.rate);
        }
    }
}

TEST(Ts2FlvDemux, PmtBeforePatIsReadOnceThePatArrives)
{
    Bytes prog = Program(12);
    Bytes es(prog.begin() + 188 * 2, prog.end());
    TsBuilder only; // the PMT is never repeated: nothing to go by
    only.Pmt(kPmt, {{0x1B, kVid}, {0x0F, kAud}});
    only.Pat(kPmt);
    TsBuilder again = only; // the repeated PMT is read
    again.Pmt(kPmt, {{0x1B, kVid}, {0x0F, kAud}});
    only.out.insert(only.out.end(), es.begin(), es.end());
    again.out.insert(again.out.end(), es.begin(), es.end());
    CMpeg2TSDemux d1, d2;
    d1.AddTsData(only.out.data(), (int)only.out.size(), 1);
    EXPECT_FALSE(d1.IsHeadOK());
    d2.AddTsData(again.out.data(), (int)again.out.size(), 1);
    EXPECT_TRUE(d2.IsHeadOK());
}

TEST(Ts2FlvDemux, PmtSpanningTwoPacketsIsAssembled)
{
    TsBuilder b;
    b.Pat(kPmt);
    b.Pmt(kPmt, {{0x03, 0x102}, {0x1B, kVid}, {0x0F, kAud}}, 1, 220);
    size_t tables = b.out.size();
    ASSERT_EQ(tables, 188u * 3);
    Bytes prog = Program(12);
    b.out.insert(b.out.end(), prog.begin() + 188 * 2, prog.end());
    CMpeg2TSDemux d;
    d.AddTsData(b.out.data(), (int)b.out.size(), 1);
    EXPECT_TRUE(d.IsHeadOK());
    stream* v = d.FindStream(kVid);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_streamType, 0x1B);
    EXPECT_EQ(v->m_kind, 2);
    stream* mp2 = d.FindStream(0x102);
    ASSERT_NE(mp2, nullptr);
    EXPECT_EQ(mp2->m_kind, 1);
    // A continuation with no section begun is refused.
    uint8_t cont[188];
    memcpy(cont, b.out.data() + 188 * 2, 188);
    EXPECT_EQ(d.DemuxPack(cont, 188, 1), -142);
}

// Encoders that pack sections start a table behind a non-zero pointer field;
// the section begins after the bytes it skips. A pointer beyond the payload
// is refused.
TEST(Ts2FlvDemux, TablesBehindAPointerFieldAreRead)
{
    struct Case {
        int patPointer, pmtPointer;
        bool ready;
    };
    const Case cases[] = {
        {0, 0, true}, {1, 0, true}, {0, 1, true}, {7, 5, true}, {150, 140, true}, {183, 183, false},
    };
    Bytes prog = Program(12);
    for (const Case& c : cases) {
        SCOPED_TRACE("pointers " + std::to_string(c.patPointer) + "/" + std::to_string(c.pmtPointer));
        TsBuilder b;
        b.Pat(kPmt, 1, c.patPointer);
        b.Pmt(kPmt, {{0x1B, kVid}, {0x0F, kAud}}, 1, 0, c.pmtPointer);
        b.out.insert(b.out.end(), prog.begin() + 188 * 2, prog.end());
        CMpeg2TSDemux d;
        d.AddTsData(b.out.data(), (int)b.out.size(), 1);
        EXPECT_EQ(d.IsHeadOK() != 0, c.ready);
        if (c.ready) {
            EXPECT_EQ(OfType(Tags(Convert(b.out)), 9).size(), 12u);
        }
    }
    // The pointer field itself may point past the packet: refused.
    CMpeg2TSDemux d;
    uint8_t p[188];
    memset(p, 0xFF, sizeof p);
    p[0] = 0x47;
    p[1] = 0x40;
    p[2] = 0;
    p[3] = 0x10;
    p[4] = 184;
    EXPECT_EQ(d.DemuxPack(p, 188, 1), -6);
}

TEST(Ts2FlvDemux, MpegAudioIsRecognisedAndDiscarded)
{
    TsBuilder b;
    b.Pat(kPmt);
    b.Pmt(kPmt, {{0x1B, kVid}, {0x0F, kAud}, {0x03, 0x102}});
    Bytes prog = Program(30);
    Bytes body(prog.begin() + 188 * 2, prog.end());
    TsBuilder mp;
    for (int i = 0; i < 5; ++i)
        mp.Pes(0x102, 0xC1, Bytes(400, 0x55), 900000 + i * 2160);
    b.out.insert(b.out.end(), mp.out.begin(), mp.out.end());
    b.out.insert(b.out.end(), body.begin(), body.end());
    auto tags = Tags(Convert(b.out));
    auto audio = OfType(tags, 8);
    ASSERT_FALSE(audio.empty());
    for (auto& t : audio)
        for (size_t i = 2; i < t.data.size(); ++i)
            ASSERT_NE(t.data[i], 0x55);
}

TEST(Ts2FlvDemux, NullPacketsJunkAndShortChunksAreSkipped)
{
    Bytes prog = Program(30);
    Bytes clean = Convert(prog);
    ASSERT_GT(Tags(clean).size(), 30u);

    // Null packets between all packets change nothing.
    TsBuilder nulls;
    for (size_t i = 0; i < prog.size(); i += 188) {
        nulls.out.insert(nulls.out.end(), prog.begin() + (long)i, prog.begin() + (long)i + 188);
        nulls.Null();
    }
    EXPECT_EQ(Convert(nulls.out), clean);

    // Tiny chunks: the first ones are too short to tell the packet size.
    for (size_t chunk : {1, 7, 100, 188, 189, 1000})
        EXPECT_EQ(Convert(prog, chunk), clean) << chunk;

    // Junk in front and a lost sync in the middle: the stream recovers.
    Bytes junk = {0x47, 0x00, 0x12, 0x47, 0x47};
    junk.insert(junk.end(), prog.begin(), prog.begin() + 188 * 60);
    junk.insert(junk.end(), {0x01, 0x02, 0x47, 0x03});
    junk.insert(junk.end(), prog.begin() + 188 * 60, prog.end());
    auto tags = Tags(Convert(junk));
    EXPECT_GT(OfType(tags, 9).size(), 20u);
}

// However the input is cut and however the output is taken, a clean stream
// gives the same FLV: the converter walks whole packets where they lie and
// keeps only a cut packet for the next chunk.
TEST(Ts2FlvDemux, ChunkingAndReadingNeverChangeTheOutput)
{
    Bytes prog = Program(120, 12);
    Bytes whole = ConvertInPieces(prog, {prog.size()}, true);
    ASSERT_EQ(OfType(Tags(whole), 9).size(), 121u);
    const std::vector<std::vector<size_t>> patterns = {
        {1316, 1, 187, 4093, 1316, 13, 65536, 999}, // cuts anywhere, single bytes too
        {188}, {187}, {189}, {376}, {188 * 7 + 5}, {3}, {262144}};
    for (const auto& p : patterns) {
        SCOPED_TRACE(p.front());
        EXPECT_EQ(ConvertInPieces(prog, p, true), whole);
        EXPECT_EQ(ConvertInPieces(prog, p, true, true), whole); // taken in place, in parts
    }
}

// A packet completed by the next chunk is taken only when the byte after it
// starts a packet too, as when both chunks had come at once: a broken byte
// behind it costs that packet, whichever way the stream was cut.
TEST(Ts2FlvDemux, PacketCompletedAcrossChunksIsCheckedAsInOneBuffer)
{
    Bytes prog = Program(60);
    const size_t k = 150; // the damaged spot follows this packet
    Bytes broken(prog.begin(), prog.begin() + (long)(188 * (k + 1)));
    broken.push_back(0x00);
    broken.insert(broken.end(), prog.begin() + (long)(188 * (k + 1)), prog.end());
    Bytes whole = ConvertInPieces(broken, {broken.size()}, true);
    for (size_t into : {1, 100, 187}) {
        SCOPED_TRACE(into);
        size_t first = 188 * k + into;
        EXPECT_EQ(ConvertInPieces(broken, {first, broken.size()}, true), whole);
    }
}

// A stream that loses sync again and again: each loss costs the packet at
// the break, never the rest of the chunk it came in.
TEST(Ts2FlvDemux, RepeatedSyncLossLosesOnlyThePacketsAtTheBreaks)
{
    Bytes prog = Program(200);
    Bytes junky;
    int breaks = 0;
    for (size_t i = 0; i < prog.size(); i += 188) {
        junky.insert(junky.end(), prog.begin() + (long)i, prog.begin() + (long)i + 188);
        if ((i / 188) % 10 == 9) {
            junky.push_back(0x00);
            ++breaks;
        }
    }
    size_t clean = OfType(Tags(Convert(prog)), 9).size();
    ASSERT_EQ(clean, 200u);
    for (size_t chunk : {1316, 13160}) {
        SCOPED_TRACE(chunk);
        // A lost packet may merge two frames into one tag, no more.
        EXPECT_GE(OfType(Tags(Convert(junky, chunk)), 9).size(), clean - (size_t)breaks);
    }
}

TEST(Ts2FlvDemux, RejectedPacketsReturnTheirCodes)
{
    CMpeg2TSDemux d;
    uint8_t p[192];
    memset(p, 0, sizeof p);
    EXPECT_EQ(d.DemuxPack(p, 204, 1), -1);
    EXPECT_EQ(d.DemuxPack(p, 188, 1), -2);
    p[0] = 0x47;
    p[1] = 0x80;
    EXPECT_EQ(d.DemuxPack(p, 188, 1), -3);
    p[1] = 0;
    p[3] = 0x90;
    EXPECT_EQ(d.DemuxPack(p, 188, 1), -4);
    p[3] = 0x30;
    p[4] = 184;
    EXPECT_EQ(d.DemuxPack(p, 188, 1), -5);
    p[4] = 183;
    p[1] = 0x40;
    EXPECT_EQ(d.DemuxPack(p, 188, 1), -6);
    p[1] = 0x1F;
    p[2] = 0xFF;
    EXPECT_EQ(d.DemuxPack(p, 188, 1), 0); // null packet
    uint8_t pre[192];
    memset(pre, 0, 4);
    memcpy(pre + 4, p, 188);
    EXPECT_EQ(d.DemuxPack(pre, 192, 1), 0);
    // PAT checks.
    uint8_t pat[16] = {0, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0, 1, 0xF0, 0};
    EXPECT_EQ(d.DemuxPAT(pat, 7), -7);
    EXPECT_EQ(d.DemuxPAT(pat, 12), -9);
    pat[2] = 11;
    EXPECT_EQ(d.DemuxPAT(pat, 16), -10);
    pat[2] = 13;
    EXPECT_EQ(d.DemuxPAT(pat, 16), 0);
    ASSERT_NE(d.FindStream(0x1000), nullptr);
    EXPECT_EQ(d.FindStream(0x1000)->m_streamType, 255);
    EXPECT_EQ(d.FindStream(0x1000)->m_programNumber, 1);
}

TEST(Ts2FlvDemux, FramesBeforeTheFirstKeyframeMakeNoTags)
{
    // A program joined mid-way: P frames first, an I frame at frame 5.
    TsBuilder b;
    b.Pat(kPmt);
    b.Pmt(kPmt, {{0x1B, kVid}, {0x0F, kAud}});
    for (int i = 0; i < 20; ++i) {
        int64_t t = 900000 + i * 3600;
        Bytes au = H264Au(i == 5 ? 7 : 5, 100 + i);
        if (i == 0) { // parameter sets, so the header completes, but a P slice
            Bytes sps = H264Sps(20, 15, 1, 50), pps = H264Pps(), sl = H264Slice(5, 100);
            au = {0, 0, 0, 1};
            au.insert(au.end(), sps.begin(), sps.end());
            au.insert(au.end(), {0, 0, 0, 1});
            au.insert(au.end(), pps.begin(), pps.end());
            au.insert(au.end(), {0, 0, 1});
            au.insert(au.end(), sl.begin(), sl.end());
        }
        b.Pes(kVid, 0xE0, au, t, t);
        if (i % 5 == 0)
            b.Pes(kAud, 0xC0, Adts(3, 2, 20), t);
    }
    auto video = OfType(Tags(Convert(b.out)), 9);
    ASSERT_GE(video.size(), 3u);
    EXPECT_EQ(video[0].data[1], 0); // sequence header
    EXPECT_EQ(video[1].data[0], 0x17);
    ASSERT_EQ(video[1].data.size(), 9 + H264Slice(7, 105).size());
}

TEST(Ts2FlvDemux, TimestampsSurviveThe33BitWrapAndNeverGoNegative)
{
    const int64_t nearWrap = (1LL << 33) - 3600 * 10;
    auto video = OfType(Tags(Convert(Program(30, 10, nearWrap))), 9);
    ASSERT_EQ(video.size(), 30u);
    for (size_t i = 2; i < video.size(); ++i) {
        EXPECT_GE(video[i].ts, video[i - 1].ts);
        EXPECT_LE(video[i].ts, 2000u) << i; // no jump to 2^33/90 ms
    }
    EXPECT_EQ(video.back().ts, 28u * 40);

    // First frames before the reference (which comes from the second PES) count as 0.
    auto early = OfType(Tags(Convert(Program(12))), 9);
    EXPECT_EQ(early[1].ts, 0u);
    EXPECT_LT(early.back().ts, 1000u);
}

TEST(Ts2FlvDemux, SecondPassForWholeBlocksLikeTheLiveServer)
{
    Bytes ts = Program(40);
    CQaxTStoFLV conv;
    conv.Create(nullptr);
    size_t half = 188 * 40;
    conv.AddTSData(ts.data(), (int)half, 1);
    ASSERT_TRUE(conv.IsHeadOK());
    conv.AddTSData(ts.data(), (int)half, 1);
    conv.AddTSData(ts.data() + half, (int)(ts.size() - half), 0);
    Bytes out;
    uint8_t buf[1000];
    int n;
    while ((n = conv.Read(buf, sizeof buf)) > 0)
        out.insert(out.end(), buf, buf + n);
    EXPECT_EQ(out, Convert(ts));
    conv.Close();
    EXPECT_FALSE(conv.IsHeadOK());
    EXPECT_EQ(conv.Read(buf, sizeof buf), 0);
}

// Hostile input: random bytes, mutated and truncated streams, odd chunks.
// Nothing may crash or overrun; whatever comes out is well-formed FLV.
TEST(Ts2FlvDemux, FuzzedInputNeverBreaksTheOutput)
{
    std::mt19937 rng(4);
    Bytes base = Program(40, 7);
    for (int iter = 0; iter < 300; ++iter) {
        Bytes ts;
        int mode = iter % 4;
        if (mode == 0) {
            ts.resize(rng() % 20000);
            for (auto& c : ts)
                c = (uint8_t)(rng() % 8 == 0 ? 0x47 : rng());
        } else {
            ts = base;
            int flips = 1 + (int)(rng() % (mode == 1 ? 8 : 200));
            for (int i = 0; i < flips; ++i) {
                size_t at = rng() % ts.size();
                if (mode == 3 && at % 188 < 4)
                    at += 4; // keep headers, corrupt PSI / PES bodies
                if (at < ts.size())
                    ts[at] = (uint8_t)rng();
            }
            if (mode == 2)
                ts.resize(rng() % ts.size());
        }
        size_t chunk = 1 + rng() % 3000;
        bool ok = false;
        Bytes flv = Convert(ts, chunk, &ok);
        if (!flv.empty()) {
            std::vector<FlvTag> tags;
            std::string err;
            ASSERT_TRUE(ParseFlv(flv, &tags, &err)) << "iteration " << iter << ": " << err;
        }
    }
}

TEST(Ts2FlvDemux, HostileParameterSetsAndTablesAreRefused)
{
    CMpeg2TSDemux d;
    stream s;
    uint8_t zeros[64] = {};
    zeros[0] = 66;
    zeros[2] = 30;
    EXPECT_LT(d.DecodeSPS(&s, zeros, sizeof zeros), 0); // endless Exp-Golomb id
    uint8_t lvl[4] = {66, 0, 52, 0x80};
    EXPECT_LT(d.DecodeSPS(&s, lvl, 4), 0); // level above 5.1
    uint8_t pps[4] = {0, 0, 0, 0};
    EXPECT_LT(d.DecodePPS(&s, pps, 4), 0);
    int type = -1;
    EXPECT_LT(d.DecodeSlice(&s, zeros, 8, &type), 0);
    uint8_t adts[7] = {0xFF, 0xF1, 0x7C, 0x80, 0x02, 0x1F, 0xFC}; // rate index 15
    EXPECT_LT(d.ParseMP4a(&s, adts, 7), 0);
    EXPECT_LT(d.ParseMP4a(&s, adts, 6), 0);
    uint8_t good[7] = {0xFF, 0xF0, 0x4C, 0x80, 0x02, 0x1F, 0xFC}; // crc present
    EXPECT_EQ(d.ParseMP4a(&s, good, 7), 0);
    EXPECT_EQ(s.m_adtsHeaderLen, 9);
    EXPECT_EQ(d.m_sampleRate, 48000);
    // PES headers too short for the times their flags announce.
    uint8_t pes[13] = {0x80, 0xC0, 10};
    EXPECT_LT(d.DemuxPES(pes, 12, &s), 0);
    EXPECT_EQ(d.DemuxPES(pes, 13, &s), 0);
}

} // namespace
