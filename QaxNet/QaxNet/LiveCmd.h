#pragma once
// Live command datagrams (protocol words 0x3131 and 0x3133): 19 bytes, a
// CRC-32C of bytes 4..18 in front (stored as GetCRC32 returns it), the
// rest little-endian.
#include <cstdint>

namespace QaxNet {

enum {
    LIVE_CMD_LEN = 19,
    LIVE_FLAG_CMD = 0,
    LIVE_FLAG_ACK = 1,
    LIVE_CMD_NO_ACK = 11, // commands of this number are never acknowledged
};

#pragma pack(push, 1)
struct PACK_LIVE_CMD {
    uint32_t dwCrc;
    uint16_t wProto;
    uint32_t dwSeq;
    uint8_t bCmd;
    uint8_t bFlag;
    uint8_t bParam[7];
};
#pragma pack(pop)

static_assert(sizeof(PACK_LIVE_CMD) == LIVE_CMD_LEN, "live command is 19 bytes");

// GetCRC32 over bytes 4..18.
uint32_t LiveCmdCrc(const PACK_LIVE_CMD* cmd);
// A live command this end acts on: at least 19 bytes, a matching checksum
// and protocol word 0x3133.
bool LiveCmdValid(const unsigned char* dgram, int len);
// The acknowledgement of a received command: protocol word, sequence number
// and command repeated, flag 1, byte 12 = 2, bytes 13..18 zero, checksum.
void LiveCmdBuildAck(const PACK_LIVE_CMD* cmd, PACK_LIVE_CMD* ack);

} // namespace QaxNet
