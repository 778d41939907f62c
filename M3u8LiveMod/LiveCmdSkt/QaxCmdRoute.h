#pragma once
// Command datagrams of the live module: the framing every command shares
// (class byte, command byte, a third byte, then packed little-endian
// fields) and the routing of received commands by class and command, with
// the exact length each one must have before any of its fields is read.
#include <cstdint>

enum {
    QAX_CMD_CLASS_PLAIN = 0xE0,
    QAX_CMD_CLASS_SCRAMBLED = 0xE1,
};

enum {
    QAX_CMD_MIN_LEN = 5,     // shorter datagrams are never parsed
    QAX_CMD_RECV_BUF = 1500, // a received datagram is read into this much
    QAX_CMD_USER_TYPE = 1,   // the user type of every command this module sends
};

// Command numbers.
enum {
    QAX_CMD_KEY = 1,
    QAX_CMD_GETUMD5 = 3,
    QAX_CMD_DIG_RELAY = 4,
    QAX_CMD_DIG_OK = 5,
    QAX_CMD_DIG_PROBE = 9,
    QAX_CMD_LAN_LOGIN = 64,
    QAX_CMD_LAN_ANSWER = 65,
    QAX_CMD_LAN_LOGOUT = 79,
    QAX_CMD_DEBUG = 208,
    QAX_CMD_DEBUG_RET = 209,
    QAX_CMD_SVR_MSG = 210,
    QAX_CMD_REDIRECT = 211,
    QAX_CMD_224 = 224,
    QAX_CMD_NEWEST = 227,
    QAX_CMD_ADDR_REQ = 230,
    QAX_CMD_ADDR_RET = 231,
    QAX_CMD_VPORT_REQ = 232,
    QAX_CMD_VPORT_RET = 233,
    QAX_CMD_SWAP_REQ = 234,
    QAX_CMD_SWAP_RET = 235,
    QAX_CMD_LOGOUT = 236,
    QAX_CMD_LOGIN = 237,
    QAX_CMD_KEEPALIVE_C2S = 238,
    QAX_CMD_KEEPALIVE_S2C = 239,
};

// Who a received command goes to.
enum {
    QAX_ROUTE_DROP = 0,
    QAX_ROUTE_KEY_REPLY = 1, // the key reply, taken by the command socket itself
    QAX_ROUTE_LIVE = 2,      // the tracker client's ParseLiveCmdRet
    QAX_ROUTE_GETUMD5 = 3,   // ParseGetUMD5Ret, which does nothing
    QAX_ROUTE_DIGHOLE = 4,   // hole punching
};

// One row of the routing table. The exact length a command must have is
// wBase + wUnit * n, n being the u32 at offset wCountAt (wUnit 0: the fixed
// length wBase; bCountNonZero: n must not be 0). wBase 0 means the handler
// reads nothing and any length of at least QAX_CMD_MIN_LEN will do. The key
// reply's own rule is checked where it is handled.
struct stQaxCmdRoute {
    uint8_t bClass;
    uint8_t bCmd;
    uint8_t bRoute;
    uint16_t wBase;
    uint16_t wCountAt;
    uint16_t wUnit;
    uint8_t bCountNonZero;
};

// The row for a class and command, or null: such datagrams are dropped.
const stQaxCmdRoute* QaxCmdFindRoute(uint8_t cls, uint8_t cmd);

// The whole table (the simulator and the tests walk it).
const stQaxCmdRoute* QaxCmdRouteTable(int* pCount);

// 1 when len is exactly the length the row demands of this datagram. Counts
// are multiplied in 64-bit arithmetic, so no count can wrap the sum.
int QaxCmdLengthOk(const stQaxCmdRoute& route, const unsigned char* data, int len);

// The exact length a row demands for a count (wBase for fixed rows).
uint64_t QaxCmdLengthFor(const stQaxCmdRoute& route, uint32_t count);
