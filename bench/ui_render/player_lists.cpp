// The player's lists at their longest, on the real player object and its
// cells: a channel's guide of 1,200 programmes (a week's worth, all in the
// list shown) and a set of 500 episodes, one a row and four a row. Each
// list is opened as the player opens it (the guide from its reply, the
// episodes by their tab) and scrolled from end to end in 20-point steps,
// one step a main-loop turn, with the player's once-a-second redraw of the
// guide on every sixtieth turn. Each list is opened and scrolled in five
// rounds; printed are the medians of the rounds with their spread: the
// opening (the guide's goal under 50 ms), the longest and the
// 99th-percentile turn (goal under 16 ms), then the cells the first round made (reuse keeps them to what one screen
// shows) and the memory its scroll added.
#include "player_lists.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "DataBase.h"
#include "PlayerViewController.h"
#include "UITimer.h"
#include "foundation/Clock.h"
#include "foundation/Format.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "screen_bench.h"
#include "ui/Button.h"
#include "ui/Nib.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

constexpr int kRounds = 5;

// Resident memory of the process in MiB.
double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// A guide reply of n programmes from 00:00 of the day on the service's
// clock (UTC+8), 8.4 minutes each.
std::string guideReply(const std::string& channel, int64_t dayStart, int n)
{
    std::string out = "{\"" + channel + "\":{\"program\":[";
    for (int i = 0; i < n; i++) {
        const int64_t st = dayStart + (int64_t)i * 504;
        out += fnd::format("%s{\"t\":\"第%d档 节目\",\"c\":\"%s\",\"st\":%lld,\"et\":%lld}", i ? "," : "", i + 1,
                           channel.c_str(), (long long)st, (long long)(st + 504));
    }
    return out + "]}}";
}

// One list's figures over the rounds.
struct Scroll {
    screen_bench::Rounds openMs, maxTurn, p99Turn;
    size_t turns = 0;
    int cellsBefore = 0, cellsAfter = 0;
    double memBefore = 0, memAfter = 0;
};

// One round: the list scrolled from its top to its end, the server clock
// ticking every sixtieth turn (the guide's redraw). Cells and memory are
// those of the first round (later rounds reuse what it made).
void scrollRound(ui::TableView& table, const char* cellNib, double openMs, Scroll* s)
{
    const bool first = s->maxTurn.values.empty();
    table.setContentOffset(ui::Point(0, 0));
    table.layoutIfNeeded();
    if (first) {
        s->cellsBefore = ui::Nib::loadCount(cellNib);
        s->memBefore = residentMiB();
    }
    std::vector<double> turns = screen_bench::scrollTurns(table, [](int turn) {
        if (turn % 60 == 59)
            UITimer::refreshTime();
    });
    if (first) {
        s->cellsAfter = ui::Nib::loadCount(cellNib);
        s->memAfter = residentMiB();
    }
    s->openMs.add(openMs);
    s->maxTurn.add(qbench::Max(turns));
    s->p99Turn.add(qbench::Quantile(turns, 0.99));
    s->turns = turns.size();
}

void print(const char* what, const Scroll& s, double openGoalMs = 0)
{
    if (openGoalMs > 0)
        std::printf("%-28s open %s   goal < %.0f ms%s\n", what, s.openMs.text().c_str(), openGoalMs,
                    qbench::Median(s.openMs.values) < openGoalMs ? "" : "  NOT MET");
    else
        std::printf("%-28s open %s\n", what, s.openMs.text().c_str());
    std::printf("%-28s %zu turns: max %s   goal every turn < 16 ms\n", "", s.turns, s.maxTurn.text().c_str());
    std::printf("%-28s p99 %s\n", "", s.p99Turn.text().c_str());
    std::printf("%-28s cells made %d on opening, %d after the first scroll; memory %+.2f MiB over it   goal flat\n", "",
                s.cellsBefore, s.cellsAfter, s.memAfter - s.memBefore);
}

std::shared_ptr<PlayerViewController> present(ui::Window& window, PlayerModelPtr model)
{
    auto p = std::make_shared<PlayerViewController>(std::move(model));
    window.addSubview(p->view());
    p->setScreenStatus(PlayerViewController::kScreenPortrait);
    p->changeFrame(false);
    fnd::RunLoop::main().runFor(0);
    return p;
}

} // namespace

void playerListsBench()
{
    screen_bench::App app("lists");
    if (!app.ok())
        return;
    fnd::setDeviceTimeZone("Asia/Shanghai");
    // 2026-12-16 02:00 UTC: 10:00 on the service's clock.
    UITimer::setNowDateFromHTPPResponse("Wed, 16 Dec 2026 02:00:00 GMT");
    DataBase::sharedInstance();
    ui::Window& window = app.window();

    // The guide: the reply of today arrives and is shown, once a round.
    const std::string body = guideReply("ch01", 1797350400, 1200);
    const fnd::Json json = *fnd::Json::parse(body);
    Scroll guide;
    size_t programmes = 0, rows = 0;
    for (int r = 0; r < kRounds; r++) {
        auto live = std::make_shared<PlayerModel>();
        live->playType = kPlayTypeZhibo;
        live->channelId = "ch01";
        live->zhiboTitle = "CCTV-1";
        auto p = present(window, live);
        p->_model->allowBackWatch = true;
        const double a = qbench::NowSec();
        p->requestDidReturn(p->zhiboEPGDataTimeStamp, body, json);
        p->zhiboEPGTableView->layoutIfNeeded();
        scrollRound(*p->zhiboEPGTableView, "EPGListCell", (qbench::NowSec() - a) * 1000, &guide);
        programmes = p->todayEPGArray() ? p->todayEPGArray()->size() : 0;
        rows = (size_t)p->zhiboEPGTableView->numberOfRows(0);
        p->cancelAllDelayed();
        p->view()->removeFromSuperview();
    }
    std::printf("player lists (%zu programmes in the day shown, %zu rows; medians of %d rounds, lowest-highest)\n",
                programmes, rows, kRounds);
    print("guide, 1,200 rows", guide, 50);

    // A set of 500 episodes: one a row, then four a row.
    for (const char* category : {"CN26", "CN06"}) {
        const bool grid = std::string(category) == "CN06";
        Scroll s;
        for (int r = 0; r < kRounds; r++) {
            auto set = std::make_shared<PlayerModel>();
            set->playType = kPlayTypeDianbo;
            set->dianboCatCid = category;
            auto q = present(window, set);
            for (int i = 0; i < 500; i++) {
                auto e = std::make_shared<DianboSetModel>();
                e->title = fnd::format("人世间 第%d集", i + 1);
                e->vid = fnd::format("e%03d", i + 1);
                q->_model->dianboSets.push_back(e);
            }
            q->_model->_currentDianboSetModel = q->_model->dianboSets[0];
            // Opened by its tab (from the details tab).
            q->dianboTabXuanjiBtn->setSelected(false);
            q->dianboTabXiangqingBtn->setSelected(true);
            q->dianboTableView->reloadData();
            const double a = qbench::NowSec();
            q->dianboTabBtnClicked(*q->dianboTabXuanjiBtn);
            q->dianboTableView->layoutIfNeeded();
            scrollRound(*q->dianboTableView, grid ? "DianboXuanjiJujiCell" : "DianboXuanjiCell",
                        (qbench::NowSec() - a) * 1000, &s);
            q->cancelAllDelayed();
            q->view()->removeFromSuperview();
        }
        print(grid ? "episodes, 500 as a grid" : "episodes, 500 one a row", s);
    }
}
