#pragma once
// The entries of the engine's live playlist as a player reads them: each
// segment's address (a path on the local server), its ring number and the
// duration listed before it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qirotest {

struct stPlaylistEntry {
    std::string path; // "/plug_in/M3u8Mod/N.ts?..."
    uint32_t number;  // N
    int duration;     // from the #EXTINF line before it
};

inline std::vector<stPlaylistEntry> ParseLivePlaylist(const std::string& pl)
{
    static const std::string kPrefix = "/plug_in/M3u8Mod/";
    std::vector<stPlaylistEntry> r;
    int duration = 0;
    size_t p = 0;
    while (p < pl.size()) {
        size_t e = pl.find('\n', p);
        std::string line = pl.substr(p, e == std::string::npos ? std::string::npos : e - p);
        p = e == std::string::npos ? pl.size() : e + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 8, "#EXTINF:") == 0)
            duration = atoi(line.c_str() + 8);
        else if (line.compare(0, kPrefix.size(), kPrefix) == 0)
            r.push_back({line, (uint32_t)strtoul(line.c_str() + kPrefix.size(), nullptr, 10), duration});
    }
    return r;
}

} // namespace qirotest
