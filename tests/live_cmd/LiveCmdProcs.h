#pragma once
// The programs the multi-process tests run: the simulator's command server
// and the engine program with the command socket.
#include <memory>
#include <string>
#include <vector>

#include "LiveCmdTestUtil.h"
#include "QiroChildProc.h"
#include "TestNetNs.h"

namespace livecmdtest {

// Children get 10 s to leave after their input closes (sanitizer builds
// are slow to exit on a loaded machine); the destructor kills after 20 s.
class CProc : public qirotest::CChildProc {
public:
    explicit CProc(const std::vector<std::string>& argv, int termAfterMs = 10000)
        : CChildProc(argv, {20000, termAfterMs})
    {
    }

    // Sends a line and waits for the answer line starting with prefix.
    std::string Ask(const std::string& line, const std::string& prefix, int ms = 20000)
    {
        Send(line);
        return WaitFor(prefix, ms);
    }

    // The first line starting with prefix, whether it was read already
    // (while waiting for something else) or still comes within ms.
    std::string Line(const std::string& prefix, int ms = 20000)
    {
        for (const std::string& l : Seen())
            if (l.compare(0, prefix.size(), prefix) == 0)
                return l;
        return WaitFor(prefix, ms);
    }

    // Every line starting with prefix, waiting until there are n of them.
    std::vector<std::string> Lines(const std::string& prefix, size_t n, int ms = 20000)
    {
        uint64_t end = NowMs() + (uint64_t)ms;
        for (;;) {
            std::vector<std::string> r;
            for (const std::string& l : Seen())
                if (l.compare(0, prefix.size(), prefix) == 0)
                    r.push_back(l);
            if (r.size() >= n || NowMs() >= end)
                return r;
            WaitFor(prefix, 200);
        }
    }
};

// argv to run prog inside a network namespace (empty name: here).
inline std::vector<std::string> InNs(const std::string& ns, std::vector<std::string> prog)
{
    return TestNetNs::ExecArgv(ns, std::move(prog));
}

// qiro-sim live cmdserver on addr:port; sets are "KEY=VALUE" settings.
inline std::unique_ptr<CProc> StartSim(const std::string& addr, int port, const std::vector<std::string>& extra = {},
                                       const std::vector<std::string>& sets = {}, const std::string& ns = "")
{
    std::vector<std::string> argv = {QIRO_SIM_BIN};
    for (const std::string& s : sets) {
        argv.push_back("--set");
        argv.push_back(s);
    }
    for (const char* a : {"live", "cmdserver", "--addr"})
        argv.push_back(a);
    argv.push_back(addr);
    argv.push_back("--port");
    argv.push_back(std::to_string(port));
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<CProc>(InNs(ns, argv), 0);
}

// An engine program (bin) on local:port, learning its address from server.
inline std::unique_ptr<CProc> StartEngineProgram(const std::string& bin, const std::string& local, int port,
                                                 const std::string& server, int serverPort,
                                                 const std::vector<std::string>& sets = {},
                                                 const std::string& ns = "")
{
    std::vector<std::string> argv = {bin};
    for (const std::string& s : sets) {
        argv.push_back("--set");
        argv.push_back(s);
    }
    std::vector<std::string> rest = {"--local", local, "--port", std::to_string(port), "--server", server,
                                     "--server-port", std::to_string(serverPort)};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return std::make_unique<CProc>(InNs(ns, argv));
}

#ifdef LIVE_CMD_ENGINE_BIN
// The command-socket engine program.
inline std::unique_ptr<CProc> StartEngine(const std::string& local, int port, const std::string& server,
                                          int serverPort, const std::vector<std::string>& sets = {},
                                          const std::string& ns = "")
{
    return StartEngineProgram(LIVE_CMD_ENGINE_BIN, local, port, server, serverPort, sets, ns);
}
#endif

// The value after "key=" in a line of "k=v" words, -1 when absent.
inline long Field(const std::string& line, const std::string& key)
{
    size_t p = line.find(" " + key + "=");
    if (p == std::string::npos)
        return -1;
    return strtol(line.c_str() + p + key.size() + 2, nullptr, 10);
}

// Asks "stat" or "digstat" until key reaches at least want.
inline bool WaitStat(CProc& c, const std::string& verb, const std::string& key, long want, int ms)
{
    std::string prefix = verb == "stat" ? "STAT" : "DIGSTAT";
    return WaitUntil([&] { return Field(c.Ask(verb, prefix), key) >= want; }, ms);
}

// Asks for a pair's state until it is want; the last answer goes to pLine.
inline bool WaitDigState(CProc& c, const std::string& id, int want, int ms, std::string* pLine,
                         uint64_t* pRelayedAt = nullptr)
{
    return WaitUntil(
        [&] {
            *pLine = c.Ask("digstate " + id, "DIGSTATE");
            if (pRelayedAt && !*pRelayedAt && pLine->compare(0, 11, "DIGSTATE 2 ") == 0)
                *pRelayedAt = NowMs();
            return pLine->compare(0, 9 + std::to_string(want).size() + 1,
                                  "DIGSTATE " + std::to_string(want) + " ") == 0;
        },
        ms);
}

// Registers the pair (middleman A, source B) in c; its hole id, "" when the
// registration was refused.
inline std::string Dig(CProc& c, const std::string& aIp, int aPort, const std::string& bIp, int bPort)
{
    std::string add = c.Ask("dig " + aIp + " " + std::to_string(aPort) + " " + bIp + " " + std::to_string(bPort),
                            "DIGADD");
    if (add.compare(0, 9, "DIGADD 1 ") != 0)
        return "";
    return add.substr(9);
}

} // namespace livecmdtest
