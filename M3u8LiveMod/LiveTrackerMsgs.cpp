/*
 * Frees tracker records by message number, which decides the type that lParam is cast to.
 */
#include "LiveTrackerMsgs.h"

#include <mutex>

#include "CQMsg.h"

void LiveFreeTrackerMsg(unsigned msg, long, long lParam)
{
    if (msg == QAX_MSG_LIVE_NEW_BLOCK) {
        stLiveNewBlockMsg* r = reinterpret_cast<stLiveNewBlockMsg*>(lParam);
        // The first holder is a separate allocation read through r, so it must go before the
        // record.
        if (r)
            delete r->pFirstHolder;
        delete r;
    } else if (msg == QAX_MSG_LIVE_BLOCK_ADDR) {
        delete reinterpret_cast<stChannelBlockAddr*>(lParam);
    }
}

void LiveRegisterTrackerMsgDrop()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QaxNet::CQMsg::SetDropHandler(QAX_MSG_LIVE_NEW_BLOCK, LiveFreeTrackerMsg);
        QaxNet::CQMsg::SetDropHandler(QAX_MSG_LIVE_BLOCK_ADDR, LiveFreeTrackerMsg);
    });
}
