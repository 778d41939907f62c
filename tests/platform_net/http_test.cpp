// The HTTP client against the simulator on loopback: what it sends (read
// back from the simulator's request log), what it reports for each kind of
// failure, cancel, many requests at once, and shutdown with transfers open.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "NetTestUtil.h"
#include "TestWait.h"
#include "foundation/Clock.h"
#include "foundation/Json.h"

using fnd::Json;
using net::HttpError;
using net::HttpRequest;
using net::HttpResponse;

// Runs net::HttpClient against the simulator child: a test sets up routes or faults, starts
// requests, turns the main loop until the completions have run, and then checks the response or
// the simulator's log. Completions are delivered by the main loop, so none arrives unless the test
// drives it, while the response hook is called on a worker thread. Many callbacks write to locals
// of the test by reference, so a test has to wait for them, cancel them or shut the client down
// before those locals go.
TEST_F(NetTest, RequestsArriveAsSentWhateverTheirBody)
{
    struct Case {
        const char* name;
        std::function<void(std::function<void(const HttpResponse&)>)> send;
        const char* method;
        const char* path;
        const char* query;
        const char* contentType; // prefix of the Content-Type sent
        std::string body;
    };
    std::vector<Case> cases = {
        {"get with a query",
         [&](auto done) { m_client.get(m_sim.Url("/json/a.json?x=1&y=%E4%B8%AD"), done); }, "GET", "/json/a.json",
         "x=1&y=%E4%B8%AD", "", ""},
        {"form post",
         [&](auto done) {
             // The & and = inside the value must be escaped or the server would see extra fields,
             // and the space is expected as %20, not +. The Chinese character goes out as its
             // three UTF-8 bytes, E4 B8 AD.
             m_client.postForm(m_sim.Url("/json/feedback/upload"), {{"content", "a b&c=d"}, {"type", "中"}}, done);
         },
         "POST", "/json/feedback/upload", "", "application/x-www-form-urlencoded",
         "content=a%20b%26c%3Dd&type=%E4%B8%AD"},
        {"json post",
         [&](auto done) {
             // The body is compared as text, so key order matters: token is set first, yet n is
             // written first.
             m_client.postJson(m_sim.Url("/push/register"), Json::object().set("token", "t\"1").set("n", 2), done);
         },
         "POST", "/push/register", "", "application/json", R"({"n":2,"token":"t\"1"})"},
        {"custom method with a body",
         [&](auto done) {
             HttpRequest r;
             r.method = "PUT";
             r.url = m_sim.Url("/put/here");
             r.body = "raw";
             r.headers.add("Content-Type", "text/plain");
             m_client.start(r, done);
         },
         "PUT", "/put/here", "", "text/plain", "raw"},
    };
    for (const Case& c : cases) {
        // Clearing the log for each case makes log[0] this case's request, and lets the size check
        // catch a request sent twice.
        ASSERT_TRUE(m_sim.Control("log/clear", Json::object()));
        bool finished = false;
        c.send([&](const HttpResponse&) { finished = true; });
        ASSERT_TRUE(m_loop.runUntil([&] { return finished; }, 60)) << c.name;
        Json log = m_sim.Log();
        ASSERT_EQ(log.size(), 1u) << c.name;
        const Json& e = log[0];
        EXPECT_EQ(e["method"].asText(), c.method) << c.name;
        EXPECT_EQ(e["path"].asText(), c.path) << c.name;
        EXPECT_EQ(e["query"].asText(), c.query) << c.name;
        EXPECT_EQ(e["body"].asText(), c.body) << c.name;
        // rfind with position 0 is a starts-with test, so parameters after the type are allowed.
        // The GET row's empty prefix matches whatever was sent, even nothing.
        EXPECT_EQ(qirotest::CSimJsonChild::Header(e, "Content-Type").rfind(c.contentType, 0), 0u)
            << c.name << ": " << qirotest::CSimJsonChild::Header(e, "Content-Type");
    }
}

TEST_F(NetTest, MultipartPartsArriveWithNamesFilesAndTypes)
{
    bool finished = false;
    // A part is name, content, file name and type; the plain field leaves the last two empty. The
    // picture's length is given explicitly: one byte 0x89, three letters, CR and LF make 6.
    m_client.postMultipart(m_sim.Url("/upload"),
                           {{"content", "hello", "", ""}, {"pic", std::string("\x89PNG\r\n", 6), "a.png", "image/png"}},
                           [&](const HttpResponse&) { finished = true; });
    ASSERT_TRUE(m_loop.runUntil([&] { return finished; }, 60));
    auto log = m_sim.LogFor("/upload");
    ASSERT_EQ(log.size(), 1u);
    const Json& parts = log[0]["parts"];
    ASSERT_EQ(parts.size(), 2u);
    // Keyed by name, so the checks don't depend on the order of the parts.
    std::map<std::string, Json> byName;
    for (const Json& p : parts.items())
        byName[p["name"].asText()] = p;
    EXPECT_EQ(byName["content"]["content"].asText(), "hello");
    EXPECT_EQ(byName["pic"]["filename"].asText(), "a.png");
    EXPECT_EQ(byName["pic"]["content_type"].asText(), "image/png");
    EXPECT_EQ(qirotest::CSimJsonChild::Header(log[0], "Content-Type").rfind("multipart/form-data", 0), 0u);
}

TEST_F(NetTest, HeadersAreSentAndTheDefaultUserAgentOnlyWhenNoneIsGiven)
{
    ASSERT_TRUE(m_sim.Route("/h/with", 200, {}, "{}"));
    ASSERT_TRUE(m_sim.Route("/h/without", 200, {}, "{}"));
    HttpRequest r;
    r.url = m_sim.Url("/h/with");
    r.headers.add("Referer", "http://127.20.0.1/mark");
    r.headers.add("User-Agent", "ZFIZ_CQU_GCDLWO_ospn_fkvekh");
    r.headers.add("X-Injected", "a\r\nX-Evil: 1"); // a line break is never sent
    EXPECT_TRUE(fetch(r).ok());
    m_client.setDefaultUserAgent("QiroTest/2");
    EXPECT_TRUE(get("/h/without").ok());

    auto with = m_sim.LogFor("/h/with"), without = m_sim.LogFor("/h/without");
    ASSERT_EQ(with.size(), 1u);
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(qirotest::CSimJsonChild::Header(with[0], "Referer"), "http://127.20.0.1/mark");
    EXPECT_EQ(qirotest::CSimJsonChild::Header(with[0], "User-Agent"), "ZFIZ_CQU_GCDLWO_ospn_fkvekh");
    EXPECT_EQ(qirotest::CSimJsonChild::Header(with[0], "X-Evil"), "");
    // The header that carried the line break is not cut short and sent as "a" either; its name
    // reads back empty too.
    EXPECT_EQ(qirotest::CSimJsonChild::Header(with[0], "X-Injected"), "");
    EXPECT_EQ(qirotest::CSimJsonChild::Header(without[0], "User-Agent"), "QiroTest/2");
    EXPECT_EQ(qirotest::CSimJsonChild::Header(without[0], "Referer"), "");
}

TEST_F(NetTest, TheConfigurationDocumentPointsBackAtTheSimulator)
{
    // Fixes the simulator's date so that the Date header can be compared exactly, both in the hook
    // and in the response.
    ASSERT_TRUE(m_sim.Control("date", Json::object().set("date", "Sun, 13 Dec 2026 06:45:00 GMT")));
    std::vector<std::string> hookSaw;
    std::atomic<bool> hookOnWorker{false};
    // The hook fills hookSaw on the worker without a lock. That works because the test reads it
    // only after fetch has returned, and the head is seen before the completion is delivered.
    m_client.setResponseHook([&](const net::HttpClient::ResponseHead& h) {
        hookOnWorker = !fnd::RunLoop::main().isMainThread();
        hookSaw.push_back(h.url + " " + h.headers.get("Date"));
    });
    HttpResponse r = get("/json/qita/yidongzhupeizhi/index.json?rnd=1765608300.000000");
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.get("Date"), "Sun, 13 Dec 2026 06:45:00 GMT");
    ASSERT_EQ(hookSaw.size(), 1u) << "the hook sees the head once, before the completion";
    EXPECT_EQ(hookSaw[0], m_sim.Url("/json/qita/yidongzhupeizhi/index.json?rnd=1765608300.000000") +
                              " Sun, 13 Dec 2026 06:45:00 GMT");
    EXPECT_TRUE(hookOnWorker);
    auto doc = Json::parse(r.text());
    ASSERT_TRUE(doc);
    const Json& data = (*doc)["data"];
    ASSERT_EQ(data.size(), 45u);
    std::set<std::string> titles;
    for (const Json& e : data.items()) {
        titles.insert(e.textOf("title"));
        std::string url = e.textOf("url");
        if (url.rfind("http", 0) == 0) {
            // The slash after the base matters: without it, a base ending in port 80 would also
            // match port 8080.
            EXPECT_EQ(url.rfind(m_sim.Base() + "/", 0), 0u) << url;
        }
    }
    // Equal to the number of entries, so no title occurs twice.
    EXPECT_EQ(titles.size(), 45u);
    for (const char* t : {"adios_url", "piphone_url", "pmode_url", "qidongv1_url", "version_url", "mark_url"})
        EXPECT_TRUE(titles.count(t)) << t;
}

TEST_F(NetTest, FailuresSurfaceWithTheirKindAndStatus)
{
    ASSERT_TRUE(m_sim.Fault("/f/500", "status", 500));
    ASSERT_TRUE(m_sim.Fault("/f/404", "status", 404));
    ASSERT_TRUE(m_sim.Fault("/f/drop", "drop"));
    ASSERT_TRUE(m_sim.Fault("/f/empty", "empty"));
    ASSERT_TRUE(m_sim.Fault("/f/nonjson", "nonjson"));
    struct Case {
        std::string url;
        HttpError::Kind kind;
        int code; // the status, or 0 when any code will do
        int status;
        bool bodyIsJson;
    };
    // The client judges the transfer and the status, not the content: an empty or non-JSON body
    // with status 200 is still a success. A Status failure keeps its body, as the missing
    // document's JSON shows. Without any reply, whether the connection was dropped or refused or
    // the URL is one the client won't take, the status stays 0.
    const Case cases[] = {
        {m_sim.Url("/f/500"), HttpError::Kind::Status, 500, 500, false},
        {m_sim.Url("/f/404"), HttpError::Kind::Status, 404, 404, false},
        {m_sim.Url("/no/such/document.json"), HttpError::Kind::Status, 404, 404, true},
        {m_sim.Url("/f/drop"), HttpError::Kind::Transport, 0, 0, false},
        {m_sim.Url("/f/empty"), HttpError::Kind::None, 0, 200, false},
        {m_sim.Url("/f/nonjson"), HttpError::Kind::None, 0, 200, false},
        {"http://127.20.0.1:1/refused", HttpError::Kind::Transport, 0, 0, false},
        {"ftp://127.20.0.1/file", HttpError::Kind::BadUrl, 0, 0, false},
        {"not an address", HttpError::Kind::BadUrl, 0, 0, false},
        {"", HttpError::Kind::BadUrl, 0, 0, false},
    };
    for (const Case& c : cases) {
        HttpRequest req;
        req.url = c.url;
        HttpResponse r = fetch(req);
        EXPECT_EQ(r.error.kind, c.kind) << c.url << ": " << r.error.message;
        if (c.code) {
            EXPECT_EQ(r.error.code, c.code) << c.url;
        }
        EXPECT_EQ(r.status, c.status) << c.url;
        EXPECT_EQ(r.ok(), c.kind == HttpError::Kind::None) << c.url;
        if (c.kind != HttpError::Kind::None) {
            EXPECT_FALSE(r.error.message.empty()) << c.url;
        }
        EXPECT_EQ(Json::parse(r.body).has_value(), c.bodyIsJson) << c.url;
    }
}

TEST_F(NetTest, ASlowReplyTimesOut)
{
    ASSERT_TRUE(m_sim.Fault("/slow", "delay", 500, 30000));
    HttpRequest r;
    r.url = m_sim.Url("/slow");
    r.timeout = 0.5;
    HttpResponse resp = fetch(r);
    EXPECT_EQ(resp.error.kind, HttpError::Kind::Transport);
    // The kind alone would not tell a time-out from a refused or dropped connection, since all of
    // them are Transport.
    EXPECT_EQ(resp.error.code, 28) << resp.error.message; // libcurl's time-out
}

TEST_F(NetTest, AVirtualClockWaitsForARequestOnlyAsLongAsItsHoldAllows)
{
    fnd::VirtualClock& clock = fnd::useVirtualClock();
    ASSERT_TRUE(m_sim.Fault("/held", "delay", 500, 4000));
    HttpRequest r;
    r.url = m_sim.Url("/held");
    bool done = false;
    auto start = [&] {
        done = false;
        m_client.start(r, [&](const HttpResponse&) { done = true; });
    };

    // By default time stands still until the reply is in.
    start();
    double t0 = clock.monotonic();
    ASSERT_TRUE(m_loop.runUntil([&] { return done; }, 60));
    // The reply took real time, but the virtual clock did not move, so timers on it cannot run
    // ahead of a request in flight.
    EXPECT_EQ(clock.monotonic(), t0);

    // With a short hold the loop moves on to its deadline while the reply
    // is still on its way; the reply still arrives.
    r.clockHoldSeconds = 0.1;
    start();
    t0 = clock.monotonic();
    // The 30 seconds are virtual. Once the hold of 0.1 is used up, the clock may jump to the
    // deadline, so runUntil gives up long before the delayed reply is in, and the clock reads
    // exactly 30 more.
    EXPECT_FALSE(m_loop.runUntil([&] { return done; }, 30));
    EXPECT_EQ(clock.monotonic(), t0 + 30);
    // runFor(0) delivers what is ready without asking for more loop time. The wait also keeps done
    // alive until the completion, which writes to it by reference, has run.
    EXPECT_TRUE(qtest::WaitUntil(
        [&] {
            m_loop.runFor(0);
            return done;
        },
        30000));
}

TEST_F(NetTest, ACancelledRequestNeverCompletes)
{
    // Both requests wait at the simulator; the first is cancelled at once.
    // By the time the second has completed the first would have too.
    ASSERT_TRUE(m_sim.Fault("/wait", "delay", 500, 300));
    int cancelledCalls = 0;
    bool second = false;
    net::RequestId first = m_client.get(m_sim.Url("/wait"), [&](const HttpResponse&) { ++cancelledCalls; });
    m_client.get(m_sim.Url("/wait"), [&](const HttpResponse&) { second = true; });
    EXPECT_TRUE(m_client.cancel(first));
    // The first cancel already forgot the id, so a second one finds nothing to cancel and says so.
    EXPECT_FALSE(m_client.cancel(first));
    ASSERT_TRUE(m_loop.runUntil([&] { return second; }, 60));
    m_loop.runFor(0.2);
    EXPECT_EQ(cancelledCalls, 0);
    EXPECT_EQ(m_client.pendingCount(), 0u);

    // Cancelled after the reply arrived but before the loop delivered it.
    bool third = false;
    net::RequestId late = m_client.get(m_sim.Url("/json/qita/yidongzhupeizhi/index.json"),
                                       [&](const HttpResponse&) { third = true; });
    // This wait does not turn the main loop, so a completion that is ready stays undelivered. The
    // log entry shows that the request has reached the simulator.
    EXPECT_TRUE(qtest::WaitUntil([&] { return !m_sim.LogFor("/json/qita/yidongzhupeizhi/index.json").empty(); },
                                 30000));
    // Gives the worker time to take in the reply, still without running the loop. If the reply
    // were later than that, the cancel would hit an open transfer and the checks below would hold
    // just the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // True, because a request counts as pending until its completion is delivered, not just until
    // its reply is in.
    EXPECT_TRUE(m_client.cancel(late));
    m_loop.runFor(0.3);
    EXPECT_FALSE(third);
}

TEST_F(NetTest, FiftyRequestsInFlightAllCompleteOnTheMainLoop)
{
    ASSERT_TRUE(m_sim.Route("/many", 200, {}, "{\"ok\":1}"));
    // The delay keeps the replies back so that the requests overlap instead of finishing one by
    // one.
    ASSERT_TRUE(m_sim.Fault("/many", "delay", 500, 200));
    // Neither the set nor offMain is locked, which relies on the completions running on the main
    // thread. As a set it counts distinct requests, so one that completed twice could not stand in
    // for one that never did.
    std::set<int> done;
    int offMain = 0;
    for (int i = 0; i < 50; ++i)
        m_client.get(m_sim.Url("/many?i=" + std::to_string(i)), [&, i](const HttpResponse& r) {
            if (!m_loop.isMainThread())
                ++offMain;
            EXPECT_TRUE(r.ok()) << r.error.message;
            done.insert(i);
        });
    EXPECT_EQ(m_client.pendingCount(), 50u);
    ASSERT_TRUE(m_loop.runUntil([&] { return done.size() == 50; }, 120));
    EXPECT_EQ(offMain, 0);
    // Exactly one arrival per request: none was sent again.
    EXPECT_EQ(m_sim.LogFor("/many").size(), 50u);
}

TEST_F(NetTest, ShutdownWithTransfersOpenCancelsThemCleanly)
{
    ASSERT_TRUE(m_sim.Fault("/hang", "delay", 500, 60000));
    int calls = 0;
    {
        net::HttpClient client(&m_cookies);
        for (int i = 0; i < 10; ++i)
            client.get(m_sim.Url("/hang"), [&](const HttpResponse&) { ++calls; });
        // Waits until the simulator has seen all ten, so that shutdown meets transfers really
        // under way and not requests still waiting to start.
        qtest::WaitUntil([&] { return m_sim.LogFor("/hang").size() >= 10; }, 30000);
        EXPECT_EQ(m_sim.LogFor("/hang").size(), 10u);
        client.shutdown();
        EXPECT_EQ(client.pendingCount(), 0u);
        // After shutdown a request fails at once (on the loop), never hangs.
        HttpError after;
        client.get(m_sim.Url("/json/x"), [&](const HttpResponse& r) { after = r.error; });
        m_loop.runFor(0.1);
        EXPECT_EQ(after.kind, HttpError::Kind::ShutDown);
    } // the destructor after shutdown is harmless
    // Turns the loop once more after the client is gone, so that a completion left behind by any
    // of the ten would run and be counted.
    m_loop.runFor(0.2);
    EXPECT_EQ(calls, 0);
    // Cancelled requests must also give back the work they registered with the loop, not just stay
    // silent.
    EXPECT_EQ(m_loop.externalWorkCount(), 0u);
}

namespace {

// Established TCP connections of this machine's loopback to port (the
// client ends of connections to a local server).
int EstablishedTo(int port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // the heading
    int n = 0;
    while (std::getline(in, line)) {
        unsigned remPort = 0, state = 0;
        char local[64], remote[64];
        // The columns are the entry number, which is skipped, the local and remote address, and
        // the state in hex. The width of 63 leaves room for the terminating zero in the 64-byte
        // buffers.
        if (sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote, &state) != 3)
            continue;
        const char* colon = strchr(remote, ':');
        // The port follows the colon in hex, so 8080 appears as 1F90. State 01 is ESTABLISHED.
        // Matching the remote port counts the client's end alone; the server's end of the same
        // connection has that port on its local side.
        if (colon && sscanf(colon + 1, "%x", &remPort) == 1 && (int)remPort == port && state == 0x01)
            ++n;
    }
    return n;
}

} // namespace

TEST_F(NetTest, ShutdownClosesTheConnectionsKeptForReuse)
{
    // An idle kept connection would hold a server's stop until its
    // keep-alive ran out.
    net::HttpClient client(&m_cookies);
    bool done = false;
    client.get(m_sim.Url("/json/kept"), [&](const HttpResponse&) { done = true; });
    ASSERT_TRUE(m_loop.runUntil([&] { return done; }, 60));
    EXPECT_EQ(EstablishedTo(m_sim.Port()), 1) << "kept for the next request";
    client.shutdown();
    // Read straight after shutdown() with no turn of the loop between, so the connection has to be
    // closed by the time the call returns.
    EXPECT_EQ(EstablishedTo(m_sim.Port()), 0);
}

TEST_F(NetTest, RedirectsAreFollowedAndAPostBecomesAGet)
{
    ASSERT_TRUE(m_sim.Route("/r/from", 302, {{"Location", "/r/to?x=1"}}, ""));
    ASSERT_TRUE(m_sim.Route("/r/to", 200, {}, "{\"arrived\":1}"));
    ASSERT_TRUE(m_sim.Route("/r/loop", 302, {{"Location", "/r/loop"}}, ""));
    bool done = false;
    HttpResponse got;
    m_client.postForm(m_sim.Url("/r/from"), {{"a", "1"}}, [&](const HttpResponse& r) {
        got = r;
        done = true;
    });
    ASSERT_TRUE(m_loop.runUntil([&] { return done; }, 60));
    EXPECT_TRUE(got.ok()) << got.error.message;
    // The response carries the address finally reached, with the query from Location, not the one
    // requested.
    EXPECT_EQ(got.url, m_sim.Url("/r/to?x=1"));
    EXPECT_EQ(got.body, "{\"arrived\":1}");
    auto to = m_sim.LogFor("/r/to");
    ASSERT_EQ(to.size(), 1u);
    EXPECT_EQ(to[0]["method"].asText(), "GET");
    EXPECT_EQ(to[0]["body"].asText(), "");

    HttpResponse loop = get("/r/loop");
    EXPECT_EQ(loop.error.kind, HttpError::Kind::Status) << "an endless redirect ends as the redirect it is";
    EXPECT_EQ(loop.status, 302);
    // The first request plus ten redirects followed. After that the client stops and hands back
    // the last 302.
    EXPECT_EQ(m_sim.LogFor("/r/loop").size(), 11u);
}

TEST_F(NetTest, BodiesAreDecodedByTheirDeclaredCharset)
{
    // "中文" in GBK, and a declaration-free body that is not UTF-8.
    ASSERT_TRUE(m_sim.Route("/gbk", 200, {}, "", "text/plain; charset=gbk"));
    // These responses are filled in by hand, so text() is tested without a transfer. D6 D0 and CE
    // C4 are the two characters in GBK. E9 followed by nothing is not valid UTF-8, so the
    // undeclared body is read as Latin-1, where E9 is é. The JSON body names no charset, is valid
    // UTF-8 and comes back unchanged.
    HttpResponse gbk;
    gbk.headers.add("Content-Type", "text/plain; charset=GBK");
    gbk.body = "\xd6\xd0\xce\xc4";
    EXPECT_EQ(gbk.text(), "中文");
    HttpResponse latin;
    latin.body = "caf\xe9";
    EXPECT_EQ(latin.text(), "café");
    HttpResponse utf8;
    utf8.headers.add("Content-Type", "application/json");
    utf8.body = "{\"t\":\"中文\"}";
    EXPECT_EQ(utf8.text(), utf8.body);
    // Over the wire the declared charset comes from the reply's header.
    HttpResponse wire = get("/gbk");
    EXPECT_EQ(wire.headers.get("content-type"), "text/plain; charset=gbk");
}

TEST_F(NetTest, AnOversizedReplyFailsInsteadOfFillingMemory)
{
    ASSERT_TRUE(m_sim.Route("/big", 200, {}, std::string(100000, 'x'), "text/plain"));
    HttpRequest r;
    r.url = m_sim.Url("/big");
    // The body is 100000 bytes against a limit of 1000. The reply's 200 does not help: a transfer
    // over the limit is reported as a Transport failure whose message names the limit.
    r.maxBodyBytes = 1000;
    HttpResponse resp = fetch(r);
    EXPECT_EQ(resp.error.kind, HttpError::Kind::Transport);
    EXPECT_NE(resp.error.message.find("larger than 1000"), std::string::npos) << resp.error.message;
}

TEST_F(NetTest, BodyPiecesAreHandedOnOnlyForTheFinalSuccessfulReply)
{
    // A reader of the pieces (a player decoding as it downloads) must see
    // the body of the reply that succeeds, whole and in order, and nothing
    // of a redirect's or a failure's body.
    std::string big(300000, '\0');
    // The letters run a, h, o, v, c and repeat after 26 bytes, so a lost or misplaced piece nearly
    // always breaks the pattern. At 300000 bytes the body is too large for a single libcurl write
    // and has to arrive in several.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)('a' + i * 7 % 26);
    ASSERT_TRUE(m_sim.Route("/b/big", 200, {}, big));
    ASSERT_TRUE(m_sim.Route("/b/moved", 302, {{"Location", "/b/big"}}, "moved elsewhere"));
    ASSERT_TRUE(m_sim.Route("/b/missing", 404, {}, "not here"));
    struct Case {
        const char* path;
        bool ok;
        std::string pieces; // what the pieces add up to
    } cases[] = {
        {"/b/big", true, big},
        {"/b/moved", true, big},
        {"/b/missing", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The callback holds its own share of the buffer, so the string lives as long as the
        // request may still write to it.
        auto pieces = std::make_shared<std::string>();
        HttpRequest req;
        req.url = m_sim.Url(c.path);
        req.onBody = [pieces](const char* data, size_t size) { pieces->append(data, size); };
        HttpResponse r = fetch(req);
        EXPECT_EQ(r.ok(), c.ok) << r.error.message;
        // Compared inside EXPECT_TRUE so that a failure prints the size and not two 300000-byte
        // strings. For /b/moved the pieces must equal big exactly, with no "moved elsewhere" in
        // front.
        EXPECT_TRUE(*pieces == c.pieces) << pieces->size() << " bytes in pieces";
        if (c.ok) {
            EXPECT_TRUE(r.body == big) << "the completion still carries the whole body";
        }
    }
}
