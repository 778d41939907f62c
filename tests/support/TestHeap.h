#pragma once
// Bytes the heap holds for this process: the sanitizer's count when the
// build has one (memory it keeps back after a free is not the program's),
// else the C library's.
#include <malloc.h>

#include <cstddef>

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace qirotest {

inline size_t HeapInUse()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

} // namespace qirotest
