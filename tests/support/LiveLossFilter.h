#pragma once
// A test-only receive filter for the piece exchange: drops about one
// datagram in ten, in a fixed pseudo-random sequence.
#include <atomic>
#include <cstdint>

namespace qirotest {

inline int DropTenth(const unsigned char*, int)
{
    static std::atomic<uint32_t> state{12345};
    uint32_t x = state.load(), y;
    do {
        y = x * 1103515245u + 12345u;
    } while (!state.compare_exchange_weak(x, y));
    return (y >> 16) % 10 == 0;
}

} // namespace qirotest
