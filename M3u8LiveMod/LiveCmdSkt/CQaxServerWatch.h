#pragma once
// Whether each command server still answers this client: since when a
// request to it (a login, a newest-block request) has waited for an answer,
// and when anything last came from it. A server that restarted has lost
// this client's key and drops everything it sends without a word; these
// times are how the client notices. The owner serialises every call.
#include <cstdint>

#include "QaxDS.h"

namespace QAX_MAR_CMD_SOCKET {

class CQaxServerWatch {
public:
    enum { MAX_SERVERS = 32 };

    // A request went to the server (ip, port in network order). The
    // earliest request still waiting is kept. A server not watched yet is
    // added; when the table is full, the one heard from longest ago makes
    // room.
    void Asked(uint32_t ipNet, uint16_t portNet, uint64_t nowMs);
    // A new exchange with the server starts now (a key request after its
    // key was dropped): what waited before no longer counts.
    void Restart(uint32_t ipNet, uint16_t portNet, uint64_t nowMs);
    // Something came from the server: nothing waits any more. Servers that
    // are not watched are not added.
    void Heard(uint32_t ipNet, uint16_t portNet, uint64_t nowMs);
    // A key reply came from the server. It answers the key request a new
    // exchange waits for, but nothing sent under the key since: a reply
    // repeated (its request was sent again) leaves those requests waiting.
    void KeyCame(uint32_t ipNet, uint16_t portNet, uint64_t nowMs);
    // How long the earliest unanswered request has waited (0: none waits).
    uint64_t WaitingMs(uint32_t ipNet, uint16_t portNet, uint64_t nowMs) const;
    // How long nothing has come from the server: since it was last heard
    // from, or since it was first asked when it never answered (0 when it
    // is not watched).
    uint64_t SilentMs(uint32_t ipNet, uint16_t portNet, uint64_t nowMs) const;
    unsigned Size() const { return m_map.Size(); }

private:
    struct stServer {
        uint64_t qwAskedMs; // 0: nothing waits
        uint64_t qwHeardMs; // first request, then the last answer
        bool bKeyAsked;     // what waits is a key request
    };
    static uint64_t Key(uint32_t ipNet, uint16_t portNet) { return ((uint64_t)ipNet << 16) | portNet; }
    const stServer* Find(uint32_t ipNet, uint16_t portNet) const;
    stServer* Find(uint32_t ipNet, uint16_t portNet)
    {
        return const_cast<stServer*>(static_cast<const CQaxServerWatch*>(this)->Find(ipNet, portNet));
    }

    QaxDS::Map<uint64_t, stServer> m_map;
};

} // namespace QAX_MAR_CMD_SOCKET
