#pragma once
// What the tracker client tells the block scheduler of a channel, through
// the scheduler's message handle. Records travel as the long parameter;
// the scheduler owns every record it receives and frees it with delete. A
// record whose message could not be queued is freed by the tracker client.
#include <cstdint>

#include "QaxLiveAddr.h"
#include "QaxTreeKey.h"

// A holder of a block with its virtual port; the scheduler's own record.
struct stQaxAddrVp;

enum {
    // wParam 0, lParam stLiveNewBlockMsg*: a new block, in block order. Sent
    // and waited for.
    QAX_MSG_LIVE_NEW_BLOCK = 3025,
    // wParam 0, lParam stChannelBlockAddr*: a holder of a block. Posted.
    QAX_MSG_LIVE_BLOCK_ADDR = 3026,
    // wParam error kind, lParam channel id: the channel was refused or
    // dropped. Posted. Kinds: 2 -> status 502, 3 -> 501, 4 -> 503, 5 -> 504,
    // any other c -> 500 + c.
    QAX_MSG_LIVE_CHL_ERROR = 3028,
};

// Error kinds of 3028.
enum {
    QAX_CHL_ERR_DROPPED = 2, // no server keep-alive, or the server closed it
};

// The status a player sees for a 3028 error kind.
inline int QaxChlErrorStatus(long kind)
{
    switch (kind) {
    case 2:
        return 502;
    case 3:
        return 501;
    case 4:
        return 503;
    case 5:
        return 504;
    default:
        return 500 + (int)kind;
    }
}

// Message 3025.
struct stLiveNewBlockMsg {
    TreeKey md5;
    uint32_t dwNumber;
    uint32_t dwChannel;
    uint32_t dwUsers;          // the channel's user count as the tracker reported it
    stQaxAddrVp* pFirstHolder; // always none from this tracker client
};

// Message 3026.
struct stChannelBlockAddr {
    uint32_t dwChannel;
    TreeKey md5;
    uint32_t dwPort; // the virtual port the holder serves the block on
    uint32_t dwNumber;
    stQaxAddr addr;
};
