#pragma once
// A stand-in for the block scheduler: it receives what the tracker client
// tells a scheduler (3025 new blocks, 3026 sources, 3028 channel errors),
// keeps a copy, frees the records as the scheduler does, and can run a
// hook on each (the engine program prints them; a test calls back into the
// tracker client from there).
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "CQMsg.h"
#include "QaxLiveSchedMsg.h"

namespace livetracktest {

struct stSeenError {
    uint32_t dwChannel;
    long nKind;
};

class CSchedRecv : public QaxNet::CQMsg {
public:
    // Set before the first message can arrive; run outside the lock.
    std::function<void(const stLiveNewBlockMsg&)> m_fnBlock;
    std::function<void(const stChannelBlockAddr&)> m_fnSource;
    std::function<void(const stSeenError&)> m_fnError;

    ~CSchedRecv() override { UnRegMsgMap(); }

    void OnMessage(unsigned msg, long wParam, long lParam) override
    {
        if (msg == QAX_MSG_LIVE_NEW_BLOCK) {
            stLiveNewBlockMsg* m = reinterpret_cast<stLiveNewBlockMsg*>(lParam);
            {
                std::lock_guard<std::mutex> l(m_lock);
                m_Blocks.push_back(*m);
            }
            if (m_fnBlock)
                m_fnBlock(*m);
            delete m;
        } else if (msg == QAX_MSG_LIVE_BLOCK_ADDR) {
            stChannelBlockAddr* m = reinterpret_cast<stChannelBlockAddr*>(lParam);
            {
                std::lock_guard<std::mutex> l(m_lock);
                m_Sources.push_back(*m);
            }
            if (m_fnSource)
                m_fnSource(*m);
            delete m;
        } else if (msg == QAX_MSG_LIVE_CHL_ERROR) {
            stSeenError e{(uint32_t)lParam, wParam};
            {
                std::lock_guard<std::mutex> l(m_lock);
                m_Errors.push_back(e);
            }
            if (m_fnError)
                m_fnError(e);
        }
    }

    std::vector<stLiveNewBlockMsg> Blocks()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_Blocks;
    }
    std::vector<stChannelBlockAddr> Sources()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_Sources;
    }
    std::vector<stSeenError> Errors()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_Errors;
    }

private:
    std::mutex m_lock;
    std::vector<stLiveNewBlockMsg> m_Blocks;
    std::vector<stChannelBlockAddr> m_Sources;
    std::vector<stSeenError> m_Errors;
};

} // namespace livetracktest
