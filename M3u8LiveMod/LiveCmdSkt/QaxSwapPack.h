#pragma once
// The packets peers of a channel exchange among themselves: the swap of
// block lists (234 request, 235 reply with addresses of further peers), the
// LAN announcements (64, 65, 79), the debug reply (209) and the layout of
// the server message (210). All travel plain.
#include <cstdint>

#include "QaxLiveAddr.h"
#include "QaxLiveBlock.h"
#include "QaxLiveChannel.h"

enum {
    QAX_SWAP_LEN = 373,           // a request; a reply is 373 + 9 n
    QAX_SWAP_BLOCKS_AT = 7,       // the sender's six blocks
    QAX_SWAP_KIND_AT = 175,       // 2, or 3 towards a LAN peer
    QAX_SWAP_COUNT_AT = 176,      // request: addresses wanted; reply: addresses that follow
    QAX_SWAP_DSVR_AT = 180,       // the sender's data server (9 bytes)
    QAX_SWAP_DSVR_BLOCKS_AT = 189, // the blocks known of it
    QAX_SWAP_USERID_AT = 357,
    QAX_SWAP_MAGIC_AT = 361,
    QAX_SWAP_MAGIC = 0x00112233,
    QAX_SWAP_WANT_MAX = 10,       // the most addresses a request asks for
    QAX_SWAP_ADDRS_TAKEN = 11,    // addresses of a reply that are looked at
    QAX_SWAP_REPLY_MAX = QAX_SWAP_LEN + 9 * QAX_SWAP_WANT_MAX,
    QAX_LAN_LEN = 12,
    QAX_LAN_KIND = 3,             // byte 11 of every LAN packet
    QAX_DEBUG_LEN = 72,
    QAX_DEBUG_VERSION = 5,
    QAX_SVR_MSG_BASE = 11,        // 210: 11 + N
};

// A swap request: the channel, the sender's six blocks, the kind byte, the
// addresses wanted, the sender's data server with its blocks (null: zeros)
// and its channel user id.
void QaxBuildSwapReq(unsigned char out[QAX_SWAP_LEN], uint32_t channel, const stLiveLocalBlockInfo swap[QAX_LOCAL_BLOCKS],
                     uint8_t kind, uint32_t want, const stLiveDataSvr* dataSvr, uint32_t chUserId);

// A LAN packet (64, 65 or 79) of a channel with the sender's LAN id.
void QaxBuildLanPacket(unsigned char out[QAX_LAN_LEN], uint8_t cmd, uint32_t channel, uint32_t lanId);

// The swap address mask (setting swap_addr_mask): XORed over the ip word of
// every address a swap reply lists.
uint32_t QaxSwapAddrMask();

