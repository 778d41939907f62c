#pragma once
// The simulator's command endpoint: one engine command socket that takes
// every command datagram sent to this simulator process, descrambles it with
// the key this server gave its sender, logs it, and offers it to each job in
// turn (the key server, the middleman; later the tracker and the sources).
#include <netinet/in.h>

#include <vector>

#include "UAsyncSocket.h"

namespace simlive {

class CSimKeyServer;

// One received command, descrambled when it came scrambled.
struct stSimCmd {
    long hSocket; // the local socket it came in on
    sockaddr_in src;
    int nUserType;
    unsigned char* pData;
    int nLen;
    bool bScrambled;
};

class CSimCmdHub;

class CSimLiveJob {
public:
    virtual ~CSimLiveJob() = default;
    // 1 when the job took the command (later jobs do not see it).
    virtual int OnCommand(CSimCmdHub& hub, const stSimCmd& cmd) = 0;
};

class CSimCmdHub : public CUCmdSocket {
public:
    explicit CSimCmdHub(CSimKeyServer& keys);
    ~CSimCmdHub() override;

    // Jobs are offered commands in the order they were added; not owned.
    void AddJob(CSimLiveJob* job);

    void OnReceive(long handle) override;

    // Sends a datagram as it is (unacknowledged unless ack).
    int SendPlain(long hSocket, const sockaddr_in& to, const unsigned char* data, int len, unsigned ack);
    // Scrambles a copy with the key given to that client and sends it
    // through the socket the client's key request came on. 0 when the client
    // has no key.
    int SendScrambled(const sockaddr_in& to, const unsigned char* data, int len, unsigned ack);

    CSimKeyServer& Keys() { return m_Keys; }

private:
    void OnDatagram(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len);

    CSimKeyServer& m_Keys;
    std::vector<CSimLiveJob*> m_Jobs;
};

} // namespace simlive
