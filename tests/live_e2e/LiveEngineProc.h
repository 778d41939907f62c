#pragma once
// One live_engine process as the peer tests drive it: the channel's state
// as GetP2PState asks it, pieces received from another holder, and the
// tracker client's view of the channel's peers and blocks.
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QaxLiveBlock.h"
#include "QiroChildProc.h"

namespace livepeere2e {

struct stEngine {
    std::string ip;
    std::string channel;
    std::unique_ptr<qirotest::CChildProc> proc;

    int State()
    {
        proc->Send("state 12 " + channel);
        std::string l = proc->WaitFor("STATE ", 30000);
        return l.size() > 6 ? atoi(l.c_str() + 6) : -99999;
    }
    int PiecesFrom(const std::string& other)
    {
        proc->Send("from " + channel + " " + other);
        std::string l = proc->WaitFor("FROM ", 30000);
        return l.size() > 5 ? atoi(l.c_str() + 5) : 0;
    }
    // The tracker client's view: "n" .. "blocks" as printed by "peers".
    std::map<std::string, std::string> Peers()
    {
        proc->Send("peers " + channel);
        std::string l = proc->WaitFor("PEERS ", 30000);
        std::map<std::string, std::string> kv;
        std::istringstream in(l.size() > 6 ? l.substr(6) : "");
        std::string w;
        while (in >> w) {
            size_t eq = w.find('=');
            if (eq != std::string::npos)
                kv[w.substr(0, eq)] = w.substr(eq + 1);
        }
        return kv;
    }
    int PeerValue(const std::string& key) { return atoi(Peers()[key].c_str()); }
};

// "n:md5hex,..." as the engine prints its block list.
inline std::vector<stLiveLocalBlockInfo> ParseBlocks(const std::string& list)
{
    std::vector<stLiveLocalBlockInfo> r;
    std::istringstream in(list);
    std::string one;
    while (std::getline(in, one, ',')) {
        size_t c = one.find(':');
        if (c == std::string::npos || one.size() != c + 33)
            continue;
        stLiveLocalBlockInfo b{};
        b.dwNumber = (uint32_t)atoi(one.c_str());
        for (int i = 0; i < 16; ++i)
            b.md5.md5[i] = (unsigned char)strtoul(one.substr(c + 1 + 2 * i, 2).c_str(), nullptr, 16);
        b.dwState = QAX_BLK_DONE;
        r.push_back(b);
    }
    return r;
}

} // namespace livepeere2e
