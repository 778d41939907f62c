#pragma once
// Wire layouts of the piece exchange (protocol word 0x3136). Every datagram
// starts with a 20-byte header, little-endian:
//   0 u16 CRC-16 of bytes 2..19 | 2 u16 length | 4 u16 0x3136 | 6 u16 source port
//   8 u16 destination port | 10 u8 type | 11 u8 flag | 12 u32 sender id | 16 u32 receiver id
// Parsing checks every length before a byte is read.
#include <cstdint>

#include "QaxHeader.h"

namespace QaxNet {

enum {
    UMTP_SYN = 1,
    UMTP_ACK = 2,
    UMTP_KEEPALIVE = 4,
    UMTP_GETDESTMAP = 5,
    UMTP_PICE = 8,
    UMTP_FIN = 16,
    UMTP_OK = 17,
    UMTP_GETDATAMAP = 32,
    UMTP_REALMAP = 64,
};

enum {
    UMTP_HDR_LEN = 20,
    UMTP_SYN_LEN = 40,
    UMTP_ACK_LEN = 31,
    UMTP_KEEPALIVE_LEN = 20,
    UMTP_GETDESTMAP_LEN = 20,
    UMTP_FIN_LEN = 24,
    UMTP_OK_LEN = 24,
    UMTP_PICE_HDR_LEN = 30,
    UMTP_GETDATAMAP_HDR_LEN = 36,
    UMTP_REALMAP_HDR_LEN = 32,
    UMTP_REQMAP_CODED_MAX = 400, // coded request bitmap in a GETDATAMAP
    UMTP_HAVEMAP_CODED_MAX = 500, // coded have map in a REALMAP
    UMTP_DGRAM_MAX = 1600,
};

struct stUMTPHead {
    uint16_t nLen;
    uint16_t nSrcPort;
    uint16_t nDstPort;
    uint8_t nType;
    uint8_t nFlag;
    uint32_t nId12; // sender's connection id (in a PICE: previous piece's checksum)
    uint32_t nId16; // receiver's connection id
};

// The fixed length of a type, or the least length of a variable one
// (PICE, GETDATAMAP, REALMAP need one body byte more than their header);
// 0 for an unknown type.
int UMTPMinLen(int type);

// 0 when the datagram holds a whole header whose length field equals len and
// that is long enough for its type; -1 otherwise.
int UMTPParseHead(const unsigned char* d, int len, stUMTPHead& h);

// Writes the header fields the protocol chooses; UMTPSeal adds the length,
// protocol word, source port and checksum just before sending.
void UMTPPutHead(unsigned char* d, int type, int flag, uint16_t dstPort, uint32_t id12, uint32_t id16);
void UMTPSeal(unsigned char* d, int len, uint16_t srcPort);

// Builders; each returns the datagram length written into d (which must hold
// it: UMTP_DGRAM_MAX is always enough).
int UMTPBuildSyn(unsigned char* d, uint16_t dstPort, uint32_t ownId, const unsigned char digest[16], uint32_t bufLen);
int UMTPBuildAck(unsigned char* d, uint16_t dstPort, int result, uint32_t id12, uint32_t id16, int ackedType,
                 uint32_t nodeKind, uint32_t bufLen);
int UMTPBuildShort(unsigned char* d, int type, uint16_t dstPort, uint32_t id12, uint32_t id16); // KEEPALIVE, GETDESTMAP
int UMTPBuildFin(unsigned char* d, int type, uint16_t dstPort, uint32_t id12, uint32_t id16);   // FIN, OK
int UMTPBuildPice(unsigned char* d, uint16_t dstPort, uint32_t prevCrc, uint32_t remoteId, uint32_t transferId,
                  uint16_t piece, const unsigned char* data, int n, bool scramble);
// -1 when the coded map is longer than the packet allows.
int UMTPBuildGetDataMap(unsigned char* d, uint16_t dstPort, uint32_t ownId, uint32_t remoteId, uint32_t transferId,
                        uint32_t interval, const unsigned char* coded, int c, uint32_t start);
int UMTPBuildRealMap(unsigned char* d, uint16_t dstPort, uint32_t ownId, uint32_t remoteId, uint32_t transferId,
                     const unsigned char* coded, int c);

} // namespace QaxNet
