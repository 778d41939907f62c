#pragma once
// stQaxAddrVp: one holder of a live block as the block scheduler keeps it:
// where the holder is and the piece-exchange port its copy of the block is
// served on.
#include <arpa/inet.h>

#include <cstdint>

#include "QSA.h"
#include "QaxLiveAddr.h"

#pragma pack(push, 1)
struct stQaxAddrVp {
    uint32_t dwIP;   // network order
    uint32_t dwPort; // the UDP port in network order, in the low 16 bits
    uint8_t bKind;   // kept, not used by the scheduler
    uint32_t dwVPort; // the holder's piece-exchange port
};
#pragma pack(pop)

static_assert(sizeof(stQaxAddrVp) == 13, "stQaxAddrVp is packed");

inline stQaxAddrVp QaxMakeAddrVp(const stQaxAddr& a, uint32_t vport)
{
    stQaxAddrVp v;
    v.dwIP = a.dwIP;
    v.dwPort = a.wPort;
    v.bKind = a.bKind;
    v.dwVPort = vport;
    return v;
}

// What a connection attempt takes: the port in host order.
inline QaxAddr QaxAddrOfVp(const stQaxAddrVp& v)
{
    QaxAddr a;
    a.dwIP = v.dwIP;
    a.wPort = ntohs((uint16_t)v.dwPort);
    a.wVPort = (uint16_t)v.dwVPort;
    return a;
}
