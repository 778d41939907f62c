#pragma once
// The paced sender behind every reply of the local server and its modules:
// one byte stream, given as a head and an optional tail that is sent
// straight from where it lies (a segment in a channel's ring), in chunks of
// at most `chunk` bytes with a pause after each.
//
// A client that stops reading must not hold its connection for ever: a send
// that moves no byte for the stall limit (30 s) ends the reply. Connections
// of the server carry the limit as their send time-out, so a blocking send
// returns when it is reached.
#include "QaxRunFlag.h"

class CQaxSocket;

struct stQaxPace {
    int chunk;   // bytes per send
    int pauseMs; // pause after each chunk that went out
    int retryMs; // pause before trying again after a send that moved nothing
};

// Sends head then tail (either may be empty) as one stream. Stops early
// when a send fails, when nothing moves for the stall limit (or the peer is
// gone), or as soon as *running (when given) is clear. Answers the bytes
// sent of the whole stream.
int QaxSendPaced(CQaxSocket* s, const char* head, int headLen, const char* tail, int tailLen, const stQaxPace& pace,
                 const QaxRunFlag* running);

enum { QAX_SEND_STALL_MS = 30000 };

// The stall limit now in force; tests shorten it.
int QaxSendStallLimitMs();
void QaxSetSendStallLimitMs(int ms);
// Puts the stall limit on a socket as its send time-out (a listener's
// connections are made with it).
void QaxApplySendStallLimit(int fd);
