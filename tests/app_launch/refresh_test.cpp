// The pull-to-refresh header and the load-more footer on real scroll views
// dragged by touches on the window: thresholds, states, texts, insets, the
// callbacks' order, all loaded, the last-update line across a relaunch,
// what a hidden view ignores, observers when either side goes first, and
// pictures of a refreshing list and of a fully loaded one.
#include "LaunchTest.h"
#include "StringManager.h"
#include "ZrRefreshFooterView.h"
#include "ZrRefreshHeaderView.h"
#include "foundation/UserDefaults.h"
#include "ui/ActivityIndicator.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

namespace {

// Looks the key up in the current language at the moment of the call, so an expected text follows
// any setLanguage() made earlier in a test.
std::string text(const char* key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

// What the owner of a list hears, with the view's state and text then.
struct Owner : ZrRefreshBaseViewDelegate {
    // Both callbacks append here, so the order of "delegate" and "block" shows which was called
    // first. The log grows until a test clears it.
    std::vector<std::string> calls;
    // Gets one entry from each callback, so a single refresh adds two.
    std::vector<int> statesSeen;
    // Filled by the delegate call alone, so it holds one entry for each refresh where statesSeen
    // holds two.
    std::vector<std::string> textsSeen;
    // Runs as the last step of the delegate call, after the recording and before the block is
    // heard. A test uses it to act on the view in the middle of beginning a refresh; left empty,
    // it does nothing.
    std::function<void(ZrRefreshBaseView&)> onBegin;
    void refreshViewBeginRefreshing(ZrRefreshBaseView& v) override
    {
        calls.push_back("delegate");
        statesSeen.push_back(v.state());
        textsSeen.push_back(v.statusLabel()->text());
        if (onBegin)
            onBegin(v);
    }
    // The returned function keeps a bare pointer to this Owner, so the Owner must stay alive and
    // in place for as long as a view may call it.
    ZrRefreshBaseView::BeginRefreshingBlock block()
    {
        return [this](ZrRefreshBaseView& v) {
            calls.push_back("block");
            statesSeen.push_back(v.state());
        };
    }
};

} // namespace

// Drives one list by simulated touches and watches the state of the view attached to it. The tests
// write states as numbers as well as names: 1 is pulling, 2 normal, 3 refreshing and 4 all loaded.
// A view gets its list, its delegate and its block from the attach methods, and header and footer
// report to the same m_owner.
class RefreshTest : public LocalLaunchTest {
protected:
    void SetUp() override
    {
        LocalLaunchTest::SetUp();
        // The list covers window y 60 to 460. With content 1000 high and 400 visible, its offset
        // runs from 0 to 600 without insets, which is where the footer's numbers come from.
        m_list = std::make_shared<ui::ScrollView>(ui::Rect(0, 60, 320, 400));
        m_list->setContentSize(ui::Size(320, 1000));
        m_list->setBackgroundColor(ui::Color::whiteColor());
        m_window->addSubview(m_list);
    }
    void TearDown() override
    {
        // The views and the list are released before the base class takes its own pieces down.
        m_header.reset();
        m_footer.reset();
        m_list.reset();
        LocalLaunchTest::TearDown();
    }

    void attachHeader()
    {
        m_header = ZrRefreshHeaderView::header();
        m_header->setScrollView(m_list);
        // The view is handed the address of m_owner, a member of the fixture, so it must not call
        // back after the fixture is gone.
        m_header->setDelegate(&m_owner);
        m_header->setBeginRefreshingBlock(m_owner.block());
    }
    void attachFooter()
    {
        // This replaces only the test's own reference. A footer still sitting in the list is kept
        // by the list, so a test that attaches twice removes the old one first.
        m_footer = ZrRefreshFooterView::footer();
        m_footer->setScrollView(m_list);
        m_footer->setDelegate(&m_owner);
        m_footer->setBeginRefreshingBlock(m_owner.block());
    }

    // A finger on the list moves dy points (down is positive) in steps; the
    // states seen while it moves; up when let go.
    std::vector<int> pull(ZrRefreshBaseView& v, double dy, bool letGo = true)
    {
        // Starting with the present state keeps seen.back() valid and makes a pull that changes
        // nothing come out as one entry, such as {2}.
        std::vector<int> seen{v.state()};
        // Both starting points lie inside the list, and leave room for the travel: down from 100
        // by 200 ends at 300, up from 420 by 300 ends at 120.
        m_finger = m_window->touchDown(ui::Point(160, dy > 0 ? 100 : 420));
        m_fingerAt = dy > 0 ? 100 : 420;
        moveTo(v, m_fingerAt + dy, seen);
        // Without letting go, the finger stays down in m_finger, so the caller can check the
        // pulling state or move on, and must call letGoNow() before the next pull.
        if (letGo)
            letGoNow();
        // The list ends with the last move. What the release brings is not in it, which is why a
        // pull that starts a refresh reads {2, 1} and not {2, 1, 3}.
        return seen;
    }
    // Goes on from where the finger is and appends to the caller's list, so a pull and the way
    // back form one sequence.
    void moveTo(ZrRefreshBaseView& v, double y, std::vector<int>& seen)
    {
        const int steps = 20;
        // Kept apart because m_fingerAt changes in the loop. From 100 to 300 the steps are 10
        // points each: 110, 120 and so on, the last landing exactly on 300.
        double from = m_fingerAt;
        for (int i = 1; i <= steps; i++) {
            m_fingerAt = from + (y - from) * i / steps;
            m_window->touchMove(m_finger, ui::Point(160, m_fingerAt));
            run(0.01);
            // Records changes only, so a state held over many steps appears once.
            if (seen.back() != v.state())
                seen.push_back(v.state());
        }
    }
    // The finger rests a moment first, so the list does not fling.
    void letGoNow()
    {
        run(0.15);
        m_window->touchUp(m_finger);
        // Gives the bounce or the move to the resting offset time to finish, so callers can
        // compare offsets exactly.
        run(1);
    }

    std::shared_ptr<ui::ScrollView> m_list;
    std::shared_ptr<ZrRefreshHeaderView> m_header;
    std::shared_ptr<ZrRefreshFooterView> m_footer;
    // Shared by header and footer, so a test with several cases clears its lists between them.
    Owner m_owner;
    int m_finger = -1;
    double m_fingerAt = 0;
};

TEST_F(RefreshTest, TheViewsAreBuiltInStateTwoAndPlaceThemselves)
{
    attachHeader();
    // A negative y puts the header directly above the content, out of sight while the offset is 0.
    EXPECT_EQ(m_header->frame(), ui::Rect(0, -65, 320, 65));
    EXPECT_EQ(m_header->superview(), m_list.get());
    EXPECT_EQ(m_header->state(), ZrRefreshStateNormal);
    EXPECT_EQ(m_header->statusLabel()->text(), text("pulltorefresh_tableview_pull_down"));
    EXPECT_EQ(m_header->statusLabel()->frame(), ui::Rect(0, 5, 320, 20));
    EXPECT_EQ(m_header->statusLabel()->font(), ui::Font::boldSystem(13));
    EXPECT_EQ(m_header->lastUpdateTimeLabel()->frame(), ui::Rect(0, 30, 320, 20));
    EXPECT_EQ(m_header->lastUpdateTimeLabel()->font(), ui::Font::boldSystem(12));
    EXPECT_EQ(m_header->lastUpdateTimeLabel()->text(), "") << "no refresh yet";
    EXPECT_EQ(m_header->statusLabel()->textColor(), ui::Color::rgb255(150, 150, 150));
    EXPECT_EQ(m_header->arrowImage()->image().name(), "ZrRefresh.bundle/arrow.png");
    EXPECT_FALSE(m_header->arrowImage()->image().isNull());
    EXPECT_EQ(m_header->arrowImage()->center(), ui::Point(60, 32.5));
    EXPECT_EQ(m_header->activityView()->center(), ui::Point(60, 32.5));
    EXPECT_EQ(m_header->activityView()->bounds().size, m_header->arrowImage()->bounds().size);
    EXPECT_TRUE(m_header->activityView()->isHidden());
    EXPECT_FALSE(m_header->arrowImage()->isHidden());
    EXPECT_EQ(m_header->autoresizingMask(), (unsigned)ui::FlexibleWidth);
    EXPECT_EQ(m_header->validY(), 0);
    // The header above the content has -1, the footer below it has 1.
    EXPECT_EQ(m_header->viewType(), -1);
    // Checked before the footer is attached, so the one observer counted is the header's.
    EXPECT_EQ(m_list->observerCount("contentOffset"), 1u);

    attachFooter();
    EXPECT_EQ(m_footer->frame(), ui::Rect(0, 1000, 320, 65)) << "under the content";
    EXPECT_EQ(m_footer->lastUpdateTimeLabel(), nullptr) << "no time line";
    // Half of 65: with no time line to share the height, the text sits in the middle, while the
    // header's is higher, at 5 to 25.
    EXPECT_EQ(m_footer->statusLabel()->center().y, 32.5);
    EXPECT_EQ(m_footer->statusLabel()->text(), text("pulltorefresh_tableview_pull_up"));
    // The offset at which the content's end meets the list's bottom: 1000 - 400 = 600. For content
    // of 150, shorter than the list, it is 0 and not -250.
    EXPECT_EQ(m_footer->validY(), 600);
    EXPECT_EQ(m_footer->viewType(), 1);
    m_list->setContentSize(ui::Size(320, 1300));
    EXPECT_EQ(m_footer->frame(), ui::Rect(0, 1300, 320, 65)) << "it follows the content";
    m_list->setContentSize(ui::Size(320, 150));
    EXPECT_EQ(m_footer->frame(), ui::Rect(0, 400, 320, 65)) << "a short list: under its visible bottom";
    EXPECT_EQ(m_footer->validY(), 0);

    // Any height asked for is 65; an empty frame lays nothing out.
    m_header->setFrame(ui::Rect(0, -65, 300, 200));
    EXPECT_EQ(m_header->frame().height(), 65);
    auto fresh = ZrRefreshHeaderView::header();
    EXPECT_EQ(fresh->frame(), ui::Rect()) << "made with an empty frame";
    EXPECT_EQ(fresh->state(), ZrRefreshStateNormal);
}

// A header or footer attached to a list that has no width yet lays out its
// texts once the list gets one through its own layout (autoresizing).
TEST_F(RefreshTest, AViewAttachedBeforeItsListHasAWidthLaysOutWhenItGetsOne)
{
    // Zero width is the starting point under test. Afterwards only the list's frame is changed, so
    // the views must pick up the new width by themselves.
    m_list->setFrame(ui::Rect(0, 60, 0, 400));
    attachHeader();
    attachFooter();
    // Guards the premise: were the header already 320 wide, the checks below would prove nothing.
    ASSERT_EQ(m_header->frame().width(), 0);
    m_list->setFrame(ui::Rect(0, 60, 320, 400));
    EXPECT_EQ(m_header->frame().width(), 320);
    EXPECT_EQ(m_header->statusLabel()->frame(), ui::Rect(0, 5, 320, 20));
    EXPECT_EQ(m_header->lastUpdateTimeLabel()->frame(), ui::Rect(0, 30, 320, 20));
    EXPECT_EQ(m_header->arrowImage()->center(), ui::Point(60, 32.5));
    EXPECT_EQ(m_footer->frame().width(), 320);
    EXPECT_EQ(m_footer->statusLabel()->frame().width(), 320);
    EXPECT_EQ(m_footer->arrowImage()->center(), ui::Point(60, 32.5));
}

TEST_F(RefreshTest, HeaderPullsAcrossTheThreshold)
{
    attachHeader();
    struct Case {
        const char* name;
        // Finger travel is not list travel: 100 points of finger leave the list short of the 65 it
        // has to move, 200 take it past.
        double pull;       // finger travel down
        double back;       // then back up to this travel before letting go (-1: no)
        std::vector<int> seen;
        bool refreshes;
    } cases[] = {
        {"short of 65 points", 100, -1, {2}, false},
        {"beyond", 200, -1, {2, 1}, true},
        {"beyond and back", 200, 60, {2, 1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one header, and the second leaves it refreshing. Without this the third
        // would start in state 3 and see no pulling at all.
        m_header->endRefreshing();
        m_owner.calls.clear();
        m_owner.statesSeen.clear();
        std::vector<int> seen = pull(*m_header, c.pull, false);
        // Travel is counted from the touch at y 100, so going back to 60 means moving from 300 to
        // 160, which is less than the 100 points already too short.
        if (c.back >= 0)
            moveTo(*m_header, 100 + c.back, seen);
        // Skipped when the finger has come back or never got far enough; there the state is normal
        // again before the release.
        if (seen.back() == ZrRefreshStatePulling) {
            EXPECT_EQ(m_header->statusLabel()->text(), text("pulltorefresh_tableview_release"));
            EXPECT_NEAR(m_header->arrowImage()->transform().rotationAngle(), M_PI, 1e-9);
        }
        EXPECT_EQ(seen, c.seen);
        letGoNow();
        if (!c.refreshes) {
            EXPECT_EQ(m_header->state(), ZrRefreshStateNormal);
            EXPECT_TRUE(m_owner.calls.empty());
            EXPECT_EQ(m_list->contentOffset().y, 0) << "it bounces back";
            EXPECT_TRUE(m_header->arrowImage()->transform().isIdentity());
            continue;
        }
        EXPECT_EQ(m_header->state(), ZrRefreshStateRefreshing);
        EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"delegate", "block"}));
        EXPECT_EQ(m_owner.statesSeen, (std::vector<int>{1, 1})) << "heard before the state is recorded";
        EXPECT_EQ(m_owner.textsSeen.back(), text("pulltorefresh_tableview_release"));
        EXPECT_EQ(m_header->statusLabel()->text(), text("pulltorefresh_tableview_loading"));
        // The inset equals the header's height, which moves the list's resting top from 0 to -65.
        // Without it the list would bounce back over the header.
        EXPECT_EQ(m_list->contentInset().top, 65);
        EXPECT_EQ(m_list->contentOffset().y, -65) << "the header stays in view";
        EXPECT_TRUE(m_header->activityView()->isAnimating());
        EXPECT_FALSE(m_header->activityView()->isHidden());
        EXPECT_TRUE(m_header->arrowImage()->isHidden());
        // Scrolling while it refreshes changes nothing.
        pull(*m_header, 200);
        EXPECT_EQ(m_header->state(), ZrRefreshStateRefreshing);
        // Still the two calls of the first pull: a second one during a refresh tells the owner
        // nothing.
        EXPECT_EQ(m_owner.calls.size(), 2u);
    }
}

// Follows the stamp from the end of a refresh through the stored defaults into a second header,
// then through a change of time zone and language.
TEST_F(RefreshTest, EndingARefreshStampsTheTimeForEveryHeaderAcrossARelaunch)
{
    attachHeader();
    pull(*m_header, 200);
    ASSERT_EQ(m_header->state(), ZrRefreshStateRefreshing);
    run(3);
    m_header->endRefreshing();
    EXPECT_EQ(m_header->state(), ZrRefreshStateNormal);
    EXPECT_EQ(m_header->statusLabel()->text(), text("pulltorefresh_tableview_pull_down"));
    EXPECT_EQ(m_list->contentInset().top, 0);
    // Read straight after the end, with no run() between, so the offset already has its final
    // value here.
    EXPECT_EQ(m_list->contentOffset().y, 0) << "the list settles back to its top";
    EXPECT_FALSE(m_header->activityView()->isAnimating());
    EXPECT_TRUE(m_header->activityView()->isHidden());
    EXPECT_FALSE(m_header->arrowImage()->isHidden());
    ASSERT_TRUE(m_header->lastUpdateTime().has_value());
    // Equal to the second because no time is run between the end and this check.
    EXPECT_EQ(m_header->lastUpdateTime()->seconds, fnd::Date::now().seconds);
    std::string line = m_header->lastUpdateTimeLabel()->text();
    // The wall clock started at 06:00:00 UTC, 14:00 at UTC+8.
    EXPECT_EQ(line, text("pulltorefresh_tableview_update_time") + "：" + "06/13/2026 14:00");

    // Another list's header, after a relaunch, shows the same time.
    fnd::UserDefaults::resetStandard();
    // The defaults were reset just before, so a date found now was read back from storage and not
    // from memory.
    ASSERT_TRUE(fnd::UserDefaults::standard().date(kZrRefreshHeaderDateKey).has_value());
    auto other = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 300));
    auto second = ZrRefreshHeaderView::header();
    second->setScrollView(other);
    EXPECT_EQ(second->lastUpdateTimeLabel()->text(), line);

    // In the device's zone and the current language.
    ASSERT_TRUE(fnd::setDeviceTimeZone("America/New_York"));
    ASSERT_TRUE(StringManager::sharedLanguageManager().setLanguage(1));
    // Twenty hours after 06:00 UTC is 02:00 UTC on June 14. New York is four hours behind in
    // summer, so the line must read 22:00 on June 13.
    second->setLastUpdateTime(fnd::Date{1781330400.0 + 3600 * 20});
    EXPECT_EQ(second->lastUpdateTimeLabel()->text(), "Last updated：06/13/2026 22:00");
    // Setting the time directly stores it too, not just ending a refresh.
    EXPECT_EQ(fnd::UserDefaults::standard().date(kZrRefreshHeaderDateKey)->seconds, 1781330400.0 + 3600 * 20);
}

TEST_F(RefreshTest, EndingInsideTheBeginCallbackLeavesStateThree)
{
    attachHeader();
    // The delegate is called while the state is still 1. The inner end therefore acts on a pulling
    // view, and the begin that called it then goes on to record state 3 and the loading text over
    // it.
    m_owner.onBegin = [](ZrRefreshBaseView& v) { v.endRefreshing(); };
    pull(*m_header, 200);
    EXPECT_EQ(m_header->state(), ZrRefreshStateRefreshing);
    EXPECT_EQ(m_header->statusLabel()->text(), text("pulltorefresh_tableview_loading"));
    EXPECT_FALSE(m_header->activityView()->isAnimating()) << "the inner end stopped the spinner";
    EXPECT_FALSE(m_header->lastUpdateTime().has_value()) << "the inner end came from pulling, not refreshing";
    // Until the owner ends it again.
    m_owner.onBegin = nullptr;
    m_header->endRefreshing();
    EXPECT_EQ(m_header->state(), ZrRefreshStateNormal);
    EXPECT_TRUE(m_header->lastUpdateTime().has_value());

    attachFooter();
    m_list->setContentSize(ui::Size(320, 1000));
    // The furthest offset of 1000 points of content in a 400 point list, so the upward pull starts
    // at the end and goes straight past it.
    m_list->setContentOffset(ui::Point(0, 600));
    // Same order with the other way of ending: state 4 set inside the callback is also replaced by
    // 3 when the begin completes.
    m_owner.onBegin = [](ZrRefreshBaseView& v) { v.endRefreshingAllLoaded(true); };
    pull(*m_footer, -200);
    EXPECT_EQ(m_footer->state(), ZrRefreshStateRefreshing);
    EXPECT_EQ(m_footer->statusLabel()->text(), text("pulltorefresh_tableview_loading_more"));
}

TEST_F(RefreshTest, FooterLoadsMoreAndIgnoresPullsOnceAllIsLoaded)
{
    struct Case {
        const char* name;
        double content;
        // Long list: the footer's 65. Short list: the footer sits under the visible bottom, so the
        // 400 - 200 = 200 points of empty space are added, giving 265.
        double bottomInset; // while refreshing
        // Content plus inset less the list's height: 1000 + 65 - 400 = 665, and 200 + 265 - 400 =
        // 65.
        double restOffset;
    } cases[] = {
        {"long list", 1000, 65, 665},
        {"short list", 200, 265, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_owner.calls.clear();
        m_list->setContentInset(ui::EdgeInsets());
        m_list->setContentSize(ui::Size(320, c.content));
        // A list shorter than its view still bounces, as lists do.
        m_list->alwaysBounceVertical = true;
        // Puts the list at its end, 600 for the long one and 0 for the short one, so that all of
        // the finger's travel counts as pulling past it.
        m_list->setContentOffset(ui::Point(0, std::max(0.0, c.content - 400)));
        attachFooter();
        // Short of the threshold: nothing.
        std::vector<int> seen = pull(*m_footer, -100);
        EXPECT_EQ(seen, (std::vector<int>{2}));
        seen = pull(*m_footer, -200, false);
        EXPECT_EQ(seen, (std::vector<int>{2, 1}));
        EXPECT_EQ(m_footer->statusLabel()->text(), text("pulltorefresh_tableview_release_up"));
        // The footer's arrow works the other way round from the header's: untransformed while
        // pulling, half a turn in the normal state.
        EXPECT_TRUE(m_footer->arrowImage()->transform().isIdentity());
        letGoNow();
        EXPECT_EQ(m_footer->state(), ZrRefreshStateRefreshing);
        EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"delegate", "block"}));
        EXPECT_EQ(m_footer->statusLabel()->text(), text("pulltorefresh_tableview_loading_more"));
        EXPECT_EQ(m_list->contentInset().bottom, c.bottomInset);
        EXPECT_EQ(m_list->contentOffset().y, c.restOffset) << "the footer shows under the content";

        m_footer->endRefreshingAllLoaded(true);
        EXPECT_EQ(m_footer->state(), ZrRefreshStateAllLoaded);
        EXPECT_EQ(m_footer->statusLabel()->text(), text("pulltorefresh_tableview_load_all"));
        EXPECT_TRUE(m_footer->arrowImage()->isHidden());
        EXPECT_TRUE(m_footer->activityView()->isHidden());
        EXPECT_EQ(m_list->contentInset().bottom, c.bottomInset) << "the insets stay";
        seen = pull(*m_footer, -300);
        EXPECT_EQ(seen, (std::vector<int>{4}));
        // The count is still that of the one refresh above: neither the short pull nor the one
        // after all was loaded reached the owner.
        EXPECT_EQ(m_owner.calls.size(), 2u);

        // Ending also leads out of the all loaded state, and it is this call that takes the inset
        // away again.
        m_footer->endRefreshing();
        EXPECT_EQ(m_footer->state(), ZrRefreshStateNormal);
        EXPECT_EQ(m_footer->statusLabel()->text(), text("pulltorefresh_tableview_pull_up"));
        EXPECT_NEAR(m_footer->arrowImage()->transform().rotationAngle(), M_PI, 1e-9);
        EXPECT_EQ(m_list->contentInset().bottom, 0);
        EXPECT_EQ(m_list->contentOffset().y, std::max(0.0, c.content - 400)) << "back within the content";
        // The list owns its subviews, so the next attachFooter() would otherwise leave two footers
        // on it, both reporting to the same owner.
        m_footer->removeFromSuperview();
    }
}

TEST_F(RefreshTest, EndStatesByTheOwner)
{
    attachFooter();
    // Run in order on one footer, each step starting from the state the last one left. Repeated
    // calls show that ending twice, or saying all loaded twice, changes nothing.
    struct Step {
        const char* call;
        int state;
    } steps[] = {
        {"allLoaded yes", 4}, {"allLoaded yes", 4}, {"allLoaded no", 2}, {"allLoaded yes", 4},
        {"end", 2},           {"end", 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.call);
        std::string call = s.call;
        if (call == "end")
            m_footer->endRefreshing();
        else
            m_footer->endRefreshingAllLoaded(call == "allLoaded yes");
        EXPECT_EQ(m_footer->state(), s.state);
    }
    EXPECT_TRUE(m_owner.calls.empty()) << "ending never begins a refresh";
}

TEST_F(RefreshTest, AHiddenOrFadedViewIgnoresScrolling)
{
    attachHeader();
    struct Case {
        const char* name;
        std::function<void(ZrRefreshBaseView&)> set;
        // The limit lies between the neighbouring cases: at alpha 0.01 the header ignores the
        // list, at 0.02 it follows.
        bool follows;
    } cases[] = {
        {"hidden", [](ZrRefreshBaseView& v) { v.setHidden(true); }, false},
        {"alpha 0.01", [](ZrRefreshBaseView& v) { v.setAlpha(0.01); }, false},
        {"alpha 0", [](ZrRefreshBaseView& v) { v.setAlpha(0); }, false},
        {"no touches", [](ZrRefreshBaseView& v) { v.setUserInteractionEnabled(false); }, false},
        {"alpha 0.02", [](ZrRefreshBaseView& v) { v.setAlpha(0.02); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three properties are put back because each case changes one of them on the same
        // header; otherwise one case would hide the effect of the next.
        m_header->setHidden(false);
        m_header->setAlpha(1);
        m_header->setUserInteractionEnabled(true);
        m_header->endRefreshing();
        c.set(*m_header);
        // The finger lands on the list and not on the header, so what is tested is whether the
        // header reacts to the list's scrolling, not whether it can be touched.
        std::vector<int> seen = pull(*m_header, 200, false);
        EXPECT_EQ(seen.back(), c.follows ? ZrRefreshStatePulling : ZrRefreshStateNormal);
        letGoNow();
    }
}

TEST_F(RefreshTest, ObserversGoWhicheverSideGoesFirst)
{
    // The view leaves its list: the list no longer reports to it.
    attachHeader();
    m_header->removeFromSuperview();
    EXPECT_EQ(m_list->observerCount("contentOffset"), 0u);
    // Far past the 65 point threshold, with the header no longer listening.
    m_list->setContentOffset(ui::Point(0, -200));
    EXPECT_EQ(m_header->state(), ZrRefreshStateNormal);
    m_list->setContentOffset(ui::Point(0, 0));

    // Moved to another list: only the new one reports.
    auto other = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 300));
    other->setContentSize(ui::Size(320, 900));
    m_header->setScrollView(m_list);
    m_header->setScrollView(other);
    EXPECT_EQ(m_list->observerCount("contentOffset"), 0u);
    EXPECT_EQ(other->observerCount("contentOffset"), 1u);
    attachFooter();
    m_footer->setScrollView(other);
    EXPECT_EQ(m_list->observerCount("contentSize"), 0u);
    // Header and footer are both on this list, yet one observer is counted: the footer alone
    // watches the content's size, which it needs to stay under the end.
    EXPECT_EQ(other->observerCount("contentSize"), 1u);

    // The list goes first while the views live on.
    other.reset();
    // The list is gone although both views still exist, so a view does not keep its list alive and
    // reports null afterwards.
    EXPECT_EQ(m_header->scrollView(), nullptr);
    EXPECT_EQ(m_footer->scrollView(), nullptr);
    // Leaving a superview must work when the list has already gone.
    m_header->removeFromSuperview();
    m_footer->setScrollView(m_list);
    EXPECT_EQ(m_list->observerCount("contentSize"), 1u);

    // A detached view changes state and text but moves no insets.
    m_header->setState(ZrRefreshStateRefreshing);
    EXPECT_EQ(m_header->statusLabel()->text(), text("pulltorefresh_tableview_loading"));
    m_header->endRefreshing();
    EXPECT_EQ(m_header->state(), ZrRefreshStateNormal);

    // The view goes first: the list keeps scrolling without it.
    m_footer->removeFromSuperview();
    m_footer.reset();
    m_header.reset();
    // The header was not put back on this list after its move, so with the footer gone no observer
    // remains.
    EXPECT_EQ(m_list->observerCount("contentOffset"), 0u);
    EXPECT_EQ(m_list->observerCount("contentSize"), 0u);
    m_list->setContentSize(ui::Size(320, 2000));
    m_list->setContentOffset(ui::Point(0, 700));

    // Released together with its list (the list owns it): nothing is left.
    auto lone = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 300));
    // The test keeps no reference to this header. The observer counted next shows that the list
    // alone holds it, so releasing the list releases both.
    ZrRefreshHeaderView::header()->setScrollView(lone);
    EXPECT_EQ(lone->observerCount("contentOffset"), 1u);
    lone.reset();
}

TEST_F(RefreshTest, PicturesOfARefreshingListAndOfAFullyLoadedOne)
{
    class Rows : public ui::TableViewDataSource {
    public:
        int numberOfRows(ui::TableView&, int) override { return 30; }
        std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, const ui::IndexPath& ip) override
        {
            auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
            cell->textLabel()->setText("Channel " + std::to_string(ip.row + 1));
            return cell;
        }
    } rows;
    m_list->removeFromSuperview();
    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 568));
    table->setDataSource(&rows);
    // The screens' dark backdrop, under which the white spinner shows.
    table->setBackgroundColor(ui::Color::rgb255(16, 16, 24));
    m_window->addSubview(table);
    table->reloadData();
    // The helpers work on m_list, so from here attachHeader(), attachFooter() and pull() act on
    // the table.
    m_list = table;

    attachHeader();
    // A refresh an hour ago, then the one pictured.
    m_header->setLastUpdateTime(fnd::Date::now().plus(-3600));
    pull(*m_header, 200);
    ASSERT_EQ(m_header->state(), ZrRefreshStateRefreshing);
    // Drawn before the refresh is ended, so the time line shows the hour-old time set above;
    // ending would replace it with the present.
    ui::Image refreshing = ui::render(*m_window, 2);
    ASSERT_TRUE(refreshing.writePng(artefact("refresh_header.png")));
    m_header->endRefreshing();
    m_header->removeFromSuperview();

    attachFooter();
    table->setContentOffset(ui::Point(0, table->contentSize().height - 568));
    pull(*m_footer, -200);
    ASSERT_EQ(m_footer->state(), ZrRefreshStateRefreshing);
    // The insets stay when all is loaded, so the footer is still in view for the picture.
    m_footer->endRefreshingAllLoaded(true);
    ui::Image loaded = ui::render(*m_window, 2);
    ASSERT_TRUE(loaded.writePng(artefact("refresh_footer_all_loaded.png")));
    // The 320 point wide window at scale 2.
    EXPECT_EQ(loaded.pixelWidth(), 640);
    // rows is a local of this test, while the table lives on in the window and in m_list until
    // TearDown, so the table must let go of it first.
    table->setDataSource(nullptr);
}
