/*
 * Runs short HTTP exchanges over TCP within time limits and parses two kinds of small text answer.
 * A caller can open a socket, check later that it is still usable and exchange requests on it, or
 * fetch one body over a socket made just for that. Sending and receiving wait through one polling
 * helper, which sees an abort between slices. The exchange takes any received byte as an answer,
 * so leftovers of an earlier answer must be drained before the socket is used again. The parsers
 * write their result only when the whole text is valid.
 */
#include "RptHttp.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CQaxSocket.h"

namespace {

// The steady clock keeps deadlines right when the system time is changed.
uint64_t RealMs()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Aborted(const stRptAbort& a)
{
    // Two independent triggers: a stop flag, or a serial that has moved on from the value stored
    // in the abort record. A null pointer switches its trigger off.
    return (a.pStop && a.pStop->load()) || (a.pSerial && a.pSerial->load() != a.nSerial);
}

// Waits for ev on fd until deadline in slices, so that an abort is seen.
// 1 ready, 0 time is up, -1 aborted.
int WaitFor(int fd, short ev, uint64_t deadline, const stRptAbort& abort)
{
    for (;;) {
        if (Aborted(abort))
            return -1;
        uint64_t now = RealMs();
        if (now >= deadline)
            return 0;
        uint64_t left = deadline - now;
        pollfd p{fd, ev, 0};
        // The last slice is cut to the time left, so the wait does not run a full slice past the
        // deadline.
        int rc = poll(&p, 1, left < (uint64_t)RPT_SLICE_MS ? (int)left : (int)RPT_SLICE_MS);
        // A hang-up or socket error also makes poll return above 0; the caller's next send or recv
        // then finds out which it was.
        if (rc > 0)
            return 1;
        if (rc < 0 && errno != EINTR)
            return 1; // let the read or write report the error
    }
}

// Sends all of data before deadline. RPT_ANSWERED stands for "sent".
int SendAll(CQaxSocket& s, const char* data, int len, uint64_t deadline, const stRptAbort& abort)
{
    int sent = 0;
    while (sent < len) {
        int n = s.Send(data + sent, len - sent);
        if (n < 0)
            return RPT_FAILED;
        // A partial send, or one that took 0 bytes, is no failure: the rest is tried again once
        // the socket has room.
        sent += n;
        if (sent >= len)
            break;
        int w = WaitFor(s.m_hSocket, POLLOUT, deadline, abort);
        if (w < 0)
            return RPT_ABORTED;
        if (w == 0)
            return RPT_TIMED_OUT;
    }
    return RPT_ANSWERED;
}

const char* FindNoCase(const char* hay, const char* needle)
{
    size_t n = strlen(needle);
    for (const char* p = hay; *p; ++p)
        if (strncasecmp(p, needle, n) == 0)
            return p;
    return nullptr;
}

// Whether a fetch answer read so far is complete: a status line and head,
// and its body (all of it when the head gives its length, otherwise any).
bool FetchComplete(const char* answer)
{
    const char* blank = strstr(answer, "\r\n\r\n");
    if (!blank)
        return false;
    // strlen measures the body, which works only because RptFetch replaces NUL bytes and
    // terminates the buffer after each read.
    size_t have = strlen(blank + 4);
    const char* cl = FindNoCase(answer, "\r\nContent-Length:");
    // The field must lie before the blank line, so the same words in a body are not taken for a
    // header. 17 is the length of the search text with its leading CR LF; strtol skips the space
    // after the colon.
    if (cl && cl < blank)
        return (long)have >= strtol(cl + 17, nullptr, 10);
    return have > 0;
}

} // namespace

void RptHostValue(const char* host, unsigned port, char* out, int size)
{
    if (!out || size <= 0)
        return;
    // 80 is the default port of HTTP, so the Host value may leave it out.
    if (port == 80)
        snprintf(out, (size_t)size, "%s", host ? host : "");
    else
        snprintf(out, (size_t)size, "%s:%u", host ? host : "", port);
}

int RptOpen(CQaxSocket& s, const char* host, unsigned port)
{
    s.Close();
    // The range is checked before the cast to 16 bits below, where 65536 would turn into port 0.
    if (!host || !*host || port == 0 || port > 65535)
        return 0;
    if (!s.Create(0, nullptr, SOCK_STREAM, IPPROTO_TCP, 0, 0))
        return 0;
    uint32_t addr = CQaxSocket::GetHostByName((const unsigned char*)host);
    if (addr == 0 || s.Connect(addr, (uint16_t)port, RPT_CONNECT_MS) < 0) {
        s.Close();
        return 0;
    }
    return 1;
}

// Reads away whatever is left of the previous answer and learns the connection's state from how
// the reading ends: nothing more to read means still open, while an end of stream or an error
// closes the socket and returns 0. Without the draining, RptExchange would take old bytes for the
// answer to its next request.
int RptKeptAlive(CQaxSocket& s)
{
    if (s.m_hSocket == -1)
        return 0;
    char buf[1024];
    // An answer is small; a peer that keeps streaming is not a collector.
    for (int i = 0; i < 64; ++i) {
        ssize_t n = recv(s.m_hSocket, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 1;
        break;
    }
    s.Close();
    return 0;
}

int RptExchange(CQaxSocket& s, const char* req, int len, int waitMs, const stRptAbort& abort)
{
    if (s.m_hSocket == -1 || !req || len <= 0)
        return RPT_FAILED;
    int rc = SendAll(s, req, len, RealMs() + (uint64_t)waitMs, abort);
    if (rc != RPT_ANSWERED)
        return rc;
    // The wait for the answer gets a fresh waitMs, so a call can last about twice that.
    uint64_t deadline = RealMs() + (uint64_t)waitMs;
    for (;;) {
        int w = WaitFor(s.m_hSocket, POLLIN, deadline, abort);
        if (w < 0)
            return RPT_ABORTED;
        if (w == 0)
            return RPT_TIMED_OUT;
        char buf[512];
        ssize_t n = recv(s.m_hSocket, buf, sizeof(buf), MSG_DONTWAIT);
        // The bytes are dropped and the status is not looked at: an error reply counts as answered
        // too.
        if (n > 0)
            return RPT_ANSWERED;
        if (n == 0)
            return RPT_PEER_CLOSED;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return RPT_FAILED;
    }
}

int RptFetch(const char* host, unsigned port, const char* path, const char* agent, int waitMs,
             const stRptAbort& abort, char* body, int bodySize)
{
    if (!body || bodySize <= 0)
        return 0;
    body[0] = 0;
    // One deadline covers sending and receiving together, and the time spent connecting already
    // counts against it.
    uint64_t deadline = RealMs() + (uint64_t)waitMs;
    CQaxSocket s;
    if (!RptOpen(s, host, port))
        return 0;
    char hostValue[300];
    RptHostValue(host, port, hostValue, sizeof(hostValue));
    char req[700];
    int len = snprintf(req, sizeof(req),
                       "GET %s HTTP/1.1\r\nAccept: */*\r\nUser-Agent: %s\r\nHost: %s\r\nConnection: Keep-Alive\r\n\r\n",
                       path, agent, hostValue);
    // snprintf returns the length it needed, so a request that did not fit is refused instead of
    // being sent cut off.
    if (len <= 0 || len >= (int)sizeof(req))
        return 0;
    if (SendAll(s, req, len, deadline, abort) != RPT_ANSWERED)
        return 0;

    char answer[RPT_FETCH_MAX + 1];
    int have = 0;
    answer[0] = 0;
    while (have < RPT_FETCH_MAX && !FetchComplete(answer)) {
        int w = WaitFor(s.m_hSocket, POLLIN, deadline, abort);
        if (w <= 0)
            return 0;
        ssize_t n = recv(s.m_hSocket, answer + have, (size_t)(RPT_FETCH_MAX - have), MSG_DONTWAIT);
        // The peer closing ends the reading, not the fetch: what has arrived is still judged
        // below.
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return 0;
        }
        // A NUL inside the answer would hide what follows it; no text here holds one.
        for (ssize_t i = 0; i < n; ++i)
            if (answer[have + i] == 0)
                answer[have + i] = ' ';
        have += (int)n;
        answer[have] = 0;
    }
    const char* eol = strstr(answer, "\r\n");
    const char* ok = strstr(answer, " 200 OK");
    const char* blank = strstr(answer, "\r\n\r\n");
    // The 200 must stand in the first line; the same text further down does not count. An empty
    // body is a failure.
    if (!eol || !ok || ok > eol || !blank || !blank[4])
        return 0;
    snprintf(body, (size_t)bodySize, "%s", blank + 4);
    return 1;
}

// Turns decimal byte values joined by '-' into text: "65-66" gives "AB". Trailing white space is
// allowed, but "65-" fails because a digit must follow each dash.
int RptParseGeo(const char* body, char* out, int size)
{
    if (!body || !out || size <= 0)
        return 0;
    char code[64];
    int n = 0;
    const char* p = body;
    for (;;) {
        // Testing for a digit first keeps strtol from accepting a sign or leading spaces.
        if (*p < '0' || *p > '9')
            return 0;
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        // 0 is refused because it would end the resulting string early, and more than three digits
        // are refused even if the value fits, as in "0065".
        if (v < 1 || v > 255 || end - p > 3)
            return 0;
        // Values beyond 63 are dropped from the result but still checked.
        if (n < (int)sizeof(code) - 1)
            code[n++] = (char)v;
        p = end;
        if (*p == '-') {
            ++p;
            continue;
        }
        while (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t')
            ++p;
        if (*p)
            return 0;
        break;
    }
    code[n] = 0;
    snprintf(out, (size_t)size, "%s", code);
    return 1;
}

int RptParseSampleRate(const char* body, double* pRate)
{
    if (!body || !pRate)
        return 0;
    const char* p = body;
    while (*p == ' ' || *p == '\t')
        ++p;
    // This keeps out words strtod would accept, such as "nan" or "inf"; "-inf" gets past it and is
    // caught by isfinite.
    if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.'))
        return 0;
    char* end = nullptr;
    double v = strtod(p, &end);
    if (end == p || !std::isfinite(v))
        return 0;
    while (*end == '\r' || *end == '\n' || *end == ' ' || *end == '\t')
        ++end;
    // Only white space may follow the number: "0.5" with a line end gives 0.5, while "0.5x" fails
    // and leaves *pRate untouched.
    if (*end)
        return 0;
    *pRate = v;
    return 1;
}
