// The guide day tabs, the guide lookups and refresh, and the tip.
#include "PlayerScreenTest.h"
#include "AppUtily.h"
#include "ui/Damage.h"
#include "ui/ImageView.h"
#include "ui/TableView.h"

class PlayerGuideTest : public PlayerScreenTest {
protected:
    PlayerViewController& live()
    {
        PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
        run(1);
        return p;
    }
    std::vector<ui::Button*> tabs()
    {
        std::vector<ui::Button*> out;
        for (const ui::ViewPtr& v : player().zhiboEPGView->subviews())
            if (v->tag() > 9)
                out.push_back(dynamic_cast<ui::Button*>(v.get()));
        return out;
    }
    static EPGModelPtr entry(const std::string& title, const std::string& start, const std::string& end)
    {
        auto e = std::make_shared<EPGModel>();
        e->t = title;
        e->st = *EPGModel::string2Date(start);
        e->et = *EPGModel::string2Date(end);
        return e;
    }
};

TEST_F(PlayerGuideTest, SevenDayTabsAroundTodayWithTodaySelected)
{
    PlayerViewController& p = live();
    const std::vector<ui::Button*> t = tabs();
    ASSERT_EQ(t.size(), 7u);
    const char* data[] = {"20261213#player_epg_week_1#0", "20261214#player_epg_week_2#0", "20261215#player_epg_week_3#0",
                          "20261216#player_epg_week_4#1", "20261217#player_epg_week_5#0", "20261218#player_epg_week_6#0",
                          "20261219#player_epg_week_7#0"};
    const char* titles[] = {"周日", "周一", "周二", "今天", "周四", "周五", "周六"};
    const float xs[] = {0.0f, 46.6f, 93.2f, 139.8f, 186.4f, 233.0f, 279.6f};
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(t[i], nullptr);
        EXPECT_EQ(t[i]->tag(), 10 + i);
        EXPECT_EQ(t[i]->title(ui::StateDisabled), data[i]);
        EXPECT_EQ(t[i]->title(ui::StateNormal), titles[i]);
        EXPECT_NEAR(t[i]->frame().x(), xs[i], 1e-4);
        EXPECT_EQ(t[i]->frame().y(), 2);
        EXPECT_EQ(t[i]->frame().size, ui::Size(45, 37));
        EXPECT_EQ(t[i]->isSelected(), i == 3);
        EXPECT_EQ(t[i]->titleColor(ui::StateNormal), ui::Color(AppUtily::hex2RGB("#636363")));
        EXPECT_EQ(t[i]->titleColor(ui::StateSelected), ui::Color::whiteColor());
        EXPECT_EQ(t[i]->titleLabel()->font().size, 18);
        int separators = 0;
        for (const ui::ViewPtr& s : t[i]->subviews())
            if (auto* line = dynamic_cast<ui::ImageView*>(s.get()); line && line != t[i]->imageView()) {
                separators++;
                EXPECT_EQ(line->frame(), ui::Rect(44, 10, 1, 18));
            }
        EXPECT_EQ(separators, i < 6 ? 1 : 0) << "every tab but the last has its separator";
    }
    EXPECT_EQ(p.zhiboEPGSliderView->frame().origin.y, 0);
    EXPECT_NEAR(p.zhiboEPGSliderView->frame().x(), 139.8f - 1, 1e-4);
    EXPECT_EQ(p.currentShowZhiboEPGDate(), "20261216");
    EXPECT_TRUE(p.zhiboEPGDataTimeStamp.ends_with("#20261216")) << "today's guide asked for at once";
    EXPECT_FALSE(p.zhiboPindaoDataTimeStamp.empty()) << "and the channel list";
}

TEST_F(PlayerGuideTest, TodayReadsTheSameInEveryLanguage)
{
    StringManager::sharedLanguageManager().setLanguage(1);
    live();
    const std::vector<ui::Button*> t = tabs();
    EXPECT_EQ(t[3]->title(ui::StateNormal), "今天");
    EXPECT_EQ(t[0]->title(ui::StateNormal), "Sun");
    EXPECT_EQ(t[6]->title(ui::StateNormal), "Sat");
}

TEST_F(PlayerGuideTest, ATappedTabTakesTheMarkerAndAsksForItsDay)
{
    PlayerViewController& p = live();
    std::vector<ui::Button*> t = tabs();
    m_window->tap(onScreen(*t[5]).center());
    EXPECT_TRUE(t[5]->isSelected());
    EXPECT_FALSE(t[3]->isSelected());
    EXPECT_EQ(p.currentShowZhiboEPGDate(), "20261218");
    EXPECT_NEAR(p.zhiboEPGSliderView->frame().x(), 233.0f - 1, 1e-4);
    EXPECT_EQ(p.zhiboEPGSliderView->lastAnimation("position")->duration, 0.3);
    EXPECT_TRUE(p.zhiboEPGDataTimeStamp.ends_with("#20261218"));
    // Again on the selected tab: asked for again.
    const std::string first = p.zhiboEPGDataTimeStamp;
    m_window->tap(onScreen(*t[5]).center());
    EXPECT_TRUE(t[5]->isSelected());
    EXPECT_NE(p.zhiboEPGDataTimeStamp, first);
    EXPECT_TRUE(p.zhiboEPGDataTimeStamp.ends_with("#20261218"));
    // A day already held is shown, not asked for.
    p._model->zhiboEPGDatas["20261213"] = {entry("a", "2026-12-13 08:00:00", "2026-12-13 09:00:00")};
    const std::string held = p.zhiboEPGDataTimeStamp;
    m_window->tap(onScreen(*t[0]).center());
    EXPECT_EQ(p.zhiboEPGDataTimeStamp, held);
    EXPECT_EQ(p.currentShowZhiboEPGDate(), "20261213");
    t[0]->setSelected(false);
    EXPECT_EQ(p.currentShowZhiboEPGDate(), "") << "no tab selected";
}

TEST_F(PlayerGuideTest, TheTabsKeepTheirDaysAcrossMidnight)
{
    UITimer::setNowDateFromHTPPResponse("Wed, 16 Dec 2026 15:59:50 GMT"); // 23:59:50 on the service's clock
    PlayerViewController& p = live();
    run(20);
    EXPECT_EQ(UITimer::yyyyMMdd(), "20261217");
    EXPECT_EQ(tabs()[3]->title(ui::StateDisabled), "20261216#player_epg_week_4#1");
    EXPECT_EQ(p.currentShowZhiboEPGDate(), "20261216");
    EXPECT_EQ(p.todayEPGArray(), nullptr) << "today's guide is looked up by the server's date";
}

TEST_F(PlayerGuideTest, ReminderKeysAndThePlayedEntry)
{
    PlayerViewController& p = live();
    EXPECT_EQ(p.orderId(*entry("x", "2014-06-03 11:00:00", "2014-06-03 12:00:00")), "ch01_2014-06-03_11:00:00_+0000");
    PlayerModel& m = *p._model;
    m.zhiboEPGDatas["20261215"] = {entry("a", "2026-12-15 08:00:00", "2026-12-15 09:00:00"),
                                   entry("b", "2026-12-15 09:00:00", "2026-12-15 10:00:00")};
    struct Case {
        const char* date;
        int index;
        const char* want; // nullptr: none
    } cases[] = {{"20261215", 1, "b"}, {"20261215", 0, "a"}, {"20261215", -1, nullptr},
                 {"20261215", 2, nullptr}, {"", 0, nullptr}, {"20261214", 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.date << " " << c.index);
        m.zhiboPlayingDate = c.date;
        m.zhiboPlayingIndex = c.index;
        EPGModelPtr e = p.currentBackWathEpg();
        EXPECT_EQ(e ? e->t : "(none)", c.want ? c.want : "(none)");
    }
}

TEST_F(PlayerGuideTest, TheRefreshFindsTodaysProgrammeOnAirAndNamesItsDay)
{
    PlayerViewController& p = live();
    PlayerModel& m = *p._model;
    ASSERT_EQ(m.zhiboPlayingIndex, -1);
    m.zhiboPlayingDate = "20261213"; // a stale day
    m.zhiboEPGDatas["20261216"] = {entry("早间", "2026-12-16 11:00:00", "2026-12-16 12:00:00"),
                                   entry("午间", "2026-12-16 12:00:00", "2026-12-16 13:00:00")};
    p.refreshEPGStatus();
    EXPECT_EQ(m.zhiboPlayingIndex, -1) << "nothing is on air at 10:00";
    run(3600 + 1);
    p.refreshEPGStatus();
    EXPECT_EQ(m.zhiboPlayingIndex, 0);
    EXPECT_EQ(m.zhiboPlayingDate, "20261216");
    ASSERT_TRUE(p.currentBackWathEpg());
    EXPECT_EQ(p.currentBackWathEpg()->t, "早间");
    run(3600);
    p.refreshEPGStatus();
    EXPECT_EQ(m.zhiboPlayingIndex, 0) << "a known entry stays";
}

namespace {

// The places on the main screen reported changed while it lives.
struct ReportedChanges : ui::DamageListener {
    ReportedChanges() { ui::damage::listen(this); }
    ~ReportedChanges() override { ui::damage::stopListening(this); }
    void damaged(const ui::Screen*, const ui::Rect& r) override { rects.push_back(r); }
    std::vector<ui::Rect> rects;
};

} // namespace

// The guide is reloaded every second to follow the programmes: a second in
// which no row's state changes reports nothing changed on the screen; the
// second a programme ends reports its row and the next one's, no other.
TEST_F(PlayerGuideTest, TheSecondlyReloadReportsOnlyTheRowsThatChanged)
{
    PlayerViewController& p = live();
    PlayerModel& m = *p._model;
    m.zhiboEPGDatas["20261216"] = {entry("早间", "2026-12-16 09:00:00", "2026-12-16 10:00:05"),
                                   entry("午间", "2026-12-16 10:00:05", "2026-12-16 11:00:00"),
                                   entry("晚间", "2026-12-16 11:00:00", "2026-12-16 12:00:00")};
    ui::TableView& guide = *p.zhiboEPGTableView;
    ASSERT_EQ(p.currentShowZhiboEPGDate(), "20261216");
    guide.reloadData();
    run(0.5);
    ASSERT_EQ(guide.visibleCells().size(), 3u);
    auto rowRect = [&](int row) {
        return guide.convertRect(guide.rectForRow(ui::IndexPath::forRow(row, 0)), nullptr)
            .insetBy(-ui::damage::kMargin, -ui::damage::kMargin);
    };
    {
        ReportedChanges changes;
        for (int i = 0; i < 3; i++) {
            p.refreshEPGStatus();
            run(1);
        }
        EXPECT_TRUE(changes.rects.empty()) << changes.rects.size() << " places reported, the first at "
                                           << changes.rects[0].y() << " high " << changes.rects[0].height();
    }
    ReportedChanges changes;
    run(3); // 10:00:06: the first programme has ended, the second is on
    p.refreshEPGStatus();
    run(0.1);
    ASSERT_FALSE(changes.rects.empty()) << "the rows that changed were reported";
    const ui::Rect firstTwo = rowRect(0).unionWith(rowRect(1));
    for (const ui::Rect& r : changes.rects)
        EXPECT_TRUE(firstTwo.contains(r)) << "the third row was reported: " << r.y() << " high " << r.height();
}

class PlayerTipTest : public PlayerScreenTest {};

TEST_F(PlayerTipTest, TheTipDropsInAndLeavesTwoSecondsAfterArriving)
{
    struct Case {
        const char* version;
        int status;
        ui::Rect view, label, button;
        double rest;
    } cases[] = {
        {"7.0", 2, {0, 0, 320, 48}, {20, 13, 225, 21}, {272, 0, 48, 48}, 0},
        {"6.1", 2, {0, 0, 320, 48}, {20, 13, 225, 21}, {272, 0, 48, 48}, 0},
        {"7.0", 1, {0, 0, 568, 48}, {20, 13, 300, 21}, {518, 0, 48, 48}, 0},
        {"6.1", 1, {0, 20, 568, 48}, {20, 13, 300, 21}, {518, 0, 48, 48}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.version << " status " << c.status);
        configureDevice(c.version, 568, 2);
        AppDelegate::sharedInstance().setLastScreenStatus(c.status);
        PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
        run(1);
        p.showTipsView("player_fav_zhibo_ok");
        EXPECT_FALSE(p.shoucangTishiView->isHidden());
        EXPECT_EQ(p.shoucangTishiView->frame(), ui::Rect(0, c.rest, c.view.width(), 48));
        EXPECT_EQ(p.shoucangTishiViewLabel->frame(), c.label);
        EXPECT_EQ(p.shoucangTishiViewBtn->frame(), c.button);
        EXPECT_EQ(p.shoucangTishiViewLabel->text(), "频道收藏成功");
        EXPECT_EQ(p.view()->subviews().back().get(), p.shoucangTishiView.get()) << "in front";
        EXPECT_EQ(p.shoucangTishiView->lastAnimation("position")->duration, 0.3);
        run(0.3 + 1.99);
        EXPECT_EQ(p.shoucangTishiView->frame().y(), c.rest) << "still there";
        run(0.02);
        EXPECT_EQ(p.shoucangTishiView->frame().y(), -100) << "leaving at 2.3 s";
        EXPECT_FALSE(p.shoucangTishiView->isHidden());
        run(0.3);
        EXPECT_TRUE(p.shoucangTishiView->isHidden());
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerTipTest, ASecondTipReplacesTheFirstAndStaysItsOwnTwoSeconds)
{
    PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
    run(1);
    p.showTipsView("player_fav_zhibo_ok");
    run(1.5);
    p.showTipsView("player_fav_zhibo_cancel");
    EXPECT_EQ(p.shoucangTishiViewLabel->text(), "已取消频道收藏");
    run(2.29);
    EXPECT_EQ(p.shoucangTishiView->frame().y(), 0) << "the first tip's dismissal was dropped";
    run(0.02);
    EXPECT_EQ(p.shoucangTishiView->frame().y(), -100);
    // A tip shown while the last one leaves stays.
    run(0.1);
    p.showTipsView("player_epg_ordered");
    run(1);
    EXPECT_FALSE(p.shoucangTishiView->isHidden());
    EXPECT_EQ(p.shoucangTishiView->frame().y(), 0);
    // The close button and a layout pass hide it.
    m_window->tap(onScreen(*p.shoucangTishiViewBtn).center());
    run(0.3);
    EXPECT_TRUE(p.shoucangTishiView->isHidden());
    p.showTipsView("player_epg_ordered");
    p.changeFrame(false);
    EXPECT_TRUE(p.shoucangTishiView->isHidden());
}
