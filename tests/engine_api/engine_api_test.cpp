// The six exported functions as the application calls them: every start
// code that can be reached through MiniWebStart, every answer of
// GetP2PState, and start, stop and polls racing each other.
#include <gtest/gtest.h>
#include "TestPrivateNet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CQaxMiniWeb.h"
#include "QSA.h"
#include "QaxMiniWebApi.h"
#include "QaxSettings.h"
#include "QaxWebPaths.h"
#include "QiroChildProc.h"
#include "QiroShell.h"
#include "TestWait.h"

using qirotest::CChildProc;

namespace {

const char kTracker[] = "127.17.1.1";
const char kDevice[] = "127.17.1.9";

int State(const std::string& cmd)
{
    return GetP2PState(cmd.data(), (int)cmd.size());
}

// The simulator's command server as the tracker: it tells the UDP stack
// its public address.
class EngineApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        QaxSettings::Set("crash_handler", "0");
        QaxSettings::Set("tracker_host", kTracker);
        QaxSettings::Set("tracker_port", "8002");
        m_sim.reset(new CChildProc({QIRO_SIM, "live", "cmdserver", "--addr", kTracker, "--port", "8002"}, {15000, 0}));
        ASSERT_NE(m_sim->WaitFor("READY", 30000), "") << "the simulator's command server";
    }
    void TearDown() override
    {
        MiniWebStop();
        m_sim.reset();
    }
    std::unique_ptr<CChildProc> m_sim;
};

// A TCP listener on every address of the port, as another program holding
// the local server's ports would be.
struct stPortHolder {
    int fd = -1;
    explicit stPortHolder(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, (sockaddr*)&a, sizeof(a)) != 0 || listen(fd, 4) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~stPortHolder()
    {
        if (fd >= 0)
            close(fd);
    }
};

TEST_F(EngineApi, WithoutAHolder)
{
    EXPECT_EQ(State("GetBufferState:ClientID=1&ChannelID=2"), 300);
    EXPECT_EQ(State("GetWebPort:"), 300);
    EXPECT_EQ(GetMiniWebPort(), 8090);
    EXPECT_EQ(GetMiniWebRunState(), 0);
    MiniWebStop(); // only logs
    EXPECT_EQ(State("GetWebPort:"), 300);
    EXPECT_EQ(GetMiniWebPort(), 8090);
}

TEST_F(EngineApi, StartedEngineAnswersItsCommands)
{
    SetMiniWebWorkPath(nullptr, nullptr, nullptr);
    ASSERT_NE(g_WorkPath, nullptr);
    EXPECT_STREQ(g_WorkPath, "");
    ASSERT_EQ(MiniWebStart(kDevice), 0);
    EXPECT_STREQ(CQaxMiniWeb::m_szServerPath, "WWWROOT") << "the empty work path gives the relative web root";
    EXPECT_EQ(GetMiniWebRunState(), 1);
    EXPECT_EQ(GetMiniWebPort(), 8090);

    struct stCase {
        std::string cmd;
        int len; // -1: the text's length
        int answer;
    };
    std::string at2047 = "GetBufferState:ClientID=c7&ChannelID=d7&pad=";
    at2047.resize(2047, 'p');
    std::string at2048 = at2047 + "p";
    const stCase cases[] = {
        {"GetWebPort:", -1, 8090},
        {"GetWebPort:anything after the colon", -1, 8090},
        {"GetBufferState:ClientID=c1&ChannelID=d1", -1, 404}, // the first query asks for the channel
        {"GetBufferState:ChannelID=d1", -1, 302},
        {at2047, -1, 404},                                   // processed
        {at2048, -1, 301},
        {"GetWebPort:", -5, 301},                            // a negative length is refused
        {"StopChannel:ClientID=c1&ChannelID=d1", -1, 200},
        {"StopChannel:ClientID=c1&ChannelID=d1", -1, 406},
        {"Hello", -1, 0},                                    // the module does not answer it
        {"", -1, 0},
    };
    for (const stCase& c : cases) {
        int len = c.len == -1 ? (int)c.cmd.size() : c.len;
        EXPECT_EQ(GetP2PState(c.cmd.data(), len), c.answer) << c.cmd.substr(0, 60) << " length " << len;
    }

    // Starts without a stop are refused (the UDP stack is up) and leave the
    // running engine as it was: its holder, its server and its UDP stack,
    // which the channel's join needs (a playlist request answers the 404 of
    // a channel being joined, not "-100 Error Code").
    for (int again = 0; again < 2; again++) {
        SCOPED_TRACE(again == 0 ? "second start" : "third start");
        EXPECT_EQ(MiniWebStart(kDevice), 2);
        EXPECT_EQ(GetMiniWebRunState(), 1);
        EXPECT_EQ(GetMiniWebPort(), 8090);
        EXPECT_EQ(State("GetWebPort:"), 8090);
        std::string channel = "again" + std::to_string(again);
        EXPECT_EQ(State("GetBufferState:ClientID=c9&ChannelID=" + channel), 404);
        std::string reply = qirotest::Shell(
            "curl -s -m 30 'http://127.0.0.1:8090/plug_in/M3u8Mod/LiveStream.m3u8?ClientID=c9&ChannelID=" + channel +
            "'");
        EXPECT_EQ(reply, "File Not Found.");
    }
    MiniWebStop();
    EXPECT_EQ(GetMiniWebRunState(), 0);
    EXPECT_EQ(GetMiniWebPort(), 8090);
    EXPECT_EQ(State("GetWebPort:"), 300);
    EXPECT_EQ(g_WorkPath, nullptr) << "the stop frees the paths";

    // And it starts again.
    ASSERT_EQ(MiniWebStart(kDevice), 0);
    EXPECT_EQ(GetMiniWebRunState(), 1);
}

TEST_F(EngineApi, PathsAreCutAndKept)
{
    std::string longPath(400, 'w');
    SetMiniWebWorkPath(longPath.c_str(), "/app/", "/tmp/");
    ASSERT_NE(g_WorkPath, nullptr);
    EXPECT_EQ(strlen(g_WorkPath), 259u);
    EXPECT_STREQ(g_AppPath, "/app/");
    SetMiniWebWorkPath(nullptr, nullptr, "/tmp2/");
    EXPECT_STREQ(g_WorkPath, "") << "the work path is always set";
    EXPECT_STREQ(g_AppPath, "/app/") << "a path not given stays";
    EXPECT_STREQ(g_TmpPath, "/tmp2/");
}

// UDP stack failures: the code comes back, no server is left and the next
// start works.
TEST_F(EngineApi, UdpStackFailuresLeaveNoServer)
{
    struct stCase {
        const char* what;
        int code;
    };
    for (const stCase& c : {stCase{"already started", 2}, stCase{"local address not ours", 3},
                            stCase{"tracker host unknown", 4}, stCase{"tracker silent", 5}}) {
        SCOPED_TRACE(c.what);
        // The failed look-up asks the machine's name server, which the test's
        // own loopback-only namespace keeps on this machine; without that
        // namespace (not root) the case is left out.
        if (c.code == 4 && !QiroPrivateLoopback())
            continue;
        const char* local = kDevice;
        if (c.code == 2)
            ASSERT_EQ(QSA::QSAStartup(1, 8091, nullptr, 0, kDevice), 0);
        if (c.code == 3)
            local = "10.77.77.77";
        if (c.code == 4)
            QaxSettings::Set("tracker_host", "no-such-tracker.invalid");
        if (c.code == 5)
            QaxSettings::Set("tracker_host", "127.17.1.77");
        EXPECT_EQ(MiniWebStart(local), c.code);
        EXPECT_EQ(GetMiniWebRunState(), 0);
        EXPECT_EQ(State("GetWebPort:"), 300);
        EXPECT_EQ(State("GetBufferState:ClientID=a&ChannelID=b"), 300);
        QaxSettings::Set("tracker_host", kTracker);
        if (c.code == 2) {
            // The stack the test started is the one MiniWebStart found.
            QSA::QSACleanup();
        }
        MiniWebStop();
        ASSERT_EQ(MiniWebStart(kDevice), 0);
        EXPECT_EQ(GetMiniWebRunState(), 1);
        MiniWebStop();
    }
}

// The local server cannot open a port: its code comes back with the UDP
// stack still up, so a second start meets it (2). Neither failed holder
// leaks (the leak checker sees to that).
TEST_F(EngineApi, ServerFailureKeepsTheUdpStackUp)
{
    std::vector<std::unique_ptr<stPortHolder>> held;
    for (int port : {8090, 8091, 8093, 8096, 8100}) {
        held.emplace_back(new stPortHolder(port));
        ASSERT_GE(held.back()->fd, 0) << port;
    }
    EXPECT_EQ(MiniWebStart(kDevice), -1002);
    EXPECT_EQ(GetMiniWebRunState(), 0);
    EXPECT_EQ(State("GetWebPort:"), 300);
    EXPECT_EQ(MiniWebStart(kDevice), 2);
    EXPECT_EQ(GetMiniWebRunState(), 0);
    MiniWebStop();
    held.erase(held.begin()); // 8090 free again
    ASSERT_EQ(MiniWebStart(kDevice), 0);
    EXPECT_EQ(GetMiniWebPort(), 8090);
    EXPECT_EQ(State("GetWebPort:"), 8090);
}

// While a start waits for the tracker, commands answer 801 and nothing
// touches the half-built engine.
TEST_F(EngineApi, CommandsDuringAStartAnswer801)
{
    QaxSettings::Set("tracker_host", "127.17.1.77"); // nobody answers: the start waits 5 s
    std::atomic<int> rc{-12345};
    std::thread starter([&] { rc = MiniWebStart(kDevice); });
    bool saw801 = qtest::WaitUntil([] { return State("GetBufferState:ClientID=a&ChannelID=b") == 801; }, 30000);
    starter.join();
    EXPECT_TRUE(saw801);
    EXPECT_EQ(rc.load(), 5);
    EXPECT_EQ(State("GetWebPort:"), 300);
}

// Start and stop on one thread, commands and polls on three others, up to
// two hundred times: no poll may touch a holder a stop is deleting. A loaded
// machine makes each cycle slow; past a minute, forty cycles will do (the
// thread sanitizer's run sees the races the cycles give it either way).
TEST_F(EngineApi, StartStopAndPollsRace)
{
    std::atomic<bool> done{false};
    std::atomic<long> polls{0};
    std::vector<std::thread> pollers;
    for (int i = 0; i < 3; i++)
        pollers.emplace_back([&, i] {
            std::string cmd = "GetBufferState:ClientID=p" + std::to_string(i) + "&ChannelID=race";
            while (!done.load()) {
                int a = State(cmd), b = GetMiniWebRunState(), c = GetMiniWebPort(), d = State("GetWebPort:");
                EXPECT_TRUE(a == 300 || a == 801 || a == 404 || a == 200 || a == 0 || a == -1) << a;
                EXPECT_TRUE(b == 0 || b == 1);
                EXPECT_TRUE(c == 8090 || c == 0) << c;
                EXPECT_TRUE(d == 300 || d == 801 || d == 8090) << d;
                polls++;
                // A pause between rounds: still many polls in every start
                // and stop, but the cycles get the cores (on two cores the
                // pollers took them all, and the cycles crawled).
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    int started = 0, cycles = 0;
    uint64_t until = qirotest::NowMs() + 60000;
    for (; cycles < 200 && (cycles < 40 || qirotest::NowMs() < until); cycles++) {
        if (MiniWebStart(kDevice) == 0)
            started++;
        MiniWebStop();
    }
    done = true;
    for (std::thread& t : pollers)
        t.join();
    EXPECT_EQ(started, cycles);
    EXPECT_GT(polls.load(), 0);
    EXPECT_EQ(GetMiniWebRunState(), 0);
}

} // namespace
