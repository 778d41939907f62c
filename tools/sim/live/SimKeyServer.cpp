/*
 * Hands out a key per client and applies it to command datagrams. An accepted key request puts the
 * client into the table; Scramble and Descramble then look it up by address and port together, so
 * both return false until a request from that same pair has been accepted. One mutex guards the
 * table and the random generator, since requests and lookups may run on different receive threads.
 */
#include "SimKeyServer.h"

#include <cstring>
#include <string>

#include "CQaxEDCode.h"
#include "CQaxGetMachineInfo.h"
#include "CQaxMd5.h"
#include "QaxCmdRoute.h"
#include "SimCmdHub.h"
#include "SimLiveOut.h"

namespace simlive {

namespace {

// Every command that travels scrambled, either way.
const uint8_t kScrambledCmds[] = {QAX_CMD_GETUMD5,    QAX_CMD_REDIRECT,      QAX_CMD_224,          QAX_CMD_NEWEST,
                                  QAX_CMD_ADDR_REQ,   QAX_CMD_ADDR_RET,      QAX_CMD_VPORT_REQ,    QAX_CMD_VPORT_RET,
                                  QAX_CMD_LOGOUT,     QAX_CMD_LOGIN,         QAX_CMD_KEEPALIVE_C2S, QAX_CMD_KEEPALIVE_S2C};

} // namespace

// Zero is refused for every command at once, so pCmd gets 0. Any other byte is refused when a
// listed command XORed with it gives 1: with b = 233, command 232 would travel as 232 ^ 233 = 1
// and pass for a key message, so pCmd gets 232.
bool CSimKeyServer::FirstByteUsable(unsigned char b, int* pCmd)
{
    if (b == 0) {
        if (pCmd)
            *pCmd = 0;
        return false;
    }
    for (uint8_t c : kScrambledCmds)
        if ((uint8_t)(c ^ b) == QAX_CMD_KEY) {
            if (pCmd)
                *pCmd = c;
            return false;
        }
    return true;
}

// keyLen is clamped to 1..16 (0 becomes 1, 20 becomes 16) and matters only when fixedKey is empty.
CSimKeyServer::CSimKeyServer(const std::vector<unsigned char>& fixedKey, int keyLen)
    : m_Fixed(fixedKey), m_nKeyLen(keyLen < 1 ? 1 : keyLen > 16 ? 16 : keyLen), m_Rand(std::random_device{}())
{
}

void CSimKeyServer::OnKeyRequest(CSimCmdHub& hub, long hSocket, const sockaddr_in& src, const unsigned char* data,
                                 int len)
{
    const int kReqLen = 3 + QAX_MINFO_LEN;
    if (len != kReqLen || data[2] != QAX_MINFO_FILL) {
        Say("KEYBAD " + AddrText(src) + " shape " + std::to_string(len));
        return;
    }
    // The static cipher works in place and data is const, so the record is descrambled in a copy.
    unsigned char record[QAX_MINFO_LEN];
    memcpy(record, data + 3, sizeof(record));
    CQaxEDCode ed;
    ed.StaticENcode(record, QAX_MINFO_LEN);

    // The login digest over the record's three fields proves the static key.
    unsigned char digest[16];
    CQaxMd5 md5;
    md5.Init();
    md5.Append(record + QAX_MINFO_DISK_AT, 17);
    md5.Append(record + QAX_MINFO_CPU_AT, 17);
    md5.Append(record + QAX_MINFO_MAC_AT, 18);
    md5.Finish(digest);
    if (memcmp(digest, record + QAX_MINFO_KEY_AT, sizeof(digest)) != 0) {
        Say("KEYBAD " + AddrText(src) + " digest");
        return;
    }

    // The table stays locked until the KEY line is said: a datagram under
    // the key, handled on another receive thread, looks the key up and so
    // cannot be said first.
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_Clients.find(KeyOf(src));
    if (it == m_Clients.end()) {
        // Only a new address can be turned away here; a known client still gets its key again when
        // the table is full.
        if (m_Clients.size() >= MAX_CLIENTS) {
            Say("KEYBAD " + AddrText(src) + " full");
            return;
        }
        stClientKey made;
        made.key = m_Fixed;
        if (made.key.empty()) {
            for (int i = 0; i < m_nKeyLen; ++i)
                made.key.push_back((unsigned char)(m_Rand() & 0xFF));
            // Most first bytes will do; 13 of the 256 will not.
            while (!FirstByteUsable(made.key[0]))
                made.key[0] = (unsigned char)(m_Rand() & 0xFF);
        }
        // Set once: a repeated request arriving on another socket is answered there, but this
        // first one stays on record.
        made.hSocket = hSocket;
        it = m_Clients.emplace(KeyOf(src), made).first;
    }
    const stClientKey& c = it->second;

    unsigned char reply[4 + 16];
    int n = (int)c.key.size();
    reply[0] = QAX_CMD_CLASS_SCRAMBLED;
    reply[1] = QAX_CMD_KEY;
    reply[2] = 0;
    reply[3] = (unsigned char)n;
    for (int i = 0; i < n; ++i)
        reply[4 + i] = c.key[(size_t)i] ^ record[i % QAX_MINFO_LEN];
    // m_lock is still held and is not recursive, so the send must not come back into Scramble or
    // Descramble on this thread.
    hub.SendPlain(hSocket, src, reply, 4 + n, 1);
    Say("KEY " + AddrText(src) + " " + std::to_string(n) + " " + Hex(c.key.data(), n));
}

// Copies the entry out under the lock, so callers can run the cipher after it is released.
bool CSimKeyServer::Find(const sockaddr_in& a, stClientKey* pOut)
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_Clients.find(KeyOf(a));
    if (it == m_Clients.end())
        return false;
    *pOut = it->second;
    return true;
}

bool CSimKeyServer::Descramble(const sockaddr_in& src, unsigned char* data, int len)
{
    return Scramble(src, data, len, nullptr); // the XOR undoes itself
}

bool CSimKeyServer::Scramble(const sockaddr_in& to, unsigned char* data, int len, long* pSocket)
{
    stClientKey c;
    if (!Find(to, &c))
        return false;
    CQaxEDCode ed;
    ed.SetDynamickey(c.key.data(), (int)c.key.size());
    ed.Encode(&to, data, len);
    if (pSocket)
        *pSocket = c.hSocket;
    return true;
}

} // namespace simlive
