#pragma once
// The player's lists against the simulator: its made guides (every day of
// any channel begins with the night's programme from 23:30 the day before),
// the twelve-channel list, live recommendations, sets of ten episodes in
// both shapes and five recommended sets. Rows are read back from the
// tables' visible cells; taps go through the window or the cells' buttons.
#include "AppScreenSupport.h"
#include "BrowseNibs.h"
#include "Request.h"
#include "DianboListCell.h"
#include "LivePlayerTest.h"
#include "PlayerDianboCells.h"
#include "PlayerGuideCells.h"
#include "PlayerLiveCells.h"
#include "services/Analytics.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

class PlayerListsTest : public LivePlayerTest {
protected:
    // Today's made guide at the server's now (14:45 on the service's clock):
    // 0 the night 23:30-00:30, 1 00:30-02:00, 2 to 11 two hours each from
    // 02:00, 12 22:00-23:30.
    static constexpr int kGuideRows = 13;
    static constexpr int kOnAirRow = 8; // 14:00-16:00
    static constexpr int kEndedRow = 6; // 10:00-12:00
    static constexpr int kLaterRow = 10;
    // The twelve channels less the one whose "isShow" is "0".
    static constexpr int kChannelRows = 11;

    void editConfig(fnd::Json& doc) override
    {
        setEntry(doc, "epg_url", m_sim.Url("/json/zhibo/epg/made.json?v=1"));
    }

    void SetUp() override
    {
        LivePlayerTest::SetUp();
        registerBrowseNibs();
        svc::AppAnalytics::shared().clearRecords();
    }

    void TearDown() override
    {
        // A player a tap opened is closed as the next play would.
        auto current = AppDelegate::sharedInstance().playViewController();
        if (current && current != m_player && !current->isClosed())
            current->titleLeftBtnClicked(kFromAppDelegate);
        LivePlayerTest::TearDown();
    }

    // A live record of a channel of the twelve-channel list.
    PlayerModelPtr channel(const std::string& id = "ch01")
    {
        PlayerModelPtr m = live(id + "-qiro", id);
        m->pindaoUrl = m_sim.Url("/json/zhibo/lists/twelve.json");
        m->zhiboTitle = "频道 " + id;
        return m;
    }

    // The live player once today's guide, the channels and the
    // recommendations are in.
    PlayerViewController& openChannel(PlayerModelPtr model, size_t recommendations = 3)
    {
        PlayerViewController& p = openLive(std::move(model));
        EXPECT_TRUE(waitFor([&] {
            const auto* today = p.todayEPGArray();
            return listsAnswered(p) && today && today->size() == kGuideRows &&
                   p._model->pindaoDatas.size() == kChannelRows &&
                   p._model->zhiboTuijianDatas.size() == recommendations;
        })) << "the guide, the channels and the recommendations arrived";
        // The rows are drawn again once a second: now with the channel's
        // rules from its description.
        run(1);
        return p;
    }

    // The live lists' requests were made and answered.
    static bool listsAnswered(const PlayerViewController& p)
    {
        for (const std::string* tag : {&p.zhiboEPGDataTimeStamp, &p.zhiboPindaoDataTimeStamp,
                                       &p.zhiboTuijianDataTimeStamp})
            if (tag->empty() || Request::hasRequest(*tag))
                return false;
        return true;
    }

    // A set as an on-demand list opens it.
    PlayerModelPtr dianboSet(const std::string& vsid, const std::string& category, int showListModel = 0)
    {
        const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeDianbo;
        m->dianboSetId = vsid;
        m->dianboSetUrl = list + "&vsid=" + vsid + "&em=01&n=10000";
        m->dianboJingxuanUrl = list + "&vsid=" + vsid + "&em=02&n=10000";
        m->dianboTJUrl = m_sim.Url("/json/dianbo/tj/five.json");
        m->dianboCatCid = category;
        m->dianboCate = "电视剧";
        m->showListModel = showListModel;
        m->wch = "点播~电视剧";
        return m;
    }

    // The on-demand player once its first episode's play data and the
    // recommended sets are in.
    PlayerViewController& openSet(PlayerModelPtr model)
    {
        PlayerViewController& p = openPlayer(std::move(model));
        EXPECT_TRUE(waitFor([&] {
            return p._model->_currentDianboSetModel && p._model->dianboTJSets.size() == 5 &&
                   p.dianboXuanjiBtn->isUserInteractionEnabled();
        })) << "the set, its first episode's streams and the recommended sets arrived";
        return p;
    }

    // The cell of a row, scrolled into view (nullptr when the table has no
    // such row or the cell is of another class).
    template <class Cell>
    static std::shared_ptr<Cell> rowCell(ui::TableView& table, int row)
    {
        const ui::IndexPath ip = ui::IndexPath::forRow(row, 0);
        if (!table.scrollToRow(ip, ui::TableViewScrollPosition::None, false))
            return nullptr;
        table.layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(table.cellForRow(ip));
    }

    // A tap where a view shows on the screen.
    void tapOn(const ui::View& v) { m_window->tap(onScreen(v).center()); }

    // The image a state image view shows, by its bundle name.
    static std::string imageName(const ui::Image& image)
    {
        for (const char* name : {"yu-yue-1-.png", "yu-yue-2-.png", "hui-fang-1-.png", "hui-fang-2-.png",
                                 "zhi-bo-bo-fang-1-.png", "zhi-bo-bo-fang-2-.png", "empty.png"})
            if (image.sameAs(ui::Image::named(name)))
                return name;
        return "(other)";
    }

    static std::string lastEvent()
    {
        const auto& events = svc::AppAnalytics::shared().events();
        if (events.empty())
            return "";
        const auto& e = events.back();
        return e.action + "|" + e.label + "|" + e.category;
    }

    // The server clock (and the simulator's Date header) at an HTTP date.
    void serverAt(const std::string& httpDate)
    {
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", httpDate)));
        UITimer::setNowDateFromHTPPResponse(httpDate);
    }

    // Full screen as a viewer gets there: the scale button of the bars.
    void enterFullScreen(PlayerViewController& p)
    {
        showBars(p);
        tapOn(*p.scaleBtn);
        run(0.5);
        ASSERT_EQ(p.screenStatus, PlayerViewController::kScreenFull);
    }

    // The bars shown with their auto-hide six seconds away: a tap on the
    // video when they are down (the movie player's picture may lie over the
    // tap surface; then as the tap would).
    void showBars(PlayerViewController& p)
    {
        // A slide-out under way ends first.
        run(0.4);
        auto down = [&] { return p.titleView->isHidden() || p.controlView->isHidden(); };
        if (down())
            tapOn(*p.modelView);
        if (down())
            p.showPlayControl();
        p.cnacelHidePlayControl(false);
        run(0.4);
    }
};
