#pragma once
// QaxNet::CQaxBuffer: thread-safe circular byte buffer of 45000 or 90000
// bytes whose storage comes from the peer's block pools.
#include <atomic>
#include <cstddef>

#include "QaxLock.h"

namespace QaxNet {

class CQaxBuffer {
public:
    // 45000 takes a send block, 90000 a receive block; any other size gets
    // no storage and every later operation returns -1.
    explicit CQaxBuffer(int size);
    virtual ~CQaxBuffer();
    CQaxBuffer(const CQaxBuffer&) = delete;
    CQaxBuffer& operator=(const CQaxBuffer&) = delete;

    // Bytes copied; 0 when full, or when bAll is set and len does not fit;
    // -1 without storage, with a null source or a length below 1.
    int Write(int len, const void* src, unsigned bAll);
    // Bytes copied; 0 for len 0 or an empty buffer; -1 without storage, with
    // a null destination or a negative length.
    int Read(int len, void* dst);
    int Clear();
    int GetFreeByte();
    int GetBufedByte() const { return m_nBufed.load(); }
    int GetCapacity() const { return m_nCapacity; }

    // The objects themselves come from the peer's BytePool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);

private:
    int m_bValid;
    unsigned char* m_pBlock;
    std::atomic<int> m_nBufed;
    int m_nCapacity;
    int m_nRead;
    int m_nWrite;
    SimpleMutex m_lock;
};

} // namespace QaxNet
