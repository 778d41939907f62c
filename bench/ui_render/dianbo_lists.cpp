// The on-demand tab at its largest, on the real screen object and its
// cells: a recommendation home of 20 sections (its base data and each
// section's reply handed to the screen as the request layer would) and a
// category list of 1,000 sets, each made, filled and scrolled in five
// rounds. Printed for each, the medians of the rounds with their spread:
// the time from the last reply to the first screen drawn (goal under
// 100 ms on one core), then the longest and the 99th-percentile main-loop
// turn of a scroll from end to end in 20-point steps (goal every turn
// under 16 ms).
#include "dianbo_lists.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchStats.h"
#include "BrowseNibs.h"
#include "DianboListViewController.h"
#include "foundation/Format.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "screen_bench.h"
#include "ui/Render.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

// Addresses nothing answers quickly: the screen's own requests fail while
// the bench hands it the replies.
const char* const kNowhere = "http://127.0.0.1:9/";

std::string entry(int i, const char* kind)
{
    return fnd::format("{\"title\":\"%s %d 一个会折成两行的标题\",\"imgUrl\":\"\",\"vsetType\":\"电视剧\","
                       "\"vtype\":2,\"vsetId\":\"V%d\",\"lastVideo\":\"第%d集\"}",
                       kind, i, i, i);
}

std::string homeBase(int sections)
{
    std::string list;
    for (int i = 0; i < sections; i++)
        list += fnd::format("%s{\"title\":\"栏目%d\",\"listUrl\":\"%ss%d\",\"type\":%d}", i ? "," : "", i, kNowhere, i,
                            i % 3 == 1 ? 2 : 1);
    std::string banner;
    for (int i = 0; i < 5; i++)
        banner += (i ? "," : "") + entry(i, "大图");
    return "{\"data\":{\"categoryList\":[{\"title\":\"电视剧\",\"cid\":\"cid=tv\",\"listUrl\":\"" + std::string(kNowhere) +
           "tv\"}],\"bigImg\":[" + banner + "],\"itemList\":[" + list + "]}}";
}

std::string section(int n)
{
    std::string items;
    for (int i = 0; i < n; i++)
        items += (i ? "," : "") + entry(i, "节目");
    return "{\"data\":{\"itemList\":[" + items + "]}}";
}

std::string categoryPage(int n)
{
    std::string items;
    for (int i = 0; i < n; i++)
        items += (i ? "," : "") + entry(i, "剧集");
    return "{\"data\":{\"filterUrl\":\"\",\"bigImg\":[" + entry(0, "大图") + "],\"itemList\":[" + items + "]}}";
}

// Hands the screen a reply under its current tag, as the request layer
// would, after dropping the request the screen made itself.
void reply(DianboListViewController& tab, const std::string& tag, const std::string& body)
{
    Request::cancelRequestByTag(tag, &tab);
    tab.requestDidReturn(tag, body, *fnd::Json::parse(body));
}

constexpr int kRounds = 5;

struct Figures {
    screen_bench::Rounds firstMs, maxTurn, p99Turn;
    size_t turns = 0;
    void addScroll(const std::vector<double>& t)
    {
        maxTurn.add(qbench::Max(t));
        p99Turn.add(qbench::Quantile(t, 0.99));
        turns = t.size();
    }
};

void print(const char* what, const Figures& f)
{
    std::printf("%-28s first screen %s after the last reply   goal < 100 ms\n", what, f.firstMs.text().c_str());
    std::printf("%-28s %zu turns: max %s   goal every turn < 16 ms\n", "", f.turns, f.maxTurn.text().c_str());
    std::printf("%-28s p99 %s\n", "", f.p99Turn.text().c_str());
}

} // namespace

void dianboListsBench()
{
    screen_bench::App app("dianbo");
    if (!app.ok())
        return;
    registerBrowseNibs();
    DianboListViewController::registerNib();
    ui::Window& window = app.window();
    Figures home, list;
    size_t sections = 0, sets = 0;
    int homeRows = 0, listRows = 0;
    for (int r = 0; r < kRounds; r++) {
        auto tab = std::make_shared<DianboListViewController>();
        window.addSubview(tab->view());
        fnd::RunLoop::main().runFor(0);

        // The home: the base data, then 20 sections of 12 entries each.
        reply(*tab, DianboListViewController::kBaseDataTag, homeBase(20));
        for (int i = 0; i < 20; i++) {
            const double a = qbench::NowSec();
            reply(*tab, tab->loadTJSectionDataTimestamp, section(12));
            if (i == 19) {
                tab->tjTableView()->layoutIfNeeded();
                ui::render(window);
                home.firstMs.add((qbench::NowSec() - a) * 1000);
            }
        }
        sections = tab->allTjDataArr.size() - 1;
        homeRows = tab->tjTableView()->numberOfRows(1) * 20;
        home.addScroll(screen_bench::scrollTurns(*tab->tjTableView()));

        // A category of 1,000 sets, shown as its tab shows it.
        tab->tabCatScrollViewBtnClicked(tab->tabButton(1));
        fnd::RunLoop::main().runFor(DianboListViewController::kTabSwitchSeconds + 0.01);
        const double a = qbench::NowSec();
        reply(*tab, tab->loadPageDataTimestamp, categoryPage(1000));
        tab->dataTableView()->layoutIfNeeded();
        ui::render(window);
        list.firstMs.add((qbench::NowSec() - a) * 1000);
        sets = tab->dataArray.size();
        listRows = tab->dataTableView()->numberOfRows(1);
        list.addScroll(screen_bench::scrollTurns(*tab->dataTableView()));
        tab->view()->removeFromSuperview();
    }
    std::printf("on-demand tab (%zu home sections, %d rows; medians of %d rounds, lowest-highest)\n", sections,
                homeRows, kRounds);
    print("home, 20 sections", home);
    std::printf("category list (%zu sets, %d rows)\n", sets, listRows);
    print("list, 1,000 sets", list);
}
