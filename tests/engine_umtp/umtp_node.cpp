// umtp_node: one engine instance for the multi-process piece-exchange tests.
//
//   umtp_node hold  --local IP --addrd IP:PORT --size N --seed S [--digest-seed S2]
//   umtp_node fetch --local IP --addrd IP:PORT --size N --seed S [--digest-seed S2]
//                   --holders IP[,IP...] [--level L] [--drop PCT] [--timeout SEC]
//
// A holder lays out the buffer made from the seed (bytes of a fixed
// generator), serves it and prints "READY"; it runs until stdin closes.
// A fetcher asks the holders for the buffer named by the digest of the seed
// (or of --digest-seed) and prints one line:
//   RESULT OK|MISMATCH|TIMEOUT bytes=N md5=HEX from=IP:PIECES,...
// Engine port 8091, piece-exchange port 7000 on holders, 7001 on fetchers.
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CQaxMd5.h"
#include "CUMTP.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QaxThread.h"
#include "UAsyncSocket.h"

using namespace QaxNet;

namespace {

const unsigned short kEnginePort = 8091;
const unsigned short kHoldPort = 7000;
const unsigned short kFetchPort = 7001;

std::vector<unsigned char> MakeData(int size, unsigned seed)
{
    std::vector<unsigned char> d((size_t)size);
    std::mt19937 r(seed);
    for (auto& c : d)
        c = (unsigned char)r();
    return d;
}

void Md5(const std::vector<unsigned char>& d, unsigned char out[16])
{
    CQaxMd5 m;
    m.Init();
    m.Append(d.data(), (int)d.size());
    m.Finish(out);
}

std::string Hex(const unsigned char* p, int n)
{
    std::string s;
    char b[3];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof(b), "%02x", p[i]);
        s += b;
    }
    return s;
}

std::atomic<int> g_dropPct{0};
std::atomic<unsigned> g_dropState{12345};

// Drops a share of the piece-exchange datagrams before the socket sees them.
int DropSome(const unsigned char*, int)
{
    unsigned s = g_dropState.load();
    unsigned n = s * 1103515245u + 12345u;
    g_dropState.store(n);
    return (int)((n >> 16) % 100) < g_dropPct.load() ? 1 : 0;
}

class CNodeSocket : public CUAsyncSocket {
public:
    ~CNodeSocket() override { UnRegMsgMap(); }
    void OnReceive(int err) override
    {
        if (err == 0)
            m_nDone = 1;
        else if (err == 255)
            m_nDone = 2;
    }
    void OnConnect(int err) override
    {
        m_nConnectEvents++;
        printf("CONNECT %d\n", err);
    }
    std::atomic<int> m_nDone{0};
    std::atomic<int> m_nConnectEvents{0};
};

CUMTP* Engine(CNodeSocket& s)
{
    CQSATransport* t = (CQSATransport*)QSAGetSocket(s.GetSocketId(), QSA_UMTP);
    return dynamic_cast<CUMTP*>(t);
}

bool ParseAddr(const std::string& s, uint32_t* ip, unsigned short* port)
{
    size_t c = s.find(':');
    std::string host = c == std::string::npos ? s : s.substr(0, c);
    in_addr a;
    if (inet_pton(AF_INET, host.c_str(), &a) != 1)
        return false;
    *ip = a.s_addr;
    if (port)
        *port = c == std::string::npos ? 8002 : (unsigned short)atoi(s.c_str() + c + 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    std::string local, addrd, holders;
    int size = 0, level = 1, timeout = 120;
    unsigned seed = 1, digestSeed = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--local")
            local = v;
        else if (k == "--addrd")
            addrd = v;
        else if (k == "--size")
            size = atoi(v.c_str());
        else if (k == "--seed")
            seed = (unsigned)atoi(v.c_str());
        else if (k == "--digest-seed")
            digestSeed = (unsigned)atoi(v.c_str());
        else if (k == "--holders")
            holders = v;
        else if (k == "--level")
            level = atoi(v.c_str());
        else if (k == "--drop")
            g_dropPct = atoi(v.c_str());
        else if (k == "--timeout")
            timeout = atoi(v.c_str());
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<unsigned char> data = MakeData(size, seed);
    unsigned char md5[16];
    Md5(digestSeed ? MakeData(size, digestSeed) : data, md5);

    if (QSA::QSAStartup(1, kEnginePort, nullptr, 0, local.c_str()) != 0) {
        printf("ERROR startup\n");
        return 3;
    }
    uint32_t sip = 0;
    unsigned short sport = 0;
    if (!ParseAddr(addrd, &sip, &sport)) {
        printf("ERROR addrd\n");
        return 3;
    }
    QaxAddr server{sip, sport, 0};
    if (QSA::QSAGetOutIP(server, 10, 0) != 1) {
        printf("ERROR outip\n");
        QSA::QSACleanup();
        return 3;
    }
    if (g_dropPct.load() > 0)
        CUMTP::SetRecvFilter(DropSome);

    int rc = 0;
    {
        CNodeSocket sock;
        if (!sock.Create(mode == "hold" ? kHoldPort : kFetchPort, QSA_UMTP, 0xFF)) {
            printf("ERROR create\n");
            QSA::QSACleanup();
            return 3;
        }
        sock.BindMD5((char*)md5, 1);
        sock.SetGetLevel(level);
        CUMTP* e = Engine(sock);
        if (mode == "hold") {
            BufBlock& b = e->GetBufBlock();
            b.SetBuf(nullptr, size);
            for (int i = 0; i < b.GetBufMapSize(); i++) {
                int adv;
                b.SetPice(i, &data[(size_t)i * UMTP_PICE_SIZE], b.GetPiceLen(i), &adv, 0, 0);
            }
            e->IsOK();
            printf("READY state=%d\n", e->GetState());
            char c;
            while (read(0, &c, 1) > 0) {
            }
        } else {
            std::vector<uint32_t> ips;
            size_t p = 0;
            while (p < holders.size()) {
                size_t q = holders.find(',', p);
                std::string one = holders.substr(p, q == std::string::npos ? std::string::npos : q - p);
                uint32_t ip;
                if (ParseAddr(one, &ip, nullptr))
                    ips.push_back(ip);
                if (q == std::string::npos)
                    break;
                p = q + 1;
            }
            // The engine closes a connection that delivered nothing for a
            // while; like a channel's scheduler, the fetcher connects again
            // to such a holder (a live connection's address is refused).
            auto connectAll = [&] {
                for (uint32_t ip : ips) {
                    QaxAddr a{ip, kEnginePort, kHoldPort};
                    sock.Connect(a, 10);
                }
            };
            connectAll();
            // Pieces per holder, sampled while the connections exist.
            std::vector<int> seen(ips.size(), 0);
            uint64_t end = GetTimeMS() + (uint64_t)timeout * 1000;
            uint64_t nextConnect = GetTimeMS() + 1000;
            while (!sock.m_nDone.load() && GetTimeMS() < end) {
                if (GetTimeMS() >= nextConnect) {
                    connectAll();
                    nextConnect = GetTimeMS() + 1000;
                }
                for (size_t i = 0; i < ips.size(); i++) {
                    int c = e->GetRecvPiceFrom(ips[i]);
                    if (c > seen[i])
                        seen[i] = c;
                }
                QaxSleep(20);
            }
            std::vector<unsigned char> got((size_t)size);
            int n = sock.Receive((const char*)got.data(), size);
            unsigned char gotMd5[16];
            Md5(got, gotMd5);
            const char* verdict = sock.m_nDone.load() == 1 ? "OK" : (sock.m_nDone.load() == 2 ? "MISMATCH" : "TIMEOUT");
            if (sock.m_nDone.load() == 1 && (n != size || got != data))
                verdict = "CORRUPT";
            std::string from;
            for (size_t i = 0; i < ips.size(); i++) {
                char b[64];
                in_addr a;
                a.s_addr = ips[i];
                snprintf(b, sizeof(b), "%s%s:%d", from.empty() ? "" : ",", inet_ntoa(a), seen[i]);
                from += b;
            }
            printf("RESULT %s bytes=%d md5=%s from=%s state=%d ok=%d\n", verdict, n, Hex(gotMd5, 16).c_str(),
                   from.c_str(), e->GetState(), e->GetBufBlock().GetOKBufLen());
            rc = sock.m_nDone.load() == 1 ? 0 : 1;
        }
    }
    QSA::QSACleanup();
    return rc;
}
