#pragma once
// The settings file: every host, port, mask, name and key that is not a
// compiled-in tuning value. One file of "key = value" lines ('#' starts a
// comment); keys not in the file keep their compiled defaults, which are the
// values documented in qiro.settings at the top of the source tree.
// Programs load it with --settings FILE and override single keys with
// --set KEY=VALUE. Reads are thread-safe.
#include <string>

struct stQaxSettingDef {
    const char* pKey;
    const char* pDefault;
    const char* pDoc;
};

namespace QaxSettings {

// 0 loaded; -1 the file cannot be read; -2 a line is not "key = value" or
// names an unknown key (pError, when given, says which line and why).
int Load(const char* path, std::string* pError = nullptr);

// 0 set; -1 unknown key or empty key.
int Set(const char* key, const char* value);

// "KEY=VALUE" as given to --set. 0 set; -1 not of that form or unknown key.
int SetArg(const char* keyEqualsValue);

// The value of a known key (its default when not set); "" for an unknown key.
std::string Get(const char* key);
long GetInt(const char* key);

// True when the key is one of the documented settings.
bool Known(const char* key);

// Every key back to its default.
void Reset();

// The table of documented settings (for tests and --help texts).
const stQaxSettingDef* Table(int* pCount);

// Takes --settings FILE and --set KEY=VALUE out of argv (compacting it) and
// applies them. 0 fine; -1 bad use (pError says what).
int TakeArgs(int* pArgc, char** argv, std::string* pError);

} // namespace QaxSettings
