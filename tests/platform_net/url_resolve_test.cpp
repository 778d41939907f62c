// Links resolved against a page's address as a browser resolves them: the
// examples of RFC 3986 section 5.4, and the forms web pages and sign-in
// redirects use (fragments kept, other schemes left as written).
#include <gtest/gtest.h>

#include "net/UrlParts.h"

// Compares resolveUrl and isWebAddress with tables of exact results, using strings alone and no
// server or run loop. The first two tests join a base and a reference; the last judges whole
// addresses. A failing row prints its input.
TEST(ResolveUrl, FollowsTheStandardsExamples)
{
    // The base has a parameter and a query to show what survives. "g" replaces the whole last
    // segment "d;p", "?y" replaces just the query, and "" keeps both. "../g" drops c and gives
    // /b/g; surplus ".." steps stop at the root, so "../../../g" is still /g.
    const std::string base = "http://a/b/c/d;p?q";
    struct Case {
        const char* ref;
        const char* expect;
    } cases[] = {
        {"g:h", "g:h"},          {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},         {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"}, {";x", "http://a/b/c/;x"},   {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},   {"..", "http://a/b/"},          {"../g", "http://a/b/g"},
        {"../..", "http://a/"},   {"../../g", "http://a/g"},      {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},   {"/../g", "http://a/g"},        {"g.", "http://a/b/c/g."},
        {"g..", "http://a/b/c/g.."}, {"./../g", "http://a/b/g"},  {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::resolveUrl(base, c.ref), c.expect) << c.ref;
}

TEST(ResolveUrl, KeepsWhatSignInPagesCompare)
{
    // Blanks around a reference are trimmed, percent escapes and the port stay as written, and a
    // relative reference without a base gives an empty string.
    struct Case {
        const char* base;
        const char* ref;
        const char* expect;
    } cases[] = {
        {"http://a.b/c/d.html?x=1#f", "#top", "http://a.b/c/d.html?x=1#top"},
        {"http://a.b/c/d.html", "https://x.y/cb#access_token=abc&s=1", "https://x.y/cb#access_token=abc&s=1"},
        {"http://a.b/c/d.html", "myapp://cb?code=1", "myapp://cb?code=1"},
        {"http://a.b/c/d.html", "  e.html\n", "http://a.b/c/e.html"},
        {"", "http://q/", "http://q/"},
        {"", "relative.html", ""},
        {"http://127.0.0.1:8180/a", "/b?c=%E4%B8%AD", "http://127.0.0.1:8180/b?c=%E4%B8%AD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::resolveUrl(c.base, c.ref), c.expect) << c.base << " + " << c.ref;
}

TEST(WebAddress, OnlyHttpOrHttpsWithAHost)
{
    // The scheme is matched without regard to case, and a scheme with nothing after it is refused.
    struct Case {
        const char* url;
        bool web;
    } cases[] = {
        {"http://host/x", true},   {"https://host/x", true}, {"HTTP://host/x", true},
        {"HtTpS://Host:8080/x?y#z", true}, {"javascript:x", false}, {"file:///x", false},
        {"http://", false},        {"https://", false},      {"ftp://host/x", false},
        {"host/x", false},         {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::isWebAddress(c.url), c.web) << c.url;
}
