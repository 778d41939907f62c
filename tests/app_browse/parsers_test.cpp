// The browsing tabs' records read from JSON text as the service sends it,
// odd cases included: hidden items, numbers where texts belong, lists that
// are not lists, and the position counters that count hidden items too.
#include <gtest/gtest.h>

#include <functional>

#include "AppDelegate.h"
#include "DianboListParser.h"
#include "DianboListTJModel.h"
#include "DianboModel.h"
#include "LanmuFilterModel.h"
#include "ShaixuanModel.h"
#include "foundation/Digest.h"
#include "foundation/ListItems.h"

using fnd::Json;

namespace {

// Parses a literal fixture. Text that does not parse fails the test and prints itself, but the
// caller still gets a default Json instead of reading an empty optional, so the checks that follow
// run on and may fail too.
Json parse(const char* text)
{
    auto j = Json::parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    return j.value_or(Json());
}

// "title:order" of each record.
std::string titlesAndOrders(const std::vector<DianboListModelPtr>& list)
{
    // No records give "", so an expected "" in a table means that the parser returned an empty
    // list. Otherwise the records are joined by one space in list order, which lets one comparison
    // check titles, orders, count and sequence together.
    std::string out;
    for (auto& m : list)
        out += (out.empty() ? "" : " ") + m->title + ":" + std::to_string(m->order);
    return out;
}

} // namespace

// The order is a position in the reply, not in the result: the big image has 1 and a list item has
// its index plus 2, with or without a big image before it. With I3 hidden, I4 at index 4 still
// gets 4 + 2 = 6. Numbering the kept records instead would give 5 and break the counters.
TEST(DianboListParserTest, RecommendationListsCountHiddenItemsAndTakeTheFirstBigImageOnly)
{
    struct Case {
        const char* what;
        const char* reply;
        const char* expected;
    } cases[] = {
        {"three big images: the first alone",
         R"({"data":{"bigImg":[{"title":"B1"},{"title":"B2"},{"title":"B3"}],"itemList":[{"title":"I0"},{"title":"I1"}]}})",
         "B1:1 I0:2 I1:3"},
        {"no big image: the first list item leads",
         R"({"data":{"bigImg":[],"itemList":[{"title":"I0"},{"title":"I1"}]}})", "I0:2 I1:3"},
        {"a hidden big image is not replaced by the next",
         R"({"data":{"bigImg":[{"title":"B1","isShow":"0"},{"title":"B2"}],"itemList":[{"title":"I0"}]}})", "I0:2"},
        {"hidden at index 3: the next keeps its own order",
         R"({"data":{"itemList":[{"title":"I0"},{"title":"I1"},{"title":"I2"},{"title":"I3","isShow":"0"},{"title":"I4"}]}})",
         "I0:2 I1:3 I2:4 I4:6"},
        {"isShow as the number 0 or \"1\" keeps the item",
         R"({"data":{"itemList":[{"title":"I0","isShow":0},{"title":"I1","isShow":"1"},{"title":"I2","isShow":"00"}]}})",
         "I0:2 I1:3 I2:4"},
        {"items that are not objects are passed over but counted",
         R"({"data":{"itemList":["text",7,{"title":"I2"},null,{"title":"I4"}]}})", "I2:4 I4:6"},
        {"bigImg an object, itemList a text", R"({"data":{"bigImg":{"title":"B"},"itemList":"x"}})", ""},
        {"data an array", R"({"data":[{"title":"B"}]})", ""},
        {"no data", R"({"list":[]})", ""},
        {"an empty reply", "{}", ""},
    };
    // The table covers what hides an item as well: the text "0" does, while the number 0, "1" and
    // "00" do not. A lenient comparison that turned isShow into a number first would drop I0 and
    // I2 of that case.
    for (const Case& c : cases)
        EXPECT_EQ(titlesAndOrders(DianboListParser::parserDianboListModel(parse(c.reply))), c.expected) << c.what;
    // A default Json, which is what a caller is left with when there is no reply, must give an
    // empty list like any reply without the expected objects.
    EXPECT_TRUE(DianboListParser::parserDianboListModel(Json()).empty()) << "a failed request";
}

TEST(DianboListParserTest, RecommendationFieldsPicturesAndListAddresses)
{
    // The three records take different paths: a big image with its own list address, a list item
    // with an empty one, and an item whose values are of unexpected kinds. Both picture fields are
    // filled in the first two, so a mix-up of the two would show.
    Json reply = parse(R"({"data":{
        "bigImg":[{"title":"大图","bigImgUrl":"http://h/big.jpg","imgUrl":"http://h/small.jpg","brief":"简介",
                   "vsetType":"电视剧","vsetId":"V1","shareUrl":"http://h/s","vsetPageid":"P1","columnSo":"1",
                   "listUrl":"http://h/list?id=1"}],
        "itemList":[{"title":"列表","imgUrl":"http://h/i.jpg","bigImgUrl":"http://h/ib.jpg","vsetId":"V2",
                     "columnSo":2,"listUrl":""},
                    {"title":12.5,"vsetId":{"a":1},"vsetType":["x"],"columnSo":"abc","brief":true}]}})");
    auto list = DianboListParser::parserDianboListModel(reply);
    // This has to be fatal, because the references below index the list up to 2.
    ASSERT_EQ(list.size(), 3u);
    const DianboListModel& big = *list[0];
    EXPECT_EQ(big.imgUrl, "http://h/big.jpg") << "the big item shows its big picture";
    EXPECT_EQ(big.extra, "简介");
    EXPECT_EQ(big.vsetType, "电视剧");
    // The "V1" of the reply is discarded here: a non-empty listUrl takes over the id as the hex
    // MD5 of the address. Code that compares or stores ids has to expect both forms.
    EXPECT_EQ(big.vsetId, fnd::md5Hex("http://h/list?id=1")) << "a set with its own list is named by it";
    EXPECT_EQ(big.vsetId.size(), 32u);
    EXPECT_EQ(big.listUrl, "http://h/list?id=1");
    EXPECT_EQ(big.shareUrl, "http://h/s");
    EXPECT_EQ(big.vsetPageid, "P1");
    EXPECT_EQ(big.columnSo, 1);
    // The joined text is empty only if each of the nine fields is empty, so one check covers the
    // facets that this format does not fill.
    EXPECT_EQ(big.cd + big.zy + big.bj + big.dy + big.nf + big.yz + big.fl + big.sbsj + big.desc, "");
    EXPECT_EQ(big.js, 0);

    const DianboListModel& item = *list[1];
    EXPECT_EQ(item.imgUrl, "http://h/i.jpg") << "list items show their own picture";
    EXPECT_EQ(item.vsetId, "V2") << "an empty list address keeps the set id";
    // The big image gave columnSo as the text "1" and this item gives the number 2; both kinds end
    // up as an int.
    EXPECT_EQ(item.columnSo, 2);

    // Values of the wrong kind: numbers read as their text, objects and
    // lists as nothing, never a crash.
    const DianboListModel& odd = *list[2];
    // Scalars turn into text where text is wanted: 12.5 becomes "12.5" and true becomes "1". An
    // object or a list becomes "". In the other direction, text without digits such as "abc" gives
    // the number 0.
    EXPECT_EQ(odd.title, "12.5");
    EXPECT_EQ(odd.vsetId, "");
    EXPECT_EQ(odd.vsetType, "");
    EXPECT_EQ(odd.columnSo, 0);
    EXPECT_EQ(odd.extra, "1");
}

// This format keeps its list at the top level and uses other key names: name, img, playdesc, vsid
// and url. The order is the plain index from 0, so with N1 hidden and "junk" at index 3 the kept
// records have 0, 2 and 4.
TEST(DianboListParserTest, LatestPagesNumberFromZeroAndCarryTheFacets)
{
    Json page = parse(R"({"total":41,"list":[
        {"name":"N0","img":"http://h/0.jpg","playdesc":"更新至5集","vsid":"S0","vsetPageid":"P0","columnSo":"1",
         "url":"http://h/share0","cd":"cd","zy":"zy","bj":"bj","dy":"dy","js":"24","nf":"2026","yz":"yz","fl":"fl",
         "sbsj":"2026-12-01","desc":"d","listUrl":"http://h/own","vsetType":"kind"},
        {"name":"N1","isShow":"0"},
        {"name":"N2","js":30.7},
        "junk",
        {"name":"N4"}]})");
    auto list = DianboListParser::parserLatestDianboListModel(page);
    EXPECT_EQ(titlesAndOrders(list), "N0:0 N2:2 N4:4");
    const DianboListModel& m = *list[0];
    EXPECT_EQ(m.imgUrl, "http://h/0.jpg");
    EXPECT_EQ(m.extra, "更新至5集");
    EXPECT_EQ(m.vsetId, "S0");
    EXPECT_EQ(m.shareUrl, "http://h/share0");
    EXPECT_EQ(m.columnSo, 1);
    // Joining the facets in a fixed order catches two fields swapped with each other as well as a
    // missing one. The fixture gives most of them their own key as value, so a mismatch shows
    // which one moved.
    EXPECT_EQ(m.cd + m.zy + m.bj + m.dy + m.nf + m.yz + m.fl, "cdzybjdy2026yzfl");
    EXPECT_EQ(m.js, 24);
    EXPECT_EQ(m.sbsj, "2026-12-01");
    EXPECT_EQ(m.desc, "d");
    // The fixture does contain vsetType and listUrl, so the empty results show that the parser
    // leaves these keys unread. That is also why vsetId stays "S0" here and is not replaced by a
    // digest.
    EXPECT_EQ(m.vsetType, "") << "this format has no kind";
    EXPECT_EQ(m.listUrl, "") << "nor its own list";
    // The fraction is cut off, not rounded: 30.7 gives 30.
    EXPECT_EQ(list[1]->js, 30);

    // Every page starts again at 0.
    Json next = parse(R"({"total":41,"list":[{"name":"M0"},{"name":"M1"}]})");
    // The parser keeps no offset between calls. A caller that joins pages cannot use order as a
    // position in the joined list without adding the page's start itself.
    EXPECT_EQ(titlesAndOrders(DianboListParser::parserLatestDianboListModel(next)), "M0:0 M1:1");
    // The three shapes are a list one level too deep, an object where the list belongs, and an
    // array as the whole reply. None of them may yield a record.
    for (const char* odd : {R"({"data":{"list":[{"name":"x"}]}})", R"({"list":{"name":"x"}})", "[]"})
        EXPECT_TRUE(DianboListParser::parserLatestDianboListModel(parse(odd)).empty()) << odd;
}

TEST(DianboListParserTest, CategoryThreeListsComeFromTheColumnsObject)
{
    Json reply = parse(R"({"data":{"columns":{"items":[
        {"title":"T0","imgUrl":"http://h/0.jpg","vsid":"S0","vsetPageid":"P0","columnSo":"1"},
        {"title":"T1","vsid":"S1","listUrl":"http://h/l1"},
        {"title":"T2","isShow":"0"}]}}})");
    auto list = DianboListParser::parseCategory3ListModel(reply);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->vsetId, "S0");
    EXPECT_EQ(list[0]->imgUrl, "http://h/0.jpg");
    EXPECT_EQ(list[0]->columnSo, 1);
    EXPECT_EQ(list[0]->order, 0);
    EXPECT_EQ(list[1]->vsetId, fnd::md5Hex("http://h/l1"));
    EXPECT_EQ(list[1]->listUrl, "http://h/l1");
    EXPECT_TRUE(DianboListParser::parseCategory3ListModel(parse(R"({"data":{"columns":[{"items":[{"title":"x"}]}]}})"))
                    .empty())
        << "columns must be an object";
}

// A dimension with an empty items list, one without items and one that is no object are dropped.
// Counting from 0, elements 0 and 3 of the reply remain and become dimensions 0 and 1. An index
// into the result must therefore not be used on the reply.
TEST(ShaixuanModelTest, DimensionsWithoutOptionsAreLeftOutAndIndicesCountTheKeptOnes)
{
    Json reply = parse(R"({"data":[
        {"title":"字母","type":"zm","items":[{"title":"全部","stype":""},{"title":"A","stype":"A"}]},
        {"title":"空","type":"k","items":[]},
        {"title":"无","type":"n"},
        {"title":"类型","type":"lx","items":[{"title":"真人秀","stype":"真人 秀","listUrl":"http://h/zr"},"junk"]},
        "junk"]})");
    auto dims = ShaixuanModel::parserShaixuanModel(reply);
    ASSERT_EQ(dims.size(), 2u);
    EXPECT_EQ(dims[0]->title, "字母");
    EXPECT_EQ(dims[0]->type, "zm");
    ASSERT_EQ(dims[0]->lists.size(), 2u);
    EXPECT_EQ(dims[0]->lists[1]->type, "A");
    EXPECT_EQ(dims[1]->type, "lx") << "the third element of the reply is dimension 1";
    // The same rule holds one level down: the "junk" among the options is skipped, not turned into
    // an empty option.
    ASSERT_EQ(dims[1]->lists.size(), 1u);
    // An option's type is read from "stype", whereas a dimension's comes from "type". The space
    // inside the value stays, so the parser does no trimming or escaping.
    EXPECT_EQ(dims[1]->lists[0]->type, "真人 秀");
    EXPECT_EQ(dims[1]->lists[0]->listUrl, "http://h/zr");
    // Options are records with a lists member of their own, which stays empty: the filter is two
    // levels deep.
    EXPECT_TRUE(dims[1]->lists[0]->lists.empty());
    for (const char* odd : {"{}", R"({"data":{}})", R"({"data":[]})"})
        EXPECT_TRUE(ShaixuanModel::parserShaixuanModel(parse(odd)).empty()) << odd;
}

// The number 7 is skipped and a missing listUrl reads as "". The type does not come from the
// reply, which has no such key here, and is 0.
TEST(LanmuFilterModelTest, SubListsAreTitledAddressesOfTypeZero)
{
    auto list = LanmuFilterModel::parserFilterModel(
        parse(R"({"data":[{"title":"第一季","listUrl":"http://h/1"},{"title":"第二季"},7]})"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->title, "第一季");
    EXPECT_EQ(list[0]->listUrl, "http://h/1");
    EXPECT_EQ(list[1]->listUrl, "");
    EXPECT_EQ(list[0]->type, 0);
    EXPECT_TRUE(LanmuFilterModel::parserFilterModel(parse(R"({"data":{"title":"x"}})")).empty());
}

// The first tab does not come from the reply: the parser puts it in front even when there is no
// reply at all. Its address is looked up in the shared AppDelegate at the moment of parsing, so
// the check for an empty one has to run before the configuration is handed over below.
TEST(DianboModelTest, TheRecommendationTabLeadsAndReadsItsAddressWhenParsed)
{
    // Before the configuration: the first tab has no address yet.
    auto none = DianboModel::parserNEWDianbo(Json());
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0]->title, "推荐");
    EXPECT_EQ(none[0]->cid, "tuijian");
    EXPECT_EQ(none[0]->detailUrl, "");

    // The configuration is a list of titled addresses, and the one titled "tjindex_url" becomes
    // the first tab's detailUrl. The result is asserted because the address check below depends on
    // it.
    ASSERT_TRUE(AppDelegate::sharedInstance().configDidArrive(parse(
        R"({"data":[{"title":"tjindex_url","url":"http://127.0.0.1:1/json/dianbo/tjindex.json"}]})")));
    Json reply = parse(R"({"data":{"categoryList":[
        {"imgUrl":"http://h/tv.png","title":"电视剧","listUrl":"http://h/tv.json","bigImgUrl":"http://h/tvb.png",
         "cid":"cid=tv","category":"0","adid":"tv01"},
        {"title":"栏目","cid":"lanmu=1","category":"1","isShow":"0"},
        {"title":"纪录片","category":"01","adid":""},
        {"title":"动画","category":" 1"},
        {"title":"综艺","category":1,"adid":17},
        "junk"]}})");
    auto tabs = DianboModel::parserNEWDianbo(reply);
    // One built-in tab and the five objects of categoryList; "junk" is dropped. The tab of reply
    // element i is therefore at i + 1.
    ASSERT_EQ(tabs.size(), 6u);
    EXPECT_EQ(tabs[0]->detailUrl, "http://127.0.0.1:1/json/dianbo/tjindex.json");
    EXPECT_EQ(tabs[0]->showMode, 0);
    const DianboModel& tv = *tabs[1];
    EXPECT_EQ(tv.thumbUrl, "http://h/tv.png");
    EXPECT_EQ(tv.title, "电视剧");
    EXPECT_EQ(tv.detailUrl, "http://h/tv.json");
    EXPECT_EQ(tv.bigImgUrl, "http://h/tvb.png");
    EXPECT_EQ(tv.cid, "cid=tv");
    EXPECT_EQ(tv.category, "0");
    // adId is an optional, so a reply without "adid" can be told apart from one that gives an
    // empty text.
    EXPECT_EQ(tv.adId, std::optional<std::string>("tv01"));
    EXPECT_EQ(tabs[2]->title, "栏目") << "no element is hidden from the tabs";
    EXPECT_EQ(tabs[2]->detailUrl, "") << "a tab without a list address";

    struct Case {
        int tab;
        int showMode;
        std::optional<std::string> adId;
    } cases[] = {
        {2, 1, std::nullopt}, // "category" "1"; no "adid" stays apart from ""
        {3, 0, ""},           // "01"
        {4, 0, std::nullopt}, // " 1"
        {5, 0, "17"},         // the number 1 is not the text; a numeric ad id reads as its text
    };
    // showMode is 1 for the exact text "1" alone among these values. "01", " 1" and the number 1
    // would all pass as 1 if the category were converted to a number first, so the comparison has
    // to stay on the text and its kind.
    for (const Case& c : cases) {
        EXPECT_EQ(tabs[c.tab]->showMode, c.showMode) << tabs[c.tab]->title;
        EXPECT_EQ(tabs[c.tab]->adId, c.adId) << tabs[c.tab]->title;
    }
}

// The same base reply feeds two parsers here, one for the sections under itemList and one for the
// banner under bigImg. Both hide an element for the text "0" but keep it for the number 0.
TEST(DianboListTJModelTest, SectionsAndEntriesSkipTheHiddenAndReadTheirOwnFields)
{
    Json base = parse(R"({"data":{
        "bigImg":[{"title":"B0","brief":"b","imgUrl":"http://h/b0.jpg","vsetType":"电影","vtype":"7","vid":"v0",
                   "vsetId":"s0","shareUrl":"http://h/sh","columnSo":"1","vsetPageid":"p0","order":"3",
                   "pcUrl":"http://h/page.html","lastVideo":"第5集"},
                  {"title":"B1","isShow":"0"},{"title":"B2","isShow":0}],
        "itemList":[{"title":"热播","listUrl":"http://h/s1.json","type":1},{"title":"电影","type":"2"},
                    {"title":"专题","type":5},{"title":"隐藏","isShow":"0"},{"title":"数字零","isShow":0},
                    {"title":"坏","type":"x"}]}})");
    auto sections = DianboListTJItemListModel::parserDianboListTJItemListModel(base);
    std::vector<std::string> titles;
    for (auto& s : sections)
        titles.push_back(s->title + ":" + std::to_string(s->type));
    // A type may come as a number or as text, so 1 and "2" both count. A missing type and the
    // unreadable "x" both give 0, and such a section is still kept.
    EXPECT_EQ(titles, (std::vector<std::string>{"热播:1", "电影:2", "专题:5", "数字零:0", "坏:0"}));
    EXPECT_EQ(sections[0]->listUrl, "http://h/s1.json");

    auto banner = DianboListTJModel::parserDianboListTJBigImgData(base);
    // Unlike the recommendation list parser, which takes the first big image alone, the banner
    // keeps each one that is not hidden: B0 and B2.
    ASSERT_EQ(banner.size(), 2u);
    const DianboListTJModel& b = *banner[0];
    EXPECT_EQ(b.title, "B0");
    EXPECT_EQ(b.brief, "b");
    EXPECT_EQ(b.imgUrl, "http://h/b0.jpg");
    EXPECT_EQ(b.vsetType, "电影");
    EXPECT_EQ(b.vtype, 7);
    EXPECT_EQ(b.vid, "v0");
    EXPECT_EQ(b.vsetId, "s0");
    EXPECT_EQ(b.shareUrl, "http://h/sh");
    EXPECT_EQ(b.columnSo, 1);
    EXPECT_EQ(b.vsetPageid, "p0");
    // Here order is the value sent in the reply, not a counted position: the first entry has 3.
    EXPECT_EQ(b.order, 3);
    EXPECT_EQ(b.pcUrl, "http://h/page.html") << "banner entries carry their page";
    EXPECT_EQ(b.lastVideo, "") << "but not the latest episode";
    EXPECT_EQ(banner[1]->title, "B2");

    Json section = parse(R"({"data":{"itemList":[
        {"title":"E0","lastVideo":"第5集","pcUrl":"http://h/p","vtype":2},{"title":"E1","isShow":"0"},{"title":"E2"}]}})");
    // Section entries fill the same record type as the banner but read the opposite one of two
    // fields: lastVideo is taken and pcUrl is left empty, though E0 has both.
    auto entries = DianboListTJModel::parserDianboListTJListData(section);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->lastVideo, "第5集");
    EXPECT_EQ(entries[0]->pcUrl, "");
    EXPECT_EQ(entries[0]->vtype, 2);
    EXPECT_EQ(entries[1]->title, "E2");

    for (const Json& odd : {Json(), parse("{}"), parse(R"({"data":"x"})")}) {
        EXPECT_TRUE(DianboListTJItemListModel::parserDianboListTJItemListModel(odd).empty());
        EXPECT_TRUE(DianboListTJModel::parserDianboListTJBigImgData(odd).empty());
        EXPECT_TRUE(DianboListTJModel::parserDianboListTJListData(odd).empty());
    }
}

// itemAt stands between the lists and callers whose index may be out of date, so they can use the
// result without a check of their own.
TEST(ListItemsTest, ReadsOutsideAListGiveAnEmptyRecordAndListsShareTheirRecords)
{
    auto full = DianboListParser::parserLatestDianboListModel(parse(R"({"list":[{"name":"A"},{"name":"B"}]})"));
    // A filter list holds the same records as the full one: a change made
    // through one shows in the other.
    std::vector<DianboListModelPtr> filtered{full[1]};
    filtered[0]->lastedTitle = "第9期";
    EXPECT_EQ(full[1]->lastedTitle, "第9期");

    // Index 2 lies just past the end. 1LL << 40 has zeros in its low 32 bits, so an index cut down
    // to a 32-bit int would become 0 and wrongly return "A".
    struct Case {
        long long index;
        std::string title;
    } cases[] = {{0, "A"}, {1, "B"}, {2, ""}, {-1, ""}, {1LL << 40, ""}};
    for (const Case& c : cases) {
        DianboListModelPtr m = fnd::itemAt(full, c.index);
        ASSERT_NE(m, nullptr) << c.index;
        EXPECT_EQ(m->title, c.title) << c.index;
    }
    // The empty record is a new one: writing to it changes no list.
    fnd::itemAt(full, 5)->title = "written";
    EXPECT_EQ(full.size(), 2u);
    // Had itemAt handed out one shared empty record, the "written" from above would turn up here.
    EXPECT_EQ(fnd::itemAt(full, 5)->title, "");

    std::vector<std::string> names{"x"};
    EXPECT_EQ(fnd::itemAt(names, 0), "x");
    EXPECT_EQ(fnd::itemAt(names, 1), "");
    EXPECT_EQ(fnd::itemAt(names, -1), "");
    // A null pointer at a valid index is replaced by an empty record too, so a caller may
    // dereference the result in both cases.
    std::vector<DianboListModelPtr> withNull{nullptr};
    EXPECT_NE(fnd::itemAt(withNull, 0), nullptr);
}
