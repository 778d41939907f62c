// An engine process with the live module's command socket for the
// multi-process tests, driven over stdin.
//
//   live_cmd_engine [--settings FILE] [--set K=V ...] --local IP --port P
//                   [--server HOST --server-port SP]
//
// stdin:  getkey IP PORT | key IP PORT | send IP PORT HEX [ack] |
//         plain IP PORT HEX [ack] | dig AIP APORT BIP BPORT |
//         digstate ID | digstat | stat | outip | quit
// stdout: START rc | LIVECMD ip:port HEX | KEYREADY ip:port |
//         DIGOPEN ip:port kind | KEY ip:port n HEX | KEY none | SENT r |
//         DIGADD r ID | DIGSTATE s ip:port | DIGSTAT k=v ... | STAT k=v ... |
//         OUTIP ip:port | BYE
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CQaxCMDSocket.h"
#include "LiveCmdRecorder.h"
#include "LiveCmdTestUtil.h"
#include "QSA.h"
#include "QiroEngineProc.h"
#include "QaxNetPeer.h"
#include "QaxSettings.h"

using namespace QAX_MAR_CMD_SOCKET;

namespace {

void Say(const std::string& s)
{
    qirotest::SayLine(s);
}

// Both arguments are in network byte order, as Addr() below fills them and as a sockaddr_in holds
// them; a host-order port would print byte-swapped.
std::string Text(uint32_t ip, uint16_t portNet)
{
    return qirotest::AddrText(QaxAddrToSockaddr(ip, portNet));
}

std::string Hex(const unsigned char* d, int n)
{
    return livecmdtest::Hex(std::vector<unsigned char>(d, d + n));
}

// Turns typed words into a network-order address. The port is checked as an int before it is
// narrowed: 65616 would otherwise wrap to port 80. On failure neither output is written. A missing
// or non-numeric port word arrives here as 0 and is refused, and an empty ip fails inet_pton, so
// short command lines need no check of their own.
bool Addr(const std::string& ip, int port, uint32_t* pIp, uint16_t* pPort)
{
    in_addr a;
    if (inet_pton(AF_INET, ip.c_str(), &a) != 1 || port <= 0 || port > 65535)
        return false;
    *pIp = a.s_addr;
    *pPort = htons((uint16_t)port);
    return true;
}

CQaxLiveCmdClient* MakeClient(CQaxCMDSocket*)
{
    livecmdtest::CRecorderClient* c = new livecmdtest::CRecorderClient();
    // The lambda captures nothing, so it stays valid after this function returns. A kind other
    // than the two below prints its address alone. DIGOPEN reads d[0], so its payload must hold at
    // least one byte.
    c->m_fnSay = [](const std::string& kind, const sockaddr_in& from, const unsigned char* d, int n) {
        std::string line = kind + " " + Text(from.sin_addr.s_addr, from.sin_port);
        if (kind == "LIVECMD")
            line += " " + Hex(d, n);
        else if (kind == "DIGOPEN")
            line += " " + std::to_string(d[0]);
        Say(line);
    };
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qirotest::StartEngineWithSettings(&argc, argv))
        return 2;
    CQaxCMDSocket* skt = new CQaxCMDSocket(MakeClient);
    skt->Create();

    std::string line;
    // End of input leaves the loop just as "quit" does, so closing the pipe also leads to the full
    // teardown below.
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb, ip, hex, flag;
        int p = 0;
        in >> verb;
        if (verb == "quit")
            break;
        uint32_t ipNet = 0;
        uint16_t portNet = 0;
        if (verb == "getkey" || verb == "key") {
            in >> ip >> p;
            if (!Addr(ip, p, &ipNet, &portNet)) {
                Say("ERROR " + line);
                continue;
            }
            if (verb == "getkey") {
                // This only starts the request, and ASKED says nothing about its outcome. The key
                // is looked up later with "key", which answers "KEY none" while there is none.
                skt->GetServerDynamickey(ipNet, portNet);
                Say("ASKED " + Text(ipNet, portNet));
                continue;
            }
            stServerDKey e;
            if (skt->FindServerDKey(ipNet, portNet, &e))
                Say("KEY " + Text(ipNet, portNet) + " " + std::to_string(e.dwKeyLen) + " " +
                    Hex(e.key, (int)e.dwKeyLen));
            else
                Say("KEY none");
        } else if (verb == "send" || verb == "plain") {
            in >> ip >> p >> hex >> flag;
            std::vector<unsigned char> d = livecmdtest::Bytes(hex);
            // Only the exact word "ack" sets the flag; a missing or different fourth word counts
            // as 0.
            unsigned ack = flag == "ack" ? 1 : 0;
            int r;
            if (verb == "send") {
                // Takes the ip as text and the port in host order, without passing through Addr().
                // A bad address on "send" therefore shows up in the SENT result, while "plain"
                // answers ERROR.
                r = skt->BSendEnCodePack(ip.c_str(), p, d.data(), (int)d.size(), ack);
            } else {
                if (!Addr(ip, p, &ipNet, &portNet)) {
                    Say("ERROR " + line);
                    continue;
                }
                sockaddr_in to = QaxAddrToSockaddr(ipNet, portNet);
                r = skt->SendTo(0, to, skt->GetUserType(), reinterpret_cast<const char*>(d.data()), (int)d.size(),
                                ack);
            }
            Say("SENT " + std::to_string(r));
        } else if (verb == "dig") {
            std::string bip;
            int bp = 0;
            uint32_t bIp = 0;
            uint16_t bPort = 0;
            in >> ip >> p >> bip >> bp;
            if (!Addr(ip, p, &ipNet, &portNet) || !Addr(bip, bp, &bIp, &bPort)) {
                Say("ERROR " + line);
                continue;
            }
            stLocalDIGHoleInfo rec;
            // Fields not set below must read as zero.
            memset(&rec, 0, sizeof(rec));
            rec.A = QaxMakeAddr(ipNet, portNet, QAX_ADDR_KIND_DIRECT);
            rec.B = QaxMakeAddr(bIp, bPort, QAX_ADDR_KIND_NAT);
            // Marks the pair as started by this side; an OK does not open a pair registered with 0
            // here.
            rec.bInitiator = 1;
            int r = skt->AddDIGUser(&rec.B, rec);
            char id[16];
            // Eight hex digits and the terminator take 9 of the 16 bytes. 0x1A2B prints as
            // 00001A2B, which "digstate" reads back in base 16. The id is printed whatever r is.
            snprintf(id, sizeof(id), "%08X", QaxDigHoleId(rec.A, rec.B));
            Say("DIGADD " + std::to_string(r) + " " + id);
        } else if (verb == "digstate") {
            in >> hex;
            stQaxAddr a;
            memset(&a, 0, sizeof(a));
            int s = skt->GETDIGUserState(&a, (uint32_t)strtoul(hex.c_str(), nullptr, 16));
            Say("DIGSTATE " + std::to_string(s) + " " + Text(a.dwIP, a.wPort));
        } else if (verb == "digstat") {
            // A reference to the running counters, not a snapshot: an event may show up in one
            // poll and be missing from the one before, so tests poll until a count arrives.
            const stQaxDigStat& s = skt->GetDigPool().GetStat();
            std::ostringstream o;
            o << "DIGSTAT direct=" << s.nProbeDirect << " relayed=" << s.nProbeRelayed << " relayasked="
              << s.nRelayAsked << " okrecv=" << s.nOkRecv << " opened=" << s.nOpened << " oksent=" << s.nOkSent
              << " relaysent=" << s.nRelayed << " rate=" << s.nRefusedRate << " addr=" << s.nRefusedAddr
              << " ignored=" << s.nIgnored;
            Say(o.str());
        } else if (verb == "stat") {
            const stQaxCmdStat& s = skt->GetStat();
            std::ostringstream o;
            o << "STAT short=" << s.nTooShort << " noroute=" << s.nNoRoute << " badlen=" << s.nBadLength
              << " nokey=" << s.nNoKey << " badkey=" << s.nBadKeyReply << " unasked=" << s.nUnaskedKey
              << " stored=" << s.nKeyStored << " live=" << s.nToLive << " dig=" << s.nToDig;
            Say(o.str());
        } else if (verb == "outip") {
            QaxNet::QaxNetPeer* peer = QSA::QSAGetPeer();
            QaxNet::CQaxPeerSocket* s = peer ? peer->GetMainSocket() : nullptr;
            // No peer, no main socket and an outside ip still at 0 all give the same "OUTIP none".
            Say(s && s->m_nOutIP ? "OUTIP " + Text(s->m_nOutIP, s->m_nOutPort) : std::string("OUTIP none"));
        } else {
            Say("ERROR " + line);
        }
    }
    // Teardown runs in reverse of the start: the command socket goes while the engine is still up.
    // BYE comes last, so whoever waits for it knows that both are finished.
    delete skt;
    QSA::QSACleanup();
    Say("BYE");
    return 0;
}
