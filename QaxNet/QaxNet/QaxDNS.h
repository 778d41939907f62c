#pragma once
// Host-name resolution for the socket-style interface. Every call asks the
// platform resolver again; nothing is cached.
#include <cstdint>

class QaxDNS {
public:
    enum { MAX_NAME = 1024 };
    QaxDNS() {}
    virtual ~QaxDNS() {}
    // First IPv4 address of the name (network order), 0 on failure. The
    // resolver's error text goes to standard error.
    uint32_t GetHostByName(const unsigned char* name);
};
