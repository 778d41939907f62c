/*
 * Checks incoming live commands and builds their acknowledgements, both with one checksum that
 * leaves out its own four bytes.
 */
#include "LiveCmd.h"

#include <cstring>

#include "QaxCrc.h"
#include "QaxHeader.h"

namespace QaxNet {

uint32_t LiveCmdCrc(const PACK_LIVE_CMD* cmd)
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(cmd) + 4, LIVE_CMD_LEN - 4);
}

bool LiveCmdValid(const unsigned char* dgram, int len)
{
    if (!dgram || len < LIVE_CMD_LEN)
        return false;
    PACK_LIVE_CMD cmd;
    memcpy(&cmd, dgram, LIVE_CMD_LEN);
    return LiveCmdCrc(&cmd) == cmd.dwCrc && cmd.wProto == QAX_PROTO_LIVE_ACK;
}

void LiveCmdBuildAck(const PACK_LIVE_CMD* cmd, PACK_LIVE_CMD* ack)
{
    memset(ack, 0, sizeof(*ack));
    ack->wProto = cmd->wProto;
    ack->dwSeq = cmd->dwSeq;
    ack->bCmd = cmd->bCmd;
    ack->bFlag = LIVE_FLAG_ACK;
    ack->bParam[0] = 2;
    // This must stay last: the checksum covers every field set above and the zeroed parameter
    // bytes too.
    ack->dwCrc = LiveCmdCrc(ack);
}

} // namespace QaxNet
