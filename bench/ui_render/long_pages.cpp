// A page of 100,000 sets handed to each browsing tab as the request layer
// would (its text parsed on the main loop), on the real screen objects: the
// columns tab's list of a tab and an on-demand category's list. Printed for
// each, the median of three rounds with their spread: how long the main
// loop is held from the reply's text to the first screen drawn. Goal: the
// on-demand tab within the columns tab's figure (0.5 s).
#include "long_pages.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "BenchStats.h"
#include "BrowseNibs.h"
#include "DianboListViewController.h"
#include "LanmuViewController.h"
#include "foundation/Format.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "screen_bench.h"
#include "ui/Render.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

const char* const kNowhere = "http://127.0.0.1:9/";
constexpr int kItems = 100000;
constexpr int kRounds = 3;

// Titles of different lengths, some of them wrapping to two lines.
std::string longPage(int n)
{
    std::string items;
    items.reserve((size_t)n * 160);
    for (int i = 0; i < n; i++)
        items += fnd::format("%s{\"title\":\"剧集 %d%s\",\"imgUrl\":\"\",\"vsetType\":\"电视剧\",\"vtype\":2,"
                             "\"vsetId\":\"V%d\",\"lastVideo\":\"第%d集\",\"order\":%d}",
                             i ? "," : "", i, i % 3 ? "" : " 一个会折成两行的很长很长的标题", i, i, i + 2);
    return "{\"data\":{\"filterUrl\":\"\",\"bigImg\":[],\"itemList\":[" + items + "]}}";
}

// Hands the screen a reply under its current tag, parsed as the request
// layer parses it, after dropping the request the screen made itself.
void reply(RequestDelegate& screen, const std::string& tag, const std::string& body)
{
    Request::cancelRequestByTag(tag, &screen);
    screen.requestDidReturn(tag, body, fnd::Json::parse(body).value_or(fnd::Json()));
}

double heldMs(ui::Window& window, ui::TableView& table, const std::function<void()>& handOver)
{
    const double a = qbench::NowSec();
    handOver();
    table.layoutIfNeeded();
    ui::render(window);
    return (qbench::NowSec() - a) * 1000;
}

} // namespace

void longPagesBench()
{
    screen_bench::App app("long_pages");
    if (!app.ok())
        return;
    registerBrowseNibs();
    DianboListViewController::registerNib();
    LanmuViewController::registerNib();
    ui::Window& window = app.window();
    const std::string body = longPage(kItems);
    screen_bench::Rounds columns, onDemand;
    size_t columnsItems = 0, onDemandItems = 0;
    for (int r = 0; r < kRounds; r++) {
        {
            auto tab = std::make_shared<LanmuViewController>();
            window.addSubview(tab->view());
            fnd::RunLoop::main().runFor(0);
            const std::string bar = fnd::format(
                "{\"data\":{\"filterUrl\":\"\",\"rcList\":[{\"title\":\"栏目\",\"listUrl\":\"%stab\"}]}}", kNowhere);
            // Its own request for the bar may have failed already: the
            // reply comes under a tag of the bench's.
            tab->loadShaixuanTopBarDataTimestamp = "bench-bar";
            reply(*tab, tab->loadShaixuanTopBarDataTimestamp, bar);
            columns.add(heldMs(window, *tab->dataTableview(),
                               [&] { reply(*tab, tab->loadPageDataTimestamp, body); }));
            columnsItems = tab->pageDataArray.size();
            tab->view()->removeFromSuperview();
        }
        {
            auto tab = std::make_shared<DianboListViewController>();
            window.addSubview(tab->view());
            fnd::RunLoop::main().runFor(0);
            const std::string base = fnd::format(
                "{\"data\":{\"categoryList\":[{\"title\":\"电视剧\",\"cid\":\"cid=tv\",\"listUrl\":\"%stv\"}],"
                "\"bigImg\":[],\"itemList\":[]}}",
                kNowhere);
            reply(*tab, DianboListViewController::kBaseDataTag, base);
            tab->tabCatScrollViewBtnClicked(tab->tabButton(1));
            fnd::RunLoop::main().runFor(DianboListViewController::kTabSwitchSeconds + 0.01);
            onDemand.add(heldMs(window, *tab->dataTableView(),
                                [&] { reply(*tab, tab->loadPageDataTimestamp, body); }));
            onDemandItems = tab->dataArray.size();
            tab->view()->removeFromSuperview();
        }
    }
    std::printf("a page of 100,000 sets (%zu bytes; medians of %d rounds, lowest-highest)\n", body.size(), kRounds);
    std::printf("%-28s %s from the reply's text to the first screen (%zu sets)\n", "columns tab",
                columns.text().c_str(), columnsItems);
    std::printf("%-28s %s (%zu sets)   goal < 500 ms (the columns tab's figure)\n", "on-demand tab",
                onDemand.text().c_str(), onDemandItems);
}
