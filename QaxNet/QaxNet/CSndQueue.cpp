/*
 * Holds datagrams in a heap keyed by send time. PushQ copies the data into a pooled record, and
 * wakes the waiting thread when the new record is due no later than the cached next due time.
 * WaitDue sleeps until that time, and PopQ hands over the earliest record and refreshes the cache.
 * m_lock guards the heap and the wake flag; the due time and the closed flag are atomics, so they
 * can also be read without it.
 */
#include "CSndQueue.h"

#include <chrono>
#include <cstring>

#include "CQaxPeerPools.h"
#include "CWHQueue.h"
#include "QaxThread.h"

namespace QaxNet {

static const uint64_t NO_DUE = ~0ull;

stSend::~stSend()
{
    nLen = 0;
    if (pData) {
        CQaxPeerPools::sm_Bytepool.Release(pData);
        pData = nullptr;
    }
}

void* stSend::operator new(size_t size) noexcept
{
    return CQaxPeerPools::sm_Bytepool.Allocate(size);
}

void stSend::operator delete(void* p)
{
    CQaxPeerPools::sm_Bytepool.Release(p);
}

CSndQueue::CSndQueue(unsigned limit) : m_heap(QAX_SNDQ_CAPACITY), m_nLimit(limit), m_nNextDue(NO_DUE), m_bClosed(0) {}

CSndQueue::~CSndQueue()
{
    m_bClosed.store(1);
    m_nNextDue.store(NO_DUE);
    std::lock_guard<std::mutex> l(m_lock);
    while (m_heap.Size() > 0) {
        delete m_heap.Peek().value;
        m_heap.Pop();
    }
}

unsigned CSndQueue::GetCount()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_heap.Size();
}

int CSndQueue::PushQ(const char* data, int len, const sockaddr_in* dst, CQaxPeerSocket* skt, uint64_t sendTime)
{
    if (m_bClosed.load())
        return 0;
    {
        std::lock_guard<std::mutex> l(m_lock);
        // With a limit of 100 the 101st record is still taken and the 102nd refused.
        if (m_heap.Size() > m_nLimit)
            return 0;
    }
    if (!data || len < 1 || len > QAX_MAX_DATAGRAM)
        return 1;
    stSend* rec = new stSend;
    if (!rec)
        return 0;
    rec->pData = static_cast<char*>(CQaxPeerPools::sm_Bytepool.Allocate((size_t)len));
    if (!rec->pData) {
        delete rec;
        return 0;
    }
    memcpy(rec->pData, data, (size_t)len);
    rec->nLen = len;
    if (dst)
        rec->addr = *dst;
    rec->pSkt = skt;
    rec->nSendTime = sendTime;
    std::lock_guard<std::mutex> l(m_lock);
    // The queue may have closed or filled while the copy was made without the lock, so this is
    // decided again here; deleting rec also returns its data copy.
    if (m_bClosed.load() || !m_heap.Push(sendTime, rec)) {
        delete rec;
        return 0;
    }
    if (sendTime <= m_nNextDue.load()) {
        // Due before whatever the send thread waits for.
        m_nNextDue.store(sendTime);
        m_cond.notify_one();
    }
    return 1;
}

void CSndQueue::WaitDue(int maxMs)
{
    std::unique_lock<std::mutex> l(m_lock);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (!m_bWake && !m_bClosed.load()) {
        uint64_t due = m_nNextDue.load();
        uint64_t now = GetTimeUS();
        if (due <= now)
            break;
        auto until = limit;
        // NO_DUE marks an empty queue and is no real time, so only the limit counts then.
        if (due != NO_DUE) {
            // One microsecond more covers the fraction GetTimeUS drops.
            auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(due - now + 1);
            if (at < until)
                until = at;
        }
        if (m_cond.wait_until(l, until) == std::cv_status::timeout && std::chrono::steady_clock::now() >= limit)
            break;
    }
    // Cleared on every way out, so one Wake ends one wait at most.
    m_bWake = false;
}

void CSndQueue::Wake()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_bWake = true;
    m_cond.notify_all();
}

stSend* CSndQueue::PopQ()
{
    if (m_bClosed.load())
        return nullptr;
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_heap.Size() == 0)
            return nullptr;
    }
    uint64_t now = GetTimeUS();
    std::lock_guard<std::mutex> l(m_lock);
    if (m_heap.Size() == 0 || m_bClosed.load())
        return nullptr;
    if (m_nNextDue.load() > now) {
        // The first reading was taken before the lock; waiting for it may have made the record due
        // meanwhile.
        now = GetTimeUS();
        if (m_nNextDue.load() > now)
            return nullptr;
    }
    stSend* rec = m_heap.Peek().value;
    m_heap.Pop();
    m_nNextDue.store(m_heap.Size() > 0 ? m_heap.Peek().key : NO_DUE);
    return rec;
}

} // namespace QaxNet
