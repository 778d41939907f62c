// A person at the browser: headless Chromium opens the screen page of a
// window of real screens (the tab frame, the centre menu), sees the bar and
// the tab labels where the view tree puts them, clicks a tab, presses an
// alert's button, drags and wheels a list, types into a text field, turns
// the phone, sends the application to the background and back, plugs in a
// second screen, and watches a live channel's picture move.
#include <algorithm>
#include <cmath>
#include <set>

#include "ScreenBrowser.h"
#include "ScreenWorld.h"
#include "ScreensTest.h"
#include "QiroShell.h"
#include "SimJsonChild.h"
#include "foundation/NotificationCenter.h"
#include "media/MoviePlayer.h"
#include "screen/ScreenServer.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"

namespace {

using screentest::describe;
using ui::Color;
using ui::Point;
using ui::Rect;

const Color kSelectedBlue = Color::rgb255(0x00, 0x9c, 0xe5);

bool close(const Color& a, const Color& b, double tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Color fromJson(const fnd::Json& rgb)
{
    return Color::rgb255((int)rgb[0].asInt(), (int)rgb[1].asInt(), (int)rgb[2].asInt());
}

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

class BrowserScreenTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        // A person's clicks come in real time.
        fnd::setClock(std::make_shared<fnd::RealClock>());
        std::string why;
        if (!screentest::ScreenBrowser::available(&why))
            FAIL() << why;
    }

    void TearDown() override
    {
        m_browser.reset();
        m_server.reset();
        ScreensTest::TearDown();
    }

    // The server on a free loopback port and the browser on its page,
    // showing its first picture.
    void open()
    {
        ui::ScreenServer::Options o;
        o.address = "127.0.0.1:0";
        m_server = std::make_unique<ui::ScreenServer>(o);
        std::string error;
        ASSERT_TRUE(m_server->start(&error)) << error;
        m_browser = std::make_unique<screentest::ScreenBrowser>(m_root.path());
        fnd::Json r = m_browser->call(fnd::Json::object().set("cmd", "open").set("url", m_server->url()));
        ASSERT_GT(r["shown"]["seq"].asInt(), 0) << r.dump();
    }

    // Runs the loop until pred holds (the page's input is applied there).
    bool until(const std::function<bool()>& pred, double seconds = 120)
    {
        return m_loop.runUntil(pred, seconds);
    }

    // Waits until the page shows the screen as it is now.
    fnd::Json freshPicture()
    {
        m_server->pictures().drawNow();
        until([&] { return m_server->pictures().settled(); }, 60);
        // The page may show a picture newer than the state it took last:
        // it is fresh once it has taken this state too.
        ui::ScreenStatus now = m_server->pictures().status();
        return m_browser->call(fnd::Json::object()
                                   .set("cmd", "waitPicture")
                                   .set("after", (int64_t)now.main.seq - 1)
                                   .set("version", (int64_t)now.version))["shown"];
    }

    // The page's colours at picture points.
    std::vector<Color> pagePixels(const std::vector<Point>& points, const char* cmd = "pixels")
    {
        fnd::Json list = fnd::Json::array();
        for (Point p : points)
            list.push(fnd::Json::array().push(p.x).push(p.y));
        fnd::Json r = m_browser->call(fnd::Json::object().set("cmd", cmd).set("points", list));
        std::vector<Color> out;
        for (size_t i = 0; i < points.size(); i++)
            out.push_back(fromJson(r["pixels"][i]));
        return out;
    }

    // Every point of a rectangle (window points) a step apart.
    static std::vector<Point> grid(const Rect& r, double step = 1)
    {
        std::vector<Point> out;
        for (double y = r.minY() + step / 2; y < r.maxY(); y += step)
            for (double x = r.minX() + step / 2; x < r.maxX(); x += step)
                out.push_back(Point(x, y));
        return out;
    }

    static Rect inWindow(const ui::View& v) { return v.convertRect(v.bounds(), nullptr); }

    template <class Test>
    static int count(const std::vector<Color>& colours, Test test)
    {
        return (int)std::count_if(colours.begin(), colours.end(), test);
    }

    void click(Point p) { m_browser->click(p.x, p.y); }

    std::unique_ptr<ui::ScreenServer> m_server;
    std::unique_ptr<screentest::ScreenBrowser> m_browser;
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
    std::vector<Color> seen = pagePixels(barPoints);
    int same = 0;
    for (size_t i = 0; i < barPoints.size(); i++)
        same += close(seen[i], mine.pixel((int)(barPoints[i].x * 2), (int)(barPoints[i].y * 2)), 0.16);
    EXPECT_GT(same, (int)barPoints.size() * 9 / 10) << "of " << barPoints.size();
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
    m_browser->call(
        fnd::Json::object().set("cmd", "screenshot").set("path", screentest::artefact("page_tab_frame.png")));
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
        until([] { return false; }, 0.1);
    std::vector<Color> onTv = pagePixels({Point(200, 100)}, "tvPixels");
    EXPECT_TRUE(close(onTv[0], Color::rgb255(30, 180, 60), 0.12)) << describe(onTv[0]);
    m_browser->call(fnd::Json::object().set("cmd", "button").set("id", "tv"));
    ASSERT_TRUE(until([&] { return tv == nullptr; }));
    for (int i = 0; i < 600 && m_browser->shown()["externalConnected"].asBool(); i++)
        until([] { return false; }, 0.1);
    EXPECT_FALSE(m_browser->shown()["externalConnected"].asBool());
    nc.removeObserver(this);
}

// The movie player's picture is part of the screen: a live channel from the
// simulator plays in the window and the page's picture of it keeps moving.
TEST_F(BrowserScreenTest, ALiveChannelMovesOnThePage)
{
    int st = -1;
    std::string made = qirotest::Shell(std::string("'") + QIRO_SIM_BIN + "' media 2>&1", &st);
    ASSERT_EQ(st, 0) << made;
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.20.40.1");
    ASSERT_TRUE(sim.Ok());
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
    open();

    // Ten seconds of the channel, as the page shows it.
    std::set<int64_t> pictures;
    fnd::Json rect = fnd::Json::array().push(0).push(64).push(320).push(180);
    double start = player.currentPlaybackTime();
    while (player.currentPlaybackTime() < start + 10 && player.playbackState() == media::PlaybackState::Playing) {
        pictures.insert(m_browser->call(fnd::Json::object().set("cmd", "signature").set("rect", rect))["signature"].asInt());
        until([] { return false; }, 0.25);
    }
    EXPECT_GE(player.currentPlaybackTime(), start + 10) << "the channel played on";
    EXPECT_GE(pictures.size(), 5u) << "the page's picture of the channel changed";
    player.stop();
}
