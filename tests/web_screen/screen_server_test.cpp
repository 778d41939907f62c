// The screen server over real HTTP on loopback: the page and its headers,
// pictures waited for and published only when they change, input taken
// back onto the main loop, what is refused (bad batches, other sites'
// pages, names, senders off loopback), hostile requests and connections,
// and where it may listen.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "RawScreenClient.h"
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
    ui::ScreenServer& serve(double wait = 15, ui::ScreenHttpServer::Options http = {})
    {
        ui::ScreenServer::Options o;
        o.address = "127.0.0.1:0";
        o.waitSeconds = wait;
        o.http = http;
        o.pictures.wholeWhenStillSeconds = 0; // a still screen draws nothing at all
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
        {"/favicon.ico", 204, "", ""}, // browsers ask by themselves: no error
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
    // Asked with the main loop held (the drawing the request starts waits
    // for it), so that the answer comes before any picture.
    EXPECT_EQ(http("GET", m_server->url() + "picture/main").status, 404) << "nothing drawn before anyone watched";

    // The first wait starts the drawing and ends with the first picture
    // (like the page, ask again while there is none: the first drawing of
    // a process loads the fonts, which may take longer than a wait).
    fnd::Json s;
    for (int i = 0; i < 60 && s["main"]["seq"].asInt() == 0; i++)
        s = json(get("/state?after=0"));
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

    // Nothing changes: every wait ends without a new picture, and nothing
    // is drawn again meanwhile.
    uint64_t version = (uint64_t)s["version"].asInt();
    uint64_t draws = m_server->pictures().drawCount();
    for (int i = 0; i < 2; i++) {
        fnd::Json again = json(get("/state?after=" + std::to_string(version)));
        EXPECT_EQ((uint64_t)again["version"].asInt(), version);
        EXPECT_EQ((uint64_t)again["main"]["seq"].asInt(), seq);
    }
    EXPECT_EQ(m_server->pictures().drawCount(), draws);
    EXPECT_EQ(m_server->pictures().publishCount(), 1u);

    // A change ends the wait with a new picture. Each wait lasts 1 s; like
    // the page, the waiter asks again while nothing has changed (a loaded
    // machine may draw the change after a wait has ended).
    // The waiter takes each new picture until it shows the change.
    std::atomic<bool> done{false};
    fnd::Json moved;
    ui::Color seen;
    std::thread waiter([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        uint64_t after = version, shown = seq;
        while (!done && std::chrono::steady_clock::now() < until) {
            moved = json(http("GET", m_server->url() + "state?after=" + std::to_string(after)));
            after = std::max(after, (uint64_t)moved["version"].asInt());
            if ((uint64_t)moved["main"]["seq"].asInt() <= shown)
                continue;
            shown = (uint64_t)moved["main"]["seq"].asInt();
            seen = at(ui::Image::fromData(http("GET", m_server->url() + "picture/main").body, 2), ui::Point(70, 250));
            done = screentest::near(seen, ui::Color::rgb255(0, 0, 200));
        }
    });
    m_loop.runFor(0.2);
    box->setBackgroundColor(ui::Color::rgb255(0, 0, 200));
    m_loop.runUntil([&] { return done.load(); }, 60);
    bool changed = done;
    done = true;
    waiter.join();
    EXPECT_TRUE(changed) << "the last picture seen: " << screentest::describe(seen);
    EXPECT_GT((uint64_t)moved["main"]["seq"].asInt(), seq);
}

TEST_F(ScreenServerTest, ABrowserShowingAPictureIsSentOnlyThePartThatChanged)
{
    const ui::Color red = ui::Color::rgb255(200, 0, 0), blue = ui::Color::rgb255(0, 0, 200),
                    green = ui::Color::rgb255(0, 160, 0);
    auto a = std::make_shared<ui::View>(ui::Rect(20, 200, 100, 100));
    a->setBackgroundColor(red);
    m_window->addSubview(a);
    auto b = std::make_shared<ui::View>(ui::Rect(200, 40, 60, 60));
    b->setBackgroundColor(green);
    m_window->addSubview(b);
    serve();
    ASSERT_TRUE(m_server->pictures().drawNow());
    uint64_t first = m_server->pictures().status().main.seq;
    const std::string run = "&run=" + m_server->pictures().run();

    struct Case {
        const char* what;
        std::function<void()> change;
        // The picture the browser shows: 0 the one before, 1 the first one.
        int from;
        const char* part; // "" for the whole picture
        ui::Point point;  // where the change shows
        ui::Color colour;
    } cases[] = {
        {"one box turns blue", [&] { a->setBackgroundColor(blue); }, 0, "32,400,208,208", {70, 250}, blue},
        {"the other box goes", [&] { b->setHidden(true); }, 0, "400,80,128,128", {230, 70},
         ui::Color::whiteColor()},
        {"from two pictures back: both changes", [&] { a->setBackgroundColor(green); }, 1, "32,80,496,528",
         {70, 250}, green},
        {"most of the picture changes", [&] { m_window->setBackgroundColor(blue); }, 0, "", {300, 500}, blue},
    };
    uint64_t before = first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        ASSERT_TRUE(m_server->pictures().drawNow());
        uint64_t seq = m_server->pictures().status().main.seq;
        HttpReply r = get("/picture/main?after=" + std::to_string(c.from == 1 ? first : before) + run);
        before = seq;
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.headers["x-qiro-seq"], std::to_string(seq));
        EXPECT_EQ(r.headers["x-qiro-part"], c.part);
        ui::Image img = ui::Image::fromData(r.body, 2);
        ASSERT_FALSE(img.isNull());
        // A part's pixels lie at its place in the whole picture.
        ui::Point at0;
        if (*c.part) {
            int x = 0, y = 0, w = 0, h = 0;
            ASSERT_EQ(sscanf(c.part, "%d,%d,%d,%d", &x, &y, &w, &h), 4);
            EXPECT_EQ(img.pixelWidth(), w);
            EXPECT_EQ(img.pixelHeight(), h);
            at0 = ui::Point(x / 2.0, y / 2.0);
        } else {
            EXPECT_EQ(img.pixelWidth(), 640);
        }
        ui::Color seen = at(img, ui::Point(c.point.x - at0.x, c.point.y - at0.y));
        EXPECT_TRUE(screentest::near(seen, c.colour)) << screentest::describe(seen);
    }
    // A picture the server does not know of, or no number at all: the whole.
    for (std::string after : {"?after=999999" + run, "?after=" + run, "?after=x1" + run, std::string()}) {
        HttpReply r = get(std::string("/picture/main") + after);
        EXPECT_EQ(r.status, 200) << after;
        EXPECT_EQ(r.headers.count("x-qiro-part"), 0u) << after;
        EXPECT_EQ(ui::Image::fromData(r.body, 2).pixelWidth(), 640) << after;
    }
}

TEST_F(ScreenServerTest, APageFromAnEarlierRunGetsTheNewRunsWholePictureAtOnce)
{
    const ui::Color red = ui::Color::rgb255(200, 0, 0), blue = ui::Color::rgb255(0, 0, 200);
    auto box = std::make_shared<ui::View>(ui::Rect(20, 200, 100, 100));
    box->setBackgroundColor(red);
    m_window->addSubview(box);
    // Waits far longer than the client's own time-out: a wait held for
    // its length fails the request.
    serve(3600);
    const int port = m_server->port();
    for (int i = 0; i < 4; i++) {
        box->setCenter(ui::Point(70 + 10 * i, 250));
        ASSERT_TRUE(m_server->pictures().drawNow());
    }
    fnd::Json old = json(get("/state?after=0"));
    const std::string oldRun = old["run"].asText();
    const uint64_t oldVersion = (uint64_t)old["version"].asInt(), oldSeq = (uint64_t)old["main"]["seq"].asInt();
    ASSERT_EQ(oldRun.size(), 16u);

    // The application ends and starts again on the same address, with
    // another screen; it draws as many pictures again, and more.
    m_server.reset();
    box->setBackgroundColor(blue);
    ui::ScreenServer::Options o;
    o.address = "127.0.0.1:" + std::to_string(port);
    o.waitSeconds = 3600;
    m_server = std::make_unique<ui::ScreenServer>(o);
    std::string error;
    ASSERT_TRUE(m_server->start(&error)) << error;
    for (int i = 0; m_server->pictures().status().main.seq <= oldSeq + 1; i++) {
        ASSERT_LT(i, 20);
        box->setCenter(ui::Point(70, 250 + 10 * (i % 2)));
        ASSERT_TRUE(m_server->pictures().drawNow());
    }
    const std::string run = m_server->pictures().run();
    ASSERT_NE(run, oldRun);
    // This run's own picture numbered like the page's knows what changed
    // since: answered against it, the page would get a part.
    EXPECT_NE(get("/picture/main?after=" + std::to_string(oldSeq) + "&run=" + run).headers["x-qiro-part"], "");

    struct Case {
        const char* what;
        std::string ask;
    } waits[] = {
        {"the old run's version", "/state?after=" + std::to_string(oldVersion) + "&run=" + oldRun},
        {"the old run's version, as far as this run's",
         "/state?after=" + std::to_string(m_server->pictures().status().version) + "&run=" + oldRun},
        {"a version this run has not reached", "/state?after=" + std::to_string(oldVersion + 1000)},
    };
    for (const Case& c : waits) {
        SCOPED_TRACE(c.what);
        HttpReply r = get(c.ask);
        EXPECT_EQ(r.status, 200) << "held";
        fnd::Json s = json(r);
        EXPECT_EQ(s["run"].asText(), run);
        EXPECT_EQ((uint64_t)s["main"]["seq"].asInt(), m_server->pictures().status().main.seq);
    }

    Case pictures[] = {
        {"the part since the old run's picture", "/picture/main?after=" + std::to_string(oldSeq) + "&run=" + oldRun},
        {"a part naming no run", "/picture/main?after=" + std::to_string(oldSeq)},
    };
    for (const Case& c : pictures) {
        SCOPED_TRACE(c.what);
        HttpReply r = get(c.ask);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.headers.count("x-qiro-part"), 0u) << r.headers["x-qiro-part"];
        EXPECT_EQ(r.headers["x-qiro-run"], run);
        ui::Image img = ui::Image::fromData(r.body, 2);
        ASSERT_EQ(img.pixelWidth(), 640);
        EXPECT_TRUE(screentest::near(at(img, ui::Point(70, 250)), blue));
    }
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

namespace {

const char* kTap = R"({"events":[{"type":"touch","phase":"down","x":160,"y":230},)"
                   R"({"type":"touch","phase":"up","x":160,"y":230}]})";

// body in chunks of at most n bytes.
std::string chunked(const std::string& body, size_t n)
{
    std::string out;
    for (size_t at = 0; at < body.size(); at += n) {
        std::string part = body.substr(at, n);
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

// Requests no browser sends: each gets its status, and nothing beyond the
// bounds is taken, however the body is framed.
TEST_F(ScreenServerTest, HostileRequestsGetTheirStatusAndNothingBeyondTheBoundsIsTaken)
{
    auto button = std::make_shared<ui::Button>(ui::Rect(100, 200, 120, 60));
    int taps = 0;
    button->addTarget(this, [&](ui::Control&) { taps++; }, ui::TouchUpInside);
    m_window->addSubview(button);
    serve();
    std::string host = "Host: 127.0.0.1:" + std::to_string(m_server->port()) + "\r\n";
    std::string post = "POST /input HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    // A batch of 200 KB: taps padded out.
    std::string big = std::string(R"({"events":[{"type":"touch","phase":"down","x":160,"y":230},)") +
                      R"({"type":"touch","phase":"up","x":160,"y":230}],"pad":")" + std::string(200000, 'x') + "\"}";
    struct Case {
        const char* what;
        std::string request;
        int status;
        int taps; // applied afterwards
    } cases[] = {
        {"a chunked batch", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(kTap, 7), 204, 1},
        {"a chunked batch of 200 KB", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(big, 4096), 413, 0},
        {"chunks of 200 KB declared, none sent", post + "Transfer-Encoding: chunked\r\n\r\n30d40\r\n", 413, 0},
        {"a length of 10 MB", post + "Content-Length: 10000000\r\n\r\n", 413, 0},
        {"a length and chunks", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, 0},
        {"two lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n12345", 400, 0},
        {"another coding", post + "Transfer-Encoding: gzip\r\n\r\n", 501, 0},
        {"a chunk size that is no number", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, 0},
        {"a chunk longer than it says", post + "Transfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n0\r\n\r\n", 400, 0},
        {"a header line folded", "GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n  2\r\n\r\n", 400, 0},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", 505, 0},
        {"no request line", "hello\r\n\r\n", 400, 0},
        {"200 header lines", "GET / HTTP/1.1\r\n" + host + [] {
             std::string h;
             for (int i = 0; i < 200; i++)
                 h += "X-" + std::to_string(i) + ": 1\r\n";
             return h;
         }() + "\r\n", 431, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        taps = 0;
        screentest::RawScreenClient client(m_server->port());
        ASSERT_TRUE(client.Ok());
        client.Send(c.request);
        std::string reply;
        m_loop.runUntil([&] { return !(reply = client.Read(20, true)).empty() && client.Status() != 0; }, 60);
        EXPECT_EQ(client.Status(), c.status) << reply.substr(0, 200);
        m_loop.runFor(0.2);
        EXPECT_EQ(taps, c.taps);
    }
}

// One connection sending 16 MB of header lines: the server reads no more
// than its bound, answers 431 and closes; it keeps serving.
TEST_F(ScreenServerTest, AnEndlessHeadIsCutAtItsBound)
{
    serve();
    screentest::RawScreenClient client(m_server->port());
    ASSERT_TRUE(client.Ok());
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server->port()) + "\r\n"));
    const std::string lines = [] {
        std::string l;
        for (int i = 0; i < 1000; i++)
            l += "X-Padding-" + std::to_string(i) + ": " + std::string(40, 'p') + "\r\n";
        return l;
    }();
    size_t sent = 0;
    while (sent < (16u << 20) && client.Status() == 0 && client.Send(lines)) {
        sent += lines.size();
        client.Read(1, true);
    }
    client.Read(10000, true);
    EXPECT_EQ(client.Status(), 431);
    EXPECT_LT(sent, 16u << 20) << "the server stopped reading before 16 MB";
    EXPECT_TRUE(client.ClosedByServer(10000));
    EXPECT_EQ(get("/").status, 200);
    EXPECT_TRUE(qtest::WaitUntil([&] { return m_server->openConnections() <= 1; }, 10000));
}

// Connections that send a header line now and then and never finish hold
// no thread: a person's input goes in while all of them still trickle, and
// they cost their client its oldest connections, never a new one.
TEST_F(ScreenServerTest, SlowSendersHoldNoThreadAndInputGetsThrough)
{
    auto button = std::make_shared<ui::Button>(ui::Rect(100, 200, 120, 60));
    int taps = 0;
    button->addTarget(this, [&](ui::Control&) { taps++; }, ui::TouchUpInside);
    m_window->addSubview(button);
    ui::ScreenHttpServer::Options http;
    http.requestSeconds = 600; // only the design lets input through here, not the deadline
    serve(15, http);
    const int slow = 40; // more than the server's 16 threads and its bound per client
    std::vector<std::unique_ptr<screentest::RawScreenClient>> senders;
    for (int i = 0; i < slow; i++) {
        senders.push_back(std::make_unique<screentest::RawScreenClient>(m_server->port()));
        ASSERT_TRUE(senders.back()->Ok());
        senders.back()->Send("GET /state?after=0 HTTP/1.1\r\n");
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int round = 0; round < 600 && !stop; round++) {
            for (auto& s : senders)
                s->Send("X-Slow-" + std::to_string(round) + ": 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // The bound per client lets the first ones go as more came.
    EXPECT_TRUE(qtest::WaitUntil([&] { return m_server->evictedCount() >= (uint64_t)(slow - 32); }, 30000));
    HttpReply r = postInput(kTap);
    EXPECT_EQ(r.status, 204) << r.body;
    EXPECT_TRUE(m_loop.runUntil([&] { return taps == 1; }, 60));
    int stillOpen = 0;
    for (auto& s : senders)
        stillOpen += !s->ClosedByServer(0);
    stop = true;
    trickle.join();
    EXPECT_GE(stillOpen, 30) << "the slow senders were still there when the input went in";
    EXPECT_EQ(m_server->timedOutCount(), 0u);
}

// A request that takes longer than the deadline is answered 408 and closed.
TEST_F(ScreenServerTest, ARequestPastItsDeadlineIsClosed)
{
    ui::ScreenHttpServer::Options http;
    http.requestSeconds = 1;
    serve(15, http);
    screentest::RawScreenClient client(m_server->port());
    ASSERT_TRUE(client.Ok());
    client.Send("GET / HTTP/1.1\r\n");
    int lines = 0;
    while (lines < 300 && !client.ClosedByServer(100))
        client.Send("X-Slow-" + std::to_string(lines++) + ": 1\r\n");
    EXPECT_TRUE(client.ClosedByServer(0));
    EXPECT_EQ(client.Status(), 408);
    EXPECT_EQ(m_server->timedOutCount(), 1u);
    EXPECT_EQ(get("/").status, 200);
}

// Each client keeps at most its bound of connections: idle ones beyond it
// are closed, oldest first, and a new request is still served.
TEST_F(ScreenServerTest, AClientKeepsAtMostItsBoundOfConnections)
{
    ui::ScreenHttpServer::Options http;
    http.maxPerClient = 4;
    serve(15, http);
    std::vector<std::unique_ptr<screentest::RawScreenClient>> idle;
    for (int i = 0; i < 10; i++) {
        idle.push_back(std::make_unique<screentest::RawScreenClient>(m_server->port()));
        ASSERT_TRUE(idle.back()->Ok());
    }
    EXPECT_TRUE(qtest::WaitUntil([&] { return m_server->evictedCount() >= 6; }, 30000));
    EXPECT_LE(m_server->openConnections(), 4);
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(idle[(size_t)i]->ClosedByServer(5000)) << "the oldest went first: " << i;
    EXPECT_EQ(get("/").status, 200);
    EXPECT_LE(m_server->openConnections(), 4);
}

// Only the screen's own page gets pictures and the state: another site's
// image tag or script is refused (the browser says who asks), and every
// reply keeps its pictures to the same origin.
TEST_F(ScreenServerTest, OnlyTheScreensOwnPageGetsItsPictures)
{
    serve(1);
    json(get("/state?after=0"));
    ASSERT_TRUE(m_loop.runUntil([&] { return m_server->pictures().status().main.seq > 0; }, 60));
    struct Case {
        const char* what;
        const char* path;
        std::vector<std::string> headers;
        long status;
    } cases[] = {
        {"the page's own fetch", "/picture/main", {"Sec-Fetch-Site: same-origin", "Sec-Fetch-Dest: empty"}, 200},
        {"no word from the browser", "/picture/main", {}, 200},
        {"typed into the address bar", "/picture/main", {"Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate"}, 200},
        {"another site's image tag", "/picture/main",
         {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: image"}, 403},
        {"another port's page", "/picture/main", {"Sec-Fetch-Site: same-site", "Sec-Fetch-Dest: image"}, 403},
        {"another site's script asking the state", "/state?after=0", {"Sec-Fetch-Site: cross-site"}, 403},
        {"a link from another site to the page", "/", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"}, 200},
        {"another site's frame of the script", "/screen.js", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate"},
         403},
    };
    uint64_t refusedBefore = m_server->refusedCount();
    int refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply r = get(c.path, c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.headers["cross-origin-resource-policy"], "same-origin");
        if (c.status == 403) {
            refusals++;
            EXPECT_EQ(r.headers["content-type"].rfind("text/plain", 0), 0u);
        }
    }
    EXPECT_EQ(m_server->refusedCount() - refusedBefore, (uint64_t)refusals);
}
