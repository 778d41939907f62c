#pragma once
// A wide-area network of namespaces made (and removed) by a test or a
// benchmark: one for the service (tracker and data servers) and one per
// viewer, joined by a bridge in a hub namespace. Every viewer has a /24 of
// its own in 198.18.0.0/15 (the range set aside for benchmarking), so the
// engines see each other as distinct wide-area hosts and their LAN
// announcements reach nobody; one on-link route covers the range.
//
//   service 198.18.0.1 (tracker), 198.18.0.2 .. (data servers)
//   viewer i 198.18.(i+1).2
//
// nftables counters in each viewer's namespace count what arrives on its
// link: from the tracker, from the data servers, from other viewers, and
// of that the piece datagrams (IP packets above 1,400 bytes; commands
// between peers stay below).
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "QiroShell.h"
#include "TestNetNs.h"

namespace qirotest {

struct stMeshBytes {
    uint64_t tracker = 0;
    uint64_t servers = 0;
    uint64_t peers = 0;
    uint64_t peerPieces = 0;
};

class CMeshNet {
public:
    CMeshNet(const std::string& tag, int viewers, int servers)
        : m_hub(tag + "h"), m_srv(tag + "s"), m_nServers(servers)
    {
        for (int i = 0; i < viewers; ++i)
            m_viewers.emplace_back(new TestNetNs(tag + std::to_string(i)));
        m_ok = Build();
    }

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_err; }
    int Viewers() const { return (int)m_viewers.size(); }

    const std::string& ServiceNs() const { return m_srv.Name(); }
    const std::string& ViewerNs(int i) const { return m_viewers[(size_t)i]->Name(); }
    static std::string TrackerIp() { return "198.18.0.1"; }
    static std::string ServerIp(int k) { return "198.18.0." + std::to_string(k + 2); }
    static std::string ViewerIp(int i) { return "198.18." + std::to_string(i + 1) + ".2"; }

    // What viewer i has received so far.
    stMeshBytes Bytes(int i) const
    {
        stMeshBytes b;
        b.tracker = Counter(i, "tracker");
        b.servers = Counter(i, "servers");
        b.peers = Counter(i, "peers");
        b.peerPieces = Counter(i, "peerpieces");
        return b;
    }

private:
    bool Fail(const std::string& why)
    {
        m_err = why;
        return false;
    }
    bool Attach(TestNetNs& ns, const std::string& veth, const std::vector<std::string>& addrs)
    {
        bool ok = m_hub.Ip("link add " + veth + " type veth peer name eth0 netns " + ns.Name()) &&
                  m_hub.Ip("link set " + veth + " master br0 up") && ns.Ip("link set eth0 up");
        for (const std::string& a : addrs)
            ok = ok && ns.Ip("addr add " + a + "/24 dev eth0");
        return ok && ns.Ip("route add 198.18.0.0/15 dev eth0");
    }
    bool Counters(TestNetNs& ns)
    {
        // Arrivals on the link only: the player's HTTP on loopback is not
        // counted.
        std::string rules = "table ip qmesh {\n"
                            " counter tracker {}\n counter servers {}\n counter peers {}\n counter peerpieces {}\n"
                            " chain in {\n  type filter hook input priority 0; policy accept;\n"
                            "  iifname \"eth0\" ip saddr 198.18.0.1 counter name \"tracker\"\n"
                            "  iifname \"eth0\" ip saddr 198.18.0.2-198.18.0.255 counter name \"servers\"\n"
                            "  iifname \"eth0\" ip saddr != 198.18.0.0/24 counter name \"peers\"\n"
                            "  iifname \"eth0\" ip saddr != 198.18.0.0/24 ip length > 1400 counter name "
                            "\"peerpieces\"\n"
                            " }\n}\n";
        int st = -1;
        std::string out = Shell("printf '%s' '" + rules + "' | ip netns exec " + ns.Name() + " nft -f -", &st);
        if (st != 0)
            m_err = "nft: " + out;
        return st == 0;
    }
    bool Build()
    {
        if (!TestNetNs::Available())
            return Fail("needs root and ip netns");
        if (!m_hub.Ok() || !m_srv.Ok())
            return Fail("namespaces could not be made");
        for (auto& v : m_viewers)
            if (!v->Ok())
                return Fail("namespaces could not be made");
        if (!m_hub.Ip("link add br0 type bridge") || !m_hub.Ip("link set br0 up"))
            return Fail("no bridge");
        std::vector<std::string> srv = {TrackerIp()};
        for (int k = 0; k < m_nServers; ++k)
            srv.push_back(ServerIp(k));
        if (!Attach(m_srv, "vsrv", srv))
            return Fail("service link");
        for (size_t i = 0; i < m_viewers.size(); ++i)
            if (!Attach(*m_viewers[i], "v" + std::to_string(i), {ViewerIp((int)i)}) || !Counters(*m_viewers[i]))
                return Fail(m_err.empty() ? "viewer link " + std::to_string(i) : m_err);
        return true;
    }
    uint64_t Counter(int i, const std::string& name) const
    {
        std::string out = Shell("ip netns exec " + ViewerNs(i) + " nft list counter ip qmesh " + name);
        std::smatch m;
        static const std::regex bytes("bytes ([0-9]+)");
        return std::regex_search(out, m, bytes) ? std::stoull(m[1].str()) : 0;
    }

    TestNetNs m_hub, m_srv;
    std::vector<std::unique_ptr<TestNetNs>> m_viewers;
    int m_nServers;
    bool m_ok = false;
    std::string m_err;
};

} // namespace qirotest
