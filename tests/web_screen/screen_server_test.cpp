// The screen server over real HTTP on loopback: the page and its headers,
// pictures waited for and published only when they change, input taken
// back onto the main loop, what is refused (bad batches, other sites'
// pages, names, senders off loopback), and where it may listen.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "ScreenHttp.h"
#include "ScreenWorld.h"
#include "TestNetNs.h"
#include "foundation/Json.h"
#include "foundation/Settings.h"
#include "screen/ScreenServer.h"
#include "ui/Button.h"

namespace {

using screentest::http;
using screentest::HttpReply;

class ScreenServerTest : public ScreenWorld {
protected:
    ScreenServerTest() { m_realClock = true; }

    void TearDown() override
    {
        m_server.reset();
        ScreenWorld::TearDown();
    }

    // A server on a free loopback port; its browsers' waits last wait s.
    ui::ScreenServer& serve(double wait = 15)
    {
        ui::ScreenServer::Options o;
        o.address = "127.0.0.1:0";
        o.waitSeconds = wait;
        m_server = std::make_unique<ui::ScreenServer>(o);
        std::string error;
        EXPECT_TRUE(m_server->start(&error)) << error;
        return *m_server;
    }

    // Runs fn on another thread while the main loop runs.
    HttpReply looping(const std::function<HttpReply()>& fn)
    {
        std::optional<HttpReply> out;
        std::atomic<bool> done{false};
        std::thread t([&] {
            out = fn();
            done = true;
        });
        m_loop.runUntil([&] { return done.load(); }, 120);
        t.join();
        return *out;
    }

    HttpReply get(const std::string& path, const std::vector<std::string>& headers = {})
    {
        return looping([&] { return http("GET", m_server->url() + path.substr(1), "", headers); });
    }

    HttpReply postInput(const std::string& body, std::vector<std::string> headers = {"Content-Type: application/json"})
    {
        return looping([&] { return http("POST", m_server->url() + "input", body, headers); });
    }

    static fnd::Json json(const HttpReply& r) { return fnd::Json::parse(r.body).value_or(fnd::Json()); }

    std::unique_ptr<ui::ScreenServer> m_server;
};

} // namespace

TEST_F(ScreenServerTest, ServesThePageWithHeadersThatKeepItToItself)
{
    serve();
    EXPECT_EQ(m_server->url(), "http://127.0.0.1:" + std::to_string(m_server->port()) + "/");
    struct Case {
        const char* path;
        long status;
        const char* type;
        const char* contains;
    } cases[] = {
        {"/", 200, "text/html", "screen.js"},
        {"/index.html", 200, "text/html", "<canvas id=\"screen\""},
        {"/screen.js", 200, "text/javascript", "state?after="},
        {"/screen.css", 200, "text/css", "#device"},
        {"/qiro.settings", 404, "", ""},
        {"/screen.js/../../etc/passwd", 404, "", ""},
        {"/picture/other", 404, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpReply r = get(c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headers["content-type"].rfind(c.type, 0), 0u) << r.headers["content-type"];
        EXPECT_NE(r.body.find(c.contains), std::string::npos);
        EXPECT_EQ(r.headers["x-frame-options"], "DENY");
        EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
        EXPECT_EQ(r.headers["cache-control"], "no-store");
        EXPECT_NE(r.headers["content-security-policy"].find("script-src 'self'"), std::string::npos);
        EXPECT_NE(r.headers["content-security-policy"].find("frame-ancestors 'none'"), std::string::npos);
    }
    EXPECT_EQ(m_server->refusedCount(), 0u);
}

TEST_F(ScreenServerTest, PicturesAreWaitedForAndSentOnlyWhenTheyChange)
{
    auto box = std::make_shared<ui::View>(ui::Rect(20, 200, 100, 100));
    box->setBackgroundColor(ui::Color::rgb255(200, 0, 0));
    m_window->addSubview(box);
    serve(1);
    EXPECT_EQ(get("/picture/main").status, 404) << "nothing drawn before anyone watched";

    // The first wait starts the drawing and ends with the first picture.
    fnd::Json s = json(get("/state?after=0"));
    uint64_t seq = (uint64_t)s["main"]["seq"].asInt();
    ASSERT_GT(seq, 0u);
    EXPECT_EQ(s["main"]["width"].asDouble(), 320);
    EXPECT_EQ(s["main"]["height"].asDouble(), 568);
    EXPECT_FALSE(s["external"]["connected"].asBool());
    EXPECT_FALSE(s["background"].asBool());
    EXPECT_EQ(s["turns"].asInt(), 0);
    HttpReply pic = get("/picture/main");
    EXPECT_EQ(pic.status, 200);
    EXPECT_EQ(pic.headers["content-type"], "image/jpeg");
    EXPECT_EQ(pic.headers["x-qiro-seq"], std::to_string(seq));
    EXPECT_EQ(pic.headers["x-qiro-width"], "320");
    ui::Image img = ui::Image::fromData(pic.body, 2);
    ASSERT_EQ(img.pixelWidth(), 640);
    EXPECT_TRUE(screentest::near(at(img, ui::Point(70, 250)), ui::Color::rgb255(200, 0, 0)));

    // Nothing changes: the drawing goes on while someone waits, but every
    // wait ends without a new picture.
    uint64_t version = (uint64_t)s["version"].asInt();
    uint64_t draws = m_server->pictures().drawCount();
    for (int i = 0; i < 2; i++) {
        fnd::Json again = json(get("/state?after=" + std::to_string(version)));
        EXPECT_EQ((uint64_t)again["version"].asInt(), version);
        EXPECT_EQ((uint64_t)again["main"]["seq"].asInt(), seq);
    }
    EXPECT_GT(m_server->pictures().drawCount(), draws);
    EXPECT_EQ(m_server->pictures().publishCount(), 1u);

    // A change ends the wait with a new picture. Each wait lasts 1 s; like
    // the page, the waiter asks again while nothing has changed (a loaded
    // machine may draw the change after a wait has ended).
    std::atomic<bool> done{false};
    fnd::Json moved;
    std::thread waiter([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do
            moved = json(http("GET", m_server->url() + "state?after=" + std::to_string(version)));
        while ((uint64_t)moved["main"]["seq"].asInt() <= seq && std::chrono::steady_clock::now() < until);
        done = true;
    });
    m_loop.runFor(0.2);
    box->setBackgroundColor(ui::Color::rgb255(0, 0, 200));
    m_loop.runUntil([&] { return done.load(); }, 60);
    waiter.join();
    EXPECT_GT((uint64_t)moved["main"]["seq"].asInt(), seq);
    img = ui::Image::fromData(get("/picture/main").body, 2);
    EXPECT_TRUE(screentest::near(at(img, ui::Point(70, 250)), ui::Color::rgb255(0, 0, 200)));
}

TEST_F(ScreenServerTest, InputGoesToTheMainLoopInOrder)
{
    auto button = std::make_shared<ui::Button>(ui::Rect(100, 200, 120, 60));
    std::vector<std::string> seen;
    button->addTarget(this, [&](ui::Control&) { seen.push_back("up"); }, ui::TouchUpInside);
    button->addTarget(this, [&](ui::Control&) { seen.push_back("down"); }, ui::TouchDown);
    m_window->addSubview(button);
    serve();
    HttpReply r = postInput(R"({"events":[{"type":"touch","phase":"down","x":160,"y":230},)"
                            R"({"type":"touch","phase":"move","x":161,"y":231},)"
                            R"({"type":"touch","phase":"up","x":161,"y":231}]})");
    EXPECT_EQ(r.status, 204) << r.body;
    EXPECT_TRUE(m_loop.runUntil([&] { return seen.size() == 2; }, 60));
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up"}));

    // The page's own origin may send; nothing else does.
    std::string port = std::to_string(m_server->port());
    std::string tap = R"({"events":[{"type":"touch","phase":"down","x":160,"y":230},)"
                      R"({"type":"touch","phase":"up","x":160,"y":230}]})";
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> headers;
        long status;
    } cases[] = {
        {"own origin", tap, {"Content-Type: application/json", "Origin: http://127.0.0.1:" + port}, 204},
        {"another site's page", tap, {"Content-Type: application/json", "Origin: http://evil.example"}, 403},
        {"another port's page", tap, {"Content-Type: application/json", "Origin: http://127.0.0.1:1"}, 403},
        {"a name for us", tap, {"Content-Type: application/json", "Host: evil.example:" + port}, 421},
        {"a form", tap, {"Content-Type: application/x-www-form-urlencoded"}, 415},
        {"plain text", tap, {"Content-Type: text/plain"}, 415},
        {"not a batch", "{}", {"Content-Type: application/json"}, 400},
        {"an unknown event", R"({"events":[{"type":"eval","code":"1"}]})", {"Content-Type: application/json"}, 400},
        {"too large", "{\"events\":[],\"pad\":\"" + std::string(70000, 'x') + "\"}",
         {"Content-Type: application/json"}, 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        HttpReply reply = postInput(c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        m_loop.runFor(0.2);
        if (c.status == 204) {
            EXPECT_TRUE(m_loop.runUntil([&] { return seen.size() == 2; }, 60));
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
    EXPECT_EQ(m_server->refusedCount(), 3u);
    EXPECT_EQ(get("/input").status, 404) << "input is only posted";
}

// Many pages waiting at once never take every thread: input still goes in.
TEST_F(ScreenServerTest, ManyWaitingPagesLeaveRoomForInput)
{
    serve(600);
    uint64_t version = (uint64_t)json(get("/state?after=0"))["version"].asInt();
    std::string wait = m_server->url() + "state?after=" + std::to_string(version);
    // The server's threads less the three kept free for input.
    const int threads = ui::ScreenServer::Options().threads, pages = threads + 4, held = threads - 3;
    std::atomic<int> answered{0};
    std::vector<std::thread> waiting;
    for (int i = 0; i < pages; i++)
        waiting.emplace_back([&] {
            http("GET", wait);
            answered++;
        });
    // Those beyond what may wait are answered at once.
    ASSERT_TRUE(m_loop.runUntil([&] { return answered == pages - held; }, 120)) << answered;
    HttpReply r = postInput(R"({"events":[{"type":"key","key":"Enter"}]})");
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(answered, pages - held) << "the input did not wait for the waiting pages";
    m_server->stop(); // lets the waits go
    for (std::thread& t : waiting)
        t.join();
    EXPECT_EQ(answered, pages);
}

TEST_F(ScreenServerTest, ListensOnlyWhereItMay)
{
    struct Case {
        const char* address;
        const char* clients;
        const char* error; // "" when it starts
    } cases[] = {
        {"127.0.0.1:0", "none", ""},
        {"localhost:0", "", ""},
        {"127.0.0.3:0", "none", ""},
        {"10.9.8.7:0", "none", "screen_remote_clients"},
        {"0.0.0.0:0", "none", "screen_remote_clients"},
        {"[::]:0", "none", "screen_remote_clients"},
        {"example.com:80", "none", "not a numeric address"},
        {"127.0.0.1", "none", "not ADDR:PORT"},
        {"127.0.0.1:0", "10.0.0.0/40", "screen_remote_clients"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ui::ScreenServer::Options o;
        o.address = c.address;
        o.remoteClients = c.clients;
        ui::ScreenServer s(o);
        std::string error;
        EXPECT_EQ(s.start(&error), !*c.error) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(s.isRunning(), !*c.error);
        if (!*c.error) {
            EXPECT_EQ(http("GET", s.url()).status, 200);
        }
    }

    // A port in use is a clear error.
    serve();
    ui::ScreenServer::Options o;
    o.address = "127.0.0.1:" + std::to_string(m_server->port());
    ui::ScreenServer second(o);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:"), std::string::npos) << error;

    // The settings give the defaults.
    fnd::Settings::reset();
    ui::ScreenServer::Options fromSettings = ui::ScreenServer::Options::fromSettings();
    EXPECT_EQ(fromSettings.address, "127.0.0.1:8170");
    EXPECT_EQ(fromSettings.remoteClients, "none");
    ASSERT_EQ(fnd::Settings::set(ui::kSettingScreenAddress, "127.0.0.5:9001"), 0);
    ASSERT_EQ(fnd::Settings::set(ui::kSettingScreenRemoteClients, "10.1.0.0/16"), 0);
    fromSettings = ui::ScreenServer::Options::fromSettings();
    EXPECT_EQ(fromSettings.address, "127.0.0.5:9001");
    EXPECT_EQ(fromSettings.remoteClients, "10.1.0.0/16");
    fnd::Settings::reset();
}

// In a namespace of its own with three addresses on one link: the server
// listens on every address, and serves loopback and the one address the
// setting names, never the other.
TEST_F(ScreenServerTest, BrowsersOffLoopbackAreRefused)
{
    SKIP_UNLESS_NETNS();
    TestNetNs ns("screen");
    ASSERT_TRUE(ns.Ok());
    int n = 10 + getpid() % 200;
    std::string net = "10.77." + std::to_string(n) + ".";
    ASSERT_TRUE(ns.Ip("link add qscr0 type veth peer name qscr1"));
    for (int host : {1, 2, 3})
        ASSERT_TRUE(ns.Ip("addr add " + net + std::to_string(host) + "/24 dev qscr0"));
    ASSERT_TRUE(ns.Ip("link set qscr0 up") && ns.Ip("link set qscr1 up"));

    ui::ScreenServer::Options o;
    o.address = "0.0.0.0:0";
    o.remoteClients = net + "3";
    m_server = std::make_unique<ui::ScreenServer>(o);
    {
        TestNetNsEnter in(ns.Name());
        ASSERT_TRUE(in.Ok());
        std::string error;
        ASSERT_TRUE(m_server->start(&error)) << error;
    }
    std::string port = std::to_string(m_server->port());
    struct Case {
        std::string from, to;
        long status;
    } cases[] = {
        {net + "2", net + "1", 403},     // an address nobody named
        {net + "3", net + "1", 200},     // the named one
        {"127.0.0.1", "127.0.0.1", 200}, // loopback
        {net + "2", net + "2", 403},     // its own address is still not loopback
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " to " + c.to);
        HttpReply r;
        std::thread t([&] {
            TestNetNsEnter in(ns.Name());
            r = http("GET", "http://" + c.to + ":" + port + "/", "", {}, c.from);
        });
        t.join();
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 403) {
            EXPECT_EQ(r.body.find("<canvas"), std::string::npos);
            EXPECT_NE(r.body.find("loopback only"), std::string::npos);
        }
    }
    EXPECT_EQ(m_server->refusedCount(), 2u);
    m_server.reset();
}
