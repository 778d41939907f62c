#pragma once
// A simulated live channel as separate processes for the multi-process live
// tests: the simulator's channel source and its data servers, each an
// engine on a loopback alias of its own, sharing a channel directory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QiroChildProc.h"
#include "QiroShell.h"

namespace qirotest {

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// One data server: its address and the port of each block it holds.
struct stSimDataServer {
    std::string ip;
    std::unique_ptr<CChildProc> proc;
    std::map<uint32_t, uint32_t> vports; // block -> virtual port

    // Reads its output up to "HOLD n"; the block's port, or 0 on time-out.
    uint32_t WaitHold(uint32_t n, int ms)
    {
        if (vports.count(n))
            return vports[n];
        uint64_t end = NowMs() + (uint64_t)ms;
        while (NowMs() < end && proc) {
            std::string l = proc->WaitFor("HOLD ", (int)(end - NowMs()));
            if (l.empty())
                break;
            std::istringstream in(l.substr(5));
            uint32_t b = 0, vp = 0;
            std::string md5;
            if (in >> b >> md5 >> vp)
                vports[b] = vp;
            if (b == n)
                return vp;
        }
        return 0;
    }
};

struct stSimBlock {
    uint32_t n;
    std::string md5Hex;
};

class CSimChannel {
public:
    // dir: made afresh (and removed with the channel), with the tracker's
    // block directory dir/track in place.
    CSimChannel(const std::string& sim, const std::string& dir) : m_Sim(sim), m_Dir(dir)
    {
        Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/track'");
    }
    // dir, and data servers on these addresses at once.
    CSimChannel(const std::string& sim, const std::string& dir, const std::vector<std::string>& servers,
                const std::vector<std::string>& dataServerArgs = {})
        : CSimChannel(sim, dir)
    {
        StartServers(servers, dataServerArgs);
    }
    // Data servers on these addresses, each with the given arguments.
    void StartServers(const std::vector<std::string>& servers, const std::vector<std::string>& dataServerArgs = {})
    {
        for (const std::string& ip : servers) {
            stSimDataServer s;
            s.ip = ip;
            std::vector<std::string> argv = {m_Sim, "live", "dataserver", "--addr", ip, "--dir", m_Dir};
            argv.insert(argv.end(), dataServerArgs.begin(), dataServerArgs.end());
            s.proc.reset(new CChildProc(argv, {15000, 0}));
            EXPECT_NE(s.proc->WaitFor("READY", 30000), "") << "data server " << ip;
            m_Servers.push_back(std::move(s));
        }
    }
    ~CSimChannel()
    {
        m_Source.reset();
        m_Servers.clear();
        Shell("rm -rf '" + m_Dir + "'");
    }

    // Starts the source with its arguments after "--dir DIR".
    void StartSource(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {m_Sim, "live", "source", "--dir", m_Dir};
        argv.insert(argv.end(), args.begin(), args.end());
        m_Source.reset(new CChildProc(argv, {30000, 0}));
        EXPECT_NE(m_Source->WaitFor("READY", 30000), "");
    }
    CChildProc& Source() { return *m_Source; }

    // The next announced block, or n 0 on time-out.
    stSimBlock WaitBlock(int ms)
    {
        std::string l = m_Source->WaitFor("BLOCK ", ms);
        std::istringstream in(l.size() > 6 ? l.substr(6) : "");
        stSimBlock b{0, ""};
        in >> b.n >> b.md5Hex;
        return b;
    }

    std::vector<stSimDataServer>& Servers() { return m_Servers; }
    // Ends a data server at once, as a crash would.
    void Kill(size_t i)
    {
        if (i < m_Servers.size() && m_Servers[i].proc && m_Servers[i].proc->Pid() > 0) {
            kill(m_Servers[i].proc->Pid(), SIGKILL);
            m_Servers[i].proc.reset();
        }
    }

    // Reads what the data servers have printed (noting the ports of the
    // blocks they hold) and answers what the source has printed.
    std::vector<std::string> Drain()
    {
        for (stSimDataServer& s : m_Servers) {
            if (!s.proc)
                continue;
            for (const std::string& l : s.proc->Available()) {
                std::istringstream in(l.compare(0, 5, "HOLD ") == 0 ? l.substr(5) : "");
                uint32_t b = 0, vp = 0;
                std::string md5;
                if (in >> b >> md5 >> vp)
                    s.vports[b] = vp;
            }
        }
        return m_Source ? m_Source->Available() : std::vector<std::string>();
    }

    std::string Segment(uint32_t n) const { return ReadWhole(m_Dir + "/segs/seg" + std::to_string(n) + ".ts"); }
    const std::string& Dir() const { return m_Dir; }

private:
    std::string m_Sim;
    std::string m_Dir;
    std::vector<stSimDataServer> m_Servers;
    std::unique_ptr<CChildProc> m_Source;
};

// The bytes of consecutive segments as one run, and where each begins.
inline std::string Concat(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p;
    return s;
}

} // namespace qirotest
