// The request layer against the simulator: what each kind of reply hands
// the delegate, the headers each kind of request carries (read back from the
// simulator's log), cancel, replaced tags, and starts from another thread.
#include <algorithm>
#include <atomic>
#include <thread>

#include "SpineTest.h"
#include "TestWait.h"
#include "foundation/DispatchQueue.h"
#include "net/CookieStore.h"
#include "net/HttpClient.h"

using fnd::Json;
using qirotest::CSimJsonChild;

namespace {

// A delegate that starts the next request on the same tag from its callback.
class Restarter : public ReplyRecorder {
public:
    // The address of the follow-up request; to be set before the first one is started.
    std::string url;
    void requestDidReturn(const std::string& tag, const std::string& str, const Json& json) override
    {
        // Recorded first, so the size is 1 in the first callback alone. The second reply makes it
        // 2 and starts nothing, which ends the chain.
        ReplyRecorder::requestDidReturn(tag, str, json);
        if (replies.size() == 1)
            Request().requestGet(tag, url, m_self.lock(), false);
    }
    // Weak, because an owning pointer to itself would keep the delegate alive for good. It must be
    // set before the first request: if it were empty, lock() would give null and the second reply
    // would reach nobody.
    std::weak_ptr<Restarter> m_self;
};

} // namespace

TEST_F(SpineTest, EachKindOfReplyReachesTheDelegateAsTextAndJson)
{
    // Null stands for whatever is neither an object nor an array. A bare number or a quoted text
    // is valid JSON, yet its text is handed on without a decoded value.
    enum class Want { Object, Array, Null };
    struct Case {
        const char* what;
        // Prepares the simulator for the row's path. The "missing document" row prepares nothing,
        // so the path is simply unknown there.
        std::function<bool(const std::string& path)> serve;
        // Empty for a failed request too: the 500 does carry a body, but its text is withheld just
        // as for a dropped connection. The delegate cannot tell those apart from an empty body.
        std::string str; // "" for none
        Want json;
    } cases[] = {
        {"an object", [&](auto p) { return m_sim.Route(p, 200, {}, R"({"a":"中文"})"); }, R"({"a":"中文"})", Want::Object},
        {"an array", [&](auto p) { return m_sim.Route(p, 200, {}, "[1,2]"); }, "[1,2]", Want::Array},
        {"null", [&](auto p) { return m_sim.Route(p, 200, {}, "null"); }, "null", Want::Null},
        {"a bare number", [&](auto p) { return m_sim.Route(p, 200, {}, "42"); }, "42", Want::Null},
        {"a JSON text", [&](auto p) { return m_sim.Route(p, 200, {}, R"("P|Q")"); }, R"("P|Q")", Want::Null},
        {"plain text", [&](auto p) { return m_sim.Route(p, 200, {}, "area=\"P|Q|R|S\"", "text/plain"); },
         "area=\"P|Q|R|S\"", Want::Null},
        {"an HTML page", [&](auto p) { return m_sim.Fault(p, "nonjson"); },
         "<html><body>simulated non-JSON reply</body></html>\n", Want::Null},
        {"an empty body", [&](auto p) { return m_sim.Fault(p, "empty"); }, "", Want::Null},
        {"500 with a JSON body", [&](auto p) { return m_sim.Route(p, 500, {}, R"({"error":"down"})"); }, "", Want::Null},
        {"a missing document", [&](auto) { return true; }, "", Want::Null},
        {"a dropped connection", [&](auto p) { return m_sim.Fault(p, "drop"); }, "", Want::Null},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh path for each row, so that a route or fault set for one does not linger into the
        // next.
        std::string path = "/json/kind" + std::to_string(n++) + ".json";
        ASSERT_TRUE(c.serve(path)) << c.what;
        auto rec = std::make_shared<ReplyRecorder>();
        Request().requestGet("kind", m_sim.Url(path), rec, false);
        ASSERT_TRUE(runUntil([&] { return !rec->replies.empty(); })) << c.what;
        ASSERT_EQ(rec->replies.size(), 1u) << c.what;
        const ReplyRecorder::Reply& r = rec->replies[0];
        EXPECT_TRUE(r.onMain) << c.what;
        EXPECT_EQ(r.tag, "kind") << c.what;
        EXPECT_EQ(r.str, c.str) << c.what;
        EXPECT_EQ(r.json.isObject(), c.json == Want::Object) << c.what;
        EXPECT_EQ(r.json.isArray(), c.json == Want::Array) << c.what;
        EXPECT_FALSE(Request::hasRequest("kind")) << c.what;
    }
}

TEST_F(SpineTest, AddressesThatAreNotAddressesFailLikeTheNetwork)
{
    // An empty text, one without a scheme, and two schemes that are not HTTP. The file address
    // must not be read, even though such a file may well exist.
    for (const char* url : {"", "not an address", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
        auto rec = std::make_shared<ReplyRecorder>();
        Request().requestGet("bad", url, rec, false);
        // A caller may finish its own work after requestGet before its delegate is called; a bad
        // address must not break that by replying at once.
        EXPECT_TRUE(rec->replies.empty()) << "never inside the call: " << url;
        ASSERT_TRUE(runUntil([&] { return !rec->replies.empty(); })) << url;
        EXPECT_EQ(rec->replies[0].str, "") << url;
        EXPECT_TRUE(rec->replies[0].json.isNull()) << url;
    }
}

TEST_F(SpineTest, RequestsCarryTheirHeadersAndBodies)
{
    // The expected Referer is the configuration's "mark_url" entry, so the configuration has to be
    // there before the first row is sent.
    ASSERT_TRUE(loadConfig());
    const std::string mark = AppDelegate::sharedInstance().urlByTag("mark_url").value_or("");
    ASSERT_FALSE(mark.empty());
    net::CookieStore::shared().setFromHeader(m_sim.Url("/"), "sid=abc; Path=/");
    // The whole address is searched for "from", by case: "src=from_app" and "/echo/fromhere" both
    // match and bring the Referer and the marked User-Agent, "/echo/From" does not.
    struct Case {
        const char* what;
        std::function<void(std::shared_ptr<RequestDelegate>)> send;
        const char* path;
        const char* method;
        std::string referer, userAgent; // userAgent "": the client's own, not the marked one
        // The accept and contentType texts are compared as beginnings, so an empty one checks
        // nothing; cookie and body must match exactly, so an empty one means none was sent.
        std::string accept, cookie, contentType, body;
    } cases[] = {
        {"a plain GET", [&](auto d) { Request().requestGet("t", m_sim.Url("/echo/plain?v=1"), d, true); },
         "/echo/plain", "GET", "", "", "", "", "", ""},
        {"\"from\" in a query value", [&](auto d) { Request().requestGet("t", m_sim.Url("/echo/q?src=from_app"), d, false); },
         "/echo/q", "GET", mark, "ZFIZ_CQU_GCDLWO_ospn_fkvekh", "", "", "", ""},
        {"\"from\" in the path", [&](auto d) { Request().requestGet("t", m_sim.Url("/echo/fromhere"), d, false); },
         "/echo/fromhere", "GET", mark, "ZFIZ_CQU_GCDLWO_ospn_fkvekh", "", "", "", ""},
        {"\"From\" is another word", [&](auto d) { Request().requestGet("t", m_sim.Url("/echo/From"), d, false); },
         "/echo/From", "GET", "", "", "", "", "", ""},
        {"a form POST",
         [&](auto d) {
             // Values are escaped so that they cannot split the form: the space becomes %20, "&"
             // %26 and "=" %3D, while "中" goes out as its three UTF-8 bytes E4 B8 AD. The number 3
             // is sent as its text.
             Request().requestPost("t", m_sim.Url("/echo/form"), d,
                                   Json::object().set("content", "a b&c=d").set("n", 3).set("type", "中"));
         },
         "/echo/form", "POST", "", "", "text/json", "sid=abc", "application/x-www-form-urlencoded",
         "content=a%20b%26c%3Dd&n=3&type=%E4%B8%AD"},
        {"a form POST: names in order without regard to case, a list as name[] fields",
         [&](auto d) {
             // Plain byte order would put "Source" first, since capitals sort before small
             // letters; without regard to case it follows "appplat". An empty text still sends
             // "tel=", whereas the empty list "none" sends no field. The brackets of "typeid[]"
             // are escaped as %5B%5D.
             Request().requestPost("t", m_sim.Url("/echo/form"), d,
                                   Json::object()
                                       .set("tel", "")
                                       .set("Source", "2")
                                       .set("appplat", "iphone")
                                       .set("typeid", Json::array().push("7").push(8))
                                       .set("none", Json::array()));
         },
         "/echo/form", "POST", "", "", "text/json", "sid=abc", "application/x-www-form-urlencoded",
         "appplat=iphone&Source=2&tel=&typeid%5B%5D=7&typeid%5B%5D=8"},
        {"a JSON POST",
         [&](auto d) {
             // The number stays a number here, where the form rows turn it into text.
             Request().requestPostForJSON("t", m_sim.Url("/echo/json"), d, Json::object().set("appId", "q").set("n", 3));
         },
         "/echo/json", "POST", "", "", "text/json", "sid=abc", "application/json", R"({"appId":"q","n":3})"},
    };
    for (const Case& c : cases) {
        // Both form rows use the same path, so without clearing the log the second would find two
        // entries.
        ASSERT_TRUE(m_sim.Control("log/clear", Json::object()));
        auto rec = std::make_shared<ReplyRecorder>();
        c.send(rec);
        ASSERT_TRUE(runUntil([&] { return !rec->replies.empty(); })) << c.what;
        auto log = m_sim.LogFor(c.path);
        ASSERT_EQ(log.size(), 1u) << c.what;
        const Json& e = log[0];
        EXPECT_EQ(e["method"].asText(), c.method) << c.what;
        EXPECT_EQ(CSimJsonChild::Header(e, "Referer"), c.referer) << c.what;
        std::string ua = CSimJsonChild::Header(e, "User-Agent");
        // The client's own User-Agent is not fixed by the test; it just must not be the marked
        // one.
        if (c.userAgent.empty())
            EXPECT_NE(ua, "ZFIZ_CQU_GCDLWO_ospn_fkvekh") << c.what;
        else
            EXPECT_EQ(ua, c.userAgent) << c.what;
        // rfind with position 0 finds a match only at the very start, which makes it a starts-with
        // test; a header may go on with parameters after the expected text.
        EXPECT_EQ(CSimJsonChild::Header(e, "Accept").rfind(c.accept, 0), 0u) << c.what;
        EXPECT_EQ(CSimJsonChild::Header(e, "Cookie"), c.cookie) << c.what << ": GETs send no cookies, POSTs do";
        EXPECT_EQ(CSimJsonChild::Header(e, "Content-Type").rfind(c.contentType, 0), 0u) << c.what;
        EXPECT_EQ(e["body"].asText(), c.body) << c.what;
        // The echo came back decoded.
        EXPECT_EQ(rec->replies[0].json["method"].asText(), c.method) << c.what;
        // The body makes a round trip: what the log shows as sent must also come back unchanged
        // through the decoding of the reply.
        EXPECT_EQ(rec->replies[0].json["body"].asText(), c.body) << c.what;
    }
}

TEST_F(SpineTest, AGetKeepsNoCookiesTheServiceSets)
{
    ASSERT_TRUE(m_sim.Route("/json/login.json", 200, {{"Set-Cookie", "token=t1; Path=/"}}, "{}"));
    auto rec = std::make_shared<ReplyRecorder>();
    Request().requestGet("c", m_sim.Url("/json/login.json"), rec, false);
    ASSERT_TRUE(runUntil([&] { return !rec->replies.empty(); }));
    // Shows that the reply arrived, so the empty cookie store below is not the result of a failed
    // request.
    EXPECT_TRUE(rec->replies[0].json.isObject());
    // Asked for "/", the path the cookie was set for; a stored token would have to appear here.
    EXPECT_EQ(net::CookieStore::shared().cookieHeader(m_sim.Url("/")), "");
}

TEST_F(SpineTest, NothingReachesTheDelegateAfterCancelAndTheTransferStops)
{
    // GET and POST alike: the reply is dropped and the transfer ends at
    // once (before, a cancelled POST ran on to its end unseen).
    struct Case {
        const char* what;
        std::function<void(const std::string&, std::shared_ptr<RequestDelegate>)> send;
    } cases[] = {
        {"GET", [&](auto& tag, auto d) { Request().requestGet(tag, m_sim.Url("/json/slow.json"), d, false); }},
        {"form POST", [&](auto& tag, auto d) { Request().requestPost(tag, m_sim.Url("/json/slow.json"), d, Json::object().set("a", 1)); }},
        {"JSON POST", [&](auto& tag, auto d) { Request().requestPostForJSON(tag, m_sim.Url("/json/slow.json"), d, Json::object()); }},
    };
    ASSERT_TRUE(m_sim.Route("/json/slow.json", 200, {}, R"({"late":true})"));
    // The delays are 300 ms for the request that gets cancelled and 900 ms for the one that
    // outlasts it. The second path has no route of its own, since its reply matters only for when
    // it comes.
    ASSERT_TRUE(m_sim.Fault("/json/slow.json", "delay", 500, 300));
    ASSERT_TRUE(m_sim.Fault("/json/slower.json", "delay", 500, 900));
    int n = 0;
    for (const Case& c : cases) {
        std::string tag = "cancel" + std::to_string(n++);
        auto cancelled = std::make_shared<ReplyRecorder>();
        // The log grows from row to row, so the request's arrival is seen as an increase over this
        // count and not as a fixed number.
        size_t seen = m_sim.LogFor("/json/slow.json").size();
        c.send(tag, cancelled);
        ASSERT_TRUE(Request::hasRequest(tag)) << c.what;
        // Cancelled once the service has it in hand.
        ASSERT_TRUE(qtest::WaitUntil([&] { return m_sim.LogFor("/json/slow.json").size() > seen; })) << c.what;
        Request::cancelRequestByTag(tag);
        EXPECT_FALSE(Request::hasRequest(tag)) << c.what;
        // No loop runs between the cancel and these checks: the entry must be gone and the
        // transfer stopped by the time cancelRequestByTag returns.
        EXPECT_EQ(net::HttpClient::shared().pendingCount(), 0u) << c.what << ": the transfer still runs";
        // A later, slower request completes after the cancelled one would have.
        auto later = std::make_shared<ReplyRecorder>();
        // An empty recorder right after the cancel would prove little. Waiting for a reply that
        // takes 900 ms gives the cancelled one, due after 300 ms, the time to turn up wrongly.
        Request().requestGet("later", m_sim.Url("/json/slower.json"), later, false);
        ASSERT_TRUE(runUntil([&] { return !later->replies.empty(); })) << c.what;
        EXPECT_TRUE(cancelled->replies.empty()) << c.what;
    }
    Request::cancelRequestByTag("never-started"); // nothing happens
    EXPECT_FALSE(Request::hasRequest("never-started"));
}

TEST_F(SpineTest, TheFirstReplyOnAReplacedTagGoesToItsDelegateOnce)
{
    ASSERT_TRUE(m_sim.Route("/json/one.json", 200, {}, R"({"n":1})"));
    ASSERT_TRUE(m_sim.Route("/json/two.json", 200, {}, R"({"n":2})"));
    // Delays the request started first, so that the reply of the second overtakes it.
    ASSERT_TRUE(m_sim.Fault("/json/one.json", "delay", 500, 600));
    auto rec = std::make_shared<ReplyRecorder>();
    Request().requestGet("same", m_sim.Url("/json/one.json"), rec, false);
    // Same tag and same delegate: this entry takes the place of the first, while the first
    // transfer goes on.
    Request().requestGet("same", m_sim.Url("/json/two.json"), rec, false);
    // Both transfers run to their end; the slower reply finds no entry.
    ASSERT_TRUE(runUntil([&] { return net::HttpClient::shared().pendingCount() == 0; }));
    // The wait was for both transfers and not for a reply: stopping at the first reply would miss
    // a second one handed on too late.
    ASSERT_EQ(rec->replies.size(), 1u);
    EXPECT_EQ(rec->replies[0].json["n"].asInt(), 2);
    // The first request did reach the service, so its reply was dropped on return and not
    // prevented by the second start.
    EXPECT_EQ(m_sim.LogFor("/json/one.json").size(), 1u);
}

TEST_F(SpineTest, TwoDelegatesOnOneTagEachGetTheirOwnReply)
{
    // Two tabs both use "baseData": one tab's request while the other's is
    // in flight used to take its entry, and that tab never heard back.
    ASSERT_TRUE(m_sim.Route("/json/live.json", 200, {}, R"({"tab":"live"})"));
    ASSERT_TRUE(m_sim.Route("/json/vod.json", 200, {}, R"({"tab":"vod"})"));
    // The live tab starts first but is answered last, so the other tab's reply arrives while both
    // entries are open. It has to find its own by delegate, since the tag alone fits both.
    ASSERT_TRUE(m_sim.Fault("/json/live.json", "delay", 500, 400));
    auto live = std::make_shared<ReplyRecorder>();
    auto vod = std::make_shared<ReplyRecorder>();
    Request().requestGet("baseData", m_sim.Url("/json/live.json"), live, false);
    Request().requestGet("baseData", m_sim.Url("/json/vod.json"), vod, false);
    ASSERT_TRUE(runUntil([&] { return !live->replies.empty() && !vod->replies.empty(); }));
    EXPECT_EQ(live->replies[0].json["tab"].asText(), "live");
    EXPECT_EQ(vod->replies[0].json["tab"].asText(), "vod");
    EXPECT_FALSE(Request::hasRequest("baseData"));

    // A cancel names its delegate: the other tab's request goes on.
    struct Case {
        const char* what;
        std::function<void()> cancel;
        // Used twice for each row: whether the entry is still there right after the cancel, and
        // whether exactly one reply or none has come at the end.
        bool liveHears, vodHears;
    } cases[] = {
        {"the live tab cancels its own", [&] { Request::cancelRequestByTag("baseData", live.get()); }, false, true},
        {"the on-demand tab cancels its own", [&] { Request::cancelRequestByTag("baseData", vod.get()); }, true, false},
        {"a cancel without a delegate takes both", [&] { Request::cancelRequestByTag("baseData"); }, false, false},
        {"another delegate's cancel takes neither",
         [&] {
             // A delegate without a request under this tag, so nothing matches and both tabs keep
             // theirs.
             ReplyRecorder other;
             Request::cancelRequestByTag("baseData", &other);
         },
         true, true},
    };
    for (const Case& c : cases) {
        // The two recorders serve all rows, so the replies of the row before have to go first.
        live->replies.clear();
        vod->replies.clear();
        Request().requestGet("baseData", m_sim.Url("/json/live.json"), live, false);
        Request().requestGet("baseData", m_sim.Url("/json/vod.json"), vod, false);
        EXPECT_TRUE(Request::hasRequest("baseData", live.get())) << c.what;
        EXPECT_TRUE(Request::hasRequest("baseData", vod.get())) << c.what;
        c.cancel();
        EXPECT_EQ(Request::hasRequest("baseData", live.get()), c.liveHears) << c.what;
        EXPECT_EQ(Request::hasRequest("baseData", vod.get()), c.vodHears) << c.what;
        // Waits for the transfers and not for replies, because in three of the four rows at least
        // one tab must hear nothing.
        ASSERT_TRUE(runUntil([&] { return net::HttpClient::shared().pendingCount() == 0; })) << c.what;
        EXPECT_EQ(live->replies.size(), c.liveHears ? 1u : 0u) << c.what;
        EXPECT_EQ(vod->replies.size(), c.vodHears ? 1u : 0u) << c.what;
        EXPECT_FALSE(Request::hasRequest("baseData")) << c.what;
    }
}

TEST_F(LocalSpineTest, NewTagsStrictlyIncreaseInTheirText)
{
    // The clock reads 1797140000000 ms and stands still: tags made one
    // after another (a reply handler that opens a tab and asks for its
    // filters) must still tell their requests apart.
    fnd::VirtualClock& clock = fnd::useVirtualClock(1797140000.0);
    // The tag is the time in milliseconds with six decimals: 1797140000.0 s times 1000. With the
    // width fixed like this, the order of the texts is the order of the numbers.
    EXPECT_EQ(Request::newTag(), "1797140000000.000000");
    // While the clock stands still each new tag is the last one plus 0.001 ms.
    EXPECT_EQ(Request::newTag(), "1797140000000.001000");
    EXPECT_EQ(Request::newTag(), "1797140000000.002000");
    // Time moves on: the clock's reading again.
    clock.advance(0.25);
    // 0.25 s is 250 ms, past the last tag at .002, so the clock's reading is used as it is and the
    // decimals start again at zero.
    EXPECT_EQ(Request::newTag(), "1797140000250.000000");
    // A clock set back never repeats a tag.
    fnd::useVirtualClock(1797139999.0);
    // The clock now reads 1797139999000 ms, below the last tag, so counting goes on from that tag
    // and not from the clock.
    EXPECT_EQ(Request::newTag(), "1797140000250.001000");

    // Many threads at once: all different.
    std::vector<std::string> tags(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < 400; i += 4)
                tags[i] = Request::newTag();
        });
    for (auto& th : threads)
        th.join();
    std::sort(tags.begin(), tags.end());
    // Sorting brings equal tags side by side, and unique returns the end only if it found no such
    // pair.
    EXPECT_EQ(std::unique(tags.begin(), tags.end()), tags.end());
}

TEST_F(SpineTest, ADelegateMayStartTheNextRequestOnItsTagFromItsCallback)
{
    ASSERT_TRUE(m_sim.Route("/json/a.json", 200, {}, R"({"n":1})"));
    ASSERT_TRUE(m_sim.Route("/json/b.json", 200, {}, R"({"n":2})"));
    auto d = std::make_shared<Restarter>();
    // Must precede the first request: the callback takes the delegate for the second request from
    // this pointer.
    d->m_self = d;
    d->url = m_sim.Url("/json/b.json");
    Request().requestGet("retry", m_sim.Url("/json/a.json"), d, false);
    ASSERT_TRUE(runUntil([&] { return d->replies.size() == 2; }));
    // The first request's entry has to be removed before its callback runs. Removed afterwards, it
    // would take the new entry along, which has the same tag and delegate, and the second reply
    // would find nobody.
    EXPECT_EQ(d->replies[1].json["n"].asInt(), 2);
    EXPECT_FALSE(Request::hasRequest("retry"));
}

TEST_F(SpineTest, ARequestKeepsItsDelegateAliveUntilItsReply)
{
    ASSERT_TRUE(m_sim.Route("/json/k.json", 200, {}, "{}"));
    int got = 0;
    std::weak_ptr<ReplyRecorder> watch;
    {
        auto rec = std::make_shared<ReplyRecorder>();
        watch = rec;
        Request().requestGet("alive", m_sim.Url("/json/k.json"), rec, false);
    }
    EXPECT_FALSE(watch.expired()) << "the screen let go; the request still holds it";
    // Three outcomes: 0 while the delegate lives without a reply, -1 once it is gone, and a
    // positive count if it has its reply but is still held. The lock here lasts just for one
    // check, so it does not keep the delegate alive.
    ASSERT_TRUE(runUntil([&] {
        auto r = watch.lock();
        got = r ? (int)r->replies.size() : -1;
        return got != 0;
    }));
    EXPECT_TRUE(watch.expired()) << "released once the reply was handed on (it had " << got << ")";

    // Cancelling lets go of it as well; with no delegate the reply is dropped.
    auto rec = std::make_shared<ReplyRecorder>();
    watch = rec;
    Request().requestGet("alive", m_sim.Url("/json/k.json"), rec, false);
    // From here on the request holds the last reference, so the pointer expires with the cancel
    // itself, without the loop having to run.
    rec.reset();
    Request::cancelRequestByTag("alive");
    EXPECT_TRUE(watch.expired());
    Request().requestGet("none", m_sim.Url("/json/k.json"), nullptr, false);
    // With no delegate there is no callback to wait for; the vanished entry is the sign that the
    // reply has come.
    ASSERT_TRUE(runUntil([&] { return !Request::hasRequest("none"); }));
}

TEST_F(SpineTest, RequestsStartedOffTheMainLoopRegisterAndReplyOnIt)
{
    // The launch starts its configuration request from a background queue
    // while the main loop hands replies on: the tag table is only ever
    // touched on the main loop.
    ASSERT_TRUE(m_sim.Route("/json/bg.json", 200, {}, R"({"ok":1})"));
    // The indexes divisible by 3 are cancelled right after their start: 8 of the 24, which leaves
    // 16 that must hear their reply.
    constexpr int kCount = 24;
    std::vector<std::shared_ptr<ReplyRecorder>> recs;
    for (int i = 0; i < kCount; ++i)
        recs.push_back(std::make_shared<ReplyRecorder>());
    // Atomic because the blocks raise it on background threads while the main loop reads it.
    std::atomic<int> started{0};
    for (int i = 0; i < kCount; ++i)
        fnd::DispatchQueue::global().async([&, i] {
            Request().requestGet("bg" + std::to_string(i), m_sim.Url("/json/bg.json"), recs[i], false);
            if (i % 3 == 0)
                Request::cancelRequestByTag("bg" + std::to_string(i));
            ++started;
        });
    auto done = [&] {
        // The blocks reach the recorders, the counter and the fixture by reference, and raising
        // the counter is the last thing they do. Waiting for all 24 therefore keeps these locals
        // alive as long as they are used.
        if (started.load() < kCount)
            return false;
        for (int i = 0; i < kCount; ++i)
            if (i % 3 != 0 && recs[i]->replies.empty())
                return false;
        return true;
    };
    ASSERT_TRUE(runUntil(done));
    // The cancelled requests are left out of the wait above, so their transfers may still be open;
    // the final counts are taken when nothing more can come.
    ASSERT_TRUE(runUntil([&] { return net::HttpClient::shared().pendingCount() == 0; }));
    for (int i = 0; i < kCount; ++i) {
        EXPECT_FALSE(Request::hasRequest("bg" + std::to_string(i))) << i;
        if (i % 3 == 0) {
            // Its cancel follows its start on the main loop; the reply may
            // have come in between.
            EXPECT_LE(recs[i]->replies.size(), 1u) << i;
            continue;
        }
        ASSERT_EQ(recs[i]->replies.size(), 1u) << i;
        // Started on a background thread, yet replied to on the main one: the delegate need not
        // care where its request was made.
        EXPECT_TRUE(recs[i]->replies[0].onMain) << i;
        EXPECT_EQ(recs[i]->replies[0].tag, "bg" + std::to_string(i));
    }
}

TEST_F(SpineTest, AGetGivesUpAfterTwentySeconds)
{
    // The service answers only after 25 s: the GET fails at 20 s and the
    // delegate hears (tag, nil, nil).
    ASSERT_TRUE(m_sim.Route("/json/stuck.json", 200, {}, R"({"late":true})"));
    ASSERT_TRUE(m_sim.Fault("/json/stuck.json", "delay", 500, 25000));
    auto rec = std::make_shared<ReplyRecorder>();
    Request().requestGet("stuck", m_sim.Url("/json/stuck.json"), rec, false);
    // A limit of 120 s in place of the usual 90 leaves ample room beyond both the 20 s and the 25
    // s, so the wait ends with a reply and not by running out.
    ASSERT_TRUE(runUntil([&] { return !rec->replies.empty(); }, 120));
    // The late answer would have brought the text {"late":true}. Empty text and null JSON show
    // that the delegate heard of the timeout instead.
    EXPECT_EQ(rec->replies[0].str, "");
    EXPECT_TRUE(rec->replies[0].json.isNull());
}
