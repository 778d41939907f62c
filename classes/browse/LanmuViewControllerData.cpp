// The columns tab's data: the top bar of tabs, the list of the tab on show,
// the filter dimensions, the filtered query in server pages of 20, and the
// latest-episode lookups that make local pages of 10 visible two at a time.
// One list-or-lookup request is current at a time (loadPageDataTimestamp);
// the status says what its reply is.
#include <algorithm>
#include <cstdio>

#include "AppDelegate.h"
#include "DianboListParser.h"
#include "LanmuViewController.h"
#include "LoadingView.h"
#include "ReplyItems.h"
#include "StringManager.h"
#include "ZrRefreshFooterView.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/Digest.h"
#include "foundation/ListItems.h"
#include "services/Analytics.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"

namespace {

// A name without a configured address gives an empty string, and the callers append their
// parameters to whatever comes back.
std::string lanmuConfigUrl(const std::string& name)
{
    return AppDelegate::sharedInstance().urlByTag(name).value_or("");
}

// "d-o" → d and o; false for any other text.
bool parseKeyword(const std::string& keyword, int* d, int* o)
{
    // The trailing %c catches leftovers: "1-2" converts two fields and passes, "1-2x" converts
    // three and fails. "1--2" reads b as -2 and fails the sign test. The outputs are written only
    // on success, so callers otherwise keep their own initial values.
    int a = -1, b = -1;
    char tail = 0;
    if (std::sscanf(keyword.c_str(), "%d-%d%c", &a, &b, &tail) != 2 || a < 0 || b < 0)
        return false;
    *d = a;
    *o = b;
    return true;
}

// The inverse of parseKeyword for indices from zero up: (2, 0) gives "2-0".
std::string keywordText(int d, int o)
{
    return std::to_string(d) + "-" + std::to_string(o);
}

} // namespace

// Storing the new tag retires older ones: requestDidReturn compares a reply with this field, so a
// late reply carrying a previous tag matches no branch and is dropped. A caller that wants the old
// request cancelled must do that first, because its tag is overwritten here.
std::string LanmuViewController::newListTag()
{
    loadPageDataTimestamp = Request::newTag();
    return loadPageDataTimestamp;
}

// The count is read straight after the show so that it stands for this show; dismissOwnBusy hands
// it back later.
void LanmuViewController::showBusy()
{
    LoadingView::showLoading();
    m_busyShow = LoadingView::showCount();
}

void LanmuViewController::dismissOwnBusy()
{
    // Only the indicator this screen put up: another screen's stays.
    LoadingView::dismissShow(m_busyShow);
    m_busyShow = 0;
}

void LanmuViewController::reloadTable()
{
    if (ui::TableView* table = dataTableview())
        table->reloadData();
}

std::string LanmuViewController::currentTabTitle() const
{
    return fnd::itemAt(lanmuTobTabArray, topTabBarIndex).title;
}

// --- Requests

void LanmuViewController::loadShaixuanTopTabBarData()
{
    // The reply to this request goes on to loadShaixuanWeidu, which shows the indicator again;
    // handleDimensions then dismisses it.
    showBusy();
    loadShaixuanTopBarDataTimestamp = Request::newTag();
    Request().requestGet(loadShaixuanTopBarDataTimestamp, lanmuConfigUrl("lmindex_url"), self(), true);
}

void LanmuViewController::loadShaixuanWeidu()
{
    showBusy();
    loadFilterWeiduDataTimestamp = Request::newTag();
    Request().requestGet(loadFilterWeiduDataTimestamp, currentFilterUrl, self(), true);
}

// k must be a valid index of lanmuTobTabArray, since the tab is read straight from it. The old
// rows and the outstanding request go first, then the state switches to the plain list, and the
// new request is sent last because viewStatus decides how its reply is read.
void LanmuViewController::openTabData(int k)
{
    pageDataArray.clear();
    pageRecomDataArray.clear();
    reloadTable();
    Request::cancelRequestByTag(loadPageDataTimestamp, this);
    // requestDidReturn skips empty tags, so no list reply is accepted until newListTag below sets
    // a new one.
    loadPageDataTimestamp.clear();
    // Leaves filter mode: a pull on the header now reloads shaixuanDataUrl instead of the filtered
    // query. With the keywords emptied below, defaultShaixuanWeidu can apply its default again.
    isShaixuan = false;
    showBusy();
    shaixuanKeywordArray.clear();
    topTabBarIndex = k;
    const TopTab& tab = lanmuTobTabArray[(size_t)k];
    shaixuanDataUrl = tab.listUrl;
    svc::AppAnalytics::shared().event(tab.title, "栏目", "栏目查看");
    viewStatus = kStatusList;
    _footerView->endRefreshingAllLoaded(true);
    // Always asked, also for the tab on show while its list is outstanding:
    // the rows were just emptied and that request cancelled.
    Request().requestGet(newListTag(), shaixuanDataUrl, self(), true);
}

std::string LanmuViewController::filterText() const
{
    // The keywords "2-0" and "1-3" add the third dimension's first option and then the second
    // dimension's fourth, in keyword order. A keyword that does not fit the present dimensions is
    // skipped, which matters because handleDimensions can replace shaixuanArray while the keywords
    // stay.
    std::string text;
    for (const std::string& keyword : shaixuanKeywordArray) {
        int d = 0, o = 0;
        if (!parseKeyword(keyword, &d, &o) || d >= (int)shaixuanArray.size())
            continue;
        const ShaixuanModelPtr& dim = shaixuanArray[(size_t)d];
        if (!dim || o >= (int)dim->lists.size() || !dim->lists[(size_t)o])
            continue;
        // Both the key and the value come from the service: each stays one
        // query component.
        text += "&" + fnd::percentEscapeComponent(dim->type) + "=" +
                fnd::percentEscapeComponent(dim->lists[(size_t)o]->type);
    }
    return text;
}

void LanmuViewController::loadShaixuanPageData(bool firstPage)
{
    if (firstPage) {
        // A server page holds two local pages, and nowPage names the local page where the coming
        // rows begin. After the first server page nowPage is 1; a further pull makes it 2, and
        // rows 20 to 39 do begin at local page 2. The first-page values are provisional:
        // handleFilteredPage resets nowPage to 0 and takes totalPage from the reply.
        nowPage = 1;
        totalPage = 1;
        serverPage = 1;
    } else {
        nowPage += 1;
        serverPage += 1;
    }
    std::string lanmu = "LANMU=1";
    // Turns the text into "lanmu=1" for the query. The lambda takes an unsigned char because
    // tolower is undefined for negative char values.
    std::transform(lanmu.begin(), lanmu.end(), lanmu.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    curUrl = lanmuConfigUrl("vset_url") + "&" + lanmu + "&p=" + std::to_string(serverPage) +
             "&n=" + std::to_string(kServerPage) + filterText();
    std::fprintf(stderr, "------cururl = %s\n", curUrl.c_str());
    loadPageData();
}

void LanmuViewController::loadPageData()
{
    // A pull on the header clears isNotRefresh and a further page has another status, so the
    // indicator is put up just for a first page that a filter choice asked for.
    if (viewStatus == kStatusFilterFirst && isNotRefresh)
        showBusy();
    // The cancel has to come before newListTag, which overwrites the tag it needs.
    Request::cancelRequestByTag(loadPageDataTimestamp, this);
    Request().requestGet(newListTag(), curUrl, self(), true);
}

void LanmuViewController::lookupPage(int e, int status)
{
    int count = (int)pageVSetDataArray.size();
    // totalPage is the index of the last local page, so pages before it are full and the last
    // takes the rest: 25 rows give totalPage 2, and page 2 has 25 - 20 = 5 rows. In a filtered
    // query totalPage comes from the service's total, which can exceed the rows loaded; the i <
    // count test keeps the loop inside the array.
    int size = e < totalPage ? kLocalPage : count - e * kLocalPage;
    std::string ids;
    for (int i = e * kLocalPage; i < e * kLocalPage + size && i < count; i++) {
        if (i < 0)
            continue;
        // Each further id goes in front; commas stay separators.
        std::string id = fnd::percentEscapeComponent(pageVSetDataArray[(size_t)i]->vsetId);
        // Rows a, b, c become "c,b,a". The order carries no meaning for handleLookup, which
        // matches by vsid and not by position.
        ids = ids.empty() ? id : id + "," + ids;
    }
    // List and lookup replies share one tag field, so the status must already be in place when the
    // reply arrives: it is what tells them apart.
    viewStatus = status;
    std::string url = lanmuConfigUrl("vlist_url") + "&vsid=" + ids + "&p=1&n=1&g=1";
    Request().requestGet(newListTag(), url, self(), true);
}

// --- Replies

void LanmuViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json& json)
{
    // A null reply shows the error text, except for the dimensions that load along with the tabs.
    // The branches below run for a null reply as well, so paging, footer and filter button still
    // move on after a failure.
    bool noJson = json.isNull();
    bool firstDimensions = tag == loadFilterWeiduDataTimestamp && isFirstLoadWeidu;
    if (noJson && !firstDimensions)
        LoadingView::showError(StringManager::sharedLanguageManager().stringWithLanguageKey("loading_fail"));
    // Only the dimension reply ends the first-load state: a failed top bar,
    // list or lookup before it must not make that reply open the panel.

    if (!tag.empty() && tag == loadShaixuanTopBarDataTimestamp) {
        loadShaixuanTopBarDataTimestamp.clear();
        lanmuTobTabArray.clear();
        const fnd::Json& data = json["data"];
        const fnd::Json& list = data["rcList"];
        if (list.isArray())
            for (const fnd::Json& entry : list.items())
                if (entry.isObject())
                    lanmuTobTabArray.push_back({entry.textOf("title"), entry.textOf("listUrl")});
        currentFilterUrl = data["filterUrl"].asText();
        initLanmuTopViewShaixuan();
        // The dimensions that come with the tabs only build the panel, also
        // when a pull asked for the tabs again.
        if (!isShaixuanViewInit)
            isFirstLoadWeidu = true;
        loadShaixuanWeidu();
    } else if (!tag.empty() && tag == loadPageDataTimestamp) {
        switch (viewStatus) {
        case kStatusLookupFirst:
        case kStatusLookupSecond:
        case kStatusFilterLookupFirst:
        case kStatusFilterLookupSecond:
            handleLookup(json);
            break;
        case kStatusFilterFirst:
        case kStatusFilterMore:
            handleFilteredPage(json, noJson);
            break;
        case kStatusList:
            handleTabList(json);
            break;
        default:
            break;
        }
    } else if (!tag.empty() && tag == loadFilterWeiduDataTimestamp) {
        loadFilterWeiduDataTimestamp.clear();
        handleDimensions(json);
    }
}

void LanmuViewController::handleTabList(const fnd::Json& json)
{
    std::vector<DianboListModelPtr> items = DianboListParser::parserDianboListModel(json);
    pageDataArray.clear();
    pageRecomDataArray.clear();
    pageVSetDataArray.clear();
    reloadTable();
    for (const DianboListModelPtr& item : items) {
        if (item->order == 1) {
            // The first tab keeps its first banner item only.
            if (topTabBarIndex != 0 || pageRecomDataArray.empty())
                pageRecomDataArray.push_back(item);
            continue;
        }
        // Both arrays hold the same objects in the same order: lookupPage takes the ids from
        // pageVSetDataArray, and handleLookup writes the latest episode through pageDataArray.
        pageVSetDataArray.push_back(item);
        pageDataArray.push_back(item);
    }
    reloadTable();
    nowPage = 0;
    // Integer division gives the last page's index, not a page count: 7 rows give 0, so the first
    // lookup's reply already ends the paging.
    totalPage = (int)pageVSetDataArray.size() / kLocalPage;
    hideShaixuanView();
    Request::cancelRequestByTag(loadPageDataTimestamp, this);
    lookupPage(0, kStatusLookupFirst);
}

void LanmuViewController::handleFilteredPage(const fnd::Json& json, bool failed)
{
    bool further = viewStatus == kStatusFilterMore;
    if (further && failed) {
        // A further page that failed keeps the rows: the same server page
        // is asked again on the next pull.
        serverPage -= 1;
        // The pull raised nowPage together with serverPage. Left at 2 instead of going back to 1,
        // it would make the retry look up from local page 3 while its rows begin at page 2.
        nowPage -= 1;
        _footerView->endRefreshing();
        setFilterEnabled(true);
        dismissOwnBusy();
        return;
    }
    // A count past an int is clamped, never wrapped into negative pages.
    int total = std::max(0, intMember(json, "total"));
    std::vector<DianboListModelPtr> items = DianboListParser::parserLatestDianboListModel(json);
    if (items.empty() && further) {
        // Nothing past the last page: the rows stay, all is loaded.
        serverPage -= 1;
        _footerView->endRefreshing();
        _footerView->endRefreshingAllLoaded(true);
        setFilterEnabled(true);
        dismissOwnBusy();
        return;
    }
    // The service's total sets the last page, not the rows loaded so far: a total of 45 gives 4,
    // while the first server page brings rows for local pages 0 and 1 only.
    totalPage = total / kLocalPage;
    if (items.empty()) {
        emptyResultLabel()->setHidden(false);
        // An empty first page leaves nowPage at 0 below, so -1 makes the m > totalPage test return
        // before a lookup is sent for no rows.
        totalPage = -1;
        dismissOwnBusy();
        setTableHidden(true);
        setFilterEnabled(true);
    } else {
        setTableHidden(false);
        emptyResultLabel()->setHidden(true);
    }
    // The old rows stay until the first page's reply is here and are replaced now. A further page
    // is appended instead, which keeps the local page numbers of the loaded rows valid.
    if (!further) {
        pageDataArray.clear();
        pageVSetDataArray.clear();
        pageRecomDataArray.clear();
        reloadTable();
        nowPage = 0;
    }
    for (const DianboListModelPtr& item : items) {
        pageVSetDataArray.push_back(item);
        pageDataArray.push_back(item);
    }
    reloadTable();
    _headerView->endRefreshing();
    int m = nowPage;
    if (m > totalPage) {
        _footerView->endRefreshingAllLoaded(true);
        dismissOwnBusy();
        setFilterEnabled(true);
        return;
    }
    // The footer answers pulls again only once the page's lookups are back
    // (their replies set its state): a pull in between would cancel them.
    // A further page keeps the pull's refreshing state meanwhile.
    if (!further)
        _footerView->endRefreshingAllLoaded(true);
    Request::cancelRequestByTag(loadPageDataTimestamp, this);
    lookupPage(m, kStatusFilterLookupFirst);
}

// Merges the latest episodes into the rows, then moves the paging on. The second part also runs
// when the reply is not an array, so a lost lookup leaves its rows' titles as they were but does
// not stall the list.
void LanmuViewController::handleLookup(const fnd::Json& json)
{
    int status = viewStatus;
    if (status == kStatusLookupFirst || status == kStatusLookupSecond)
        hideShaixuanView();
    if (json.isArray()) {
        const fnd::Json::Array& elements = json.items();
        // Read back to front: if a vsid occurs twice in the reply, the earlier element is written
        // last and stays. Among the rows the first match ends the search.
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
            const fnd::Json& element = *it;
            if (!element.isObject())
                continue;
            const fnd::Json& latest = element["vlist"][0];
            std::string vsid = element.textOf("vsid");
            for (const DianboListModelPtr& item : pageDataArray)
                if (item->vsetId == vsid) {
                    // Filtered rows show the column's own picture; a tab's rows show that of the
                    // latest episode.
                    item->lastedImgUrl = isShaixuan ? item->imgUrl : latest.textOf("img");
                    item->lastedTitle = latest.textOf("t");
                    item->sbsj = latest.textOf("lut");
                    break;
                }
        }
    }
    if (status == kStatusLookupFirst || status == kStatusFilterLookupFirst) {
        // With 25 rows totalPage is 2. The reply for page 0 sets nowPage to 1 and asks for page 1;
        // that reply redraws the table, and numberOfRows now allows 20 rows. The next pull asks
        // for page 2, its reply finds t = 2, and the redraw shows all 25.
        int t = nowPage;
        nowPage = t + 1;
        if (t >= totalPage) {
            reloadTable();
            _headerView->endRefreshing();
            _footerView->endRefreshing();
            _footerView->endRefreshingAllLoaded(true);
            setFilterEnabled(true);
            return;
        }
        int e = t + 1;
        if (e == totalPage)
            _footerView->endRefreshingAllLoaded(true);
        // Adding 1 relies on each second-lookup status directly following its first-lookup status
        // in value, for the tab lists and the filtered ones alike.
        lookupPage(e, status + 1);
        return;
    }
    _headerView->endRefreshing();
    _footerView->endRefreshing();
    if (nowPage >= totalPage)
        _footerView->endRefreshingAllLoaded(true);
    reloadTable();
    setFilterEnabled(true);
}

void LanmuViewController::handleDimensions(const fnd::Json& json)
{
    shaixuanArray = ShaixuanModel::parserShaixuanModel(json);
    // The panel is built only with dimensions: without them the filter
    // button asks again instead of opening an empty panel for good.
    if (!isShaixuanViewInit && !shaixuanArray.empty())
        initLanmuShaiXuan();
    // Dimensions that did not come with the tabs were asked for, so the panel opens, with the
    // default choice applied beforehand. The flag is cleared only at the end because this test
    // needs its old value.
    if (!isFirstLoadWeidu && isShaixuanViewInit) {
        defaultShaixuanWeidu();
        showShaixuanView();
    }
    dismissOwnBusy();
    isFirstLoadWeidu = false;
}

void LanmuViewController::refreshViewBeginRefreshing(ZrRefreshBaseView& refreshView)
{
    if (&refreshView == _footerView.get()) {
        // A filtered list fetches its next server page on a pull. A tab's list already has its
        // rows, so a pull there just looks up the next local pages.
        if (isFilteredFamily(viewStatus)) {
            viewStatus = kStatusFilterMore;
            loadShaixuanPageData(false);
            return;
        }
        int c = nowPage;
        // Raised before the lookup so that nowPage names the page asked for, which handleLookup
        // reads as t: from c = 1, page 2 is requested and its reply finds t = 2.
        nowPage = c + 1;
        if (c < totalPage) {
            int e = c + 1;
            if (e == totalPage)
                _footerView->endRefreshingAllLoaded(true);
            lookupPage(e, kStatusLookupFirst);
        } else {
            _footerView->endRefreshing();
            _footerView->endRefreshingAllLoaded(true);
        }
    } else if (&refreshView == _headerView.get()) {
        viewStatus = kStatusList;
        _footerView->endRefreshingAllLoaded(true);
        if (isShaixuan) {
            isNotRefresh = false;
            viewStatus = kStatusFilterFirst;
            loadShaixuanPageData(true);
        } else if (lanmuTobTabArray.empty()) {
            // No tabs yet (the top bar failed): the pull asks for them.
            Request::cancelRequestByTag(loadShaixuanTopBarDataTimestamp, this);
            loadShaixuanTopBarDataTimestamp = Request::newTag();
            Request().requestGet(loadShaixuanTopBarDataTimestamp, lanmuConfigUrl("lmindex_url"), self(), true);
        } else {
            Request::cancelRequestByTag(loadPageDataTimestamp, this);
            Request().requestGet(newListTag(), shaixuanDataUrl, self(), true);
        }
    }
}

void LanmuViewController::shoucangDataChanged()
{
    reloadTable();
}

// --- The filter rules

void LanmuViewController::shaixuanViewBtnClicked(ui::Control* sender)
{
    auto* button = dynamic_cast<ui::Button*>(sender);
    if (!button)
        return;
    // The option's position travels in the button's title for the disabled state, as strip tag and
    // button tag joined by a dash. Subtracting the first tags gives the zero-based dimension and
    // option.
    int strip = 0, tag = 0;
    if (!parseKeyword(button->title(ui::StateDisabled), &strip, &tag))
        return;
    applyFilterRule(strip - kFirstOptionStripTag, tag - kFirstOptionTag);
}

// Applies only while nothing is chosen and the first dimension's button exists. It also sends the
// first filtered query, through applyFilterRule.
void LanmuViewController::defaultShaixuanWeidu()
{
    if (shaixuanKeywordArray.empty() && !defaultShaixuanWeiduBtn1.expired())
        applyFilterRule(0, 0);
}

// Keeps one option per dimension, lets dimensions 0 and 1 exclude each other, and then asks for
// the first filtered page. The keywords and the buttons' selected states must change together,
// since the query is built from the keywords alone.
void LanmuViewController::applyFilterRule(int d, int o)
{
    ui::Button* button = optionButton(d, o);
    if (!button)
        return;
    isShaixuan = true;
    isNotRefresh = true;
    emptyResultLabel()->setHidden(true);

    bool resend = false;
    for (auto it = shaixuanKeywordArray.begin(); it != shaixuanKeywordArray.end(); ++it) {
        int kd = 0, ko = 0;
        if (!parseKeyword(*it, &kd, &ko) || kd != d)
            continue;
        if (ko != o) {
            if (ui::Button* old = optionButton(d, ko))
                old->setSelected(false);
            // The erase invalidates the iterator, so the loop has to be left at once.
            shaixuanKeywordArray.erase(it);
            break;
        }
        if (d <= 2) {
            // In the first three dimensions a second tap on the chosen option falls back to option
            // 0, and option 0 itself has nothing to fall back to. Erasing before the nested call
            // means that call finds no keyword for d, so it goes no deeper.
            if (o == 0)
                return;
            button->setSelected(false);
            shaixuanKeywordArray.erase(it);
            applyFilterRule(d, 0);
            return;
        }
        // From the fourth dimension on, a repeated choice leaves keywords and buttons alone and
        // sends the query again.
        resend = true;
        break;
    }

    if (!resend && (d == 0 || d == 1)) {
        // Choosing in dimension 0 or 1 drops the choices of both: with "2-0" and "0-0" set,
        // tapping option 3 of dimension 1 leaves "2-0" here and ends as "2-0", "1-3". From no
        // keywords at all, (0, 0) ends as "2-0", "0-0".
        shaixuanKeywordArray.erase(std::remove_if(shaixuanKeywordArray.begin(), shaixuanKeywordArray.end(),
                                                  [](const std::string& k) {
                                                      int kd = 0, ko = 0;
                                                      return parseKeyword(k, &kd, &ko) && (kd == 0 || kd == 1);
                                                  }),
                                   shaixuanKeywordArray.end());
        // The inner loop stops at the first index without a button, so a dimension's options must
        // be numbered from 0 without gaps.
        for (int dim = 0; dim <= 1; dim++)
            for (int i = 0; ui::Button* b = optionButton(dim, i); i++)
                b->setSelected(false);
        // With no choice left, "all" of the third dimension goes with it,
        // when there is a third dimension.
        if (shaixuanKeywordArray.empty())
            if (auto third = defaultShaixuanWeiduBtn3.lock()) {
                shaixuanKeywordArray.push_back(keywordText(2, 0));
                third->setSelected(true);
            }
    }

    if (!resend) {
        std::string keyword = keywordText(d, o);
        if (std::find(shaixuanKeywordArray.begin(), shaixuanKeywordArray.end(), keyword) ==
            shaixuanKeywordArray.end())
            shaixuanKeywordArray.push_back(keyword);
        button->setSelected(true);
        if (ui::ScrollView* strip = optionStrip(d))
            strip->scrollRectToVisible(button->frame(), true);
    }

    if (!shaixuanKeywordArray.empty()) {
        isShaixuan = true;
        viewStatus = kStatusFilterFirst;
        showTopTabsUnselected();
        loadShaixuanPageData(true);
    } else {
        lanmuTobTabViewClicked(tabButton(topTabBarIndex));
    }
}
