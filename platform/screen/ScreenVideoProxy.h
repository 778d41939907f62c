#pragma once
// The stream the screen's video view plays, for the page to play itself
// from the screen's own origin. Only the player's current address is
// served, and what its playlists name: each gets a number of this address
// (/video/G-N) and playlists go out with their addresses turned into those
// numbers, so the page never names an address itself (no open proxy). A
// new address forgets the old one's numbers. A reply read only in part (cut
// short, too large, late) is refused rather than passed on. Any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace ui {

struct ScreenReply;

class ScreenVideoProxy {
public:
    struct Options {
        size_t maxPlaylistBytes = 1 << 20;
        size_t maxSegmentBytes = 64 << 20;
        double seconds = 10; // one fetch, start to end
        // Addresses a playlist named that stay servable (a live window's
        // segments and the playlists of its variants).
        size_t remembered = 512;
    };

    ScreenVideoProxy() : ScreenVideoProxy(Options()) {}
    explicit ScreenVideoProxy(Options options) : m_options(options) {}

    // The address the screen plays now ("" none); the page's path of its
    // playlist ("video/G-0"), "" when there is none.
    std::string show(const std::string& address);
    // Answers GET /video/<id> (id: what follows "/video/").
    void serve(const std::string& id, ScreenReply& res);
    // Fetches that went out, for tests.
    uint64_t fetchCount() const;

private:
    // The address a number stands for ("" when it stands for none now).
    std::string addressOf(const std::string& id) const;
    // The number of an address a playlist of this address names.
    std::string idFor(const std::string& address, uint64_t generation);
    // The playlist with its addresses turned into numbers; false when it is
    // no whole playlist.
    bool rewrite(const std::string& playlist, const std::string& base, uint64_t generation, std::string* out);

    Options m_options;
    mutable std::mutex m_mutex;
    std::string m_address;
    uint64_t m_generation = 0;
    uint64_t m_next = 1;
    std::deque<std::pair<std::string, std::string>> m_names; // id, address
    uint64_t m_fetches = 0;
};

} // namespace ui
