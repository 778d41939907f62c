#pragma once
// CQaxRunMiniWeb: what one engine start brought up (the UDP stack and the
// local server with the live module), and the answers to the application's
// text commands. The exported functions (QaxMiniWebApi.h) hold one current
// instance.
#include <atomic>
#include <cstdint>

class CQaxMiniWeb;

enum {
    QAX_START_OK = 0,
    QAX_START_BUSY = 801,       // a start is running
    QAX_START_UDP_UP = 2,       // the UDP stack is up already (an earlier start's)
    QAX_P2P_NO_SERVER = 300,    // no holder or no server
    QAX_P2P_TOO_LONG = 301,     // command above 2047 bytes
    QAX_P2P_MAX_TEXT = 2047,
    QAX_PATH_SIZE = 260,
    QAX_WEB_PORT = 8090,
    QAX_ENGINE_UDP_PORT = 8091,
};

// 1 while CQaxRunMiniWeb::Start runs, else 0 (-1 before the first holder).
extern std::atomic<int> g_iState;

class CQaxRunMiniWeb {
public:
    CQaxRunMiniWeb();
    ~CQaxRunMiniWeb();
    CQaxRunMiniWeb(const CQaxRunMiniWeb&) = delete;
    CQaxRunMiniWeb& operator=(const CQaxRunMiniWeb&) = delete;

    // 0 started, else the start code (801, 1-5, -1999, -1001, -1002).
    int Start(const char* localAddr);
    void Stop();
    int GetP2PState(const char* command, int length);

    int IsRunning() const { return m_bRunning.load(); }
    int IsStopped() const { return m_bStopped.load(); }
    int GetPort() const { return m_iPort.load(); }
    // A server is up (only a successful start leaves one).
    bool HasServer() const { return m_pServer.load() != nullptr; }

private:
    std::atomic<uint8_t> m_bRunning;
    std::atomic<uint8_t> m_bStopped;
    std::atomic<int32_t> m_iPort;
    // Published only once the server runs, so a command never meets a
    // half-built one.
    std::atomic<CQaxMiniWeb*> m_pServer;
};

// Frees the three path buffers (each becomes none).
void QaxFreeWebPaths();
