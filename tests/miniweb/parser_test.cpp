// The request parser: a table of requests, each fed whole, split at every
// byte boundary and byte by byte, must give the same answer and the same
// fields; random bytes never read outside what was received.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CQaxHttpParser.h"

namespace {

// The leading control byte keeps this marker apart from the header values used in the table, so a
// missing header can't pass for one that holds text.
const char* const kAbsent = "\x01(absent)";

// One request and the answer it must give. The result is 0 for a complete request, 1 for a refused
// one and 2 while more bytes are needed; the fields after it are compared for complete requests
// only.
struct stParseCase {
    const char* name;
    std::string bytes;
    int result;
    std::string target;                                      // when complete
    std::vector<std::pair<std::string, std::string>> values; // kAbsent: no such header
    std::string body;                                        // when complete with a content length
    uint32_t contentLength;
};

std::string Repeat(char c, size_t n)
{
    return std::string(n, c);
}

std::vector<stParseCase> Cases()
{
    // Announces a body of 10 bytes. The cases add 13, of which the last three must be ignored, and
    // 9, which must leave the parser waiting.
    std::string cl10 = "POST /cmd HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    // In the limit cases the fixed text takes 23 bytes: 16 for the request line with its CRLF, 3
    // for "X: " and 4 for the closing CRLFs. Filling with the limit minus 23 hits it exactly,
    // minus 22 goes one over. The length 4294967306 is 2^32 + 10, so a 32-bit wrap would read it
    // as 10 and accept the ten bytes that follow.
    return {
        {"bare GET, no headers", "GET / HTTP/1.0\r\n\r\n", 0, "/", {{"host", kAbsent}}, "", 0},
        {"names lower-cased, values keep their case",
         "GET /Live/A.m3u8?ClientID=5&ChannelID=X HTTP/1.1\r\nHost: Example.COM:8090\r\nRANGE: bytes=100-\r\n"
         "Tesk-Mod: mod_op_code=L&\r\n\r\n",
         0,
         "/Live/A.m3u8?ClientID=5&ChannelID=X",
         {{"host", "Example.COM:8090"}, {"range", "bytes=100-"}, {"tesk-mod", "mod_op_code=L&"}, {"Host", kAbsent}},
         "",
         0},
        {"body complete, later bytes play no part", cl10 + "0123456789XYZ", 0, "/cmd", {{"content-length", "10"}},
         "0123456789", 10},
        {"body short by one", cl10 + "012345678", 2, "", {}, "", 10},
        {"content length 0", "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 0, "/x", {}, "", 0},
        {"Host:x without a blank", "GET / HTTP/1.1\r\nHost:x\r\n\r\n", 1, "", {}, "", 0},
        {"LF-only lines never leave the request line", "GET / HTTP/1.1\nHost: x\n\n", 2, "", {}, "", 0},
        {"CR not followed by LF", "GET / HTTP/1.1\rX", 1, "", {}, "", 0},
        {"request line without a second blank", "GET /only\r\nHost: x\r\n\r\n", 1, "", {}, "", 0},
        {"request line without any blank", "GET\r\n\r\n", 1, "", {}, "", 0},
        {"NUL inside the request line", std::string("GET /a") + '\0' + "b HTTP/1.0\r\n\r\n", 1, "", {}, "", 0},
        {"two blanks give an empty target", "GET  HTTP/1.0\r\n\r\n", 0, "", {}, "", 0},
        {"empty value swallows the next line", "GET / HTTP/1.1\r\nA: \r\nB: v\r\n\r\n", 0, "/",
         {{"a", "\r\nB: v"}, {"b", kAbsent}}, "", 0},
        {"content length with letters", "POST / HTTP/1.1\r\nContent-Length: 10x\r\n\r\n0123456789", 1, "", {}, "", 0},
        {"negative content length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 1, "", {}, "", 0},
        {"signed content length", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n12345", 1, "", {}, "", 0},
        {"content length led by a blank", "POST / HTTP/1.1\r\nContent-Length:  5\r\n\r\n12345", 1, "", {}, "", 0},
        {"content length beyond 32 bits",
         "POST / HTTP/1.1\r\nContent-Length: 4294967306\r\n\r\n0123456789", 1, "", {}, "", 0},
        {"content length above the body limit", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n", 1, "", {}, "",
         0},
        {"header block of exactly the limit",
         "GET / HTTP/1.0\r\nX: " + Repeat('v', CQaxHttpParser::MAX_HEADER_BYTES - 23) + "\r\n\r\n", 0, "/", {}, "", 0},
        {"header block one byte over the limit",
         "GET / HTTP/1.0\r\nX: " + Repeat('v', CQaxHttpParser::MAX_HEADER_BYTES - 22) + "\r\n\r\n", 1, "", {}, "",
         0},
        {"LF-only request past the limit", "GET / HTTP/1.1\n" + Repeat('h', CQaxHttpParser::MAX_HEADER_BYTES), 1, "",
         {}, "", 0},
    };
}

// Holds copies of what a parser answered, because the parser in Feed is gone by the time the
// answers are compared.
struct stParsed {
    int result;
    std::string target;
    // In the order of the case's own header list, so that the two can be compared index by index.
    std::vector<std::string> values;
    std::string body;
    uint32_t contentLength;
};

stParsed Describe(CQaxHttpParser& p, const stParseCase& c)
{
    stParsed d;
    d.result = p.getResult();
    d.contentLength = p.getContentLength();
    // For other results the texts stay empty and Expect does not look at them.
    if (d.result == CQaxHttpParser::RESULT_COMPLETE) {
        const char* t = p.getUri();
        // A null target gets a text of its own, since an empty target is a valid answer: the case
        // with two blanks expects one.
        d.target = t ? t : "(null)";
        for (const auto& v : c.values) {
            const char* got = p.getValue(v.first.c_str());
            d.values.push_back(got ? got : kAbsent);
        }
        const char* b = p.getBody();
        // A missing body and an empty one count as the same here.
        d.body = b ? b : "";
    }
    return d;
}

void Expect(const stParsed& d, const stParseCase& c, const std::string& how)
{
    SCOPED_TRACE(std::string(c.name) + " / " + how);
    // Stops on a wrong result before the values are indexed; they are filled for complete requests
    // only, so going on could read past the end of an empty list.
    ASSERT_EQ(c.result, d.result);
    if (c.result != CQaxHttpParser::RESULT_COMPLETE)
        return;
    EXPECT_EQ(c.target, d.target);
    for (size_t i = 0; i < c.values.size(); ++i)
        EXPECT_EQ(c.values[i].second, d.values[i]) << c.values[i].first;
    EXPECT_EQ(c.body, d.body);
    EXPECT_EQ(c.contentLength, d.contentLength);
}

// The cuts are rising offsets into the request. With the single cut 4, the 18 bytes of "GET /
// HTTP/1.0\r\n\r\n" arrive as 4 and then 14; with no cuts they arrive in one piece.
stParsed Feed(const stParseCase& c, const std::vector<size_t>& cuts)
{
    CQaxHttpParser p;
    size_t from = 0;
    for (size_t cut : cuts) {
        p.addBytes(c.bytes.data() + from, (int)(cut - from));
        from = cut;
    }
    // Whatever lies after the last cut. The answers of the single addBytes calls are not looked
    // at, as Describe asks for the final one.
    p.addBytes(c.bytes.data() + from, (int)(c.bytes.size() - from));
    return Describe(p, c);
}

} // namespace

TEST(HttpParser, EveryCaseGivesOneAnswerHoweverTheBytesArrive)
{
    for (const stParseCase& c : Cases()) {
        Expect(Feed(c, {}), c, "whole");
        size_t n = c.bytes.size();
        // Every boundary of the short cases; for the long ones every boundary
        // near the end and a stride before.
        size_t stride = n > 600 ? 61 : 1;
        // Runs from 1 to n - 1, so neither piece is empty.
        for (size_t k = 1; k < n; ++k) {
            // In a request of 1000 bytes this tries 61, 122 and so on up to 671, then each
            // boundary from 700. Trying them all would be slow, and the end is where the header
            // block closes and the limit is met.
            if (stride > 1 && k % stride != 0 && k + 300 < n)
                continue;
            Expect(Feed(c, {k}), c, "split at " + std::to_string(k));
            // A failed ASSERT only leaves Expect, not this loop, so without the check one broken
            // case would be reported again for further splits.
            if (HasFatalFailure())
                return;
        }
        if (n <= 600) {
            // A cut at each inner boundary gives n pieces of one byte.
            std::vector<size_t> each;
            for (size_t k = 1; k < n; ++k)
                each.push_back(k);
            Expect(Feed(c, each), c, "byte by byte");
        }
    }
}

TEST(HttpParser, AnswerIsFinalOnceGiven)
{
    CQaxHttpParser done;
    std::string req = "GET /a HTTP/1.0\r\nHost: h\r\n\r\n";
    ASSERT_EQ(0, done.addBytes(req.data(), (int)req.size()));
    // This second request would be refused by itself, for the missing blank after "Host:". Neither
    // its target nor its error may reach the finished answer.
    std::string more = "GET /b HTTP/1.0\r\nHost:bad\r\n\r\n";
    EXPECT_EQ(0, done.addBytes(more.data(), (int)more.size()));
    EXPECT_STREQ("/a", done.getUri());
    EXPECT_STREQ("h", done.getValue("host"));

    CQaxHttpParser bad;
    // Refused as soon as the bad header line is complete, before the blank line arrives; the CRLF
    // that would end the headers can't revive it.
    std::string b = "GET / HTTP/1.1\r\nHost:x\r\n";
    ASSERT_EQ(1, bad.addBytes(b.data(), (int)b.size()));
    EXPECT_EQ(1, bad.addBytes("\r\n", 2));
    EXPECT_EQ(nullptr, bad.getUri());

    CQaxHttpParser empty;
    // A null pointer or a length of 0 adds nothing, so the parser goes on asking for more and has
    // no target or body to hand out.
    EXPECT_EQ(2, empty.addBytes(nullptr, 5));
    EXPECT_EQ(2, empty.addBytes("x", 0));
    EXPECT_EQ(nullptr, empty.getUri());
    EXPECT_EQ(nullptr, empty.getBody());
}

// Random and mutated requests: whatever comes, the answer is one of the
// three, it does not depend on how the bytes were cut, and every text handed
// out ends inside the buffer (the sanitizers watch the reads).
TEST(HttpParser, FuzzedInputStaysInsideTheBuffer)
{
    // The fixed seed gives the same inputs on each run, so the iteration number in a failure
    // message is enough to find the input again.
    std::mt19937 rng(1212);
    const std::vector<std::string> seeds = {
        "GET /plug_in/M3u8Mod/LiveStream.m3u8?ClientID=5&ChannelID=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST / HTTP/1.1\r\nTesk-Mod: mod_op_code=P&param_type=txt&mod_name=M3u8Mod.mod&\r\nContent-Length: 5\r\n\r\n"
        "abcde",
        "GET /x.ts HTTP/1.1\r\nRange: bytes=100-\r\nHost: a\r\n\r\n",
    };
    // Weighted towards the characters the parser decides on. The NUL written inside the text is
    // one of the choices; the "- 1" where it is used drops just the one that ends the literal.
    const char alphabet[] = "\r\n: GETPOST/ab0129-=&?Content-Length\x00\xff";
    for (int iter = 0; iter < 20000; ++iter) {
        std::string in;
        // Even rounds are pure noise of 0 to 399 bytes, which rarely gets past the request line.
        // Odd rounds damage a valid request in 1 to 6 places and so reach the header and body
        // code.
        if (iter % 2 == 0) {
            size_t len = rng() % 400;
            for (size_t i = 0; i < len; ++i)
                in.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
        } else {
            in = seeds[rng() % seeds.size()];
            int edits = 1 + (int)(rng() % 6);
            // Erasing may empty the text, and the remainder by its size would then divide by zero.
            for (int e = 0; e < edits && !in.empty(); ++e) {
                size_t at = rng() % in.size();
                switch (rng() % 3) {
                case 0:
                    in[at] = (char)(rng() & 0xff);
                    break;
                case 1:
                    in.erase(at, 1);
                    break;
                default:
                    in.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
                    break;
                }
            }
        }
        // Heap copies of exactly the input size: an over-read is caught.
        std::vector<char> bytes(in.begin(), in.end());
        CQaxHttpParser whole;
        int rw = whole.addBytes(bytes.data(), (int)bytes.size());
        CQaxHttpParser cut;
        int rc = 2;
        for (size_t off = 0; off < bytes.size();) {
            size_t n = 1 + rng() % 40;
            if (n > bytes.size() - off)
                n = bytes.size() - off;
            // Each piece is a heap block of its own that is freed at the end of the turn, so a
            // parser that kept a pointer into its input instead of copying would be caught as
            // well.
            std::vector<char> piece(bytes.begin() + (long)off, bytes.begin() + (long)(off + n));
            // Only the last answer counts. An earlier final one is not lost, because later bytes
            // don't change it.
            rc = cut.addBytes(piece.data(), (int)n);
            off += n;
        }
        if (bytes.empty())
            rc = cut.getResult();
        ASSERT_TRUE(rw == 0 || rw == 1 || rw == 2) << iter;
        // Both parsers saw the same bytes, so a difference can come only from where they were cut.
        ASSERT_EQ(rw, rc) << "iteration " << iter;
        if (rw == 0) {
            ASSERT_NE(nullptr, whole.getUri());
            ASSERT_STREQ(whole.getUri(), cut.getUri());
            EXPECT_LE(strlen(whole.getUri()), bytes.size());
            const char* body = whole.getBody();
            if (body) {
                // A body may contain a NUL, which makes strlen shorter than the content length. It
                // must never be longer, even when further bytes followed the body.
                EXPECT_LE(strlen(body), whole.getContentLength());
                ASSERT_STREQ(body, cut.getBody());
            }
            for (const char* name : {"host", "content-length", "tesk-mod", "range"}) {
                const char* a = whole.getValue(name);
                const char* b = cut.getValue(name);
                // Both must agree on whether the header exists before the texts are compared.
                ASSERT_EQ(a == nullptr, b == nullptr) << name;
                if (a) {
                    EXPECT_STREQ(a, b);
                }
            }
        }
    }
}
