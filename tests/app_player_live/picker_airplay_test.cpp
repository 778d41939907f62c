// The player's past-episodes date sheet of a column against the simulator
// (the day asked for in its log, the episodes of that day, a broken
// reply, the fall-back to the episodes tab, the white picker labels), and
// the external display: the route button that replaces the player's own
// while wireless routes exist, and the movie view moving to a connected
// second screen and back, with touches injected into the window and
// pictures of both screens.
#include "LivePlayerTest.h"
#include "UILabel_DatePicker.h"
#include "foundation/Dates.h"
#include "media/AudioRoutes.h"
#include "media/MoviePlayer.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/Label.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace picker_airplay_test {

class PickerAirTest : public LivePlayerTest {
protected:
    void TearDown() override
    {
        media::AudioRoutes::setWirelessRoutesAvailable(false);
        for (ui::Screen* s : m_plugged)
            ui::Screen::disconnect(s);
        m_plugged.clear();
        fnd::UserDefaults::standard().remove("offsetx");
        fnd::UserDefaults::standard().remove("offsety");
        LivePlayerTest::TearDown();
    }

    PlayerModelPtr demoSet(bool column)
    {
        const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
        auto m = std::make_shared<PlayerModel>();
        m->playType = kPlayTypeDianbo;
        m->dianboSetId = "demo";
        m->dianboSetUrl = list + "&vsid=demo&em=01&n=10000";
        m->dianboJingxuanUrl = list + "&vsid=demo&em=02&n=10000";
        m->dianboTJUrl = m_sim.Url("/json/dianbo/tj.json");
        m->dianboCate = "电视剧";
        m->wch = "点播~电视剧";
        if (column) {
            m->dianboCatCid = "LANMU=1";
            m->columnSo = 1;
            // A page id that only survives as an escaped query value.
            m->vsetPageid = "P 1&x";
        }
        return m;
    }

    // The set's first requests are answered (a player closed before that
    // is not what these tests are about).
    PlayerViewController& openSet(bool column)
    {
        PlayerViewController& p = openPlayer(demoSet(column));
        EXPECT_TRUE(waitFor([&] { return !p.dianboM3U8DataTimeStamp.empty(); }));
        return p;
    }

    void tapOn(const ui::View& v) { ASSERT_NE(m_window->tap(onScreen(v).center()), nullptr); }

    // The sheet's confirm and close buttons (on its bar, view 101).
    static ui::Button& barButton(PlayerViewController& p, bool confirm)
    {
        ui::View* bar = p.timePickerView->viewWithTag(101);
        ui::View* found = nullptr;
        for (const ui::ViewPtr& v : bar->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && (v->frame().x() > 100) == confirm)
                found = b;
        return *static_cast<ui::Button*>(found);
    }

    // Picks a day on the sheet as a person does, at 00:30 of that day in
    // the device's zone (16:30 the day before in UTC), and confirms.
    void chooseDay(PlayerViewController& p, int year, int month, int day)
    {
        ASSERT_FALSE(p.timePickerView->isHidden());
        p.dateTimePicker->pick(*fnd::dateFromFields(fnd::DateFields{year, month, day, 0, 30, 0}, ""));
        tapOn(barButton(p, true));
    }

    ui::Screen* plug(const std::vector<ui::ScreenMode>& modes)
    {
        ui::Screen* s = ui::Screen::connect(modes);
        m_plugged.push_back(s);
        return s;
    }
    void unplug(ui::Screen* s)
    {
        ui::Screen::disconnect(s);
        std::erase(m_plugged, s);
    }

    std::vector<ui::Screen*> m_plugged;
};

ui::ScreenMode mode(double w, double h) { return ui::ScreenMode{ui::Size(w, h)}; }

TEST_F(PickerAirTest, TheDateSheetAsksForTheChosenDayOfTheColumn)
{
    PlayerViewController& p = openSet(true);
    ASSERT_TRUE(p._model->dianboJingxuanDatas.empty());
    // The highlights of a column without episodes yet open the sheet.
    tapOn(*p.dianboTabHotBtn);
    ASSERT_FALSE(p.timePickerView->isHidden());
    // A tall screen: the sheet on the bottom edge, its bar half over it.
    ui::View& sheet = *p.timePickerView->viewWithTag(100);
    ui::View& bar = *p.timePickerView->viewWithTag(101);
    EXPECT_EQ(sheet.frame().y(), p.view()->frame().height() - sheet.frame().height());
    EXPECT_EQ(bar.frame().y(), sheet.frame().y() - bar.frame().height() / 2);
    run(0.5);
    picture("date_picker.png");

    chooseDay(p, 2026, 12, 13);
    EXPECT_TRUE(p.timePickerView->isHidden());
    EXPECT_EQ(p.timePromtViewLabel->text(), "2026-12-13");
    ASSERT_TRUE(waitFor([&] { return p._model->dianboJingxuanDatas.size() == 3; }));
    const std::vector<std::string> asked = queriesOf("/json/lanmu/list.json");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("id=P%201%26x&st=20261213&et=20261213"), std::string::npos) << asked[0];
    EXPECT_EQ(p._model->dianboJingxuanDatas[0]->vid, "P 1&x-20261213-1");
    EXPECT_EQ(p.dianboTableView->numberOfRows(0), 3);
    picture("date_picker_day.png");

    // A day with none, and a reply that is no JSON: the list empties; the
    // sheet's close then falls back to the episodes tab.
    for (const auto& [day, label] : {std::pair{10, "2026-12-10"}, std::pair{1, "2026-12-01"}}) {
        SCOPED_TRACE(label);
        // The list is already empty after the first such day: wait for this
        // day's own request before looking at it.
        const size_t before = queriesOf("/json/lanmu/list.json").size();
        tapOn(*p.timePromptView->subviews().back());
        chooseDay(p, 2026, 12, day);
        ASSERT_TRUE(waitFor([&] {
            return queriesOf("/json/lanmu/list.json").size() > before && p._model->dianboJingxuanDatas.empty();
        }));
        EXPECT_EQ(p.timePromtViewLabel->text(), label);
    }
    EXPECT_EQ(queriesOf("/json/lanmu/list.json").size(), 3u);
    tapOn(*p.timePromptView->subviews().back());
    tapOn(barButton(p, false));
    EXPECT_TRUE(p.timePickerView->isHidden());
    EXPECT_TRUE(p.dianboTabXuanjiBtn->isSelected());
    EXPECT_TRUE(p.timePromptView->isHidden());
    EXPECT_EQ(queriesOf("/json/lanmu/list.json").size(), 3u) << "closing asks for nothing";
}

TEST_F(PickerAirTest, TheSheetsPlaceFollowsTheScreenAndTheSystem)
{
    PlayerViewController& p = openSet(true);
    ui::View& sheet = *p.timePickerView->viewWithTag(100);
    ui::View& bar = *p.timePickerView->viewWithTag(101);
    ui::View& strip = *p.timePickerView->viewWithTag(102);
    const double rootH = p.view()->frame().height(), h100 = sheet.frame().height(), h101 = bar.frame().height();
    const double barY = bar.frame().y(), stripY = strip.frame().y();
    struct {
        const char* version;
        double height;
        double sheetY, barY, stripY;
    } cases[] = {
        {"6.1", 568, rootH - h100, rootH - h100 - h101 / 2, 203},
        {"6.1", 480, rootH - h100 + 8, barY, 199},
        {"7.0", 568, rootH - h100, rootH - h100 - h101 / 2, stripY},
        {"8.1", 480, rootH - h100 - 12, barY, 190},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string((int)c.height));
        fnd::Device::current().setSystemVersion(c.version);
        ui::Screen::main().configure(ui::Size(320, c.height), 2);
        bar.setFrame(ui::Rect(0, barY, 320, h101));
        strip.setFrame(ui::Rect(0, stripY, 320, 1));
        p.timePromptViewBtnClicked();
        EXPECT_FALSE(p.timePickerView->isHidden());
        EXPECT_EQ(sheet.frame().y(), c.sheetY);
        EXPECT_EQ(bar.frame().y(), c.barY);
        EXPECT_EQ(strip.frame().y(), c.stripY);
        EXPECT_EQ(sheet.frame().x(), 0);
        EXPECT_EQ(sheet.frame().height(), h100);
    }
}

TEST_F(PickerAirTest, PickerLabelsAreWhiteFromSystemSevenOnAndNoOtherLabelIs)
{
    PlayerViewController& p = openSet(true);
    std::vector<const ui::Label*> inside;
    std::function<void(const ui::View&)> collect = [&](const ui::View& v) {
        if (auto* l = dynamic_cast<const ui::Label*>(&v))
            inside.push_back(l);
        for (const ui::ViewPtr& s : v.subviews())
            collect(*s);
    };
    collect(*p.dateTimePicker);
    ASSERT_FALSE(inside.empty());
    const ui::Label& outside = *p.timePromtViewLabel;
    for (const char* version : {"6.1", "7.0", "10.3"}) {
        SCOPED_TRACE(version);
        fnd::Device::current().setSystemVersion(version);
        const bool white = std::string(version) != "6.1";
        for (const ui::Label* l : inside) {
            EXPECT_TRUE(isInsideDatePicker(*l));
            EXPECT_EQ(l->effectiveTextColor(), white ? ui::Color::whiteColor() : l->textColor());
        }
        p.timePromtViewLabel->setTextColor(ui::Color::rgb255(200, 40, 40));
        EXPECT_FALSE(isInsideDatePicker(outside));
        EXPECT_EQ(outside.effectiveTextColor(), ui::Color::rgb255(200, 40, 40));
    }
}

TEST(PickerAirModes, TheSecondScreenTakesItsFirstWideModeElseItsWidest)
{
    struct {
        std::vector<ui::ScreenMode> modes;
        ui::ScreenMode chosen;
    } cases[] = {
        {{mode(1024, 768), mode(1280, 720), mode(1920, 1080)}, mode(1280, 720)},
        {{mode(800, 600), mode(1024, 768), mode(1024, 600)}, mode(1024, 768)},
        {{mode(1920, 1080)}, mode(1920, 1080)},
        // Truncated sizes: 1366 x 768 is not 16:9 exactly.
        {{mode(1366, 768), mode(640, 480)}, mode(1366, 768)},
        {{mode(1366.9, 768.4), mode(1600, 900)}, mode(1600, 900)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerViewController::airScreenMode(c.modes), c.chosen) << c.chosen.size.width;
}

TEST_F(PickerAirTest, TheRouteButtonStandsInForThePlayersOwnWhileRoutesExist)
{
    PlayerViewController& p = openSet(false);
    ui::View* routes = p.controlView->viewWithTag(PlayerViewController::kRouteViewTag);
    ASSERT_NE(routes, nullptr);
    ASSERT_NE(p.leftMenuSystemAirPlayBtn, nullptr);
    // A tall screen: x 422.
    const ui::Rect air = p.leftMenuAirBtn->frame();
    EXPECT_EQ(routes->frame(), ui::Rect(422, 10, air.width(), air.height()));
    EXPECT_TRUE(routes->isHidden());
    for (ui::ControlState state : {ui::StateNormal, ui::StateHighlighted, ui::StateSelected}) {
        const ui::Image shown = p.leftMenuSystemAirPlayBtn->image(state);
        EXPECT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size(), ui::Image::named("2zhibo-button-airplay.png").size());
    }

    media::AudioRoutes::setWirelessRoutesAvailable(true);
    EXPECT_FALSE(routes->isHidden());
    EXPECT_EQ(p.leftMenuAirBtn->alpha(), 0);
    EXPECT_EQ(routes->frame(), ui::Rect(422, 10, air.width(), air.height()));
    EXPECT_EQ(p.leftMenuSystemAirPlayBtn->bounds(), ui::Rect(0, 0, air.width(), air.height()));
    media::AudioRoutes::setWirelessRoutesAvailable(false);
    EXPECT_TRUE(routes->isHidden());
    EXPECT_EQ(p.leftMenuAirBtn->alpha(), 1);
    // A fading route button counts as gone.
    p.leftMenuSystemAirPlayBtn->setAlpha(0.99);
    EXPECT_TRUE(routes->isHidden());
    EXPECT_EQ(p.leftMenuAirBtn->alpha(), 1);
    // The player's own button does nothing.
    p.leftMenuAirBtn->sendActions(ui::TouchUpInside);
    EXPECT_TRUE(routes->isHidden());
    closePlayer();

    // On a 3.5-inch screen the route view sits further left.
    ui::Screen::main().configure(ui::Size(320, 480), 2);
    PlayerViewController& small = openSet(false);
    EXPECT_EQ(small.controlView->viewWithTag(PlayerViewController::kRouteViewTag)->frame().x(), 334);
}

TEST_F(PickerAirTest, ASecondScreenShowsThePictureUntilItGoes)
{
    PlayerViewController& p = openSet(false);
    ASSERT_TRUE(waitFor([&] {
        return p.player && p.player->playbackState() == media::PlaybackState::Playing && p.player->stats().framesShown > 0;
    })) << "the first episode plays";
    std::shared_ptr<ui::View> movie = p.player->view();
    const auto& siblings = p.playerView->subviews();
    const size_t index = std::find(siblings.begin(), siblings.end(), movie) - siblings.begin();
    const ui::Rect frame = movie->frame();
    ASSERT_EQ(frame, p.playerView->frame());

    struct {
        const char* name;
        const char* ox;
        const char* oy;
        ui::Rect picture;
    } cases[] = {
        {"no offsets", nullptr, nullptr, ui::Rect(-40, -20, 1360, 760)},
        {"x offset 0", "0", "5", ui::Rect(-40, -20, 1360, 760)},
        {"both offsets", "10", "5", ui::Rect(-10, -5, 1300, 730)},
        {"offsets as text", "12.5abc", "6", ui::Rect(-12.5, -6, 1305, 732)},
    };
    // The note the phone's video area shows in the picture's place: its
    // text, or "" when the area shows none.
    auto phoneNote = [&p]() -> std::string {
        for (const ui::ViewPtr& v : p.playerView->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(v.get()))
                if (!l->isHidden() && l->frame() == p.playerView->bounds() && !l->text().empty())
                    return l->text();
        return "";
    };
    EXPECT_EQ(phoneNote(), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::UserDefaults& d = fnd::UserDefaults::standard();
        d.remove("offsetx");
        d.remove("offsety");
        if (c.ox) {
            d.setText("offsetx", c.ox);
            d.setText("offsety", c.oy);
        }
        ui::Screen* tv = plug({mode(1024, 768), mode(1280, 720), mode(1920, 1080)});
        EXPECT_EQ(tv->currentMode(), mode(1280, 720));
        ASSERT_TRUE(p.airScreenWindow);
        EXPECT_EQ(p.airScreenWindow->screen(), tv);
        EXPECT_EQ(movie->superview(), p.airScreenWindow.get());
        EXPECT_EQ(movie->frame(), c.picture);
        EXPECT_EQ(phoneNote(), "正在电视上播放") << "the phone says where the picture went";
        unplug(tv);
        EXPECT_EQ(phoneNote(), "");
        EXPECT_FALSE(p.airScreenWindow);
        EXPECT_EQ(movie->superview(), p.playerView.get());
        EXPECT_EQ((size_t)(std::find(siblings.begin(), siblings.end(), movie) - siblings.begin()), index);
        EXPECT_EQ(movie->frame(), frame);
    }

    fnd::UserDefaults::standard().remove("offsetx");
    // A second screen plugged in while the picture is out keeps where it
    // came from; a turn of the phone meanwhile leaves the TV picture alone
    // and the picture comes back to the new video area.
    ui::Screen* tv = plug({mode(1920, 1080)});
    const ui::Rect onTv = movie->frame();
    EXPECT_EQ(onTv, ui::Rect(-40, -20, 2000, 1120));
    ui::Screen* other = plug({mode(800, 600)});
    EXPECT_EQ(movie->superview(), p.airScreenWindow.get());
    EXPECT_EQ(p.airScreenWindow->screen(), tv);
    p.scaleBtnClicked("");
    run(0.5);
    ASSERT_EQ(p.screenStatus, PlayerViewController::kScreenFull);
    EXPECT_EQ(movie->frame(), onTv);
    EXPECT_EQ(phoneNote(), "正在电视上播放") << "the note fills the turned video area";
    // The picture on the television as drawn for it.
    ASSERT_TRUE(waitFor([&] {
        ui::Image tvPicture = ui::render(*p.airScreenWindow, 0.25);
        const ui::Color c = tvPicture.pixel(tvPicture.pixelWidth() / 2, tvPicture.pixelHeight() / 2);
        return c.r + c.g + c.b > 0.1;
    }, 20)) << "the video shows on the second screen";
    EXPECT_TRUE(ui::render(*p.airScreenWindow, 0.25).writePng(artefact("second_screen.png")));
    picture("second_screen_phone.png");
    unplug(other);
    EXPECT_EQ(movie->superview(), p.airScreenWindow.get()) << "one second screen is still there";
    unplug(tv);
    EXPECT_EQ(movie->superview(), p.playerView.get());
    EXPECT_EQ(movie->frame(), p.playerView->frame());

    // A screen that was there before the player: its disconnect moves nothing.
    closePlayer();
    ui::Screen* early = plug({mode(1280, 720)});
    PlayerViewController& q = openPlayer(demoSet(false));
    unplug(early);
    EXPECT_FALSE(q.airScreenWindow);
    ASSERT_TRUE(waitFor([&] { return q.player && q.player->view()->superview() == q.playerView.get(); }));
    EXPECT_EQ(q.player->view()->frame(), q.playerView->frame());
}

} // namespace picker_airplay_test
