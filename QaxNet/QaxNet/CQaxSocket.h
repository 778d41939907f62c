#pragma once
// Thin wrapper of one IPv4 BSD socket (TCP or UDP). The local HTTP server,
// the report beacon and the UDP peer's local sockets are built on it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdint>

class CQaxSocket {
public:
    enum { MAX_LOCAL_IP = 10, IP_TEXT_SIZE = 16 };
    // The reuse flags of Create: port sharing (SO_REUSEPORT: several sockets
    // on one port), or address reuse only (SO_REUSEADDR: a listener may
    // take a port whose old connections are still closing, never one
    // another socket listens on).
    enum { REUSE_PORT = 1, REUSE_ADDR = 2 };

    CQaxSocket();
    // Opens at once: Create(port, no address, type, protocol, backlog, reuse).
    CQaxSocket(int port, int type, int protocol, int backlog, unsigned int reusePort);
    virtual ~CQaxSocket();
    CQaxSocket(const CQaxSocket&) = delete;
    CQaxSocket& operator=(const CQaxSocket&) = delete;

    // Opens and (port != 0) binds; a TCP socket (protocol 6) also listens.
    // reuse: REUSE_PORT and/or REUSE_ADDR.
    // Returns 1 opened, 0 failed (the object is left without a descriptor).
    int Create(uint16_t port, const char* addr, int type, int protocol, int backlog, unsigned int reusePort);
    int Close();
    // address in network order, port in host order. A blocking connect bounded
    // by ms; the object's recorded mode is applied afterwards. Returns the
    // descriptor, -1 on failure.
    int Connect(uint32_t addr, uint16_t port, int ms);
    int SetBlocking(unsigned int blocking);
    static int SetNonBlocking(long fd, unsigned int blocking);
    // The caller owns the returned socket.
    CQaxSocket* Accept();
    // Sends until everything is out. A temporary stop (EINTR/EAGAIN) returns
    // the count sent so far; any other error -1.
    int Send(const char* data, int len);
    virtual int Receive(void* buf, int size, int flags);
    int RecvFrom(char* buf, int size, sockaddr* from) const;
    // A null destination means the remote address. 0 without a descriptor.
    int SendTo(const char* data, int len, const sockaddr* to) const;
    void SetOutIPPort(uint32_t addr, uint16_t port);
    // Dotted text of the local address; valid until the next call on this thread.
    const char* GetMyIP();
    // IPv4 addresses of interfaces whose name has no "lo", in interface order,
    // at most 10; the remaining slots are empty strings and 0.
    static void GetMyIP(char ips[MAX_LOCAL_IP][IP_TEXT_SIZE], uint32_t addrs[MAX_LOCAL_IP]);
    int IsOK() const { return m_nCreated; }
    static int IsConnected(long fd);
    // 1 when binding the port (with port reuse) fails; 0 when it is free.
    static int IsPortInUse(uint16_t port, const char* addr, unsigned int udp);
    static void SetSocketOptions(long fd);
    static void SetDoNotFragment(long fd, int flag) {}
    // First IPv4 address of the name (network order), 0 when it does not
    // resolve within 5 s. Safe to call from several threads at once.
    static uint32_t GetHostByName(const unsigned char* name);

    // Fields read and written directly by the users of the class.
    uint32_t m_nOutIP;    // public address, network order; 0 until learnt
    uint16_t m_nOutPort;  // public port, network order
    int m_hSocket;        // -1 when none
    unsigned int m_nBlocking;
    sockaddr_in m_LocalAddr;
    sockaddr_in m_RemoteAddr;
    int m_nCreated;

protected:
    void ResetFields();
};
