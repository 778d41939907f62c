// Where secrets may go: this machine judged by literal addresses only, and
// redirects that would carry a body or credentials from https to plain
// http, or a body to another host over plain http, not followed (read back
// from the simulators' request logs, one serving https with the test
// authority's certificate).
#include <cstdlib>
#include <string>
#include <vector>

#include "NetTestUtil.h"
#include "TestPrivateNet.h"
#include "foundation/Settings.h"
#include "net/CredentialGate.h"
#include "net/UrlConnection.h"

using net::HttpError;
using net::HttpRequest;
using net::HttpResponse;

// The first test checks the address rule by table alone; the others send real requests and judge
// them by what arrived. SecretGateTest owns two simulators, a client and the test authority's
// setting, and its fetch turns the client's asynchronous start into a blocking call by running the
// main loop. The tests that use it set up requests or a redirect, run them to completion, then
// compare the reported error with the simulator's log. Both sides matter: an error alone would not
// show that nothing left, and an empty log alone would not show that the caller was told.
TEST(CredentialGate, ThisMachineIsOnlyALiteralLoopbackAddressOrLocalhost)
{
    struct Case {
        const char* url;
        bool mayCarry;
    } cases[] = {
        {"https://passport.example/login", true},
        {"HTTPS://passport.example/login", true},
        {"http://127.0.0.1:8180/login", true},
        {"http://127.20.0.9/login", true},
        {"http://127.1/login", true},
        {"http://2130706433/login", true},
        {"http://0x7f.0.0.1/login", true},
        {"http://[::1]:8180/login", true},
        {"http://[::ffff:127.0.0.1]/login", true},
        {"http://localhost:8180/login", true},
        {"http://LOCALHOST/login", true},
        // Names that only look like this machine resolve wherever DNS says.
        {"http://127.0.0.1.passport.example/login", false},
        {"http://127.passport.example/login", false},
        {"http://localhost.passport.example/login", false},
        {"http://a.localhost/login", false},
        {"http://localhost./login", false},
        {"http://passport.example/login", false},
        {"http://10.1.2.3/login", false},
        {"http://128.0.0.1/login", false},
        {"http://[::2]/login", false},
        {"http://[::ffff:10.0.0.1]/login", false},
        {"ftp://127.0.0.1/login", false},
        {"not an address", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::mayCarryCredentials(c.url), c.mayCarry) << c.url;
}

// Members are destroyed in reverse order of declaration, so the client goes first, then the cookie
// store it points to, and the simulators last. Keep that order when adding members.
class SecretGateTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on both the
    // plain and the https address of each simulator.
    void SetUp() override
    {
        ASSERT_TRUE(m_one.Ok() && !m_one.TlsBase().empty());
        ASSERT_TRUE(m_two.Ok() && !m_two.TlsBase().empty());
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingHttpCaFile, std::string(QIRO_TEST_TLS_DIR) + "/ca.pem"), 0);
    }
    // Settings are shared by the whole process; the reset keeps this certificate file out of later
    // tests.
    void TearDown() override { fnd::Settings::reset(); }

    // Returns once the completion has stored its response. If none comes within 60 seconds the
    // test is marked failed and a default response is returned, so the caller's checks still run.
    HttpResponse fetch(HttpRequest req)
    {
        std::optional<HttpResponse> got;
        m_client.start(std::move(req), [&](const HttpResponse& r) { got = r; });
        EXPECT_TRUE(m_loop.runUntil([&] { return got.has_value(); }, 60)) << "no completion";
        return got.value_or(HttpResponse());
    }

    // Port 0 leaves the choice of a free port to the system, so the tests read the address back
    // from TlsBase instead of assuming one.
    static std::vector<std::string> tls(const char* dir)
    {
        return {"--tls-port", "0", "--tls-cert", std::string(dir) + "/server.pem", "--tls-key",
                std::string(dir) + "/server.key"};
    }

    // Two loopback addresses, so that the simulators differ by host and not just by port; the rows
    // about another host depend on it.
    qirotest::CSimJsonChild m_one{QIRO_SIM_BIN, "127.20.0.1", tls(QIRO_TEST_TLS_DIR)};
    qirotest::CSimJsonChild m_two{QIRO_SIM_BIN, "127.0.0.1", tls(QIRO_TEST_TLS_DIR)};
    net::CookieStore m_cookies;
    net::HttpClient m_client{&m_cookies};
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
};

TEST_F(SecretGateTest, ABodyOrASecretNeverDropsToPlainHttpNorABodyToAnotherHost)
{
    // Each kind isolates one reason to refuse: Body is a POST without the credentials flag, Secret
    // is a GET with just the flag, AuthHeader is a GET with just the header, and Nothing has none
    // of them.
    enum What { Body, Secret, AuthHeader, Nothing };
    struct Case {
        const char* name;
        bool fromTls;
        int status;
        std::string to; // the redirect's target
        What what;
        bool followed;
        // The method expected at the target; left empty where the redirect must not be followed,
        // since it is not read then.
        const char* methodThere;
    };
    const std::string oneHttp = m_one.Base(), oneTls = m_one.TlsBase(), twoHttp = m_two.Base(),
                      twoTls = m_two.TlsBase();
    // 307 and 308 repeat the method and body, while a 302 turns a POST into a GET without its
    // body. That is why the same POST from https to http is refused with 307 but followed with
    // 302. The flag and the Authorization header are refused even with 302, because losing the
    // body does not remove them.
    const Case cases[] = {
        {"307 body https to http", true, 307, oneHttp, Body, false, ""},
        {"308 body https to http", true, 308, oneHttp, Body, false, ""},
        {"307 secret https to http", true, 307, oneHttp, Secret, false, ""},
        {"302 secret https to http", true, 302, oneHttp, Secret, false, ""},
        {"302 authorization https to http", true, 302, oneHttp, AuthHeader, false, ""},
        {"307 body http to another host", false, 307, twoHttp, Body, false, ""},
        {"308 body http to another host", false, 308, twoHttp, Body, false, ""},
        // What may go on.
        {"307 body https to another https host", true, 307, twoTls, Body, true, "POST"},
        {"307 body http to the same host", false, 307, oneHttp, Body, true, "POST"},
        {"307 body http up to https", false, 307, oneTls, Body, true, "POST"},
        {"302 post https to http turns into a get", true, 302, oneHttp, Body, true, "GET"},
        {"307 nothing secret https to http", true, 307, oneHttp, Nothing, true, "GET"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own pair of paths, such as /gate/from3 and /echo/there3, so a request
        // logged for an earlier row cannot be counted for this one.
        std::string from = "/gate/from" + std::to_string(n), there = "/echo/there" + std::to_string(n);
        ++n;
        // The redirect is set on the first simulator in every row, as both possible starting
        // addresses belong to it.
        ASSERT_TRUE(m_one.Route(from, c.status, {{"Location", c.to + there}}, ""));
        HttpRequest r;
        r.url = (c.fromTls ? oneTls : oneHttp) + from;
        if (c.what == Body) {
            r.method = "POST";
            r.body = "client_secret=s3cret";
            r.headers.set("Content-Type", "application/x-www-form-urlencoded");
        }
        // The flag is set for Secret alone, so the Body rows show that a body is held back without
        // being declared secret.
        r.carriesCredentials = c.what == Secret;
        if (c.what == AuthHeader)
            r.headers.set("Authorization", "OAuth2 t0ken");
        HttpResponse got = fetch(r);
        // The log must come from the simulator the redirect points to; reading the other one would
        // make a refused row pass without proof.
        auto arrived = (c.to == twoHttp || c.to == twoTls ? m_two : m_one).LogFor(there);
        if (!c.followed) {
            EXPECT_EQ(got.error.kind, HttpError::Kind::BadUrl) << "a failed request, not an answer: " << got.error.message;
            // The status of the redirect itself, 307 for example, stays readable beside the error.
            EXPECT_EQ(got.status, c.status);
            EXPECT_TRUE(arrived.empty()) << "nothing went on";
            continue;
        }
        EXPECT_TRUE(got.ok()) << got.error.message;
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0]["method"].asText(), c.methodThere);
        // After a 302 the request arrives as a GET, so the body is compared just where the method
        // was kept.
        if (std::string(c.methodThere) == "POST") {
            EXPECT_EQ(arrived[0]["body"].asText(), "client_secret=s3cret");
        }
    }
}

TEST_F(SecretGateTest, ARequestCarryingASecretGoesToAFarAddressOnlyOverHttps)
{
    // A far address: one of the test's own network namespace.
    if (!QiroPrivateLoopback())
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    // The address is added to the loopback device of the private namespace, which is why the skip
    // above must come first. With replace, an address that is already there is no error.
    ASSERT_EQ(system("ip addr replace 10.77.0.1/32 dev lo"), 0);
    qirotest::CSimJsonChild far{QIRO_SIM_BIN, "10.77.0.1", tls(QIRO_TEST_TLS_DIR)};
    ASSERT_TRUE(far.Ok() && !far.TlsBase().empty());
    // The third row is the counterpart of the first: the same flag over plain http, but to a
    // loopback address, goes through.
    struct Case {
        std::string url;
        bool sent;
    } cases[] = {
        {far.Base() + "/echo/far-http", false},
        {far.TlsBase() + "/echo/far-https", true},
        {m_one.Base() + "/echo/near-http", true},
    };
    for (const Case& c : cases) {
        HttpRequest r;
        r.url = c.url;
        r.carriesCredentials = true;
        HttpResponse got = fetch(r);
        EXPECT_EQ(got.ok(), c.sent) << c.url << ": " << got.error.message;
        if (!c.sent) {
            EXPECT_EQ(got.error.kind, HttpError::Kind::BadUrl) << c.url;
        }
    }
    // Checked in the server's log as well, since a request could be sent and still end in an
    // error.
    EXPECT_TRUE(far.LogFor("/echo/far-http").empty()) << "nothing reached the far plain address";
    EXPECT_EQ(far.LogFor("/echo/far-https").size(), 1u);
    EXPECT_EQ(m_one.LogFor("/echo/near-http").size(), 1u);
    m_client.shutdown(); // its kept connections would hold the far simulator's stop
}

namespace {

// Notes the callbacks in order, so one comparison shows both which came and that no other did.
struct GateConnectionCalls : net::UrlConnectionDelegate {
    std::vector<std::string> calls;
    void connectionDidReceiveResponse(net::UrlConnection&, const net::HttpClient::ResponseHead&) override
    {
        calls.push_back("response");
    }
    void connectionDidFinishLoading(net::UrlConnection&) override { calls.push_back("finish"); }
    void connectionDidFail(net::UrlConnection&, const net::HttpError&) override { calls.push_back("fail"); }
};

} // namespace

// To a delegate that takes any reply as an answer, a redirect not followed
// is a failed exchange, not an empty answer.
TEST_F(SecretGateTest, ARedirectNotFollowedIsAFailedConnection)
{
    // The POST starts on https and is pointed at plain http on the same host, so the drop in
    // scheme is the reason to refuse it.
    ASSERT_TRUE(m_one.Route("/gate/token", 307, {{"Location", m_one.Base() + "/echo/token"}}, ""));
    GateConnectionCalls rec;
    HttpRequest r;
    r.method = "POST";
    r.url = m_one.TlsBase() + "/gate/token";
    r.body = "code=c0de";
    r.carriesCredentials = true;
    // Declared after the recorder, so the connection is gone before the delegate it points to.
    net::UrlConnection conn(r, &rec, true, &m_client);
    ASSERT_TRUE(m_loop.runUntil([&] { return !conn.isLoading(); }, 60));
    // A lone "fail" also proves that no "response" came first, which a delegate could have taken
    // for the answer.
    EXPECT_EQ(rec.calls, std::vector<std::string>{"fail"});
    EXPECT_TRUE(m_one.LogFor("/echo/token").empty());
}
