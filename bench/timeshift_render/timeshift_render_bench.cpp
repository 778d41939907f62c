// The time-shift bar's drawing. First the minute-style ruler and the guide
// band of a week (1,200 programmes, the guide's bytes decoded too), drawn
// on one core as the bar's worker draws them: under 50 ms is the goal.
// Then a bar on the real main loop against the simulator with that guide:
// the chain, the three styles drawn and shown while the window is drawn
// 30 times a second; the longest the main loop is held at a time must stay
// at or under 16 ms.
//
//   timeshift_render_bench [ROUNDS]
#include <sched.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "EPGView.h"
#include "SimJsonChild.h"
#include "TimeShiftedView.h"
#include "TimeStampView.h"
#include "foundation/Clock.h"
#include "foundation/Dates.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

// The guide's size, shared by weekGuide, which stops at exactly this many entries, and by the
// closing printout.
constexpr int kProgrammes = 1200;
constexpr double kMinuteWidth = 45361;
constexpr double kRulerHeight = 75;

// Titles go into the guide's JSON unescaped, so none may hold a double quote or a backslash. Their
// uneven lengths and mixed scripts vary the text the band has to draw.
const char* const kTitles[] = {"朝闻天下", "新闻30分", "今日说法", "经典电影：一部片名相当长的老电影", "动物世界",
                               "天气预报", "新闻联播", "焦点访谈", "黄金剧场 第12集", "晚间新闻", "体育新闻",
                               "纪录片·山河", "Morning Report", "综艺晚会", "少儿节目", "法治在线", "健康之路",
                               "国宝档案", "走近科学", "今日关注"};

// A week of guide from begin: kProgrammes programmes of uneven lengths,
// day by day, as the service sends it.
std::string weekGuide(int begin)
{
    std::string days;
    // Rounded up so that seven days are enough: 1200 / 7 + 1 is 172, six days take 1,032 and the
    // seventh gets the remaining 168.
    const int perDay = kProgrammes / 7 + 1;
    int made = 0;
    for (int d = 0; d < 7 && made < kProgrammes; d++) {
        const int dayStart = begin + d * 86400;
        std::string list;
        int t = dayStart;
        for (int i = 0; i < perDay && made < kProgrammes; i++, made++) {
            const int left = dayStart + 86400 - t;
            // Lengths run from 240 to 719 seconds and differ by day: on day 0 the first three are
            // 240, 337 and 434.
            int length = 240 + (i * 97 + d * 31) % 480;
            // The last programme of a full day takes all that is left, so the day ends exactly
            // where the next begins. The seventh day stops at the total count instead and ends
            // before its midnight.
            if (i == perDay - 1 || length > left)
                length = left;
            if (!list.empty())
                list += ",";
            list += fnd::format(R"({"t":"%@","st":%d,"et":%d,"duration":%d,"showTime":"00:00"})",
                                kTitles[(i + d) % (sizeof(kTitles) / sizeof(kTitles[0]))], t, t + length, length);
            t += length;
        }
        if (!days.empty())
            days += ",";
        days += fnd::format(R"("day%d":{"program":[%@]})", d, list);
    }
    return R"({"cctv1":{)" + days + "}}";
}

// Binds the calling thread to the lowest-numbered CPU it is already allowed to use, which also
// works where CPU 0 is closed to it. If the allowed set cannot be read, nothing changes.
void pinToOneCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &set)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(c, &one);
            sched_setaffinity(0, sizeof one, &one);
            return;
        }
}

// Takes the bar's delegate calls and does nothing with them, so no player is needed. The bar is
// given its plain address, so it must outlive the bar.
struct Recorder : ChangeVideoDelegate {
    void startTimeShift() override {}
    void playChannel(const std::string&) override {}
    void pausePlayer() override {}
    void cnacelHidePlayControl(bool) override {}
};

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so at least one round is timed.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    fnd::Paths::setBundle(QIRO_BUNDLE_DIR);
    ui::Screen::main().configure(ui::Size(320, 568), 2);
    fnd::setDeviceTimeZone("Asia/Shanghai");
    const int now = (int)fnd::currentClock().wallTime();
    const fnd::DateFields f = fnd::dateFields(fnd::Date{(double)now}, "");
    // Midnight at the start of today, then six days back, so today is the guide's seventh day. At
    // 10:05:30 this takes off 36,330 seconds and then 518,400.
    const int begin = now - 3600 * f.hour - 60 * f.minute - f.second - 6 * 86400;
    const std::string guide = weekGuide(begin);
    // Width per second of guide: 45361 / 604800 is about 0.075, so a 240-second programme is about
    // 18 wide.
    const float delta = (float)(kMinuteWidth / 604800);

    // 1. Drawing on one core.
    std::vector<double> both, rulers, bands;
    {
        cpu_set_t saved;
        sched_getaffinity(0, sizeof saved, &saved);
        pinToOneCore();
        size_t entries = 0;
        // One round more than asked for, since round 0 is dropped below.
        for (int r = 0; r < rounds + 1; r++) {
            const double t0 = qbench::NowSec();
            TimeStampView ruler(ui::Rect(0, 0, kMinuteWidth, kRulerHeight), 2);
            ruler.setDayCount(6, begin);
            ruler.setMinorTickDistance(9, 30);
            ui::Image rulerImage = ruler.getImageFromStyle(TimeStampView::kStyleMinute);
            // The ruler's time ends here and the band's begins, with the decoding of the guide
            // inside it. Both images live to the end of the round, so freeing them is not timed.
            const double t1 = qbench::NowSec();
            std::optional<fnd::Json> doc = fnd::Json::parse(guide);
            EPGView band(ui::Rect(0, 0, kMinuteWidth, 0.33 * kRulerHeight), 2);
            ui::Image bandImage = band.getImageFromEpg(*doc, begin, delta, true);
            const double t2 = qbench::NowSec();
            entries = band.getEpgTimeArray().size();
            if (r == 0)
                continue; // fonts and caches warm up
            rulers.push_back((t1 - t0) * 1000);
            bands.push_back((t2 - t1) * 1000);
            both.push_back((t2 - t0) * 1000);
        }
        // The pin must go before the second part: new threads and child processes inherit the
        // affinity of the thread that starts them, and would share the one core.
        sched_setaffinity(0, sizeof saved, &saved);
        printf("timeshift_render: a week's minute ruler and band (%zu programmes), one core, %d rounds\n", entries,
               rounds);
        printf("  ruler            median %6.1f ms  max %6.1f ms\n", qbench::Median(rulers), qbench::Max(rulers));
        printf("  band (decoded)   median %6.1f ms  max %6.1f ms\n", qbench::Median(bands), qbench::Max(bands));
        printf("  both             median %6.1f ms  max %6.1f ms   (goal: under 50 ms)\n", qbench::Median(both),
               qbench::Max(both));
    }

    // 2. The main loop while a bar builds, draws and shows its styles.
    qirotest::CSimJsonChild sim(QIRO_SIM_BIN, "127.26.0.1");
    if (!sim.Ok()) {
        fprintf(stderr, "timeshift_render_bench: qiro-sim did not start\n");
        return 1;
    }
    // The simulator gets the guide before the bar is built with that address.
    fnd::Json route = fnd::Json::object();
    route.set("path", "/json/shiyi/sjepg.json").set("body", guide);
    sim.Control("route", route);

    fnd::RunLoop& loop = fnd::RunLoop::main();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    // A landscape view on a portrait screen: 568 x 320 centred on (160, 284) and turned a quarter
    // covers exactly 320 x 568.
    auto host = std::make_shared<ui::View>(ui::Rect(0, 0, 568, 320));
    host->setCenter(ui::Point(160, 284));
    host->setTransform(ui::Transform::rotation(std::numbers::pi / 2));
    host->setBackgroundColor(ui::Color::black());
    window->addSubview(host);

    std::vector<double> gaps, frames;
    double last = qbench::NowSec();
    // Measures the main loop by its own lateness: whatever holds the loop, the drawing timer below
    // included, delays the next beat and widens the gap.
    fnd::Timer beat = loop.scheduleRepeating(0.002, [&] {
        const double t = qbench::NowSec();
        gaps.push_back((t - last) * 1000);
        last = t;
    });
    fnd::Timer draw = loop.scheduleRepeating(1.0 / 30, [&] {
        const double t = qbench::NowSec();
        ui::render(*window, 2);
        frames.push_back((qbench::NowSec() - t) * 1000);
    });

    Recorder delegate;
    auto bar = std::make_shared<TimeShiftedView>(ui::Rect(0, 320 - 115, 568, 115));
    bar->delegate = &delegate;
    bar->createUIbyFrame(bar->frame(), "cctv1", "cctv-qiro", sim.Url("/json/zhibo/vdn.json"),
                         sim.Url("/json/shiyi/sjepg.json?v=1"), sim.Url("/json/shiyi/bq.json"));
    host->addSubview(bar);
    // Settled means all four at once: ticking, no render under way, an image in place and loading
    // over. The guide's entries are awaited separately.
    auto drawn = [&] {
        return bar->isTicking() && bar->rendersInFlight() == 0 && !bar->scrollImgView->image().isNull() &&
               !bar->isLoading();
    };
    bool ok = loop.runUntil(drawn, 60) && loop.runUntil([&] { return bar->m_iEpgArrayCount > 0; }, 60);
    // Two calls of suoxiao, then two of fangda. Each waits up to 60 seconds for the bar to settle,
    // then runs 0.3 seconds more so that beats and frames are sampled in that state too. A timeout
    // ends the steps.
    for (int step = 0; ok && step < 4; step++) {
        step < 2 ? bar->suoxiao() : bar->fangda();
        ok = loop.runUntil(drawn, 60);
        loop.runFor(0.3);
    }
    loop.runFor(1);
    // The timers hold references to locals of main, so they stop before the bar is torn down. This
    // is done after a timeout as well, before the error is reported.
    beat.invalidate();
    draw.invalidate();
    bar->clearn();
    bar.reset();
    net::HttpClient::shared().shutdown();
    if (!ok) {
        fprintf(stderr, "timeshift_render_bench: the bar did not come up against the simulator\n");
        return 1;
    }
    double longest = 0;
    // Gap 0 is left out because it began before the loop ran and includes building the bar. The
    // timer's own 2 ms come off the others: a gap of 18 ms counts as a hold of 16.
    for (size_t i = 1; i < gaps.size(); i++)
        longest = std::max(longest, gaps[i] - 2);
    printf("timeshift_render: a bar on the main loop (%zu guide entries drawn with it), frames at 30/s\n",
           (size_t)kProgrammes);
    printf("  longest hold of the main loop  %6.1f ms   (goal: at most 16 ms)\n", longest);
    printf("  frames drawn %zu, median %.1f ms, longest %.1f ms\n", frames.size(), qbench::Median(frames),
           qbench::Max(frames));
    // Missing a goal does not change the exit status; 1 is returned just when the simulator or the
    // bar fails to come up.
    return 0;
}
