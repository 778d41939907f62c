// The time-shift bar on its own against the simulator over real URL
// loading, on the virtual clock: its data chain and the server's clock in
// every odd form, the first layout and the zoom styles (drawn for a
// person), the tick and local midnight in Asia/Shanghai and in a DST week
// of America/New_York, the viewer's touches, the play sequence with its
// copyright check, programme ends, and renders racing the bar's clean-up
// and day changes (the render threads run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "AppScreenSupport.h"
#include "LoopSettle.h"
#include "SimJsonChild.h"
#include "TempRoot.h"
#include "LocalNowTime.h"
#include "TimeShiftedView.h"
#include "TimeStampView.h"
#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"
#include "ui/Application.h"
#include "ui/Canvas.h"
#include "ui/GestureRecognizer.h"
#include "ui/Render.h"
#include "ui/Window.h"

namespace timeshift_bar_test {

// The simulator's Date: 2026-12-13 14:45:00 in Asia/Shanghai.
// The service's copyright answer for 13 Dec 11:00:05 blocks it with a slate.
constexpr int kBlocked = 1797130800;
constexpr const char* kSimDate = "Sun, 13 Dec 2026 06:45:00 GMT";
constexpr int kServerNow = 1797144300;
constexpr int kBegin = 1796572800;    // 2026-12-07 00:00 in Shanghai
constexpr int kTomorrow = 1797177600; // 2026-12-14 00:00
constexpr double W = 568;
// A reply held by the simulator until the test releases it.
constexpr int kHeldMs = 60000;
const double kMinuteDelta = 45361.0 / 604800;

// What the bar asked of its player, in order.
struct Calls : ChangeVideoDelegate {
    std::vector<std::string> log;
    std::vector<std::string> played;
    void startTimeShift() override { log.push_back("startTimeShift"); }
    void playChannel(const std::string& url) override
    {
        log.push_back("playChannel");
        played.push_back(url);
    }
    void pausePlayer() override { log.push_back("pausePlayer"); }
    void cnacelHidePlayControl(bool cancel) override { log.push_back(cancel ? "hold" : "release"); }
    size_t count(const std::string& what) const { return (size_t)std::count(log.begin(), log.end(), what); }
};

class TimeShiftBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fnd::setDeviceTimeZone(zone()));
        m_clock = &fnd::useVirtualClock(deviceStart());
        fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
        qtest::configureScreen("7.0", 568, 2);
        ui::Application::shared().reset();
        m_window = std::make_shared<ui::Window>();
        m_window->makeKeyAndVisible();
        // The player's full-screen root: a quarter turn, the bar at its foot.
        m_host = std::make_shared<ui::View>(ui::Rect(0, 0, W, 320));
        m_host->setBackgroundColor(ui::Color::rgba(0.05, 0.05, 0.07));
        m_host->setCenter(ui::Point(160, 284));
        m_host->setTransform(ui::Transform::rotation(std::numbers::pi / 2));
        m_window->addSubview(m_host);
        ASSERT_TRUE(m_sim.Ok());
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", simDate())));
    }

    // The device's zone and clock, and the service's Date, at the start.
    virtual const char* zone() const { return "Asia/Shanghai"; }
    virtual double deviceStart() const { return kServerNow + 0.25; }
    virtual const char* simDate() const { return kSimDate; }

    void TearDown() override
    {
        if (m_bar)
            m_bar->clearn();
        m_bar.reset();
        net::HttpClient::shared().shutdown();
    }

    // The device clock moved on to a moment (the loop's timers see it).
    void advanceTo(double wall) { m_clock->advance(wall - fnd::currentClock().wallTime()); }
    bool setSimDate(const char* date) { return m_sim.Control("date", fnd::Json::object().set("date", date)); }

    struct Addresses {
        std::string code, channel;
        std::string vdn = "/json/zhibo/vdn.json", epg = "/json/shiyi/sjepg.json?v=1", bq = "/json/shiyi/bq.json";
    };
    static Addresses cctv1()
    {
        Addresses a;
        a.code = "cctv-qiro";
        a.channel = "cctv1";
        return a;
    }
    TimeShiftedView& makeBar() { return makeBar(cctv1()); }
    TimeShiftedView& makeBar(const Addresses& a)
    {
        m_bar = std::make_shared<TimeShiftedView>(ui::Rect(0, 320 - 115, W, 115));
        m_bar->delegate = &m_calls;
        m_bar->createUIbyFrame(m_bar->frame(), a.channel, a.code, m_sim.Url(a.vdn), m_sim.Url(a.epg), m_sim.Url(a.bq));
        m_host->addSubview(m_bar);
        return *m_bar;
    }
    // Runs until the ruler of the current style shows, the band is drawn
    // and no render is out.
    bool ready(TimeShiftedView& bar)
    {
        return waitFor([&] {
            return bar.isTicking() && bar.rendersInFlight() == 0 && !bar.scrollImgView->image().isNull() &&
                   !bar.isLoading();
        });
    }
    bool waitFor(const std::function<bool()>& pred, double seconds = 60)
    {
        bool ok = m_loop.runUntil(pred, seconds);
        m_loop.runFor(0);
        return ok;
    }
    // Lets outside work (transfers, renders) finish and what they post run,
    // then the clock move on by seconds.
    void settle(double seconds = 0.5)
    {
        qtest::settleOutsideWork(m_loop);
        m_loop.runUntil([] { return false; }, seconds);
        qtest::settleOutsideWork(m_loop);
    }

    std::vector<std::string> queriesOf(const std::string& path) const
    {
        std::vector<std::string> out;
        for (const fnd::Json& e : m_sim.LogFor(path))
            out.push_back(e["query"].asText());
        return out;
    }
    bool route(const std::string& path, const std::string& body, int status = 200, int delayMs = 0)
    {
        fnd::Json r = fnd::Json::object();
        r.set("path", path).set("status", status).set("body", body).set("delay_ms", delayMs);
        return m_sim.Control("route", r);
    }
    bool fault(const std::string& path, const std::string& kind, int delayMs = 0, int times = -1)
    {
        return m_sim.Fault(path, kind, 500, delayMs, times);
    }

    // The index of the guide entry that holds a moment, or -1.
    static int entryAt(const TimeShiftedView& bar, long long t)
    {
        for (size_t i = 0; i < bar.epgTimeArray.size(); i++)
            if (bar.epgTimeArray[i].start() <= t && t < bar.epgTimeArray[i].end())
                return (int)i;
        return -1;
    }
    // A programme of the week (not today's) that is not the last of its day.
    static int someEntry(const TimeShiftedView& bar)
    {
        return entryAt(bar, kBegin + 2 * 86400 + 10 * 3600);
    }

    // The window drawn, turned to landscape as a person holds the phone.
    void picture(const std::string& name)
    {
        ui::Image img = ui::render(*m_window, 2);
        ui::View landscape(ui::Rect(0, 0, 568, 320));
        auto turned = std::make_shared<ui::ImageView>(img);
        turned->setFrame(m_window->bounds());
        turned->setCenter(ui::Point(284, 160));
        turned->setTransform(ui::Transform::rotation(-std::numbers::pi / 2));
        landscape.addSubview(turned);
        EXPECT_TRUE(ui::render(landscape, 2).writePng(qtest::artefactPath("timeshift", name)));
    }

    TempRoot m_root;
    fnd::VirtualClock* m_clock = nullptr;
    fnd::RunLoop& m_loop = fnd::RunLoop::main();
    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN, "127.37.4.1"};
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::View> m_host;
    std::shared_ptr<TimeShiftedView> m_bar;
    Calls m_calls;
};

TEST_F(TimeShiftBarTest, TheChainReadsTheServersClockAndLaysOutAtTheLiveEdge)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(waitFor([&] { return bar.isTicking(); }));
    // Minute style, at the live edge, hidden until its ruler is drawn.
    EXPECT_EQ(bar.m_curStyle, TimeShiftedView::kStyleMinute);
    EXPECT_EQ(bar.m_iBeginTime, kBegin);
    EXPECT_EQ(bar.m_iTomorrow, kTomorrow);
    EXPECT_EQ(bar.m_iLocalDeltaTime, 0);
    EXPECT_EQ(bar.m_PopSlider->maximumValue(), 571500);
    EXPECT_EQ(bar.m_PopSlider->value(), 571500);
    EXPECT_TRUE(bar.m_PopSlider->isHidden());
    EXPECT_TRUE(bar.m_PopSlider->timeLabel()->isHidden());
    EXPECT_FALSE(bar.firstIsOK());
    // The zoom buttons wait for a ruler.
    bar.suoxiao();
    bar.fangda();
    EXPECT_EQ(bar.m_curStyle, TimeShiftedView::kStyleMinute);

    ASSERT_TRUE(ready(bar));
    ASSERT_TRUE(waitFor([&] { return bar.m_iEpgArrayCount > 0; }));
    EXPECT_TRUE(bar.firstIsOK());
    EXPECT_FALSE(bar.m_PopSlider->isHidden());
    EXPECT_FALSE(bar.m_PopSlider->timeLabel()->isHidden());
    EXPECT_EQ(bar.m_PopSlider->timeLabel()->text(), "14:45:00");

    // The requests in order, each address as the service expects it.
    std::vector<std::string> paths;
    for (const fnd::Json& e : m_sim.Log().items())
        paths.push_back(e["path"].asText() + "?" + e["query"].asText());
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/json/zhibo/vdn.json?channel=cctv-qiro");
    EXPECT_EQ(paths[1], "/json/shiyi/time.txt?");
    EXPECT_EQ(paths[2], "/json/shiyi/sjepg.json?v=1&d=0&c=cctv1");
    EXPECT_EQ(bar.m_hls4Video, m_sim.Url("/media/live/cctv-qiro/timeshift.m3u8"));
    EXPECT_EQ(bar.m_hls5Pic, m_sim.Url("/img/shiyi/cctv-qiro/pic"));
    EXPECT_EQ(bar.m_strCurTimeUrl, m_sim.Url("/json/shiyi/time.txt"));

    // Geometry of the minute style.
    const double delta = kMinuteDelta;
    EXPECT_NEAR(bar.m_fSecondDelta, 0.0750017, 1e-6);
    EXPECT_EQ(bar.contentWidth(), 45361);
    EXPECT_EQ(bar.scrollView->frame(), ui::Rect(0, 40, W, 75));
    EXPECT_EQ(bar.scrollView->contentSize(), ui::Size(45361, 75));
    const ui::Rect s = bar.m_PopSlider->frame();
    EXPECT_EQ(s.x(), -7);
    EXPECT_DOUBLE_EQ(s.y(), 0.34 * 75);
    EXPECT_NEAR(s.width(), 571500 * delta + 12, 0.01);
    EXPECT_DOUBLE_EQ(s.height(), 0.66 * 75);
    EXPECT_NEAR(bar.scrollView->contentOffset().x, 571500.0 * bar.m_fSecondDelta - W / 2, 1e-6);
    EXPECT_EQ(bar.scrollImgView->frame(), ui::Rect(0, 0, 45361, 75));
    EXPECT_EQ(bar.epgImgView->frame(), ui::Rect(0, 0, 45361, 0.33 * 75));
    EXPECT_FALSE(bar.epgImgView->isHidden());
    EXPECT_FALSE(bar.epgImgView->image().isNull());
    EXPECT_EQ(bar.m_PopSlider->currentThumbImage().size(), ui::Size(12, 0.66 * 75));
    const ui::LayerAnimation* flip = bar.scrollView->layer().animation("transition");
    if (flip) {
        EXPECT_EQ(flip->type, "oglFlip");
    }

    // Every programme of the week, sorted by its start.
    auto guide = fnd::Json::parse(m_sim.Request("GET", "/json/shiyi/sjepg.json?v=1&d=0&c=cctv1").body);
    ASSERT_TRUE(guide.has_value());
    size_t programmes = 0;
    for (const auto& [day, list] : (*guide)["cctv1"].members())
        programmes += list["program"].size();
    EXPECT_EQ((size_t)bar.m_iEpgArrayCount, programmes);
    EXPECT_TRUE(std::is_sorted(bar.epgTimeArray.begin(), bar.epgTimeArray.end(),
                               [](const EpgTimeEntry& a, const EpgTimeEntry& b) { return a.start() < b.start(); }));
    picture("bar_minute.png");
}

TEST_F(TimeShiftBarTest, TheServersClockInEveryFormOrTheDevicesOwn)
{
    // The service runs 1000 s ahead of the device.
    const char* ahead = "Sun, 13 Dec 2026 07:01:40 GMT";
    struct Case {
        const char* name;
        const char* body; // nullptr: a fault instead
        const char* fault;
        int delta;
    } cases[] = {
        {"the service's form", nullptr, nullptr, 1000},
        {"with the odd form of its example", "now=1797145300123\r\n", nullptr, 1000},
        {"too short for its window", "12345", nullptr, 0},
        {"letters where digits go", "now=abcdefghij12345", nullptr, 0},
        {"past 32 bits", "99999999990000\r\n", nullptr, 0},
        // Its next midnight would lie past the largest second.
        {"within a day of 32 bits", "now=2147480000123\r\n", nullptr, 0},
        {"empty", "", nullptr, 0},
        {"not found", nullptr, "404", 0},
        {"no reply at all", nullptr, "drop", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(setSimDate(ahead));
        bool set = true;
        if (c.body)
            set = route("/json/shiyi/time.txt", c.body);
        else if (c.fault && std::string(c.fault) == "404")
            set = m_sim.Fault("/json/shiyi/time.txt", "status", 404);
        else if (c.fault)
            set = fault("/json/shiyi/time.txt", "drop");
        ASSERT_TRUE(set);
        TimeShiftedView& bar = makeBar();
        ASSERT_TRUE(waitFor([&] { return bar.isTicking(); }));
        // The service's now (its Date, 1000 s ahead), or the device's.
        EXPECT_EQ(bar.m_iCurTime, LocalNowTime::getUnixTimeStamp() + bar.m_iLocalDeltaTime);
        if (c.delta) {
            EXPECT_EQ(bar.m_iCurTime, kServerNow + 1000);
            EXPECT_GT(bar.m_iLocalDeltaTime, 900);
        } else {
            EXPECT_EQ(bar.m_iLocalDeltaTime, 0);
        }
        EXPECT_EQ(bar.m_PopSlider->value(), bar.m_PopSlider->maximumValue()) << "at the live edge";
        m_bar->clearn();
        m_host->subviews().back()->removeFromSuperview();
        m_bar.reset();
        settle();
    }
}

TEST_F(TimeShiftBarTest, AStreamDescriptionItCannotUseEndsTheChain)
{
    struct Case {
        const char* code;
        bool chain; // the clock is read and the bar lays out
        bool notFound = false;
    } cases[] = {
        {"shiyi-array", false},     // not an object
        {"shiyi-hls-text", false},  // "hls_url" a text
        {"no-flv", false},          // no "flv_url"
        {"shiyi-file-flv5", false}, // a clock address that is not http(s)
        {"cctv-qiro", false, true}, // 404
        {"shiyi-no-hls4", true},    // no time-shift stream: the bar stands, a seek plays nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(m_sim.Control("date", fnd::Json::object().set("date", kSimDate)));
        if (c.notFound) {
            ASSERT_TRUE(m_sim.Fault("/json/zhibo/vdn.json", "status", 404));
        }
        Addresses a = cctv1();
        a.code = c.code;
        TimeShiftedView& bar = makeBar(a);
        if (c.chain) {
            ASSERT_TRUE(ready(bar));
            m_calls.log.clear();
            bar.m_PopSlider->setValue(1000);
            bar.SeekbarTouchCancel();
            ASSERT_TRUE(waitFor([&] { return !bar.isCheckingCopyright(); }));
            settle();
            EXPECT_EQ(m_calls.log, std::vector<std::string>({"pausePlayer", "release"}));
        } else {
            ASSERT_TRUE(waitFor([&] { return m_sim.LogFor("/json/zhibo/vdn.json").size() == 1 && !bar.isLoading(); }));
            settle(1);
            EXPECT_TRUE(m_sim.LogFor("/json/shiyi/time.txt").empty());
            EXPECT_FALSE(bar.isTicking());
            EXPECT_TRUE(bar.m_PopSlider->isHidden());
            EXPECT_TRUE(bar.m_strCurTimeUrl.empty());
        }
        m_bar->clearn();
        m_bar->removeFromSuperview();
        m_bar.reset();
        settle();
    }
}

TEST_F(TimeShiftBarTest, ZoomStylesChangeTheRulerAndAreDrawnOncePerDay)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    ASSERT_TRUE(waitFor([&] { return !bar.epgImgMinute.isNull(); }));
    struct Step {
        bool in;
        int style;
        double content;
        const char* file;
    } steps[] = {
        {false, TimeShiftedView::kStyleHour, 12097, "bar_hour.png"},
        {false, TimeShiftedView::kStyleDay, W - 2, "bar_day.png"},
        {false, TimeShiftedView::kStyleDay, W - 2, nullptr}, // the day style is the widest view
        {true, TimeShiftedView::kStyleHour, 12097, nullptr},
        {true, TimeShiftedView::kStyleMinute, 45361, nullptr},
        {true, TimeShiftedView::kStyleMinute, 45361, nullptr}, // the minute style is the closest
    };
    const size_t guides = m_sim.LogFor("/json/shiyi/sjepg.json").size();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.style);
        s.in ? bar.fangda() : bar.suoxiao();
        ASSERT_TRUE(ready(bar));
        EXPECT_EQ(bar.m_curStyle, s.style);
        EXPECT_EQ(bar.contentWidth(), s.content);
        EXPECT_DOUBLE_EQ(bar.m_fSecondDelta, (float)(s.content / 604800));
        EXPECT_EQ(bar.epgImgView->isHidden(), s.style != TimeShiftedView::kStyleMinute);
        EXPECT_EQ(bar.scrollView->contentSize().width, s.style == TimeShiftedView::kStyleDay ? W : s.content);
        EXPECT_EQ(bar.m_PopSlider->value(), bar.m_PopSlider->maximumValue());
        const ui::Image& cached = s.style == TimeShiftedView::kStyleDay    ? bar.timeImgDay
                                  : s.style == TimeShiftedView::kStyleHour ? bar.timeImgHour
                                                                           : bar.timeImgMinute;
        EXPECT_TRUE(bar.scrollImgView->image().sameAs(cached));
        if (s.file)
            picture(s.file);
    }
    // Every style was drawn once; the week's guide was asked for once.
    EXPECT_EQ(m_sim.LogFor("/json/shiyi/sjepg.json").size(), guides);
    // The day style shows the whole week in the bar and does not scroll:
    // its slider spans it.
    bar.suoxiao();
    bar.suoxiao();
    ASSERT_TRUE(ready(bar));
    EXPECT_NEAR(bar.m_PopSlider->frame().maxX(), 571500 * (W - 2) / 604800 - 7 + 12, 0.01);
}

TEST_F(TimeShiftBarTest, AGuideThatComesWhileTheDayStyleShowsIsAskedForAgain)
{
    // The guide is held back until the bar shows the day style.
    ASSERT_TRUE(fault("/json/shiyi/sjepg.json", "delay", kHeldMs, 1));
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(waitFor([&] { return bar.isTicking() && bar.rendersInFlight() == 0 && !bar.scrollImgView->image().isNull(); }));
    bar.suoxiao();
    bar.suoxiao();
    ASSERT_EQ(bar.m_curStyle, TimeShiftedView::kStyleDay);
    ASSERT_TRUE(waitFor([&] { return m_sim.LogFor("/json/shiyi/sjepg.json").size() == 1; }));
    ASSERT_TRUE(m_sim.Control("release", fnd::Json::object()));
    ASSERT_TRUE(waitFor([&] { return !bar.isLoading() && bar.rendersInFlight() == 0; }));
    EXPECT_TRUE(bar.epgTimeArray.empty()) << "no band in the day style";
    EXPECT_TRUE(bar.epgImgMinute.isNull());
    bar.fangda();
    bar.fangda();
    ASSERT_TRUE(ready(bar));
    ASSERT_TRUE(waitFor([&] { return bar.m_iEpgArrayCount > 0 && bar.rendersInFlight() == 0; }));
    EXPECT_EQ(m_sim.LogFor("/json/shiyi/sjepg.json").size(), 2u);
    EXPECT_FALSE(bar.epgImgView->image().isNull());

    // A thumbnail asked for cancels a guide still loading.
    bar.epgImgMinute = ui::Image();
    ASSERT_TRUE(fault("/json/shiyi/sjepg.json", "delay", kHeldMs, 1));
    bar.suoxiao();
    bar.fangda();
    ASSERT_TRUE(waitFor([&] { return m_sim.LogFor("/json/shiyi/sjepg.json").size() == 3; }));
    const int count = bar.m_iEpgArrayCount;
    bar.epgTimeArray.clear();
    bar.m_iEpgArrayCount = 0;
    bar.m_PopSlider->setValue(500000);
    bar.SeekbarValueChanged();
    ASSERT_TRUE(m_sim.Control("release", fnd::Json::object()));
    ASSERT_TRUE(waitFor([&] { return !bar.isLoading() && bar.rendersInFlight() == 0; }));
    settle(2);
    EXPECT_EQ(bar.m_iEpgArrayCount, 0) << "of " << count;
    EXPECT_EQ(queriesOf("/img/shiyi/cctv-qiro/pic"),
              std::vector<std::string>({fnd::format("begintimeabs=%d000", kBegin + 500000)}));
    EXPECT_FALSE(bar.m_PopSlider->popover()->picView->image().isNull());
}

// Three seconds before midnight in Shanghai, on the device and the service.
class TimeShiftMidnightTest : public TimeShiftBarTest {
protected:
    double deviceStart() const override { return kTomorrow - 3 + 0.5; }
    const char* simDate() const override { return "Sun, 13 Dec 2026 15:59:57 GMT"; }
};

TEST_F(TimeShiftMidnightTest, TheTickMovesTheLiveEdgeAndLocalMidnightMovesTheWindow)
{
    struct Case {
        const char* name;
        double behind; // seconds behind live when the tick starts
        bool keepsItsTime;
    } cases[] = {
        {"playing a day and an hour back", 90000, true},
        {"on the window's first day", -1, false},
    };
    int day = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int begin = kBegin + day * 86400, tomorrow = kTomorrow + day * 86400;
        TimeShiftedView& bar = makeBar();
        ASSERT_TRUE(ready(bar));
        PopoverSlider& s = *bar.m_PopSlider;
        ASSERT_EQ(bar.m_iBeginTime, begin);
        ASSERT_EQ(s.maximumValue(), tomorrow - 3 - begin);
        const ui::Image before = bar.timeImgMinute;
        bar.setPlayerPlaying(true);
        s.setValue(c.behind < 0 ? 100 : s.maximumValue() - c.behind);

        // A tick: the live edge, the slider's width and the position move on.
        const double width = s.frame().width(), max = s.maximumValue(), value = s.value();
        m_loop.runFor(1.0);
        EXPECT_EQ(s.maximumValue(), max + 1);
        EXPECT_EQ(s.value(), value + 1);
        EXPECT_NEAR(s.frame().width(), width + bar.m_fSecondDelta, 1e-6);
        const int playing = begin + (int)s.value();

        // Midnight: the window starts a day later and is drawn again.
        m_loop.runFor(2.0);
        EXPECT_EQ(bar.m_iBeginTime, begin + 86400);
        EXPECT_EQ(bar.m_iTomorrow, tomorrow + 86400);
        EXPECT_TRUE(bar.timeImgHour.isNull());
        if (c.keepsItsTime)
            EXPECT_EQ(bar.m_iBeginTime + (int)s.value(), playing + 2);
        else
            EXPECT_EQ(s.value(), s.maximumValue()) << "a moment the window lost goes to the live edge";
        ASSERT_TRUE(ready(bar));
        EXPECT_FALSE(bar.timeImgMinute.sameAs(before));
        std::string first;
        for (const ui::Drawing::Op& op : bar.timeImgMinute.drawing()->ops())
            if (op.kind == ui::Drawing::Kind::Text) {
                first = std::get<ui::Drawing::TextOp>(op.payload).text;
                break;
            }
        EXPECT_EQ(first, fnd::format("12月%02d日", 8 + day));

        // The next case: the next midnight.
        bar.clearn();
        m_bar->removeFromSuperview();
        m_bar.reset();
        settle();
        day++;
        advanceTo(kTomorrow + day * 86400 - 3 + 0.5);
        ASSERT_TRUE(setSimDate(day == 1 ? "Mon, 14 Dec 2026 15:59:57 GMT" : "Tue, 15 Dec 2026 15:59:57 GMT"));
    }
}

// New York in the week its clocks went back (Sunday 1 November 2026):
// Tuesday 3 November, 12:00 EST.
class TimeShiftDstTest : public TimeShiftBarTest {
protected:
    static constexpr int kNow = 1793725200;
    static constexpr int kMidnight = kNow - 12 * 3600; // 3 Nov 00:00 EST
    const char* zone() const override { return "America/New_York"; }
    double deviceStart() const override { return kNow + 0.5; }
    const char* simDate() const override { return "Tue, 03 Nov 2026 17:00:00 GMT"; }
};

TEST_F(TimeShiftDstTest, InADaylightSavingWeekTheWindowAndLabelsCountWholeDays)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    // Six days of 86 400 s back: 28 October 01:00 EDT, an hour after that
    // day's midnight.
    EXPECT_EQ(bar.m_iBeginTime, kMidnight - 6 * 86400);
    EXPECT_EQ(LocalNowTime(bar.m_iBeginTime).Hour, 1);
    EXPECT_EQ(bar.m_iTomorrow, kMidnight + 86400);
    std::vector<std::string> dates;
    for (const ui::Drawing::Op& op : bar.timeImgMinute.drawing()->ops())
        if (op.kind == ui::Drawing::Kind::Text) {
            const std::string& t = std::get<ui::Drawing::TextOp>(op.payload).text;
            if (t.find("月") != std::string::npos)
                dates.push_back(t);
        }
    EXPECT_EQ(dates, std::vector<std::string>({"10月28日", "10月29日", "10月30日", "10月31日", "11月01日", "11月02日",
                                               "11月03日", "11月04日"}));
    EXPECT_EQ(bar.m_PopSlider->timeLabel()->text(), "12:00:00");

    // Local midnight moves the window by a day.
    bar.clearn();
    m_bar->removeFromSuperview();
    m_bar.reset();
    settle();
    ASSERT_TRUE(setSimDate("Wed, 04 Nov 2026 04:59:58 GMT"));
    advanceTo(kMidnight + 86400 - 2 + 0.5);
    TimeShiftedView& late = makeBar();
    ASSERT_TRUE(ready(late));
    EXPECT_EQ(late.m_iBeginTime, kMidnight - 6 * 86400);
    const int moment = late.m_iBeginTime + (int)late.m_PopSlider->value();
    m_loop.runFor(3);
    EXPECT_EQ(late.m_iBeginTime, kMidnight - 5 * 86400);
    EXPECT_EQ(late.m_iTomorrow, kMidnight + 2 * 86400);
    EXPECT_EQ(late.m_iBeginTime + (int)late.m_PopSlider->value(), moment) << "the position keeps its moment";
}

TEST_F(TimeShiftBarTest, ATapOnTheSliderPlaysThatMomentAfterItsCopyrightCheck)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    m_loop.runFor(0.5);
    // A person taps the track a little left of the thumb.
    PopoverSlider& s = *bar.m_PopSlider;
    const ui::Rect visible(bar.scrollView->contentOffset().x, 0, W, 75);
    const double x = visible.x() + W / 2 - 150;
    ui::View* hit = m_window->tap(bar.scrollView->convertPoint(ui::Point(x, 50), nullptr)).get();
    ASSERT_EQ(hit, (ui::View*)&s);
    const int t = kBegin + (int)std::lround(s.value());
    EXPECT_NEAR(s.value(), (x + 7) / s.frame().width() * s.maximumValue(), 1);
    ASSERT_TRUE(waitFor([&] { return !m_calls.played.empty(); }));
    EXPECT_EQ(m_calls.log, std::vector<std::string>({"startTimeShift", "hold", "startTimeShift", "pausePlayer",
                                                     "playChannel"}));
    EXPECT_EQ(queriesOf("/json/shiyi/bq.json"),
              std::vector<std::string>({fnd::format("channel=cctv-qiro&client=iosapp&starttime=%d", t + 5)}));
    EXPECT_EQ(m_calls.played[0], m_sim.Url(fnd::format("/media/live/cctv-qiro/timeshift.m3u8?begintimeabs=%d000", t + 30)));
    EXPECT_EQ(queriesOf("/img/shiyi/cctv-qiro/pic"), std::vector<std::string>({fnd::format("begintimeabs=%d000", t)}));
    EXPECT_FALSE(s.popover()->bgView->isHidden()) << "the thumbnail shows";
    m_loop.runFor(3.1);
    EXPECT_TRUE(s.popover()->bgView->isHidden());
    EXPECT_EQ(bar.getDianPianUrl(), "");
    ASSERT_TRUE(bar.getCurPlayTitle().has_value());
    const EpgTimeEntry& e = bar.epgTimeArray[bar.m_iEpgArrayIndex];
    EXPECT_TRUE(e.start() <= t && t < e.end());
    EXPECT_EQ(bar.m_iCurEpgEndTime, e.end());
}

TEST_F(TimeShiftBarTest, AThumbnailAnsweredNotFoundLeavesThePictureShown)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    const std::string pic = "/img/shiyi/cctv-qiro/pic";
    PopoverSlider& s = *bar.m_PopSlider;
    // The thumb moved: the picture of its moment is asked for.
    s.setValue(s.value() - 600);
    bar.SeekbarValueChanged();
    ASSERT_TRUE(waitFor([&] { return m_sim.LogFor(pic).size() == 1 && !bar.isLoading(); }));
    settle();
    ASSERT_FALSE(s.popover()->picView->image().isNull());
    // Not found, with a page of text: no picture is made of the page.
    ASSERT_TRUE(route(pic, "<html><body>not found</body></html>", 404));
    s.setValue(s.value() - 600);
    bar.SeekbarValueChanged();
    ASSERT_TRUE(waitFor([&] { return m_sim.LogFor(pic).size() == 2 && !bar.isLoading(); }));
    settle();
    EXPECT_FALSE(s.popover()->picView->image().isNull()) << "the picture shown stays";
}

TEST_F(TimeShiftBarTest, TheCopyrightCheckDecidesWhatPlays)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    ASSERT_TRUE(waitFor([&] { return bar.m_iEpgArrayCount > 0; }));
    const int open = kBegin + 3 * 86400 + 9 * 3600;
    enum Kind { Stream, Slate, Nothing };
    struct Case {
        const char* name;
        int moment;
        const char* body; // a canned answer, or the service's own
        const char* fault;
        Kind kind;
    } cases[] = {
        {"an open moment", open, nullptr, nullptr, Stream},
        {"a blocked moment: its slate", kBlocked, nullptr, nullptr, Slate},
        {"public as the number 0", open, R"({"ack":"yes","public":0,"copyright_url":"http://127.37.4.1:9/s.m3u8"})", nullptr, Slate},
        {"blocked without a slate", open, R"({"ack":"yes","public":"0"})", nullptr, Nothing},
        {"a slate that is not http", open, R"({"ack":"yes","public":"0","copyright_url":"file:///x"})", nullptr, Slate},
        {"the check fails", kBlocked, nullptr, "500", Nothing},
        {"the check gets no reply", kBlocked, nullptr, "drop", Nothing},
        {"an answer that is not JSON", open, "<html>", nullptr, Stream},
        {"no ack", open, R"({"public":"0"})", nullptr, Stream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("fault", fnd::Json::object().set("path", "/json/shiyi/bq.json").set("fault", "none")));
        ASSERT_TRUE(m_sim.Control("route", fnd::Json::object().set("path", "/json/shiyi/bq.json").set("remove", true)));
        if (c.body) {
            ASSERT_TRUE(route("/json/shiyi/bq.json", c.body));
        }
        if (c.fault) {
            ASSERT_TRUE(std::string(c.fault) == "drop" ? fault("/json/shiyi/bq.json", "drop")
                                                        : m_sim.Fault("/json/shiyi/bq.json", "status", 500));
        }
        m_calls = Calls();
        // No programme end for the tick to check meanwhile.
        bar.m_iCurEpgEndTime = 0;
        bar.m_PopSlider->setValue((double)(c.moment - kBegin));
        bar.SeekbarTouchCancel();
        ASSERT_TRUE(waitFor([&] { return !bar.isCheckingCopyright(); }));
        settle();
        m_loop.runFor(0.3);
        EXPECT_EQ(m_calls.log.front(), "pausePlayer") << "the picture waits for the answer";
        switch (c.kind) {
        case Stream:
            ASSERT_EQ(m_calls.played.size(), 1u);
            EXPECT_EQ(m_calls.played[0], bar.m_hls4Video + fnd::format("?begintimeabs=%d000", c.moment + 30));
            EXPECT_EQ(bar.getDianPianUrl(), "");
            break;
        case Slate:
            ASSERT_EQ(m_calls.played.size(), 1u);
            EXPECT_EQ(m_calls.played[0], bar.getDianPianUrl());
            if (!c.body) {
                EXPECT_EQ(m_calls.played[0], m_sim.Url("/hls/slate/index.m3u8"));
            }
            break;
        case Nothing:
            EXPECT_TRUE(m_calls.played.empty()) << m_calls.played[0];
            break;
        }
        // An answer places the position in its programme.
        if (!c.fault) {
            const int entry = entryAt(bar, c.moment);
            ASSERT_GE(entry, 0);
            EXPECT_EQ(bar.m_iEpgArrayIndex, entry);
            EXPECT_EQ(bar.m_iCurEpgEndTime, bar.epgTimeArray[(size_t)entry].end());
        }
    }
    EXPECT_EQ(queriesOf("/json/shiyi/bq.json")[1],
              fnd::format("channel=cctv-qiro&client=iosapp&starttime=%d", kBlocked + 5));
}

TEST_F(TimeShiftBarTest, AfterTheBarIsCancelledNothingPlaysUntilTheNextTouch)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    // An answer that came just before the cancel is played by nobody.
    bar.m_PopSlider->setValue(400000);
    bar.SeekbarTouchCancel();
    ASSERT_TRUE(waitFor([&] { return !bar.isCheckingCopyright(); }));
    bar.cancelAllRequest();
    m_loop.runFor(0.5);
    EXPECT_TRUE(m_calls.played.empty());
    // Nor does a programme end the tick meets.
    bar.setPlayerPlaying(true);
    bar.m_iCurEpgEndTime = kBegin + 400010;
    m_loop.runFor(12);
    ASSERT_TRUE(waitFor([&] { return !bar.isCheckingCopyright(); }));
    m_loop.runFor(0.5);
    EXPECT_TRUE(m_calls.played.empty());
    EXPECT_EQ(m_calls.count("pausePlayer"), 1u) << "a programme end pauses nothing";
    // The next touch on the bar plays again.
    bar.SeekbarTouchDown();
    bar.SeekbarTouchCancel();
    ASSERT_TRUE(waitFor([&] { return !m_calls.played.empty(); }));
}

TEST_F(TimeShiftBarTest, ProgrammeEndsAreCheckedOnlyWellBehindLive)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    ASSERT_TRUE(waitFor([&] { return bar.m_iEpgArrayCount > 0; }));
    PopoverSlider& s = *bar.m_PopSlider;
    const int i = someEntry(bar);
    ASSERT_GE(i, 0);
    const EpgTimeEntry& e = bar.epgTimeArray[(size_t)i];
    const EpgTimeEntry& next = bar.epgTimeArray[(size_t)i + 1];
    bar.setPlayerPlaying(true);

    // Playing two seconds before a programme's end, days behind live.
    s.setValue((double)(e.end() - 2 - kBegin));
    bar.SeekbarTouchCancel();
    ASSERT_TRUE(waitFor([&] { return m_calls.played.size() == 1; }));
    ASSERT_EQ(bar.m_iCurEpgEndTime, e.end());
    m_calls = Calls();
    const size_t checks = m_sim.LogFor("/json/shiyi/bq.json").size();
    m_loop.runFor(3);
    ASSERT_TRUE(waitFor([&] { return !bar.isCheckingCopyright(); }));
    m_loop.runFor(0.3);
    // One check of the new position, no pause, nothing played (the stream
    // plays on), and the next programme's end applies.
    EXPECT_EQ(m_sim.LogFor("/json/shiyi/bq.json").size(), checks + 1);
    EXPECT_EQ(m_calls.count("pausePlayer"), 0u);
    EXPECT_TRUE(m_calls.played.empty());
    EXPECT_FALSE(bar.m_bCheckedEPG);
    EXPECT_EQ(bar.m_iCurEpgEndTime, next.end());
    EXPECT_EQ(bar.m_iEpgArrayIndex, i + 1);

    // Within a minute of live, a passed end is never checked.
    s.setValue(s.maximumValue() - 30);
    bar.m_iCurEpgEndTime = kBegin + (int)s.value() - 100;
    const size_t before = m_sim.LogFor("/json/shiyi/bq.json").size();
    m_loop.runFor(5);
    settle();
    EXPECT_EQ(m_sim.LogFor("/json/shiyi/bq.json").size(), before);

    // Outside every guide entry the check comes again on every tick.
    bar.epgTimeArray.clear();
    bar.m_iEpgArrayCount = 0;
    s.setValue(200000);
    bar.m_iCurEpgEndTime = kBegin + 100000;
    for (int tick = 0; tick < 3; tick++) {
        m_loop.runFor(1);
        ASSERT_TRUE(waitFor([&] { return !bar.isCheckingCopyright(); }));
        m_loop.runFor(0.25);
    }
    EXPECT_GE(m_sim.LogFor("/json/shiyi/bq.json").size(), before + 3);
    EXPECT_TRUE(m_calls.played.empty());

    // A check that fails leaves its mark: the next seek pauses nothing and
    // plays only a slate, then the mark is gone.
    ASSERT_TRUE(m_sim.Fault("/json/shiyi/bq.json", "status", 500));
    ASSERT_TRUE(waitFor([&] { return bar.m_bCheckedEPG && !bar.isCheckingCopyright(); }));
    ASSERT_TRUE(m_sim.Control("fault", fnd::Json::object().set("path", "/json/shiyi/bq.json").set("fault", "none")));
    bar.setPlayerPlaying(false);
    bar.m_iCurEpgEndTime = 0;
    m_calls = Calls();
    s.setValue((double)(e.start() + 60 - kBegin));
    bar.SeekbarTouchCancel();
    ASSERT_TRUE(waitFor([&] { return !bar.m_bCheckedEPG; }));
    m_loop.runFor(0.3);
    EXPECT_EQ(m_calls.log, std::vector<std::string>({"release"}));
}

TEST_F(TimeShiftBarTest, TheNextProgrammeFollowsAnEndedSlate)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    ASSERT_TRUE(waitFor([&] { return bar.m_iEpgArrayCount > 0; }));
    const int blocked = entryAt(bar, kBlocked);
    ASSERT_GE(blocked, 0);
    bar.m_PopSlider->setValue((double)(kBlocked - kBegin));
    bar.SeekbarTouchCancel();
    ASSERT_TRUE(waitFor([&] { return m_calls.played.size() == 1; }));
    ASSERT_EQ(m_calls.played[0], bar.getDianPianUrl());
    // The slate ended: the next programme, from its start.
    bar.doNextEpg();
    ASSERT_TRUE(waitFor([&] { return m_calls.played.size() == 2; }));
    const EpgTimeEntry& next = bar.epgTimeArray[(size_t)blocked + 1];
    EXPECT_EQ(bar.m_PopSlider->value(), next.start() - kBegin);
    EXPECT_EQ(bar.m_iEpgArrayIndex, blocked + 1);
    EXPECT_EQ(m_calls.played[1], bar.m_hls4Video + fnd::format("?begintimeabs=%d000", (int)next.start() + 30));
    // Past the last programme there is no next one.
    bar.m_iEpgArrayIndex = bar.m_iEpgArrayCount - 1;
    m_calls = Calls();
    bar.doNextEpg();
    settle();
    EXPECT_TRUE(m_calls.log.empty());
}

TEST_F(TimeShiftBarTest, ATapOnTheBandPlaysTheProgrammeUnderIt)
{
    Addresses a = cctv1();
    a.channel = "odd"; // the simulator's guide of odd values
    TimeShiftedView& bar = makeBar(a);
    ASSERT_TRUE(ready(bar));
    ASSERT_TRUE(waitFor([&] { return bar.m_iEpgArrayCount == 11; }));
    const int d13 = kTomorrow - 86400;
    auto tapAt = [&](int time) {
        const double x = (time - kBegin) * (double)bar.m_fSecondDelta;
        bar.scrollView->setContentOffset(ui::Point(x - W / 2, 0));
        m_calls = Calls();
        ui::View* hit = m_window->tap(bar.epgImgView->convertPoint(ui::Point(x, 10), nullptr)).get();
        EXPECT_EQ(hit, bar.epgImgView.get());
        m_loop.runFor(0.5);
    };
    struct Case {
        const char* name;
        int time;
        const char* title; // nullptr: nothing happens
    } cases[] = {
        {"inside a programme", d13 + 15 * 3600, "下午节目"},
        {"on the end of one and the start of the next", d13 + 14 * 3600, "午间剧场"},
        {"a programme that has not begun", d13 + 16 * 3600 + 1800, nullptr},
        {"a programme whose start is 0", kBegin + 1800, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double offset = (c.time - kBegin) * (double)bar.m_fSecondDelta - W / 2;
        const size_t pics = m_sim.LogFor("/img/shiyi/cctv-qiro/pic").size();
        tapAt(c.time);
        if (!c.title) {
            EXPECT_EQ(m_calls.log, std::vector<std::string>({"startTimeShift"}));
            continue;
        }
        const EpgTimeEntry& e = bar.epgTimeArray[(size_t)bar.m_iEpgArrayIndex];
        EXPECT_EQ(e.titleText(), c.title);
        EXPECT_EQ(bar.m_PopSlider->value(), e.start() - kBegin);
        EXPECT_EQ(bar.m_iCurEpgEndTime, e.end());
        EXPECT_NEAR(bar.scrollView->contentOffset().x, (double)(e.start() - kBegin) * bar.m_fSecondDelta - W / 2, 1e-6)
            << "from " << offset;
        EXPECT_FALSE(bar.m_PopSlider->popover()->bgView->isHidden());
        ASSERT_TRUE(waitFor([&] { return !m_calls.played.empty(); }));
        EXPECT_EQ(m_calls.played[0], bar.m_hls4Video + fnd::format("?begintimeabs=%d000", (int)e.start() + 30));
        ASSERT_TRUE(waitFor([&] { return m_sim.LogFor("/img/shiyi/cctv-qiro/pic").size() == pics + 1; }));
        EXPECT_EQ(queriesOf("/img/shiyi/cctv-qiro/pic").back(), fnd::format("begintimeabs=%d000", (int)e.start()));
        // The popover over the band goes before the next tap.
        m_loop.runFor(PopoverSlider::kAutoHide + 0.1);
    }
    // Near the week's first moment the offset goes where the rule says,
    // unclamped (before the content's start).
    tapAt(kBegin + 3600 + 60);
    EXPECT_LT(bar.scrollView->contentOffset().x, 0);
}

TEST_F(TimeShiftBarTest, DraggingTheThumbHoldsTheBarsAndAsksForThumbnails)
{
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(ready(bar));
    PopoverSlider& s = *bar.m_PopSlider;
    const double thumbX = s.value() * bar.m_fSecondDelta - 7 + 6;
    const ui::Point from = bar.scrollView->convertPoint(ui::Point(thumbX, 50), nullptr);
    const ui::Point to = bar.scrollView->convertPoint(ui::Point(thumbX - 120, 50), nullptr);
    ASSERT_TRUE(m_window->drag(from, to, 0.4, 8));
    ASSERT_TRUE(waitFor([&] { return !m_calls.played.empty(); }));
    EXPECT_EQ(m_calls.log.front(), "startTimeShift");
    EXPECT_EQ(m_calls.log[1], "hold");
    EXPECT_EQ(m_calls.count("release"), 1u);
    EXPECT_LT(s.value(), s.maximumValue() - 1000);
    // Each move asked for the picture of its moment; the last one shows.
    ASSERT_TRUE(waitFor([&] { return !bar.isLoading(); }));
    // Each move's request replaces the one before, but a replaced request
    // may still reach the simulator after its successor on a busy machine:
    // the log's order is not the asking order.
    const std::string last = fnd::format("begintimeabs=%d000", kBegin + (int)std::lround(s.value()));
    const std::vector<std::string> pics = queriesOf("/img/shiyi/cctv-qiro/pic");
    EXPECT_NE(std::find(pics.begin(), pics.end(), last), pics.end()) << "the last move's picture was asked for";
    EXPECT_FALSE(s.popover()->picView->image().isNull());

    // A drag near the window's edges scrolls the ruler by 20 points.
    struct Edge {
        double fromLeft; // the thumb's place in the window
        double move;
    } edges[] = {{W - 40, 20}, {40, -20}, {W / 2, 0}};
    bar.scrollView->setContentOffset(ui::Point(20000, 0));
    for (const Edge& e : edges) {
        const double offset = bar.scrollView->contentOffset().x;
        s.setValue((offset + e.fromLeft) / bar.m_fSecondDelta);
        bar.SeekbarValueChanged();
        EXPECT_NEAR(bar.scrollView->contentOffset().x, offset + e.move, 1e-6) << e.fromLeft;
    }
    // A ruler dragged by a finger holds the bars until it comes to rest.
    m_calls = Calls();
    const ui::Point a = bar.scrollView->convertPoint(ui::Point(bar.scrollView->contentOffset().x + 300, 10), nullptr);
    const ui::Point b = bar.scrollView->convertPoint(ui::Point(bar.scrollView->contentOffset().x + 100, 10), nullptr);
    ASSERT_TRUE(m_window->drag(a, b, 0.2, 6));
    ASSERT_TRUE(waitFor([&] { return !bar.scrollView->isDecelerating(); }));
    EXPECT_EQ(m_calls.log.front(), "hold");
    EXPECT_EQ(m_calls.log.back(), "release");
}

TEST_F(TimeShiftBarTest, NothingOfACleanedBarActsLater)
{
    struct Case {
        const char* name;
        std::function<bool(TimeShiftedView&)> until; // when to clean up
    } cases[] = {
        {"while its clock's answer waits its 0.2 s",
         [&](TimeShiftedView& bar) { return !m_sim.LogFor("/json/shiyi/time.txt").empty() && !bar.isLoading(); }},
        {"while its first ruler is being drawn", [](TimeShiftedView& bar) { return bar.isTicking(); }},
        {"while a copyright answer waits its 0.2 s",
         [](TimeShiftedView& bar) {
             if (bar.rendersInFlight() || bar.scrollImgView->image().isNull() || bar.isLoading())
                 return false;
             if (!bar.isCheckingCopyright() && bar.m_PopSlider->value() == bar.m_PopSlider->maximumValue()) {
                 bar.m_PopSlider->setValue(300000);
                 bar.SeekbarTouchCancel();
                 bar.m_PopSlider->autoShowHidePic();
                 return false;
             }
             return !bar.isCheckingCopyright() && bar.m_PopSlider->value() != bar.m_PopSlider->maximumValue();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        m_calls = Calls();
        TimeShiftedView& bar = makeBar();
        ASSERT_TRUE(waitFor([&] { return c.until(bar); }));
        m_calls = Calls();
        bar.clearn();
        EXPECT_FALSE(bar.m_PopSlider->isHidePending());
        EXPECT_EQ(bar.scrollView->superview(), nullptr);
        settle(1);
        m_loop.runFor(5);
        EXPECT_FALSE(bar.isTicking());
        EXPECT_EQ(bar.rendersInFlight(), 0);
        EXPECT_TRUE(bar.timeImgMinute.isNull());
        EXPECT_TRUE(bar.epgTimeArray.empty());
        EXPECT_TRUE(m_calls.log.empty());
        // Its late calls do nothing.
        bar.getNetCurTime();
        bar.returnLivePlaying(true);
        bar.doNextEpg();
        bar.fangda();
        settle();
        EXPECT_TRUE(m_calls.log.empty());
        m_bar->removeFromSuperview();
        m_bar.reset();
    }
    // A bar dropped while its renders run is simply gone.
    TimeShiftedView& bar = makeBar();
    ASSERT_TRUE(waitFor([&] { return bar.isTicking(); }));
    ASSERT_GT(bar.rendersInFlight(), 0);
    m_bar->removeFromSuperview();
    m_bar.reset();
    settle(1);
}

TEST_F(TimeShiftMidnightTest, ARulerDrawnForTheDayBeforeMidnightIsNotShownAfterIt)
{
    TimeShiftedView& bar = makeBar();
    // The first ruler is still being drawn when midnight comes.
    ASSERT_TRUE(waitFor([&] { return bar.isTicking(); }));
    ASSERT_GT(bar.rendersInFlight(), 0);
    advanceTo(kTomorrow + 0.5);
    bar.m_PopSlider->setMaximumValue(kTomorrow - 1 - bar.m_iBeginTime);
    bar.UpdateSlider();
    ASSERT_EQ(bar.m_iBeginTime, kBegin + 86400);
    ASSERT_TRUE(ready(bar));
    std::string first;
    for (const ui::Drawing::Op& op : bar.scrollImgView->image().drawing()->ops())
        if (op.kind == ui::Drawing::Kind::Text) {
            first = std::get<ui::Drawing::TextOp>(op.payload).text;
            break;
        }
    EXPECT_EQ(first, "12月08日") << "the new week's ruler";
    EXPECT_TRUE(bar.scrollImgView->image().sameAs(bar.timeImgMinute));
}

} // namespace timeshift_bar_test
