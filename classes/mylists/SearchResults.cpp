// The search overlay's results: channels with what they broadcast now,
// sets and videos with paging, the recommendations when nothing was found,
// their lists and layout, and the hand-offs to the player.
#include <algorithm>
#include <cctype>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "BrowsePlayer.h"
#include "LivingProgressBar.h"
#include "LoadingView.h"
#include "MylistsLook.h"
#include "PlayerModel.h"
#include "SearchCells.h"
#include "SearchReplies.h"
#include "SearchViewController.h"
#include "ZhiboModelCell.h"
#include "ZhiboViewController.h"
#include "foundation/Clock.h"
#include "foundation/Digest.h"
#include "foundation/Format.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "services/Analytics.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

using mylists::text;
using searchreply::imageAddress;
using searchreply::objectsOf;

namespace {

// Words for the analytics events of result taps; kRecommended also goes into the wch path of the
// player record.
constexpr const char* kResultPage = "搜索结果页";
constexpr const char* kRecommended = "搜索推荐";

std::string lowerCased(std::string s)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes outside ASCII.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return s;
}

// "%f" of the wall clock in seconds, for the image addresses' cache breakers.
std::string nowSeconds()
{
    return std::to_string(fnd::currentClock().wallTime());
}

bool isSmallScreen()
{
    // Below 500 the results area gets a height of 382 in place of 482, and the channel table gets
    // a shorter frame.
    return ui::Screen::main().bounds().height() < 500;
}

std::string countTitle(const char* key, size_t count)
{
    return text(key) + std::to_string(count) + text("search_number") + "：";
}

// Bounds-checked access for indexes that come from taps or from the right half of a two-column
// row. With 3 sets, row 1 asks for index 3 and gets null. The pointer goes into the list itself,
// so it is good only until that list changes.
const fnd::Json* itemAt(const std::vector<fnd::Json>& list, int index)
{
    return index >= 0 && index < (int)list.size() ? &list[index] : nullptr;
}

} // namespace

// --- Channel search and the now-playing lookups

void SearchViewController::dataRequestContentOkHandle(const fnd::Json& reply, const std::string& tag)
{
    // The selected tab decides which arrays are filled, and the word in the tag tells which tab
    // sent the search. When the two disagree the reply is dropped here, so channel records never
    // land in the content lists or the other way round.
    if (channelTabSelected()) {
        if (tag.find("SOUSUO_CONTENT") != std::string::npos)
            return;
        _footerView->endRefreshingAllLoaded(true);
        // Recommended channels are not this search's rows: the channel
        // table is about to show, and taps must reach what it shows.
        if (m_channelRowsRecommended)
            showChannelRows({}, false);
        // These are only the raw records; the visible rows in channalModelDataArray follow once
        // the lookups are through. Sets and videos are emptied because the record arrays are
        // shared by both tabs and by the recommendations.
        channalDataArray = objectsOf(reply["tv_channel"]);
        setDataArray.clear();
        videoDataArray.clear();
        searchSetTableView()->reloadData();
        searchVideoTableView()->reloadData();
        startLookups();
        return;
    }
    if (tag.find("SOUSUO_CHANNEL") != std::string::npos)
        return;
    _footerView->endRefreshingAllLoaded(false);
    channalDataArray.clear();
    setDataArray = objectsOf(reply["playlist"]);
    // The first page is appended, not assigned: getSearchResult has already emptied the list for a
    // content search. The temporary vector lives for the whole loop, so its elements can be moved
    // out.
    for (fnd::Json& v : objectsOf(reply["list"]))
        videoDataArray.push_back(std::move(v));
    // The claimed total is clamped before it is narrowed to int: -5 becomes 0 and 3000000 becomes
    // 1000000. totalPage, derived from it, is the limit that paging checks.
    total = (int)std::clamp<int64_t>(reply["total"].asInt(), 0, 1000000);
    totalPage = pagesFor(total);
    searchResultManage();
    adjustResultViewRect();
}

// One lookup per record; the rows replace the shown ones once each has
// answered or failed (at once when there are none).
void SearchViewController::startLookups()
{
    // This also empties the half-built rows, so the count that signals completion starts from
    // zero.
    cancelLookups();
    // The position travels with the request because answers may come back in another order than
    // they were sent.
    for (size_t i = 0; i < channalDataArray.size(); i++) {
        const std::string id = channalDataArray[i]["channelId"].textValue();
        loadNowEpgData(id, (int)i);
    }
    // Without records no answer will arrive to finish the job, so the empty list is shown and laid
    // out here.
    if (channalDataArray.empty()) {
        showChannelRows({}, NORESULT);
        searchResultManage();
        adjustResultViewRect();
    }
}

// The tag is only a key: a reply finds its record through the Lookup stored under it, and the tag
// is not parsed. The entry is stored before the request goes out, so that an answer always finds
// it.
void SearchViewController::loadNowEpgData(const std::string& channelId, int index)
{
    const std::string tag = Request::newTag() + "_" + channelId + "+" + std::to_string(index);
    m_lookups[tag] = Lookup{m_generation, index};
    // The id is lowercased for this address only; the record and the row built from it keep the
    // original spelling.
    const std::string url = AppDelegate::sharedInstance().urlByTag("living_url").value_or("") + "&c=" +
                            fnd::percentEscapeComponent(lowerCased(channelId));
    Request().requestGet(tag, url, self(), true);
}

void SearchViewController::showChannelRows(std::vector<ZhiboModelPtr> rows, bool recommended)
{
    // Both channel tables read this one list: each shows it at once, so
    // the rows a finger taps are the rows of the list that plays.
    channalModelDataArray = std::move(rows);
    // Remembered for the next channel reply, which clears recommended rows at once and does not
    // leave them up while its own lookups run.
    m_channelRowsRecommended = recommended;
    channelResultableView()->reloadData();
    noResultChannelTableView()->reloadData();
}

// Filters out answers that belong to an earlier search. Their index refers to a channalDataArray
// that has since been replaced, so using it would pair a programme with the wrong channel.
void SearchViewController::lookupDone(const Lookup& lookup, const fnd::Json& json)
{
    if (lookup.generation != m_generation)
        return;
    channelImformation(lookup.index, json);
}

// Turns one lookup answer into one row and holds it back until the whole set is complete. Rows are
// collected in the order the answers arrive, so a row number is an index into
// channalModelDataArray and must not be used on channalDataArray.
void SearchViewController::channelImformation(int index, const fnd::Json& json)
{
    const fnd::Json* record = itemAt(channalDataArray, index);
    if (!record)
        return;
    ZhiboModelPtr model = searchreply::channelModel(*record);
    // A failed or unreadable answer still completes its row.
    searchreply::applyNowPlaying(*model, json);
    m_pendingModels.push_back(model);
    // With 3 records the first two answers only wait here; the third makes the sizes equal and
    // shows all rows together. This works only because failed lookups add a row too.
    if (m_pendingModels.size() == channalDataArray.size()) {
        // A moved-from vector is valid but its content is unspecified, hence the explicit clear
        // after the move.
        std::vector<ZhiboModelPtr> rows = std::move(m_pendingModels);
        m_pendingModels.clear();
        showChannelRows(std::move(rows), NORESULT);
        searchResultManage();
        adjustResultViewRect();
    }
}

// --- Content search, pages and recommendations

void SearchViewController::refreshViewBeginRefreshing(ZrRefreshBaseView& refreshView)
{
    // Only a content search with results has pages; channel results and recommendations arrive
    // whole in one reply.
    if (channelTabSelected() || NORESULT || &refreshView != _footerView.get())
        return;
    // getSearchResult sets nowPage to 1, so the first pull asks for page 2. With a totalPage of 3,
    // pages 2 and 3 are requested and the next pull ends the footer. The cap on listed videos ends
    // paging too, whatever total was claimed.
    nowPage++;
    if (nowPage > totalPage || videoDataArray.size() >= searchreply::kMaxListedVideos) {
        // The footer records its refreshing state after this call.
        std::weak_ptr<SearchViewController> weak = self();
        fnd::RunLoop::main().post([weak] {
            if (auto s = weak.lock())
                s->_footerView->endRefreshingAllLoaded(true);
        });
        return;
    }
    cancelTag(requestSOUSUO_CONTENT_LOADMOREDataTimeStamp);
    requestSOUSUO_CONTENT_LOADMOREDataTimeStamp = Request::newTag();
    // The query repeats nowKey, the keyword last searched, and not the field's text, which may
    // have been edited since.
    const std::string url = AppDelegate::sharedInstance().urlByTag("so_url").value_or("") +
                            "qtext=" + fnd::percentEscapeComponent(nowKey) + "&page=" + std::to_string(nowPage) +
                            "&pagesize=20&type=1&highlight=0";
    sendGet(requestSOUSUO_CONTENT_LOADMOREDataTimeStamp, url, true);
}

void SearchViewController::loadMoreData(const fnd::Json& reply)
{
    // The limit is checked for each entry, so a page that crosses it is cut: with 390 videos
    // listed and 20 arriving, the first 10 are taken.
    for (fnd::Json& v : objectsOf(reply["list"]))
        if (videoDataArray.size() < searchreply::kMaxListedVideos)
            videoDataArray.push_back(std::move(v));
    searchVideoTableView()->reloadData();
    // The table is sized to its rows, so new rows need a new layout before the area can scroll to
    // them.
    adjustResultViewRect();
}

void SearchViewController::dataRequestNoResult(const fnd::Json& reply)
{
    // The recommendations replace all three record arrays, so the search's own sets and videos are
    // gone after this. NORESULT is already true when requestDidReturn calls in, and the layout
    // code relies on that to pick the recommendation tables.
    const fnd::Json& data = reply["data"];
    videoDataArray = objectsOf(data["videoList"]);
    channalDataArray = objectsOf(data["channelList"]);
    setDataArray = objectsOf(data["videosetList"]);
    // The old rows go now; the recommended channels appear when their lookups are complete.
    showChannelRows({}, true);
    // The lists that changed under their rows show their new entries.
    noResultSetTableView()->reloadData();
    noResultVideoTableView()->reloadData();
    // The layout is not done here: startLookups ends in searchResultManage and
    // adjustResultViewRect, either at once when no channels are recommended or after the last
    // answer. Sets and videos get their frames at that moment too.
    startLookups();
}

// --- Sections and layout

void SearchViewController::searchResultManage()
{
    // This method reloads tables and writes the section titles, while the sizes come from
    // adjustResultViewRect, which the callers run right after it. Recommendations have no counted
    // titles, so reloading is enough for them.
    if (NORESULT) {
        noResultChannelTableView()->reloadData();
        noResultVideoTableView()->reloadData();
        noResultSetTableView()->reloadData();
        return;
    }
    if (channelTabSelected()) {
        searchResultSetView()->setFrame(ui::Rect(0, 0, 0, 0));
        channelResulLabel()->setText(countTitle("search_result_channel", channalModelDataArray.size()));
        channelResultableView()->reloadData();
        return;
    }
    if (!setDataArray.empty()) {
        searchResultSetTitleLabel()->setText(countTitle("search_result_set", setDataArray.size()));
        searchSetTableView()->reloadData();
    } else {
        // A collapsed section has its lower edge at 0, which lets the videos move up to the top of
        // the area.
        searchResultSetView()->setFrame(ui::Rect(0, 0, 0, 0));
    }
    if (!videoDataArray.empty()) {
        // The title shows the service's clamped total, not the number of rows: a search that found
        // 57 videos reads 57 while the first page lists 20.
        searchResultVideoTitleLabel()->setText(countTitle("search_result_video", (size_t)total));
        searchVideoTableView()->reloadData();
    }
}

// Computes all frames from the current arrays. For content results and recommendations the tables
// are made as tall as their rows and the outer area does the scrolling; for channels the area is
// fixed and its scrolling is off. It must run after any change to the arrays, or rows end up
// outside their table's frame.
void SearchViewController::adjustResultViewRect()
{
    ui::ScrollView* area = containerResultView();
    const double W = ui::Screen::main().bounds().width();
    const bool small = isSmallScreen();
    // Set rows differ in height with their titles, so they are added up one by one: rows of 120
    // and 140 give 260. The other tables use a fixed row height and can multiply.
    auto listHeight = [&](ui::TableView* t) {
        double h = 0;
        for (int r = 0, n = numberOfRows(*t, 0); r < n; r++)
            h += heightForRow(*t, ui::IndexPath(0, r));
        return h;
    };
    double contentHeight;
    if (NORESULT) {
        ui::TableView* channels = noResultChannelTableView();
        ui::TableView* sets = noResultSetTableView();
        ui::TableView* videos = noResultVideoTableView();
        // The order matters: the sets start 10 below the channels' lower edge and the videos start
        // at the sets' lower edge, so each frame must be set before the next one reads it.
        channels->setFrame(ui::Rect(10, 100, 300, channalModelDataArray.size() * kResultRowHeight));
        sets->setFrame(ui::Rect(0, channels->frame().maxY() + 10, 320, listHeight(sets)));
        videos->setFrame(ui::Rect(0, sets->frame().maxY(), 320, videoDataArray.size() * kResultRowHeight));
        const double none = channels->frame().height() + sets->frame().height() + videos->frame().height();
        searchResultNoneView()->setFrame(ui::Rect(0, 0, 320, none));
        area->setScrollEnabled(true);
        area->setFrame(ui::Rect(0, 3, area->frame().width(), small ? 382 : 482));
        // The sum of the heights leaves out the 100 above the channels and the gap of 10 below
        // them; the 125 or 135 added here covers both.
        contentHeight = none + (small ? 125 : 135);
    } else if (channelTabSelected()) {
        area->setScrollEnabled(false);
        area->setFrame(ui::Rect(0, 3, W, 460));
        contentHeight = 460;
        if (small)
            channelResultableView()->setFrame(ui::Rect(12, 35, 300, 325));
    } else {
        ui::TableView* sets = searchSetTableView();
        ui::TableView* videos = searchVideoTableView();
        // The tables keep their y and only change height. Two set rows of 120 give a table of 240
        // in a section of 270.
        if (!setDataArray.empty()) {
            sets->setFrame(ui::Rect(0, sets->frame().y(), 320, listHeight(sets)));
            searchResultSetView()->setFrame(ui::Rect(0, 0, 320, sets->frame().height() + 30));
        } else {
            searchResultSetView()->setFrame(ui::Rect(0, 0, 0, 0));
        }
        videos->setFrame(ui::Rect(0, videos->frame().y(), 320, videoDataArray.size() * kResultRowHeight));
        // The video section hangs from the set section's lower edge, so the set section must have
        // its final frame by now. Without sets that edge is 0 and the videos start at 5.
        searchResultVideoView()->setFrame(
            ui::Rect(0, searchResultSetView()->frame().maxY() + 5, 320, videos->frame().height() + 50));
        area->setScrollEnabled(true);
        area->setFrame(ui::Rect(0, 3, area->frame().width(), small ? 382 : 482));
        contentHeight = searchResultSetView()->frame().height() + searchResultVideoView()->frame().height() +
                        (small ? 25 : 15);
    }
    area->setContentSize(ui::Size(W, contentHeight));
    ui::ImageView* background = searchResultBgImg();
    // The background is stretched to the content size, read back from the area, so this has to
    // follow setContentSize.
    background->setFrame(ui::Rect(background->frame().origin, area->contentSize()));
}

// Formats a length for the video cell's label. 125 seconds gives 02'05" and 3725 gives 1:02'05"
// with a leading space, since the hours are padded to two places. Negative values count as 0 and
// read 00'00".
std::string SearchViewController::getVideoParseTime(const fnd::Json& seconds)
{
    const long long s = std::max<long long>(0, seconds.asInt());
    if (s < 3600)
        return fnd::format("%02d'%02d", (int)(s / 60), (int)(s % 60)) + "\"";
    return fnd::format("%2d:%02d'%02d", (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60)) + "\"";
}

// Both sets of a row share one height, so the taller title decides: measured heights of 22 and 44
// give 140, while 22 and 30 still give 120.
double SearchViewController::setRowHeight(const std::vector<std::string>& titles)
{
    double tallest = 0;
    for (const std::string& t : titles)
        tallest = std::max(tallest, AppUtily::heightForString(t, 18, 138));
    return tallest > 30 ? 140 : 120;
}

// Row 1 covers the entries 2 and 3. With only 3 sets it yields a single title, as itemAt drops the
// absent one. The key differs because recommendations and search replies name the title
// differently.
std::vector<std::string> SearchViewController::setTitles(bool recommended, int row) const
{
    std::vector<std::string> out;
    for (int i = 2 * row; i < 2 * row + 2; i++)
        if (const fnd::Json* set = itemAt(setDataArray, i))
            out.push_back((*set)[recommended ? "title" : "DRETITLE"].textValue());
    return out;
}

// --- The tables

int SearchViewController::numberOfRows(ui::TableView& table, int)
{
    // Tables are told apart by address. Hot words and sets stand two to a row and are rounded up,
    // so 5 entries make 3 rows.
    if (&table == searchHotTableView())
        return (int)(hotDataArray.size() + 1) / 2;
    if (&table == searchHistoryTableView())
        return (int)historyDataArray.size();
    // Channel tables count finished rows, not records, so they stay empty until the lookups are
    // complete.
    if (&table == channelResultableView() || &table == noResultChannelTableView())
        return (int)channalModelDataArray.size();
    if (&table == searchSetTableView() || &table == noResultSetTableView())
        return (int)(setDataArray.size() + 1) / 2;
    if (&table == searchVideoTableView() || &table == noResultVideoTableView())
        return (int)videoDataArray.size();
    return 0;
}

double SearchViewController::heightForRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (&table == searchHotTableView())
        return kHotRowHeight;
    if (&table == searchHistoryTableView())
        return kHistoryRowHeight;
    // The row's titles are measured afresh on each call, with the key that suits the table's kind
    // of reply; listHeight depends on getting the same answer as the table.
    if (&table == searchSetTableView() || &table == noResultSetTableView())
        return setRowHeight(setTitles(&table == noResultSetTableView(), indexPath.row));
    return kResultRowHeight;
}

std::shared_ptr<ui::TableViewCell> SearchViewController::cellForRow(ui::TableView& table,
                                                                    const ui::IndexPath& indexPath)
{
    const int row = indexPath.row;
    std::shared_ptr<ui::TableViewCell> cell;
    // This check lets the branches below index the arrays directly. With 5 entries the last row is
    // 2 and its left entry is 4, which exists; only the right one may be missing.
    if (row >= 0 && row < numberOfRows(table, 0)) {
        if (&table == searchHotTableView()) {
            auto hot = std::dynamic_pointer_cast<SearchChannalCell>(table.dequeueReusableCell(SearchChannalCell::kNibName));
            if (!hot && (hot = ui::Nib::firstOfClass<SearchChannalCell>(SearchChannalCell::kNibName, this))) {
                // These settings stay with the cell when it is reused, so they are made once, when
                // it is loaded from the nib.
                hot->delegate = this;
                hot->leftBtn->setExclusiveTouch(true);
                hot->rightBtn->setExclusiveTouch(true);
            }
            if (hot) {
                hot->tvStationNameLabel1->setText(hotDataArray[2 * row]["title"].textValue());
                const fnd::Json* right = itemAt(hotDataArray, 2 * row + 1);
                hot->tvStationNameLabel2->setText(right ? (*right)["title"].textValue() : "");
                // Shown or hidden on every pass: a reused cell may last have served an odd final
                // row, whose right half was hidden.
                for (ui::View* v : {(ui::View*)hot->line2.get(), (ui::View*)hot->tvStationNameLabel2.get(),
                                    (ui::View*)hot->rightBtn.get()})
                    v->setHidden(!right);
            }
            cell = hot;
        } else if (&table == searchHistoryTableView()) {
            auto h = std::dynamic_pointer_cast<SearchHistoryCell>(table.dequeueReusableCell(SearchHistoryCell::kNibName));
            if (!h)
                h = ui::Nib::firstOfClass<SearchHistoryCell>(SearchHistoryCell::kNibName, this);
            if (h) {
                h->tvStationNameLabel->setText(historyDataArray[row].historyTitle.value_or(""));
                for (ui::View* v : {(ui::View*)h->deleteBtn.get(), (ui::View*)h->deleteStatusImg.get(),
                                    (ui::View*)h->notSelectBtn.get()})
                    v->setHidden(!ISEDIT);
                // The tag tells historyCellDeleteBtnClicked which record to delete, so it must
                // match the row each time the cell is filled.
                h->deleteBtn->setTag(row);
                // Without removing the old target, a reused cell would collect one handler for
                // each time it was filled, and a single tap would then delete several records.
                h->deleteBtn->removeTarget(nullptr);
                std::weak_ptr<SearchViewController> weak = self();
                h->deleteBtn->addTarget(
                    this,
                    [weak](ui::Control& sender) {
                        if (auto s = weak.lock())
                            s->historyCellDeleteBtnClicked(&sender);
                    },
                    ui::TouchUpInside);
                ui::Rect f = h->tvStationNameLabel->frame();
                // Only x changes, to make room for the edit controls; a reused cell needs it set
                // in both modes.
                h->tvStationNameLabel->setFrame(ui::Rect(ISEDIT ? SearchHistoryCell::kEditLabelX
                                                                : SearchHistoryCell::kLabelX,
                                                         f.y(), f.width(), f.height()));
            }
            cell = h;
        } else if (&table == channelResultableView() || &table == noResultChannelTableView()) {
            cell = channelCell(table, row);
        } else if (&table == searchSetTableView() || &table == noResultSetTableView()) {
            cell = setCell(table, row, &table == noResultSetTableView());
        } else if (&table == searchVideoTableView() || &table == noResultVideoTableView()) {
            cell = videoCell(table, row, &table == noResultVideoTableView());
        }
    }
    // The table gets a cell in every case: a plain one stands in when the row is out of range or a
    // nib yields nothing.
    return cell ? cell : std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
}

std::shared_ptr<ui::TableViewCell> SearchViewController::channelCell(ui::TableView& table, int row)
{
    auto cell = std::dynamic_pointer_cast<ZhiboModelCell>(table.dequeueReusableCell(ZhiboModelCell::kReuseIdentifier));
    if (!cell) {
        cell = ui::Nib::firstOfClass<ZhiboModelCell>(ZhiboModelCell::kNibName, this);
        if (!cell)
            return nullptr;
        // The bar is created with the cell and stays in its content view; adding it on reuse would
        // stack bars on top of each other.
        auto bar = std::make_shared<LivingProgressBar>(ui::Rect(135, 96, 175, 2));
        cell->contentView()->addSubview(bar);
        cell->setProgressView(bar);
    }
    const ZhiboModel& m = *channalModelDataArray[row];
    // Progress and programme title are written even for a row without programme data, so nothing
    // of the previously shown channel remains in a reused cell.
    cell->progressView()->setProgress(m.livingNowDuration, m.livingTotalDuration);
    cell->titleLabel->setText(m.title);
    const std::string now = nowSeconds();
    // An empty logo address stays empty; otherwise the query alone would be handed on as an
    // address.
    cell->logoImageView->setImageUrl(imageAddress(m.logoUrl.empty() ? "" : m.logoUrl + "?rnd=" + now));
    const std::string thumb =
        m.autoImg == "1" ? AppDelegate::sharedInstance().urlByTag("autoimg_url").value_or("") +
                               fnd::percentEscapeComponent(m.channelId) + "_01.png?livingrnd=" + now
                         : m.thumbUrl;
    cell->thumbImageView->setImageUrl(imageAddress(thumb), ui::Image::named(kPlaceholder));
    cell->livingTextView->setText(m.livingTitle);
    cell->deleteBtn->setHidden(true);
    return cell;
}

std::shared_ptr<ui::TableViewCell> SearchViewController::setCell(ui::TableView& table, int row, bool recommended)
{
    auto cell = std::dynamic_pointer_cast<SearchVideoSetCell>(table.dequeueReusableCell(SearchVideoSetCell::kNibName));
    if (!cell) {
        cell = ui::Nib::firstOfClass<SearchVideoSetCell>(SearchVideoSetCell::kNibName, this);
        if (!cell)
            return nullptr;
        std::weak_ptr<SearchViewController> weak = self();
        for (ui::Button* b : {cell->btn1.get(), cell->btn2.get()}) {
            b->setExclusiveTouch(true);
            // The handlers are added once per cell and find their set through the button's tag,
            // which is renewed whenever the cell is filled. The flag can be captured for good
            // because each table reuses only its own cells.
            b->addTarget(
                this,
                [weak, recommended](ui::Control& sender) {
                    if (auto s = weak.lock())
                        recommended ? s->nosearchSetTableViewBtnClicked(&sender)
                                    : s->searchSetTableViewBtnClicked(&sender);
                },
                ui::TouchUpInside);
        }
    }
    const char* imageKey = recommended ? "imgUrl" : "IMAGELINK";
    const char* titleKey = recommended ? "title" : "DRETITLE";
    const fnd::Json& left = setDataArray[2 * row];
    cell->btn1->setTag(2 * row);
    // On an odd last row this tag is one past the end of the list; playSet checks it and does
    // nothing.
    cell->btn2->setTag(2 * row + 1);
    cell->leftContentImg->setImageUrl(imageAddress(left[imageKey].textValue()), ui::Image::named(kPlaceholder));
    cell->leftContentDescLabel->setText(left[titleKey].textValue());
    cell->btn2->setHidden(false);
    const fnd::Json* right = itemAt(setDataArray, 2 * row + 1);
    cell->rightView->setHidden(!right);
    if (right) {
        cell->rightContentImg->setImageUrl(imageAddress((*right)[imageKey].textValue()),
                                           ui::Image::named(kPlaceholder));
        cell->rightContentDescLabel->setText((*right)[titleKey].textValue());
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> SearchViewController::videoCell(ui::TableView& table, int row, bool recommended)
{
    auto cell = std::dynamic_pointer_cast<SearchVideoCell>(table.dequeueReusableCell(SearchVideoCell::kNibName));
    if (!cell && !(cell = ui::Nib::firstOfClass<SearchVideoCell>(SearchVideoCell::kNibName, this)))
        return nullptr;
    const fnd::Json& v = videoDataArray[row];
    // The two kinds of reply use different keys for the same things, and only search results bring
    // a logo address.
    if (recommended) {
        cell->contentImg->setImageUrl(imageAddress(v["imgUrl"].textValue()), ui::Image::named(kPlaceholder));
        cell->contentDescLabel->setText(v["title"].textValue());
    } else {
        const std::string logo = v["logoImgUrl"].textValue();
        cell->tvLogImg->setImageUrl(imageAddress(logo.empty() ? "" : logo + "?rnd=" + nowSeconds()));
        cell->contentImg->setImageUrl(imageAddress(v["IMAGELINK"].textValue()), ui::Image::named(kPlaceholder));
        cell->contentDescLabel->setText(v["DRECONTENT"].textValue());
    }
    const fnd::Json& duration = v["DURATION"];
    // A missing or empty length hides the label, whereas a numeric 0 is shown as 00'00". The label
    // is set visible again for other rows because cells are reused.
    const bool noLength = duration.isNull() || (duration.isText() && duration.textValue().empty());
    cell->timeLen->setHidden(noLength);
    if (!noLength)
        cell->timeLen->setText(getVideoParseTime(duration));
    return cell;
}

// --- Row selection and the hand-offs

void SearchViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // The tap only hands over: no row stays marked for when the viewer
    // comes back from the player.
    table.deselectRow(indexPath, true);
    // The hot and history area gives way to the results, which the last line of this method shows,
    // whichever table was tapped.
    containerView()->setHidden(true);
    const int row = indexPath.row;
    if (&table == searchHistoryTableView()) {
        if (row >= 0 && row < (int)historyDataArray.size()) {
            const std::string keyword = historyDataArray[row].historyTitle.value_or("");
            const bool channel = channelTabSelected();
            // The code has to be set before getSearchResult, which reports it. 3 and 4 both stand
            // for a keyword from the history, odd for the channel tab and even for the content
            // tab.
            sousuolujing = channel ? 3 : 4;
            getSearchResult(keyword);
            searchResultManage();
            adjustResultViewRect();
            event(keyword, searchLabel(channel ? 1 : 2), pathWord(3));
        }
    } else if (&table == channelResultableView() || &table == noResultChannelTableView()) {
        playChannel(row, &table == noResultChannelTableView());
    } else if (&table == searchVideoTableView() || &table == noResultVideoTableView()) {
        playVideo(row, &table == noResultVideoTableView());
    }
    containerResultView()->setHidden(false);
}

void SearchViewController::playChannel(int row, bool recommended)
{
    // The row may be older than the list it came from, so it is checked against the rows both
    // channel tables show.
    if (row < 0 || row >= (int)channalModelDataArray.size())
        return;
    const ZhiboModel& m = *channalModelDataArray[row];
    PlayerModelPtr model = browse::liveChannelRecord(
        {m.channelId, m.p2pUrl, m.liveUrl, m.title, m.shareUrl,
         fnd::UserDefaults::standard().text(ZhiboViewController::kZaduUrlKey), recommended ? "" : "搜索"});
    model->videoTag = nowKey;
    // The path is joined with "~". A recommendation ends in the channel's title; a search ends in
    // the way its keyword was entered, so code 5 gives 搜索~按频道~输入搜索.
    model->wch = recommended ? std::string("搜索~") + kRecommended + "~" + m.title
                             : std::string("搜索~按频道~") + pathWord(sousuolujing);
    model->tongjiZhiboWch = model->wch;
    event(m.title, kResultPage, recommended ? kRecommended : "按频道");
    browse::openPlayer(model);
}

void SearchViewController::playVideo(int row, bool recommended)
{
    const fnd::Json* v = itemAt(videoDataArray, row);
    if (!v)
        return;
    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeVideo;
    model->videoModel = std::make_shared<VideoModel>();
    VideoModel& video = *model->videoModel;
    // The field names depend on the kind of reply. A recommended video gets no share address; a
    // search result takes it from PAGELINK.
    if (recommended) {
        video.vid = (*v)["pid"].textValue();
        video.title = (*v)["title"].textValue();
        video.imgUrl = (*v)["imgUrl"].textValue();
        video.shareUrl = "";
        model->wch = std::string("搜索~") + kRecommended + "~" + video.title;
    } else {
        video.vid = (*v)["DETAILSID"].textValue();
        video.title = (*v)["DRETITLE"].textValue();
        video.imgUrl = (*v)["IMAGELINK"].textValue();
        video.shareUrl = (*v)["PAGELINK"].textValue();
        // Here the tab word comes from the code as well: 6 gives 搜索~按内容~输入搜索.
        model->wch = std::string("搜索~") + tabWord(sousuolujing) + "~" + pathWord(sousuolujing);
    }
    model->videoTag = nowKey;
    event(video.title, kResultPage, recommended ? kRecommended : tabWord(sousuolujing));
    browse::openPlayer(model);
}

void SearchViewController::searchSetTableViewBtnClicked(ui::Control* sender)
{
    playSet(sender, false);
}

void SearchViewController::nosearchSetTableViewBtnClicked(ui::Control* sender)
{
    playSet(sender, true);
}

void SearchViewController::playSet(ui::Control* sender, bool recommended)
{
    // The button's tag is the set's index in setDataArray. A null sender or a tag outside the list
    // ends the call without opening the player.
    const fnd::Json* set = sender ? itemAt(setDataArray, sender->tag()) : nullptr;
    if (!set)
        return;
    const std::string id = (*set)[recommended ? "vsetId" : "SOURCEDB_ID"].textValue();
    const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeDianbo;
    model->dianboSetId = id;
    // Both list addresses ask for the same set and differ only in em; the id is escaped because it
    // comes from the reply.
    model->dianboSetUrl = list + "&vsid=" + fnd::percentEscapeComponent(id) + "&em=01&n=10000";
    model->dianboJingxuanUrl = list + "&vsid=" + fnd::percentEscapeComponent(id) + "&em=02&n=10000";
    model->dianboCatCid = "CN26";
    model->showListModel = 0;
    model->dianboTJUrl = "";
    model->setImage = (*set)[recommended ? "imgUrl" : "IMAGELINK"].textValue();
    model->videoTag = nowKey;
    if (recommended) {
        const std::string title = (*set)["title"].textValue();
        model->wch = std::string("搜索~") + kRecommended + "~" + title;
        event(title, kResultPage, kRecommended);
    } else {
        model->wch = std::string("搜索~") + tabWord(sousuolujing) + "~" + pathWord(sousuolujing);
    }
    browse::openPlayer(model);
}
