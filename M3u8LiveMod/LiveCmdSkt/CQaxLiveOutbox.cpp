/*
 * Passes messages through a locked queue: Add pushes, and Deliver takes them one by one, releasing
 * the lock before each send so that a receiver may call Add again. A record belongs to the queue
 * until its message is accepted.
 */
#include "CQaxLiveOutbox.h"

#include "CQMsg.h"
#include "QaxLiveSchedMsg.h"

CQaxLiveOutbox::~CQaxLiveOutbox()
{
    Clear();
}

void CQaxLiveOutbox::Add(long hMsg, unsigned msg, long wParam, long lParam, int bSend)
{
    CQaxAutoLock l(m_lock);
    m_Queue.Push({hMsg, msg, wParam, lParam, bSend});
}

bool CQaxLiveOutbox::Take(stItem* pOut)
{
    CQaxAutoLock l(m_lock);
    // Test and pop share one lock, so two threads cannot take the same item.
    if (m_Queue.IsEmpty())
        return false;
    *pOut = m_Queue.Pop();
    return true;
}

void CQaxLiveOutbox::Deliver()
{
    for (;;) {
        if (m_bDelivering.exchange(true))
            return;
        stItem it;
        while (Take(&it)) {
            int r = it.bSend ? QaxNet::CQMsg::SendMsg(it.hMsg, it.nMsg, it.wParam, it.lParam)
                             : QaxNet::CQMsg::PostMsg(it.hMsg, it.nMsg, it.wParam, it.lParam);
            // Zero means the receiver now owns the record; freeing it then would be a double
            // delete.
            if (r != 0)
                FreeRecord(it.nMsg, it.lParam);
        }
        m_bDelivering.store(false);
        // A record queued after the last look but before the flag dropped
        // would wait for the next delivery: look once more.
        if (Size() == 0)
            return;
    }
}

void CQaxLiveOutbox::Clear()
{
    stItem it;
    while (Take(&it))
        FreeRecord(it.nMsg, it.lParam);
}

unsigned CQaxLiveOutbox::Size()
{
    CQaxAutoLock l(m_lock);
    return m_Queue.Size();
}

void CQaxLiveOutbox::FreeRecord(unsigned msg, long lParam)
{
    // The type deleted must match the message. A new message that carries a record needs its own
    // branch, or the record leaks.
    if (msg == QAX_MSG_LIVE_NEW_BLOCK)
        delete reinterpret_cast<stLiveNewBlockMsg*>(lParam);
    else if (msg == QAX_MSG_LIVE_BLOCK_ADDR)
        delete reinterpret_cast<stChannelBlockAddr*>(lParam);
}
