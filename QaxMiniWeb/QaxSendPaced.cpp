/*
 * Sends a head and a tail buffer as one byte stream, chunk by chunk with pauses, and returns the
 * bytes sent, fewer than the total when the run flag clears, the socket fails or the client
 * stalls. One process-wide stall limit serves both as the socket's send time-out and as the
 * longest time without progress. On a blocking socket QaxApplySendStallLimit has to come first, or
 * a full send buffer could hold sendmsg without end and neither flag nor limit would be looked at.
 */
#include "QaxSendPaced.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>

#include "CQaxSocket.h"
#include "QaxThread.h"

namespace {

std::atomic<int> g_nStallMs{QAX_SEND_STALL_MS};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sends [off, off + len) of head+tail; the bytes moved. A temporary stop
// (time-out, EAGAIN, EINTR) answers what went out so far; any other error -1.
int SendRange(int fd, const char* head, int headLen, const char* tail, int off, int len)
{
    int sent = 0;
    while (sent < len) {
        int at = off + sent, left = len - sent;
        iovec iov[2];
        int n = 0;
        // With headLen 100, off 90 and len 30, the head gives its last 10 bytes and the tail its
        // first 20.
        if (at < headLen) {
            int k = headLen - at < left ? headLen - at : left;
            iov[n++] = {(void*)(head + at), (size_t)k};
            left -= k;
            at += k;
        }
        if (left > 0)
            iov[n++] = {(void*)(tail + (at - headLen)), (size_t)left};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = (size_t)n;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a process-ending
        // SIGPIPE.
        ssize_t r = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                return sent;
            return -1;
        }
        sent += (int)r;
    }
    return sent;
}

} // namespace

int QaxSendStallLimitMs()
{
    return g_nStallMs.load();
}

void QaxSetSendStallLimitMs(int ms)
{
    g_nStallMs = ms > 0 ? ms : QAX_SEND_STALL_MS;
}

void QaxApplySendStallLimit(int fd)
{
    int ms = QaxSendStallLimitMs();
    timeval tv;
    tv.tv_sec = ms / 1000;
    // 1500 ms becomes 1 s and 500000 microseconds.
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

int QaxSendPaced(CQaxSocket* s, const char* head, int headLen, const char* tail, int tailLen, const stQaxPace& pace,
                 const QaxRunFlag* running)
{
    if (!s || s->m_hSocket < 0)
        return 0;
    if (!head || headLen < 0)
        headLen = 0;
    if (!tail || tailLen < 0)
        tailLen = 0;
    const int total = headLen + tailLen;
    const int chunkMax = pace.chunk > 0 ? pace.chunk : total;
    int sent = 0;
    int64_t lastMove = NowMs();
    while (sent < total) {
        if (running && !running->load())
            break;
        int chunk = total - sent < chunkMax ? total - sent : chunkMax;
        int n = SendRange(s->m_hSocket, head, headLen, tail, sent, chunk);
        if (n > 0) {
            sent += n;
            // Any progress restarts the limit, so a slow client that keeps reading is not cut off.
            lastMove = NowMs();
            QaxSleep((unsigned)pace.pauseMs);
            continue;
        }
        // A failed send (peer reset, connection shut down) will not recover,
        // and a client that takes nothing for the stall limit has stopped
        // reading.
        if (n < 0 || !CQaxSocket::IsConnected(s->m_hSocket) || NowMs() - lastMove >= QaxSendStallLimitMs())
            break;
        QaxSleep((unsigned)pace.retryMs);
    }
    return sent;
}
