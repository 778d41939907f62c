#pragma once
// Hand-built control and live datagrams for the tests.
#include <cstring>
#include <string>
#include <vector>

#include "LiveCmd.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "UCMPPacket.h"

namespace ucmptest {

// The engine's peer port, and the address server's, in every test here.
inline constexpr uint16_t kPort = 18091;
inline constexpr uint16_t kServerPort = 18002;

inline std::vector<unsigned char> Control(uint8_t cmd, uint8_t flag, uint32_t seq, size_t len)
{
    std::vector<unsigned char> d(len, 0);
    memcpy(&d[6], &seq, 4);
    d[10] = cmd;
    d[11] = flag;
    return d;
}

inline std::vector<unsigned char> Sealed(std::vector<unsigned char> d)
{
    QaxNet::UCMPSeal(d.data(), (int)d.size());
    return d;
}

inline std::vector<unsigned char> Command(uint8_t flag, uint32_t seq, uint8_t type, const std::string& payload,
                                          int declaredLen = -1)
{
    std::vector<unsigned char> d = Control(QaxNet::UCMP_CMD_SYS, flag, seq, 15 + payload.size());
    d[12] = type;
    QaxPutU16(&d[13], (uint16_t)(declaredLen < 0 ? payload.size() : (size_t)declaredLen));
    memcpy(&d[15], payload.data(), payload.size());
    return Sealed(d);
}

inline uint32_t SeqOf(const std::vector<unsigned char>& d)
{
    uint32_t s = 0;
    if (d.size() >= 10)
        memcpy(&s, &d[6], 4);
    return s;
}

// A live command whose checksum happens to end in the bytes 0x13 0x00, so
// that it passes the peer's header test (the u16 at offset 2 reads 19).
inline QaxNet::PACK_LIVE_CMD LiveThatPasses(uint16_t proto, uint32_t seq, uint8_t cmd, uint8_t flag)
{
    QaxNet::PACK_LIVE_CMD c;
    memset(&c, 0, sizeof(c));
    c.wProto = proto;
    c.dwSeq = seq;
    c.bCmd = cmd;
    c.bFlag = flag;
    for (uint32_t n = 0; n < (1u << 24); ++n) {
        c.bParam[1] = (uint8_t)n;
        c.bParam[2] = (uint8_t)(n >> 8);
        c.bParam[3] = (uint8_t)(n >> 16);
        c.dwCrc = QaxNet::LiveCmdCrc(&c);
        if ((c.dwCrc >> 16) == 19)
            break;
    }
    return c;
}

} // namespace ucmptest
