#pragma once
// Most-significant-bit-first bit reader and writer for codec headers.
#include <cstdint>

struct stBitReader {
    const unsigned char* m_data;
    int m_bits;  // length in bits
    int m_pos;   // next bit
    int m_error; // set once a read ran past the end or a code was too long
};

void init_rbits(stBitReader* r, const unsigned char* data, int bits);
// n in 0..32; 0 for n <= 0 and when the data ends before n bits.
uint32_t read_bits(stBitReader* r, int n);
uint32_t read_bits1(stBitReader* r);
void skip_bits(stBitReader* r, int n);
// Exp-Golomb codes longer than 32 bits are refused: they set the error flag
// and read as 0xFFFFFFFF, which every caller's range check rejects.
uint32_t read_golomb_ue(stBitReader* r);
int32_t read_golomb_se(stBitReader* r);
int remaining_bits(const stBitReader* r);

struct stBitWriter {
    unsigned char* m_data;
    int m_bits;
    int m_pos;
};

void init_wbits(stBitWriter* w, unsigned char* data, int bytes);
// Writes the low n bits of value (n in 0..32); stops at the end of the array.
void put_bits(stBitWriter* w, int n, uint32_t value);
