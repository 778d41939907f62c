// Controllers' life cycle in windows, navigation and tab containers and
// presentation; nibs; alerts; the application's state and screens.
#include "UiTest.h"
#include "foundation/NotificationCenter.h"
#include "ui/AlertView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Nib.h"
#include "ui/TabBarController.h"

using namespace ui;

namespace {

// Exercises controllers, their containers, nibs, alerts, application state and screens, mainly by
// the order in which callbacks arrive. Each Screenlet appends its name and the event to a log that
// all controllers of a test share, so one vector shows how the events of two controllers
// interleave. The tests usually clear the log after setting up, perform one action and compare
// what it added. Animated transitions need run() before their last events arrive, while unanimated
// ones finish within the call.
class Screenlet : public ViewController {
public:
    explicit Screenlet(std::string name, std::vector<std::string>* log, std::string nib = "")
        : ViewController(std::move(nib)), m_name(std::move(name)), m_log(log)
    {
    }
    void viewDidLoad() override { m_log->push_back(m_name + ".load"); }
    void viewWillAppear(bool) override { m_log->push_back(m_name + ".will"); }
    void viewDidAppear(bool) override { m_log->push_back(m_name + ".did"); }
    void viewWillDisappear(bool) override { m_log->push_back(m_name + ".willHide"); }
    void viewDidDisappear(bool) override { m_log->push_back(m_name + ".didHide"); }
    void viewDidUnload() override { m_log->push_back(m_name + ".unload"); }
    // Public so that a nib builder can set it from outside.
    std::shared_ptr<Label> titleOutlet;

private:
    std::string m_name;
    // Not owned: the log has to outlive every controller that writes to it.
    std::vector<std::string>* m_log;
};

} // namespace

class ControllerTest : public UiTest {
protected:
    // Being a member of the derived fixture, this is destroyed before UiTest's own members.
    // TearDown releases the window, and with it the window's hold on its controllers, while the
    // log still exists.
    std::vector<std::string> m_log;
    std::shared_ptr<Screenlet> make(const std::string& name, const std::string& nib = "")
    {
        return std::make_shared<Screenlet>(name, &m_log, nib);
    }
};

TEST_F(ControllerTest, RootControllerAppearsWithItsWindowAndLoadsOnce)
{
    auto window = std::make_shared<Window>();
    auto a = make("a");
    // Setting the root loads its view even though the window is hidden; the appearance events wait
    // until the window is shown.
    window->setRootViewController(a);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a.load"})) << "a hidden window shows nothing yet";
    window->makeKeyAndVisible();
    EXPECT_EQ(m_log, (std::vector<std::string>{"a.load", "a.will", "a.did"}));
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 568));
    EXPECT_EQ(a->view()->window(), window.get());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Application::shared().windows().back(), window.get());
}

TEST_F(ControllerTest, NavigationPushPopAnimatedOnTheClock)
{
    auto root = make("root"), detail = make("detail");
    auto nav = std::make_shared<NavigationController>(root);
    m_window->setRootViewController(nav);
    // Drops what installing the root logged, so that the next comparison covers the push alone.
    m_log.clear();
    nav->pushViewController(detail, true);
    EXPECT_EQ(m_log, (std::vector<std::string>{"root.willHide", "detail.load", "detail.will"}));
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_EQ(nav->topViewController(), detail.get());
    EXPECT_EQ(detail->navigationController(), nav.get());
    // The extra hundredth carries the clock past the end of the transition, when the appearance is
    // completed.
    run(ViewController::kTransitionDuration + 0.01);
    EXPECT_EQ(m_log.back(), "detail.did");
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(detail->view()->window(), m_window.get());
    // Converting to nullptr gives window coordinates. The navigation bar takes the top 44 points,
    // leaving 568 - 44 = 524.
    EXPECT_EQ(detail->view()->convertRect(detail->view()->bounds(), nullptr), Rect(0, 44, 320, 524));

    nav->setNavigationBarHidden(true);
    EXPECT_EQ(detail->view()->convertRect(detail->view()->bounds(), nullptr), Rect(0, 0, 320, 568));
    EXPECT_TRUE(nav->navigationBar()->isHidden());

    m_log.clear();
    auto popped = nav->popViewController(false);
    EXPECT_EQ(popped, detail);
    // Without animation the whole sequence is there when the call returns, with both "will"
    // events' side done before the first "did".
    EXPECT_EQ(m_log, (std::vector<std::string>{"detail.willHide", "root.will", "detail.didHide", "root.did"}));
    EXPECT_EQ(nav->popViewController(false), nullptr) << "the root stays";
    // A popped controller is fully detached. It still exists here only because the test holds a
    // pointer to it.
    EXPECT_EQ(detail->navigationController(), nullptr);
    EXPECT_EQ(detail->view()->superview(), nullptr);
}

TEST_F(ControllerTest, TabsSwitchAndTheirBarIsAmongTheSubviews)
{
    auto a = make("a"), b = make("b");
    a->setTitle("A");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b});
    m_window->setRootViewController(tabs);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    m_log.clear();
    // The second tab's view is loaded when it is first selected, not when the controllers are set,
    // hence "b.load" in the middle.
    tabs->setSelectedIndex(1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"a.willHide", "b.load", "b.will", "a.didHide", "b.did"}));
    // Out of range for two tabs: the request is ignored and the selection stays at 1.
    tabs->setSelectedIndex(7);
    EXPECT_EQ(tabs->selectedIndex(), 1);

    TabBar* found = nullptr;
    for (auto& s : tabs->view()->subviews())
        if (s->isKindOf<TabBar>())
            found = static_cast<TabBar*>(s.get());
    ASSERT_EQ(found, tabs->tabBar());
    EXPECT_EQ(found->frame(), Rect(0, 568 - 49, 320, 49));

    // A tap on the bar asks the delegate.
    struct Deny : TabBarControllerDelegate {
        int asked = 0;
        // Refuses the first request (1 > 1 is false) and allows the second (2 > 1).
        bool shouldSelectViewController(TabBarController&, ViewController&) override { return ++asked > 1; }
    } deny;
    tabs->delegate = &deny;
    // The bar covers y from 519 to 568, and x = 40 lies in the left of its two halves, which is
    // the first tab.
    m_window->tap(Point(40, 560));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    m_window->tap(Point(40, 560));
    EXPECT_EQ(tabs->selectedIndex(), 0);
    // The window keeps the tab controller until TearDown, longer than the local deny lives, so the
    // raw pointer is cleared.
    tabs->delegate = nullptr;
}

TEST_F(ControllerTest, ModalPresentationAndMemoryWarnings)
{
    auto base = make("base"), modal = make("modal");
    m_window->setRootViewController(base);
    m_log.clear();
    bool presented = false;
    // The completion belongs to the end of the transition, so presented is still false right after
    // the call.
    base->presentViewController(modal, true, [&] { presented = true; });
    EXPECT_FALSE(presented);
    run(ViewController::kTransitionDuration + 0.01);
    EXPECT_TRUE(presented);
    EXPECT_EQ(m_log, (std::vector<std::string>{"modal.load", "modal.will", "base.willHide", "modal.did", "base.didHide"}));
    EXPECT_EQ(base->presentedViewController(), modal.get());
    // The modal view hangs directly in the window rather than inside the view of the controller
    // that presented it.
    EXPECT_EQ(modal->view()->superview(), m_window.get());

    // A warning drops loaded views that are out of the window.
    auto offscreen = make("off");
    // Called for its side effect: asking for the view loads it. Adding the controller as a child
    // below does not put that view into a window.
    offscreen->view();
    base->addChildViewController(offscreen);
    m_log.clear();
    Application::shared().simulateMemoryWarning();
    EXPECT_EQ(m_log, (std::vector<std::string>{"off.unload"}));
    EXPECT_FALSE(offscreen->isViewLoaded());
    // The base controller is covered by the modal one and has had its hide events, yet it keeps
    // its view.
    EXPECT_TRUE(base->isViewLoaded());

    m_log.clear();
    modal->dismissViewController(false);
    EXPECT_EQ(m_log, (std::vector<std::string>{"modal.willHide", "base.will", "modal.didHide", "base.did"}));
    EXPECT_EQ(modal->view()->superview(), nullptr);
}

TEST_F(ControllerTest, NibBuildersMakeViewsAndWireOutlets)
{
    Nib::registerBuilder("TestScreen", [](Responder* owner) {
        auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
        auto label = std::make_shared<Label>(Rect(10, 10, 100, 20));
        label->setTag(5);
        root->addSubview(label);
        // With a null owner or one of another type the cast gives null: the views are still built,
        // but no outlet is set.
        if (auto* s = dynamic_cast<Screenlet*>(owner)) {
            s->setView(root);
            s->titleOutlet = label;
        }
        // The extra Label is a top-level object outside root, which gives firstOfClass a label to
        // find among the nib's own objects.
        return NibObjects{root, std::make_shared<Label>()};
    });
    auto s = make("nib", "TestScreen");
    ASSERT_NE(s->view()->viewWithTag(5), nullptr);
    EXPECT_EQ(s->titleOutlet.get(), s->view()->viewWithTag(5));
    EXPECT_EQ(m_log, (std::vector<std::string>{"nib.load"}));
    // view() has been called more than once by now, yet the builder ran only for the first call.
    EXPECT_EQ(Nib::loadCount("TestScreen"), 1);
    EXPECT_NE(Nib::firstOfClass<Label>("TestScreen"), nullptr);
    EXPECT_EQ(Nib::firstOfClass<Window>("TestScreen"), nullptr);
    // An unknown name gives an empty list rather than an error.
    EXPECT_TRUE(Nib::load("Missing", nullptr).empty());
    auto plain = make("plain");
    // Without a nib the default view leaves 20 points at the top: 568 - 20 = 548.
    EXPECT_EQ(plain->view()->frame(), Rect(0, 20, 320, 548)) << "the application frame below the status bar";
}

TEST_F(ControllerTest, AlertsAreRecordedAndPressedByIndex)
{
    struct Delegate : AlertViewDelegate {
        std::vector<std::string> seen;
        void clickedButtonAtIndex(AlertView& a, int i) override { seen.push_back("click" + std::to_string(i)); }
        void didDismiss(AlertView& a, int i) override { seen.push_back("gone" + std::to_string(i)); }
    } d;
    // Buttons are numbered with the cancel button first: Cancel 0, OK 1, More 2.
    auto alert = AlertView::make("prompt", "body", &d, "Cancel", {"OK", "More"});
    alert->tag = 14;
    alert->show();
    ASSERT_EQ(AlertView::topAlert(), alert);
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "More");
    // Three buttons end at index 2, so this press is refused and the delegate hears nothing, as
    // the list checked below shows.
    EXPECT_FALSE(alert->press(3));
    EXPECT_TRUE(alert->press(1));
    EXPECT_EQ(d.seen, (std::vector<std::string>{"click1", "gone1"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_FALSE(alert->press(1)) << "a dismissed alert takes no press";
    // The record of shown alerts still holds this one after its dismissal; UiTest's SetUp clears
    // it between tests.
    EXPECT_EQ(AlertView::shownAlerts().size(), 1u);

    // A sheet numbers its buttons differently from an alert: Delete 0, A 1, and Cancel last at 2.
    auto sheet = ActionSheet::make("t", nullptr, "Cancel", "Delete", {"A"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    int clicked = -1;
    sheet->onClick = [&](AlertView&, int i) { clicked = i; };
    sheet->showInView(m_window.get());
    sheet->press(2);
    EXPECT_EQ(clicked, 2);
}

TEST_F(ControllerTest, ApplicationStateScreensAndRecorders)
{
    std::vector<std::string> posted;
    auto& nc = fnd::NotificationCenter::defaultCenter();
    // One observer is registered for six names. Each handler captures its own n by value, since
    // the loop variable is gone when the notification comes.
    for (const char* n : {kApplicationWillResignActive, kApplicationDidEnterBackground, kApplicationWillEnterForeground,
                          kApplicationDidBecomeActive, kScreenDidConnect, kScreenDidDisconnect})
        nc.addObserver(this, n, [&posted, n](const fnd::Notification&) { posted.push_back(n); });
    Application& app = Application::shared();
    app.setState(ApplicationState::Background);
    app.setState(ApplicationState::Active);
    // Each change of state posts two notifications, so going to the background and back gives
    // four.
    EXPECT_EQ(posted, (std::vector<std::string>{kApplicationWillResignActive, kApplicationDidEnterBackground,
                                                kApplicationWillEnterForeground, kApplicationDidBecomeActive}));
    posted.clear();

    EXPECT_TRUE(app.openURL("https://example.invalid/a"));
    EXPECT_FALSE(app.openURL("tel:123"));
    // The refused address is recorded as well as the accepted one.
    EXPECT_EQ(app.openedURLs().size(), 2u);
    // Only recorded: the process goes on and the test with it.
    app.terminate(0);
    EXPECT_TRUE(app.isTerminated());
    app.setStatusBarOrientation(OrientationLandscapeRight, true);
    EXPECT_EQ(app.statusBarChanges().back().value, 3);
    EXPECT_TRUE(app.statusBarChanges().back().animated);

    Screen& main = Screen::main();
    // The mode is counted in pixels, points times scale: 320 x 2 = 640 and 568 x 2 = 1136.
    EXPECT_EQ(main.currentMode().size, Size(640, 1136));
    main.configure(Size(320, 480), 1);
    EXPECT_EQ(main.bounds(), Rect(0, 0, 320, 480));
    main.configure(Size(320, 568), 3);
    EXPECT_EQ(main.currentMode().size, Size(960, 1704));
    Screen* tv = Screen::connect({ScreenMode{Size(1920, 1080)}, ScreenMode{Size(1280, 720)}});
    EXPECT_EQ(Screen::screens().size(), 2u);
    EXPECT_TRUE(tv->setCurrentMode(ScreenMode{Size(1280, 720)}));
    // A size that is not among the screen's modes is refused and the current mode stays, as the
    // bounds show.
    EXPECT_FALSE(tv->setCurrentMode(ScreenMode{Size(1, 1)}));
    EXPECT_EQ(tv->bounds(), Rect(0, 0, 1280, 720));
    // The pointer stays usable after this, and reconnect below takes the same one.
    Screen::disconnect(tv);
    EXPECT_EQ(posted, (std::vector<std::string>{kScreenDidConnect, kScreenDidDisconnect}));
    // Plugged back in: the same screen with the mode it had; a screen that
    // is connected, or the main one, is not connected twice.
    Screen::reconnect(tv);
    Screen::reconnect(tv);
    Screen::reconnect(&main);
    EXPECT_EQ(Screen::screens(), (std::vector<Screen*>{&main, tv}));
    EXPECT_EQ(tv->bounds(), Rect(0, 0, 1280, 720));
    Screen::disconnect(tv);
    // Just one more connection is posted, although reconnect was called three times.
    EXPECT_EQ(posted, (std::vector<std::string>{kScreenDidConnect, kScreenDidDisconnect, kScreenDidConnect,
                                                kScreenDidDisconnect}));
    // The handlers write to the local posted, so they must be gone before the test returns. Only
    // EXPECT checks stand above, and a failed one still lets the code reach this line.
    nc.removeObserver(this);
}

// A television's window that goes gives the key back to the phone's window:
// whatever looks for the key window (a sign-in dialog, the busy box) finds
// the phone's again, not nothing.
TEST_F(ControllerTest, ATelevisionsWindowThatGoesGivesTheKeyBackToThePhone)
{
    Application& app = Application::shared();
    ASSERT_EQ(app.keyWindow(), m_window.get());
    // Gives the application a second candidate, so handing the key to just any remaining window
    // would be noticed.
    auto hiddenPhone = std::make_shared<Window>(); // never shown: never key
    Screen* tv = Screen::connect({ScreenMode{Size(1280, 720)}});
    // The second round shows that the key can be taken and given back again after the first
    // return.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        auto tvWindow = std::make_shared<Window>(tv->bounds());
        tvWindow->setScreen(tv);
        tvWindow->makeKeyAndVisible();
        EXPECT_EQ(app.keyWindow(), tvWindow.get());
        // This is the test's only pointer to the window; letting it go is what must move the key.
        tvWindow.reset();
        EXPECT_EQ(app.keyWindow(), m_window.get());
        EXPECT_TRUE(m_window->isKeyWindow());
    }
    Screen::disconnect(tv);
    // The phone's own window going leaves no key window behind it.
    hiddenPhone.reset();
    // Released early on purpose; TearDown's own reset then finds an empty pointer and does
    // nothing.
    m_window.reset();
    EXPECT_EQ(app.keyWindow(), nullptr);
}
