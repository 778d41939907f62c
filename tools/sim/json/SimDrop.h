#pragma once
// Ends one client connection of this process abruptly, before any reply
// byte: the server library does not hand its handlers the socket, so the
// socket is found by its two addresses among the process's descriptors.
#include <string>

namespace simjson {

// True when the connection was found and shut down.
bool DropConnection(const std::string& peerAddr, int peerPort, int localPort);

} // namespace simjson
