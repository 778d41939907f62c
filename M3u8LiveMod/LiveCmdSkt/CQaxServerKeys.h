#pragma once
// The dynamic keys this client holds, one per server that answered a key
// request, and the key requests still waiting for their reply. A key reply
// is taken only from a server asked within the last few seconds: anybody
// else could otherwise plant a key for any address. A key stays until it is
// dropped as useless (its server lost it, or the socket it is bound to is
// gone).
#include <cstdint>

#include "QaxDS.h"
#include "QaxLock.h"
#include "UCMPPacket.h"

namespace QAX_MAR_CMD_SOCKET {

struct stServerDKey {
    uint32_t dwIP;     // network order
    uint32_t dwPort;   // a u16 in network order
    uint32_t dwKeyLen; // 1..16
    unsigned char key[16];
    long lSocket; // the local socket the key reply came in on
};

class CQaxServerKeys {
public:
    CQaxServerKeys() = default;
    CQaxServerKeys(const CQaxServerKeys&) = delete;
    CQaxServerKeys& operator=(const CQaxServerKeys&) = delete;

    // A key request went to that server now.
    void NoteRequest(uint32_t ipNet, uint16_t portNet);
    // 1 while a reply from that server is expected.
    int IsExpected(uint32_t ipNet, uint16_t portNet);

    // 1 and a copy of the entry when one exists for (ip, port); else 0.
    int Find(uint32_t ipNet, uint32_t portNet, stServerDKey* pOut);
    // Appends the entry unless one exists for its (ip, port): the first key
    // stored for a server stays. 1 appended, 0 kept the old one.
    int Add(const stServerDKey& entry);
    // Drops the server's key (the next reply stores a new one); 1 when there
    // was one.
    int Forget(uint32_t ipNet, uint32_t portNet);

    unsigned Size();
    void Clear();

private:
    int IndexOf(uint32_t ipNet, uint32_t portNet);

    SimpleMutex m_lock;
    QaxDS::List<stServerDKey> m_list;
    QaxNet::CUCMPAskedServers m_asked;
};

} // namespace QAX_MAR_CMD_SOCKET
