#pragma once
// The tracker client's packets: what it sends to the command server and to
// sources, byte for byte, and the few rules that decide them (the rate
// class of keep-alives, when the newest-block request may be skipped, the
// mask over listed addresses). Received packets are read in place by the
// handlers; their lengths are in QaxCmdRoute.
#include <cstdint>

#include "QaxLiveBlock.h"

enum {
    QAX_LOGIN_LEN = 28,         // 237 login, 236 peer logout
    QAX_SVR_LOGOUT_LEN = 33,    // 236 logout to the server
    QAX_KEEPALIVE_LEN = 42,     // 238 and 239
    QAX_REDIRECT_LEN = 17,      // 211
    QAX_NEWEST_REQ_LEN = 28,    // 227 request
    QAX_NEWEST_RET_BASE = 11,   // 227 reply: 11 + 20 n
    QAX_ADDR_REQ_LEN = 31,      // 230
    QAX_ADDR_RET_BASE = 31,     // 231: 31 + 9 n
    QAX_VPORT_LEN = 32,         // 232 and 233
    QAX_LOGIN_MAGIC = 0x0131227A,
    QAX_RATE_CLASS_MAX = 49,
};

// The 28-byte channel packet: login (E1 237, id = client id), logout to a
// peer (E0 236, id = channel user id) and the logout that answers a
// stranger (E0 236, kind = the caller's, id = client id).
void QaxBuildChlPacket(unsigned char out[QAX_LOGIN_LEN], uint8_t cls, uint8_t cmd, uint32_t channel, uint8_t kind,
                       uint32_t id);

// The 33-byte scrambled logout with the viewing statistics: start-up
// seconds (255 goes as 251), the low byte of the missed blocks (255 goes as
// 254) and the viewing time in 300-s units (254 from 76,500 s on).
void QaxBuildServerLogout(unsigned char out[QAX_SVR_LOGOUT_LEN], uint32_t channel, uint32_t chUserId,
                          uint8_t startupSecs, uint32_t missed, uint64_t viewSecs);

// The 42-byte keep-alive to the server.
void QaxBuildKeepAlive(unsigned char out[QAX_KEEPALIVE_LEN], uint32_t channel, uint32_t chUserId, uint32_t recvBytes,
                       uint32_t sentBytes, uint8_t recvClass, uint8_t sendClass);

// 227: the newest block this client lists (zeros and 0 when none).
void QaxBuildNewestReq(unsigned char out[QAX_NEWEST_REQ_LEN], uint32_t channel, const TreeKey* newest,
                       uint32_t number);

// 230: sources of a block (or of the any-block entry).
void QaxBuildAddrReq(unsigned char out[QAX_ADDR_REQ_LEN], uint32_t channel, const stLTsBlockInfo& blk);

// 232: the virtual port of a block at a source (plain).
void QaxBuildVportReq(unsigned char out[QAX_VPORT_LEN], uint32_t channel, const stLTsBlockInfo& blk);

// Rate class of r KiB/s: r up to 10; r/10 + 10 up to 100; r/100 + 20 up to
// 1,000; r/1,000 + 30 up to 10,000; r/10,000 + 40 up to 100,000; 49 above.
uint32_t LGetIntSpeed(uint64_t r);

// Whether the 15-s pass sends the 227 request of a channel that has added
// blocks before: always, unless it has more than 100 users and more than 15
// peers; then only when the last new block is T s old (T 25, 28, 29, 30 by
// users) and, from 3,000 users on, rnd modulo (users / 1,500) is 0.
bool QaxNewestDue(uint32_t users, uint32_t peers, uint64_t secsSinceNewBlock, uint32_t rnd);

// The tracker address mask (setting tracker_addr_mask): XORed over the ip
// word of every address a 231 reply lists. Only its third byte as stored
// (bits 16..23) may be set; a value with other bits is refused and the
// default is used.
uint32_t QaxTrackerAddrMask();

// An address mask setting (key): its value when only bits 16..23 are set,
// otherwise its default.
uint32_t QaxReadAddrMask(const char* key);
