#pragma once
// The phone's screen in a browser: an HTTP server (ScreenHttpServer) that
// serves a plain page, the latest pictures of the screens, and takes back a
// person's touches, keys and device buttons. It serves loopback browsers
// only unless the screen_remote_clients setting names others, and answers
// only requests addressed to a numeric host or localhost (no page of
// another site can reach it through a name of its own) and not asked for by
// another site's page. Start, stop and the main loop's work happen on the
// main thread; the HTTP threads only wait for pictures and hand input over
// to the main loop.
#include <memory>
#include <string>

#include "ScreenHttpServer.h"
#include "ScreenPictures.h"

namespace ui {

class ScreenInput;

inline constexpr const char* kSettingScreenAddress = "screen_address";
inline constexpr const char* kSettingScreenRemoteClients = "screen_remote_clients";

class ScreenServer {
public:
    struct Options {
        std::string address = "127.0.0.1:8170"; // ADDR:PORT; port 0: any free one
        std::string remoteClients = "none";      // see ScreenClientFilter
        // A browser keeps up to six connections, each holding a thread
        // while it is open.
        int threads = 16;
        // How long a browser's wait for a change lasts before it asks again.
        double waitSeconds = 15;
        // Bounds of requests and connections (its worker count is threads).
        ScreenHttpServer::Options http;
        ScreenPictures::Options pictures;
        // screen_address and screen_remote_clients from the settings.
        static Options fromSettings();
    };

    explicit ScreenServer(Options options);
    ~ScreenServer();
    ScreenServer(const ScreenServer&) = delete;
    ScreenServer& operator=(const ScreenServer&) = delete;

    // Listens and serves; false with the reason (a bad or non-loopback
    // address nobody allowed, an address in use).
    bool start(std::string* error);
    void stop();
    bool isRunning() const;
    // "http://ADDR:PORT/" once started.
    std::string url() const;
    int port() const;

    ScreenPictures& pictures();
    ScreenInput& input();
    // Requests refused for their sender, host, origin or asking site.
    uint64_t refusedCount() const;
    // Open connections; those closed for their client's bound or their
    // request's deadline.
    int openConnections() const;
    uint64_t evictedCount() const;
    uint64_t timedOutCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ui
