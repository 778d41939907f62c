// The pieces a web sign-in is judged by: the random state, the redirect
// match (look-alike hosts, user parts, ports, paths) and the parameters
// read back from a redirect.
#include <gtest/gtest.h>

#include <set>

#include "services/OAuthRedirect.h"

using svc::addressParameter;
using svc::isRedirectTo;

// Checks three free functions by repeated draws and by tables of addresses; the tests share no
// state and need no simulator, so they can run alone and in any order.
TEST(OAuthRedirect, StatesAreFreshHexOfTheAskedLength)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string s = svc::randomHex(16);
        // The argument counts bytes, and a byte is two hex digits: 16 gives 32.
        ASSERT_EQ(s.size(), 32u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        seen.insert(s);
    }
    // A repeat among fifty draws of 128 random bits is practically impossible, so a smaller set
    // means the generator repeats itself.
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(svc::randomHex(0), "");
}

TEST(OAuthRedirect, OnlyTheRegisteredAddressMatches)
{
    struct Case {
        const char* url;
        const char* redirect;
        // Scheme, host, port and path must agree, while query and fragment are ignored. Host case
        // does not matter and 443 equals no port for https, but path case and a final slash do
        // matter. An empty path equals "/". A user part refuses the address even when the host is
        // right.
        bool match;
    } cases[] = {
        {"http://?code=1&state=2", "http://", true},
        {"http://#access_token=1", "http://", true},
        {"http://evil.test/?code=1", "http://", false},
        {"https://?code=1", "http://", false},
        {"https://app.example/cb?code=1", "https://app.example/cb", true},
        {"https://APP.example:443/cb#x", "https://app.example/cb", true},
        {"https://app.example/cb", "https://app.example:443/cb", true},
        {"https://app.example/cb/", "https://app.example/cb", false},
        {"https://app.example/cbx", "https://app.example/cb", false},
        {"https://app.example/cb/../cb", "https://app.example/cb", false},
        {"https://app.example.evil.test/cb", "https://app.example/cb", false},
        {"https://app.example@evil.test/cb", "https://app.example/cb", false},
        {"https://evil.test@app.example/cb", "https://app.example/cb", false},
        {"https://app.example:8443/cb", "https://app.example/cb", false},
        {"http://app.example/cb", "https://app.example/cb", false},
        {"https://app.example", "https://app.example/", true},
        {"https://app.example/CB", "https://app.example/cb", false},
        {"app.example/cb", "https://app.example/cb", false},
        {"javascript://app.example/cb", "https://app.example/cb", false},
        {"", "http://", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isRedirectTo(c.url, c.redirect), c.match) << c.url << " against " << c.redirect;
}

TEST(OAuthRedirect, ParametersComeFromTheQueryThenTheFragment)
{
    struct Case {
        const char* url;
        const char* name;
        // An empty string means the name is there without a value, and nullopt that it is absent.
        // Names must match whole, so xcode=1 does not answer for code. The first of two equal
        // names wins, and percent codes are decoded: a%20b reads as "a b".
        std::optional<std::string> value;
    } cases[] = {
        {"http://?code=abc&state=s1", "code", "abc"},
        {"http://?xcode=1&code=2", "code", "2"},
        {"http://?code=1&code=2", "code", "1"},
        {"http://#access_token=a%20b&x=1", "access_token", "a b"},
        {"http://?a=1#code=frag", "code", "frag"},
        {"http://?code=q#code=frag", "code", "q"},
        {"http://?code", "code", ""},
        {"http://?state=%E4%B8%AD", "state", "中"},
        {"http://?state=", "state", ""},
        {"http://?other=1", "state", std::nullopt},
        {"http://", "code", std::nullopt},
        {"not an address", "code", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addressParameter(c.url, c.name), c.value) << c.url;
}
