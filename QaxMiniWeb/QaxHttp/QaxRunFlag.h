#pragma once
// The running flag that long sends watch: a reply stops between two chunks
// as soon as its server (or module) clears the flag.
#include <atomic>
#include <cstdint>

typedef std::atomic<uint8_t> QaxRunFlag;
