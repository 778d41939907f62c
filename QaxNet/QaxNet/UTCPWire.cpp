/*
 * Converts stream headers between raw bytes and stUTCPHead, and orders sequence numbers that wrap
 * at 16 bits. A sender calls UTCPPutHead first and UTCPSeal last, since the checksum covers the
 * bytes just written. On receipt UTCPParseHead judges lengths only; UTCPCheckSeal is the separate
 * checksum test.
 */
#include "UTCPWire.h"

#include "QaxCrc.h"
#include "QaxHeader.h"

namespace QaxNet {

bool UTCPSeqAtOrAfter(uint16_t a, uint16_t b)
{
    // Just past the wrap, a = 5 counts as after b = 0xFFF0 although it is smaller.
    if (a < 0x2000 && b >= 0xF000)
        return true;
    return a >= b && !(a >= 0xF000 && b < 0x2000);
}

int UTCPSeqDiff(uint16_t a, uint16_t b)
{
    int x = a, y = b;
    // For a = 5 and b = 0xFFF0, x becomes 65541 and the result is 65541 - 65520 = 21.
    if (a < 0x2000 && b >= 0xF000)
        x += 65536;
    else if (b < 0x2000 && a >= 0xF000)
        y += 65536;
    return x - y;
}

int UTCPMinLength(int type)
{
    switch (type) {
    case UTCP_SYN:
    case UTCP_SYNACK:
        return UTCP_HANDSHAKE_LEN;
    case UTCP_ACK:
    case UTCP_KEEPALIVE:
    case UTCP_RST:
        return UTCP_CTRL_LEN;
    case UTCP_URGACK:
        return UTCP_URGACK_LEN;
    case UTCP_DATA:
    case UTCP_DATA_ACKNOW:
        return UTCP_HEAD_LEN;
    case UTCP_FIN:
        return UTCP_FIN_LEN;
    default:
        return -1;
    }
}

int UTCPParseHead(const unsigned char* d, int len, stUTCPHead& h)
{
    if (!d || len < UTCP_HEAD_LEN)
        return -1;
    h.crc = QaxGetU16(d);
    h.len = QaxGetU16(d + 2);
    h.proto = QaxGetU16(d + 4);
    h.srcPort = QaxGetU16(d + 6);
    h.dstPort = QaxGetU16(d + 8);
    h.word10 = QaxGetU16(d + 10);
    h.type = d[12];
    h.connId = QaxGetU32(d + 13);
    h.seq = QaxGetU16(d + 17);
    h.word19 = QaxGetU16(d + 19);
    // h is already filled here, so after a -1 it can hold a rejected datagram's values.
    if (h.len != len)
        return -1;
    int need = UTCPMinLength(h.type);
    if (need < 0 || len < need)
        return -1;
    // The payload length at offset 10 must describe the datagram exactly.
    if ((h.type == UTCP_DATA || h.type == UTCP_DATA_ACKNOW) && h.word10 != len - UTCP_HEAD_LEN)
        return -1;
    return 0;
}

void UTCPPutHead(unsigned char* d, const stUTCPHead& h)
{
    QaxPutU16(d + 2, h.len);
    QaxPutU16(d + 4, h.proto);
    QaxPutU16(d + 6, h.srcPort);
    QaxPutU16(d + 8, h.dstPort);
    QaxPutU16(d + 10, h.word10);
    d[12] = h.type;
    QaxPutU32(d + 13, h.connId);
    QaxPutU16(d + 17, h.seq);
    QaxPutU16(d + 19, h.word19);
}

void UTCPSeal(unsigned char* d)
{
    // Nineteen bytes from offset 2 end with the header, so a change to the payload leaves the
    // checksum as it was.
    QaxPutU16(d, (uint16_t)GetCRC16(d + 2, 19));
}

bool UTCPCheckSeal(const unsigned char* d, int len)
{
    if (!d || len < UTCP_HEAD_LEN)
        return false;
    return (uint16_t)GetCRC16(d + 2, 19) == QaxGetU16(d);
}

} // namespace QaxNet
