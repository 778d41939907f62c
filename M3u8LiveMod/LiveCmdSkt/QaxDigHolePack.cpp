/*
 * Builds and reads hole-punching datagrams by copying a packed struct whole, and derives the id
 * that ties them to an address pair.
 */
#include "QaxDigHolePack.h"

#include <cstring>

#include "QaxCmdRoute.h"
#include "QaxCrc.h"

uint32_t QaxDigHoleId(const stQaxAddr& a, const stQaxAddr& b)
{
    // Order matters: exchanging a and b changes the hashed bytes, so the middleman goes first.
    unsigned char both[2 * sizeof(stQaxAddr)];
    memcpy(both, &a, sizeof(a));
    memcpy(both + sizeof(a), &b, sizeof(b));
    return GetCRC32(both, sizeof(both));
}

stDIGHOLEPACK QaxDigMakePack(uint8_t cmd, uint8_t path, uint32_t holeId, const stQaxAddr& a, const stQaxAddr& b)
{
    stDIGHOLEPACK p;
    p.bClass = QAX_CMD_CLASS_PLAIN;
    p.bCmd = cmd;
    p.bPath = path;
    p.dwHoleID = holeId;
    p.A = a;
    p.B = b;
    return p;
}

int QaxDigParsePack(const unsigned char* data, int len, stDIGHOLEPACK* pOut)
{
    // On failure pOut is left untouched.
    if (!data || len != QAX_DIG_PACK_LEN || !pOut)
        return 0;
    memcpy(pOut, data, QAX_DIG_PACK_LEN);
    return 1;
}
