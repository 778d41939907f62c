#pragma once
// The command server's side of the key exchange. A key request (83 bytes:
// E1 01 AA and the machine record scrambled with the static key) is checked
// (its login digest must match the record) and answered with a key reply
// (E1 01 00 N and the client's key, byte i XORed with record byte i mod 80).
// Each client address keeps the key it was first given; every scrambled
// packet from or to it uses that key.
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace simlive {

class CSimCmdHub;

class CSimKeyServer {
public:
    enum { MAX_CLIENTS = 65536 };

    // fixedKey: the key every client gets (1..16 bytes); empty: a random key
    // of keyLen bytes per client whose first byte passes FirstByteUsable.
    CSimKeyServer(const std::vector<unsigned char>& fixedKey, int keyLen);

    void OnKeyRequest(CSimCmdHub& hub, long hSocket, const sockaddr_in& src, const unsigned char* data, int len);

    // Whether a key may start with this byte. Key requests and replies are
    // told apart from other scrambled commands only by their command byte
    // (1) as it travels, so no scrambled command may turn into 1 under the
    // key; nor may the key leave the command byte plain (0). When it may
    // not, pCmd gets the command that would suffer.
    static bool FirstByteUsable(unsigned char b, int* pCmd = nullptr);

    // Descrambles in place with the client's key; false when it has none.
    bool Descramble(const sockaddr_in& src, unsigned char* data, int len);
    // Scrambles in place for the client; false when it has none. pSocket:
    // the local socket its key request came on.
    bool Scramble(const sockaddr_in& to, unsigned char* data, int len, long* pSocket);

private:
    struct stClientKey {
        std::vector<unsigned char> key;
        long hSocket;
    };
    static uint64_t KeyOf(const sockaddr_in& a) { return ((uint64_t)a.sin_addr.s_addr << 16) | a.sin_port; }
    bool Find(const sockaddr_in& a, stClientKey* pOut);

    std::vector<unsigned char> m_Fixed;
    int m_nKeyLen;
    std::mutex m_lock;
    std::map<uint64_t, stClientKey> m_Clients;
    std::mt19937 m_Rand;
};

} // namespace simlive
