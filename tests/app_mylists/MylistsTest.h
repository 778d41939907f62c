#pragma once
// The favourites and the play history under test: the live tab's world
// (simulator, virtual clock at 19:10 on the server clock, the tab frame)
// with a fresh store, and the screens opened as a person opens them, from
// the centre menu.
#include <string>
#include <vector>

#include "DataBase.h"
#include "FavModel.h"
#include "LiveTabTest.h"
#include "BrowseLook.h"
#include "PlayHistoryModel.h"
#include "foundation/Digest.h"
#include "foundation/NotificationCenter.h"

class MylistsTest : public LiveTabTest {
protected:
    void SetUp() override
    {
        LiveTabTest::SetUp();
        DataBase::reset();
        ASSERT_NE(DataBase::sharedInstance().databaseQueue(), nullptr);
        ASSERT_TRUE(loadConfig());
        buildTabFrame();
        settle();
        fnd::UserDefaults::standard().setText("zaduUrl", m_sim.Url(kZaduPath));
    }
    void TearDown() override
    {
        LiveTabTest::TearDown();
        DataBase::reset();
    }

    // A centre-menu row tapped; the screen it pushed, its store read in.
    template <class Screen>
    Screen* openFromMenu(CenterViewController::Row row)
    {
        ui::NavigationController& nav = *tabNav(3);
        if (nav.viewControllers().size() > 1) {
            nav.popToRootViewController(false);
            run(0.4);
        }
        tapOn(*m_frame->buttons()[3]);
        auto* menu = dynamic_cast<CenterViewController*>(nav.viewControllers().front().get());
        tapOn(*menu->rowView(row)->subviews().back());
        auto* screen = dynamic_cast<Screen*>(nav.topViewController());
        EXPECT_NE(screen, nullptr);
        settle();
        run(0.4);
        settle();
        return screen;
    }

    static std::string artefactOf(const std::string& name) { return qtest::artefactPath("app_mylists", name); }
    ui::Image shot(const std::string& file)
    {
        ui::Image img = ui::render(*m_window);
        EXPECT_TRUE(img.writePng(artefactOf(file))) << file;
        return img;
    }

    // --- Store rows as the player and the other screens write them

    // A live channel as the player saves it; each a second later than the one before.
    void watchedLive(const std::string& id)
    {
        PlayHistoryModel h;
        h.channelId = id;
        h.channelName = "频道 " + id;
        h.p2pUrl = id + "-p2p";
        h.zhiboLiveUrl = "http://127.0.0.1:9/live/" + id;
        h.zhiboShareUrl = "http://127.0.0.1:9/share/" + id;
        ASSERT_TRUE(PlayHistoryModel::addZhiboPlayHistory(h));
        run(1.5);
    }
    static void watchedEpisode(const std::string& vid, float played, float total, const std::string& set = "demo")
    {
        PlayHistoryModel h;
        h.videoId = vid;
        h.title = "剧集 " + vid;
        h.playDuration = played;
        h.totalDuration = total;
        h.shareUrl = "";
        h.playRequestUrl = "http://127.0.0.1:9/vlist?vsid=" + set + "&em=01&n=10000";
        h.dianboShowModel = 1;
        h.dianboTJUrl = "http://127.0.0.1:9/tj";
        h.dianboCatCid = "cat7";
        h.dianboSetId = set;
        h.vsetPageid = "page3";
        h.columnSo = 1;
        ASSERT_TRUE(PlayHistoryModel::addPlayHistory(h));
    }
    static void watchedVideo(const std::string& vid, float played, float total)
    {
        PlayHistoryModel h;
        h.videoId = vid;
        h.title = "单视频 " + vid;
        h.playDuration = played;
        h.totalDuration = total;
        h.shareUrl = "http://127.0.0.1:9/share/" + vid;
        ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(h));
    }

    // A favourite as the player's and the columns' favourite buttons store
    // and announce it.
    static FavModel liveFavourite(const std::string& id)
    {
        FavModel f;
        f.favType = FavModel::kFavTypeZhibo;
        f.channelId = id;
        f.title = "频道 " + id;
        f.extra = "节目 " + id;
        f.zhiboIconImgUrl = "http://127.0.0.1:9/logo/" + id + ".png";
        f.thumbUrl = "http://127.0.0.1:9/thumb/" + id + ".png";
        f.playUrl = "http://127.0.0.1:9/live/" + id;
        f.p2pUrl = id + "-p2p";
        f.shareUrl = "http://127.0.0.1:9/share/" + id;
        f.pindaoUrl = "http://127.0.0.1:9/zadu";
        return f;
    }
    static FavModel setFavourite(const std::string& id, const std::string& title, int showModel = 1)
    {
        FavModel f;
        f.favType = FavModel::kFavTypeDianbo;
        f.channelId = id;
        f.title = title;
        f.thumbUrl = "http://127.0.0.1:9/poster/" + id + ".png";
        f.playUrl = "http://127.0.0.1:9/vlist?vsid=" + id + "&em=01&n=10000";
        f.dianboShowModel = showModel;
        f.dianboTJUrl = "http://127.0.0.1:9/tj";
        f.dianboCatCid = "cat2";
        f.vsetPageid = "vp";
        f.columnSo = 1;
        return f;
    }
    static void favourite(FavModel f, bool announce = false)
    {
        ASSERT_TRUE(FavModel::addFavs(f));
        if (announce)
            fnd::NotificationCenter::defaultCenter().post(
                kShoucangDidChangeNotification, nullptr,
                fnd::Json(std::to_string(f.favType) + "_add_" + f.channelId.value_or("")));
    }
    static void announceFav(const std::string& object)
    {
        fnd::NotificationCenter::defaultCenter().post(kShoucangDidChangeNotification, nullptr, fnd::Json(object));
    }
};
