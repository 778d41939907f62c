// The replies to the player's requests: segments with their exact header,
// the requests that get no reply, the error replies of playlist requests,
// and reading values out of a request.
#include <gtest/gtest.h>

#include <string>

#include "LiveDataTestUtil.h"

using namespace livedata;

namespace {

// Answers every playlist request with one code.
class CCodeSrc : public CQaxLiveDataSrc {
public:
    explicit CCodeSrc(int code) : m_code(code) {}
    // Neither the output nor the length is touched, so the text of the reply can come only from
    // the code.
    int LiveGetM3u8Msg(uint32_t, uint32_t, char*, int*) override { return m_code; }
    int LiveGetTSData(uint32_t, uint32_t, uint32_t, unsigned char*, int*) override { return -1; }

private:
    int m_code;
};

TEST(M3u8Reply, PlaylistErrorReplies)
{
    // Codes 1 and 500 share the not-found text, and 501 to 503 have wordings of their own. The
    // other rows get "Error Code" with the number printed in decimal, sign included, so -100 gives
    // "HTTP/1.0 -100 Error Code".
    struct {
        int code;
        const char* text;
    } cases[] = {
        {1, kNotFound},
        {500, kNotFound},
        {501, "HTTP/1.0 501 Area\r\nConnection: close\r\n\r\n"},
        {502, "HTTP/1.0 502 Channel Error\r\nConnection: close\r\n\r\n"},
        {503, "HTTP/1.0 503 Channel Error\r\nConnection: close\r\n\r\n"},
        {504, "HTTP/1.0 504 Error Code\r\nConnection: close\r\n\r\n"},
        {700, "HTTP/1.0 700 Error Code\r\nConnection: close\r\n\r\n"},
        {-1, "HTTP/1.0 -1 Error Code\r\nConnection: close\r\n\r\n"},
        {-100, "HTTP/1.0 -100 Error Code\r\nConnection: close\r\n\r\n"},
    };
    for (auto& c : cases) {
        CCodeSrc src(c.code);
        Reply r = Ask(src, PlaylistTarget("12", "news1"));
        // Result 0 even for an error code: a reply was built and is there to be sent.
        EXPECT_EQ(r.result, 0) << c.code;
        EXPECT_EQ(r.text, c.text) << c.code;
    }
    char* out = reinterpret_cast<char*>(1);
    int len = 7;
    EXPECT_EQ(ProcessErrorCode(0, &out, &len), -1) << "no error: nothing built";
    EXPECT_EQ(len, 7);
}

TEST(M3u8Reply, SegmentWithItsHeader)
{
    CQaxLiveData store;
    CStoreSrc src(store);
    // This first request gets no playlist, but it registers client "12" and makes the channel.
    // Without it PushTSData would refuse the segment, since the store takes segments only for a
    // channel it has.
    Ask(src, PlaylistTarget("12", "news1"));
    ASSERT_EQ(store.PushTSData(Seg(Id("news1"), 6, 1880, 'q')), 0);
    // Playlist requests carry names, segment requests carry ids in hex: 10c72a8d is Id("news1")
    // and 60c45573 is Id("12"). The segment is number 1 because a new channel counts from 1.
    Reply r = Ask(src, "/plug_in/M3u8Mod/1.ts?ChannelID=10c72a8d&ClientID=60c45573");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "HTTP/1.0 200 OK\r\nContent-Type: video/MP2T\r\nConnection: close\r\nContent-Length: 1880\r\n"
                      "Server: zezozaz-er 2.0\r\n\r\n" +
                          std::string(1880, 'q'));
    EXPECT_EQ(store.GetCurrentTSID(Id("12"), 0), 1) << "the copy served the client";
}

// A segment reply that shares the ring's bytes: the output is only the
// head, and the record handed back points into the block buffer the ring
// holds (no copy per request, however many players read), keeping it alive
// after the ring lets the segment go.
TEST(M3u8Reply, SharedSegmentReplyPointsIntoTheRingsBlockBuffer)
{
    CQaxLiveData store;
    CStoreSrc src(store);
    Ask(src, PlaylistTarget("12", "news1"));
    TSDataInf seg = Seg(Id("news1"), 6, 1880, 'q');
    CQaxBlockBufPtr block = seg.pBlock;
    ASSERT_EQ(store.PushTSData(seg), 0);
    // Drops this record's own hold on the block, so that the count taken next has only two owners
    // in it.
    seg = TSDataInf{};
    const long held = block.use_count(); // the test and the ring

    const std::string target = "/plug_in/M3u8Mod/1.ts?ChannelID=10c72a8d&ClientID=60c45573";
    char* out = nullptr;
    int len = 0;
    // Passing this record as the last argument asks for the shared form; the Ask calls in the
    // other tests get head and body in one text.
    TSDataInf shared{};
    EXPECT_EQ(DoM3U8(target.c_str(), (int)target.size(), src, &out, &len, &shared), 0);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(std::string(out, (size_t)len), "HTTP/1.0 200 OK\r\nContent-Type: video/MP2T\r\nConnection: close\r\n"
                                             "Content-Length: 1880\r\nServer: zezozaz-er 2.0\r\n\r\n");
    // The head is allocated with new[] and belongs to the caller, who frees it separately from the
    // segment's bytes.
    delete[] out;
    EXPECT_EQ(shared.pBlock, block);
    // The payload starts 50 bytes into the block, so the record has to carry the inner address and
    // not the start of the block.
    EXPECT_EQ(shared.data, block->Data() + 50);
    EXPECT_TRUE(block->Holds(shared.data, shared.length));
    EXPECT_EQ(1880u, shared.length);
    // One owner more than before, 3 instead of 2: the reply holds the block itself rather than a
    // copy of it.
    EXPECT_EQ(held + 1, block.use_count());
    EXPECT_EQ(store.GetCurrentTSID(Id("12"), 0), 1) << "the lookup served the client";

    // The ring moves on; the reply's hold keeps the bytes.
    for (int i = 0; i < 18; ++i)
        ASSERT_EQ(store.PushTSData(Seg(Id("news1"), 6)), 0);
    // The 18 pushes are numbered 2 to 19 and fill the ring, so a new request for segment 1 finds
    // nothing while the earlier reply can still be read.
    EXPECT_EQ(1, Ask(src, target).result);
    EXPECT_EQ(std::string(1880, 'q'), std::string((const char*)shared.data, shared.length));
    // With the reply's hold gone only the test's pointer is left, which also shows that the ring
    // had let go of the block.
    shared = TSDataInf{};
    EXPECT_EQ(1, block.use_count());

    // A segment that is not there: no output, no hold.
    out = nullptr;
    EXPECT_EQ(DoM3U8(target.c_str(), (int)target.size(), src, &out, &len, &shared), 1);
    EXPECT_EQ(-1, len);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(nullptr, shared.pBlock);
}

TEST(M3u8Reply, RequestsThatGetNoReply)
{
    CQaxLiveData store;
    CStoreSrc src(store);
    Ask(src, PlaylistTarget("12", "news1"));
    // Twenty segments leave 3 to 20 in the ring: 1 is dropped, 21 is not there yet, and 5 is held.
    // The rows asking for 5 therefore fail because of the client or the length of the number, not
    // because the segment is missing.
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(store.PushTSData(Seg(Id("news1"), 6)), 0);
    std::string long128(128, 'c');
    // Two kinds of failure: -1 with length 0 when the request itself can't be used, and 1 with
    // length -1 when it is a segment request but no segment can be given.
    struct {
        const char* name;
        std::string target;
        int result;
        int outLen;
    } cases[] = {
        {"no ChannelID", "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=12", -1, 0},
        {"playlist without ClientID", "/plug_in/M3u8Mod/LiveStream.m3u8?ChannelID=news1", -1, 0},
        {"ChannelID of 128 characters", "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=12&ChannelID=" + long128, -1, 0},
        {"neither playlist nor segment", "/plug_in/M3u8Mod/LiveStream.flv?ClientID=12&ChannelID=news1", -1, 0},
        {"segment dropped from the ring", "/plug_in/M3u8Mod/1.ts?ChannelID=10c72a8d&ClientID=60c45573", 1, -1},
        {"segment not there yet", "/plug_in/M3u8Mod/21.ts?ChannelID=10c72a8d&ClientID=60c45573", 1, -1},
        {"segment of an unknown client", "/plug_in/M3u8Mod/5.ts?ChannelID=10c72a8d&ClientID=00000001", 1, -1},
        {"segment without ClientID", "/plug_in/M3u8Mod/5.ts?ChannelID=10c72a8d", 1, -1},
        {"number of 64 characters", "/plug_in/M3u8Mod/" + std::string(63, '0') + "5.ts?ChannelID=10c72a8d&ClientID=60c45573",
         1, -1},
    };
    for (auto& c : cases) {
        Reply r = Ask(src, c.target);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.outLen, c.outLen) << c.name;
        EXPECT_EQ(r.text, "") << c.name;
    }
    // 63 characters are still a number.
    Reply r = Ask(src, "/plug_in/M3u8Mod/" + std::string(62, '0') + "5.ts?ChannelID=10c72a8d&ClientID=60c45573");
    // 62 zeros and the 5 read as segment 5, which the ring holds; one more zero made the last row
    // of the table fail.
    EXPECT_EQ(r.result, 0);
}

// Only the target's path makes a segment request: ".ts" in a value does
// not, and a segment's number is read from the path.
TEST(M3u8Reply, SegmentRequestsAreDecidedByThePath)
{
    CQaxLiveData store;
    CStoreSrc src(store);
    Ask(src, PlaylistTarget("12", "a.ts"));
    ASSERT_EQ(store.PushTSData(Seg(Id("a.ts"), 6, 1880, 'z')), 0);
    Reply r = Ask(src, PlaylistTarget("12", "a.ts"));
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.text.find("#EXTM3U"), std::string::npos) << "a playlist, not a segment";
    char seg[160];
    // The ids are printed from the names because this channel is "a.ts", not "news1". The Note
    // value ends in "/9.ts" as a lure: a number read from the last slash of the whole target would
    // be 9, which isn't stored.
    snprintf(seg, sizeof(seg), "/plug_in/M3u8Mod/1.ts?ChannelID=%08x&ClientID=%08x&Note=x/9.ts", Id("a.ts"), Id("12"));
    r = Ask(src, seg);
    EXPECT_EQ(r.result, 0);
    size_t body = r.text.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(r.text.substr(body + 4), std::string(1880, 'z')) << "segment 1, whatever a value says";
}

// Measures through the store, then lets the segment leave the ring before
// the copy.
class CLeavingSrc : public CStoreSrc {
public:
    CLeavingSrc(CQaxLiveData& s) : CStoreSrc(s), m_s(s) {}
    int LiveGetTSData(uint32_t clientId, uint32_t channelId, uint32_t number, unsigned char* dst, int* pLen) override
    {
        // The measuring call passes no destination, so the pushes happen only on the copying call.
        // They add 2 to 19, which moves segment 1 out of the ring just before the base class looks
        // for it.
        if (dst)
            for (int i = 0; i < 18; i++)
                m_s.PushTSData(Seg(channelId, 6));
        return CStoreSrc::LiveGetTSData(clientId, channelId, number, dst, pLen);
    }

private:
    CQaxLiveData& m_s;
};

TEST(M3u8Reply, SegmentLeavingBetweenLookupAndCopy)
{
    CQaxLiveData store;
    CLeavingSrc src(store);
    Ask(src, PlaylistTarget("12", "news1"));
    ASSERT_EQ(store.PushTSData(Seg(Id("news1"), 6)), 0);
    Reply r = Ask(src, "/plug_in/M3u8Mod/1.ts?ChannelID=10c72a8d&ClientID=60c45573");
    // The length was already found when the copy failed, so unlike a segment missing from the
    // start, this request does get the not-found text.
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.outLen, 100);
    EXPECT_EQ(r.text, kNotFound);
}

TEST(M3u8Reply, ParseOneValue)
{
    char out[128];
    // The size counts the terminating zero: 5 bytes take "1234" but refuse "12345" instead of
    // cutting it short. The first match wins, a value ends at '&' or at the end of the text, and
    // an empty value is still a success.
    struct {
        const char* text;
        const char* key;
        int size;
        int result;
        const char* value;
    } cases[] = {
        {"GetBufferState:ClientID=12&ChannelID=news1", "ClientID=", 128, 0, "12"},
        {"GetBufferState:ClientID=12&ChannelID=news1", "ChannelID=", 128, 0, "news1"},
        {"a=1&a=2", "a=", 128, 0, "1"},
        {"ChannelID=&x=1", "ChannelID=", 128, 0, ""},
        {"ClientID=1234", "ClientID=", 5, 0, "1234"},
        {"ClientID=12345", "ClientID=", 5, -1, nullptr},
        {"ChannelID=news1", "ClientID=", 128, -1, nullptr},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ParseOneValue(c.text, out, c.size, c.key), c.result) << c.text << " " << c.key;
        if (c.value) {
            EXPECT_STREQ(out, c.value);
        }
    }
    EXPECT_EQ(ParseOneValue(nullptr, out, 128, "a="), -1);
    EXPECT_EQ(ParseOneValue("a=1", nullptr, 128, "a="), -1);
    EXPECT_EQ(ParseOneValue("a=1", out, 128, nullptr), -1);
    // The same limit at full size: 127 characters and the zero fill the 128 bytes exactly, and one
    // character more is refused.
    std::string v127 = "ClientID=" + std::string(127, '7');
    EXPECT_EQ(ParseOneValue(v127.c_str(), out, 128, "ClientID="), 0);
    std::string v128 = "ClientID=" + std::string(128, '7');
    EXPECT_EQ(ParseOneValue(v128.c_str(), out, 128, "ClientID="), -1);
}

} // namespace
