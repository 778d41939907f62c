// MD5 as the application names its cache files, and percent escaping.
#include <gtest/gtest.h>

#include "foundation/Digest.h"

// Compares md5Hex, the two percent-escaping functions and percentDecode with fixed texts, working
// on the bytes of the string.
TEST(Digest, Md5HexOfKnownInputs)
{
    struct Case {
        std::string in;
        const char* hex;
    };
    // The 1000-character input spans several of MD5's 64-byte blocks; the others fit in one.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fnd::md5Hex(c.in), c.hex) << c.in.substr(0, 20);
}

TEST(Digest, PercentEscapingKeepsWhatEachUseAllows)
{
    struct Case {
        const char* in;
        const char* url;       // percentEscape
        const char* component; // percentEscapeComponent
    };
    // percentEscape leaves the characters that give a URL its structure, while the component form
    // escapes them too, so that a value can't end its query field early.
    const Case cases[] = {
        {"a b", "a%20b", "a%20b"},
        {"http://h/p?q=1&r=2#f", "http://h/p?q=1&r=2#f", "http%3A%2F%2Fh%2Fp%3Fq%3D1%26r%3D2%23f"},
        {"100%", "100%25", "100%25"},
        {"中", "%E4%B8%AD", "%E4%B8%AD"},
        {"-._~", "-._~", "-._~"},
        {"\"<>", "%22%3C%3E", "%22%3C%3E"},
        {"a+b", "a+b", "a%2Bb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fnd::percentEscape(c.in), c.url) << c.in;
        EXPECT_EQ(fnd::percentEscapeComponent(c.in), c.component) << c.in;
        EXPECT_EQ(fnd::percentDecode(fnd::percentEscapeComponent(c.in)), c.in);
    }
    // An escape that is cut short or has no hex digits stays as it is, and decoding goes on after
    // it. A plus becomes a space only when the second argument asks for it.
    EXPECT_EQ(fnd::percentDecode("a%2"), "a%2");
    EXPECT_EQ(fnd::percentDecode("%zz%41"), "%zzA");
    EXPECT_EQ(fnd::percentDecode("a+b", true), "a b");
    EXPECT_EQ(fnd::percentDecode("a+b"), "a+b");
}
