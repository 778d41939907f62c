// The cookie store: which Set-Cookie values are kept, where they are sent
// back, expiry on the process clock; and over HTTP, cookies stored and sent
// only in scope, and not at all when a request opts out.
#include <string>

#include "NetTestUtil.h"
#include "foundation/Clock.h"

using net::Cookie;
using net::CookieStore;
using net::HttpRequest;

// Feeds Set-Cookie strings to a CookieStore together with the URL they came from, then reads back
// the stored fields or the Cookie header built for another URL. The last test does the same
// through the fixture's client, whose requests fill and read m_cookies while the simulator logs
// what was sent. The expiry test installs a virtual clock for the whole process and clears it as
// its last step.
TEST(CookieStore, KeepsOnlyWhatTheHostMaySet)
{
    struct Case {
        const char* from;
        const char* header;
        bool kept;
        const char* domain;
        const char* path;
        bool hostOnly;
    };
    const Case cases[] = {
        {"http://a.example.com/x/y", "sid=1", true, "a.example.com", "/x", true},
        {"http://a.example.com/x/y", "sid=1; Path=/", true, "a.example.com", "/", true},
        {"http://a.example.com/", "sid=1; Domain=.example.com", true, "example.com", "/", false},
        {"http://a.example.com/", "sid=1; Domain=EXAMPLE.com; Path=/p", true, "example.com", "/p", false},
        {"http://a.example.com/", "sid=1; Domain=other.com", false, "", "", false},
        {"http://a.example.com/", "sid=1; Domain=b.example.com", false, "", "", false},
        {"http://a.example.com/", "sid=1; Domain=com", false, "", "", false},
        {"http://127.20.0.1/", "sid=1; Domain=0.1", false, "", "", false},
        {"http://127.20.0.1/", "sid=1; Domain=127.20.0.1", true, "127.20.0.1", "/", false},
        {"http://a.example.com/", "=nameless", false, "", "", false},
        {"http://a.example.com/", "no-equals-sign", false, "", "", false},
        {"http://a.example.com/", "sid=1\r\nX: y", false, "", "", false},
        {"not a url", "sid=1", false, "", "", false},
    };
    for (const Case& c : cases) {
        CookieStore s;
        EXPECT_EQ(s.setFromHeader(c.from, c.header), c.kept) << c.header;
        auto all = s.all();
        // Has to be an ASSERT: all[0] is read below and would be out of range in an empty list.
        // The refused rows leave the loop before that, so their empty domain and path are never
        // compared.
        ASSERT_EQ(all.size(), c.kept ? 1u : 0u) << c.header;
        if (!c.kept)
            continue;
        EXPECT_EQ(all[0].domain, c.domain) << c.header;
        EXPECT_EQ(all[0].path, c.path) << c.header;
        EXPECT_EQ(all[0].hostOnly, c.hostOnly) << c.header;
        EXPECT_EQ(all[0].value, "1");
    }
}

TEST(CookieStore, SendsCookiesOnlyWhereTheyBelong)
{
    CookieStore s;
    ASSERT_TRUE(s.setFromHeader("http://www.example.com/", "host=1"));
    ASSERT_TRUE(s.setFromHeader("http://www.example.com/", "wide=2; Domain=example.com"));
    ASSERT_TRUE(s.setFromHeader("http://www.example.com/", "deep=3; Path=/account/login"));
    ASSERT_TRUE(s.setFromHeader("http://www.example.com/", "acct=4; Path=/account"));
    // Set from https because a plain-http reply may not plant a Secure cookie.
    ASSERT_TRUE(s.setFromHeader("https://www.example.com/", "safe=5; Secure; HttpOnly"));
    struct Case {
        const char* url;
        const char* header;
    };
    const Case cases[] = {
        {"http://www.example.com/", "host=1; wide=2"},
        {"http://www.example.com/account/login/x", "deep=3; acct=4; host=1; wide=2"},
        {"http://www.example.com/accounts", "host=1; wide=2"},
        {"http://www.example.com/account", "acct=4; host=1; wide=2"},
        {"http://sub.example.com/", "wide=2"},
        {"http://www.example.com.evil.net/", ""},
        {"http://example.com/", "wide=2"},
        {"https://www.example.com/", "host=1; wide=2; safe=5"},
        {"http://other.org/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.cookieHeader(c.url), c.header) << c.url;

    // Replacing keeps the place; deleting removes exactly that cookie.
    ASSERT_TRUE(s.setFromHeader("http://www.example.com/", "host=9"));
    EXPECT_EQ(s.cookieHeader("http://www.example.com/"), "host=9; wide=2");
    Cookie wide;
    // Name, domain and path identify a cookie; the value is left unset and plays no part. The
    // domain is given in its stored form, without a dot.
    wide.name = "wide";
    wide.domain = "example.com";
    wide.path = "/";
    EXPECT_TRUE(s.remove(wide));
    EXPECT_FALSE(s.remove(wide));
    EXPECT_EQ(s.cookieHeader("http://www.example.com/"), "host=9");
    s.clear();
    EXPECT_TRUE(s.all().empty());
}

// A plain-http reply may neither plant a Secure cookie nor replace or delete
// one that https set; https may, and other names, domains or paths stay free.
TEST(CookieStore, PlainHttpCannotSetOrTouchASecureCookie)
{
    struct Case {
        const char* what;
        const char* from;
        const char* header;
        bool kept;
        const char* httpsHeader; // what https is sent afterwards
    } cases[] = {
        {"plant a Secure cookie", "http://www.example.com/", "fresh=1; Secure", false, "sid=orig"},
        {"replace", "http://www.example.com/", "sid=evil", false, "sid=orig"},
        {"replace as Secure", "http://www.example.com/", "sid=evil; Secure", false, "sid=orig"},
        {"delete with Max-Age=0", "http://www.example.com/", "sid=; Max-Age=0", false, "sid=orig"},
        {"delete with a past date", "http://www.example.com/", "sid=; Expires=Thu, 01 Jan 1970 00:00:01 GMT", false,
         "sid=orig"},
        {"another path", "http://www.example.com/", "sid=other; Path=/x", true, "sid=orig"},
        {"replace over https", "https://www.example.com/", "sid=new; Secure", true, "sid=new"},
        {"delete over https", "https://www.example.com/", "sid=; Max-Age=0", true, ""},
    };
    // A deletion is a set with a past expiry, so it meets the same guard as a replacement. The
    // Path=/x cookie is accepted beside the original, but the header is asked for at "/", where it
    // is out of scope, so https still sees sid=orig. For the deletion over https, kept means
    // accepted: the call returns true although no cookie remains.
    for (const Case& c : cases) {
        CookieStore s;
        ASSERT_TRUE(s.setFromHeader("https://www.example.com/", "sid=orig; Secure; HttpOnly"));
        EXPECT_EQ(s.setFromHeader(c.from, c.header), c.kept) << c.what;
        EXPECT_EQ(s.cookieHeader("https://www.example.com/"), c.httpsHeader) << c.what;
        EXPECT_EQ(s.cookieHeader("http://www.example.com/"), "") << c.what << ": nothing Secure over http";
    }
}

TEST(CookieStore, ExpiryFollowsTheProcessClock)
{
    fnd::VirtualClock& clock = fnd::useVirtualClock(1800000000.0); // 2027-01-15 08:00:00 UTC
    CookieStore s;
    ASSERT_TRUE(s.setFromHeader("http://h.example.com/", "short=1; Max-Age=10"));
    ASSERT_TRUE(s.setFromHeader("http://h.example.com/", "dated=2; Expires=Fri, 15 Jan 2027 09:00:00 GMT"));
    ASSERT_TRUE(s.setFromHeader("http://h.example.com/", "both=3; Max-Age=5; Expires=Fri, 15 Jan 2027 09:00:00 GMT"));
    ASSERT_TRUE(s.setFromHeader("http://h.example.com/", "session=4"));
    EXPECT_EQ(s.cookieHeader("http://h.example.com/"), "short=1; dated=2; both=3; session=4");
    // At 6 seconds both is past its Max-Age of 5, though its Expires is an hour away. At 11
    // seconds short is past its 10, and at 3611 dated is past 09:00:00, which is 3600 seconds
    // after the start. session has no expiry and stays.
    clock.advance(6);
    EXPECT_EQ(s.cookieHeader("http://h.example.com/"), "short=1; dated=2; session=4") << "Max-Age wins over Expires";
    clock.advance(5);
    EXPECT_EQ(s.cookieHeader("http://h.example.com/"), "dated=2; session=4");
    clock.advance(3600);
    EXPECT_EQ(s.cookieHeader("http://h.example.com/"), "session=4");
    // A cookie set already expired deletes its namesake.
    ASSERT_TRUE(s.setFromHeader("http://h.example.com/", "session=x; Max-Age=0"));
    EXPECT_EQ(s.cookieHeader("http://h.example.com/"), "");
    fnd::setClock(nullptr);
}

TEST_F(NetTest, CookiesTravelOnlyInScopeAndOnlyForRequestsThatOptIn)
{
    ASSERT_TRUE(m_sim.Route("/c/login", 200,
                            {{"Set-Cookie", "sid=abc; Path=/c"}, {"Set-Cookie", "pref=zh; Path=/other"}}, "{}"));
    ASSERT_TRUE(m_sim.Route("/c/bounce", 302, {{"Set-Cookie", "hop=1; Path=/"}, {"Location", "/c/landed"}}, ""));
    ASSERT_TRUE(get("/c/login").ok());
    // Both are stored, though /other does not cover /c/login: Path limits where a cookie is sent,
    // not which reply may set it.
    EXPECT_EQ(m_cookies.all().size(), 2u);
    // These paths have no document: what matters is what they were sent.
    get("/c/page");
    get("/other/page");
    get("/elsewhere");

    HttpRequest optOut;
    optOut.url = m_sim.Url("/c/private");
    // sid=abc is in the store and its path /c covers /c/private, so an empty Cookie header there
    // can come only from opting out.
    optOut.handleCookies = false;
    fetch(optOut);
    HttpRequest optOutSets;
    optOutSets.url = m_sim.Url("/c/login");
    optOutSets.handleCookies = false;
    // Emptied first, so that anything found afterwards must come from the request that opted out.
    // It also removes sid, which would otherwise be sent to /c/landed beside hop.
    m_cookies.clear();
    fetch(optOutSets);
    EXPECT_TRUE(m_cookies.all().empty()) << "a request that opts out stores nothing either";

    // A cookie set by a redirect is sent on the next hop already.
    EXPECT_EQ(get("/c/bounce").url, m_sim.Url("/c/landed"));

    // A path that was never requested yields its own text, so it cannot pass for a request sent
    // without cookies. The last log entry is the one read.
    auto header = [&](const char* path) {
        auto log = m_sim.LogFor(path);
        return log.empty() ? std::string("(not requested)") : qirotest::CSimJsonChild::Header(log.back(), "Cookie");
    };
    EXPECT_EQ(header("/c/page"), "sid=abc");
    EXPECT_EQ(header("/other/page"), "pref=zh");
    EXPECT_EQ(header("/elsewhere"), "");
    EXPECT_EQ(header("/c/private"), "");
    EXPECT_EQ(header("/c/landed"), "hop=1");
}
