#pragma once
// One transport-stream segment as it travels from a data connection to a
// channel's ring and on to the player.
#include <cstdint>

#include "CQaxBlockBuf.h"

struct TSDataInf {
    uint32_t id;       // on arrival: the channel id; inside the ring: the segment number
    uint32_t length;   // bytes of transport stream
    uint32_t duration; // seconds: 5 to 16 for a whole segment, 4 for an early part
    uint32_t partial;  // 1 when the bytes are an early part of a segment
    const unsigned char* data;
    // The block buffer that data points into. Every record holds it, so the
    // bytes outlive the connection that received them.
    CQaxBlockBufPtr pBlock;
};
