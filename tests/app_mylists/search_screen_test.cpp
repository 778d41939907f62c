// The search overlay opened from the live tab's search button, on the real
// search-history store, against the simulator's search, recommendation and
// now-playing routes: hot words and history of each tab, typing and
// composing, the channel rows built from the lookups (in reply order, late
// and failed answers), content pages, recommendations, the hand-offs to
// the player, replies that come too late or in the wrong shape, closing;
// pictures of hot words, history editing, each result tab and the
// recommendations.
#include <algorithm>

#include "MylistsTest.h"
#include "SearchCells.h"
#include "SearchHistoryModel.h"
#include "SearchReplies.h"
#include "SearchViewController.h"
#include "ZhiboModelCell.h"
#include "foundation/Digest.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"

namespace search_screen_test {

// Each tab has its own hot list: this path serves the channel tab and kWordsPath the content tab.
// The tests count requests on the two separately to see which tab asked.
constexpr const char* kHotPath = "/json/search/channelhot.json";
constexpr const char* kWordsPath = "/json/search/hotwords.json";
// The search paths are split the same way: sotv.json answers a keyword on the channel tab and
// so.json on the content tab. sotj.json supplies the recommendations for either tab when a search
// finds nothing.
constexpr const char* kSotvPath = "/json/search/sotv.json";
constexpr const char* kSoPath = "/json/search/so.json";
constexpr const char* kSotjPath = "/json/search/sotj.json";

// An entry without a title comes out as "?" and not as "", because the empty keyword is a real
// history entry and the two must stay distinguishable in a comparison.
std::vector<std::string> keywords(const std::vector<SearchHistoryModel>& list)
{
    std::vector<std::string> out;
    for (const auto& h : list)
        out.push_back(h.historyTitle.value_or("?"));
    return out;
}

// The order of the list is kept, since several tests compare it with the order in which the
// lookups answered.
std::vector<std::string> channelIds(const std::vector<ZhiboModelPtr>& list)
{
    std::vector<std::string> out;
    for (const auto& m : list)
        out.push_back(m->channelId);
    return out;
}

// With autoImg "0" the row shows imgUrl as its thumbnail; with "1" it builds the address of a
// still from the channel id instead. The title is derived from the id, so a test can tell from a
// label which channel a row holds.
std::string channelRecord(const std::string& id, const std::string& autoImg = "0")
{
    return fnd::Json::object()
        .set("channelId", id)
        .set("title", "台 " + id)
        .set("channelImg", "http://127.0.0.1:9/logo/" + id + ".png")
        .set("imgUrl", "http://127.0.0.1:9/thumb/" + id + ".png")
        .set("autoImg", autoImg)
        .set("p2pUrl", id + "-p2p")
        .set("liveUrl", "http://127.0.0.1:9/live/" + id)
        .set("shareUrl", "http://127.0.0.1:9/share/" + id)
        .dump();
}

// Joins the records into one reply with flag "ok". The comma goes in front of each record but the
// first, so no ids give an empty but well-formed "tv_channel":[].
std::string channelReply(const std::vector<std::string>& ids)
{
    std::string list;
    for (const auto& id : ids)
        list += (list.empty() ? "" : ",") + channelRecord(id);
    return "{\"flag\":\"ok\",\"tv_channel\":[" + list + "]}";
}

} // namespace search_screen_test

using namespace search_screen_test;

// Fixture for the overlay. A test usually cans its replies with answer(), living() or the
// inherited nowPlaying(), opens the overlay with openSearch(), and drives it with typeAndReturn(),
// or with typeAndLeave() when something has to happen while the reply is still out.
class SearchScreenTest : public MylistsTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first; both histories are then emptied, because the store is the
        // real one and keywords left in it would change the lists and frames a test expects.
        MylistsTest::SetUp();
        SearchHistoryModel::clearHistoryChannel();
        SearchHistoryModel::clearHistoryContent();
    }

    // The live tab's search button tapped; the overlay once its hot list is in.
    SearchViewController* openSearch()
    {
        // Expectations are used here and not assertions, because a gtest ASSERT can't return from
        // a function with a result. Callers therefore check the returned pointer with ASSERT_NE;
        // the cast gives null for a controller of another class.
        ZhiboViewController* live = liveTab();
        EXPECT_NE(live, nullptr);
        tapOn(*live->baseRightButton());
        settle();
        auto* s = dynamic_cast<SearchViewController*>(live->baseSearchViewController());
        EXPECT_NE(s, nullptr);
        return s;
    }

    // A canned reply for one decoded query value of a search path.
    bool answer(const std::string& path, const std::string& qtext, const std::string& body, int status = 200,
                int delayMs = 0, const std::string& type = "application/json; charset=utf-8")
    {
        // The route applies to one keyword, so a test can give consecutive searches different
        // bodies, statuses and delays. The result says whether the simulator took the route, which
        // is why callers assert it: otherwise a later failure would point at the wrong place.
        return m_sim.Control("route", fnd::Json::object()
                                          .set("path", path)
                                          .set("query", fnd::Json::object().set("qtext", qtext))
                                          .set("status", status)
                                          .set("body", body)
                                          .set("content_type", type)
                                          .set("delay_ms", delayMs));
    }

    // Typed into the field as a person types, then the return key, leaving
    // what it asked for still out.
    void typeAndLeave(SearchViewController& s, const std::string& text)
    {
        // An ASSERT in this void helper ends only the helper, not the test that called it. The old
        // text is removed by single deletions, so the field passes through the same edits as under
        // a user's finger before the new text goes in.
        ui::TextField& f = *s.searchContentTextField();
        tapOn(f);
        ASSERT_TRUE(f.isFirstResponder());
        while (!f.text().empty())
            f.deleteBackward();
        // For an empty text nothing is typed and return is pressed on the emptied field, which is
        // how the tests search for the empty keyword.
        if (!text.empty())
            ASSERT_TRUE(f.type(text));
        f.pressReturn();
    }

    // The same, and what it asked for answered.
    void typeAndReturn(SearchViewController& s, const std::string& text)
    {
        // settle() afterwards makes this the helper for tests that look at the finished result. It
        // isn't suited to tests about replies still on their way.
        typeAndLeave(s, text);
        settle();
    }

    // The decoded "qtext" values a path was asked for, in order.
    std::vector<std::string> qtexts(const std::string& path) const
    {
        std::vector<std::string> out;
        for (const std::string& q : queries(path)) {
            // Splits at "&" before decoding, so an encoded "&" inside a keyword can't cut it in
            // two. For "qtext=a%26b&page=1" the first "&" is at 11, the pair "qtext=a%26b" decodes
            // to "a&b", and the second pair, starting at 12, is passed over.
            for (size_t at = 0; at <= q.size();) {
                size_t amp = q.find('&', at);
                std::string pair = q.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
                // rfind with position 0 can match only at the start, so this tests for the prefix;
                // a parameter whose name merely ends in "qtext" isn't taken.
                if (pair.rfind("qtext=", 0) == 0)
                    out.push_back(fnd::percentDecode(pair.substr(6)));
                if (amp == std::string::npos)
                    break;
                at = amp + 1;
            }
        }
        return out;
    }

    // Null when the table gives no cell or one of another class, so callers check it before
    // reading labels.
    static std::shared_ptr<ZhiboModelCell> channelRow(ui::TableView& t, int row)
    {
        return std::dynamic_pointer_cast<ZhiboModelCell>(t.cellForRow(ui::IndexPath(0, row)));
    }

    ui::Image shotOf(const std::string& file) { return shot(file); }

    // A now-playing answer for one id, of any status.
    bool living(const std::string& c, const std::string& body, int status)
    {
        // Unlike nowPlaying(), whose last argument is a delay, this sets the status and so can
        // make a lookup fail. The key c is the id as the lookup sends it, in lower case.
        return m_sim.Control("route", fnd::Json::object()
                                          .set("path", kLivingPath)
                                          .set("query", fnd::Json::object().set("c", c))
                                          .set("status", status)
                                          .set("body", body));
    }
};

// Follows the overlay from opening to the first change of tab, and checks that each tab asks for
// its hot list only when it is chosen and shows the history of its own store.
TEST_F(SearchScreenTest, OpeningShowsTheHotChannelsAndTheChannelHistoryAndTheContentTabItsOwn)
{
    ASSERT_TRUE(SearchHistoryModel::addHistoryChannel("旧台"));
    // The pause puts more than a second between the two channel keywords, so their order by time
    // is definite when the list is expected newest first.
    run(1.5);
    ASSERT_TRUE(SearchHistoryModel::addHistoryChannel("CCTV"));
    ASSERT_TRUE(SearchHistoryModel::addHistoryContent("纪录片"));
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->view()->frame(), ui::Rect(0, 20, 320, 548));
    EXPECT_TRUE(s->channalTabBtn()->isSelected());
    EXPECT_FALSE(s->contentTabBtn()->isSelected());
    EXPECT_EQ(s->channalTabBtn()->titleColor(ui::StateSelected), browse::hexColor("#009ce5"));
    EXPECT_EQ(s->contentTabBtn()->titleColor(ui::StateNormal), ui::Color::whiteColor());
    EXPECT_EQ(s->channalTabBtn()->currentTitle(), "按频道");
    EXPECT_EQ(requestCount(kHotPath), 1u);
    EXPECT_EQ(requestCount(kWordsPath), 0u) << "the content tab's words wait for the tab";
    // This number records how a search was started: it is 0 before the first one, 1 after a tap on
    // a hot channel, 5 after typing on the channel tab and 6 after typing on the content tab.
    EXPECT_EQ(s->sousuolujing, 0);
    EXPECT_FALSE(LoadingView::isShowing());
    // The length is tested first because size() - 8 is unsigned and would wrap for a shorter
    // string. "+channel" has eight characters, so more than eight also demands something in front
    // of the suffix.
    EXPECT_TRUE(s->requestHotDataTimeStamp.size() > 8 &&
                s->requestHotDataTimeStamp.substr(s->requestHotDataTimeStamp.size() - 8) == "+channel");

    // Five hot channels: three rows, the last with its left half only.
    ASSERT_EQ(s->hotDataArray.size(), 5u);
    // Two channels share a row, so five need three rows: indexes 0 and 1, then 2 and 3, then 4
    // alone. The right half of row 2 has no channel and must be hidden, not left with reused
    // content.
    ui::TableView& hot = *s->searchHotTableView();
    ASSERT_EQ(hot.numberOfRows(0), 3);
    auto last = std::dynamic_pointer_cast<SearchChannalCell>(hot.cellForRow(ui::IndexPath(0, 2)));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->tvStationNameLabel1->text(), "综艺");
    EXPECT_TRUE(last->rightBtn->isHidden());
    EXPECT_TRUE(last->line2->isHidden());
    EXPECT_TRUE(last->tvStationNameLabel2->isHidden());
    auto first = std::dynamic_pointer_cast<SearchChannalCell>(hot.cellForRow(ui::IndexPath(0, 0)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tvStationNameLabel2->text(), "卫视");
    EXPECT_TRUE(first->leftBtn->isExclusiveTouch());
    EXPECT_FALSE(first->rightBtn->isHidden());

    // The channel history newest first, the area laid out for both lists.
    EXPECT_EQ(keywords(s->historyDataArray), (std::vector<std::string>{"CCTV", "旧台"}));
    EXPECT_FALSE(s->editHistoryBtn()->isHidden());
    // Three hot rows of 44 points make 132, and the view around the table adds 30 to give 162. The
    // history starts 5 points lower, at 167, and its two keywords take 88 plus 50.
    EXPECT_EQ(hot.frame().height(), 132);
    EXPECT_EQ(s->searchHotView()->frame().height(), 162);
    EXPECT_EQ(s->searchHistoryView()->frame(), ui::Rect(0, 167, 320, 88 + 50));
    // The scrolling height is the hot view's 162, the history view's 138 and 60 more, 360 in all.
    // A change to a row height or to the number of keywords moves every one of these values.
    EXPECT_EQ(s->containerView()->contentSize(), ui::Size(320, 162 + 138 + 60));
    EXPECT_FALSE(s->containerView()->isHidden());
    EXPECT_TRUE(s->containerResultView()->isHidden());
    EXPECT_FALSE(s->searchTextFieldHintLabel()->isHidden());
    EXPECT_TRUE(s->clearSearchContentBtn()->isHidden());
    shotOf("search_hot_channels.png");

    // The same tab again changes nothing; the other tab asks for its words.
    tapOn(*s->channalTabBtn());
    settle();
    EXPECT_EQ(requestCount(kHotPath), 1u);
    tapOn(*s->contentTabBtn());
    settle();
    EXPECT_TRUE(s->contentTabBtn()->isSelected());
    EXPECT_FALSE(s->channalTabBtn()->isSelected());
    EXPECT_EQ(requestCount(kWordsPath), 1u);
    // hotDataArray and historyDataArray serve both tabs: choosing a tab replaces their contents,
    // here five channels by four words, so code that reads them has to know which tab is selected.
    EXPECT_EQ(s->hotDataArray.size(), 4u);
    EXPECT_EQ(keywords(s->historyDataArray), (std::vector<std::string>{"纪录片"}));
    shotOf("search_hot_words.png");
}

// Works through the edit, delete, cancel and clear buttons, comparing the list on show with both
// stores after a change, so that an action on one tab can't reach the history of the other.
TEST_F(SearchScreenTest, HistoryIsEditedDeletedAndClearedInTheStoreOfTheTab)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->historyDataArray.empty());
    EXPECT_TRUE(s->editHistoryBtn()->isHidden());
    // The button is hidden while there is no history and can't be tapped, so its handler is called
    // directly to reach the branch that only shows an alert and must not enter edit mode.
    s->editHistoryBtnClicked(nullptr);
    ASSERT_NE(ui::AlertView::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertView::topAlert()->message, "没有可以删除的内容");
    EXPECT_FALSE(s->ISEDIT);
    // The alert has to be dismissed before the taps on the overlay that follow.
    ui::AlertView::topAlert()->press(0);

    for (const char* k : {"一", "二", "三"}) {
        ASSERT_TRUE(SearchHistoryModel::addHistoryChannel(k));
        // As above, more than a second between keywords makes the newest-first order definite.
        run(1.1);
    }
    ASSERT_TRUE(SearchHistoryModel::addHistoryContent("别的"));
    // Keywords added straight to the store don't appear in the open overlay by themselves. Leaving
    // the tab and coming back makes it read the history again; tapping the selected tab would
    // change nothing.
    tapOn(*s->contentTabBtn());
    settle();
    tapOn(*s->channalTabBtn());
    settle();
    ASSERT_EQ(keywords(s->historyDataArray), (std::vector<std::string>{"三", "二", "一"}));

    tapOn(*s->editHistoryBtn());
    EXPECT_TRUE(s->ISEDIT);
    EXPECT_TRUE(s->editHistoryBtn()->isHidden());
    EXPECT_FALSE(s->cancelDeleteHistoryBtn()->isHidden());
    EXPECT_FALSE(s->clearHistoryBtn()->isHidden());
    ui::TableView& table = *s->searchHistoryTableView();
    // Row 1 is the middle keyword "二". Deleting from the middle shows that the button acts on its
    // own row and not on the first or last.
    auto row = std::dynamic_pointer_cast<SearchHistoryCell>(table.cellForRow(ui::IndexPath(0, 1)));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->deleteBtn->isHidden());
    // Edit mode moves the keyword to x 60 to make room for the delete button; outside it the label
    // sits at 35, as checked after cancelling.
    EXPECT_EQ(row->tvStationNameLabel->frame().x(), 60);
    shotOf("search_history_editing.png");

    tapOn(*row->deleteBtn);
    EXPECT_EQ(keywords(s->historyDataArray), (std::vector<std::string>{"三", "一"}));
    // The list on show and the store are compared separately: a deletion made only in the list
    // would look right until the next change of tab and then come back.
    EXPECT_EQ(keywords(SearchHistoryModel::getHistoryChannelArray()), (std::vector<std::string>{"三", "一"}));
    EXPECT_EQ(keywords(SearchHistoryModel::getHistoryContentArray()), (std::vector<std::string>{"别的"}));
    EXPECT_TRUE(s->ISEDIT) << "stays in edit mode";

    tapOn(*s->cancelDeleteHistoryBtn());
    EXPECT_FALSE(s->ISEDIT);
    EXPECT_FALSE(s->editHistoryBtn()->isHidden());
    // Two keywords are left, so the height is 2 x 44 + 50 = 138.
    EXPECT_EQ(s->searchHistoryView()->frame().height(), 88 + 50);
    // The cell is asked for anew, because the one held in row belonged to the keyword that has
    // been deleted.
    row = std::dynamic_pointer_cast<SearchHistoryCell>(table.cellForRow(ui::IndexPath(0, 0)));
    EXPECT_TRUE(row->deleteBtn->isHidden());
    EXPECT_EQ(row->tvStationNameLabel->frame().x(), 35);

    // Clearing asks first; cancel keeps, OK empties the tab's store only.
    tapOn(*s->editHistoryBtn());
    tapOn(*s->clearHistoryBtn());
    ASSERT_NE(ui::AlertView::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertView::topAlert()->message, "确定清空搜索历史吗？");
    // Button 0 cancels and button 1 confirms.
    ui::AlertView::topAlert()->press(0);
    EXPECT_EQ(s->historyDataArray.size(), 2u);
    // Cancelling the alert doesn't leave edit mode, so the clear button is still there to be
    // tapped without another tap on edit.
    tapOn(*s->clearHistoryBtn());
    ui::AlertView::topAlert()->press(1);
    EXPECT_TRUE(s->historyDataArray.empty());
    EXPECT_TRUE(SearchHistoryModel::getHistoryChannelArray().empty());
    EXPECT_EQ(SearchHistoryModel::getHistoryContentArray().size(), 1u);
    EXPECT_FALSE(s->ISEDIT);
    // With no keywords left there is nothing to edit, cancel or clear, so the three buttons are
    // all hidden, not just the two of edit mode.
    for (ui::View* b : {(ui::View*)s->editHistoryBtn(), (ui::View*)s->cancelDeleteHistoryBtn(),
                        (ui::View*)s->clearHistoryBtn()})
        EXPECT_TRUE(b->isHidden());

    // Deleting the last keyword leaves edit mode with all three hidden.
    ASSERT_TRUE(SearchHistoryModel::addHistoryChannel("只有"));
    // The same change of tab and back loads the keyword just added to the store into the list.
    tapOn(*s->contentTabBtn());
    settle();
    tapOn(*s->channalTabBtn());
    settle();
    tapOn(*s->editHistoryBtn());
    row = std::dynamic_pointer_cast<SearchHistoryCell>(table.cellForRow(ui::IndexPath(0, 0)));
    tapOn(*row->deleteBtn);
    EXPECT_FALSE(s->ISEDIT);
    for (ui::View* b : {(ui::View*)s->editHistoryBtn(), (ui::View*)s->cancelDeleteHistoryBtn(),
                        (ui::View*)s->clearHistoryBtn()})
        EXPECT_TRUE(b->isHidden());
}

// Follows a keyword from the edits in the field to the request, the history and the analytics,
// then does the same with an empty keyword, and ends with the clear button returning to the hot
// list.
TEST_F(SearchScreenTest, TypingComposingAndReturnSearchTheKeywordEncodedAndRecordIt)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    ui::TextField& f = *s->searchContentTextField();
    tapOn(f);
    ASSERT_TRUE(f.isFirstResponder());
    EXPECT_FALSE(s->closeKeyBoardBtn()->isHidden());
    // The last subview lies on top, so while the keyboard is up this button covers the rest of the
    // overlay and a tap beside the field closes the keyboard instead of hitting a list.
    EXPECT_EQ(s->view()->subviews().back().get(), s->closeKeyBoardBtn());

    // Composing text counts as text; deleting it all shows the hint again.
    struct Step {
        // The steps run on one field and build on each other: "xin" is composed, then committed as
        // "新", one deletion empties the field, and the paste fills it again. They can't be
        // reordered or run singly.
        std::function<bool()> act;
        bool clearShown;
    } steps[] = {
        {[&] { return f.setMarkedText("xin"); }, true},
        {[&] { return f.commitMarkedText("新"); }, true},
        {[&] { return f.deleteBackward(); }, false},
        {[&] { return f.paste("新闻 & 体育+1"); }, true},
    };
    for (size_t i = 0; i < std::size(steps); i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(steps[i].act());
        // The clear button and the hint are opposites: one shows when the field has text, the
        // other when it has none, and composed text that isn't committed yet already counts.
        EXPECT_EQ(s->clearSearchContentBtn()->isHidden(), !steps[i].clearShown);
        EXPECT_EQ(s->searchTextFieldHintLabel()->isHidden(), steps[i].clearShown);
    }
    // Both logs are emptied so that the requests and events counted from here on belong to the
    // return key and not to opening the overlay or typing.
    clearLog();
    svc::AppAnalytics::shared().clearRecords();
    f.pressReturn();
    settle();
    EXPECT_FALSE(f.isFirstResponder());
    EXPECT_TRUE(s->closeKeyBoardBtn()->isHidden());
    EXPECT_EQ(s->sousuolujing, 5);
    ASSERT_EQ(queries(kSotvPath).size(), 1u);
    // The raw query is compared because decoding would hide a mistake: an unescaped "&" would end
    // the parameter and an unescaped "+" can be read as a space. They must go out as %26 and %2B,
    // and a space as %20.
    EXPECT_EQ(queries(kSotvPath)[0], "qtext=%E6%96%B0%E9%97%BB%20%26%20%E4%BD%93%E8%82%B2%2B1");
    EXPECT_EQ(qtexts(kSotvPath), (std::vector<std::string>{"新闻 & 体育+1"}));
    EXPECT_EQ(s->nowKey, "新闻 & 体育+1");
    // Escaping is for the address only; the history and nowKey keep the keyword as typed.
    EXPECT_EQ(keywords(SearchHistoryModel::getHistoryChannelArray()), (std::vector<std::string>{"新闻 & 体育+1"}));
    // One search is expected to send the same event twice, and a search from the hot list below
    // does so too. A change that sends it once has to change these expectations.
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"新闻 & 体育+1", "搜索_按频道", "输入搜索"},
                                                       {"新闻 & 体育+1", "搜索_按频道", "输入搜索"}}));
    EXPECT_TRUE(s->requestSousuoDataTimeStamp.rfind("SOUSUO_CHANNEL_", 0) == 0);

    // An empty keyword is recorded and searched too; "empty" asks for the
    // recommendations.
    ASSERT_TRUE(answer(kSotvPath, "", "{\"flag\":\"empty\"}"));
    svc::AppAnalytics::shared().clearRecords();
    // Time has to pass since the previous keyword was recorded, or the empty one might not come
    // first in the history.
    run(1.1);
    typeAndReturn(*s, "");
    // The decoded value is used here because the empty keyword must still be sent as a qtext
    // parameter; had the parameter been dropped, the last value would still be the earlier
    // keyword.
    EXPECT_EQ(qtexts(kSotvPath).back(), "");
    EXPECT_EQ(keywords(SearchHistoryModel::getHistoryChannelArray()).front(), "");
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"", "搜索_按频道", "输入搜索"}, {"", "搜索_按频道", "输入搜索"}}));
    EXPECT_EQ(requestCount(kSotjPath), 1u);
    EXPECT_TRUE(s->NORESULT);

    // The clear button empties the field and brings the hot list back.
    typeAndReturn(*s, "x");
    tapOn(*s->clearSearchContentBtn());
    settle();
    EXPECT_EQ(f.text(), "");
    // Clearing must forget the last keyword as well as the text, together with swapping the two
    // containers, so the overlay is back in its state before any search.
    EXPECT_TRUE(s->lastKey.empty());
    EXPECT_FALSE(s->containerView()->isHidden());
    EXPECT_TRUE(s->containerResultView()->isHidden());
    EXPECT_EQ(requestCount(kHotPath), 1u) << "asked again since the log was cleared";
}

// A channel search has two stages: the reply gives the channels, then one now-playing lookup per
// channel fills in the programme. The test staggers the lookups, checks the list between the
// stages, and then plays a row.
TEST_F(SearchScreenTest, ChannelRowsAppearInReplyOrderOnceEveryLookupIsInAndPlay)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    // The ids are picked for what the lookup does to them: "A1" must be sent in lower case, "hd+1"
    // must have its plus sign escaped, and "a_b" goes unchanged.
    ASSERT_TRUE(answer(kSotvPath, "台", channelReply({"A1", "hd+1", "a_b"})));
    // Lookups answer in the order 2, 0, 1.
    ASSERT_TRUE(nowPlaying("a1", programme("a1", "甲节目", "19:00:00", "20:00:00"), 600));
    // The delays are 600 ms for A1, 1200 ms for hd+1 and none for a_b, so a_b answers first and
    // hd+1 last, which differs from the order of the reply.
    ASSERT_TRUE(nowPlaying("hd+1", programme("hd+1", "乙节目", "18:30:00", "19:30:00"), 1200));
    ASSERT_TRUE(nowPlaying("a_b", programme("a_b", "丙节目", "19:05:00", "19:20:00"), 0));
    clearLog();
    svc::AppAnalytics::shared().clearRecords();
    auto first = std::dynamic_pointer_cast<SearchChannalCell>(s->searchHotTableView()->cellForRow(ui::IndexPath(0, 0)));
    ASSERT_NE(first, nullptr);
    // A tap on a hot channel searches for the text on its label, so the label is rewritten to the
    // keyword that has the canned reply.
    first->tvStationNameLabel1->setText("台");
    tapOn(*first->leftBtn);
    EXPECT_EQ(s->sousuolujing, 1);
    // No row shows before the last answer is in.
    ASSERT_TRUE(runUntil([&] { return s->lookupTags().size() == 1; }));
    // Two of the three answers are in at this point and are held back: the list is replaced in one
    // go when the last lookup ends.
    EXPECT_TRUE(s->channalModelDataArray.empty());
    settle();
    // The rows follow the order in which the lookups answered, not the order of the channels in
    // the reply.
    EXPECT_EQ(channelIds(s->channalModelDataArray), (std::vector<std::string>{"a_b", "A1", "hd+1"}));
    EXPECT_TRUE(s->lookupTags().empty());
    EXPECT_EQ(queries(kLivingPath).size(), 3u);
    std::vector<std::string> cs;
    for (const std::string& q : queries(kLivingPath))
        cs.push_back(q.substr(q.find("c=") + 2));
    // Sorted because the requests may reach the service in any order. In byte order "1" comes
    // before "_", which puts "a1" ahead of "a_b".
    std::sort(cs.begin(), cs.end());
    EXPECT_EQ(cs, (std::vector<std::string>{"a1", "a_b", "hd%2B1"}));
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"台", "搜索_按频道", "热门搜索"}, {"台", "搜索_按频道", "热门搜索"}}));

    // 19:10 on the server clock.
    const ZhiboModel& a1 = *s->channalModelDataArray[1];
    EXPECT_EQ(a1.livingTitle, "甲节目");
    // From the start at 19:00 to 19:10 are 600 seconds, and from 19:00 to 20:00 are 3600, so the
    // programme is one sixth through.
    EXPECT_EQ(a1.livingNowDuration, 600);
    EXPECT_EQ(a1.livingTotalDuration, 3600);
    EXPECT_EQ(s->channalModelDataArray[2]->livingTitle, "乙节目") << "the id with '+' got its own answer";
    EXPECT_EQ(s->channelResulLabel()->text(), "频道3个：");
    EXPECT_FALSE(s->containerResultView()->isHidden());
    EXPECT_FALSE(s->channelResultView()->isHidden());
    EXPECT_TRUE(s->containerView()->isHidden());
    EXPECT_EQ(s->containerResultView()->frame(), ui::Rect(0, 3, 320, 460));
    // Channel results come whole in one reply, so the footer says at once that everything is
    // loaded and a pull has no further page to ask for.
    EXPECT_EQ(s->footerView()->state(), ZrRefreshStateAllLoaded);
    ui::TableView& table = *s->channelResultableView();
    ASSERT_EQ(table.numberOfRows(0), 3);
    auto row = channelRow(table, 1);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->progressView(), nullptr);
    EXPECT_EQ(row->progressView()->frame(), ui::Rect(135, 96, 175, 2));
    EXPECT_EQ(row->titleLabel->text(), "台 A1");
    EXPECT_EQ(row->thumbImageView->imageUrl(), "http://127.0.0.1:9/thumb/A1.png");
    // Only the beginning is compared, since the value after "?rnd=" isn't fixed. The thumbnail
    // above is compared in full because imgUrl is used as it stands.
    EXPECT_EQ(row->logoImageView->imageUrl().rfind("http://127.0.0.1:9/logo/A1.png?rnd=", 0), 0u);
    shotOf("search_channels.png");

    // Hand-off 1.
    svc::AppAnalytics::shared().clearRecords();
    // Row 1 is A1, since the rows stand in answer order. The tap must hand over the model from
    // that same list and not the channel at index 1 of the reply.
    ASSERT_TRUE(table.tapRow(ui::IndexPath(0, 1)));
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    const PlayerModel& m = *player->_model;
    EXPECT_EQ(m.playType, 1);
    EXPECT_EQ(m.channelId, "A1");
    EXPECT_EQ(m.p2pUrl, "A1-p2p");
    EXPECT_EQ(m.zhiboTitle, "台 A1");
    EXPECT_EQ(m.zhiboLiveUrl, "http://127.0.0.1:9/live/A1");
    EXPECT_EQ(m.zhiboShareUrl, "http://127.0.0.1:9/share/A1");
    EXPECT_EQ(m.pindaoUrl, m_sim.Url(kZaduPath));
    EXPECT_EQ(m.zhiboChannel, "搜索");
    EXPECT_EQ(m.videoTag, "台");
    // The path is put together from "搜索", the tab and the way the search was started. A typed
    // search on the content tab gives "搜索~按内容~输入搜索" further down.
    EXPECT_EQ(m.wch, "搜索~按频道~热门搜索");
    EXPECT_EQ(m.tongjiZhiboWch, m.wch);
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"台 A1", "搜索结果页", "按频道"}}));
    run(1);
    closePlayer();
    // Back from the player, the row tapped is no longer marked.
    EXPECT_EQ(table.indexPathForSelectedRow(), std::nullopt);
    // The cell is asked for again after the player closes, and its own mark is checked besides the
    // table's selection, because the two could disagree.
    ASSERT_NE(channelRow(table, 1), nullptr);
    EXPECT_FALSE(channelRow(table, 1)->isSelected());
}

// Since rows appear only after the last lookup, one answer that didn't count as finished would
// keep the whole list empty. The cases mix usable, odd and failed answers in a single search to
// show that each of them counts.
TEST_F(SearchScreenTest, ProgrammeAnswersOfEveryShapeCompleteTheirRow)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    struct Case {
        // At 19:10 a programme from 20:00 hasn't begun, so it gives no title. One from 19:00 to
        // 18:30 has begun and keeps its title, with 600 seconds gone and a length of 18:30 - 19:00
        // = -1800. A start of "7pm" can't be read and gives an empty title and zeros.
        const char* id;
        std::string body;
        int status;
        const char* title;
        int now, length;
    } cases[] = {
        {"future", programme("future", "将来", "20:00:00", "21:00:00"), 200, "", 0, 0},
        {"night", programme("night", "跨夜", "19:00:00", "18:30:00"), 200, "跨夜", 600, -1800},
        {"seven", programme("seven", "晚上", "7pm", "20:00:00"), 200, "", 0, 0},
        {"nos", "{\"c\":\"nos\",\"t\":\"无时\"}", 200, "", 0, 0},
        {"list", "[1,2]", 200, "", 0, 0},
        {"fail", "{}", 500, "", 0, 0},
        {"html", "<html>no</html>", 200, "", 0, 0},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        ids.push_back(c.id);
        // The routes have to be in place before the search, because the lookups go out as soon as
        // the channel reply is read.
        ASSERT_TRUE(living(c.id, c.body, c.status));
    }
    ASSERT_TRUE(answer(kSotvPath, "各种", channelReply(ids)));
    typeAndReturn(*s, "各种");
    ASSERT_EQ(s->channalModelDataArray.size(), std::size(cases)) << "every row completes, failed ones too";
    EXPECT_EQ(s->channelResulLabel()->text(), "频道7个：");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Rows are looked up by id and not by position, since nothing fixes the order in which
        // these lookups answer.
        auto it = std::find_if(s->channalModelDataArray.begin(), s->channalModelDataArray.end(),
                               [&](const ZhiboModelPtr& m) { return m->channelId == c.id; });
        // An assertion and not an expectation, as the lines below dereference the iterator.
        ASSERT_NE(it, s->channalModelDataArray.end());
        EXPECT_EQ((*it)->livingTitle, c.title);
        EXPECT_EQ((*it)->livingNowDuration, c.now);
        EXPECT_EQ((*it)->livingTotalDuration, c.length);
    }
    // The lookups above answer in any order, each one setting the
    // indicator; a search whose only lookup fails leaves the error showing.
    ASSERT_TRUE(answer(kSotvPath, "失败", channelReply({"fail"})));
    typeAndReturn(*s, "失败");
    ASSERT_EQ(s->channalModelDataArray.size(), 1u);
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::Error) << "the failed lookup says so";
}

// Covers a content search from its first page to the player: the layout of sets and videos, the
// second page, the end of the pages, and what each kind of result hands over.
TEST_F(SearchScreenTest, ContentResultsPageAndHandTheirSetsAndVideosToThePlayer)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    tapOn(*s->contentTabBtn());
    settle();
    clearLog();
    typeAndReturn(*s, "新闻");
    EXPECT_EQ(s->sousuolujing, 6);
    ASSERT_EQ(queries(kSoPath).size(), 1u);
    // Pages are counted from 1 and hold 20 videos. The parameters are compared as one string, so
    // their order is part of what this test fixes.
    EXPECT_EQ(queries(kSoPath)[0], "qtext=%E6%96%B0%E9%97%BB&page=1&pagesize=20&type=1&highlight=0");
    EXPECT_EQ(s->setDataArray.size(), 3u);
    EXPECT_EQ(s->videoDataArray.size(), 20u);
    EXPECT_EQ(s->total, 21);
    // 21 videos at 20 a page make two pages: the division is rounded up.
    EXPECT_EQ(s->totalPage, 2);
    EXPECT_EQ(s->searchResultSetTitleLabel()->text(), "视频集3个：");
    // The title shows the total the service reports, 21, although only 20 videos are loaded, so it
    // doesn't change when page 2 arrives.
    EXPECT_EQ(s->searchResultVideoTitleLabel()->text(), "视频21个：");
    EXPECT_TRUE(s->channelResultView()->isHidden());
    EXPECT_FALSE(s->searchResultSetView()->isHidden());
    EXPECT_FALSE(s->searchResultVideoView()->isHidden());
    EXPECT_EQ(s->footerView()->state(), ZrRefreshStateNormal);

    // Set rows: a long title makes the first row taller; three sets, two rows.
    ui::TableView& sets = *s->searchSetTableView();
    ASSERT_EQ(sets.numberOfRows(0), 2);
    EXPECT_EQ(sets.rectForRow(ui::IndexPath(0, 0)).height(), 140);
    EXPECT_EQ(sets.rectForRow(ui::IndexPath(0, 1)).height(), 120);
    // The two row heights add up to 260, the view around the table adds 30 for 290, and the videos
    // start 5 points below that. Twenty video rows of 105 and 50 more make 2150; the content ends
    // 15 points further down.
    EXPECT_EQ(sets.frame().height(), 260);
    EXPECT_EQ(s->searchResultSetView()->frame(), ui::Rect(0, 0, 320, 290));
    EXPECT_EQ(s->searchResultVideoView()->frame(), ui::Rect(0, 295, 320, 20 * 105 + 50));
    EXPECT_EQ(s->containerResultView()->frame(), ui::Rect(0, 3, 320, 482));
    EXPECT_EQ(s->containerResultView()->contentSize(), ui::Size(320, 290 + 2150 + 15));
    auto lastSets = std::dynamic_pointer_cast<SearchVideoSetCell>(sets.cellForRow(ui::IndexPath(0, 1)));
    ASSERT_NE(lastSets, nullptr);
    // A button's tag is the index of its set: row r holds 2r and 2r + 1. In row 1 these are 2 and
    // 3, and as there are only three sets, index 3 doesn't exist and the right half is hidden.
    EXPECT_EQ(lastSets->btn1->tag(), 2);
    EXPECT_EQ(lastSets->btn2->tag(), 3);
    EXPECT_TRUE(lastSets->rightView->isHidden());
    ui::TableView& videos = *s->searchVideoTableView();
    const std::pair<int, const char*> lengths[] = {{0, "10'00\""}, {1, " 1:02'05\""}, {2, "00'59\""}};
    for (const auto& [row, text] : lengths) {
        auto cell = std::dynamic_pointer_cast<SearchVideoCell>(videos.cellForRow(ui::IndexPath(0, row)));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->timeLen->text(), text);
        EXPECT_FALSE(cell->timeLen->isHidden());
    }
    shotOf("search_content.png");

    // A finger pulls the end of the results up: page 2; the next pull
    // finds no further page.
    ui::ScrollView& area = *s->containerResultView();
    // Starts at the very end of the content, 2455 - 482 = 1973, so that the pull goes beyond it
    // and reaches the footer instead of merely scrolling.
    area.setContentOffset(ui::Point(0, area.contentSize().height - area.frame().height()), false);
    // The drag is made on the window, so its points are taken from the area's frame in window
    // coordinates. The finger moves 160 points up.
    const ui::Point mid = windowFrame(area).center();
    ASSERT_TRUE(m_window->drag(mid, ui::Point(mid.x, mid.y - 160), 1.0, 20));
    run(0.5);
    settle();
    ASSERT_EQ(queries(kSoPath).size(), 2u);
    EXPECT_EQ(queries(kSoPath)[1], "qtext=%E6%96%B0%E9%97%BB&page=2&pagesize=20&type=1&highlight=0");
    // Page 2 is added to the 20 videos already there; it doesn't replace them.
    EXPECT_EQ(s->videoDataArray.size(), 21u);
    EXPECT_EQ(s->searchResultVideoTitleLabel()->text(), "视频21个：");
    EXPECT_EQ(s->footerView()->state(), ZrRefreshStateNormal);
    // Setting this state starts a load just as a pull does. After the last page the footer is
    // still normal; only this further attempt finds no page left, turns it to all loaded and sends
    // no request.
    s->footerView()->setState(ZrRefreshStateRefreshing);
    settle();
    EXPECT_EQ(queries(kSoPath).size(), 2u);
    EXPECT_EQ(s->footerView()->state(), ZrRefreshStateAllLoaded);
    EXPECT_FALSE(LoadingView::isShowing());

    // Hand-offs 3 and 5.
    svc::AppAnalytics::shared().clearRecords();
    ASSERT_TRUE(videos.tapRow(ui::IndexPath(0, 0)));
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->_model->playType, 3);
    ASSERT_NE(player->_model->videoModel, nullptr);
    EXPECT_EQ(player->_model->videoModel->vid, "sv01");
    EXPECT_EQ(player->_model->videoModel->shareUrl, m_sim.Url("/web/video/sv01.html"));
    EXPECT_EQ(player->_model->wch, "搜索~按内容~输入搜索");
    EXPECT_EQ(player->_model->videoTag, "新闻");
    EXPECT_EQ(appEvents(), (std::vector<RecordedEvent>{{"新闻视频 1", "搜索结果页", "按内容"}}));
    run(1);
    closePlayer();
    EXPECT_EQ(videos.indexPathForSelectedRow(), std::nullopt) << "the video row tapped is no longer marked";
    auto firstSets = std::dynamic_pointer_cast<SearchVideoSetCell>(sets.cellForRow(ui::IndexPath(0, 0)));
    svc::AppAnalytics::shared().clearRecords();
    // The right button of row 0 carries index 1, so the second set, "set2", is the one expected in
    // the player.
    firstSets->btn2->sendActions(ui::TouchUpInside);
    player = shownPlayer();
    ASSERT_NE(player, nullptr);
    const PlayerModel& m = *player->_model;
    EXPECT_EQ(m.playType, 0);
    EXPECT_EQ(m.dianboSetId, "set2");
    const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    // Both addresses extend the address configured under "vlist_url" with the same set id and
    // count, and differ only in em, 01 for one list and 02 for the other.
    EXPECT_EQ(m.dianboSetUrl, list + "&vsid=set2&em=01&n=10000");
    EXPECT_EQ(m.dianboJingxuanUrl, list + "&vsid=set2&em=02&n=10000");
    EXPECT_EQ(m.dianboCatCid, "CN26");
    EXPECT_EQ(m.setImage, m_sim.Url("/img/poster/so-set-set2.jpg"));
    EXPECT_EQ(m.wch, "搜索~按内容~输入搜索");
    EXPECT_TRUE(appEvents().empty()) << "a set result sends no event";
    run(1);
    closePlayer();
}

// Feeds the content search with totals and lengths as numbers, as strings, in unusable form and
// not at all, since a reply may carry each of these.
TEST_F(SearchScreenTest, TotalsAndLengthsOfEveryShape)
{
    struct Case {
        // The text goes into the reply as raw JSON, so a quoted value tests a string and nullptr
        // leaves the member out. At 20 a page, 20 gives one page and 21 gives two; a word or a
        // missing total gives none.
        const char* total;
        int pages;
    } totals[] = {{"0", 0}, {"20", 1}, {"21", 2}, {"40", 2}, {"\"21\"", 2}, {"\"abc\"", 0}, {nullptr, 0}};
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    tapOn(*s->contentTabBtn());
    settle();
    int n = 0;
    for (const Case& c : totals) {
        SCOPED_TRACE(c.total ? c.total : "missing");
        // A keyword of its own for each case, "t0", "t1" and so on, keeps the canned reply of one
        // case from answering another.
        const std::string key = "t" + std::to_string(n++);
        std::string body = "{\"flag\":\"ok\",\"playlist\":[],\"list\":[{\"DETAILSID\":\"v\",\"DRETITLE\":7}]";
        body += c.total ? std::string(",\"total\":") + c.total + "}" : "}";
        ASSERT_TRUE(answer(kSoPath, key, body));
        typeAndReturn(*s, key);
        EXPECT_EQ(s->totalPage, c.pages);
        EXPECT_TRUE(s->searchResultSetView()->isHidden());
        // A reply without sets must hide their view and also collapse its frame, since the videos
        // are laid out below it.
        EXPECT_EQ(s->searchResultSetView()->frame(), ui::Rect(0, 0, 0, 0));
        ASSERT_EQ(s->videoDataArray.size(), 1u);
        EXPECT_EQ(s->videoDataArray[0]["DRETITLE"].textValue(), "") << "a numeric title reads as empty";
    }
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. A one-digit hour is padded with a space,
    // giving " 1:02'05\"", while ten hours fill both places. Below an hour the hour is left out,
    // so 59 gives "00'59\"".
    struct Length {
        fnd::Json value;
        const char* text;
    } lengths[] = {{fnd::Json(59), "00'59\""}, {fnd::Json("600"), "10'00\""}, {fnd::Json(3725), " 1:02'05\""},
                   {fnd::Json(36000), "10:00'00\""}};
    for (const Length& l : lengths)
        EXPECT_EQ(SearchViewController::getVideoParseTime(l.value), l.text) << l.value.dump();
    // A missing or empty length hides the label.
    ASSERT_TRUE(answer(kSoPath, "len", "{\"flag\":\"ok\",\"list\":[{\"DURATION\":\"\"},{\"x\":1},{\"DURATION\":5}],\"total\":3}"));
    typeAndReturn(*s, "len");
    ui::TableView& videos = *s->searchVideoTableView();
    // The first video has an empty length and the second has none, so both hide the label; the
    // third has 5 seconds and shows it.
    const bool hidden[] = {true, true, false};
    for (int r = 0; r < 3; r++) {
        auto cell = std::dynamic_pointer_cast<SearchVideoCell>(videos.cellForRow(ui::IndexPath(0, r)));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->timeLen->isHidden(), hidden[r]) << r;
    }
}

// A service that answers every list with more than a page holds and claims
// a million videos: each list takes its first entries, the pages stop once
// the results hold their most.
TEST_F(SearchScreenTest, ListsTheServiceGrowsStopAtTheirBounds)
{
    std::string many = "[";
    // 250 entries are more than one reply may contribute; the size checks below depend on this
    // number being above kMaxReplyItems.
    for (int i = 0; i < 250; i++)
        many += (i ? "," : "") + fnd::Json::object().set("title", "w" + std::to_string(i)).dump();
    many += "]";
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    // The route is set before the content tab is tapped, because that tap is what asks for the
    // words.
    ASSERT_TRUE(m_sim.Route(kWordsPath, 200, {}, many));
    tapOn(*s->contentTabBtn());
    settle();
    EXPECT_EQ(s->hotDataArray.size(), searchreply::kMaxReplyItems);

    ASSERT_TRUE(answer(kSoPath, "many", "{\"flag\":\"ok\",\"list\":" + many + ",\"total\":1000000}"));
    clearLog();
    typeAndReturn(*s, "many");
    EXPECT_EQ(s->videoDataArray.size(), searchreply::kMaxReplyItems);
    // The page count follows the claimed total, 1000000 / 20 = 50000, and isn't limited itself.
    // Something else has to stop the paging, which is what the loop below looks for.
    EXPECT_EQ(s->totalPage, 50000);
    // Counts the requests, starting with the search itself. The limit of 20 ends the loop with a
    // failed expectation if the list should stop growing before it is full.
    size_t asked = 1;
    while (s->videoDataArray.size() < searchreply::kMaxListedVideos && asked < 20) {
        s->footerView()->setState(ZrRefreshStateRefreshing);
        settle();
        // Each pull must send exactly one request, so the count goes up by one per turn.
        ASSERT_EQ(queries(kSoPath).size(), ++asked);
        EXPECT_EQ(s->footerView()->state(), ZrRefreshStateNormal);
    }
    EXPECT_EQ(s->videoDataArray.size(), searchreply::kMaxListedVideos);
    // The list is full but thousands of pages remain by the claimed total, so it is the number of
    // videos held that refuses this pull.
    s->footerView()->setState(ZrRefreshStateRefreshing);
    settle();
    EXPECT_EQ(queries(kSoPath).size(), asked) << "a full list asks for no further page";
    EXPECT_EQ(s->footerView()->state(), ZrRefreshStateAllLoaded);
    EXPECT_EQ(s->videoDataArray.size(), searchreply::kMaxListedVideos);
}

// A search that finds nothing asks for recommendations, which fill the same three arrays as
// ordinary results but appear in tables of their own. Each kind is then tapped to see what reaches
// the player and the analytics.
TEST_F(SearchScreenTest, NothingFoundShowsRecommendationsThatPlay)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    tapOn(*s->contentTabBtn());
    settle();
    // A search with results goes first so that 20 videos are there to be replaced. Recommendations
    // added to them would show up below as 22.
    typeAndReturn(*s, "新闻");
    ASSERT_EQ(s->videoDataArray.size(), 20u);
    typeAndReturn(*s, "nothing");
    EXPECT_TRUE(s->NORESULT);
    EXPECT_EQ(requestCount(kSotjPath), 1u);
    EXPECT_EQ(s->videoDataArray.size(), 2u) << "only the recommended videos";
    EXPECT_EQ(channelIds(s->channalModelDataArray).size(), 2u);
    EXPECT_EQ(s->setDataArray.size(), 2u);
    EXPECT_FALSE(s->searchResultNoneView()->isHidden());
    EXPECT_TRUE(s->searchResultVideoView()->isHidden());
    EXPECT_TRUE(s->searchResultSetView()->isHidden());
    EXPECT_TRUE(s->containerView()->isHidden());
    EXPECT_EQ(s->footerView()->state(), ZrRefreshStateAllLoaded);
    EXPECT_EQ(s->noResultChannelTableView()->frame(), ui::Rect(10, 100, 300, 210));
    // The tables are stacked: the channels end at 100 + 210 = 310 with a gap of 10 before the
    // sets, which take 120 and end where the videos begin, at 440.
    EXPECT_EQ(s->noResultSetTableView()->frame(), ui::Rect(0, 320, 320, 120));
    EXPECT_EQ(s->noResultVideoTableView()->frame(), ui::Rect(0, 440, 320, 210));
    EXPECT_EQ(s->searchResultNoneView()->frame(), ui::Rect(0, 0, 320, 540));
    EXPECT_EQ(s->containerResultView()->contentSize(), ui::Size(320, 540 + 135));
    EXPECT_EQ(s->noResultHintLabel()->textColor(), browse::hexColor("#009ce5"));
    EXPECT_FALSE(LoadingView::isShowing());
    shotOf("search_recommendations.png");

    // The taps are stored as functions and run inside the loop below, after the logs are cleared,
    // so each event can be matched to its own tap.
    struct Case {
        std::function<void()> tap;
        int playType;
        std::string wch;
        RecordedEvent event;
    } cases[] = {
        {[&] { s->noResultChannelTableView()->tapRow(ui::IndexPath(0, 0)); }, 1, "",
         {"", "搜索结果页", "搜索推荐"}},
        {[&] { s->noResultVideoTableView()->tapRow(ui::IndexPath(0, 1)); }, 3, "搜索~搜索推荐~推荐视频二",
         {"推荐视频二", "搜索结果页", "搜索推荐"}},
        {[&] {
             auto cell = std::dynamic_pointer_cast<SearchVideoSetCell>(
                 s->noResultSetTableView()->cellForRow(ui::IndexPath(0, 0)));
             cell->btn2->sendActions(ui::TouchUpInside);
         },
         0, "搜索~搜索推荐~推荐剧集", {"推荐剧集", "搜索结果页", "搜索推荐"}},
    };
    const std::string firstChannel = s->channalModelDataArray[0]->title;
    // The title of the first recommended channel is read from the list itself and filled in
    // afterwards, so this case holds whichever channel stands first.
    cases[0].wch = "搜索~搜索推荐~" + firstChannel;
    cases[0].event.action = firstChannel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wch);
        svc::AppAnalytics::shared().clearRecords();
        c.tap();
        std::shared_ptr<PlayerViewController> player = shownPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->_model->playType, c.playType);
        EXPECT_EQ(player->_model->wch, c.wch);
        // The player is given the keyword that was searched, not the title of the recommendation;
        // the title goes into the path and the event.
        EXPECT_EQ(player->_model->videoTag, "nothing");
        EXPECT_EQ(appEvents(), std::vector<RecordedEvent>{c.event});
        if (c.playType == 1) {
            EXPECT_EQ(player->_model->zhiboChannel, "") << "only a channel result is from \"搜索\"";
        }
        if (c.playType == 3) {
            // A recommended video has no share address, unlike a video from a content search,
            // which is handed over with one.
            EXPECT_EQ(player->_model->videoModel->shareUrl, "");
        }
        run(1);
        closePlayer();
        for (ui::TableView* t : {s->noResultChannelTableView(), s->noResultVideoTableView()})
            EXPECT_EQ(t->indexPathForSelectedRow(), std::nullopt) << "no recommended row stays marked";
    }
}

// Each part starts something slow, replaces it by another search or by clearing the field, and
// waits until the slow answer must have come. What is on show has to stay that of the later
// action.
TEST_F(SearchScreenTest, LateRepliesOfEarlierSearchesChangeNothing)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);

    // A slow lookup of the first search, then a second search: the late
    // answer lands on no row of the new list.
    ASSERT_TRUE(answer(kSotvPath, "first", channelReply({"slow"})));
    // Held back for 1500 ms, so this lookup is still out when the second search starts.
    ASSERT_TRUE(nowPlaying("slow", programme("slow", "旧", "19:00:00", "20:00:00"), 1500));
    ASSERT_TRUE(answer(kSotvPath, "second", channelReply({"fast"})));
    ui::TextField& f = *s->searchContentTextField();
    tapOn(f);
    f.type("first");
    f.pressReturn();
    // Once a lookup is out, the first channel reply has been handled. The second search thus
    // interrupts the stage of the lookups and not that of the search request.
    ASSERT_TRUE(runUntil([&] { return !s->lookupTags().empty(); }));
    typeAndReturn(*s, "second");
    EXPECT_EQ(channelIds(s->channalModelDataArray), (std::vector<std::string>{"fast"}));

    // A slow page 2 of the old keyword, then a new search: the page never
    // joins the new videos; nor do slow recommendations replace them.
    tapOn(*s->contentTabBtn());
    settle();
    typeAndReturn(*s, "新闻");
    // The query match is on the page alone, so page 1 of a search still answers at once and only
    // the next page is late.
    ASSERT_TRUE(m_sim.Control("route", fnd::Json::object()
                                           .set("path", kSoPath)
                                           .set("query", fnd::Json::object().set("page", "2"))
                                           .set("document", "/json/search/so/page=2.json")
                                           .set("delay_ms", 1500)));
    s->footerView()->setState(ZrRefreshStateRefreshing);
    ASSERT_TRUE(answer(kSoPath, "one", "{\"flag\":\"ok\",\"list\":[{\"DETAILSID\":\"only\"}],\"total\":1}"));
    typeAndReturn(*s, "one");
    ASSERT_EQ(s->videoDataArray.size(), 1u);
    // The new search has to reset the footer itself: the page it was refreshing for is given up
    // and would otherwise leave it in that state.
    EXPECT_EQ(s->footerView()->state(), ZrRefreshStateNormal);
    // Two seconds are longer than the delay of 1500 ms, so the old page would have come by now and
    // its absence means something.
    run(2);
    settle();
    EXPECT_EQ(s->videoDataArray.size(), 1u);
    EXPECT_EQ(s->videoDataArray[0]["DETAILSID"].textValue(), "only");
    EXPECT_TRUE(s->requestSOUSUO_CONTENT_LOADMOREDataTimeStamp.empty());

    ASSERT_TRUE(m_sim.Control("route", fnd::Json::object().set("path", kSotjPath).set("document", "/json/search/sotj.json").set("delay_ms", 1500)));
    tapOn(f);
    // The field still holds "one", so typing "x" makes the keyword "onex", which is the one given
    // the no_result reply.
    f.type("x");
    ASSERT_TRUE(answer(kSoPath, "onex", "{\"flag\":\"no_result\"}"));
    f.pressReturn();
    // Waits until the recommendations have been asked for; only then does the next search meet
    // them still on their way.
    ASSERT_TRUE(runUntil([&] { return !s->requestNORESULTDataTimeStamp.empty(); }));
    typeAndReturn(*s, "one");
    EXPECT_FALSE(s->NORESULT);
    EXPECT_EQ(s->videoDataArray.size(), 1u);
    EXPECT_FALSE(s->containerResultView()->isHidden());
    EXPECT_FALSE(s->searchResultVideoView()->isHidden());

    // A content search still out when the viewer clears the field and goes
    // to the channel tab: the hot area stays.
    ASSERT_TRUE(answer(kSoPath, "late", "{\"flag\":\"ok\",\"list\":[{\"DETAILSID\":\"late\"}],\"total\":1}", 200, 800));
    typeAndLeave(*s, "late");
    // Both taps fall within the 800 ms before the answer, so the reply finds neither its keyword
    // nor its tab in place.
    tapOn(*s->clearSearchContentBtn());
    tapOn(*s->channalTabBtn());
    settle();
    EXPECT_TRUE(s->channalTabBtn()->isSelected());
    EXPECT_FALSE(s->containerView()->isHidden());
    EXPECT_TRUE(s->containerResultView()->isHidden());
}

// Distinguishes replies that are readable but of the wrong shape, which mostly give an empty list
// without complaint, from failed or unreadable ones, which show the error. In neither case may the
// loading indicator remain.
TEST_F(SearchScreenTest, BrokenRepliesGiveEmptyListsOrTheErrorAndNeverASpinner)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    struct Hot {
        const char* name;
        std::string body;
        int status;
        const char* type;
        // An object instead of a list gives no entries. In a list of three, an object without a
        // title and one with a numeric title are kept, while the bare number 7 is dropped, which
        // leaves two.
        size_t entries;
        bool error;
    } hots[] = {
        {"none", "[]", 200, "application/json", 0, false},
        {"object", "{\"title\":\"x\"}", 200, "application/json", 0, false},
        {"no title", "[{\"name\":\"x\"},{\"title\":5},7]", 200, "application/json", 2, false},
        {"500", "oops", 500, "text/plain", 0, true},
        {"html", "<html><body>busy</body></html>", 200, "text/html", 0, true},
    };
    for (const Hot& h : hots) {
        SCOPED_TRACE(h.name);
        ASSERT_TRUE(m_sim.Route(kWordsPath, h.status, {}, h.body, h.type));
        tapOn(*s->contentTabBtn());
        settle();
        EXPECT_EQ(s->hotDataArray.size(), h.entries);
        EXPECT_EQ(LoadingView::look() == LoadingView::Look::Error, h.error);
        EXPECT_NE(LoadingView::look(), LoadingView::Look::Loading);
        // Entries without a usable title still count as rows, so each cell is built to make sure
        // that a missing text does no harm.
        for (int r = 0; r < s->searchHotTableView()->numberOfRows(0); r++)
            EXPECT_NE(s->searchHotTableView()->cellForRow(ui::IndexPath(0, r)), nullptr);
        // Going back to the channel tab makes the next tap on the content tab a real change, and
        // only a change asks for the words again.
        tapOn(*s->channalTabBtn());
        settle();
    }
    struct Search {
        const char* name;
        std::string body;
        int status;
        // A wrong tv_channel or an unknown flag inside an object is an empty result, and list
        // elements that aren't objects are passed over. A reply that is itself a list, is no JSON
        // or has status 500 counts as an error.
        bool error;
    } searches[] = {
        {"not a list", "{\"flag\":\"ok\",\"tv_channel\":{\"a\":1}}", 200, false},
        {"elements", "{\"flag\":\"ok\",\"tv_channel\":[1,\"x\",null]}", 200, false},
        {"word_stop", "{\"flag\":\"word_stop\"}", 200, false},
        {"a list", "[1,2,3]", 200, true},
        {"500", "{}", 500, true},
        {"html", "<html></html>", 200, true},
    };
    for (const Search& c : searches) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(answer(kSotvPath, c.name, c.body, c.status, 0, "application/json"));
        typeAndReturn(*s, c.name);
        EXPECT_TRUE(s->channalModelDataArray.empty());
        EXPECT_EQ(LoadingView::look() == LoadingView::Look::Error, c.error);
        EXPECT_NE(LoadingView::look(), LoadingView::Look::Loading);
    }
    ASSERT_TRUE(answer(kSoPath, "x", "{\"flag\":\"ok\",\"playlist\":\"no\",\"list\":[{},5],\"total\":2}"));
    tapOn(*s->contentTabBtn());
    typeAndReturn(*s, "x");
    EXPECT_TRUE(s->setDataArray.empty());
    // The empty object is kept as a video and the 5 is dropped, so one entry remains although the
    // reply claims two. The playlist is a string and gives no sets.
    EXPECT_EQ(s->videoDataArray.size(), 1u);
    // These recommendations hold none of the expected lists. The screen for no result must still
    // appear, with all three arrays empty.
    ASSERT_TRUE(m_sim.Route(kSotjPath, 200, {}, "{\"nodata\":1}"));
    ASSERT_TRUE(answer(kSoPath, "y", "{\"flag\":\"no_result\"}"));
    typeAndReturn(*s, "y");
    EXPECT_TRUE(s->NORESULT);
    EXPECT_TRUE(s->videoDataArray.empty() && s->setDataArray.empty() && s->channalModelDataArray.empty());
    EXPECT_FALSE(s->searchResultNoneView()->isHidden());
    EXPECT_NE(LoadingView::look(), LoadingView::Look::Loading);
}

// Closes the overlay while a lookup is out, then checks that it is gone from the live tab, that
// its request tags are empty, and that nothing arrives later.
TEST_F(SearchScreenTest, ClosingCancelsEverythingAndShowsTheTabBar)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    // Holds the overlay alive beyond its closing. Without this reference s could dangle, and the
    // checks after the tap on cancel read its members.
    std::shared_ptr<ui::ViewController> keep = s->shared_from_this();
    ASSERT_TRUE(answer(kSotvPath, "slow", channelReply({"c1"}), 200, 800));
    typeAndReturn(*s, "台");
    ASSERT_TRUE(nowPlaying("late", programme("late", "x", "19:00:00", "20:00:00"), 800));
    ASSERT_TRUE(answer(kSotvPath, "lookup", channelReply({"late"})));
    typeAndLeave(*s, "lookup");
    // The overlay is closed only when the lookup is known to be out; otherwise there would be
    // nothing to cancel and the test would pass for the wrong reason.
    ASSERT_TRUE(runUntil([&] { return !s->lookupTags().empty(); }));
    ui::View* root = liveTab()->view().get();
    EXPECT_NE(root->viewWithTag(1910), nullptr);
    tapOn(*s->cancelSearchBtn());
    EXPECT_EQ(root->viewWithTag(1910), nullptr);
    EXPECT_EQ(s->view()->superview(), nullptr);
    EXPECT_TRUE(s->lookupTags().empty());
    // An empty tag means that no request is remembered under it. These four cover the hot list,
    // the search, the recommendations and the next page; the lookups have their own list, checked
    // just above.
    for (const std::string* tag : {&s->requestHotDataTimeStamp, &s->requestSousuoDataTimeStamp,
                                   &s->requestNORESULTDataTimeStamp, &s->requestSOUSUO_CONTENT_LOADMOREDataTimeStamp})
        EXPECT_TRUE(tag->empty());
    EXPECT_FALSE(LoadingView::isShowing());
    // The state of the tab bar is kept in the user defaults as the text "YES", so text is compared
    // and not a boolean.
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "YES");
    const size_t rows = s->channalModelDataArray.size();
    // Longer than the 800 ms of the lookup, so an answer that wasn't cancelled would have had time
    // to change the list.
    run(2);
    settle();
    EXPECT_EQ(s->channalModelDataArray.size(), rows) << "no reply reaches the closed overlay";
}

// An id may contain characters that have a meaning in an address. It must be kept raw in the
// models and escaped only where an address is built from it.
TEST_F(SearchScreenTest, IdsAreOneQueryValueInTheLiveStillAndTheSetAddresses)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    // autoImg is "1" here, which makes the row build its thumbnail address from the id instead of
    // taking imgUrl.
    ASSERT_TRUE(answer(kSotvPath, "still", "{\"flag\":\"ok\",\"tv_channel\":[" + channelRecord("A b&c/d", "1") + "]}"));
    typeAndReturn(*s, "still");
    ASSERT_EQ(channelIds(s->channalModelDataArray), (std::vector<std::string>{"A b&c/d"}));
    auto row = channelRow(*s->channelResultableView(), 0);
    ASSERT_NE(row, nullptr);
    const std::string still = AppDelegate::sharedInstance().urlByTag("autoimg_url").value_or("");
    ASSERT_FALSE(still.empty());
    // The "/" is escaped as %2F too, so the id stays one segment of the path. Only the beginning
    // is compared, as the value after "livingrnd=" isn't fixed.
    EXPECT_EQ(row->thumbImageView->imageUrl().rfind(still + "A%20b%26c%2Fd_01.png?livingrnd=", 0), 0u)
        << row->thumbImageView->imageUrl();

    // A set result whose id holds "&", "=", "/" and a space.
    tapOn(*s->contentTabBtn());
    settle();
    typeAndReturn(*s, "新闻");
    ASSERT_EQ(s->setDataArray.size(), 3u);
    // The id is changed in the list after the search, which works because the tap reads the set
    // from setDataArray at that moment. Index 1 belongs to the right button of row 0.
    s->setDataArray[1].set("SOURCEDB_ID", "s t&u=v/w");
    auto sets = std::dynamic_pointer_cast<SearchVideoSetCell>(s->searchSetTableView()->cellForRow(ui::IndexPath(0, 0)));
    ASSERT_NE(sets, nullptr);
    sets->btn2->sendActions(ui::TouchUpInside);
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    const std::string list = AppDelegate::sharedInstance().urlByTag("vlist_url").value_or("");
    // dianboSetId keeps the raw id while the two addresses carry it escaped; escaping it earlier
    // would put the escaped form in the model or escape it twice.
    EXPECT_EQ(player->_model->dianboSetId, "s t&u=v/w");
    EXPECT_EQ(player->_model->dianboSetUrl, list + "&vsid=s%20t%26u%3Dv%2Fw&em=01&n=10000");
    EXPECT_EQ(player->_model->dianboJingxuanUrl, list + "&vsid=s%20t%26u%3Dv%2Fw&em=02&n=10000");
    run(1);
    closePlayer();
}

// Picture addresses come from replies, and only those with a web scheme may reach the image views;
// others leave the view without an address. Channels, sets and videos are checked in turn.
TEST_F(SearchScreenTest, PicturesComeOnlyFromWebAddresses)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    // The first record has a logo and a thumbnail of other schemes. The second has an empty logo
    // and a thumbnail whose scheme is in capitals, which must be accepted, since schemes don't
    // depend on case.
    const std::string records[] = {
        fnd::Json::object()
            .set("channelId", "bad")
            .set("title", "台 bad")
            .set("channelImg", "file:///etc/logo.png")
            .set("imgUrl", "javascript:alert(1)")
            .set("autoImg", "0")
            .dump(),
        fnd::Json::object()
            .set("channelId", "caps")
            .set("title", "台 caps")
            .set("channelImg", "")
            .set("imgUrl", "HTTP://127.0.0.1:9/thumb/caps.png")
            .set("autoImg", "0")
            .dump(),
    };
    ASSERT_TRUE(answer(kSotvPath, "pics", "{\"flag\":\"ok\",\"tv_channel\":[" + records[0] + "," + records[1] + "]}"));
    typeAndReturn(*s, "pics");
    ASSERT_EQ(s->channalModelDataArray.size(), 2u);
    ui::TableView& table = *s->channelResultableView();
    for (int i = 0; i < 2; i++) {
        auto row = channelRow(table, i);
        ASSERT_NE(row, nullptr);
        SCOPED_TRACE(row->titleLabel->text());
        EXPECT_EQ(row->logoImageView->imageUrl(), "") << "neither another scheme nor an empty logo with \"?rnd=\"";
        // The order of the two rows depends on which lookup answers first, so the row is
        // identified by its id before the thumbnail is judged.
        const bool caps = s->channalModelDataArray[(size_t)i]->channelId == "caps";
        EXPECT_EQ(row->thumbImageView->imageUrl(), caps ? "HTTP://127.0.0.1:9/thumb/caps.png" : "");
    }

    // Content: a set and a video with pictures of other schemes.
    tapOn(*s->contentTabBtn());
    settle();
    ASSERT_TRUE(answer(kSoPath, "pics",
                       "{\"flag\":\"ok\",\"playlist\":[{\"SOURCEDB_ID\":\"p\",\"IMAGELINK\":\"file:///p.jpg\","
                       "\"DRETITLE\":\"集\"}],\"list\":[{\"DETAILSID\":\"v\",\"IMAGELINK\":\"javascript:x\","
                       "\"logoImgUrl\":\"ftp://127.0.0.1/l.png\",\"DRECONTENT\":\"c\"}],\"total\":1}"));
    typeAndReturn(*s, "pics");
    ASSERT_EQ(s->setDataArray.size(), 1u);
    ASSERT_EQ(s->videoDataArray.size(), 1u);
    auto set = std::dynamic_pointer_cast<SearchVideoSetCell>(s->searchSetTableView()->cellForRow(ui::IndexPath(0, 0)));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->leftContentImg->imageUrl(), "");
    auto video = std::dynamic_pointer_cast<SearchVideoCell>(s->searchVideoTableView()->cellForRow(ui::IndexPath(0, 0)));
    ASSERT_NE(video, nullptr);
    // A video row has two pictures from different members of the reply, IMAGELINK and logoImgUrl,
    // so both are checked.
    EXPECT_EQ(video->contentImg->imageUrl(), "");
    EXPECT_EQ(video->tvLogImg->imageUrl(), "");
}

// The tabs differ in what they show while a search is out: the channel rows stay until the new
// ones are complete, whereas the videos go at once. In both cases a tap must match what the table
// shows at that moment.
TEST_F(SearchScreenTest, ATapWhileASearchIsOutTouchesOnlyTheShownRows)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    // Channels: the shown rows stay until every lookup of the next search
    // is in; a tap past them does nothing, a tap on one plays that row.
    ASSERT_TRUE(answer(kSotvPath, "two", channelReply({"c1", "c2"})));
    typeAndReturn(*s, "two");
    // The rows come in the order their lookups answer.
    const std::vector<std::string> shown = channelIds(s->channalModelDataArray);
    ASSERT_EQ(shown.size(), 2u);
    // Four seconds keep this lookup out during the taps below, while those of s2 and s3 are
    // answered sooner.
    ASSERT_TRUE(nowPlaying("slow", programme("slow", "x", "19:00:00", "20:00:00"), 4000));
    ASSERT_TRUE(answer(kSotvPath, "later", channelReply({"slow", "s2", "s3"})));
    typeAndLeave(*s, "later");
    // One tag left means the reply of the new search has been read and two of its three lookups
    // are done, yet the two old rows must still be the ones on show.
    ASSERT_TRUE(runUntil([&] { return s->lookupTags().size() == 1; }));
    ui::TableView& table = *s->channelResultableView();
    EXPECT_EQ(channelIds(s->channalModelDataArray), shown);
    EXPECT_EQ(table.numberOfRows(0), 2);
    svc::AppAnalytics::shared().clearRecords();
    // The handler is called directly because the table shows no such row to tap. Index 2 would fit
    // the three channels being looked up but not the two on show; -1 lies before the first.
    s->didSelectRow(table, ui::IndexPath(0, 2));
    s->didSelectRow(table, ui::IndexPath(0, -1));
    EXPECT_EQ(shownPlayer(), nullptr);
    EXPECT_TRUE(appEvents().empty());
    s->didSelectRow(table, ui::IndexPath(0, 1));
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    // The channel must come from the list recorded before the new search began, not from the rows
    // being gathered.
    EXPECT_EQ(player->_model->channelId, shown[1]);
    run(1);
    closePlayer();
    ASSERT_TRUE(runUntil([&] { return s->lookupTags().empty(); }));
    settle();
    EXPECT_EQ(channelIds(s->channalModelDataArray).size(), 3u);

    // Content: the videos go at the search's start, so a tap on a row
    // of the old list while the reply is out plays nothing.
    tapOn(*s->contentTabBtn());
    settle();
    typeAndReturn(*s, "新闻");
    ASSERT_EQ(s->videoDataArray.size(), 20u);
    ASSERT_TRUE(answer(kSoPath, "slow", "{\"flag\":\"ok\",\"list\":[{\"DETAILSID\":\"late\"}],\"total\":1}", 200, 1500));
    typeAndLeave(*s, "slow");
    ASSERT_FALSE(s->requestSousuoDataTimeStamp.empty());
    // Makes sure the search really is out; with the reply already in, the empty list below would
    // say nothing about the time in between.
    ASSERT_TRUE(Request::hasRequest(s->requestSousuoDataTimeStamp));
    EXPECT_TRUE(s->videoDataArray.empty());
    EXPECT_EQ(s->searchVideoTableView()->numberOfRows(0), 0);
    svc::AppAnalytics::shared().clearRecords();
    s->didSelectRow(*s->searchVideoTableView(), ui::IndexPath(0, 0));
    // Row 5 existed in the old list of 20 videos, so this is the tap that could still play one of
    // them.
    s->didSelectRow(*s->searchVideoTableView(), ui::IndexPath(0, 5));
    EXPECT_EQ(shownPlayer(), nullptr);
    EXPECT_TRUE(appEvents().empty());
    // With the delayed reply in, the list is filled normally, so the taps in between haven't upset
    // the search.
    settle();
    ASSERT_EQ(s->videoDataArray.size(), 1u);
    EXPECT_EQ(s->videoDataArray[0]["DETAILSID"].textValue(), "late");
}

// Recommended channels and found channels share channalModelDataArray but are shown in different
// tables. After recommendations, the result table could still hold older rows while the list holds
// others, so titles and list are compared at each stage.
TEST_F(SearchScreenTest, TheChannelRowsOnShowAreTheRowsATapPlays)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->channalTabBtn()->isSelected());
    ui::TableView& table = *s->channelResultableView();
    // The titles the table shows, and those of the list a tap plays from.
    auto shown = [&] {
        // Reads the titles from the cells, which is what the viewer sees; a row without a cell
        // gives "?" and so can't match the list by accident.
        std::vector<std::string> out;
        for (int r = 0; r < table.numberOfRows(0); r++) {
            std::shared_ptr<ZhiboModelCell> cell = channelRow(table, r);
            out.push_back(cell ? cell->titleLabel->text() : "?");
        }
        return out;
    };
    auto listed = [&] {
        std::vector<std::string> out;
        for (const auto& m : s->channalModelDataArray)
            out.push_back(m->title);
        return out;
    };
    ASSERT_TRUE(answer(kSotvPath, "two", channelReply({"c1", "c2"})));
    typeAndReturn(*s, "two");
    ASSERT_EQ(shown().size(), 2u);
    // Nothing found: the recommended channels, in the other table.
    ASSERT_TRUE(answer(kSotvPath, "none", "{\"flag\":\"no_result\"}"));
    typeAndReturn(*s, "none");
    ASSERT_TRUE(s->NORESULT);
    // The list now holds the two recommended channels, while the last rows put in the result table
    // were c1 and c2.
    ASSERT_EQ(s->channalModelDataArray.size(), 2u);
    // A channel search whose now-playing lookups are still out.
    ASSERT_TRUE(nowPlaying("slow", programme("slow", "x", "19:00:00", "20:00:00"), 3000));
    ASSERT_TRUE(answer(kSotvPath, "later", channelReply({"slow", "s2"})));
    typeAndLeave(*s, "later");
    // The lookup of "slow" takes 3 seconds and is the only one left, so the result view is visible
    // again before its new rows are complete.
    ASSERT_TRUE(runUntil([&] { return s->lookupTags().size() == 1; }));
    ASSERT_FALSE(s->channelResultView()->isHidden());
    ASSERT_FALSE(s->containerResultView()->isHidden());
    // Holds whether the rows are kept or emptied during the lookups, as long as the table and the
    // list agree.
    EXPECT_EQ(shown(), listed());
    // A finger on the first row's place plays only what shows there.
    ui::Rect first = windowFrame(table);
    svc::AppAnalytics::shared().clearRecords();
    // A point 150 across and 50 down from the table's corner is where the first row would be,
    // whether or not the table has one.
    m_window->tap(ui::Point(first.x() + 150, first.y() + 50));
    // With no rows, the touch must play nothing. With rows on show a player may open, and it is
    // closed below before the test goes on.
    if (table.numberOfRows(0) == 0)
        EXPECT_EQ(shownPlayer(), nullptr);
    shotOf("search_channels_while_looked_up.png");
    closePlayer();
    run(1);
    settle();
    ASSERT_TRUE(s->lookupTags().empty());
    ASSERT_EQ(s->channalModelDataArray.size(), 2u);
    EXPECT_EQ(shown(), listed());
    std::shared_ptr<ZhiboModelCell> row = channelRow(table, 0);
    ASSERT_NE(row, nullptr);
    // A window that takes no touches would swallow the tap, so the test waits up to 5 seconds
    // until it accepts them.
    ASSERT_TRUE(runUntil([&] { return AppDelegate::sharedInstance().window()->isUserInteractionEnabled(); }, 5));
    ASSERT_TRUE(tapOn(*row));
    std::shared_ptr<PlayerViewController> player = shownPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->_model->channelId, s->channalModelDataArray[0]->channelId);
    // channelRecord() makes the title from the id, so this ties the channel played to the label
    // that was tapped.
    EXPECT_EQ("台 " + player->_model->channelId, row->titleLabel->text());
    run(1);
    closePlayer();
}

// A reply that finds nothing would normally lead to a request for recommendations. If the viewer
// has cleared the field and left the tab by then, that second request must not go out, nor may the
// result area cover the hot list.
TEST_F(SearchScreenTest, ASearchAbandonedForTheOtherTabLeavesItsHotList)
{
    SearchViewController* s = openSearch();
    ASSERT_NE(s, nullptr);
    tapOn(*s->contentTabBtn());
    settle();
    struct Case {
        const char* flag;
    } cases[] = {{"no_result"}, {"empty"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        // Each pass ends on the other tab, so the tab is read anew: "no_result" is tried from the
        // content tab and "empty" from the channel tab, with the matching search path.
        const bool channelFirst = s->channalTabBtn()->isSelected();
        ASSERT_TRUE(answer(channelFirst ? kSotvPath : kSoPath, "gone",
                           std::string("{\"flag\":\"") + c.flag + "\"}", 200, 1500));
        // Emptied for each case, so the count of recommendation requests below concerns this
        // search alone.
        clearLog();
        typeAndLeave(*s, "gone");
        // The field emptied and the other tab chosen while it is out.
        tapOn(*s->clearSearchContentBtn());
        tapOn(*(channelFirst ? s->contentTabBtn() : s->channalTabBtn()));
        settle();
        // The further wait gives the abandoned reply time to set off a follow-up request, and the
        // second settle() lets that finish, so a count of zero isn't just taken too early.
        run(0.5);
        settle();
        EXPECT_EQ(requestCount(kSotjPath), 0u) << "recommendations asked for an abandoned search";
        EXPECT_FALSE(s->NORESULT);
        EXPECT_FALSE(s->containerView()->isHidden());
        EXPECT_TRUE(s->containerResultView()->isHidden());
        // The hot list must be filled as well as visible, since choosing the other tab replaces it
        // while the old search is being given up.
        EXPECT_FALSE(s->hotDataArray.empty());
        EXPECT_FALSE(LoadingView::isShowing());
        shotOf(std::string("search_abandoned_") + c.flag + ".png");
    }
}
