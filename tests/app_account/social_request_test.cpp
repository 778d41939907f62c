// The social request: the query and form texts it builds, the parameter
// read-back the player also uses, the multipart body as the simulator
// parses it back, where POST parameters travel, and how each kind of reply
// is reported to the delegate and to the issuing client.
#include "AccountTest.h"
#include "QZoneRequest.h"
#include "TencentWeibo.h"
#include "TencentWeiboRequest.h"
#include "foundation/Digest.h"

namespace social_request_test {

using Calls = std::vector<std::string>;

// Writes each delegate callback as a word into one list, so a test can compare the whole order of
// events at once. Given a sink, the words go into the caller's list and own stays empty; without
// one, calls refers to own. A copy of a Recorder would still write into the original's list,
// because calls is a reference; the tests therefore build it in place with make_shared and pass
// the pointer on.
struct Recorder : TencentWeiboRequestDelegate {
    Calls own;
    Calls& calls; // shared with the client's recorder when given
    explicit Recorder(Calls* sink = nullptr) : calls(sink ? *sink : own) {}
    SocialError error;
    SocialResult result;
    int status = 0;
    void trequestDidReceiveResponse(TencentWeiboRequest*, const net::HttpClient::ResponseHead& r) override
    {
        status = r.status;
        calls.push_back("response");
    }
    void trequestDidReceiveRawData(TencentWeiboRequest*, const std::string&) override { calls.push_back("raw"); }
    void trequestDidFailWithError(TencentWeiboRequest* r, const SocialError& e) override
    {
        error = e;
        // A null request gets its own word, so a failure reported before any request exists cannot
        // pass for an ordinary one in a comparison.
        calls.push_back(r ? "fail" : "fail without request");
    }
    void trequestDidFinishLoadingWithResult(TencentWeiboRequest*, const SocialResult& r) override
    {
        result = r;
        calls.push_back(r.isJson() ? "result json" : "result bytes");
    }
};

// Holds a bare pointer to a list owned by the test, which must outlive this recorder. Adding the
// code to the word lets one comparison check both the moment of the call and its number.
struct ClientRecorder : TencentWeiboDelegate {
    Calls* calls;
    explicit ClientRecorder(Calls* c) : calls(c) {}
    void tencentweiboAccessTokenInvalidOrExpired(TencentWeibo&, const SocialError& e) override
    {
        calls->push_back("client token " + std::to_string(e.code));
    }
};

// A stored, valid Tencent Weibo sign-in for API calls.
void storeSignIn()
{
    // The expiry lies 3600 ahead of the current clock, so the sign-in is still valid when the
    // reply test asks isAuthValid at the end of each round.
    SocialAuthData d{"tok-1", "OPENID1", fnd::Date::now().plus(3600), "rt"};
    d.save(TencentWeibo::kRecordName);
}

} // namespace social_request_test

using namespace social_request_test;

TEST(SocialRequestText, SerializeURLJoinsAndEscapesValuesOnly)
{
    struct Case {
        const char* url;
        std::vector<std::pair<std::string, std::string>> params;
        bool withImage;
        const char* expected;
    } cases[] = {
        {"http://h/p", {}, false, "http://h/p?"},
        {"http://h/p?a=1", {}, false, "http://h/p?a=1&"},
        {"http://h/p", {{"k", "v"}, {"n", "2"}}, false, "http://h/p?k=v&n=2"},
        {"http://h/p?a=1", {{"k", "v"}}, false, "http://h/p?a=1&k=v"},
        {"http://h/p", {{"t", "a b&c=d/e+f"}}, false, "http://h/p?t=a%20b%26c%3Dd%2Fe%2Bf"},
        {"http://h/p", {{"t", "中"}}, false, "http://h/p?t=%E4%B8%AD"},
        {"http://h/p", {{"t", "AZaz09-._~"}}, false, "http://h/p?t=AZaz09-._~"},
        {"http://h/p", {{"t", "!*'();:@&=+$,/?%#[]"}}, false,
         "http://h/p?t=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        // An image never goes into an address, also for GET.
        {"http://h/p", {{"k", "v"}}, true, "http://h/p?k=v"},
    };
    for (const Case& c : cases) {
        SocialParams p;
        for (const auto& [k, v] : c.params)
            p.set(k, v);
        if (c.withImage)
            p.setImage("pic", ui::Image::withColor(ui::Color::whiteColor(), ui::Size(2, 2)));
        EXPECT_EQ(SocialRequest::serializeURL(c.url, p, "GET"), c.expected) << c.url;
    }
}

TEST(SocialRequestText, GetParamValueFromUrlTakesTheFirstOccurrenceOnly)
{
    // A name counts only at the start of the text or after "?", "#" or "&", and only its first
    // textual match is looked at. In "xcode=1&code=2" the first "code=" sits inside "xcode=", so
    // the answer is nullopt although a real code follows. A present but empty value gives "",
    // which differs from nullopt for a missing name. The name may be given with its "=", values
    // are percent-decoded, and "+" stays a plus.
    struct Case {
        const char* text;
        const char* name;
        std::optional<std::string> expected;
    } cases[] = {
        {"xcode=1&code=2", "code", std::nullopt},
        {"#access_token=a%20b&x=1", "access_token", "a b"},
        {"a?x=1&code=9", "code", "9"},
        {"code=7", "code", "7"},
        {"code=7", "code=", "7"},
        {"http://h/cb?code=1&state=s", "state", "s"},
        {"http://h/cb#state=s&code=1", "code", "1"},
        {"a=1+2&b", "a", "1+2"},
        {"a=%E4%B8%AD", "a", "中"},
        {"a=", "a", ""},
        {"b=1", "a", std::nullopt},
        {"BANDWIDTH=1280000&CODECS=x", "BANDWIDTH", "1280000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SocialRequest::getParamValueFromUrl(c.text, c.name), c.expected) << c.text << " / " << c.name;
}

TEST(SocialRequestText, URLEncodedStringEscapesEveryListedCharacter)
{
    // The 23 characters of the form encoding, each escaped as UTF-8.
    const char* listed[] = {"\xEF\xBF\xBC", "=", ",", "!", "$", "&", "'", "(", ")", "*", "+", ";",
                            "@",            "?", "\n", "\"", "<", ">", "#", "\t", " ", ":", "/"};
    for (const char* c : listed) {
        std::string e = URLEncodedString(c);
        EXPECT_EQ(e, fnd::percentEscapeComponent(c));
        // The two other checks could both hold for a character left as it is, so this one demands
        // that an escape was really made.
        EXPECT_EQ(e[0], '%') << c;
        EXPECT_EQ(fnd::percentDecode(e), c);
    }
    EXPECT_EQ(URLEncodedString("abcXYZ019-._~"), "abcXYZ019-._~");
    SocialParams p;
    p.set("status", "a b").set("k", "v&w");
    // The pairs keep the order in which they were set: status stays ahead of k, which sorting
    // would reverse.
    EXPECT_EQ(SocialRequest::stringFromDictionary(p), "status=a%20b&k=v%26w");
}

// A suite of its own because GoogleTest does not let TEST and TEST_F share a suite name; the text
// tests above need no simulator.
class SocialRequestTest : public AccountTest {};

TEST_F(SocialRequestTest, OneImageMakesTheFixedBodyByteForByte)
{
    ui::Image img = ui::Image::withColor(ui::Color::rgba(1, 0, 0), ui::Size(3, 2));
    SocialParams p;
    p.set("content", "hello").setImage("pic", img);
    // The request is never connected, so a null delegate will do; the body is built directly by
    // the call below.
    auto r = QZoneRequest::requestWithURL(m_sim.Url("/echo/post"), "POST", p, nullptr);
    bool multipart = false;
    std::string body = r->postBodyHasRawData(&multipart);
    ASSERT_TRUE(multipart);
    const std::string B = SocialRequest::kBoundary;
    EXPECT_EQ(B.size(), 47u);
    EXPECT_EQ(r->boundary(), B);
    // Each part opens with "--" and the boundary, and an empty line ends its headers. The line
    // break before a boundary belongs to the delimiter, not to the content, so "hello" arrives
    // without one. The closing delimiter carries two more dashes.
    EXPECT_EQ(body, "--" + B + "\r\nContent-Disposition: form-data; name=\"content\"\r\n\r\nhello\r\n--" + B +
                        "\r\nContent-Disposition: form-data; name=\"pic\";filename=\"file\"\r\n"
                        "Content-Type:\"image/jpeg\"\r\n\r\n" +
                        img.pngData() + "\r\n--" + B + "--\r\n");
}

TEST_F(SocialRequestTest, MultipartBodiesParseBackWhateverTheyHold)
{
    ui::Image img = ui::Image::withColor(ui::Color::rgba(0, 0, 1), ui::Size(4, 4));
    struct Case {
        const char* name;
        std::string text;
        int files;
        // True when the text itself contains the fixed boundary. The request must then choose
        // another, or the parser would end the part in the middle of the post.
        bool ownBoundary;
    } cases[] = {
        {"one image", "a post", 1, false},
        {"two files", "a post", 2, false},
        {"a post holding the boundary", std::string("see --") + SocialRequest::kBoundary + "--\r\n!", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round expects exactly one logged request, so entries of the round before must go
        // first.
        clearLog();
        SocialParams p;
        p.set("content", c.text).set("clientip", "1.2.3.4");
        p.setImage("pic", img);
        // The length is passed because the first byte is zero; without it the string would end
        // there and be empty.
        if (c.files > 1)
            p.setBytes("raw", std::string("\x00\x01 bytes", 8));
        auto rec = std::make_shared<Recorder>();
        auto r = TencentWeiboRequest::requestWithURL(m_sim.Url("/echo/multipart"), "POST", p, rec);
        r->connect();
        ASSERT_TRUE(runUntil([&] { return !r->isLoading(); }));
        EXPECT_EQ(r->boundary() != SocialRequest::kBoundary, c.ownBoundary);
        auto log = logged("/echo/multipart");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["query"].asText(), "");
        // Binary parts are compared by digest, text parts by content.
        std::map<std::string, std::string> parts, md5;
        for (const fnd::Json& part : log[0]["parts"].items()) {
            parts[part["name"].asText()] = part["content"].asText();
            md5[part["name"].asText()] = part["md5"].asText();
        }
        EXPECT_EQ(parts["content"], c.text);
        EXPECT_EQ(parts["clientip"], "1.2.3.4");
        EXPECT_EQ(md5["pic"], fnd::md5Hex(img.pngData()));
        if (c.files > 1) {
            EXPECT_EQ(md5["raw"], fnd::md5Hex(std::string("\x00\x01 bytes", 8)));
        }
        // The two text fields plus the files: 3 parts for one file, 4 for two.
        EXPECT_EQ(parts.size(), 2u + c.files);
    }
}

TEST_F(SocialRequestTest, PostParametersTravelInTheBodyOnly)
{
    // Both rounds send the same three parameters to an address that already has keep=1. POST
    // leaves that query alone and puts the parameters in the body; GET appends them after "&" and
    // sends an empty body.
    struct Case {
        const char* method;
        const char* path;
        const char* query;
        const char* body;
    } cases[] = {
        {"POST", "/echo/form?keep=1", "keep=1", "client_secret=s%26s&code=c1&content=a%20b"},
        {"GET", "/echo/get?keep=1", "keep=1&client_secret=s%26s&code=c1&content=a%20b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        clearLog();
        SocialParams p;
        p.set("client_secret", "s&s").set("code", "c1").set("content", "a b");
        auto rec = std::make_shared<Recorder>();
        auto r = TencentWeiboRequest::requestWithURL(m_sim.Url(c.path), c.method, p, rec);
        r->connect();
        ASSERT_TRUE(runUntil([&] { return !r->isLoading(); }));
        std::string path = c.path;
        // The log is looked up by path alone, so "/echo/form?keep=1" is cut to "/echo/form".
        auto log = logged(path.substr(0, path.find('?')));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0]["method"].asText(), c.method);
        EXPECT_EQ(log[0]["query"].asText(), c.query);
        EXPECT_EQ(log[0]["body"].asText(), c.body);
        // A form body sets no multipart type.
        EXPECT_EQ(r->sentRequest().headers.get("Content-Type").find("multipart"), std::string::npos);
        EXPECT_EQ(r->sentRequest().timeout, 180);
    }
}

TEST_F(SocialRequestTest, RepliesAreJudgedByTheirBodyAndReachTheCaller)
{
    storeSignIn();
    // The body decides, not the status: ret 0 is a success even with errcode 5 or status 500,
    // while a nonzero ret fails with its errcode. Codes 37 and 40 also reach the client's
    // delegate, before the request's own; 39 does not. An array has no ret and counts as a result.
    struct Case {
        const char* name;
        int status;
        const char* body;
        Calls calls;
        int code;
        const char* description;
    } cases[] = {
        {"ret 0 with an errcode", 200, R"({"ret":0,"errcode":5})", {"response", "raw", "result json"}, 0, ""},
        {"an ordinary error", 200, R"({"ret":1,"errcode":39,"msg":"busy"})", {"response", "raw", "fail"}, 39, "busy"},
        {"a token error", 200, R"({"ret":3,"errcode":37})",
         {"response", "raw", "client token 37", "fail"}, 37, ""},
        {"an array", 200, R"([1,2])", {"response", "raw", "result json"}, 0, ""},
        {"an error status with JSON", 500, R"({"ret":0,"data":{}})", {"response", "raw", "result json"}, 0, ""},
        {"an error status with an error", 502, R"({"ret":2,"errcode":40})",
         {"response", "raw", "client token 40", "fail"}, 40, ""},
        {"not JSON", 200, "errorCode=1&x=2", {"response", "raw", "result bytes"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Route("/api/test/reply", c.status, {}, c.body));
        Calls calls;
        // Both recorders write into the same list, which makes the order between the two delegates
        // visible.
        auto clientDelegate = std::make_shared<ClientRecorder>(&calls);
        auto client = TencentWeibo::initWithTeskWithDelegate(clientDelegate);
        auto rec = std::make_shared<Recorder>(&calls);
        auto r = client->requestWithURL("test/reply", SocialParams(), "POST", rec);
        ASSERT_TRUE(r);
        // These links must be checked before the wait below, since the end of the request cuts
        // them.
        EXPECT_EQ(client->requests().size(), 1u);
        EXPECT_EQ(r->Tencentweibo, client);
        ASSERT_TRUE(runUntil([&] { return !r->isLoading(); }));
        EXPECT_EQ(calls, c.calls);
        if (std::string(c.name) != "not JSON" && rec->calls.back() == "fail") {
            EXPECT_EQ(rec->error.domain, kTencentWeiboErrorDomain);
            EXPECT_EQ(rec->error.code, c.code);
            EXPECT_EQ(rec->error.description.value_or(""), c.description);
            EXPECT_TRUE(rec->error.error.isObject());
        }
        // Compared as a std::string because c.name is a char pointer, and == on two pointers would
        // compare addresses.
        if (std::string(c.name) == "not JSON") {
            EXPECT_EQ(rec->result.data, c.body);
        }
        if (std::string(c.name) == "an array") {
            EXPECT_TRUE(rec->result.json->isArray());
        }
        // The client has let the request go, and the request its client.
        EXPECT_TRUE(client->requests().empty());
        EXPECT_FALSE(r->Tencentweibo);
        EXPECT_FALSE(r->delegate);
        // A token error does not sign out.
        EXPECT_TRUE(client->isAuthValid());
    }
}

TEST_F(SocialRequestTest, AFailedExchangeAndADisconnect)
{
    ASSERT_TRUE(m_sim.Fault("/api/test/drop", "drop"));
    auto rec = std::make_shared<Recorder>();
    auto dropped = TencentWeiboRequest::requestWithURL(m_sim.Url("/api/test/drop"), "GET", SocialParams(), rec);
    dropped->connect();
    ASSERT_TRUE(runUntil([&] { return !dropped->isLoading(); }));
    // No "response" or "raw" comes first, as the connection breaks before a reply, and the error
    // carries the HTTP domain instead of the Weibo one.
    EXPECT_EQ(rec->calls, Calls{"fail"});
    EXPECT_EQ(rec->error.domain, kHttpErrorDomain);

    // The delay keeps the reply pending while the request is disconnected.
    ASSERT_TRUE(m_sim.Fault("/api/test/slow", "delay", 200, 3000));
    auto quiet = std::make_shared<Recorder>();
    auto slow = TencentWeiboRequest::requestWithURL(m_sim.Url("/api/test/slow"), "GET", SocialParams(), quiet);
    std::weak_ptr<TencentWeiboRequest> weak = slow;
    slow->connect();
    slow->disconnect();
    // Drops the test's only strong reference, so the weak pointer expires only if disconnect has
    // released whatever connect held.
    slow.reset();
    EXPECT_TRUE(weak.expired()) << "a disconnected request holds nothing";
    // Gives a late callback time to arrive. The test still owns quiet, so such a call would show
    // up in its list.
    settle();
    EXPECT_TRUE(quiet->calls.empty());
}
