#pragma once
// What the live tab asks of the service beyond its documents: the programme
// on air on any channel, and the live stills of channels whose thumbnails
// the service makes.
#include <ctime>
#include <string>

namespace simjson {

// {"c": channel, "t", "s": "HH:mm:ss", "e": "HH:mm:ss"}: the programme on air
// at `now` on the service's wall clock (UTC+8). Channels differ in their
// programmes' titles and lengths (30 or 60 minutes, on the slot's edge).
std::string NowPlaying(const std::string& channel, time_t now, const std::string& dataDir = "");
// For "c" holding several channels joined with ",": a list of their
// programmes in that order; for one channel its object alone. "n" is the
// channel's name: its title in the live tab's lists under dataDir (ids
// compared without case, as the application asks in lower case), else its
// code in capitals.
std::string NowPlayingOf(const std::string& channels, time_t now, const std::string& dataDir = "");

// The seconds of an HTTP date ("Sun, 13 Dec 2026 11:10:00 GMT"); -1 when it
// is not one.
time_t HttpDateSeconds(const std::string& text);

// For "/img/autoimg/<id>_01.png": the document to serve, that file when the
// data folder has it, else the common still; "" for any other path.
std::string AutoImgDocument(const std::string& path, const std::string& dataDir);

} // namespace simjson
