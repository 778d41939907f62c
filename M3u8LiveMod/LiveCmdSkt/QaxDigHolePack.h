#pragma once
// The hole-punching datagram (25 bytes, class 0xE0, plain) and the record
// kept per pair of middleman and source.
#include <cstdint>

#include "QaxLiveAddr.h"

#pragma pack(push, 1)
struct stDIGHOLEPACK {
    uint8_t bClass;    // 0xE0
    uint8_t bCmd;      // 9 probe, 4 relay request, 5 OK
    uint8_t bPath;     // 9 straight to the source, 4 through the middleman
    uint32_t dwHoleID; // CRC-32 of A followed by B
    stQaxAddr A;       // the middleman
    stQaxAddr B;       // the source
};
#pragma pack(pop)

static_assert(sizeof(stDIGHOLEPACK) == 25, "the hole-punching datagram is 25 bytes");

enum {
    QAX_DIG_PACK_LEN = 25,
    QAX_DIG_PATH_DIRECT = 9,
    QAX_DIG_PATH_RELAY = 4,
};

// States of a pair.
enum {
    QAX_DIG_NEW = 0,
    QAX_DIG_PROBED = 1,
    QAX_DIG_RELAYED = 2,
    QAX_DIG_OPEN = 4,
    QAX_DIG_FAILED = 5,
    QAX_DIG_UNKNOWN = 7, // GETDIGUserState for an id never registered
};

struct stLocalDIGHoleInfo {
    uint32_t dwHoleID;
    uint32_t dwState;
    uint64_t qwTime; // ms: when the state last changed by a send or by failure
    stQaxAddr A;
    stQaxAddr B; // on success, the address the OK came from
    uint8_t bInitiator; // 1 for pairs this client registered
};

// CRC-32 of the 18 bytes A followed by B.
uint32_t QaxDigHoleId(const stQaxAddr& a, const stQaxAddr& b);

// The datagram {0xE0, cmd, path, id, A, B}.
stDIGHOLEPACK QaxDigMakePack(uint8_t cmd, uint8_t path, uint32_t holeId, const stQaxAddr& a, const stQaxAddr& b);

// 1 and the parsed datagram when data is exactly one hole-punching datagram.
int QaxDigParsePack(const unsigned char* data, int len, stDIGHOLEPACK* pOut);
