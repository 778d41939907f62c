// qiro-engine: the peer-to-peer engine on its own, driven the way the
// application drives it: through the exported functions. It starts the
// engine on a local (loopback alias) address, asks for one channel until it
// plays and prints the addresses a player opens; Ctrl-C stops it.
//
//   qiro-engine [--addr IP] [--tracker HOST:PORT] [--settings FILE]
//               [--set KEY=VALUE ...] [--work-path DIR/] --channel ID
//               [--client ID]
//
// --work-path: the folder whose "WWWROOT" the local server serves static
// files from (the text is put in front of "WWWROOT" as it is).
//
// Output lines: START rc | STATE code meaning | PLAYLIST url | FLV url |
// ERROR why | BYE
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HeapTrim.h"
#include "QaxMiniWebApi.h"
#include "QaxSettings.h"

namespace {

std::atomic<int> g_stop{0};

void OnSignal(int)
{
    g_stop = 1;
}

void Say(const std::string& s)
{
    fputs((s + "\n").c_str(), stdout);
    fflush(stdout);
}

const char* Meaning(int code)
{
    switch (code) {
    case 200: return "ready";
    case 300: return "engine not started";
    case 302: return "no client id";
    case 303: return "no channel id";
    case 304: return "command too long";
    case 404: return "waiting for the channel's first segment";
    case 500: return "channel gone";
    case 501: return "channel not available in this area";
    case 502: return "the tracker reported a channel error";
    case 503: return "the tracker does not know the channel";
    case 504: return "the tracker reported a further channel error";
    case 700: return "channel released for idleness";
    case 801: return "engine starting";
    case -1: return "live module not running";
    case -100: return "tracker client missing";
    default: return "error";
    }
}

const char* StartMeaning(int rc)
{
    switch (rc) {
    case 0: return "started";
    case -1: return "another start or stop is under way";
    case 1: return "UDP stack: interface version";
    case 2: return "UDP stack already started";
    case 3: return "UDP stack: local address or port not usable";
    case 4: return "UDP stack: tracker host not resolved";
    case 5: return "UDP stack: no reply from the tracker within 5 s";
    case -1999: return "local server already running";
    case -1001: return "web root path too long";
    case -1002: return "no local server port free";
    default: return "failed";
    }
}

int Usage()
{
    fprintf(stderr, "usage: qiro-engine [--addr IP] [--tracker HOST:PORT] [--settings FILE] [--set KEY=VALUE ...]\n"
                    "                   [--work-path DIR/] --channel ID [--client ID]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The application's heap settings: the engine alone plays for hours too.
    qiroheap::tuneForLongPlay();
    std::string err;
    if (QaxSettings::TakeArgs(&argc, argv, &err) != 0) {
        Say("ERROR " + err);
        return 2;
    }
    std::string addr, tracker, channel, client = "qiro", work;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--addr" && more)
            addr = argv[++i];
        else if (a == "--tracker" && more)
            tracker = argv[++i];
        else if (a == "--channel" && more)
            channel = argv[++i];
        else if (a == "--client" && more)
            client = argv[++i];
        else if (a == "--work-path" && more)
            work = argv[++i];
        else
            return Usage();
    }
    if (channel.empty() || channel.find('&') != std::string::npos || client.find('&') != std::string::npos)
        return Usage();
    if (!tracker.empty()) {
        size_t colon = tracker.rfind(':');
        if (colon == std::string::npos || colon == 0 || atoi(tracker.c_str() + colon + 1) <= 0)
            return Usage();
        QaxSettings::Set("tracker_host", tracker.substr(0, colon).c_str());
        QaxSettings::Set("tracker_port", tracker.substr(colon + 1).c_str());
    }

    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SetMiniWebWorkPath(work.empty() ? nullptr : work.c_str(), nullptr, nullptr);
    int rc = MiniWebStart(addr.empty() ? nullptr : addr.c_str());
    Say("START " + std::to_string(rc) + " " + StartMeaning(rc));
    if (rc != 0) {
        MiniWebStop();
        Say("BYE");
        return 1;
    }
    // As the application does: the run state, then the channel's state
    // every 0.1 s until it plays or fails.
    std::string cmd = "GetBufferState:ClientID=" + client + "&ChannelID=" + channel;
    int last = 0, code = 0;
    while (!g_stop.load()) {
        code = GetP2PState(cmd.c_str(), (int)cmd.size());
        if (code != last)
            Say("STATE " + std::to_string(code) + " " + Meaning(code));
        last = code;
        if (code != 404 && code != 801)
            break;
        usleep(100000);
    }
    if (code == 200) {
        std::string base = "http://127.0.0.1:" + std::to_string(GetMiniWebPort()) + "/plug_in/M3u8Mod/";
        Say("PLAYLIST " + base + "LiveStream.m3u8?ClientID=" + client + "&ChannelID=" + channel);
        Say("FLV " + base + "LiveStream.flv?ClientID=" + client + "-flv&ChannelID=" + channel);
    }
    // Runs on, serving the channel, until Ctrl-C; a channel error is
    // reported as it comes.
    const unsigned trimTicks = (unsigned)(qiroheap::kTrimSeconds * 10);
    for (unsigned tick = 1; !g_stop.load(); tick++) {
        usleep(100000);
        if (tick % trimTicks == 0)
            qiroheap::trimNow();
        if (code != 200 || tick % 10 != 0)
            continue;
        int now = GetP2PState(cmd.c_str(), (int)cmd.size());
        if (now != code && now != 404) {
            Say("STATE " + std::to_string(now) + " " + Meaning(now));
            code = now;
        }
    }
    MiniWebStop();
    Say("BYE");
    return code == 200 || last == 200 ? 0 : 1;
}
