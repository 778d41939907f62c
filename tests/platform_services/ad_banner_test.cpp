// The ad banner kit against the simulator's ad server: what a load asks
// for (unit, size, extras), the picture it shows, each way it fails, its
// time-out and latency on the run-loop clock, and the ad's own page.
#include "ServicesTest.h"
#include "services/AdBanner.h"
#include "services/AdScreen.h"
#include "ui/Render.h"
#include "ui/ViewController.h"

using svc::AdError;
using svc::AdRequest;
using svc::BannerView;

namespace {

// Drives a BannerView through loads, failures, time-outs and taps, and checks the order of its
// delegate calls. Recorder turns each callback into a word and a time; AdBannerTest wires it to a
// banner in the window and gives the tests unit to configure the simulator, load to start a
// request and waitDone to run the loop until something is recorded. Because waitDone looks at the
// recorded calls, they must be cleared before a further load is awaited. Delegate calls for a load
// come from the run loop, so clearing right after load loses nothing.
struct Recorder : svc::BannerViewDelegate {
    std::vector<std::string> calls;
    std::vector<double> times;
    AdError error;
    // Both vectors grow together, so times[i] belongs to calls[i] as long as a test that reads
    // times clears the two together.
    void note(const std::string& c)
    {
        calls.push_back(c);
        times.push_back(fnd::currentClock().monotonic());
    }
    void adViewDidReceiveAd(BannerView&) override { note("received"); }
    // A later success does not reset the stored error, so it means something just after a
    // "failed".
    void adViewDidFailToReceiveAd(BannerView&, const AdError& e) override
    {
        error = e;
        note("failed");
    }
    void adViewWillPresentScreen(BannerView&) override { note("will present"); }
    void adViewWillDismissScreen(BannerView&) override { note("will dismiss"); }
    void adViewDidDismissScreen(BannerView&) override { note("did dismiss"); }
};

// Used both for the banner and as the default in unit, so that the simulator's settings apply to
// the unit being asked for.
const char* kUnit = "/1234567/tesk_qiro/iphone/qidongtu";

} // namespace

class AdBannerTest : public ServicesTest {
protected:
    // The base comes first because it creates the window and the services the banner uses. The
    // recorded requests are static and outlive a test, so they are cleared for the counts below to
    // hold.
    void SetUp() override
    {
        ServicesTest::SetUp();
        BannerView::clearRecords();
        m_banner = std::make_shared<BannerView>(ui::Rect(0, 0, 320, 50));
        m_banner->setAdUnitID(kUnit);
        m_banner->setDelegate(&m_rec);
        m_window->addSubview(m_banner);
    }
    // A test may have released the banner already, hence the check. The delegate is detached
    // before the base takes the window down.
    void TearDown() override
    {
        if (m_banner)
            m_banner->setDelegate(nullptr);
        ServicesTest::TearDown();
    }
    // Works on a copy and fills in the unit when it is absent: {"fill": false} is sent with kUnit
    // added. The result tells whether the simulator took the settings.
    bool unit(const fnd::Json& settings)
    {
        fnd::Json j = settings;
        if (!j.has("unit"))
            j.set("unit", kUnit);
        return m_sim.Control("ads", j);
    }
    void load(std::map<std::string, std::string> extras = {})
    {
        AdRequest r = AdRequest::request();
        r.setAdditionalParameters(std::move(extras));
        m_banner->loadRequest(r);
    }
    // Returns true at once if calls still holds an entry from an earlier load.
    bool waitDone(double seconds = 60)
    {
        return runUntil([&] { return !m_rec.calls.empty(); }, seconds);
    }

    // Declared before the banner, so the recorder outlives it during destruction.
    Recorder m_rec;
    std::shared_ptr<BannerView> m_banner;
};

TEST_F(AdBannerTest, ALoadSendsTheUnitSizeAndExtrasAndShowsThePicture)
{
    load({{"pr", "/1234567/tesk_qiro/"}, {"p1", ""}, {"p2", ""}});
    // Checked before the loop has run, so a callback made directly from loadRequest would show up
    // here.
    EXPECT_TRUE(m_rec.calls.empty()) << "the delegate never hears inside the call";
    EXPECT_TRUE(m_banner->isLoading());
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(m_rec.calls, std::vector<std::string>{"received"});
    EXPECT_TRUE(m_banner->hasAd());
    EXPECT_FALSE(m_banner->isLoading());
    EXPECT_EQ(m_banner->imageUrl(), m_sim.Url("/img/ad/banner.png"));
    EXPECT_EQ(m_banner->clickUrl(), m_sim.Url("/ad/landing.html"));

    auto log = logged("/ad/banner");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"].asText(), "POST");
    fnd::Json b = bodyOf(log[0]);
    EXPECT_EQ(b["unit"].asText(), kUnit);
    // The size asked for is that of the frame given to the banner in SetUp, 320 by 50.
    EXPECT_EQ(b["width"].asInt(), 320);
    EXPECT_EQ(b["height"].asInt(), 50);
    EXPECT_EQ(b["extras"]["pr"].asText(), "/1234567/tesk_qiro/");
    // An extra with an empty value must still be sent as text, not left out or turned into null.
    EXPECT_TRUE(b["extras"]["p1"].isText());
    EXPECT_EQ(b["extras"]["p2"].asText(), "");

    // The recorder holds what was asked.
    ASSERT_EQ(BannerView::recordedRequests().size(), 1u);
    EXPECT_EQ(BannerView::recordedRequests()[0].unit, kUnit);
    EXPECT_EQ(BannerView::recordedRequests()[0].extras.at("pr"), "/1234567/tesk_qiro/");

    // The picture is what the banner draws (the simulator's is a flat blue).
    ui::Image shot = ui::render(*m_banner, 1);
    // The centre of the 320 by 50 banner at scale 1. The tolerance of 0.03 is about 7 of 255
    // colour steps.
    ui::Color px = shot.pixel(160, 25);
    EXPECT_NEAR(px.r, 0x22 / 255.0, 0.03);
    EXPECT_NEAR(px.g, 0x77 / 255.0, 0.03);
    EXPECT_NEAR(px.b, 0xcc / 255.0, 0.03);
}

TEST_F(AdBannerTest, EachWayToFailIsReportedWithItsCode)
{
    // The arrangement is a function because it must run inside the loop, after the reset; done
    // while the table is built, it would be undone. The codes follow the stage that fails:
    // NetworkError for the transfer, InvalidReply for a reply that cannot be used, BadImage for
    // the picture fetched afterwards.
    struct Case {
        const char* name;
        std::function<bool()> arrange;
        int code;
    } cases[] = {
        {"no fill", [&] { return unit(fnd::Json::object().set("fill", false)); }, AdError::NoFill},
        {"server error", [&] { return m_sim.Fault("/ad/banner", "status", 500); }, AdError::NetworkError},
        {"dropped connection", [&] { return m_sim.Fault("/ad/banner", "drop"); }, AdError::NetworkError},
        {"not json", [&] { return m_sim.Fault("/ad/banner", "nonjson"); }, AdError::InvalidReply},
        {"empty reply", [&] { return m_sim.Fault("/ad/banner", "empty"); }, AdError::InvalidReply},
        {"json without fill",
         [&] { return m_sim.Route("/ad/banner", 200, {}, R"({"image":"http://127.0.0.1/x.png"})"); },
         AdError::InvalidReply},
        {"picture not http",
         [&] { return unit(fnd::Json::object().set("image", "file:///etc/passwd")); }, AdError::InvalidReply},
        {"picture missing", [&] { return unit(fnd::Json::object().set("image", "/img/ad/none.png")); },
         AdError::BadImage},
        {"picture not an image", [&] { return unit(fnd::Json::object().set("image", "/ad/landing.html")); },
         AdError::BadImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the fault or route of the previous row, so that each row fails for its own
        // reason.
        ASSERT_TRUE(m_sim.Control("reset", fnd::Json::object()));
        ASSERT_TRUE(c.arrange());
        m_rec.calls.clear();
        load();
        ASSERT_TRUE(waitDone());
        EXPECT_EQ(m_rec.calls, std::vector<std::string>{"failed"});
        EXPECT_EQ(m_rec.error.code, c.code) << m_rec.error.message;
        EXPECT_FALSE(m_banner->isLoading());
        // Nothing arrives later.
        run(BannerView::kDefaultTimeout + 1);
        EXPECT_EQ(m_rec.calls.size(), 1u);
    }

    // Without a unit nothing is asked.
    m_rec.calls.clear();
    // The missing unit is reported through the loop like other failures, not from inside load.
    m_banner->setAdUnitID("");
    // The log may already hold requests from the last row, so the count is compared with itself
    // instead of with zero.
    size_t before = logged("/ad/banner").size();
    load();
    EXPECT_TRUE(m_rec.calls.empty());
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(m_rec.error.code, AdError::NoUnit);
    EXPECT_EQ(logged("/ad/banner").size(), before);
}

TEST_F(AdBannerTest, LatencyIsSpentOnTheRunLoopClockAndTheTimeOutCutsItShort)
{
    // A reply after 6 seconds is received at 6.0 under a time-out of 10, but under a time-out of 5
    // the load fails at 5.0.
    struct Case {
        double latency;
        double timeout;
        const char* outcome;
        double at; // run-loop seconds after the load
    } cases[] = {
        {1.0, 10, "received", 1.0},
        {4.9, 10, "received", 4.9},
        {6.0, 10, "received", 6.0},
        {6.0, 5, "failed", 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        ASSERT_TRUE(unit(fnd::Json::object().set("latency", c.latency)));
        m_rec.calls.clear();
        m_rec.times.clear();
        m_banner->setTimeout(c.timeout);
        double start = now();
        load();
        ASSERT_TRUE(waitDone());
        ASSERT_EQ(m_rec.calls, std::vector<std::string>{c.outcome});
        // So tight a tolerance works because the clock is virtual: the real time spent on the
        // transfer does not count.
        EXPECT_NEAR(m_rec.times[0] - start, c.at, 1e-6);
        if (std::string(c.outcome) == "failed")
            EXPECT_EQ(m_rec.error.code, AdError::Timeout);
        // Goes past the moment the reply was due. In the last row the loop runs 7 seconds more,
        // from 5 to 12, while the reply belonged at 6.
        run(c.latency + 1);
        EXPECT_EQ(m_rec.calls.size(), 1u) << "a late reply is dropped";
    }
}

TEST_F(AdBannerTest, AServerThatHangsFailsWithTheTimeOut)
{
    // The transfer itself outlasts the time-out (real seconds; virtual time waits for it).
    ASSERT_TRUE(m_sim.Fault("/ad/banner", "delay", 500, 3000));
    // Shorter than the delay just given to the server, so the time-out has to end the load while
    // the transfer is still open.
    m_banner->setTimeout(1);
    load();
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(m_rec.calls, std::vector<std::string>{"failed"});
    EXPECT_EQ(m_rec.error.code, AdError::Timeout);
}

TEST_F(AdBannerTest, ANewLoadDropsTheOneRunningAndDestroyingTheBannerIsSafe)
{
    // The first load would answer at 3 seconds; the second starts at 1 and answers at 4. Running 5
    // more seconds passes both moments, so a single "received" shows the first was dropped.
    ASSERT_TRUE(unit(fnd::Json::object().set("latency", 3.0)));
    load({{"p1", "first"}});
    run(1);
    load({{"p1", "second"}});
    ASSERT_TRUE(waitDone());
    run(5);
    EXPECT_EQ(m_rec.calls, std::vector<std::string>{"received"});
    // Records are made when a load is asked for, so the dropped one counts too.
    ASSERT_EQ(BannerView::recordedRequests().size(), 2u);
    EXPECT_EQ(BannerView::recordedRequests()[1].extras.at("p1"), "second");

    // A banner that goes while its load runs reports nothing.
    load();
    m_rec.calls.clear();
    // The window shares ownership of the banner, so it must be removed there as well as reset here
    // before it is destroyed.
    m_banner->removeFromSuperview();
    m_banner.reset();
    run(5);
    EXPECT_TRUE(m_rec.calls.empty());
}

TEST_F(AdBannerTest, ATapPresentsTheAdsPageAndClosingItDismisses)
{
    auto root = std::make_shared<ui::ViewController>();
    m_window->setRootViewController(root);
    // The root controller's view enters the window after the banner and would otherwise lie over
    // it and take the taps.
    m_window->bringSubviewToFront(m_banner.get());
    m_banner->setRootViewController(root.get());

    // No ad yet: a tap does nothing.
    m_window->tap(ui::Point(160, 25));
    EXPECT_EQ(root->presentedViewController(), nullptr);

    load();
    ASSERT_TRUE(waitDone());
    m_window->tap(ui::Point(160, 25));
    // The loop has not run since the tap, so "will present" was reported from within the tap
    // itself.
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"received", "will present"}));
    ASSERT_NE(m_banner->presentedScreen(), nullptr);
    EXPECT_EQ(root->presentedViewController(), m_banner->presentedScreen());
    EXPECT_EQ(m_banner->presentedScreen()->clickUrl(), m_sim.Url("/ad/landing.html"));
    run(1);
    // The page is the advertiser's, fetched for real.
    ui::WebView* web = m_banner->presentedScreen()->webView();
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(runUntil([&] { return !web->isLoading(); }));
    EXPECT_EQ(web->title(), "Ad landing page");
    EXPECT_EQ(logged("/ad/landing.html").size(), 1u);

    // "will dismiss" comes while the button's action is handled; "did dismiss" follows once the
    // loop has run.
    m_banner->presentedScreen()->closeButton()->sendActions(ui::TouchUpInside);
    EXPECT_EQ(m_rec.calls.back(), "will dismiss");
    run(1);
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"received", "will present", "will dismiss", "did dismiss"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(m_banner->presentedScreen(), nullptr);

    // An ad whose page address is not http(s) opens nothing.
    ASSERT_TRUE(unit(fnd::Json::object().set("click", "javascript:alert(1)")));
    load();
    m_rec.calls.clear();
    ASSERT_TRUE(waitDone());
    // The ad is still received and shown; just its page address is dropped, which leaves the tap
    // with nothing to open.
    EXPECT_EQ(m_banner->clickUrl(), "");
    m_window->tap(ui::Point(160, 25));
    EXPECT_EQ(m_rec.calls, std::vector<std::string>{"received"});
}

// The page stays closable whoever owns it now: a banner released while its
// page shows (a launch screen that left) and a second press while the page
// is on its way out both leave the root with nothing presented.
TEST_F(AdBannerTest, TheAdsPageClosesByItsButtonEvenOnceItsBannerIsGone)
{
    auto root = std::make_shared<ui::ViewController>();
    m_window->setRootViewController(root);
    // The releasing pass comes first and leaves m_banner empty, so the second pass builds a new
    // banner under the same root. That also shows the root can present again after the first page
    // closed.
    for (bool release : {true, false}) {
        SCOPED_TRACE(release ? "banner released" : "banner kept, pressed twice");
        if (!m_banner) {
            m_banner = std::make_shared<BannerView>(ui::Rect(0, 0, 320, 50));
            m_banner->setAdUnitID(kUnit);
            m_window->addSubview(m_banner);
        }
        m_window->bringSubviewToFront(m_banner.get());
        m_banner->setRootViewController(root.get());
        m_banner->setDelegate(&m_rec);
        m_rec.calls.clear();
        load();
        ASSERT_TRUE(waitDone());
        m_window->tap(ui::Point(160, 25));
        ASSERT_NE(root->presentedViewController(), nullptr) << "a tap opens the ad's page";
        run(0.5);
        // Held weakly so that the test does not keep the page alive; a strong reference would hide
        // a page that went away with its banner.
        std::weak_ptr<ui::ViewController> page = root->presentedViewController()->weak_from_this();
        if (release) {
            // Without a delegate the recorder hears nothing of this dismissal, so the calls are
            // compared in the other pass alone.
            m_banner->setDelegate(nullptr);
            m_banner->removeFromSuperview();
            m_banner.reset();
        }
        auto pressClose = [&] {
            // The lock keeps the page alive for the length of the press. A failed ASSERT leaves
            // just this lambda, not the test.
            auto p = page.lock();
            ASSERT_TRUE(p);
            // The cast relies on the tap above having presented the ad's page, the one controller
            // this test puts over the root.
            auto* close = static_cast<svc::AdScreen*>(p.get())->closeButton();
            // The button's centre is converted to window coordinates and tapped there, so the
            // press must find its way through the views, unlike sendActions.
            m_window->tap(close->convertRect(close->bounds(), nullptr).center());
        };
        pressClose();
        // The loop has not run since the first press, so the page is still on its way out when the
        // second lands.
        if (!release)
            pressClose();
        ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }, 10))
            << "the page is still up after its close was pressed";
        // Time for a late effect of the second press to show before the state is checked again.
        run(1);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // The dismissal must take away the page alone and leave the root's own view in the window.
        EXPECT_EQ(root->view()->window(), m_window.get());
        if (!release) {
            // Two presses still give each dismissal call once.
            EXPECT_EQ(m_rec.calls,
                      (std::vector<std::string>{"received", "will present", "will dismiss", "did dismiss"}));
            EXPECT_EQ(m_banner->presentedScreen(), nullptr);
        }
    }
}
