#pragma once
// The FLV stream of a channel ("LiveStream.flv" requests): the module's job
// that converts the channel's segments to FLV and streams them to the
// request's connection for as long as it stays open.
#include <atomic>
#include <cstdint>

struct ExeParam;
class CQaxSocket;

enum {
    LIVE_FLV_WORK_BUF = 1662976, // one stream's work buffer
    LIVE_FLV_SEND_CHUNK = 15000,
    LIVE_FLV_SEND_PAUSE_MS = 8,
    LIVE_FLV_AHEAD_SEC = 29, // media delivered at most this far ahead of now
};

// Answers like a module job: 0, with an error reply in the output when the
// stream could not be served; -1 without a socket or either id.
int DoTS2Flv(ExeParam* p);

// The module's paced send: chunks of at most 15000 bytes with an 8-ms pause
// after each; a send that moves nothing pauses 1 ms and tries again while
// the connection holds, up to the stall limit. A failed send or a cleared
// *running stops it. The bytes sent.
int Send2(CQaxSocket* s, const char* data, int len, const std::atomic<uint8_t>* running);

// False once the player's connection is gone: an error on the socket, the
// peer closed it, or this side shut it down (the server stopping).
bool LiveFlvConnected(CQaxSocket* s);
