// What a host on the device's LAN can make the engine do with plain HTTP
// requests, against the live_engine program. The test process takes a
// network namespace of its own and links it by a veth pair to a LAN
// namespace it makes:
//
//   this test + live_engine: 127.0.0.1 (the device), vq23a 10.23.0.1/24
//   qiro-sim command server: 127.23.0.1 (no channel of its own)
//   LAN namespace:           vq23b 10.23.0.2/24 (another host of the LAN)
//
// The LAN host gets playlists, but never runs the device's commands, never
// moves the device's client, and however many clients and channels its
// requests name, the engine keeps a bounded number of them, joins the
// tracker for a bounded number, and releases channels nobody asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MiniWebTestUtil.h"
#include "QiroChildProc.h"
#include "TestNetNs.h"
#include "TestPrivateNet.h"
#include "TestWait.h"

using qirotest::CChildProc;

namespace {

const int kWebPort = 18323;
const char* kEngineSide = "10.23.0.1";
const char* kLanHost = "10.23.0.2";

class CLanHostLab {
public:
    CLanHostLab()
    {
        m_why = "no private namespace";
        if (!QiroPrivateLoopback())
            return;
        m_why = "no LAN namespace";
        m_lan = std::make_unique<TestNetNs>("q23lan");
        if (!m_lan->Ok())
            return;
        m_why = "no veth pair";
        bool ok = TestNetNs::Run("ip link add vq23a type veth peer name vq23b netns " + m_lan->Name()) &&
                  TestNetNs::Run(std::string("ip addr add ") + kEngineSide + "/24 dev vq23a") &&
                  TestNetNs::Run("ip link set vq23a up") &&
                  m_lan->Ip(std::string("addr add ") + kLanHost + "/24 dev vq23b") && m_lan->Ip("link set vq23b up");
        if (!ok)
            return;
        m_why = "no command server";
        // A command server that lists no channel: the engine's joins are
        // tracker records the test counts.
        m_server = std::make_unique<CChildProc>(
            std::vector<std::string>{QIRO_SIM, "live", "cmdserver", "--addr", "127.23.0.1", "--port", "8002"},
            qirotest::stChildStop{15000, 0});
        if (m_server->WaitFor("READY", 30000).empty())
            return;
        m_why = "no engine";
        m_engine = std::make_unique<CChildProc>(
            std::vector<std::string>{LIVE_ENGINE, "--set", "tracker_host=127.23.0.1", "--set", "tracker_port=8002",
                                     "--local", "127.23.0.2", "--web-port", std::to_string(kWebPort)},
            qirotest::stChildStop{30000, 10000});
        if (m_engine->WaitFor("START", 30000) != "START 0")
            return;
        // The server may have moved on from the port asked for (a listener
        // of a test before may leave it in use for a while).
        std::string ready = m_engine->WaitFor("READY ", 30000);
        m_port = ready.size() > 6 ? atoi(ready.c_str() + 6) : 0;
        m_ok = m_port > 0;
    }
    ~CLanHostLab()
    {
        if (m_engine) {
            m_engine->Send("quit");
            EXPECT_EQ(m_engine->WaitExit(60000), 0) << "the engine leaves cleanly";
        }
        // At once: a pair left to the namespace's removal goes later.
        if (m_lan)
            TestNetNs::Run("ip link del vq23a >/dev/null 2>&1");
    }
    bool Ok() const { return m_ok; }
    const std::string& Why() const { return m_why; }

    // A GET of target from the LAN host or from the device; the reply as it
    // came, empty when the connection was closed without one.
    std::string Get(const std::string& target, bool fromLan)
    {
        int fd = -1;
        if (fromLan) {
            TestNetNsEnter in(m_lan->Name());
            EXPECT_TRUE(in.Ok());
            qtest::WaitUntil(
                [&] {
                    fd = mwtest::Connect(kEngineSide, m_port, kLanHost);
                    return fd >= 0;
                },
                10000);
        } else {
            fd = mwtest::Connect("127.0.0.1", m_port);
        }
        if (fd < 0)
            return "no connection";
        mwtest::SendAll(fd, mwtest::Get(target));
        mwtest::stReply r = mwtest::ReadToClose(fd);
        close(fd);
        return r.bytes;
    }

    // The device's own state query, as GetP2PState sends it.
    int State(const std::string& client, const std::string& channel)
    {
        m_engine->Send("state " + client + " " + channel);
        std::string l = m_engine->WaitFor("STATE ", 30000);
        return l.size() > 6 ? atoi(l.c_str() + 6) : -99999;
    }
    // clients, channels, joined, downloads, heap, has (of channel).
    std::map<std::string, long long> Store(const std::string& channel = "")
    {
        m_engine->Send("store " + channel);
        std::string l = m_engine->WaitFor("STORE ", 30000);
        std::map<std::string, long long> kv;
        std::istringstream in(l.size() > 6 ? l.substr(6) : "");
        std::string w;
        while (in >> w) {
            size_t eq = w.find('=');
            if (eq != std::string::npos)
                kv[w.substr(0, eq)] = atoll(w.c_str() + eq + 1);
        }
        return kv;
    }
    void Clock(int secs)
    {
        m_engine->Send("clock " + std::to_string(secs));
        EXPECT_FALSE(m_engine->WaitFor("CLOCK", 30000).empty());
    }

private:
    std::unique_ptr<TestNetNs> m_lan;
    std::unique_ptr<CChildProc> m_server;
    std::unique_ptr<CChildProc> m_engine;
    bool m_ok = false;
    int m_port = 0;
    std::string m_why;
};

std::string Playlist(const std::string& client, const std::string& channel)
{
    return "/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=" + client + "&ChannelID=" + channel;
}

#define LAB(lab)                                                                          \
    SKIP_UNLESS_NETNS();                                                                  \
    CLanHostLab lab;                                                                      \
    ASSERT_TRUE(lab.Ok()) << lab.Why()

} // namespace

TEST(LiveLanHost, GetsPlaylistsButNeverRunsTheDevicesCommandsOrMovesItsClient)
{
    LAB(lab);
    ASSERT_EQ(lab.State("12", "news"), 404) << "the device asks for its channel";
    ASSERT_EQ(lab.Store("news")["has"], 1);

    struct stCase {
        const char* name;
        std::string target;
        std::string reply; // how the reply begins ("": closed without one)
    } cases[] = {
        {"the device's stop command", "/plug_in/M3u8Mod/StopChannel:ClientID=12&ChannelID=news", ""},
        {"a state command for another channel", "/plug_in/M3u8Mod/GetBufferState:ClientID=13&ChannelID=lanone", ""},
        {"a playlist moving the device's client away", Playlist("12", "lantwo"), "HTTP/1.0 -1 Error Code\r\n"},
        {"report settings", "/plug_in/M3u8Mod/SetGSInfor:vid=1&ClientID=12&ChannelID=news", ""},
        {"a playlist of the device's channel for a client of its own", Playlist("55", "news"),
         "HTTP/1.0 404 Not Found\r\n"},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = lab.Get(c.target, true);
        if (c.reply.empty())
            EXPECT_EQ(reply, "") << "the LAN host was answered";
        else
            EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
        std::map<std::string, long long> st = lab.Store("news");
        EXPECT_EQ(st["has"], 1) << "the device's channel is gone";
        EXPECT_EQ(st["channels"], 1);
        EXPECT_EQ(st["joined"], 1);
    }
    EXPECT_EQ(lab.State("12", "news"), 404);
    EXPECT_EQ(lab.Store()["clients"], 2) << "the device's client and the LAN host's own";

    // The same stop from the device itself is carried out.
    lab.Get("/plug_in/M3u8Mod/StopChannel:ClientID=55&ChannelID=news", false);
    lab.Get("/plug_in/M3u8Mod/StopChannel:ClientID=12&ChannelID=news", false);
    std::map<std::string, long long> st = lab.Store("news");
    EXPECT_EQ(st["has"], 0);
    EXPECT_EQ(st["joined"], 0);
}

TEST(LiveLanHost, ManyClientsAndChannelsKeepTheStoreTheTrackerAndTheHeapBounded)
{
    LAB(lab);
    ASSERT_EQ(lab.State("12", "news"), 404);
    long long heap = lab.Store()["heap"];

    // Four LAN connections at a time, each request a new client and channel.
    const int perThread = 150;
    std::vector<std::thread> threads;
    std::vector<int> answered(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                std::string n = std::to_string(t * perThread + i);
                if (!lab.Get(Playlist("lan" + n, "lanch" + n), true).empty())
                    ++answered[(size_t)t];
            }
        });
    for (std::thread& th : threads)
        th.join();
    std::map<std::string, long long> st = lab.Store("news");
    EXPECT_LE(st["clients"], 1 + 48);
    EXPECT_LE(st["channels"], 1 + 4);
    EXPECT_LE(st["joined"], st["channels"]);
    EXPECT_EQ(st["has"], 1) << "the LAN host's requests pushed out the device's channel";
    EXPECT_EQ(lab.State("12", "news"), 404);

    // The device's own requests have room of their own, bounded as well.
    for (int i = 0; i < 200; ++i)
        lab.Get(Playlist("dev" + std::to_string(i), "devch" + std::to_string(i)), false);
    st = lab.Store();
    EXPECT_LE(st["clients"], 64);
    EXPECT_LE(st["channels"], 8);
    EXPECT_LE(st["joined"], 8);
    EXPECT_LE(st["downloads"], 8);
    // 800 channels of the past would have held 400 MB in converter buffers.
    EXPECT_LT(st["heap"] - heap, 32ll << 20) << "heap grew from " << heap << " to " << st["heap"];
    printf("after 800 requests: %lld clients, %lld channels, %lld joined, heap %+lld bytes\n", st["clients"],
           st["channels"], st["joined"], st["heap"] - heap);
}

TEST(LiveLanHost, AChannelNobodyAsksForIsReleasedThoughNoSegmentEverArrives)
{
    LAB(lab);
    ASSERT_FALSE(lab.Get(Playlist("lan1", "idle"), true).empty());
    ASSERT_EQ(lab.State("12", "news"), 404);
    ASSERT_EQ(lab.Store()["joined"], 2);

    // Two minutes on, the device having asked for its channel meanwhile:
    // only the channel nobody asked for goes, and its tracker login with it.
    lab.Clock(70);
    ASSERT_EQ(lab.State("12", "news"), 404);
    lab.Clock(60);
    EXPECT_TRUE(qtest::WaitUntil([&] { return lab.Store("idle")["has"] == 0; }, 30000));
    std::map<std::string, long long> st = lab.Store("news");
    EXPECT_EQ(st["has"], 1);
    EXPECT_EQ(st["joined"], 1);
    EXPECT_EQ(st["channels"], 1);

    // Once the device stops asking too, its channel goes the same way and
    // its state says so.
    lab.Clock(122);
    EXPECT_TRUE(qtest::WaitUntil([&] { return lab.Store()["joined"] == 0; }, 30000));
    EXPECT_EQ(lab.State("12", "news"), 700);
}
