/*
 * Builds and parses the datagrams of a transport protocol as raw bytes. Each builder writes the
 * header through UMTPPutHead, adds its own fields at fixed offsets and returns the length to send.
 * UMTPSeal must then fill in length, protocol word, source port and checksum, because
 * UMTPParseHead rejects a datagram whose length or protocol word is wrong. Nothing is allocated or
 * kept between calls, so the caller supplies a buffer large enough for the result.
 */
#include "UMTPPacket.h"

#include <cstring>

#include "QaxCrc.h"
#include "QaxHeader.h"

namespace QaxNet {

// A result of 0 means an unknown type, which UMTPParseHead rejects. The types that carry data need
// at least one byte beyond their header, so an empty piece or map is not accepted.
int UMTPMinLen(int type)
{
    switch (type) {
    case UMTP_SYN:
        return UMTP_SYN_LEN;
    case UMTP_ACK:
        return UMTP_ACK_LEN;
    case UMTP_KEEPALIVE:
        return UMTP_KEEPALIVE_LEN;
    case UMTP_GETDESTMAP:
        return UMTP_GETDESTMAP_LEN;
    case UMTP_PICE:
        return UMTP_PICE_HDR_LEN + 1;
    case UMTP_FIN:
        return UMTP_FIN_LEN;
    case UMTP_OK:
        return UMTP_OK_LEN;
    case UMTP_GETDATAMAP:
        return UMTP_GETDATAMAP_HDR_LEN + 1;
    case UMTP_REALMAP:
        return UMTP_REALMAP_HDR_LEN + 1;
    default:
        return 0;
    }
}

int UMTPParseHead(const unsigned char* d, int len, stUMTPHead& h)
{
    if (!d || len < UMTP_HDR_LEN || len > UMTP_DGRAM_MAX)
        return -1;
    // The stated length must equal the received one, so cut or padded datagrams fail. The fields
    // of h are filled before the type is checked; use them only after a return of 0.
    h.nLen = QaxGetU16(d + 2);
    if (h.nLen != len || QaxGetU16(d + 4) != QAX_PROTO_UDT)
        return -1;
    h.nSrcPort = QaxGetU16(d + 6);
    h.nDstPort = QaxGetU16(d + 8);
    h.nType = d[10];
    h.nFlag = d[11];
    h.nId12 = QaxGetU32(d + 12);
    h.nId16 = QaxGetU32(d + 16);
    int need = UMTPMinLen(h.nType);
    if (need == 0 || len < need)
        return -1;
    return 0;
}

void UMTPPutHead(unsigned char* d, int type, int flag, uint16_t dstPort, uint32_t id12, uint32_t id16)
{
    memset(d, 0, UMTP_HDR_LEN);
    QaxPutU16(d + 8, dstPort);
    d[10] = (unsigned char)type;
    d[11] = (unsigned char)flag;
    QaxPutU32(d + 12, id12);
    QaxPutU32(d + 16, id16);
}

void UMTPSeal(unsigned char* d, int len, uint16_t srcPort)
{
    QaxPutU16(d + 2, (uint16_t)len);
    QaxPutU16(d + 4, QAX_PROTO_UDT);
    QaxPutU16(d + 6, srcPort);
    // The checksum step comes last, once the fields above and the body have their final bytes.
    QaxHeaderSetChecksum(d, (unsigned long)len);
}

int UMTPBuildSyn(unsigned char* d, uint16_t dstPort, uint32_t ownId, const unsigned char digest[16], uint32_t bufLen)
{
    UMTPPutHead(d, UMTP_SYN, 2, dstPort, ownId, 0);
    memcpy(d + 20, digest, 16);
    QaxPutU32(d + 36, bufLen);
    return UMTP_SYN_LEN;
}

int UMTPBuildAck(unsigned char* d, uint16_t dstPort, int result, uint32_t id12, uint32_t id16, int ackedType,
                 uint32_t nodeKind, uint32_t bufLen)
{
    UMTPPutHead(d, UMTP_ACK, result, dstPort, id12, id16);
    d[20] = (unsigned char)ackedType;
    d[21] = 0;
    d[22] = 0;
    QaxPutU32(d + 23, nodeKind);
    QaxPutU32(d + 27, bufLen);
    return UMTP_ACK_LEN;
}

int UMTPBuildShort(unsigned char* d, int type, uint16_t dstPort, uint32_t id12, uint32_t id16)
{
    UMTPPutHead(d, type, 1, dstPort, id12, id16);
    return UMTP_HDR_LEN;
}

int UMTPBuildFin(unsigned char* d, int type, uint16_t dstPort, uint32_t id12, uint32_t id16)
{
    UMTPPutHead(d, type, 1, dstPort, id12, id16);
    QaxPutU32(d + 20, 0);
    return UMTP_FIN_LEN;
}

int UMTPBuildPice(unsigned char* d, uint16_t dstPort, uint32_t prevCrc, uint32_t remoteId, uint32_t transferId,
                  uint16_t piece, const unsigned char* data, int n, bool scramble)
{
    UMTPPutHead(d, UMTP_PICE, 3, dstPort, prevCrc, remoteId);
    QaxPutU32(d + 20, transferId);
    QaxPutU16(d + 24, piece);
    QaxPutU32(d + 26, (uint32_t)n);
    // The builder does not check n, so the caller must keep it positive and within the room after
    // byte 30. Scrambling works on the copy, so the caller's data stays as it was; it uses
    // remoteId, which also travels in bytes 16 to 19.
    memcpy(d + 30, data, (size_t)n);
    if (scramble)
        QaxEncode(d + 30, n, remoteId);
    return UMTP_PICE_HDR_LEN + n;
}

int UMTPBuildGetDataMap(unsigned char* d, uint16_t dstPort, uint32_t ownId, uint32_t remoteId, uint32_t transferId,
                        uint32_t interval, const unsigned char* coded, int c, uint32_t start)
{
    // The size is refused before anything is written, so on -1 the buffer is unchanged and there
    // is nothing to seal.
    if (c < 0 || c > UMTP_REQMAP_CODED_MAX)
        return -1;
    UMTPPutHead(d, UMTP_GETDATAMAP, 2, dstPort, ownId, remoteId);
    QaxPutU32(d + 20, transferId);
    QaxPutU32(d + 24, interval);
    QaxPutU32(d + 28, (uint32_t)c);
    QaxPutU32(d + 32, start);
    memcpy(d + 36, coded, (size_t)c);
    return UMTP_GETDATAMAP_HDR_LEN + c;
}

int UMTPBuildRealMap(unsigned char* d, uint16_t dstPort, uint32_t ownId, uint32_t remoteId, uint32_t transferId,
                     const unsigned char* coded, int c)
{
    if (c < 0 || c > UMTP_HAVEMAP_CODED_MAX)
        return -1;
    UMTPPutHead(d, UMTP_REALMAP, 1, dstPort, ownId, remoteId);
    QaxPutU32(d + 20, transferId);
    // Byte 24, where UMTPBuildGetDataMap puts its interval, is zero here, and the map begins at 32
    // because there is no start field.
    QaxPutU32(d + 24, 0);
    QaxPutU32(d + 28, (uint32_t)c);
    memcpy(d + 32, coded, (size_t)c);
    return UMTP_REALMAP_HDR_LEN + c;
}

} // namespace QaxNet
