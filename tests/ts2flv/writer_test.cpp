// FLV writer: header, video and audio tag layouts, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "CBuffer.h"
#include "CQaxFLVWriter.h"
#include "TsStream.h"
#include "ts_builder.h"

namespace {

// Reads n big-endian bytes, the order FLV uses for its sizes and times: 00 01 26 gives 0, then 1,
// then 1 << 8 | 0x26 = 294. With n above 4 the leading bytes would be shifted out.
uint32_t Be(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// Value of a numeric or boolean onMetaData property.
double Prop(const CBuffer& h, const char* name)
{
    std::string hay((const char*)h.data(), (size_t)h.size());
    // The key is searched with its two-byte length in front, as AMF0 stores it (00 05 "width"), so
    // a name that merely ends in the same letters does not match.
    std::string key = std::string(1, (char)(strlen(name) >> 8)) + (char)strlen(name) + name;
    size_t at = hay.find(key);
    // -1 stands for a missing property, so a test expecting 0 also proves that the property is
    // there.
    if (at == std::string::npos)
        return -1;
    const uint8_t* v = h.data() + at + key.size();
    if (v[0] == 0x01)
        return v[1];
    EXPECT_EQ(v[0], 0x00) << name;
    // An AMF0 number is a big-endian double of eight bytes. Be holds only four, hence the two
    // halves, and memcpy turns the bits into a double without an aliasing cast.
    uint64_t bits = (uint64_t)Be(v + 1, 4) << 32 | Be(v + 5, 4);
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// The writer is declared after the two buffers it is given, so it is destroyed before them.
struct WriterFixture : ::testing::Test {
    CBuffer header{3072};
    CBuffer body{1024000};
    CQaxFLVWriter writer;
    stream s;

    void SetUp() override
    {
        writer.CreateFLV(nullptr, &header, &body, 1280, 720, 48000, 8, 2, 25, 128000);
        // 80 x 45 macroblocks of 16 pixels are 1280 x 720, and 50 / (2 * 1) is 25 frames a second,
        // so the SPS agrees with the values passed to CreateFLV.
        Bytes sps = H264Sps(80, 45, 1, 50), pps = H264Pps();
        // The stream needs copies of its own, since the vectors end with SetUp.
        s.m_sps = new unsigned char[sps.size()];
        memcpy(s.m_sps, sps.data(), sps.size());
        s.m_spsLen = (int)sps.size();
        s.m_pps = new unsigned char[pps.size()];
        memcpy(s.m_pps, pps.data(), pps.size());
        s.m_ppsLen = (int)pps.size();
        s.m_frame = new CBuffer(1024);
    }

    // Joins both buffers as a file would hold them, because ParseFlv expects the file header
    // first. While the header is in place, tags[0] is therefore the script tag and media starts at
    // tags[1].
    std::vector<FlvTag> Tags()
    {
        Bytes all(header.data(), header.data() + header.size());
        all.insert(all.end(), body.data(), body.data() + body.size());
        std::vector<FlvTag> tags;
        std::string err;
        EXPECT_TRUE(ParseFlv(all, &tags, &err)) << err;
        return tags;
    }

    void Frame(const Bytes& b)
    {
        s.m_frame->clear();
        s.m_frame->add(b.data(), (int)b.size());
    }
};

TEST_F(WriterFixture, HeaderIs322BytesWithTheStreamValues)
{
    // 13 bytes of file header, 11 of tag header, 294 of script data and 4 of closing tag size make
    // 322.
    ASSERT_EQ(header.size(), 322);
    const uint8_t* h = header.data();
    EXPECT_EQ(0, memcmp(h, "FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13));
    EXPECT_EQ(h[13], 18);
    EXPECT_EQ(Be(h + 14, 3), 294u);
    EXPECT_EQ(Be(h + 17, 4), 0u);
    // The four zeros after 0x08 are the array's count. It stays 0 although properties follow, so a
    // reader has to go by the end marker checked at 315.
    EXPECT_EQ(0, memcmp(h + 24, "\x02\x00\x0aonMetaData\x08\x00\x00\x00\x00", 18));
    EXPECT_EQ(Be(h + 42, 2), 8u);
    EXPECT_EQ(0, memcmp(h + 44, "duration", 8));
    EXPECT_EQ(Be(h + 315, 3), 9u);
    // The closing size counts the tag header too: 11 + 294 = 305.
    EXPECT_EQ(Be(h + 318, 4), 305u);
    EXPECT_EQ(Prop(header, "width"), 1280);
    EXPECT_EQ(Prop(header, "height"), 720);
    EXPECT_EQ(Prop(header, "framerate"), 25);
    EXPECT_EQ(Prop(header, "audiodatarate"), 128);
    EXPECT_EQ(Prop(header, "videodatarate"), 500);
    EXPECT_EQ(Prop(header, "stereo"), 1);
    EXPECT_EQ(Prop(header, "hasVideo"), 1);
    std::string text((const char*)h, 322);
    // The length 25 is given because the text holds a zero byte, at which a plain C string would
    // end: 3 bytes of marker and length, then 0x16 = 22 letters.
    EXPECT_NE(text.find(std::string("\x02\x00\x16Tesk Technology Center", 25)), std::string::npos);
    EXPECT_NE(text.find(std::string("\x02\x00\x04" "avc1", 7)), std::string::npos);
    EXPECT_NE(text.find(std::string("\x02\x00\x04" "mp4a", 7)), std::string::npos);
    EXPECT_EQ(body.size(), 0);
}

TEST(FlvWriter, MonoHeaderSaysNotStereo)
{
    CBuffer header(3072), body(1024);
    CQaxFLVWriter w;
    w.CreateFLV(nullptr, &header, &body, 320, 240, 22050, 8, 1, 29, 64000);
    ASSERT_EQ(header.size(), 322);
    EXPECT_EQ(Prop(header, "stereo"), 0);
    EXPECT_EQ(Prop(header, "framerate"), 29);
}

TEST_F(WriterFixture, VideoStartsWithSequenceHeaderThenKeyframe)
{
    Frame({0x41, 1, 2, 3});
    // The frame is consumed even though nothing is written, so it cannot run into the next one.
    writer.WriteVideo(&s, 0, 0); // before any keyframe: dropped
    EXPECT_EQ(body.size(), 0);
    EXPECT_EQ(s.m_frame->size(), 0);

    Bytes key = {0x65, 0x88, 0x84, 0x00, 0x10};
    Frame(key);
    writer.WriteVideo(&s, 40, 1);
    Frame({0x41, 0x9a, 0x01});
    s.m_frameCts = 80;
    writer.WriteVideo(&s, 80, 0);

    auto tags = Tags();
    ASSERT_EQ(tags.size(), 4u); // script, sequence header, keyframe, inter frame
    const Bytes& seq = tags[1].data;
    EXPECT_EQ(tags[1].type, 9);
    EXPECT_EQ(tags[1].ts, 40u);
    // 5 bytes of video tag header, then the decoder record: 6 fixed bytes, 2 of SPS length, 1 of
    // PPS count and 2 of PPS length make the 11.
    ASSERT_EQ(seq.size(), 5u + 11 + s.m_spsLen + s.m_ppsLen);
    EXPECT_EQ(seq[0], 0x17);
    EXPECT_EQ(seq[1], 0);
    EXPECT_EQ(Be(&seq[2], 3), 0u);
    const uint8_t* rec = &seq[5];
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(0, memcmp(rec + 1, s.m_sps + 1, 3));
    // The low two bits hold the size of a NAL length minus one: 3 means the four-byte lengths that
    // the frame tags use below.
    EXPECT_EQ(rec[4], 0xFF);
    EXPECT_EQ(rec[5], 0xE1);
    EXPECT_EQ(Be(rec + 6, 2), (uint32_t)s.m_spsLen);
    EXPECT_EQ(0, memcmp(rec + 8, s.m_sps, s.m_spsLen));
    EXPECT_EQ(rec[8 + s.m_spsLen], 1);
    EXPECT_EQ(Be(rec + 9 + s.m_spsLen, 2), (uint32_t)s.m_ppsLen);
    EXPECT_EQ(0, memcmp(rec + 11 + s.m_spsLen, s.m_pps, s.m_ppsLen));

    const Bytes& k = tags[2].data;
    EXPECT_EQ(tags[2].ts, 40u);
    // 9 is the 5-byte video header plus the 4-byte NAL length.
    ASSERT_EQ(k.size(), 9u + key.size());
    EXPECT_EQ(k[0], 0x17);
    EXPECT_EQ(k[1], 1);
    EXPECT_EQ(Be(&k[5], 4), key.size());
    EXPECT_EQ(0, memcmp(&k[9], key.data(), key.size()));

    const Bytes& p = tags[3].data;
    EXPECT_EQ(tags[3].ts, 80u);
    EXPECT_EQ(p[0], 0x27);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(Be(&p[2], 3), 80u); // composition offset
    // The size covers the tag header and data, 23 bytes here, without the four bytes that repeat
    // it after the tag.
    EXPECT_EQ(writer.GetLastTagSize(), 11 + 9 + 3);
}

TEST_F(WriterFixture, TimestampBeyond24BitsUsesTheExtensionByte)
{
    // With no sequence header pending, even an inter frame is written at once and is the first tag
    // in the body.
    s.m_seqHeaderPending = 0;
    Frame({0x41, 1});
    writer.WriteVideo(&s, 1ull << 24, 0);
    ASSERT_GE(body.size(), 8);
    const uint8_t* t = body.data();
    // 1 << 24 is 0x01000000: its low 24 bits, all zero, come first and the top byte, 1, follows
    // them.
    EXPECT_EQ(Be(t + 4, 3), 0u);
    EXPECT_EQ(t[7], 1);
}

TEST_F(WriterFixture, FrameLargerThanAnyFixedBufferGoesWhole)
{
    s.m_seqHeaderPending = 0;
    Bytes big(300000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (uint8_t)(i * 7);
    Frame(big);
    writer.WriteVideo(&s, 0, 1);
    auto tags = Tags();
    ASSERT_EQ(tags.size(), 2u);
    ASSERT_EQ(tags[1].data.size(), 9 + big.size());
    EXPECT_EQ(0, memcmp(&tags[1].data[9], big.data(), big.size()));
}

// ADTS frames of one buffered PES: each becomes a tag without its header;
// the first tag of the stream carries the config in front.
struct AudioCase {
    const char* name;
    int profileCode; // stream's object-type code
    int sf, channels;
    bool protectionAbsent;
    // Expected config bytes. 0x11 0x90 is 00010 0011 0010 000 in bits: object type 2 (code 1 plus
    // one), rate index 3, two channels.
    Bytes asc;
};

TEST_F(WriterFixture, AudioTagsCarryConfigThenRawFrames)
{
    const AudioCase cases[] = {
        {"lc 48k stereo", 1, 3, 2, true, {0x11, 0x90}},
        {"lc 22k mono with crc", 1, 7, 1, false, {0x13, 0x88}},
        {"code 4 writes the 32-bit form", 4, 4, 2, true, {0x2A, 0x11, 0x88, 0x00}},
    };
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        header.clear();
        body.clear();
        stream a;
        a.m_frame = new CBuffer(64);
        a.m_objectType = c.profileCode;
        a.m_sfIndex = c.sf;
        a.m_channelConfig = c.channels;
        a.m_adtsHeaderLen = c.protectionAbsent ? 7 : 9;
        Bytes pes;
        for (int i = 0; i < 3; ++i) {
            // Each frame has its own length (10, 11, 12) and fill byte, so a lost, merged or
            // swapped frame shows.
            Bytes f = Adts(c.sf, c.channels, 10 + i, c.protectionAbsent, (uint8_t)(0x20 + i));
            pes.insert(pes.end(), f.begin(), f.end());
        }
        a.m_frame->add(pes.data(), (int)pes.size());
        writer.WriteAudio(&a, 1000);
        EXPECT_EQ(a.m_frame->size(), 0);

        std::vector<FlvTag> tags;
        std::string err;
        Bytes all(body.data(), body.data() + body.size());
        // The body alone has no file header, so 13 bytes are put in front for ParseFlv to step
        // over.
        all.insert(all.begin(), 13, 0);
        memcpy(all.data(), "FLV", 3);
        ASSERT_TRUE(ParseFlv(all, &tags, &err)) << err;
        ASSERT_EQ(tags.size(), 3u);
        uint32_t last = 0;
        for (int i = 0; i < 3; ++i) {
            const Bytes& d = tags[i].data;
            EXPECT_EQ(tags[i].type, 8);
            // 0xAF is the same for mono and 22 kHz, since for AAC the real rate and channels are
            // in the config.
            EXPECT_EQ(d[0], 0xAF);
            EXPECT_EQ(d[1], i == 0 ? 0 : 1);
            size_t at = 2;
            if (i == 0) {
                ASSERT_GE(d.size(), 2 + c.asc.size());
                EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 2 + (long)c.asc.size()), c.asc);
                at += c.asc.size();
            }
            EXPECT_EQ(d.size() - at, 10u + i);
            EXPECT_EQ(d[at], 0x20 + i);
            if (i == 0) {
                EXPECT_EQ(tags[i].ts, 1000u);
            } else {
                // One PES brings a single time for three frames, so the writer has to move the
                // later ones on by itself.
                EXPECT_GT(tags[i].ts, last);
            }
            last = tags[i].ts;
        }
    }
}

TEST_F(WriterFixture, AudioNeverGoesBackInTime)
{
    stream a;
    a.m_frame = new CBuffer(64);
    a.m_objectType = 1;
    a.m_sfIndex = 3;
    a.m_channelConfig = 2;
    Bytes f = Adts(3, 2, 4);
    // No later time exceeds the first, and the last equals it, yet every tag must come out later
    // than the one before.
    const uint64_t times[] = {500, 400, 0, 500};
    for (uint64_t t : times) {
        a.m_frame->add(f.data(), (int)f.size());
        writer.WriteAudio(&a, t);
    }
    auto tags = Tags();
    ASSERT_EQ(tags.size(), 5u);
    for (size_t i = 2; i < tags.size(); ++i)
        EXPECT_GT(tags[i].ts, tags[i - 1].ts);
}

TEST_F(WriterFixture, TruncatedOrGarbageAudioWritesOnlyWholeFrames)
{
    stream a;
    a.m_frame = new CBuffer(64);
    // 0xFF followed by 0x00 is only half a sync word and must not be taken for a frame header.
    Bytes data = {0x12, 0xFF, 0x00};
    Bytes f = Adts(3, 2, 20);
    data.insert(data.end(), f.begin(), f.end());
    // 7 header bytes and 5 of the 20 payload bytes: the header announces more than the buffer
    // holds.
    data.insert(data.end(), f.begin(), f.begin() + 12); // cut short
    a.m_frame->add(data.data(), (int)data.size());
    writer.WriteAudio(&a, 0);
    auto tags = Tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].data.size(), 2u + 2 + 20);
}

TEST(FlvWriter, FileGetsTheSameBytesAsTheBuffers)
{
    std::string path = std::string(QIRO_BINARY_DIR) + "/ts2flv_writer_file_" +
                       std::to_string(getpid()) + ".flv";
    CBuffer header(3072), body(4096);
    stream s;
    s.m_seqHeaderPending = 0;
    s.m_frame = new CBuffer(16);
    Bytes f = {0x65, 1, 2, 3};
    {
        CQaxFLVWriter w;
        w.CreateFLV(path.c_str(), &header, &body, 640, 360, 44100, 8, 2, 30, 96000);
        s.m_frame->add(f.data(), (int)f.size());
        w.WriteVideo(&s, 33, 1);
        w.Close();
    }
    Bytes expect(header.data(), header.data() + header.size());
    expect.insert(expect.end(), body.data(), body.data() + body.size());
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    // Ten bytes of spare room let a file that is too long show up as a difference instead of being
    // cut to the expected size.
    Bytes got(expect.size() + 10);
    got.resize(fread(got.data(), 1, got.size(), fp));
    fclose(fp);
    remove(path.c_str());
    EXPECT_EQ(got, expect);
}

} // namespace
