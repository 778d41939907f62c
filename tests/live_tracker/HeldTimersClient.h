#pragma once
// The tracker client with a switch that holds its own timers, for tests that
// run the periodic passes themselves on a shifted clock. Killing the timers
// is not enough: the client arms them again whenever a first channel comes,
// and their first firing is due at once, so a pass of the real timers would
// run between the test's own passes and spend retries the test counts.
// It can also hold key arrivals: the key is stored, and the arrival reaches
// the client only when the test lets it, as from a slow receive worker.
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "CQMarLiveClient.h"
#include "TestWait.h"

namespace livetracktest {

class CHeldTimersClient : public QAX_MAR_CMD_SOCKET::CQMarLiveClient {
public:
    using CQMarLiveClient::CQMarLiveClient;
    ~CHeldTimersClient() override { UnRegMsgMap(); } // no handler may run on the members below

    static QAX_MAR_CMD_SOCKET::CQaxLiveCmdClient* Make(QAX_MAR_CMD_SOCKET::CQaxCMDSocket* skt)
    {
        return new CHeldTimersClient(skt);
    }

    // From here on no timer runs a pass; true once a pass already under
    // way has ended.
    bool HoldTimers()
    {
        m_held = true;
        return qtest::WaitUntil([&] { return m_running.load() == 0; });
    }

    void OnTimer(unsigned id) override
    {
        // Counted before the switch is read: HoldTimers either sees this
        // pass running or the pass sees the switch.
        ++m_running;
        if (!m_held.load())
            CQMarLiveClient::OnTimer(id);
        --m_running;
    }

    // Key arrivals wait from here on until ReleaseKeyArrivals hands them to
    // the client, in the order they came; it returns how many there were.
    void HoldKeyArrivals()
    {
        std::lock_guard<std::mutex> l(m_arrivalLock);
        m_holdArrivals = true;
    }
    size_t ReleaseKeyArrivals()
    {
        std::vector<std::pair<uint32_t, uint32_t>> held;
        {
            std::lock_guard<std::mutex> l(m_arrivalLock);
            m_holdArrivals = false;
            held.swap(m_arrivals);
        }
        for (const std::pair<uint32_t, uint32_t>& a : held)
            CQMarLiveClient::LStartLoginPushChl(a.first, a.second);
        return held.size();
    }

    int LStartLoginPushChl(uint32_t ipNet, uint32_t portNet) override
    {
        {
            std::lock_guard<std::mutex> l(m_arrivalLock);
            if (m_holdArrivals) {
                m_arrivals.emplace_back(ipNet, portNet);
                return 1;
            }
        }
        return CQMarLiveClient::LStartLoginPushChl(ipNet, portNet);
    }

private:
    std::mutex m_arrivalLock;
    bool m_holdArrivals = false;
    std::vector<std::pair<uint32_t, uint32_t>> m_arrivals;
    std::atomic<bool> m_held{false};
    std::atomic<int> m_running{0};
};

} // namespace livetracktest
