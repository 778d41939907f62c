// The recommendation home: one base-data request gives the category tabs,
// the banner's entries and the list of sections; the sections' entries
// then come one section after another, each only after the one before has
// arrived, and the home table grows by a section with each.
#include "AppDelegate.h"
#include "DianboListViewController.h"
#include "LoadingView.h"
#include "StringManager.h"
#include "ZrRefreshFooterView.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/TextNumbers.h"

void DianboListViewController::loadBaseData()
{
    std::string url = AppDelegate::sharedInstance().urlByTag("tjindex_url").value_or("");
    Request().requestGet(kBaseDataTag, url, self(), true);
}

void DianboListViewController::loadTJSectionData(int i)
{
    if (i < 0 || i >= (int)allTJItemListDataArr.size())
        return;
    loadTJSectionDataTimestamp = Request::newTag() + "_" + std::to_string(i);
    Request().requestGet(loadTJSectionDataTimestamp, allTJItemListDataArr[(size_t)i]->listUrl, self(), true);
}

void DianboListViewController::homeBaseReply(const fnd::Json& json)
{
    if (json.isNull()) {
        LoadingView::showError(StringManager::sharedLanguageManager().stringWithLanguageKey("loading_fail"));
        _tj_headerView->endRefreshing();
        _tj_footerView->endRefreshing();
        return;
    }
    baseData = DianboModel::parserNEWDianbo(json);
    allTjDataArr.clear();
    allTJItemListDataArr.clear();
    allTjDataArr.push_back(DianboListTJModel::parserDianboListTJBigImgData(json));
    allTJItemListDataArr = DianboListTJItemListModel::parserDianboListTJItemListModel(json);
    buildTabBar();
    // The home is what shows after every base data.
    tjTableView()->setHidden(false);
    dataTableView()->setHidden(true);
    // A section still in flight from an earlier chain is ignored: its tag
    // is no longer the stored one.
    loadTJSectionDataTimestamp.clear();
    loadTJSectionData(0);
    tjTableView()->reloadData();
    _tj_footerView->endRefreshingAllLoaded(true);
    _tj_headerView->endRefreshing();
    // Without sections no section reply would take the indicator down.
    if (allTJItemListDataArr.empty())
        dismissOwnBusy();
}

void DianboListViewController::homeSectionReply(const std::string& tag, const fnd::Json& json)
{
    if (!json.isNull() && !json.empty()) {
        size_t underscore = tag.rfind('_');
        int index = (int)fnd::leadingInteger(underscore == std::string::npos ? "" : tag.substr(underscore + 1));
        allTjDataArr.push_back(DianboListTJModel::parserDianboListTJListData(json));
        tjTableView()->reloadData();
        loadTJSectionData(index + 1);
    } else {
        // The chain ends here until the base data is loaded again.
        loadTJSectionDataTimestamp.clear();
    }
    dismissOwnBusy();
}
