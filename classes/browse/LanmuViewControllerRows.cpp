// The columns tab's list: the banner row over the column rows, opening a
// column or a banner item in the player, the favourite toggle of a row, the
// panel following the filtered list's drags, and the play-history button.
#include "AppDelegate.h"
#include "BrowsePlayer.h"
#include "FavModel.h"
#include "IPhoneMainViewController.h"
#include "LanmuCell.h"
#include "LanmuViewController.h"
#include "LoadingView.h"
#include "ScreenFactory.h"
#include "foundation/Digest.h"
#include "foundation/Format.h"
#include "foundation/ListItems.h"
#include "foundation/NotificationCenter.h"
#include "services/Analytics.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"

namespace {

// Kept in capitals in play records and favourites; the filtered query sends the same text in lower
// case.
constexpr const char* kLanmuCid = "LANMU=1";

// The set's episodes (em 01) or highlights (em 02): a column named by its
// own list address plays that list and has no highlights.
std::string lanmuSetUrl(const DianboListModel& item, const char* em)
{
    // An empty result for "02" is how a column with its own list address says that it has no
    // highlights.
    if (!item.listUrl.empty())
        return std::string(em) == "01" ? item.listUrl : std::string();
    // A vsetId of C12 with em 01 adds "&vsid=C12&em=01&n=10000" to the configured address.
    std::string base = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    return fnd::format("%@&vsid=%@&em=%@&n=10000", base, fnd::percentEscapeComponent(item.vsetId), std::string(em));
}

// The change's text goes as the object (a std::string, alive while the
// post runs) and as the user info.
void postFavChange(const std::string& text)
{
    fnd::NotificationCenter::defaultCenter().post(kShoucangDidChangeNotification, &text, fnd::Json(text));
}

} // namespace

// Turns a table row into an item of pageDataArray. With a banner, row 0 becomes index -1 and gives
// null, and row 1 gives item 0. Rows past the end give null as well, so callers must test the
// result.
DianboListModelPtr LanmuViewController::itemForRow(int row) const
{
    long long index = hasBannerRow() ? (long long)row - 1 : row;
    if (index < 0 || index >= (long long)pageDataArray.size())
        return nullptr;
    return pageDataArray[(size_t)index];
}

int LanmuViewController::numberOfRows(ui::TableView&, int)
{
    // nowPage is the last visible local page, counted from 0: with nowPage 1 and 25 items, min(25,
    // 20) = 20 rows show, plus one for a banner. The sum is done in long long so that a large
    // nowPage cannot overflow.
    long long shown = std::min<long long>((long long)pageDataArray.size(), ((long long)nowPage + 1) * kLocalPage);
    if (shown < 0)
        shown = 0;
    return (int)shown + (hasBannerRow() ? 1 : 0);
}

double LanmuViewController::heightForRow(ui::TableView&, const ui::IndexPath& indexPath)
{
    return indexPath.row == 0 && hasBannerRow() ? kBannerRowHeight : kRowHeight;
}

std::shared_ptr<ui::TableViewCell> LanmuViewController::cellForRow(ui::TableView& table,
                                                                   const ui::IndexPath& indexPath)
{
    // Asking for the first row means the list has something to show, so this is where the
    // indicator of a tab or filter load comes down.
    if (indexPath.row == 0)
        dismissOwnBusy();
    if (indexPath.row == 0 && hasBannerRow()) {
        std::shared_ptr<ui::TableViewCell> cell = table.dequeueReusableCell(kBannerReuseId);
        if (!cell) {
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kBannerReuseId);
            cell->setBackgroundColor(ui::Color::clear());
            cell->contentView()->setBackgroundColor(ui::Color::clear());
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        }
        // A reused cell still carries its previous banner, found by its tag. It is shut down and
        // cut off from the delegate before it is removed, and a new one is built from the present
        // items.
        if (auto* old = dynamic_cast<ZhuantiBanner*>(cell->viewWithTag(kBannerTag))) {
            old->destroy();
            old->setDelegate({});
            old->removeFromSuperview();
        }
        // The three lists are filled in the order of pageRecomDataArray, because
        // OnSpecialBannerTouchedByIndex uses the touched index to find the item there.
        std::vector<std::string> images, names;
        fnd::Json data = fnd::Json::array();
        for (const DianboListModelPtr& item : pageRecomDataArray) {
            images.push_back(item->imgUrl);
            names.push_back(item->extra);
            data.push(fnd::Json::object().set("title", item->title));
        }
        std::shared_ptr<ZhuantiBanner> banner = ZhuantiBanner::make(ui::Rect(0, 0, 320, 180));
        banner->initBillBordWithImageUrl(images, names, {}, 2, true, 4.0, data, 1);
        // A single picture needs no page dots.
        banner->setPageControlHide(images.size() < 2);
        banner->setDelegate(std::static_pointer_cast<SpecialBannerDelegate>(self()));
        banner->setTag(kBannerTag);
        cell->addSubview(banner);
        return cell;
    }

    DianboListModelPtr item = itemForRow(indexPath.row);
    auto cell = std::dynamic_pointer_cast<LanmuCell>(table.dequeueReusableCell(LanmuCell::kReuseIdentifier));
    if (!cell) {
        // The tap handler is added only when a cell is made. A reused cell already has it, and
        // adding it on each reuse would pile up handlers.
        cell = ui::Nib::firstOfClass<LanmuCell>(LanmuCell::kNibName, this);
        if (!cell)
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
        cell->favBtn2->addTarget(this, action(&LanmuViewController::favBtnClicked), ui::TouchUpInside);
    }
    if (!item)
        return cell;
    // The button's tag holds the index in pageDataArray, not the table row, so favBtnClicked needs
    // no knowledge of the banner.
    long long index = hasBannerRow() ? indexPath.row - 1 : indexPath.row;
    cell->favBtn2->setTag((int)index);
    cell->showLatestTitle(item->lastedTitle);
    // handleLookup fills in the latest picture and title, so a row drawn afterwards shows them;
    // the named image is the placeholder.
    cell->contentImageView->setImageUrl(item->lastedImgUrl, ui::Image::named("d-270x202.png"));
    cell->titleLbel->setText(item->title);
    cell->favBtn->setSelected(FavModel::isFaved(item->vsetId));
    return cell;
}

namespace {

// The record of an on-demand play of a column, as the list and the banner share it.
PlayerModelPtr lanmuRecord(const DianboListModel& item, const std::string& tabListUrl)
{
    // Fields that depend on where the item was opened, wch and videoTag, are left to the callers.
    // The banner also replaces setImage.
    auto model = std::make_shared<PlayerModel>();
    model->dianboOrLanmu = 1;
    model->playType = kPlayTypeDianbo;
    model->dianboSetId = item.vsetId;
    model->dianboSetUrl = lanmuSetUrl(item, "01");
    model->dianboJingxuanUrl = lanmuSetUrl(item, "02");
    model->setImage = item.imgUrl;
    model->dianboCatCid = kLanmuCid;
    model->showListModel = 0;
    model->dianboTJUrl = tabListUrl;
    model->dianboCate = "栏目";
    model->adId = "";
    model->vsetPageid = item.vsetPageid;
    model->columnSo = item.columnSo;
    return model;
}

} // namespace

void LanmuViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // The banner reports its own touches through OnSpecialBannerTouchedByIndex, so a selection of
    // its row is ignored here.
    if (&table != dataTableview() || (indexPath.row == 0 && hasBannerRow()))
        return;
    DianboListModelPtr item = itemForRow(indexPath.row);
    if (!item)
        return;
    PlayerModelPtr model = lanmuRecord(*item, shaixuanDataUrl);
    std::string category;
    // The status family decides the wording: a tab's list is reported under the tab's title, a
    // filtered one under the chosen options.
    if (!isFilteredFamily(viewStatus)) {
        model->wch = fnd::format("栏目~%@~列表~%@", currentTabTitle(), item->title);
        model->videoTag = "";
        category = "列表";
    } else {
        // The third dimension's title goes to second and any other to first, where a later keyword
        // replaces an earlier one. Keywords "2-0" and "1-3" give the title of 1-3 as first and
        // that of 2-0 as second, whatever their order.
        std::string first, second;
        for (const std::string& keyword : shaixuanKeywordArray) {
            int d = -1, o = -1;
            if (std::sscanf(keyword.c_str(), "%d-%d", &d, &o) != 2)
                continue;
            ShaixuanModelPtr dim = fnd::itemAt(shaixuanArray, d);
            std::string title = fnd::itemAt(dim->lists, o)->title;
            (d == 2 ? second : first) = title;
        }
        category = fnd::format("筛选_%@_%@", first, second);
        model->wch = fnd::format("栏目~%@~筛选~%@", currentTabTitle(), item->title);
        model->videoTag = fnd::format("%@_%@", first, second);
    }
    std::fprintf(stderr, "----cate = %s\n----action = %s\n", category.c_str(), item->title.c_str());
    svc::AppAnalytics::shared().event(item->title, "栏目", category);
    browse::openPlayer(model);
}

void LanmuViewController::OnSpecialBannerTouchedByIndex(int index, ZhuantiBanner&)
{
    // The index comes from the banner's own copy of the items, so it is checked against the
    // present array before use.
    if (index < 0 || index >= (int)pageRecomDataArray.size())
        return;
    const DianboListModel& item = *pageRecomDataArray[(size_t)index];
    PlayerModelPtr model = lanmuRecord(item, shaixuanDataUrl);
    // Replaces the picture address that lanmuRecord took from the item.
    model->setImage = kSetImageFromDetails;
    model->wch = fnd::format("栏目~%@~大图推荐~%@", currentTabTitle(), item.title);
    model->videoTag = "";
    svc::AppAnalytics::shared().event(item.title, "栏目", "大图推荐");
    browse::openPlayer(model);
}

void LanmuViewController::favBtnClicked(ui::Control* sender)
{
    if (!sender)
        return;
    int index = sender->tag();
    // A tag past the list (a row redrawn from an older list) does nothing.
    if (index < 0 || index >= (int)pageDataArray.size())
        return;
    const DianboListModel& item = *pageDataArray[(size_t)index];
    // The tap toggles: a saved column is removed, another is added. In both cases the store
    // changes before the notification is posted, so a listener that asks FavModel::isFaved gets
    // the new state.
    if (FavModel::isFaved(item.vsetId)) {
        sender->setSelected(false);
        FavModel::deleteFavById(item.vsetId);
        // The text is the favourite type, "del" or "add", and the set's id, joined by underscores.
        postFavChange(fnd::format("%d_del_%@", FavModel::kFavTypeDianbo, item.vsetId));
        return;
    }
    svc::AppAnalytics::shared().event(item.title, "栏目", "收藏");
    sender->setSelected(true);
    FavModel fav;
    fav.favType = FavModel::kFavTypeDianbo;
    fav.channelId = item.vsetId;
    fav.title = item.title;
    fav.thumbUrl = item.imgUrl;
    fav.dianboShowModel = 0;
    fav.dianboTJUrl = "";
    // Stores the address of the episodes, so a column with its own list address keeps that one.
    fav.playUrl = lanmuSetUrl(item, "01");
    fav.dianboCatCid = kLanmuCid;
    fav.vsetPageid = item.vsetPageid;
    fav.columnSo = item.columnSo;
    FavModel::addFavs(fav);
    postFavChange(fnd::format("%d_add_%@", FavModel::kFavTypeDianbo, item.vsetId));
}

void LanmuViewController::historyBtnClicked(ui::Control*)
{
    IPhoneMainViewController::showTabBar(false);
    std::fprintf(stderr, "actionName is %s\nlabel is %s\ncategory is %s\n", "播放历史1", "我的qiro", "");
    svc::AppAnalytics::shared().event("播放历史1", "我的qiro", "");
    std::shared_ptr<ui::ViewController> history = ScreenFactory::make("PlayHistoryViewController");
    ui::NavigationController* nav = navigationController();
    if (!history || !nav)
        return;
    // The tag is set before the push, so the history screen has it by the time it appears. A
    // screen that does not take one is pushed as it is.
    if (auto* settable = dynamic_cast<FromTagSettable*>(history.get()))
        settable->setFromTag(1);
    nav->pushViewController(history, true);
}

// --- The panel follows the filtered list's drags

void LanmuViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView)
{
    if (&scrollView != dataTableview() || !isFilteredFamily(viewStatus))
        return;
    // The reference point for the whole drag: scrollViewDidScroll measures from here, not from the
    // previous event.
    m_dragStartY = scrollView.contentOffset().y;
}

void LanmuViewController::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    if (&scrollView != dataTableview() || !isFilteredFamily(viewStatus))
        return;
    // The filter button is off while the list moves. It comes back when a drag ends without
    // decelerating, or when the deceleration ends.
    setFilterEnabled(false);
    // Positive when the content has moved up. From a start of 200 the panel hides once the offset
    // reaches 200 plus kPanelDragDistance, and shows again in the same drag only at 200 minus that
    // distance. The isShowingWeidu tests keep further scroll events from repeating the change.
    double d = scrollView.contentOffset().y - m_dragStartY;
    if (d >= kPanelDragDistance && isShowingWeidu)
        hideShaixuanView();
    else if (d <= -kPanelDragDistance && !isShowingWeidu)
        showShaixuanView();
}

void LanmuViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate)
{
    // A drag that ends without decelerating would leave the button off.
    if (&scrollView == dataTableview() && isFilteredFamily(viewStatus) && !willDecelerate)
        setFilterEnabled(true);
}

void LanmuViewController::scrollViewWillBeginDecelerating(ui::ScrollView& scrollView)
{
    if (&scrollView != dataTableview() || !isFilteredFamily(viewStatus))
        return;
    // The finger has left but the list still moves, so the button stays off until
    // scrollViewDidEndDecelerating.
    setFilterEnabled(false);
}

void LanmuViewController::scrollViewDidEndDecelerating(ui::ScrollView& scrollView)
{
    if (&scrollView != dataTableview() || !isFilteredFamily(viewStatus))
        return;
    setFilterEnabled(true);
}
