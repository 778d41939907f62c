#pragma once
// Who may reach the screen server. It listens on one address and serves
// browsers on loopback; others only when the screen_remote_clients setting
// names their address or block. Names are never looked up: a request whose
// Host is a name other than "localhost" is refused, so that a page of
// another site cannot reach the screen by pointing its own name at us.
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct ScreenEndpoint {
    std::string host; // a numeric address ("localhost" reads as 127.0.0.1)
    int port = 0;     // 0: any free port
};

// "ADDR:PORT" or "[IPv6]:PORT"; false with the reason in *error.
bool parseScreenEndpoint(const std::string& text, ScreenEndpoint* out, std::string* error);
// 127.0.0.0/8, ::1 and IPv4-mapped 127.x.y.z.
bool isLoopbackAddress(const std::string& address);

// Loopback plus the IPv4 addresses and blocks a setting names.
class ScreenClientFilter {
public:
    // "none" (or empty): loopback only; else "a.b.c.d" or "a.b.c.d/n",
    // comma-separated. False with the reason in *error.
    bool parse(const std::string& list, std::string* error);
    bool allows(const std::string& peerAddress) const;
    // Whether anything besides loopback is served.
    bool servesRemote() const { return !m_blocks.empty(); }

private:
    struct Block {
        uint32_t net = 0;
        uint32_t mask = 0;
    };
    std::vector<Block> m_blocks;
};

// Whether a request's Host header may reach a server on this port: a
// numeric address or "localhost", with the port the server listens on.
bool screenHostAccepted(const std::string& hostHeader, int port);
// Whether an Origin header (when sent) is the page's own: http:// and the
// same host and port as the Host header.
bool screenOriginAccepted(const std::string& origin, const std::string& hostHeader);

} // namespace ui
