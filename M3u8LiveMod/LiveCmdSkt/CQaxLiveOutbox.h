#pragma once
// The tracker client's messages to block schedulers, delivered in the order
// they were made, on a worker of the message loop that holds no lock: the
// scheduler runs a 3025 inline on the sending worker and may call back into
// the tracker client under a lock of its own, while its other threads call
// the tracker client under that same lock. Sending from inside a call of
// the scheduler, or under the channel lock, would lock the two objects in
// opposite orders. One thread delivers at a time; a thread that finds
// another delivering leaves its records to it, so the order holds.
#include <atomic>
#include <cstdint>

#include "QaxDS.h"
#include "QaxLock.h"

class CQaxLiveOutbox {
public:
    CQaxLiveOutbox() = default;
    ~CQaxLiveOutbox();
    CQaxLiveOutbox(const CQaxLiveOutbox&) = delete;
    CQaxLiveOutbox& operator=(const CQaxLiveOutbox&) = delete;

    // Queues a message for a scheduler handle; a record in lParam (3025,
    // 3026) now belongs to the outbox. bSend: sent and waited for, else
    // posted.
    void Add(long hMsg, unsigned msg, long wParam, long lParam, int bSend);

    // Delivers everything queued, oldest first, unless another thread is at
    // it (that thread then delivers these too). A record whose message
    // could not be queued is freed here. Run it on a message-loop worker
    // holding no lock: 3025 then runs inline on it.
    void Deliver();

    // Frees every record still queued (nothing is delivered any more).
    void Clear();

    unsigned Size();

    // Whether a delivery pass has to be asked for: true once while records
    // wait, until the pass asked for starts (PassStarts) or could not be
    // asked (PassFailed).
    bool NeedsPass() { return Size() > 0 && !m_bPassAsked.exchange(true); }
    void PassFailed() { m_bPassAsked.store(false); }
    void PassStarts() { m_bPassAsked.store(false); }

    // Frees the record a message of the tracker client carries.
    static void FreeRecord(unsigned msg, long lParam);

private:
    struct stItem {
        long hMsg;
        unsigned nMsg;
        long wParam;
        long lParam;
        int bSend;
    };
    bool Take(stItem* pOut);

    SimpleMutex m_lock;
    QaxDS::Queue<stItem> m_Queue;
    std::atomic<bool> m_bDelivering{false};
    std::atomic<bool> m_bPassAsked{false};
};
