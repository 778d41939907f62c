// live_engine: the device's engine for the end-to-end live tests, as the
// engine start brings it up: the UDP stack with the tracker host, then the
// local HTTP server, which loads the live module.
//
//   live_engine [--settings FILE] [--set KEY=VALUE ...] --local IP
//               [--web-port 8090] [--drop-tenth]
//
// The tracker host and port are the settings tracker_host / tracker_port.
// --drop-tenth: a test-only receive filter drops about one piece-exchange
// datagram in ten.
//
// stdout: START rc | READY port | STATE code | STOP code | ERROR why | BYE
// stdin:  state CLIENT CHANNEL   ("GetBufferState:" as GetP2PState sends it)
//         stop CLIENT CHANNEL    ("StopChannel:")
//         sched CHANNEL          the channel's download: "SCHED jobs=J busy=B
//                                conns=K finished=F retries=R giveups=G"
//         from CHANNEL IP        pieces of the channel's current and kept
//                                finished blocks received from IP: "FROM n"
//         peers CHANNEL          the tracker client's view: "PEERS n=N k2=A
//                                k3=B swaps=S matched=M hints=H lan=L
//                                left=G announced=C own=0|1 blocks=LIST"
//                                (own: its own LAN announcement came back)
//                                (LIST: number:MD5 in hex, ..., oldest first)
//         store [CHANNEL]        "STORE clients=C channels=H joined=J
//                                downloads=D heap=BYTES has=0|1": the segment
//                                store's clients and channels, the tracker
//                                client's channels, the scheduler's, heap in
//                                use, whether the store holds CHANNEL
//         clock SECS             the live module's clock jumps SECS ahead
//                                ("CLOCK")
//         quit
#include <arpa/inet.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "CQMarLiveClient.h"
#include "CQaxCMDSocket.h"
#include "CQaxMiniWeb.h"
#include "CUMTP.h"
#include "ExeParam.h"
#include "LiveModEntry.h"
#include "CQaxLiveClientSkt.h"
#include "CQaxOneP2PChannel.h"
#include "CQaxLiveData.h"
#include "CQaxP2PLiveClient.h"
#include "LiveClock.h"
#include "QSA.h"
#include "QSASocketTable.h"
#include "QaxCrc.h"
#include "QaxSettings.h"
#include "LiveLossFilter.h"
#include "QiroEngineProc.h"
#include "TestHeap.h"

namespace {

// A text command through the server, as GetP2PState runs it: the first four
// output bytes as a little-endian number, 0 without output.
int Command(CQaxMiniWeb& web, const std::string& text)
{
    char buf[2048] = {};
    if (text.size() > 2047)
        return 301;
    memcpy(buf, text.data(), text.size());
    ExeParam p{};
    p.wMagic = EXEPARAM_MAGIC;
    p.wType = EXE_TYPE_TEXT;
    p.iInLen = (int)strlen(buf);
    p.pInData = buf;
    web.DirectExecute("M3u8Mod.mod&", &p);
    int code = 0;
    if (p.iOutLen >= 1 && p.pOutData) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(p.pOutData);
        code = (int)(b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24);
        free(p.pOutData);
    }
    return code;
}

// The channel's download as the scheduler sees it.
std::string Sched(const std::string& channel)
{
    CQaxP2PLiveClient* c = LiveModClient();
    if (!c)
        return "none";
    uint32_t id = GetCRC32(reinterpret_cast<const unsigned char*>(channel.data()), (unsigned)channel.size());
    std::string out = "none";
    c->WithChannel(id, [&](CQaxOneP2PChannel* ch) {
        if (!ch)
            return;
        int conns = -1;
        ch->WithCurrentSocket([&](CQaxLiveClientSkt* s) { conns = s ? s->GetConnCount() : -1; });
        out = "jobs=" + std::to_string(ch->GetJobCount()) + " busy=" + std::to_string(ch->IsBusy()) +
              " conns=" + std::to_string(conns) + " finished=" + std::to_string(ch->GetFinishedCount()) +
              " retries=" + std::to_string(ch->GetRetryCount()) + " giveups=" + std::to_string(ch->GetGiveUpCount());
    });
    return out;
}

uint32_t ChannelOf(const std::string& channel)
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(channel.data()), (unsigned)channel.size());
}

// Pieces received from ip by a block's piece-exchange socket.
int PiecesFrom(CQaxLiveClientSkt* s, uint32_t ip)
{
    if (!s)
        return 0;
    QaxNet::CUMTP* e = dynamic_cast<QaxNet::CUMTP*>((QaxNet::CQSATransport*)QaxNet::QSAGetSocket(s->GetSocketId(), QaxNet::QSA_UMTP));
    return e ? e->GetRecvPiceFrom(ip) : 0;
}

std::string From(const std::string& channel, const std::string& ipText)
{
    in_addr a{};
    CQaxP2PLiveClient* c = LiveModClient();
    if (!c || inet_pton(AF_INET, ipText.c_str(), &a) != 1)
        return "0";
    int n = 0;
    c->WithChannel(ChannelOf(channel), [&](CQaxOneP2PChannel* ch) {
        if (!ch)
            return;
        ch->WithCurrentSocket([&](CQaxLiveClientSkt* s) { n += PiecesFrom(s, a.s_addr); });
        for (int i = 0; i < ch->GetFinishedCount(); ++i)
            n += PiecesFrom(ch->GetFinished(i), a.s_addr);
    });
    return std::to_string(n);
}

std::string Peers(const std::string& channel)
{
    using namespace QAX_MAR_CMD_SOCKET;
    CQaxCMDSocket* skt = CQaxP2PLiveClient::m_pCmdSkt;
    CQMarLiveClient* t = skt ? dynamic_cast<CQMarLiveClient*>(skt->GetLiveClient()) : nullptr;
    if (!t)
        return "none";
    uint32_t id = ChannelOf(channel);
    stLiveConnectIpInfo peers[64];
    int n = t->GetPeers(id, peers, 64);
    int k2 = 0, k3 = 0;
    for (int i = 0; i < n; ++i) {
        k2 += peers[i].addr.bKind == QAX_ADDR_KIND_NAT ? 1 : 0;
        k3 += peers[i].addr.bKind == QAX_ADDR_KIND_LAN ? 1 : 0;
    }
    stLiveChannelView v;
    std::string blocks;
    int own = 0;
    if (t->GetChannelView(id, &v)) {
        own = v.dwOwnBroadSeen ? 1 : 0;
        for (unsigned i = 0; i < v.nBlocks; ++i) {
            char one[48];
            snprintf(one, sizeof(one), "%s%u:", i ? "," : "", v.blocks[i].dwNumber);
            blocks += one;
            for (int j = 0; j < 16; ++j) {
                snprintf(one, sizeof(one), "%02x", v.blocks[i].md5.md5[j]);
                blocks += one;
            }
        }
    }
    const stMarLiveStat& st = t->GetStat();
    return "n=" + std::to_string(n) + " k2=" + std::to_string(k2) + " k3=" + std::to_string(k3) +
           " swaps=" + std::to_string(st.nSwapSent.load()) + " matched=" + std::to_string(st.nSwapMatched.load()) +
           " hints=" + std::to_string(st.nSwapHints.load()) + " lan=" + std::to_string(st.nLanPeersAdded.load()) +
           " left=" + std::to_string(st.nLanPeersLeft.load()) +
           " announced=" + std::to_string(st.nLanAnnounced.load()) + " own=" + std::to_string(own) +
           " blocks=" + (blocks.empty() ? "-" : blocks);
}

std::string Store(const std::string& channel)
{
    CQaxLiveData* store = CQaxP2PLiveClient::m_pTServer;
    QAX_MAR_CMD_SOCKET::CQaxCMDSocket* skt = CQaxP2PLiveClient::m_pCmdSkt;
    auto* t = skt ? dynamic_cast<QAX_MAR_CMD_SOCKET::CQMarLiveClient*>(skt->GetLiveClient()) : nullptr;
    CQaxP2PLiveClient* c = LiveModClient();
    return "clients=" + std::to_string(store ? store->ClientCount() : 0) +
           " channels=" + std::to_string(store ? store->ChannelCount() : 0) +
           " joined=" + std::to_string(t ? t->GetChannelCount() : 0) +
           " downloads=" + std::to_string(c ? c->GetChannelCount() : 0) +
           " heap=" + std::to_string(qirotest::HeapInUse()) +
           " has=" + std::to_string(store && !channel.empty() && store->GetBufTime(ChannelOf(channel)) >= 0 ? 1 : 0);
}

// The live module's clock, moved ahead by the "clock" verb.
std::atomic<int> g_nClockShift{0};

int ShiftedLiveClock()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int)ts.tv_sec + 1 + g_nClockShift.load();
}

} // namespace

int main(int argc, char** argv)
{
    std::string err;
    if (QaxSettings::TakeArgs(&argc, argv, &err) != 0) {
        qirotest::SayLine("ERROR " + err);
        return 2;
    }
    std::string local;
    int webPort = 8090;
    bool drop = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--local" && i + 1 < argc)
            local = argv[++i];
        else if (a == "--web-port" && i + 1 < argc)
            webPort = atoi(argv[++i]);
        else if (a == "--drop-tenth")
            drop = true;
    }
    if (local.empty()) {
        qirotest::SayLine("ERROR --local IP");
        return 2;
    }
    QaxSettings::Set("crash_handler", "0");
    if (drop)
        QaxNet::CUMTP::SetRecvFilter(qirotest::DropTenth);
    LiveModBind();
    std::string host = QaxSettings::Get("tracker_host");
    int rc = QSA::QSAStartup(1, 8091, host.c_str(), (unsigned short)QaxSettings::GetInt("tracker_port"),
                             local.c_str());
    qirotest::SayLine("START " + std::to_string(rc));
    if (rc != 0) {
        QSA::QSACleanup();
        return 1;
    }
    std::string root = "/tmp/live_engine_root_" + std::to_string(getpid());
    CQaxMiniWeb* web = new CQaxMiniWeb();
    rc = web->Create(webPort, root.c_str());
    if (rc != 0) {
        qirotest::SayLine("ERROR web " + std::to_string(rc));
        delete web;
        QSA::QSACleanup();
        return 1;
    }
    qirotest::SayLine("READY " + std::to_string(web->GetListenPort()));
    char line[512];
    while (fgets(line, sizeof(line), stdin)) {
        std::istringstream in(line);
        std::string verb, client, channel;
        in >> verb >> client >> channel;
        if (verb == "quit")
            break;
        if (verb == "state")
            qirotest::SayLine("STATE " +
                              std::to_string(Command(*web, "GetBufferState:ClientID=" + client + "&ChannelID=" +
                                                                   channel)));
        else if (verb == "stop")
            qirotest::SayLine("STOP " + std::to_string(Command(*web, "StopChannel:ClientID=" + client +
                                                                             "&ChannelID=" + channel)));
        else if (verb == "sched")
            qirotest::SayLine("SCHED " + Sched(client));
        else if (verb == "from")
            qirotest::SayLine("FROM " + From(client, channel));
        else if (verb == "peers")
            qirotest::SayLine("PEERS " + Peers(client));
        else if (verb == "store")
            qirotest::SayLine("STORE " + Store(client));
        else if (verb == "clock") {
            g_nClockShift += atoi(client.c_str());
            LiveSetClockForTest(ShiftedLiveClock);
            qirotest::SayLine("CLOCK");
        }
        else
            qirotest::SayLine("ERROR " + verb);
    }
    web->Destroy();
    delete web;
    QaxNet::CUMTP::SetRecvFilter(nullptr);
    LiveSetClockForTest(nullptr);
    QSA::QSACleanup();
    qirotest::SayLine("BYE");
    return 0;
}
