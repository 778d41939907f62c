#pragma once
// Many viewers of one live channel, each a device of its own on a
// wide-area network of namespaces (MeshNet.h): the simulator's tracker and
// data servers in the service's namespace, the channel's source (files
// only, no network), and per viewer the engine as the application drives
// it (qiro-engine) with a player on its local server (MeshPlayer.h).
//
// The tracker lists the data servers as direct sources; the viewers learn
// of each other only from the tracker's address replies. Used by the mesh
// test and the mesh benchmark; nothing here asserts.
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MeshNet.h"
#include "MeshPlayer.h"
#include "QaxCrc.h"
#include "QiroChildProc.h"

namespace qirotest {

struct stMeshLabOpts {
    std::string sim;    // qiro-sim
    std::string engine; // qiro-engine
    std::string dir;    // the channel directory (made afresh, removed after)
    std::string channel = "meshnews";
    std::string tag = "m"; // namespace names: qiro_<tag>..._<pid>
    int viewers = 4;
    int servers = 3;
    std::vector<std::string> sourceArgs; // after "--dir DIR"
    std::vector<std::string> serverArgs;  // more data-server arguments
    std::vector<std::string> trackerArgs; // more tracker arguments
    std::string logDir;                   // when set, every program's output goes to a file there
};

struct stMeshViewer {
    std::unique_ptr<CChildProc> proc;
    std::unique_ptr<CMeshPlayer> player;
    double startedAt = 0; // engine started (steady clock, s)
    double readyAt = 0;   // the channel answered 200 (PLAYLIST)
    std::string lastState;
};

// What a player fetched, against the source's segments.
struct stMeshCheck {
    int whole = 0; // entries that are a source segment, each the one after the last
    int parts = 0; // leading entries that together are the segment before the first whole one
    int wrong = 0; // anything else
    int gaps = 0;  // ring numbers skipped
};

class CMeshLab {
public:
    explicit CMeshLab(const stMeshLabOpts& o)
        : m_o(o), m_net(o.tag, o.viewers, o.servers), m_viewers((size_t)o.viewers),
          m_id(GetCRC32(reinterpret_cast<const unsigned char*>(o.channel.data()), (unsigned)o.channel.size()))
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        Shell("rm -rf '" + o.dir + "' && mkdir -p '" + o.dir + "/track'");
    }
    ~CMeshLab()
    {
        StopViewers();
        m_source.reset();
        m_servers.clear();
        m_tracker.reset();
        Shell("rm -rf '" + m_o.dir + "'");
    }
    CMeshLab(const CMeshLab&) = delete;
    CMeshLab& operator=(const CMeshLab&) = delete;

    bool Ok() const { return m_net.Ok(); }
    const std::string& Error() const { return m_err.empty() ? m_net.Error() : m_err; }
    int Viewers() const { return m_o.viewers; }
    CMeshNet& Net() { return m_net; }

    // The tracker of the channel (its number as the engines name it, with
    // the data servers as its direct sources) and the data servers; false
    // (see Error) when one does not come up.
    bool StartService()
    {
        std::string id = std::to_string(m_id);
        std::vector<std::string> t = {m_o.sim,     "live", "cmdserver",        "--addr", CMeshNet::TrackerIp(), "--port",
                                      "8002",      "--channel", id + "=" + m_o.dir + "/track", "--push-blocks"};
        for (int k = 0; k < m_o.servers; ++k) {
            t.push_back("--source");
            t.push_back(id + "=" + CMeshNet::ServerIp(k) + ":8091:1");
        }
        t.insert(t.end(), m_o.trackerArgs.begin(), m_o.trackerArgs.end());
        m_tracker.reset(new CChildProc(TestNetNs::ExecArgv(m_net.ServiceNs(), t), {15000, 0}));
        if (m_tracker->WaitFor("READY", 30000).empty())
            return Fail("the tracker did not start");
        for (int k = 0; k < m_o.servers; ++k) {
            std::vector<std::string> d = {m_o.sim, "live", "dataserver", "--addr", CMeshNet::ServerIp(k), "--dir",
                                          m_o.dir, "--server", CMeshNet::TrackerIp(), "--server-port", "8002"};
            d.insert(d.end(), m_o.serverArgs.begin(), m_o.serverArgs.end());
            m_servers.emplace_back(new CChildProc(TestNetNs::ExecArgv(m_net.ServiceNs(), d), {15000, 0}));
            if (m_servers.back()->WaitFor("READY", 30000).empty())
                return Fail("data server " + CMeshNet::ServerIp(k) + " did not start");
        }
        return true;
    }
    bool StartSource()
    {
        std::vector<std::string> argv = {m_o.sim, "live", "source", "--dir", m_o.dir};
        argv.insert(argv.end(), m_o.sourceArgs.begin(), m_o.sourceArgs.end());
        m_source.reset(new CChildProc(argv, {30000, 0}));
        return !m_source->WaitFor("READY", 30000).empty() || Fail("the source did not start");
    }
    // Blocks the source has released to the tracker so far.
    int Blocks() const { return m_blocks; }

    // Viewer i's engine asks for the channel; its player starts when the
    // channel plays.
    void StartViewer(int i)
    {
        stMeshViewer& v = m_viewers[(size_t)i];
        std::vector<std::string> e = {m_o.engine, "--addr",    CMeshNet::ViewerIp(i), "--set",
                                      "tracker_host=" + CMeshNet::TrackerIp(), "--set", "tracker_port=8002",
                                      "--channel", m_o.channel, "--client", "viewer" + std::to_string(i)};
        v.startedAt = MeshNowSec();
        v.proc.reset(new CChildProc(TestNetNs::ExecArgv(m_net.ViewerNs(i), e), {30000, 0}));
    }
    bool Started(int i) const { return m_viewers[(size_t)i].proc != nullptr; }
    const stMeshViewer& Viewer(int i) const { return m_viewers[(size_t)i]; }

    // Reads what every program printed (a full pipe would stall it) and
    // starts the players of channels that now play.
    void Drain()
    {
        if (m_tracker)
            Keep("tracker", m_tracker->Available());
        for (size_t k = 0; k < m_servers.size(); ++k)
            Keep("data" + std::to_string(k), m_servers[k]->Available());
        if (m_source)
            for (const std::string& l : Keep("source", m_source->Available()))
                m_blocks += l.compare(0, 6, "BLOCK ") == 0 ? 1 : 0;
        for (size_t i = 0; i < m_viewers.size(); ++i) {
            stMeshViewer& v = m_viewers[i];
            if (!v.proc)
                continue;
            for (const std::string& l : Keep("engine" + std::to_string(i), v.proc->Available())) {
                if (l.compare(0, 6, "STATE ") == 0 || l.compare(0, 6, "START ") == 0)
                    v.lastState = l;
                if (l.compare(0, 9, "PLAYLIST ") == 0 && !v.player) {
                    v.readyAt = MeshNowSec();
                    v.player.reset(new CMeshPlayer(m_net.ViewerNs((int)i), l.substr(9)));
                }
            }
        }
    }

    stMeshPlay Play(int i)
    {
        stMeshViewer& v = m_viewers[(size_t)i];
        return v.player ? v.player->Snapshot() : stMeshPlay();
    }

    // CPU seconds viewer i's engine has used so far (0 when unknown).
    double EngineCpuSec(int i) const
    {
        const stMeshViewer& v = m_viewers[(size_t)i];
        if (!v.proc || v.proc->Pid() <= 0)
            return 0;
        std::ifstream f("/proc/" + std::to_string(v.proc->Pid()) + "/stat");
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t p = all.rfind(')');
        if (p == std::string::npos)
            return 0;
        std::istringstream in(all.substr(p + 2));
        std::vector<std::string> w;
        std::string x;
        while (in >> x)
            w.push_back(x);
        // After the name: state (field 3) ... utime (14), stime (15).
        if (w.size() < 13)
            return 0;
        return (double)(std::stoull(w[11]) + std::stoull(w[12])) / (double)sysconf(_SC_CLK_TCK);
    }

    // Stops the players, then the engines.
    void StopViewers()
    {
        for (stMeshViewer& v : m_viewers)
            if (v.player)
                v.player->Stop();
        for (stMeshViewer& v : m_viewers)
            if (v.proc)
                v.proc->Stop(30000);
    }

    // The source's segments by MD5 (hex), and the bytes of one.
    std::map<std::string, uint32_t> SourceSegments() const
    {
        std::map<std::string, uint32_t> r;
        for (uint32_t n = 1;; ++n) {
            std::string s = Segment(n);
            if (s.empty())
                return r;
            r[MeshMd5Hex(s)] = n;
        }
    }
    std::string Segment(uint32_t n) const
    {
        std::ifstream f(m_o.dir + "/segs/seg" + std::to_string(n) + ".ts", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    // Every entry of a play against the source.
    stMeshCheck Check(const stMeshPlay& p, const std::map<std::string, uint32_t>& src) const
    {
        stMeshCheck c;
        const std::vector<stMeshEntry>& e = p.entries;
        for (size_t i = 1; i < e.size(); ++i)
            if (e[i].number != e[i - 1].number + 1)
                c.gaps += (int)(e[i].number - e[i - 1].number) - 1;
        size_t first = 0;
        while (first < e.size() && !src.count(e[first].md5))
            ++first;
        if (first == e.size()) {
            c.wrong = (int)e.size();
            return c;
        }
        // Leading entries: parts of the segment before the first whole one.
        if (first > 0) {
            std::string joined;
            for (size_t i = 0; i < first && i < p.firstBytes.size(); ++i)
                joined += p.firstBytes[i];
            uint32_t before = src.at(e[first].md5) - 1;
            bool ok = first <= p.firstBytes.size() && before >= 1 && joined == Segment(before);
            (ok ? c.parts : c.wrong) += (int)first;
        }
        uint32_t expect = src.at(e[first].md5);
        for (size_t i = first; i < e.size(); ++i, ++expect) {
            auto it = src.find(e[i].md5);
            if (it == src.end() || it->second != expect) {
                c.wrong++;
                if (it != src.end())
                    expect = it->second;
                continue;
            }
            c.whole++;
        }
        return c;
    }

private:
    bool Fail(const std::string& why)
    {
        m_err = why;
        return false;
    }
    // Appends a program's lines to its log file when logs are kept.
    std::vector<std::string> Keep(const std::string& name, std::vector<std::string> lines)
    {
        if (!m_o.logDir.empty() && !lines.empty()) {
            std::ofstream f(m_o.logDir + "/" + name + ".log", std::ios::app);
            for (const std::string& l : lines)
                f << l << "\n";
        }
        return lines;
    }

    stMeshLabOpts m_o;
    CMeshNet m_net;
    std::unique_ptr<CChildProc> m_tracker;
    std::vector<std::unique_ptr<CChildProc>> m_servers;
    std::unique_ptr<CChildProc> m_source;
    std::vector<stMeshViewer> m_viewers;
    uint32_t m_id;
    int m_blocks = 0;
    std::string m_err;
};

} // namespace qirotest
