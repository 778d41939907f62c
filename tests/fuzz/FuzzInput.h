#pragma once
// The layout of a fuzz input: a run of records, each
//   u8 flags | u16 length (little-endian) | that many bytes
// (a length beyond the input's end takes what is left). The flags tell the
// target how to aim the datagram: which connection ids and checksums to
// fill in so that it gets past the first checks, where it comes from, and
// whether a tick follows it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzTargets.h"
#include "QaxHeader.h"

enum {
    FUZZ_SEAL = 0x01,     // fill in length fields, protocol word and checksum
    FUZZ_AIM = 0x02,      // fill in the live connection ids
    FUZZ_STRANGER = 0x04, // send from an address no connection has
    FUZZ_TICK = 0x08,     // run the handler's timers after this datagram
    FUZZ_OTHER = 0x10,    // address the second socket of the target
};

struct stFuzzRecord {
    uint8_t flags = 0;
    FuzzBytes d;
};

class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) : m_p(data), m_n(size) {}
    bool Next(stFuzzRecord& r)
    {
        if (m_n < 3)
            return false;
        r.flags = m_p[0];
        size_t len = (size_t)m_p[1] | ((size_t)m_p[2] << 8);
        m_p += 3;
        m_n -= 3;
        if (len > m_n)
            len = m_n;
        r.d.assign(m_p, m_p + len);
        m_p += len;
        m_n -= len;
        return true;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
};

inline FuzzBytes FuzzRecord(uint8_t flags, const FuzzBytes& d)
{
    FuzzBytes r;
    r.push_back(flags);
    r.push_back((uint8_t)d.size());
    r.push_back((uint8_t)(d.size() >> 8));
    r.insert(r.end(), d.begin(), d.end());
    return r;
}

// A rule the datagrams broke: stop here, like a sanitizer.
#define QIRO_FUZZ_CHECK(cond)                                                                              \
    do {                                                                                                   \
        if (!(cond)) {                                                                                     \
            fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                \
            abort();                                                                                       \
        }                                                                                                  \
    } while (0)
