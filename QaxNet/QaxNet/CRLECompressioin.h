#pragma once
// Byte run-length coder for piece bitmaps. 0xFF is the only marker:
//   FF FF    one literal 0xFF
//   FF n b   n copies of b (3 <= n <= 254)
//   other    itself
// Stateless.

class CRLECompressioin {
public:
    CRLECompressioin() = default;
    virtual ~CRLECompressioin();

    // Both return the bytes written, or -1 when the output would reach
    // capacity (so a result is always below capacity). Decompress decodes the
    // whole input, whatever its length, and returns 0 for a negative length.
    int Compress(const unsigned char* in, int n, unsigned char* out, int capacity);
    int Decompress(const unsigned char* in, int n, unsigned char* out, int capacity);
};
