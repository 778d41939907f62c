// A person at the browser: headless Chromium opens the screen page of a
// window of real screens (the tab frame, the centre menu), sees the bar and
// the tab labels where the view tree puts them, clicks a tab, presses an
// alert's button, drags and wheels a list, types into a text field, turns
// the phone, sends the application to the background and back, plugs in a
// second screen, watches a live channel's picture move, and plays a channel
// of the live tab, taps its picture for the bars and goes back to the tabs,
// reaches the side screens of the centre menu, and takes a live channel
// back in time on its time-shift bar, and filters the columns tab and
// plays a column; opens the live tab's gala page and closes the live tab's
// banner by its mark; and sees the icons as line pictures.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <set>

#include "AboutQiroViewController.h"
#include "AppRecommendViewController.h"
#include "AppScreenSupport.h"
#include "AppUtily.h"
#include "Beacon.h"
#include "BrowserScreenTest.h"
#include "CacheManager.h"
#include "DianboListCell.h"
#include "DianboListTJCell.h"
#include "DianboListViewController.h"
#include "GavroWebViewController.h"
#include "IPhoneGuideViewController.h"
#include "LanmuViewController.h"
#include "LoadingView.h"
#include "PlayerViewController.h"
#include "ShareViewController.h"
#include "services/WeChatApi.h"
#include "QiroShell.h"
#include "Request.h"
#include "RestrictModel.h"
#include "ScreenBrowser.h"
#include "ScreenWorld.h"
#include "ScreensTest.h"
#include "SetViewController.h"
#include "SimJsonChild.h"
#include "TimeShiftedView.h"
#include "UIView_HitTest.h"
#include "WebViewController.h"
#include "YijianViewController.h"
#include "ZhuantiBanner.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Reachability.h"
#include "foundation/Settings.h"
#include "foundation/UserDefaults.h"
#include "media/MoviePlayer.h"
#include "net/HttpClient.h"
#include "screen/ScreenServer.h"
#include "ui/Animation.h"
#include "HeldPause.h"
#include "ZhiboViewController.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/Render.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"

namespace {

using browsertest::close;
using screentest::describe;
using ui::Color;
using ui::Point;
using ui::Rect;

const Color kSelectedBlue = Color::rgb255(0x00, 0x9c, 0xe5);

// A screen of our own on a tab: a text field over a list of forty rows.
class NotesScreen : public ui::ViewController, public ui::TableViewDataSource, public ui::TextFieldDelegate {
public:
    void loadView() override
    {
        auto root = std::make_shared<ui::View>(Rect(0, 0, 320, 520));
        root->setBackgroundColor(Color::whiteColor());
        field = std::make_shared<ui::TextField>(Rect(10, 70, 300, 36));
        field->setBackgroundColor(Color::white(0.93));
        field->setDelegate(this);
        root->addSubview(field);
        table = std::make_shared<ui::TableView>(Rect(0, 110, 320, 410));
        table->setDataSource(this);
        root->addSubview(table);
        setView(root);
    }
    int numberOfRows(ui::TableView&, int) override { return 40; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, const ui::IndexPath& ip) override
    {
        auto cell = t.dequeueReusableCell("row");
        if (!cell)
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        return cell;
    }
    bool textFieldShouldReturn(ui::TextField& f) override
    {
        returns++;
        f.resignFirstResponder();
        return true;
    }
    ~NotesScreen() override
    {
        if (field)
            field->setDelegate(nullptr);
        if (table)
            table->setDataSource(nullptr);
    }
    std::shared_ptr<ui::TextField> field;
    std::shared_ptr<ui::TableView> table;
    int returns = 0;
};

class AlertRecorder : public ui::AlertViewDelegate {
public:
    void clickedButtonAtIndex(ui::AlertView&, int index) override { clicked.push_back(index); }
    std::vector<int> clicked;
};

} // namespace

TEST_F(BrowserScreenTest, TheTabFrameShowsAndAClickChangesTheTab)
{
    auto frame = buildTabFrame();
    open();
    fnd::Json shown = m_browser->shown();
    EXPECT_EQ(shown["width"].asDouble(), 320);
    EXPECT_EQ(shown["height"].asDouble(), 568);

    // The bar where the view tree puts it, as this process draws it.
    ui::Image mine = ui::render(*m_window, 2);
    Rect bar = inWindow(*frame->customBar());
    ASSERT_EQ(bar, Rect(0, 520, 320, 48));
    std::vector<Point> barPoints = grid(bar, 6);
    EXPECT_GT(sameAsDrawn(barPoints, mine), (int)barPoints.size() * 9 / 10) << "of " << barPoints.size();
    // Above the bar the page shows the screen, not the bar.
    Color above = pagePixels({Point(160, 500)})[0];
    EXPECT_TRUE(close(above, mine.pixel(320, 1000), 0.16)) << describe(above);

    // The selected tab's label is drawn in its blue, the others in white.
    auto label = [&](size_t tab) {
        return inWindow(*frame->buttons()[tab]->viewWithTag(IPhoneMainViewController::kLabelTag));
    };
    auto blue = [](const Color& c) { return close(c, kSelectedBlue, 0.2); };
    auto white = [](const Color& c) { return c.r > 0.8 && c.g > 0.8 && c.b > 0.8; };
    std::vector<Color> first = pagePixels(grid(label(0), 0.5)), second = pagePixels(grid(label(1), 0.5));
    EXPECT_GT(count(first, blue), 20);
    EXPECT_EQ(count(first, white), 0);
    EXPECT_GT(count(second, white), 20);
    EXPECT_EQ(count(second, blue), 0);

    // A click on the second tab selects it, and the page shows that.
    uint64_t before = (uint64_t)shown["seq"].asInt();
    click(inWindow(*frame->buttons()[1]).center());
    ASSERT_TRUE(until([&] { return frame->selectedIndex() == 1; }));
    m_browser->call(fnd::Json::object().set("cmd", "waitPicture").set("after", (int64_t)before));
    freshPicture();
    first = pagePixels(grid(label(0), 0.5));
    second = pagePixels(grid(label(1), 0.5));
    EXPECT_GT(count(second, blue), 20);
    EXPECT_EQ(count(first, blue), 0);
    EXPECT_GT(count(first, white), 20);
    shot("page_tab_frame.png");
}

TEST_F(BrowserScreenTest, APageLeftOpenWhileTheApplicationStartsAgainShowsTheNewRunWhole)
{
    const Color red = Color::rgb255(200, 0, 0), blue = Color::rgb255(0, 0, 200);
    auto page = std::make_shared<ui::View>(Rect(0, 20, 320, 548));
    page->setBackgroundColor(red);
    m_window->addSubview(page);
    auto box = std::make_shared<ui::View>(Rect(20, 100, 40, 40));
    box->setBackgroundColor(Color::rgb255(0, 160, 0));
    page->addSubview(box);
    open();
    for (int i = 0; i < 4; i++) {
        box->setCenter(Point(40 + 20 * i, 120));
        freshPicture();
    }
    EXPECT_TRUE(close(pagePixels({Point(160, 400)})[0], red, 0.16));
    const int port = m_server->port();
    const uint64_t oldSeq = m_server->pictures().status().main.seq;

    // The application ends and starts again on its address with another
    // screen, and draws more pictures than the page's number.
    m_server.reset();
    pause(1.5); // the page finds nobody there
    page->setBackgroundColor(blue);
    ui::ScreenServer::Options o;
    o.address = "127.0.0.1:" + std::to_string(port);
    m_server = std::make_unique<ui::ScreenServer>(o);
    std::string error;
    ASSERT_TRUE(m_server->start(&error)) << error;
    for (int i = 0; m_server->pictures().status().main.seq <= oldSeq + 1; i++) {
        ASSERT_LT(i, 20);
        box->setCenter(Point(40 + 20 * (i % 2), 120));
        m_server->pictures().drawNow();
    }
    // The page takes the new run's whole picture: blue far from the box,
    // where a part sent against the old run's picture would leave red.
    fnd::Json shown;
    std::vector<Color> seen;
    const std::vector<Point> far = {Point(160, 400), Point(300, 540), Point(10, 30)};
    for (int i = 0; i < 240; i++) {
        seen = pagePixels(far);
        shown = m_browser->shown();
        if (std::all_of(seen.begin(), seen.end(), [&](const Color& c) { return close(c, blue, 0.16); }))
            break;
        pause(0.25);
    }
    for (const Color& c : seen)
        EXPECT_TRUE(close(c, blue, 0.16)) << describe(c);
    EXPECT_EQ(shown["run"].asText(), m_server->pictures().run());
    EXPECT_EQ(shown["runs"].asInt(), 2) << shown.dump();
}

TEST_F(BrowserScreenTest, AnAlertShowsAndIsPressedByAClick)
{
    buildTabFrame();
    open();
    AlertRecorder rec;
    auto alert = ui::AlertView::make("提示", "Play over the mobile network?", &rec, "取消", {"确定"});
    alert->show();
    freshPicture();
    const ui::ScreenOverlay& overlay = m_server->pictures().overlay();
    ASSERT_NE(overlay.root(), nullptr);
    ui::View* ok = overlay.root()->viewWithTag(ui::ScreenOverlay::kButtonTagBase + 1);
    ASSERT_NE(ok, nullptr);
    Rect r = inWindow(*ok);
    // The box is light where its button is, the screen around it dimmed.
    std::vector<Color> c = pagePixels({Point(r.minX() + 4, r.midY()), Point(5, 300)});
    EXPECT_GT(c[0].r, 0.85) << describe(c[0]);
    EXPECT_LT(c[1].r + c[1].g + c[1].b, 2.0) << describe(c[1]);
    click(r.center());
    ASSERT_TRUE(until([&] { return !rec.clicked.empty(); }));
    EXPECT_EQ(rec.clicked, std::vector<int>{1});
    EXPECT_FALSE(alert->isVisible());
    alert->delegate = nullptr;
}

TEST_F(BrowserScreenTest, AListIsDraggedAndWheeledAndAFieldTakesTyping)
{
    auto frame = buildTabFrame();
    auto notes = std::make_shared<NotesScreen>();
    tabNav(*frame, 0)->pushViewController(notes, false);
    until([&] { return notes->table && notes->table->isInWindow(); }, 10);
    open();
    ui::TableView& table = *notes->table;

    // A drag up the list scrolls it (and flings it on).
    Rect t = inWindow(table);
    m_browser->call(fnd::Json::object()
                        .set("cmd", "drag")
                        .set("from", fnd::Json::array().push(160).push(t.maxY() - 30))
                        .set("to", fnd::Json::array().push(160).push(t.minY() + 60))
                        .set("steps", 12)
                        .set("ms", 300));
    ASSERT_TRUE(until([&] { return table.contentOffset().y > 150 && !table.isTracking(); }))
        << table.contentOffset().y;
    until([&] { return !table.isDecelerating(); }, 30);
    freshPicture();

    // The wheel over the list scrolls it back (the fling may have reached
    // the end).
    double y = table.contentOffset().y;
    m_browser->call(fnd::Json::object().set("cmd", "wheel").set("x", 160).set("y", t.midY()).set("dy", -120));
    ASSERT_TRUE(until([&] { return table.contentOffset().y <= y - 119; })) << table.contentOffset().y;

    // A click on the field, then typing, a backspace and the return key.
    ui::TextField& field = *notes->field;
    click(inWindow(field).center());
    ASSERT_TRUE(until([&] { return field.isFirstResponder(); }));
    fnd::Json shown = freshPicture();
    EXPECT_TRUE(shown["typing"].asBool());
    m_browser->call(fnd::Json::object().set("cmd", "type").set("text", "Qiro 直播"));
    ASSERT_TRUE(until([&] { return field.text() == "Qiro 直播"; })) << field.text();
    m_browser->call(fnd::Json::object().set("cmd", "press").set("key", "Backspace"));
    ASSERT_TRUE(until([&] { return field.text() == "Qiro 直"; })) << field.text();
    m_browser->call(fnd::Json::object().set("cmd", "press").set("key", "Enter"));
    ASSERT_TRUE(until([&] { return notes->returns == 1; }));
    EXPECT_FALSE(field.isFirstResponder());
    EXPECT_EQ(field.text(), "Qiro 直");
}

TEST_F(BrowserScreenTest, TheDevicesButtonsTurnItSendItHomeAndPlugInATelevision)
{
    buildTabFrame();
    // As the player does: a window on a second screen when one connects.
    std::shared_ptr<ui::Window> tv;
    auto& nc = fnd::NotificationCenter::defaultCenter();
    nc.addObserver(this, ui::kScreenDidConnect, [&](const fnd::Notification& n) {
        auto* screen = (ui::Screen*)n.object;
        tv = std::make_shared<ui::Window>(screen->bounds());
        tv->setScreen(screen);
        tv->setBackgroundColor(Color::rgb255(30, 180, 60));
        tv->makeKeyAndVisible();
    });
    nc.addObserver(this, ui::kScreenDidDisconnect, [&](const fnd::Notification&) { tv.reset(); });
    // Gone before tv on every way out (a failed assertion too): the screen
    // server's teardown unplugs the screen and posts the notice.
    struct StopObserving {
        const void* who;
        ~StopObserving()
        {
            auto& center = fnd::NotificationCenter::defaultCenter();
            center.removeObserver(who, ui::kScreenDidConnect);
            center.removeObserver(who, ui::kScreenDidDisconnect);
        }
    } stopObserving{this};
    open();

    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "rotate"));
    ASSERT_TRUE(until([&] { return fnd::Device::current().orientation() == fnd::Orientation::LandscapeLeft; }));
    fnd::Json shown = freshPicture();
    EXPECT_EQ(shown["width"].asDouble(), 568);
    EXPECT_EQ(shown["height"].asDouble(), 320);
    EXPECT_EQ(shown["turns"].asInt(), 3);
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "rotate"));
    ASSERT_TRUE(until([&] { return fnd::Device::current().orientation() == fnd::Orientation::Portrait; }));
    EXPECT_EQ(freshPicture()["width"].asDouble(), 320);

    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "home"));
    ASSERT_TRUE(until([&] { return ui::Application::shared().state() == ui::ApplicationState::Background; }));
    EXPECT_TRUE(freshPicture()["background"].asBool());
    EXPECT_TRUE(close(pagePixels({Point(20, 100)})[0], Color::rgb255(28, 32, 40), 0.1));
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "home"));
    ASSERT_TRUE(until([&] { return ui::Application::shared().state() == ui::ApplicationState::Active; }));
    EXPECT_FALSE(freshPicture()["background"].asBool());

    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "tv"));
    ASSERT_TRUE(until([&] { return tv != nullptr; }));
    ASSERT_TRUE(until([&] { return m_server->pictures().status().external.seq > 0; }));
    uint64_t ext = m_server->pictures().status().external.seq;
    for (int i = 0; i < 600 && m_browser->shown()["externalSeq"].asInt() < (int64_t)ext; i++)
        pause(0.1);
    std::vector<Color> onTv = pagePixels({Point(200, 100)}, "tvPixels");
    EXPECT_TRUE(close(onTv[0], Color::rgb255(30, 180, 60), 0.12)) << describe(onTv[0]);
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "tv"));
    ASSERT_TRUE(until([&] { return tv == nullptr; }));
    for (int i = 0; i < 600 && m_browser->shown()["externalConnected"].asBool(); i++)
        pause(0.1);
    EXPECT_FALSE(m_browser->shown()["externalConnected"].asBool());
    nc.removeObserver(this);
}

// A page asked for the video in its pictures (?video=0) has the movie
// player's picture in them: a live channel from the simulator plays in the
// window and the page's picture of it keeps moving.
TEST_F(BrowserScreenTest, ALiveChannelMovesOnThePage)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.40.1");
    buildTabFrame();
    media::MoviePlayer player;
    std::shared_ptr<ui::View> video = player.view();
    video->setFrame(Rect(0, 64, 320, 180));
    video->setBackgroundColor(Color::black());
    m_window->addSubview(video);
    player.setContentURL(sim.Url("/media/live/cctv1/index.m3u8"));
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(until([&] { return player.playbackState() == media::PlaybackState::Playing; }));
    open("?video=0");

    // Ten seconds of the channel, as the page shows it.
    std::set<int64_t> pictures;
    fnd::Json rect = fnd::Json::array().push(0).push(64).push(320).push(180);
    double start = player.currentPlaybackTime();
    while (player.currentPlaybackTime() < start + 10 && player.playbackState() == media::PlaybackState::Playing) {
        pictures.insert(m_browser->call(fnd::Json::object().set("cmd", "signature").set("rect", rect))["signature"].asInt());
        pause(0.25);
    }
    EXPECT_GE(player.currentPlaybackTime(), start + 10) << "the channel played on";
    EXPECT_GE(pictures.size(), 5u) << "the page's picture of the channel changed";
    player.stop();
}

// A viewer at the browser plays a channel of the live tab (its engine start
// fails, its content-delivery stream plays), clicks the playing picture,
// sees the bars and the back button on the page, and goes back to the tabs.
TEST_F(BrowserScreenTest, AViewerTapsThePlayingPictureAndGoesBackToTheTabs)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.42.1");
    startLiveWorld(sim, "127.20.42.9");
    if (HasFatalFailure())
        return;
    AppDelegate& app = AppDelegate::sharedInstance();

    auto frame = buildTabFrame();
    ZhiboViewController* live = liveTabWithChannels(*frame);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->zaduArray[1]->channelId, "CCTV3");
    open();

    // The channel's row, as the page shows it.
    ui::TableView& table = *live->tableView(0);
    ASSERT_TRUE(until([&] { return table.cellForRow(ui::IndexPath(0, 1)) != nullptr; }, 10));
    click(inWindow(*table.cellForRow(ui::IndexPath(0, 1))).center());
    std::shared_ptr<PlayerViewController> player;
    ASSERT_TRUE(until([&] { return (player = app.playViewController()) != nullptr; }, 30));
    ASSERT_TRUE(until(
        [&] { return player->player && player->player->playbackState() == media::PlaybackState::Playing; }, 120))
        << "the channel's content-delivery stream did not play";
    EXPECT_EQ(player->_model->defaultStreamKey, kPlayerStreamHigh);
    // The play entry gives touches back once the player has slid in, and
    // the set-up hides the bars.
    ASSERT_TRUE(until([&] {
        return app.window()->isUserInteractionEnabled() && ui::pendingAnimationCount() == 0 &&
               player->titleView->isHidden();
    }, 30)) << "the player came in with its bars down";

    // The bars come up by a click on the picture. A person taps again when
    // they slide away; the test reads the page and waits on the simulator
    // more slowly than that on a busy machine, so once up they stay up (a
    // click landing while they slide out would reach the picture and take
    // them down instead).
    auto barsUp = [&] {
        return !player->titleView->isHidden() && !player->titleLeftBtn->isHidden() &&
               ui::pendingAnimationCount() == 0;
    };
    auto raiseBars = [&] {
        ASSERT_TRUE(until([] { return ui::pendingAnimationCount() == 0; }, 30));
        if (!barsUp()) {
            click(inWindow(*player->playerView).center());
            ASSERT_TRUE(until(barsUp, 30)) << "the click on the picture showed no bars";
        }
        player->cnacelHidePlayControl(true);
    };
    raiseBars();
    if (HasFatalFailure())
        return;
    freshPicture();
    // The back button and the control bar as this process draws them.
    ui::Image mine = ui::render(*m_window, 2);
    for (ui::View* v : {(ui::View*)player->titleLeftBtn.get(), (ui::View*)player->controlView.get()}) {
        std::vector<Point> points = grid(inWindow(*v), 4);
        EXPECT_GT(sameAsDrawn(points, mine), (int)points.size() * 8 / 10) << v->className() << ": of " << points.size();
    }
    shot("page_player_bars.png");

    // The viewer shares the channel: the sheet rises over the player, a
    // click on WeChat sends at once, and the category bar's cancel takes
    // the sheet down again.
    ASSERT_EQ(fnd::Settings::set("wechat_api_base", sim.Url("/wechat")), 0);
    svc::WeChatApi::registerApp(fnd::Settings::get("wechat_app_id"));
    raiseBars();
    if (HasFatalFailure())
        return;
    click(inWindow(*player->leftMenuShareBtn).center());
    std::shared_ptr<ShareViewController> sheet;
    ASSERT_TRUE(until([&] {
        sheet = player->shareViewController;
        return sheet && sheet->isViewLoaded() && sheet->view()->superview() && sheet->view()->frame().y() == 0;
    }, 30)) << "the share button raised no sheet";
    // Its rise and then its shade's fade in have ended.
    ASSERT_TRUE(until([&] { return ui::pendingAnimationCount() == 0 && sheet->categoryBGView->alpha() > 0.5; }, 30))
        << "the sheet settled";
    freshPicture();
    mine = ui::render(*m_window, 2);
    {
        std::vector<Point> points = grid(inWindow(*sheet->categoryView), 6);
        EXPECT_GT(sameAsDrawn(points, mine), (int)points.size() * 8 / 10) << "the category bar on the page: of " << points.size();
    }
    shot("page_share_sheet.png");
    click(inWindow(*sheet->weixinBtn).center());
    ASSERT_TRUE(until([&] { return sim.LogFor("/wechat/sendmsg").size() == 1; }, 30)) << "WeChat got nothing";
    auto sent = fnd::Json::parse(sim.LogFor("/wechat/sendmsg")[0]["body"].asText()).value_or(fnd::Json());
    EXPECT_EQ(sent["title"].asText().rfind(player->_model->zhiboTitle + " ", 0), 0u) << sent["title"].asText();
    click(inWindow(*sheet->categoryCancelBtn).center());
    ASSERT_TRUE(until([&] { return !sheet->view()->superview() && ui::pendingAnimationCount() == 0; }, 30))
        << "the sheet stayed";
    raiseBars();
    if (HasFatalFailure())
        return;

    click(inWindow(*player->titleLeftBtn).center());
    ASSERT_TRUE(until([&] { return player->isClosed() && !player->view()->window(); }, 30)) << "the back button did not leave";
    freshPicture();
    mine = ui::render(*m_window, 2);
    Rect bar = inWindow(*frame->customBar());
    std::vector<Point> barPoints = grid(bar, 6);
    EXPECT_GT(sameAsDrawn(barPoints, mine), (int)barPoints.size() * 9 / 10) << "the tabs are back: of " << barPoints.size();
    shot("page_back_to_tabs.png");

}

// A viewer at the browser opens the on-demand tab by its tab button, sees
// the recommendation home, opens a set of the home by its picture and comes
// back, opens the banner's web entry (the in-app web page) and closes it,
// clicks a category and sees its list with the ad server's banner at its
// foot, closes the banner, plays the first set of the list by a click on
// its picture and comes back by the player's back button; then opens the
// filter panel (its first options turn blue) and picks an option, which
// loads the filtered list; and sorts by the newest, then the most watched.
TEST_F(BrowserScreenTest, AViewerOpensTheOnDemandTabAndPlaysASetOfACategory)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.55.1");
    AppDelegate& app = AppDelegate::sharedInstance();
    readConfig();
    // The ad server fills the list's foot banner.
    ASSERT_EQ(fnd::Settings::set("ad_server", sim.Url("/ad/banner")), 0);
    ASSERT_TRUE(sim.Control("ads", fnd::Json::object()
                                       .set("unit", "/1234567/tesk_qiro/iphone/dianboerjiye_yedibanner")
                                       .set("fill", true)
                                       .set("image", "/img/ad/banner.png")
                                       .set("click", "/web/hottj.html")));
    auto frame = buildTabFrame();
    open();

    click(inWindow(*frame->buttons()[2]).center());
    DianboListViewController* tab = nullptr;
    ASSERT_TRUE(until([&] {
        tab = dynamic_cast<DianboListViewController*>(tabNav(*frame, 2)->viewControllers().front().get());
        return tab && tab->isViewLoaded() && tab->allTjDataArr.size() == 5 && tab->tabButton(1) &&
               tab->tjTableView()->isInWindow();
    }, 60)) << "the home came";
    // The home's banner, as the page shows it once its picture came (the
    // simulator draws it on first use): its title and the lighter part of
    // its picture over the dark background.
    Rect banner(0, inWindow(*tab->tjTableView()).y(), 320, 168);
    auto lit = [](const Color& c) { return c.r + c.g + c.b > 0.6; };
    EXPECT_TRUE(until([&] {
        freshPicture();
        return count(pagePixels(grid(banner, 8)), lit) > 40;
    }, 30)) << "the banner shows";
    shot("page_dianbo_home.png");

    // Leaves a player by its back button. The player gives touches back
    // once it has slid in, and its set-up or their own timer takes the bars
    // down: a click on the picture then brings them.
    auto leavePlayer = [&](const std::shared_ptr<PlayerViewController>& p) {
        ASSERT_TRUE(until([&] {
            return app.window()->isUserInteractionEnabled() && ui::pendingAnimationCount() == 0 &&
                   p->titleView->isHidden();
        }, 30)) << "the player came in with its bars down";
        click(inWindow(*p->playerView).center());
        ASSERT_TRUE(until([&] { return !p->titleView->isHidden() && ui::pendingAnimationCount() == 0; }, 30))
            << "the bars came";
        p->cnacelHidePlayControl(true);
        click(inWindow(*p->titleLeftBtn).center());
        ASSERT_TRUE(until([&] { return p->isClosed() && !p->view()->window(); }, 30)) << "the player left";
        app.setPlayViewController(nullptr);
    };

    // A set of the home's first section by its picture: its player opens
    // and asks for its episodes; back to the home.
    std::shared_ptr<ui::TableViewCell> homeRow;
    ASSERT_TRUE(until([&] { return (homeRow = tab->tjTableView()->cellForRow(ui::IndexPath(1, 0))) != nullptr; }, 10));
    auto* entries = dynamic_cast<DianboListTJCell*>(homeRow.get());
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(tab->allTjDataArr[1][0]->title, "山海情");
    click(inWindow(*entries->bgBtn1).center());
    std::shared_ptr<PlayerViewController> homePlayer;
    ASSERT_TRUE(until([&] { return (homePlayer = app.playViewController()) != nullptr; }, 30)) << "the home entry played";
    EXPECT_EQ(homePlayer->_model->dianboSetId, "VSET101");
    EXPECT_EQ(homePlayer->_model->wch, "点播~推荐~列表~山海情");
    ASSERT_TRUE(until([&] {
        for (const fnd::Json& e : sim.LogFor("/json/dianbo/vlist.json"))
            if (e["query"].asText().find("vsid=VSET101&em=01") != std::string::npos)
                return true;
        return false;
    }, 30)) << "the player asked for the set's episodes";
    shot("page_dianbo_home_set.png");
    leavePlayer(homePlayer);
    if (HasFatalFailure())
        return;

    // The banner's web entry: clicked while the banner shows it (its pages
    // move on by themselves every five seconds), it opens the in-app web
    // page, whose back button closes it.
    auto* pages = dynamic_cast<ZhuantiBanner*>(
        tab->tjTableView()->cellForRow(ui::IndexPath(0, 0))->viewWithTag(DianboListViewController::kBannerViewTag));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(tab->allTjDataArr[0].size(), 3u);
    ASSERT_EQ(tab->allTjDataArr[0][2]->vtype, 7);
    // On a busy machine the banner may move on between the check and the
    // click: a click that reached another page's set leaves its player and
    // tries again.
    WebViewController* web = nullptr;
    for (int attempt = 0; attempt < 3 && !web; attempt++) {
        ASSERT_TRUE(until([&] {
            return pages->pageControl().currentPage() == 2 && !pages->scrollView().isDecelerating() &&
                   ui::pendingAnimationCount() == 0 && app.window()->isUserInteractionEnabled();
        }, 60)) << "the banner came to its web entry";
        click(inWindow(*pages).center());
        ASSERT_TRUE(until([&] {
            web = tab->webViewController();
            return (web && web->view()->window()) || app.playViewController() != nullptr;
        }, 30)) << "the click opened something (the banner showed page " << pages->pageControl().currentPage() << ")";
        if (!web || !web->view()->window()) {
            web = nullptr;
            leavePlayer(app.playViewController());
            if (HasFatalFailure())
                return;
        }
    }
    ASSERT_NE(web, nullptr) << "the web page opened";
    EXPECT_EQ(app.playViewController(), nullptr) << "no player for a web entry";
    ASSERT_TRUE(until([&] { return !web->webView()->isLoading() && web->webView()->title() == "Qiro 活动页"; }, 30))
        << web->webView()->title();
    const Rect body(0, 300, 320, 200);
    auto white = [](const Color& c) { return c.r > 0.9 && c.g > 0.9 && c.b > 0.9; };
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(body, 4)), white), 1500) << "the web page on the page";
    shot("page_dianbo_web_entry.png");
    click(inWindow(*web->backBtn()).center());
    ASSERT_TRUE(until([&] { return web->view()->superview() == nullptr && ui::pendingAnimationCount() == 0; }, 30))
        << "the web page closed";
    freshPicture();
    EXPECT_LT(count(pagePixels(grid(body, 4)), white), 500) << "the home again";

    // The first category by its button.
    click(inWindow(*tab->tabButton(1)).center());
    ASSERT_TRUE(until([&] {
        return tab->_model && tab->_model->title == "电视剧" && tab->dataArray.size() == 9 &&
               !tab->dataTableView()->isHidden() && !tab->lanmuFilterScrollView()->isHidden();
    }, 60)) << "the category's list came";
    std::vector<std::string> firstTitles;
    for (const auto& item : tab->dataArray)
        firstTitles.push_back(item ? item->title : "");
    // The rows' pictures have come (or failed) before the page is compared:
    // one that comes between the drawing here and the page's reading would
    // differ.
    ASSERT_TRUE(until([&] {
        return qtest::imagesSettled(*tab->dataTableView()) && qtest::imagesSettled(*tab->lanmuFilterScrollView()) &&
               ui::pendingAnimationCount() == 0;
    }, 60)) << "the rows' pictures came";
    freshPicture();
    // The sort row and the list as this process draws them.
    ui::Image mine = ui::render(*m_window, 2);
    for (ui::View* v : {(ui::View*)tab->lanmuFilterScrollView(), (ui::View*)tab->dataTableView()}) {
        std::vector<Point> points = grid(inWindow(*v).intersection(Rect(0, 0, 320, 519)), 6);
        EXPECT_GT(sameAsDrawn(points, mine), (int)points.size() * 8 / 10) << v->className() << ": of " << points.size();
    }
    shot("page_dianbo_list.png");

    // The banner comes over the list's foot a second later, as drawn here;
    // its close button takes it away for good and gives the list its room.
    ASSERT_TRUE(until([&] { return !tab->adView()->isHidden() && ui::pendingAnimationCount() == 0; }, 60))
        << "the banner came";
    const Rect foot = inWindow(*tab->adView());
    EXPECT_EQ(foot.height(), 50);
    ASSERT_TRUE(until([&] { return qtest::imagesSettled(*tab->adView()); }, 60)) << "the banner's picture came";
    freshPicture();
    {
        std::vector<Point> points = grid(foot, 4);
        EXPECT_GT(sameAsDrawn(points, ui::render(*m_window, 2)), (int)points.size() * 8 / 10) << "the banner on the page";
    }
    const int64_t withBanner = signature(foot);
    shot("page_dianbo_banner.png");
    click(inWindow(*tab->adCloseBtn()).center());
    ASSERT_TRUE(until([&] {
        return tab->isBotADViewClosed && tab->adView()->isHidden() &&
               tab->dataTableView()->frame().height() == tab->srcTableViewHeight;
    })) << "the banner closed";
    freshPicture();
    EXPECT_NE(signature(foot), withBanner) << "the list's rows where the banner was";

    // A click on the first set of the list plays it.
    ui::TableView& list = *tab->dataTableView();
    std::shared_ptr<ui::TableViewCell> row;
    ASSERT_TRUE(until([&] { return (row = list.cellForRow(ui::IndexPath(1, 0))) != nullptr; }, 10));
    auto* cell = dynamic_cast<DianboListCell*>(row.get());
    ASSERT_NE(cell, nullptr);
    click(inWindow(*cell->bgBtn1).center());
    std::shared_ptr<PlayerViewController> player;
    ASSERT_TRUE(until([&] { return (player = app.playViewController()) != nullptr; }, 30));
    EXPECT_EQ(player->_model->dianboSetId, "VSET200");
    EXPECT_EQ(player->_model->wch, "点播~电视剧~列表~人世间");
    ASSERT_TRUE(until(
        [&] { return player->player && player->player->playbackState() == media::PlaybackState::Playing; }, 120))
        << "the set's first episode did not play";
    shot("page_dianbo_play.png");

    // Back to the list by the player's back button.
    leavePlayer(player);
    if (HasFatalFailure())
        return;

    // The filter panel by its button: the first options of each dimension
    // turn blue and the list loads with them.
    auto blue = [](const Color& c) { return close(c, kSelectedBlue, 0.2); };
    const size_t asked = sim.LogFor("/json/dianbo/vset.json").size();
    click(inWindow(*tab->shaixunBtn()).center());
    ASSERT_TRUE(until([&] {
        return tab->isShowingWeidu && !tab->shaixuanBootView()->isHidden() && tab->optionButton(0, 0)->isSelected() &&
               sim.LogFor("/json/dianbo/vset.json").size() == asked + 1 && !Request::hasRequest(tab->loadPageDataTimestamp) &&
               ui::pendingAnimationCount() == 0;
    }, 60)) << "the panel opened and the list loaded";
    const Rect option = inWindow(*tab->optionButton(0, 1));
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(inWindow(*tab->optionButton(0, 0)), 1)), blue), 10) << "the first option is blue";
    EXPECT_EQ(count(pagePixels(grid(option, 1)), blue), 0);
    shot("page_dianbo_filter.png");

    // Another option of the first dimension: blue, and the list it names.
    click(option.center());
    ASSERT_TRUE(until([&] {
        return tab->optionButton(0, 1)->isSelected() && sim.LogFor("/json/dianbo/vset.json").size() == asked + 2 &&
               !Request::hasRequest(tab->loadPageDataTimestamp);
    }, 60)) << "the option's list loaded";
    const std::string query = sim.LogFor("/json/dianbo/vset.json").back()["query"].asText();
    EXPECT_NE(query.find("&lx=%E5%8F%A4%E8%A3%85"), std::string::npos) << query;
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(option, 1)), blue), 10) << "the option is blue";
    EXPECT_EQ(count(pagePixels(grid(inWindow(*tab->optionButton(0, 0)), 1)), blue), 0);
    shot("page_dianbo_filtered.png");

    // The sort row: "最新" puts the panel away and lists the newest sets,
    // "最热" the most watched again, as the category first came.
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& item : tab->dataArray)
            out.push_back(item ? item->title : "");
        return out;
    };
    // (A reply of the most watched builds the row's buttons again.)
    auto latest = [&] { return tab->sortButton(DianboListViewController::kSortLatestTag); };
    auto hot = [&] { return tab->sortButton(DianboListViewController::kSortHotTag); };
    ASSERT_TRUE(latest() && hot());
    EXPECT_EQ(latest()->title(ui::StateNormal), "最新");
    EXPECT_EQ(hot()->title(ui::StateNormal), "最热");
    const Rect rows = inWindow(*tab->dataTableView()).intersection(Rect(0, 0, 320, 519));
    const int64_t filtered = signature(rows);
    const size_t sorted = sim.LogFor("/json/dianbo/vset.json").size();
    click(inWindow(*latest()).center());
    ASSERT_TRUE(until([&] {
        return latest()->isSelected() && !hot()->isSelected() && tab->viewStatus == 1 && !tab->isShowingWeidu &&
               sim.LogFor("/json/dianbo/vset.json").size() == sorted + 1 &&
               !Request::hasRequest(tab->loadPageDataTimestamp) && tab->dataArray.size() == 20 &&
               ui::pendingAnimationCount() == 0;
    }, 60)) << "the newest sets came: " << tab->dataArray.size() << " rows, status " << tab->viewStatus;
    {
        const std::string q = sim.LogFor("/json/dianbo/vset.json").back()["query"].asText();
        EXPECT_NE(q.find("cid=tv&p=1&n=20"), std::string::npos) << q;
        EXPECT_EQ(q.find("&lx="), std::string::npos) << "no filter in the sorted list: " << q;
    }
    EXPECT_EQ(tab->dataArray.front()->title, "剧集00");
    pause(0.5);
    freshPicture();
    const int64_t newest = signature(rows);
    EXPECT_NE(newest, filtered) << "the newest sets on the page";
    shot("page_dianbo_latest.png");
    click(inWindow(*hot()).center());
    ASSERT_TRUE(until([&] {
        return hot() && latest() && hot()->isSelected() && !latest()->isSelected() && tab->viewStatus == 0 &&
               !Request::hasRequest(tab->loadPageDataTimestamp) && titles() == firstTitles &&
               ui::pendingAnimationCount() == 0;
    }, 60)) << "the most watched sets came back: " << tab->dataArray.size() << " rows, status " << tab->viewStatus;
    pause(0.5);
    freshPicture();
    EXPECT_NE(signature(rows), newest) << "the most watched sets on the page";
    shot("page_dianbo_hottest.png");
}

// The side screens of the centre menu, as a person uses them at the page:
// the settings by a click on their row, a switch that turns blue, the
// image cache cleared after its question, the help guide swiped through
// and sent away, the about
// screen whose update button shows for a newer release, a question type
// chosen and feedback typed, the second tab of the app recommendations,
// and the in-application web page closed by its back button.
TEST_F(BrowserScreenTest, TheSideScreensAreReachedAndUsedByClicks)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.40.2", false);
    ASSERT_EQ(fnd::Settings::set("appwall_server", sim.Url("/appwall")), 0);
    ASSERT_TRUE(sim.Route("/json/qita/version.json", 200, {},
                          R"({"data":{"versionsNum":"999","versionsName":"9.9","versionsUrl":"http://d.invalid/q"}})"));
    readConfig();
    auto frame = buildTabFrame();
    ui::NavigationController* nav = tabNav(*frame, 3);
    open();
    auto blue = [](const Color& c) { return close(c, kSelectedBlue, 0.2); };
    auto top = [&] { return nav->topViewController(); };
    // A pushed screen has arrived once its slide is over and its
    // did-appear work has run.
    auto arrived = [&](const char* name) {
        return until([&] {
            ui::ViewController* vc = top();
            return vc && std::string(vc->className()) == name && vc->isViewLoaded() && vc->isVisible() &&
                   inWindow(*vc->view()).origin == Point(0, 0);
        });
    };

    // The help guide, as the start-up registers it.
    IPhoneGuideViewController::registerNib();
    // A picture in the image cache, so that the settings have a size to show.
    const std::filesystem::path cached = std::filesystem::path(CacheManager::defaultCacheDirPath()) / "page/poster.img";
    std::filesystem::create_directories(cached.parent_path());
    std::ofstream(cached, std::ios::binary) << std::string(1572864, 'q');

    click(inWindow(*frame->buttons()[3]).center());
    ASSERT_TRUE(until([&] { return frame->selectedIndex() == 3; }));
    auto* menu = dynamic_cast<CenterViewController*>(top());
    ASSERT_NE(menu, nullptr);
    click(inWindow(*menu->rowView(CenterViewController::Set)).center());
    ASSERT_TRUE(arrived("SetViewController"));
    auto* settings = dynamic_cast<SetViewController*>(top());

    // The one-key share switch turns blue.
    Rect share = inWindow(*settings->yijianBtn());
    freshPicture();
    EXPECT_EQ(count(pagePixels(grid(share, 2)), blue), 0);
    click(share.center());
    ASSERT_TRUE(until([] { return fnd::UserDefaults::standard().boolValue("setting_share"); }));
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(share, 2)), blue), 100);

    // The cache: its size on the row; the clear button asks first, and its
    // "ok" empties the folder and shows nothing left.
    ui::Label& size = *settings->cacheSizeLabel();
    EXPECT_NE(size.text(), "0.0M");
    EXPECT_NE(size.text(), "0M");
    const Rect sizeRect = inWindow(size);
    freshPicture();
    const int64_t sized = signature(sizeRect);
    click(inWindow(*settings->clearCacheBtn()).center());
    ASSERT_TRUE(until([] { return ui::AlertView::topAlert() && ui::AlertView::topAlert()->isVisible(); }))
        << "the question came";
    EXPECT_EQ(ui::AlertView::topAlert()->message, "确定要清空全部吗？");
    freshPicture();
    shot("page_side_clear_cache.png");
    {
        const ui::ScreenOverlay& overlay = m_server->pictures().overlay();
        ASSERT_NE(overlay.root(), nullptr) << "the question on the page";
        ui::View* ok = overlay.root()->viewWithTag(ui::ScreenOverlay::kButtonTagBase + 1);
        ASSERT_NE(ok, nullptr);
        click(inWindow(*ok).center());
    }
    ASSERT_TRUE(until([&] { return size.text() == "0M" && !LoadingView::isShowing(); })) << size.text();
    EXPECT_FALSE(std::filesystem::exists(cached));
    EXPECT_TRUE(settings->view()->isUserInteractionEnabled());
    freshPicture();
    EXPECT_NE(signature(sizeRect), sized) << "the size shown changed on the page";

    // Help: the guide covers the window; swiped to its last page, a click
    // there sends it away and the settings show again.
    click(inWindow(*settings->helpBtn()).center());
    ASSERT_TRUE(until([&] {
        return settings->iphoneGuideViewController && settings->iphoneGuideViewController->view()->window();
    })) << "the help guide came";
    std::shared_ptr<IPhoneGuideViewController> guide = settings->iphoneGuideViewController;
    ui::ScrollView& pages = *guide->guideScrollView();
    const Rect middle(0, 150, 320, 250);
    freshPicture();
    {
        std::vector<Point> points = grid(Rect(0, 0, 320, 568), 8);
        EXPECT_GT(sameAsDrawn(points, ui::render(*m_window, 2)), (int)points.size() * 8 / 10)
            << "the guide on the page: of " << points.size();
    }
    int64_t shown = signature(middle);
    shot("page_side_help.png");
    for (int page = 1; page < IPhoneGuideViewController::kPageCount; page++) {
        m_browser->call(fnd::Json::object()
                            .set("cmd", "drag")
                            .set("from", fnd::Json::array().push(280).push(300))
                            .set("to", fnd::Json::array().push(60).push(300))
                            .set("steps", 12)
                            .set("ms", 400));
        ASSERT_TRUE(until([&] {
            return guide->pageControl()->currentPage() == page && !pages.isDragging() && !pages.isDecelerating() &&
                   pages.contentOffset().x == page * pages.bounds().width() && ui::pendingAnimationCount() == 0;
        })) << "page " << page << " at " << pages.contentOffset().x;
        freshPicture();
        const int64_t now = signature(middle);
        EXPECT_NE(now, shown) << "page " << page << " on the page";
        shown = now;
    }
    click(Point(160, 300));
    ASSERT_TRUE(until([&] { return !guide->view()->superview() && ui::pendingAnimationCount() == 0; }))
        << "the guide left";
    freshPicture();
    {
        std::vector<Point> points = grid(inWindow(*settings->view()).intersection(Rect(0, 0, 320, 568)), 8);
        EXPECT_GT(sameAsDrawn(points, ui::render(*m_window, 2)), (int)points.size() * 8 / 10)
            << "the settings on the page again: of " << points.size();
    }

    // About: a newer release, and its button fades in.
    click(inWindow(*settings->aboutQiroBtn()).center());
    ASSERT_TRUE(arrived("AboutQiroViewController"));
    auto* about = dynamic_cast<AboutQiroViewController*>(top());
    ASSERT_TRUE(until([&] { return about->updateBtn()->alpha() == 1 && ui::pendingAnimationCount() == 0; }));
    pause(0.5);
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(inWindow(*about->updateBtn()), 2)), blue), 200);
    click(inWindow(*about->baseLeftButton()).center());
    ASSERT_TRUE(arrived("SetViewController"));

    // Feedback: a type chosen by a click, then typing into the text.
    click(inWindow(*settings->fankuiBtn()).center());
    ASSERT_TRUE(arrived("YijianViewController"));
    auto* feedback = dynamic_cast<YijianViewController*>(top());
    ASSERT_TRUE(until([&] { return feedback->typeButtons().size() == 4 && !feedback->rootScrollView()->isHidden(); }));
    Rect type = inWindow(*feedback->typeButtons()[1]);
    freshPicture();
    EXPECT_EQ(count(pagePixels(grid(type, 2)), blue), 0);
    click(type.center());
    ASSERT_TRUE(until([&] { return feedback->typeButtons()[1]->isSelected(); }));
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(type, 2)), blue), 100);
    click(inWindow(*feedback->contentTextView()).center());
    ASSERT_TRUE(until([&] { return feedback->contentTextView()->isFirstResponder(); }));
    m_browser->call(fnd::Json::object().set("cmd", "type").set("text", "Very handy, thanks!"));
    ASSERT_TRUE(until([&] { return feedback->contentTextView()->text() == "Very handy, thanks!"; }))
        << feedback->contentTextView()->text();
    shot("page_side_feedback.png");
    click(inWindow(*feedback->baseLeftButton()).center());
    ASSERT_TRUE(arrived("SetViewController"));
    click(inWindow(*settings->baseLeftButton()).center());
    ASSERT_TRUE(until([&] { return top() == menu && frame->customBar()->frame().y() == 520; }));

    // App recommendations: the second tab by a click.
    click(inWindow(*menu->rowView(CenterViewController::AppRecom)).center());
    ASSERT_TRUE(arrived("AppRecommendViewController"));
    auto* apps = dynamic_cast<AppRecommendViewController*>(top());
    ASSERT_TRUE(until([&] { return apps->listView(110)->numberOfRows(0) > 0 && apps->listView(111)->numberOfRows(0) > 0; }));
    Rect second = inWindow(*apps->tabButton(121)->titleLabel());
    freshPicture();
    EXPECT_EQ(count(pagePixels(grid(second, 1)), blue), 0);
    click(inWindow(*apps->tabButton(121)).center());
    ASSERT_TRUE(until([&] { return apps->tabButton(121)->isSelected(); }));
    pause(0.5);
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(second, 1)), blue), 10);
    shot("page_side_apps.png");

    // The in-application web page, as the on-demand tab opens it; its back
    // button by a click.
    auto web = std::dynamic_pointer_cast<WebViewController>(ScreenFactory::make("WebViewController"));
    ASSERT_NE(web, nullptr);
    m_window->addSubview(web->view());
    web->setParam(sim.Url("/web/page.html"), "normal");
    ASSERT_TRUE(until([&] { return !web->webView()->isLoading() && web->webView()->title() == "Qiro 活动页"; }));
    Rect body(0, 300, 320, 200);
    auto white = [](const Color& c) { return c.r > 0.9 && c.g > 0.9 && c.b > 0.9; };
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(body, 4)), white), 1500);
    shot("page_side_web.png");
    click(inWindow(*web->backBtn()).center());
    ASSERT_TRUE(until([&] { return web->view()->superview() == nullptr; }));
    freshPicture();
    EXPECT_LT(count(pagePixels(grid(body, 4)), white), 500);
}

// A person watching a live channel that allows time-shift turns the phone,
// taps the picture for the bars, zooms the ruler out and in, and taps the
// slider back in time: the bar's pixels change on the page, and the
// simulator's time-shift stream plays from the moment the tap chose.
TEST_F(BrowserScreenTest, TheTimeShiftBarTakesTheChannelBackInTime)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.42.1");
    buildTabFrame();
    AppDelegate& app = AppDelegate::sharedInstance();
    auto config = fnd::Json::parse(sim.Request("GET", "/json/qita/yidongzhupeizhi/index.json").body);
    ASSERT_TRUE(config && app.configDidArrive(*config));
    fnd::UserDefaults::standard().setText(kRestrictIPArea, "北京|北京|NULL|NULL");
    RestrictModel::parserRestrict(*fnd::Json::parse(
        R"({"channel_info":[{"channel":"cctv1","lb":1,"lb_area":["NULL|NULL|NULL|NULL"]}]})"));
    // An engine that cannot get the channel: the content network's stream plays.
    startEngineKnowingNoChannel("127.20.42.9");

    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeZhibo;
    model->channelId = "cctv1";
    model->p2pUrl = "cctv-qiro";
    model->zhiboTitle = "CCTV-1 综合";
    model->zhiboChannel = "央视";
    model->pindaoUrl = sim.Url("/json/zhibo/list/weishi.json");
    app.play(model);
    auto player = [&] { return app.playViewController(); };
    ASSERT_TRUE(until([&] { return player() && player()->TSView && player()->player; }));
    open();

    // The phone turned: full screen. A click on the picture: the bars.
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "rotate"));
    ASSERT_TRUE(until([&] { return player()->screenStatus == PlayerViewController::kScreenFull; }));
    TimeShiftedView& bar = *player()->TSView;
    ASSERT_TRUE(until([&] { return bar.firstIsOK() && bar.rendersInFlight() == 0 && bar.m_iEpgArrayCount > 0; }));
    freshPicture();
    click(onPage(*player()->playerView, Point(284, 120)));
    ASSERT_TRUE(until([&] { return !player()->controlView->isHidden() && !bar.isHidden(); }));
    pause(0.5);

    // The ruler as the page shows it: its ticks and labels, two points apart
    // (the ticks are thin, and where they fall follows the clock).
    auto rulerPoints = [&] {
        std::vector<Point> out;
        const double height = bar.scrollView->bounds().height();
        for (double x = 4; x < 564; x += 2)
            for (double y = 2; y < height - 1; y += 3)
                out.push_back(onPage(*bar.scrollView, Point(bar.scrollView->contentOffset().x + x, y)));
        return out;
    };
    // A person would tap again when the bars slide away; the test reads the
    // page more slowly than that on a busy machine, so they stay up.
    auto keepBars = [&] { player()->cnacelHidePlayControl(true); };
    keepBars();
    auto changed = [&](const std::vector<Color>& a, const std::vector<Color>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++)
            n += !close(a[i], b[i], 0.2);
        return n;
    };
    freshPicture();
    const std::vector<Point> ruler = rulerPoints();
    const std::vector<Color> minute = pagePixels(ruler);
    EXPECT_GT(count(minute, [](const Color& c) { return c.r > 0.8 && c.g > 0.8 && c.b > 0.8; }), 5)
        << "white ticks";
    shot("page_timeshift_minute.png");

    // Zoom out to the hour ruler and back in: the ruler's pixels change.
    click(onPage(*player()->suoxiaoBtn, Point(20, 12)));
    ASSERT_TRUE(until([&] { return bar.m_curStyle == TimeShiftedView::kStyleHour && bar.rendersInFlight() == 0 &&
                                   bar.scrollImgView->image().sameAs(bar.timeImgHour); }));
    keepBars();
    freshPicture();
    EXPECT_GT(changed(minute, pagePixels(rulerPoints())), 20) << "the hour ruler shows";
    shot("page_timeshift_hour.png");
    click(onPage(*player()->fangdaBtn, Point(20, 12)));
    ASSERT_TRUE(until([&] { return bar.m_curStyle == TimeShiftedView::kStyleMinute; }));
    keepBars();

    // A click on the slider a little left of its thumb: the thumb goes there
    // and the channel plays from that moment.
    PopoverSlider& slider = *bar.m_PopSlider;
    const double thumbX = slider.value() * bar.m_fSecondDelta - 1;
    freshPicture();
    const std::vector<Point> thumbArea = {onPage(*bar.scrollView, Point(thumbX, 30)),
                                          onPage(*bar.scrollView, Point(thumbX, 40)),
                                          onPage(*bar.scrollView, Point(thumbX - 120, 40)),
                                          onPage(*bar.scrollView, Point(thumbX - 120, 30))};
    const std::vector<Color> before = pagePixels(thumbArea);
    const double max = slider.maximumValue();
    click(onPage(*bar.scrollView, Point(thumbX - 120, 50)));
    ASSERT_TRUE(until([&] { return slider.value() < max - 60; }));
    const int t = bar.m_iBeginTime + (int)std::lround(slider.value());
    ASSERT_TRUE(until([&] { return player()->_model->playType == kPlayTypeTimeShift; }));
    const std::string address = sim.Url(fnd::format("/media/live/cctv-qiro/timeshift.m3u8?begintimeabs=%d000", t + 30));
    EXPECT_EQ(player()->player->contentURL(), address);
    ASSERT_TRUE(until([&] { return !sim.LogFor("/media/live/cctv-qiro/timeshift.m3u8").empty(); }));
    EXPECT_EQ(sim.LogFor("/media/live/cctv-qiro/timeshift.m3u8")[0]["query"].asText(),
              fnd::format("begintimeabs=%d000", t + 30));
    freshPicture();
    EXPECT_GT(changed(before, pagePixels(thumbArea)), 0) << "the thumb moved on the page";
    ASSERT_TRUE(until([&] { return player()->player->playbackState() == media::PlaybackState::Playing; }));
    shot("page_timeshift_playing.png");
}

// A person on the columns tab: reached by a click on its tab button, the
// filter opened by a click (its default choice turns blue), a letter chosen
// by a click narrows the list, and a click on a row plays that column.
TEST_F(BrowserScreenTest, TheColumnsTabIsFilteredAndPlaysAColumn)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.43.1", false);
    AppDelegate& app = AppDelegate::sharedInstance();
    readConfig();
    auto frame = buildTabFrame();
    open();
    auto blue = [](const Color& c) { return close(c, kSelectedBlue, 0.2); };

    click(inWindow(*frame->buttons()[1]).center());
    ASSERT_TRUE(until([&] { return frame->selectedIndex() == 1; }));
    auto* columns = dynamic_cast<LanmuViewController*>(tabNav(*frame, 1)->viewControllers().front().get());
    ASSERT_NE(columns, nullptr);
    ASSERT_TRUE(until([&] { return columns->viewStatus == 4 && columns->isShaixuanViewInit; }, 60));
    ASSERT_EQ(columns->pageDataArray.size(), 24u);
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(inWindow(*columns->tabButton(0)), 1)), blue), 20) << "the first tab is on show";
    shot("page_columns.png");

    // The filter: the default "all" options turn blue over 45 columns.
    click(inWindow(*columns->shaixuanBtn()).center());
    ASSERT_TRUE(until([&] { return columns->isShowingWeidu && columns->viewStatus == 6; }, 60));
    Rect letterB = inWindow(*columns->optionButton(0, 2));
    ASSERT_EQ(columns->pageDataArray.size(), 20u);
    pause(0.3);
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(inWindow(*columns->optionButton(0, 0)), 1)), blue), 20);
    EXPECT_EQ(count(pagePixels(grid(letterB, 1)), blue), 0);

    // "B": nine columns, its option blue.
    click(letterB.center());
    ASSERT_TRUE(until([&] { return columns->pageDataArray.size() == 9 && !Request::hasRequest(columns->loadPageDataTimestamp); }, 60))
        << columns->pageDataArray.size() << " rows, status " << columns->viewStatus;
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(letterB, 1)), blue), 10);
    shot("page_columns_filtered.png");

    // A click on the first row plays that column.
    ui::TableView& table = *columns->dataTableview();
    ASSERT_TRUE(until([&] { return table.cellForRow(ui::IndexPath(0, 0)) != nullptr; }, 10));
    click(inWindow(*table.cellForRow(ui::IndexPath(0, 0))).center());
    std::shared_ptr<PlayerViewController> player;
    ASSERT_TRUE(until([&] { return (player = app.playViewController()) != nullptr; }, 30));
    EXPECT_EQ(player->_model->dianboSetId, "lmfB0");
    EXPECT_EQ(player->_model->wch, "栏目~综艺~筛选~" + columns->pageDataArray[0]->title);
    ASSERT_TRUE(until([&] {
        for (const fnd::Json& e : sim.LogFor("/json/dianbo/vlist.json"))
            if (e["query"].asText().find("vsid=lmfB0&em=01") != std::string::npos)
                return true;
        return false;
    }, 30)) << "the player did not ask for the column's episodes";
    ASSERT_TRUE(until([&] { return player->player && !player->player->contentURL().empty(); }, 60))
        << "no episode reached the movie player";
    EXPECT_EQ(player->player->contentURL().rfind("http://127.20.43.1", 0), 0u) << player->player->contentURL();
    shot("page_columns_player.png");
}

namespace {

// The box of the page's points where test holds on at least minPerLine
// points of their row and of their column (stray pixels of other drawings
// on none); empty when there is none. *inked: how many points hold.
Rect pageInkBox(const std::vector<Point>& points, const std::vector<Color>& colours,
                const std::function<bool(const Color&)>& test, int minPerLine, int* inked = nullptr)
{
    std::map<double, int> rows, columns;
    int n = 0;
    for (size_t i = 0; i < points.size(); i++)
        if (test(colours[i])) {
            n++;
            rows[points[i].y]++;
            columns[points[i].x]++;
        }
    if (inked)
        *inked = n;
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const auto& [y, k] : rows)
        if (k >= minPerLine) {
            top = std::min(top, y - 0.5);
            bottom = std::max(bottom, y + 0.5);
        }
    for (const auto& [x, k] : columns)
        if (k >= minPerLine) {
            left = std::min(left, x - 0.5);
            right = std::max(right, x + 0.5);
        }
    return left < right && top < bottom ? Rect(left, top, right - left, bottom - top) : Rect();
}

// The image view in a view's tree that shows the bundle image of this
// name (loaded by its name, or from its file: `file`), or nullptr.
const ui::ImageView* iconShowing(const ui::View& root, const std::string& name, const ui::Image& file)
{
    if (root.isHidden())
        return nullptr;
    if (auto* iv = dynamic_cast<const ui::ImageView*>(&root)) {
        const ui::Image& shown = iv->image();
        if (shown.name() == name)
            return iv;
        if (!shown.isNull() && !file.isNull() && shown.pixelWidth() == file.pixelWidth() &&
            shown.pixelHeight() == file.pixelHeight() &&
            std::equal(shown.pixelData(), shown.pixelData() + (size_t)shown.pixelWidth() * shown.pixelHeight(),
                       file.pixelData()))
            return iv;
    }
    for (const ui::ViewPtr& v : root.subviews())
        if (const ui::ImageView* found = iconShowing(*v, name, file))
            return found;
    return nullptr;
}

// Whether a picture is a character in a box: a frame drawn all round it an
// eighth of its side in, whatever stands inside. A line picture leaves at
// least one side of that frame clear.
bool framedInABox(const ui::Image& image)
{
    const int w = image.pixelWidth(), h = image.pixelHeight();
    const double unit = std::min(w, h), in = unit / 8, corner = in + unit / 6;
    auto inked = [&](double x, double y) {
        // The frame's line, a pixel or two wide, found in a pixel either side.
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                if (image.pixel((int)x + dx, (int)y + dy).a > 0.5)
                    return true;
        return false;
    };
    auto side = [&](bool across, double at) {
        const double from = corner, to = (across ? w : h) - corner;
        int samples = 0, ink = 0;
        for (double t = from; t < to; t += 1, samples++)
            ink += across ? inked(t, at) : inked(at, t);
        return samples > 0 && ink >= samples * 9 / 10;
    };
    return side(true, in) && side(true, h - in - 1) && side(false, in) && side(false, w - in - 1);
}

} // namespace

// The live tab's gala button opens its page by a click: its title bar
// reaches under the status bar with its back button wholly below the
// status bar's line, and that button takes the page away again.
TEST_F(BrowserScreenTest, TheGalaPagesTitleBarLiesUnderTheStatusBar)
{
    startSimulator("127.20.61.1", false);
    readConfig();
    auto frame = buildTabFrame();
    auto* live = dynamic_cast<ZhiboViewController*>(tabNav(*frame, 0)->viewControllers().front().get());
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(until([&] { return !live->gavroButton()->isHidden() && live->gavroButton()->isInWindow(); }, 60))
        << "the gala button shows";
    open();

    click(inWindow(*live->gavroButton()).center());
    GavroWebViewController* page = nullptr;
    ASSERT_TRUE(until([&] {
        page = dynamic_cast<GavroWebViewController*>(tabNav(*frame, 0)->topViewController());
        return page && page->isViewLoaded() && page->isVisible() && !page->webView()->isLoading() &&
               page->titleLabel()->text() == "晚会" && ui::pendingAnimationCount() == 0;
    }, 60)) << "the gala page came";
    freshPicture();
    shot("page_gala.png");

    // The back button's face as the page shows it, in the bar's corner
    // below the bar's lit top edge (of much the same grey).
    const Rect corner(0, 3, 100, 87);
    const std::vector<Point> points = grid(corner);
    const Color face = Color::rgb255(0x3a, 0x3a, 0x3a);
    int facePixels = 0;
    const Rect button = pageInkBox(points, pagePixels(points), [&](const Color& c) { return close(c, face, 0.04); },
                                   20, &facePixels);
    ASSERT_GT(facePixels, 500) << "the back button shows";
    EXPECT_GE(button.y(), 20) << "the back button lies below the status bar's line, not behind it";
    EXPECT_LE(button.maxY(), 64);
    // The bar's dark ground runs from the screen's top to 64 points down,
    // beside the button (clear of the status bar's texts).
    std::vector<Point> column;
    for (double y = 0.5; y < 64; y += 1)
        column.push_back(Point(button.maxX() + 3, y));
    const std::vector<Color> ground = pagePixels(column);
    EXPECT_EQ(count(ground, [](const Color& c) { return c.r < 0.3 && c.g < 0.3 && c.b < 0.3; }), (int)column.size())
        << "the bar's ground under the status bar and below it";

    click(button.center());
    ASSERT_TRUE(until([&] {
        return tabNav(*frame, 0)->viewControllers().size() == 1 && ui::pendingAnimationCount() == 0;
    }, 30)) << "the back button took the page away";
}

// The live tab's banner: its close mark shows whole on the page, clear of
// the screen's right edge, and a click on it closes the banner.
TEST_F(BrowserScreenTest, TheLiveTabsBannerClosesByItsWholeMark)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.62.1", false);
    readConfig();
    ASSERT_EQ(fnd::Settings::set("ad_server", sim.Url("/ad/banner")), 0);
    ASSERT_TRUE(sim.Control("ads", fnd::Json::object()
                                       .set("unit", "/1234567/tesk_qiro/iphone/zhiboshouye_yedibanner")
                                       .set("fill", true)
                                       .set("image", "/img/ad/banner.png")
                                       .set("click", "/web/hottj.html")));
    auto frame = buildTabFrame();
    auto* live = dynamic_cast<ZhiboViewController*>(tabNav(*frame, 0)->viewControllers().front().get());
    ASSERT_NE(live, nullptr);
    open();
    ASSERT_TRUE(until([&] {
        return live->bannerView() && live->bannerView()->hasAd() && live->adView()->isInWindow() &&
               !live->bottomBar()->isHidden() && ui::pendingAnimationCount() == 0 &&
               qtest::imagesSettled(*live->adView());
    }, 60)) << "the banner came";
    freshPicture();
    shot("page_live_banner.png");

    // The mark's grey ink on the banner's blue, over the banner's right end.
    const Rect banner = inWindow(*live->adView());
    const Rect end(240, banner.y(), 80, banner.height());
    const std::vector<Point> points = grid(end);
    auto grey = [](const Color& c) {
        return std::abs(c.r - c.g) < 0.08 && std::abs(c.g - c.b) < 0.08 && c.r > 0.4 && c.r < 0.8;
    };
    int inked = 0;
    const Rect mark = pageInkBox(points, pagePixels(points), grey, 2, &inked);
    ASSERT_GT(inked, 30) << "the mark shows";
    EXPECT_LE(mark.maxX(), 318) << "the mark is not cut at the screen's right edge";

    click(mark.center());
    ASSERT_TRUE(until([&] {
        return live->isBannerClosed() && live->adView()->isHidden() && ui::pendingAnimationCount() == 0;
    }, 30)) << "the click on the mark closed the banner";
    freshPicture();
    EXPECT_EQ(count(pagePixels(grid(mark)), grey), 0) << "the mark is gone from the page";
}

// A viewer at the browser sees the application's icons as line pictures:
// the tab bar's four and the live tab's search and history buttons on the
// first screen, then, with a channel of the live tab playing, the bars'
// pause, share, full-screen, volume, back and favourite buttons, the play button after a
// click on pause, and the lock in full screen. Each shows on the page as
// drawn, a picture with no box drawn round it.
TEST_F(BrowserScreenTest, TheIconsShowAsLinePicturesNotCharactersInBoxes)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.49.1");
    startLiveWorld(sim, "127.20.49.9");
    if (HasFatalFailure())
        return;
    AppDelegate& app = AppDelegate::sharedInstance();
    auto frame = buildTabFrame();
    ZhiboViewController* live = liveTabWithChannels(*frame);
    ASSERT_NE(live, nullptr);
    open();

    // An icon as the page shows it: the view tree has it where the page
    // shows this process's drawing of it, with the picture's own colour
    // there, and the picture is no framed character.
    auto expectLinePicture = [&](const ui::View& root, const std::string& name) {
        SCOPED_TRACE(name);
        const ui::ImageView* iv = iconShowing(root, name, AppUtily::loadBundleImage(name));
        ASSERT_NE(iv, nullptr) << "the icon shows";
        const ui::Image& image = iv->image();
        EXPECT_FALSE(framedInABox(image)) << "a line picture, not a character in a box";
        // The picture's ink: its most opaque pixel's colour.
        Color ink = Color::clear();
        for (int y = 0; y < image.pixelHeight(); y++)
            for (int x = 0; x < image.pixelWidth(); x++)
                if (image.pixel(x, y).a > ink.a)
                    ink = image.pixel(x, y);
        // The icon's points of the window, where the page shows them (the
        // page turns with the device).
        const std::vector<Point> points = grid(inWindow(*iv), 0.5);
        std::vector<Point> shownAt;
        for (Point q : points)
            shownAt.push_back(m_server->pictures().geometry().toPicture(q));
        freshPicture();
        const ui::Image drawn = ui::render(*m_window, 2);
        const std::vector<Color> seen = pagePixels(shownAt);
        int same = 0;
        for (size_t i = 0; i < points.size(); i++)
            same += close(seen[i], drawn.pixel((int)(points[i].x * 2), (int)(points[i].y * 2)), 0.16);
        EXPECT_GT(same, (int)points.size() * 8 / 10) << "the page shows the icon as drawn";
        EXPECT_GT(count(seen, [&](const Color& c) { return close(c, ink, 0.2); }), 4) << "in its own colour";
    };

    // The first screen: the tab bar (the live tab selected), the live tab's
    // search and history buttons.
    freshPicture();
    shot("page_icons_tabs.png");
    const struct {
        size_t tab;
        const char* name;
    } tabs[] = {{0, "bottom_tab_zhibo_s.png"},
                {1, "xdh－fenlei－1@2x.png"},
                {2, "bottom_tab_dianbo_n.png"},
                {3, "bottom_tab_my_n.png"}};
    for (const auto& t : tabs)
        expectLinePicture(*frame->buttons()[t.tab], t.name);
    expectLinePicture(*live->baseRightButton(), "lanmu－sousuo－1.png");
    expectLinePicture(*live->view(), "lanmu－lishi－1.png");

    // A channel of the live tab, its bars up by a click on the picture.
    ui::TableView& table = *live->tableView(0);
    ASSERT_TRUE(until([&] { return table.cellForRow(ui::IndexPath(0, 1)) != nullptr; }, 10));
    click(inWindow(*table.cellForRow(ui::IndexPath(0, 1))).center());
    std::shared_ptr<PlayerViewController> player = awaitPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(until(
        [&] { return player->player && player->player->playbackState() == media::PlaybackState::Playing; }, 120))
        << "the channel did not play";
    ASSERT_TRUE(until([&] {
        return app.window()->isUserInteractionEnabled() && ui::pendingAnimationCount() == 0;
    }, 30));
    auto raiseBars = [&] {
        ASSERT_TRUE(until([] { return ui::pendingAnimationCount() == 0; }, 30));
        if (player->titleView->isHidden() || player->controlView->isHidden()) {
            click(inWindow(*player->playerView).center());
            ASSERT_TRUE(until([&] {
                return !player->titleView->isHidden() && !player->controlView->isHidden() &&
                       ui::pendingAnimationCount() == 0;
            }, 30)) << "the click on the picture showed no bars";
        }
        player->cnacelHidePlayControl(true);
    };
    raiseBars();
    if (HasFatalFailure())
        return;
    shot("page_icons_player_bars.png");
    expectLinePicture(*player->pauseBtn, "2zhibo-zanting.png");
    expectLinePicture(*player->leftMenuShareBtn, "2zhibo-button-share.png");
    expectLinePicture(*player->scaleBtn, "2zhibo-quanping.png");
    expectLinePicture(*player->volumnBtn, "2zhibo-yinliang.png");
    expectLinePicture(*player->titleLeftBtn, "2zhibo-button-back.png");
    expectLinePicture(*player->titleFavBtn, player->titleFavBtn->isSelected() ? "2zhibo-shoucang-2.png"
                                                                               : "2zhibo-shoucang-1.png");

    // Pause: the play button takes its place.
    const std::string held = browsertest::pauseThatHolds(
        *player->player, [&] { click(inWindow(*player->pauseBtn).center()); },
        [&](const std::function<bool()>& pred, double s) { return until(pred, s); });
    ASSERT_TRUE(held.empty()) << held;
    ASSERT_TRUE(until([&] { return !player->playBtn->isHidden(); }, 30));
    expectLinePicture(*player->playBtn, "2zhibo-play.png");

    // Full screen by the scale button: the lock shows in the bars.
    click(inWindow(*player->scaleBtn).center());
    ASSERT_TRUE(until([&] {
        return player->screenStatus == PlayerViewController::kScreenFull && ui::pendingAnimationCount() == 0;
    }, 30));
    raiseBars();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(until([&] { return !player->suopinBtn->isHidden(); }, 30));
    shot("page_icons_full_screen.png");
    expectLinePicture(*player->suopinBtn, "2zhibo-suoping-1.png");
}
