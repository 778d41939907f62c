// qiro-sim live cmdserver: the command server on one address and port.
//
// It starts an engine on --addr:--port (defaults: the settings tracker_host
// and tracker_port), answers key requests with a key reply (--key HEX gives
// every client that key; otherwise each client gets a random key of
// --key-len bytes, 8 by default), descrambles every scrambled command with
// its sender's key, logs every command, and relays hole-punching requests.
// With --tracker, or with any --channel, it is also the tracker of its
// channels (SimTracker.h).
//
// stdout, one line per event:
//   READY ip:port | KEY client n KEYHEX | KEYBAD client why | NOKEY client len |
//   CMD client CLASS CMD len HEX (descrambled) | SHORT client len |
//   RELAY client -> target ID | REFUSED client why | SENT n | BYE
//   tracker: BLOCK ch num md5 size file | LOGIN client ch id users |
//   LOGINREFUSED client ch status | REDIRECT client ch ip:port |
//   KEEPALIVE client ch recv sent rclass sclass | ALIVE client ch users |
//   CLOSE client ch users | LOGOUT client ch user=U startup=S missed=M view=V |
//   NEWEST client ch n num... | ADDRS client ch n viewers=V list=IP:PORT:KIND,... |
//   INTRO client ch n (the n viewers listed to client were told of it) |
//   VPORT client ch num port |
//   NOBLOCK client ch md5 | NOTIN client ch | OK line | ERROR line
// stdin (optional; the server runs on when it closes, until SIGINT/SIGTERM):
//   push IP PORT HEX [ack]   send a command; class E1 is scrambled with the
//                            key given to that client
//   raw IP PORT HEX          send the bytes as they are
//   refuse CH STATUS         answer logins to CH with that status (0: accept)
//   redirect IP PORT | redirect off
//                            answer every login with a redirect there
//   close CH                 tell every client of CH that it is closed
//   silent CH on|off         no keep-alives for CH, neither answers nor own
//   users CH N               N users more than the logged-in clients
//   sources CH IP:PORT:KIND[,...] | sources CH self
//                            the sources a 231 lists for CH (self: this
//                            server); the channel's other logged-in clients
//                            follow as kind 2, newest first, and are told of
//                            the asker in turn; a client is never listed to
//                            itself
//   quit
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QSA.h"
#include "QaxCmdRoute.h"
#include "QaxNetPeer.h"
#include "QaxSettings.h"
#include "SimCmdHub.h"
#include "SimKeyServer.h"
#include "SimLiveJobs.h"
#include "SimLiveOut.h"
#include "SimMiddleman.h"
#include "SimProcess.h"
#include "SimTracker.h"

namespace simlive {

const char* g_SimCmdServerUsage =
    "cmdserver [--addr IP] [--port P] [--key HEX | --key-len N] [--tracker] [--channel ID=DIR ...] "
    "[--source ID=IP:PORT:KIND ...] [--users ID=N ...] [--push-blocks] [--keepalive-s N] [--first-blocks N] "
    "[--vport-base N] [--scan-ms N] [--list-viewers N] [--redirect IP:PORT]  (defaults: tracker_host, "
    "tracker_port, random 8-byte keys, keep-alive every 30 s, 3 first blocks, ports 2000 + block number, "
    "directories read every 500 ms, address replies list up to 141 other viewers)";

namespace {

// The first local socket that sends (not the receive-only broadcast twin).
long OwnSocket()
{
    QaxNet::QaxNetPeer* peer = QSA::QSAGetPeer();
    for (int i = 0; peer && i < peer->GetLocalSocketCount(); ++i) {
        QaxNet::CQaxPeerSocket* s = peer->GetLocalSocket(i);
        if (s && !s->IsRecvOnly())
            return QaxNet::QaxNetPeer::GetSocketHandle(s);
    }
    return 0;
}

void Control(CSimCmdHub& hub, CSimTracker* tracker, const std::string& line, bool* pQuit)
{
    if (tracker && tracker->Control(hub, line))
        return;
    std::istringstream in(line);
    std::string verb, ip, port, hex, flag;
    in >> verb;
    if (verb == "quit") {
        *pQuit = true;
        return;
    }
    in >> ip >> port >> hex >> flag;
    sockaddr_in to;
    std::vector<unsigned char> data;
    if ((verb != "push" && verb != "raw") || !ParseAddr(ip, port, &to) || !FromHex(hex, &data) || data.empty() ||
        data.size() > QSA_CMD_MAX_DATA) {
        Say("ERROR " + line);
        return;
    }
    unsigned ack = flag == "ack" ? 1 : 0;
    int n;
    if (verb == "push" && data[0] == QAX_CMD_CLASS_SCRAMBLED) {
        n = hub.SendScrambled(to, data.data(), (int)data.size(), ack);
        if (n == 0) {
            Say("NOKEY " + AddrText(to) + " " + std::to_string(data.size()));
            return;
        }
    } else {
        n = hub.SendPlain(OwnSocket(), to, data.data(), (int)data.size(), ack);
    }
    Say("SENT " + std::to_string(n));
}

int Fail(const std::string& why)
{
    fprintf(stderr, "qiro-sim live cmdserver: %s\nusage: qiro-sim live %s\n", why.c_str(), g_SimCmdServerUsage);
    return 2;
}

} // namespace

int SimCmdServerMain(int argc, char** argv)
{
    std::string addr = QaxSettings::Get("tracker_host");
    long port = QaxSettings::GetInt("tracker_port");
    std::vector<unsigned char> key;
    long keyLen = 8;
    bool trackerOn = false;
    stSimTrackerOpts topts;
    struct stChannelArg {
        uint32_t id;
        std::string dir;
    };
    std::vector<stChannelArg> channels;
    std::vector<std::pair<uint32_t, stQaxAddr>> sources;
    std::vector<std::pair<uint32_t, uint32_t>> users;
    std::string redirect;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            printf("usage: qiro-sim live %s\n", g_SimCmdServerUsage);
            return 0;
        }
        if (a == "--tracker" || a == "--push-blocks") {
            trackerOn = true;
            if (a == "--push-blocks")
                topts.bPushBlocks = true;
            continue;
        }
        if (i + 1 >= argc)
            return Fail(a + " needs a value");
        std::string v = argv[++i];
        char* end = nullptr;
        if (a == "--addr") {
            addr = v;
        } else if (a == "--port") {
            port = strtol(v.c_str(), &end, 10);
            if (*end || port <= 0 || port > 65535)
                return Fail("bad port " + v);
        } else if (a == "--key") {
            if (!FromHex(v, &key) || key.empty() || key.size() > 16)
                return Fail("--key needs 1 to 16 bytes in hex");
            int cmd = 0;
            if (!CSimKeyServer::FirstByteUsable(key[0], &cmd))
                return Fail(cmd ? "--key: under that first byte command " + std::to_string(cmd) +
                                      " would travel as a key request"
                                : std::string("--key: a first byte of 0 leaves commands plain"));
        } else if (a == "--key-len") {
            keyLen = strtol(v.c_str(), &end, 10);
            if (*end || keyLen < 1 || keyLen > 16)
                return Fail("--key-len needs 1 to 16");
        } else if (a == "--channel" || a == "--source" || a == "--users") {
            size_t eq = v.find('=');
            unsigned long id = strtoul(v.c_str(), &end, 0);
            if (eq == std::string::npos || eq == 0 || end != v.c_str() + eq || id > 0xFFFFFFFFul)
                return Fail(a + " needs ID=VALUE, not " + v);
            std::string rest = v.substr(eq + 1);
            trackerOn = true;
            if (a == "--channel") {
                channels.push_back({(uint32_t)id, rest});
            } else if (a == "--source") {
                stQaxAddr s;
                if (!SimParseSource(rest, &s))
                    return Fail("--source needs ID=IP:PORT:KIND (kind 1 to 4), not " + v);
                sources.push_back({(uint32_t)id, s});
            } else {
                long n = strtol(rest.c_str(), &end, 10);
                if (*end || rest.empty() || n < 0)
                    return Fail("--users needs ID=N, not " + v);
                users.push_back({(uint32_t)id, (uint32_t)n});
            }
        } else if (a == "--keepalive-s" || a == "--first-blocks" || a == "--vport-base" || a == "--scan-ms" ||
                   a == "--list-viewers") {
            long n = strtol(v.c_str(), &end, 10);
            if (*end || v.empty() || n < 0 || n > 65000 || (a == "--scan-ms" && n < 10) ||
                (a == "--first-blocks" && (n < 1 || n > 6)) || (a == "--list-viewers" && n > CSimTracker::MAX_SOURCES))
                return Fail("bad value for " + a + ": " + v);
            trackerOn = true;
            if (a == "--keepalive-s")
                topts.nKeepAliveS = (int)n;
            else if (a == "--first-blocks")
                topts.nFirstBlocks = (int)n;
            else if (a == "--vport-base")
                topts.dwVportBase = (uint32_t)n;
            else if (a == "--list-viewers")
                topts.nListViewers = (int)n;
            else
                topts.nScanMs = (int)n;
        } else if (a == "--redirect") {
            trackerOn = true;
            redirect = v;
        } else {
            return Fail("unknown argument " + a);
        }
    }
    in_addr ia;
    if (inet_pton(AF_INET, addr.c_str(), &ia) != 1)
        return Fail("--addr needs a dotted IPv4 address, not \"" + addr + "\"");
    if (ia.s_addr == htonl(INADDR_LOOPBACK))
        return Fail("the engine does not bind 127.0.0.1; give another loopback alias, for example --addr 127.0.0.2");

    std::unique_ptr<CSimTracker> tracker;
    if (trackerOn) {
        topts.self = QaxAddrToSockaddr(ia.s_addr, htons((uint16_t)port));
        tracker = std::make_unique<CSimTracker>(topts);
        std::string err;
        for (const stChannelArg& c : channels)
            if (!tracker->AddChannel(c.id, c.dir, &err))
                return Fail(err);
        for (const auto& s : sources)
            if (!tracker->AddSource(s.first, s.second, &err))
                return Fail(err);
        for (const auto& u : users)
            if (!tracker->SetUsers(u.first, u.second, &err))
                return Fail(err);
        if (!redirect.empty()) {
            size_t colon = redirect.rfind(':');
            sockaddr_in to;
            if (colon == std::string::npos || !ParseAddr(redirect.substr(0, colon), redirect.substr(colon + 1), &to))
                return Fail("--redirect needs IP:PORT, not " + redirect);
            tracker->SetRedirect(&to);
        }
    }

    SimCatchStopSignals();
    if (SimStartEngine(addr, port, nullptr, 0, "cmdserver") != 0)
        return 1;

    CSimKeyServer keys(key, (int)keyLen);
    CSimMiddleman middleman;
    CSimCmdHub* hub = new CSimCmdHub(keys);
    if (tracker)
        hub->AddJob(tracker.get());
    hub->AddJob(&middleman);
    hub->Create();
    Say("READY " + addr + ":" + std::to_string(port));

    CSimStdin in;
    bool quit = false;
    while (!SimStopAsked() && !quit) {
        if (tracker)
            tracker->Tick(*hub);
        for (const std::string& line : in.Lines(200))
            if (!quit)
                Control(*hub, tracker.get(), line, &quit);
    }
    delete hub;
    QSA::QSACleanup();
    Say("BYE");
    return 0;
}

} // namespace simlive
