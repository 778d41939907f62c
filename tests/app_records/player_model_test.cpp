// The player input record: what a new one holds, and which record plays on
// after a set reply.
#include <set>

#include "RecordsTest.h"

TEST(PlayerModel, ANewRecordIsAnOnDemandPlayWithNothingSet)
{
    PlayerModel m;
    EXPECT_EQ(m.playType, kPlayTypeDianbo);
    // defaultStreamP2P starts as false here, although an AreaConfig starts with it true; a record
    // gets that value only when checkAreaConfig is run on it.
    EXPECT_FALSE(m.noShowAnimated || m.allowTS || m.allowStreamAdjust || m.allowStreamGaoqing || m.defaultStreamP2P ||
                 m.allowBackWatch || m.tongjiZhiboFromPindao);
    EXPECT_EQ(m.zhiboPlayingIndex, 0);
    EXPECT_EQ(m.columnSo, 0);
    EXPECT_EQ(m.favedCurDuration, 0);
    for (const std::string* text : {&m.channelId, &m.p2pUrl, &m.wch, &m.dianboSetUrl, &m.defaultStreamKey,
                                    &m.setImage, &m.hls_url, &m.favedVid})
        EXPECT_EQ(*text, "");
    EXPECT_TRUE(m.streamsDict.empty() && m.zhiboEPGDatas.empty() && m.dianboSets.empty() && m.dianboTJSets.empty());
    // All four pointers start empty, so code that receives a new record has to test them before
    // use.
    EXPECT_FALSE(m.videoModel || m.vdnModel || m.dianboDescModel || m._currentDianboSetModel);
}

TEST(PlayerModel, PlayTypesAndStreamKeys)
{
    // The numbers themselves are checked, so inserting or reordering a play type fails here even
    // when all code uses the names.
    EXPECT_EQ((std::vector<int>{kPlayTypeDianbo, kPlayTypeZhibo, kPlayTypeBackWatch, kPlayTypeVideo,
                                kPlayTypeTimeShift}),
              (std::vector<int>{0, 1, 2, 3, 4}));
    // The order of the keys is checked along with their texts: the qualities rise from low to
    // super_super, and adjust and p2p come last.
    std::vector<std::string> keys(std::begin(kPlayerStreamKeys), std::end(kPlayerStreamKeys));
    EXPECT_EQ(keys, (std::vector<std::string>{"player_stream_low", "player_stream_normal", "player_stream_high",
                                              "player_stream_super", "player_stream_super_super",
                                              "player_stream_adjust", "player_stream_p2p"}));
}

namespace {

// An on-demand record as an opening screen fills it, plus working state
// that a set reply must not carry over.
PlayerModelPtr openedRecord(const std::string& setImage, int columnSo)
{
    // The set image and the column flag are parameters because takeSetReply chooses by them; the
    // remaining values are fixed and mostly differ from the defaults, which makes a lost field
    // show up.
    auto m = std::make_shared<PlayerModel>();
    m->dianboSetUrl = docUrl("/json/dianbo/vset.json");
    m->dianboSetId = "VSET100";
    m->dianboCatCid = "CN26";
    m->showListModel = 1;
    m->dianboTJUrl = docUrl("/json/dianbo/tj.json");
    m->dianboCate = "电视剧";
    m->adId = "ad-7";
    m->wch = "点播~电视剧~人世间";
    m->dianboJingxuanUrl = docUrl("/json/dianbo/jingxuan.json");
    m->favedVid = "v0002";
    m->vsetPageid = "page100";
    m->columnSo = columnSo;
    m->dianboOrLanmu = 1;
    m->videoTag = "人世间";
    m->setImage = setImage;
    // Not carried over.
    m->channelId = "cctv1";
    m->p2pUrl = "cctv-qiro";
    m->hls_url = docUrl("/hls/v0001/index.m3u8");
    m->streamsDict[kPlayerStreamHigh] = docUrl("/hls/v0001/high.m3u8");
    m->defaultStreamKey = kPlayerStreamHigh;
    m->favedCurDuration = 12;
    // One blank episode, enough to tell whether a record afterwards holds its old list or the one
    // from the reply.
    m->dianboSets.push_back(std::make_shared<DianboSetModel>());
    return m;
}

} // namespace

TEST_F(RecordsTest, ASetReplyMakesANewRecordCarryingTheOpeningFieldsOver)
{
    // "{{base}}" is replaced only when a data file is read. In this argument it is plain text, and
    // it must come through unchanged because it is not the special word "big_img".
    PlayerModelPtr old = openedRecord("{{base}}/img/opening.jpg", 0);
    PlayerModelPtr next = PlayerModel::takeSetReply(old, simDocument("/json/dianbo/vset.json"));
    ASSERT_TRUE(next);
    // The old record is not reused, so whoever still holds it must switch to the returned one to
    // see the new episodes.
    EXPECT_NE(next, old);
    // The fifteen fields of the opening screen.
    EXPECT_EQ(next->dianboSetUrl, old->dianboSetUrl);
    EXPECT_EQ(next->dianboSetId, "VSET100");
    EXPECT_EQ(next->dianboCatCid, "CN26");
    EXPECT_EQ(next->showListModel, 1);
    EXPECT_EQ(next->dianboTJUrl, old->dianboTJUrl);
    EXPECT_EQ(next->dianboCate, "电视剧");
    EXPECT_EQ(next->adId, "ad-7");
    EXPECT_EQ(next->wch, "点播~电视剧~人世间");
    EXPECT_EQ(next->dianboJingxuanUrl, old->dianboJingxuanUrl);
    EXPECT_EQ(next->favedVid, "v0002");
    EXPECT_EQ(next->vsetPageid, "page100");
    EXPECT_EQ(next->columnSo, 0);
    // The parser leaves this field at 0, so a 1 can only have come from the old record.
    EXPECT_EQ(next->dianboOrLanmu, 1);
    EXPECT_EQ(next->videoTag, "人世间");
    EXPECT_EQ(next->setImage, "{{base}}/img/opening.jpg");
    // The reply's own content, and nothing else of the old record.
    EXPECT_EQ(vidsOf(next->dianboSets), (std::vector<std::string>{"v0001", "v0002", "v0003"}));
    ASSERT_TRUE(next->dianboDescModel);
    EXPECT_EQ(next->dianboDescModel->name, "人世间");
    EXPECT_EQ(next->playType, kPlayTypeDianbo);
    // openedRecord gave this field and the five below values other than their defaults, so empty
    // or zero here means they were dropped. Only the carried fields and the reply may shape the
    // new record.
    EXPECT_TRUE(next->streamsDict.empty());
    EXPECT_EQ(next->channelId, "");
    EXPECT_EQ(next->p2pUrl, "");
    EXPECT_EQ(next->hls_url, "");
    EXPECT_EQ(next->defaultStreamKey, "");
    EXPECT_EQ(next->favedCurDuration, 0);
}

// "big_img" stands for a picture not yet known when the set was opened. It is replaced by the
// picture of the details, for a column as well as for an ordinary set. When the details have no
// picture the result is empty, so the word never remains as an address. The comparison is exact:
// "BIG_IMG" is kept as it is.
TEST_F(RecordsTest, TheSetImageBigImgBecomesTheDetailsPicture)
{
    struct Case {
        const char* document;
        const char* setImage;
        int columnSo;
        std::string after;
    } cases[] = {
        {"/json/dianbo/vset.json", "big_img", 0, docUrl("/img/dianbo/renshijian.jpg")},
        {"/json/dianbo/vset.json", "big_img", 1, docUrl("/img/dianbo/renshijian.jpg")},
        {"/json/dianbo/vset-data.json", "big_img", 0, docUrl("/img/dianbo/jrsf.jpg")},
        {"/json/dianbo/vset/videoset-array.json", "big_img", 0, ""},
        {"/json/dianbo/vset.json", "BIG_IMG", 0, "BIG_IMG"},
        {"/json/dianbo/vset.json", "", 0, ""},
    };
    for (const Case& c : cases) {
        PlayerModelPtr next = PlayerModel::takeSetReply(openedRecord(c.setImage, c.columnSo), simDocument(c.document));
        EXPECT_EQ(next->setImage, c.after) << c.document << " " << c.setImage << " column " << c.columnSo;
    }
}

TEST_F(RecordsTest, AColumnRecordStaysAndTakesOnlyTheDetails)
{
    PlayerModelPtr old = openedRecord("", 1);
    // Held before the call so that the check can tell the same object from a blank copy.
    DianboSetModelPtr episode = old->dianboSets[0];
    PlayerModelPtr next = PlayerModel::takeSetReply(old, simDocument("/json/dianbo/vset-data.json"));
    // For a column the record passed in is changed and handed back, so pointers to it stay valid
    // and see the new details.
    EXPECT_EQ(next, old);
    ASSERT_EQ(next->dianboSets.size(), 1u);
    EXPECT_EQ(next->dianboSets[0], episode) << "the column's episodes come from its own lists";
    EXPECT_EQ(next->dianboDescModel->name, "今日说法 精选");
    // The working state survives here, whereas an ordinary set loses its streams and p2pUrl when
    // its reply arrives.
    EXPECT_EQ(next->streamsDict.size(), 1u);
    EXPECT_EQ(next->p2pUrl, "cctv-qiro");
}

TEST_F(RecordsTest, ASetReplyWithoutAnOldRecordIsTheParsedOne)
{
    // Null is allowed as the old record: there is nothing to carry over, and fields that only an
    // opening screen fills, such as dianboSetUrl, stay empty.
    PlayerModelPtr next = PlayerModel::takeSetReply(nullptr, simDocument("/json/dianbo/vset-data.json"));
    ASSERT_TRUE(next);
    EXPECT_EQ(vidsOf(next->dianboSets), (std::vector<std::string>{"d1211", "d1212"}));
    EXPECT_EQ(next->dianboSetUrl, "");
}
