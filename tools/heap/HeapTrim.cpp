#include "HeapTrim.h"

#include <malloc.h>

namespace qiroheap {

namespace {

// Two arenas: the main thread's and one the other threads share. The
// threads that allocate much (the block download, the decoder) do so a few
// times a second, so they hardly wait on each other.
constexpr int kArenas = 2;
// Blocks of the channel (3 to 4 MB each, in the engine's ring and in the
// sockets that serve them to other peers), the 1.1-MB segments and their
// copies (a download, the decoder's bytes, the lead kept for the next one)
// and whole-screen pictures come from the system and go back to it when
// freed, instead of leaving holes in an arena until the next trim. Below
// the bound stay what is allocated again and again: decoded pictures
// (0.4 MB at 640 x 360), the network's buffers.
constexpr int kMmapFrom = 1 << 20;
// Free memory at the top of an arena stays until the next trim: handing it
// back at each free (the default past 128 KiB) maps and clears fresh pages
// for every decoded picture that follows.
constexpr int kKeepTopUpTo = 64 << 20;

} // namespace

void tuneForLongPlay()
{
    mallopt(M_ARENA_MAX, kArenas);
    mallopt(M_MMAP_THRESHOLD, kMmapFrom);
    mallopt(M_TRIM_THRESHOLD, kKeepTopUpTo);
}

void trimNow()
{
    malloc_trim(0);
}

} // namespace qiroheap
