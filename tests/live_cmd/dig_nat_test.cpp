// Hole punching for real: two clients, each behind a NAT of its own (a
// namespace that masquerades and, like a home router, drops unasked-for
// traffic to itself), and the simulator's command server as the middleman
// on the "public" side between them:
//
//   cliA 10.14.1.2 -- natA 10.14.1.1 | 172.14.1.2 --+
//                                                    pub 172.14.0.1 (qiro-sim)
//   cliB 10.14.2.2 -- natB 10.14.2.1 | 172.14.2.2 --+
//
// Every namespace is made here and removed again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "LiveCmdProcs.h"
#include "TestNetNs.h"
#include "TestWait.h"

using namespace livecmdtest;

namespace {

class CNatLab {
public:
    CNatLab() : m_tag(std::to_string(getpid()))
    {
        for (const char* r : {"pub", "natA", "natB", "cliA", "cliB"})
            m_ns.emplace_back(std::string("q14") + r + "_" + m_tag);
        m_ok = Build();
    }
    ~CNatLab()
    {
        for (const std::string& n : m_ns)
            Run("ip netns del " + n + " >/dev/null 2>&1");
    }
    bool Ok() const { return m_ok; }
    std::string Ns(const std::string& role) const { return std::string("q14") + role + "_" + m_tag; }

private:
    static bool Run(const std::string& cmd) { return system(cmd.c_str()) == 0; }
    bool In(const std::string& role, const std::string& cmd) { return Run("ip netns exec " + Ns(role) + " " + cmd); }
    bool Ip(const std::string& role, const std::string& args) { return Run("ip -n " + Ns(role) + " " + args); }

    bool Nat(const std::string& side)
    {
        // Masquerade what leaves on the outside; drop new traffic that comes
        // in from outside to the router itself. Without that drop, an early
        // probe to the router leaves a conntrack entry behind, and the
        // router then maps the client's OK to another port, which the other
        // NAT drops.
        std::string file = "/tmp/qiro_nat14_" + side + "_" + m_tag + ".nft";
        FILE* f = fopen(file.c_str(), "w");
        if (!f)
            return false;
        fprintf(f,
                "add table ip nat\n"
                "add chain ip nat post { type nat hook postrouting priority srcnat; }\n"
                "add rule ip nat post oifname \"out%s\" masquerade\n"
                "add table ip fw\n"
                "add chain ip fw in { type filter hook input priority 0; }\n"
                "add rule ip fw in iifname \"out%s\" ct state new drop\n",
                side.c_str(), side.c_str());
        fclose(f);
        bool ok = In("nat" + side, "nft -f " + file);
        unlink(file.c_str());
        return ok;
    }

    bool Build()
    {
        for (const std::string& n : m_ns)
            if (!Run("ip netns add " + n) || !Run("ip -n " + n + " link set lo up"))
                return false;
        // The simulator's address sits on a veth pair of its own in pub.
        if (!Ip("pub", "link add d14 type veth peer name d14b") || !Ip("pub", "addr add 172.14.0.1/24 dev d14") ||
            !Ip("pub", "link set d14 up") || !Ip("pub", "link set d14b up") || !In("pub", "sysctl -qw net.ipv4.ip_forward=1"))
            return false;
        int i = 1;
        for (std::string s : {"A", "B"}) {
            std::string n = std::to_string(i++);
            if (!Run("ip link add c" + s + " netns " + Ns("cli" + s) + " type veth peer name in" + s + " netns " +
                     Ns("nat" + s)) ||
                !Run("ip link add out" + s + " netns " + Ns("nat" + s) + " type veth peer name p" + s + " netns " +
                     Ns("pub")) ||
                !Ip("cli" + s, "addr add 10.14." + n + ".2/24 dev c" + s) || !Ip("cli" + s, "link set c" + s + " up") ||
                !Ip("nat" + s, "addr add 10.14." + n + ".1/24 dev in" + s) ||
                !Ip("nat" + s, "link set in" + s + " up") ||
                !Ip("nat" + s, "addr add 172.14." + n + ".2/24 dev out" + s) ||
                !Ip("nat" + s, "link set out" + s + " up") ||
                !Ip("pub", "addr add 172.14." + n + ".1/24 dev p" + s) || !Ip("pub", "link set p" + s + " up") ||
                !Ip("cli" + s, "route add default via 10.14." + n + ".1") ||
                !Ip("nat" + s, "route add default via 172.14." + n + ".1") ||
                !In("nat" + s, "sysctl -qw net.ipv4.ip_forward=1") || !Nat(s))
                return false;
        }
        return true;
    }

    std::string m_tag;
    std::vector<std::string> m_ns;
    bool m_ok = false;
};

} // namespace

TEST(HolePunchNat, TheRelayedProbeOpensAPathThroughTwoNatsAndASilentRelayFails)
{
    SKIP_UNLESS_NETNS();
    if (system("nft --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs nftables";
    CNatLab lab;
    ASSERT_TRUE(lab.Ok()) << "could not build the namespaces";

    auto mid = StartSim("172.14.0.1", 8002, {}, {}, lab.Ns("pub"));
    ASSERT_EQ(mid->WaitFor("READY", 30000), "READY 172.14.0.1:8002");
    auto a = StartEngine("10.14.1.2", 8091, "172.14.0.1", 8002, {}, lab.Ns("cliA"));
    auto b = StartEngine("10.14.2.2", 8091, "172.14.0.1", 8002, {}, lab.Ns("cliB"));
    ASSERT_EQ(a->WaitFor("START", 30000), "START 0");
    ASSERT_EQ(b->WaitFor("START", 30000), "START 0");
    // Each client is known outside by its NAT's address only.
    ASSERT_EQ(a->Ask("outip", "OUTIP"), "OUTIP 172.14.1.2:8091");
    ASSERT_EQ(b->Ask("outip", "OUTIP"), "OUTIP 172.14.2.2:8091");

    // A punches towards B's mapped address. Its direct probe dies at B's
    // NAT; after 1.5 s the middleman relays it; B's OK comes through A's NAT
    // because A's own probe left a mapping there.
    uint64_t t0 = NowMs();
    std::string idA = Dig(*a, "172.14.0.1", 8002, "172.14.2.2", 8091), state;
    ASSERT_NE(idA, "");
    uint64_t relayedAt = 0;
    ASSERT_TRUE(WaitDigState(*a, idA, 4, 30000, &state, &relayedAt)) << state;
    EXPECT_GE(NowMs() - t0, 1500u);
    EXPECT_EQ(state, "DIGSTATE 4 172.14.2.2:8091");
    EXPECT_EQ(a->Line("DIGOPEN"), "DIGOPEN 172.14.2.2:8091 2");
    EXPECT_EQ(mid->Line("RELAY"), "RELAY 172.14.1.2:8091 -> 172.14.2.2:8091 " + idA);
    // B counts the OK it sent after sending it: A can see the pair open
    // first. Its counters are read once the OK is counted.
    std::string bs;
    EXPECT_TRUE(qtest::WaitUntil([&] {
        bs = b->Ask("digstat", "DIGSTAT");
        return Field(bs, "oksent") >= 1;
    }, 30000)) << bs;
    EXPECT_EQ(Field(bs, "direct"), 0) << "the direct probe got through the NAT: " << bs;
    EXPECT_EQ(Field(bs, "relayed"), 1) << bs;
    EXPECT_EQ(Field(bs, "oksent"), 1) << bs;

    // Now B punches towards A's mapped address: the path is open, so B's own
    // direct probe reaches A and A's OK reaches B.
    std::string idB = Dig(*b, "172.14.0.1", 8002, "172.14.1.2", 8091);
    ASSERT_NE(idB, "");
    ASSERT_TRUE(WaitDigState(*b, idB, 4, 30000, &state)) << state;
    EXPECT_EQ(state, "DIGSTATE 4 172.14.1.2:8091");
    EXPECT_EQ(b->Line("DIGOPEN"), "DIGOPEN 172.14.1.2:8091 2");
    std::string as;
    EXPECT_TRUE(qtest::WaitUntil([&] {
        as = a->Ask("digstat", "DIGSTAT");
        return Field(as, "direct") >= 1;
    }, 30000)) << as;
    EXPECT_EQ(a->Ask("digstate " + idA, "DIGSTATE"), "DIGSTATE 4 172.14.2.2:8091");

    // A pair whose middleman is silent: relay asked after 1.5 s, failed 3 s
    // after that.
    t0 = NowMs();
    std::string idSilent = Dig(*b, "172.14.0.1", 8009, "172.14.1.2", 9000);
    ASSERT_NE(idSilent, "");
    relayedAt = 0;
    ASSERT_TRUE(WaitDigState(*b, idSilent, 5, 30000, &state, &relayedAt)) << state;
    uint64_t failedAt = NowMs();
    EXPECT_NE(relayedAt, 0u) << "never saw the relay step";
    EXPECT_GE(relayedAt - t0, 1500u);
    EXPECT_GE(failedAt - t0, 4500u);

    for (auto* e : {a.get(), b.get()}) {
        e->Send("quit");
        EXPECT_NE(e->WaitFor("BYE", 30000), "");
    }
    mid->Send("quit");
    EXPECT_NE(mid->WaitFor("BYE", 30000), "");
}
