// Area restrictions and the regional rules: the restriction document with
// its odd objects, the area walk, and the four flags a live record gets.
#include "PlayerAreaConfig.h"
#include "RecordsTest.h"
#include "RestrictModel.h"
#include "foundation/UserDefaults.h"

using fnd::Json;

namespace {

// Fills the parser's shared table from the main restriction document. A test that looks up a
// channel has to call this first, and a later call brings the full table back after another
// document has replaced it.
void loadRestrictions()
{
    RestrictModel::parserRestrict(simDocument("/json/qita/restrict.json"));
}

} // namespace

TEST_F(LocalRecordsTest, TheRestrictionDocumentFillsTheTable)
{
    loadRestrictions();
    auto cctv1 = RestrictModel::restrictModelByChannel("cctv1");
    ASSERT_TRUE(cctv1);
    EXPECT_EQ(cctv1->channel, "cctv1");
    EXPECT_EQ(cctv1->lb, 1);
    // Entries are kept as the texts they are, with "|" between the levels and "NULL" as an
    // ordinary word. Nothing is split or interpreted until areaMatches reads them.
    EXPECT_EQ(cctv1->lb_area, (std::vector<std::string>{"X|NULL|NULL|NULL", "P|Q|NULL|NULL"}));
    EXPECT_EQ(cctv1->db, 1) << "a numeric text";
    EXPECT_EQ(cctv1->dbandroid, 1);
    EXPECT_EQ(cctv1->db_area, (std::vector<std::string>{"P|NULL|NULL|NULL"}));
    EXPECT_EQ(cctv1->multi_area, (std::vector<std::string>{"NULL|NULL|NULL|NULL"}));
    EXPECT_EQ(cctv1->sd, 1);

    // The later of two objects for one channel.
    auto cctv5 = RestrictModel::restrictModelByChannel("cctv5");
    ASSERT_TRUE(cctv5);
    // The one-level entry "P" is stored without padding. That matters to the area walk, where a
    // missing level is not the same as "NULL": this list fails for a viewer in "P|Q|R|S" because
    // "P" decides first.
    EXPECT_EQ(cctv5->lb_area, (std::vector<std::string>{"P", "P|Q|NULL|NULL"}));
    EXPECT_EQ(cctv5->db, 2);
    EXPECT_EQ(cctv5->sd, 0);

    // Missing keys read 0 and empty lists.
    auto dongfang = RestrictModel::restrictModelByChannel("dongfang");
    ASSERT_TRUE(dongfang);
    EXPECT_EQ(dongfang->lb + dongfang->db + dongfang->dbandroid + dongfang->sd, 0);
    EXPECT_TRUE(dongfang->lb_area.empty() && dongfang->db_area.empty() && dongfang->multi_area.empty());

    // A list that is not a list is empty; entries that are not texts are dropped.
    auto cctv6 = RestrictModel::restrictModelByChannel("cctv6");
    ASSERT_TRUE(cctv6);
    EXPECT_TRUE(cctv6->lb_area.empty());
    EXPECT_EQ(cctv6->db_area, (std::vector<std::string>{"P|X|Y|Z", "P|NULL|NULL|NULL"}));
    EXPECT_EQ(cctv6->sd, 1) << "\"1x\" reads by its leading integer";

    // Objects without a channel text are skipped, not stored under "".
    EXPECT_FALSE(RestrictModel::restrictModelByChannel(""));
    EXPECT_FALSE(RestrictModel::restrictModelByChannel("7"));
    EXPECT_FALSE(RestrictModel::restrictModelByChannel("cctv9"));
}

TEST_F(LocalRecordsTest, EachDocumentReplacesTheTableWhole)
{
    loadRestrictions();
    // Taken before the first replacement and read only at the end, after several tables have come
    // and gone.
    auto held = RestrictModel::restrictModelByChannel("cctv1");
    for (const char* doc : {"/json/qita/restrict/no-channel-info.json", "/json/qita/restrict/channel-info-object.json"}) {
        // The table is filled again on each pass. Otherwise the second odd document would meet a
        // table already emptied by the first, and the missing channels would prove nothing.
        loadRestrictions();
        ASSERT_TRUE(RestrictModel::restrictModelByChannel("cctv1"));
        RestrictModel::parserRestrict(simDocument(doc));
        EXPECT_FALSE(RestrictModel::restrictModelByChannel("cctv1")) << doc;
        EXPECT_FALSE(RestrictModel::restrictModelByChannel("hunan")) << doc;
    }
    // One channel is enough to tell replacing from merging: hunan is found with its new value,
    // while cctv1, present in the main document, is gone.
    RestrictModel::parserRestrict(
        Json::object().set("channel_info", Json::array().push(Json::object().set("channel", "hunan").set("sd", 1))));
    EXPECT_FALSE(RestrictModel::restrictModelByChannel("cctv1"));
    EXPECT_EQ(RestrictModel::restrictModelByChannel("hunan")->sd, 1);
    EXPECT_EQ(held->lb, 1) << "a record handed out outlives its table";
}

// The first entry whose level 1 equals the viewer's settles the answer, and an entry of four
// "NULL" levels fits every viewer the walk brings to it. The deciding entry is read from level 4
// upwards: an equal level matches at once, "NULL" hands the question to the level before it, and
// other text fails. For "P|Q|X|NULL" against "P|Q|R|S", level 4 passes on, level 3 compares X with
// R, and the result is false although level 2 is equal.
TEST(RestrictArea, TheFirstEntryWithTheViewersLevelOneDecides)
{
    const std::string area = "P|Q|R|S";
    struct Case {
        std::vector<std::string> list;
        bool match;
    } cases[] = {
        {{"P|NULL|NULL|NULL"}, true},
        {{"P|Q|NULL|NULL"}, true},
        {{"P|X|R|NULL"}, true}, // level 3 decides, level 2 is not asked
        {{"P|X|Y|S"}, true},    // level 4 decides, levels 2 and 3 are not asked
        {{"P|X|Y|Z"}, false},
        {{"P|X|Y|Z", "P|NULL|NULL|NULL"}, false}, // the walk stops at the first P
        {{"X|NULL|NULL|NULL", "P|Q|NULL|NULL"}, true},
        {{"P|Q|NULL|NULL", "NULL|NULL|NULL|NULL"}, true},
        {{"P|Q|X|NULL", "NULL|NULL|NULL|NULL"}, false},
        {{"X|NULL|NULL|NULL", "NULL|NULL|NULL|NULL"}, true},
        {{"NULL|Q|R|S"}, false}, // a level-1 "NULL" is the literal text
        {{"P|Q|R|NULL"}, true},
        {{"P|Q|NULL|S"}, true},
        {{}, false},
        {{"X|Q|R|S"}, false},
        // Entries of fewer than four levels: a missing level is absent.
        {{"P", "P|Q|NULL|NULL"}, false},
        {{"P|Q"}, false},
        {{"P|Q|R"}, false},
        {{"P|NULL|NULL"}, false},
        {{"P|Q|NULL|NULL|extra"}, true},
        {{"NULL|NULL|NULL"}, false},
        {{""}, false},
    };
    for (const Case& c : cases) {
        // The label puts each entry in brackets, so a list holding one empty text shows as "[]"
        // and an empty list shows as nothing.
        std::string shown;
        for (const std::string& e : c.list)
            shown += "[" + e + "]";
        EXPECT_EQ(RestrictModel::areaMatches(c.list, area), c.match) << shown;
    }
}

// A level the viewer lacks equals nothing, yet a "NULL" in the entry still passes over it. For
// viewer "P|Q" and entry "P|Q|R|NULL", level 4 passes on, level 3 asks for R, the viewer has none,
// and the match fails. An empty level, as in "P||R|S", is present and equals another empty one.
TEST(RestrictArea, AViewersAreaOfFewerLevelsMatchesOnlyByNullAndItsOwnLevels)
{
    struct Case {
        std::string area;
        std::string entry;
        bool match;
    } cases[] = {
        {"P|Q", "P|NULL|NULL|NULL", true},  {"P|Q", "P|Q|NULL|NULL", true}, {"P|Q", "P|Q|R|NULL", false},
        {"P|Q", "P|X|NULL|S", false},       {"P", "P|NULL|NULL|NULL", true}, {"P", "P|Q|NULL|NULL", false},
        {"P|Q", "NULL|NULL|NULL|NULL", true},
        {"P|Q|NULL|NULL", "P|X|NULL|NULL", true}, // levels compare as texts
        {"P||R|S", "P||NULL|NULL", true},
        // Two absent levels are not equal either.
        {"P|Q", "P|Q", false}, {"P", "P", false}, {"P|Q|R", "P|X|R", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestrictModel::areaMatches({c.entry}, c.area), c.match) << c.area << " vs " << c.entry;
}

// Follows three channels of the document through to their flags. For cctv1 and a viewer in X,
// lb_area lists X, so allowTS holds; db_area lists only P, so allowStreamAdjust does not, even
// though multi_area has the entry that fits everyone. A viewer in Y is in neither lb_area nor
// db_area and loses both flags, while sd 1 still gives allowStreamGaoqing.
TEST_F(LocalRecordsTest, RegionalRulesOfTheDocumentsChannels)
{
    loadRestrictions();
    struct Case {
        std::string channel, area;
        AreaConfig flags; // allowTS, allowStreamAdjust, allowStreamGaoqing, defaultStreamP2P
    } cases[] = {
        {"cctv1", "P|Q|R|S", {true, true, true, true}},
        {"cctv1", "X|Q|R|S", {true, false, true, true}},
        {"cctv1", "Y|Q|R|S", {false, false, true, true}},
        {"cctv1", "", {false, false, true, true}}, // sd 1 without an area
        {"cctv5", "P|Q|R|S", {false, false, false, true}}, // "P" decides and fails; db 2 asks nothing
        {"hunan", "P|Q|R|S", {false, true, true, true}},
        {"hunan", "P|Q", {false, false, true, true}}, // sd 1 holds in any area
        {"dongfang", "P|Q|R|S", {false, false, false, true}},
        {"cctv6", "P|Q|R|S", {false, false, true, true}},
        {"nosuch", "P|Q|R|S", {false, false, false, true}},
        {"", "P|Q|R|S", {false, false, false, true}},
    };
    for (const Case& c : cases) {
        // An unknown channel gives an empty pointer, so checkAreaConfig receives null here and
        // must answer with its default flags, as the "nosuch" row expects.
        auto record = RestrictModel::restrictModelByChannel(c.channel);
        AreaConfig got = checkAreaConfig(record.get(), c.area);
        EXPECT_EQ(got.allowTS, c.flags.allowTS) << c.channel << " " << c.area;
        EXPECT_EQ(got.allowStreamAdjust, c.flags.allowStreamAdjust) << c.channel << " " << c.area;
        EXPECT_EQ(got.allowStreamGaoqing, c.flags.allowStreamGaoqing) << c.channel << " " << c.area;
        EXPECT_EQ(got.defaultStreamP2P, c.flags.defaultStreamP2P) << c.channel << " " << c.area;
    }
}

TEST(RegionalRules, DbOtherThanOneConsultsNeitherList)
{
    RestrictModel r;
    // Both lists fit every viewer, so a false result below can come only from the value of db.
    r.db_area = {"NULL|NULL|NULL|NULL"};
    r.multi_area = {"NULL|NULL|NULL|NULL"};
    for (int db : {0, 2, -1}) {
        r.db = db;
        EXPECT_FALSE(checkAreaConfig(&r, "P|Q|R|S").allowStreamAdjust) << db;
    }
    // The counterpart of the loop: with the same lists and the same area, db 1 alone turns the
    // answer to true.
    r.db = 1;
    EXPECT_TRUE(checkAreaConfig(&r, "P|Q|R|S").allowStreamAdjust);
    // The same rule for lb: a value of 2 leaves allowTS off although the list would match.
    r.lb = 2;
    r.lb_area = {"NULL|NULL|NULL|NULL"};
    EXPECT_FALSE(checkAreaConfig(&r, "P|Q|R|S").allowTS);
    EXPECT_EQ(checkAreaConfig(nullptr, "P|Q|R|S"), AreaConfig{});
}

TEST_F(LocalRecordsTest, TheRecordTakesTheFlagsFromItsChannelAndTheStoredArea)
{
    loadRestrictions();
    PlayerModel m;
    m.playType = kPlayTypeZhibo;
    m.channelId = "cctv1";
    // These start as true so that the false results below show the call writing the flags, not
    // merely leaving them at their defaults.
    m.allowTS = m.allowStreamAdjust = m.allowStreamGaoqing = true;
    checkAreaConfig(m);
    EXPECT_FALSE(m.allowTS) << "no stored area";
    EXPECT_FALSE(m.allowStreamAdjust);
    EXPECT_TRUE(m.allowStreamGaoqing);
    EXPECT_TRUE(m.defaultStreamP2P);

    // The area is read at each call, so the same record gets new flags once the setting changes,
    // without being built again.
    fnd::UserDefaults::standard().setText(kRestrictIPArea, "P|Q|R|S");
    checkAreaConfig(m);
    EXPECT_TRUE(m.allowTS && m.allowStreamAdjust && m.allowStreamGaoqing && m.defaultStreamP2P);

    // The flags go down again as well: for cctv5 the entry "P" decides against the viewer, and
    // nothing from the cctv1 result may remain.
    m.channelId = "cctv5";
    checkAreaConfig(m);
    EXPECT_FALSE(m.allowTS || m.allowStreamAdjust || m.allowStreamGaoqing);
    EXPECT_TRUE(m.defaultStreamP2P);
}
