#pragma once
// Random numbers that other hosts get to see: sequence starts, connection
// ids, ports chosen for a bind. They come from the operating system's
// entropy, never from a generator seeded with the clock, so a process that
// restarts within the same second does not repeat the numbers of its
// previous run (a receiver would take its new commands for old copies), and
// an off-path host cannot work them out.
#include <cstdint>

// 32 random bits.
uint32_t QaxRandom32();
// A random number in 0 .. 0x7fffffff, the range of rand() here, so formulas
// written around rand() keep their meaning.
int QaxRand();
// Seeds the C library's generator from the same source, for the choices
// that stay with rand() (spacing jitter, where a scan starts).
void QaxSeedRand();
