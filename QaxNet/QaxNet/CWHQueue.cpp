/*
 * Passes datagrams between threads through a ring of slots under one mutex. A push copies the
 * bytes to the heap and signals; a pop hands that same copy to the caller, so ownership moves with
 * the pointer. Both pops share one take routine and differ only in waiting. Closing is final:
 * m_bClosed is never cleared, so later pushes and pops return at once.
 */
#include "CWHQueue.h"

#include <cstring>

namespace QaxNet {

// A slot holds its datagram only while it is queued: the queue is deep for
// bursts but mostly near empty, so its memory follows what waits in it.
CWHQueue::CWHQueue() : m_bClosed(false), m_nCount(0), m_nWrite(0), m_nRead(0)
{
    for (stSlot& s : m_slots) {
        s.pData = nullptr;
        s.nLen = 0;
        memset(&s.addr, 0, sizeof(s.addr));
        s.pSkt = nullptr;
    }
}

CWHQueue::~CWHQueue()
{
    Destroy();
}

int CWHQueue::PushQ(const char* data, int len, const sockaddr_in* src, CQaxPeerSocket* skt)
{
    if (!data || len < 1 || len > QAX_MAX_DATAGRAM)
        return 0;
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_bClosed)
            return 0;
        // Equal indexes mean empty, so a full ring needs another sign. With m_nWrite at 1999 next
        // wraps to 0, and the push is refused if m_nRead is 0.
        int next = (m_nWrite + 1) % QAX_WHQ_SLOTS;
        if (next == m_nRead)
            return 0; // one slot always stays empty
        stSlot& s = m_slots[m_nWrite];
        s.pData = new char[len];
        memcpy(s.pData, data, (size_t)len);
        s.nLen = len;
        if (src)
            s.addr = *src;
        else
            memset(&s.addr, 0, sizeof(s.addr));
        s.pSkt = skt;
        m_nWrite = next;
        ++m_nCount;
    }
    m_cond.notify_one();
    return 1;
}

char* CWHQueue::PopQ(int* len, sockaddr_in* src, CQaxPeerSocket** skt)
{
    if (len)
        *len = 0;
    std::unique_lock<std::mutex> l(m_lock);
    // The condition is tested before sleeping and after each wake-up, so an earlier push or close
    // is not missed.
    m_cond.wait(l, [this] { return m_bClosed || m_nRead != m_nWrite; });
    return TakeLocked(len, src, skt);
}

char* CWHQueue::TryPopQ(int* len, sockaddr_in* src, CQaxPeerSocket** skt)
{
    if (len)
        *len = 0;
    std::lock_guard<std::mutex> l(m_lock);
    return TakeLocked(len, src, skt);
}

char* CWHQueue::TakeLocked(int* len, sockaddr_in* src, CQaxPeerSocket** skt)
{
    if (m_bClosed || m_nRead == m_nWrite)
        return nullptr;
    stSlot& s = m_slots[m_nRead];
    char* out = s.pData;
    s.pData = nullptr;
    if (len)
        *len = s.nLen;
    if (src)
        *src = s.addr;
    if (skt)
        *skt = s.pSkt;
    m_nRead = (m_nRead + 1) % QAX_WHQ_SLOTS;
    --m_nCount;
    return out;
}

void CWHQueue::Destroy()
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_bClosed = true;
        // Only slots from read to write still own memory. A second run, such as the destructor
        // after an explicit Destroy, finds equal indexes and frees nothing.
        for (; m_nRead != m_nWrite; m_nRead = (m_nRead + 1) % QAX_WHQ_SLOTS) {
            delete[] m_slots[m_nRead].pData;
            m_slots[m_nRead].pData = nullptr;
        }
        m_nCount = 0;
        m_nRead = 0;
        m_nWrite = 0;
    }
    m_cond.notify_all();
}

int CWHQueue::GetCount()
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_nCount;
}

} // namespace QaxNet
