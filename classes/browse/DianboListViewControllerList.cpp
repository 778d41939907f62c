// A category's list: its own page (state 0: a big item, then the list),
// the "最新" order (state 1) and filtered lists (states 2 and 3) with
// paging by the footer and refresh by the header; a column group's
// sub-columns; the sort row with its sort taps and filter button; the
// category's filter data.
#include <algorithm>

#include "AppDelegate.h"
#include "BrowseLook.h"
#include "DianboListParser.h"
#include "DianboListViewController.h"
#include "LoadingView.h"
#include "ReplyItems.h"
#include "StringManager.h"
#include "ZrRefreshFooterView.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/Digest.h"
#include "foundation/ListItems.h"
#include "foundation/TextNumbers.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

std::string upperCased(std::string text)
{
    for (char& c : text)
        c = (char)std::toupper((unsigned char)c);
    return text;
}

std::string vsetAddress(const std::string& cid, int page)
{
    return AppDelegate::sharedInstance().urlByTag("vset_url").value_or("") + "&" + cid + "&p=" +
           std::to_string(page) + "&n=" + std::to_string(DianboListViewController::kPageSize);
}

} // namespace

// The id is compared in upper case, so its spelling in the data may vary, but kLanmuCid must
// itself be upper case to match.
bool DianboListViewController::isLanmuGroup() const
{
    return _model && upperCased(_model->cid) == kLanmuCid;
}

bool DianboListViewController::isCategory3() const
{
    return _model && _model->category == "3";
}

// The filter button sits in the same row and is passed over: its tag is a state, 0 or 1, and not a
// name to be found by.
ui::Button* DianboListViewController::sortButton(int tag) const
{
    ui::ScrollView* row = lanmuFilterScrollView();
    if (!row)
        return nullptr;
    for (const ui::ViewPtr& v : row->subviews())
        if (v->tag() == tag && v.get() != m_shaixunBtn.get())
            if (auto* b = dynamic_cast<ui::Button*>(v.get()))
                return b;
    return nullptr;
}

// --- Requests

void DianboListViewController::loadPageData(bool refresh)
{
    // The row heights stay with the list on show until its replacement
    // comes: a reload while the request is out measures the old rows.
    Request::cancelRequestByTag(loadPageDataTimestamp, this);
    isRefresh = refresh;
    loadPageDataTimestamp = Request::newTag();
    // Only the column group's own address lists sub-columns: a sub-column
    // answering another array is read as a list page.
    m_pageIsLanmuRoot = isLanmuGroup() && curUrl == _model->detailUrl;
    Request().requestGet(loadPageDataTimestamp, curUrl, self(), true);
}

// Called after a list page has arrived, yet it asks only while no dimensions are held; paging and
// sorting do not fetch them again.
void DianboListViewController::loadShaixuanData()
{
    if (!shaixuanArray.empty())
        return;
    loadShaixuanDataTimestamp = Request::newTag();
    Request().requestGet(loadShaixuanDataTimestamp, shaixuanDataUrl, self(), true);
}

void DianboListViewController::loadFirstPage()
{
    viewStatus = 0;
    nowPage = totalPage = 1;
    curUrl = _model ? _model->detailUrl : "";
    loadPageData(true);
}

// Opens the first sub-column once the group's own page has listed them. As long as its address is
// not the group's own, loadPageData marks the next reply as a list page and the chain ends there.
void DianboListViewController::loadlanmuFilterArray()
{
    if (lanmuFilterArray.empty()) {
        dismissOwnBusy();
        _headerView->endRefreshing();
        return;
    }
    viewStatus = 0;
    nowPage = totalPage = 1;
    curUrl = lanmuFilterArray.front()->listUrl;
    loadPageData(true);
}

void DianboListViewController::loadShaixuanPageData(bool firstPage)
{
    if (!_model)
        return;
    if (isCategory3()) {
        if (shaixuanArray.empty())
            return;
        // A pick from an earlier category may name no option here.
        std::string url = fnd::itemAt(fnd::itemAt(shaixuanArray, i1)->lists, i2)->listUrl;
        // Nothing is requested, so header, footer and indicator have to be ended here.
        if (url.empty()) {
            _headerView->endRefreshing();
            _footerView->endRefreshingAllLoaded(true);
            dismissOwnBusy();
            return;
        }
        curUrl = url;
        // Loaded as a refresh whatever firstPage says, because this kind of list has one page and
        // adding it again would repeat its rows.
        loadPageData(true);
        return;
    }
    std::string suffix;
    for (const std::string& choice : shaixuanKeywordArray) {
        size_t dash = choice.find('-');
        if (dash == std::string::npos)
            continue;
        long long d = fnd::leadingInteger(choice.substr(0, dash));
        long long o = fnd::leadingInteger(choice.substr(dash + 1));
        // A choice whose index lies outside the present dimensions or options is left out of the
        // address rather than failing the load.
        if (d < 0 || d >= (long long)shaixuanArray.size())
            continue;
        const ShaixuanModel& dimension = *fnd::itemAt(shaixuanArray, d);
        if (o < 0 || o >= (long long)dimension.lists.size())
            continue;
        // Escaped because an "&" inside a type would otherwise begin a new parameter; it goes out
        // as "%26".
        suffix += "&" + fnd::percentEscapeComponent(dimension.type) + "=" +
                  fnd::percentEscapeComponent(dimension.lists[(size_t)o]->type);
    }
    // The page is counted up before the reply is there; listPageReply takes the step back on
    // failure.
    if (firstPage)
        nowPage = totalPage = 1;
    else
        nowPage++;
    curUrl = vsetAddress(_model->cid, nowPage) + suffix;
    loadPageData(firstPage);
}

// --- Replies

void DianboListViewController::listPageReply(const fnd::Json& json)
{
    ui::TableView* table = dataTableView();
    if (json.isNull()) {
        LoadingView::showError(StringManager::sharedLanguageManager().stringWithLanguageKey("loading_fail"));
        // Undoes the step of loadShaixuanPageData: if page 3 fails the count returns to 2, and the
        // next pull asks for 3 again. It never falls below 1.
        nowPage = std::max(1, nowPage - 1);
        _footerView->endRefreshingAllLoaded(nowPage >= totalPage || isCategory3());
        _headerView->endRefreshing();
        return;
    }
    if (m_pageIsLanmuRoot && json["data"].isArray()) {
        lanmuFilterArray = LanmuFilterModel::parserFilterModel(json);
        dismissOwnBusy();
        loadlanmuFilterArray();
        return;
    }
    // Old rows and the heights kept for them go together and only now, so the list on show stayed
    // whole during the request.
    if (isRefresh) {
        dataArray.clear();
        cellLineDict.clear();
    }
    std::vector<DianboListModelPtr> items;
    if (viewStatus >= 1) {
        if (isCategory3()) {
            totalPage = nowPage = 1;
            items = DianboListParser::parseCategory3ListModel(json);
            emptyResultLabel()->setHidden(!items.empty());
        } else {
            int total = std::max(0, intMember(json, "total"));
            // Rounds up: one item more than a full page makes 2 pages. A total of 0 makes 0, and
            // page 1 then counts as the last.
            totalPage = total / kPageSize + (total % kPageSize ? 1 : 0);
            items = DianboListParser::parserLatestDianboListModel(json);
        }
    } else {
        _footerView->endRefreshingAllLoaded(true);
        shaixuanDataUrl = json["data"].textOf("filterUrl");
        if (!shaixuanDataUrl.empty() && shaixuanDataUrl.find("http://") != std::string::npos)
            buildSortRow();
        else
            hideSortRow();
        // Measured after the sort row has been built or hidden, since placing the row moves the
        // list. The banner's share is added back because placeListForPanel takes it off: a list
        // 400 high with a share of 50 is stored as 450.
        srcDataTableViewH = table->frame().height() + bottomBannerShare();
        srcDataTableViewY = table->frame().y();
        items = DianboListParser::parserDianboListModel(json);
    }
    _footerView->endRefreshingAllLoaded(nowPage >= totalPage);
    initShaixuanView();
    loadShaixuanData();
    if (!items.empty())
        recomModel = items.front();
    // In show type 0 the first item is the big one, kept in recomModel, and does not become a row:
    // five items give four rows. Type 1 gives five.
    dataArray.insert(dataArray.end(), items.begin() + (curShowType == 0 && !items.empty() ? 1 : 0), items.end());
    // State 3 keeps its place, so rows added at the end do not throw the reader back to the top.
    if (viewStatus != 3)
        table->setContentOffset(ui::Point(0, 0), false);
    table->reloadData();
    _headerView->endRefreshing();
    srcTableViewHeight = table->frame().height() + bottomBannerShare();
    if (!isBotADViewClosed)
        initBotADView();
    dismissOwnBusy();
}

void DianboListViewController::shaixuanDataReply(const fnd::Json& json)
{
    if (json.isNull()) {
        // Counting from 0, the first two failures each ask again and the third gives up. The
        // button is hidden meanwhile, and a good reply brings it back.
        if (shaixuanRetryCnt <= 1) {
            loadShaixuanDataTimestamp = Request::newTag();
            Request().requestGet(loadShaixuanDataTimestamp, shaixuanDataUrl, self(), true);
        }
        if (m_shaixunBtn)
            m_shaixunBtn->setHidden(true);
        shaixuanRetryCnt++;
        return;
    }
    shaixuanArray = ShaixuanModel::parserShaixuanModel(json);
    initShaixuanView();
    if (m_shaixunBtn)
        m_shaixunBtn->setHidden(false);
    if (!isTopADViewClosed)
        initTopADView();
    dismissOwnBusy();
}

// --- The sort row

void DianboListViewController::buildSortRow()
{
    lanmuFilterArray.clear();
    auto entry = [](const char* title, int type) {
        auto m = std::make_shared<LanmuFilterModel>();
        m->title = title;
        m->type = type;
        return m;
    };
    // Both entries go in at the front, so the order becomes "最热", "最新"; category 3 has only "最热".
    if (!isCategory3())
        lanmuFilterArray.insert(lanmuFilterArray.begin(), entry("最新", 2));
    lanmuFilterArray.insert(lanmuFilterArray.begin(), entry("最热", 1));

    ui::ScrollView* row = lanmuFilterScrollView();
    row->setBackgroundColor(browse::hexColor("#1e1e1e"));
    row->setHidden(false);
    ui::Rect r = row->frame();
    row->setFrame(ui::Rect(0, topBarHeight() + tabCatScrollView()->frame().height(), r.width(), r.height()));
    placeListWithSortRow();

    // Goes over a copy, because each removal changes the row's own list of subviews.
    for (const ui::ViewPtr& v : std::vector<ui::ViewPtr>(row->subviews()))
        v->removeFromSuperview();
    double x = 9;
    for (size_t i = 0; i < lanmuFilterArray.size(); i++) {
        double w = 0;
        std::shared_ptr<ui::Button> b = makeBarButton(lanmuFilterArray[i]->title, x, &w);
        b->setTag(lanmuFilterArray[i]->type == 1 ? kSortHotTag : kSortLatestTag);
        b->addTarget(this, action(&DianboListViewController::latestHotBtnClicked), ui::TouchUpInside);
        b->setSelected(i == 0);
        row->addSubview(b);
        x += w + 12;
    }
    row->setContentSize(ui::Size(x, row->frame().height()));
    // Comes last, since the clearing above also took the filter button out of the row.
    rebuildShaixunBtn();
}

void DianboListViewController::rebuildShaixunBtn()
{
    ui::ScrollView* row = lanmuFilterScrollView();
    if (m_shaixunBtn) {
        m_shaixunBtn->removeObserver(this, "selected");
        m_shaixunBtn->removeFromSuperview();
    }
    ui::Rect r = row->frame();
    m_shaixunBtn = std::make_shared<ui::Button>(ui::Rect(r.width() - 51, (r.height() - 20) / 2, 45, 20));
    ui::Button& b = *m_shaixunBtn;
    b.setBackgroundColor(ui::Color::clear());
    b.setTitle("筛选", ui::StateNormal);
    b.titleLabel()->setFont(ui::Font::system(17));
    b.setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
    b.setTitleColor(ui::Color::pattern("tabcat_line.png"), ui::StateHighlighted);
    b.setTitleColor(ui::Color::pattern("tabcat_line.png"), ui::StateSelected);
    // Tag 0 makes the next opening by a tap apply the first options again.
    b.setTag(0);
    auto arrow = std::make_shared<ui::Button>(ui::Rect(45 - 10, 20.0 / 2 - 7, 13, 11));
    arrow->setImage(ui::Image::named("dianbo－xiaosanjiao－1.png"), ui::StateNormal);
    arrow->setImage(ui::Image::named("dianbo－xiaosanjiao－2.png"), ui::StateSelected);
    arrow->setImage(ui::Image::named("dianbo－xiaosanjiao－3.png"), ui::StateDisabled);
    arrow->setUserInteractionEnabled(false);
    arrow->setTag(kArrowTag);
    b.addSubview(arrow);
    // The arrow follows the button's selection.
    std::weak_ptr<ui::Button> weakArrow = arrow;
    b.addObserver(this, "selected", [weakArrow](ui::View& v, const ui::PropertyChange&) {
        auto a = weakArrow.lock();
        auto* button = dynamic_cast<ui::Button*>(&v);
        if (!a || !button)
            return;
        // Enabled first, because hideShaixuanView leaves the arrow disabled and the disabled image
        // would stand in the way of the selected one.
        a->setEnabled(true);
        a->setSelected(button->isSelected());
    });
    row->addSubview(m_shaixunBtn);
    b.addTarget(this, action(&DianboListViewController::shaixuanBtnClicked), ui::TouchUpInside);
}

void DianboListViewController::latestHotBtnClicked(ui::Control* sender)
{
    if (!sender || !_model)
        return;
    for (int tag : {kSortHotTag, kSortLatestTag})
        if (ui::Button* b = sortButton(tag))
            b->setSelected(false);
    sender->setSelected(true);
    if (m_shaixunBtn) {
        m_shaixunBtn->setTag(0);
        m_shaixunBtn->setSelected(false);
        m_shaixunBtn->setUserInteractionEnabled(true);
    }
    // Only a category 3 filter reply sets this label, so a change of order has to put it away.
    emptyResultLabel()->setHidden(true);
    // With the panel open this call takes the closing branch and returns before the tag is tested,
    // so no filter is loaded. Closing selects the button, hence the line after it.
    if (isShowingWeidu) {
        shaixuanBtnClicked(m_shaixunBtn.get());
        m_shaixunBtn->setSelected(false);
    }
    nowPage = totalPage = 1;
    if (sender->tag() == kSortLatestTag) {
        viewStatus = 1;
        curUrl = vsetAddress(_model->cid, 1);
        curShowType = 1;
    } else {
        viewStatus = 0;
        curUrl = _model->detailUrl;
        curShowType = 0;
    }
    // Emptied because the next opening adds the first options afresh; old choices left here would
    // join them in the address.
    shaixuanKeywordArray.clear();
    deselectAllOptions();
    showBusy();
    loadPageData(true);
}

