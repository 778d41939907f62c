#pragma once
// One bound UDP socket of the peer: a sending socket on a local address, or
// the receive-only twin on that address's .255. A sending socket owns a send
// queue of timed datagrams and the thread that drains it.
#include <atomic>

#include "CQaxSocket.h"
#include "QaxLock.h"

namespace QaxNet {

class QaxNetPeer;
class CSndQueue;

class CQaxPeerSocket : public CQaxSocket {
public:
    enum { SEND_QUEUE_LIMIT = 1000, SEND_THREAD_START_MS = 3000, SEND_WAIT_MAX_MS = 1000 };

    CQaxPeerSocket();
    ~CQaxPeerSocket() override;

    // Binds (port reuse on); marks the socket receive-only when the address
    // ends in .255; a sending socket starts its send thread and waits up to
    // 3000 ms for it. Returns 1 bound, 0 failed. May be called again on a
    // socket that was shut down (the peer re-binds a returning address).
    int Create(QaxNetPeer* peer, unsigned port, const char* addr, int type, int protocol, int backlog);
    // Receive-only: the length, nothing sent. Black destination: the length,
    // nothing sent. Otherwise one sendto: its count, -1 on error, 0 when the
    // socket has no descriptor.
    int SendTo(const char* data, int len, const sockaddr* to);
    // One drain of the send queue (send thread): sends what is due.
    int SendQueue();
    // Queues a datagram for its time; 0 when refused.
    int PushSend(const char* data, int len, const sockaddr_in& to, uint64_t sendTimeUS);
    // Marks the socket dead, tells its send thread to leave and closes the
    // descriptor, without waiting. The object stays valid.
    void Stop();
    // Stop, then waits (bounded) for the send thread and drops what is queued.
    void Shutdown();

    int IsRecvOnly() const { return m_nRecvOnly; }
    bool IsAlive() const { return m_bAlive.load(); }
    uint32_t GetLocalIP() const { return m_LocalAddr.sin_addr.s_addr; }
    // Reads one datagram if the descriptor is still fd (receive thread).
    int RecvIfSame(int fd, char* buf, int size, sockaddr_in* from);
    // True when no send thread exists (ended or never started).
    bool SendThreadDone() const { return m_nSendThread.load() == 0; }

private:
    static void* SendToLoop(void* arg);

    QaxNetPeer* m_pPeer;
    int m_nRecvOnly;
    CSndQueue* m_pSndQueue;
    SignaledEvent m_Started;
    std::atomic<int> m_nSendThreadRunning; // set by the thread while it loops
    std::atomic<int> m_nSendThread;        // 1 from start request until the thread has left
    std::atomic<int> m_nStop;
    std::atomic<bool> m_bAlive;
    SimpleMutex m_FdLock; // descriptor use against its close
    SimpleMutex m_QueueLock; // the send-queue pointer against its replacement
};

} // namespace QaxNet
