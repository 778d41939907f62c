// On-demand sets: the set reply in its two forms and its odd shapes, the
// highlights step, the column lists, recommended sets and live
// recommendations, all on the simulator's documents.
#include "RecordsTest.h"
#include "foundation/Digest.h"

using fnd::Json;

TEST_F(RecordsTest, TheVideoFormGivesEpisodesHighlightsAndDetails)
{
    // One call builds the whole record. The items of the reply are divided between two lists by a
    // marker: "cm01" or no marker makes an episode, "cm02" a highlight, in either letter case, and
    // each list keeps the reply's order.
    PlayerModelPtr m = PlayerModel::parserPlayerModel(simDocument("/json/dianbo/vset.json"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->playType, kPlayTypeDianbo);
    EXPECT_EQ(m->dianboOrLanmu, 0);
    EXPECT_TRUE(m->streamsDict.empty());
    EXPECT_EQ(vidsOf(m->dianboSets), (std::vector<std::string>{"v0001", "v0002", "v0003"})) << "cm01, none, CM01";
    EXPECT_EQ(vidsOf(m->dianboJingxuanDatas), (std::vector<std::string>{"h0001", "h0002"})) << "cm02, CM02";

    struct Row {
        DianboSetModelPtr e;
        std::string title, shareUrl, imgUrl;
        // Seconds, worked out from the text of the length: 3723 is 1 hour, 2 minutes and 3
        // seconds, or 3600 + 120 + 3. Items expected to have 0 gave no usable length.
        float total;
    } rows[] = {
        {m->dianboSets[0], "人世间 第1集", docUrl("/web/dianbo/v0001.html"), docUrl("/img/dianbo/v0001.jpg"), 3723},
        {m->dianboSets[1], "人世间 第2集", docUrl("/web/dianbo/v0002.html"), docUrl("/img/dianbo/v0002.jpg"), 0},
        {m->dianboSets[2], "人世间 第3集", docUrl("/web/dianbo/v0003.html"), docUrl("/img/dianbo/v0003.jpg"), 0},
        {m->dianboJingxuanDatas[0], "精彩看点：开篇", docUrl("/web/dianbo/h0001.html"), docUrl("/img/dianbo/h0001.jpg"),
         0},
        {m->dianboJingxuanDatas[1], "精彩看点：重逢", docUrl("/web/dianbo/h0002.html"), docUrl("/img/dianbo/h0002.jpg"),
         45},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.e->title, r.title);
        EXPECT_EQ(r.e->shareUrl, r.shareUrl) << r.title;
        EXPECT_EQ(r.e->imgUrl, r.imgUrl) << r.title;
        EXPECT_EQ(r.e->totalDuration, r.total) << r.title;
        EXPECT_EQ(r.e->curDuration, 0) << r.title;
        // playUrl expects an id that is already escaped. These ids have no character that needs
        // escaping, so they can be passed as they are.
        EXPECT_EQ(r.e->playRequestUrl, playUrl(r.e->vid)) << r.title;
    }

    // The details are held by pointer, so the test has to stop here when there are none; the next
    // line dereferences it.
    ASSERT_TRUE(m->dianboDescModel);
    const DianboDescModel& d = *m->dianboDescModel;
    EXPECT_EQ(d.name, "人世间");
    EXPECT_EQ(d.img, docUrl("/img/dianbo/renshijian.jpg"));
    EXPECT_EQ(d.shareUrl, docUrl("/web/dianbo/renshijian.html"));
    EXPECT_EQ(d.cd, "中国大陆");
    EXPECT_EQ(d.zy, "雷佳音 / 辛柏青");
    EXPECT_EQ(d.dy, "李路");
    // Here js is a text, unlike the number of the same name in DianboListModel.
    EXPECT_EQ(d.js, "58");
    EXPECT_EQ(d.nf, "2022");
    EXPECT_EQ(d.fl, "电视剧");
    EXPECT_EQ(d.playDesc, "更新至58集");
    EXPECT_EQ(d.sbsj, "2022-01-28");
    EXPECT_EQ(d.sbpd, "CCTV-1");
    EXPECT_FALSE(d.desc.empty());
    // Empty, null and missing read as the empty text.
    EXPECT_EQ(d.bj, "");
    EXPECT_EQ(d.yz, "");
    EXPECT_EQ(d.zcr, "");
}

TEST_F(RecordsTest, TheDataFormGivesEpisodesAndShortDetails)
{
    // The other form of the reply keeps its items in "itemList" under "data" and calls the id
    // "itemId", but the parser delivers the same record, so users of the record need not know
    // which form arrived.
    PlayerModelPtr m = PlayerModel::parserPlayerModel(simDocument("/json/dianbo/vset-data.json"));
    EXPECT_EQ(vidsOf(m->dianboSets), (std::vector<std::string>{"d1211", "d1212"}));
    EXPECT_EQ(vidsOf(m->dianboJingxuanDatas), (std::vector<std::string>{"d1212h"})) << "Cm02";
    EXPECT_EQ(m->dianboSets[0]->title, "今日说法 20261211");
    EXPECT_EQ(m->dianboSets[0]->shareUrl, docUrl("/web/dianbo/d1211.html"));
    // 1710 seconds are 28 minutes and 30 seconds, which a text such as "0:28:30" would give.
    EXPECT_EQ(m->dianboSets[0]->totalDuration, 1710);
    // A null or empty "imgUrl" must not leave the item without a picture; the parser takes the
    // address from elsewhere in the item.
    EXPECT_EQ(m->dianboSets[1]->imgUrl, docUrl("/img/dianbo/d1212.jpg")) << "null imgUrl";
    EXPECT_EQ(m->dianboJingxuanDatas[0]->imgUrl, docUrl("/img/dianbo/d1212h.jpg")) << "empty imgUrl";
    const DianboDescModel& d = *m->dianboDescModel;
    EXPECT_EQ(d.name, "今日说法 精选");
    EXPECT_EQ(d.img, docUrl("/img/dianbo/jrsf.jpg"));
    EXPECT_EQ(d.desc, "以案说法，贴近百姓生活。");
    // The short form has no source for these fields. They must read as empty text, the same value
    // the long form gives for missing keys.
    for (const std::string* f : {&d.cd, &d.zy, &d.bj, &d.dy, &d.js, &d.nf, &d.yz, &d.fl, &d.sbpd, &d.sbsj, &d.zcr,
                                 &d.shareUrl, &d.playDesc})
        EXPECT_EQ(*f, "");
}

TEST_F(RecordsTest, OddSetRepliesGiveTheirDocumentedDefaults)
{
    // Episodes and details are read independently, so one can be unusable while the other is still
    // delivered: an array in place of the details object keeps the episode "only1", and a text in
    // place of the video list keeps the name.
    struct Case {
        const char* document;
        std::vector<std::string> episodes;
        std::string name; // of the details
    } cases[] = {
        {"/json/dianbo/vset/both-keys.json", {"both-v"}, "数据形式"}, // episodes from "video", details from "data"
        {"/json/dianbo/vset/videoset-array.json", {"only1"}, ""},
        {"/json/dianbo/vset/videoset-zero-text.json", {}, ""},
        {"/json/dianbo/vset/video-text.json", {}, "没有节目的剧"},
        {"/json/dianbo/vset/data-text.json", {}, ""},
    };
    for (const Case& c : cases) {
        PlayerModelPtr m = PlayerModel::parserPlayerModel(simDocument(c.document));
        EXPECT_EQ(vidsOf(m->dianboSets), c.episodes) << c.document;
        EXPECT_TRUE(m->dianboJingxuanDatas.empty()) << c.document;
        // The details object exists even when the reply gives nothing to put in it. Readers may
        // rely on that and test the name, not the pointer.
        ASSERT_TRUE(m->dianboDescModel) << c.document;
        EXPECT_EQ(m->dianboDescModel->name, c.name) << c.document;
    }
    // A null, a text, an array, and an object whose "video" is not a list: each still yields a
    // record with empty lists instead of a null pointer.
    for (const Json& r : {Json(), Json("x"), Json::array(), Json::object().set("video", Json::object())}) {
        PlayerModelPtr m = PlayerModel::parserPlayerModel(r);
        EXPECT_TRUE(m->dianboSets.empty()) << r.dump();
        EXPECT_EQ(m->dianboDescModel->name, "") << r.dump();
    }
}

// A length must be a text of exactly three parts separated by colons, so "62:03" and "1:2:3:4"
// give 0, and so does the number 3723. Each part reads by its leading integer, and an empty part
// counts as 0: "1::3" is 3600 + 0 + 3, and "2:30:00abc" is 7200 + 1800 + 0. An hour too large for
// 64 bits stops at the largest value instead of wrapping round.
TEST_F(RecordsTest, LengthsCountOnlyHoursMinutesAndSeconds)
{
    struct Case {
        Json len;
        float seconds;
    } cases[] = {
        {"1:02:03", 3723}, {"62:03", 0},      {Json(3723), 0},   {"", 0},         {Json(), 0},
        {"0:00:45", 45},   {"1::3", 3603},    {"1:2:3:4", 0},    {"a:b:c", 0},    {"2:30:00abc", 9000},
        {"-1:00:00", -3600}, {"99999999999999999999:0:0", (float)(9223372036854775807.0 * 3600)}, {Json(true), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DianboSetModel::durationOf(c.len), c.seconds) << c.len.dump();
}

TEST_F(RecordsTest, TheHighlightsStepAppendsOtherItemsToTheEpisodes)
{
    PlayerModelPtr m = PlayerModel::parserPlayerModel(simDocument("/json/dianbo/vset.json"));
    // Kept to compare by identity later: the step must leave the episode objects in place, not
    // build equal ones.
    DianboSetModelPtr first = m->dianboSets[0];
    // The two lists are treated differently: v0058 joins the end of the three episodes, while
    // h0058 takes the place of h0001 and h0002.
    PlayerModel::parserDianboJingxuanData(simDocument("/json/dianbo/jingxuan.json"), *m);
    EXPECT_EQ(vidsOf(m->dianboSets), (std::vector<std::string>{"v0001", "v0002", "v0003", "v0058"}));
    EXPECT_EQ(m->dianboSets[0], first) << "the episodes held stay";
    EXPECT_EQ(vidsOf(m->dianboJingxuanDatas), (std::vector<std::string>{"h0058"})) << "a new highlights list";
    // The set parser itself starts both lists anew.
    DianboSetModel::parserDianboSetModel(simDocument("/json/dianbo/jingxuan.json"), *m);
    // Called directly on a filled record, the set parser drops v0001 to v0003. That is why adding
    // highlights to a record has to go through the step above.
    EXPECT_EQ(vidsOf(m->dianboSets), (std::vector<std::string>{"v0058"}));
    EXPECT_EQ(vidsOf(m->dianboJingxuanDatas), (std::vector<std::string>{"h0058"}));
}

TEST_F(RecordsTest, ColumnListsCarryTheVideoIdEncodedIntoThePlayAddress)
{
    PlayerModel m;
    // A leftover highlight, put in so that the check below can show that the latest column list
    // clears the highlights.
    m.dianboJingxuanDatas.push_back(std::make_shared<DianboSetModel>());
    PlayerModel::parserDianboLMLastData(simDocument("/json/lanmu/last.json"), m);
    EXPECT_TRUE(m.dianboJingxuanDatas.empty());
    // The loop below indexes three rows, so a shorter list has to end the test here.
    ASSERT_EQ(m.dianboSets.size(), 3u);
    struct Row {
        std::string vid, address, title, img;
    } rows[] = {
        {"xwlb1213", playUrl("xwlb1213"), "新闻联播 20261213", docUrl("/img/lanmu/xwlb1213.jpg")},
        // An id cannot forge a parameter of its own.
        {"7&pid=9", playUrl("7%26pid%3D9"), "新闻联播 20261212", docUrl("/img/lanmu/xwlb1212.jpg")},
        {"a b/c?d#e", playUrl("a%20b%2Fc%3Fd%23e"), "新闻联播 20261211", docUrl("/img/lanmu/xwlb1211.jpg")},
    };
    for (size_t i = 0; i < 3; ++i) {
        const DianboSetModel& e = *m.dianboSets[i];
        // The vid stays as the reply gave it; only the address holds the escaped form. For
        // "7&pid=9" the "&" becomes %26 and the "=" becomes %3D, whereas the raw id would give the
        // address a second pid parameter.
        EXPECT_EQ(e.vid, rows[i].vid);
        EXPECT_EQ(e.playRequestUrl, rows[i].address);
        EXPECT_EQ(e.title, rows[i].title);
        EXPECT_EQ(e.imgUrl, rows[i].img);
        EXPECT_EQ(e.shareUrl, "");
        EXPECT_EQ(e.totalDuration, 0);
    }

    // A date range fills the highlights only.
    PlayerModel::parserDianboTimeListData(simDocument("/json/lanmu/list.json"), m);
    EXPECT_EQ(vidsOf(m.dianboJingxuanDatas), (std::vector<std::string>{"xwlb1201", "xwlb1202"}));
    EXPECT_EQ(m.dianboJingxuanDatas[1]->imgUrl, "");
    // The three episodes loaded before are still there, so choosing a date range does not disturb
    // the list being played from.
    EXPECT_EQ(m.dianboSets.size(), 3u);
    // A reply whose list is a text empties the highlights; the results of the previous range are
    // not kept.
    PlayerModel::parserDianboTimeListData(Json::object().set("videoList", "x"), m);
    EXPECT_TRUE(m.dianboJingxuanDatas.empty());
}

TEST_F(RecordsTest, EpisodeAddressesEncodeTheVideoIdInBothForms)
{
    PlayerModel m;
    // With no marker on the item it counts as an episode, so the result is found in dianboSets in
    // both halves of the test.
    Json video = Json::object().set("video", Json::array().push(Json::object().set("vid", "7&pid=9")));
    DianboSetModel::parserDianboSetModel(video, m);
    ASSERT_EQ(m.dianboSets.size(), 1u);
    EXPECT_EQ(m.dianboSets[0]->playRequestUrl, playUrl("7%26pid%3D9"));
    Json data = Json::object().set(
        "data", Json::object().set("itemList", Json::array().push(Json::object().set("itemId", "x y"))));
    DianboSetModel::parserDianboSetModel(data, m);
    // Still one item after a second parse on the same record, because the set parser starts its
    // lists anew each time.
    ASSERT_EQ(m.dianboSets.size(), 1u);
    EXPECT_EQ(m.dianboSets[0]->playRequestUrl, playUrl("x%20y"));
}

// Uses the fixture that loads no configuration, and needs a delegate that holds none. The missing
// base is written as the text "(null)" and the call itself adds only "pid=" and the id, so the
// path and the question mark must come from the configured base.
TEST_F(LocalRecordsTest, WithoutTheConfigurationTheAddressHasNoBase)
{
    EXPECT_EQ(DianboSetModel::playRequestUrlFor("v0001"), "(null)pid=v0001");
}

TEST_F(RecordsTest, RecommendedSetsAreOrderedAndNamedByTheirListAddress)
{
    PlayerModel m;
    // An old entry that must disappear: with it, the list would have five items instead of four.
    m.dianboTJSets.push_back(std::make_shared<DianboListModel>());
    PlayerModel::parserDianboTJSetsData(simDocument("/json/dianbo/tj.json"), m);
    ASSERT_EQ(m.dianboTJSets.size(), 4u);
    // For the two columns the digest of the complete list address serves as vsetId. The host and
    // the query are part of it, so a change to either gives the same column another id.
    std::string jdftList = docUrl("/json/lanmu/list.json?v=1&id=jdft");
    std::string xwlbList = docUrl("/json/lanmu/list.json?v=1&id=xwlb");
    struct Row {
        // Counts from 1 in the order of the reply.
        int order;
        std::string title, vsetId, vsetType, vsetPageid, listUrl, img;
        int columnSo;
    } rows[] = {
        {1, "大江大河", "VSET100", "1", "page100", "", docUrl("/img/dianbo/djdh-big.jpg"), 0},
        {2, "山海情", "VSET200", "1", "page200", "", docUrl("/img/dianbo/shq.jpg"), 0},
        {3, "焦点访谈", fnd::md5Hex(jdftList), "2", "page300", jdftList, docUrl("/img/lanmu/jdft.jpg"), 1},
        {4, "新闻联播", fnd::md5Hex(xwlbList), "2", "page400", xwlbList, docUrl("/img/lanmu/xwlb.jpg"), 1},
    };
    for (size_t i = 0; i < 4; ++i) {
        const DianboListModel& s = *m.dianboTJSets[i];
        const Row& r = rows[i];
        EXPECT_EQ(s.order, r.order) << r.title;
        EXPECT_EQ(s.title, r.title);
        EXPECT_EQ(s.vsetId, r.vsetId) << r.title;
        EXPECT_EQ(s.vsetType, r.vsetType) << r.title;
        EXPECT_EQ(s.vsetPageid, r.vsetPageid) << r.title;
        EXPECT_EQ(s.listUrl, r.listUrl) << r.title;
        EXPECT_EQ(s.imgUrl, r.img) << r.title;
        EXPECT_EQ(s.columnSo, r.columnSo) << r.title;
        EXPECT_FALSE(s.extra.empty()) << r.title;
        EXPECT_EQ(s.js, 0);
        // The joined text is empty only if every one of these fields is empty.
        EXPECT_EQ(s.cd + s.zy + s.bj + s.dy + s.nf + s.yz + s.fl + s.sbsj + s.desc, "");
    }
    // An MD5 digest has 16 bytes, written as two hexadecimal digits each.
    EXPECT_EQ(m.dianboTJSets[2]->vsetId.size(), 32u);

    // Lists of another kind and items that are not objects: the order still
    // counts every item.
    PlayerModel::parserDianboTJSetsData(simDocument("/json/dianbo/tj/odd-lists.json"), m);
    ASSERT_EQ(m.dianboTJSets.size(), 1u);
    // The only set kept has order 3, not 1, so an order says where the item stood in the reply and
    // cannot be used as an index into the list.
    EXPECT_EQ(m.dianboTJSets[0]->order, 3);
    EXPECT_EQ(m.dianboTJSets[0]->vsetId, "VSET500");
    EXPECT_EQ(m.dianboTJSets[0]->columnSo, 1);
    // An unusable reply clears the sets of the reply before it.
    PlayerModel::parserDianboTJSetsData(Json::object().set("data", "x"), m);
    EXPECT_TRUE(m.dianboTJSets.empty());
}

TEST_F(RecordsTest, LiveRecommendationsAreAppended)
{
    PlayerModel m;
    PlayerModel::parserZhiboTJData(simDocument("/json/lanmu/tuijian.json"), m);
    ASSERT_EQ(m.zhiboTuijianDatas.size(), 3u);
    const DianboListModel& r = *m.zhiboTuijianDatas[0];
    EXPECT_EQ(r.title, "焦点访谈");
    EXPECT_EQ(r.imgUrl, docUrl("/img/lanmu/jdft.jpg"));
    EXPECT_EQ(r.shareUrl, docUrl("/web/lanmu/jdft.html"));
    // Here the id comes from the reply as it is, while the recommended sets above identify the
    // column of the same title by a digest.
    EXPECT_EQ(r.vsetId, "VSET300");
    EXPECT_EQ(r.vsetPageid, "page300");
    EXPECT_EQ((std::vector<int>{m.zhiboTuijianDatas[0]->columnSo, m.zhiboTuijianDatas[1]->columnSo,
                                m.zhiboTuijianDatas[2]->columnSo}),
              (std::vector<int>{1, 1, 0}));
    // Neither an empty list nor an object in its place changes what is held, in contrast to the
    // recommended sets, which such a reply clears.
    for (const char* doc : {"/json/lanmu/tuijian/empty.json", "/json/lanmu/tuijian/list-object.json"}) {
        PlayerModel::parserZhiboTJData(simDocument(doc), m);
        EXPECT_EQ(m.zhiboTuijianDatas.size(), 3u) << doc;
    }
    // Nothing is compared with the items already held, so the same reply taken twice gives 3 + 3
    // entries, and the fourth repeats the first. A caller that wants a fresh list must clear it
    // beforehand.
    PlayerModel::parserZhiboTJData(simDocument("/json/lanmu/tuijian.json"), m);
    EXPECT_EQ(m.zhiboTuijianDatas.size(), 6u) << "two replies, one list";
    EXPECT_EQ(m.zhiboTuijianDatas[3]->title, "焦点访谈");
}
