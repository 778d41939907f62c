#pragma once
// The C library's heap, set for a program that plays for hours: many
// threads (the engine's sockets, the HTTP client, the decoder, the screen
// server) would each get a heap arena of their own, and memory freed in
// one (a played block, a segment, a decoded picture) stays resident there.
// Few arenas are shared instead, the largest blocks are mapped on their
// own, and what is free is handed back to the system now and then: every
// kTrimSeconds, by the program's own loop.
namespace qiroheap {

// A trim walks the free lists of each arena: a few milliseconds, rarely.
inline constexpr double kTrimSeconds = 10;

// Before any thread starts.
void tuneForLongPlay();
// Hands free heap memory back to the system.
void trimNow();

} // namespace qiroheap
