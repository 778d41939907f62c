#pragma once
// What the UDP peer dispatches to. The transports derive from these:
//   CUTCP      : CPeerUTCPChild   ordered stream, protocol word 0x3134, by engine port
//   CUMTP      : CPeerUMTPChild   piece exchange, protocol word 0x3136, by engine port
//   CUCMP      : CPeerCtrlProto   control protocol, protocol word 0x3135, one per peer
//   CLiveIOMgr : CPeerLiveHandler live channel, protocol words 0x3131 and 0x3133
//
// Rules every child can rely on:
//  - A received datagram has passed the header test (length 7..1999, a known
//    protocol word, the length field equal to the length), is at least the
//    protocol's fixed header long (QAX_MIN_LEN_*) and, where the protocol has
//    one, its header checksum matched. The bytes are valid only for the call.
//  - RudpRecv / UCMPRecv / OnRecv run on the peer's processing thread; the
//    ticks (OnSecond, On200ms) on a message-loop worker. A routed child is
//    called with its children lock held, so the peer never deletes it during
//    a call (deletion takes the same lock).
//  - A child must not call AddChildUTCP/AddChildUMTP while holding a lock of
//    its own that its RudpRecv or ticks also take (the peer's children lock
//    is taken before the child's locks on the peer's paths).
//  - The CQaxPeerSocket* handed to a child stays a valid object for the
//    peer's whole life. If its address vanished it is no longer alive:
//    sends through it return 0 and nothing goes out.
#include <netinet/in.h>
#include <cstdint>

namespace QaxNet {

class CQaxPeerSocket;

// Fixed header length of each protocol; shorter datagrams never reach a child.
enum {
    QAX_MIN_LEN_UTCP = 21, // checksum over bytes 2..20
    QAX_MIN_LEN_UCMP = 12, // sequence, command and flag end at byte 11
    QAX_MIN_LEN_UMTP = 20, // checksum over bytes 2..19
    QAX_MIN_LEN_LIVE = 19, // the whole live command
};

// Ordered-stream socket as the peer sees it. Registered with AddChildUTCP
// under its engine port (the u16 at offset 8 of the datagrams it receives);
// it asks to be removed by posting the urgent message 1282 (lParam = port)
// to the peer, which then deletes it.
class CPeerUTCPChild {
public:
    virtual ~CPeerUTCPChild() {}
    virtual void RudpRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock) = 0;
    virtual void OnSecond() = 0; // every 1000 ms
    virtual void On200ms() = 0;  // every 200 ms
    // Peer shutdown: close; the child is then expected to post 1282.
    virtual int Close() = 0;
};

// Piece-exchange socket as the peer sees it. Registered with AddChildUMTP
// under its engine port; removed by the urgent message 1284 (lParam = port).
class CPeerUMTPChild {
public:
    virtual ~CPeerUMTPChild() {}
    virtual void RudpRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock) = 0;
    virtual void OnSecond() = 0; // every 1000 ms
    // now = 1 at peer shutdown.
    virtual void Close(int now) = 0;
    // Asked by the send threads before a queued 0x3136 datagram leaves:
    // closing sockets and dropped connections send nothing more.
    virtual int IsClose() = 0;
    // 1 while the connection to (address of dest, remote engine port) is connected.
    virtual int IsConnecting(const sockaddr_in& dest, uint16_t destPort) = 0;
    // A no-destination-port notice from `from` about a datagram this socket
    // sent; key = the sender's address XOR its port as they lie in memory.
    virtual void CanNotSendToDestPort(const sockaddr_in& from, uint32_t key) = 0;
};

// Control protocol (one per peer, created at start through the creator given
// to QaxNetPeer::SetUCMPCreator).
class CPeerCtrlProto {
public:
    virtual ~CPeerCtrlProto() {}
    // Checksum over bytes 2..end already matched.
    virtual void UCMPRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock) = 0;
    // Send a no-destination-port notice to `to` about an undelivered datagram.
    virtual void CanNotArrived(const sockaddr_in& to, uint16_t srcPort, uint16_t destPort, CQaxPeerSocket* sock,
                               int protoWord) = 0;
    // The resend scan; every 50 ms.
    virtual int OnSecond() = 0;
    // Send the address query to the server through every local socket.
    virtual void GetOutIP(const sockaddr_in& server) = 0;
    // Send a command datagram (buffer of len bytes, bytes 0..11 to be filled).
    // A null socket: the head of the usable-socket queue, or every local socket.
    virtual void SendCommand(CQaxPeerSocket* sock, const sockaddr_in& to, char* data, int len,
                             unsigned char acknowledged) = 0;
};

// Live handler (exists only after the interface created a socket of kind 4).
class CPeerLiveHandler {
public:
    virtual ~CPeerLiveHandler() {}
    virtual void OnRecv(const sockaddr_in& from, const char* data, int len, CQaxPeerSocket* sock) = 0;
};

} // namespace QaxNet
