#include "LiveTrackerMsgs.h"

#include <mutex>

#include "CQMsg.h"

void LiveFreeTrackerMsg(unsigned msg, long, long lParam)
{
    if (msg == LIVE_MSG_NEW_BLOCK) {
        stLiveNewBlock* r = reinterpret_cast<stLiveNewBlock*>(lParam);
        if (r)
            delete r->pAddr;
        delete r;
    } else if (msg == LIVE_MSG_BLOCK_ADDR) {
        delete reinterpret_cast<stChannelBlockAddr*>(lParam);
    }
}

void LiveRegisterTrackerMsgDrop()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QaxNet::CQMsg::SetDropHandler(LIVE_MSG_NEW_BLOCK, LiveFreeTrackerMsg);
        QaxNet::CQMsg::SetDropHandler(LIVE_MSG_BLOCK_ADDR, LiveFreeTrackerMsg);
    });
}
