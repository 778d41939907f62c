// The simulator's routes for the service kits, spoken to directly: what
// their control routes refuse, the sign-in's one-use tickets and codes, the
// secret and token taken only from bodies, and the bodies the routes refuse.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "SimJsonChild.h"

using fnd::Json;
using qirotest::CSimJsonChild;

namespace {

// Each test starts its own simulator through CSimJsonChild and speaks HTTP to it, either with that
// class's Request and Control or with Send, a small libcurl client that gathers the body through
// Collect and reports a redirect instead of following it. Two of the tests walk tables of requests
// and compare status codes. The sign-in test is a chain: the page yields a ticket, the ticket a
// code, the code a token, and the token a post, so its steps cannot be reordered. TicketOf and
// ParseReply pull the values that one step hands to the next.
size_t Collect(char* p, size_t s, size_t n, void* ud)
{
    // libcurl may deliver a body in several pieces, none of them zero-terminated, so each is
    // appended by its length.
    static_cast<std::string*>(ud)->append(p, s * n);
    // Any other count would make libcurl abort the transfer as a write error.
    return s * n;
}

// A transfer that fails leaves status at 0, which matches no expected code, so the caller's own
// check reports it. The location is the absolute URL libcurl works out from the redirect, and is
// empty when there was none.
struct stReply {
    long status = 0;
    std::string body;
    std::string location;
};

// One request without following redirects; a form body when given.
stReply Send(const std::string& url, const std::string& form = "", bool post = false)
{
    stReply r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // An empty string turns proxies off, including one named in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Bounds the whole transfer, so a simulator that stops answering gives status 0 instead of a
    // hung test.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    // Setting the fields is what turns the request into a POST; post is there for a POST whose
    // form is empty, which would otherwise go out as a GET.
    if (post || !form.empty()) {
        // libcurl keeps this pointer without copying, so form has to live until the transfer is
        // done.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, (long)form.size());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    if (curl_easy_perform(c) == CURLE_OK) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
        char* loc = nullptr;
        // The URL is null without a redirect and belongs to the handle, so it is copied before the
        // cleanup frees it.
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &loc) == CURLE_OK && loc)
            r.location = loc;
    }
    curl_easy_cleanup(c);
    return r;
}

Json ParseReply(const std::string& body)
{
    // A body that does not parse becomes a default Json, so an empty result is never dereferenced.
    auto j = Json::parse(body);
    return j ? *j : Json();
}

// The text between "ticket=" and the next quote or '&' of a page.
std::string TicketOf(const std::string& page)
{
    size_t at = page.find("ticket=");
    if (at == std::string::npos)
        return "";
    // Steps over the seven characters of "ticket=".
    at += 7;
    // For ticket=ab12" the quote lies four past at, giving "ab12". With no closing character the
    // length is huge and substr stops at the end of the page.
    return page.substr(at, page.find_first_of("\"&", at) - at);
}

} // namespace

TEST(SimServices, ControlRoutesRefuseWhatTheyCannotUse)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    // The rows bracket the accepted values: latency -1 and 61 are refused while 2.5 passes, and a
    // count of 501 is refused while 3 passes.
    struct Case {
        const char* path;
        const char* body;
        long status;
    } cases[] = {
        {"/_sim/ads", R"({"fill": false})", 400},
        {"/_sim/ads", R"({"unit": "u", "latency": -1})", 400},
        {"/_sim/ads", R"({"unit": "u", "latency": 61})", 400},
        {"/_sim/ads", R"({"unit": "u", "latency": 2.5, "fill": false})", 200},
        {"/_sim/ads", R"({"unit": "u", "remove": true})", 200},
        {"/_sim/appwall", R"({"count": 5})", 400},
        {"/_sim/appwall", R"({"slot": "s", "count": 501})", 400},
        {"/_sim/appwall", R"({"slot": "s", "page_size": 0})", 400},
        {"/_sim/appwall", R"({"slot": "s", "count": 3})", 200},
        {"/_sim/social", R"({"mode": "nope"})", 400},
        {"/_sim/social", R"({"mode": "no_state"})", 200},
        {"/_sim/social", "[]", 400},
        {"/_sim/social", "not json", 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim.Request("POST", c.path, c.body).status, c.status) << c.path << " " << c.body;
    // Control requests are not logged.
    EXPECT_EQ(sim.Log().size(), 0u);
}

TEST(SimServices, TheSignInGivesEachTicketAndCodeOnceAndTakesTheSecretOnlyFromTheBody)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    const std::string authorize = "/sina/oauth2/authorize?response_type=code&redirect_uri=http%3A%2F%2F&state=s%201";
    EXPECT_EQ(Send(sim.Url(authorize + "&client_id=999")).status, 400) << "another application's key";
    stReply page = Send(sim.Url(authorize + "&client_id=1234567890"));
    ASSERT_EQ(page.status, 200);
    std::string ticket = TicketOf(page.body);
    ASSERT_FALSE(ticket.empty()) << page.body;

    stReply approve = Send(sim.Url("/sina/oauth2/approve?ticket=" + ticket));
    ASSERT_EQ(approve.status, 302);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    ASSERT_EQ(approve.location.rfind("http://?code=", 0), 0u) << approve.location;
    // The state must come back with its space still encoded.
    EXPECT_NE(approve.location.find("&state=s%201"), std::string::npos) << approve.location;
    EXPECT_EQ(Send(sim.Url("/sina/oauth2/approve?ticket=" + ticket)).status, 400) << "a ticket is used once";
    std::string code = approve.location.substr(13, approve.location.find('&') - 13);

    const std::string key = "client_id=1234567890&grant_type=authorization_code&redirect_uri=http%3A%2F%2F";
    const std::string secret = "&client_secret=0123456789abcdef0123456789abcdef";
    // Row order matters: the refused rows that carry the real code must leave it unspent, because
    // the fifth row trades it for the token and the sixth shows that it is gone. The first row
    // also has the right secret in its body, so its presence in the query alone causes the
    // refusal.
    struct Case {
        std::string query, body;
        int errorCode; // 0: a token
    } cases[] = {
        {"?client_secret=0123456789abcdef0123456789abcdef", key + secret + "&code=" + code, 21323},
        {"", key + "&client_secret=wrong&code=" + code, 21324},
        {"", key + secret + "&code=unknown", 21325},
        {"", "client_id=1234567890&grant_type=password" + secret + "&code=" + code, 21328},
        {"", key + secret + "&code=" + code, 0},
        {"", key + secret + "&code=" + code, 21325}, // a code is used once
    };
    std::string token;
    for (const Case& c : cases) {
        stReply r = Send(sim.Url("/sina/oauth2/access_token" + c.query), c.body);
        Json j = ParseReply(r.body);
        if (c.errorCode == 0) {
            EXPECT_EQ(r.status, 200) << r.body;
            token = j["access_token"].asText();
            EXPECT_FALSE(j["uid"].asText().empty());
            EXPECT_GT(j["expires_in"].asInt(), 0);
        } else {
            EXPECT_EQ(r.status, 400) << c.body;
            EXPECT_EQ(j["error_code"].asInt(), c.errorCode) << c.body;
        }
    }
    // Stays empty if the successful row gave no token, and the posts below would then prove
    // nothing.
    ASSERT_FALSE(token.empty());

    // Posts: the token in the body only, and only one the service gave.
    EXPECT_EQ(ParseReply(Send(sim.Url("/sina/2/statuses/update.json?access_token=" + token), "status=x").body)["error_code"]
                  .asInt(),
              21323);
    EXPECT_EQ(ParseReply(Send(sim.Url("/sina/2/statuses/update.json"), "status=x&access_token=forged").body)["error_code"]
                  .asInt(),
              21327);
    // The token is good here but there is no status text, which has an error code of its own.
    EXPECT_EQ(ParseReply(Send(sim.Url("/sina/2/statuses/update.json"), "access_token=" + token, true).body)["error_code"]
                  .asInt(),
              10016);
    Json posted = ParseReply(Send(sim.Url("/sina/2/statuses/update.json"), "status=hello&access_token=" + token).body);
    EXPECT_FALSE(posted["mid"].asText().empty());
    EXPECT_EQ(posted["text"].asText(), "hello");
    // Revoking comes last because the same token, accepted just above, is afterwards answered with
    // the code a forged one gets.
    ASSERT_TRUE(sim.Control("social", Json::object().set("revoke", true)));
    EXPECT_EQ(ParseReply(Send(sim.Url("/sina/2/statuses/update.json"), "status=x&access_token=" + token).body)["error_code"]
                  .asInt(),
              21327);
}

TEST(SimServices, RoutesRefuseBodiesTheyCannotUse)
{
    CSimJsonChild sim(QIRO_SIM_BIN);
    ASSERT_TRUE(sim.Ok());
    // An empty unit is refused like a missing one, an empty event list is accepted where an object
    // is not, and pages count from 1.
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        long status;
    } cases[] = {
        {"POST", "/ad/banner", R"({"width": 320})", 400},
        {"POST", "/ad/banner", R"({"unit": ""})", 400},
        {"POST", "/ad/banner", R"({"unit": "/1/a"})", 200},
        {"POST", "/analytics/collect", R"({"events": {}})", 400},
        {"POST", "/analytics/collect", R"({"events": []})", 200},
        {"POST", "/sms/send", R"({"to": [], "body": "RG"})", 400},
        {"POST", "/sms/send", R"({"to": [""], "body": "RG"})", 400},
        {"POST", "/sms/send", R"({"to": ["1065"], "body": 5})", 400},
        {"POST", "/sms/send", R"({"to": ["1065"], "body": "RG"})", 200},
        {"GET", "/appwall/list?slot=s&page=0", "", 400},
        {"GET", "/appwall/list?slot=s&page=1", "", 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim.Request(c.method, c.path, c.body).status, c.status) << c.path << " " << c.body;
    // Every one of them is in the log, as sent.
    EXPECT_EQ(sim.Log().size(), sizeof(cases) / sizeof(cases[0]));
    // These two routes report a refusal by a code inside the JSON. They are called after the log
    // was counted, so that count is compared with the table's rows alone.
    EXPECT_EQ(ParseReply(sim.Request("POST", "/wechat/sendmsg", R"({"title": "t"})").body)["errcode"].asInt(), 40013);
    EXPECT_EQ(ParseReply(sim.Request("POST", "/qq/share/qzone", R"({"appid": ""})").body)["ret"].asInt(), 100001);
}
