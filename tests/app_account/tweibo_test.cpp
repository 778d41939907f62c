// The Tencent Weibo client against the simulator's open platform: the
// sign-in through the dialog's real web view and the code exchange in the
// body, every odd answer on the way, API requests with the common
// parameters and each kind of reply, the refusal without a sign-in, the
// "clientip" of the device's interfaces, and sign-out.
#include "AccountTest.h"
#include "TencentWeibo.h"
#include "foundation/Digest.h"

namespace tweibo_test {

// Turns each callback into a short text, so a test compares the whole sequence of outcomes, order
// included, with one vector. The last log-in error is kept beside it for checks on its
// description; a token error leaves only its code in the list.
struct WeiboRecorder : TencentWeiboDelegate {
    std::vector<std::string> calls;
    SocialError error;
    void tencentweiboDidLogIn(TencentWeibo&) override { calls.push_back("in"); }
    void tencentweiboLogInDidCancel(TencentWeibo&) override { calls.push_back("cancel"); }
    void tencentweiboLogInDidFailWithError(TencentWeibo&, const SocialError& e) override
    {
        error = e;
        // The domain decides first: an error of the HTTP domain becomes "fail http" whatever its
        // code, while code 21331 of another domain becomes "fail 21331".
        calls.push_back(e.domain == kHttpErrorDomain ? "fail http" : "fail " + std::to_string(e.code));
    }
    void tencentweiboDidLogOut(TencentWeibo&) override { calls.push_back("out"); }
    void tencentweiboAccessTokenInvalidOrExpired(TencentWeibo&, const SocialError& e) override
    {
        calls.push_back("token " + std::to_string(e.code));
    }
};

// Writes into a list that the test owns, through a plain pointer, so the list has to outlive the
// recorder and the request that reports to it.
struct PostRecorder : TencentWeiboRequestDelegate {
    std::vector<std::string>* calls;
    explicit PostRecorder(std::vector<std::string>* c) : calls(c) {}
    SocialResult result;
    SocialError error;
    void trequestDidFailWithError(TencentWeiboRequest* r, const SocialError& e) override
    {
        error = e;
        // A null request means the call was turned down before a request existed, which the tests
        // tell apart from a request that ran and failed.
        calls->push_back(std::string(r ? "post fail " : "post refused ") + std::to_string(e.code));
    }
    void trequestDidFinishLoadingWithResult(TencentWeiboRequest*, const SocialResult& r) override
    {
        result = r;
        // A reply without an object is one that was handed over as raw bytes, such as an HTML
        // error page.
        calls->push_back(r.object() ? "post result" : "post bytes");
    }
};

} // namespace tweibo_test

using namespace tweibo_test;

class TencentWeiboTest : public AccountTest {
protected:
    // Drives one sign-in from the opened page to the callbacks. The wait counts whatever m_rec
    // already holds, so a test that signs in again clears the list first. A failed ASSERT here
    // ends only this helper, not the test, so callers check the outcome themselves.
    void signInWith(const std::string& link, size_t calls = 1)
    {
        m_client->logIn();
        ASSERT_TRUE(pageLoaded());
        follow(link);
        ASSERT_TRUE(runUntil([&] { return m_rec->calls.size() >= calls; }));
        // Gives a surplus callback time to arrive, so that the exact comparison made by the caller
        // would see it.
        settle();
    }
    // Made with the fixture, so it exists before SetUp hands it to the client; declared before
    // m_client, it is also destroyed after it.
    std::shared_ptr<WeiboRecorder> m_rec = std::make_shared<WeiboRecorder>();
    void SetUp() override
    {
        AccountTest::SetUp();
        // After the settings point at the simulator.
        m_client = TencentWeibo::initWithTeskWithDelegate(m_rec);
    }
    std::shared_ptr<TencentWeibo> m_client;
};

TEST_F(TencentWeiboTest, SignInExchangesTheCodeInTheBodyOnly)
{
    // Capturing starts before the sign-in so that the output of the whole flow is held, and ends
    // before the first check, so that failure messages still reach the real output.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    signInWith("approve");
    std::string output = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"in"});
    ASSERT_TRUE(m_client->isAuthValid());
    // 604800 seconds are seven days; the tolerance of one second covers time that passes between
    // the exchange and this check.
    EXPECT_NEAR(m_client->expirationDate()->seconds - fnd::Date::now().seconds, 604800, 1);
    EXPECT_FALSE(m_client->refreshToken().empty());
    EXPECT_EQ(m_client->openid().size(), 32u);

    auto page = logged("/cgi-bin/oauth2/authorize");
    ASSERT_EQ(page.size(), 1u);
    std::string q = page[0]["query"].asText();
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    // This also fixes the order of the parameters and the escaping of the redirect address.
    EXPECT_EQ(q.rfind("client_id=801000001&response_type=code&redirect_uri=" +
                          fnd::percentEscapeComponent(fnd::Settings::get("tweibo_redirect_uri")) + "&state=",
                      0),
              0u)
        << q;
    // "state=" has 6 characters, so this counts what follows it. The state differs between
    // sign-ins and only its length is checked; 32 also shows that no further parameter comes after
    // it.
    EXPECT_EQ(q.size() - q.find("state=") - 6, 32u);
    auto exchange = logged("/cgi-bin/oauth2/access_token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0]["method"].asText(), "POST");
    EXPECT_EQ(exchange[0]["query"].asText(), "");
    std::string body = exchange[0]["body"].asText();
    for (const char* part : {"client_id=801000001", "client_secret=5a34116296ea1d070d3b2939240ecaad",
                             "grant_type=authorization_code", "code="})
        EXPECT_NE(body.find(part), std::string::npos) << part;
    EXPECT_TRUE(logged("/site/tweibo").empty()) << "the redirect is taken, never loaded";

    // No secret, code or token in any address or any line the process wrote.
    std::string code = body.substr(body.find("code=") + 5);
    // The "code" in "grant_type=authorization_code" has no "=" behind it, so the search above
    // finds the parameter itself. When the code is the last parameter, find gives npos and the
    // rest of the body is kept.
    code = code.substr(0, code.find('&'));
    const std::vector<std::string> secrets = {fnd::Settings::get("tweibo_app_secret"), code, m_client->accessToken(),
                                              m_client->refreshToken()};
    EXPECT_FALSE(holdsAny(output, secrets)) << output;
    // Path and query of each request in the simulator's log are searched, not just those of the
    // two sign-in requests.
    for (const fnd::Json& e : m_sim.Log().items())
        EXPECT_FALSE(holdsAny(e["path"].asText() + "?" + e["query"].asText(), secrets)) << e["path"].asText();

    // Kept across a relaunch; the sign-in expires on the clock.
    svc::CredentialStore::resetShared();
    // The shared store was just dropped from memory, so what this second client knows has to come
    // from the saved record.
    auto again = TencentWeibo::initWithTeskWithDelegate();
    EXPECT_TRUE(again->isAuthValid());
    // One second past the lifetime of 604800.
    m_clock->advance(604801);
    EXPECT_FALSE(again->isAuthValid());
    // Being logged in does not depend on the clock: the expired record is still there, and only
    // isAuthValid turns false.
    EXPECT_TRUE(again->isLoggedIn());
}

TEST_F(TencentWeiboTest, EveryOtherOutcomeLeavesNoSignIn)
{
    // One row is one sign-in. The mode sets how the platform answers, the fault breaks the token
    // exchange alone, calls is the exact sequence the delegate hears, and exchanged tells whether
    // a token request reached the platform at all. The rows with a bad redirect must stop before
    // the exchange, so that no secret is sent for them.
    struct Case {
        const char* name;
        const char* mode;
        const char* fault; // on the token exchange
        const char* link;
        std::vector<std::string> calls;
        bool exchanged;
    } cases[] = {
        {"denied", "normal", nullptr, "deny", {"cancel"}, false},
        {"an error and a code", "both", nullptr, "approve", {"fail 21331"}, false},
        {"an error code alone", "error_code_only", nullptr, "approve", {"fail 21332"}, false},
        {"another sign-in's state", "wrong_state", nullptr, "approve", {"fail 0"}, false},
        {"no state", "no_state", nullptr, "approve", {"fail 0"}, false},
        {"the exchange refused", "token_error", nullptr, "approve", {"fail 2"}, true},
        {"no openid", "no_openid", nullptr, "approve", {"fail 0"}, true},
        {"no lifetime", "no_expires", nullptr, "approve", {"fail 0"}, true},
        {"no token", "no_token", nullptr, "approve", {"fail 0"}, true},
        {"a token error object", "ret_37", nullptr, "approve", {"fail 0", "fail 37"}, true},
        {"an error page", "html_500", nullptr, "approve", {"fail 0"}, true},
        {"a dropped connection", "normal", "drop", "approve", {"fail http"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset first, then the mode and the fault of this row, so that nothing set for the row
        // before carries over.
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(social("tweibo", c.mode));
        if (c.fault) {
            ASSERT_TRUE(m_sim.Fault("/cgi-bin/oauth2/access_token", c.fault));
        }
        m_rec->calls.clear();
        // An outcome may bring two callbacks: the token error object gives "fail 0" and then "fail
        // 37". Waiting for the first alone could compare too early.
        signInWith(c.link, c.calls.size());
        EXPECT_EQ(m_rec->calls, c.calls);
        // (a dropped connection may be tried once more on a fresh one)
        EXPECT_EQ(logged("/cgi-bin/oauth2/access_token").empty(), !c.exchanged);
        EXPECT_FALSE(m_client->isAuthValid());
        EXPECT_FALSE(TencentWeibo::initWithTeskWithDelegate()->isLoggedIn()) << "nothing stored";
        EXPECT_FALSE(dialog());
        if (std::string(c.mode) == "token_error") {
            // The refusal with code 2 carries a text, which has to reach the delegate along with
            // the code.
            EXPECT_EQ(m_rec->error.description.value_or(""), "the code has expired");
        }
    }
}

TEST_F(TencentWeiboTest, RedirectsThatTellNothingKeepThePageOpen)
{
    // Neither redirect decides the sign-in, so the client must not report success, failure or
    // cancellation by itself; the user ends it by closing the dialog.
    for (const char* mode : {"neither", "lookalike"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(social("tweibo", mode));
        m_rec->calls.clear();
        m_client->logIn();
        ASSERT_TRUE(pageLoaded());
        follow("approve");
        settle();
        EXPECT_TRUE(m_rec->calls.empty());
        // Fatal on purpose: the cancel below goes through this pointer.
        ASSERT_TRUE(dialog());
        // Nothing was fetched past the platform's approval.
        for (const fnd::Json& e : m_sim.Log().items())
            EXPECT_EQ(e["path"].asText().rfind("/cgi-bin/oauth2/", 0), 0u) << e["path"].asText();
        // The delegate hears of the cancel inside this call, since the list is compared before the
        // loop runs again.
        dialog()->cancel();
        EXPECT_EQ(m_rec->calls, std::vector<std::string>{"cancel"});
        // Lets the loop finish what the cancel queued before the next mode opens a dialog.
        run(0);
    }
}

// The client secret and the code, and the token of API posts, go to a far
// platform only over https; to plain http each request fails as a failed
// exchange and nothing is sent.
TEST_F(TencentWeiboTest, SecretCodeAndTokenGoToAFarPlatformOnlyOverHttps)
{
    // Null when the second simulator cannot be had. The skip returns from the test, so the code
    // below uses the pointer without asking again.
    qirotest::CSimJsonChild* far = farSim();
    if (!far)
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    // The "far https" case at the end needs the client to accept the far platform's certificate.
    trustTestAuthority();

    // The code exchange, the page shown by the near platform.
    m_client->logIn();
    ASSERT_TRUE(pageLoaded());
    // Switched only once the page has loaded: the near platform serves the sign-in, and the
    // exchange that follows the approval is the first request to use the far address.
    ASSERT_EQ(fnd::Settings::set("tweibo_open_platform", far->Base()), 0);
    follow("approve");
    ASSERT_TRUE(runUntil([&] { return !m_rec->calls.empty(); }));
    settle();
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"fail http"});
    EXPECT_TRUE(far->LogFor("/cgi-bin/oauth2/access_token").empty()) << "the secret and the code stayed home";
    EXPECT_FALSE(m_client->isAuthValid());

    // API posts of a signed-in client.
    ASSERT_EQ(fnd::Settings::set("tweibo_open_platform", m_sim.Base()), 0);
    m_rec->calls.clear();
    // With the near platform set again the sign-in goes through and yields the token that the
    // posts below carry.
    signInWith("approve");
    ASSERT_TRUE(m_client->isAuthValid());
    struct Case {
        const char* name;
        std::string platform;
        bool sent;
    } cases[] = {
        {"far plain http", far->Base(), false},
        {"far https", far->TlsBase(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts the posts in the far log, so it starts from an empty one.
        far->Request("POST", "/_sim/log/clear", "{}");
        ASSERT_EQ(fnd::Settings::set("tweibo_open_platform", c.platform), 0);
        std::vector<std::string> calls;
        auto post = std::make_shared<PostRecorder>(&calls);
        // The platform address is taken when the request is made, so one signed-in client serves
        // both cases. A request comes back even for far plain http, and the refusal arrives later
        // through its delegate.
        auto r = m_client->requestWithURL("t/add_multi", SocialParams().set("content", "x"), "POST", post);
        ASSERT_TRUE(r);
        ASSERT_TRUE(runUntil([&] { return !r->isLoading(); }));
        EXPECT_EQ(far->LogFor("/api/t/add_multi").size(), c.sent ? 1u : 0u);
        if (!c.sent) {
            // "post fail" and not "post refused": the request existed, and it ended with code 0 in
            // the HTTP domain.
            EXPECT_EQ(calls, std::vector<std::string>{"post fail 0"});
            EXPECT_EQ(post->error.domain, kHttpErrorDomain);
        }
        EXPECT_TRUE(m_client->requests().empty()) << "the request ended";
    }
}

TEST_F(TencentWeiboTest, AnExpiryOfZeroNeverEnds)
{
    ASSERT_TRUE(social("tweibo", "expires_zero"));
    signInWith("approve");
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"in"});
    // A lifetime of 0 is stored as the distant future, not as already expired. A reply with no
    // lifetime at all is different and fails the sign-in, as the "no lifetime" row above shows.
    EXPECT_EQ(m_client->expirationDate(), fnd::Date::distantFuture());
}

TEST_F(TencentWeiboTest, ApiCallsCarryTheCommonParametersAndEachReplyIsTold)
{
    signInWith("approve");
    ASSERT_TRUE(m_client->isAuthValid());
    fnd::Device::current().setIPv4Interfaces(
        {{"lo0", "127.0.0.1", true}, {"en1", "10.0.0.9", false}, {"en0", "192.168.1.20", true}});
    ui::Image pic = ui::Image::withColor(ui::Color::rgba(0, 0.6, 0.9), ui::Size(8, 8));
    // A reply counts as failed when it carries an error code: 39 reaches the request's delegate
    // alone, 37 the client's delegate as well. An HTML error page has no such code and is reported
    // as finished, with its bytes.
    struct Case {
        const char* name;
        const char* mode;
        std::vector<std::string> calls;
    } cases[] = {
        {"posted", "normal", {"post result"}},
        {"an ordinary error", "post_ret_39", {"post fail 39"}},
        {"a token error", "post_ret_37", {"token 37", "post fail 37"}},
        {"a bare success", "post_ret_only", {"post result"}},
        {"an error page", "post_html_502", {"post bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(social("tweibo", c.mode));
        clearLog();
        std::vector<std::string> calls;
        m_rec->calls.clear();
        auto post = std::make_shared<PostRecorder>(&calls);
        SocialParams params;
        // The text holds "#", "&" and characters beyond ASCII to show that it arrives unaltered.
        // The caller's own "access_token" must lose against the client's, which is checked among
        // the parts.
        params.set("content", "我在看 #直播# & more").set("access_token", "overwritten");
        params.setImage("pic", pic);
        auto r = m_client->requestWithURL("t/add_multi", params, "POST", post);
        ASSERT_TRUE(r);
        ASSERT_TRUE(runUntil([&] { return !r->isLoading(); }));
        // The two recorders keep separate lists. The client's calls are put in front, so code 37
        // gives "token 37", "post fail 37"; the order between the two lists is set here, not
        // measured.
        for (const std::string& s : m_rec->calls)
            calls.insert(calls.begin(), s);
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(m_client->requests().empty());
        EXPECT_TRUE(m_client->isAuthValid()) << "a token error keeps the sign-in";
        auto log = logged("/api/t/add_multi");
        ASSERT_EQ(log.size(), 1u);
        // The parameters, the token among them, travel as body parts and leave the address bare.
        EXPECT_EQ(log[0]["query"].asText(), "");
        std::map<std::string, std::string> parts;
        for (const fnd::Json& p : log[0]["parts"].items())
            parts[p["name"].asText()] = p["content"].asText();
        // The picture is binary, so it is compared by digest: the MD5 of the bytes received
        // against that of the image's PNG data.
        std::string picMd5;
        for (const fnd::Json& p : log[0]["parts"].items())
            if (p["name"].asText() == "pic")
                picMd5 = p["md5"].asText();
        EXPECT_EQ(parts["content"], "我在看 #直播# & more");
        EXPECT_EQ(parts["access_token"], m_client->accessToken());
        EXPECT_EQ(parts["openid"], m_client->openid());
        EXPECT_EQ(parts["oauth_consumer_key"], "801000001");
        EXPECT_EQ(parts["format"], "json");
        EXPECT_EQ(parts["oauth_version"], "2.a");
        EXPECT_EQ(parts["scope"], "all");
        EXPECT_EQ(parts["clientip"], "192.168.1.20");
        EXPECT_EQ(picMd5, fnd::md5Hex(pic.pngData()));
    }
}

TEST_F(TencentWeiboTest, WithoutASignInACallIsRefusedAfterItReturns)
{
    std::vector<std::string> calls;
    auto post = std::make_shared<PostRecorder>(&calls);
    auto r = m_client->requestWithURL("t/add_multi", SocialParams().set("content", "x"), "POST", post);
    EXPECT_FALSE(r);
    // The refusal must not be told inside the call: the caller first gets the null request back,
    // and both delegates hear of it on the next turn of the loop.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(m_rec->calls.empty());
    run(0);
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"token 21315"});
    EXPECT_EQ(calls, std::vector<std::string>{"post refused 21315"});
    EXPECT_EQ(post->error.description.value_or(""), "Token expired");
    EXPECT_TRUE(logged("/api/t/add_multi").empty());
}

TEST(TencentWeiboDevice, ClientIpIsTheSecondInterfaceThatIsUp)
{
    struct Case {
        std::vector<fnd::NetInterface> list;
        const char* expected;
    } cases[] = {
        {{}, "127.0.0.1"}, // the default device: loopback, then Wi-Fi
        {{{"lo0", "127.0.0.1", true}}, ""},
        {{{"lo0", "127.0.0.1", true}, {"en0", "10.1.1.1", true}}, "10.1.1.1"},
        {{{"lo0", "127.0.0.1", true}, {"en0", "10.1.1.1", false}, {"pdp_ip0", "10.9.9.9", true}}, "10.9.9.9"},
        {{{"lo0", "127.0.0.1", true}, {"lo0", "127.0.0.2", true}, {"en0", "10.1.1.1", true}}, "10.1.1.1"},
        {{{"en0", "10.1.1.1", false}, {"en1", "10.1.1.2", false}}, ""},
    };
    for (const Case& c : cases) {
        fnd::Device::current().reset();
        fnd::Device::current().setIPv4Interfaces(c.list);
        EXPECT_EQ(TencentWeibo::deviceIPAdress(), c.expected) << c.list.size();
    }
    // The device is shared by the process, so it is left in its default state.
    fnd::Device::current().reset();
}

TEST_F(TencentWeiboTest, SignOutClearsTheRecordAndThePlatformsCookies)
{
    signInWith("approve");
    net::CookieStore& jar = net::CookieStore::shared();
    // Plants a cookie for the platform, so that there is certainly one for the sign-out to remove;
    // without it the later check on an empty jar would prove nothing.
    ASSERT_TRUE(jar.setFromHeader(m_sim.Url("/cgi-bin/oauth2/authorize"), "pt=1; Path=/"));
    m_rec->calls.clear();
    m_client->logOut();
    // The delegate is told inside logOut, with no turn of the loop in between.
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"out"});
    EXPECT_TRUE(jar.cookiesFor(m_sim.Url("/cgi-bin/oauth2/authorize")).empty());
    EXPECT_FALSE(m_client->isAuthValid());
    fnd::Json rec = svc::CredentialStore::shared().get(TencentWeibo::kRecordName);
    EXPECT_EQ(rec["AccessTokenKey"].asText(), "");
    EXPECT_FALSE(rec["refresh_token"].asText().empty()) << "the refresh token is left as it was";
    // A new client reads the stored record, so this shows that the sign-out was saved and not only
    // noted in memory.
    EXPECT_FALSE(TencentWeibo::initWithTeskWithDelegate()->isAuthValid());
}
