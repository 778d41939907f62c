#pragma once
// stQaxAddr: a peer or server address as the live module's commands carry
// it (9 bytes, packed). Also the key of address maps, ordered bytewise.
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

enum {
    QAX_ADDR_KIND_DIRECT = 1, // a source reached directly
    QAX_ADDR_KIND_NAT = 2,    // a source behind NAT, reached by hole punching
    QAX_ADDR_KIND_LAN = 3,    // a peer on the local network
    QAX_ADDR_KIND_DIRECT2 = 4 // a source reached directly (second kind)
};

#pragma pack(push, 1)
struct stQaxAddr {
    uint32_t dwIP;    // network order
    uint16_t wPort;   // network order
    uint16_t wRes;    // 0 in every address built here; carried unchanged
    uint8_t bKind;
};
#pragma pack(pop)

static_assert(sizeof(stQaxAddr) == 9, "stQaxAddr is 9 bytes on the wire");

inline stQaxAddr QaxMakeAddr(uint32_t ipNet, uint16_t portNet, uint8_t kind)
{
    stQaxAddr a;
    a.dwIP = ipNet;
    a.wPort = portNet;
    a.wRes = 0;
    a.bKind = kind;
    return a;
}

// The key of a source or peer in a channel's map: the CRC-32 of its 9
// address bytes.
uint32_t QaxPeerKeyOf(const stQaxAddr& a);

inline sockaddr_in QaxAddrToSockaddr(uint32_t ipNet, uint16_t portNet)
{
    sockaddr_in s;
    memset(&s, 0, sizeof(s));
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = ipNet;
    s.sin_port = portNet;
    return s;
}
