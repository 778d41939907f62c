// Who the server talks to, seen from addresses a test namespace provides: a
// veth pair carries private, public-looking and device-own addresses; only
// the device and private networks are served, and only the device may load,
// call or unload modules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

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

const std::string kUnload = "mod_op_code=U&param_type=txt&mod_name=M3u8Mod.mod&";

std::string UnloadRequest()
{
    return "GET / HTTP/1.1\r\nHost: x\r\ntesk-mod: " + kUnload + "\r\n\r\n";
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
