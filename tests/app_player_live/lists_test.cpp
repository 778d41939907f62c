// The player's lists read back from the headless tree against the
// simulator: which list each table shows by its selected button, row
// counts and heights, the guide rows' state images and marks against the
// server clock (across a programme boundary, on a UTC+8 and a UTC device),
// the channel rows' stills and logos, the recommendations, the episode
// list and grid, the details by category and the recommended sets; the
// side panels and the portrait tabs; broken replies; pictures of each list.
#include <map>

#include "ListsTest.h"
#include "ShareViewController.h"
#include "foundation/Format.h"
#include "ui/Animation.h"
#include "ui/Label.h"
#include "ui/TextMetrics.h"

namespace {

using List = PlayerViewController::ShownList;

// Turns rows and detail labels into short strings, so a test can compare a whole list with one
// expectation and a failure prints the rows that differ. Panels and the return to portrait go
// through the real buttons.
class ListsTest : public PlayerListsTest {
protected:
    // Each guide row's state image, "+" when the row is marked and " dead"
    // when its button takes no touches, in the portrait day list or the
    // full-screen list.
    std::vector<std::string> guideLooks(PlayerViewController& p, bool fullScreen)
    {
        std::vector<std::string> out;
        // Both layouts show the same guide through different tables and cell classes, so the table
        // is picked once and the cell type in the loop.
        ui::TableView& t = fullScreen ? *p.zhiboTableView : *p.zhiboEPGTableView;
        for (int row = 0; row < t.numberOfRows(0); row++) {
            bool marked = false, live = false;
            ui::Image image;
            if (fullScreen) {
                auto c = rowCell<ZhiboFullEPGListCell>(t, row);
                // A missing cell ends the walk with one odd entry. The caller's comparison then
                // fails with a readable text and no null cell is used.
                if (!c)
                    return {"(no cell)"};
                marked = c->cellBtn->isSelected();
                EXPECT_EQ(c->tmpView->alpha(), marked ? 0.7 : 1.0) << row;
                live = c->cellBtn->isUserInteractionEnabled();
                image = c->statusImgView->image();
            } else {
                auto c = rowCell<EPGListCell>(t, row);
                if (!c)
                    return {"(no cell)"};
                marked = c->bgBtn->isSelected();
                // The row's small button and its wide one must agree on the mark; a mismatch is
                // reported with the row number.
                EXPECT_EQ(c->pointBtn->isSelected(), marked) << row;
                live = c->bgBtn->isUserInteractionEnabled();
                image = c->statusImageView->image();
            }
            // A marked row that takes touches reads "hui-fang-2-.png+", and an unmarked one that
            // takes none reads "empty.png dead". Expected strings have to keep this order.
            out.push_back(imageName(image) + (marked ? "+" : "") + (live ? "" : " dead"));
        }
        return out;
    }
    // Today's looks: rows before onAir ended, onAir on air, later rows not
    // started; then the rows of changed.
    static std::vector<std::string> looks(int onAir, const std::string& ended, const std::string& air,
                                          const std::map<int, std::string>& changed = {})
    {
        // With onAir 2, rows 0 and 1 get the ended text, row 2 the on-air text and the rest the
        // not-started image.
        std::vector<std::string> out;
        for (int row = 0; row < kGuideRows; row++)
            out.push_back(row < onAir ? ended : row == onAir ? air : "yu-yue-1-.png");
        // Applied last, so an entry replaces whatever the clock rule gave that row. The row
        // numbers must lie below kGuideRows, since the index is not checked.
        for (const auto& [row, look] : changed)
            out[(size_t)row] = look;
        return out;
    }
    // Opens a full-screen panel by its button (the bars shown first).
    void openPanel(PlayerViewController& p, ui::Button& button)
    {
        // The bars hide themselves after a while, so they are brought up before their button is
        // tapped.
        showBars(p);
        tapOn(button);
        run(0.4);
    }
    // Back to portrait by the title bar's back button.
    void leaveFullScreen(PlayerViewController& p)
    {
        showBars(p);
        tapOn(*p.titleLeftBtn);
        run(0.5);
        // An ASSERT needs a void function and leaves this helper alone, not the test that called
        // it.
        ASSERT_EQ(p.screenStatus, PlayerViewController::kScreenPortrait);
    }
    // A day tab of the strip (0 three days back, 3 today).
    ui::Button& dayTab(PlayerViewController& p, int i)
    {
        // The tabs are tagged from 10 on: i = 2 is tag 12, yesterday, and i = 3 is tag 13, today.
        return *static_cast<ui::Button*>(p.zhiboEPGView->viewWithTag(10 + i));
    }
    // The texts of the labels of the details container, top to bottom.
    static std::vector<std::string> detailLines(ui::TableViewCell& cell)
    {
        std::vector<std::string> out;
        // A cell without this container gives an empty list, which no expected list here matches.
        ui::View* box = cell.contentView()->viewWithTag(10);
        if (!box)
            return out;
        // The cast skips the picture and the description's text view. Positions are cut to whole
        // points, so a label at (110, 20) reads "110,20" before its text.
        for (const ui::ViewPtr& v : box->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(v.get()))
                out.push_back(fnd::format("%d,%d %s", (int)l->frame().x(), (int)l->frame().y(), l->text().c_str()));
        return out;
    }
};

} // namespace

TEST_F(ListsTest, EachTableShowsTheListOfItsSelectedButtonWithItsRowsAndHeights)
{
    PlayerViewController& p = openChannel(channel());
    EXPECT_EQ(p.shownList(*p.zhiboEPGTableView), List::DayGuide);
    EXPECT_EQ(p.zhiboEPGTableView->numberOfRows(0), kGuideRows);
    EXPECT_EQ(p.zhiboEPGTableView->rectForRow(ui::IndexPath::forRow(3, 0)).height(), 46);
    picture("lists_portrait_guide.png");
    enterFullScreen(p);
    // No button of the group is selected yet, so the shared table has no list to show and must
    // report no rows.
    EXPECT_EQ(p.shownList(*p.zhiboTableView), List::None);
    EXPECT_EQ(p.zhiboTableView->numberOfRows(0), 0);
    struct {
        ui::Button* button;
        List list;
        int rows;
        double height;
        const char* picture;
    } cases[] = {
        {p.zhiboTitleEpgBtn.get(), List::FullGuide, kGuideRows, 48, "lists_full_guide.png"},
        {p.zhiboTitlePindaoBtn.get(), List::FullChannels, kChannelRows, 97, "lists_full_channels.png"},
        {p.zhiboTitleTuijianBtn.get(), List::FullTuijian, 3, 120, "lists_full_recommendations.png"},
    };
    // The panels are opened one after another without closing, so the second and third rounds also
    // check that an open panel changes its content.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        openPanel(p, *c.button);
        EXPECT_TRUE(c.button->isSelected());
        // Each selected button adds one, so a button left selected from the round before makes the
        // sum 2.
        int selected = 0;
        for (const auto& b : {p.zhiboTitleEpgBtn, p.zhiboTitlePindaoBtn, p.zhiboTitleTuijianBtn})
            selected += b->isSelected();
        EXPECT_EQ(selected, 1) << "one button of the group at a time";
        EXPECT_EQ(p.shownList(*p.zhiboTableView), c.list);
        EXPECT_EQ(p.zhiboTableView->numberOfRows(0), c.rows);
        EXPECT_EQ(p.zhiboTableView->rectForRow(ui::IndexPath::forRow(1, 0)).height(), c.height);
        // Checked before the wait for pictures, so that the rows are known to be there from the
        // opening itself.
        EXPECT_FALSE(p.zhiboTableView->visibleCells().empty()) << "the panel shows its rows as it opens";
        // The rows' pictures in before drawing.
        EXPECT_TRUE(waitReal([&] { return qtest::imagesSettled(*p.zhiboTableView); }));
        picture(c.picture);
    }
}

TEST_F(ListsTest, GuideRowsShowEachStateAndMarkThePlayedRowByItsListsDay)
{
    PlayerViewController& p = openChannel(channel());
    const std::string ended = "hui-fang-1-.png";
    // A live play marks the programme on air in both lists.
    EXPECT_EQ(guideLooks(p, false), looks(kOnAirRow, ended, "zhi-bo-bo-fang-2-.png+"));
    // A reminder of a programme not started changes its image.
    p.doOrder((*p.todayEPGArray())[kLaterRow]);
    const std::map<int, std::string> reminder = {{kLaterRow, "yu-yue-2-.png"}};
    EXPECT_EQ(guideLooks(p, false), looks(kOnAirRow, ended, "zhi-bo-bo-fang-2-.png+", reminder));
    // A replay of an ended row by its own button: that row is marked, the
    // programme on air no longer is.
    auto row = rowCell<EPGListCell>(*p.zhiboEPGTableView, kEndedRow);
    ASSERT_TRUE(row);
    tapOn(*row->bgBtn);
    ASSERT_EQ(p._model->playType, kPlayTypeBackWatch);
    // Starts from the reminder's row, because the replay must leave that image as it was.
    std::map<int, std::string> replay = reminder;
    replay[kEndedRow] = "hui-fang-2-.png+";
    EXPECT_EQ(guideLooks(p, false), looks(kOnAirRow, ended, "zhi-bo-bo-fang-1-.png", replay));
    picture("lists_portrait_guide_replay.png");
    // Yesterday's list has its own row at that index: it is not marked.
    tapOn(dayTab(p, 2));
    // Yesterday's guide is loaded when its tab is tapped, so its date has to be in the model
    // before the rows are read.
    ASSERT_TRUE(waitFor([&] { return p._model->zhiboEPGDatas.count("20261212") == 1; }));
    EXPECT_EQ(p.zhiboEPGTableView->numberOfRows(0), kGuideRows);
    // The play is remembered as today's date plus kEndedRow. A row compared by index alone would
    // be marked here too; the full comparison shows that no row is.
    EXPECT_EQ(guideLooks(p, false), std::vector<std::string>(kGuideRows, ended));
    // Back to today's tab before going on with the full-screen list.
    tapOn(dayTab(p, 3));
    // Full screen marks the replayed row of today's list.
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitleEpgBtn);
    EXPECT_EQ(guideLooks(p, true), looks(kOnAirRow, ended, "zhi-bo-bo-fang-1-.png", replay));
    picture("lists_full_guide_replay.png");
    // A channel that may not be replayed: ended rows show nothing and take
    // no touches.
    p._model->allowBackWatch = false;
    // The flag was written straight into the model, which redraws nothing, so the reload is needed
    // for the rows to take it up.
    p.zhiboTableView->reloadData();
    // The replayed row loses its mark as well, since it is an ended row like the others; the
    // on-air row and the reminder are untouched.
    EXPECT_EQ(guideLooks(p, true),
              looks(kOnAirRow, "empty.png dead", "zhi-bo-bo-fang-1-.png", {{kLaterRow, "yu-yue-2-.png"}}));
}

TEST_F(ListsTest, TheServerClockMovesTheStatesAndTheNamedProgrammeAcrossABoundary)
{
    PlayerViewController& p = openChannel(channel());
    const std::string ended = "hui-fang-1-.png";
    // 15:59:58 on the service's clock: the row on air ends in two seconds.
    serverAt("Sun, 13 Dec 2026 07:59:58 GMT");
    run(1);
    EXPECT_EQ(guideLooks(p, false), looks(kOnAirRow, ended, "zhi-bo-bo-fang-2-.png+"));
    run(2);
    EXPECT_EQ(guideLooks(p, false), looks(kOnAirRow + 1, ended, "zhi-bo-bo-fang-2-.png+"))
        << "the once-a-second refresh redraws the rows against the clock";
    // The stored index and the row drawn as on air now differ by one. The drawing therefore
    // follows the clock, and code that needs the current programme can't rely on this index.
    EXPECT_EQ(p._model->zhiboPlayingIndex, kOnAirRow) << "an entry once found stays";

    // A share and the favourite's event name the programme on air now, not
    // the one on air when the player opened; a replay names the row played.
    const auto& today = *p.todayEPGArray();
    // Opens the share sheet, reads the programme it names, then takes the view out and drops the
    // controller, so the next call gets a sheet built anew instead of the old text.
    auto sharedProgramme = [&] {
        p.leftMenuShareBtnClicked();
        run(0.7);
        std::string named = p.shareViewController ? p.shareViewController->shareModel.zhiboCurrentEpg : "(no sheet)";
        if (p.shareViewController) {
            p.shareViewController->view()->removeFromSuperview();
            p.shareViewController.reset();
        }
        return named;
    };
    // Sends the button's action directly and reads the newest event. The empty check guards
    // back(), and an absent event shows up as an empty name.
    auto favouredProgramme = [&] {
        p.titleFavBtn->sendActions(ui::TouchUpInside);
        return svc::AppAnalytics::shared().events().empty() ? "" : svc::AppAnalytics::shared().events().back().action;
    };
    EXPECT_EQ(sharedProgramme(), today[kOnAirRow + 1]->t);
    EXPECT_EQ(favouredProgramme(), p._model->zhiboTitle + "_" + today[kOnAirRow + 1]->t);
    // From here a replay is in progress, so both names must switch from the clock's programme to
    // the row that was tapped.
    auto row = rowCell<EPGListCell>(*p.zhiboEPGTableView, kEndedRow);
    ASSERT_TRUE(row);
    tapOn(*row->bgBtn);
    ASSERT_EQ(p._model->playType, kPlayTypeBackWatch);
    EXPECT_EQ(sharedProgramme(), today[kEndedRow]->t);
    EXPECT_EQ(favouredProgramme(), p._model->zhiboTitle + "_" + today[kEndedRow]->t);
}

TEST_F(ListsTest, OnAUtcDeviceTodaysListBeginsTheNightBeforeAndAReplayNamesItsListsRow)
{
    // The zone is set before the clock and before the player opens, because the guide's times and
    // dates are worked out in the device's zone as it loads.
    ASSERT_TRUE(fnd::setDeviceTimeZone("UTC"));
    UITimer::setNowDateFromHTPPResponse(kSimDate);
    ASSERT_EQ(UITimer::yyyyMMdd(), kToday);
    PlayerViewController& p = openChannel(channel());
    const auto& today = *p.todayEPGArray();
    // The service's day on UTC+8 begins on the device's day before.
    EXPECT_EQ(today[0]->showSt, "15:30");
    // 15:30 UTC on the 12th is 23:30 on UTC+8, just before the service's midnight, so the first
    // rows of the list for the 13th carry the device's date of the 12th.
    EXPECT_EQ(today[0]->hideStrDate, "20261212");
    EXPECT_EQ(today[5]->hideStrDate, kToday);
    EXPECT_EQ(p._model->zhiboPlayingIndex, kOnAirRow);
    // 04:00 to 06:00 on UTC+8 is 20:00 to 22:00 UTC on the 12th, so the programme's device date
    // and its list's date differ for this row.
    constexpr int row = 3; // 04:00-06:00 on the service's clock, the evening before here
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitleEpgBtn);
    auto cell = rowCell<ZhiboFullEPGListCell>(*p.zhiboTableView, row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->cellLabel->text(), today[row]->showSt + " " + today[row]->t);
    tapOn(*cell->cellBtn);
    const PlayerModel& m = *p._model;
    EXPECT_EQ(m.playType, kPlayTypeBackWatch);
    // Date and index are used together to find the row again. With the programme's own date, index
    // 3 would be looked up in yesterday's list and give another programme.
    EXPECT_EQ(m.zhiboPlayingDate, kToday) << "the list's day, not the programme's";
    EXPECT_EQ(m.zhiboPlayingIndex, row);
    // Compares pointers: the date and index stored by the tap must lead back to the same programme
    // object, not to one that looks alike.
    ASSERT_EQ(p.currentBackWathEpg(), today[row]);
    const std::string replay = m_sim.Url("/media/live/sim/replay.m3u8") + "?start=" +
                               std::to_string(today[row]->stlong) + "&end=" + std::to_string(today[row]->etlong);
    ASSERT_TRUE(waitFor([&] { return p.player && p.player->contentURL() == replay; }))
        << "the replay of that row's programme";
    openPanel(p, *p.zhiboTitleEpgBtn);
    const std::vector<std::string> full = guideLooks(p, true);
    ASSERT_EQ(full.size(), (size_t)kGuideRows);
    EXPECT_EQ(full[row], "hui-fang-2-.png+");
    // The line above proves that the right row is marked; the count proves that no second row is.
    EXPECT_EQ(std::count_if(full.begin(), full.end(), [](const std::string& s) { return s.ends_with("+"); }), 1);
    leaveFullScreen(p);
    // The portrait list finds its marked row by its own table and cells, so it is checked
    // separately after leaving full screen.
    const std::vector<std::string> portrait = guideLooks(p, false);
    ASSERT_EQ(portrait.size(), (size_t)kGuideRows);
    EXPECT_EQ(portrait[row], "hui-fang-2-.png+");
    EXPECT_EQ(std::count_if(portrait.begin(), portrait.end(), [](const std::string& s) { return s.ends_with("+"); }), 1);
    picture("lists_utc_device_guide.png");
}

TEST_F(ListsTest, ChannelRowsShowLiveStillsRenewedEveryTenMinutesAndLogos)
{
    PlayerViewController& p = openChannel(channel());
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitlePindaoBtn);
    // This one value is both the time of the last renewal, in seconds, and the number put into the
    // stills' addresses. Changing it is what makes the pictures load again.
    const double renewed = p.epgImgRandom;
    EXPECT_NEAR(renewed, fnd::Date::now().seconds, 2);
    const std::string stills = m_sim.Url("/img/autoimg/");
    // Uses "%f", six decimals, because the address is compared as text: another precision would
    // differ even for the same time.
    auto still = [&](const std::string& escaped, double at) {
        return stills + escaped + "_01.png?livingrnd=" + fnd::format("%f", at);
    };
    // A channel with its own picture uses that; the others get a still named by their id. The id
    // is escaped: "../ch/x" becomes "..%2Fch%2Fx", which stays one segment of the path.
    struct {
        const char* channelId;
        std::string thumb; // "" : the still
        const char* escaped;
    } cases[] = {
        {"ch01", "", "ch01"},
        {"ch02", m_sim.Url("/img/zhibo/cctv2.png"), ""},
        {"../ch/x", "", "..%2Fch%2Fx"},
        {"a&b", "", "a%26b"},
        {"ch07", m_sim.Url("/img/zhibo/hunan.png"), ""},
        {"ch09", m_sim.Url("/img/zhibo/btv.png"), ""},
    };
    const auto& channels = p._model->pindaoDatas;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channelId);
        int row = -1;
        for (size_t i = 0; i < channels.size(); i++)
            if (channels[i]->channelId == c.channelId)
                row = (int)i;
        ASSERT_GE(row, 0);
        auto cell = rowCell<ZhiboPindaoCell>(*p.zhiboTableView, row);
        ASSERT_TRUE(cell);
        // (320 - 200) / 2 - 55 gives x = 5.
        EXPECT_EQ(cell->bgView->frame().origin, ui::Point((320 - 200) / 2 - 55, 0));
        EXPECT_EQ(cell->logoImageView->imageUrl(), channels[(size_t)row]->logoUrl);
        EXPECT_EQ(cell->thumbImageView->imageUrl(), c.thumb.empty() ? still(c.escaped, renewed) : c.thumb);
    }
    ASSERT_TRUE(waitReal([&] { return !m_sim.LogFor("/img/autoimg/ch01_01.png").empty(); })) << "the still is asked for";
    // The query in the request log shows that the number really travels with the fetch and is not
    // just held by the image view.
    EXPECT_EQ(m_sim.LogFor("/img/autoimg/ch01_01.png")[0]["query"].asText(), "livingrnd=" + fnd::format("%f", renewed));
    EXPECT_FALSE(m_sim.LogFor("/img/zhibo/cctv1-logo.png").empty()) << "and the logo";
    picture("lists_full_channels_stills.png");

    // Opened again less than ten minutes after the last renewal: the same
    // stills; ten minutes or more: new ones.
    struct {
        double ago;
        // The limit itself counts as old: 599.5 s keeps the value and 600 s renews it.
        bool renews;
    } openings[] = {{599.5, false}, {600, true}};
    // Fetches logged so far; each opening below is expected to add one.
    size_t fetched = m_sim.LogFor("/img/autoimg/ch01_01.png").size();
    for (const auto& o : openings) {
        SCOPED_TRACE(o.ago);
        tapOn(*p.zhiboTitlePindaoBtn); // closes
        run(0.4);
        // The bars come up first (their wait moves the clock); the still's
        // age is set at the very tap that opens the panel.
        showBars(p);
        // The tap must come directly after this reading with no run between them: the check below
        // compares the renewed value with it exactly.
        const double now = fnd::Date::now().seconds;
        p.epgImgRandom = now - o.ago;
        tapOn(*p.zhiboTitlePindaoBtn);
        // Without a renewal the value must be the one just planted, not the one from the first
        // opening.
        EXPECT_EQ(p.epgImgRandom, o.renews ? now : now - o.ago);
        run(0.4);
        auto cell = rowCell<ZhiboPindaoCell>(*p.zhiboTableView, 0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->thumbImageView->imageUrl(), still("ch01", p.epgImgRandom));
        // Each opening's address is a new one. Its fetch is waited for
        // before the next opening, which gives the cell another address and
        // drops a fetch not yet sent (a busy machine).
        fetched++;
        ASSERT_TRUE(waitReal([&] { return m_sim.LogFor("/img/autoimg/ch01_01.png").size() >= fetched; }))
            << "the new address is fetched";
        EXPECT_EQ(m_sim.LogFor("/img/autoimg/ch01_01.png").back()["query"].asText(),
                  "livingrnd=" + fnd::format("%f", p.epgImgRandom));
    }
}

TEST_F(ListsTest, RecommendationRowsAndAChannelWithoutRecommendations)
{
    PlayerViewController& p = openChannel(channel());
    EXPECT_FALSE(p.zhiboTitleTuijianBtn->isHidden());
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitleTuijianBtn);
    const char* titles[] = {"焦点访谈", "人世间", "山海情"};
    for (int row = 0; row < 3; row++) {
        auto cell = rowCell<PlayerZhiboTJCell>(*p.zhiboTableView, row);
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->view1->frame().origin, ui::Point((320 - 200) / 2 - 55, 0));
        EXPECT_EQ(cell->titleLabel1->text(), titles[row]);
        // The picture address is compared with the model's entry at the same row, so a shifted row
        // fails even when the titles happen to fit.
        EXPECT_EQ(cell->imgView1->imageUrl(), p._model->zhiboTuijianDatas[(size_t)row]->imgUrl);
    }
    closePlayer();

    PlayerViewController& q = openChannel(channel("ch02"), 0);
    EXPECT_TRUE(q.zhiboTitleTuijianBtn->isHidden()) << "an empty list keeps the button hidden";
}

TEST_F(ListsTest, EpisodesAreAListOrAGridByCategoryWithHighlightsSetsAndDetails)
{
    // CN26 is the category shown as a list here; CN06, cn09x and an empty category give the grid.
    struct {
        const char* category;
        bool grid;
    } kinds[] = {{"CN26", false}, {"CN06", true}, {"cn09x", true}, {"", true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.category);
        PlayerViewController& p = openSet(dianboSet("ten", k.category));
        EXPECT_EQ(p.dianboXuanjiListShow, !k.grid);
        ui::TableView& t = *p.dianboTableView;
        // The grid puts four episodes in a row, so ten need three rows; the list has a row for
        // each.
        EXPECT_EQ(t.numberOfRows(0), k.grid ? 3 : 10);
        EXPECT_EQ(t.rectForRow(ui::IndexPath::forRow(0, 0)).height(), k.grid ? 45 : 50);
        if (k.grid) {
            auto last = rowCell<DianboXuanjiJujiCell>(t, 2);
            ASSERT_TRUE(last);
            // A button's tag is row * 4 + column, so row 2 starts at 8, and the number shown is
            // the tag plus one.
            EXPECT_EQ(last->btn1->tag(), 8);
            EXPECT_EQ(last->btn1->title(ui::StateNormal), "第9集");
            EXPECT_EQ(last->btn2->tag(), 9);
            EXPECT_EQ(last->btn2->title(ui::StateNormal), "第10集");
            // Columns beyond the last episode are hidden, so the tenth episode ends the grid.
            EXPECT_TRUE(last->btn3->isHidden());
            EXPECT_TRUE(last->btn4->isHidden());
            auto first = rowCell<DianboXuanjiJujiCell>(t, 0);
            ASSERT_TRUE(first);
            EXPECT_TRUE(first->btn1->isSelected()) << "the episode playing";
            EXPECT_FALSE(first->btn2->isSelected());
        } else {
            // The first and last rows are enough to catch a shift by one in the numbering, and
            // just the first may be marked as playing.
            for (int row : {0, 9}) {
                auto cell = rowCell<DianboXuanjiCell>(t, row);
                ASSERT_TRUE(cell) << row;
                EXPECT_EQ(cell->itemBtn->title(ui::StateNormal), fnd::format("人世间 第%d集", row + 1));
                EXPECT_EQ(cell->itemBtn->isSelected(), row == 0);
                EXPECT_EQ(cell->itemBtn->contentEdgeInsets(), ui::EdgeInsets(6, 5, 0, 18));
            }
        }
        picture(std::string("lists_portrait_episodes_") + (k.grid ? "grid" : "list") + ".png");
        closePlayer();
    }
}

TEST_F(ListsTest, TheGridNumbersItsButtonsByLanguageAndTheListInsetsFollowTheSystemVersion)
{
    // Set before the player opens, since the titles are given as the rows are drawn. With language
    // 1 the buttons show the bare number.
    StringManager::sharedLanguageManager().setLanguage(1);
    PlayerViewController& p = openSet(dianboSet("ten", "CN06"));
    auto last = rowCell<DianboXuanjiJujiCell>(*p.dianboTableView, 2);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->btn1->title(ui::StateNormal), "9");
    EXPECT_EQ(last->btn2->title(ui::StateNormal), "10");
    closePlayer();
    // The language manager is shared, so the setting is put back before the rest of the test opens
    // its players.
    StringManager::sharedLanguageManager().setLanguage(0);
    struct {
        const char* version;
        // 10.0 is in the table because, compared as text, "10.0" sorts before "7.0" and would
        // wrongly get the insets of the older system.
        ui::EdgeInsets insets;
    } versions[] = {{"6.1", {0, 5, 0, 5}}, {"7.0", {6, 5, 0, 18}}, {"10.0", {6, 5, 0, 18}}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.version);
        configureDevice(v.version, 568, 2);
        PlayerViewController& q = openSet(dianboSet("ten", "CN26"));
        auto cell = rowCell<DianboXuanjiCell>(*q.dianboTableView, 0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->itemBtn->contentEdgeInsets(), v.insets);
        closePlayer();
    }
}

TEST_F(ListsTest, HighlightsAndRecommendedSetsInBothLayouts)
{
    // Mode 0 draws the sets with landscape pictures and mode 1 with portrait ones, while the
    // highlights are the same in both.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        PlayerViewController& p = openSet(dianboSet("ten", "CN26", mode));
        ui::TableView& t = *p.dianboTableView;
        tapOn(*p.dianboTabHotBtn);
        EXPECT_EQ(p.shownList(t), List::Highlights);
        EXPECT_EQ(t.numberOfRows(0), 3);
        EXPECT_EQ(t.rectForRow(ui::IndexPath::forRow(0, 0)).height(), 50);
        auto h = rowCell<DianboXuanjiCell>(t, 1);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->itemBtn->title(ui::StateNormal), "精彩看点：重逢");
        if (mode == 0)
            picture("lists_portrait_highlights.png");

        tapOn(*p.dianboTabTuijianBtn);
        EXPECT_EQ(p.shownList(t), List::Sets);
        // Five sets at two a row round up to three rows, the last half filled.
        EXPECT_EQ(t.numberOfRows(0), 3) << "five sets, two a row";
        EXPECT_EQ(t.rectForRow(ui::IndexPath::forRow(0, 0)).height(), mode == 0 ? 145 : 237);
        for (int row = 0; row < 3; row++) {
            auto cell = rowCell<DianboListCell>(t, row);
            ASSERT_TRUE(cell) << row;
            // Both layouts use one cell class, so the class name string is what tells which of the
            // two was built.
            EXPECT_EQ(cell->className(), std::string(mode == 1 ? "DianboListCell_PORT" : "DianboListCell_LAND"));
            EXPECT_EQ(cell->view1->frame().origin, ui::Point(3, 0));
            EXPECT_EQ(cell->view2->frame().origin, ui::Point(mode == 1 ? 165 : 162, 0));
            // Buttons are numbered by set, not by row: row 1 has tags 2 and 3. A tap handler can
            // use the tag directly as the index into the sets.
            EXPECT_EQ(cell->bgBtn1->tag(), row * 2);
            EXPECT_FALSE(cell->view1->isHidden());
            // In the half-filled row the right half is hidden, and its tag is left unchecked
            // because it stands for no set.
            EXPECT_EQ(cell->view2->isHidden(), row == 2) << "the last row holds one set";
            if (row < 2)
                EXPECT_EQ(cell->bgBtn2->tag(), row * 2 + 1);
        }
        // Reading the rows may have scrolled the table, so it is put back to the top before the
        // picture is taken.
        t.setContentOffset(ui::Point(0, 0));
        EXPECT_TRUE(waitReal([&] { return qtest::imagesSettled(t); }));
        picture(mode == 0 ? "lists_portrait_sets_land.png" : "lists_portrait_sets_port.png");
        closePlayer();
    }
    // Another presentation mode: no set rows are drawn.
    PlayerViewController& p = openSet(dianboSet("ten", "CN26", 2));
    tapOn(*p.dianboTabTuijianBtn);
    // The height for a mode that is neither 0 nor 1 is zero, so the rows take up no space.
    EXPECT_EQ(p.dianboTableView->rectForRow(ui::IndexPath::forRow(0, 0)).height(), 0);
}

TEST_F(ListsTest, TheDetailsRowListsItsCategorysLinesUnderThePicture)
{
    PlayerViewController& p = openSet(dianboSet("ten", "CN26", 1));
    tapOn(*p.dianboTabXiangqingBtn);
    ASSERT_EQ(p.shownList(*p.dianboTableView), List::Details);
    EXPECT_EQ(p.dianboTableView->numberOfRows(0), 1);
    // Set "ten": type 电视剧, director 李路, cast, region, 10 episodes,
    // 2022, channel CCTV-1, host 周秉昆, aired 2022-01-28.
    const std::string type = "110,0 类型：电视剧";
    // Each line is "x,y text", so both the choice of lines and their layout are fixed. A category
    // can share another's lines, as LANMU=1 does with CN26, and an unknown one such as XX9 gets
    // none.
    struct {
        const char* category;
        std::vector<std::string> lines;
    } cases[] = {
        {"CN07", {type, "110,20 导演：李路", "110,40 主演：雷佳音 / 辛柏青", "110,60 地区：中国大陆", "110,80 时长："}},
        {"", {type, "110,20 导演：李路", "110,40 主演：雷佳音 / 辛柏青", "110,60 地区：中国大陆", "110,80 时长："}},
        {"cn06", {type, "110,23 导演：李路", "110,43 主演：雷佳音 / 辛柏青", "110,63 地区：中国大陆", "110,83 集数：10"}},
        {"CN09", {"110,40 类型：电视剧", "110,63 地区：中国大陆", "110,83 年份：2022"}},
        {"CN26", {type, "110,23 频道：CCTV-1", "110,43 主持人：周秉昆", "110,63 播出时间：2022-01-28"}},
        {"LANMU=1", {type, "110,23 频道：CCTV-1", "110,43 主持人：周秉昆", "110,63 播出时间：2022-01-28"}},
        {"CNX1000", {type, "110,23 频道：CCTV-1", "110,43 播出时间：2022-01-28", "110,63 主讲人：周秉昆"}},
        {"CID=00", {"110,0 频道：CCTV-1", "110,23 播出时间：2022-01-28", "110,43 主持人：周秉昆"}},
        {"CN08", {"110,20 类型：电视剧", "110,43 地区：中国大陆", "110,63 集数：10", "110,83 年份：2022"}},
        {"XX9", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        // One player serves all the cases: the category is changed in its model and the reload
        // builds the row again from it.
        p._model->dianboCatCid = c.category;
        p.dianboTableView->reloadData();
        auto cell = p.dianboTableView->cellForRow(ui::IndexPath::forRow(0, 0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), "xiangqing Cell");
        std::vector<std::string> want = c.lines;
        // The heading of the description comes after the category's lines, at the same place
        // whatever their number, even when there are none.
        want.push_back("0,135 简介");
        EXPECT_EQ(detailLines(*cell), want);
        ui::View* box = cell->contentView()->viewWithTag(10);
        ASSERT_NE(box, nullptr);
        // The container follows the table's height less 20, so it fills the visible part and does
        // not grow with the lines.
        EXPECT_EQ(box->frame(), ui::Rect(12, 17, 295, p.dianboTableView->frame().height() - 20));
        picture(std::string("lists_details_") + (*c.category ? c.category : "none") + ".png");
    }
    // The description under the title, its text four blanks in.
    auto cell = p.dianboTableView->cellForRow(ui::IndexPath::forRow(0, 0));
    ui::View* box = cell->contentView()->viewWithTag(10);
    // The description is the last view added to the container; adding another view after it would
    // break this lookup.
    auto* text = dynamic_cast<ui::TextView*>(box->subviews().back().get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "    " + p._model->dianboDescModel->desc);
    // 155 is 20 below the heading at 135.
    EXPECT_EQ(text->frame().y(), 155);
    // The same font, width and height limit as the player's must be used here, because the view's
    // height is the measured text plus 35.
    const double h = ui::TextMetrics::size(text->text(), ui::Font::system(14), ui::Size(295, 2000)).height;
    EXPECT_EQ(text->frame().height(), 35 + h);
    closePlayer();

    // Landscape pictures and no picture move the lines.
    for (int mode : {0, 2}) {
        PlayerViewController& q = openSet(dianboSet("ten", "CN07", mode));
        tapOn(*q.dianboTabXiangqingBtn);
        auto c = q.dianboTableView->cellForRow(ui::IndexPath::forRow(0, 0));
        ASSERT_TRUE(c);
        const std::vector<std::string> lines = detailLines(*c);
        // Five lines for CN07 plus the heading, so index 1 is the director and index 5 the
        // heading.
        ASSERT_EQ(lines.size(), 6u) << mode;
        // In mode 0 the lines start further right, at 140 instead of 110. In mode 2 they keep x
        // 110, and it is the heading that moves up, to y 10.
        EXPECT_EQ(lines[1], mode == 0 ? "140,15 导演：李路" : "110,20 导演：李路");
        EXPECT_EQ(lines[5], mode == 0 ? "0,92 简介" : "0,10 简介");
        closePlayer();
    }
}

TEST_F(ListsTest, TheDetailsRowFillsTheSpaceUnderTheTabsOrItsText)
{
    PlayerViewController& p = openSet(dianboSet("tendata", "CN26", 0));
    ASSERT_TRUE(p._model->dianboDescModel);
    EXPECT_EQ(p._model->dianboDescModel->desc, "") << "the data shape's brief is empty";
    // Thirty letters without a break, then forty repeated sentences: long enough that the text,
    // not the free space, decides the row's height.
    const std::string longText = std::string(30, 'x') + " " + [] {
        std::string s;
        for (int i = 0; i < 40; i++)
            s += "北方城市一个平民区的故事。";
        return s;
    }();
    // The four blanks in front have to be measured too, as the row shows them and they can push a
    // word onto another line.
    auto measured = [](const std::string& desc) {
        return ui::TextMetrics::size("    " + desc, ui::Font::system(14), ui::Size(295, 2000)).height;
    };
    // The row is at least as high as the space under the tabs: 308 on a 568 screen, and 88 less,
    // 220, on a 480 one. Negative values pick one of the two formulas based on the text.
    struct {
        int mode;
        double screen;
        bool text;
        double want; // < 0: from the text's height
    } cases[] = {
        {0, 568, false, 308}, // d 122 < H 308
        {1, 480, false, 220}, // d 205 < H 220
        {1, 568, false, 308},
        {0, 568, true, -1},   // d + 1.1 h
        {1, 480, true, -2},   // d + 1.2 h on a small screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.screen << " " << c.text);
        // The screen, mode and text are changed under an open player, so the height has to be
        // worked out from their present values at the call.
        configureDevice("7.0", c.screen, 2);
        p._model->showListModel = c.mode;
        p._model->dianboDescModel->desc = c.text ? longText : "";
        double want = c.want;
        const double h = measured(longText);
        // The fixed part is 122 in mode 0 and 205 in mode 1. The text counts for 1.1 times its
        // height, or 1.2 times on the small screen.
        if (c.want == -1)
            want = 122 + 1.1 * h;
        else if (c.want == -2)
            want = 205 + 1.2 * h;
        EXPECT_DOUBLE_EQ(p.xiangqingRowHeight(), want);
    }
}

TEST_F(ListsTest, SidePanelsSlideInSwitchAndSlideOutAndKeepTheBarsUp)
{
    PlayerViewController& p = openChannel(channel());
    enterFullScreen(p);
    ui::TableView& panel = *p.zhiboTableView;
    const double W = p.playerView->frame().width();
    showBars(p);
    // Establishes that the hide was scheduled; otherwise finding it gone after the tap would prove
    // nothing.
    ASSERT_TRUE(p.isPending(PlayerViewController::Delayed::HidePlayControl)) << "the bars' auto-hide";
    tapOn(*p.zhiboTitleEpgBtn);
    EXPECT_FALSE(panel.isHidden());
    // The frame has its final value right at the tap, while the 0.3 s animation moves what is
    // seen. Code that reads the frame during the slide gets the end position.
    EXPECT_EQ(panel.frame().x(), W - panel.frame().width());
    EXPECT_EQ(panel.lastAnimation("position")->duration, 0.3);
    EXPECT_FALSE(p.isPending(PlayerViewController::Delayed::HidePlayControl)) << "the bars stay up";
    // The programme on air is in the middle of the panel.
    const ui::Rect onAir = panel.rectForRow(ui::IndexPath::forRow(kOnAirRow, 0));
    // The row's middle less the scroll offset is its place within the panel, which must be half
    // the panel's height.
    EXPECT_NEAR(onAir.midY() - panel.contentOffset().y, panel.frame().height() / 2, 0.5);
    // Another button switches the open panel's content.
    tapOn(*p.zhiboTitleTuijianBtn);
    EXPECT_FALSE(panel.isHidden());
    EXPECT_FALSE(p.zhiboTitleEpgBtn->isSelected());
    EXPECT_EQ(p.shownList(panel), List::FullTuijian);
    EXPECT_EQ(panel.numberOfRows(0), 3) << "reloaded as it switched";
    // Seven seconds without a touch, to show that switching the panel's content did not schedule
    // the hide again.
    run(7);
    EXPECT_FALSE(p.titleView->isHidden()) << "no auto-hide while the panel is used";
    // Its own button again closes it: off the right edge, then hidden.
    tapOn(*p.zhiboTitleTuijianBtn);
    EXPECT_FALSE(p.zhiboTitleTuijianBtn->isSelected());
    // The frame is off the edge at once but the table is still visible, because hiding it now
    // would cut the slide short. It is hidden when the animation ends, after 0.3 s.
    EXPECT_EQ(panel.frame().x(), W);
    EXPECT_FALSE(panel.isHidden());
    run(0.31);
    EXPECT_TRUE(panel.isHidden());
    // Opened again while it slides out: the slide-out's end hides nothing.
    tapOn(*p.zhiboTitleEpgBtn);
    tapOn(*p.zhiboTitleEpgBtn);
    // The third tap comes 0.1 s into the slide-out. Its end is due 0.2 s later, inside the next
    // run, and must notice that the panel is wanted again.
    run(0.1);
    tapOn(*p.zhiboTitleEpgBtn);
    run(0.5);
    EXPECT_FALSE(panel.isHidden());
    EXPECT_TRUE(p.zhiboTitleEpgBtn->isSelected());
    // Today's list empty: the guide panel opens without scrolling.
    tapOn(*p.zhiboTitleEpgBtn);
    run(0.4);
    // With no rows there is no programme on air to centre, and scrolling to a row that isn't there
    // has to be avoided.
    p._model->zhiboEPGDatas[UITimer::yyyyMMdd()].clear();
    // Reset so that the zero offset checked below can't be a leftover from the earlier centring.
    panel.setContentOffset(ui::Point(0, 0));
    tapOn(*p.zhiboTitleEpgBtn);
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.numberOfRows(0), 0);
    EXPECT_EQ(panel.contentOffset().y, 0);
    // Hiding the bars takes the panel with them.
    p.hidePlayControl();
    // Lets the slide-out finish, as the panel becomes hidden at its end and not at the call.
    run(0.4);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_FALSE(p.zhiboTitleEpgBtn->isSelected());
}

TEST_F(ListsTest, TheOnDemandPanelsShareTheirTable)
{
    PlayerViewController& p = openSet(dianboSet("ten", "CN26"));
    enterFullScreen(p);
    ui::TableView& panel = *p.dianboXuanjiTableView;
    openPanel(p, *p.dianboXuanjiBtn);
    EXPECT_EQ(p.shownList(panel), List::FullEpisodes);
    EXPECT_EQ(panel.numberOfRows(0), 10);
    EXPECT_EQ(panel.rectForRow(ui::IndexPath::forRow(0, 0)).height(), 47);
    auto first = rowCell<DianboFullXuanjiListCell>(panel, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->cellBtn->isSelected()) << "the episode playing";
    EXPECT_EQ(first->cellTextView->text(), "人世间 第1集");
    picture("lists_full_episodes.png");
    // Tapped while the episodes panel is open, so it checks a switch within the shared table
    // rather than a new opening.
    openPanel(p, *p.dianboTitleHotBtn);
    EXPECT_FALSE(p.dianboXuanjiBtn->isSelected());
    EXPECT_EQ(p.shownList(panel), List::FullHighlights);
    EXPECT_EQ(panel.numberOfRows(0), 3);
    auto second = rowCell<DianboFullXuanjiListCell>(panel, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->cellTextView->text(), "精彩看点：重逢");
    // The tag is the row's index in the list shown, so the handler must also know which list that
    // is: 1 means e02 or h02.
    EXPECT_EQ(second->cellBtn->tag(), 1);
    EXPECT_FALSE(second->cellBtn->isSelected());
    picture("lists_full_highlights.png");
}

TEST_F(ListsTest, ThePortraitTabsSwitchTheListAndItsFrame)
{
    PlayerViewController& p = openSet(dianboSet("ten", "CN26"));
    ui::TableView& t = *p.dianboTableView;
    // The guide's table, not shown for a set, serves as the measure of the full height the tabs
    // work with.
    const double guideHeight = p.zhiboEPGTableView->frame().height();
    // The selected tab again: nothing changes.
    const ui::Rect before = t.frame();
    const auto lastMove = p.dianboTabBtnBGImg->lastAnimation("position");
    tapOn(*p.dianboTabXuanjiBtn);
    EXPECT_EQ(t.frame(), before);
    // A tap on the tab already selected must not start the indicator's move.
    EXPECT_EQ(p.dianboTabBtnBGImg->lastAnimation("position").has_value(), lastMove.has_value());
    // The details without an ad keep the table's height.
    struct {
        // The order of the cases matters, because the first one expects the height left by the
        // episodes tab. With the ad loaded, the details give up 50 points for it.
        ui::Button* tab;
        bool ad;
        double y, height;
        bool adShown;
    } cases[] = {
        {p.dianboTabXiangqingBtn.get(), false, 37, before.height(), false},
        {p.dianboTabTuijianBtn.get(), false, 52, guideHeight, false},
        {p.dianboTabXiangqingBtn.get(), true, 37, guideHeight - 50, true},
        {p.dianboTabHotBtn.get(), true, 37, guideHeight, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab->title(ui::StateHighlighted));
        // Set before the tap, because the layout is worked out as the tab is chosen.
        p.isBotAdLoad = c.ad;
        tapOn(*c.tab);
        EXPECT_TRUE(c.tab->isSelected());
        EXPECT_EQ(t.frame().y(), c.y);
        EXPECT_EQ(t.frame().height(), c.height);
        // The last case still has the ad loaded but expects it hidden, so leaving the details must
        // take it away.
        EXPECT_EQ(!p.botAdView->isHidden(), c.adShown);
        EXPECT_TRUE(p.timePromptView->isHidden());
        // The indicator's frame is the chosen tab's at once; the 0.4 s animation covers the way
        // there.
        EXPECT_EQ(p.dianboTabBtnBGImg->frame(), c.tab->frame());
        EXPECT_EQ(p.dianboTabBtnBGImg->lastAnimation("position")->duration, 0.4);
    }
    closePlayer();

    // A column's highlights are its past episodes by date range: the strip
    // shows, and with none yet the date picker opens.
    auto column = dianboSet("column", "LANMU=1");
    // Both fields are filled before the player opens, since they make this set a column whose past
    // episodes are looked up by date.
    column->columnSo = 1;
    column->vsetPageid = "lm01";
    PlayerViewController& q = openPlayer(column);
    ASSERT_TRUE(waitFor([&] { return !q.dianboM3U8DataTimeStamp.empty(); }));
    ASSERT_TRUE(q._model->dianboJingxuanDatas.empty());
    const double height = q.zhiboEPGTableView->frame().height();
    tapOn(*q.dianboTabHotBtn);
    EXPECT_FALSE(q.timePromptView->isHidden());
    const double strip = q.timePromptView->frame().height();
    // The strip pushes the table down and shortens it by the same amount. With a strip of 30 the
    // table starts at 79 and is 39 shorter than the guide, so its lower edge stays where it was.
    EXPECT_EQ(q.dianboTableView->frame().y(), strip + 49);
    EXPECT_EQ(q.dianboTableView->frame().height(), height - strip - 9);
    EXPECT_FALSE(q.timePickerView->isHidden()) << "the date sheet opened";
}

TEST_F(ListsTest, BrokenRepliesLeaveEmptyListsAndNothingElse)
{
    // Three kinds of failure: a body that isn't JSON, JSON with the wrong types, and an error
    // status. The first two arrive with status 200, so the status alone can't catch them.
    struct {
        const char* name;
        const char* path;
        const char* body;
        int status;
    } cases[] = {
        {"channels as HTML", "/json/zhibo/lists/twelve.json", "<html>busy</html>", 200},
        {"channels of wrong types", "/json/zhibo/lists/twelve.json", R"({"data":{"items":"none"}})", 200},
        {"channels failing", "/json/zhibo/lists/twelve.json", "", 500},
        {"a guide of wrong types", "/json/zhibo/epg/made.json", R"({"ch01":{"program":{"t":1}}})", 200},
        {"recommendations as HTML", "/json/lanmu/tuijian.json", "<html></html>", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes first, so the case before leaves no broken route behind and the date and
        // route set next stay in force.
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", kSimDate)));
        ASSERT_TRUE(routeFor(c.path, fnd::Json(), c.body, c.status));
        PlayerViewController& p = openLive(channel());
        // Waits for the replies themselves rather than for rows, since a broken list brings none.
        ASSERT_TRUE(waitFor([&] { return listsAnswered(p); }));
        enterFullScreen(p);
        // All three panels are opened in every case, so one broken reply is also checked against
        // the two other lists.
        for (ui::Button* b : {p.zhiboTitleEpgBtn.get(), p.zhiboTitlePindaoBtn.get(), p.zhiboTitleTuijianBtn.get()}) {
            openPanel(p, *b);
            const int rows = p.zhiboTableView->numberOfRows(0);
            EXPECT_GE(rows, 0);
            // Each row the table counts must also be one it knows, so the count and the row data
            // can't drift apart after a bad reply.
            for (int r = 0; r < rows; r++)
                EXPECT_TRUE(p.zhiboTableView->hasRow(ui::IndexPath::forRow(r, 0)));
        }
        EXPECT_TRUE(alertTexts().empty()) << "a list's failure raises no alert";
        EXPECT_FALSE(p.isClosed());
        closePlayer();
    }
}

// The closed player stays with the application until the next play: a list
// still moving when it closed must not ask it for rows any more.
TEST_F(ListsTest, AListStillMovingWhenThePlayerClosesAsksItForNothing)
{
    struct {
        const char* name;
        bool set;  // the episodes of a set, else the guide of a channel
        bool held; // a finger holds the list and moves on after the close
    } cases[] = {
        {"the guide flicked", false, false},
        {"the guide held by one finger", false, true},
        {"the episodes flicked", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerViewController& p = c.set ? openSet(dianboSet("ten", "CN26")) : openChannel(channel());
        ui::TableView& list = c.set ? *p.dianboTableView : *p.zhiboEPGTableView;
        // The layout is brought up to date first, because the content size read next depends on
        // it.
        list.layoutIfNeeded();
        const double bottom = list.contentSize().height - list.frame().height();
        ASSERT_GT(bottom, 100) << "a list long enough to move";
        // Starting from the end leaves the whole list above to slide into view; from the top a
        // downward move would find no new rows.
        list.setContentOffset(ui::Point(0, bottom));
        run(0.1);
        // Downwards, so that the rows above slide into view.
        const ui::Rect r = onScreen(list);
        const ui::Point from(r.midX(), r.minY() + 10);
        int finger = -1;
        if (c.held) {
            finger = m_window->touchDown(from);
            ASSERT_GT(finger, 0);
            // Three steps of 15 points, 45 in all, so the list is following the finger before the
            // player closes.
            for (int i = 1; i <= 3; i++) {
                run(0.02);
                ASSERT_TRUE(m_window->touchMove(finger, ui::Point(from.x, from.y + 15 * i)));
            }
        } else {
            // 90 points in 0.06 s is quick enough to leave the list sliding after the finger is
            // gone, which the next line makes sure of.
            ASSERT_TRUE(m_window->drag(from, ui::Point(from.x, from.y + 90), 0.06, 3));
            ASSERT_TRUE(list.isDecelerating()) << "still sliding";
        }
        // The handler is called directly, so the held finger stays down and the list is still in
        // motion at the moment of closing.
        p.titleLeftBtnClicked("titleLeftBtn");
        ASSERT_TRUE(p.isClosed());
        if (c.held) {
            // Another finger's back; the first goes on moving the list.
            for (int i = 4; i <= 12; i++) {
                run(0.02);
                // The distance grows from 60 to 180 points, far enough to bring in rows not drawn
                // before, which the table would have to ask the closed player for. The result is
                // not checked, as the move may no longer be taken.
                m_window->touchMove(finger, ui::Point(from.x, from.y + 15 * i));
            }
            m_window->touchUp(finger);
        }
        // Two seconds let a slide run out by itself, so a late request for a row would happen
        // within the test.
        run(2);
        EXPECT_FALSE(list.isDecelerating());
        closePlayer();
    }
}

// A channel whose guide failed (so no once-a-second redraw) with its
// channels panel open before the channel list came: the list shows when it
// comes.
TEST_F(ListsTest, TheChannelsPanelOpenedBeforeTheListCameShowsItWhenItComes)
{
    // With the guide working, the redraw each second would fill the panel anyway and hide a
    // missing reload on the list's arrival.
    ASSERT_TRUE(routeFor("/json/zhibo/epg/made.json", fnd::Json(), "", 500));
    // The simulator holds the channel list until it is released.
    ASSERT_TRUE(faultFor("/json/zhibo/lists/twelve.json", fnd::Json(), "delay", 500, 60000, 1));
    // The loop's clock moves on meanwhile (waiting for the held list would
    // stop it).
    PlayerViewController& p = openPlayer(channel());
    // Each poll runs the loop a little, so its timers go on. The wait ends once the channel is
    // described and the list request is logged, which means the reply is on hold before the panel
    // opens.
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            run(0.05);
            return described(p) && !m_sim.LogFor("/json/zhibo/lists/twelve.json").empty();
        },
        60000));
    enterFullScreen(p);
    openPanel(p, *p.zhiboTitlePindaoBtn);
    ui::TableView& panel = *p.zhiboTableView;
    // The panel being open on the channels is what the test rests on, so these two stop it, while
    // the row count merely records a failure.
    ASSERT_FALSE(panel.isHidden());
    ASSERT_EQ(p.shownList(panel), List::FullChannels);
    EXPECT_EQ(panel.numberOfRows(0), 0) << "no channels yet";

    ASSERT_TRUE(m_sim.Control("release", fnd::Json::object()));
    // Once the list is in the model, the table must already have its rows: no tap, reload or run
    // follows before the check.
    ASSERT_TRUE(waitReal([&] { return p._model->pindaoDatas.size() == (size_t)kChannelRows; }));
    EXPECT_EQ(panel.numberOfRows(0), kChannelRows);
    // A row count can be right with nothing drawn, so a real cell is asked for as well.
    EXPECT_NE(rowCell<ZhiboPindaoCell>(panel, 0), nullptr);
}
