#pragma once
// The small HTTP exchanges of the report beacon over the engine's TCP
// wrapper: the report itself (one request, the first bytes of the answer
// are enough) and the two background fetches (geo code, sampling rate).
// Every wait is bounded and ends early when the beacon stops or the play
// the report belongs to is over.
#include <atomic>
#include <cstdint>

class CQaxSocket;

enum {
    RPT_CONNECT_MS = 1000, // connect time-out of every exchange
    RPT_SLICE_MS = 50,     // how often a wait looks at the abort conditions
    RPT_FETCH_MAX = 1024,  // bytes of a fetch answer that are read
};

// Why a wait may end early: the beacon stops (pStop not 0), or the play
// the report belongs to ended (pSerial no longer nSerial; pSerial may be
// null).
struct stRptAbort {
    const std::atomic<int>* pStop = nullptr;
    const std::atomic<unsigned>* pSerial = nullptr;
    unsigned nSerial = 0;
};

enum {
    RPT_ANSWERED = 2,    // answer bytes came
    RPT_PEER_CLOSED = 1, // the peer closed before answering
    RPT_FAILED = 0,      // the send or the read failed
    RPT_TIMED_OUT = -1,
    RPT_ABORTED = -2,
};

// "Host: " value: the host, with ":port" when the port is not 80.
void RptHostValue(const char* host, unsigned port, char* out, int size);

// Resolves host and connects s (a new TCP socket) within RPT_CONNECT_MS.
// 1 connected; 0 failed, s closed.
int RptOpen(CQaxSocket& s, const char* host, unsigned port);

// Whether a kept connection can carry the next request: what is left of
// earlier answers is read away. 0 when the peer closed it or it failed
// (s is then closed), 1 usable.
int RptKeptAlive(CQaxSocket& s);

// Sends all of req and waits for the first answer bytes, each step bounded
// by waitMs. One of the RPT_ results above.
int RptExchange(CQaxSocket& s, const char* req, int len, int waitMs, const stRptAbort& abort);

// GET path from host:port with the fetch head (user agent agent) on a
// connection of its own, waiting at most waitMs in all. 1 with the body of
// a " 200 OK" answer in body (NUL-terminated, at most RPT_FETCH_MAX bytes
// of answer read); 0 otherwise.
int RptFetch(const char* host, unsigned port, const char* path, const char* agent, int waitMs,
             const stRptAbort& abort, char* body, int bodySize);

// The geo service's body: decimal character codes (1-255) separated by
// '-'. 1 with the code in out (at most size - 1 characters); 0 when the
// body is empty or holds anything else.
int RptParseGeo(const char* body, char* out, int size);
// The sample-rate file's body: one decimal fraction. 1 with *pRate set.
int RptParseSampleRate(const char* body, double* pRate);
