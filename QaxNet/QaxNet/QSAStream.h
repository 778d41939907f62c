#pragma once
// Socket-interface calls of the ordered stream (kind 1) beyond the common
// ones of QSA.h: making a socket listen, taking its accepted connections,
// and writing into a connection.
namespace QSA {

// Makes a bound kind-1 socket accept up to backlog connections at once.
// 0 ok; 10038 no such socket of kind 1; 10022 not bound or backlog below 1;
// 10093 not started.
int QSAListen(long id, int backlog);

// The socket id of the next accepted connection of a listening kind-1
// socket (a new id of kind 1; install a handle on it for its events);
// -1 when none is waiting or the socket is not a listener; 10093 not
// started (ids are 100 or more, so the results never collide).
long QSAAccept(long id);

// Writes up to len bytes into the connection's send ring: the count taken,
// 0 when the ring is full, -1 when the socket is missing, not of kind 1 or
// not connected, or when not started.
int QSASend(long id, const char* data, int len);

} // namespace QSA
