#pragma once
// The statistics parameter text that a stream's begin-load command carries
// to the engine's viewing-quality beacon, and the names the analytics glue
// uses around it.
#include <optional>
#include <string>

// An argument that may be absent: absent is written "(null)", as the
// platform writes a missing object.
using StatText = std::optional<std::string>;

// The player's fixed name in the report.
inline constexpr const char* kStatisticsPlayerName = "Tesk_P2P_Player_IOS_20140303";
// The timed analytics event around a stream description or play data request.
inline constexpr const char* kTongjiEventName = "读取视频数据：json(或xml)配置文件";
// Log forms of the two guards around the video tracker (line, reason).
inline constexpr const char* kTongjiInstallGuardLog = "---%d----%@---";
inline constexpr const char* kTongjiStartGuardLog = "----%d---%@--";
// Longest value (bytes) put into the text: the engine keeps less of each,
// and the whole command must stay within what its entry takes.
inline constexpr size_t kStatisticsValueMax = 200;

class LiveStatistics {
public:
    // The device counts as a tablet: set by getDeviceVersion.
    bool bIpad = false;

    // The hardware model text ("iPhone5,2"); a model holding "iPad" is a tablet.
    std::string getDeviceVersion();
    // "wifi" on Wi-Fi, "3G" on cellular, absent otherwise (the status of
    // the service's home host).
    StatText NetworkSelect();

    // "&vp=<report_vp>&sp=<report_sp>&gscm=..&on=..&n=..&ch=..&ed=..&cdn=..
    // &pf=IOS&os=IOS&u=..&tg=..&wch=..": gscm "lvpl" live or "vopl"; n falls
    // back to ch when absent; ed is the device text
    // "<Qiro_IOS|Qiro(HD)_IOS>~<version>~<network>~<model>~<playType>~-~<ed7>~-~-~-~".
    // Every '&' of a value is written "%26" (the engine splits pairs at
    // '&' and escapes values itself) and a NUL "%00"; outside values are
    // cut to kStatisticsValueMax bytes on a character boundary.
    std::string getGSInfor(const StatText& ch, const StatText& tag, const StatText& cdn, const StatText& url,
                           bool isLive, const StatText& playType, const StatText& ed7, const StatText& wch,
                           const StatText& n);
};
