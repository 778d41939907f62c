#pragma once
// Datagram layout of the ordered stream (protocol word 0x3134) and its
// 16-bit wrapping sequence order. Pure functions, no state.
//
// Header, little-endian:
//   0 u16 CRC16 of bytes 2..20 | 2 u16 length | 4 u16 0x3134
//   6 u16 source port | 8 u16 destination port | 10 u16 per type
//   12 u8 type | 13 u32 connection id | 17 u16 sequence | 19 u16 per type
#include <cstdint>

namespace QaxNet {

enum {
    UTCP_HEAD_LEN = 21,
    UTCP_MAX_PAYLOAD = 1398,   // payload the sender cuts the stream into
    UTCP_PAYLOAD_LIMIT = 1500, // announced payloads above this end the connection
    UTCP_HANDSHAKE_LEN = 26,   // SYN, SYN-ACK
    UTCP_CTRL_LEN = 25,        // ACK, KEEPALIVE, RST
    UTCP_URGACK_LEN = 29,
    UTCP_FIN_LEN = 22,
};

enum {
    UTCP_SYN = 1,
    UTCP_ACK = 2,
    UTCP_SYNACK = 3,
    UTCP_KEEPALIVE = 4,
    UTCP_DATA = 8,
    UTCP_FIN = 16,
    UTCP_RST = 32,
    UTCP_DATA_ACKNOW = 64, // DATA that asks for an acknowledgement at once
    UTCP_URGACK = 128,
};

struct stUTCPHead {
    uint16_t crc;
    uint16_t len;
    uint16_t proto;
    uint16_t srcPort;
    uint16_t dstPort;
    uint16_t word10;
    uint8_t type;
    uint32_t connId;
    uint16_t seq;
    uint16_t word19;
};

// a is at or after b in the wrapping order.
bool UTCPSeqAtOrAfter(uint16_t a, uint16_t b);
// a - b, lifting the number that lies on the far side of the wrap by 65536.
int UTCPSeqDiff(uint16_t a, uint16_t b);

// Smallest datagram a type may arrive in; -1 for an unknown type.
int UTCPMinLength(int type);

// Reads the header of a received datagram. Returns 0 when the datagram is
// long enough for its type (a DATA payload length must match the datagram
// exactly), -1 otherwise; nothing beyond len is read.
int UTCPParseHead(const unsigned char* d, int len, stUTCPHead& h);

// Writes every header field of h except the checksum.
void UTCPPutHead(unsigned char* d, const stUTCPHead& h);
// Stores the checksum over bytes 2..20 (the datagram must hold 21 bytes).
void UTCPSeal(unsigned char* d);
bool UTCPCheckSeal(const unsigned char* d, int len);

} // namespace QaxNet
