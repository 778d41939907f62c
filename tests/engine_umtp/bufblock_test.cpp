// Piece buffer layout, chained piece checks, request windows and the bitmap
// run-length coder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BufBlock.h"
#include "CQaxMd5.h"
#include "CRLECompressioin.h"
#include "QaxCrc.h"

using QaxNet::BufBlock;

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes Compress(const Bytes& in, int cap)
{
    CRLECompressioin c;
    Bytes out((size_t)cap + 16, 0xEE);
    int r = c.Compress(in.data(), (int)in.size(), out.data(), cap);
    if (r < 0)
        return Bytes{0xDE, 0xAD};
    // Nothing may be written at or beyond the capacity.
    for (size_t i = (size_t)cap; i < out.size(); i++)
        EXPECT_EQ(out[i], 0xEE);
    out.resize((size_t)r);
    return out;
}

int DecompressInto(const Bytes& in, int cap, Bytes* out)
{
    CRLECompressioin c;
    out->assign((size_t)cap + 16, 0xEE);
    int r = c.Decompress(in.data(), (int)in.size(), out->data(), cap);
    for (size_t i = (size_t)cap; i < out->size(); i++)
        EXPECT_EQ((*out)[i], 0xEE);
    if (r >= 0)
        out->resize((size_t)r);
    return r;
}

Bytes Piece(int i, int len)
{
    Bytes b((size_t)len);
    for (int k = 0; k < len; k++)
        b[(size_t)k] = (unsigned char)(i * 31 + k * 7 + 1);
    return b;
}

unsigned int Crc(const Bytes& b)
{
    unsigned int c = GetCRC32(b.data(), (unsigned)b.size());
    return c ? c : 0xFFFFFFFFu;
}

// A piece whose GetCRC32 is 0: its last four bytes are found by running the
// (reflected CRC-32C) register back from the value that finishes as 0.
Bytes ZeroCrcPiece(int len)
{
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        table[i] = c;
    }
    Bytes b = Piece(7, len);
    uint32_t reg = 0xFFFFFFFFu;
    for (int i = 0; i < len - 4; i++)
        reg = (reg >> 8) ^ table[(reg ^ b[(size_t)i]) & 0xFF];
    uint32_t x = 0xFFFFFFFFu;
    for (int k = 0; k < 4; k++) {
        uint32_t j = 0;
        while ((table[j] >> 24) != (x >> 24))
            j++;
        x = ((x ^ table[j]) << 8) | j;
    }
    x ^= reg;
    for (int k = 0; k < 4; k++)
        b[(size_t)(len - 4 + k)] = (unsigned char)(x >> (8 * k));
    return b;
}

} // namespace

TEST(RleCoder, Vectors)
{
    struct Case {
        Bytes in;
        Bytes coded;
    };
    Bytes run300(300, 0x42);
    std::vector<Case> cases = {
        {Bytes(5, 0x41), {0xFF, 0x05, 0x41}},
        {{0x41, 0xFF, 0x42, 0x43}, {0x41, 0xFF, 0xFF, 0x42, 0x43}},
        {run300, {0xFF, 0xFE, 0x42, 0xFF, 0x2E, 0x42}},
        {Bytes(4, 0xFF), {0xFF, 0x04, 0xFF}},
        {{0x01, 0x02}, {0x01, 0x02}},
        {{0x41, 0x41, 0x41}, {0x41, 0x41, 0x41}},
        {{0x41, 0xFF, 0x42}, {0x41, 0xFF, 0x42}},
        {{0x10, 0x10, 0x10, 0x10, 0xFF, 0xFF, 0x20}, {0xFF, 0x04, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compress(c.in, 500), c.coded);
        Bytes back;
        ASSERT_GE(DecompressInto(c.coded, 500, &back), 0);
        EXPECT_EQ(back, c.in);
    }
}

TEST(RleCoder, CapacityIsNeverReached)
{
    Bytes coded = {0xFF, 0x05, 0x41};
    Bytes out;
    EXPECT_EQ(DecompressInto(coded, 6, &out), 5);
    EXPECT_EQ(out, Bytes(5, 0x41));
    EXPECT_EQ(DecompressInto(coded, 5, &out), -1);
    // A run marker whose value byte is missing.
    EXPECT_EQ(DecompressInto(Bytes{0x41, 0x41, 0xFF, 0x05}, 50, &out), -1);
    // A trailing marker is a literal; FF 00 b yields nothing.
    EXPECT_EQ(DecompressInto(Bytes{0x41, 0x42, 0xFF, 0x00, 0x43, 0xFF}, 50, &out), 3);
    EXPECT_EQ(out, (Bytes{0x41, 0x42, 0xFF}));
    CRLECompressioin c;
    unsigned char buf[8];
    EXPECT_EQ(c.Decompress(buf, -1, buf, 8), 0);
    // Literal output that would fill the capacity fails.
    Bytes lit = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Compress(lit, 12), (Bytes{0xDE, 0xAD})); // the input must fit capacity - 3
    EXPECT_EQ(Compress(lit, 13).size(), 10u);
    Bytes marks = {0xFF, 1, 0xFF, 2, 0xFF, 3}; // codes to 9 bytes
    EXPECT_EQ(Compress(marks, 9), (Bytes{0xDE, 0xAD}));
    EXPECT_EQ(Compress(marks, 10).size(), 9u);
    // An input longer than the coder takes is refused, never cut short.
    EXPECT_EQ(c.Compress(Bytes(600, 0).data(), 600, Bytes(500).data(), 500), -1);
}

// The whole code is decoded whatever its own length; a result that would
// reach the capacity is refused, never cut to it.
TEST(RleCoder, DecodedFormMustFitBelowCapacity)
{
    // Three escaped markers and twelve literals: 18 coded bytes, 15 decoded.
    Bytes longCode = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Bytes longPlain = {0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        Bytes code;
        int capacity;
        int result;
    };
    const Case cases[] = {
        {longCode, 17, 15},
        {longCode, 16, 15},
        {longCode, 15, -1},
        {Bytes{0x41}, 1, -1},
        {Bytes{0x41}, 2, 1},
        {Bytes{0x41, 0x42}, 2, -1},
        {Bytes{0x41, 0x42}, 3, 2},
        {Bytes{0x41, 0x42, 0x43}, 3, -1},
        {Bytes{0x41, 0x42, 0x43}, 4, 3},
        {Bytes{0xFF, 0x05, 0x41, 0x42}, 6, -1},
        {Bytes{0xFF, 0x05, 0x41, 0x42}, 7, 6},
    };
    for (const Case& c : cases) {
        Bytes out;
        int r = DecompressInto(c.code, c.capacity, &out);
        EXPECT_EQ(r, c.result) << "code of " << c.code.size() << " bytes, capacity " << c.capacity;
        if (r >= 0 && c.code == longCode) {
            EXPECT_EQ(out, longPlain);
        }
    }
}

TEST(RleCoder, ThreeByteInputStartingWithMarkerRoundTrips)
{
    for (Bytes in : {Bytes{0xFF, 0x41, 0x42}, Bytes{0xFF, 0x03, 0x07}, Bytes{0xFF, 0xFF, 0xFF}, Bytes{0xFF, 0xFF, 0x01}}) {
        Bytes coded = Compress(in, 500);
        Bytes back;
        ASSERT_GE(DecompressInto(coded, 500, &back), 0);
        EXPECT_EQ(back, in);
    }
}

TEST(RleCoder, RandomRoundTrips)
{
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 3000; iter++) {
        int n = (int)(rng() % 470);
        Bytes in((size_t)n);
        int mode = (int)(rng() % 3);
        for (int i = 0; i < n; i++) {
            if (mode == 0)
                in[(size_t)i] = (unsigned char)rng();
            else if (mode == 1)
                in[(size_t)i] = (rng() % 4 == 0) ? 0x00 : 0xFF; // map-like
            else
                in[(size_t)i] = (i > 0 && rng() % 8) ? in[(size_t)i - 1] : (unsigned char)(rng() % 3 ? 0xFF : rng());
        }
        CRLECompressioin c;
        Bytes coded(500);
        int r = c.Compress(in.data(), n, coded.data(), 500);
        if (r < 0)
            continue; // did not fit: refused, which callers treat as "not sent"
        ASSERT_LT(r, 500);
        coded.resize((size_t)r);
        Bytes back;
        ASSERT_EQ(DecompressInto(coded, 500, &back), n) << "iter " << iter;
        ASSERT_EQ(back, in) << "iter " << iter;
    }
}

TEST(BufBlockLayout, PieceCountsMapsAndLengths)
{
    BufBlock b;
    b.SetBuf(nullptr, 1420 * 8 + 1);
    EXPECT_EQ(b.GetBufMapSize(), 9);
    EXPECT_EQ(b.GetByteMapLen(), 2);
    unsigned char map[2];
    ASSERT_EQ(b.CopyHaveMap(map, 2), 2);
    EXPECT_EQ(map[0], 0x00);
    EXPECT_EQ(map[1], 0x7F);
    EXPECT_EQ(b.GetFreePiceCount(), 9);
    int adv = 0;
    Bytes big = Piece(8, 1420);
    EXPECT_EQ(b.SetPice(8, big.data(), 1420, &adv, 0, 0), 0);
    EXPECT_EQ(b.SetPice(8, big.data(), 2, &adv, 0, 0), 0);
    EXPECT_EQ(b.SetPice(8, big.data(), 1, &adv, 0, 0), 1);
    EXPECT_EQ(b.SetPice(9, big.data(), 1, &adv, 0, 0), 0);
    EXPECT_EQ(b.SetPice(-1, big.data(), 1420, &adv, 0, 0), 0);
    EXPECT_EQ(b.GetFreePiceCount(), 8);

    // Out-of-range lengths leave the object as it was.
    b.SetBuf(nullptr, 0);
    EXPECT_EQ(b.GetBufMapSize(), 9);
    b.SetBuf(nullptr, 5242881);
    EXPECT_EQ(b.GetBufMapSize(), 9);
    EXPECT_EQ(b.GetFreePiceCount(), 8);
    b.SetBuf(nullptr, 5242880);
    EXPECT_EQ(b.GetBufMapSize(), 3693);
    EXPECT_EQ(b.GetByteMapLen(), 462);
    EXPECT_EQ(b.GetFreePiceCount(), 3693);
    EXPECT_EQ(b.GetOKBufLen(), 0);

    struct {
        int len, pieces, lastLen, lastByte;
    } table[] = {{1, 1, 1, 0x7F}, {1420, 1, 1420, 0x7F}, {1421, 2, 1, 0x3F}, {1420 * 8, 8, 1420, 0x00}};
    for (auto& t : table) {
        BufBlock c;
        c.SetBuf(nullptr, t.len);
        EXPECT_EQ(c.GetBufMapSize(), t.pieces);
        EXPECT_EQ(c.GetPiceLen(t.pieces - 1), t.lastLen);
        unsigned char m[4];
        int ml = c.CopyHaveMap(m, 4);
        EXPECT_EQ(m[ml - 1], t.lastByte);
    }
}

TEST(BufBlockLayout, FillInAnyOrderGivesPrefixAndDigest)
{
    const int len = 1420 * 20 + 77;
    Bytes data((size_t)len);
    for (int i = 0; i < len; i++)
        data[(size_t)i] = (unsigned char)(i * 13 + (i >> 8));
    BufBlock b;
    b.SetBuf(nullptr, len);
    int n = b.GetBufMapSize();
    std::vector<int> order;
    for (int i = n - 1; i >= 1; i--)
        order.push_back(i);
    for (int i : order) {
        int adv = 0;
        int l = b.GetPiceLen(i);
        EXPECT_EQ(b.SetPice(i, &data[(size_t)i * 1420], l, &adv, 0, 0), 1);
        EXPECT_EQ(adv, 0);
        EXPECT_EQ(b.GetOKBufLen(), 0);
    }
    int adv = 0;
    EXPECT_EQ(b.SetPice(0, data.data(), 1420, &adv, 0, 0), 1);
    EXPECT_EQ(adv, 1);
    EXPECT_EQ(b.GetOKBufLen(), len);
    EXPECT_EQ(b.GetFreePiceCount(), 0);
    unsigned char want[16], got[16];
    CQaxMd5 md5;
    md5.Init();
    md5.Append(data.data(), len);
    md5.Finish(want);
    b.GetMD5(got);
    EXPECT_EQ(memcmp(want, got, 16), 0);
    // Pieces come back with the checksum of their predecessor.
    int pl = 0;
    unsigned int prev = 1;
    const unsigned char* p0 = b.GetPice(0, &pl, &prev);
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(prev, 0u);
    const unsigned char* p3 = b.GetPice(3, &pl, &prev);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(pl, 1420);
    EXPECT_EQ(prev, Crc(Bytes(&data[2 * 1420], &data[3 * 1420])));
}

TEST(BufBlockChain, MismatchDropsUncheckedPredecessor)
{
    BufBlock b;
    b.SetBuf(nullptr, 1420 * 10);
    for (int i = 0; i < 5; i++) {
        Bytes p = Piece(i, 1420);
        int adv = 0;
        ASSERT_EQ(b.SetPice(i, p.data(), 1420, &adv, 0, 0), 1);
    }
    EXPECT_EQ(b.GetOKPiceCount(), 5);
    Bytes p5 = Piece(5, 1420);
    int adv = 0;
    // A previous checksum that disagrees with our piece 4: piece 4 goes, 5 is not stored.
    EXPECT_EQ(b.SetPice(5, p5.data(), 1420, &adv, 0, Crc(Piece(4, 1420)) ^ 1), 0);
    EXPECT_FALSE(b.HasPice(4));
    EXPECT_FALSE(b.HasPice(5));
    EXPECT_EQ(b.GetOKPiceCount(), 4);
    EXPECT_EQ(b.GetFreePiceCount(), 6);
    int pl = 0;
    EXPECT_EQ(b.GetPice(4, &pl, nullptr), nullptr);
    EXPECT_EQ(pl, 0);
    // A previous checksum of 0 skips the check.
    Bytes p4 = Piece(4, 1420);
    ASSERT_EQ(b.SetPice(4, p4.data(), 1420, &adv, 0, 0), 1);
    EXPECT_EQ(adv, 1);
    EXPECT_EQ(b.SetPice(5, p5.data(), 1420, &adv, 0, 0), 1);
    EXPECT_EQ(b.GetOKPiceCount(), 6);
}

TEST(BufBlockChain, ConfirmedPieceCannotBeErasedOrOverwritten)
{
    BufBlock b;
    b.SetBuf(nullptr, 1420 * 10);
    int adv = 0;
    Bytes p3 = Piece(3, 1420), p4 = Piece(4, 1420);
    ASSERT_EQ(b.SetPice(3, p3.data(), 1420, &adv, 0, 0), 1);
    // Piece 4 arrives with the right checksum of piece 3: 3 is now confirmed.
    ASSERT_EQ(b.SetPice(4, p4.data(), 1420, &adv, 0, Crc(p3)), 1);
    EXPECT_TRUE(b.IsConfirmed(3));
    // A forged claim about piece 3 no longer removes it.
    EXPECT_EQ(b.SetPice(4, p4.data(), 1420, &adv, 0, 0x12345678), 0);
    EXPECT_TRUE(b.HasPice(3));
    EXPECT_TRUE(b.HasPice(4));
    // Nor can an overwrite change its bytes.
    Bytes junk(1420, 0x55);
    EXPECT_EQ(b.SetPice(3, junk.data(), 1420, &adv, 1, 0), 0);
    int pl = 0;
    const unsigned char* got = b.GetPice(3, &pl, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(memcmp(got, p3.data(), 1420), 0);
    // An unconfirmed piece may be overwritten (source nodes correct data).
    EXPECT_EQ(b.SetPice(4, junk.data(), 1420, &adv, 1, 0), 0);
    got = b.GetPice(4, &pl, nullptr);
    EXPECT_EQ(memcmp(got, junk.data(), 1420), 0);
    unsigned int prev = 0;
    b.GetPice(5, &pl, &prev);
    EXPECT_EQ(pl, 0);
}

namespace {

// Lays out a buffer of n pieces and stores Piece(i) for the first `held`
// of them; all gets the bytes of every piece, held or not.
void Fill(BufBlock& b, int n, int held, Bytes* all)
{
    b.SetBuf(nullptr, 1420 * n);
    all->clear();
    for (int i = 0; i < n; i++) {
        Bytes p = Piece(i, 1420);
        int adv = 0;
        if (i < held)
            ASSERT_EQ(b.SetPice(i, p.data(), 1420, &adv, 0, 0), 1);
        all->insert(all->end(), p.begin(), p.end());
    }
}

std::shared_ptr<unsigned char> Owned(const Bytes& b)
{
    std::shared_ptr<unsigned char> p(new unsigned char[b.size()], std::default_delete<unsigned char[]>());
    memcpy(p.get(), b.data(), b.size());
    return p;
}

} // namespace

TEST(BufBlockShare, TakenOnlyForTheSameCompleteBlock)
{
    struct {
        const char* what;
        int held;       // pieces of 4 held
        int length;     // what the caller says
        int changeByte; // index of a byte that differs, or -1
        bool null;
        int want;
    } cases[] = {
        {"the same complete block", 4, 1420 * 4, -1, false, 1},
        {"a piece missing", 3, 1420 * 4, -1, false, 0},
        {"another length", 4, 1420 * 4 - 1, -1, false, 0},
        {"one byte differs", 4, 1420 * 4, 1420 * 3 + 9, false, 0},
        {"no bytes", 4, 1420 * 4, -1, true, 0},
    };
    for (auto& c : cases) {
        BufBlock b;
        Bytes all;
        Fill(b, 4, c.held, &all);
        Bytes mine = all;
        if (c.changeByte >= 0)
            mine[(size_t)c.changeByte] ^= 1;
        std::shared_ptr<unsigned char> bytes = c.null ? nullptr : Owned(mine);
        int len = 0;
        unsigned char* before = b.GetBuf(&len);
        EXPECT_EQ(b.ShareBuf(bytes, c.length), c.want) << c.what;
        EXPECT_EQ(b.IsShared(), c.want) << c.what;
        EXPECT_EQ(b.GetBuf(&len) == (bytes ? bytes.get() : nullptr), c.want == 1) << c.what;
        EXPECT_EQ(b.GetBuf(&len) == before, c.want == 0) << c.what;
        EXPECT_EQ(len, 1420 * 4) << c.what;
        if (c.want)
            EXPECT_EQ(b.ShareBuf(Owned(all), 1420 * 4), 0) << "shared once only";
    }
}

TEST(BufBlockShare, SharedBytesAreNeverWrittenAndGoBackOnClear)
{
    BufBlock b;
    Bytes all;
    Fill(b, 6, 6, &all);
    std::shared_ptr<unsigned char> bytes = Owned(all);
    ASSERT_EQ(b.ShareBuf(bytes, 1420 * 6), 1);
    EXPECT_EQ(bytes.use_count(), 2);
    int adv = 0;
    Bytes junk(1420, 0x55);
    // Piece 5 is held but unconfirmed: a source's correction would
    // overwrite it, and a forged chain claim would drop it. Neither may now.
    EXPECT_EQ(b.SetPice(5, junk.data(), 1420, &adv, 1, 0), 0);
    Bytes p5 = Piece(5, 1420);
    EXPECT_EQ(b.SetPice(5, p5.data(), 1420, &adv, 0, 0x12345678), 0);
    EXPECT_EQ(b.CleanPice(5), 0);
    EXPECT_EQ(memcmp(bytes.get(), all.data(), all.size()), 0);
    EXPECT_EQ(b.GetFreePiceCount(), 0);
    EXPECT_EQ(b.GetOKBufLen(), 1420 * 6);
    int pl = 0;
    const unsigned char* got = b.GetPice(5, &pl, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got, bytes.get() + 5 * 1420);
    // Served from the shared bytes; the digest is the block's.
    unsigned char want[16], md5[16];
    CQaxMd5 m;
    m.Init();
    m.Append(all.data(), (int)all.size());
    m.Finish(want);
    b.GetMD5(md5);
    EXPECT_EQ(memcmp(want, md5, 16), 0);
    // A new layout lets the shared bytes go and is written as usual.
    b.SetBuf(nullptr, 1420 * 2);
    EXPECT_EQ(bytes.use_count(), 1);
    EXPECT_EQ(b.IsShared(), 0);
    EXPECT_EQ(b.SetPice(0, junk.data(), 1420, &adv, 0, 0), 1);
    EXPECT_EQ(memcmp(bytes.get(), all.data(), all.size()), 0);
}

TEST(BufBlockChain, ZeroChecksumIsStoredAsAllOnes)
{
    Bytes p0 = ZeroCrcPiece(1420);
    ASSERT_EQ(GetCRC32(p0.data(), 1420), 0u);
    BufBlock b;
    b.SetBuf(nullptr, 1420 * 3);
    int adv = 0;
    ASSERT_EQ(b.SetPice(0, p0.data(), 1420, &adv, 0, 0), 1);
    // Piece 1 travels with its predecessor's checksum as 0xFFFFFFFF, never
    // as 0, which would mean "no checksum".
    Bytes p1 = Piece(1, 1420);
    ASSERT_EQ(b.SetPice(1, p1.data(), 1420, &adv, 0, 0xFFFFFFFFu), 1);
    EXPECT_TRUE(b.IsConfirmed(0));
    unsigned int prev = 0;
    int pl = 0;
    ASSERT_NE(b.GetPice(1, &pl, &prev), nullptr);
    EXPECT_EQ(prev, 0xFFFFFFFFu);
}

TEST(BufBlockWindow, RequestWindowAtLevelZero)
{
    BufBlock b;
    b.SetBuf(nullptr, 5242880);
    EXPECT_EQ(b.MakeTempReqMap(0), 320);
    EXPECT_EQ(b.GetWindowEnd(), 320);
    // Only pieces below the window may be picked: ask for far more.
    std::vector<int> list(4000);
    int start = 0, last = 0, count = 4000, bytes = 0;
    unsigned char* w = b.GetBitMapWindow(start, last, count, bytes, 0, list.data());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(count, 320);
    EXPECT_EQ(last, 319);
    EXPECT_EQ(bytes, 40);
    EXPECT_EQ(w[0], 0x00);
    EXPECT_EQ(w[39], 0x00);
    EXPECT_EQ(w[40], 0xFF);
    delete[] w;
    // Everything in the window is now asked for.
    count = 5;
    EXPECT_EQ(b.GetBitMapWindow(start, last, count, bytes, 0, list.data()), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bytes, 0);
    // Level 1: the whole buffer.
    EXPECT_EQ(b.MakeTempReqMap(1), 3693);
}

TEST(BufBlockWindow, WindowMovesWithThePrefix)
{
    struct Case {
        int held; // pieces 0..held-1 held
        int end;
        int result;
    } cases[] = {
        {0, 320, 320}, {251, 571, 320}, {252, 604, 352}, {575, 927, 352}, {576, 1280, 704}, {3000, 3693, 693},
    };
    for (auto& c : cases) {
        BufBlock b;
        b.SetBuf(nullptr, 5242880);
        Bytes p = Piece(0, 1420);
        int adv;
        for (int i = 0; i < c.held; i++)
            b.SetPice(i, p.data(), 1420, &adv, 0, 0);
        EXPECT_EQ(b.MakeTempReqMap(0), c.result) << c.held;
        EXPECT_EQ(b.GetWindowEnd(), c.end) << c.held;
    }
    // The window stays while the prefix is well behind its end.
    BufBlock b;
    b.SetBuf(nullptr, 5242880);
    ASSERT_EQ(b.MakeTempReqMap(0), 320);
    Bytes p = Piece(0, 1420);
    int adv;
    for (int i = 0; i < 100; i++)
        b.SetPice(i, p.data(), 1420, &adv, 0, 0);
    b.SetPice(300, p.data(), 1420, &adv, 0, 0);
    b.SetPice(1000, p.data(), 1420, &adv, 0, 0); // outside: not in the window count
    EXPECT_EQ(b.MakeTempReqMap(0), 320 - 101);
    EXPECT_EQ(b.GetWindowEnd(), 320);
    // Small buffers have no window.
    BufBlock s;
    s.SetBuf(nullptr, 1420 * 100);
    EXPECT_EQ(s.MakeTempReqMap(0), 100);
}

TEST(BufBlockWindow, PeerMapChoiceAndRandomStart)
{
    BufBlock b;
    b.SetBuf(nullptr, 1420 * 40);
    int adv;
    Bytes p = Piece(0, 1420);
    b.SetPice(1, p.data(), 1420, &adv, 0, 0);
    ASSERT_EQ(b.MakeTempReqMap(1), 39);
    // The peer holds pieces 0..7 and 16..23.
    unsigned char peer[5] = {0xFF, 0x00, 0xFF, 0x00, 0x00};
    std::vector<int> list(64);
    int start = 0, last = 0, count = 64, bytes = 0;
    unsigned char* w = b.GetBitMapWindow2(peer, 5, start, last, count, bytes, list.data());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(count, 15);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(last, 23);
    EXPECT_EQ(bytes, 3);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(list[7], 16);
    EXPECT_EQ(w[0], 0x40); // piece 1 is held: only its bit stays 1
    EXPECT_EQ(w[1], 0xFF);
    EXPECT_EQ(w[2], 0x00);
    delete[] w;
    count = 5;
    EXPECT_EQ(b.GetBitMapWindow2(peer, 5, start = 0, last, count, bytes, list.data()), nullptr);
    EXPECT_EQ(b.GetBitMapWindow2(peer, 4, start = 0, last, count = 5, bytes, list.data()), nullptr);
    EXPECT_EQ(count, 0);
    // Own choice, random start: always within the missing range.
    for (int k = 0; k < 50; k++) {
        ASSERT_EQ(b.MakeTempReqMap(1), 39);
        start = 0;
        count = 3;
        w = b.GetBitMapWindow(start, last, count, bytes, 1, list.data());
        ASSERT_NE(w, nullptr);
        EXPECT_GE(list[0], 0);
        EXPECT_LT(list[0], 40 - 40 / 5 + 1);
        EXPECT_EQ(start, list[0]);
        EXPECT_NE(list[0], 1);
        delete[] w;
    }
    start = 40;
    count = 3;
    EXPECT_EQ(b.GetBitMapWindow(start, last, count, bytes, 0, list.data()), nullptr);
}

TEST(BufBlockWindow, CompressedHaveMap)
{
    BufBlock b;
    int len = 0;
    EXPECT_EQ(b.GetCompressBitMap(&len), nullptr);
    b.SetBuf(nullptr, 5242880);
    unsigned char* m = b.GetCompressBitMap(&len);
    ASSERT_NE(m, nullptr);
    // 461 zero bytes and the padded last byte.
    EXPECT_EQ(len, 7);
    CRLECompressioin c;
    unsigned char back[500];
    EXPECT_EQ(c.Decompress(m, len, back, 500), 462);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[461], 0xFF >> (3693 % 8));
    delete[] m;
}
