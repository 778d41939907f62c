// The favourites screen at its longest, on the real screen object and a
// real store: 10,000 live-channel favourites written in one transaction,
// then the screen opened as the centre menu opens it, five rounds. Printed
// is the median time, with its spread, from the screen's making to its
// lists installed (the busy box gone and touches taken again): the store
// read on the background queue plus the lists handed to the main loop.
// Goal: under 100 ms, the busy box no longer a wait a person notices.
#include "favourites_list.h"

#include <cstdio>
#include <memory>
#include <string>

#include "BenchStats.h"
#include "DataBase.h"
#include "ShoucangViewController.h"
#include "SqlConnection.h"
#include "foundation/Format.h"
#include "foundation/RunLoop.h"
#include "screen_bench.h"
#include "ui/Window.h"

namespace {

constexpr int kFavRounds = 5;
constexpr int kFavourites = 10000;
constexpr double kFavGoalMs = 100;

bool storeFavourites(int n)
{
    bool ok = false;
    DataBase::inDatabase([&](SqlConnection& db) {
        ok = db.inTransaction([&] {
            for (int i = 0; i < n; i++) {
                const std::string id = fnd::format("ch%05d", i);
                if (!db.executeUpdate("insert into fav(favType, channelId, p2pUrl, playUrl, title, thumbUrl, "
                                      "titleLinesCount) values(?,?,?,?,?,?,?)",
                                      {FavModel::kFavTypeZhibo, id, id + "-p2p", "http://127.0.0.1:9/live/" + id,
                                       fnd::format("频道 %d", i), "", 1}))
                    return false;
            }
            return true;
        });
    });
    return ok;
}

} // namespace

void favouritesListBench()
{
    DataBase::reset(); // the store of an earlier bench's folder
    screen_bench::App app("favourites");
    if (!app.ok() || !DataBase::sharedInstance().databaseQueue() || !storeFavourites(kFavourites)) {
        std::printf("favourites: no store\n");
        DataBase::reset();
        return;
    }
    ShoucangViewController::registerNib();
    screen_bench::Rounds open;
    size_t shown = 0;
    bool installed = true;
    for (int r = 0; r < kFavRounds; r++) {
        const double a = qbench::NowSec();
        auto s = std::make_shared<ShoucangViewController>();
        s->setYemianLevel(ShoucangViewController::kLevelFromCenter);
        app.window().addSubview(s->view());
        installed = fnd::RunLoop::main().runUntil([&] { return s->view()->isUserInteractionEnabled(); }, 60) &&
                    installed;
        open.add((qbench::NowSec() - a) * 1000);
        shown = s->zhiboShoucangDataArray.size();
        s->view()->removeFromSuperview();
        fnd::RunLoop::main().runFor(0);
    }
    std::printf("favourites, %zu live channels  open %s%s   goal < %.0f ms%s\n", shown, open.text().c_str(),
                installed ? "" : " (NOT INSTALLED)", kFavGoalMs,
                qbench::Median(open.values) < kFavGoalMs ? "" : "  NOT MET");
    DataBase::reset();
}
