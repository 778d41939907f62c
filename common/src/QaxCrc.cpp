/*
 * Computes two table-driven checksums and scrambles buffers with a repeating 4-byte key. The
 * tables are built at compile time, so nothing has to be set up before a call.
 */
#include "QaxCrc.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table()
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = (uint16_t)i;
        // Shifts out the lowest bit first, which matches the right shifts in the loops that use
        // the table.
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? (uint16_t)((c >> 1) ^ 0x8408) : (uint16_t)(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> MakeCrc32cTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr auto kCrc16 = MakeCrc16Table();
constexpr auto kCrc32c = MakeCrc32cTable();

} // namespace

int GetCRC16(const unsigned char* data, unsigned long len)
{
    // Empty input returns this start value, 65535.
    uint16_t crc = 0xFFFF;
    for (unsigned long i = 0; i < len; ++i)
        crc = (uint16_t)((crc >> 8) ^ kCrc16[(crc ^ data[i]) & 0xFF]);
    return crc;
}

unsigned int GetCRC32(const unsigned char* data, unsigned int len)
{
    // The full calculation would give 0 as well, as the start value and the final XOR cancel out.
    if (len == 0)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned int i = 0; i < len; ++i)
        crc = (crc >> 8) ^ kCrc32c[(crc ^ data[i]) & 0xFF];
    crc ^= 0xFFFFFFFFu;
    return __builtin_bswap32(crc);
}

unsigned char* QaxEncode(unsigned char* buf, int len, unsigned int key)
{
    if (!buf)
        return buf;
    const unsigned char k[4] = {(unsigned char)key, (unsigned char)(key >> 8), (unsigned char)(key >> 16),
                                (unsigned char)(key >> 24)};
    // With a length of 10, bytes 0 to 7 change and the last two stay; below 4 nothing changes.
    for (int o = 0; o < len - 3; o += 4) {
        buf[o] ^= k[0];
        buf[o + 1] ^= k[1];
        buf[o + 2] ^= k[2];
        buf[o + 3] ^= k[3];
    }
    return buf;
}

unsigned char* QaxDecode(unsigned char* buf, int len, unsigned int key)
{
    return QaxEncode(buf, len, key);
}
