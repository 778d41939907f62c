#include "CRLECompressioin.h"

#include <cstring>

CRLECompressioin::~CRLECompressioin() = default;

namespace {

// Appends one byte unless that would fill the output to its capacity.
inline bool Put(unsigned char* out, int capacity, int& pos, unsigned char b)
{
    if (pos + 1 >= capacity)
        return false;
    out[pos++] = b;
    return true;
}

} // namespace

int CRLECompressioin::Compress(const unsigned char* in, int n, unsigned char* out, int capacity)
{
    if (!in || !out || n < 0 || capacity < 1)
        return -1;
    // An input that does not fit is refused rather than cut short: a cut map
    // would travel as if it were whole.
    if (n > capacity - 3)
        return -1;
    // Short inputs travel as they are, except a three-byte one that starts
    // with the marker: the decoder reads that as a run.
    if (n < 3 || (n == 3 && in[0] != 0xFF)) {
        memcpy(out, in, (size_t)n);
        return n;
    }
    int pos = 0;
    int p = 0;
    while (p < n) {
        unsigned char b = in[p];
        if (p < n - 2 && in[p + 1] == b && in[p + 2] == b) {
            int run = 3;
            while (p + run < n && run < 254 && in[p + run] == b)
                run++;
            if (!Put(out, capacity, pos, 0xFF) || !Put(out, capacity, pos, (unsigned char)run) ||
                !Put(out, capacity, pos, b))
                return -1;
            p += run;
            continue;
        }
        if (b == 0xFF && !Put(out, capacity, pos, 0xFF))
            return -1;
        if (!Put(out, capacity, pos, b))
            return -1;
        p++;
    }
    return pos;
}

int CRLECompressioin::Decompress(const unsigned char* in, int n, unsigned char* out, int capacity)
{
    if (n < 0)
        return 0;
    if (!in || !out || capacity < 1)
        return -1;
    // The whole code is decoded: cutting it at the capacity first would lose
    // the tail of the map and still report success. A decoded form that does
    // not fit below the capacity is refused.
    if (n < 3 || (n == 3 && in[0] != 0xFF)) {
        if (n >= capacity)
            return -1;
        memcpy(out, in, (size_t)n);
        return n;
    }
    int pos = 0;
    int i = 0;
    while (i < n) {
        unsigned char b = in[i];
        if (b == 0xFF && i + 1 < n) {
            unsigned char c = in[i + 1];
            if (c == 0xFF) {
                if (!Put(out, capacity, pos, 0xFF))
                    return -1;
                i += 2;
                continue;
            }
            if (i + 2 >= n)
                return -1;
            unsigned char v = in[i + 2];
            for (int k = 0; k < c; k++)
                if (!Put(out, capacity, pos, v))
                    return -1;
            i += 3;
            continue;
        }
        if (!Put(out, capacity, pos, b))
            return -1;
        i++;
    }
    return pos;
}
