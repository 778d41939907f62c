// Two engines on one LAN find each other by broadcast. Everything runs in
// network namespaces the test makes, joined by a bridge (10.18.5.0/24):
//
//   srv 10.18.5.1 tracker, 10.18.5.2 data server --+
//   a   10.18.5.11 engine ---------------------------+-- br0 (namespace hub)
//   b   10.18.5.12 engine ---------------------------+
//
// The tracker is told not to list the engines to each other: they only learn
// of each other from their LAN announcements (the second engine's
// announcement is answered by the first), then by swaps; the second one's
// LAN logout takes it out of the first one's peers again. Nothing leaves
// these namespaces; the machine's own interfaces are never used.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "LiveEngineProc.h"
#include "LiveSimProcs.h"
#include "QaxCrc.h"
#include "TestNetNs.h"
#include "TestWait.h"

using livepeere2e::stEngine;
using qirotest::CChildProc;

namespace {

const std::string kChannel = "lannews";

class CLanLab {
public:
    CLanLab() : m_hub("q18hub"), m_srv("q18srv"), m_a("q18a"), m_b("q18b") { m_ok = Build(); }
    bool Ok() const { return m_ok; }
    const std::string& Srv() const { return m_srv.Name(); }
    const std::string& A() const { return m_a.Name(); }
    const std::string& B() const { return m_b.Name(); }

private:
    bool Attach(TestNetNs& ns, const std::string& veth, const std::vector<std::string>& addrs)
    {
        bool ok = m_hub.Ip("link add " + veth + " type veth peer name eth0 netns " + ns.Name()) &&
                  m_hub.Ip("link set " + veth + " master br0 up") && ns.Ip("link set eth0 up");
        for (const std::string& a : addrs)
            ok = ok && ns.Ip("addr add " + a + "/24 broadcast 10.18.5.255 dev eth0");
        return ok;
    }
    bool Build()
    {
        if (!m_hub.Ok() || !m_srv.Ok() || !m_a.Ok() || !m_b.Ok())
            return false;
        return m_hub.Ip("link add br0 type bridge") && m_hub.Ip("link set br0 up") &&
               Attach(m_srv, "vsrv", {"10.18.5.1", "10.18.5.2"}) && Attach(m_a, "va", {"10.18.5.11"}) &&
               Attach(m_b, "vb", {"10.18.5.12"});
    }

    TestNetNs m_hub, m_srv, m_a, m_b;
    bool m_ok = false;
};

uint32_t ChannelId()
{
    return GetCRC32(reinterpret_cast<const unsigned char*>(kChannel.data()), (unsigned)kChannel.size());
}

} // namespace

TEST(LiveLan, TwoEnginesOnOneLanFindEachOtherByBroadcast)
{
    SKIP_UNLESS_NETNS();
    CLanLab lab;
    ASSERT_TRUE(lab.Ok()) << "the namespaces and the bridge could not be made";

    std::string dir = std::string(QIRO_BINARY_DIR) + "/live_lan_" + std::to_string(getpid());
    qirotest::CSimChannel ch(QIRO_SIM, dir);
    std::string id = std::to_string(ChannelId());
    CChildProc tracker(TestNetNs::ExecArgv(lab.Srv(), {QIRO_SIM, "live", "cmdserver", "--addr", "10.18.5.1", "--port", "8002",
                                        "--channel", id + "=" + dir + "/track", "--push-blocks", "--list-viewers", "0",
                                        "--source", id + "=10.18.5.2:8091:1"}),
                       {15000, 0});
    ASSERT_NE(tracker.WaitFor("READY", 30000), "") << "tracker";
    CChildProc data(TestNetNs::ExecArgv(lab.Srv(), {QIRO_SIM, "live", "dataserver", "--addr", "10.18.5.2", "--dir", dir, "--server",
                                     "10.18.5.1", "--server-port", "8002"}),
                    {15000, 0});
    ASSERT_NE(data.WaitFor("READY", 30000), "") << "data server";

    std::deque<stEngine> engines;
    auto start = [&](const std::string& ns, const std::string& ip, int webPort) -> stEngine& {
        stEngine e;
        e.ip = ip;
        e.channel = kChannel;
        e.proc.reset(new CChildProc(TestNetNs::ExecArgv(ns, {LIVE_ENGINE, "--set", "tracker_host=10.18.5.1", "--set",
                                              "tracker_port=8002", "--local", ip, "--web-port",
                                              std::to_string(webPort)}),
                                    {30000, 10000}));
        EXPECT_EQ(e.proc->WaitFor("START", 30000), "START 0");
        EXPECT_NE(e.proc->WaitFor("READY", 30000), "");
        engines.push_back(std::move(e));
        return engines.back();
    };
    auto drain = [&] {
        tracker.Available();
        data.Available();
        for (stEngine& e : engines)
            e.proc->Available();
        ch.Drain();
    };

    // The first engine asks for the channel: it announces it on the LAN and
    // hears its own announcement. Its login's acceptance announces it once
    // more only when that came first (a loaded machine), never after.
    stEngine& a = start(lab.A(), "10.18.5.11", 18190);
    ASSERT_EQ(a.State(), 404);
    ch.StartSource({"--fast", "--blocks", "30", "--speed", "2", "--kbps", "300", "--size", "320x180"});
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            drain();
            return a.State() == 200;
        },
        240000))
        << "the first engine never played";
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            drain();
            return a.PeerValue("own") == 1;
        },
        60000))
        << "its own announcement never came back";
    int announced = a.PeerValue("announced");
    EXPECT_GE(announced, 1);
    EXPECT_LE(announced, 2) << "at the ask and at most once more, at the login";

    // The second one's announcement is answered by the first, which the
    // second takes as a LAN peer; its swaps then make it the first one's
    // LAN peer too.
    stEngine& b = start(lab.B(), "10.18.5.12", 18191);
    ASSERT_EQ(b.State(), 404);
    int k3a = 0, k3b = 0;
    EXPECT_TRUE(qtest::WaitUntil(
        [&] {
            drain();
            k3a = a.PeerValue("k3");
            k3b = b.PeerValue("k3");
            return k3a == 1 && k3b == 1;
        },
        240000))
        << "LAN peers: first " << k3a << ", second " << k3b;
    EXPECT_EQ(b.PeerValue("lan"), 1) << "the second engine took the first from its LAN answer";
    EXPECT_EQ(b.PeerValue("k2"), 0);

    // The second viewer leaves the channel: its LAN logout takes it out of
    // the first one's peers.
    b.proc->Send("stop 12 " + kChannel);
    EXPECT_NE(b.proc->WaitFor("STOP ", 30000), "");
    EXPECT_TRUE(qtest::WaitUntil(
        [&] {
            drain();
            return a.PeerValue("left") == 1;
        },
        60000))
        << "the LAN logout never reached the first engine";
    EXPECT_EQ(a.PeerValue("k3"), 0);
    EXPECT_EQ(a.PeerValue("announced"), announced) << "heard its own announcement: announced no more";

    for (stEngine& e : engines) {
        e.proc->Send("quit");
        EXPECT_EQ(e.proc->WaitExit(60000), 0) << "engine " << e.ip << " leaves cleanly";
    }
}
