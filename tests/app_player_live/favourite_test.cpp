// The favourite button against the real store: a live channel (also while
// it is time-shifted) and an on-demand set go into the favourites and out
// again as the store says, a second connection to the database file reads
// the rows, the other screens hear of each change, the tip and the
// analytics name it; a play without a key keeps nothing. The screen lock
// and the share sheet's close on the same play.
#include <sqlite3.h>

#include "LivePlayerTest.h"
#include "QZone.h"
#include "ShareViewController.h"
#include "SocialAuthData.h"
#include "foundation/NotificationCenter.h"
#include "services/Analytics.h"
#include "ui/Label.h"

class FavouriteTest : public LivePlayerTest {
protected:
    void SetUp() override
    {
        LivePlayerTest::SetUp();
        fnd::NotificationCenter::defaultCenter().addObserver(
            this, kShoucangDidChangeNotification,
            [this](const fnd::Notification& n) { m_changes.push_back(n.userInfo.asText()); });
        svc::AppAnalytics::shared().clearRecords();
    }
    void TearDown() override
    {
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        LivePlayerTest::TearDown();
    }

    // The favourites table as another program reads the file:
    // "favType|channelId|title|playUrl|p2pUrl|pindaoUrl|shareUrl|thumbUrl|vsetPageid|dianboCatCid|columnSo".
    static std::vector<std::string> storedRows()
    {
        std::vector<std::string> out;
        const std::string path = DataBase::storeFolder() + "/" + DataBase::storeFileName(DataBase::kStoreVersion);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path;
            sqlite3_close(db);
            return out;
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT favType, channelId, title, playUrl, p2pUrl, pindaoUrl, shareUrl, thumbUrl, "
                           "vsetPageid, dianboCatCid, columnSo FROM fav ORDER BY contId",
                           -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); c++) {
                const unsigned char* t = sqlite3_column_text(st, c);
                row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    std::string tipText(PlayerViewController& p) { return p.shoucangTishiView->isHidden() ? "" : p.shoucangTishiViewLabel->text(); }
    static svc::AppEvent lastEvent()
    {
        const auto& e = svc::AppAnalytics::shared().events();
        return e.empty() ? svc::AppEvent{} : e.back();
    }

    std::vector<std::string> m_changes;
};

TEST_F(FavouriteTest, ALiveChannelGoesInAndOutAsTheStoreSays)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return p.currentBackWathEpg() != nullptr; })) << "the programme on air is known";
    const std::string programme = p.currentBackWathEpg()->t;
    EXPECT_FALSE(p.titleFavBtn->isSelected());

    p.titleFavBtn->sendActions(ui::TouchUpInside);
    EXPECT_EQ(storedRows(), (std::vector<std::string>{"1|cctv1|CCTV-1 综合|" + m_sim.Url("/live/cctv1") +
                                                      "|cctv-qiro|" + m_sim.Url("/json/zhibo/list/weishi.json") + "|" +
                                                      m_sim.Url("/web/zhibo/cctv1.html") + "||NULL|NULL|0"}));
    EXPECT_EQ(m_changes, std::vector<std::string>{"1_add_cctv1"});
    EXPECT_TRUE(p.titleFavBtn->isSelected());
    EXPECT_EQ(tipText(p), text("player_fav_zhibo_ok"));
    EXPECT_EQ(lastEvent().category, "收藏");
    EXPECT_EQ(lastEvent().label, "直播_CCTV-1 综合");
    EXPECT_EQ(lastEvent().action, "CCTV-1 综合_" + programme);

    // The button's state does not decide: the store does. A row removed
    // elsewhere makes the next tap add again.
    ASSERT_TRUE(FavModel::deleteFavById("cctv1"));
    p.titleFavBtn->sendActions(ui::TouchUpInside);
    EXPECT_EQ(m_changes.back(), "1_add_cctv1");
    EXPECT_EQ(storedRows().size(), 1u);

    // While time-shifted it is still the live channel that is kept.
    p._model->playType = kPlayTypeTimeShift;
    p.titleFavBtn->sendActions(ui::TouchUpInside);
    EXPECT_TRUE(storedRows().empty());
    EXPECT_EQ(m_changes.back(), "1_del_cctv1");
    EXPECT_FALSE(p.titleFavBtn->isSelected());
    EXPECT_EQ(tipText(p), text("player_fav_zhibo_cancel"));
    EXPECT_EQ(lastEvent().category, "取消收藏");
    // The tip leaves 2.0 s after its slide-in.
    run(0.3 + 1.9);
    EXPECT_FALSE(p.shoucangTishiView->isHidden());
    run(0.5);
    EXPECT_TRUE(p.shoucangTishiView->isHidden());
}

TEST_F(FavouriteTest, ASetIsKeptWithItsFieldsAndAPlayWithoutKeyKeepsNothing)
{
    const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    auto set = std::make_shared<PlayerModel>();
    set->playType = kPlayTypeDianbo;
    set->dianboSetId = "demo";
    set->dianboSetUrl = list + "&vsid=demo&em=01&n=10000";
    set->dianboJingxuanUrl = list + "&vsid=demo&em=02&n=10000";
    set->dianboCatCid = "LANMU=1";
    set->vsetPageid = "P123";
    set->columnSo = 1;
    PlayerViewController& p = openPlayer(set);
    ASSERT_TRUE(waitFor([&] { return p._model->dianboDescModel && p._model->_currentDianboSetModel; }));
    const std::string name = p._model->dianboDescModel->name;
    p.titleFavBtn->sendActions(ui::TouchUpInside);
    const std::vector<std::string> rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "0|demo|" + name + "|" + set->dianboSetUrl + "||NULL||" + p._model->setImage + "|P123|LANMU=1|1");
    EXPECT_EQ(m_changes, std::vector<std::string>{"0_add_demo"});
    EXPECT_EQ(tipText(p), text("player_fav_dianbo_ok"));
    EXPECT_EQ(lastEvent().label, "栏目_" + name);
    EXPECT_EQ(lastEvent().action, p._model->_currentDianboSetModel->title);
    p.titleFavBtn->sendActions(ui::TouchUpInside);
    EXPECT_TRUE(storedRows().empty());
    EXPECT_EQ(m_changes.back(), "0_del_demo");
    EXPECT_EQ(tipText(p), text("player_fav_dianbobo_cancel"));

    // The share sheet's close resumes a paused play; the lock toggles.
    ASSERT_TRUE(waitFor([&] { return p.player && p.player->playbackState() == media::PlaybackState::Playing; }));
    p.pauseBtnClicked();
    ASSERT_EQ(p.player->playbackState(), media::PlaybackState::Paused);
    fnd::NotificationCenter::defaultCenter().post("kWeiboSended");
    EXPECT_EQ(p.player->playbackState(), media::PlaybackState::Paused) << "a sent message changes nothing";
    fnd::NotificationCenter::defaultCenter().post("kShareViewControllerDismissed");
    EXPECT_TRUE(waitFor([&] { return p.player->playbackState() == media::PlaybackState::Playing; }));
    p.suopinBtn->sendActions(ui::TouchUpInside);
    EXPECT_TRUE(p.suopinBtn->isSelected());
    p.suopinBtn->sendActions(ui::TouchUpInside);
    EXPECT_FALSE(p.suopinBtn->isSelected());
    closePlayer();

    // A single video has no key of its own: nothing is stored or said.
    auto video = std::make_shared<PlayerModel>();
    video->playType = kPlayTypeVideo;
    video->videoModel = std::make_shared<VideoModel>();
    video->videoModel->vid = "demo";
    PlayerViewController& v = openPlayer(video);
    run(1);
    m_changes.clear();
    v.leftMenuFavBtnClicked();
    EXPECT_TRUE(storedRows().empty());
    EXPECT_TRUE(m_changes.empty());
    EXPECT_TRUE(v.shoucangTishiView->isHidden());
    EXPECT_FALSE(v.titleFavBtn->isSelected());
}

// The share button: with one-key share on and no bound account it only
// says so; with one the sheet rises over the player as in normal mode (it
// would otherwise wait off screen for good, and the button, the drags and
// the turns with it); a second tap while it is up does nothing.
TEST_F(FavouriteTest, TheShareButtonRaisesTheSheetOnceAndNeedsABoundAccountForOneKeyShare)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return p.currentBackWathEpg() != nullptr; }));
    fnd::UserDefaults::standard().setBool("setting_share", true);
    ui::AlertView::clearRecords();
    p.leftMenuShareBtn->sendActions(ui::TouchUpInside);
    const std::vector<std::string> said = alerts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(text("share_bing_none")), std::string::npos) << said[0];
    EXPECT_FALSE(p.shareViewController);

    SocialAuthData bound;
    bound.accessToken = "token";
    bound.openid = "openid";
    bound.expirationDate = fnd::Date::now().plus(86400);
    bound.save(QZone::kRecordName);
    p.leftMenuShareBtn->sendActions(ui::TouchUpInside);
    ASSERT_TRUE(p.shareViewController);
    std::shared_ptr<ShareViewController> sheet = p.shareViewController;
    EXPECT_EQ(sheet->view()->superview(), p.view().get());
    EXPECT_EQ(sheet->view()->frame().y(), 0);
    ASSERT_TRUE(sheet->view()->lastAnimation("position"));
    EXPECT_EQ(sheet->view()->lastAnimation("position")->duration, 0.5);
    EXPECT_EQ(sheet->categoryBGView->alpha(), 0);
    run(0.7);
    EXPECT_EQ(sheet->categoryBGView->alpha(), 0.6);
    const std::string link = m_sim.Url("/web/zhibo/cctv1.html");
    EXPECT_EQ(sheet->shareModel.shareUrl, link) << "share_enable 1";
    EXPECT_NE(sheet->shareModel.content.find(link), std::string::npos);
    p.leftMenuShareBtn->sendActions(ui::TouchUpInside);
    EXPECT_EQ(p.shareViewController, sheet) << "the sheet up stays the one";

}

// The share text carries the programme's link only while the
// configuration's "share_enable" allows it ("1"; "0" or absent: none).
class ShareLinkTest : public FavouriteTest, public ::testing::WithParamInterface<const char*> {
protected:
    void editConfig(fnd::Json& doc) override
    {
        if (GetParam()) {
            setEntry(doc, "share_enable", GetParam());
            return;
        }
        fnd::Json kept = fnd::Json::array();
        for (const fnd::Json& e : doc["data"].items())
            if (e["title"].asText() != "share_enable")
                kept.push(e);
        doc.set("data", kept);
    }
};

TEST_P(ShareLinkTest, TheTextHasTheLinkOnlyWhenSharingLinksIsOn)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return p.currentBackWathEpg() != nullptr; }));
    p.leftMenuShareBtn->sendActions(ui::TouchUpInside);
    ASSERT_TRUE(p.shareViewController);
    const ShareModel& shared = p.shareViewController->shareModel;
    const std::string link = m_sim.Url("/web/zhibo/cctv1.html");
    const bool on = GetParam() && std::string(GetParam()) == "1";
    EXPECT_EQ(shared.shareUrl, std::optional<std::string>(on ? link : ""));
    EXPECT_EQ(shared.content.find(link) != std::string::npos, on);
    EXPECT_NE(shared.content.find(p.currentBackWathEpg()->t), std::string::npos) << shared.content;
}

INSTANTIATE_TEST_SUITE_P(ShareEnable, ShareLinkTest, ::testing::Values("1", "0", nullptr),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param ? (info.param[0] == '1' ? "on" : "off") : "absent");
                         });
