// The application's JSON service on a loopback address.
//
//   qiro-sim json [--host 127.x.y.z] [--port N] [--data DIR] [--media DIR] [--threads N] [--made-guide]
//                 [--exit-on-eof]
//
// Serves the files under DIR (tools/sim/data by default) by request path,
// for any method; "{{base}}" in a text file becomes this service's own
// address. One pair of the query may choose the file: "/d/name.ext?k=v" is
// served by "/d/name/k=v.ext" when that exists (the first pair in query
// order that names one), else by "/d/name.ext". So the live stream
// description /json/zhibo/vdn.json?channel=C&client=iosapp differs per
// channel (data/json/zhibo/vdn/channel=C.json; odd ones are channels too:
// hls1-number, hls1-file, hls2-empty, hls2-file, no-cdn-info, no-flv,
// hls-url-text, no-streams) and the guide /json/zhibo/epg.json?v=1&c=&d=D
// per day. The port defaults to the one of the config_server setting; 0
// takes any free port. Once listening it prints one line,
//   qiro-sim json: listening on http://HOST:PORT
// and serves until SIGINT or SIGTERM (or, with --exit-on-eof, until its
// standard input closes). Every reply carries a Date header. With
// --tls-port it also serves the same routes (not /_sim/) over TLS with the
// given certificate and key, and then prints a second line,
//   qiro-sim json: TLS on https://HOST:PORT
// A --host outside 127/8 is taken only when a loopback interface holds it
// and every interface is a loopback one (a network namespace a test made).
//
// It is also the viewing-quality report collector of the live engine's
// beacon (the report_*, geo_* and samplerate_* settings point here): every
// GET /gs.gif lands in the request log with its query exactly as sent and
// is answered with the 1x1 image data/gs.gif; /geoservice/g.aspx answers
// data/geoservice/g.aspx (character codes joined by '-', "67-78" is "CN")
// and /download/liveplayerda/appSR.txt the sampling rate data/download/
// liveplayerda/appSR.txt ("1"). A test sets other values with /_sim/route
// and makes the collector silent with a "delay" fault on /gs.gif.
//
// Under /media/ it serves video (tools/sim/media/SimMedia.h): on-demand HLS
// with a master playlist of five variants (and, under vod/parts/ and
// vod/gop/, video whose segments begin without key frames), a live channel
// with its
// time-shift and replay playlists; under /hls/live/CH/ the content-delivery
// network's live streams (adjust.m3u8, high.m3u8: a window of 3 segments,
// each seg/N.ts). The media are made with ffmpeg in the
// --media folder (the build tree's sim-media by default) on first use.
//
// With --made-guide, GET /json/zhibo/epg.json with "c" (the channel) and "d"
// (the day, yyyyMMdd) answers a guide made for that channel and day: twelve
// two-hour programmes over the day on UTC+8 wall-clock time (SimGuide.h),
// so that a programme is on air whatever the Date. Without the option, or
// without both parameters, the document file is served. GET
// /json/zhibo/epg/made.json with "c" and "d" always answers a made guide
// whose day begins with the night's programme across midnight (23:30 the
// day before to 00:30), as the service lists it.
//
// The live tab (SimLiveTab.h): GET /json/zhibo/living.json with "c" answers
// the programme on air on that channel at the reply's Date, {"c", "t", "s",
// "e"} with times of day on UTC+8; GET /img/autoimg/<id>_01.png (any query)
// answers that file when the data folder has it, else the common still.
//
// The on-demand filter (SimFilter.h): GET /json/dianbo/vset.json with "cid"
// and a value of one of the category's filter dimensions answers the
// category's sets that carry it, page by page.
//
// The catalogue's pictures (tools/sim/media/SimPictures.h): GET
// /img/dianbo/NAME.jpg, /img/lanmu/NAME.jpg and /img/poster/NAME.jpg that
// the data folder lacks answer a picture drawn on first use with the
// programme's title from the data folder's img/pictures.txt, or for the
// columns' made-up names (SimLanmu.h) from the column.
//
// The time-shift bar's routes (SimShiyi.h): GET /json/shiyi/time.txt the
// service's clock, /json/shiyi/sjepg.json with "c" the week's guide (unless
// a document chosen by the query exists), /img/shiyi/<ch>/pic a preview
// picture.
//
// The push server's calls (SimPush.h): POST /api/dev/register answers a
// device id, POST /api/dev/subscribe a result.
//
// The side screens' calls (SimSide.h): POST /json/feedback/upload decodes
// the feedback form and answers {"errtype": 0, "fields": [[name, value]...]}
// (-1 with a "msg" without content); /web/page.html has links and forms,
// /web/redirect answers 302 to it and /web/slow.html comes 5 s late.
//
// The player's ad items (SimAdItems.h): the pre-roll items of the ad
// templates (/ad/live/call, /ad/live/call2, /ad/vod/call) naming the clips
// under /hls/ad/, the pause items (/ad/live/pause, /ad/vod/pause) and the
// tracking address /ad/track, read back from the request log.
//
// Any request under /echo/ (form and JSON POST routes) is logged like every
// other and answered with what arrived: {"method", "path", "content_type",
// "body", "form": {name: value} (query and form fields)}.
//
// The service kits' routes (platform/services), logged and faulted like
// every other:
//   POST /ad/banner {"unit", "width", "height", "extras"}  the ad server:
//        {"fill": true, "image", "click", "width", "height"} or {"fill": false};
//        a unit's latency comes back as the header X-Sim-Latency (seconds).
//   POST /analytics/collect {"app_key", "service", "events": [...]}  the
//        analytics collector: {"ok": true, "received": N}.
//   GET  /appwall/list?slot=S&page=N  {"apps": [{"title", "ad_words",
//        "icon", "url"}], "more"} (25 apps, 10 a page, unless set);
//        GET /appwall/banner?slot=S (the first five); POST /appwall/click.
//   POST /wechat/sendmsg {"appid", ...} -> {"errcode": 0};
//        POST /qq/share/qzone {"appid", ...} -> {"ret": 0}.
//   GET  /sina/oauth2/authorize?client_id&response_type=code&redirect_uri
//        &state  a page with the links "approve", "cancel", "elsewhere";
//        approve redirects (302) to redirect_uri?code=C&state=S, cancel to
//        ?error=access_denied&error_code=21330&state=S.
//   POST /sina/oauth2/access_token (form body: client_id, client_secret,
//        grant_type, redirect_uri, code; the key and secret of the
//        settings) -> {"access_token", "expires_in", "uid"}.
//   POST /sina/2/statuses/update.json (form: status, access_token) and
//        upload.json (multipart: status, pic, access_token) -> {"mid", ...};
//        a token the service did not give -> 400 {"error_code": 21327}.
//   POST /sms/send {"to": [numbers], "body"} -> {"ok": true, "id"}.
//   The passport under /user/ (login, info, logout, verifycode.png,
//   smscode, phonereg, register), with accounts and sessions
//   (SimPassport.h).
//   QQ Connect's /oauth2.0/m_authorize and /oauth2.0/me, Tencent Weibo's
//   /cgi-bin/oauth2/authorize and access_token and /api/t/add_multi: the
//   two platforms the application's own sign-in clients use (SimSocial.h).
//
// Control interface for tests (JSON bodies; never logged):
//   GET  /_sim/log[?since=SEQ]  {"next": SEQ, "requests": [{"seq", "method",
//        "path", "query", "headers": [[name, value]...], "body", "parts":
//        [{"name", "filename", "content_type", "content", "size", "md5"}...]}...]}
//        (a part's bytes that are not UTF-8 show replaced in "content"; its
//        "size" and "md5" are those of the bytes received)
//   POST /_sim/log/clear
//   POST /_sim/fault  {"path", "query": {}, "fault": "status"|"empty"|"nonjson"|
//        "delay"|"drop"|"garble"|"none", "status": 500, "delay_ms": 0, "times": -1}
//        status: that status with a short text; empty: 200 with no body;
//        nonjson: 200 with an HTML text; garble: the normal reply made
//        undecodable (a transport stream keeps only its packet framing);
//        delay: the normal reply after
//        delay_ms (delay_ms also delays the other kinds); drop: the
//        connection closes before any reply byte. times: how many requests
//        the fault applies to (-1 until cleared with "none").
//        A path ending in '*' is a prefix ("/hls/live/x/*": every file of
//        that channel). "query" {name: text}: only requests whose query
//        holds all these pairs. Of the faults (and of the routes) that fit
//        a request, the most specific applies: an exact path before a
//        prefix, a longer prefix first, then the one with more query pairs.
//   POST /_sim/route  {"path", "query": {}, "status": 200, "headers": [[name,
//        value]...], "body": "", "content_type": "...", "delay_ms": 0}  a
//        canned reply for the path and query pairs (as for faults; any
//        method), before the documents; {"path", "query", "remove": true}
//        drops it. "delay_ms" holds the reply back that long (each reply
//        its own); "body_delay_ms" sends the head at once and holds the
//        body back that long.
//        With "document": "/json/..." the body and type are those of that
//        document ("{{base}}" filled), e.g. a test copy of the configuration.
//   POST /_sim/date   {"date": "Sun, 13 Dec 2026 06:45:00 GMT"}  the Date
//        header of every reply from now on ("" for the real clock).
//   POST /_sim/ads {"unit" ("*": every unit without its own), "fill",
//        "image", "click" (paths are this service's), "latency"} or
//        {"unit", "remove": true}.
//   POST /_sim/appwall {"slot", "count", "page_size", "fail_page",
//        "bad_url_index", "missing_icon"}.
//   POST /_sim/social {"mode": normal|wrong_state|no_state|exchange_error|
//        no_uid|token_expired|empty_mid, "qq": MODE, "tweibo": MODE (odd
//        answers of the two open platforms, SimSocial.cpp), "revoke": true
//        (every token)}.
//   POST /_sim/passport {"login"|"info"|"sms"|"phonereg"|"register": MODE,
//        "user": {"name", "password", "nickname"}}; GET
//        /_sim/passport/captcha and /_sim/passport/sms?mobile=M (SimPassport.h).
//   POST /_sim/release  every delay under way (a fault's, a canned reply's
//        or a service's own latency) ends at once and its reply goes out: a
//        test holds a reply with a long delay until the moment it wants it.
//   POST /_sim/reset  clears the log, faults, canned replies, the date and
//        the service routes' settings and tokens.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "QaxSettings.h"
#include "SimJsonServer.h"
#include "SimRoles.h"

const char* g_SimJsonUsage =
    "[--host 127.x.y.z] [--port N|0] [--tls-port N|0 --tls-cert PEM --tls-key PEM] [--data DIR] [--media DIR] "
    "[--threads N] [--made-guide] [--exit-on-eof]  the application's "
    "JSON service (documents by path, HLS media under /media/, request log and faults under /_sim/)";

namespace {

// The port of the config_server setting ("http://127.0.0.1:8180"): 80 when
// the setting names none, 8180 when its port is not a valid one.
int DefaultPort()
{
    std::string server = QaxSettings::Get("config_server");
    size_t scheme = server.find("://");
    size_t colon = server.find(':', scheme == std::string::npos ? 0 : scheme + 3);
    if (colon == std::string::npos)
        return 80;
    int port = atoi(server.c_str() + colon + 1);
    return port > 0 && port < 65536 ? port : 8180;
}

// An address a loopback interface holds, in a network namespace whose only
// interfaces are loopback ones (one a test made): it reaches nothing beyond
// that namespace. Any other address outside 127/8 (0.0.0.0 among them) is
// refused.
bool OnLoopbackInterfaceOnly(const std::string& host)
{
    in_addr want;
    if (inet_pton(AF_INET, host.c_str(), &want) != 1)
        return false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool only = true, held = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if ((i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK))
            only = false;
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_LOOPBACK) &&
            reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == want.s_addr)
            held = true;
    }
    freeifaddrs(list);
    return only && held;
}

bool IsLoopback(const std::string& host)
{
    unsigned a, b, c, d;
    char tail;
    return sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
           d < 256;
}

int Fail(const char* why)
{
    fprintf(stderr, "qiro-sim json: %s\nusage: qiro-sim json %s\n", why, g_SimJsonUsage);
    return 2;
}

} // namespace

int SimJsonMain(int argc, char** argv)
{
    simjson::stServerOptions opt;
    opt.port = DefaultPort();
    opt.dataDir = QIRO_SIM_DATA_DIR;
    bool exitOnEof = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            printf("usage: qiro-sim json %s\n", g_SimJsonUsage);
            return 0;
        } else if (a == "--exit-on-eof") {
            exitOnEof = true;
        } else if (a == "--made-guide") {
            opt.madeGuide = true;
        } else if (a == "--host" && hasValue) {
            opt.host = argv[++i];
        } else if (a == "--data" && hasValue) {
            opt.dataDir = argv[++i];
        } else if (a == "--media" && hasValue) {
            opt.mediaDir = argv[++i];
        } else if (a == "--tls-cert" && hasValue) {
            opt.tlsCert = argv[++i];
        } else if (a == "--tls-key" && hasValue) {
            opt.tlsKey = argv[++i];
        } else if (a == "--tls-port" && hasValue) {
            char* end = nullptr;
            long v = strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || v < 0 || v > 65535)
                return Fail("bad number for --tls-port");
            opt.tlsPort = (int)v;
        } else if ((a == "--port" || a == "--threads") && hasValue) {
            char* end = nullptr;
            long v = strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || v < 0 || v > 65535 || (a == "--threads" && v == 0))
                return Fail(("bad number for " + a).c_str());
            (a == "--port" ? opt.port : opt.threads) = (int)v;
        } else {
            return Fail(("unknown or incomplete argument " + a).c_str());
        }
    }
    // Only loopback: nothing outside this machine may reach it (where every
    // interface is a loopback one, as in a test's own namespace, any address).
    if (!IsLoopback(opt.host) && !OnLoopbackInterfaceOnly(opt.host))
        return Fail("--host must be a 127.x.y.z address");
    if (opt.tlsPort >= 0 && (opt.tlsCert.empty() || opt.tlsKey.empty()))
        return Fail("--tls-port needs --tls-cert and --tls-key");

    // Signals are taken by the main thread only, through a descriptor.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int sfd = signalfd(-1, &set, SFD_CLOEXEC);

    simjson::CSimJsonServer server(opt);
    std::string err;
    if (server.Bind(&err) < 0) {
        fprintf(stderr, "qiro-sim json: %s\n", err.c_str());
        return 1;
    }
    std::thread serving([&server] { server.Run(); });
    if (!server.WaitRunning(30000)) {
        fprintf(stderr, "qiro-sim json: the server did not start\n");
        server.Stop();
        serving.join();
        return 1;
    }
    printf("qiro-sim json: listening on %s\n", server.Base().c_str());
    if (!server.TlsBase().empty())
        printf("qiro-sim json: TLS on %s\n", server.TlsBase().c_str());
    fflush(stdout);

    for (;;) {
        pollfd p[2] = {{sfd, POLLIN, 0}, {exitOnEof ? 0 : -1, POLLIN, 0}};
        if (poll(p, 2, -1) < 0)
            continue;
        if (p[0].revents)
            break;
        if (p[1].revents) {
            char buf[256];
            if (read(0, buf, sizeof(buf)) <= 0)
                break;
        }
    }
    server.Stop();
    serving.join();
    if (sfd >= 0)
        close(sfd);
    return 0;
}
