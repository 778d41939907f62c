// Who the server talks to, seen from addresses a test namespace provides: a
// veth pair carries private, public-looking and device-own addresses; only
// the device and private networks are served, only the device may load,
// call or unload modules, and other hosts can never take the device's room.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CQaxModLoader.h"
#include "ServerFixture.h"
#include "TestNetNs.h"

using namespace mwtest;

namespace {

// Our side of the pair (the test's own namespace, where the server runs)
// ends in .1, the client namespace's side in .2.
const char* const kNets[] = {"192.168.12", "10.12.0", "172.20.12", "172.32.12", "198.51.100"};

class MiniWebAdmissionTest : public MiniWebServerTest {
protected:
    void SetUp() override
    {
        SKIP_UNLESS_NETNS();
        MiniWebServerTest::SetUp();
        if (IsSkipped())
            return;
        m_Peer = std::make_unique<TestNetNs>("mw12");
        ASSERT_TRUE(m_Peer->Ok());
        // Named without "lo": the server counts its addresses as the device's own.
        ASSERT_TRUE(TestNetNs::Run("ip link add veth12a type veth peer name veth12b netns " + m_Peer->Name()));
        for (const char* net : kNets) {
            ASSERT_TRUE(TestNetNs::Run(std::string("ip addr add ") + net + ".1/24 dev veth12a"));
            ASSERT_TRUE(m_Peer->Ip(std::string("addr add ") + net + ".2/24 dev veth12b"));
        }
        ASSERT_TRUE(TestNetNs::Run("ip link set veth12a up"));
        ASSERT_TRUE(m_Peer->Ip("link set veth12b up"));
        ASSERT_EQ(0, Start());
    }
    void TearDown() override
    {
        MiniWebServerTest::TearDown();
        TestNetNs::Run("ip link del veth12a >/dev/null 2>&1");
        m_Peer.reset();
    }

    // A request from the client namespace, from net.2 to net.1.
    stReply FromPeer(const char* net, const std::string& request)
    {
        std::string src = std::string(net) + ".2", dst = std::string(net) + ".1";
        int fd;
        {
            TestNetNsEnter in(m_Peer->Name());
            EXPECT_TRUE(in.Ok());
            // The link may still be coming up: retry the connect for a while.
            fd = -1;
            WaitFor([&] {
                fd = Connect(dst.c_str(), 8090, src.c_str());
                return fd >= 0;
            });
        }
        if (fd < 0)
            return {};
        SendAll(fd, request);
        stReply r = ReadToClose(fd);
        close(fd);
        return r;
    }

    std::unique_ptr<TestNetNs> m_Peer;
};

const std::string kUnloadParams = "mod_op_code=U&param_type=txt&mod_name=M3u8Mod.mod&";

std::string UnloadRequest()
{
    return "GET / HTTP/1.1\r\nHost: x\r\ntesk-mod: " + kUnloadParams + "\r\n\r\n";
}

const std::string kFailed = "HTTP/1.0 200 OK\r\nContent-Length: 14\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                            "Content-Type: text/html; charset=utf-8\r\n\r\nresult=failed&";
const std::string kSuccess = "HTTP/1.0 200 OK\r\nContent-Length: 15\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                             "Content-Type: text/html; charset=utf-8\r\n\r\nresult=success&";

} // namespace

TEST_F(MiniWebAdmissionTest, PrivateNetworksAreServedPublicOnesClosed)
{
    struct {
        const char* net;
        bool served;
    } cases[] = {
        {"198.51.100", false}, // public: closed at once, and later clients still served
        {"192.168.12", true},
        {"10.12.0", true},
        {"172.20.12", true},  // inside 172.16.0.0/12
        {"172.32.12", false}, // just outside it
    };
    for (const auto& c : cases) {
        stReply r = FromPeer(c.net, Get("/b"));
        EXPECT_TRUE(r.closed) << c.net;
        if (c.served)
            EXPECT_EQ("bee", BodyOf(r.bytes)) << c.net;
        else
            EXPECT_EQ("", r.bytes) << c.net;
    }
    // A private peer may fetch from a module too.
    stReply m = FromPeer("192.168.12", Get("/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=1&ChannelID=c"));
    EXPECT_EQ("/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=1&ChannelID=c", BodyOf(m.bytes));
    // Of the loopback block only 127.0.0.1 is the device.
    EXPECT_EQ("", Exchange(Get("/b"), 8090, "127.0.0.1", "127.12.0.9").bytes);
    EXPECT_EQ("bee", BodyOf(Exchange(Get("/b")).bytes));
}

TEST_F(MiniWebAdmissionTest, LoaderControlOnlyFromTheDevice)
{
    CQaxModLoader* loader = m_Server.GetLoader();
    for (const char* net : {"192.168.12", "10.12.0"}) {
        EXPECT_EQ(kFailed, FromPeer(net, UnloadRequest()).bytes) << net;
        EXPECT_EQ(1, CQaxModLoader::GetModState(loader, "M3u8Mod.mod")) << net;
    }
    EXPECT_EQ(0, testmod::Destroys());
    // The device's own interface address (even a public-looking one) is the device.
    EXPECT_EQ(kSuccess, Exchange(UnloadRequest(), 8090, "198.51.100.1", "198.51.100.1").bytes);
    EXPECT_EQ(0, CQaxModLoader::GetModState(loader, "M3u8Mod.mod"));
    EXPECT_EQ(1, testmod::Destroys());
}

namespace {

// What became of a client's connection: the reply began (it was admitted
// and is being served) or it was closed without a byte.
enum { UNDECIDED, SERVED, CLOSED };

int Fate(int fd)
{
    char c;
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return SERVED;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        return CLOSED;
    return UNDECIDED;
}

} // namespace

// Other hosts' connections share a room of their own, a few per address, so
// however many LAN clients stop reading (here 64, each fetching a large file
// and taking nothing), the device's own player is still served.
TEST_F(MiniWebAdmissionTest, StuckLanClientsNeverLockTheDeviceOut)
{
    const int kAddrs = 16;
    for (int i = 0; i < kAddrs; ++i)
        ASSERT_TRUE(m_Peer->Ip("addr add 10.12.0." + std::to_string(10 + i) + "/24 dev veth12b"));
    m_Root.Write("huge.bin", testmod::HugeBody());

    std::vector<int> clients;
    // One client that stops reading, from src; waits until its fate shows.
    auto stuck = [&](const std::string& src) -> int {
        int fd = -1;
        {
            TestNetNsEnter in(m_Peer->Name());
            EXPECT_TRUE(in.Ok());
            WaitFor([&] {
                fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                int small = 4096;
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
                sockaddr_in b = Addr(src.c_str(), 0), a = Addr("10.12.0.1", 8090);
                if (bind(fd, (sockaddr*)&b, sizeof(b)) == 0 && connect(fd, (sockaddr*)&a, sizeof(a)) == 0)
                    return true;
                close(fd);
                fd = -1;
                return false;
            });
        }
        EXPECT_GE(fd, 0) << src;
        if (fd < 0)
            return UNDECIDED;
        SendAll(fd, Get("/huge.bin"));
        clients.push_back(fd);
        int fate = UNDECIDED;
        EXPECT_TRUE(WaitFor([&] { return (fate = Fate(fd)) != UNDECIDED; })) << src;
        return fate;
    };

    // One address: a few connections, the rest closed at once.
    int served = 0;
    for (int i = 0; i < CQaxMiniWeb::MAX_PER_ADDRESS + 2; ++i)
        served += stuck("10.12.0.2") == SERVED;
    EXPECT_EQ((int)CQaxMiniWeb::MAX_PER_ADDRESS, served);
    // 64 more from many addresses: the room of other hosts fills, no more.
    for (int k = 0; k < 64; ++k)
        served += stuck("10.12.0." + std::to_string(10 + k % kAddrs)) == SERVED;
    EXPECT_EQ((int)CQaxMiniWeb::MAX_PEER_CONNECTIONS, served);
    EXPECT_EQ((int)CQaxMiniWeb::MAX_PEER_CONNECTIONS, m_Server.GetActiveConnections());

    // The device is served, many times over, while they hang.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("bee", BodyOf(Exchange(Get("/b")).bytes)) << i;
    std::vector<int> own;
    for (int i = 0; i < 8; ++i) {
        int fd = Connect("127.0.0.1", 8090);
        ASSERT_GE(fd, 0);
        own.push_back(fd);
    }
    ASSERT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == CQaxMiniWeb::MAX_PEER_CONNECTIONS + 8; }));
    EXPECT_EQ("bee", BodyOf(Exchange(Get("/b")).bytes));
    for (int fd : own)
        close(fd);

    // Once they go, their room comes back.
    for (int fd : clients)
        close(fd);
    EXPECT_TRUE(WaitFor([&] { return m_Server.GetActiveConnections() == 0; }));
    EXPECT_EQ("bee", BodyOf(FromPeer("10.12.0", Get("/b")).bytes));
}
