// TCP wrapper, interface table, port probe and the two resolvers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CQaxSocket.h"
#include "QaxDNS.h"
#include "PeerTestUtil.h"
#include "TestNetNs.h"

using peertest::Ip;

namespace {

uint16_t BoundPort(int fd)
{
    sockaddr_in a;
    socklen_t len = sizeof(a);
    getsockname(fd, (sockaddr*)&a, &len);
    return ntohs(a.sin_port);
}

// A number from a /proc/sys file, 0 when it cannot be read.
long KernelLimit(const char* path)
{
    long v = 0;
    if (FILE* f = fopen(path, "r")) {
        if (fscanf(f, "%ld", &v) != 1)
            v = 0;
        fclose(f);
    }
    return v;
}

} // namespace

TEST(QaxSocket, ConnectAcceptAndExchangeOnLoopback)
{
    CQaxSocket listener;
    ASSERT_EQ(1, listener.Create(40101, "127.5.1.1", SOCK_STREAM, IPPROTO_TCP, 5, 0));
    EXPECT_EQ(0u, listener.m_nOutIP);

    CQaxSocket client;
    ASSERT_EQ(1, client.Create(0, nullptr, SOCK_STREAM, IPPROTO_TCP, 0, 0)); // opened, not bound
    client.SetBlocking(1);
    int fd = client.Connect(Ip("127.5.1.1"), 40101, 2000);
    ASSERT_EQ(client.m_hSocket, fd);
    EXPECT_NE(0, BoundPort(fd)); // an ephemeral port was picked by the connect

    listener.SetBlocking(1);
    CQaxSocket* srv = listener.Accept();
    ASSERT_NE(nullptr, srv);
    EXPECT_EQ(htons(BoundPort(fd)), srv->m_RemoteAddr.sin_port);
    EXPECT_EQ(1u, srv->m_nBlocking);
    EXPECT_EQ(1, CQaxSocket::IsConnected(srv->m_hSocket));

    EXPECT_EQ(5, client.Send("hello", 5));
    EXPECT_EQ(0, client.Send("x", 0));
    char buf[16] = {};
    EXPECT_EQ(5, srv->Receive(buf, sizeof(buf), 0));
    EXPECT_STREQ("hello", buf);
    client.Close(); // the client closes first, so the listener's port is not left in TIME_WAIT
    delete srv;
}

TEST(QaxSocket, CreateRefusals)
{
    CQaxSocket a;
    ASSERT_EQ(1, a.Create(40201, "127.5.2.1", SOCK_STREAM, IPPROTO_TCP, 5, 0));
    int fd = a.m_hSocket;
    // A second Create on the same object changes nothing.
    EXPECT_EQ(0, a.Create(40202, "127.5.2.1", SOCK_STREAM, IPPROTO_TCP, 5, 0));
    EXPECT_EQ(fd, a.m_hSocket);
    EXPECT_EQ(htons(40201), a.m_LocalAddr.sin_port);

    // The same port without reuse: bind fails and the descriptor is closed.
    CQaxSocket b;
    EXPECT_EQ(0, b.Create(40201, "127.5.2.1", SOCK_STREAM, IPPROTO_TCP, 5, 0));
    EXPECT_EQ(-1, b.m_hSocket);
    EXPECT_EQ(0u, b.m_LocalAddr.sin_addr.s_addr);

    // The opening constructor records its result.
    CQaxSocket c(0, SOCK_DGRAM, IPPROTO_UDP, 0, 0);
    EXPECT_EQ(1, c.IsOK());
    EXPECT_EQ(1, a.Close());
    EXPECT_EQ(-1, a.m_hSocket);
    EXPECT_EQ(0, a.SendTo("x", 1, nullptr)); // no descriptor
    EXPECT_EQ(-1, a.Receive(nullptr, 0, 0));
}

TEST(QaxSocket, NonBlockingSendStopsShortWhenBufferFull)
{
    CQaxSocket listener;
    ASSERT_EQ(1, listener.Create(40301, "127.5.3.1", SOCK_STREAM, IPPROTO_TCP, 5, 0));
    CQaxSocket client;
    ASSERT_EQ(1, client.Create(0, nullptr, SOCK_STREAM, IPPROTO_TCP, 0, 0));
    int small = 4096;
    setsockopt(client.m_hSocket, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    // Never called SetBlocking(1): the socket ends up non-blocking after Connect.
    ASSERT_GE(client.Connect(Ip("127.5.3.1"), 40301, 2000), 0);
    listener.SetBlocking(1);
    CQaxSocket* srv = listener.Accept();
    ASSERT_NE(nullptr, srv);
    setsockopt(srv->m_hSocket, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));

    std::vector<char> big(16 * 1024 * 1024, 'a');
    int n = client.Send(big.data(), (int)big.size());
    EXPECT_GT(n, 0);
    EXPECT_LT(n, (int)big.size());
    client.Close();
    delete srv;
}

TEST(QaxSocket, SendToAndRecvFromDatagrams)
{
    CQaxSocket a, b;
    ASSERT_EQ(1, a.Create(40401, "127.5.4.1", SOCK_DGRAM, IPPROTO_UDP, 0, 1));
    ASSERT_EQ(1, b.Create(40402, "127.5.4.2", SOCK_DGRAM, IPPROTO_UDP, 0, 1));
    EXPECT_STREQ("127.5.4.1", a.GetMyIP());
    EXPECT_EQ(4, a.SendTo("ping", 4, (sockaddr*)&b.m_LocalAddr));
    char buf[8] = {};
    sockaddr_in from;
    memset(&from, 0, sizeof(from));
    EXPECT_EQ(4, b.RecvFrom(buf, sizeof(buf), (sockaddr*)&from));
    EXPECT_EQ(Ip("127.5.4.1"), from.sin_addr.s_addr);
    EXPECT_EQ(htons(40401), from.sin_port);
    // A null destination means the remote address.
    b.m_RemoteAddr = from;
    EXPECT_EQ(4, b.SendTo("pong", 4, nullptr));
    EXPECT_EQ(4, a.RecvFrom(buf, sizeof(buf), nullptr));
}

TEST(QaxSocket, IsPortInUseProbe)
{
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = Ip("127.5.5.1");
    a.sin_port = htons(40501);
    ASSERT_EQ(0, bind(holder, (sockaddr*)&a, sizeof(a)));
    EXPECT_EQ(1, CQaxSocket::IsPortInUse(40501, "127.5.5.1", 1));
    EXPECT_EQ(0, CQaxSocket::IsPortInUse(40502, "127.5.5.1", 1));
    close(holder);

    // A holder that allows reuse itself is reported free.
    CQaxSocket sharing;
    ASSERT_EQ(1, sharing.Create(40503, "127.5.5.1", SOCK_DGRAM, IPPROTO_UDP, 0, 1));
    EXPECT_EQ(0, CQaxSocket::IsPortInUse(40503, "127.5.5.1", 1));
}

TEST(QaxSocket, SocketOptions)
{
    CQaxSocket s;
    ASSERT_EQ(1, s.Create(40601, "127.5.6.1", SOCK_DGRAM, IPPROTO_UDP, 0, 1));
    CQaxSocket::SetSocketOptions(s.m_hSocket);
    int v = 0;
    socklen_t len = sizeof(v);
    getsockopt(s.m_hSocket, SOL_SOCKET, SO_BROADCAST, &v, &len);
    EXPECT_EQ(1, v);
    // The kernel caps a request at its maximum and then doubles it.
    struct Buf {
        int opt;
        const char* maxFile;
    } bufs[] = {{SO_RCVBUF, "/proc/sys/net/core/rmem_max"}, {SO_SNDBUF, "/proc/sys/net/core/wmem_max"}};
    for (const Buf& b : bufs) {
        SCOPED_TRACE(b.maxFile);
        long cap = KernelLimit(b.maxFile);
        ASSERT_GT(cap, 0);
        v = 0;
        len = sizeof(v);
        ASSERT_EQ(0, getsockopt(s.m_hSocket, SOL_SOCKET, b.opt, &v, &len));
        EXPECT_GE((long)v, 2 * std::min(1536000L, cap));
    }
    EXPECT_EQ(0, CQaxSocket::SetNonBlocking(s.m_hSocket, 0));
    EXPECT_NE(0, fcntl(s.m_hSocket, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(0, CQaxSocket::SetNonBlocking(s.m_hSocket, 1));
    EXPECT_EQ(0, fcntl(s.m_hSocket, F_GETFL) & O_NONBLOCK);
}

TEST(QaxSocket, ResolversOnLocalNames)
{
    struct Case {
        const char* name;
        uint32_t want;
    } cases[] = {
        {"localhost", Ip("127.0.0.1")},
        {"127.5.7.9", Ip("127.5.7.9")},
    };
    QaxDNS dns;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, CQaxSocket::GetHostByName((const unsigned char*)c.name));
        EXPECT_EQ(c.want, dns.GetHostByName((const unsigned char*)c.name));
    }
    std::string longName(1024, 'a');
    EXPECT_EQ(0u, dns.GetHostByName((const unsigned char*)longName.c_str()));
    EXPECT_EQ(0u, CQaxSocket::GetHostByName((const unsigned char*)""));
}

// A name that does not resolve goes to the system's name servers, so it is
// asked from inside a test namespace: the query cannot leave this machine.
TEST(QaxSocketNs, ResolversGiveZeroForNameThatDoesNotResolve)
{
    SKIP_UNLESS_NETNS();
    TestNetNs ns("dns");
    ASSERT_TRUE(ns.Ok());
    TestNetNsEnter in(ns.Name());
    ASSERT_TRUE(in.Ok());
    const unsigned char* name = (const unsigned char*)"nothing-here.invalid";
    QaxDNS dns;
    EXPECT_EQ(0u, CQaxSocket::GetHostByName(name));
    EXPECT_EQ(0u, dns.GetHostByName(name));
}

// The connect limit needs a destination that never answers: an unused
// address on a veth link inside a test namespace (its ARP goes unanswered).
TEST(QaxSocketNs, ConnectGivesUpAfterItsTimeLimit)
{
    SKIP_UNLESS_NETNS();
    TestNetNs ns("conn");
    ASSERT_TRUE(ns.Ok());
    ASSERT_TRUE(ns.Ip("link add va type veth peer name vb"));
    ASSERT_TRUE(ns.Ip("addr add 10.77.8.1/24 dev va"));
    ASSERT_TRUE(ns.Ip("link set va up"));
    ASSERT_TRUE(ns.Ip("link set vb up"));
    TestNetNsEnter in(ns.Name());
    ASSERT_TRUE(in.Ok());

    CQaxSocket s;
    ASSERT_EQ(1, s.Create(0, nullptr, SOCK_STREAM, IPPROTO_TCP, 0, 0));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, s.Connect(Ip("10.77.8.99"), 80, 700));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 600);
    EXPECT_LT(ms, 20000); // generous: it must end, not hang for the kernel's minutes
}

TEST(QaxSocketNs, InterfaceTableSkipsLoopbackNames)
{
    SKIP_UNLESS_NETNS();
    TestNetNs ns("ifs");
    ASSERT_TRUE(ns.Ok());
    struct If {
        const char* name;
        const char* addr;
    } ifs[] = {{"en0", "10.77.9.20/24"}, {"vlo1", "10.77.10.1/24"}, {"pdp_ip0", "10.1.2.3/24"}};
    for (const If& i : ifs) {
        ASSERT_TRUE(ns.Ip(std::string("link add ") + i.name + " type veth peer name " + i.name + "_p"));
        ASSERT_TRUE(ns.Ip(std::string("addr add ") + i.addr + " dev " + i.name));
        ASSERT_TRUE(ns.Ip(std::string("link set ") + i.name + " up"));
        ASSERT_TRUE(ns.Ip(std::string("link set ") + i.name + "_p up"));
    }
    TestNetNsEnter in(ns.Name());
    ASSERT_TRUE(in.Ok());
    char ips[10][16];
    uint32_t addrs[10];
    CQaxSocket::GetMyIP(ips, addrs);
    EXPECT_STREQ("10.77.9.20", ips[0]);
    EXPECT_EQ(Ip("10.77.9.20"), addrs[0]);
    EXPECT_STREQ("10.1.2.3", ips[1]);
    for (int i = 2; i < 10; ++i) {
        EXPECT_STREQ("", ips[i]);
        EXPECT_EQ(0u, addrs[i]);
    }
}
