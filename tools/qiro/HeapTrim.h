#pragma once
// The C library's heap, set for a program that plays for hours: many
// threads (the engine's sockets, the HTTP client, the decoder, the screen
// server) would each get a heap arena of their own, and memory freed in
// one (a played block, a segment, a decoded picture) stays resident there.
// Few arenas are shared instead, the largest blocks are mapped on their
// own, and what is free is handed back to the system now and then.
#include "foundation/RunLoop.h"

namespace qiroheap {

// Before any thread starts.
void tuneForLongPlay();
// Hands free heap memory back every few seconds while the main loop runs;
// stops when the timer goes.
fnd::Timer trimNowAndThen();

} // namespace qiroheap
