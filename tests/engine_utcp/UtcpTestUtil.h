#pragma once
// Helpers shared by the ordered-stream tests and their engine process:
// a seeded byte generator, a running hash and a lossy receive filter.
#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace utcptest {

inline uint32_t Ip(const char* ip)
{
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    return a.s_addr;
}

// The same byte sequence for the same seed, in any chunking.
class CByteGen {
public:
    explicit CByteGen(uint64_t seed) : m_s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    void Fill(unsigned char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (m_left == 0) {
                m_s ^= m_s << 13;
                m_s ^= m_s >> 7;
                m_s ^= m_s << 17;
                m_word = m_s;
                m_left = 8;
            }
            p[i] = (unsigned char)m_word;
            m_word >>= 8;
            --m_left;
        }
    }

private:
    uint64_t m_s;
    uint64_t m_word = 0;
    int m_left = 0;
};

// FNV-1a, 64 bits.
class CHash {
public:
    void Add(const unsigned char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            m_h ^= p[i];
            m_h *= 0x100000001b3ull;
        }
    }
    uint64_t Value() const { return m_h; }

private:
    uint64_t m_h = 0xcbf29ce484222325ull;
};

inline uint64_t HashOfStream(uint64_t seed, size_t n)
{
    CByteGen g(seed);
    CHash h;
    std::vector<unsigned char> b(65536);
    while (n) {
        size_t k = n < b.size() ? n : b.size();
        g.Fill(b.data(), k);
        h.Add(b.data(), k);
        n -= k;
    }
    return h.Value();
}

// Test interference with received stream datagrams: once armed, drops
// about one in `every` of the data and acknowledgement datagrams and holds
// back another one in `every` until the next datagram has been taken.
struct stLossyFilter {
    static inline std::atomic<int> s_armed{0};
    static inline std::atomic<int> s_every{20};
    static inline std::atomic<uint32_t> s_state{12345};
    static inline std::atomic<int> s_dropped{0};
    static inline std::atomic<int> s_held{0};

    static int Filter(const unsigned char* d, int len)
    {
        if (!s_armed || len < 21)
            return 1;
        int type = d[12];
        if (type != 8 && type != 64 && type != 2 && type != 128)
            return 1;
        uint32_t x = s_state.load();
        x = x * 1103515245u + 12345u;
        s_state = x;
        int r = (int)((x >> 16) % (uint32_t)s_every.load());
        if (r == 0) {
            s_dropped++;
            return 0;
        }
        if (r == 1) {
            s_held++;
            return 2;
        }
        return 1;
    }
};

} // namespace utcptest
