#pragma once
// Output of the simulator's live side: one line per event on stdout, whole
// lines only (several threads report), and hex text for datagrams.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace simlive {

// Prints one line (a newline is added) and flushes.
void Say(const std::string& line);

// "a.b.c.d:port" of an address in network order.
std::string AddrText(uint32_t ipNet, uint16_t portNet);
std::string AddrText(const sockaddr_in& a);

// Upper-case hex of bytes, and back (false on odd length or a non-hex digit).
std::string Hex(const unsigned char* data, int len);
bool FromHex(const std::string& text, std::vector<unsigned char>* pOut);

// Dotted address and port to a socket address; false when malformed.
bool ParseAddr(const std::string& ip, const std::string& port, sockaddr_in* pOut);

} // namespace simlive
