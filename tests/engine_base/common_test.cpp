// INI document, pointer array list and MD5.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CIniFile.h"
#include "CQaxArrayList.h"
#include "CQaxMd5.h"

namespace {

// Copies the document's linked lines into strings, so the result stays valid when a later write
// changes or frees the lines. An empty document gives an empty vector.
std::vector<std::string> Lines(const CIniFile& ini)
{
    std::vector<std::string> out;
    for (const stIniLine* l = ini.FirstLine(); l; l = l->pNext)
        out.push_back(l->pText);
    return out;
}

std::string Hex(const unsigned char* d, int n)
{
    std::string s;
    // Two digits and the terminator; the zero-padded format keeps a byte such as 0x0c two
    // characters wide.
    char b[3];
    for (int i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), "%02x", d[i]);
        s += b;
    }
    return s;
}

// Digest of the whole text in one Append, used as the reference for the chunked test. Init is not
// called, so the constructor must set the start state. The length comes from size(), so zero bytes
// inside the data are hashed too.
std::string Md5Hex(const std::string& text)
{
    CQaxMd5 md5;
    md5.Append(reinterpret_cast<const unsigned char*>(text.data()), (int)text.size());
    unsigned char out[16];
    md5.Finish(out);
    return Hex(out, 16);
}

} // namespace

TEST(IniFile, NewSectionsAndKeysLandWhereExpected)
{
    CIniFile ini;
    ini.WriteString("net", "port", "8091");
    ini.WriteString("net", "host", "a");  // new key: straight under the header
    ini.WriteString("net", "mode", "b");  // above the previous new key
    // A section that does not exist yet is added after the last line, with its key below it.
    ini.WriteInt("peer", "count", -3);
    ini.WriteString(nullptr, "x", "y");   // ignored
    ini.WriteString("net", nullptr, "y"); // ignored
    EXPECT_EQ(Lines(ini), (std::vector<std::string>{"[net]", "mode=b", "host=a", "port=8091", "[peer]", "count=-3"}));
}

TEST(IniFile, KeysAndSectionsMatchWithoutCaseAndKeepTheirComment)
{
    CIniFile ini;
    // The value brings its own comment. Later writes replace only the part before the semicolon,
    // and the blank in front of it goes too: "1 ;fast" becomes "2;fast". The section and key keep
    // their first spelling.
    ini.WriteString("main", "speed", "1 ;fast");
    ini.WriteString("MAIN", "SPEED", "2"); // found in the lower-case line
    EXPECT_EQ(Lines(ini), (std::vector<std::string>{"[main]", "speed=2;fast"}));
    ini.WriteString("Main", "Speed", "33");
    EXPECT_EQ(Lines(ini)[1], "speed=33;fast");
    ini.CloseIniFile();
    EXPECT_EQ(ini.FirstLine(), nullptr);
}

TEST(IniFile, KeysAreLookedForOnlyInTheirSectionAndLinesAreCut)
{
    CIniFile ini;
    ini.WriteString("a", "k", "1");
    ini.WriteString("b", "k", "2");
    // Replaces the line under [b]; the same key under [a] must keep its 1.
    ini.WriteString("b", "k", "3");
    EXPECT_EQ(Lines(ini), (std::vector<std::string>{"[a]", "k=1", "[b]", "k=3"}));
    std::string longValue(400, 'v');
    ini.WriteString("a", "long", longValue.c_str());
    // The new key sits right under [a], hence index 1. The line is cut as a whole, name included:
    // "long=" takes 5 characters and 249 of the 400 value characters remain.
    EXPECT_EQ(Lines(ini)[1].size(), 254u);
}

TEST(StrUpr, StopsAtTheLengthOrTheTerminator)
{
    char t[] = "abcdef";
    EXPECT_STREQ(_strupr_s(t, 3), "ABCdef");
    // The length given is larger than the array, so only the terminator can stop the loop here.
    char u[] = "ab";
    EXPECT_STREQ(_strupr_s(u, 10), "AB");
}

TEST(ArrayList, GrowsByHalfPlusOne)
{
    CQaxArrayList l(2);
    // Only the addresses matter: the list stores pointers, and each one must be non-null to be
    // accepted.
    static int items[32];
    std::vector<int> caps;
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(l.append(&items[i]), 0);
        if (caps.empty() || caps.back() != l.getCapacity())
            caps.push_back(l.getCapacity());
    }
    // Each step is capacity + capacity / 2 + 1 in whole numbers: 2 + 1 + 1 = 4, 4 + 2 + 1 = 7, 7 +
    // 3 + 1 = 11, 11 + 5 + 1 = 17. The 17 items fill the last array exactly, so growth waits until
    // there is no room.
    EXPECT_EQ(caps, (std::vector<int>{2, 4, 7, 11, 17}));
    // Null is refused because getItem and takeItem return it for "no such item".
    EXPECT_EQ(l.append(nullptr), -1);
    // A capacity of 0 is raised to 2.
    EXPECT_EQ(CQaxArrayList(0).getCapacity(), 2);
}

TEST(ArrayList, TakeAndGetWithTheLastIndex)
{
    CQaxArrayList l(2);
    // Index -1 means the last item, which an empty list does not have.
    EXPECT_EQ(l.takeItem(-1), nullptr);
    EXPECT_EQ(l.getItem(-1), nullptr);
    int a = 1, b = 2, c = 3;
    l.append(&a);
    l.append(&b);
    l.append(&c);
    EXPECT_EQ(l.getItem(-1), &c);
    EXPECT_EQ(l.getItem(3), nullptr);
    // Taking an item closes the gap, so b moves to index 0.
    EXPECT_EQ(l.takeItem(0), &a);
    EXPECT_EQ(l.getItem(0), &b);
    EXPECT_EQ(l.takeItem(-1), &c);
    EXPECT_EQ(l.getCount(), 1);
    EXPECT_EQ(l.takeItem(5), nullptr);
    // The items are local variables, so clean must drop the pointers without freeing what they
    // point to.
    l.clean();
    EXPECT_EQ(l.getCount(), 0);
    EXPECT_EQ(l.getItem(0), nullptr);
}

TEST(Md5, Rfc1321Suite)
{
    struct Case {
        const char* in;
        const char* digest;
    };
    // The 62-character row has no room left in its 64-byte block for the padding byte and the
    // 8-byte length, and the 80-character row is longer than a block, so both need a second one.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5Hex(c.in), c.digest) << '"' << c.in << '"';
}

TEST(Md5, ChunkedAppendZeroLengthAndReuseAfterInit)
{
    std::string text(1000, 'q');
    CQaxMd5 md5;
    // 37 does not divide 64, so chunks straddle the block boundaries. After 27 full chunks (999
    // bytes) the last one holds a single byte.
    for (size_t off = 0; off < text.size(); off += 37) {
        size_t n = std::min<size_t>(37, text.size() - off);
        md5.Append(reinterpret_cast<const unsigned char*>(text.data() + off), (int)n);
        // An append of nothing between two chunks must not disturb the buffered part.
        md5.Append(reinterpret_cast<const unsigned char*>(text.data()), 0);
    }
    unsigned char out[16];
    md5.Finish(out);
    EXPECT_EQ(Hex(out, 16), Md5Hex(text));
    // Finish leaves the state used up; Init is what makes the object ready for another message.
    md5.Init();
    md5.Append(reinterpret_cast<const unsigned char*>("abc"), 3);
    md5.Finish(out);
    EXPECT_EQ(Hex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, RandomBuffersMatchMd5sum)
{
    // A fixed seed gives the same buffers on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    // The sizes sit around the padding limits: 55 bytes plus the padding byte and the 8-byte
    // length fill one 64-byte block exactly, 56 forces another, and 63 to 65 cross the block's own
    // end.
    for (size_t size : {1u, 55u, 56u, 63u, 64u, 65u, 4096u, 100003u}) {
        std::string data(size, '\0');
        for (auto& ch : data)
            ch = (char)(rng() & 0xFF);
        // Must be a writable array: mkstemp puts the chosen name over the X characters.
        char path[] = "/tmp/qiro_md5_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
        close(fd);
        std::string cmd = std::string("md5sum ") + path;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[128] = {0};
        ASSERT_NE(fgets(line, sizeof(line), p), nullptr);
        pclose(p);
        unlink(path);
        // md5sum prints the 32 hex digits first and the file name after them.
        EXPECT_EQ(Md5Hex(data), std::string(line, 32)) << size;
    }
}
