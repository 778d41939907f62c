/*
 * Formats events, addresses and bytes as text and parses them back. Say is the one function here
 * with shared state, a mutex around stdout; the others work only on their arguments and may run on
 * several threads at once.
 */
#include "SimLiveOut.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace simlive {

namespace {
std::mutex g_out;
}

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> l(g_out);
    fputs((line + "\n").c_str(), stdout);
    fflush(stdout);
}

std::string AddrText(uint32_t ipNet, uint16_t portNet)
{
    in_addr a;
    a.s_addr = ipNet;
    char t[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, t, sizeof(t));
    return std::string(t) + ":" + std::to_string(ntohs(portNet));
}

std::string AddrText(const sockaddr_in& a)
{
    return AddrText(a.sin_addr.s_addr, a.sin_port);
}

std::string Hex(const unsigned char* data, int len)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve((size_t)len * 2);
    for (int i = 0; i < len; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// Empty text succeeds with no bytes. Odd length leaves pOut untouched, while a bad digit leaves
// the bytes decoded before it. The isxdigit tests are needed because strtol alone would accept a
// pair such as "+5".
bool FromHex(const std::string& text, std::vector<unsigned char>* pOut)
{
    if (text.size() % 2)
        return false;
    pOut->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long v = strtol(pair, &end, 16);
        if (*end || !isxdigit((unsigned char)pair[0]) || !isxdigit((unsigned char)pair[1]))
            return false;
        pOut->push_back((unsigned char)v);
    }
    return true;
}

bool ParseAddr(const std::string& ip, const std::string& port, sockaddr_in* pOut)
{
    memset(pOut, 0, sizeof(*pOut));
    pOut->sin_family = AF_INET;
    char* end = nullptr;
    long p = strtol(port.c_str(), &end, 10);
    // strtol on an empty string also ends at the terminator, hence the separate test; port 0 is
    // refused too.
    if (port.empty() || *end || p <= 0 || p > 65535)
        return false;
    pOut->sin_port = htons((uint16_t)p);
    return inet_pton(AF_INET, ip.c_str(), &pOut->sin_addr) == 1;
}

} // namespace simlive
