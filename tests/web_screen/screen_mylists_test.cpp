// The personal lists as a person uses them at the browser: the play
// history reached from the centre menu by clicks, its video row clicked and
// played from where it stopped; the favourites reached the same way, their
// set tab clicked (its title turns blue on the page) and a set played; and
// search, from the live tab's search button to a channel of the results;
// the empty history and favourites with their own words; a channel played
// from the live tab named in the history and the favourites as in the tab.
#include <algorithm>

#include "BrowserScreenTest.h"
#include "CenterViewController.h"
#include "DataBase.h"
#include "FavModel.h"
#include "PlayHistoryCell.h"
#include "PlayHistoryModel.h"
#include "PlayHistoryViewController.h"
#include "PlayerViewController.h"
#include "QiroShell.h"
#include "SearchCells.h"
#include "SearchViewController.h"
#include "ZhiboModelCell.h"
#include "ZhiboViewController.h"
#include "foundation/Digest.h"
#include "ShoucangViewController.h"
#include "SimJsonChild.h"
#include "TMPhotoQuiltViewCell.h"
#include "foundation/Reachability.h"
#include "foundation/Settings.h"
#include "media/MoviePlayer.h"
#include "net/HttpClient.h"
#include "ui/GridView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Render.h"
#include "ui/TextField.h"

namespace {

// The screen on top of the navigation is the one named and visible: its
// slide has ended and its did-appear work (the favourites reset to their
// first tab there) has run.
bool mylistsScreenShown(ui::NavigationController& nav, const char* name)
{
    ui::ViewController* vc = nav.topViewController();
    return vc && std::string(vc->className()) == name && vc->isViewLoaded() && vc->isVisible() &&
           vc->view()->isUserInteractionEnabled() &&
           vc->view()->convertRect(vc->view()->bounds(), nullptr).origin == Point(0, 0);
}

} // namespace

TEST_F(BrowserScreenTest, ThePlayHistoryAndTheFavouritesAreReachedAndPlayedByClicks)
{
    using browsertest::close;
    const Color blue = Color::rgb255(0x00, 0x9c, 0xe5);
    startSimulator("127.20.44.1");
    AppDelegate& app = AppDelegate::sharedInstance();
    readConfig();

    DataBase::reset();
    PlayHistoryModel video;
    video.videoId = "bwfirst";
    video.title = "单视频 bwfirst";
    video.playDuration = 3;
    video.totalDuration = 6;
    ASSERT_TRUE(PlayHistoryModel::addVideoPlayHistory(video));
    FavModel set;
    set.favType = FavModel::kFavTypeDianbo;
    set.channelId = "demo";
    set.title = "示例剧集";
    const std::string list = app.urlByTag("vlist_url").value_or("");
    set.playUrl = list + "&vsid=demo&em=01&n=10000";
    set.dianboShowModel = 1;
    ASSERT_TRUE(FavModel::addFavs(set));

    auto frame = buildTabFrame();
    ui::NavigationController* nav = tabNav(*frame, 3);
    open();
    auto top = [&] { return nav->topViewController(); };
    auto arrived = [&](const char* name) { return until([&] { return mylistsScreenShown(*nav, name); }); };
    auto brightIn = [&](const Rect& r) {
        return count(pagePixels(grid(r, 2)), [](const Color& c) { return c.r > 0.8 && c.g > 0.8 && c.b > 0.8; });
    };

    // The play history by clicks: its row's title shows on the page.
    click(inWindow(*frame->buttons()[3]).center());
    ASSERT_TRUE(until([&] { return frame->selectedIndex() == 3; }));
    auto* menu = dynamic_cast<CenterViewController*>(top());
    ASSERT_NE(menu, nullptr);
    const Rect rowArea(40, 110, 220, 30);
    freshPicture();
    const int before = brightIn(rowArea);
    click(inWindow(*menu->rowView(CenterViewController::PlayHistory)).center());
    ASSERT_TRUE(arrived("PlayHistoryViewController"));
    auto* history = dynamic_cast<PlayHistoryViewController*>(top());
    ASSERT_TRUE(until([&] { return history->sectionNum == 1; }));
    ui::TableView& table = *history->dataTableView();
    ASSERT_TRUE(until([&] { return table.cellForRow(ui::IndexPath(0, 0)) != nullptr; }));
    const Rect row = inWindow(*table.cellForRow(ui::IndexPath(0, 0)));
    freshPicture();
    EXPECT_GT(brightIn(Rect(row.x() + 45, row.y() + 8, 150, 26)), 20) << "the row's title on the page";
    EXPECT_NE(brightIn(rowArea), before);
    shot("page_history.png");

    click(row.center());
    std::shared_ptr<PlayerViewController> player;
    ASSERT_TRUE(until([&] { return (player = app.playViewController()) != nullptr; }, 30));
    EXPECT_EQ(player->_model->favedVid, "bwfirst");
    ASSERT_TRUE(until(
        [&] { return player->player && player->player->playbackState() == media::PlaybackState::Playing; }, 120))
        << "the video did not play";
    EXPECT_NEAR(player->player->currentPlaybackTime(), 3, 1) << "from where it stopped";
    player->titleLeftBtnClicked("test");
    ASSERT_TRUE(until([&] { return player->isClosed(); }, 30));
    if (player->isViewLoaded())
        player->view()->removeFromSuperview();
    app.setPlayViewController(nullptr);
    pause(1);

    // The favourites by clicks: the set tab's title turns blue, a poster plays.
    click(inWindow(*history->baseLeftButton()).center());
    ASSERT_TRUE(until([&] { return top() == menu; }));
    pause(0.5);
    click(inWindow(*menu->rowView(CenterViewController::MyCollection)).center());
    ASSERT_TRUE(arrived("ShoucangViewController"));
    auto* favourites = dynamic_cast<ShoucangViewController*>(top());
    ASSERT_EQ(favourites->videoSetsDataArray.size(), 1u);
    const Rect tab = inWindow(*favourites->videoSetTabBtn()->titleLabel());
    freshPicture();
    EXPECT_EQ(count(pagePixels(grid(tab, 1)), [&](const Color& c) { return close(c, blue, 0.2); }), 0);
    click(inWindow(*favourites->videoSetTabBtn()).center());
    ASSERT_TRUE(until([&] { return favourites->nowTabFlag == 1; }));
    freshPicture();
    EXPECT_GT(count(pagePixels(grid(tab, 1)), [&](const Color& c) { return close(c, blue, 0.2); }), 10);
    auto tile = std::dynamic_pointer_cast<TMPhotoQuiltViewCell>(favourites->tmQuiltView()->cellAt(0));
    ASSERT_NE(tile, nullptr);
    shot("page_favourites.png");
    click(inWindow(*tile).center());
    ASSERT_TRUE(until([&] { return (player = app.playViewController()) != nullptr; }, 30));
    EXPECT_EQ(player->_model->dianboSetId, "demo");
    EXPECT_EQ(player->_model->wch, "收藏~视频集~示例剧集");
    ASSERT_TRUE(until(
        [&] { return player->player && player->player->playbackState() == media::PlaybackState::Playing; }, 120))
        << "the set did not play";

    endPlays();
    DataBase::reset();
}

// Search as a person uses it at the browser: the live tab's search button
// clicked, a hot word clicked and its channels shown on the page, a Chinese
// keyword typed through the page, and a channel of the results played.
TEST_F(BrowserScreenTest, SearchIsOpenedAHotWordShowsChannelsAndAResultPlays)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.46.1");
    startLiveWorld(sim, "127.20.46.9");
    if (HasFatalFailure())
        return;
    DataBase::reset();
    AppDelegate& app = AppDelegate::sharedInstance();
    auto frame = buildTabFrame();
    ZhiboViewController* live = liveTabWithChannels(*frame);
    ASSERT_NE(live, nullptr);
    open();

    click(inWindow(*live->baseRightButton()).center());
    SearchViewController* search = nullptr;
    ASSERT_TRUE(until([&] {
        search = dynamic_cast<SearchViewController*>(live->baseSearchViewController());
        return search && search->hotDataArray.size() == 5 && !LoadingView::isShowing();
    }, 60));
    const Rect results(20, 150, 280, 100);
    freshPicture();
    const std::vector<Color> hotArea = pagePixels(grid(results, 4));
    m_browser->call(fnd::Json::object().set("cmd", "screenshot").set("path", screentest::artefact("page_search_hot.png")));

    // The hot word "CCTV": its three channels fill the result area.
    auto hot = std::dynamic_pointer_cast<SearchChannalCell>(search->searchHotTableView()->cellForRow(ui::IndexPath(0, 0)));
    ASSERT_NE(hot, nullptr);
    ASSERT_EQ(hot->tvStationNameLabel1->text(), "CCTV");
    click(inWindow(*hot->leftBtn).center());
    ASSERT_TRUE(until([&] { return search->channalModelDataArray.size() == 3 && !search->containerResultView()->isHidden(); }, 60));
    EXPECT_EQ(search->nowKey, "CCTV");
    freshPicture();
    const std::vector<Color> resultArea = pagePixels(grid(results, 4));
    int changed = 0;
    for (size_t i = 0; i < hotArea.size(); i++)
        changed += !close(hotArea[i], resultArea[i], 0.1);
    EXPECT_GT(changed, (int)hotArea.size() / 4) << "the channel rows show on the page";
    m_browser->call(fnd::Json::object().set("cmd", "screenshot").set("path", screentest::artefact("page_search_channels.png")));

    // A Chinese keyword typed through the page and confirmed.
    ui::TextField& field = *search->searchContentTextField();
    click(inWindow(field).center());
    ASSERT_TRUE(until([&] { return field.isFirstResponder(); }));
    for (size_t i = 0; i < std::string("CCTV").size(); i++)
        m_browser->call(fnd::Json::object().set("cmd", "press").set("key", "Backspace"));
    ASSERT_TRUE(until([&] { return field.text().empty(); }, 30)) << field.text();
    const unsigned before = search->generation();
    // The rows of the last search stay until the new ones replace them all
    // at once (held here, so no new row can share an old one's address).
    const std::vector<ZhiboModelPtr> earlierRows = search->channalModelDataArray;
    m_browser->call(fnd::Json::object().set("cmd", "type").set("text", "综艺"));
    ASSERT_TRUE(until([&] { return field.text() == "综艺"; })) << field.text();
    m_browser->call(fnd::Json::object().set("cmd", "press").set("key", "Enter"));
    ASSERT_TRUE(until([&] {
        const auto& rows = search->channalModelDataArray;
        return search->generation() > before && rows.size() == 3 && search->lookupTags().empty() &&
               std::find(earlierRows.begin(), earlierRows.end(), rows[0]) == earlierRows.end();
    }, 60));
    EXPECT_EQ(search->sousuolujing, 5);
    const std::vector<fnd::Json> asked = sim.LogFor("/json/search/sotv.json");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(fnd::percentDecode(asked.back()["query"].asText()), "qtext=综艺");

    // The channel CCTV-3 plays from its row.
    ui::TableView& table = *search->channelResultableView();
    int row = -1;
    for (size_t i = 0; i < search->channalModelDataArray.size(); i++)
        if (search->channalModelDataArray[i]->channelId == "CCTV3")
            row = (int)i;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(until([&] { return table.cellForRow(ui::IndexPath(0, row)) != nullptr; }, 10));
    freshPicture();
    click(inWindow(*table.cellForRow(ui::IndexPath(0, row))).center());
    std::shared_ptr<PlayerViewController> player;
    ASSERT_TRUE(until([&] { return (player = app.playViewController()) != nullptr; }, 30));
    EXPECT_EQ(player->_model->channelId, "CCTV3");
    EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt) << "the row clicked stays unmarked for the way back";
    EXPECT_EQ(player->_model->zhiboChannel, "搜索");
    EXPECT_EQ(player->_model->wch, "搜索~按频道~输入搜索");
    EXPECT_EQ(player->_model->videoTag, "综艺");
    ASSERT_TRUE(until(
        [&] { return player->player && player->player->playbackState() == media::PlaybackState::Playing; }, 120))
        << "the channel did not play";

    app.setPlayViewController(nullptr);
    app.StopPlaying();
    net::HttpClient::shared().shutdown();
    DataBase::reset();
}

// A viewer with nothing played and nothing kept clicks through the centre
// menu to the play history and to the favourites: each empty screen shows
// its own words on the page ("暂无播放历史", "暂无收藏"), not the reminders
// screen's "暂无预约".
TEST_F(BrowserScreenTest, EmptyHistoryAndFavouritesSayWhatIsEmptyOnThePage)
{
    startSimulator("127.20.44.1", false);
    readConfig();
    DataBase::reset();
    auto frame = buildTabFrame();
    ui::NavigationController* nav = tabNav(*frame, 3);
    open();
    auto top = [&] { return nav->topViewController(); };
    auto arrived = [&](const char* name) {
        return until([&] { return mylistsScreenShown(*nav, name) && ui::pendingAnimationCount() == 0; });
    };
    // The label's text as the page shows it: the page's pixels of the label
    // are those this process draws, and the label's words are lit there.
    auto labelOnPage = [&](const ui::Label& label) {
        const Rect r = inWindow(label);
        freshPicture();
        const std::vector<Point> points = grid(r, 1);
        const ui::Image drawn = ui::render(*m_window, 2);
        EXPECT_GT(sameAsDrawn(points, drawn), (int)points.size() * 9 / 10) << "the page shows the label as drawn";
        EXPECT_GT(count(pagePixels(points), [](const Color& c) { return c.r + c.g + c.b > 1.5; }), 20)
            << "its words are on the page";
    };

    click(inWindow(*frame->buttons()[3]).center());
    ASSERT_TRUE(until([&] { return frame->selectedIndex() == 3; }));
    auto* menu = dynamic_cast<CenterViewController*>(top());
    ASSERT_NE(menu, nullptr);
    pause(0.5);
    click(inWindow(*menu->rowView(CenterViewController::PlayHistory)).center());
    ASSERT_TRUE(arrived("PlayHistoryViewController"));
    auto* history = dynamic_cast<PlayHistoryViewController*>(top());
    ASSERT_TRUE(until([&] { return !history->emptyView()->isHidden(); }, 30));
    EXPECT_EQ(history->emptyLabel()->text(), "暂无播放历史");
    labelOnPage(*history->emptyLabel());
    shot("page_history_empty.png");

    click(inWindow(*history->baseLeftButton()).center());
    ASSERT_TRUE(until([&] { return top() == menu && ui::pendingAnimationCount() == 0; }));
    pause(0.5);
    click(inWindow(*menu->rowView(CenterViewController::MyCollection)).center());
    ASSERT_TRUE(arrived("ShoucangViewController"));
    auto* favourites = dynamic_cast<ShoucangViewController*>(top());
    ASSERT_TRUE(until([&] { return !favourites->emptyZhiboView()->isHidden(); }, 30));
    EXPECT_EQ(favourites->shoucangEmptyLabel()->text(), "暂无收藏");
    labelOnPage(*favourites->shoucangEmptyLabel());
    shot("page_favourites_empty.png");
    DataBase::reset();
}

// A viewer plays a channel from the live tab's list, keeps it with the
// player's favourite button and goes back; the play history and the
// favourites then name the channel on the page as the live tab's row did
// ("CCTV-3 综艺"), not by its code.
TEST_F(BrowserScreenTest, AChannelPlayedFromTheLiveTabHasItsListNameInHistoryAndFavourites)
{
    qirotest::CSimJsonChild& sim = startSimulator("127.20.48.1");
    startLiveWorld(sim, "127.20.48.9");
    if (HasFatalFailure())
        return;
    DataBase::reset();
    AppDelegate& app = AppDelegate::sharedInstance();
    auto frame = buildTabFrame();
    ZhiboViewController* live = liveTabWithChannels(*frame);
    ASSERT_NE(live, nullptr);
    open();
    // The label's words as the page shows them: its pixels there are the
    // ones this process draws, and some are lit.
    auto labelOnPage = [&](const ui::Label& label) {
        const std::vector<Point> points = grid(inWindow(label), 1);
        freshPicture();
        EXPECT_GT(sameAsDrawn(points, ui::render(*m_window, 2)), (int)points.size() * 9 / 10)
            << "the page shows \"" << label.text() << "\" as drawn";
        EXPECT_GT(count(pagePixels(points), [](const Color& c) { return c.r + c.g + c.b > 1.5; }), 20)
            << "its words are on the page";
    };

    // The channel's row of the live tab, with its name.
    ui::TableView& table = *live->tableView(0);
    std::shared_ptr<ZhiboModelCell> row;
    ASSERT_TRUE(until([&] {
        row = std::dynamic_pointer_cast<ZhiboModelCell>(table.cellForRow(ui::IndexPath(0, 1)));
        return row != nullptr;
    }, 10));
    const std::string name = row->titleLabel->text();
    ASSERT_EQ(name, "CCTV-3 综艺");
    labelOnPage(*row->titleLabel);
    click(inWindow(*row).center());
    std::shared_ptr<PlayerViewController> player = awaitPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(until(
        [&] { return player->player && player->player->playbackState() == media::PlaybackState::Playing; }, 120))
        << "the channel did not play";
    const std::string channel = player->_model->channelId;
    // The play entry gives touches back once the player has slid in.
    ASSERT_TRUE(until([&] { return app.window()->isUserInteractionEnabled() && ui::pendingAnimationCount() == 0; }, 30));

    // The bars by a click on the picture (held up for the clicks that
    // follow), the favourite button, then the back button.
    auto raiseBars = [&] {
        ASSERT_TRUE(until([] { return ui::pendingAnimationCount() == 0; }, 30));
        if (player->titleView->isHidden()) {
            click(inWindow(*player->playerView).center());
            ASSERT_TRUE(until([&] { return !player->titleView->isHidden() && ui::pendingAnimationCount() == 0; }, 30))
                << "the click on the picture showed no bars";
        }
        player->cnacelHidePlayControl(true);
    };
    raiseBars();
    if (HasFatalFailure())
        return;
    click(inWindow(*player->titleFavBtn).center());
    ASSERT_TRUE(until([&] { return FavModel::isFaved(channel) && player->titleFavBtn->isSelected(); }, 30));
    // The tip that says so drops in over the title bar: its close mark.
    ASSERT_TRUE(until([&] { return !player->shoucangTishiView->isHidden() && ui::pendingAnimationCount() == 0; }, 30));
    click(inWindow(*player->shoucangTishiViewBtn).center());
    ASSERT_TRUE(until([&] { return player->shoucangTishiView->isHidden(); }, 30)) << "the tip stayed";
    raiseBars();
    if (HasFatalFailure())
        return;
    click(inWindow(*player->titleLeftBtn).center());
    ASSERT_TRUE(until([&] { return player->isClosed() && !player->view()->window() && ui::pendingAnimationCount() == 0; }, 30))
        << "the back button did not leave";
    app.setPlayViewController(nullptr);
    app.StopPlaying();

    // The play history: its channel row, once the service's now-playing
    // answer has filled it.
    ui::NavigationController* nav = tabNav(*frame, 3);
    auto top = [&] { return nav->topViewController(); };
    auto arrived = [&](const char* screen) {
        return until([&] { return mylistsScreenShown(*nav, screen) && ui::pendingAnimationCount() == 0; });
    };
    click(inWindow(*frame->buttons()[3]).center());
    ASSERT_TRUE(until([&] { return frame->selectedIndex() == 3; }));
    auto* menu = dynamic_cast<CenterViewController*>(top());
    ASSERT_NE(menu, nullptr);
    pause(0.5);
    click(inWindow(*menu->rowView(CenterViewController::PlayHistory)).center());
    ASSERT_TRUE(arrived("PlayHistoryViewController"));
    auto* history = dynamic_cast<PlayHistoryViewController*>(top());
    ASSERT_TRUE(until([&] {
        return history->historyChannelDataArray.size() == 1 && history->historyZhiboDataArray.size() == 1 &&
               history->historyZhiboDataArray[0].isObject();
    }, 60)) << "the history's channel row with its programme";
    std::shared_ptr<PlayHistoryCell> historyRow;
    ASSERT_TRUE(until([&] {
        history->dataTableView()->layoutIfNeeded();
        historyRow = std::dynamic_pointer_cast<PlayHistoryCell>(history->dataTableView()->cellForRow(ui::IndexPath(0, 0)));
        return historyRow && !historyRow->cellContentTitleLabel->text().empty();
    }, 30));
    EXPECT_EQ(historyRow->cellContentTitleLabel->text(), name) << "the history names the channel as the live tab does";
    labelOnPage(*historyRow->cellContentTitleLabel);
    shot("page_history_channel_name.png");

    // The favourites: the channels' tab shows first, with the kept one.
    click(inWindow(*history->baseLeftButton()).center());
    ASSERT_TRUE(until([&] { return top() == menu && ui::pendingAnimationCount() == 0; }));
    pause(0.5);
    click(inWindow(*menu->rowView(CenterViewController::MyCollection)).center());
    ASSERT_TRUE(arrived("ShoucangViewController"));
    auto* favourites = dynamic_cast<ShoucangViewController*>(top());
    ASSERT_EQ(favourites->nowTabFlag, 0);
    ASSERT_TRUE(until([&] {
        return favourites->zhiboShoucangDataArray.size() == 1 && !favourites->zhiboShoucangDataArray[0].extra.value_or("").empty();
    }, 60)) << "the favourite's row with its programme";
    std::shared_ptr<ZhiboModelCell> favRow;
    ASSERT_TRUE(until([&] {
        favourites->zhiboShoucangTableView()->layoutIfNeeded();
        favRow = std::dynamic_pointer_cast<ZhiboModelCell>(
            favourites->zhiboShoucangTableView()->cellForRow(ui::IndexPath(0, 0)));
        return favRow && !favRow->livingTextView->text().empty();
    }, 30));
    EXPECT_EQ(favRow->titleLabel->text(), name) << "the favourites name the channel as the live tab does";
    labelOnPage(*favRow->titleLabel);
    shot("page_favourites_channel_name.png");
    net::HttpClient::shared().shutdown();
    DataBase::reset();
}
