// The documented settings and their defaults. Keep qiro.settings (the
// documented file at the top of the tree) in step: a test compares them.
// Defaults point at the local service simulator.
#include "QaxSettings.h"

namespace QaxSettings {

// A const object at namespace scope has internal linkage unless an earlier declaration says
// extern. These two declarations therefore let QaxSettings.cpp, which repeats them, link to the
// definitions below; without them both names would be private to this translation unit and the
// link would fail.
extern const stQaxSettingDef g_SettingTable[];
// The count has to travel beside the table because the reading side declares the array without a
// bound, and sizeof cannot be applied to such a type. Find uses it as its loop limit, and Table
// hands it out through pCount.
extern const int g_SettingCount;

// Find compares keys exactly, including case, and returns the first match, so a second row with
// the same key would never be reached. Every default must be non-null text, even for a number,
// because Get builds a std::string from it; GetInt converts on demand, reading "8002" as decimal
// and "0x00A50000" as hexadecimal, 10813440. Defaults do not get the trimming that loaded values
// get, so stray blanks here would reach callers. Adjacent literals are joined: a description split
// over two lines must carry its own space, and a missing comma would merge two fields.
const stQaxSettingDef g_SettingTable[] = {
    {"tracker_host", "127.0.0.2", "command server (tracker) host name or address"},
    {"tracker_port", "8002", "command server UDP port"},
    {"cmd_static_key", "Qx9mT4pLw", "static key of the command key request (9 ASCII characters, shared with the servers)"},
    {"dighole_allow_nets", "none",
     "address blocks (a.b.c.d/n, comma-separated) that hole punching may send to although they are loopback or "
     "this host's own; none: no such block (test set-ups only)"},
    {"report_host", "127.0.0.1",
     "viewing-quality report host (the beacon's GET /gs.gif; the simulator's JSON service collects them)"},
    {"report_port", "8180", "viewing-quality report TCP port (the service's own is 80)"},
    {"geo_host", "127.0.0.1", "geo service host (GET /geoservice/g.aspx) of the report beacon"},
    {"geo_port", "8180", "geo service TCP port (the service's own is 80)"},
    {"samplerate_host", "127.0.0.1",
     "host of the report beacon's sample-rate file (GET /download/liveplayerda/appSR.txt)"},
    {"samplerate_port", "8180", "sample-rate file TCP port (the service's own is 80)"},
    {"report_vp", "qirosim-video-profile",
     "video analytics profile id, the report's default vp (at most 31 characters)"},
    {"report_sp", "qirosim-site-profile", "site analytics profile id, the report's default sp (at most 31 characters)"},
    {"live_special_client", "qiro-probe",
     "ClientID text of the special live client, whose playlist gets one extra entry while a ring holds one segment"},
    {"config_server", "http://127.0.0.1:8180", "configuration server: scheme, host and port (plain HTTP; the simulator's JSON service)"},
    {"home_host", "127.0.0.1", "the service's home host that the reachability monitor watches"},
    {"analytics_app_key", "qiro-sim-analytics", "application key of the app-event analytics service"},
    {"wechat_app_id", "wxqirosim0000001", "application id registered with the WeChat share service"},
    {"version_app_number", "1", "the application's number in the version service (applyName of the update check)"},
    {"crash_handler", "1", "1: the local HTTP server installs its SIGSEGV/SIGABRT stack-trace handler; 0: it leaves the signals alone (tests)"},
    {"tracker_addr_mask", "0x00A50000",
     "mask XORed over the ip word of every address a tracker address list carries (only bits 16..23, shared with "
     "the servers)"},
    {"swap_addr_mask", "0x005A0000",
     "mask XORed over the ip word of every address a peer's swap reply carries (only bits 16..23, shared by all peers)"},
    {"analytics_collector", "http://127.0.0.1:8180/analytics/collect",
     "collector address of both analytics services (event batches are POSTed there as JSON)"},
    {"ad_server", "http://127.0.0.1:8180/ad/banner", "ad server address the banner kit asks for an ad (a JSON POST)"},
    {"appwall_server", "http://127.0.0.1:8180/appwall",
     "app-promotion wall service: list, banner and click addresses lie under it"},
    {"wechat_api_base", "http://127.0.0.1:8180/wechat", "WeChat share service: messages go to its /sendmsg"},
    {"qq_api_base", "http://127.0.0.1:8180/qq", "QQ share service: QZone messages go to its /share/qzone"},
    {"sina_app_key", "1234567890", "Sina Weibo application key (OAuth client id)"},
    {"sina_app_secret", "0123456789abcdef0123456789abcdef",
     "Sina Weibo application secret (sent only in token-exchange bodies; never logged)"},
    {"sina_redirect_uri", "http://", "Sina Weibo redirect address of the sign-in (the registered one)"},
    {"sina_oauth_base", "http://127.0.0.1:8180/sina/oauth2",
     "Sina Weibo sign-in service: its /authorize page and /access_token exchange"},
    {"sina_api_base", "http://127.0.0.1:8180/sina/2", "Sina Weibo API base that request paths are relative to"},
    {"sms_gateway", "http://127.0.0.1:8180/sms/send", "where the SMS composer hands the messages a person sends"},
    {"push_device_token", "5f1d3c2b4a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0a1",
     "device token the push registration answers with (64 hexadecimal digits; empty: registration fails)"},
    {"push_server", "http://127.0.0.1:8180",
     "push server of device registration and push-token subscription: plain HTTP on a numeric IPv4 address and port"},
    {"push_app_id", "5f1c2a9b7e3d4c6a8b0f1e2d3c4b5a69",
     "the application's id at the push server (32 lower-case hexadecimal characters)"},
    {"ad_account_code", "1234567",
     "ad-network account code: the launch ad's unit is /CODE/tesk_qiro/iphone/qidongtu (its \"pr\" /CODE/tesk_qiro/)"},
    {"play_sample_url", "http://127.0.0.1:8180/download/liveplayerda/appSR.txt",
     "the video tracker's sampling-rate file that the first play after a start fetches (its text: one play in N is sent)"},
    {"live_url_server", "http://127.0.0.1:8180",
     "live-stream address service: scheme, host and port of the address of a channel opened from a push message"},
    {"screen_address", "127.0.0.1:8170",
     "where qiro --screen serves the phone's screen to a browser (ADDR:PORT, numeric; an address other than loopback "
     "needs screen_remote_clients)"},
    {"screen_remote_clients", "none",
     "browsers besides loopback that the screen serves (a.b.c.d or a.b.c.d/n, comma-separated); none: loopback only"},
};
// Dividing the bytes of the whole array by those of one row gives the number of rows, so adding or
// removing a row needs no edit here. A row is three pointers: at 8 bytes each it takes 24, and ten
// rows would give 240 / 24 = 10. The line must stay below the initializer, because before it the
// array's bound is unknown and sizeof would not compile.
const int g_SettingCount = sizeof(g_SettingTable) / sizeof(g_SettingTable[0]);

} // namespace QaxSettings
