// The push-server client against the simulator's push routes, over the
// real HTTP client (libcurl): the bodies and headers it posts, what its
// delegate hears for every kind of reply and failure, and the request
// shortcuts, JSON and settings helpers beneath it.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimJsonChild.h"
#include "TempRoot.h"
#include "dorWebClient.h"
#include "foundation/Clock.h"
#include "foundation/Device.h"
#include "foundation/Reachability.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "vulJson.h"
#include "vulNet.h"
#include "vulSettings.h"

using fnd::Json;
using qirotest::CSimJsonChild;

namespace {

// Stores each reply with the id of the request it belongs to, so a test can tell which callback
// ran. Disconnects and cancels are counted apart from replies, because a dropped request yields
// both a disConnect and a reply, while a cancelled one yields no reply.
class PushRecorder : public dorWebClientDelegate {
public:
    struct Rsp {
        std::string call;
        int result;
        Json data;
    };
    void clientRegisterRSP(int result, const Json& data) override { rsps.push_back({kPushRegisterId, result, data}); }
    void bindPushPushTokenRSP(int result, const Json& data) override
    {
        rsps.push_back({kPushSubscribeId, result, data});
    }
    void disConnect() override { ++disconnects; }
    void httpCancel() override { ++cancels; }
    std::vector<Rsp> rsps;
    int disconnects = 0, cancels = 0;
};

// Each test gets its own simulator process and client, and the push server setting points the
// client at that simulator. Tests start a request, turn the main loop until the delegate has heard
// enough replies, and then compare the simulator's request log with what the delegate recorded.
class PushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::useVirtualClock();
        // A fatal failure here makes gtest skip the test's body, so no test runs against a
        // simulator that is not there; TearDown still runs.
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingPushServer, m_sim.Base()), 0);
        fnd::Device::current().setSystemVersion("7.0.4");
        m_client->setDelegate(m_delegate);
    }
    // The HTTP client is shared by the whole process, so it is shut down while this test's
    // delegate and simulator still exist, before the members are destroyed.
    void TearDown() override { net::HttpClient::shared().shutdown(); }

    // The argument is the total of replies since the test began, not the number of new ones, which
    // is why callers pass a running count. The result is false if the loop's 60 seconds run out
    // first.
    bool waitFor(size_t rsps) { return m_loop.runUntil([&] { return m_delegate->rsps.size() >= rsps; }, 60); }
    // The last logged request for path, its body decoded.
    Json lastBody(const std::string& path) const
    {
        // The log keeps a body as text, so it is parsed here. No request, or a body that is not
        // JSON, gives a null value, which makes the caller's comparison fail instead of crashing
        // the test.
        auto log = m_sim.LogFor(path);
        return log.empty() ? Json() : Json::parse(log.back()["body"].asText()).value_or(Json());
    }

    // Members are destroyed from the last to the first, so the client goes before its delegate,
    // and the simulator before the temporary root.
    TempRoot m_root;
    CSimJsonChild m_sim{QIRO_SIM_BIN, "127.31.5.1"};
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    std::shared_ptr<PushRecorder> m_delegate = std::make_shared<PushRecorder>();
    std::shared_ptr<dorWebClient> m_client = std::make_shared<dorWebClient>();
};

} // namespace

// An address is accepted as exactly six pairs of hex digits, separated by colons or dashes, and is
// sent in upper case with colons. Five groups too few, one too many or a letter such as g give no
// address at all, and the registration is sent regardless.
TEST_F(PushTest, RegistrationPostsTheDeviceAsJsonAndHandsBackItsId)
{
    struct Case {
        const char* hardware;
        std::optional<std::string> mac;
    } cases[] = {
        {"a4:5e:60:0b:1c:2d", "A4:5E:60:0B:1C:2D"},
        {"02:00:00:00:00:00", "02:00:00:00:00:00"},
        {"A4-5E-60-0B-1C-2D", "A4:5E:60:0B:1C:2D"},
        {"", std::nullopt},
        {"a4:5e:60", std::nullopt},
        {"a4:5e:60:0b:1c:2d:99", std::nullopt},
        {"g4:5e:60:0b:1c:2d", std::nullopt},
    };
    // One count serves three checks, since each row makes one registration: the replies heard, the
    // requests logged and the number in the id. The third row, for example, expects qirosim-dev-3.
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware);
        fnd::Device::current().setHardwareAddress(c.hardware);
        EXPECT_EQ(dorWebClient::getMacAddr(), c.mac);
        m_client->clientRegister();
        ASSERT_TRUE(waitFor(++n));
        auto log = m_sim.LogFor(kPushRegisterPath);
        ASSERT_EQ(log.size(), n);
        EXPECT_EQ(log.back()["method"].asText(), "POST");
        EXPECT_EQ(CSimJsonChild::Header(log.back(), "Content-Type"), "application/json");
        Json want = Json::object().set("os", "ios").set("version", "7.0.4");
        if (c.mac)
            want.set("mac", *c.mac);
        // The whole object is compared, so an empty or null "mac" would fail just as a wrong one
        // does.
        EXPECT_EQ(lastBody(kPushRegisterPath), want) << "\"mac\" left out when there is none";
        const PushRecorder::Rsp& r = m_delegate->rsps.back();
        EXPECT_EQ(r.call, kPushRegisterId);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.data, Json::object().set("id", "qirosim-dev-" + std::to_string(n)));
    }
}

TEST_F(PushTest, SubscriptionSendsTheTokenWithOrWithoutTheDeviceId)
{
    const std::string token(64, 'a');
    const std::string appId = fnd::Settings::get(fnd::kSettingPushAppId);
    ASSERT_EQ(appId.size(), 32u);
    // The null return means no request was made; the log size of 2 checked further down confirms
    // that this call never reached the server.
    EXPECT_EQ(m_client->bindPushPushToken("", "qirosim-dev-1"), nullptr) << "no token, nothing sent";

    m_client->bindPushPushToken(token, "qirosim-dev-1");
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(lastBody(kPushSubscribePath), Json::object().set("appId", appId).set("did", "qirosim-dev-1").set("cid", token));
    m_client->bindPushPushToken(token, "");
    ASSERT_TRUE(waitFor(2));
    // An empty device id is left out of the body, not sent as an empty string.
    EXPECT_EQ(lastBody(kPushSubscribePath), Json::object().set("appId", appId).set("cid", token));
    EXPECT_EQ(m_sim.LogFor(kPushSubscribePath).size(), 2u);
    for (const auto& r : m_delegate->rsps) {
        EXPECT_EQ(r.call, kPushSubscribeId);
        EXPECT_EQ(r.result, 0);
        // This result is a field of the server's JSON and is passed on untouched; the one checked
        // before it is the client's own verdict on the exchange.
        EXPECT_EQ(r.data, Json::object().set("result", 0));
    }
}

// Success is narrow: status 200 with a JSON object as the body. A 201 fails like a 500, and an
// array or the number 42 fails although both are valid JSON. The delegate sees the same -1 and
// null data in each row and can tell a lost connection just by disConnect.
TEST_F(PushTest, EveryFailureReachesTheDelegateAsMinusOneWithoutData)
{
    struct Case {
        const char* name;
        // Prepares the simulator for one row and returns whether it accepted the instruction. The
        // trailing 1 in the fault calls limits the fault to a single request.
        std::function<bool(const CSimJsonChild&)> arrange;
        int disconnects; // told to the delegate's disConnect
    } cases[] = {
        {"status 201", [](const CSimJsonChild& s) { return s.Fault(kPushRegisterPath, "status", 201, 0, 1); }, 0},
        {"status 500", [](const CSimJsonChild& s) { return s.Fault(kPushRegisterPath, "status", 500, 0, 1); }, 0},
        {"an array", [](const CSimJsonChild& s) { return s.Route(kPushRegisterPath, 200, {}, "[{\"id\":\"x\"}]"); }, 0},
        {"a number", [](const CSimJsonChild& s) { return s.Route(kPushRegisterPath, 200, {}, "42"); }, 0},
        {"HTML", [](const CSimJsonChild& s) { return s.Fault(kPushRegisterPath, "nonjson", 500, 0, 1); }, 0},
        {"an empty body", [](const CSimJsonChild& s) { return s.Fault(kPushRegisterPath, "empty", 500, 0, 1); }, 0},
        // Every time: the client tries again once on a kept connection.
        {"a dropped connection", [](const CSimJsonChild& s) { return s.Fault(kPushRegisterPath, "drop"); }, 1},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.arrange(m_sim));
        // The recorder's count runs through the whole table, so the row is judged by the
        // difference.
        int disconnects = m_delegate->disconnects;
        m_client->clientRegister();
        ASSERT_TRUE(waitFor(++n));
        const PushRecorder::Rsp& r = m_delegate->rsps.back();
        EXPECT_EQ(r.call, kPushRegisterId);
        EXPECT_EQ(r.result, -1);
        EXPECT_TRUE(r.data.isNull());
        EXPECT_EQ(m_delegate->disconnects - disconnects, c.disconnects);
        // Both the route and the fault are cleared whichever the row used, so the next row starts
        // from the simulator's normal answer.
        m_sim.Control("route", Json::object().set("path", kPushRegisterPath).set("remove", true));
        m_sim.Fault(kPushRegisterPath, "none");
    }
    // A server that is not there at all.
    ASSERT_EQ(fnd::Settings::set(fnd::kSettingPushServer, "http://127.31.5.2:9"), 0);
    // The client was created long before the setting changed, so this also shows that the server's
    // address is read for each request. It uses the other call, whose failures are reported in the
    // same way.
    m_client->bindPushPushToken("token", "");
    ASSERT_TRUE(waitFor(++n));
    EXPECT_EQ(m_delegate->rsps.back().call, kPushSubscribeId);
    EXPECT_EQ(m_delegate->rsps.back().result, -1);
}

// A caller may drop its client right after starting a request. The request must keep the client
// alive until the delegate has its answer, and must not keep it any longer, or the two would never
// be freed.
TEST_F(PushTest, ARunningRequestKeepsItsClientUntilItReported)
{
    std::weak_ptr<dorWebClient> weak = m_client;
    m_client->clientRegister();
    // This gives up the test's own reference, so whatever still holds the client afterwards is the
    // running request.
    m_client.reset();
    EXPECT_FALSE(weak.expired()) << "the request holds its client";
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(m_delegate->rsps.back().result, 0);
    // The delegate may hear the result before the request has let go of the client, so the loop
    // gets a moment more.
    m_loop.runFor(0.1);
    EXPECT_TRUE(weak.expired()) << "and lets it go once it reported";
}

// Cancelling takes effect inside the call: the request is no longer running and the delegate has
// been told before the loop turns again.
TEST_F(PushTest, ACancelledRequestReportsOnlyItsCancel)
{
    // The reply is held back so that the request is still open when it is cancelled.
    ASSERT_TRUE(m_sim.Fault(kPushRegisterPath, "delay", 500, 30000, 1));
    std::shared_ptr<HttpRequest> r = m_client->clientRegister();
    ASSERT_TRUE(r->isRunning());
    r->cancel();
    EXPECT_FALSE(r->isRunning());
    EXPECT_EQ(m_delegate->cancels, 1);
    // Long enough for a late reply or the request's own time-out to come up, neither of which may
    // reach the delegate now.
    m_loop.runFor(60);
    EXPECT_TRUE(m_delegate->rsps.empty());
}

TEST_F(PushTest, ShortcutsSetTheirRequestsUp)
{
    vulNet& net = vulNet::sharedInstance();
    struct Case {
        // Zero asks for the default of 20 seconds; other values in the table are taken as they
        // are.
        int timeout;
        double effective;
    } timeouts[] = {{0, 20}, {7, 7}, {20, 20}};
    for (const Case& c : timeouts)
        EXPECT_EQ(vulNet::timeoutFor(c.timeout), c.effective);

    struct Finished {
        int code = -99;
        std::string body;
    };
    // The callback owns a share of this list, so one that runs late still writes to live memory.
    auto finished = std::make_shared<std::vector<Finished>>();
    auto finish = [finished](int code, HttpRequest& r) { finished->push_back({code, r.receivedData}); };
    std::vector<std::shared_ptr<HttpRequest>> started = {
        net.httpGet(m_sim.Url("/json/ad/adtemplate.json"), "get", {{"X-Qiro", "1"}}, 0, finish),
        net.httpDownload(m_sim.Url("/json/no/such.json"), "download", 5, finish),
        net.httpPost(m_sim.Url("/echo/post"), "post", {{"Content-Type", "text/plain"}}, "a b&c", 0, finish),
    };
    std::vector<std::string> ids = {"get", "download", "post"};
    std::vector<double> effective = {20, 5, 20};
    std::vector<std::string> methods = {"GET", "GET", "POST"};
    // These values are fixed when the request is created, so they can be compared before any
    // reply. The two requests given 0 show 20 and the download keeps its 5.
    for (size_t i = 0; i < started.size(); i++) {
        EXPECT_EQ(started[i]->contentId, ids[i]);
        EXPECT_EQ(started[i]->request.timeout, effective[i]);
        EXPECT_EQ(started[i]->request.method, methods[i]);
    }
    ASSERT_TRUE(m_loop.runUntil([&] { return finished->size() == 3; }, 60));
    std::vector<int> codes;
    for (const Finished& f : *finished)
        codes.push_back(f.code);
    // The three requests run side by side and may finish in any order, so the codes are sorted
    // before the comparison. A good reply gives 0 and the missing file gives its HTTP status, 404.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 404}));
    auto get = m_sim.LogFor("/json/ad/adtemplate.json");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(CSimJsonChild::Header(get[0], "X-Qiro"), "1");
    auto post = m_sim.LogFor("/echo/post");
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0]["body"].asText(), "a b&c") << "the body goes as it is";

    // An address is escaped before use; a dropped exchange finishes with -1.
    auto spaced = HttpRequest::requestWithString(m_sim.Url("/echo/a b?q=\xe4\xb8\xad"));
    // The space becomes %20 and the three UTF-8 bytes become %E4%B8%AD, while the characters that
    // structure the address, such as ? and =, stay. This request is built but not started.
    EXPECT_EQ(spaced->url, m_sim.Url("/echo/a%20b?q=%E4%B8%AD"));
    ASSERT_TRUE(m_sim.Fault("/echo/dropped", "drop"));
    net.httpGet(m_sim.Url("/echo/dropped"), "dropped", {}, 0, finish);
    ASSERT_TRUE(m_loop.runUntil([&] { return finished->size() == 4; }, 60));
    EXPECT_EQ(finished->back().code, -1);

    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::Cellular);
    EXPECT_TRUE(net.isNetworkAvailable());
    EXPECT_TRUE(net.isNetworkWWAN());
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::NotReachable);
    EXPECT_FALSE(net.isNetworkAvailable());
    EXPECT_FALSE(net.isNetworkWWAN());
    // The status is shared by the process, so the test ends on Wi-Fi, which counts as available
    // but not as WWAN.
    fnd::Reachability::setNetworkStatus(fnd::NetworkStatus::WiFi);
    EXPECT_TRUE(net.isNetworkAvailable());
    EXPECT_FALSE(net.isNetworkWWAN());
}

TEST_F(PushTest, JsonAndSettingsHelpers)
{
    vulJson& json = vulJson::sharedInstance();
    Json value = Json::object().set("did", "qirosim-dev-1").set("token", Json::array().push(1).push("two"));
    // A nested value with a number and a string must survive the way to text and back unchanged.
    EXPECT_EQ(json.jsonToDic(json.jsonFromDic(value)), value);
    EXPECT_TRUE(json.jsonToDic("{\"a\":").isNull());
    // Valid JSON that is not an object is turned away like broken text.
    EXPECT_TRUE(json.jsonToDic("42").isNull());
    EXPECT_TRUE(json.jsonToDic("").isNull());

    vulSettings::sharedInstance().setSettings(value, "dorPushSetting");
    // Dropping the standard defaults object forces the next read to come from what was stored, so
    // setSettings must have saved the value by itself.
    fnd::UserDefaults::resetStandard(); // what the next launch reads
    EXPECT_EQ(vulSettings::sharedInstance().settingsForKey("dorPushSetting"), value);
    EXPECT_TRUE(vulSettings::sharedInstance().settingsForKey("missing").isNull());
}
