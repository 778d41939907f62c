// A small engine process for the multi-process tests: it starts the socket
// interface on one loopback address and is driven over stdin.
//
//   ucmp_engine --local IP --port P [--server HOST --server-port SP]
//
// stdin:  send IP PORT TYPE ACK PAYLOAD | outip | pending | quit
// stdout: START rc | SENT n | OUTIP ip:port | PENDING n |
//         RECV type ip:port payload | BYE
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "QSA.h"
#include "QiroEngineProc.h"
#include "QaxNetPeer.h"
#include "UAsyncSocket.h"
#include "UCMP.h"

namespace {

void Say(const std::string& s)
{
    qirotest::SayLine(s);
}

std::string Text(uint32_t ip, uint16_t portNet)
{
    in_addr a;
    a.s_addr = ip;
    char t[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, t, sizeof(t));
    return std::string(t) + ":" + std::to_string(ntohs(portNet));
}

class CTestCmdSocket : public CUCmdSocket {
public:
    ~CTestCmdSocket() override { UnRegMsgMap(); }
    void OnReceive(long) override
    {
        for (int i = 0; i < 10000; ++i) {
            char buf[2048];
            long handle = 0;
            sockaddr_in src{};
            int type = 0;
            int n = ReceiveFrom(handle, src, type, buf, sizeof(buf));
            if (n < 0)
                break;
            Say("RECV " + std::to_string(type) + " " + Text(src.sin_addr.s_addr, src.sin_port) + " " +
                std::string(buf, (size_t)n));
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!qirotest::StartEngineFromArgs(argc, argv))
        return 2;
    CTestCmdSocket* cmd = new CTestCmdSocket();
    cmd->Create();

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "quit")
            break;
        QaxNet::QaxNetPeer* peer = QSA::QSAGetPeer();
        if (verb == "send") {
            std::string ip, payload;
            int p = 0, type = 0, ack = 0;
            in >> ip >> p >> type >> ack >> payload;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons((uint16_t)p);
            inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
            int n = cmd->SendTo(0, to, type, payload.data(), (int)payload.size(), (unsigned)ack);
            Say("SENT " + std::to_string(n));
        } else if (verb == "outip") {
            QaxNet::CQaxPeerSocket* s = peer ? peer->GetMainSocket() : nullptr;
            if (s && s->m_nOutIP)
                Say("OUTIP " + Text(s->m_nOutIP, s->m_nOutPort));
            else
                Say("OUTIP none");
        } else if (verb == "pending") {
            QaxNet::CUCMP* u = peer ? dynamic_cast<QaxNet::CUCMP*>(peer->GetUCMP()) : nullptr;
            Say("PENDING " + std::to_string(u ? u->GetPendingCount() : 0));
        }
    }
    delete cmd;
    QSA::QSACleanup();
    Say("BYE");
    return 0;
}
