// The on-demand tab's filter panel at its widest: a category page that names
// a filter address, then the filter reply of 3 dimensions of 1,000 and of
// 2,000 options each, handed to the real screen as the request layer would.
// Printed for each, the median of the rounds with their spread: the time
// from the reply to the end of the main-loop turn that lays it out (every
// option button marked for layout in one turn; goal under 250 ms for
// 3 x 1,000 and 500 ms for 3 x 2,000 on one core: the time grows with the
// options, not with their square).
#include "dianbo_filter.h"

#include <cstdio>
#include <memory>
#include <string>

#include "BenchStats.h"
#include "BrowseNibs.h"
#include "DianboListViewController.h"
#include "foundation/Format.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "screen_bench.h"
#include "ui/Render.h"
#include "ui/Window.h"

namespace {

// Addresses nothing answers quickly: the screen's own requests fail while
// the bench hands it the replies.
const char* const kNowhere = "http://127.0.0.1:9/";

std::string categoryPage()
{
    std::string items;
    for (int i = 0; i < 20; i++)
        items += fnd::format("%s{\"title\":\"剧集 %d\",\"imgUrl\":\"\",\"vsetType\":\"电视剧\",\"vtype\":2,"
                             "\"vsetId\":\"V%d\",\"lastVideo\":\"第%d集\"}",
                             i ? "," : "", i, i, i);
    return "{\"data\":{\"filterUrl\":\"" + std::string(kNowhere) + "filter\",\"itemList\":[" + items + "]}}";
}

std::string filterReply(int dimensions, int options)
{
    static const char* const titles[] = {"类型", "地区", "年份"};
    std::string dims;
    for (int d = 0; d < dimensions; d++) {
        std::string items;
        for (int j = 0; j < options; j++)
            items += fnd::format("%s{\"title\":\"选项%d\",\"stype\":\"s%d\",\"listUrl\":\"\"}", j ? "," : "", j, j);
        dims += fnd::format("%s{\"title\":\"%s\",\"type\":\"t%d\",\"items\":[%s]}", d ? "," : "", titles[d % 3], d,
                            items.c_str());
    }
    return "{\"data\":[" + dims + "]}";
}

void reply(DianboListViewController& tab, const std::string& tag, const std::string& body)
{
    Request::cancelRequestByTag(tag, &tab);
    tab.requestDidReturn(tag, body, *fnd::Json::parse(body));
}

constexpr int kRounds = 5;

} // namespace

void dianboFilterBench()
{
    screen_bench::App app("dianbo_filter");
    if (!app.ok())
        return;
    registerBrowseNibs();
    DianboListViewController::registerNib();
    ui::Window& window = app.window();
    std::printf("on-demand filter panel (3 dimensions; medians of %d rounds, lowest-highest)\n", kRounds);
    for (int options : {1000, 2000}) {
        screen_bench::Rounds shown;
        size_t built = 0;
        for (int r = 0; r < kRounds; r++) {
            auto tab = std::make_shared<DianboListViewController>();
            window.addSubview(tab->view());
            fnd::RunLoop::main().runFor(0);
            reply(*tab, DianboListViewController::kBaseDataTag,
                  "{\"data\":{\"categoryList\":[{\"title\":\"电视剧\",\"cid\":\"cid=tv\",\"listUrl\":\"" +
                      std::string(kNowhere) + "tv\"}],\"bigImg\":[],\"itemList\":[]}}");
            tab->tabCatScrollViewBtnClicked(tab->tabButton(1));
            fnd::RunLoop::main().runFor(DianboListViewController::kTabSwitchSeconds + 0.01);
            reply(*tab, tab->loadPageDataTimestamp, categoryPage());
            fnd::RunLoop::main().runFor(0);
            const std::string body = filterReply(3, options);
            const double a = qbench::NowSec();
            reply(*tab, tab->loadShaixuanDataTimestamp, body);
            fnd::RunLoop::main().runFor(0); // the turn that lays the panel out
            shown.add((qbench::NowSec() - a) * 1000);
            built = tab->shaixuanArray.size() * (tab->shaixuanArray.empty() ? 0 : tab->shaixuanArray[0]->lists.size());
            tab->view()->removeFromSuperview();
        }
        std::printf("%-28s %s from the reply to its layout (%zu options)   goal < %d ms\n",
                    fnd::format("filter, 3 x %d options", options).c_str(), shown.text().c_str(), built,
                    options / 4);
    }
}
