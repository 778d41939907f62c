/*
 * Moves bytes through a ring laid over one pooled block. Write copies in at m_nWrite, Read copies
 * out from m_nRead, and both indexes wrap at m_nCapacity. Equal indexes can mean empty or full, so
 * m_nBufed decides which. Both hold m_lock across the copy and the index update, so neither side
 * sees half a change.
 */
#include "CQaxBuffer.h"

#include <cstring>

#include "CQaxPeerPools.h"

namespace QaxNet {

// Being noexcept, a null from the pool becomes the result of new and no constructor runs, so
// callers must test the pointer.
void* CQaxBuffer::operator new(size_t size) noexcept
{
    return CQaxPeerPools::sm_Bytepool.Allocate(size);
}

void CQaxBuffer::operator delete(void* p)
{
    CQaxPeerPools::sm_Bytepool.Release(p);
}

CQaxBuffer::CQaxBuffer(int size) : m_bValid(0), m_pBlock(nullptr), m_nBufed(0), m_nCapacity(0), m_nRead(0), m_nWrite(0)
{
    if (size == QAX_SEND_BUF_SIZE) {
        stSendBufBlock* b = CQaxPeerPools::sm_SendBufPool.Allocate();
        m_pBlock = b ? b->data : nullptr;
    } else if (size == QAX_RECV_BUF_SIZE) {
        stRecvBufBlock* b = CQaxPeerPools::sm_RecvBufPool.Allocate();
        m_pBlock = b ? b->data : nullptr;
    }
    if (m_pBlock)
        m_nCapacity = size;
    m_bValid = 1;
}

CQaxBuffer::~CQaxBuffer()
{
    CQaxAutoLock l(m_lock);
    if (!m_pBlock)
        return;
    // The capacity is the only record of which pool the block came from, and the block must go
    // back to that one.
    if (m_nCapacity == QAX_SEND_BUF_SIZE)
        CQaxPeerPools::sm_SendBufPool.Release(reinterpret_cast<stSendBufBlock*>(m_pBlock));
    else
        CQaxPeerPools::sm_RecvBufPool.Release(reinterpret_cast<stRecvBufBlock*>(m_pBlock));
    m_pBlock = nullptr;
}

int CQaxBuffer::Write(int len, const void* src, unsigned bAll)
{
    CQaxAutoLock l(m_lock);
    if (!m_pBlock || !src || len <= 0)
        return -1;
    int freeBytes = m_nCapacity - m_nBufed.load();
    if (freeBytes == 0 || (bAll && freeBytes < len))
        return 0;
    int n = len < freeBytes ? len : freeBytes;
    const unsigned char* s = static_cast<const unsigned char*>(src);
    // With capacity 45000, m_nWrite 44000 and n 3000, 1000 bytes fill the end, 2000 go to the
    // front and m_nWrite becomes 2000.
    int first = m_nCapacity - m_nWrite;
    if (first > n)
        first = n;
    memcpy(m_pBlock + m_nWrite, s, (size_t)first);
    if (n > first)
        memcpy(m_pBlock, s + first, (size_t)(n - first));
    m_nWrite = (m_nWrite + n) % m_nCapacity;
    m_nBufed.fetch_add(n);
    return n;
}

int CQaxBuffer::Read(int len, void* dst)
{
    CQaxAutoLock l(m_lock);
    if (!m_pBlock || !dst || len < 0)
        return -1;
    int have = m_nBufed.load();
    if (len == 0 || have == 0)
        return 0;
    int n = len < have ? len : have;
    unsigned char* d = static_cast<unsigned char*>(dst);
    int first = m_nCapacity - m_nRead;
    if (first > n)
        first = n;
    memcpy(d, m_pBlock + m_nRead, (size_t)first);
    if (n > first)
        memcpy(d + first, m_pBlock, (size_t)(n - first));
    m_nRead = (m_nRead + n) % m_nCapacity;
    m_nBufed.fetch_sub(n);
    return n;
}

int CQaxBuffer::Clear()
{
    CQaxAutoLock l(m_lock);
    m_nRead = 0;
    m_nWrite = 0;
    m_nBufed.store(0);
    return 0;
}

int CQaxBuffer::GetFreeByte()
{
    CQaxAutoLock l(m_lock);
    if (!m_pBlock)
        return -1;
    return m_nCapacity - m_nBufed.load();
}

} // namespace QaxNet
