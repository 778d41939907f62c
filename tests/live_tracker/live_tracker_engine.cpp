// An engine process with the command socket and the tracker client for the
// multi-process tests, driven over stdin; a scheduler stand-in prints what
// the tracker client tells the scheduler.
//
//   live_tracker_engine [--settings FILE] [--set K=V ...] --local IP|any --port P
//                       [--server HOST --server-port SP]
//
// stdin:  setinfo HOST PORT | watch CH | change OLD NEW | drop CH |
//         ok200 CH SECS | start CH MD5 PORT | complete CH MD5 OK [NEXTMD5] |
//         getkey IP PORT | haskey IP PORT | chl CH | stat | clock SECS | quit
// stdout: START rc | NEWBLOCK ch num md5 users | SOURCE ch num md5 port ip:port kind |
//         CHLERR ch kind status | SETINFO r | WATCH r | CHANGE r | DROP r | OK200 r |
//         STARTED r | COMPLETED r | ASKED | HASKEY 0|1 | CHL ch none |
//         CHL ch login=L users=U server=IP:PORT retries=R startup=S missed=M peers=P blocks=N:S,... |
//         TSTAT k=v ... | CLOCK | ERROR line | BYE
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "LiveCmdTestUtil.h"
#include "LiveSchedRecv.h"
#include "QSA.h"
#include "QiroEngineProc.h"
#include "QiroTestUdp.h"
#include "QaxSettings.h"

using namespace QAX_MAR_CMD_SOCKET;

namespace {

void Say(const std::string& s)
{
    qirotest::SayLine(s);
}

std::string Hex(const unsigned char* d, int n)
{
    return livecmdtest::Hex(std::vector<unsigned char>(d, d + n));
}

bool Key(const std::string& hex, TreeKey* pOut)
{
    if (hex.size() != 32)
        return false;
    for (int i = 0; i < 16; ++i) {
        char* end = nullptr;
        std::string byte = hex.substr((size_t)i * 2, 2);
        pOut->md5[i] = (unsigned char)strtoul(byte.c_str(), &end, 16);
        if (*end)
            return false;
    }
    return true;
}

std::string AddrText(uint32_t ip, uint16_t portNet)
{
    return qirotest::AddrText(QaxAddrToSockaddr(ip, portNet));
}

void Describe(CQMarLiveClient& c, uint32_t ch)
{
    stLiveChannelView v;
    if (!c.GetChannelView(ch, &v)) {
        Say("CHL " + std::to_string(ch) + " none");
        return;
    }
    std::ostringstream o;
    o << "CHL " << ch << " login=" << v.dwLogin << " users=" << v.dwUsers << " server=" << v.szServer << ":"
      << v.wServerPort << " retries=" << v.nRetries << " startup=" << (int)v.bStartupSecs << " missed=" << v.dwMissed
      << " peers=" << v.nPeers << " blocks=";
    for (unsigned i = 0; i < v.nBlocks; ++i)
        o << (i ? "," : "") << v.blocks[i].dwNumber << ":" << v.blocks[i].dwState;
    Say(o.str());
}

void Stat(CQaxCMDSocket& skt, CQMarLiveClient& c)
{
    const stMarLiveStat& s = c.GetStat();
    std::ostringstream o;
    o << "TSTAT loginsent=" << s.nLoginSent << " accepted=" << s.nLoginAccepted << " refused=" << s.nRefused
      << " kasent=" << s.nKeepAliveSent << " alive=" << s.nServerAlive << " redirects=" << s.nRedirects
      << " logouts=" << s.nLogouts << " newest=" << s.nNewestAsked << " addrs=" << s.nAddrAsked
      << " vports=" << s.nVportAsked << " blocks=" << s.nNewBlocks << " sources=" << s.nSources
      << " errors=" << s.nChlErrors << " untrusted=" << s.nUntrusted << " plain=" << s.nNotScrambled
      << " badlen=" << s.nBadLength << " badvalue=" << s.nBadValue << " nochannel=" << s.nNoChannel
      << " renewals=" << s.nKeyRenewals << " relogins=" << s.nRelogins << " holes=" << s.nHolePunch
      << " keygone=" << skt.GetStat().nKeySocketGone << " clientid=" << c.GetClientID()
      << " channels=" << c.GetChannelCount() << " timers=" << c.TimersArmed();
    Say(o.str());
}

} // namespace

int main(int argc, char** argv)
{
    if (!qirotest::StartEngineWithSettings(&argc, argv))
        return 2;

    livetracktest::CSchedRecv* sched = new livetracktest::CSchedRecv();
    sched->m_fnBlock = [](const stLiveNewBlockMsg& m) {
        Say("NEWBLOCK " + std::to_string(m.dwChannel) + " " + std::to_string(m.dwNumber) + " " +
            Hex(m.md5.md5, 16) + " " + std::to_string(m.dwUsers));
    };
    sched->m_fnSource = [](const stChannelBlockAddr& m) {
        Say("SOURCE " + std::to_string(m.dwChannel) + " " + std::to_string(m.dwNumber) + " " + Hex(m.md5.md5, 16) +
            " " + std::to_string(m.dwPort) + " " + AddrText(m.addr.dwIP, m.addr.wPort) + " " +
            std::to_string(m.addr.bKind));
    };
    sched->m_fnError = [](const livetracktest::stSeenError& e) {
        Say("CHLERR " + std::to_string(e.dwChannel) + " " + std::to_string(e.nKind) + " " +
            std::to_string(QaxChlErrorStatus(e.nKind)));
    };
    CQaxCMDSocket* skt = new CQaxCMDSocket(CQMarLiveClient::Make);
    skt->Create();
    CQMarLiveClient& client = *static_cast<CQMarLiveClient*>(skt->GetLiveClient());
    long h = sched->GetMsgHandle();

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb, a, b, c, d;
        in >> verb >> a >> b >> c >> d;
        if (verb == "quit")
            break;
        uint32_t ch = (uint32_t)strtoul(a.c_str(), nullptr, 0);
        TreeKey k, next;
        if (verb == "setinfo") {
            Say("SETINFO " + std::to_string(skt->LSetChannelInfo(a.c_str(), (unsigned)atoi(b.c_str()))));
        } else if (verb == "watch") {
            Say("WATCH " + std::to_string(skt->LChangeChannel(0, ch, h)));
        } else if (verb == "change") {
            Say("CHANGE " + std::to_string(skt->LChangeChannel(ch, (uint32_t)strtoul(b.c_str(), nullptr, 0), h)));
        } else if (verb == "drop") {
            Say("DROP " + std::to_string(skt->LPoPLiveChannel(ch)));
        } else if (verb == "ok200") {
            Say("OK200 " + std::to_string(client.LSetChl200OK(ch, (uint8_t)atoi(b.c_str()))));
        } else if (verb == "start" && Key(b, &k)) {
            Say("STARTED " + std::to_string(skt->LStartDLBlock(ch, k, (unsigned)atoi(c.c_str()))));
        } else if (verb == "complete" && Key(b, &k) && (d.empty() || Key(d, &next))) {
            Say("COMPLETED " +
                std::to_string(skt->LCompleteDLBlock(ch, k, 0, atoi(c.c_str()), d.empty() ? nullptr : &next)));
        } else if (verb == "getkey" || verb == "haskey") {
            in_addr ia;
            if (inet_pton(AF_INET, a.c_str(), &ia) != 1) {
                Say("ERROR " + line);
                continue;
            }
            uint16_t port = htons((uint16_t)atoi(b.c_str()));
            if (verb == "haskey") {
                Say("HASKEY " + std::to_string(skt->FindServerDKey(ia.s_addr, port, nullptr)));
                continue;
            }
            skt->GetServerDynamickey(ia.s_addr, port);
            Say("ASKED");
        } else if (verb == "chl") {
            Describe(client, ch);
        } else if (verb == "stat") {
            Stat(*skt, client);
        } else if (verb == "clock") {
            client.ShiftClock(atol(a.c_str()));
            client.tmCheckLogin();
            client.LTimeSendUserKeepLive();
            client.LTimeGetNewestChannelBlock();
            Say("CLOCK");
        } else {
            Say("ERROR " + line);
        }
    }
    delete skt;
    delete sched;
    QSA::QSACleanup();
    Say("BYE");
    return 0;
}
