/*
 * Reads and writes bit fields, highest bit first, over memory the caller owns. The init functions
 * set the bounds and the other calls move m_pos within them.
 */
#include "QaxBits.h"

#include <cstring>

void init_rbits(stBitReader* r, const unsigned char* data, int bits)
{
    r->m_data = data;
    r->m_bits = data && bits > 0 ? bits : 0;
    r->m_pos = 0;
    r->m_error = 0;
}

int remaining_bits(const stBitReader* r)
{
    return r->m_bits - r->m_pos;
}

uint32_t read_bits(stBitReader* r, int n)
{
    if (n <= 0)
        return 0;
    // A read that does not fit moves to the end, so later reads fail too; m_error tells this 0
    // from a real one.
    if (n > 32 || n > remaining_bits(r)) {
        r->m_pos = r->m_bits;
        r->m_error = 1;
        return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        int p = r->m_pos++;
        v = (v << 1) | ((r->m_data[p >> 3] >> (7 - (p & 7))) & 1);
    }
    return v;
}

uint32_t read_bits1(stBitReader* r)
{
    return read_bits(r, 1);
}

void skip_bits(stBitReader* r, int n)
{
    if (n <= 0)
        return;
    if (n > remaining_bits(r)) {
        r->m_pos = r->m_bits;
        r->m_error = 1;
        return;
    }
    r->m_pos += n;
}

// Counts zeros up to the first 1, then reads as many bits again: 00101 has two zeros, then 01,
// giving 3 + 1 = 4.
uint32_t read_golomb_ue(stBitReader* r)
{
    int zeros = 0;
    while (remaining_bits(r) > 0 && read_bits1(r) == 0) {
        if (++zeros > 31) {
            r->m_error = 1;
            return 0xFFFFFFFFu;
        }
    }
    if (zeros == 0)
        return 0;
    return (uint32_t)(((1ull << zeros) - 1) + read_bits(r, zeros));
}

int32_t read_golomb_se(stBitReader* r)
{
    // Odd codes are positive, even ones negative: 3 gives 2, 4 gives -2. In 64 bits k + 1 cannot
    // wrap.
    uint64_t k = read_golomb_ue(r);
    if (k & 1)
        return (int32_t)((k + 1) / 2);
    return -(int32_t)(k / 2);
}

void init_wbits(stBitWriter* w, unsigned char* data, int bytes)
{
    w->m_data = data;
    w->m_bits = data && bytes > 0 ? bytes * 8 : 0;
    w->m_pos = 0;
    if (w->m_bits)
        memset(data, 0, bytes);
}

void put_bits(stBitWriter* w, int n, uint32_t value)
{
    for (int i = n - 1; i >= 0 && w->m_pos < w->m_bits; --i) {
        int p = w->m_pos++;
        unsigned char mask = (unsigned char)(0x80 >> (p & 7));
        if ((value >> i) & 1)
            w->m_data[p >> 3] |= mask;
        else
            w->m_data[p >> 3] &= (unsigned char)~mask;
    }
}
