#pragma once
// The one settings file (key = value lines) read at start-up, shared with
// the engine (common/src/QaxSettings.h): service addresses, hosts, account
// codes and application keys. Defaults point at the local simulator.
// Programs take --settings FILE and --set KEY=VALUE (takeArgs).
#include <string>

namespace fnd {

// Keys of the application's settings.
inline constexpr const char* kSettingConfigServer = "config_server";
inline constexpr const char* kSettingHomeHost = "home_host";
inline constexpr const char* kSettingAnalyticsAppKey = "analytics_app_key";
inline constexpr const char* kSettingWechatAppId = "wechat_app_id";
inline constexpr const char* kSettingVersionAppNumber = "version_app_number";
inline constexpr const char* kSettingPushServer = "push_server";
inline constexpr const char* kSettingPushAppId = "push_app_id";
inline constexpr const char* kSettingPlaySampleUrl = "play_sample_url";
inline constexpr const char* kSettingLiveUrlServer = "live_url_server";
inline constexpr const char* kSettingHttpCaFile = "http_ca_file";

class Settings {
public:
    // The value of a documented key (its default unless set); "" otherwise.
    static std::string get(const std::string& key);
    static long getInt(const std::string& key);
    static bool known(const std::string& key);
    // 0 set; -1 unknown key.
    static int set(const std::string& key, const std::string& value);
    // 0 loaded; -1 unreadable; -2 a bad line (error says which).
    static int load(const std::string& path, std::string* error = nullptr);
    // Takes --settings FILE and --set KEY=VALUE out of argv. 0 fine; -1 bad use.
    static int takeArgs(int* argc, char** argv, std::string* error);
    // Every key back to its default.
    static void reset();

    // The configuration server: scheme, host and port ("http://127.0.0.1:8180").
    static std::string configServer() { return get(kSettingConfigServer); }
    // The service's home host that reachability watches.
    static std::string homeHost() { return get(kSettingHomeHost); }
};

} // namespace fnd
