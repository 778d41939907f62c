#pragma once
// Helpers of the command-socket tests: hex, addresses, key replies as a
// server builds them, and waiting for a condition.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CQaxCMDSocket.h"
#include "QaxCmdRoute.h"
#include "QiroChildProc.h"
#include "QiroTestUdp.h"
#include "UCMPPacket.h"

namespace livecmdtest {

using qirotest::NowMs;

inline std::string Hex(const std::vector<unsigned char>& d)
{
    std::string s;
    char b[3];
    for (unsigned char c : d) {
        snprintf(b, sizeof(b), "%02X", c);
        s += b;
    }
    return s;
}

inline std::vector<unsigned char> Bytes(const std::string& hex)
{
    std::vector<unsigned char> v;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back((unsigned char)strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return v;
}

inline sockaddr_in Addr(const char* ip, uint16_t port)
{
    return qirotest::Addr(ip, port);
}

// A key reply as the server sends it: key byte i XOR record byte i mod 80.
inline std::vector<unsigned char> KeyReply(const unsigned char* record, const std::vector<unsigned char>& key)
{
    std::vector<unsigned char> r = {0xE1, 0x01, 0x00, (unsigned char)key.size()};
    for (size_t i = 0; i < key.size(); ++i)
        r.push_back(key[i] ^ record[i % 80]);
    return r;
}

// Asks src for a key and hands the socket that server's reply carrying key.
inline int GiveKey(QAX_MAR_CMD_SOCKET::CQaxCMDSocket& s, sockaddr_in src, const std::vector<unsigned char>& key,
                   long hSocket = 0)
{
    s.GetServerDynamickey(src.sin_addr.s_addr, src.sin_port);
    std::vector<unsigned char> r = KeyReply(s.GetMachineInfo(), key);
    return s.ParseOnReceive(hSocket, src, 1, r.data(), (int)r.size());
}

// Scrambles a copy with key from byte 1 on, as both sides do.
inline std::vector<unsigned char> Scrambled(std::vector<unsigned char> d, const std::vector<unsigned char>& key)
{
    for (size_t i = 0; i < key.size() && i + 1 < d.size(); ++i)
        d[i + 1] ^= key[i];
    return d;
}

// Polls cond every 20 ms until it holds or ms pass.
inline bool WaitUntil(const std::function<bool()>& cond, int ms)
{
    uint64_t end = NowMs() + (uint64_t)ms;
    for (;;) {
        if (cond())
            return true;
        if (NowMs() >= end)
            return false;
        usleep(20000);
    }
}

// A command datagram of the engine's control protocol, as a plain UDP
// socket must send it to reach an engine's command socket.
inline std::vector<unsigned char> UcmpCommand(const std::vector<unsigned char>& payload, uint8_t userType = 1)
{
    std::vector<unsigned char> d(QaxNet::UCMP_SYS_HEAD_LEN + payload.size(), 0);
    d[10] = QaxNet::UCMP_CMD_SYS;
    d[11] = QaxNet::UCMP_FLAG_PLAIN;
    d[12] = userType;
    d[13] = (unsigned char)payload.size();
    d[14] = (unsigned char)(payload.size() >> 8);
    memcpy(&d[QaxNet::UCMP_SYS_HEAD_LEN], payload.data(), payload.size());
    QaxNet::UCMPSeal(d.data(), (int)d.size());
    return d;
}

// The payload of a received control-protocol command datagram (empty when
// it is not one).
inline std::vector<unsigned char> UcmpPayload(const std::vector<unsigned char>& d)
{
    if (d.size() < QaxNet::UCMP_SYS_HEAD_LEN || d[10] != QaxNet::UCMP_CMD_SYS)
        return {};
    return std::vector<unsigned char>(d.begin() + QaxNet::UCMP_SYS_HEAD_LEN, d.end());
}

} // namespace livecmdtest
