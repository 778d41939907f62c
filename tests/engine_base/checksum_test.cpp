// Datagram header checks, the two checksums and the word scrambling.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QaxCrc.h"
#include "QaxHeader.h"

namespace {

const unsigned char* U(const char* s)
{
    return reinterpret_cast<const unsigned char*>(s);
}

// Builds a datagram of len bytes with a matching header. The length goes to bytes 2 and 3 and the
// protocol word to bytes 4 and 5, so len must be at least 6. The 0xA5 filler gives the payload a
// non-zero content.
std::vector<unsigned char> Dgram(uint16_t word, unsigned len)
{
    std::vector<unsigned char> d(len, 0xA5);
    QaxPutU16(&d[2], (uint16_t)len);
    QaxPutU16(&d[4], word);
    // Must stay last: the checksum runs from byte 2 on, so it covers the length and the word just
    // written.
    QaxHeaderSetChecksum(d.data(), len);
    return d;
}

} // namespace

TEST(Checksums, CheckValues)
{
    // Reflected CCITT polynomial, started at 0xFFFF and not inverted at the end; with a final
    // inversion this value would be 0x906E.
    EXPECT_EQ(GetCRC16(U("123456789"), 9), 0x6F91);
    // No input leaves the starting value as it was.
    EXPECT_EQ(GetCRC16(U(""), 0), 0xFFFF);
    unsigned int crc = GetCRC32(U("123456789"), 9);
    // The CRC-32C check value is 0xE3069283; the function returns it with its bytes swapped.
    EXPECT_EQ(crc, 0x839206E3u);
    unsigned char stored[4];
    memcpy(stored, &crc, 4); // callers store it little-endian
    EXPECT_EQ(stored[0], 0xE3);
    EXPECT_EQ(stored[1], 0x06);
    EXPECT_EQ(stored[2], 0x92);
    EXPECT_EQ(stored[3], 0x83);
    EXPECT_EQ(GetCRC32(U(""), 0), 0u);
}

TEST(Scrambling, WholeWordsOnlyAndItsOwnInverse)
{
    // Lengths 0 and 3 hold no whole word and stay unchanged; 7 and 13 leave tails of 3 and 1
    // bytes; 1420 is exactly 355 words.
    for (int len : {0, 3, 4, 7, 8, 13, 1420}) {
        std::vector<unsigned char> orig(len);
        for (int i = 0; i < len; ++i)
            orig[i] = (unsigned char)(i * 7 + 1);
        auto buf = orig;
        QaxEncode(buf.data(), len, 0x11223344u);
        int whole = len / 4 * 4;
        for (int i = 0; i < len; ++i) {
            // The key is applied low byte first: bytes 0 to 3 of each word meet 0x44, 0x33, 0x22
            // and 0x11.
            unsigned char keyByte = (unsigned char)(0x11223344u >> (8 * (i % 4)));
            unsigned char expect = i < whole ? (unsigned char)(orig[i] ^ keyByte) : orig[i];
            ASSERT_EQ(buf[i], expect) << len << " byte " << i;
        }
        QaxDecode(buf.data(), len, 0x11223344u);
        EXPECT_EQ(buf, orig) << len;
    }
}

TEST(Header, ValidationBoundaries)
{
    struct Case {
        const char* what;
        unsigned len;
        uint16_t word;
        // Added to the true length when the length field is written, so -1 on a 40-byte datagram
        // stores 39.
        int lengthFieldDelta;
        bool valid;
    };
    const Case cases[] = {
        {"6 bytes", 6, QAX_PROTO_UCMP, 0, false},
        {"7 bytes", 7, QAX_PROTO_UNUSED, 0, true},
        {"1999 bytes", 1999, QAX_PROTO_LIVE, 0, true},
        {"2000 bytes", 2000, QAX_PROTO_LIVE, 0, false},
        {"word 0x3130", 40, 0x3130, 0, false},
        {"word 0x3137", 40, 0x3137, 0, false},
        {"word 0x3131", 40, 0x3131, 0, true},
        {"word 0x3136", 40, 0x3136, 0, true},
        {"length field one short", 40, QAX_PROTO_UCMP, -1, false},
        {"length field one long", 40, QAX_PROTO_UCMP, 1, false},
    };
    for (const Case& c : cases) {
        // The checksum bytes stay zero, so the rows accepted here show that QaxHeaderValid leaves
        // the checksum to QaxHeaderChecksumOk.
        std::vector<unsigned char> d(c.len, 0);
        QaxPutU16(&d[2], (uint16_t)(c.len + c.lengthFieldDelta));
        if (c.len >= 6)
            QaxPutU16(&d[4], c.word);
        EXPECT_EQ(QaxHeaderValid(d.data(), c.len), c.valid) << c.what;
    }
}

TEST(Header, ChecksumRangesPerProtocol)
{
    // Control messages cover the whole datagram: any changed byte fails.
    auto ctrl = Dgram(QAX_PROTO_UCMP, 30);
    EXPECT_TRUE(QaxHeaderChecksumOk(ctrl.data(), ctrl.size()));
    ctrl[29] ^= 1;
    EXPECT_FALSE(QaxHeaderChecksumOk(ctrl.data(), ctrl.size()));

    // Piece exchange covers bytes 2..19: the payload beyond is not covered.
    auto piece = Dgram(QAX_PROTO_UDT, 60);
    piece[40] ^= 1;
    EXPECT_TRUE(QaxHeaderChecksumOk(piece.data(), piece.size()));
    // The flip at byte 40 is still in place, so the failure below comes from byte 19 alone, the
    // last covered one.
    piece[19] ^= 1;
    EXPECT_FALSE(QaxHeaderChecksumOk(piece.data(), piece.size()));

    // Ordered stream covers bytes 2..20.
    auto stream = Dgram(QAX_PROTO_UTCP, 60);
    // Byte 21 is the first one outside the range and byte 20 the last inside, so the two flips pin
    // its end from both sides.
    stream[21] ^= 1;
    EXPECT_TRUE(QaxHeaderChecksumOk(stream.data(), stream.size()));
    stream[20] ^= 1;
    EXPECT_FALSE(QaxHeaderChecksumOk(stream.data(), stream.size()));

    // Too short for its covered range: refused, never read past the end.
    auto shortPiece = Dgram(QAX_PROTO_UDT, 12);
    EXPECT_FALSE(QaxHeaderChecksumOk(shortPiece.data(), shortPiece.size()));

    // The live words carry no 16-bit checksum.
    auto live = Dgram(QAX_PROTO_LIVE_ACK, 20);
    EXPECT_TRUE(QaxHeaderChecksumOk(live.data(), live.size()));
}
