#pragma once
// What the tracker client hands the block scheduler (CQaxP2PLiveClient):
//
//   3025  lParam: stLiveNewBlock*      a new block of a channel (sent and
//                                      waited for)
//   3026  lParam: stChannelBlockAddr*  a holder of a block (posted)
//   3028  wParam: error kind, lParam: channel id (posted, no record)
//
// The records are made with new; the scheduler frees them with
// LiveFreeTrackerMsg once handled. A post that answers non-zero, or a send
// that answers 1, was not taken: the sender still owns the record. A record
// the message loop took but could deliver to nobody is freed by the loop
// (the scheduler registers LiveFreeTrackerMsg as the drop handler).
#include <cstdint>

#include "QaxAddrVp.h"
#include "QaxLiveAddr.h"
#include "QaxTreeKey.h"

enum {
    LIVE_MSG_NEW_BLOCK = 3025,
    LIVE_MSG_BLOCK_ADDR = 3026,
    LIVE_MSG_CHANNEL_ERROR = 3028,
};

struct stLiveNewBlock {
    TreeKey key;
    uint32_t dwBlockNo;
    uint32_t dwChannelID;
    uint32_t dwUserCount; // the channel's users: the bind value of the block's socket
    stQaxAddrVp* pAddr;   // a first holder, or none; freed with the record
};

struct stChannelBlockAddr {
    uint32_t dwChannelID;
    TreeKey key;
    uint32_t dwPort;    // the piece-exchange port the holder serves the block on
    uint32_t dwBlockNo; // not used by the scheduler
    stQaxAddr addr;
};

// Frees the record of a 3025 or 3026 (others are ignored).
void LiveFreeTrackerMsg(unsigned msg, long wParam, long lParam);

// Registers LiveFreeTrackerMsg with the message loop for 3025 and 3026.
void LiveRegisterTrackerMsgDrop();
