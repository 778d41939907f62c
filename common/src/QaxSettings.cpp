/*
 * Settings are resolved by laying stored overrides over a fixed table of defaults. Load and SetArg
 * trim their text and pass it to Set, which refuses keys the table lacks; TakeArgs drives both
 * from the command line. Later writes win, so the order of --settings and --set arguments matters.
 * One mutex guards the override map, while the constant table is read without it.
 */
#include "QaxSettings.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace QaxSettings {

extern const stQaxSettingDef g_SettingTable[];
extern const int g_SettingCount;

namespace {

std::mutex g_Lock;
std::map<std::string, std::string> g_Values; // only keys set away from their default

const stQaxSettingDef* Find(const char* key)
{
    if (!key || !*key)
        return nullptr;
    for (int i = 0; i < g_SettingCount; ++i)
        if (strcmp(g_SettingTable[i].pKey, key) == 0)
            return &g_SettingTable[i];
    return nullptr;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

int Set(const char* key, const char* value)
{
    if (!Find(key))
        return -1;
    std::lock_guard<std::mutex> g(g_Lock);
    // A null value is stored as empty text, which still counts as an override: Get then returns ""
    // and not the default.
    g_Values[key] = value ? value : "";
    return 0;
}

int SetArg(const char* arg)
{
    if (!arg)
        return -1;
    // Only the first '=' splits, so "k = a=b" gives key "k" and value "a=b".
    const char* eq = strchr(arg, '=');
    if (!eq)
        return -1;
    std::string key = Trim(std::string(arg, eq - arg));
    return Set(key.c_str(), Trim(eq + 1).c_str());
}

// Each line is stored as soon as it is read, so the lines before a failing one stay applied.
int Load(const char* path, std::string* pError)
{
    std::ifstream in(path ? path : "");
    if (!in) {
        if (pError)
            *pError = std::string("cannot read settings file ") + (path ? path : "(none)");
        return -1;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The cut comes before any other parsing, so a value in the file cannot contain '#'; one
        // given to --set can.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? line : Trim(line.substr(0, eq));
        if (eq == std::string::npos || Set(key.c_str(), Trim(line.substr(eq + 1)).c_str()) != 0) {
            if (pError)
                *pError = std::string(path) + ":" + std::to_string(number) +
                          (eq == std::string::npos ? ": not a \"key = value\" line" : ": unknown setting \"" + key + "\"");
            return -2;
        }
    }
    return 0;
}

std::string Get(const char* key)
{
    const stQaxSettingDef* def = Find(key);
    if (!def)
        return "";
    std::lock_guard<std::mutex> g(g_Lock);
    auto it = g_Values.find(key);
    return it == g_Values.end() ? def->pDefault : it->second;
}

long GetInt(const char* key)
{
    // Base 0 takes the radix from the text: "0x10" gives 16, "010" gives 8, "10" gives 10. Text
    // without a leading number gives 0.
    return strtol(Get(key).c_str(), nullptr, 0);
}

bool Known(const char* key)
{
    return Find(key) != nullptr;
}

void Reset()
{
    std::lock_guard<std::mutex> g(g_Lock);
    g_Values.clear();
}

const stQaxSettingDef* Table(int* pCount)
{
    if (pCount)
        *pCount = g_SettingCount;
    return g_SettingTable;
}

int TakeArgs(int* pArgc, char** argv, std::string* pError)
{
    // Kept arguments slide down over the ones taken: {p, --set, k=v, x} becomes {p, x} with a
    // count of 2. On failure *pArgc is unchanged, but settings already applied stay.
    int out = 1;
    for (int i = 1; i < *pArgc; ++i) {
        bool file = strcmp(argv[i], "--settings") == 0, one = strcmp(argv[i], "--set") == 0;
        if (!file && !one) {
            argv[out++] = argv[i];
            continue;
        }
        if (i + 1 >= *pArgc) {
            if (pError)
                *pError = std::string(argv[i]) + " needs a value";
            return -1;
        }
        const char* value = argv[++i];
        if (file && Load(value, pError) != 0)
            return -1;
        if (one && SetArg(value) != 0) {
            if (pError)
                *pError = std::string("--set ") + value + ": not KEY=VALUE with a known key";
            return -1;
        }
    }
    *pArgc = out;
    argv[out] = nullptr;
    return 0;
}

} // namespace QaxSettings
