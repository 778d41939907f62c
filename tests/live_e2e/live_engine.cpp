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
//         quit
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "CQaxMiniWeb.h"
#include "CUMTP.h"
#include "ExeParam.h"
#include "LiveModEntry.h"
#include "CQaxLiveClientSkt.h"
#include "CQaxOneP2PChannel.h"
#include "CQaxP2PLiveClient.h"
#include "QSA.h"
#include "QaxCrc.h"
#include "QaxSettings.h"
#include "LiveLossFilter.h"
#include "QiroEngineProc.h"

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
        else
            qirotest::SayLine("ERROR " + verb);
    }
    web->Destroy();
    delete web;
    QaxNet::CUMTP::SetRecvFilter(nullptr);
    QSA::QSACleanup();
    qirotest::SayLine("BYE");
    return 0;
}
