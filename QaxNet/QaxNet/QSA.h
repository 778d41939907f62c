#pragma once
// The engine's socket-style interface: free functions over the process's one
// UDP peer. Results are plain integers; errors reuse the classic socket
// library numbers.
#include <netinet/in.h>

#include <cstdint>

namespace QaxNet {
class QaxNetPeer;
}

enum {
    QSA_OK = 0,
    QSAEINVAL = 10022,
    QSAENOTSOCK = 10038,
    QSAENETDOWN = 10050,
    QSAEISCONN = 10056,
    QSAESHUTDOWN = 10058,
    QSAETIMEDOUT = 10060,
    QSAECONNREFUSED = 10061,
    QSANOTINITIALISED = 10093,
};

// QSAStartup results.
enum {
    QSA_START_OK = 0,
    QSA_START_VERSION = 1,
    QSA_START_STARTED = 2,
    QSA_START_PEER = 3,
    QSA_START_HOST = 4,
    QSA_START_OUTIP = 5,
};

// Socket events (message 883, low 16 bits of lParam).
enum {
    QSA_FD_READ = 1,
    QSA_FD_WRITE = 2,
    QSA_FD_OOB = 4,
    QSA_FD_ACCEPT = 8,
    QSA_FD_CONNECT = 16,
    QSA_FD_CLOSE = 32,
};

enum {
    QSA_MSG_SOCKET = 883, // socket event to an asynchronous socket
    QSA_MSG_COMMAND = 1027, // command datagrams waiting (lParam 1)
};

enum { QSA_CMD_MAX_DATA = 1300 };

// A remote endpoint: IPv4 address in network byte order, UDP port in host
// byte order, and the port of the remote transport socket.
struct QaxAddr {
    uint32_t dwIP;
    uint16_t wPort;
    uint16_t wVPort;
};

namespace QSA {

int QSAStartup(unsigned short version, unsigned short port, const char* host, unsigned short hostPort,
               const char* localAddr);
int QSACleanup();
int QSAGetOutIP(QaxAddr& server, unsigned seconds, unsigned flag);
uint32_t qGetHostByName(const unsigned char* host);
int QSAInstallQHandle(long id, long handle);
int QSAUnInstallQHandle(long id);
int QSACloseSocket(long id);
int QSABind(long id, unsigned short port);
int QSAConnect(long id, QaxAddr& addr, unsigned timeoutSec);
int QSABindMD5(long id, char* md5, unsigned value);
int QSAReceive(long id, const char* buf, int len);
int QSASendTo(long handle, sockaddr_in& dest, int userType, const void* data, int len, unsigned ack);
int QSAReceiveFrom(long& handle, sockaddr_in& src, int& userType, const void* buf, int size);
int QSAGetSocketOpt(long id, int option);
int QSASetSocketOpt(long id, int option, int value);
uint64_t QSAGetPeerSendCount();
uint64_t QSAGetPeerRecvCount();
int QSAGetPeerOpt(int option);

// The started peer, null when not started (for the engine's own parts).
QaxNet::QaxNetPeer* QSAGetPeer();

} // namespace QSA
