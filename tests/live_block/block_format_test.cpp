// The block format: blocks made by qiro-mkblock read back by the data
// connection's header parser, the headers it must refuse, the old layout,
// the tool's own checks and refusals, and a fuzz loop over headers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CQaxLiveBlockRecv.h"
#include "CQaxLiveClientSkt.h"
#include "LiveBlockTestUtil.h"
#include "LiveBlockWriter.h"
#include "QaxHeader.h"

using namespace livetest;

namespace {

// The view points into the string's own storage, so it must be taken again after the string is
// resized or assigned.
const unsigned char* U(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Lets a test overwrite header fields in place. Nothing checks the offset added to the pointer, so
// the caller has to stay inside the string.
unsigned char* W(std::string& s)
{
    return reinterpret_cast<unsigned char*>(&s[0]);
}

// One run of the tool and what must be read back from its output. sizes and parsed go in step:
// parsed[i] is the duration expected for the file of sizes[i] bytes.
struct MkCase {
    const char* name;
    std::vector<int> sizes;   // segment files
    const char* durations;    // --durations, or null
    std::vector<int> parsed;  // durations as the receiver takes them
    int blockLen;             // 0: the exact sum of header, table and segments
};

// GoogleTest finds this by its name and argument type and prints the case name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const MkCase& c, std::ostream* os)
{
    *os << c.name;
}

class MkblockOutput : public ::testing::TestWithParam<MkCase> {};

// Blocks are made by the tool from files and read back by ParsePktHdr of a
// data connection; every field is also read at its literal offset.
TEST_P(MkblockOutput, ParsesBack)
{
    const MkCase& c = GetParam();
    std::string dir = TempDir("mk");
    std::string cmd = std::string(QIRO_MKBLOCK);
    if (c.durations)
        cmd += std::string(" --durations ") + c.durations;
    cmd += " " + dir + "/out.blk";
    std::vector<std::string> segs;
    for (size_t i = 0; i < c.sizes.size(); i++) {
        // Each file gets its own seed, so segments that were swapped or taken from a wrong offset
        // would differ in bytes and in MD5.
        segs.push_back(RandomBytes((size_t)c.sizes[i], (unsigned)(100 + i)));
        std::string p = dir + "/s" + std::to_string(i) + ".ts";
        WriteFile(p, segs.back());
        cmd += " " + p;
    }
    int st = -1;
    std::string printed = Shell(cmd, &st);
    ASSERT_EQ(st, 0) << printed;
    std::string block = ReadFile(dir + "/out.blk");
    // The tool prints the MD5 of the whole block, padding included, and a newline. This is the
    // value a block is later asked for by.
    EXPECT_EQ(printed, LiveMd5Hex(block) + "\n");

    size_t n = c.sizes.size();
    size_t sum = 48 + 108 * n;
    for (int s : c.sizes)
        sum += (size_t)s;
    // With three files of 100000, 120000 and 90000 bytes the sum is 48 + 324 + 310000 = 310372,
    // and the block is exactly that long. A single file of 1880 bytes gives only 2036, so the case
    // names the padded length 204801 instead.
    size_t expectLen = c.blockLen ? (size_t)c.blockLen : sum;
    ASSERT_EQ(block.size(), expectLen);
    const unsigned char* p = U(block);
    EXPECT_EQ(QaxGetU16(p), 0x533C);
    EXPECT_EQ(QaxGetU16(p + 2), 0x5209);
    EXPECT_EQ(QaxGetU16(p + 12), n);
    // The two parts are added in 64 bits. In 32 bits a pair that wraps around could also give the
    // expected length.
    EXPECT_EQ((uint64_t)QaxGetU32(p + 16) + QaxGetU32(p + 20), expectLen);
    EXPECT_EQ(QaxGetU32(p + 24), expectLen);
    // Padding is zero bytes.
    EXPECT_EQ(block.find_first_not_of('\0', sum), std::string::npos);

    CQaxLiveClientSkt skt;
    // 1024 bytes are enough for any table: five entries end at 48 + 5 * 108 = 588.
    ASSERT_EQ(skt.ParsePktHdr(p, (int)std::min<size_t>(block.size(), 1024)), 0);
    EXPECT_EQ(skt.GetBlockLen(), (int)expectLen);
    // The same header goes through the receiver class as well, because the entries are read from
    // it one by one below.
    CQaxLiveBlockRecv r;
    ASSERT_EQ(r.ParsePktHdr(p, 1024), 0);
    ASSERT_EQ(r.GetSegCount(), (int)n);
    for (size_t i = 0; i < n; i++) {
        const unsigned char* e = p + 48 + 108 * i;
        const stLiveSegEntry& s = r.GetSeg((int)i);
        EXPECT_EQ(QaxGetU16(e), 10001);
        EXPECT_EQ(s.dwOffset, QaxGetU32(e + 20));
        EXPECT_EQ(s.dwLength, (uint32_t)c.sizes[i]);
        EXPECT_EQ(s.iDuration, c.parsed[i]) << "segment " << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.szMD5), 16), Md5(segs[i]));
        // Offsets count from the end of the 48-byte header, not from the start of the block, so
        // they include the table. In a block of three segments the first one has offset 324 and
        // starts at byte 372.
        EXPECT_EQ(block.substr(48 + s.dwOffset, s.dwLength), segs[i]) << "segment " << i;
    }
    // Reset, so that the 0 left by the first command cannot pass for the result of the check.
    st = -1;
    std::string check = Shell(std::string(QIRO_MKBLOCK) + " --check " + dir + "/out.blk", &st);
    EXPECT_EQ(st, 0) << check;
    EXPECT_EQ(check.compare(0, 5, "VALID"), 0) << check;
}

// Durations from 5 to 16 are kept and others are read as 5, so 5,16,30,4,0 becomes 5,16,5,5,5;
// without the option each is 6. The largest block is exact: 588 bytes of header and table and
// 5242052 of segments make 5242640, the upper limit.
const MkCase kMkCases[] = {
    {"NoSegmentIsPadded", {}, nullptr, {}, 204801},
    {"OneSmallSegmentIsPadded", {188 * 10}, nullptr, {6}, 204801},
    {"ThreeSegments", {100000, 120000, 90000}, "6,7,8", {6, 7, 8}, 0},
    {"FiveSegments", {60000, 61000, 62000, 63000, 64000}, "5,16,30,4,0", {5, 16, 5, 5, 5}, 0},
    {"LargestBlock", {1048410, 1048410, 1048410, 1048410, 1048412}, nullptr, {6, 6, 6, 6, 6}, 5242640},
};

// The case name becomes the end of the test name. GoogleTest needs it to be unique and without
// spaces, which is why these names are written as one word.
INSTANTIATE_TEST_SUITE_P(Tool, MkblockOutput, ::testing::ValuesIn(kMkCases),
                         [](const ::testing::TestParamInfo<MkCase>& i) { return std::string(i.param.name); });

// Status 1 stands for input that cannot form a block, 2 for arguments that cannot be read. The
// cases are six files, an empty file, too many bytes in all, two durations for one file, a
// duration that is no number, a missing file and no arguments. Five files of 1048529 bytes are
// 5242645 bytes, already above 5242640 before header and table.
TEST(MkblockTool, RefusesWhatCannotBeABlock)
{
    std::string dir = TempDir("refuse");
    std::string small = dir + "/small.ts", empty = dir + "/empty.ts", big = dir + "/big.ts";
    WriteFile(small, RandomBytes(1000, 1));
    WriteFile(empty, "");
    WriteFile(big, RandomBytes(1048529, 2));
    std::string out = " " + dir + "/x.blk";
    struct {
        std::string args;
        int status;
    } cases[] = {
        {out + " " + small + " " + small + " " + small + " " + small + " " + small + " " + small, 1},
        {out + " " + empty, 1},
        {out + " " + big + " " + big + " " + big + " " + big + " " + big, 1},
        {" --durations 6,6" + out + " " + small, 1},
        {" --durations 6,x" + out + " " + small + " " + small, 2},
        {out + " " + dir + "/missing.ts", 1},
        {"", 2},
    };
    for (auto& c : cases) {
        int st = -1;
        std::string text = Shell(std::string(QIRO_MKBLOCK) + c.args, &st);
        EXPECT_EQ(st, c.status) << c.args << "\n" << text;
    }
}

// The two segments and 264 bytes of header and table make 290264 bytes, so this block has no
// padding and each kind of damage hits bytes that count.
TEST(MkblockTool, CheckFindsDamage)
{
    std::string dir = TempDir("check");
    std::string a = RandomBytes(150000, 3), b = RandomBytes(140000, 4);
    std::string block;
    ASSERT_EQ(MakeLiveBlock({a, b}, {}, block, nullptr), 0);
    std::string second = block;
    second[48 + 2 * 108 + a.size() + 17] ^= 0x40; // inside the second segment
    // The header still states the full length, so the file and its header disagree by one byte.
    std::string shortBlock = block.substr(0, block.size() - 1);
    std::string header = block;
    header[24] ^= 1; // length no longer the sum of its parts
    struct {
        const char* name;
        std::string bytes;
        int status;
        const char* first;
    } cases[] = {
        {"intact", block, 0, "VALID layout=new segments=2"},
        {"second segment damaged", second, 1, "INVALID layout=new segments=2"},
        {"one byte short", shortBlock, 1, "INVALID length"},
        {"header damaged", header, 1, "INVALID header"},
    };
    for (auto& c : cases) {
        WriteFile(dir + "/c.blk", c.bytes);
        int st = -1;
        std::string text = Shell(std::string(QIRO_MKBLOCK) + " --check " + dir + "/c.blk", &st);
        EXPECT_EQ(st, c.status) << c.name << "\n" << text;
        EXPECT_NE(text.find(c.first), std::string::npos) << c.name << "\n" << text;
    }
    // The loop left the block with the damaged header in the file, so the one with the damaged
    // segment is written again before the lines for its segments are looked at.
    WriteFile(dir + "/c.blk", second);
    EXPECT_NE(Shell(std::string(QIRO_MKBLOCK) + " --check " + dir + "/c.blk").find("segment 2 offset=")
                  , std::string::npos);
    EXPECT_NE(Shell(std::string(QIRO_MKBLOCK) + " --check " + dir + "/c.blk").find(" MISMATCH"), std::string::npos);
}

// The damaged segment is named by its place in the table, also when an
// empty entry before it was passed over (then fewer segments were handed on
// than entries handled).
TEST(MkblockTool, CheckNamesTheDamagedEntryBehindAnEmptyOne)
{
    std::string dir = TempDir("checkempty");
    std::string a = RandomBytes(80000, 13), b = RandomBytes(70000, 14), c = RandomBytes(60000, 15);
    std::string block;
    ASSERT_EQ(MakeLiveBlock({a, b, c}, {}, block, nullptr), 0);
    struct {
        const char* name;
        int empty;   // entry made empty (0-based), -1 none
        int damaged; // entry whose bytes are spoiled (0-based)
    } cases[] = {
        {"first empty, third damaged", 0, 2},
        {"second empty, third damaged", 1, 2},
        {"first empty, second damaged", 0, 1},
        {"none empty, second damaged", -1, 1},
    };
    for (auto& k : cases) {
        std::string bytes = block;
        // Where each segment starts behind the table. These stay right when an entry is made
        // empty, because only its length word is cleared and no bytes move.
        const int offsets[] = {0, (int)a.size(), (int)(a.size() + b.size())};
        int table = LIVE_BLK_HDR_LEN + 3 * LIVE_BLK_ENTRY_LEN;
        // For the third segment this is byte 372 + 150000 + 5 = 150377. The header and table stay
        // intact, so only the MD5 of that segment can show the damage.
        bytes[(size_t)(table + offsets[k.damaged] + 5)] ^= 0x21;
        if (k.empty >= 0)
            QaxPutU32(W(bytes) + LIVE_BLK_HDR_LEN + k.empty * LIVE_BLK_ENTRY_LEN + LIVE_ENT_LENGTH_AT, 0);
        WriteFile(dir + "/e.blk", bytes);
        int st = -1;
        std::string text = Shell(std::string(QIRO_MKBLOCK) + " --check " + dir + "/e.blk", &st);
        EXPECT_EQ(st, 1) << k.name << "\n" << text;
        // An entry made empty must still have its own line, and only the damaged one may be
        // marked.
        for (int i = 0; i < 3; i++) {
            std::string line = "segment " + std::to_string(i + 1) + " offset=";
            size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos) << k.name << "\n" << text;
            // Cut at the end of the line; otherwise a mark on a later segment would be counted for
            // this one.
            std::string rest = text.substr(at, text.find('\n', at) - at);
            EXPECT_EQ(rest.find(" MISMATCH") != std::string::npos, i == k.damaged) << k.name << ": " << rest;
        }
    }
}

// A valid three-segment block of the smallest length (150372 bytes of header
// and segments, then padding), made in memory, to spoil one field at a time.
std::string ThreeSegmentBlock()
{
    std::string block;
    EXPECT_EQ(MakeLiveBlock({RandomBytes(50000, 5), RandomBytes(60000, 6), RandomBytes(40000, 7)}, {}, block, nullptr),
              0);
    return block;
}

// Sets the block length and keeps the two parts adding up to it.
void SetLength(std::string& b, uint32_t len)
{
    // Only the header words change and the string keeps its size. That is enough for the parser,
    // which is given the first 1024 bytes, and it lets a case state 5242640 without building such
    // a block.
    QaxPutU32(W(b) + 24, len);
    QaxPutU32(W(b) + 20, len - QaxGetU32(U(b) + 16));
}

// spoil edits a fresh valid block. result is what ParsePktHdr must return: 0 for an accepted
// header of the new layout, -1 for a refused one.
struct HeaderCase {
    const char* name;
    std::function<void(std::string&)> spoil;
    int result;
};

TEST(BlockHeader, RefusedAndAcceptedHeaders)
{
    const HeaderCase cases[] = {
        {"intact", [](std::string&) {}, 0},
        {"length 204800", [](std::string& b) { SetLength(b, 204800); }, -1},
        {"length 204801 and the segments inside", [](std::string& b) { SetLength(b, 204801); }, 0},
        {"length 5242640", [](std::string& b) { SetLength(b, 5242640); }, 0},
        {"length 5242641", [](std::string& b) { SetLength(b, 5242641); }, -1},
        {"parts one short", [](std::string& b) { QaxPutU32(W(b) + 16, QaxGetU32(U(b) + 16) - 1); }, -1},
        {"parts wrap to the length",
         [](std::string& b) {
             // 0xFFFFFFFF + (len + 1) is len in 32 bits.
             QaxPutU32(W(b) + 16, 0xFFFFFFFFu);
             QaxPutU32(W(b) + 20, QaxGetU32(U(b) + 24) + 1);
         },
         -1},
        {"wrong tag on the second entry", [](std::string& b) { QaxPutU16(W(b) + 48 + 108, 10002); }, -1},
        {"positive word at entry offset 28", [](std::string& b) { QaxPutU32(W(b) + 48 + 28, 1); }, -1},
        {"negative word at entry offset 28", [](std::string& b) { QaxPutU32(W(b) + 48 + 28, 0xFFFFFFFFu); }, 0},
        {"count 6", [](std::string& b) { QaxPutU16(W(b) + 12, 6); }, -1},
        {"count 65535", [](std::string& b) { QaxPutU16(W(b) + 12, 65535); }, -1},
        {"count 2 leaves the third entry unread",
         [](std::string& b) {
             // The tag of the third entry is cleared too, so the header would be refused if the
             // parser looked past the stated count.
             QaxPutU16(W(b) + 12, 2);
             QaxPutU16(W(b) + 48 + 216, 0);
         },
         0},
        {"last segment one byte beyond the block",
         [](std::string& b) {
             // The third entry starts at 48 + 216, with its offset at 20 and its length at 24.
             // Here the offset becomes 204801 - 48 - 40000 + 1 = 164754, so the segment ends at
             // 204802, one past the block.
             uint32_t len = QaxGetU32(U(b) + 24);
             QaxPutU32(W(b) + 48 + 216 + 20, len - 48 - QaxGetU32(U(b) + 48 + 216 + 24) + 1);
         },
         -1},
        {"last segment ends at the block's end",
         [](std::string& b) {
             // One less than in the case before: offset 164753 makes the segment end at 204801,
             // exactly the block length, which is allowed.
             uint32_t len = QaxGetU32(U(b) + 24);
             QaxPutU32(W(b) + 48 + 216 + 20, len - 48 - QaxGetU32(U(b) + 48 + 216 + 24));
         },
         0},
        {"offset and length wrap in 32 bits",
         [](std::string& b) {
             // 0xFFFFFF00 + 0x200 is 0x100 in 32 bits, which would look like a place inside the
             // block. The header is refused only if the sum is made in a wider type.
             QaxPutU32(W(b) + 48 + 20, 0xFFFFFF00u);
             QaxPutU32(W(b) + 48 + 24, 0x200);
         },
         -1},
        {"length field beyond 32-bit offsets", [](std::string& b) { QaxPutU32(W(b) + 48 + 24, 0xFFFFFFF0u); }, -1},
        {"wrong first magic", [](std::string& b) { QaxPutU16(W(b), 0x533D); }, -1},
        {"wrong second magic", [](std::string& b) { QaxPutU16(W(b) + 2, 0x5208); }, -1},
        {"all zero", [](std::string& b) { b.assign(b.size(), '\0'); }, -1},
    };
    for (const HeaderCase& c : cases) {
        // Built anew for each case, so that one case's damage does not carry over into the next.
        std::string b = ThreeSegmentBlock();
        c.spoil(b);
        CQaxLiveBlockRecv r;
        EXPECT_EQ(r.ParsePktHdr(U(b), 1024), c.result) << c.name;
        if (c.result < 0) {
            EXPECT_EQ(r.GetBlockLen(), 0) << c.name << ": a refused header leaves no block length";
        }
    }
    CQaxLiveBlockRecv r;
    EXPECT_EQ(r.ParsePktHdr(nullptr, 1024), -1);
    std::string b = ThreeSegmentBlock();
    // Three entries need 48 + 324 = 372 bytes and only 264 are given. The parser has to go by the
    // byte count it is told, although the string itself is longer.
    EXPECT_EQ(r.ParsePktHdr(U(b), 48 + 2 * 108), -1) << "entries beyond the bytes given";
}

TEST(BlockHeader, OldLayoutWithThreeSegments)
{
    std::vector<std::string> segs = {RandomBytes(60000, 8), RandomBytes(70000, 9), RandomBytes(80000, 10)};
    std::string b = OldBlock(segs, {10, 30, 16}, 300000);
    CQaxLiveBlockRecv r;
    // The result also tells the layout: 1 is the old one, where 0 is the new one.
    ASSERT_EQ(r.ParsePktHdr(U(b), 1024), 1);
    EXPECT_EQ(r.GetBlockLen(), 300000);
    ASSERT_EQ(r.GetSegCount(), 3);
    EXPECT_EQ(r.GetSeg(0).iDuration, 10);
    // The duration of 30 lies outside 5 to 16 and is read as 5, as in the new layout.
    EXPECT_EQ(r.GetSeg(1).iDuration, 5);
    EXPECT_EQ(r.GetSeg(2).iDuration, 16);

    // Received as a whole: the segments come out of the buffer behind its
    // 16 zero bytes, from byte 224 of the block on.
    CMemSrc src;
    src.bytes = b;
    // All bytes count as complete at once, so a single receive event must hand on the three
    // segments and report the end of the block.
    src.ok = (int64_t)b.size();
    CQaxLiveBlockRecv rx;
    stLiveRecvOut out;
    rx.Receive(src, 77, out);
    ASSERT_EQ(out.segs.size(), 3u);
    EXPECT_EQ(out.bComplete, 1);
    const unsigned char* base = rx.GetBuf()->Data();
    EXPECT_EQ(rx.GetBuf()->Len(), 300000 + 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(base), 16), std::string(16, '\0'));
    uint32_t at = 0;
    for (size_t i = 0; i < 3; i++) {
        // Comparing addresses shows that the record points into the receive buffer and holds no
        // copy. The first segment is at 16 + 224 = 240, the second at 240 + 60000 + 7 = 60247.
        EXPECT_EQ(out.segs[i].data, base + 16 + 224 + at);
        EXPECT_EQ(RecordBytes(out.segs[i]), segs[i]);
        EXPECT_EQ(out.segs[i].id, 77u);
        at += (uint32_t)segs[i].size() + 7;
    }

    struct {
        const char* name;
        std::function<void(std::string&)> spoil;
    } refused[] = {
        {"count 4", [](std::string& x) { QaxPutU32(W(x) + 8, 4); }},
        {"length 204800",
         [](std::string& x) {
             // Both words change together, 204800 and 204576, so the header still adds up and only
             // the lower limit can refuse it.
             QaxPutU32(W(x) + 220, 204800);
             QaxPutU32(W(x) + 216, 204800 - 224);
         }},
        {"length 5242880",
         [](std::string& x) {
             // The first length above the old layout's limit of 5242879, again with the remainder
             // kept in step.
             QaxPutU32(W(x) + 220, 5242880);
             QaxPutU32(W(x) + 216, 5242880 - 224);
         }},
        {"rest does not add up", [](std::string& x) { QaxPutU32(W(x) + 216, 1000); }},
        {"segment beyond the block", [](std::string& x) { QaxPutU32(W(x) + 12 + 68 * 2 + 60, 300000); }},
        {"fewer than 224 bytes", [](std::string& x) { x.resize(200); }},
    };
    for (auto& c : refused) {
        std::string x = b;
        c.spoil(x);
        CQaxLiveBlockRecv q;
        // The size is capped by the string's own, as one case cuts it to 200 bytes and reading
        // 1024 would run past its end.
        EXPECT_EQ(q.ParsePktHdr(U(x), (int)std::min<size_t>(x.size(), 1024)), -1) << c.name;
    }
}

// Random headers, random damage to valid ones of both layouts: whatever the
// parser accepts must describe segments inside the block, and receiving
// such a block must only ever hand on records inside its buffer.
TEST(BlockHeader, FuzzLoop)
{
    // A fixed seed repeats the same headers on each run, so a failing iteration can be reproduced.
    std::mt19937 rng(20240613);
    // Limits of both layouts with their neighbours, header sizes, the entry tag, and values that
    // wrap or turn negative in 32 bits. Plain random words would seldom hit these.
    const uint32_t interesting[] = {0,      1,       2,       3,       5,        6,          16,        48,
                                    224,    10001,   204800,  204801,  5242640,  5242641,    5242879,   5242880,
                                    0x7FFF, 0xFFFF,  0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFF00u, 0xFFFFFFFFu};
    std::string seeds[3];
    ASSERT_EQ(MakeLiveBlock({RandomBytes(70000, 11), RandomBytes(500, 12), RandomBytes(90000, 13),
                             RandomBytes(1, 14), RandomBytes(50000, 15)},
                            {}, seeds[0], nullptr),
              0);
    seeds[1] = OldBlock({RandomBytes(60000, 16), RandomBytes(700, 17), RandomBytes(80000, 18)}, {6, 6, 6}, 240000);
    seeds[2] = RandomBytes(1024, 19);
    int accepted = 0;
    for (int iter = 0; iter < 20000; iter++) {
        std::string h = seeds[rng() % 3].substr(0, 1024);
        int edits = 1 + (int)(rng() % 6);
        for (int e = 0; e < edits; e++) {
            // The last position is 1020, so a four-byte write there still ends inside the 1024
            // bytes.
            size_t at = rng() % 1021;
            // One edit in four sets a random byte, one in four flips a single bit, and the
            // remaining half write a whole word from the list.
            switch (rng() % 4) {
            case 0:
                h[at] = (char)rng();
                break;
            case 1:
                h[at] ^= (char)(1u << (rng() % 8));
                break;
            default:
                QaxPutU32(W(h) + at, interesting[rng() % (sizeof(interesting) / sizeof(interesting[0]))]);
                break;
            }
        }
        CQaxLiveBlockRecv r;
        int layout = r.ParsePktHdr(U(h), (int)h.size());
        if (layout < 0) {
            EXPECT_EQ(r.GetBlockLen(), 0);
            continue;
        }
        accepted++;
        // Offsets count from the end of the header, which is 224 bytes in the old layout and 48 in
        // the new one.
        int64_t hdr = layout == 1 ? 224 : 48;
        ASSERT_LE(r.GetSegCount(), layout == 1 ? 3 : 5);
        ASSERT_GE(r.GetBlockLen(), 204801);
        ASSERT_LE(r.GetBlockLen(), layout == 1 ? 5242879 : 5242640);
        for (int i = 0; i < r.GetSegCount(); i++) {
            const stLiveSegEntry& s = r.GetSeg(i);
            // Added in 64 bits, so that an offset and length that wrap cannot slip through the
            // test's own check.
            ASSERT_LE(hdr + (int64_t)s.dwOffset + s.dwLength, r.GetBlockLen());
            ASSERT_GE(s.iDuration, 5);
            ASSERT_LE(s.iDuration, 16);
        }
        // Receiving needs a block of up to 5 MB, so it is tried on at most 500 of the 20000
        // headers.
        if (iter % 40 != 0)
            continue;
        // Receive it, in a few steps, from a buffer that may be shorter or
        // longer than the header says.
        CMemSrc src;
        // From 1500 bytes too short to 1499 too long. An accepted block has at least 204801 bytes,
        // so the header always fits whole.
        int64_t size = r.GetBlockLen() + (int64_t)(rng() % 3000) - 1500;
        src.bytes = h + RandomBytes((size_t)std::max<int64_t>(0, size - (int64_t)h.size()), rng());
        CQaxLiveBlockRecv rx;
        // Runs both with and without handing the first segment on early, since the two cut their
        // records differently.
        rx.FastData((int)(rng() % 2));
        for (int step = 1; step <= 4; step++) {
            // A quarter, half, three quarters, then all of the bytes and 100 more than the source
            // has, so the receiver must limit the count itself.
            src.ok = (int64_t)src.bytes.size() * step / 4 + (step == 4 ? 100 : 0);
            stLiveRecvOut out;
            rx.Receive(src, 1, out);
            for (const TSDataInf& t : out.segs)
                ASSERT_TRUE(t.pBlock && t.pBlock->Holds(t.data, t.length));
        }
    }
    // The loop must have reached the accepting paths too.
    EXPECT_GT(accepted, 100);
}

} // namespace
