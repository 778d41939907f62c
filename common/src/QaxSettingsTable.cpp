// The documented settings and their defaults. Keep qiro.settings (the
// documented file at the top of the tree) in step: a test compares them.
// Defaults point at the local service simulator.
#include "QaxSettings.h"

namespace QaxSettings {

extern const stQaxSettingDef g_SettingTable[];
extern const int g_SettingCount;

const stQaxSettingDef g_SettingTable[] = {
    {"tracker_host", "127.0.0.1", "command server (tracker) host name or address"},
    {"tracker_port", "8002", "command server UDP port"},
    {"crash_handler", "1", "1: the local HTTP server installs its SIGSEGV/SIGABRT stack-trace handler; 0: it leaves the signals alone (tests)"},
};
const int g_SettingCount = sizeof(g_SettingTable) / sizeof(g_SettingTable[0]);

} // namespace QaxSettings
