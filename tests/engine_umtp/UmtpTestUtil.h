#pragma once
// The piece-exchange socket driven packet by packet through its link: the
// test plays the remote side with hand-built datagrams and reads what the
// socket sends.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "CQMsg.h"
#include "CQaxMd5.h"
#include "CUMTP.h"
#include "QaxCrc.h"
#include "QaxHeader.h"
#include "QaxThread.h"
#include "QiroTestUdp.h"
#include "UMTPPacket.h"

namespace umtptest {

using namespace QaxNet;
using qirotest::Addr;

typedef std::vector<unsigned char> Bytes;

struct Sent {
    Bytes d;
    sockaddr_in to;
    uint64_t t;
};

struct LinkState {
    std::mutex m;
    std::vector<Sent> sent;
    std::vector<uint32_t> black;
    std::atomic<int> finished{0};
    std::vector<Sent> Take()
    {
        std::lock_guard<std::mutex> lk(m);
        std::vector<Sent> out;
        out.swap(sent);
        return out;
    }
};

class CaptureLink : public CUMTPPeerLink {
public:
    explicit CaptureLink(LinkState* s) : m_s(s) {}
    int HasLocalSocket() override { return 1; }
    int SendToTime(CQaxPeerSocket*, const unsigned char* d, int len, const sockaddr_in& to, uint64_t t) override
    {
        std::lock_guard<std::mutex> lk(m_s->m);
        m_s->sent.push_back({Bytes(d, d + len), to, t});
        return len;
    }
    int AddChildUMTP(uint16_t, CUMTP*) override { return 1; }
    void BlackHit(uint32_t ip) override
    {
        std::lock_guard<std::mutex> lk(m_s->m);
        m_s->black.push_back(ip);
    }
    void Finished(CUMTP*, long, uint16_t) override { m_s->finished = 1; }
    void DeleteSocketId(long) override {}
    int IsNATIP(uint32_t ip) override
    {
        uint32_t h = ntohl(ip);
        return (h >> 24) == 10 || (h >> 20) == 0xAC1 || (h >> 16) == 0xC0A8 || h == 0x7F000001;
    }
    int IsTrueNATIP(uint32_t) override { return 0; }
    int IsOwnAddress(CQaxPeerSocket*, const sockaddr_in&) override { return 0; }

private:
    LinkState* m_s;
};

// Receives the socket's events (message 883).
class EventSink : public CQMsg {
public:
    // Stop deliveries before the members below are destroyed.
    ~EventSink() override { UnRegMsgMap(); }
    void OnMessage(unsigned msg, long w, long l) override
    {
        if (msg != 883)
            return;
        std::lock_guard<std::mutex> lk(m);
        events.push_back(l);
    }
    bool Has(long ev)
    {
        std::lock_guard<std::mutex> lk(m);
        for (long e : events)
            if (e == ev)
                return true;
        return false;
    }
    std::mutex m;
    std::vector<long> events;
};

inline long Ev(int event, int code)
{
    return event + code * 65536;
}

inline Bytes Data(int len, int seed)
{
    Bytes b((size_t)len);
    std::mt19937 r((unsigned)seed);
    for (auto& c : b)
        c = (unsigned char)r();
    return b;
}

inline void Md5(const Bytes& b, unsigned char out[16])
{
    CQaxMd5 m;
    m.Init();
    m.Append(b.data(), (int)b.size());
    m.Finish(out);
}

inline Bytes Seal(unsigned char* d, int len, uint16_t srcPort)
{
    UMTPSeal(d, len, srcPort);
    return Bytes(d, d + len);
}

inline const uint16_t kLocalPort = 5000;
inline const uint16_t kRemotePort = 6000;

struct Sock {
    LinkState link;
    CUMTP* s = new CUMTP;
    EventSink sink;
    unsigned char md5[16];
    Bytes data;

    explicit Sock(const Bytes& content, const Bytes* digestOf = nullptr)
    {
        data = content;
        Md5(digestOf ? *digestOf : content, md5);
        EXPECT_EQ(s->CreateWithLink(new CaptureLink(&link)), 1);
        s->SetSocket(100);
        EXPECT_EQ(s->Bind(kLocalPort), 0);
        EXPECT_EQ(s->BindMD5(md5, 1), 0);
        s->InstallQHandle(sink.GetMsgHandle());
    }
    ~Sock() { delete s; }
    // Makes this socket a holder of the whole buffer.
    void Seed()
    {
        BufBlock& b = s->GetBufBlock();
        b.SetBuf(nullptr, (int)data.size());
        for (int i = 0; i < b.GetBufMapSize(); i++) {
            int adv;
            b.SetPice(i, &data[(size_t)i * 1420], b.GetPiceLen(i), &adv, 0, 0);
        }
        EXPECT_TRUE(s->IsOK());
        EXPECT_EQ(s->GetState(), UMTP_ST_COMPLETE);
    }
    void Feed(const Bytes& d, const sockaddr_in& from) { s->RudpRecv(from, (const char*)d.data(), (int)d.size(), nullptr); }
};

inline Bytes Syn(uint32_t id, const unsigned char* md5, int flag = 2)
{
    unsigned char d[64];
    UMTPBuildSyn(d, kLocalPort, id, md5, 0);
    d[11] = (unsigned char)flag;
    return Seal(d, UMTP_SYN_LEN, kRemotePort);
}

inline stUMTPHead Head(const Sent& s)
{
    stUMTPHead h{};
    EXPECT_EQ(UMTPParseHead(s.d.data(), (int)s.d.size(), h), 0);
    EXPECT_EQ(QaxGetU16(s.d.data()), GetCRC16(s.d.data() + 2, 18) & 0xFFFF);
    return h;
}

// Polls f every 10 ms for up to ms milliseconds of the steady clock, so a
// condition that itself takes time does not stretch the bound.
inline bool WaitFor(const std::function<bool()>& f, int ms = 15000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QaxSleep(10);
    }
    return true;
}

// Accepts a SYN from `from` and returns the socket's id for the connection.
inline uint32_t Accept(Sock& k, const sockaddr_in& from, uint32_t remoteId)
{
    k.Feed(Syn(remoteId, k.md5), from);
    auto out = k.link.Take();
    EXPECT_EQ(out.size(), 1u);
    if (out.empty())
        return 0;
    stUMTPHead h = Head(out[0]);
    EXPECT_EQ(h.nType, UMTP_ACK);
    EXPECT_EQ(h.nFlag, 2);
    EXPECT_EQ(h.nId16, remoteId);
    return h.nId12;
}

// Connects k to a node of the given kind (1: a complete holder) that
// answers as remoteId. Returns the id k gave the connection, 0 when no SYN
// went out.
inline uint32_t ConnectToHolder(Sock& k, const sockaddr_in& holder, uint32_t remoteId, uint32_t kind = 1)
{
    EXPECT_EQ(k.s->Connect(holder, kRemotePort, 10), 0);
    auto out = k.link.Take();
    if (out.empty())
        return 0;
    uint32_t myId = Head(out[0]).nId12;
    unsigned char d[UMTP_ACK_LEN];
    int n = UMTPBuildAck(d, kLocalPort, 2, remoteId, myId, UMTP_SYN, kind, (uint32_t)k.data.size());
    k.Feed(Seal(d, n, kRemotePort), holder);
    return myId;
}

} // namespace umtptest
