#pragma once
// The HTTP side of the JSON service: documents by path, the request log,
// faults and canned replies, and the control interface under /_sim/ that
// tests drive (see SimJson.cpp for the list).
#include <memory>
#include <string>

namespace simjson {

struct stServerOptions {
    std::string host = "127.0.0.1";
    int port = 8180; // 0: any free port
    std::string dataDir;
    int threads = 64; // connections served at once
    std::string mediaDir; // where the /media/ routes keep their media
    bool madeGuide = false; // guides made for any channel and day (SimGuide.h)
    // A second listener that serves the same routes (not /_sim/) over TLS
    // with this certificate and key: -1 none, 0 any free port.
    int tlsPort = -1;
    std::string tlsCert;
    std::string tlsKey;
};

class CSimJsonServer {
public:
    explicit CSimJsonServer(const stServerOptions& options);
    ~CSimJsonServer();
    CSimJsonServer(const CSimJsonServer&) = delete;
    CSimJsonServer& operator=(const CSimJsonServer&) = delete;

    // The port bound, or -1 (pError says why).
    int Bind(std::string* pError);
    // Serves until Stop; returns at once when Bind failed.
    void Run();
    // Waits (up to ms) until Run is accepting connections: a Stop before
    // that moment would be missed by the server library.
    bool WaitRunning(int ms);
    // Any thread; delayed replies end early.
    void Stop();
    // "http://HOST:PORT"
    std::string Base() const;
    // "https://HOST:PORT", or "" without the TLS listener.
    std::string TlsBase() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace simjson
