#pragma once
// The six-byte header every engine datagram starts with:
//   u16 checksum | u16 total length | u16 protocol word   (little-endian)
#include <cstdint>

enum {
    QAX_PROTO_LIVE = 0x3131,     // live channel
    QAX_PROTO_UNUSED = 0x3132,   // accepted, then discarded
    QAX_PROTO_LIVE_ACK = 0x3133, // live channel, CRC-32C in bytes 0-3
    QAX_PROTO_UTCP = 0x3134,     // ordered stream
    QAX_PROTO_UCMP = 0x3135,     // control messages
    QAX_PROTO_UDT = 0x3136,      // piece exchange
};

enum {
    QAX_HEADER_SIZE = 6,
    QAX_DGRAM_MIN = 7,
    QAX_DGRAM_MAX = 1999,
    QAX_DGRAM_SEND_MAX = 1600,
};

inline uint16_t QaxGetU16(const unsigned char* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

inline void QaxPutU16(unsigned char* p, uint16_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

inline uint32_t QaxGetU32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void QaxPutU32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// The receive-side test every datagram passes before any protocol sees it:
// length 7..1999, a known protocol word, and a length field equal to the
// received length.
bool QaxHeaderValid(const unsigned char* dgram, unsigned long len);

// The per-protocol checksum test of the u16 at offset 0. Protocols without a
// 16-bit checksum (the live words) pass. A datagram too short for its
// protocol's checksum range fails.
bool QaxHeaderChecksumOk(const unsigned char* dgram, unsigned long len);

// Fills the checksum of a datagram whose other bytes are final.
void QaxHeaderSetChecksum(unsigned char* dgram, unsigned long len);
