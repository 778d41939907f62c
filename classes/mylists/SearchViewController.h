#pragma once
// The search overlay the base screen's search button opens over any tab.
// Two tabs, by channel and by content. With an empty field a tab shows its
// hot keywords (two to a row) and the viewer's own history of that tab,
// which can be edited. A keyword typed and confirmed, or a hot keyword or
// history row tapped, searches the selected tab: channels with what they
// broadcast now, or sets and videos with paging; when nothing is found,
// recommended channels, sets and videos. A tapped result goes to the
// player. Made from the interface file "SearchViewController".
//
// Replies are told apart by their tags only: each search start makes a new
// generation, and the now-playing lookups carry theirs, so an answer of an
// earlier search or of the recommendations never lands on rows of the
// current one. Channel rows are built in a pending list that replaces the
// shown one once every lookup has answered or failed.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Request.h"
#include "ScreenFactory.h"
#include "SearchHistoryModel.h"
#include "ZhiboModel.h"
#include "ZrRefreshFooterView.h"
#include "foundation/Json.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
class Control;
class ImageView;
class Label;
class ScrollView;
} // namespace ui

class SearchChannelCellDelegate {
public:
    virtual ~SearchChannelCellDelegate() = default;
    virtual void leftBtnClick(ui::Control* sender, const std::string& searchKey) = 0;
    virtual void rightBtnClick(ui::Control* sender, const std::string& searchKey) = 0;
};

class SearchViewController : public ui::ViewController,
                             public TabBarIsShowingSettable,
                             public RequestDelegate,
                             public SearchChannelCellDelegate,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::TextFieldDelegate,
                             public ui::AlertViewDelegate,
                             public ZrRefreshBaseViewDelegate {
public:
    static constexpr const char* kNibName = "SearchViewController";
    static constexpr const char* kSelectedColor = "#009ce5";
    static constexpr double kHotRowHeight = 44;
    static constexpr double kHistoryRowHeight = 44;
    static constexpr double kResultRowHeight = 105;
    static constexpr int kPageSize = 20;
    static constexpr int kClearAlertTag = 1;
    static constexpr const char* kPlaceholder = "d-290x164.png";

    explicit SearchViewController(const std::string& nibName = kNibName);
    ~SearchViewController() override;
    const char* className() const override { return "SearchViewController"; }
    // Registers its interface file and those of its four cells.
    static void registerNib();

    // Stored; read nowhere.
    void setTabBarIsShowing(bool showing) override { m_tabBarIsShowing = showing; }
    bool tabBarIsShowing() const { return m_tabBarIsShowing; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void languageChanged();

    // --- Actions of the interface file
    void channalTabBtnClicked(ui::Control* sender);
    void contentTabBtnClicked(ui::Control* sender);
    void clearSearchContentBtnClicked(ui::Control* sender);
    // Cancels every request, dismisses the busy indicator, removes the
    // backdrop (tag 1910) and the overlay's view, shows the tab bar.
    void cancelSearchBtnClicked(ui::Control* sender);
    void closeKeyBoardBgClicked(ui::Control* sender);
    void editHistoryBtnClicked(ui::Control* sender);
    void cancelDeleteHistoryBtnClicked(ui::Control* sender);
    void clearHistoryBtnClicked(ui::Control* sender);
    void historyCellDeleteBtnClicked(ui::Control* sender);
    void searchSetTableViewBtnClicked(ui::Control* sender);
    void nosearchSetTableViewBtnClicked(ui::Control* sender);

    // --- Hot keywords
    void leftBtnClick(ui::Control* sender, const std::string& searchKey) override;
    void rightBtnClick(ui::Control* sender, const std::string& searchKey) override;

    // --- Searching and replies
    void getSearchResult(const std::string& keyword);
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    void dataRequestContentOkHandle(const fnd::Json& reply, const std::string& tag);
    void loadNowEpgData(const std::string& channelId, int index);
    void channelImformation(int index, const fnd::Json& json);
    void dataRequestNoResult(const fnd::Json& reply);
    void loadMoreData(const fnd::Json& reply);
    void refreshViewBeginRefreshing(ZrRefreshBaseView& refreshView) override;
    void searchResultManage();
    void adjustResultViewRect();
    // 59 -> 00'59", 3725 -> " 1:02'05"".
    static std::string getVideoParseTime(const fnd::Json& seconds);
    // The number of pages of 20 for a total.
    static int pagesFor(int total) { return total > 0 ? (total + kPageSize - 1) / kPageSize : 0; }
    // A set row's height for its titles: 140 when one wraps past 30 points.
    static double setRowHeight(const std::vector<std::string>& titles);

    // --- Keyword entry
    void textFieldDidBeginEditing(ui::TextField& field) override;
    bool textField(ui::TextField& field, ui::TextRange range, const std::string& replacement) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // --- The eight tables
    int numberOfRows(ui::TableView& table, int section) override;
    double heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // --- State
    std::vector<fnd::Json> hotDataArray;
    std::vector<SearchHistoryModel> historyDataArray;
    std::vector<fnd::Json> channalDataArray;
    std::vector<ZhiboModelPtr> channalModelDataArray; // the channel rows shown
    std::vector<fnd::Json> setDataArray;
    std::vector<fnd::Json> videoDataArray;
    std::string requestHotDataTimeStamp;
    std::string requestSousuoDataTimeStamp;
    std::string requestNORESULTDataTimeStamp;
    std::string requestSOUSUO_CONTENT_LOADMOREDataTimeStamp;
    bool NORESULT = false;
    bool ISEDIT = false;
    int sousuolujing = 0;
    std::string nowKey;
    std::string lastKey;
    int nowPage = 1;
    int totalPage = 0;
    int total = 0;
    // The now-playing lookups in flight, each with the search generation
    // and the record index it answers.
    struct Lookup {
        unsigned generation = 0;
        int index = 0;
    };
    const std::map<std::string, Lookup>& lookupTags() const { return m_lookups; }
    unsigned generation() const { return m_generation; }

    // The words of a path code ("" for 0).
    static const char* tabWord(int code);
    static const char* pathWord(int code);
    bool channelTabSelected() const;

    // --- Views
    ui::Button* channalTabBtn() const { return m_channalTabBtn.lock().get(); }
    ui::Button* contentTabBtn() const { return m_contentTabBtn.lock().get(); }
    ui::TextField* searchContentTextField() const { return m_searchContentTextField.lock().get(); }
    ui::Label* searchTextFieldHintLabel() const { return m_searchTextFieldHintLabel.lock().get(); }
    ui::Button* clearSearchContentBtn() const { return m_clearSearchContentBtn.lock().get(); }
    ui::Button* cancelSearchBtn() const { return m_cancelSearchBtn.lock().get(); }
    ui::Button* closeKeyBoardBtn() const { return m_closeKeyBoardBtn.lock().get(); }
    ui::ScrollView* containerView() const { return m_containerView.lock().get(); }
    ui::View* searchHotView() const { return m_searchHotView.lock().get(); }
    ui::Label* searchHotTitleLabel() const { return m_searchHotTitleLabel.lock().get(); }
    ui::TableView* searchHotTableView() const { return m_searchHotTableView.lock().get(); }
    ui::View* searchHistoryView() const { return m_searchHistoryView.lock().get(); }
    ui::Label* searchHistoryTitleLabel() const { return m_searchHistoryTitleLabel.lock().get(); }
    ui::TableView* searchHistoryTableView() const { return m_searchHistoryTableView.lock().get(); }
    ui::Button* editHistoryBtn() const { return m_editHistoryBtn.lock().get(); }
    ui::Button* cancelDeleteHistoryBtn() const { return m_cancelDeleteHistoryBtn.lock().get(); }
    ui::Button* clearHistoryBtn() const { return m_clearHistoryBtn.lock().get(); }
    ui::ScrollView* containerResultView() const { return m_containerResultView.lock().get(); }
    ui::ImageView* searchResultBgImg() const { return m_searchResultBgImg.lock().get(); }
    ui::View* channelResultView() const { return m_channelResultView.lock().get(); }
    ui::Label* channelResulLabel() const { return m_channelResulLabel.lock().get(); }
    ui::TableView* channelResultableView() const { return m_channelResultableView.lock().get(); }
    ui::View* searchResultSetView() const { return m_searchResultSetView.lock().get(); }
    ui::Label* searchResultSetTitleLabel() const { return m_searchResultSetTitleLabel.lock().get(); }
    ui::TableView* searchSetTableView() const { return m_searchSetTableView.lock().get(); }
    ui::View* searchResultVideoView() const { return m_searchResultVideoView.lock().get(); }
    ui::Label* searchResultVideoTitleLabel() const { return m_searchResultVideoTitleLabel.lock().get(); }
    ui::TableView* searchVideoTableView() const { return m_searchVideoTableView.lock().get(); }
    ui::View* searchResultNoneView() const { return m_searchResultNoneView.lock().get(); }
    ui::Label* noResultHintLabel() const { return m_noResultHintLabel.lock().get(); }
    ui::Label* noResultTuijianLabel() const { return m_noResultTuijianLabel.lock().get(); }
    ui::TableView* noResultChannelTableView() const { return m_noResultChannelTableView.lock().get(); }
    ui::TableView* noResultSetTableView() const { return m_noResultSetTableView.lock().get(); }
    ui::TableView* noResultVideoTableView() const { return m_noResultVideoTableView.lock().get(); }
    ZrRefreshFooterView* footerView() const { return _footerView.get(); }

private:
    friend struct SearchViewControllerNib;
    std::shared_ptr<SearchViewController> self();
    void runTabHandler(bool channelTab);
    void layoutHotAndHistory(bool wholeArea);
    void showHistoryButtons(bool editing);
    void leaveEditMode();
    void fieldShows(bool hasText);
    void sendGet(const std::string& tag, const std::string& url, bool busy);
    void cancelTag(std::string& tag);
    void cancelLookups();
    void requestRecommendations();
    void switchAreas(bool ownTab);
    void hotKeyTapped(const std::string& keyword);
    void event(const std::string& action, const std::string& label, const std::string& category);
    std::string searchLabel(int code) const;
    void startLookups();
    // The channel rows replaced, both channel tables reloaded with them.
    void showChannelRows(std::vector<ZhiboModelPtr> rows, bool recommended);
    void lookupDone(const Lookup& lookup, const fnd::Json& json);
    std::vector<std::string> setTitles(bool recommended, int row) const;
    std::shared_ptr<ui::TableViewCell> channelCell(ui::TableView& table, int row);
    std::shared_ptr<ui::TableViewCell> setCell(ui::TableView& table, int row, bool recommended);
    std::shared_ptr<ui::TableViewCell> videoCell(ui::TableView& table, int row, bool recommended);
    void playChannel(int row, bool recommended);
    void playVideo(int row, bool recommended);
    void playSet(ui::Control* sender, bool recommended);

    bool m_tabBarIsShowing = false;
    unsigned m_generation = 0;
    std::map<std::string, Lookup> m_lookups;
    std::vector<ZhiboModelPtr> m_pendingModels; // the rows of the lookups answered so far
    bool m_channelRowsRecommended = false;      // channalModelDataArray holds recommendations
    std::shared_ptr<ZrRefreshFooterView> _footerView;

    std::weak_ptr<ui::Button> m_channalTabBtn, m_contentTabBtn, m_clearSearchContentBtn, m_cancelSearchBtn,
        m_closeKeyBoardBtn, m_editHistoryBtn, m_cancelDeleteHistoryBtn, m_clearHistoryBtn;
    std::weak_ptr<ui::TextField> m_searchContentTextField;
    std::weak_ptr<ui::Label> m_searchTextFieldHintLabel, m_searchHotTitleLabel, m_searchHistoryTitleLabel,
        m_channelResulLabel, m_searchResultSetTitleLabel, m_searchResultVideoTitleLabel, m_noResultHintLabel,
        m_noResultTuijianLabel;
    std::weak_ptr<ui::ScrollView> m_containerView, m_containerResultView;
    std::weak_ptr<ui::View> m_searchHotView, m_searchHistoryView, m_channelResultView, m_searchResultSetView,
        m_searchResultVideoView, m_searchResultNoneView;
    std::weak_ptr<ui::ImageView> m_searchResultBgImg;
    std::weak_ptr<ui::TableView> m_searchHotTableView, m_searchHistoryTableView, m_channelResultableView,
        m_searchSetTableView, m_searchVideoTableView, m_noResultChannelTableView, m_noResultSetTableView,
        m_noResultVideoTableView;
};
