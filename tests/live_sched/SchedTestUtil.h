#pragma once
// Shared by the block scheduler tests: a tracker client that records what
// the scheduler tells it, a settable clock, and a live client on this
// process's engine with one channel that a player has asked for.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CQaxCMDSocket.h"
#include "CQaxLiveClientSkt.h"
#include "CQaxLiveData.h"
#include "CQaxOneP2PChannel.h"
#include "CQaxP2PLiveClient.h"
#include "LiveClock.h"
#include "LiveTestClock.h"
#include "LivePostQueue.h"
#include "LiveTrackerMsgs.h"
#include "QSA.h"
#include "QaxCrc.h"
#include "TestWait.h"

namespace schedtest {

// What the scheduler told the tracker side.
struct stTrackerCall {
    std::string what; // "complete", "start", "pop", "change", "ask", "delay", "info"
    uint32_t channel;
    TreeKey key;
    int ok;
    bool hasNext;
    TreeKey next;
    unsigned value; // port, delay
    int when = 0;   // the live module's clock at the call
};

class CSchedTracker : public QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient {
public:
    int ParseLiveCmdRet(long, sockaddr_in&, int, unsigned char*, int) override { return 1; }
    int LStartLoginPushChl(uint32_t, uint32_t) override { return 1; }
    int OnDigMessage(uint32_t, const stQaxAddr&) override { return 1; }
    int LSetChannelInfo(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*, const char*, unsigned port) override
    {
        return Add({"info", 0, {}, 0, false, {}, port});
    }
    int LChgLiveChannel(uint32_t, uint32_t channel, long) override
    {
        return Add({"change", channel, {}, 0, false, {}, 0});
    }
    int LPoPLiveChannel(uint32_t channel) override { return Add({"pop", channel, {}, 0, false, {}, 0}); }
    int LStartDLBlock(uint32_t channel, const TreeKey& key, unsigned port) override
    {
        return Add({"start", channel, key, 0, false, {}, port});
    }
    int LCompleteDLBlock(uint32_t channel, const TreeKey& key, int, int ok, const TreeKey* next) override
    {
        return Add({"complete", channel, key, ok, next != nullptr, next ? *next : TreeKey{}, 0});
    }
    int LAskBdServerVport(uint32_t channel, const TreeKey& key) override
    {
        return Add({"ask", channel, key, 0, false, {}, 0});
    }
    int LSetChl200OK(uint32_t channel, uint8_t seconds) override
    {
        return Add({"delay", channel, {}, 0, false, {}, seconds});
    }
    void LClearnAllChlInfo() override {}

    std::vector<stTrackerCall> Calls(const std::string& what)
    {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<stTrackerCall> v;
        for (const stTrackerCall& c : m_calls)
            if (c.what == what)
                v.push_back(c);
        return v;
    }

private:
    int Add(const stTrackerCall& c)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_calls.push_back(c);
        m_calls.back().when = LiveNowSec();
        return 1;
    }
    std::mutex m_lock;
    std::vector<stTrackerCall> m_calls;
};

// The tracker client the command socket made last (it owns it).
inline std::atomic<CSchedTracker*>& LastTracker()
{
    static std::atomic<CSchedTracker*> t{nullptr};
    return t;
}
inline QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient* MakeTracker(QAX_MAR_CMD_SOCKET::CQaxCMDSocket*)
{
    CSchedTracker* t = new CSchedTracker();
    LastTracker() = t;
    return t;
}

using qirotest::TestClock;
using qtest::WaitUntil;

inline uint32_t Id(const char* text)
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(text), (unsigned)strlen(text));
}

// Block i's key: 16 bytes that name it.
inline TreeKey Key(int i)
{
    TreeKey k;
    for (int b = 0; b < 16; b++)
        k.md5[b] = (unsigned char)(i * 31 + b);
    return k;
}

inline TreeKey KeyFromHex(const std::string& hex)
{
    TreeKey k{};
    for (int i = 0; i < 16 && hex.size() >= 32; i++)
        k.md5[i] = (unsigned char)strtoul(hex.substr((size_t)i * 2, 2).c_str(), nullptr, 16);
    return k;
}

inline bool SameKey(const TreeKey& a, const TreeKey& b)
{
    return memcmp(a.md5, b.md5, 16) == 0;
}

inline uint32_t Addr(const std::string& ip)
{
    in_addr a{};
    inet_pton(AF_INET, ip.c_str(), &a);
    return a.s_addr;
}

// This process's engine on 127.16.<net>.1 and a started live client whose
// store has channel "news<net>" asked for by client 12.
struct SchedEnv {
    std::unique_ptr<TestClock> clock;
    bool started = false;
    std::unique_ptr<CQaxP2PLiveClient> live;
    uint32_t channel = 0;

    // realClock: the module's own clock runs (downloads with real time-outs);
    // else the test moves it.
    explicit SchedEnv(int net, bool realClock = false)
    {
        if (!realClock)
            clock.reset(new TestClock());
        std::string local = "127.16." + std::to_string(net) + ".1";
        started = QSA::QSAStartup(1, 8091, nullptr, 0, local.c_str()) == 0;
        EXPECT_TRUE(started);
        // Without a tracker the engine has not learnt its public address,
        // and every connect to a holder would first ask the holder for it
        // (seconds, on the scheduler's worker). The engine answers itself.
        QaxAddr self{Addr(local), 8091, 0};
        EXPECT_EQ(QSA::QSAGetOutIP(self, 4, 1), 1) << "the engine's own address query";
        live.reset(new CQaxP2PLiveClient(MakeTracker));
        EXPECT_EQ(live->StartUp("127.16.250.250", 8002), 0);
        std::string name = "news" + std::to_string(net);
        channel = Id(name.c_str());
        int len = 0;
        EXPECT_EQ(live->LiveGetM3u8Msg(12, channel, nullptr, &len), 1) << "the channel is made and joined";
    }
    ~SchedEnv()
    {
        live.reset();
        if (started)
            QSA::QSACleanup();
    }
    CSchedTracker& Tracker() { return *LastTracker().load(); }

    // The tracker client's announcement of block i (sent, waited for).
    int Announce(int i, uint32_t channelId = 0, stQaxAddrVp* first = nullptr)
    {
        return AnnounceKey(Key(i), (uint32_t)i, channelId, first);
    }
    int AnnounceKey(const TreeKey& key, uint32_t n, uint32_t channelId = 0, stQaxAddrVp* first = nullptr)
    {
        stLiveNewBlockMsg* r = new stLiveNewBlockMsg{key, n, channelId ? channelId : channel, 7, first};
        int rc = QaxNet::CQMsg::SendMsg(live->GetMsgHandle(), QAX_MSG_LIVE_NEW_BLOCK, 0, (long)r);
        if (rc != 0)
            LiveFreeTrackerMsg(QAX_MSG_LIVE_NEW_BLOCK, 0, (long)r);
        return rc;
    }
    // A holder of block i (posted).
    int Holder(int i, const std::string& ip, uint16_t port, uint32_t vport, uint32_t channelId = 0)
    {
        return HolderKey(Key(i), (uint32_t)i, ip, port, vport, channelId);
    }
    int HolderKey(const TreeKey& key, uint32_t i, const std::string& ip, uint16_t port, uint32_t vport,
                  uint32_t channelId = 0)
    {
        stChannelBlockAddr* r = new stChannelBlockAddr();
        r->dwChannel = channelId ? channelId : channel;
        r->md5 = key;
        r->dwPort = vport;
        r->dwNumber = (uint32_t)i;
        r->addr = QaxMakeAddr(Addr(ip), htons(port), QAX_ADDR_KIND_DIRECT);
        int rc = QaxNet::CQMsg::PostMsg(live->GetMsgHandle(), QAX_MSG_LIVE_BLOCK_ADDR, 0, (long)r);
        if (rc != 0)
            LiveFreeTrackerMsg(QAX_MSG_LIVE_BLOCK_ADDR, 0, (long)r);
        return rc;
    }
    // The event queue of the running block's connection (none when no block
    // runs): what the test posts there comes from that connection.
    std::shared_ptr<CQaxLivePostQueue> RunningQueue()
    {
        std::shared_ptr<CQaxLivePostQueue> q;
        live->WithChannel(channel, [&](CQaxOneP2PChannel* c) {
            if (c)
                c->WithCurrentSocket([&](CQaxLiveClientSkt* s) {
                    if (s)
                        q = s->GetPostQueue();
                });
        });
        return q;
    }
    // What the running connection says when its block (i) is in.
    void BlockDone(int i)
    {
        std::shared_ptr<CQaxLivePostQueue> q = RunningQueue();
        ASSERT_TRUE(q) << "no block runs";
        q->PostBlockDone(channel, Key(i));
    }

    // Reads the channel's download under the scheduler's lock.
    template <class T>
    T On(const std::function<T(CQaxOneP2PChannel*)>& fn)
    {
        T v{};
        live->WithChannel(channel, [&](CQaxOneP2PChannel* ch) { v = fn(ch); });
        return v;
    }
    int JobCount()
    {
        return On<int>([](CQaxOneP2PChannel* c) { return c ? c->GetJobCount() : -1; });
    }
    int Checks()
    {
        return On<int>([](CQaxOneP2PChannel* c) { return c ? c->GetCheckCount() : -1; });
    }
    // Block i runs (its connection is set up).
    bool Running(int i)
    {
        return On<bool>([i](CQaxOneP2PChannel* c) {
            TreeKey k;
            return c && c->IsBusy() && c->GetCurrentKey(&k) && SameKey(k, Key(i));
        });
    }
    // Moves the clock on by s seconds and waits for a state check after it.
    bool CheckAfter(int s)
    {
        int before = Checks();
        clock->Advance(s);
        return WaitUntil([&] { return Checks() > before; });
    }
};

} // namespace schedtest
