// Two peers on a veth pair between two test namespaces: unicast both ways
// and a broadcast that only the .255 twin receives.
#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "PeerTestUtil.h"
#include "TestNetNs.h"

using namespace peertest;

// Gives each peer its own network stack, joined only by the veth link, so each datagram checked
// here has crossed a real interface. The order is link and addresses, peers, children, then
// traffic.
TEST(PeerNetns, TwoPeersExchangeAndTwinReceivesBroadcast)
{
    SKIP_UNLESS_NETNS();
    TestNetNs a("pa"), b("pb");
    ASSERT_TRUE(a.Ok() && b.Ok());
    ASSERT_TRUE(a.Ip("link add va type veth peer name vb netns " + b.Name()));
    ASSERT_TRUE(a.Ip("addr add 10.77.11.1/24 broadcast 10.77.11.255 dev va"));
    ASSERT_TRUE(b.Ip("addr add 10.77.11.2/24 broadcast 10.77.11.255 dev vb"));
    ASSERT_TRUE(a.Ip("link set va up"));
    ASSERT_TRUE(b.Ip("link set vb up"));

    // Declared before the peers so that they are destroyed after them: the peers own the children,
    // and the children write to these logs.
    RxLog logA, logB;
    QaxNetPeer pa, pb;
    {
        // A socket stays in the namespace it was created in, so only Init has to run inside; later
        // sends work from the test's own namespace.
        TestNetNsEnter in(a.Name());
        ASSERT_TRUE(in.Ok());
        ASSERT_EQ(1, pa.Init(8091, "10.77.11.1"));
    }
    {
        TestNetNsEnter in(b.Name());
        ASSERT_TRUE(in.Ok());
        ASSERT_EQ(1, pb.Init(8091, "10.77.11.2"));
    }
    ASSERT_EQ(2, pa.GetLocalSocketCount());
    ASSERT_EQ(2, pb.GetLocalSocketCount());
    ASSERT_EQ(1, pa.AddChildUMTP(50, new TestUMTP(&logA)));
    ASSERT_EQ(1, pb.AddChildUMTP(60, new TestUMTP(&logB)));
    CQaxPeerSocket* sa = pa.GetLocalSocket(0);
    CQaxPeerSocket* sb = pb.GetLocalSocket(0);
    CQaxPeerSocket* twinA = pa.GetLocalSocket(1);

    // The last argument is the destination engine port, which picks the child: 50 is the one on
    // pa.
    std::vector<unsigned char> toA = Dgram(QAX_PROTO_UDT, 64, 60, 50);
    std::vector<unsigned char> toB = Dgram(QAX_PROTO_UDT, 64, 50, 60);
    EXPECT_EQ(64, pb.SendToTime(sb, (const char*)toA.data(), 64, Addr("10.77.11.1", 8091), 0));
    EXPECT_EQ(64, pa.SendToTime(sa, (const char*)toB.data(), 64, Addr("10.77.11.2", 8091), 0));
    ASSERT_TRUE(WaitFor([&] { return logA.Count() == 1 && logB.Count() == 1; }));
    EXPECT_EQ(Ip("10.77.11.2"), logA.Get(0).from.sin_addr.s_addr);
    EXPECT_EQ(sa, logA.Get(0).sock);
    // Private (10/8) traffic: totals move, the wide-area meters do not.
    EXPECT_EQ(64u, pa.GetTotalRecv());

    // 255.255.255.255 goes out as the subnet broadcast; on the other side
    // only the receive-only twin is bound to it.
    std::vector<unsigned char> bc = Dgram(QAX_PROTO_UDT, 70, 60, 50);
    sockaddr_in all = Addr("255.255.255.255", 8091);
    EXPECT_EQ(70, pb.SendTo(sb, (const char*)bc.data(), 70, (sockaddr*)&all));
    // Length 70 tells the broadcast from the 64-byte unicast already in logA.
    ASSERT_TRUE(WaitFor([&] {
        for (size_t i = 0; i < logA.Count(); ++i)
            if (logA.Get(i).data.size() == 70)
                return true;
        return false;
    }));
    for (size_t i = 0; i < logA.Count(); ++i) {
        if (logA.Get(i).data.size() == 70) {
            EXPECT_EQ(twinA, logA.Get(i).sock);
        }
    }
    EXPECT_EQ(1, pa.IsTrueNATIP(Ip("10.77.11.2")));
    pa.Destroy();
    pb.Destroy();
}
