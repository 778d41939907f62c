// The player's lists in the phone's screen in a browser: a person clicks
// another day's tab and back, sets and cancels a later programme's
// reminder, clicks a past programme's row of the guide and sees the replay
// play with the row marked; in full screen returns to live and opens the
// channels, recommendations and guide panels; then, in a set's player,
// clicks the highlights tab and back to the episodes and plays an episode
// of the set by its row, and in full screen opens the episodes and
// highlights and plays another episode from the panel's row; in a series'
// player plays an episode by its button of the grid, opens the details tab
// and opens a recommended set by its picture; picks a past day of a
// column's episodes; a video moves to the page's television and back (the
// phone's window key again, its video area saying meanwhile where the
// picture is), then plays again by the play button, goes full
// screen by the scale button, takes a volume from its bar and a lower
// stream from the bitrate menu. The share sheet's cancel button shows whole
// at the screen's foot, upright and turned, and takes the sheet away; the
// bitrate menu goes when another button of the bars is clicked.
// One browser page for each walk, on the real clock, against the
// simulator.
#include <algorithm>
#include <functional>

#include "AppScreenSupport.h"
#include "BrowseNibs.h"
#include "DianboListCell.h"
#include "LiveOrderModel.h"
#include "LivePlayerTest.h"
#include "PlayerDianboCells.h"
#include "PlayerGuideCells.h"
#include "PlayerLiveCells.h"
#include "shiyi/TimeShiftedView.h"
#include "VolumSliderBar.h"
#include "BrowserPage.h"
#include "ShareViewController.h"
#include "HeldPause.h"
#include "media/MusicPlayer.h"
#include "ui/Animation.h"
#include "foundation/Dates.h"
#include "ui/DatePicker.h"
#include "ui/ImageView.h"
#include "ui/Render.h"
#include "ui/TextMetrics.h"

#include <cmath>

namespace {

using ui::Color;
using ui::Point;
using ui::Rect;

const Color kMarkBlue = Color::rgb255(0x00, 0x9c, 0xe5);

class PlayerPageTest : public LivePlayerTest, protected browsertest::BrowserPage {
protected:
    // A person's clicks come in real time.
    bool onRealClock() const override { return true; }

    void SetUp() override
    {
        std::string why;
        if (!screentest::ScreenBrowser::available(&why))
            GTEST_FAIL() << why;
        LivePlayerTest::SetUp();
        registerBrowseNibs();
    }

    void TearDown() override
    {
        closePage();
        LivePlayerTest::TearDown();
    }

    // query "?video=0": the video in the pictures, as a test of what shows
    // over it reads it there.
    void openPage(const std::string& query = "") { BrowserPage::openPage(m_root.path(), query); }

    // Opens the simulator's minute-long single video.
    PlayerViewController& openMinuteVideo()
    {
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeVideo;
        m->videoModel = std::make_shared<VideoModel>();
        m->videoModel->vid = "long";
        m->videoModel->title = "一分钟";
        return openPlayer(m);
    }
    static bool playing(const PlayerViewController& p)
    {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing;
    }

    using BrowserPage::click;
    void click(const ui::View& v) { click(onPage(v).center()); }
    // A rectangle of the window, wherever the turned page shows it.
    void click(const Rect& r) { click(m_server->pictures().geometry().toPicture(r.center())); }
    // Where a row of a table is on the screen.
    static Rect rowOnScreen(ui::TableView& table, int row)
    {
        return table.convertRect(table.rectForRow(ui::IndexPath::forRow(row, 0)), nullptr);
    }

    // The page's colours over a rectangle of window points, a step apart.
    using BrowserPage::pagePixels;
    std::vector<Color> pagePixels(const Rect& r, double step = 1) { return pagePixels(grid(r, step)); }
    int bluePixels(const Rect& r)
    {
        return count(pagePixels(r, 0.5), [](const Color& c) { return screentest::near(c, kMarkBlue, 0.16); });
    }

    // The phone turned by the page's button, and the bars brought up by a
    // click on the picture.
    void turn(PlayerViewController& p, int status)
    {
        m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "rotate"));
        ASSERT_TRUE(waitFor([&] { return p.screenStatus == status && ui::pendingAnimationCount() == 0; }));
    }
    void showBars(PlayerViewController& p)
    {
        if (!p.titleView->isHidden() && !p.controlView->isHidden())
            return;
        click(onPage(*p.playerView, Point(284, 120)));
        ASSERT_TRUE(waitFor([&] { return !p.titleView->isHidden() && ui::pendingAnimationCount() == 0; }));
    }
    // A full-screen side panel by a click on its button: the page shows
    // the panel's black over the picture, with its rows' texts or pictures.
    void openPanel(PlayerViewController& p, ui::Button& button, ui::TableView& panel, PlayerViewController::ShownList list)
    {
        showBars(p);
        click(button);
        ASSERT_TRUE(waitFor([&] {
            return button.isSelected() && !panel.isHidden() && p.shownList(panel) == list &&
                   !panel.visibleCells().empty() && ui::pendingAnimationCount() == 0;
        })) << "the panel opened";
        // A person would open it again when the bars slide away; the test
        // reads the page more slowly than that on a busy machine, so they
        // stay up.
        p.cnacelHidePlayControl(true);
        freshPicture();
        const std::vector<Color> px = pagePixels(grid(onPage(panel).insetBy(2, 2), 2));
        const int dark = count(px, [](const Color& c) { return c.r < 0.3 && c.g < 0.3 && c.b < 0.3; });
        const int bright = count(px, [](const Color& c) { return c.r > 0.75 && c.g > 0.75 && c.b > 0.75; });
        EXPECT_GT(dark, (int)px.size() / 3) << "the panel's black on the page";
        EXPECT_GT(bright, 5) << "its rows on the page";
    }

    // A full-screen panel's row scrolled to the panel's top, clear of the
    // control bar over the panel's foot, and where it is then.
    static Rect panelRow(ui::TableView& table, int row)
    {
        EXPECT_TRUE(table.scrollToRow(ui::IndexPath::forRow(row, 0), ui::TableViewScrollPosition::Top, false));
        table.layoutIfNeeded();
        return rowOnScreen(table, row);
    }

    // The player's video paused by `clickPause`, and held paused.
    std::string pauseThatHolds(PlayerViewController& p, const std::function<void()>& clickPause)
    {
        return browsertest::pauseThatHolds(*p.player, clickPause,
                                           [&](const std::function<bool()>& pred, double s) { return waitFor(pred, s); });
    }

    template <class Cell>
    static std::shared_ptr<Cell> rowCell(ui::TableView& table, int row)
    {
        const ui::IndexPath ip = ui::IndexPath::forRow(row, 0);
        if (!table.scrollToRow(ip, ui::TableViewScrollPosition::None, false))
            return nullptr;
        table.layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(table.cellForRow(ip));
    }
};

} // namespace

TEST_F(PlayerPageTest, APersonPlaysAPastProgrammeFromTheGuideAndAnEpisodeFromASet)
{
    // A live channel whose guide has ended programmes at the server's now.
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return p.todayEPGArray() && p.todayEPGArray()->size() == 8; }));
    // The rows redrawn once a second: past programmes may be replayed.
    ASSERT_TRUE(waitFor([&] {
        auto c = rowCell<EPGListCell>(*p.zhiboEPGTableView, 3);
        return c && c->bgBtn->isUserInteractionEnabled();
    }));
    ASSERT_TRUE(waitFor([&] { return p.player && p.player->playbackState() == media::PlaybackState::Playing; }));
    const std::string liveUrl = p.player->contentURL();
    openPage();

    // Another day's tab, then today's again: the list follows the clicks.
    auto* yesterday = static_cast<ui::Button*>(p.zhiboEPGView->viewWithTag(12));
    click(*yesterday);
    ASSERT_TRUE(waitFor([&] { return p.currentShowZhiboEPGDate() == "20261212"; }));
    ASSERT_TRUE(waitFor([&] { return p._model->zhiboEPGDatas.count("20261212") == 1; }));
    click(*p.zhiboEPGView->viewWithTag(13));
    ASSERT_TRUE(waitFor([&] { return p.currentShowZhiboEPGDate() == kToday; }));

    // A later programme's row sets its reminder in the store and a second
    // click cancels it: the row's state image changes on the page each time.
    ASSERT_TRUE(waitFor([] { return ui::pendingAnimationCount() == 0; }));
    constexpr int later = kOnAirIndex + 1;
    ASSERT_TRUE(rowCell<EPGListCell>(*p.zhiboEPGTableView, later));
    const EPGModelPtr programme = (*p.todayEPGArray())[later];
    const std::string order = p.orderId(*programme);
    const Rect laterLine = rowOnScreen(*p.zhiboEPGTableView, later);
    const Rect laterMark(laterLine.x() + 276, laterLine.y() + 11, 36, 24);
    freshPicture();
    const int64_t unordered = signature(laterMark);
    click(laterLine);
    ASSERT_TRUE(waitFor([&] { return LiveOrderModel::readLivingOrderById(order).orderId == order; }));
    freshPicture();
    const int64_t ordered = signature(laterMark);
    EXPECT_NE(ordered, unordered) << "the reminder's image on the page";
    shot("page_player_reminder.png");
    click(laterLine);
    ASSERT_TRUE(waitFor([&] { return LiveOrderModel::readLivingOrderById(order).orderId.empty(); }));
    freshPicture();
    EXPECT_NE(signature(laterMark), ordered) << "the reminder's image gone";

    // The row of a past programme (12:00-14:00), by its button. (Rows are
    // drawn again every second, maybe by other cells: the row is found by
    // its place.)
    constexpr int row = 3;
    ASSERT_TRUE(rowCell<EPGListCell>(*p.zhiboEPGTableView, row));
    const Rect line = rowOnScreen(*p.zhiboEPGTableView, row);
    const Rect mark(line.x() + 276, line.y() + 11, 36, 24); // the state image
    freshPicture();
    EXPECT_EQ(bluePixels(mark), 0) << "not marked before the click";
    click(rowOnScreen(*p.zhiboEPGTableView, row));
    const std::string replay = m_sim.Url("/media/live/cctv-qiro/replay.m3u8") + "?start=1797134400&end=1797141600";
    ASSERT_TRUE(waitFor([&] {
        return p.player && p.player->contentURL() == replay &&
               p.player->playbackState() == media::PlaybackState::Playing && p.player->stats().framesShown > 0;
    })) << "the past programme plays: type " << p._model->playType << ", "
        << (p.player ? p.player->contentURL() + " state " + std::to_string((int)p.player->playbackState()) +
                           " frames " + std::to_string(p.player->stats().framesShown)
                     : "no movie player");
    EXPECT_EQ(p._model->playType, kPlayTypeBackWatch);
    EXPECT_EQ(p._model->zhiboPlayingIndex, row);
    ASSERT_TRUE(waitFor([&] { return rowCell<EPGListCell>(*p.zhiboEPGTableView, row)->bgBtn->isSelected(); }));
    freshPicture();
    EXPECT_GT(bluePixels(mark), 20) << "the row is marked on the page";
    shot("page_player_guide_replay.png");

    // The favourite button of the title bar keeps the channel, even while a
    // past programme plays; the tip says so on the page.
    click(*p.modelView);
    ASSERT_TRUE(waitFor([&] { return !p.titleView->isHidden(); }));
    const Rect tip = onScreen(*p.shoucangTishiView);
    freshPicture();
    const int64_t before = signature(Rect(tip.x(), 0, tip.width(), 48));
    click(*p.titleFavBtn);
    ASSERT_TRUE(waitFor([&] { return FavModel::isFaved("cctv1") && p.titleFavBtn->isSelected(); }));
    ASSERT_TRUE(waitFor([&] { return !p.shoucangTishiView->isHidden() && onScreen(*p.shoucangTishiView).y() >= 0; }));
    freshPicture();
    EXPECT_NE(signature(Rect(tip.x(), 0, tip.width(), 48)), before)
        << "the tip dropped in";
    shot("page_player_favourite_tip.png");

    // Full screen: the replay offers the return to live in the picture's
    // middle with the bars; a click on it plays the channel live again.
    turn(p, PlayerViewController::kScreenFull);
    showBars(p);
    p.cnacelHidePlayControl(true);
    ASSERT_TRUE(waitFor([&] { return p.returnToZhiboBtn->alpha() == 1 && ui::pendingAnimationCount() == 0; }));
    // What a touch there reaches now, for the message should the click do nothing.
    const Point back = p.returnToZhiboBtn->convertPoint(p.returnToZhiboBtn->bounds().center(), nullptr);
    const ui::View* hit = p.view()->window()->hitTestWindow(back);
    const std::string reached = !hit ? std::string("nothing")
                                     : hit == p.returnToZhiboBtn.get() ? std::string("the button")
                                                                       : std::string(hit->className()) + " tag " +
                                                                             std::to_string(hit->tag());
    click(*p.returnToZhiboBtn);
    ASSERT_TRUE(waitFor([&] {
        return p._model->playType == kPlayTypeZhibo && p.player && p.player->contentURL() == liveUrl &&
               p.player->playbackState() == media::PlaybackState::Playing;
    })) << "the channel plays live again: type " << p._model->playType << ", "
        << (p.player ? p.player->contentURL() : "no movie player") << "; a touch on the button reached " << reached
        << ", the page " << m_browser->shown().dump();
    EXPECT_EQ(p.returnToZhiboBtn->alpha(), 0);
    EXPECT_EQ(p._model->zhiboPlayingIndex, kOnAirIndex) << "the guide names the programme on air";
    EXPECT_TRUE(p.curTimeLabel->isHidden() && p.totalTimeLabel->isHidden()) << "live shows no replay times";

    // The channels, recommendations and guide panels by their buttons.
    openPanel(p, *p.zhiboTitlePindaoBtn, *p.zhiboTableView, PlayerViewController::ShownList::FullChannels);
    shot("page_player_full_channels.png");
    if (auto first = std::dynamic_pointer_cast<ZhiboPindaoCell>(p.zhiboTableView->cellForRow(ui::IndexPath(0, 0))))
        EXPECT_EQ(first->nameLabel->text(), p._model->pindaoDatas.at(0)->title) << "the row names its channel";
    else
        ADD_FAILURE() << "no channel row shows";
    openPanel(p, *p.zhiboTitleTuijianBtn, *p.zhiboTableView, PlayerViewController::ShownList::FullTuijian);
    shot("page_player_full_recommendations.png");
    openPanel(p, *p.zhiboTitleEpgBtn, *p.zhiboTableView, PlayerViewController::ShownList::FullGuide);
    shot("page_player_full_guide.png");
    // The past programme just before the one on air, by its row of the
    // panel, after that return: its replay plays, not the programme after
    // it (live again).
    click(panelRow(*p.zhiboTableView, row));
    ASSERT_TRUE(waitFor([&] {
        return p.player && p.player->contentURL() == replay &&
               p.player->playbackState() == media::PlaybackState::Playing && p.player->stats().framesShown > 0;
    })) << "the past programme plays again: type " << p._model->playType << ", row " << p._model->zhiboPlayingIndex
        << ", " << (p.player ? p.player->contentURL() : "no movie player");
    EXPECT_EQ(p._model->playType, kPlayTypeBackWatch);
    EXPECT_EQ(p._model->zhiboPlayingIndex, row);
    turn(p, PlayerViewController::kScreenPortrait);
    closePlayer();

    // A set of ten episodes listed one a row.
    const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    auto set = std::make_shared<PlayerModel>();
    set->playType = kPlayTypeDianbo;
    set->dianboSetId = "ten";
    set->dianboSetUrl = list + "&vsid=ten&em=01&n=10000";
    set->dianboJingxuanUrl = list + "&vsid=ten&em=02&n=10000";
    set->dianboCatCid = "CN26";
    PlayerViewController& q = openPlayer(set);
    ASSERT_TRUE(waitFor([&] { return q._model->dianboSets.size() == 10 && q.dianboTabHotBtn->isUserInteractionEnabled(); }));
    click(*q.dianboTabHotBtn);
    ASSERT_TRUE(waitFor([&] { return q.dianboTabHotBtn->isSelected(); }));
    click(*q.dianboTabXuanjiBtn);
    ASSERT_TRUE(waitFor([&] { return q.dianboTabXuanjiBtn->isSelected(); }));
    constexpr int episode = 2;
    ASSERT_TRUE(rowCell<DianboXuanjiCell>(*q.dianboTableView, episode));
    const Rect title = rowOnScreen(*q.dianboTableView, episode);
    freshPicture();
    EXPECT_EQ(bluePixels(title), 0) << "the episode is not the one playing";
    click(title);
    ASSERT_TRUE(waitFor([&] {
        return q._model->_currentDianboSetModel && q._model->_currentDianboSetModel->vid == "e03";
    }));
    const std::string stream = m_sim.Url("/hls/vod/demo/v800000/index.m3u8");
    ASSERT_TRUE(waitFor([&] {
        return !queriesOf("/json/dianbo/play.json").empty() && queriesOf("/json/dianbo/play.json").back() == "pid=e03" &&
               q.player && q.player->contentURL() == stream &&
               q.player->playbackState() == media::PlaybackState::Playing;
    })) << "the third episode plays";
    freshPicture();
    EXPECT_GT(bluePixels(title), 10) << "its title shows it playing";
    shot("page_player_episode.png");

    // Full screen: the episodes panel, then the highlights panel.
    turn(q, PlayerViewController::kScreenFull);
    openPanel(q, *q.dianboXuanjiBtn, *q.dianboXuanjiTableView, PlayerViewController::ShownList::FullEpisodes);
    shot("page_player_full_episodes.png");
    openPanel(q, *q.dianboTitleHotBtn, *q.dianboXuanjiTableView, PlayerViewController::ShownList::FullHighlights);
    shot("page_player_full_highlights.png");
    // The episodes panel again: a click on the sixth episode's row plays it.
    openPanel(q, *q.dianboXuanjiBtn, *q.dianboXuanjiTableView, PlayerViewController::ShownList::FullEpisodes);
    constexpr int sixthRow = 5;
    click(panelRow(*q.dianboXuanjiTableView, sixthRow));
    ASSERT_TRUE(waitFor([&] {
        return q._model->_currentDianboSetModel && q._model->_currentDianboSetModel->vid == "e06" &&
               !queriesOf("/json/dianbo/play.json").empty() && queriesOf("/json/dianbo/play.json").back() == "pid=e06" &&
               q.player && q.player->playbackState() == media::PlaybackState::Playing;
    })) << "the sixth episode plays";
    turn(q, PlayerViewController::kScreenPortrait);
    closePlayer();

    // A series: its episodes in a grid of numbered buttons, its details and
    // its recommended sets in the portrait tabs.
    auto series = std::make_shared<PlayerModel>();
    series->playType = kPlayTypeDianbo;
    series->dianboSetId = "ten";
    series->dianboSetUrl = list + "&vsid=ten&em=01&n=10000";
    series->dianboJingxuanUrl = list + "&vsid=ten&em=02&n=10000";
    series->dianboTJUrl = m_sim.Url("/json/dianbo/tj/five.json");
    series->dianboCatCid = "CN06";
    series->dianboCate = "电视剧";
    series->showListModel = 1;
    PlayerViewController& g = openPlayer(series);
    ASSERT_TRUE(waitFor([&] {
        return g._model->dianboSets.size() == 10 && g._model->dianboTJSets.size() == 5 && g._model->dianboDescModel &&
               g.player && g.player->contentURL() == stream &&
               g.player->playbackState() == media::PlaybackState::Playing;
    })) << "the series, its recommended sets and its first episode";
    ASSERT_TRUE(g.dianboTabXuanjiBtn->isSelected());

    // The sixth episode by its button in the grid's second row.
    auto gridRow = rowCell<DianboXuanjiJujiCell>(*g.dianboTableView, 1);
    ASSERT_TRUE(gridRow);
    ASSERT_EQ(gridRow->btn2->title(ui::StateNormal), "第6集");
    const Rect sixth = onScreen(*gridRow->btn2).insetBy(4, 4);
    ASSERT_TRUE(waitFor([] { return ui::pendingAnimationCount() == 0; }));
    freshPicture();
    EXPECT_EQ(bluePixels(sixth), 0) << "the sixth episode is not the one playing";
    click(sixth);
    ASSERT_TRUE(waitFor([&] {
        return g._model->_currentDianboSetModel && g._model->_currentDianboSetModel->vid == "e06";
    })) << "the grid's button chose the sixth episode";
    ASSERT_TRUE(waitFor([&] {
        return queriesOf("/json/dianbo/play.json").back() == "pid=e06" && g.player &&
               g.player->contentURL() == stream && g.player->playbackState() == media::PlaybackState::Playing;
    })) << "the sixth episode plays";
    EXPECT_EQ(g._model->_currentDianboPlayingIndex, 5);
    freshPicture();
    EXPECT_GT(bluePixels(sixth), 100) << "its button shows it playing";
    shot("page_player_grid_episode.png");

    // The details tab: the set's picture, its facts and its summary, as
    // drawn here.
    const Rect lists = onScreen(*g.dianboTableView);
    freshPicture();
    const int64_t gridPicture = signature(lists);
    click(*g.dianboTabXiangqingBtn);
    ASSERT_TRUE(waitFor([&] {
        return g.dianboTabXiangqingBtn->isSelected() &&
               g.shownList(*g.dianboTableView) == PlayerViewController::ShownList::Details &&
               ui::pendingAnimationCount() == 0;
    }));
    std::vector<std::string> facts;
    std::function<void(const ui::View&)> readLabels = [&](const ui::View& v) {
        if (auto* l = dynamic_cast<const ui::Label*>(&v))
            facts.push_back(l->text());
        for (const ui::ViewPtr& sub : v.subviews())
            readLabels(*sub);
    };
    ASSERT_TRUE(waitFor([&] {
        facts.clear();
        if (auto c = g.dianboTableView->cellForRow(ui::IndexPath::forRow(0, 0)))
            readLabels(*c);
        return std::find(facts.begin(), facts.end(), text("player_xiangqing_daoyan") + "李路") != facts.end();
    })) << "the details name the director";
    EXPECT_NE(std::find(facts.begin(), facts.end(), text("player_xiangqing_jishu") + "10"), facts.end());
    // Its picture has come (or failed) before the page is compared.
    ASSERT_TRUE(waitFor([&] { return qtest::imagesSettled(*g.dianboTableView); }));
    freshPicture();
    EXPECT_NE(signature(lists), gridPicture) << "the details replaced the grid on the page";
    {
        const std::vector<Point> points = grid(onScreen(*g.dianboTableView).intersection(Rect(0, 0, 320, 568)), 4);
        EXPECT_GT(sameAsDrawn(points, ui::render(*m_window, 2)), (int)points.size() * 8 / 10)
            << "the details on the page: of " << points.size();
    }
    shot("page_player_details.png");

    // The recommended sets tab: a set's picture opens that set in a new
    // player.
    click(*g.dianboTabTuijianBtn);
    ASSERT_TRUE(waitFor([&] {
        return g.dianboTabTuijianBtn->isSelected() &&
               g.shownList(*g.dianboTableView) == PlayerViewController::ShownList::Sets &&
               ui::pendingAnimationCount() == 0;
    }));
    auto setsRow = rowCell<DianboListCell>(*g.dianboTableView, 0);
    ASSERT_TRUE(setsRow);
    ASSERT_EQ(g._model->dianboTJSets[0]->title, "大江大河");
    const Rect firstSet = onScreen(*setsRow->bgBtn1);
    freshPicture();
    EXPECT_NE(signature(lists), gridPicture) << "the recommended sets on the page";
    shot("page_player_recommended_sets.png");
    click(firstSet);
    std::shared_ptr<PlayerViewController> next;
    ASSERT_TRUE(waitFor([&] {
        next = AppDelegate::sharedInstance().playViewController();
        return next && next.get() != &g && g.isClosed();
    })) << "the recommended set opened in a new player";
    m_player = next;
    EXPECT_EQ(next->_model->dianboSetId, "VSET100");
    EXPECT_EQ(next->_model->wch, "相关推荐~推荐~大江大河");
    EXPECT_EQ(next->_model->dianboCatCid, "CN06");
    ASSERT_TRUE(waitFor([&] {
        for (const std::string& query : queriesOf("/json/dianbo/vlist.json"))
            if (query.find("vsid=VSET100&em=01") != std::string::npos)
                return true;
        return false;
    })) << "the new player asked for the set's episodes";
    closePlayer();

    // A column's past episodes: its highlights open the date sheet, whose
    // confirm asks for the chosen day and shows it on the strip.
    auto column = std::make_shared<PlayerModel>();
    column->playType = kPlayTypeDianbo;
    column->dianboSetId = "demo";
    column->dianboSetUrl = list + "&vsid=demo&em=01&n=10000";
    column->dianboJingxuanUrl = list + "&vsid=demo&em=02&n=10000";
    column->dianboCatCid = "LANMU=1";
    column->columnSo = 1;
    column->vsetPageid = "P123";
    PlayerViewController& c = openPlayer(column);
    ASSERT_TRUE(waitFor([&] { return !c.dianboM3U8DataTimeStamp.empty() && c.dianboTabHotBtn->isUserInteractionEnabled(); }));
    click(*c.dianboTabHotBtn);
    ASSERT_TRUE(waitFor([&] { return !c.timePickerView->isHidden(); }));
    c.dateTimePicker->pick(*fnd::dateFromFields(fnd::DateFields{2026, 12, 13, 9, 0, 0}, ""));
    ui::View* bar = c.timePickerView->viewWithTag(101);
    freshPicture();
    shot("page_player_date_sheet.png");
    click(*bar->subviews().back());
    ASSERT_TRUE(waitFor([&] { return c._model->dianboJingxuanDatas.size() == 3 && c.timePickerView->isHidden(); }));
    EXPECT_EQ(c.timePromtViewLabel->text(), "2026-12-13");
    EXPECT_EQ(queriesOf("/json/lanmu/list.json"), std::vector<std::string>{"v=1&id=P123&st=20261213&et=20261213"});
}

TEST_F(PlayerPageTest, APersonPausesZoomsAndSeeksAVideoWithTheMouse)
{
    // The page is up before the play. A minute's video: a loaded machine
    // takes longer than the six seconds of the short one to reach the
    // pause, and a video that has ended closes its player.
    openPage();
    fnd::UserDefaults::standard().setBool("kShowProgressPromt", true);
    auto m = std::make_shared<PlayerModel>();
    m->playType = kPlayTypeVideo;
    m->videoModel = std::make_shared<VideoModel>();
    m->videoModel->vid = "long";
    m->videoModel->title = "单视频";
    PlayerViewController& p = openPlayer(m);
    ASSERT_TRUE(waitFor([&] {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing &&
               p.player->stats().framesShown > 0 && p._model->videoModel->totalDuration >= 6;
    }));
    auto rootPoint = [&](double x, double y) { return p.view()->convertPoint(Point(x, y), nullptr); };

    // A click on the video brings the bars; the pause button pauses (until
    // the drag below: a video that played on would be far past its start).
    // The click's own report is the first after it (a stall before it
    // makes one of its own).
    size_t reportsBeforePause = 0;
    const std::string pauseWhy = pauseThatHolds(p, [&] {
        browsertest::clickPauseOnStillBars(
            p, [&] { click(*p.modelView); },
            [&](const ui::View& pause) {
                reportsBeforePause = beacon().size();
                click(pause);
            },
            [&](const std::function<bool()>& pred, double s) { return waitFor(pred, s); });
    });
    ASSERT_TRUE(pauseWhy.empty()) << pauseWhy;
    ASSERT_GT(beacon().size(), reportsBeforePause);
    EXPECT_NE(beacon()[reportsBeforePause].find("+pause"), std::string::npos) << beacon()[reportsBeforePause];

    // A double click switches the picture to the video's natural size.
    const Rect middle = onScreen(*p.modelView).insetBy(60, 150);
    freshPicture();
    const int64_t filled = signature(middle);
    const Point centre = onScreen(*p.modelView).center();
    m_browser->call(fnd::Json::object().set("cmd", "click").set("x", centre.x).set("y", centre.y).set("count", 2));
    ASSERT_TRUE(waitFor([&] { return p.player->scalingMode() == media::ScalingMode::None; }));
    freshPicture();
    EXPECT_NE(signature(middle), filled) << "the picture changed its scale";

    // A drag to the left, held, from ten seconds in: the panel shows the
    // position reached, the start (two steps back).
    p._model->videoModel->curDuration = 10;
    const Point from = rootPoint(300, 160), to = rootPoint(270, 160);
    m_browser->call(fnd::Json::object()
                        .set("cmd", "drag")
                        .set("from", fnd::Json::array().push(from.x).push(from.y))
                        .set("to", fnd::Json::array().push(to.x).push(to.y))
                        .set("steps", 6)
                        .set("ms", 300)
                        .set("hold", true));
    ASSERT_TRUE(waitFor([&] { return p.gestuerProgressView->alpha() == 1 && p.progressBar->curValue() == 0; }))
        << "the panel's alpha " << p.gestuerProgressView->alpha() << ", the bar at " << p.progressBar->curValue()
        << ", the model at " << p._model->videoModel->curDuration << ", the player "
        << (int)p.player->playbackState() << " at " << p.player->currentPlaybackTime() << " after "
        << p.player->stats().stalls << " times run dry, the bars " << (p.controlView->isHidden() ? "hidden" : "up");
    const Rect panel = onScreen(*p.gestuerProgressView);
    auto darkShare = [&] {
        std::vector<Color> px = pagePixels(panel.insetBy(8, 8), 4);
        int dark = 0;
        for (const Color& c : px)
            dark += screentest::near(c, Color::rgb255(0x22, 0x22, 0x22), 0.08);
        return (double)dark / (double)px.size();
    };
    freshPicture();
    EXPECT_GT(darkShare(), 0.5) << "the seek panel over the video";
    shot("page_player_seek_panel.png");
    EXPECT_EQ(static_cast<ui::Label*>(p.gestuerProgressView->viewWithTag(100))->text(), "00:00");
    for (int tag : {100, 101}) {
        const auto* time = static_cast<ui::Label*>(p.gestuerProgressView->viewWithTag(tag));
        EXPECT_GE(time->frame().width(), ui::TextMetrics::width(time->text(), time->font()))
            << "\"" << time->text() << "\" whole on one line, not cut to dots";
    }

    // Let go: the panel fades and the video plays on from the start.
    m_browser->command("release");
    ASSERT_TRUE(waitFor([&] {
        return p.gestuerProgressView->alpha() == 0 && p.player->playbackState() == media::PlaybackState::Playing;
    }));
    freshPicture();
    EXPECT_LT(darkShare(), 0.2) << "the panel is gone";

    // The page's television: a minute's video moves to it, and back when
    // it goes.
    closePlayer();
    PlayerViewController& l = openMinuteVideo();
    ASSERT_TRUE(waitFor([&] { return playing(l); }));
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "tv"));
    ASSERT_TRUE(waitFor([&] { return l.airScreenWindow && l.player->view()->superview() == l.airScreenWindow.get(); }));
    auto tvShows = [&] {
        fnd::Json at = fnd::Json::array().push(fnd::Json::array().push(640).push(360));
        const fnd::Json c = m_browser->call(fnd::Json::object().set("cmd", "tvPixels").set("points", at))["pixels"][0];
        return c[0].asInt() + c[1].asInt() + c[2].asInt() > 60;
    };
    ASSERT_TRUE(waitFor([&] {
        m_server->pictures().drawNow();
        return m_browser->shown()["externalConnected"].asBool() && tvShows();
    })) << "the video on the page's television";
    shot("page_player_second_screen.png");
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "tv"));
    ASSERT_TRUE(waitFor([&] { return !l.airScreenWindow && l.player->view()->superview() == l.playerView.get(); }));
    EXPECT_EQ(l.player->view()->frame(), l.playerView->frame());
    EXPECT_TRUE(m_window->isKeyWindow()) << "the phone's window is key again once the television's has gone";

    // The control bar: the play button plays the paused video again.
    showBars(l);
    l.cnacelHidePlayControl(true);
    const std::string heldWhy = pauseThatHolds(l, [&] { click(*l.pauseBtn); });
    ASSERT_TRUE(heldWhy.empty()) << heldWhy;
    ASSERT_TRUE(waitFor([&] { return !l.playBtn->isHidden(); }));
    const int64_t framesPaused = l.player->stats().framesShown;
    const size_t reportsBefore = beacon().size();
    click(*l.playBtn);
    ASSERT_TRUE(waitFor([&] {
        return l.player->playbackState() == media::PlaybackState::Playing &&
               l.player->stats().framesShown > framesPaused + 2;
    })) << "the video plays again";
    // The click's own report (a stall later may add its own after it).
    ASSERT_GT(beacon().size(), reportsBefore);
    EXPECT_NE(beacon()[reportsBefore].find("+play"), std::string::npos) << beacon()[reportsBefore];

    // The scale button: full screen.
    click(*l.scaleBtn);
    ASSERT_TRUE(waitFor([&] {
        return l.screenStatus == PlayerViewController::kScreenFull && ui::pendingAnimationCount() == 0;
    }));
    showBars(l);
    l.cnacelHidePlayControl(true);

    // The volume button shows its bar; a click along the bar sets the volume
    // there.
    click(*l.volumnBtn);
    ASSERT_TRUE(waitFor([&] { return !l.volumView->isHidden() && ui::pendingAnimationCount() == 0; }));
    EXPECT_EQ(l.view()->window()->hitTestWindow(l.volumnBtn->convertPoint(l.volumnBtn->bounds().center(), nullptr)),
              l.volumnBtn.get())
        << "the bar leaves its button to the next click";
    media::MusicPlayer& music = media::MusicPlayer::applicationMusicPlayer();
    const float volumeBefore = music.volume();
    const float wanted = volumeBefore > 0.5f ? 0.25f : 0.75f;
    const ui::View& track = *l.volumSlider->borderView();
    click(onPage(*l.volumSlider, Point(wanted * track.frame().width(), track.frame().center().y)));
    ASSERT_TRUE(waitFor([&] { return std::abs(music.volume() - volumeBefore) > 0.2f; }))
        << "the volume was " << volumeBefore << ", is " << music.volume();
    EXPECT_NEAR(music.volume(), wanted, 0.1);
    EXPECT_FLOAT_EQ(l.volumSlider->curValue(), music.volume());

    // The bitrate menu by a click, and its low stream's row: the player
    // plays the low variant.
    ASSERT_FALSE(l.malvBtn->isHidden());
    ASSERT_NE(l._model->defaultStreamKey, kPlayerStreamLow);
    click(*l.malvBtn);
    ASSERT_TRUE(waitFor([&] { return !l.malvView->isHidden() && !l.malvView->subviews().empty(); }));
    std::shared_ptr<ui::Button> lowRow;
    for (const ui::ViewPtr& v : l.malvView->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->title(ui::StateDisabled) == kPlayerStreamLow)
            lowRow = b;
    ASSERT_TRUE(lowRow) << "the menu lists the low stream";
    freshPicture();
    shot("page_player_bitrate_menu.png");
    // The history holds where the first player of the video left it: the
    // change goes on from the bar, not from there.
    const int beforeLow = l.progressBar->curValue();
    click(*lowRow);
    const std::string low = m_sim.Url("/hls/vod/long/v200000/index.m3u8");
    ASSERT_TRUE(waitFor([&] {
        return l.player && l.player->contentURL() == low && l.player->playbackState() == media::PlaybackState::Playing;
    })) << "the low stream plays: " << (l.player ? l.player->contentURL() : "no movie player");
    EXPECT_EQ(l._model->defaultStreamKey, kPlayerStreamLow);
    EXPECT_TRUE(l.malvView->isHidden());
    EXPECT_GE(l.player->currentPlaybackTime(), beforeLow - 1) << "on from the bar";

    // A second change, to the normal stream, by the menu again: the video
    // goes on and its player stays open. (The change hid the bars: they
    // slide away first.)
    ASSERT_TRUE(waitFor([] { return ui::pendingAnimationCount() == 0; }));
    showBars(l);
    l.cnacelHidePlayControl(true);
    if (l.malvView->isHidden())
        click(*l.malvBtn);
    ASSERT_TRUE(waitFor([&] { return !l.malvView->isHidden() && !l.malvView->subviews().empty(); }))
        << "the menu opened: the bars " << (l.controlView->isHidden() ? "hidden" : "up") << ", the button "
        << (l.malvBtn->isHidden() ? "hidden" : "shown");
    std::shared_ptr<ui::Button> normalRow;
    for (const ui::ViewPtr& v : l.malvView->subviews())
        if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->title(ui::StateDisabled) == kPlayerStreamNormal)
            normalRow = b;
    ASSERT_TRUE(normalRow) << "the menu lists the normal stream";
    const std::string normal = l._model->streamsDict.at(kPlayerStreamNormal);
    const int beforeNormal = l.progressBar->curValue();
    click(*normalRow);
    ASSERT_TRUE(waitFor([&] {
        return l.isClosed() || (l.player && l.player->contentURL() == normal &&
                                l.player->playbackState() == media::PlaybackState::Playing);
    })) << "the normal stream plays: " << (l.player ? l.player->contentURL() : "no movie player");
    ASSERT_FALSE(l.isClosed()) << "the second change closed the video";
    EXPECT_EQ(l._model->defaultStreamKey, kPlayerStreamNormal);
    EXPECT_GE(l.player->currentPlaybackTime(), beforeNormal - 1) << "on from the bar";
}

namespace {

// A live channel with its time-shift bar, in full screen.
class PlayerPageTimeShiftTest : public PlayerPageTest {
protected:
    bool allowsTimeShift() const override { return true; }
};

} // namespace

TEST_F(PlayerPageTimeShiftTest, APersonReturnsToLiveWhileASeekIsStillChecked)
{
    // The simulator's media follow the real clock: so does its service
    // clock here, and the bar's window with it.
    ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", "")));
    AppDelegate::sharedInstance().setLastScreenStatus(1);
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing && p.TSView &&
               p.TSView->firstIsOK() && p.TSView->rendersInFlight() == 0 && p.TSView->m_iEpgArrayCount > 0;
    })) << "the channel plays with its bar drawn";
    ASSERT_EQ(p.screenStatus, PlayerViewController::kScreenFull);
    const std::string liveUrl = p.player->contentURL();
    std::shared_ptr<TimeShiftedView> bar = p.TSView;
    openPage();
    showBars(p);
    p.cnacelHidePlayControl(true);
    ASSERT_TRUE(waitFor([] { return ui::pendingAnimationCount() == 0; }));

    // A click on the bar a little left of its thumb; the simulator holds
    // the seek's copyright answer.
    ASSERT_TRUE(faultFor("/json/shiyi/bq.json", fnd::Json(), "delay", 500, 60000));
    const double x = bar->scrollView->contentOffset().x + bar->bounds().width() / 2 - 150;
    const Point seek = bar->scrollView->convertPoint(Point(x, 50), nullptr);
    click(Rect(seek.x - 1, seek.y - 1, 2, 2));
    ASSERT_TRUE(waitFor([&] { return bar->isCheckingCopyright(); })) << "the seek's check is out";

    // The return-to-live button while it is out.
    ASSERT_TRUE(waitFor([&] { return p.returnToZhiboBtn->alpha() == 1 && ui::pendingAnimationCount() == 0; }));
    click(*p.returnToZhiboBtn);
    ASSERT_TRUE(waitFor([&] { return p.returnToZhiboBtn->alpha() == 0; })) << "the click returned to live";
    ASSERT_TRUE(m_sim.Control("release", fnd::Json::object()));
    ASSERT_TRUE(waitFor([&] { return !bar->isCheckingCopyright(); }));
    // The step after an answer heard is due 0.2 s later: this mark runs
    // after it.
    auto after = std::make_shared<bool>(false);
    fnd::RunLoop::main().postAfter(0.5, [after] { *after = true; });
    ASSERT_TRUE(waitFor([&] { return *after; }));
    ASSERT_TRUE(waitFor([&] {
        return p._model->playType != kPlayTypeZhibo ||
               (p.player && p.player->contentURL() == liveUrl &&
                p.player->playbackState() == media::PlaybackState::Playing);
    }));
    EXPECT_EQ(p._model->playType, kPlayTypeZhibo) << "the held answer took the player to "
                                                  << (p.player ? p.player->contentURL() : "nothing");
    EXPECT_EQ(p.player->contentURL(), liveUrl);
}

namespace {

// The page's colours along a line of picture points, a point apart.
std::vector<Color> pageLine(screentest::ScreenBrowser& browser, Point from, Point step, int n)
{
    fnd::Json list = fnd::Json::array();
    for (int i = 0; i < n; i++)
        list.push(fnd::Json::array().push(from.x + i * step.x).push(from.y + i * step.y));
    fnd::Json r = browser.call(fnd::Json::object().set("cmd", "pixels").set("points", list));
    std::vector<Color> out;
    for (int i = 0; i < n; i++)
        out.push_back(browsertest::fromJson(r["pixels"][i]));
    return out;
}

bool shareWhite(const Color& c) { return c.r > 0.985 && c.g > 0.985 && c.b > 0.985; }

// Rows of the page's picture, from its foot up, that are the share sheet's
// white cancel button in the column at x (the bar above it is grey).
int cancelRowsAtFoot(screentest::ScreenBrowser& browser, const ui::Size& picture, double x)
{
    const std::vector<Color> up = pageLine(browser, Point(x, picture.height - 0.5), Point(0, -1), 90);
    return (int)(std::find_if_not(up.begin(), up.end(), shareWhite) - up.begin());
}

} // namespace

// A person shares a live channel from its bars, with the phone upright and
// then turned: the sheet's cancel button shows whole at the foot of the
// screen (all its 44 points, the sheet's grey bar above it), and a click on
// it takes the sheet away.
TEST_F(PlayerPageTest, TheShareSheetsCancelShowsWholeAndClosesTheSheet)
{
    PlayerViewController& p = openLive(live("cctv-qiro"));
    ASSERT_TRUE(waitFor([&] { return p.player && p.player->playbackState() == media::PlaybackState::Playing; }));
    openPage();
    for (int status : {PlayerViewController::kScreenPortrait, PlayerViewController::kScreenFull}) {
        SCOPED_TRACE(status == PlayerViewController::kScreenFull ? "turned" : "upright");
        if (status == PlayerViewController::kScreenFull)
            turn(p, status);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(p.screenStatus, status);
        showBars(p);
        if (HasFatalFailure())
            return;
        p.cnacelHidePlayControl(true);
        click(*p.leftMenuShareBtn);
        std::shared_ptr<ShareViewController> sheet;
        ASSERT_TRUE(waitFor([&] {
            sheet = p.shareViewController;
            return sheet && sheet->isViewLoaded() && sheet->view()->superview() && ui::pendingAnimationCount() == 0 &&
                   sheet->categoryBGView->alpha() > 0.5;
        })) << "the share button raised the sheet";
        freshPicture();
        shot(status == PlayerViewController::kScreenFull ? "page_share_sheet_turned.png" : "page_share_sheet.png");
        const ui::Size picture = m_server->pictures().geometry().pictureSize();
        // Beside the button's title, which stands in its middle.
        const int rows = cancelRowsAtFoot(*m_browser, picture, 8);
        EXPECT_GE(rows, 43) << "the cancel button is cut at the screen's foot";
        EXPECT_LE(rows, 45);
        ASSERT_GT(rows, 4) << "no cancel button at the screen's foot";
        // Its middle, where its white ends to the right (its title
        // breaks the white for a few points only).
        const double y = picture.height - rows / 2.0;
        const std::vector<Color> across = pageLine(*m_browser, Point(0.5, y), Point(1, 0), (int)picture.width);
        int right = 0;
        for (int x = 0, gap = 0; x < (int)across.size() && gap < 30; x++)
            if (shareWhite(across[x]))
                right = x, gap = 0;
            else
                gap++;
        click(Point((right + 1) / 2.0, y));
        ASSERT_TRUE(waitFor([&] { return !sheet->view()->superview() && ui::pendingAnimationCount() == 0; }))
            << "the click on cancel took the sheet away";
        freshPicture();
        EXPECT_LT(cancelRowsAtFoot(*m_browser, picture, 8), 4) << "the sheet is gone from the page";
    }
}

// A person opens the bitrate menu in a video's bars and then clicks another
// button of the bars: the menu's dark panel goes from the page, whichever
// button it was.
TEST_F(PlayerPageTest, AnotherButtonOfTheBarsClosesTheBitrateMenuOnThePage)
{
    // The menu's panel is seen to go by the video's pixels under it.
    openPage("?video=0");
    PlayerViewController& p = openMinuteVideo();
    ASSERT_TRUE(waitFor([&] { return playing(p); }));
    showBars(p);
    if (HasFatalFailure())
        return;
    p.cnacelHidePlayControl(true);
    click(*p.scaleBtn);
    ASSERT_TRUE(waitFor([&] {
        return p.screenStatus == PlayerViewController::kScreenFull && ui::pendingAnimationCount() == 0;
    }));

    // The share of the menu's part of the page that is dark.
    auto darkShare = [&](const Rect& r) {
        const std::vector<Color> px = pagePixels(r.insetBy(2, 2), 2);
        const int dark = count(px, [](const Color& c) { return c.r < 0.22 && c.g < 0.22 && c.b < 0.22; });
        return (double)dark / (double)px.size();
    };
    struct Case {
        const char* name;
        std::shared_ptr<ui::Button> button;
        std::function<bool()> done;
    } cases[] = {
        {"volume", p.volumnBtn, [&] { return !p.volumView->isHidden(); }},
        {"lock", p.suopinBtn, [&] { return p.suopinBtn->isSelected(); }},
        {"pause", p.pauseBtn, [&] { return p.player->playbackState() == media::PlaybackState::Paused; }},
    };
    // A click on a button sets the bars to slide away six seconds later;
    // the test reads the page more slowly than that on a busy machine, so
    // they stay up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitFor([] { return ui::pendingAnimationCount() == 0; }));
        showBars(p);
        if (HasFatalFailure())
            return;
        p.cnacelHidePlayControl(true);
        ASSERT_FALSE(p.malvBtn->isHidden());
        ASSERT_FALSE(c.button->isHidden());
        if (p.malvView->isHidden())
            click(*p.malvBtn);
        ASSERT_TRUE(waitFor([&] {
            return !p.malvView->isHidden() && !p.malvView->subviews().empty() && ui::pendingAnimationCount() == 0;
        })) << "the bitrate button opened the menu";
        p.cnacelHidePlayControl(true);
        const Rect menu = onPage(*p.malvView);
        freshPicture();
        EXPECT_GT(darkShare(menu), 0.6) << "the menu's panel on the page";
        click(*c.button);
        ASSERT_TRUE(waitFor(c.done)) << "the button did its own work";
        p.cnacelHidePlayControl(true);
        freshPicture();
        shot(std::string("page_bitrate_after_") + c.name + ".png");
        EXPECT_LT(darkShare(menu), 0.3) << "the menu is gone from the page";
        EXPECT_TRUE(p.malvView->isHidden());
    }
}

// A person plugs in the page's television while a video plays: the video
// moves to it, and the phone's video area, black without its picture, says
// on the page that the video plays on the television, until the television
// goes and the picture comes back.
TEST_F(PlayerPageTest, ThePhonesVideoAreaSaysThePictureIsOnTheTelevision)
{
    // A viewer who has seen the gestures' guide over the picture.
    fnd::UserDefaults::standard().setBool("kShowProgressPromt", true);
    openPage();
    PlayerViewController& p = openMinuteVideo();
    ASSERT_TRUE(waitFor([&] { return playing(p); }));

    // The note: a label in the video area with these words.
    const std::string words = "正在电视上播放";
    auto note = [&]() -> const ui::Label* {
        for (const ui::ViewPtr& v : p.playerView->subviews())
            if (auto* l = dynamic_cast<const ui::Label*>(v.get()); l && !l->isHidden() && l->text() == words)
                return l;
        return nullptr;
    };

    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "tv"));
    ASSERT_TRUE(waitFor([&] { return p.airScreenWindow && p.player->view()->superview() == p.airScreenWindow.get(); }));
    ASSERT_TRUE(waitFor([&] {
        m_server->pictures().drawNow();
        return m_browser->shown()["externalConnected"].asBool();
    })) << "the page shows its television";
    freshPicture();
    shot("page_player_on_television.png");
    const ui::Label* shown = note();
    ASSERT_NE(shown, nullptr) << "the video area names where the picture is";
    // The page shows the note's words as the label alone draws them (over
    // nothing else), wherever the turned page has them; they are lit.
    const ui::Size size = ui::TextMetrics::size(words, shown->font());
    const Rect b = shown->bounds();
    const std::vector<Point> points =
        grid(Rect(b.midX() - size.width / 2, b.midY() - size.height / 2, size.width, size.height), 0.5);
    std::vector<Point> onThePage;
    for (Point q : points)
        onThePage.push_back(onPage(*shown, q));
    const std::vector<Color> seen = pagePixels(onThePage);
    EXPECT_GT(count(seen, [](const Color& c) { return c.r > 0.5 && c.g > 0.5 && c.b > 0.5; }), 30)
        << "the phone's video area has words on the page, not plain black";
    const ui::Image drawn = ui::render(const_cast<ui::Label&>(*shown), 2);
    int same = 0;
    for (size_t i = 0; i < seen.size(); i++)
        same += browsertest::close(seen[i], drawn.pixel((int)(points[i].x * 2), (int)(points[i].y * 2)), 0.16);
    EXPECT_GT(same, (int)seen.size() * 9 / 10) << "the note's words on the page, with nothing over them";

    // The television unplugged: the picture is back, the note gone.
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "tv"));
    ASSERT_TRUE(waitFor([&] { return !p.airScreenWindow && p.player->view()->superview() == p.playerView.get(); }));
    EXPECT_EQ(note(), nullptr);
}

// The page plays the video itself, under the picture: its <video> plays
// where the phone's video area is, the bars show over it and take clicks
// (pause pauses the page's video too). A page asked for pictures
// (?video=0), and one whose browser cannot play the stream, have the video
// in the pictures instead.
TEST_F(PlayerPageTest, TheVideoPlaysInThePageUnderTheBars)
{
    fnd::UserDefaults::standard().setBool("kShowProgressPromt", true);
    openPage();
    auto m = std::make_shared<PlayerModel>();
    m->playType = kPlayTypeVideo;
    m->videoModel = std::make_shared<VideoModel>();
    m->videoModel->vid = "long";
    m->videoModel->title = "一分钟";
    PlayerViewController& p = openPlayer(m);
    ASSERT_TRUE(waitFor([&] {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing &&
               p.player->stats().framesShown > 0;
    }));
    const ui::View& area = *p.player->view();

    // The page's video plays on, in the phone's video area.
    fnd::Json s;
    ASSERT_TRUE(waitFor([&] {
        s = m_browser->shown();
        return s["videoShown"].asBool() && s["videoFrames"].asInt() > 0 && s["videoTime"].asDouble() > 0;
    }, 60)) << s.dump();
    const double started = s["videoTime"].asDouble();
    ASSERT_TRUE(waitFor([&] { return m_browser->shown()["videoTime"].asDouble() > started + 1; }, 60))
        << "the page's video time moves on";
    s = m_browser->shown();
    EXPECT_FALSE(s["videoPaused"].asBool());
    const Rect box(s["videoBox"][0].asDouble(), s["videoBox"][1].asDouble(), s["videoBox"][2].asDouble(),
                   s["videoBox"][3].asDouble());
    const Rect want = onPage(area);
    EXPECT_NEAR(box.x(), want.x(), 1);
    EXPECT_NEAR(box.y(), want.y(), 1);
    EXPECT_NEAR(box.width(), want.width(), 1);
    EXPECT_NEAR(box.height(), want.height(), 1);

    // The picture is clear over the video but for the bars, drawn there as
    // the application draws them.
    showBars(p);
    if (HasFatalFailure())
        return;
    p.cnacelHidePlayControl(true);
    freshPicture();
    shot("page_video_under_the_bars.png");
    const Rect bar = onPage(*p.controlView).intersection(want);
    ASSERT_FALSE(bar.isEmpty()) << "the control bar lies over the video";
    const std::vector<Color> overBar = pagePixels(grid(bar.insetBy(2, 2), 4));
    EXPECT_EQ(count(overBar, [](const Color& c) { return c.a < 1; }), 0) << "the bar is drawn whole over the video";
    const Rect middle(want.midX() - 20, want.midY() - 10, 40, 20);
    const std::vector<Color> overVideo = pagePixels(grid(middle, 4));
    EXPECT_EQ(count(overVideo, [](const Color& c) { return c.a > 0; }), 0) << "the video shows through";
    // (Its time goes on meanwhile.)
    EXPECT_GT(sameAsDrawn(grid(bar.insetBy(2, 2), 4), ui::render(*m_window, 2)), (int)overBar.size() * 9 / 10)
        << "the bar as the application draws it";

    // A click on pause reaches the player; the page's video pauses with it.
    const std::string pauseWhy = pauseThatHolds(p, [&] {
        browsertest::clickPauseOnStillBars(
            p, [&] { click(*p.modelView); }, [&](const ui::View& pause) { click(pause); },
            [&](const std::function<bool()>& pred, double sec) { return waitFor(pred, sec); });
    });
    ASSERT_TRUE(pauseWhy.empty()) << pauseWhy;
    EXPECT_TRUE(waitFor([&] { return m_browser->shown()["videoPaused"].asBool(); }, 30)) << "the page's video paused";

    // Pages that get the video in the pictures: the video area is drawn,
    // not clear, and shows the video's picture (not plain black).
    struct Case {
        const char* name;
        std::string query;
        bool broken;
    } cases[] = {{"asked for pictures", "?video=0", false}, {"cannot play the stream", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closePage();
        BrowserPage::openPage(m_root.path(), c.query, c.broken);
        ASSERT_TRUE(waitFor([&] {
            s = m_browser->shown();
            return !s["videoPlays"].asBool() && !m_server->pictures().status().video.left;
        }, 60)) << s.dump();
        EXPECT_FALSE(s["videoShown"].asBool());
        EXPECT_EQ(s["videoFallbacks"].asInt(), c.broken ? 1 : 0);
        freshPicture();
        const std::vector<Color> video = pagePixels(grid(want.insetBy(4, 4), 8));
        EXPECT_EQ(count(video, [](const Color& px) { return px.a < 1; }), 0) << "the video area is drawn";
        EXPECT_GT(count(video, [](const Color& px) { return px.r + px.g + px.b > 0.3; }), (int)video.size() / 4)
            << "with the video's picture in it";
    }
}
