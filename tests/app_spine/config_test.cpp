// The remote configuration: how it is requested, which reply sets it, and
// lookup by entry name, against the simulator's documents.
#include <fstream>
#include <sstream>

#include "SpineTest.h"
#include "net/CookieStore.h"

using fnd::Json;
using qirotest::CSimJsonChild;

namespace {

// The entry names of the simulator's configuration document.
std::vector<std::string> DocumentNames()
{
    // Reads the file from the source tree, so the expected names do not pass through the request
    // code that the test checks.
    std::ifstream in(std::string(QIRO_SOURCE_DIR) + "/tools/sim/data" + kConfigPath);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> names;
    // Text that does not parse is replaced by a null value, so a bad file shows up in the caller's
    // count of names.
    for (const Json& e : Json::parse(ss.str()).value_or(Json())["data"].items())
        names.push_back(e["title"].asText());
    return names;
}

} // namespace

TEST_F(SpineTest, ConfigurationIsAskedWithATimeQueryUnderItsPlainAddress)
{
    // Cookies the service set elsewhere are not sent with a GET.
    net::CookieStore::shared().setFromHeader(m_sim.Url("/"), "sid=abc; Path=/");
    ASSERT_TRUE(loadConfig());
    auto log = m_sim.LogFor(kConfigPath);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"].asText(), "GET");
    // The virtual clock still stands at its start value 1700000000.25 when the request goes out,
    // which makes the query predictable down to its last digit.
    EXPECT_EQ(log[0]["query"].asText(), "rnd=1700000000.250000") << "seconds since 1970 with six decimals";
    // The cookie above was set for the path "/", which covers the configuration's path too, so its
    // absence comes from the kind of request and not from a path that does not match.
    EXPECT_EQ(CSimJsonChild::Header(log[0], "Cookie"), "");
    // The tag has to stay the same from one request to the next, since waiting and cancelling look
    // the request up by it; with the changing "rnd" value in it nobody could name it again.
    EXPECT_EQ(AppDelegate::configAddress(), m_sim.Base() + kConfigPath) << "the tag is the address without the query";
    EXPECT_FALSE(Request::hasRequest(AppDelegate::configAddress())) << "the entry goes with the reply";
}

TEST_F(SpineTest, EveryEntryOfTheDocumentIsFoundAndPointsBackAtTheService)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    EXPECT_FALSE(app.urlByTag("epg_url")) << "nothing before the configuration arrived";
    // Null means that no configuration has arrived; one that arrived without usable entries gives
    // an empty array instead.
    EXPECT_TRUE(app.urlConfigData().isNull());
    ASSERT_TRUE(loadConfig());
    std::vector<std::string> names = DocumentNames();
    EXPECT_EQ(names.size(), 45u);
    for (const std::string& name : names) {
        auto value = app.urlByTag(name);
        ASSERT_TRUE(value) << name;
        EXPECT_FALSE(value->empty()) << name;
        // The document writes the service's address as this placeholder. One left in a value would
        // be an address that leads nowhere.
        EXPECT_EQ(value->find("{{base}}"), std::string::npos) << name;
    }
    EXPECT_EQ(app.urlByTag("epg_url").value_or(""), m_sim.Base() + "/json/zhibo/epg.json?v=1");
    EXPECT_EQ(app.urlByTag("imgrf_time").value_or(""), "60");
    EXPECT_EQ(app.urlConfigData().size(), 45u) << "kept as the service sent it";
}

TEST_F(SpineTest, LookupTakesTheFirstExactTitleAndSkipsMalformedEntries)
{
    // Has to come before the load: the first good reply stays for the life of the process, so the
    // test copy could not replace it later.
    ASSERT_TRUE(serveTestCopy());
    ASSERT_TRUE(loadConfig());
    AppDelegate& app = AppDelegate::sharedInstance();
    // Titles are compared whole and by case: "Epg_url" matches neither spelling in the document,
    // "epg" is a mere beginning, and the trailing space makes a title of its own. The empty name
    // does not find the untitled entry, nor "7" a numeric title.
    struct Case {
        const char* name;
        std::optional<std::string> value; // after the service's address
    } cases[] = {
        {"epg_url", "/json/zhibo/epg.json?v=1"}, // a string, an array, untitled, numeric titles come first
        {"EPG_URL", "/json/zhibo/upper-case.json"},
        {"Epg_url", std::nullopt},
        {"epg_url ", "/json/zhibo/trailing-space.json"},
        {"epg", std::nullopt},
        {"", std::nullopt},
        {"7", std::nullopt},
        {"no_such_entry", std::nullopt},
        {"zhibo_index", "/json/zhibo/index.json"},
    };
    for (const Case& c : cases) {
        auto got = app.urlByTag(c.name);
        if (!c.value) {
            EXPECT_FALSE(got) << c.name << " gave " << got.value_or("");
            continue;
        }
        EXPECT_EQ(got.value_or("(none)"), m_sim.Base() + *c.value) << c.name;
    }
    // Duplicates and malformed entries are still counted: they are passed over during lookup, not
    // removed when the configuration is stored.
    EXPECT_EQ(app.urlConfigData().size(), 52u);
}

TEST_F(SpineTest, OnlyTheFirstGoodReplySetsTheConfiguration)
{
    // Replies that are not a configuration leave it unset; the first good
    // one sets it; later good ones change nothing.
    struct Case {
        const char* what;
        int status;
        std::string body;
        const char* contentType;
        // What configDidArrive returns for the reply, not whether it changed anything: the later
        // good reply gives true as well, although the first one's entries stay.
        bool good;
    } cases[] = {
        {"500 with a JSON body", 500, R"({"data":[{"title":"epg_url","url":"x"}]})", "application/json", false},
        {"an empty object", 200, "{}", "application/json", false},
        {"null", 200, "null", "application/json", false},
        {"a bare number", 200, "42", "application/json", false},
        {"an array", 200, R"([{"title":"epg_url","url":"x"}])", "application/json", false},
        {"an HTML page", 200, "<html><body>busy</body></html>", "text/html; charset=utf-8", false},
        {"an empty body", 200, "", "application/json", false},
        {"the first good reply", 200, R"({"data":[{"title":"epg_url","url":"first"}]})", "application/json", true},
        {"a later good reply", 200, R"({"data":[{"title":"epg_url","url":"second"}]})", "application/json", true},
    };
    AppDelegate& app = AppDelegate::sharedInstance();
    // The order of the rows matters. The bad ones come first, because hasUrlConfig stays true once
    // a good reply has been taken.
    for (const Case& c : cases) {
        ASSERT_TRUE(m_sim.Route(kConfigPath, c.status, {}, c.body, c.contentType)) << c.what;
        // The recorder takes the application delegate's place, so the reply is not stored on
        // arrival; the test passes it to configDidArrive itself and sees the result.
        auto rec = std::make_shared<ReplyRecorder>();
        app.requestUrlConfig(rec);
        ASSERT_TRUE(runUntil([&] { return !rec->replies.empty(); })) << c.what;
        EXPECT_EQ(app.configDidArrive(rec->replies[0].json), c.good) << c.what;
        if (!c.good) {
            EXPECT_FALSE(app.hasUrlConfig()) << c.what;
        }
    }
    EXPECT_EQ(app.urlByTag("epg_url").value_or(""), "first");
    // One request for each of the nine rows: a bad reply is not asked for again behind the test's
    // back.
    EXPECT_EQ(m_sim.LogFor(kConfigPath).size(), std::size(cases));
}

TEST_F(SpineTest, AReplyWithoutDataLeavesNoEntriesAndLaterRepliesChangeNothing)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    ASSERT_TRUE(m_sim.Route(kConfigPath, 200, {}, R"({"status":"ok"})"));
    ASSERT_TRUE(loadConfig()) << "a non-empty object without \"data\" still arrives";
    EXPECT_EQ(app.urlConfigData(), Json::array());
    EXPECT_FALSE(app.urlByTag("epg_url"));
    EXPECT_FALSE(app.urlByTag("is_show")) << "a missing switch: callers read it as 0";

    // The full document now changes nothing for the rest of the process.
    ASSERT_TRUE(m_sim.Control("route", Json::object().set("path", kConfigPath).set("remove", true)));
    app.getUrlConfig();
    ASSERT_TRUE(runUntil([&] { return !Request::hasRequest(AppDelegate::configAddress()); }));
    // The second request did go out, so the lookup below fails because its reply was ignored, not
    // because none was sent.
    EXPECT_EQ(m_sim.LogFor(kConfigPath).size(), 2u);
    EXPECT_FALSE(app.urlByTag("epg_url"));
}

TEST_F(SpineTest, EntryValuesThatAreNotTextReadAsTheirText)
{
    ASSERT_TRUE(m_sim.Route(kConfigPath, 200, {},
                            R"({"data":[{"title":"imgrf_time","url":60},{"title":"tp_show"},)"
                            R"({"title":"tp_show","url":"1"},{"title":"is_show","url":true}]})"));
    ASSERT_TRUE(loadConfig());
    AppDelegate& app = AppDelegate::sharedInstance();
    EXPECT_EQ(app.urlByTag("imgrf_time").value_or(""), "60");
    EXPECT_FALSE(app.urlByTag("tp_show")) << "the first entry of the name counts, even without a value";
    // The switch arrives as the JSON value true and reads as "1", the same text as a switch sent
    // as a string.
    EXPECT_EQ(app.urlByTag("is_show").value_or(""), "1");
}

TEST_F(SpineTest, AListOfEntriesThatIsNotAListReadsAsEmpty)
{
    ASSERT_TRUE(m_sim.Route(kConfigPath, 200, {}, R"({"data":{"title":"epg_url","url":"x"}})"));
    // The reply itself is a non-empty object and so counts as arrived; just its "data" is unusable
    // and is replaced by an empty list.
    ASSERT_TRUE(loadConfig());
    EXPECT_EQ(AppDelegate::sharedInstance().urlConfigData(), Json::array());
    EXPECT_FALSE(AppDelegate::sharedInstance().urlByTag("epg_url"));
}
