#pragma once
// The screen server's HTTP/1.1 connections. One thread reads every
// connection's requests as their bytes come (poll), within the request
// bounds (ScreenRequest.h) and a deadline for the whole request; only a
// complete request goes to a worker thread, which runs the handler and
// writes the reply. A slow or endless sender so holds a socket, never a
// thread. Each client address keeps a bounded number of connections: a
// new one beyond it replaces that client's connection that has waited
// longest for its request, so a person's new request always gets in.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScreenRequest.h"

namespace ui {

struct ScreenReply {
    int status = 200;
    std::string contentType;
    // Either is the body (a picture is shared, not copied).
    std::string text;
    std::shared_ptr<const std::string> shared;
    std::vector<std::pair<std::string, std::string>> headers;

    void setText(int status, const std::string& body, const std::string& type);
    void set(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
};

class ScreenHttpServer {
public:
    struct Options {
        int workers = 16;
        ScreenRequestLimits limits;
        // From a request's first byte to its last.
        double requestSeconds = 10;
        // A kept-alive connection with no request for this long is closed.
        double idleSeconds = 5;
        // Writing one reply.
        double writeSeconds = 10;
        int maxPerClient = 32;
        int maxConnections = 256;
    };
    using Handler = std::function<void(const ScreenRequest&, ScreenReply&)>;

    ScreenHttpServer(Options options, Handler handler);
    // Stops.
    ~ScreenHttpServer();
    ScreenHttpServer(const ScreenHttpServer&) = delete;
    ScreenHttpServer& operator=(const ScreenHttpServer&) = delete;

    // Binds host (a numeric IPv4 or IPv6 address) and port (0: any free
    // one) and starts serving; false with the reason.
    bool start(const std::string& host, int port, std::string* error);
    // Closes every connection and joins the threads; a handler still
    // running is waited for.
    void stop();
    int port() const;
    // Connections open now (reading, idle or being served).
    int openConnections() const;
    // Connections closed for their client's bound, or for the deadline.
    uint64_t evictedCount() const;
    uint64_t timedOutCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace ui
