#pragma once
// The events a data-block connection posts to the live client, and the queue
// that delivers them one at a time.
//
// The message loop hands consecutive messages for one object to different
// workers, where they may be handled at the same time and finish out of
// order. Segments must reach the channel's ring in block order, so a
// connection's events go through a CQaxLivePostQueue: the next one is posted
// only when the receiver has handled and freed the one before. The receiver
// therefore frees every record with LiveFreeMsg, after handling it.
//
//   2034  wParam: stLiveStartRec*  (the block has started; serve it on wVPort)
//   2028  lParam: TSDataInf*       (a checked segment, or an early part)
//   2029  wParam: channel id, lParam: TreeKey* (the whole block is in)
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "TSDataInf.h"
#include "QaxTreeKey.h"

enum {
    LIVE_MSG_TSDATA = 2028,
    LIVE_MSG_BLOCK_DONE = 2029,
    LIVE_MSG_BLOCK_START = 2034,
};

struct stLiveStartRec {
    TreeKey key;
    uint32_t dwChannelID;
    uint16_t wVPort; // the local piece-exchange port that serves the block
    uint8_t szSpare[2];
};
static_assert(sizeof(stLiveStartRec) == 24, "the start record is 24 bytes");

// Frees a record of message 2028, 2029 or 2034 (others are ignored) and lets
// the connection's next event go out. Call it once per message, after the
// message has been handled. The message loop calls it for a message that
// reaches nobody (its receiver is gone).
void LiveFreeMsg(unsigned msg, long wParam, long lParam);

// The receiver stores the segment record of a 2028 through this: push runs
// unless the record's connection was cancelled meanwhile, and is counted for
// that connection. Answers push's result, or -3 when the connection was
// cancelled (the record is not stored). The record is still freed with
// LiveFreeMsg afterwards.
int LiveStoreTSMsg(long lParam, const std::function<int(const TSDataInf&)>& push);

// 0 when the connection that posted this 2028/2029/2034 has been cancelled
// (see CQaxLivePostQueue::Cancel) since; else 1.
int LiveMsgLive(unsigned msg, long wParam, long lParam);

class CQaxLivePostQueue;
// The queue (the connection) that posted this 2028/2029/2034; none for
// other messages. Only compared, never followed: the receiver checks that
// an event comes from the connection it still runs.
const CQaxLivePostQueue* LiveMsgSender(unsigned msg, long wParam, long lParam);

class CQaxLivePostQueue : public std::enable_shared_from_this<CQaxLivePostQueue> {
public:
    // target: the message handle of the receiver; 0 drops every event.
    static std::shared_ptr<CQaxLivePostQueue> New(long target);
    ~CQaxLivePostQueue();
    CQaxLivePostQueue(const CQaxLivePostQueue&) = delete;
    CQaxLivePostQueue& operator=(const CQaxLivePostQueue&) = delete;

    void PostStart(const TreeKey& key, uint32_t channelId, uint16_t vport);
    void PostTSData(const TSDataInf& seg);
    void PostBlockDone(uint32_t channelId, const TreeKey& key);

    // Events queued or posted and not yet freed by the receiver.
    size_t Outstanding();

    // The connection is given up: events not yet posted are freed, later
    // ones are never posted, and a segment already on its way is not stored.
    // Waits for a store that is running. Answers the number of segment
    // records stored before (push answered 0).
    int Cancel();
    // Runs push for a segment record of this queue unless cancelled; see
    // LiveStoreTSMsg.
    int Store(const TSDataInf& seg, const std::function<int(const TSDataInf&)>& push);
    bool IsCancelled();
    // A segment record or the completion could not be posted (the loop's
    // urgent queue was full, or the loop stopping): the block cannot be
    // whole, so nothing after it is posted and its connection fails.
    bool HasLost();

    // LiveFreeMsg calls this once a posted record was freed.
    void OnHandled();

private:
    struct stItem {
        unsigned nMsg;
        long wParam;
        long lParam;
    };
    explicit CQaxLivePostQueue(long target);
    void Add(const stItem& item);
    void SendNextLocked();

    std::mutex m_Lock;
    // Held while a segment is stored and while cancelling, so that no
    // segment is stored once Cancel has returned.
    std::mutex m_StoreLock;
    bool m_bCancelled;
    bool m_bLost;
    int m_nStored;
    long m_hTarget;
    std::deque<stItem> m_Wait;
    bool m_bInFlight;
};
