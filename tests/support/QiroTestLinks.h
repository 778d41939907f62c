#pragma once
// Transports on no network at all, for the tests and fuzz targets that drive
// them datagram by datagram: links that keep the last datagram sent (or
// nothing) and answer every question about the peer with a fixed value, and
// a builder of ordered-stream datagrams as a remote end sends them.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "CUMTP.h"
#include "CUTCP.h"
#include "QaxHeader.h"
#include "UTCPWire.h"

namespace qirotest {

// Piece exchange. Private addresses are those of the engine's own rule
// (10/8, 172.16/12, 192.168/16, 127.0.0.1); none is on this host's LAN.
class CLastSentUmtpLink : public QaxNet::CUMTPPeerLink {
public:
    explicit CLastSentUmtpLink(std::vector<uint8_t>* last = nullptr) : m_last(last) {}
    int HasLocalSocket() override { return 1; }
    int SendToTime(QaxNet::CQaxPeerSocket*, const unsigned char* d, int len, const sockaddr_in&, uint64_t) override
    {
        if (m_last)
            m_last->assign(d, d + len);
        return len;
    }
    int AddChildUMTP(uint16_t, QaxNet::CUMTP*) override { return 1; }
    void BlackHit(uint32_t) override {}
    void Finished(QaxNet::CUMTP*, long, uint16_t) override {}
    void DeleteSocketId(long) override {}
    int IsNATIP(uint32_t ip) override
    {
        uint32_t h = ntohl(ip);
        return (h >> 24) == 10 || (h >> 20) == 0xAC1 || (h >> 16) == 0xC0A8 || h == 0x7F000001;
    }
    int IsTrueNATIP(uint32_t) override { return 0; }
    int IsOwnAddress(QaxNet::CQaxPeerSocket*, const sockaddr_in&) override { return 0; }

private:
    std::vector<uint8_t>* m_last;
};

// Ordered stream.
class CLastSentUtcpLink : public QaxNet::CUTCPPeerLink {
public:
    explicit CLastSentUtcpLink(std::vector<uint8_t>* last = nullptr) : m_last(last) {}
    int HasLocalSocket() override { return 1; }
    int SendToTime(QaxNet::CQaxPeerSocket*, const unsigned char* d, int len, const sockaddr_in&, uint64_t) override
    {
        if (m_last)
            m_last->assign(d, d + len);
        return len;
    }
    int AddChildUTCP(uint16_t, QaxNet::CUTCP*) override { return 1; }
    uint32_t GetMyMainIPPort() override { return 0x0B7F0B0B; }
    void Finished(QaxNet::CUTCP*, uint16_t) override {}
    void DeleteSocketId(long) override {}

private:
    std::vector<uint8_t>* m_last;
};

// An ordered-stream datagram: header fields, then `tail` (the bytes after
// the 21-byte header), sealed with its length and checksum.
inline std::vector<uint8_t> UtcpPacket(int type, uint32_t connId, uint16_t seq, uint16_t word19, uint16_t word10,
                                       const std::vector<uint8_t>& tail, uint16_t srcPort, uint16_t dstPort)
{
    std::vector<uint8_t> d(QaxNet::UTCP_HEAD_LEN + tail.size(), 0);
    QaxNet::stUTCPHead h{};
    h.len = (uint16_t)d.size();
    h.proto = QAX_PROTO_UTCP;
    h.srcPort = srcPort;
    h.dstPort = dstPort;
    h.word10 = word10;
    h.type = (uint8_t)type;
    h.connId = connId;
    h.seq = seq;
    h.word19 = word19;
    QaxNet::UTCPPutHead(d.data(), h);
    if (!tail.empty())
        memcpy(d.data() + QaxNet::UTCP_HEAD_LEN, tail.data(), tail.size());
    QaxNet::UTCPSeal(d.data());
    return d;
}

} // namespace qirotest
