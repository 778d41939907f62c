#pragma once
// QaxNet::CWHQueue: bounded first-in first-out queue of received datagrams.
// Producers push from socket threads; one consumer blocks in PopQ.
#include <netinet/in.h>

#include <condition_variable>
#include <mutex>

namespace QaxNet {

class CQaxPeerSocket;

enum { QAX_WHQ_SLOTS = 2000, QAX_MAX_DATAGRAM = 1600 };

class CWHQueue {
public:
    CWHQueue();
    ~CWHQueue();
    CWHQueue(const CWHQueue&) = delete;
    CWHQueue& operator=(const CWHQueue&) = delete;

    // 1 queued; 0 refused (length outside 1..1600, closed, or 1999 queued).
    int PushQ(const char* data, int len, const sockaddr_in* src, CQaxPeerSocket* skt);
    // Blocks until a datagram arrives or the queue is closed. Returns the
    // datagram, which the caller frees with delete[], or null with *len 0
    // once closed.
    char* PopQ(int* len, sockaddr_in* src, CQaxPeerSocket** skt);
    // The same without waiting: null with *len 0 when nothing is queued.
    char* TryPopQ(int* len, sockaddr_in* src, CQaxPeerSocket** skt);
    // Closes the queue, frees what it holds and wakes every waiting consumer.
    void Destroy();
    int GetCount();

private:
    // Under m_lock: the next datagram, or null when none.
    char* TakeLocked(int* len, sockaddr_in* src, CQaxPeerSocket** skt);

    struct stSlot {
        char* pData;
        int nLen;
        sockaddr_in addr;
        CQaxPeerSocket* pSkt;
    };

    std::mutex m_lock;
    // Counts queued datagrams; a close wakes all waiters.
    std::condition_variable m_cond;
    bool m_bClosed;
    int m_nCount;
    int m_nWrite;
    int m_nRead;
    stSlot m_slots[QAX_WHQ_SLOTS];
};

} // namespace QaxNet
