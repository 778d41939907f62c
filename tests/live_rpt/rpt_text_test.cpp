// The beacon's text helpers: the query encoding and its cutting, the two
// '~' lists, and the readers of the geo and sample-rate answers.
#include <gtest/gtest.h>

#include <string>

#include "RptHttp.h"
#include "RptUrlEncode.h"

namespace {

// Gives URLEncode a stated size that can be smaller than the real 2048-byte buffer, so a case can
// force cutting; size must stay within 2048. The return value has to equal the text length without
// its terminator, which also holds for input with a zero byte because that comes out as "%00".
std::string Enc(const std::string& in, int size = 256)
{
    char out[2048];
    int n = URLEncode(in.data(), (int)in.size(), out, size);
    EXPECT_EQ(n, (int)std::string(out).size());
    return out;
}

} // namespace

TEST(RptUrlEncode, KeepsTheSafeSetAndEscapesTheRestInUpperCase)
{
    struct Case {
        std::string in;
        int size;
        std::string out;
    };
    // The size counts the terminator: "a&b" with size 4 leaves 3 characters, and "a" plus "%26"
    // needs 4, so the escape is dropped whole; size 5 just fits it and loses the "b". Inputs with
    // a zero byte need an explicit length, or the literal would end there.
    const Case cases[] = {
        {"Az09*-._", 256, "Az09*-._"},
        {"a b", 256, "a%20b"},
        {"k=v&x=1", 256, "k%3Dv%26x%3D1"},
        {"line\r\nHost: evil", 256, "line%0D%0AHost%3A%20evil"},
        {"~/?#%+!", 256, "%7E%2F%3F%23%25%2B%21"},
        {std::string("\xc3\xa9\xff", 3), 256, "%C3%A9%FF"},
        {std::string("a\0b", 3), 256, "a%00b"},
        // Cut to the field with its terminator; an escape is never split.
        {"abc", 3, "ab"},
        {"a&b", 4, "a"},
        {"a&b", 5, "a%26"},
        {"&&", 6, "%26"},
        {"x", 1, ""},
        {"", 8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Enc(c.in, c.size), c.out) << c.in << " size " << c.size;
}

TEST(RptUrlEncode, ListsOfPiecesKeepTheirSeparatorsAndDropShortTails)
{
    struct Case {
        bool ed;
        std::string in;
        std::string out;
    };
    const std::string long40(40, 'x');
    // In the ed list a piece stays, with its '~', only if at least 3 characters remain from that
    // '~' on. "a~bc" has "~bc" left and gives "a~"; "a~b" has only "~b" left and gives nothing.
    // The wch list keeps its last piece too, if that has 3 or more characters before encoding.
    const Case cases[] = {
        {false, "live~news~hdtv", "live~news~hdtv"},
        {false, "live~news~hd", "live~news~"}, // last piece of 2 characters dropped
        {false, "live~news~hd tv", "live~news~hd%20tv"},
        {false, "a~b~cd", "a~b~"},            // last piece of 2 characters dropped
        {false, "abc", "abc"},
        {false, "ab", ""},
        {false, long40 + "~abc", std::string(32, 'x') + "~abc"}, // pieces cut to 32
        {false, "a&b~c=d", "a%26b~c%3Dd"},
        {true, "-~-~-~-~-~-~", "-~-~-~-~-~"},  // nothing after the last '~'
        {true, "a~b~cde", "a~b~"},
        {true, "a~bc", "a~"},
        {true, "a~b", ""},                     // fewer than 3 from the '~' on
        {true, "abc", ""},                     // no '~'
        {true, "x y~zz~ww", "x%20y~zz~"},
        {true, long40 + "~abc", std::string(32, 'x') + "~"},
    };
    for (const Case& c : cases) {
        char out[256];
        int n = c.ed ? EncodeEdList(c.in.data(), (int)c.in.size(), out, sizeof(out))
                     : EncodeWchList(c.in.data(), (int)c.in.size(), out, sizeof(out));
        EXPECT_EQ(std::string(out), c.out) << (c.ed ? "ed " : "wch ") << c.in;
        EXPECT_EQ(n, (int)c.out.size());
    }
}

TEST(RptUrlEncode, AListThatOverflowsEndsWithTheLastWholePiece)
{
    std::string in;
    // Pieces 0 to 9 encode to 6 characters each, such as "p%260~". The 39 usable characters hold
    // six of them (36); a seventh would need 42, so the output must stop at a '~'.
    for (int i = 0; i < 20; ++i)
        in += "p&" + std::to_string(i) + "~";
    in += "end";
    char out[40];
    EncodeWchList(in.data(), (int)in.size(), out, sizeof(out));
    std::string s = out;
    EXPECT_LE(s.size(), sizeof(out) - 1);
    EXPECT_EQ(s.substr(0, 12), "p%260~p%261~");
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), '~') << s; // whole pieces only
}

TEST(RptAnswers, GeoCodesAndSampleRatesAreReadOrRefused)
{
    struct GeoCase {
        const char* body;
        int ok;
        const char* code;
    };
    // Each number is a decimal character code, so "67-78" becomes 'C' and 'N'. Zero, 256, empty
    // numbers and trailing letters refuse the whole answer, while a trailing line end is accepted.
    const GeoCase geo[] = {
        {"67-78", 1, "CN"},
        {"72-75\r\n", 1, "HK"},
        {"38-61", 1, "&="},
        {"65", 1, "A"},
        {"", 0, ""},
        {"67-", 0, ""},
        {"67--78", 0, ""},
        {"0-67", 0, ""},
        {"256", 0, ""},
        {"67-7x", 0, ""},
        {"<html>", 0, ""},
        {"-67", 0, ""},
    };
    for (const GeoCase& c : geo) {
        // The filler text makes a success that writes nothing fail the comparison. What the buffer
        // holds after a refusal is not checked.
        char out[32] = "unchanged";
        EXPECT_EQ(RptParseGeo(c.body, out, sizeof(out)), c.ok) << c.body;
        if (c.ok) {
            EXPECT_STREQ(out, c.code) << c.body;
        }
    }
    // Longer codes are kept to the field.
    std::string many;
    // Forty codes cycling through A to Z: too long for the 32-byte field, so the reader still
    // succeeds but keeps 31 characters and the terminator.
    for (int i = 0; i < 40; ++i)
        many += (i ? "-" : "") + std::to_string(65 + i % 26);
    char out[32];
    ASSERT_EQ(RptParseGeo(many.c_str(), out, sizeof(out)), 1);
    EXPECT_EQ(std::string(out).size(), 31u);

    struct RateCase {
        const char* body;
        int ok;
        double rate;
    };
    // The reader checks the form, not the range: "-1" is accepted, while "nan" and the overflowing
    // "1e999" are refused.
    const RateCase rates[] = {
        {"1", 1, 1.0},   {"0.25", 1, 0.25}, {"0.25\r\n", 1, 0.25}, {"0", 1, 0.0}, {"-1", 1, -1.0},
        {"", 0, 0},      {"abc", 0, 0},     {"0.5x", 0, 0},        {"nan", 0, 0}, {"1e999", 0, 0},
    };
    for (const RateCase& c : rates) {
        // No case expects 42, so a success that leaves the rate unwritten is caught.
        double r = 42;
        EXPECT_EQ(RptParseSampleRate(c.body, &r), c.ok) << c.body;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(r, c.rate) << c.body;
        }
    }
}

TEST(RptAnswers, HostValueNamesThePortOnlyWhenItIsNotEighty)
{
    char out[64];
    RptHostValue("gs.example", 80, out, sizeof(out));
    EXPECT_STREQ(out, "gs.example");
    RptHostValue("127.18.0.1", 8180, out, sizeof(out));
    EXPECT_STREQ(out, "127.18.0.1:8180");
}
