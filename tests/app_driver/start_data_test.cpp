// The start-up documents the application delegate keeps, fetched from the
// simulator through the request layer as the start-up fetches them: the
// viewer's area ("pmode_url"), the area restrictions ("piphone_url") walked
// against it, and the ad templates ("adios_url").
#include <gtest/gtest.h>

#include "ADListModel.h"
#include "AppDelegate.h"
#include "Request.h"
#include "RestrictModel.h"
#include "SimJsonChild.h"
#include "TempRoot.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"

using fnd::Json;

namespace {

// Runs the delegate's start-up fetches against the simulator and checks what each reply leaves
// behind. SetUp points the config server at the simulator and waits for the entry addresses; a
// test then calls fetch() by entry name and reads the result from the user defaults, RestrictModel
// or ADListModel. serve() and Fault() change what the simulator answers and have to be called
// before the fetch they are meant for. The stored area, the restriction table and the template
// lists outlive a single fetch, so the steps inside a test build on each other and can't be
// reordered freely.
class StartDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::useVirtualClock();
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        // Has to come before getUrlConfig(), so that the entry addresses are asked of the
        // simulator.
        ASSERT_EQ(fnd::Settings::set(fnd::kSettingConfigServer, m_sim.Base()), 0);
        AppDelegate& app = AppDelegate::sharedInstance();
        app.getUrlConfig();
        // The wait ends when the request is gone, whether it succeeded or not, which is why
        // hasUrlConfig() is asserted separately.
        ASSERT_TRUE(m_loop.runUntil([] { return !Request::hasRequest(AppDelegate::configAddress()); }, 60));
        ASSERT_TRUE(app.hasUrlConfig());
    }
    // Runs before the members are destroyed, so the shared client's connections are closed by the
    // time m_sim stops the simulator.
    void TearDown() override { net::HttpClient::shared().shutdown(); }

    // The entry's document, fetched under its name for the delegate.
    bool fetch(const std::string& entry)
    {
        // An entry the address list lacks gives false at once, with no request made.
        std::optional<std::string> url = AppDelegate::sharedInstance().urlByTag(entry);
        if (!url)
            return false;
        // The Request is a temporary that ends with this statement; the transfer is followed by
        // the entry's name instead.
        Request().requestGet(entry, *url, AppDelegate::sharedPointer(), false);
        // True means the request finished, not that it succeeded: a 500 reply also ends here with
        // true. Callers have to check the stored data to tell the two apart.
        return m_loop.runUntil([&] { return !Request::hasRequest(entry); }, 60);
    }
    // Serves another document of the simulator's data at an entry's path.
    bool serve(const std::string& path, const std::string& document)
    {
        return m_sim.Control("route", Json::object().set("path", path).set("document", document));
    }
    static std::string area() { return fnd::UserDefaults::standard().text(kRestrictIPArea); }

    // Members are destroyed in reverse order, so the simulator stops before the temporary root
    // goes.
    TempRoot m_root;
    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN, "127.31.6.1"};
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
};

} // namespace

// The cases form one sequence over a single stored value. The reply without an equals sign expects
// "P|Q" because the case before it stored that, and the failed reply expects "P|Q|R|S" from the
// case before it.
TEST_F(StartDataTest, TheViewersAreaIsTheValueOfTheAreaReply)
{
    struct Case {
        const char* name;
        const char* document; // served at the entry's path; nullptr: a failed reply
        std::string stored;   // after the reply
        bool usable;          // false: the start-up asks again
    } cases[] = {
        {"the service's reply", "/json/qita/area.txt", "P|Q|R|S", true},
        {"quotes anywhere, two equals signs", "/json/qita/area/two-equals.txt", "P|Q", true},
        {"no equals sign stores nothing", "/json/qita/area/no-equals.txt", "P|Q", true},
        {"an empty value", "/json/qita/area/empty-value.txt", "", true},
        {"back to the service's reply", "/json/qita/area.txt", "P|Q|R|S", true},
        {"a failed reply keeps the last area", nullptr, "P|Q|R|S", false},
    };
    AppDelegate& app = AppDelegate::sharedInstance();
    // Holds only before the first "pmode_url" fetch, so it must stay ahead of the loop.
    EXPECT_FALSE(fnd::UserDefaults::standard().has(kRestrictIPArea));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.document) {
            ASSERT_TRUE(serve("/json/qita/area.txt", c.document));
        } else {
            ASSERT_TRUE(m_sim.Fault("/json/qita/area.txt", "status", 500, 0, 1));
        }
        ASSERT_TRUE(fetch("pmode_url"));
        EXPECT_EQ(area(), c.stored);
        // A logged request shows that the simulator was really asked; for the failed reply the
        // unchanged area alone would not prove it.
        auto log = m_sim.LogFor("/json/qita/area.txt");
        ASSERT_FALSE(log.empty());
    }
    // What the start-up is told, reply by reply.
    EXPECT_TRUE(app.ipAreaDataDidArrive("area=\"X|Y|Z|W\""));
    EXPECT_EQ(area(), "X|Y|Z|W");
    EXPECT_FALSE(app.ipAreaDataDidArrive("")) << "an empty reply is asked again";
    EXPECT_EQ(area(), "X|Y|Z|W");
    EXPECT_TRUE(app.ipAreaDataDidArrive("X|Y")) << "no \"=\": nothing stored, not asked again";
    EXPECT_EQ(area(), "X|Y|Z|W");
    // With the quotes dropped this reads "==P". The value lies between the first and the second
    // equals sign, so it is empty: the P is not taken, and the empty area replaces "X|Y|Z|W".
    EXPECT_TRUE(app.ipAreaDataDidArrive("=\"\"=P"));
    EXPECT_EQ(area(), "");
}

// With the viewer at P|Q|R|S, an entry whose first field is another area is skipped, and the first
// one that fits it decides. P|X|Y|S is offered because its last field agrees although the middle
// two differ, while P|X|Y|Z agrees in none of the later fields and is refused. NULL agrees with
// whatever the viewer has.
TEST_F(StartDataTest, RestrictionsAreWalkedAgainstTheViewersArea)
{
    ASSERT_TRUE(fetch("pmode_url"));
    // Each expected result in the table is worked out from this exact area, so a different reply
    // would make the cases meaningless.
    ASSERT_EQ(area(), "P|Q|R|S");
    ASSERT_TRUE(fetch("piphone_url"));
    // Looks the channel up anew on each call, so the checks after a later fetch see the table as
    // it is then.
    auto record = [](const char* channel) { return RestrictModel::restrictModelByChannel(channel); };
    struct Case {
        const char* channel;
        const char* list; // "lb", "db" or "multi"
        bool offered;
    } cases[] = {
        {"cctv1", "lb", true},     // X|... skipped, then P|Q|NULL|NULL
        {"cctv1", "db", true},     // P|NULL|NULL|NULL
        {"cctv1", "multi", true},  // NULL|NULL|NULL|NULL
        {"cctv5", "lb", false},    // the second object: "P" decides and fails
        {"hunan", "lb", false},    // "P|Q" has fewer than four fields
        {"hunan", "db", true},     // P|X|R|NULL
        {"cctv6", "db", false},    // P|X|Y|Z decides: the later P|NULL|NULL|NULL is never read
        {"cctv6", "multi", true},  // P|X|Y|S
        {"dongfang", "lb", false}, // no lists
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.list);
        auto r = record(c.channel);
        ASSERT_NE(r, nullptr);
        // Whatever is neither "lb" nor "db" selects the multi list, so a mistyped name in a case
        // would quietly test multi_area.
        const std::vector<std::string>& list =
            std::string(c.list) == "lb" ? r->lb_area : std::string(c.list) == "db" ? r->db_area : r->multi_area;
        EXPECT_EQ(RestrictModel::areaMatches(list, area()), c.offered);
    }
    EXPECT_EQ(record("cctv5")->sd, 0) << "the later object of a channel replaces the earlier";
    EXPECT_EQ(record("cctv1")->db, 1) << "a numeric text reads as its number";
    EXPECT_EQ(record("7"), nullptr) << "an object without a channel text is skipped";
    EXPECT_EQ(record(""), nullptr);

    // A failed reply keeps the table; a document without channels empties it.
    ASSERT_TRUE(m_sim.Fault("/json/qita/restrict.json", "nonjson", 500, 0, 1));
    // fetch() is true for the broken reply too; the record found next is what shows that the table
    // survived.
    ASSERT_TRUE(fetch("piphone_url"));
    EXPECT_NE(record("cctv1"), nullptr);
    EXPECT_FALSE(AppDelegate::sharedInstance().restrictDataDidArrive(Json()));
    ASSERT_TRUE(serve("/json/qita/restrict.json", "/json/qita/restrict/no-channel-info.json"));
    ASSERT_TRUE(fetch("piphone_url"));
    EXPECT_EQ(record("cctv1"), nullptr);
}

// Relies on SetUp fetching only the entry addresses, so no template document has arrived yet.
TEST_F(StartDataTest, AdTemplatesBeforeAnyDocument)
{
    ADListModel& ads = ADListModel::sharedInstance();
    EXPECT_TRUE(ads.vodCalls.empty());
    EXPECT_TRUE(ads.vodAfters.empty());
    EXPECT_TRUE(ads.liveCalls.empty());
    // The pause templates start as an empty text, not as nullopt. The test of the documents below
    // expects nullopt once a document without a usable pause has been read, so the two states must
    // stay distinct.
    EXPECT_EQ(ads.vodPauses, std::optional<std::string>(""));
    EXPECT_EQ(ads.livePauses, std::optional<std::string>(""));
    EXPECT_TRUE(ads.adPlayerModelArray.empty());
    ASSERT_NE(ads.adPauseModel, nullptr);
    EXPECT_EQ(ads.adPlayerModelTotleTime, 0);
}

// Call and after templates pile up with each document, while the two pause templates are replaced
// by what the latest document says.
TEST_F(StartDataTest, AdTemplatesAreAppendedPerDocumentAndOnlyHttpIsKept)
{
    ADListModel& ads = ADListModel::sharedInstance();
    const std::string base = m_sim.Base();
    const std::string live1 = base + "/ad/live/call?r={random}&ch={channel}";
    const std::string live2 = base + "/ad/live/call2?r={random}&ch={channel}";
    ASSERT_TRUE(fetch("adios_url"));
    EXPECT_EQ(ads.vodCalls,
              std::vector<std::string>{base + "/ad/vod/call?r={random}&cat={catalog}&vs={videosetid}&v={videoid}&d={duration}"});
    EXPECT_EQ(ads.vodAfters, std::vector<std::string>{base + "/ad/vod/after?r={random}&v={videoid}"});
    EXPECT_EQ(ads.vodPauses, base + "/ad/vod/pause?r={random}&cat={catalog}");
    EXPECT_EQ(ads.liveCalls, (std::vector<std::string>{live1, live2})) << "in document order";
    EXPECT_EQ(ads.livePauses, base + "/ad/live/pause?r={random}&ch={channel}");

    ASSERT_TRUE(fetch("adios_url"));
    EXPECT_EQ(ads.liveCalls, (std::vector<std::string>{live1, live2, live1, live2})) << "appended, never cleared";
    // The table below counts on from here: 2 vodCalls, 2 vodAfters and 4 liveCalls after two
    // fetches of the same document.
    EXPECT_EQ(ads.vodCalls.size(), 2u);

    // The sizes are running totals, not the entries of one document. The first document adds one
    // live call (4 to 5), the second one pre-roll (2 to 3) and one live call (5 to 6), the third
    // none. Moving or adding a case shifts the totals of those after it.
    struct Case {
        const char* document;
        size_t vodCalls, vodAfters, liveCalls;
        std::optional<std::string> vodPauses, livePauses;
    } cases[] = {
        {"/json/ad/adtemplate/no-vod-pause.json", 2, 2, 5, std::nullopt,
         base + "/ad/live/pause?r={random}&ch={channel}"},
        // Only the https pre-roll and the http live one are kept; the ftp
        // pause is none; an empty pause is kept as "".
        {"/json/ad/adtemplate/odd-entries.json", 3, 2, 6, std::nullopt, std::string()},
        {"/json/ad/adtemplate/no-qiro-iphone.json", 3, 2, 6, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        ASSERT_TRUE(serve("/json/ad/adtemplate.json", c.document));
        ASSERT_TRUE(fetch("adios_url"));
        EXPECT_EQ(ads.vodCalls.size(), c.vodCalls);
        EXPECT_EQ(ads.vodAfters.size(), c.vodAfters);
        EXPECT_EQ(ads.liveCalls.size(), c.liveCalls);
        EXPECT_EQ(ads.vodPauses, c.vodPauses);
        EXPECT_EQ(ads.livePauses, c.livePauses);
    }
    // The scheme is recognised in capitals, and the template is stored as written, not lowered.
    EXPECT_EQ(ads.vodCalls.back(), "HTTPS://ads.example.invalid/vod?r={random}");
    EXPECT_EQ(ads.liveCalls.back(), live1);
    for (const std::string& t : ads.liveCalls)
        EXPECT_TRUE(ADListModel::isUsableTemplate(t)) << t;

    // A failed reply changes nothing.
    ASSERT_TRUE(m_sim.Fault("/json/ad/adtemplate.json", "status", 500, 0, 1));
    ASSERT_TRUE(fetch("adios_url"));
    EXPECT_EQ(ads.liveCalls.size(), 6u);
    EXPECT_FALSE(AppDelegate::sharedInstance().adListDataDidArrive(Json()));

    struct Scheme {
        const char* url;
        bool usable;
    } schemes[] = {
        {"http://127.0.0.1:8180/ad?r={random}", true}, {"https://a.example/x", true}, {"HTTP://A/x", true},
        {"ftp://a/x", false}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"qax://127.0.0.1:8090/plug_in/M3u8Mod/", false}, {"//a/x", false}, {"", false}, {"http://", false},
    };
    for (const Scheme& s : schemes)
        EXPECT_EQ(ADListModel::isUsableTemplate(s.url), s.usable) << s.url;
}
