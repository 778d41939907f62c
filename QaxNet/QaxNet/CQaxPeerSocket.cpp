#include "CQaxPeerSocket.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include "CSndQueue.h"
#include "QaxHeader.h"
#include "QaxLog.h"
#include "QaxNetPeer.h"
#include "QaxThread.h"

namespace QaxNet {

CQaxPeerSocket::CQaxPeerSocket()
    : m_pPeer(nullptr), m_nRecvOnly(0), m_pSndQueue(nullptr), m_nSendThreadRunning(0), m_nSendThread(0),
      m_nStop(1), m_bAlive(false)
{
    m_Started.InitEvent();
}

CQaxPeerSocket::~CQaxPeerSocket()
{
    Shutdown();
    m_Started.CloseEvent();
}

int CQaxPeerSocket::Create(QaxNetPeer* peer, unsigned port, const char* addr, int type, int protocol, int backlog)
{
    if (!peer || !addr || m_nSendThread.load())
        return 0;
    m_pPeer = peer;
    {
        CQaxAutoLock l(m_FdLock);
        if (!CQaxSocket::Create((uint16_t)port, addr, type, protocol, backlog, 1))
            return 0;
    }
    const unsigned char* a = (const unsigned char*)&m_LocalAddr.sin_addr.s_addr;
    m_nRecvOnly = a[3] == 255 ? 1 : 0;
    {
        CQaxAutoLock l(m_QueueLock);
        delete m_pSndQueue;
        m_pSndQueue = new CSndQueue(SEND_QUEUE_LIMIT);
    }
    if (m_nRecvOnly) {
        m_nStop = 0;
        m_bAlive = true;
        return 1;
    }
    m_nStop = 0;
    m_Started.WaitOnEvent(0); // clear a stale signal
    m_nSendThread = 1;
    if (QaxThread::Create(&CQaxPeerSocket::SendToLoop, this, 0, 1024 * 1024) != 0) {
        m_nSendThread = 0;
    } else {
        uint64_t deadline = GetTimeMS() + SEND_THREAD_START_MS;
        while (!m_nSendThreadRunning.load() && m_nSendThread.load() && GetTimeMS() < deadline)
            m_Started.WaitOnEvent(100);
    }
    if (!m_nSendThreadRunning.load()) {
        qPrint("Create SendToLoop Thread Fail!\n");
        m_nStop = 1;
        CQaxAutoLock l(m_FdLock);
        Close();
        return 0;
    }
    m_bAlive = true;
    return 1;
}

void CQaxPeerSocket::Stop()
{
    m_bAlive = false;
    m_nStop = 1;
    {
        // The send thread may be waiting for its next datagram.
        CQaxAutoLock q(m_QueueLock);
        if (m_pSndQueue)
            m_pSndQueue->Wake();
    }
    CQaxAutoLock l(m_FdLock);
    Close();
}

void CQaxPeerSocket::Shutdown()
{
    Stop();
    // The send thread leaves at once when woken, within one 50-ms wait for
    // writability otherwise; give it ample time but never wait without end.
    uint64_t deadline = GetTimeMS() + 10000;
    while (m_nSendThread.load() && GetTimeMS() < deadline)
        QaxSleep(31);
    if (m_nSendThread.load() == 0) {
        CQaxAutoLock l(m_QueueLock);
        delete m_pSndQueue;
        m_pSndQueue = nullptr;
    }
}

int CQaxPeerSocket::SendTo(const char* data, int len, const sockaddr* to)
{
    if (m_nRecvOnly)
        return len;
    if (to && m_pPeer && m_pPeer->GetBlackList().IsBlack(((const sockaddr_in*)to)->sin_addr.s_addr))
        return len;
    CQaxAutoLock l(m_FdLock);
    if (m_hSocket == -1)
        return 0;
    return CQaxSocket::SendTo(data, len, to);
}

int CQaxPeerSocket::RecvIfSame(int fd, char* buf, int size, sockaddr_in* from)
{
    CQaxAutoLock l(m_FdLock);
    if (m_hSocket == -1 || m_hSocket != fd)
        return -1;
    socklen_t alen = sizeof(*from);
    return (int)recvfrom(fd, buf, (size_t)size, MSG_DONTWAIT, (sockaddr*)from, &alen);
}

int CQaxPeerSocket::PushSend(const char* data, int len, const sockaddr_in& to, uint64_t sendTimeUS)
{
    if (!m_bAlive.load())
        return 0;
    CQaxAutoLock l(m_QueueLock);
    if (!m_pSndQueue)
        return 0;
    return m_pSndQueue->PushQ(data, len, &to, this, sendTimeUS);
}

int CQaxPeerSocket::SendQueue()
{
    if (m_nRecvOnly || !m_pSndQueue)
        return 0;
    int total = 0;
    for (;;) {
        // Only this thread pops, and the queue is replaced only once this
        // thread has left, so the pointer is stable here.
        stSend* s = m_pSndQueue->PopQ();
        if (!s)
            break;
        if (m_nStop.load()) {
            delete s;
            return total;
        }
        bool send = true;
        if (s->nLen >= QAX_MIN_LEN_UMTP && QaxGetU16((const unsigned char*)s->pData + 4) == QAX_PROTO_UDT && m_pPeer) {
            const unsigned char* p = (const unsigned char*)s->pData;
            send = m_pPeer->IsUMTPClose(s->addr, QaxGetU16(p + 6), QaxGetU16(p + 8)) == 0;
        }
        if (send) {
            int r = SendTo(s->pData, s->nLen, (const sockaddr*)&s->addr);
            if (r < 0) {
                int e = errno;
                delete s;
                if ((e == EINTR || e == EAGAIN || e == EWOULDBLOCK) && !m_nStop.load())
                    QaxSleep(1);
                return total;
            }
            if (r > 0)
                total += r;
        }
        delete s;
    }
    return total;
}

void* CQaxPeerSocket::SendToLoop(void* arg)
{
    CQaxPeerSocket* self = (CQaxPeerSocket*)arg;
    // Stop closes the descriptor without waiting for this thread; it sets the
    // stop flag first, and SendTo checks the descriptor under its lock.
    int fd = self->m_hSocket;
    self->m_nSendThreadRunning = 1;
    self->m_Started.SetEvent();
    while (!self->m_nStop.load() && !self->m_nRecvOnly && fd != -1) {
        // Asleep until the earliest datagram is due or an earlier one comes
        // (or the socket stops): an idle socket costs no wake-ups, and a
        // datagram leaves at its time, not at the next poll. The bound only
        // re-checks the flags now and then.
        self->m_pSndQueue->WaitDue(SEND_WAIT_MAX_MS);
        if (self->m_nStop.load())
            break;
        pollfd p;
        p.fd = fd;
        p.events = POLLOUT;
        p.revents = 0;
        int rc = poll(&p, 1, 50);
        if (rc == 0)
            continue;
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p.revents & POLLNVAL)
            break;
        if (p.revents & POLLERR) {
            // A reported network error (e.g. from ICMP) is not a reason to stop.
            int err = 0;
            socklen_t len = sizeof(err);
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        }
        self->SendQueue();
    }
    self->m_nSendThreadRunning = 0;
    self->m_nSendThread = 0;
    return nullptr;
}

} // namespace QaxNet
