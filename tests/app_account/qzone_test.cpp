// The QZone client against the simulator's QQ Connect: the sign-in through
// the dialog's real web view, the openid lookup and what it sends, every
// odd answer on the way, the stored sign-in across a relaunch and out of
// the clear defaults, and sign-out with the pages' cookies.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AccountTest.h"
#include "QZone.h"

namespace qzone_test {

// Writes each callback down as a short word, so a test can compare the whole sequence, including
// its order and any callback too many, with one vector.
struct QZoneRecorder : QZoneDelegate {
    std::vector<std::string> calls;
    void QZoneDidLogIn(QZone&) override { calls.push_back("in"); }
    void QZoneLogInDidCancel(QZone&) override { calls.push_back("cancel"); }
    void QZoneLogInDidFailWithError(QZone&, const SocialError& e) override
    {
        // An HTTP failure is recorded without its code, so the tests don't depend on the
        // transport's numbers. Other errors keep theirs: code 37 gives "fail 37".
        calls.push_back(e.domain == kHttpErrorDomain ? "fail http" : "fail " + std::to_string(e.code));
    }
    void QZoneDidLogOut(QZone&) override { calls.push_back("out"); }
};

// Reads the file byte for byte as it lies on disk, past any cache in the process. A file that
// can't be opened gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace qzone_test

using namespace qzone_test;

// Holds one client whose callbacks go to m_rec. The recorder is made with the fixture object, so
// it exists before SetUp hands it to the client.
class QZoneTest : public AccountTest {
protected:
    // Signs in through the page with the given link and waits for the end.
    void signInWith(const std::string& link, size_t calls = 1)
    {
        // The page must have loaded before a link on it can be followed, and logIn() opens that
        // page only while the client has no valid sign-in.
        m_client->logIn();
        ASSERT_TRUE(pageLoaded());
        follow(link);
        // Waits for at least the given number of callbacks, because some outcomes report two. The
        // settle() after it lets a surplus one arrive, so that the caller's comparison catches it.
        ASSERT_TRUE(runUntil([&] { return m_rec->calls.size() >= calls; }));
        settle();
    }
    std::shared_ptr<QZoneRecorder> m_rec = std::make_shared<QZoneRecorder>();
    void SetUp() override
    {
        AccountTest::SetUp();
        // After the settings point at the simulator.
        m_client = QZone::initWithTeskWithDelegate(m_rec);
    }
    std::shared_ptr<QZone> m_client;
};

TEST_F(QZoneTest, SignInKeepsTheTokenInTheProtectedStoreOnly)
{
    EXPECT_FALSE(m_client->isLoggedIn());
    // Both streams are captured before the sign-in starts, so anything printed while the token is
    // received and stored is searched below.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    signInWith("approve");
    std::string output = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"in"});
    ASSERT_TRUE(m_client->isAuthValid());
    EXPECT_EQ(m_client->openid().size(), 32u);
    // The client gives such a sign-in no end date; the ten-year jump at the end of this test
    // relies on that.
    EXPECT_EQ(m_client->expirationDate(), fnd::Date::distantFuture());
    EXPECT_EQ(m_client->refreshToken(), "");
    EXPECT_FALSE(dialog()) << "the dialog has gone";

    // The lookup asked with the id and the token; the secret stayed home.
    auto me = logged("/oauth2.0/me");
    ASSERT_EQ(me.size(), 1u);
    // The whole query is compared, so an extra parameter would fail the test as well.
    EXPECT_EQ(me[0]["query"].asText(), "client_id=100000001&access_token=" + m_client->accessToken());
    // The redirect was taken, never loaded.
    EXPECT_TRUE(logged("/qzone/home").empty());
    const std::vector<std::string> secrets = {fnd::Settings::get("qzone_app_secret"), m_client->accessToken()};
    EXPECT_FALSE(holdsAny(output, secrets)) << output;
    // The app secret, secrets[0], may appear in no address at all. The token may appear in one
    // place, the /oauth2.0/me lookup, which has to carry it.
    for (const fnd::Json& e : m_sim.Log().items()) {
        std::string address = e["path"].asText() + "?" + e["query"].asText();
        EXPECT_FALSE(holdsAny(address, {secrets[0]})) << address;
        if (e["path"].asText() != "/oauth2.0/me") {
            EXPECT_FALSE(holdsAny(address, secrets)) << address;
        }
    }

    // In the credential store; nowhere in the clear defaults.
    svc::CredentialStore& store = svc::CredentialStore::shared();
    // These key names are the stored format. A record written under other names would not be found
    // by a client that reads these.
    fnd::Json rec = store.get(QZone::kRecordName);
    EXPECT_EQ(rec["AccessTokenKey"].asText(), m_client->accessToken());
    EXPECT_EQ(rec["UserIDKey"].asText(), m_client->openid());
    // Only the presence of refresh_token is checked, because its text is empty after this sign-in.
    EXPECT_TRUE(rec.has("refresh_token"));
    // Finding the token in this file also shows that a plain text search does find a stored token,
    // which gives the opposite check on the defaults its meaning.
    EXPECT_NE(fileText(store.file()).find(m_client->accessToken()), std::string::npos);
    // The defaults are written out first; otherwise a pending write holding the token could be
    // missing from the file when it is read.
    fnd::UserDefaults::standard().synchronize();
    EXPECT_EQ(fileText(fnd::UserDefaults::standard().file()).find(m_client->accessToken()), std::string::npos);

    // A relaunch finds it, and a sign-in then needs no page.
    svc::CredentialStore::resetShared();
    auto again = QZone::initWithTeskWithDelegate(m_rec);
    EXPECT_TRUE(again->isAuthValid());
    m_rec->calls.clear();
    // The callback is there as soon as logIn() returns, so nothing has to be waited for.
    again->logIn();
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"in"});
    EXPECT_FALSE(dialog());
    // 10 * 365 * 86400 is 315,360,000 seconds, ten years of 365 days.
    m_clock->advance(10 * 365 * 86400.0);
    EXPECT_TRUE(again->isAuthValid()) << "a QZone sign-in does not expire by time";
}

// Runs every failing answer through the same client, so each case also shows that the failure
// before it left the client able to open the page again.
TEST_F(QZoneTest, EveryOtherOutcomeLeavesNoSignIn)
{
    // The mode sets how the simulator's QQ pages answer, a null fault means the lookup is left
    // alone, and the link is the one followed on the page. Two entries in calls mean two reports
    // for one sign-in: with ret_37 the recorder gets "fail 0" first and then "fail 37".
    struct Case {
        const char* name;
        const char* mode;
        const char* fault; // on the openid lookup
        const char* link;
        std::vector<std::string> calls;
    } cases[] = {
        {"cancelled on the page", "normal", nullptr, "cancel", {"cancel"}},
        {"an empty token", "empty_token", nullptr, "approve", {"fail 0"}},
        {"another sign-in's state", "wrong_state", nullptr, "approve", {"fail 0"}},
        {"no state", "no_state", nullptr, "approve", {"fail 0"}},
        {"no openid", "no_openid", nullptr, "approve", {"fail 0"}},
        {"no closing quote", "no_closing_quote", nullptr, "approve", {"fail 0"}},
        {"the reply ends at the word", "openid_at_end", nullptr, "approve", {"fail 0"}},
        {"a token error", "ret_37", nullptr, "approve", {"fail 0", "fail 37"}},
        {"an ordinary error", "ret_39", nullptr, "approve", {"fail 0", "fail 39"}},
        {"an empty reply", "normal", "empty", "approve", {"fail 0"}},
        {"a dropped connection", "normal", "drop", "approve", {"fail http"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the mode and the fault, so nothing set for the previous case
        // shapes this one.
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(social("qq", c.mode));
        if (c.fault) {
            ASSERT_TRUE(m_sim.Fault("/oauth2.0/me", c.fault));
        }
        m_rec->calls.clear();
        // The expected count is passed on, so the wait doesn't stop after the first of two
        // reports.
        signInWith(c.link, c.calls.size());
        EXPECT_EQ(m_rec->calls, c.calls);
        EXPECT_FALSE(m_client->isAuthValid());
        // A second client, built from the store, must be signed out too: the failure may not leave
        // a usable record for the next launch.
        EXPECT_FALSE(QZone::initWithTeskWithDelegate()->isAuthValid());
        EXPECT_FALSE(dialog());
        EXPECT_TRUE(logged("/qzone/home").empty());
    }
}

// The link leads to a site that is not part of the sign-in and offers a token. The client must
// ignore it without treating it as the end of the sign-in.
TEST_F(QZoneTest, ATokenOfferedByAnotherSiteIsNeitherTakenNorLoaded)
{
    m_client->logIn();
    ASSERT_TRUE(pageLoaded());
    // follow() gives false because the page was not allowed to go there; the empty log below
    // confirms that no request was made.
    EXPECT_FALSE(follow("elsewhere"));
    settle();
    EXPECT_TRUE(m_rec->calls.empty());
    EXPECT_TRUE(logged("/qq/elsewhere").empty());
    ASSERT_TRUE(dialog()) << "the page stays until the viewer closes it";
    // Closing the dialog by hand counts as a cancel, and it is reported before the call returns.
    // The dialog itself goes with the next turn of the loop.
    dialog()->closeButton->sendActions(ui::TouchUpInside);
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"cancel"});
    run(0);
    EXPECT_FALSE(dialog());
}

// The openid lookup carries the token: to a far address only over https; a
// plain-http one is refused as a failed exchange and sent nothing.
TEST_F(QZoneTest, TheTokenGoesToAFarOpenidServiceOnlyOverHttps)
{
    qirotest::CSimJsonChild* far = farSim();
    if (!far)
        GTEST_SKIP() << "needs a network namespace of its own (root)";
    // The https case needs this: without a trusted authority it would fail on the certificate and
    // send nothing.
    trustTestAuthority();
    struct Case {
        const char* name;
        std::string service;
        bool sent;
    } cases[] = {
        {"far plain http", far->Url("/oauth2.0/me"), false},
        {"far https", far->TlsBase() + "/oauth2.0/me", true},
    };
    // The refused address has to come first. After the https case the client may be signed in, and
    // then logIn() opens no page for signInWith() to use.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The far service's log is emptied, so the count below belongs to this case alone.
        far->Request("POST", "/_sim/log/clear", "{}");
        ASSERT_EQ(fnd::Settings::set("qq_openid_url", c.service), 0);
        m_rec->calls.clear();
        signInWith("approve");
        EXPECT_EQ(far->LogFor("/oauth2.0/me").size(), c.sent ? 1u : 0u);
        if (!c.sent) {
            EXPECT_EQ(m_rec->calls, std::vector<std::string>{"fail http"});
        }
        // Only the refused case is held to this; for the https case the test looks at the request.
        EXPECT_FALSE(m_client->isAuthValid() && !c.sent);
    }
}

TEST_F(QZoneTest, SignOutClearsTheRecordAndThePagesCookies)
{
    // The sign-in is written straight into the store, so a client built later starts signed in
    // without any page.
    SocialAuthData{"tok", "OID", fnd::Date::distantFuture(), ""}.save(QZone::kRecordName);
    // Signing out clears cookies by these three configured addresses, so each gets a host of its
    // own here and a fourth, unrelated host shows what must stay.
    ASSERT_EQ(fnd::Settings::set("tweibo_open_platform", "https://open.t.example"), 0);
    ASSERT_EQ(fnd::Settings::set("qq_authorize_url", "https://graph.qq.example/oauth2.0/m_authorize"), 0);
    ASSERT_EQ(fnd::Settings::set("qq_openid_url", "https://openid.qq.example/oauth2.0/me"), 0);
    net::CookieStore& jar = net::CookieStore::shared();
    const std::pair<const char*, bool> cookies[] = {
        {"https://open.t.example/cgi-bin/x", false},
        {"https://graph.qq.example/oauth2.0/m_authorize", false},
        {"https://openid.qq.example/oauth2.0/me", false},
        {"https://www.other.example/", true},
    };
    for (const auto& [url, kept] : cookies)
        ASSERT_TRUE(jar.setFromHeader(url, "s=1; Path=/"));
    // This cookie belongs to the parent domain qq.example, although it is sent to graph.qq.example
    // as well. Clearing only the cookies set for the exact host would leave it behind.
    ASSERT_TRUE(jar.setFromHeader("https://graph.qq.example/", "d=1; Domain=qq.example; Path=/"));

    auto client = QZone::initWithTeskWithDelegate(m_rec);
    ASSERT_TRUE(client->isAuthValid());
    client->logOut();
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"out"});
    // An address marked false must have no cookies left, and the one marked true must still have
    // its own.
    for (const auto& [url, kept] : cookies)
        EXPECT_EQ(jar.cookiesFor(url).empty(), !kept) << url;
    EXPECT_TRUE(jar.cookiesFor("https://graph.qq.example/").empty());

    // The cleared record stays: empty texts and an expiry that has passed.
    fnd::Json rec = svc::CredentialStore::shared().get(QZone::kRecordName);
    EXPECT_EQ(rec["AccessTokenKey"].asText(), "");
    EXPECT_EQ(rec["UserIDKey"].asText(), "");
    auto expiry = svc::CredentialStore::dateOf(rec["ExpirationDateKey"]);
    ASSERT_TRUE(expiry);
    // The expiry may equal the present moment, as the clock need not have moved since logOut(), so
    // the comparison allows equality.
    EXPECT_LE(expiry->seconds, fnd::Date::now().seconds);
    EXPECT_FALSE(QZone::initWithTeskWithDelegate()->isAuthValid());
}

// An older record lies in the clear defaults. Building a client must take it over when the store
// has none, and must delete it from the defaults whatever it holds.
TEST_F(QZoneTest, AnOldRecordInTheClearDefaultsIsMovedAndAlwaysRemoved)
{
    // One hour ahead, so the records that carry this expiry are still valid when they are read.
    const double future = fnd::Date::now().seconds + 3600;
    // The texts shared by the three complete cases. Each adds the expiry in its own form, as a
    // stored date or as bare seconds.
    fnd::Json full = fnd::Json::object();
    full.set("AccessTokenKey", "old-token").set("UserIDKey", "OLD").set("refresh_token", "");
    struct Case {
        const char* name;
        bool storeHasOne;
        fnd::Json legacy;
        bool valid;
        const char* token;
    } cases[] = {
        {"moved with a stored date", false, fnd::Json(full).set("ExpirationDateKey", svc::CredentialStore::dateValue({future})),
         true, "old-token"},
        {"moved with seconds", false, fnd::Json(full).set("ExpirationDateKey", future), true, "old-token"},
        {"the protected one wins", true, fnd::Json(full).set("ExpirationDateKey", future), true, "new-token"},
        {"incomplete: moved, loads nothing", false, fnd::Json::object().set("AccessTokenKey", "old-token"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case moves a record into the store, and a stored record wins over an old one,
        // so it has to go before the next case.
        svc::CredentialStore::shared().remove(QZone::kRecordName);
        if (c.storeHasOne)
            SocialAuthData{"new-token", "NEW", fnd::Date{future}, ""}.save(QZone::kRecordName);
        fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
        defaults.set(QZone::kRecordName, c.legacy);
        // The old token must really be in the file before the client is built; otherwise finding
        // it gone afterwards would prove nothing.
        ASSERT_TRUE(defaults.synchronize());
        auto client = QZone::initWithTeskWithDelegate();
        // The move happens while the client is being built, so no call comes between that and the
        // checks.
        EXPECT_EQ(client->isAuthValid(), c.valid);
        EXPECT_EQ(client->accessToken(), c.token);
        EXPECT_FALSE(defaults.has(QZone::kRecordName));
        // The test doesn't call synchronize() again, so the client itself must have written the
        // removal to disk.
        EXPECT_EQ(fileText(defaults.file()).find("old-token"), std::string::npos) << "flushed";
    }
}
