// The Sina Weibo client against the simulator's sign-in and API: the page
// flow with its state check and token exchange, where the secret and the
// token travel (and where they never appear), the stored sign-in across a
// relaunch, sign-out, and the API requests with each kind of answer.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ServicesTest.h"
#include "SignInPage.h"
#include "foundation/Digest.h"
#include "foundation/UserDefaults.h"
#include "net/CookieStore.h"
#include "services/CredentialStore.h"
#include "services/OAuthRedirect.h"
#include "services/SignInDialog.h"
#include "services/SinaWeibo.h"

using svc::SinaAuthorization;
using svc::SinaError;
using svc::SinaWeibo;

namespace {

// Each callback adds one word to a single list, so a test can compare which calls came, how often
// and in what order. The error is that of the latest "fail" or "token" and is not cleared between
// calls, so it means something only after one of those two words.
struct ClientRecorder : svc::SinaWeiboDelegate {
    std::vector<std::string> calls;
    SinaError error;
    void sinaweiboDidLogIn(SinaWeibo&) override { calls.push_back("in"); }
    void sinaweiboDidLogOut(SinaWeibo&) override { calls.push_back("out"); }
    void sinaweiboLogInDidCancel(SinaWeibo&) override { calls.push_back("cancel"); }
    void sinaweiboLogInDidFail(SinaWeibo&, const SinaError& e) override
    {
        error = e;
        calls.push_back("fail");
    }
    void sinaweiboAccessTokenInvalidOrExpired(SinaWeibo&, const SinaError& e) override
    {
        error = e;
        calls.push_back("token");
    }
};

// The list of calls belongs to the test and is held by plain pointer, so it must outlive the
// recorder. In return the calls can still be read after the recorder is destroyed, which the test
// of the delegate's lifetime relies on.
struct RequestRecorder : svc::SinaWeiboRequestDelegate {
    std::vector<std::string>* calls;
    explicit RequestRecorder(std::vector<std::string>* c) : calls(c) {}
    fnd::Json result;
    std::string data;
    SinaError error;
    int status = 0;
    void requestDidReceiveResponse(svc::SinaWeiboRequest&, int s) override
    {
        status = s;
        calls->push_back("response");
    }
    void requestDidReceiveRawData(svc::SinaWeiboRequest&, const std::string&) override { calls->push_back("raw"); }
    void requestDidFailWithError(svc::SinaWeiboRequest&, const SinaError& e) override
    {
        error = e;
        calls->push_back("fail");
    }
    void requestDidFinishLoadingWithResult(svc::SinaWeiboRequest&, const fnd::Json& r) override
    {
        result = r;
        calls->push_back("result");
    }
    void requestDidFinishLoadingWithDataResult(svc::SinaWeiboRequest&, const std::string& d) override
    {
        data = d;
        calls->push_back("data");
    }
};

std::string readFile(const std::string& path)
{
    // The file is read in binary, so its bytes are searched exactly as they were written. A file
    // that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The presenter installed in SetUp shows nothing: it keeps the authorization in m_auth and reports
// success. Tests then play the page themselves, through signIn() and SignInPage or by calling
// shouldStartLoad directly. Each logIn() replaces m_auth, so a test that needs the earlier sign-in
// must keep its own pointer.
class SinaTest : public ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        svc::CredentialStore::resetShared();
        SinaWeibo::setSignInPresenter([this](std::shared_ptr<SinaAuthorization> a) {
            m_auth = a;
            return true;
        });
        m_client = SinaWeibo::make(m_delegate);
    }
    void TearDown() override
    {
        // The presenter captures this fixture, so it is removed before the fixture goes away. The
        // sign-in is released next because it may still hold the client, and the store is reset
        // once neither is held here.
        SinaWeibo::setSignInPresenter(nullptr);
        m_auth.reset();
        m_client.reset();
        svc::CredentialStore::resetShared();
        ServicesTest::TearDown();
    }
    // The mode governs the simulator's later sign-in and API replies, not just the next one, so a
    // test that changes it in a loop sets it again for each case.
    bool social(const std::string& mode) { return m_sim.Control("social", fnd::Json::object().set("mode", mode)); }

    // Signs in through the page with the given link; the delegate's calls after it.
    void signIn(const std::string& link = "approve")
    {
        // The ASSERT_ macros return from this helper only. After a failure here the calling test
        // carries on with its next line.
        ASSERT_TRUE(m_client->logIn());
        ASSERT_TRUE(m_auth);
        SignInPage page(*m_auth);
        ASSERT_TRUE(page.load(m_auth->authorizeUrl()));
        EXPECT_FALSE(page.click(link)) << "the redirect is taken, never loaded";
        // Taking the redirect starts the token exchange, whose reply comes on a later turn, so the
        // outcome can be read only after this wait.
        ASSERT_TRUE(runUntil([&] { return m_auth->isFinished(); }));
        m_page = page.fetched();
    }

    std::shared_ptr<ClientRecorder> m_delegate = std::make_shared<ClientRecorder>();
    std::shared_ptr<SinaWeibo> m_client;
    std::shared_ptr<SinaAuthorization> m_auth;
    std::vector<std::string> m_page;
};

TEST_F(SinaTest, SigningInKeepsTheTokenOnlyInTheCredentialStore)
{
    EXPECT_FALSE(m_client->isLoggedIn());
    EXPECT_FALSE(m_client->isAuthValid());
    signIn();
    EXPECT_EQ(m_auth->outcome(), SinaAuthorization::Outcome::SignedIn);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"in"});
    EXPECT_TRUE(m_client->isAuthValid());
    EXPECT_FALSE(m_client->userID().empty());
    auto expiry = m_client->expirationDate();
    ASSERT_TRUE(expiry.has_value());
    // The lifetime may lie between 157679998 and 157680000 seconds. That leaves room for a second
    // passing between the sign-in and this reading of the clock.
    EXPECT_NEAR(expiry->seconds - fnd::Date::now().seconds, 157679999, 1);

    // The page was asked for with the key, the bare redirect and a fresh state.
    std::string state = m_auth->state();
    EXPECT_EQ(state.size(), 32u);
    auto authorize = logged("/sina/oauth2/authorize");
    ASSERT_EQ(authorize.size(), 1u);
    EXPECT_EQ(authorize[0]["query"].asText(),
              "client_id=1234567890&response_type=code&redirect_uri=http%3A%2F%2F&state=" + state + "&display=mobile");
    // Only the page and the approval were fetched, never the redirect address.
    ASSERT_EQ(m_page.size(), 2u);

    // The secret went in the exchange's body only.
    auto exchange = logged("/sina/oauth2/access_token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_EQ(exchange[0]["method"].asText(), "POST");
    EXPECT_EQ(exchange[0]["query"].asText(), "");
    std::string body = exchange[0]["body"].asText();
    EXPECT_NE(body.find("client_secret=0123456789abcdef0123456789abcdef"), std::string::npos);
    EXPECT_NE(body.find("grant_type=authorization_code"), std::string::npos);
    for (const fnd::Json& e : m_sim.Log().items())
        EXPECT_EQ(e["query"].asText().find("0123456789abcdef0123456789abcdef"), std::string::npos)
            << e["path"].asText();

    // The token is in the protected file and nowhere in the plain defaults.
    std::string store = svc::CredentialStore::shared().file();
    fnd::Json rec = svc::CredentialStore::shared().get(SinaWeibo::kRecordName);
    std::string token = rec["AccessTokenKey"].asText();
    ASSERT_FALSE(token.empty());
    EXPECT_NE(readFile(store).find(token), std::string::npos);
    // The defaults are written out first; otherwise a token held only in memory would not show up
    // in the file that is searched next.
    fnd::UserDefaults::standard().synchronize();
    EXPECT_EQ(readFile(fnd::UserDefaults::standard().file()).find(token), std::string::npos);

    // A relaunch finds the sign-in.
    svc::CredentialStore::resetShared();
    // The new client has no delegate and shares nothing with the first one, so it can only have
    // learned of the sign-in from the store, which was dropped and has to be read again.
    EXPECT_TRUE(SinaWeibo::make()->isAuthValid());
    // And the token expires on the process clock.
    m_clock->advance(157680000);
    // The expiry was at most 157680000 seconds away when it was checked, so a jump of that length
    // reaches it. Only validity depends on the clock: the record stays, and the client still
    // counts as logged in.
    EXPECT_FALSE(m_client->isAuthValid());
    EXPECT_TRUE(m_client->isLoggedIn());
}

TEST_F(SinaTest, EveryOtherOutcomeLeavesNoSignIn)
{
    // The code is compared only in rows whose call is "fail". The last column tells how far the
    // flow got: a bad or absent state stops it before the token exchange, while a refused exchange
    // or a reply without a user fails after it. A token that comes without a user is not kept.
    struct Case {
        const char* name;
        const char* mode;
        const char* link;
        SinaAuthorization::Outcome outcome;
        const char* call;
        int code;
        bool exchanged;
    } cases[] = {
        {"cancelled on the page", "normal", "cancel", SinaAuthorization::Outcome::Cancelled, "cancel", 0, false},
        {"another sign-in's state", "wrong_state", "approve", SinaAuthorization::Outcome::Failed, "fail", 0, false},
        {"no state at all", "no_state", "approve", SinaAuthorization::Outcome::Failed, "fail", 0, false},
        {"exchange refused", "exchange_error", "approve", SinaAuthorization::Outcome::Failed, "fail", 21323, true},
        {"no user in the reply", "no_uid", "approve", SinaAuthorization::Outcome::Failed, "fail", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exchanges are counted from the log for each row. Without the reset, the last row
        // would also count the exchange made by the row before it and find two instead of one.
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(social(c.mode));
        m_delegate->calls.clear();
        signIn(c.link);
        EXPECT_EQ(m_auth->outcome(), c.outcome);
        // The list must hold exactly one word, so an outcome reported twice would fail here as
        // well.
        EXPECT_EQ(m_delegate->calls, std::vector<std::string>{c.call});
        if (std::string(c.call) == "fail")
            EXPECT_EQ(m_delegate->error.code, c.code) << m_delegate->error.message;
        EXPECT_EQ(logged("/sina/oauth2/access_token").size(), c.exchanged ? 1u : 0u);
        EXPECT_FALSE(m_client->isLoggedIn());
        EXPECT_FALSE(svc::CredentialStore::shared().has(SinaWeibo::kRecordName));
    }

    // The server's errors in the token exchange.
    for (const char* fault : {"nonjson", "empty", "drop"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        // The fault is set on the exchange alone. The page and the approval still work, so what
        // fails is the reading of the token reply.
        ASSERT_TRUE(m_sim.Fault("/sina/oauth2/access_token", fault, 500));
        m_delegate->calls.clear();
        signIn();
        EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"fail"});
        EXPECT_FALSE(m_client->isLoggedIn());
    }
}

TEST_F(SinaTest, OnlyTheRegisteredRedirectAddressIsTaken)
{
    ASSERT_EQ(fnd::Settings::set("sina_redirect_uri", "https://app.example/cb"), 0);
    m_client = SinaWeibo::make(m_delegate);
    ASSERT_TRUE(m_client->logIn());
    std::string s = m_auth->state();
    // The near misses differ from the registered address in one way each: a longer host, a longer
    // path, the registered host placed before "@" as user information, http instead of https, and
    // another port. They are ordinary pages to the sign-in and may load, even though they carry
    // the right state.
    struct Case {
        std::string url;
        bool mayLoad;
    } pages[] = {
        {m_auth->authorizeUrl(), true},
        {"https://app.example.evil.test/cb?code=X&state=" + s, true},
        {"https://app.example/cb/more?code=X&state=" + s, true},
        {"https://app.example@evil.test/cb?code=X&state=" + s, true},
        {"http://app.example/cb?code=X&state=" + s, true},
        {"https://app.example:8443/cb?code=X&state=" + s, true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
    };
    for (const Case& c : pages) {
        EXPECT_EQ(m_auth->shouldStartLoad(c.url), c.mayLoad) << c.url;
        // A false answer from shouldStartLoad has two meanings: the address was the redirect and
        // was taken, or its scheme is refused. This check tells them apart, since a refused scheme
        // leaves the sign-in running.
        EXPECT_FALSE(m_auth->isFinished()) << c.url;
    }
    EXPECT_TRUE(m_delegate->calls.empty());
    // The redirect itself (default port written out) is taken and refused.
    EXPECT_FALSE(m_auth->shouldStartLoad("HTTPS://APP.EXAMPLE:443/cb?code=X&state=" + s));
    // The address matched although it was written in capitals and with port 443, because scheme
    // and host ignore case and 443 is the default for https.
    ASSERT_TRUE(runUntil([&] { return m_auth->isFinished(); }));
    // The simulator never gave code X.
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"fail"});
    // This code is the exchange's answer, so the state was accepted and X was really sent. A wrong
    // state would have failed earlier with code 0, as in the table of outcomes.
    EXPECT_EQ(m_delegate->error.code, 21325);
    // Once finished, nothing more is taken.
    EXPECT_FALSE(m_auth->shouldStartLoad(m_auth->authorizeUrl()));
}

TEST_F(SinaTest, ClosingThePageOrStartingAgainCancels)
{
    ASSERT_TRUE(m_client->logIn());
    // The second logIn() makes the presenter overwrite m_auth, so the first sign-in is kept here
    // to be examined afterwards.
    auto first = m_auth;
    bool pageDone = false;
    first->setOnPageDone([&] { pageDone = true; });
    ASSERT_TRUE(m_client->logIn());
    // No turn has been run: starting again cancels the earlier sign-in, and tells its page to
    // close, inside logIn() itself.
    EXPECT_TRUE(pageDone);
    EXPECT_EQ(first->outcome(), SinaAuthorization::Outcome::Cancelled);
    EXPECT_NE(m_auth, first);
    EXPECT_NE(m_auth->state(), first->state());
    m_auth->cancel();
    m_auth->cancel();
    // One "cancel" belongs to the first sign-in and one to the second. The repeated cancel() adds
    // nothing, because a finished sign-in reports only once.
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"cancel", "cancel"}));

    // Without a page to show, the sign-in fails on the next turn.
    SinaWeibo::setSignInPresenter(nullptr);
    m_delegate->calls.clear();
    EXPECT_FALSE(m_client->logIn());
    // The false return comes first and the delegate hears of the failure later, so a caller is not
    // called back while it is still inside logIn().
    EXPECT_TRUE(m_delegate->calls.empty());
    run(0.1);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"fail"});
}

TEST_F(SinaTest, ASignInFinishesAfterItsScreenHasGone)
{
    // The screen (delegate) and the client go while the page is up.
    ASSERT_TRUE(m_client->logIn());
    // The weak pointer watches the client without keeping it alive, so the checks below show who
    // else holds it.
    std::weak_ptr<SinaWeibo> client = m_client;
    m_client.reset();
    // This copy keeps the recorder readable after the fixture has let go of it.
    auto delegate = m_delegate;
    m_delegate.reset();
    ASSERT_FALSE(client.expired()) << "the sign-in holds its client";
    SignInPage page(*m_auth);
    ASSERT_TRUE(page.load(m_auth->authorizeUrl()));
    page.click("approve");
    ASSERT_TRUE(runUntil([&] { return m_auth->isFinished(); }));
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"in"});
    // The fixture's pointer to the finished sign-in goes first; only then is the client expected
    // to be gone.
    m_auth.reset();
    EXPECT_TRUE(client.expired()) << "and lets it go at the end";
    EXPECT_TRUE(SinaWeibo::make()->isAuthValid());
}

TEST_F(SinaTest, PostsCarryTheirFieldsAndTheTokenOnlyInTheBody)
{
    signIn();
    std::vector<std::string> calls;
    auto d = std::make_shared<RequestRecorder>(&calls);
    // The text has characters outside ASCII, spaces and an "&", which would start a new field if
    // it were sent unescaped.
    m_client->requestWithURL("statuses/update.json", svc::SinaParams().text("status", "我正在看 CCTV-1 & more"), "POST", d);
    ASSERT_TRUE(runUntil([&] { return calls.size() >= 3; }));
    // A successful answer reaches the delegate in this order: the status, then the raw bytes, then
    // the parsed JSON.
    EXPECT_EQ(calls, (std::vector<std::string>{"response", "raw", "result"}));
    EXPECT_EQ(d->status, 200);
    EXPECT_FALSE(d->result["mid"].asText().empty());
    auto update = logged("/sina/2/statuses/update.json");
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0]["query"].asText(), "");
    std::string body = update[0]["body"].asText();
    // The three bytes E6 88 91 are the UTF-8 form of the first character of the status, each
    // percent-encoded.
    EXPECT_NE(body.find("status=%E6%88%91"), std::string::npos);
    EXPECT_NE(body.find("access_token="), std::string::npos);

    // With a picture the body is multipart.
    calls.clear();
    // Eight signature bytes and six for "pixels" make 14. The length is given for the first part
    // so that it is taken as bytes.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    m_client->requestWithURL("statuses/upload.json", svc::SinaParams().text("status", "pic").image("pic", png), "POST", d);
    ASSERT_TRUE(runUntil([&] { return calls.size() >= 3; }));
    EXPECT_EQ(calls.back(), "result");
    auto upload = logged("/sina/2/statuses/upload.json");
    ASSERT_EQ(upload.size(), 1u);
    std::map<std::string, fnd::Json> parts;
    for (const fnd::Json& p : upload[0]["parts"].items())
        parts[p["name"].asText()] = p;
    // The caller gave two parts; the client added access_token itself.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts["status"]["content"].asText(), "pic");
    EXPECT_EQ(parts["pic"]["content_type"].asText(), "image/png");
    // (The log shows bytes that are not UTF-8 replaced; the rest is as sent.)
    std::string pic = parts["pic"]["content"].asText();
    // The first byte, 0x89, is not valid UTF-8 and is replaced in the log, perhaps by more than
    // one byte. The comparison therefore counts from the end: the last 13 bytes must equal the
    // picture without its first byte.
    EXPECT_EQ(pic.substr(pic.size() - 13), png.substr(1));
    EXPECT_FALSE(parts["access_token"]["content"].asText().empty());

    // The recorder never holds the token.
    ASSERT_EQ(svc::SinaWeiboRequest::recorded().size(), 2u);
    // For a picture the recorder keeps the name and the size, here 14, instead of the bytes.
    EXPECT_EQ(svc::SinaWeiboRequest::recorded()[1].images[0].second, png.size());
    for (const auto& r : svc::SinaWeiboRequest::recorded())
        for (const auto& [name, value] : r.texts)
            EXPECT_NE(name, "access_token");
}

TEST_F(SinaTest, EachKindOfAnswerReachesTheRequestsDelegate)
{
    signIn();
    // The last column tells whether the client's own delegate hears of the answer too. An expired
    // token is reported twice, as "fail" to the request's delegate and as "token" to the client's.
    // For a server error the code is the HTTP status, 502, and for a dropped connection it is -1.
    struct Case {
        const char* name;
        std::function<bool()> arrange;
        std::string last;
        int code;
        bool tokenTold;
    } cases[] = {
        {"empty mid", [&] { return social("empty_mid"); }, "result", 0, false},
        {"expired token", [&] { return social("token_expired"); }, "fail", 21327, true},
        {"not json", [&] { return m_sim.Fault("/sina/2/statuses/update.json", "nonjson"); }, "data", 0, false},
        {"server error", [&] { return m_sim.Fault("/sina/2/statuses/update.json", "status", 502); }, "fail", 502, false},
        {"dropped", [&] { return m_sim.Fault("/sina/2/statuses/update.json", "drop"); }, "fail", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from ordinary answers and no fault. This is why the arrangements are
        // stored as functions: they must run after these two lines, not while the table is built.
        ASSERT_TRUE(social("normal"));
        ASSERT_TRUE(m_sim.Fault("/sina/2/statuses/update.json", "none"));
        ASSERT_TRUE(c.arrange());
        std::vector<std::string> calls;
        m_delegate->calls.clear();
        auto d = std::make_shared<RequestRecorder>(&calls);
        auto req = m_client->requestWithURL("statuses/update.json", svc::SinaParams().text("status", "x"), "POST", d);
        // The rows end in different calls, so the request's own state is the one thing that can be
        // waited for in all of them.
        ASSERT_TRUE(runUntil([&] { return req->isFinished(); }));
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), c.last);
        if (c.last == "fail")
            EXPECT_EQ(d->error.code, c.code);
        // A reply with an empty mid is still delivered as a result, with the field left empty, so
        // judging it is up to the delegate.
        if (c.last == "result")
            EXPECT_EQ(d->result["mid"].asText(), "");
        EXPECT_EQ(m_delegate->calls, c.tokenTold ? std::vector<std::string>{"token"} : std::vector<std::string>{});
        EXPECT_TRUE(m_client->isLoggedIn()) << "a rejected token does not sign out";
    }
}

TEST_F(SinaTest, RequestsThatMustNotGoFailOnTheNextTurnAndSendNothing)
{
    std::vector<std::string> calls;
    auto d = std::make_shared<RequestRecorder>(&calls);
    // Not signed in: the token-expired error.
    auto r = m_client->requestWithURL("statuses/update.json", svc::SinaParams().text("status", "x"), "POST", d);
    // Even a request that is refused at once says nothing before requestWithURL has returned, so
    // the caller already holds the request when its delegate is called.
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(runUntil([&] { return r->isFinished(); }, 1));
    EXPECT_EQ(calls, std::vector<std::string>{"fail"});
    EXPECT_EQ(d->error.code, SinaWeibo::kTokenExpiredCode);
    // The client's delegate is told as well, just as when the server itself rejects the token.
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"token"});

    signIn();
    // The paths are refused for climbing out with "..", starting with a slash, naming a host,
    // carrying a query, or being empty. The last two rows have good paths: one uses a method that
    // is not accepted, the other asks for a picture by GET, though pictures travel in a request
    // body.
    struct Case {
        const char* path;
        const char* method;
        bool withImage;
    } refused[] = {
        {"../oauth2/access_token", "POST", false}, {"/statuses/update.json", "POST", false},
        {"http://evil.test/x", "POST", false},     {"statuses/../../x", "POST", false},
        {"statuses/update.json?x=1", "POST", false}, {"", "POST", false},
        {"statuses/update.json", "PUT", false},    {"statuses/upload.json", "GET", true},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        calls.clear();
        svc::SinaParams p;
        p.text("status", "x");
        if (c.withImage)
            p.image("pic", "bytes");
        auto req = m_client->requestWithURL(c.path, p, c.method, d);
        ASSERT_TRUE(runUntil([&] { return req->isFinished(); }, 1));
        EXPECT_EQ(calls, std::vector<std::string>{"fail"});
    }
    // rfind with position 0 matches only at the start of the path, so each comparison adds 1 for
    // an API request and 0 otherwise. The sign-in's own requests lie under /sina/oauth2/ and are
    // not counted.
    size_t apiRequests = 0;
    for (const fnd::Json& e : m_sim.Log().items())
        apiRequests += e["path"].asText().rfind("/sina/2/", 0) == 0;
    EXPECT_EQ(apiRequests, 0u);

    // An API or sign-in service on another machine without https gets no credentials.
    ASSERT_EQ(fnd::Settings::set("sina_api_base", "http://192.0.2.10/sina/2"), 0);
    calls.clear();
    // The client was made before the setting changed, so the base address is looked up later than
    // that. The user is signed in and the path and method are good, which leaves the address as
    // the reason for the failure.
    auto far = m_client->requestWithURL("statuses/update.json", svc::SinaParams().text("status", "x"), "POST", d);
    ASSERT_TRUE(runUntil([&] { return far->isFinished(); }, 1));
    EXPECT_EQ(calls, std::vector<std::string>{"fail"});
    ASSERT_EQ(fnd::Settings::set("sina_oauth_base", "http://192.0.2.10/sina/oauth2"), 0);
    m_delegate->calls.clear();
    ASSERT_TRUE(m_client->logIn());
    // The state is right and the address is the registered redirect, so it is taken. The failure
    // comes inside this call, without a turn in between, because no exchange is started.
    EXPECT_FALSE(m_auth->shouldStartLoad("http://?code=c1&state=" + m_auth->state()));
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"fail"});
}

TEST_F(SinaTest, TheRequestKeepsItsDelegateUntilItHasReported)
{
    signIn();
    std::vector<std::string> calls;
    std::weak_ptr<RequestRecorder> weak;
    {
        // The recorder lives in an inner block, and the returned request is not kept either. From
        // the end of the block on, both depend on the request that is under way, while the list of
        // calls stays outside for the recorder to write to.
        auto d = std::make_shared<RequestRecorder>(&calls);
        weak = d;
        m_client->requestWithURL("statuses/update.json", svc::SinaParams().text("status", "x"), "POST", d);
    }
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(runUntil([&] { return !calls.empty() && calls.back() == "result"; }));
    // The delegate is released once the final call has been made, so a finished request does not
    // keep a screen alive.
    EXPECT_TRUE(weak.expired());

    // A cancelled request reports nothing.
    calls.clear();
    auto d = std::make_shared<RequestRecorder>(&calls);
    auto req = m_client->requestWithURL("statuses/update.json", svc::SinaParams().text("status", "x"), "POST", d);
    req->cancel();
    // Silence cannot be waited for with a condition, so the loop simply runs long enough for a
    // stray answer to show itself.
    run(1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SinaTest, SigningOutRemovesTheRecordAndThePagesCookies)
{
    signIn();
    net::CookieStore& jar = net::CookieStore::shared();
    ASSERT_TRUE(jar.setFromHeader(m_sim.Url("/sina/oauth2/authorize"), "SUB=remembered; Path=/"));
    // This cookie belongs to another host. It must survive, which shows that signing out removes
    // the sign-in service's cookies and does not empty the whole jar.
    ASSERT_TRUE(jar.setFromHeader("http://127.0.0.2:9/", "OTHER=kept; Path=/"));
    m_delegate->calls.clear();
    m_client->logOut();
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"out"});
    EXPECT_FALSE(m_client->isLoggedIn());
    EXPECT_TRUE(jar.cookiesFor(m_sim.Url("/sina/oauth2/authorize")).empty());
    EXPECT_EQ(jar.cookiesFor("http://127.0.0.2:9/").size(), 1u);
    // Dropping the shared store makes the new client read it afresh, so the record must be gone
    // from the file and not just from memory.
    svc::CredentialStore::resetShared();
    EXPECT_FALSE(SinaWeibo::make()->isLoggedIn());
}

TEST_F(SinaTest, TheSecretAndTheTokenNeverReachALog)
{
    // The capture runs from before the sign-in until after the sign-out, so it takes in the
    // exchange, an accepted post, a rejected one and the removal of the record.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    signIn();
    std::vector<std::string> calls;
    auto d = std::make_shared<RequestRecorder>(&calls);
    m_client->requestWithURL("statuses/update.json", svc::SinaParams().text("status", "x"), "POST", d);
    runUntil([&] { return !calls.empty() && calls.back() == "result"; });
    ASSERT_TRUE(social("token_expired"));
    calls.clear();
    auto r = m_client->requestWithURL("statuses/update.json", svc::SinaParams().text("status", "x"), "POST", d);
    runUntil([&] { return r->isFinished(); });
    m_client->logOut();
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("0123456789abcdef0123456789abcdef"), std::string::npos);
    // The token, as the posts carried it.
    for (const fnd::Json& e : logged("/sina/2/statuses/update.json")) {
        std::string body = e["body"].asText();
        size_t at = body.find("access_token=");
        ASSERT_NE(at, std::string::npos);
        // "access_token=" is 13 characters long, so the value starts at at + 13 and runs to the
        // next "&". In "status=x&access_token=T" it starts at 22. With no "&" after it the length
        // becomes very large and substr stops at the end of the body. Decoding gives the token in
        // its plain form for the search.
        std::string t = fnd::percentDecode(body.substr(at + 13, body.find('&', at) - at - 13));
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(out.find(t), std::string::npos);
    }
}

// The real dialog replaces the fixture's presenter, so m_auth stays empty and the sign-in is
// followed through the delegate. The closing search for "code=" does not trip over the page's own
// request, where "response_type=code" is followed by "&".
TEST_F(SinaTest, TheDialogsWebViewSignsInAndTheDialogLeaves)
{
    SinaWeibo::setSignInPresenter(SinaWeibo::dialogPresenter());
    ASSERT_TRUE(m_client->logIn());
    svc::SignInDialog* dialog = svc::SignInDialog::current();
    ASSERT_NE(dialog, nullptr);
    // The weak pointer can tell a dialog that was destroyed from one that is merely hidden. Once
    // it has expired, the plain pointer and the web view reference must not be used.
    std::weak_ptr<ui::View> shown = dialog->pointer();
    EXPECT_TRUE(dialog->isDescendantOf(m_window.get()));
    ui::WebView& web = dialog->webView();
    ASSERT_TRUE(runUntil([&] { return !web.isLoading() && !web.page().links().empty(); }));
    EXPECT_EQ(web.title(), "Sina Weibo sign-in");
    std::string approve;
    // The link is found by its text, and its address is used just as the page gave it.
    for (const ui::HtmlLink& l : web.page().links())
        if (l.text == "approve")
            approve = l.href;
    ASSERT_FALSE(approve.empty());
    ASSERT_TRUE(web.followLink(approve));
    ASSERT_TRUE(runUntil([&] { return m_delegate->calls.size() == 1; }));
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"in"});
    EXPECT_TRUE(m_client->isAuthValid());
    // The delegate is told first and the dialog leaves on a later turn, so one more run is needed.
    run(0.1);
    EXPECT_TRUE(shown.expired()) << "the dialog has left the window";
    EXPECT_EQ(svc::SignInDialog::current(), nullptr);
    // The web view was never sent to the redirect address.
    for (const fnd::Json& e : m_sim.Log().items())
        EXPECT_EQ(e["query"].asText().find("code="), std::string::npos) << e["path"].asText();
}

TEST_F(SinaTest, TheDialogsCloseButtonCancelsAndWithoutAWindowNothingShows)
{
    SinaWeibo::setSignInPresenter(SinaWeibo::dialogPresenter());
    ASSERT_TRUE(m_client->logIn());
    svc::SignInDialog* dialog = svc::SignInDialog::current();
    ASSERT_NE(dialog, nullptr);
    std::weak_ptr<ui::View> shown = dialog->pointer();
    ASSERT_TRUE(runUntil([&] { return !dialog->webView().isLoading(); }));
    dialog->closeButton().sendActions(ui::TouchUpInside);
    // The button cancels inside sendActions, before any turn is run; only the removal of the
    // dialog has to wait for the loop.
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"cancel"});
    run(0.1);
    EXPECT_TRUE(shown.expired());
    EXPECT_FALSE(m_client->isLoggedIn());

    // With no window to stand in, the dialog's presenter cannot show a page. logIn() then behaves
    // as it does without a presenter: false at once, and "fail" on a later turn.
    m_window.reset();
    m_delegate->calls.clear();
    EXPECT_FALSE(m_client->logIn());
    run(0.1);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"fail"});
}
