#pragma once
// What the tracker tests share: a channel's block directory that grows as a
// test adds blocks, the engine program with the tracker client, and the
// parsing of the lines the engine program and the simulator print.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CQaxMd5.h"
#include "LiveCmdProcs.h"

namespace livetracktest {

using livecmdtest::CProc;
using livecmdtest::Field;
using livecmdtest::Hex;
using livecmdtest::WaitUntil;
using qirotest::NowMs;

// A directory of block files: each Add writes one more block (random bytes
// under a temporary name, then renamed, so a reader never sees half of it).
class CBlockDir {
public:
    CBlockDir()
    {
        char t[] = "/tmp/qiro-blocks-XXXXXX";
        if (mkdtemp(t))
            m_Dir = t;
    }
    ~CBlockDir()
    {
        for (const std::string& n : m_Names)
            unlink((m_Dir + "/" + n).c_str());
        if (!m_Dir.empty())
            rmdir(m_Dir.c_str());
    }
    CBlockDir(const CBlockDir&) = delete;
    CBlockDir& operator=(const CBlockDir&) = delete;

    const std::string& Path() const { return m_Dir; }

    // Adds a block; its MD5 in upper-case hex.
    std::string Add(size_t bytes = 3000)
    {
        std::vector<unsigned char> d(bytes);
        for (unsigned char& b : d)
            b = (unsigned char)m_Rand();
        char name[32];
        snprintf(name, sizeof(name), "%04zu.blk", m_Names.size() + 1);
        std::string tmp = m_Dir + "/" + name + ".tmp", path = m_Dir + "/" + name;
        FILE* f = fopen(tmp.c_str(), "wb");
        if (!f)
            return "";
        fwrite(d.data(), 1, d.size(), f);
        fclose(f);
        rename(tmp.c_str(), path.c_str());
        m_Names.push_back(name);
        CQaxMd5 md5;
        md5.Init();
        md5.Append(d.data(), (int)d.size());
        unsigned char k[16];
        md5.Finish(k);
        m_Md5.push_back(Hex(std::vector<unsigned char>(k, k + 16)));
        return m_Md5.back();
    }
    const std::vector<std::string>& Md5s() const { return m_Md5; }

private:
    std::string m_Dir;
    std::vector<std::string> m_Names;
    std::vector<std::string> m_Md5;
    std::mt19937 m_Rand{std::random_device{}()};
};

// The engine program with the tracker client on local:port; its address
// server is server:serverPort.
inline std::unique_ptr<CProc> StartTrackerEngine(const std::string& local, int port, const std::string& server,
                                                 int serverPort, const std::vector<std::string>& sets = {})
{
    return livecmdtest::StartEngineProgram(LIVE_TRACKER_ENGINE_BIN, local, port, server, serverPort, sets);
}

// Words of a line.
inline std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos)
            j = line.size();
        if (j > i)
            w.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    return w;
}

// The text after "key=" in a line of words, "" when absent.
inline std::string FieldText(const std::string& line, const std::string& key)
{
    for (const std::string& w : Words(line))
        if (w.compare(0, key.size() + 1, key + "=") == 0)
            return w.substr(key.size() + 1);
    return "";
}

// Every line seen so far that starts with prefix.
inline std::vector<std::string> SeenWith(const CProc& p, const std::string& prefix)
{
    std::vector<std::string> r;
    for (const std::string& l : p.Seen())
        if (l.compare(0, prefix.size(), prefix) == 0)
            r.push_back(l);
    return r;
}

// Asks the engine program for a figure of "stat" until it reaches want.
inline bool WaitTStat(CProc& e, const std::string& key, long want, int ms)
{
    return WaitUntil([&] { return Field(e.Ask("stat", "TSTAT"), key) >= want; }, ms);
}

// Waits until the engine program holds the key of server ip:port.
inline bool WaitKey(CProc& e, const std::string& ip, int port, int ms = 20000)
{
    return WaitUntil([&] { return e.Ask("haskey " + ip + " " + std::to_string(port), "HASKEY") == "HASKEY 1"; },
                     ms);
}

// Asks the engine program for a channel's line until pred holds; the last
// line goes to pLine.
template <class F>
bool WaitChl(CProc& e, uint32_t ch, F pred, int ms, std::string* pLine)
{
    return WaitUntil(
        [&] {
            *pLine = e.Ask("chl " + std::to_string(ch), "CHL " + std::to_string(ch) + " ");
            return pred(*pLine);
        },
        ms);
}

} // namespace livetracktest
