/*
 * Fills caller-supplied buffers with peer packets and derives the two values peers' addresses
 * need, a mask and a map key. Each builder zeroes its whole buffer before writing fields at fixed
 * offsets, so bytes it does not set go out as 0.
 */
#include "QaxSwapPack.h"

#include <cstring>

#include "QaxCmdRoute.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "QaxTrackerPack.h"

void QaxBuildSwapReq(unsigned char out[QAX_SWAP_LEN], uint32_t channel, const stLiveLocalBlockInfo swap[QAX_LOCAL_BLOCKS],
                     uint8_t kind, uint32_t want, const stLiveDataSvr* dataSvr, uint32_t chUserId)
{
    memset(out, 0, QAX_SWAP_LEN);
    out[0] = QAX_CMD_CLASS_PLAIN;
    out[1] = QAX_CMD_SWAP_REQ;
    QaxPutU32(out + 3, channel);
    // Six packed records of 28 bytes fill 7..174, ending right before the kind byte at 175.
    memcpy(out + QAX_SWAP_BLOCKS_AT, swap, sizeof(stLiveLocalBlockInfo) * QAX_LOCAL_BLOCKS);
    out[QAX_SWAP_KIND_AT] = kind;
    QaxPutU32(out + QAX_SWAP_COUNT_AT, want);
    if (dataSvr) {
        memcpy(out + QAX_SWAP_DSVR_AT, &dataSvr->addr, sizeof(stQaxAddr));
        memcpy(out + QAX_SWAP_DSVR_BLOCKS_AT, dataSvr->blocks, sizeof(stLiveLocalBlockInfo) * QAX_LOCAL_BLOCKS);
    }
    QaxPutU32(out + QAX_SWAP_USERID_AT, chUserId);
    QaxPutU32(out + QAX_SWAP_MAGIC_AT, QAX_SWAP_MAGIC);
}

void QaxBuildLanPacket(unsigned char out[QAX_LAN_LEN], uint8_t cmd, uint32_t channel, uint32_t lanId)
{
    memset(out, 0, QAX_LAN_LEN);
    out[0] = QAX_CMD_CLASS_PLAIN;
    out[1] = cmd;
    QaxPutU32(out + 3, channel);
    QaxPutU32(out + 7, lanId);
    out[11] = QAX_LAN_KIND;
}

uint32_t QaxSwapAddrMask()
{
    return QaxReadAddrMask("swap_addr_mask");
}

uint32_t QaxPeerKeyOf(const stQaxAddr& a)
{
    // All 9 bytes count, so the same ip and port with another kind gives another key.
    return GetCRC32(reinterpret_cast<const unsigned char*>(&a), sizeof(a));
}
