/*
 * Checks and seals datagrams whose first three 16-bit fields are checksum, total length and
 * protocol word.
 */
#include "QaxHeader.h"

#include "QaxCrc.h"

bool QaxHeaderValid(const unsigned char* dgram, unsigned long len)
{
    if (!dgram || len < QAX_DGRAM_MIN || len > QAX_DGRAM_MAX)
        return false;
    uint16_t word = QaxGetU16(dgram + 4);
    // Relies on the protocol values being ordered, with QAX_PROTO_LIVE lowest and QAX_PROTO_UDT
    // highest.
    if (word < QAX_PROTO_LIVE || word > QAX_PROTO_UDT)
        return false;
    return QaxGetU16(dgram + 2) == len;
}

// The bytes (from offset 2) that the u16 checksum covers; 0 when the
// protocol carries none.
static unsigned long ChecksumSpan(uint16_t word, unsigned long len)
{
    switch (word) {
    // Covers bytes 2 to 20, so the datagram needs at least 21 bytes.
    case QAX_PROTO_UTCP: return 19;
    case QAX_PROTO_UDT: return 18;
    case QAX_PROTO_UCMP: return len - 2;
    default: return 0;
    }
}

bool QaxHeaderChecksumOk(const unsigned char* dgram, unsigned long len)
{
    if (!dgram || len < QAX_HEADER_SIZE)
        return false;
    uint16_t word = QaxGetU16(dgram + 4);
    unsigned long span = ChecksumSpan(word, len);
    // A protocol without a checksum passes.
    if (span == 0)
        return true;
    if (2 + span > len)
        return false;
    return (uint16_t)GetCRC16(dgram + 2, span) == QaxGetU16(dgram);
}

void QaxHeaderSetChecksum(unsigned char* dgram, unsigned long len)
{
    if (!dgram || len < QAX_HEADER_SIZE)
        return;
    unsigned long span = ChecksumSpan(QaxGetU16(dgram + 4), len);
    if (span == 0 || 2 + span > len)
        return;
    // Has to run after the covered bytes are filled in, since a later change to them makes the
    // stored value stale.
    QaxPutU16(dgram, (uint16_t)GetCRC16(dgram + 2, span));
}
