// The program qiro with --screen: it serves the application's own window
// from launch on, takes input, lets a waiting browser go when it is
// stopped, and will not start on an address it may not or cannot serve.
// No service runs: every service address points at a closed port, so the
// launch shows its network alert.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "QiroChildProc.h"
#include "ScreenHttp.h"
#include "TestWait.h"
#include "foundation/Json.h"

namespace {

using screentest::http;
using screentest::HttpReply;

constexpr const char* kServed = "qiro: the phone's screen in a browser: ";
constexpr const char* kRefused = "qiro: the screen cannot be served: ";

class ScreenProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qiro_screen_program_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // The settings with every service on a port nobody listens on.
        std::ifstream in(std::string(QIRO_SOURCE_DIR) + "/qiro.settings");
        std::stringstream text;
        text << in.rdbuf();
        std::string s = std::regex_replace(text.str(), std::regex(":8180\\b"), ":9");
        s = std::regex_replace(s, std::regex("= 8180\\b"), "= 9");
        std::ofstream(m_dir + "/qiro.settings") << s;
    }

    void TearDown() override
    {
        m_qiro.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // qiro with --screen ADDRESS; the steps come on its standard output.
    qirotest::CChildProc& run(const std::string& address)
    {
        m_qiro = std::make_unique<qirotest::CChildProc>(
            std::vector<std::string>{QIRO_BIN, "--settings", m_dir + "/qiro.settings", "--home", m_dir + "/home",
                                     "--screens", m_dir + "/screens", "--log", m_dir + "/qiro.log", "--screen",
                                     address},
            qirotest::stChildStop{30000, 0});
        return *m_qiro;
    }

    std::string m_dir;
    std::unique_ptr<qirotest::CChildProc> m_qiro;
};

fnd::Json json(const HttpReply& r)
{
    return fnd::Json::parse(r.body).value_or(fnd::Json());
}

} // namespace

TEST_F(ScreenProgramTest, ServesTheApplicationsWindowUntilItIsStopped)
{
    qirotest::CChildProc& qiro = run("127.0.0.1:0");
    std::string line = qiro.WaitFor(kServed, 60000);
    ASSERT_NE(line, "") << "no screen address among the steps";
    std::string url = line.substr(strlen(kServed));
    ASSERT_TRUE(std::regex_match(url, std::regex("http://127\\.0\\.0\\.1:[0-9]+/"))) << url;

    HttpReply page = http("GET", url);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);

    // The splash, then the network alert over it: the picture follows.
    fnd::Json state;
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            state = json(http("GET", url + "state?after=0"));
            return state["main"]["seq"].asInt() > 0;
        },
        60000));
    EXPECT_EQ(state["main"]["width"].asInt(), 320);
    EXPECT_EQ(state["main"]["height"].asInt(), 568);
    HttpReply picture = http("GET", url + "picture/main");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.headers["content-type"], "image/jpeg");
    ASSERT_NE(qiro.WaitFor("qiro: alert ", 60000), "") << "the launch showed no alert";
    uint64_t before = (uint64_t)state["main"]["seq"].asInt();
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            state = json(http("GET", url + "state?after=" + std::to_string(state["version"].asInt())));
            return (uint64_t)state["main"]["seq"].asInt() > before;
        },
        60000))
        << "the alert never reached the picture";

    HttpReply input = http("POST", url + "input", R"({"events":[{"type":"key","key":"Enter"}]})",
                           {"Content-Type: application/json"});
    EXPECT_EQ(input.status, 204);

    // Stopped while a browser may be waiting for a change: an orderly end.
    std::thread waiting([&] { http("GET", url + "state?after=" + std::to_string(state["version"].asInt())); });
    kill(qiro.Pid(), SIGTERM);
    EXPECT_NE(qiro.WaitFor("qiro: stopping", 60000), "");
    EXPECT_EQ(qiro.WaitExit(60000), 0);
    waiting.join();
    EXPECT_EQ(http("GET", url).status, 0) << "still served after the program ended";
}

TEST_F(ScreenProgramTest, WillNotStartWhereItMayNotOrCannotServe)
{
    // An address taken by someone else.
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, (sockaddr*)&a, sizeof(a)), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof(a);
    getsockname(taken, (sockaddr*)&a, &len);
    std::string inUse = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    struct Case {
        std::string address;
        const char* why;
    };
    for (const Case& c : {Case{"10.1.2.3:8170", "not a loopback address"}, Case{"0.0.0.0:8170", "not a loopback"},
                          Case{"127.0.0.1", "ADDR:PORT"}, Case{"127.0.0.1:70000", "not a port"},
                          Case{inUse, "cannot listen"}}) {
        qirotest::CChildProc& qiro = run(c.address);
        std::string line = qiro.WaitFor(kRefused, 60000);
        EXPECT_NE(line.find(c.why), std::string::npos) << c.address << ": " << line;
        EXPECT_EQ(qiro.WaitExit(60000), 1) << c.address;
        EXPECT_FALSE(qiro.SawLine("qiro: launched")) << c.address << ": the application started all the same";
    }
    close(taken);
}
