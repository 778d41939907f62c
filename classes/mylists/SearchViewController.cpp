/*
 * Runs the search overlay's tabs, keyword field, hot words and history, sends its searches and
 * sorts the replies. A keyword from any of these sources goes through getSearchResult, which
 * cancels what is still out, raises the generation and sends one request. requestDidReturn
 * recognises a reply by comparing its tag with the stored ones; a search that found nothing is
 * followed by a request for recommendations. NORESULT then decides which views are filled and
 * shown. sousuolujing must be set before getSearchResult, which reports it with the search.
 */
#include "SearchViewController.h"

#include "AppDelegate.h"
#include "AppUtily.h"
#include "BrowseLook.h"
#include "IPhoneBaseViewController.h"
#include "IPhoneMainViewController.h"
#include "LoadingView.h"
#include "MylistsLook.h"
#include "SearchCells.h"
#include "SearchReplies.h"
#include "StringManager.h"
#include "foundation/Digest.h"
#include "foundation/NotificationCenter.h"
#include "services/Analytics.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

using mylists::text;

namespace {

// Index 0 is the empty word for codes out of range; tabWord and pathWord pick the others.
constexpr const char* kTabWords[] = {"", "按频道", "按内容"};
constexpr const char* kPathWords[] = {"", "热门搜索", "历史搜索", "输入搜索"};
constexpr const char* kChannelWord = "SOUSUO_CHANNEL";
constexpr const char* kContentWord = "SOUSUO_CONTENT";

} // namespace

SearchViewController::SearchViewController(const std::string& nibName) : ui::ViewController(nibName) {}

// The footer, the field and the tables are handed plain pointers to this controller as delegate or
// data source. A view kept alive by someone else would call into a destroyed object if these links
// were not cut. The null checks cover a controller whose views are not there.
SearchViewController::~SearchViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    mylists::forgetAlerts(this);
    if (_footerView)
        _footerView->setDelegate(nullptr);
    if (ui::TextField* f = searchContentTextField())
        f->setDelegate(nullptr);
    for (ui::TableView* t : {searchHotTableView(), searchHistoryTableView(), channelResultableView(),
                             searchSetTableView(), searchVideoTableView(), noResultChannelTableView(),
                             noResultSetTableView(), noResultVideoTableView()})
        if (t) {
            t->setDataSource(nullptr);
            t->setDelegate(nullptr);
        }
}

// This needs a controller owned by a shared_ptr and cannot be used in the constructor or
// destructor, where shared_from_this has no owner to share.
std::shared_ptr<SearchViewController> SearchViewController::self()
{
    return std::static_pointer_cast<SearchViewController>(shared_from_this());
}

// Codes 1 to 6 hold both the tab and the source of a keyword. Odd ones (1, 3, 5) mean the channel
// tab and even ones the content tab; others, such as the 0 set on appearing, give an empty word.
const char* SearchViewController::tabWord(int code)
{
    return code <= 0 || code > 6 ? kTabWords[0] : kTabWords[code % 2 ? 1 : 2];
}

// Codes go in pairs: 1 and 2 give index 1, 3 and 4 index 2, 5 and 6 index 3. For 4 the integer
// division is 5 / 2 = 2, the history word.
const char* SearchViewController::pathWord(int code)
{
    return code <= 0 || code > 6 ? kPathWords[0] : kPathWords[(code + 1) / 2];
}

bool SearchViewController::channelTabSelected() const
{
    // The selected state of the button is the only record of the current tab; without the button
    // the content tab is assumed.
    return channalTabBtn() && channalTabBtn()->isSelected();
}

std::string SearchViewController::searchLabel(int code) const
{
    return std::string("搜索_") + tabWord(code);
}

void SearchViewController::event(const std::string& action, const std::string& label, const std::string& category)
{
    svc::AppAnalytics::shared().event(action, label, category);
}

// --- Appearance

void SearchViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // The observer holds a weak pointer, so the registration does not keep the controller alive
    // and a late notification finds nothing to call.
    std::weak_ptr<SearchViewController> weak = self();
    fnd::NotificationCenter::defaultCenter().addObserver(this, kLanguageDidChangeNotification,
                                                         [weak](const fnd::Notification&) {
                                                             if (auto s = weak.lock())
                                                                 s->languageChanged();
                                                         });
    const ui::Color selected = browse::hexColor(kSelectedColor);
    for (ui::Button* tab : {channalTabBtn(), contentTabBtn()}) {
        tab->setTitleColor(ui::Color::whiteColor(), ui::StateNormal);
        tab->setTitleColor(selected, ui::StateSelected);
    }
    for (ui::Button* b : {cancelSearchBtn(), cancelDeleteHistoryBtn(), editHistoryBtn()})
        b->setTitleColor(ui::Color::lightGray(), ui::StateNormal);
    // Hidden until the history has been loaded; leaveEditMode shows it when there are records to
    // edit.
    editHistoryBtn()->setHidden(true);

    _footerView = ZrRefreshFooterView::footer();
    _footerView->setDelegate(this);
    _footerView->setScrollView(m_containerResultView.lock());
}

void SearchViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // No keyword has been chosen yet, so the code is reset and a search repeated on appearing
    // reports empty words.
    sousuolujing = 0;
    total = 0;
    fieldShows(false);
    for (ui::View* v : std::initializer_list<ui::View*>{clearHistoryBtn(), cancelDeleteHistoryBtn(),
                                                       closeKeyBoardBtn(), containerResultView(),
                                                       searchResultNoneView()})
        v->setHidden(true);
    noResultHintLabel()->setTextColor(browse::hexColor(kSelectedColor));
}

void SearchViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    IPhoneMainViewController::showTabBar(false);
    languageChanged();
    lastKey.clear();
    // runTabHandler ignores a tab that is already selected, so the channel tab is deselected
    // first. That way its lists are loaded on every appearance, or the search is repeated when the
    // field still holds a keyword.
    channalTabBtn()->setSelected(false);
    channalTabBtnClicked(channalTabBtn());
}

void SearchViewController::languageChanged()
{
    // The outlets below are used without null checks, so the view must be loaded.
    if (!isViewLoaded())
        return;
    struct {
        ui::Button* button;
        const char* key;
    } buttons[] = {{channalTabBtn(), "search_channal_based"},
                   {contentTabBtn(), "search_content_based"},
                   {cancelSearchBtn(), "cancel"},
                   {cancelDeleteHistoryBtn(), "cancel"},
                   {editHistoryBtn(), "edit"}};
    for (const auto& b : buttons) {
        b.button->setTitle(text(b.key), ui::StateNormal);
        b.button->setTitle(text(b.key), ui::StateSelected);
    }
    struct {
        ui::Label* label;
        const char* key;
    } labels[] = {{searchHotTitleLabel(), "search_hot_title"},
                  {searchHistoryTitleLabel(), "search_history_title"},
                  {searchTextFieldHintLabel(), "search_input_hint"},
                  {noResultTuijianLabel(), "search_noresult_tuijian"},
                  {noResultHintLabel(), "search_noresult_hint"}};
    for (const auto& l : labels)
        l.label->setText(text(l.key));
}

// The clear button shows exactly when the field holds text; the hint
// when it does not.
void SearchViewController::fieldShows(bool hasText)
{
    clearSearchContentBtn()->setHidden(!hasText);
    searchTextFieldHintLabel()->setHidden(hasText);
}

// --- Tabs and the hot list

void SearchViewController::channalTabBtnClicked(ui::Control*)
{
    runTabHandler(true);
}

void SearchViewController::contentTabBtnClicked(ui::Control*)
{
    runTabHandler(false);
}

// Selects a tab and either repeats the field's keyword there or loads the tab's hot words and
// history. A tap on the selected tab does nothing, so callers that want a reload deselect it
// first.
void SearchViewController::runTabHandler(bool channelTab)
{
    ui::Button* mine = channelTab ? channalTabBtn() : contentTabBtn();
    ui::Button* other = channelTab ? contentTabBtn() : channalTabBtn();
    if (mine->isSelected())
        return;
    lastKey = searchContentTextField()->text();
    mine->setSelected(true);
    other->setSelected(false);
    if (!lastKey.empty()) {
        getSearchResult(lastKey);
        return;
    }
    // The search still out was abandoned with the field: its reply, or the
    // recommendations it would ask for, would replace this tab's hot list.
    cancelTag(requestSousuoDataTimeStamp);
    cancelTag(requestNORESULTDataTimeStamp);
    cancelTag(requestSOUSUO_CONTENT_LOADMOREDataTimeStamp);
    cancelLookups();
    // An answer that slips past the cancelling still carries the old generation and is dropped by
    // lookupDone.
    m_generation++;
    searchContentTextField()->setText("");
    fieldShows(false);
    containerView()->scrollRectToVisible(ui::Rect(0, 0, 1, 1), false);
    // The hot reply is appended to this list, so it has to be empty before the request goes out.
    // Both tables are reloaded at once so that they do not show rows without entries.
    hotDataArray.clear();
    historyDataArray.clear();
    searchHotTableView()->reloadData();
    ISEDIT = false;
    searchHistoryTableView()->reloadData();
    containerView()->setHidden(false);
    containerResultView()->setHidden(true);
    (channelTab ? searchResultSetView() : channelResultView())->setHidden(true);
    cancelTag(requestHotDataTimeStamp);
    // The suffix records the tab that asked, and requestDidReturn uses it to load that tab's
    // history along with the hot words.
    requestHotDataTimeStamp = Request::newTag() + (channelTab ? "+channel" : "+content");
    const char* entry = channelTab ? "channelhot_url" : "hotwords_url";
    sendGet(requestHotDataTimeStamp, AppDelegate::sharedInstance().urlByTag(entry).value_or(""), true);
}

void SearchViewController::leftBtnClick(ui::Control*, const std::string& searchKey)
{
    hotKeyTapped(searchKey);
}

void SearchViewController::rightBtnClick(ui::Control*, const std::string& searchKey)
{
    hotKeyTapped(searchKey);
}

void SearchViewController::hotKeyTapped(const std::string& keyword)
{
    // Set before the search because getSearchResult reports it; 1 and 2 both stand for a hot word.
    sousuolujing = channelTabSelected() ? 1 : 2;
    getSearchResult(keyword);
    event(keyword, searchLabel(channelTabSelected() ? 1 : 2), kPathWords[1]);
}

// --- History

void SearchViewController::showHistoryButtons(bool editing)
{
    // The edit button and the pair of cancel and clear buttons replace each other.
    editHistoryBtn()->setHidden(editing);
    cancelDeleteHistoryBtn()->setHidden(!editing);
    clearHistoryBtn()->setHidden(!editing);
}

void SearchViewController::leaveEditMode()
{
    ISEDIT = false;
    // With no records there is nothing to edit, so the edit button stays hidden as well.
    editHistoryBtn()->setHidden(historyDataArray.empty());
    cancelDeleteHistoryBtn()->setHidden(true);
    clearHistoryBtn()->setHidden(true);
}

void SearchViewController::editHistoryBtnClicked(ui::Control*)
{
    if (historyDataArray.empty()) {
        AppUtily::showOKAlertView(0, nullptr, text("clear_empty"));
        return;
    }
    showHistoryButtons(true);
    // ISEDIT must be set before the reload, since cellForRow reads it to show the delete controls
    // and shift the label.
    ISEDIT = true;
    searchHistoryTableView()->reloadData();
}

void SearchViewController::cancelDeleteHistoryBtnClicked(ui::Control*)
{
    showHistoryButtons(false);
    ISEDIT = false;
    searchHistoryTableView()->reloadData();
    layoutHotAndHistory(false);
}

void SearchViewController::historyCellDeleteBtnClicked(ui::Control* sender)
{
    if (!sender || sender->tag() < 0 || sender->tag() >= (int)historyDataArray.size())
        return;
    // The record is copied, as the array entry goes away with the erase below.
    const SearchHistoryModel record = historyDataArray[sender->tag()];
    if (channelTabSelected())
        SearchHistoryModel::deleteHistoryChannel(record);
    else
        SearchHistoryModel::deleteHistoryContent(record);
    // Later records move up by one: after deleting row 1 of 3, the former row 2 is row 1. The
    // reload below gives the cells their new tags; without it the next tap would hit the wrong
    // record.
    historyDataArray.erase(historyDataArray.begin() + sender->tag());
    // Deleting the last record also ends edit mode, because no delete button is left to show.
    if (historyDataArray.empty()) {
        ISEDIT = false;
        editHistoryBtn()->setHidden(true);
        cancelDeleteHistoryBtn()->setHidden(true);
        clearHistoryBtn()->setHidden(true);
    }
    searchHistoryTableView()->reloadData();
}

void SearchViewController::clearHistoryBtnClicked(ui::Control*)
{
    // This only asks; the clearing happens in clickedButtonAtIndex once the alert is answered.
    AppUtily::showOKCancelAlertView(kClearAlertTag, this, text("search_clear_hint"));
}

void SearchViewController::clickedButtonAtIndex(ui::AlertView& alert, int index)
{
    // Only button 1 of this alert clears the history; any other answer leaves it as it is.
    if (alert.tag != kClearAlertTag || index != 1)
        return;
    historyDataArray.clear();
    // The tabs keep separate histories, so only the selected tab's stored records are cleared.
    if (channelTabSelected())
        SearchHistoryModel::clearHistoryChannel();
    else
        SearchHistoryModel::clearHistoryContent();
    ISEDIT = false;
    editHistoryBtn()->setHidden(true);
    cancelDeleteHistoryBtn()->setHidden(true);
    clearHistoryBtn()->setHidden(true);
    searchHistoryTableView()->reloadData();
    layoutHotAndHistory(false);
}

// Sizes the hot and history tables to their rows and stacks the sections. wholeArea is passed when
// the hot words have changed as well; after edits to the history alone the hot section keeps its
// frame.
void SearchViewController::layoutHotAndHistory(bool wholeArea)
{
    const bool small = ui::Screen::main().bounds().height() < 500;
    if (wholeArea) {
        ui::TableView* hot = searchHotTableView();
        // The division is done on integers before the cast, so 5 hot words give 3 rows and not 2.5
        // or 3.5.
        const double rows = (double)((hotDataArray.size() + 1) / 2);
        hot->setFrame(ui::Rect(0, hot->frame().y(), 320, rows * kHotRowHeight));
        searchHotView()->setFrame(ui::Rect(0, searchHotView()->frame().y(), 320, hot->frame().height() + 30));
    }
    ui::TableView* history = searchHistoryTableView();
    history->setFrame(ui::Rect(0, history->frame().y(), 320, historyDataArray.size() * kHistoryRowHeight));
    // The history hangs 5 below the hot section, which therefore has to be sized first.
    searchHistoryView()->setFrame(
        ui::Rect(0, searchHotView()->frame().maxY() + 5, 320, history->frame().height() + 50));
    containerView()->setContentSize(
        ui::Size(ui::Screen::main().bounds().width(),
                 searchHotView()->frame().height() + searchHistoryView()->frame().height() + (small ? 148 : 60)));
}

// --- Keyword entry

void SearchViewController::textFieldDidBeginEditing(ui::TextField& field)
{
    closeKeyBoardBtn()->setHidden(false);
    // The button must lie on top to receive the tap that closes the keyboard.
    view()->bringSubviewToFront(closeKeyBoardBtn());
    if (field.text().empty())
        fieldShows(false);
}

// Runs before the edit is applied, so it works out the resulting text itself: deleting the only
// character gives an empty text and brings the hint back. It returns true to let every edit
// through.
bool SearchViewController::textField(ui::TextField& field, ui::TextRange range, const std::string& replacement)
{
    // Composing text is part of the field's text, so it counts here too.
    fieldShows(!ui::utf16::replace(field.text(), range, replacement).empty());
    return true;
}

bool SearchViewController::textFieldShouldReturn(ui::TextField& field)
{
    field.resignFirstResponder();
    closeKeyBoardBtn()->setHidden(true);
    const bool channel = channelTabSelected();
    // 5 and 6 stand for a typed keyword and are set before the search that reports them.
    sousuolujing = channel ? 5 : 6;
    const std::string keyword = field.text();
    getSearchResult(keyword);
    if (keyword.empty())
        fieldShows(false);
    event(keyword, searchLabel(channel ? 1 : 2), kPathWords[3]);
    return true;
}

void SearchViewController::closeKeyBoardBgClicked(ui::Control*)
{
    searchContentTextField()->resignFirstResponder();
    closeKeyBoardBtn()->setHidden(true);
}

void SearchViewController::clearSearchContentBtnClicked(ui::Control*)
{
    searchContentTextField()->setText("");
    fieldShows(false);
    lastKey.clear();
    const bool channel = channelTabSelected();
    (channel ? channalTabBtn() : contentTabBtn())->setSelected(false);
    runTabHandler(channel);
}

// --- Searching

void SearchViewController::sendGet(const std::string& tag, const std::string& url, bool busy)
{
    // The answer comes back to requestDidReturn under the same tag, so callers store the tag
    // before they call this.
    Request().requestGet(tag, url, self(), true);
    if (busy)
        LoadingView::showLoading();
}

void SearchViewController::cancelTag(std::string& tag)
{
    // The tag is taken by reference so that the member is emptied too: an empty tag means nothing
    // is outstanding, and no reply can match it any more.
    if (!tag.empty())
        Request::cancelRequestByTag(tag, this);
    tag.clear();
}

void SearchViewController::cancelLookups()
{
    for (const auto& [tag, lookup] : m_lookups)
        Request::cancelRequestByTag(tag, this);
    m_lookups.clear();
    // Rows already built go as well; left behind, they would count towards the next set and
    // complete it too early.
    m_pendingModels.clear();
}

// The one way into a search, for typed, hot and history keywords and for a change of tab. It
// resets paging, abandons what the last search still waits for, stores the keyword in the tab's
// history and sends the request.
void SearchViewController::getSearchResult(const std::string& keyword)
{
    containerResultView()->scrollRectToVisible(ui::Rect(0, 0, 1, 1), false);
    nowPage = 1;
    searchContentTextField()->setText(keyword);
    fieldShows(!keyword.empty());
    const std::string encoded = fnd::percentEscapeComponent(keyword);

    // What the last search still waits for belongs to it alone.
    cancelTag(requestSousuoDataTimeStamp);
    cancelTag(requestNORESULTDataTimeStamp);
    cancelTag(requestSOUSUO_CONTENT_LOADMOREDataTimeStamp);
    cancelLookups();
    // Rows are accepted only from lookups of the current generation, so raising it here disowns
    // the older ones.
    m_generation++;
    // The footer may still be marked as having loaded everything by an earlier search; this opens
    // it for paging again.
    _footerView->endRefreshingAllLoaded(false);

    AppDelegate& app = AppDelegate::sharedInstance();
    std::string url;
    const char* word;
    // nowKey is kept for later pages and for the player's records, independent of what is typed
    // into the field afterwards.
    nowKey = lastKey = keyword;
    if (channelTabSelected()) {
        SearchHistoryModel::addHistoryChannel(keyword);
        url = app.urlByTag("sotv_url").value_or("") + "qtext=" + encoded;
        word = kChannelWord;
    } else {
        // The first page is appended to this list, so it must start empty. Two tables read it, and
        // both are reloaded to match.
        videoDataArray.clear();
        searchVideoTableView()->reloadData();
        noResultVideoTableView()->reloadData();
        SearchHistoryModel::addHistoryContent(keyword);
        url = app.urlByTag("so_url").value_or("") + "qtext=" + encoded + "&page=1&pagesize=20&type=1&highlight=0";
        word = kContentWord;
    }
    event(keyword, searchLabel(sousuolujing), pathWord(sousuolujing));
    // The word in front names the tab that searched; dataRequestContentOkHandle and
    // requestDidReturn look for it in the tag.
    requestSousuoDataTimeStamp = std::string(word) + "_" + Request::newTag();
    sendGet(requestSousuoDataTimeStamp, url, true);
}

void SearchViewController::requestRecommendations()
{
    cancelTag(requestNORESULTDataTimeStamp);
    requestNORESULTDataTimeStamp = Request::newTag();
    sendGet(requestNORESULTDataTimeStamp, AppDelegate::sharedInstance().urlByTag("sotj_url").value_or(""), true);
}

void SearchViewController::requestDidReturn(const std::string& tag, const std::string&, const fnd::Json& json)
{
    auto lookup = m_lookups.find(tag);
    if (lookup != m_lookups.end()) {
        // The entry is copied before the erase destroys it. It is removed first, so each answer is
        // handled once.
        const Lookup l = lookup->second;
        m_lookups.erase(lookup);
        if (json.isNull())
            LoadingView::showError(text("loading_fail"));
        else
            LoadingView::dismiss();
        // A null answer is passed on too, since the rows are shown only when every record has been
        // answered for.
        lookupDone(l, json);
        return;
    }
    // Each test first rules out an empty stored tag, which stands for no request. A reply that
    // matches none of the four changes no list.
    const bool search = !requestSousuoDataTimeStamp.empty() && tag == requestSousuoDataTimeStamp;
    const bool recommendations = !requestNORESULTDataTimeStamp.empty() && tag == requestNORESULTDataTimeStamp;
    const bool hot = !requestHotDataTimeStamp.empty() && tag == requestHotDataTimeStamp;
    const bool page = !requestSOUSUO_CONTENT_LOADMOREDataTimeStamp.empty() &&
                      tag == requestSOUSUO_CONTENT_LOADMOREDataTimeStamp;
    // A search or recommendations reply that is not an object is no reply.
    if (json.isNull() || ((search || recommendations) && !json.isObject())) {
        LoadingView::showError(text("loading_fail"));
        return;
    }
    if (search) {
        const std::string flag = json["flag"].textValue();
        if (flag == "ok") {
            // NORESULT is set before the handler because the layout it triggers chooses its tables
            // by it; the recommendations below follow the same order.
            NORESULT = false;
            dataRequestContentOkHandle(json, tag);
        } else if (flag == "no_result" || flag == "empty") {
            requestRecommendations();
        }
    } else if (recommendations) {
        NORESULT = true;
        _footerView->endRefreshingAllLoaded(true);
        dataRequestNoResult(json);
    } else if (hot) {
        // "+channel" is 8 characters long; the size test keeps the subtraction from wrapping
        // around on a short tag.
        const bool channel = tag.size() > 8 && tag.compare(tag.size() - 8, 8, "+channel") == 0;
        // Unlike the other replies, this one is itself the list; anything else yields no entries.
        for (const fnd::Json& e : searchreply::objectsOf(json))
            if (hotDataArray.size() < searchreply::kMaxReplyItems)
                hotDataArray.push_back(e);
        searchHotTableView()->reloadData();
        // The history is loaded together with the hot words, so after a failed hot request it
        // stays empty. The layout comes after both arrays are filled, as it counts their rows.
        historyDataArray =
            channel ? SearchHistoryModel::getHistoryChannelArray() : SearchHistoryModel::getHistoryContentArray();
        searchHistoryTableView()->reloadData();
        layoutHotAndHistory(true);
        leaveEditMode();
    } else if (page) {
        loadMoreData(json);
        _footerView->endRefreshing();
    }
    LoadingView::dismiss();
    // Only the current search or recommendations switch areas: a reply of
    // the other tab's search brings the hot area back.
    if (search || recommendations)
        switchAreas(tag.find(channelTabSelected() ? kContentWord : kChannelWord) == std::string::npos);
}

void SearchViewController::switchAreas(bool ownTab)
{
    // Recommendations use one view for both tabs, so the sections of the normal results are hidden
    // and ownTab plays no part.
    if (NORESULT) {
        searchResultNoneView()->setHidden(false);
        searchResultSetView()->setHidden(true);
        searchResultVideoView()->setHidden(true);
        channelResultView()->setHidden(true);
        containerView()->setHidden(true);
        containerResultView()->setHidden(false);
        return;
    }
    searchResultNoneView()->setHidden(true);
    if (channelTabSelected()) {
        searchResultSetView()->setHidden(true);
        searchResultVideoView()->setHidden(true);
        channelResultView()->setHidden(false);
    } else {
        channelResultView()->setHidden(true);
        // Sections without entries are hidden, so a content search may show sets, videos or both.
        searchResultVideoView()->setHidden(videoDataArray.empty());
        searchResultSetView()->setHidden(setDataArray.empty());
    }
    // Exactly one of the two areas is visible: the results for a reply of the selected tab, the
    // hot words and history otherwise.
    containerView()->setHidden(ownTab);
    containerResultView()->setHidden(!ownTab);
}

// --- Closing

void SearchViewController::cancelSearchBtnClicked(ui::Control*)
{
    // The requests are cancelled before the check on the view, so they end even when no view is
    // loaded.
    cancelLookups();
    cancelTag(requestHotDataTimeStamp);
    cancelTag(requestSousuoDataTimeStamp);
    cancelTag(requestNORESULTDataTimeStamp);
    cancelTag(requestSOUSUO_CONTENT_LOADMOREDataTimeStamp);
    LoadingView::dismiss();
    if (!isViewLoaded())
        return;
    // The backdrop is a sibling of this view and is reached through the parent, so it has to be
    // found before the view leaves it.
    if (ui::View* parent = view()->superview())
        if (ui::View* backdrop = parent->viewWithTag(kSearchBackdropTag))
            backdrop->removeFromSuperview();
    // The view is taken out by hand, so the calls around the removal tell the controller that it
    // is disappearing, without animation.
    beginAppearanceTransition(false, false);
    view()->removeFromSuperview();
    endAppearanceTransition();
    // Undoes the hiding of the tab bar in viewDidAppear.
    IPhoneMainViewController::showTabBar(true);
}
