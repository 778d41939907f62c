// The simulator's JSON service as a program: its arguments, the paths it
// refuses, its control interface (faults that run out, the log, reset, the
// Date header) and how it stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "QiroChildProc.h"
#include "SimJsonChild.h"
#include "TestWait.h"

using fnd::Json;
using qirotest::CChildProc;
using qirotest::CSimJsonChild;

namespace {

// Runs qiro-sim with the arguments and returns its exit code and output.
int RunSim(const std::vector<std::string>& args, std::string* out)
{
    // The program's own path comes first, as argv[0]; the arguments of the case follow.
    std::vector<std::string> argv = {QIRO_SIM_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    CChildProc p(argv);
    std::string all, line;
    // The output is read before the exit is waited for, so a child that prints a lot cannot block
    // on a full pipe. An empty string from ReadLine ends the loop.
    while (!(line = p.ReadLine(20000)).empty())
        all += line + "\n";
    *out = all;
    return p.WaitExit(20000);
}

} // namespace

TEST(SimJson, ArgumentsAreCheckedAndUsageIsPrinted)
{
    std::string out;
    // Asking for help is a success and exits with 0, whereas the wrong arguments further down exit
    // with 2.
    EXPECT_EQ(RunSim({"json", "--help"}, &out), 0);
    EXPECT_NE(out.find("usage: qiro-sim json"), std::string::npos) << out;
    EXPECT_EQ(RunSim({"--help"}, &out), 0);
    EXPECT_NE(out.find("json"), std::string::npos) << out;
    struct Case {
        std::vector<std::string> args;
    };
    // Each row has one thing wrong: two hosts that are refused, a port above 65535, a port that is
    // not a number, zero threads, an option without its value and an unknown option. Port 0 in the
    // host rows is valid, so only the host can be the cause.
    const Case bad[] = {
        {{"json", "--host", "10.0.0.1", "--port", "0"}},
        {{"json", "--host", "0.0.0.0", "--port", "0"}},
        {{"json", "--port", "70000"}},
        {{"json", "--port", "x"}},
        {{"json", "--threads", "0"}},
        {{"json", "--port"}},
        {{"json", "--bogus"}},
    };
    // The last two rows have only two arguments, so the message checks the count before it reads a
    // third.
    for (const Case& c : bad)
        EXPECT_EQ(RunSim(c.args, &out), 2) << c.args[1] << " " << (c.args.size() > 2 ? c.args[2] : "");
}

TEST(SimJson, DefaultPortComesFromTheConfigurationServerSetting)
{
    // No --port is given, so 18181 can only come from the config_server address. --exit-on-eof
    // ties the simulator's life to its input, which lets the test end it without a signal.
    CChildProc p({QIRO_SIM_BIN, "--set", "config_server=http://127.20.0.1:18181", "json", "--host", "127.20.0.1",
                  "--exit-on-eof"});
    EXPECT_EQ(p.WaitFor("qiro-sim json: listening on ", 30000), "qiro-sim json: listening on http://127.20.0.1:18181");
    EXPECT_EQ(p.WaitExit(30000), 0) << "closing its input stops it";
}

TEST(SimJson, StopsOnTerminationSignal)
{
    // Port 0 lets the system pick a free one. --exit-on-eof is left out, so that the signal is
    // what ends the process.
    CChildProc p({QIRO_SIM_BIN, "json", "--host", "127.20.0.1", "--port", "0"});
    // The signal must not be sent before the server reports that it listens; during start-up it
    // could arrive before the program is ready to handle it. The exit code 0 expected below means
    // an orderly stop, not death by the signal.
    ASSERT_FALSE(p.WaitFor("qiro-sim json: listening on ", 30000).empty());
    kill(p.Pid(), SIGTERM);
    EXPECT_EQ(p.WaitExit(30000), 0);
}

TEST(SimJson, PathsOutsideTheDataFolderAreRefused)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    struct Case {
        const char* path;
        long status;
    };
    // Parent folders and names that begin with a dot give 403, also when the dots are written as
    // %2e. Paths that are merely not a file give 404, and that includes the folder /json and the
    // root.
    const Case cases[] = {
        {"/json/qita/yidongzhupeizhi/index.json", 200},
        {"/../../etc/passwd", 403},
        {"/json/../../../etc/passwd", 403},
        {"/.hidden", 403},
        {"/json/%2e%2e/%2e%2e/etc/passwd", 403},
        {"/json", 404},
        {"/", 404},
        {"/no/such.json", 404},
    };
    for (const Case& c : cases) {
        // Sent as written: no client-side clean-up of the dots.
        CURL* h = curl_easy_init();
        std::string url = sim.Base() + c.path;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // By default libcurl resolves "/../" itself before sending, so the simulator would never
        // see the paths this test is about.
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        // Returning s * n tells libcurl that the whole block was taken; any other number would
        // abort the transfer. The plus sign turns the lambda into a plain function pointer, which
        // a variadic call such as curl_easy_setopt needs.
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        // Stays 0 when the transfer itself fails. No case expects 0, so a broken connection cannot
        // pass as a refusal.
        long status = 0;
        if (curl_easy_perform(h) == CURLE_OK)
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(h);
        EXPECT_EQ(status, c.status) << c.path;
    }
}

TEST(SimJson, FaultsRunOutAndControlRequestsAreChecked)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string doc = "/json/qita/yidongzhupeizhi/index.json";
    // The last argument is how often the fault applies. GET and POST draw on the same count, so
    // the third request gets the real document.
    ASSERT_TRUE(sim.Fault(doc, "status", 503, 0, 2));
    EXPECT_EQ(sim.Request("GET", doc).status, 503);
    EXPECT_EQ(sim.Request("POST", doc).status, 503);
    EXPECT_EQ(sim.Request("GET", doc).status, 200) << "the fault applied twice only";
    // Without a count the fault stays until it is lifted with "none"; three requests in a row show
    // that it does not run out.
    ASSERT_TRUE(sim.Fault(doc, "nonjson"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Json::parse(sim.Request("GET", doc).body).has_value());
    ASSERT_TRUE(sim.Fault(doc, "none"));
    EXPECT_TRUE(Json::parse(sim.Request("GET", doc).body).has_value());

    // Each pair is a control endpoint and a body it must refuse: text that is not JSON, a missing
    // path, an unknown kind of fault, a delay without a length or with one that is too long, an
    // impossible status, a count of zero, and headers of the wrong shape. In the raw strings \r\n
    // is a JSON escape, so the parsed header name or date holds a real line break, which would
    // otherwise start a new header line.
    const char* refused[][2] = {
        {"fault", "not json"},
        {"fault", R"({"fault":"status"})"},
        {"fault", R"({"path":"/x","fault":"explode"})"},
        {"fault", R"({"path":"/x","fault":"delay"})"},
        {"fault", R"({"path":"/x","fault":"delay","delay_ms":999999})"},
        {"fault", R"({"path":"/x","fault":"status","status":42})"},
        {"fault", R"({"path":"/x","fault":"status","times":0})"},
        {"route", R"({"path":"/x","headers":[["Bad\r\nName","v"]]})"},
        {"route", R"({"path":"/x","headers":"Set-Cookie: a=1"})"},
        {"date", R"({"date":"Sun\r\nX: y"})"},
        {"date", R"({})"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(sim.Request("POST", std::string("/_sim/") + r[0], r[1]).status, 400) << r[0] << " " << r[1];
}

TEST(SimJson, AReleaseSendsTheRepliesHeldByADelay)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string doc = "/json/qita/yidongzhupeizhi/index.json";
    // Both delays last 120 seconds while the waits below give up after 60, so replies that are
    // ready in time can only have come from the release.
    ASSERT_TRUE(sim.Fault(doc, "delay", 500, 120000, 1));
    ASSERT_TRUE(sim.Control("route", Json::object().set("path", "/held").set("body", "late").set("delay_ms", 120000)));
    // Each request blocks until its reply comes, so both run on threads of their own. They are
    // logged on arrival, before the delay ends, which makes the log the sign that both are being
    // held.
    auto fault = std::async(std::launch::async, [&] { return sim.Request("GET", doc); });
    auto route = std::async(std::launch::async, [&] { return sim.Request("GET", "/held"); });
    // Released only once both are held: a release ends the delays under way.
    ASSERT_TRUE(qtest::WaitUntil([&] { return !sim.LogFor(doc).empty() && !sim.LogFor("/held").empty(); }));
    ASSERT_TRUE(sim.Control("release", Json::object()));
    ASSERT_EQ(fault.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(route.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(Json::parse(fault.get().body).has_value()) << "a delay fault sends the document after it";
    EXPECT_EQ(route.get().body, "late");
}

TEST(SimJson, LogKeepsOrderAndResetForgetsEverything)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    sim.Request("GET", "/a?x=1");
    sim.Request("POST", "/b", "{\"k\":1}");
    Json log = sim.Log();
    ASSERT_EQ(log.size(), 2u) << "control requests are not logged";
    EXPECT_EQ(log[0]["path"].asText(), "/a");
    EXPECT_EQ(log[0]["query"].asText(), "x=1");
    EXPECT_EQ(log[1]["method"].asText(), "POST");
    EXPECT_EQ(log[1]["body"].asText(), "{\"k\":1}");
    // Asking for the log from the second entry's number returns one entry, so the bound is
    // inclusive: that entry is part of the answer.
    uint64_t second = (uint64_t)log[1]["seq"].asInt();
    EXPECT_EQ(sim.Log(second).size(), 1u);

    // One setting of each kind is made so that a single reset has something of each to forget.
    ASSERT_TRUE(sim.Control("date", Json::object().set("date", "Sun, 13 Dec 2026 06:45:00 GMT")));
    ASSERT_TRUE(sim.Route("/canned", 201, {{"X-Canned", "1"}}, "{}"));
    ASSERT_TRUE(sim.Fault("/a", "status"));
    ASSERT_TRUE(sim.Control("reset", Json::object()));
    // The log is read before the next two requests, because those would be logged again.
    EXPECT_EQ(sim.Log().size(), 0u);
    // With the route gone the path is unknown again and gives 404 instead of 201. The same status
    // for /a shows that its fault has gone too.
    EXPECT_EQ(sim.Request("GET", "/canned").status, 404);
    EXPECT_EQ(sim.Request("GET", "/a").status, 404);
}

TEST(SimJson, ARouteServesAnotherDocumentAndEchoRoutesAnswerWhatArrived)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string doc = "/json/qita/yidongzhupeizhi/index.json";
    // The route answers with another file of the data folder in place of a fixed body. It names no
    // query pairs, so it also applies to the request with ?rnd=1.
    ASSERT_TRUE(sim.Control("route", Json::object().set("path", doc).set("document", "/json/qita/yidongzhupeizhi/index-test.json")));
    auto copy = Json::parse(sim.Request("GET", doc + "?rnd=1").body);
    ASSERT_TRUE(copy);
    EXPECT_GT((*copy)["data"].size(), 45u);
    EXPECT_TRUE((*copy)["data"][6].isText()) << "the test copy holds entries that are not objects";
    // The file holds {{base}} where the server's address belongs; it is filled in when served,
    // because the port is known only once the simulator runs.
    EXPECT_EQ((*copy)["data"][0]["url"].asText(), sim.Base() + "/json/ad/adtemplate.json") << "{{base}} filled";
    // A missing file, a path that leaves the data folder and an empty name are all refused when
    // the route is set, not later when it is requested. A document that is not text is refused as
    // well.
    for (const char* bad : {"/json/none.json", "/../qiro.settings", ""})
        EXPECT_EQ(sim.Request("POST", "/_sim/route", Json::object().set("path", "/x").set("document", bad).dump()).status,
                  400)
            << bad;
    EXPECT_EQ(sim.Request("POST", "/_sim/route", R"({"path":"/x","document":7})").status, 400);

    auto echo = Json::parse(sim.Request("POST", "/echo/json?x=1", R"({"k":"v"})").body);
    ASSERT_TRUE(echo);
    EXPECT_EQ((*echo)["method"].asText(), "POST");
    EXPECT_EQ((*echo)["path"].asText(), "/echo/json");
    EXPECT_EQ((*echo)["body"].asText(), R"({"k":"v"})");
    // The form holds the pair from the query even though the body is JSON.
    EXPECT_EQ((*echo)["form"]["x"].asText(), "1");
    auto log = sim.LogFor("/echo/json");
    ASSERT_EQ(log.size(), 1u) << "echo routes are logged like every other";
    EXPECT_EQ(log[0]["body"].asText(), R"({"k":"v"})");
}

// Clients with many requests in flight must not overflow the listen
// backlog: the kernel would drop their connection attempts and they would
// wait a second to try again. The backlog is what `ss` shows as the
// listening socket's send queue.
TEST(SimJson, ListensWithABacklogForManyRequestsInFlight)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    // The options leave out the heading line (H) and list listening (l) TCP (t) sockets with
    // numeric addresses (n). With the filter on address and port, the first line of output is the
    // simulator's own socket.
    std::string cmd = "ss -Hltn 'src 127.20.0.1:" + std::to_string(sim.Port()) + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, f);
    char line[512] = "";
    bool got = fgets(line, sizeof(line), f) != nullptr;
    pclose(f);
    // No line means that the command is not available or found no such socket; the message shows
    // the command so that it can be repeated by hand.
    ASSERT_TRUE(got) << cmd;
    char state[32] = "";
    long recvQ = -1, backlog = -1;
    // The first three columns are the state, the receive queue and the send queue. %31s leaves
    // room for the terminating zero in the 32-byte buffer.
    ASSERT_EQ(3, sscanf(line, "%31s %ld %ld", state, &recvQ, &backlog)) << line;
    EXPECT_STREQ("LISTEN", state);
    // Linux caps a requested backlog at net.core.somaxconn, so this checks what the socket really
    // got, not what was requested.
    EXPECT_GE(backlog, 128) << line;
}

TEST(SimJson, RoutesAndFaultsMayAskForQueryPairsAndTheMostSpecificApplies)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string path = "/json/zhibo/vdn.json";
    // A null query leaves the "query" member out altogether, which makes a route that fits any
    // request for the path.
    auto route = [&](const Json& query, const std::string& body) {
        Json r = Json::object().set("path", path).set("body", body);
        if (!query.isNull())
            r.set("query", query);
        return sim.Control("route", r);
    };
    ASSERT_TRUE(route(Json(), "any"));
    ASSERT_TRUE(route(Json::object().set("channel", "a"), "channel a"));
    ASSERT_TRUE(route(Json::object().set("channel", "a").set("client", "iosapp"), "channel a on the phone"));
    ASSERT_TRUE(route(Json::object().set("channel", "a b&c"), "an escaped value"));
    // The route with the most matching pairs wins. For channel=a&client=iosapp&extra=1 three
    // routes fit, with zero, one and two pairs, and the last answers. Order and extra pairs do not
    // matter, values are compared after decoding (a%20b%26c is "a b&c"), and case counts, so
    // channel=A falls back to "any".
    struct {
        const char* query;
        const char* body;
    } cases[] = {
        {"", "any"},
        {"channel=b", "any"},
        {"channel=a", "channel a"},
        {"client=x&channel=a", "channel a"},
        {"client=iosapp&channel=a", "channel a on the phone"},
        {"channel=a&client=iosapp&extra=1", "channel a on the phone"},
        {"channel=a%20b%26c", "an escaped value"},
        {"channel=A", "any"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim.Request("GET", path + (*c.query ? "?" : "") + c.query).body, c.body) << c.query;
    // A route is removed by its path and its pairs together, so the general route for the same
    // path remains and answers instead.
    ASSERT_TRUE(sim.Control("route", Json::object()
                                         .set("path", path)
                                         .set("query", Json::object().set("channel", "a"))
                                         .set("remove", true)));
    EXPECT_EQ(sim.Request("GET", path + "?channel=a").body, "any") << "only that route went";

    // Faults: an exact path beats a prefix, a longer prefix a shorter one;
    // the query narrows either.
    ASSERT_TRUE(sim.Control("fault", Json::object().set("path", "/hls/live/*").set("fault", "status").set("status", 501)));
    ASSERT_TRUE(
        sim.Control("fault", Json::object().set("path", "/hls/live/x/*").set("fault", "status").set("status", 502)));
    ASSERT_TRUE(sim.Control(
        "fault", Json::object().set("path", "/hls/live/x/high.m3u8").set("fault", "status").set("status", 503)));
    // The same prefix as the 502 fault, but with a query pair, so it stands beside that one and
    // does not replace it. It applies only once.
    ASSERT_TRUE(sim.Control("fault", Json::object()
                                         .set("path", "/hls/live/x/*")
                                         .set("query", Json::object().set("k", "1"))
                                         .set("fault", "status")
                                         .set("status", 504)
                                         .set("times", 1)));
    // The order of the rows matters. The first request with k=1 uses up the 504 fault, so the same
    // request straight afterwards gets 502 from the fault without a query. The last row is outside
    // every prefix and is served normally.
    struct {
        const char* target;
        long status;
    } faults[] = {
        {"/hls/live/y/high.m3u8", 501}, {"/hls/live/x/1.ts", 502},  {"/hls/live/x/high.m3u8", 503},
        {"/hls/live/x/1.ts?k=1", 504},  {"/hls/live/x/1.ts?k=1", 502}, // that one ran out
        {"/json/zhibo/epg.json", 200},
    };
    for (const auto& f : faults)
        EXPECT_EQ(sim.Request("GET", f.target).status, f.status) << f.target;
    ASSERT_TRUE(sim.Control("fault", Json::object().set("path", "/hls/live/*").set("fault", "none")));
    EXPECT_EQ(sim.Request("GET", "/hls/live/y/none.txt").status, 404) << "cleared";
    EXPECT_EQ(sim.Request("GET", "/hls/live/x/1.ts").status, 502) << "the others stay";

    // The query must be an object whose values are text: the first body gives a string, the second
    // a number.
    for (const char* bad : {R"({"path":"/x","query":"channel=a"})", R"({"path":"/x","query":{"channel":1}})"}) {
        EXPECT_EQ(sim.Request("POST", "/_sim/route", bad).status, 400) << bad;
        // Inserting after the opening brace turns the same body into a request for a known kind of
        // fault, so the query is left as the reason for the refusal.
        EXPECT_EQ(sim.Request("POST", "/_sim/fault", std::string(bad).insert(1, R"("fault":"empty",)")).status, 400)
            << bad;
    }
}

TEST(SimJson, AQueryPairChoosesTheDocument)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    // Fetches a document and returns the one address the test is interested in, or a null value
    // when the reply is not JSON.
    auto adjust = [&](const std::string& target) {
        auto doc = Json::parse(sim.Request("GET", target).body);
        return doc ? (*doc)["hls_url"]["hls1"] : Json();
    };
    const std::string vdn = "/json/zhibo/vdn.json?channel=";
    // The address contains the channel's own name, which shows that its own file was served; the
    // plain document gives the one for "sim", as the unknown channel below shows.
    EXPECT_EQ(adjust(vdn + "cctv-qiro&client=iosapp").asText(), sim.Base() + "/hls/live/cctv-qiro/adjust.m3u8");
    EXPECT_EQ(adjust("/json/zhibo/vdn.json?client=iosapp&channel=qiro-unknown").asText(),
              sim.Base() + "/hls/live/qiro-unknown/adjust.m3u8")
        << "the pair that names a file, wherever it stands";
    EXPECT_EQ(adjust(vdn + "nobody&client=iosapp").asText(), sim.Base() + "/hls/live/sim/adjust.m3u8")
        << "no such file: the plain document";
    // This channel's file holds a number where the others hold an address, so the node is checked
    // for its type.
    EXPECT_TRUE(adjust(vdn + "hls1-number&client=iosapp").isNumber());
    // Decoded, these become "../vdn", "..", a hidden name and "a/b". None of them may lead to a
    // file, and the answer is the plain document, not an error.
    for (const char* sneaky : {"..%2Fvdn", "%2E%2E", ".hidden", "a%2Fb"})
        EXPECT_EQ(adjust(vdn + sneaky).asText(), sim.Base() + "/hls/live/sim/adjust.m3u8") << sneaky;

    // Returns the title of the day's first programme. Only d changes between the calls, so a
    // different title means that a different file was chosen.
    auto firstTitle = [&](const std::string& day) {
        auto doc = Json::parse(sim.Request("GET", "/json/zhibo/epg.json?v=1&c=cctv1&d=" + day).body);
        return doc ? (*doc)["cctv1"]["program"][0]["t"].asText() : std::string();
    };
    EXPECT_EQ(firstTitle("20261213"), "午夜新闻");
    EXPECT_EQ(firstTitle("20261212"), "昨日午夜新闻");

    // Two pairs name a file before one does: a set and its highlights.
    auto episodes = [&](const std::string& query) {
        auto doc = Json::parse(sim.Request("GET", "/json/dianbo/vlist.json?v=1&" + query + "&n=10000").body);
        // An empty list is one of the expected answers, so an unreadable reply returns 99, which
        // cannot be mistaken for it.
        return doc ? (*doc)["video"].items().size() : (size_t)99;
    };
    // em=01 alone leads to 3 episodes and em=02 alone to 2. Zero for both beside vsid=empty
    // therefore shows that the file named by the two pairs together wins over the one named by em.
    EXPECT_EQ(episodes("vsid=empty&em=01"), 0u) << "vsid=empty&em=01";
    EXPECT_EQ(episodes("vsid=empty&em=02"), 0u) << "vsid=empty&em=02";
    EXPECT_EQ(episodes("vsid=other&em=01"), 3u) << "em=01 alone";
    EXPECT_EQ(episodes("vsid=other&em=02"), 2u) << "em=02 alone";
}

TEST(SimJson, RoutesMatchedOnQueryValuesTheMostSpecificWins)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string path = "/json/zhibo/epg.json";
    auto route = [&](Json query, const std::string& body) {
        Json r = Json::object().set("path", path).set("body", body);
        if (!query.isNull())
            r.set("query", query);
        return sim.Control("route", r);
    };
    // The three routes are nested: no pairs, the channel, and the channel with a day. A request
    // for ch01 on 20261216 fits all of them.
    ASSERT_TRUE(route(Json(), "any"));
    ASSERT_TRUE(route(Json::object().set("c", "ch01"), "ch01"));
    ASSERT_TRUE(route(Json::object().set("c", "ch01").set("d", "20261216"), "ch01 today"));
    // All pairs of a route have to match. c=ch02 with the right day still gets "any", and so does
    // ch01x, since a value is compared whole and not as a prefix. Another day for ch01 drops back
    // to the route that names only the channel.
    struct Case {
        const char* query;
        const char* body;
    } cases[] = {
        {"v=1&c=ch01&d=20261216", "ch01 today"},
        {"d=20261216&c=ch01", "ch01 today"},
        {"v=1&c=ch01&d=20261215", "ch01"},
        {"c=ch02&d=20261216", "any"},
        {"", "any"},
        {"c=ch01x&d=20261216", "any"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim.Request("GET", path + "?" + c.query).body, c.body) << c.query;

    // Only the route with exactly this pair goes. The one that also names the day contains the
    // same pair but is left alone, as the second request below shows.
    ASSERT_TRUE(sim.Control("route", Json::object().set("path", path).set("query", Json::object().set("c", "ch01")).set("remove", true)));
    EXPECT_EQ(sim.Request("GET", path + "?c=ch01&d=20261215").body, "any") << "only that query's reply went";
    EXPECT_EQ(sim.Request("GET", path + "?c=ch01&d=20261216").body, "ch01 today");
    for (const char* bad : {R"({"path":"/x","query":"c=1"})", R"({"path":"/x","query":{"c":1}})"})
        EXPECT_EQ(sim.Request("POST", "/_sim/route", bad).status, 400) << bad;
}

TEST(SimJson, WithMadeGuidesTheGuideIsMadeForAnyChannelAndDay)
{
    // The extra argument switches on guides that are computed from c and d, so ch01 gets one under
    // its own name.
    CSimJsonChild sim(QIRO_SIM_BIN, "127.20.0.1", {"--made-guide"});
    ASSERT_TRUE(sim.Ok());
    auto guide = Json::parse(sim.Request("GET", "/json/zhibo/epg.json?v=1&c=ch01&d=20261216").body);
    ASSERT_TRUE(guide);
    const Json& program = (*guide)["ch01"]["program"];
    ASSERT_EQ(program.size(), 12u);
    // 2026-12-16 00:00 at UTC+8 is 2026-12-15 16:00 UTC (1797350400).
    EXPECT_EQ(program[0]["st"].asInt(), 1797350400);
    // The first start and the last end lie 86400 seconds apart. Together with the loop below,
    // which allows no gap or overlap, this means that the twelve programmes cover exactly one day.
    EXPECT_EQ(program[11]["et"].asInt(), 1797350400 + 86400);
    for (size_t i = 1; i < program.size(); i++)
        EXPECT_EQ(program[i]["st"].asInt(), program[i - 1]["et"].asInt()) << "programmes follow each other";
    EXPECT_EQ(program[3]["c"].asText(), "ch01");
    EXPECT_FALSE(program[3]["t"].asText().empty());

    auto next = Json::parse(sim.Request("GET", "/json/zhibo/epg.json?c=ch02&d=20261217").body);
    ASSERT_TRUE(next);
    // The next day begins where the previous one ended, and the guide is filed under the channel
    // that was requested.
    EXPECT_EQ((*next)["ch02"]["program"][0]["st"].asInt(), 1797350400 + 86400);
    // The dashes make this an unusable day. The reply keeps its usual shape, with the channel and
    // an empty list, so a client can read it as it would any other.
    auto odd = Json::parse(sim.Request("GET", "/json/zhibo/epg.json?c=ch01&d=2026-12-16").body);
    ASSERT_TRUE(odd);
    EXPECT_EQ((*odd)["ch01"]["program"].size(), 0u) << "a day that is not a date has no programmes";
    auto file = Json::parse(sim.Request("GET", "/json/zhibo/epg.json?v=1").body);
    ASSERT_TRUE(file);
    EXPECT_TRUE((*file).has("cctv1")) << "without c and d the document is served";
}

TEST(SimJson, WithoutMadeGuidesTheGuideIsTheDocument)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    // The same request as in the test before, now without the extra argument. The pairs choose no
    // file of their own, so the plain document comes back, with cctv1 in it and not ch01.
    auto guide = Json::parse(sim.Request("GET", "/json/zhibo/epg.json?v=1&c=ch01&d=20261216").body);
    ASSERT_TRUE(guide);
    EXPECT_TRUE((*guide).has("cctv1"));
    EXPECT_FALSE((*guide).has("ch01"));
}

TEST(SimJson, TheNightsGuideBeginsEachDayWithTheProgrammeAcrossMidnight)
{
    // No extra argument here: the path made.json gives a computed guide without it.
    CSimJsonChild sim(QIRO_SIM_BIN, "127.20.0.1");
    ASSERT_TRUE(sim.Ok());
    // 2026-12-16 00:00 at UTC+8 is 1797350400.
    const int64_t midnight = 1797350400;
    // The channel is sent as a%26b and must be decoded once, so that the guide is filed under
    // "a&b"; left undecoded, the & would have split the query.
    auto guide = Json::parse(sim.Request("GET", "/json/zhibo/epg/made.json?v=1&c=a%26b&d=20261216").body);
    ASSERT_TRUE(guide);
    const Json& program = (*guide)["a&b"]["program"];
    // Thirteen programmes run from 23:30 to 23:30. The first lasts until 00:30 and the second
    // until 02:00; the last starts at 22:00 and stops at 23:30, where the next night's begins.
    ASSERT_EQ(program.size(), 13u);
    EXPECT_EQ(program[0]["st"].asInt(), midnight - 1800) << "23:30 the evening before";
    EXPECT_EQ(program[0]["et"].asInt(), midnight + 1800);
    EXPECT_EQ(program[1]["et"].asInt(), midnight + 7200);
    EXPECT_EQ(program[12]["st"].asInt(), midnight + 22 * 3600);
    EXPECT_EQ(program[12]["et"].asInt(), midnight + 86400 - 1800) << "the next night's programme is the next day's";
    for (size_t i = 1; i < program.size(); i++)
        EXPECT_EQ(program[i]["st"].asInt(), program[i - 1]["et"].asInt()) << "programmes follow each other";
    auto next = Json::parse(sim.Request("GET", "/json/zhibo/epg/made.json?c=x&d=20261217").body);
    ASSERT_TRUE(next);
    // The two days join without a gap: midnight + 86400 - 1800 is 1797435000, both the end of this
    // day's last programme and the start of the next day's first.
    EXPECT_EQ((*next)["x"]["program"][0]["st"].asInt(), program[12]["et"].asInt());
    // Four digits are not a full date, so the list is empty, but the channel is still there.
    auto odd = Json::parse(sim.Request("GET", "/json/zhibo/epg/made.json?c=x&d=2026").body);
    ASSERT_TRUE(odd);
    EXPECT_EQ((*odd)["x"]["program"].size(), 0u);
}
