/*
 * Turns the command socket's callbacks into lists that a test can read later from its own thread.
 * Callbacks carrying an address or payload are stored by value and then passed to an optional
 * hook, while the others leave just a number. Make creates the recorder for a socket and Of gets
 * it back from that socket. One mutex guards the lists, and the getters return copies, so a
 * snapshot doesn't change as more events arrive.
 */
#pragma once
// A tracker client that records what the command socket hands it, for the
// tests of the socket and the test engine program.
#include <arpa/inet.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CQaxCMDSocket.h"

namespace livecmdtest {

struct stSeenCmd {
    sockaddr_in src;
    int nUserType;
    std::vector<unsigned char> data;
};

class CRecorderClient : public QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient {
public:
    // Called (outside the recorder's lock) for every event, for the engine
    // program's output; may stay empty.
    std::function<void(const std::string& kind, const sockaddr_in& from, const unsigned char* data, int len)> m_fnSay;

    // The bytes are copied, so the record doesn't depend on the caller's buffer. The inner block
    // releases the lock before the hook runs, so a hook may call Cmds() without deadlocking.
    int ParseLiveCmdRet(long hSocket, sockaddr_in& src, int userType, unsigned char* data, int len) override
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_Cmds.push_back({src, userType, std::vector<unsigned char>(data, data + len)});
        }
        if (m_fnSay)
            m_fnSay("LIVECMD", src, data, len);
        return 1;
    }
    int LStartLoginPushChl(uint32_t ipNet, uint32_t portNet) override
    {
        // Zeroed first, so sin_family stays 0: only address and port are meaningful here.
        sockaddr_in a{};
        a.sin_addr.s_addr = ipNet;
        a.sin_port = (uint16_t)portNet;
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_KeyReady.push_back(a);
        }
        if (m_fnSay)
            m_fnSay("KEYREADY", a, nullptr, 0);
        return 1;
    }
    int OnDigMessage(uint32_t, const stQaxAddr& addr) override
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_Opened.push_back(addr);
        }
        if (m_fnSay) {
            sockaddr_in a{};
            a.sin_addr.s_addr = addr.dwIP;
            a.sin_port = addr.wPort;
            // The hook gets the kind as a one-byte payload that points into addr, so it must copy
            // the byte to keep it.
            m_fnSay("DIGOPEN", a, &addr.bKind, 1);
        }
        return 1;
    }
    // These six leave only their number, in call order: LSetChannelInfo then LPoPLiveChannel makes
    // Calls() return {1, 3}.
    int LSetChannelInfo(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*, const char*, unsigned) override { return Note(1); }
    int LChgLiveChannel(uint32_t, uint32_t, long) override { return Note(2); }
    int LPoPLiveChannel(uint32_t) override { return Note(3); }
    int LStartDLBlock(uint32_t, const TreeKey&, unsigned) override { return Note(4); }
    int LCompleteDLBlock(uint32_t, const TreeKey&, int, int, const TreeKey*) override { return Note(5); }
    void LClearnAllChlInfo() override { Note(6); }

    std::vector<stSeenCmd> Cmds()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_Cmds;
    }
    std::vector<sockaddr_in> KeyReady()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_KeyReady;
    }
    std::vector<stQaxAddr> Opened()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_Opened;
    }
    std::vector<int> Calls()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_Calls;
    }

    static QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient* Make(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*)
    {
        return new CRecorderClient();
    }
    static CRecorderClient* Of(QAX_MAR_CMD_SOCKET::CQaxCMDSocket& s)
    {
        // The cast is unchecked, so the socket's client must be a CRecorderClient, as Make
        // creates.
        return static_cast<CRecorderClient*>(s.GetLiveClient());
    }

private:
    int Note(int what)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_Calls.push_back(what);
        return 1;
    }

    std::mutex m_lock;
    std::vector<stSeenCmd> m_Cmds;
    std::vector<sockaddr_in> m_KeyReady;
    std::vector<stQaxAddr> m_Opened;
    std::vector<int> m_Calls;
};

} // namespace livecmdtest
