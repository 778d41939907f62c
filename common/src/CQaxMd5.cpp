/*
 * Computes an MD5 digest over data that may arrive in pieces. Append runs Transform on each full
 * 64-byte block and keeps the rest in the context, where the bit count also tells how many bytes
 * are waiting. Finish feeds the padding and the length through the same Append and then puts the
 * context back, so more data can follow a digest.
 */
#include "CQaxMd5.h"

#include <cstring>

namespace {

// c has to be 1 to 31, since a shift by 32 is undefined; the shift table stays within 4 to 23.
inline uint32_t Rotl(uint32_t x, int c)
{
    return (x << c) | (x >> (32 - c));
}

const uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Each row serves one round of 16 steps and repeats its four amounts.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

} // namespace

CQaxMd5::CQaxMd5() : m_pCtx(new stQaxMd5Ctx)
{
    Init();
}

CQaxMd5::~CQaxMd5()
{
    delete m_pCtx;
}

void CQaxMd5::Init()
{
    m_pCtx->nBits = 0;
    m_pCtx->state[0] = 0x67452301;
    m_pCtx->state[1] = 0xefcdab89;
    m_pCtx->state[2] = 0x98badcfe;
    m_pCtx->state[3] = 0x10325476;
    memset(m_pCtx->block, 0, sizeof(m_pCtx->block));
}

void CQaxMd5::Transform(const unsigned char block[64])
{
    uint32_t m[16];
    // Building the words byte by byte makes the result independent of the host's byte order: 01 02
    // 03 04 becomes 0x04030201.
    for (int i = 0; i < 16; ++i)
        m[i] = (uint32_t)block[i * 4] | ((uint32_t)block[i * 4 + 1] << 8) | ((uint32_t)block[i * 4 + 2] << 16) |
               ((uint32_t)block[i * 4 + 3] << 24);
    uint32_t a = m_pCtx->state[0], b = m_pCtx->state[1], c = m_pCtx->state[2], d = m_pCtx->state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round reads all 16 words in its own order: here steps 16 and 17 take words 1
            // and 6, and steps 48 and 49 below take words 0 and 7.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The old d is saved because it becomes the new a, but only after b has been computed from
        // the old a.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kT[i] + m[g], kShift[i]);
        a = t;
    }
    // Adding to the old state, instead of replacing it, chains this block to those before it.
    m_pCtx->state[0] += a;
    m_pCtx->state[1] += b;
    m_pCtx->state[2] += c;
    m_pCtx->state[3] += d;
}

void CQaxMd5::Append(const unsigned char* data, int length)
{
    if (!data || length < 1)
        return;
    // Bytes already waiting in the block, read before the count grows.
    unsigned used = (unsigned)((m_pCtx->nBits >> 3) & 63);
    m_pCtx->nBits += (uint64_t)length << 3;
    unsigned n = (unsigned)length;
    if (used) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 go to its
        // front at the end.
        unsigned take = 64 - used < n ? 64 - used : n;
        memcpy(m_pCtx->block + used, data, take);
        data += take;
        n -= take;
        if (used + take < 64)
            return;
        Transform(m_pCtx->block);
    }
    while (n >= 64) {
        Transform(data);
        data += 64;
        n -= 64;
    }
    memcpy(m_pCtx->block, data, n);
}

void CQaxMd5::Finish(unsigned char out[16])
{
    // Pad a copy so that the running context is left as it was.
    stQaxMd5Ctx saved = *m_pCtx;
    // The length is taken before padding, because Append adds the padding to nBits as well.
    unsigned char lenBytes[8];
    for (int i = 0; i < 8; ++i)
        lenBytes[i] = (unsigned char)(saved.nBits >> (8 * i));
    static const unsigned char pad[64] = {0x80};
    unsigned used = (unsigned)((saved.nBits >> 3) & 63);
    // Pads to 56 bytes within a block, leaving 8 for the length. 3 waiting bytes need 53; 60 need
    // another 60, ending in the next block. The most is 64, the size of pad.
    unsigned padLen = used < 56 ? 56 - used : 120 - used;
    Append(pad, (int)padLen);
    Append(lenBytes, 8);
    // The state is written low byte first, whatever the host's order.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = (unsigned char)(m_pCtx->state[i] >> (8 * j));
    *m_pCtx = saved;
}
