#pragma once
// QaxNet::CSndQueue: a peer socket's datagrams waiting for their send time,
// earliest first. Any thread pushes; the socket's send thread pops.
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "QaxHeapTree.h"

namespace QaxNet {

class CQaxPeerSocket;

// One datagram to send. Record and data copy come from the peer's BytePool;
// deleting the record returns both.
struct stSend {
    uint64_t nSendTime = 0; // GetTimeUS microseconds
    char* pData = nullptr;
    int nLen = 0;
    sockaddr_in addr{};
    CQaxPeerSocket* pSkt = nullptr;

    stSend() = default;
    ~stSend();
    stSend(const stSend&) = delete;
    stSend& operator=(const stSend&) = delete;

    // Null when memory cannot be had (no exceptions in the engine).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);
};

enum { QAX_SNDQ_CAPACITY = 5000 };

class CSndQueue {
public:
    explicit CSndQueue(unsigned limit);
    ~CSndQueue();
    CSndQueue(const CSndQueue&) = delete;
    CSndQueue& operator=(const CSndQueue&) = delete;

    // 0 when closed or more than the limit are queued; 1 otherwise. A length
    // outside 1..1600 is dropped and still reported as 1.
    int PushQ(const char* data, int len, const sockaddr_in* dst, CQaxPeerSocket* skt, uint64_t sendTime);
    // The earliest record once its time has come, else null. The caller
    // sends it and deletes it.
    stSend* PopQ();

    unsigned GetCount();
    // Send time of the earliest record; all bits set when empty.
    uint64_t GetNextDue() const { return m_nNextDue.load(); }

    // The send thread's wait: returns once the earliest record is due, when
    // Wake is called, or after maxMs at the latest. A push of an earlier
    // record wakes it, so nothing waits past its time for the thread.
    void WaitDue(int maxMs);
    // Ends a wait in progress (or the next one) at once.
    void Wake();

private:
    HeapTree<stSend*> m_heap;
    unsigned m_nLimit;
    std::atomic<uint64_t> m_nNextDue;
    std::atomic<int> m_bClosed;
    bool m_bWake = false;
    std::mutex m_lock;
    std::condition_variable m_cond;
};

} // namespace QaxNet
