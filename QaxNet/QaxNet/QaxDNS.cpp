/*
 * Resolves a host name through getaddrinfo and returns the first IPv4 result in network order, or
 * 0 for a null, overlong or unresolvable name.
 */
#include "QaxDNS.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

uint32_t QaxDNS::GetHostByName(const unsigned char* name)
{
    // The bounded scan refuses a name with no terminator within its first 1024 bytes.
    if (!name || strnlen((const char*)name, MAX_NAME) >= MAX_NAME)
        return 0;
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    int rc = getaddrinfo((const char*)name, nullptr, &hints, &res);
    if (rc != 0) {
        fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(rc));
        return 0;
    }
    uint32_t addr = 0;
    for (addrinfo* r = res; r; r = r->ai_next) {
        if (r->ai_family == AF_INET && r->ai_addr) {
            addr = ((const sockaddr_in*)r->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(res);
    return addr;
}
