// What a tap on an item does: the list's big item, a list item, a home
// entry or a page of the home's banner fills a new player record and opens
// the player on it (a home web entry opens the in-application web page),
// with an analytics event and a viewing path.
#include "AppDelegate.h"
#include "AppUtily.h"
#include "BrowsePlayer.h"
#include "DianboListViewController.h"
#include "ScreenFactory.h"
#include "WebViewController.h"
#include "foundation/Digest.h"
#include "foundation/ListItems.h"
#include "foundation/TextNumbers.h"
#include "services/Analytics.h"
#include "ui/Button.h"
#include "ui/Window.h"

namespace {

// Used both as the analytics label and as the first part of the viewing path.
constexpr const char* kLabel = "点播";

// The parameters are appended with "&", so the configured address must already carry a query. Id
// "12" with em "01" adds "&vsid=12&em=01&n=10000".
std::string setAddress(const std::string& vsetId, const char* em)
{
    // The id is one query value: "&", "=" or "/" in it must stay text.
    return AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("") + "&vsid=" +
           fnd::percentEscapeComponent(vsetId) + "&em=" + em + "&n=10000";
}

// The set fields of a hand-off: the set, its addresses and the tab's.
void fillSet(PlayerModel& m, const std::string& vsetId, const std::string& listUrl, const DianboModel* tab)
{
    m.playType = kPlayTypeDianbo;
    // An item with its own list address is identified by the MD5 of that address and vsetId is
    // ignored, so two items with the same address count as the same set. Only the other branch
    // fills dianboJingxuanUrl.
    if (!listUrl.empty()) {
        m.dianboSetId = fnd::md5Hex(listUrl);
        m.dianboSetUrl = listUrl;
    } else {
        m.dianboSetId = vsetId;
        m.dianboSetUrl = setAddress(vsetId, "01");
        m.dianboJingxuanUrl = setAddress(vsetId, "02");
    }
    // Without a tab these fields keep the defaults of PlayerModel. An absent adId and an empty one
    // become the same value here.
    if (tab) {
        m.showListModel = tab->showMode;
        m.dianboTJUrl = tab->detailUrl;
        m.dianboCatCid = tab->cid;
        m.dianboCate = tab->title;
        m.adId = tab->adId.value_or("");
    }
}

} // namespace

void DianboListViewController::recomCellBtnClicked(ui::Control*)
{
    // A tap that arrives while a player is on screen is dropped, so a quick second tap does not
    // open another one.
    if (browse::isPlayerOnScreen() || !recomModel)
        return;
    const DianboListModel& item = *recomModel;
    auto m = std::make_shared<PlayerModel>();
    fillSet(*m, item.vsetId, item.listUrl, _model.get());
    m->vsetPageid = item.vsetPageid;
    m->columnSo = item.columnSo;
    // The big item passes this fixed word, where a list item passes the address of its picture.
    m->setImage = "big_img";
    std::string tab = _model ? _model->title : "";
    // The path parts are joined by "~": tab "T" and item "A" give "点播~T~大图推荐~A". Without a tab its
    // part stays empty but keeps its place.
    m->wch = std::string(kLabel) + "~" + tab + "~大图推荐~" + item.title;
    m->videoTag = "";
    const char* category = viewStatus == 0 ? "最热_大图推荐" : viewStatus == 1 ? "最新_大图推荐" : "";
    svc::AppAnalytics::shared().event(tab + "_" + item.title, kLabel, category);
    browse::openPlayer(m);
}

void DianboListViewController::listCellBtnClicked(ui::Control* sender)
{
    if (!sender || browse::isPlayerOnScreen())
        return;
    // The tag is the item's index in dataArray. It is checked against the present array, so with 5
    // items a tag of 5 opens nothing.
    int index = sender->tag();
    if (index < 0 || index >= (int)dataArray.size() || !dataArray[(size_t)index])
        return;
    const DianboListModel& item = *dataArray[(size_t)index];
    auto m = std::make_shared<PlayerModel>();
    fillSet(*m, item.vsetId, item.listUrl, _model.get());
    m->vsetPageid = item.vsetPageid;
    m->columnSo = item.columnSo;
    m->setImage = item.imgUrl;
    std::string tab = _model ? _model->title : "";
    ui::Button* hot = sortButton(kSortHotTag);
    ui::Button* latest = sortButton(kSortLatestTag);
    // A selected sort button wins over the filter when the path is chosen. With neither button
    // selected and i1 at -1, the path is left as the new record has it.
    if ((hot && hot->isSelected()) || (latest && latest->isSelected())) {
        m->wch = std::string(kLabel) + "~" + tab + "~列表~" + item.title;
        m->videoTag = "";
    } else if (i1 != -1) {
        m->wch = "";
        m->videoTag = "";
        // i1 selects the filter dimension and i2 the choice inside it. The path is written only
        // when both exist; otherwise it stays blank.
        if (i1 >= 0 && i1 < (int)shaixuanArray.size() && i2 >= 0 &&
            i2 < (int)shaixuanArray[(size_t)i1]->lists.size())
            m->wch = std::string(kLabel) + "~" + tab + "~筛选~" + item.title;
    }
    // Each choice has the form "dimension-choice": "1-2" takes the title of entry 2 in
    // shaixuanArray[1]. The titles are joined with "_", and the result replaces the videoTag set
    // above.
    if (viewStatus == 2 || viewStatus == 3) {
        std::string joined;
        for (const std::string& choice : shaixuanKeywordArray) {
            size_t dash = choice.find('-');
            if (dash == std::string::npos)
                continue;
            // Held: a choice naming no dimension gets an empty one of its own.
            ShaixuanModelPtr d = fnd::itemAt(shaixuanArray, fnd::leadingInteger(choice.substr(0, dash)));
            std::string title = fnd::itemAt(d->lists, fnd::leadingInteger(choice.substr(dash + 1)))->title;
            joined += (joined.empty() ? "" : "_") + title;
        }
        m->videoTag = joined;
        svc::AppAnalytics::shared().event(tab + "_" + item.title, kLabel, "筛选_" + joined);
    } else {
        const char* category = viewStatus == 0 ? "最热_列表" : viewStatus == 1 ? "最新_列表" : "";
        svc::AppAnalytics::shared().event(tab + "_" + item.title, kLabel, category);
    }
    browse::openPlayer(m);
}

void DianboListViewController::tjlistCellBtnClicked(ui::Control* sender)
{
    auto* button = dynamic_cast<ui::Button*>(sender);
    if (!button || browse::isPlayerOnScreen())
        return;
    // homeCell stores the section number as the button's title for the disabled state, because the
    // tag is already taken by the index. Title "2" with tag 3 opens entry 3 of section 2.
    doClick((int)fnd::leadingInteger(button->title(ui::StateDisabled)), button->tag());
}

void DianboListViewController::OnSpecialBannerTouchedByIndex(int index, ZhuantiBanner&)
{
    // The banner's pages are built from section 0 in order, so the page index is also the item
    // index.
    doClick(0, index);
}

// Shared by the home rows and the banner. The types that play fill the record and leave the switch
// for the common end, where path, event and player follow; a web entry and unknown types return
// from inside it.
void DianboListViewController::doClick(int section, int index)
{
    // A tag or page that names no entry does nothing.
    if (section < 0 || section >= (int)allTjDataArr.size())
        return;
    const std::vector<DianboListTJModelPtr>& items = allTjDataArr[(size_t)section];
    if (index < 0 || index >= (int)items.size() || !items[(size_t)index])
        return;
    const DianboListTJModel& item = *items[(size_t)index];
    std::string path = std::string(kLabel) + "~" + kHomeTitle + (section == 0 ? "~大图推荐~" : "~列表~") + item.title;
    auto m = std::make_shared<PlayerModel>();
    switch (item.vtype) {
    case 1: {
        m->playType = kPlayTypeVideo;
        auto video = std::make_shared<VideoModel>();
        video->vid = item.vid;
        video->title = item.title;
        video->imgUrl = item.imgUrl;
        video->shareUrl = item.shareUrl;
        m->videoModel = video;
        break;
    }
    case 2:
    case 3:
    case 4:
    case 6:
        // The empty list address makes fillSet take its vsetId branch, so both set addresses are
        // built from the id.
        fillSet(*m, item.vsetId, "", _model.get());
        m->setImage = item.imgUrl;
        m->vsetPageid = item.vsetPageid;
        m->columnSo = item.columnSo;
        break;
    case 7: {
        // Only a web address is opened.
        if (!AppUtily::isWebAddress(item.pcUrl))
            return;
        auto page = std::dynamic_pointer_cast<WebViewController>(ScreenFactory::make(WebViewController::kNibName));
        std::shared_ptr<ui::Window> window = AppDelegate::sharedInstance().window();
        if (!page || !window)
            return;
        // The window is given only the page's view, so this member is what holds the controller
        // after the method returns. Opening another page replaces it.
        m_webViewController = page;
        window->addSubview(page->view());
        page->setParam(item.pcUrl, "normal");
        svc::AppAnalytics::shared().event(item.title, kLabel, "推荐");
        return;
    }
    default:
        return;
    }
    m->videoTag = "";
    m->wch = path;
    svc::AppAnalytics::shared().event(std::string(kHomeTitle) + "_" + item.title, kLabel, "推荐");
    browse::openPlayer(m);
}
