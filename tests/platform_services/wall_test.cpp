// The app-promotion wall against the simulator: a slot's apps page by
// page, failures that keep what was loaded, clicks that open only web
// addresses and are reported, and the banner rotating on the run loop.
#include <map>

#include "ServicesTest.h"
#include "services/PromoterBanner.h"
#include "services/PromoterList.h"
#include "services/PromoterTableView.h"
#include "ui/ViewController.h"

using svc::Promoter;
using svc::PromoterList;

namespace {

// Successes and failures go to separate lists, while calls() adds them up. A test can thus wait
// for the nth answer whatever its outcome and only then check which kind it was, so an unexpected
// failure shows at once and not as a timeout.
struct ListRecorder : svc::PromoterListDelegate {
    std::vector<size_t> loaded; // new apps per callback
    std::vector<std::string> failed;
    void promoterListDidLoad(PromoterList&, const std::vector<Promoter>& fresh) override { loaded.push_back(fresh.size()); }
    void promoterListDidFail(PromoterList&, const std::string& e) override { failed.push_back(e); }
    size_t calls() const { return loaded.size() + failed.size(); }
};

struct BannerRecorder : svc::PromoterBannerDelegate {
    int loaded = 0;
    int failed = 0;
    std::vector<size_t> clicks;
    void promoterBannerDidLoad(svc::PromoterBannerView&) override { loaded++; }
    void promoterBannerDidFail(svc::PromoterBannerView&, const std::string&) override { failed++; }
    void promoterBannerDidClick(svc::PromoterBannerView&, size_t i) override { clicks.push_back(i); }
};

} // namespace

class WallTest : public ServicesTest {
protected:
    // The settings are taken by value, so adding the slot's name does not touch the caller's
    // object. Posting again for the same slot replaces what was set: an empty object lifts an
    // earlier fail_page.
    bool slot(const std::string& name, fnd::Json settings)
    {
        settings.set("slot", name);
        return m_sim.Control("appwall", settings);
    }
    // Waits for at least n answers, not exactly n, so a surplus callback ends the wait and is then
    // caught by the exact comparisons that follow.
    bool waitCalls(const ListRecorder& r, size_t n) { return runUntil([&] { return r.calls() >= n; }); }
};

TEST_F(WallTest, PagesLoadInTurnUntilAllAreLoaded)
{
    // This slot is given no settings, so the simulator's defaults apply: 25 apps in pages of 10.
    PromoterList list("hot");
    ListRecorder rec;
    list.setDelegate(&rec);
    list.startLoading();
    EXPECT_TRUE(list.isLoading());
    list.requestMorePromoter(); // ignored while a page loads
    ASSERT_TRUE(waitCalls(rec, 1));
    EXPECT_EQ(rec.loaded, std::vector<size_t>{10});
    EXPECT_FALSE(list.isAllLoaded());
    // Everything read through this reference is read before the next page is requested, because a
    // growing vector may move its elements.
    const Promoter& first = list.promoters()[0];
    EXPECT_EQ(first.title, "hot app 1");
    EXPECT_EQ(first.icon, m_sim.Url("/img/appwall/icon.png"));
    EXPECT_EQ(first.url, m_sim.Url("/appwall/app/hot-1"));
    EXPECT_FALSE(first.adWords.empty());

    list.requestMorePromoter();
    ASSERT_TRUE(waitCalls(rec, 2));
    list.requestMorePromoter();
    ASSERT_TRUE(waitCalls(rec, 3));
    // Each callback carries only the new apps: 10 + 10 + 5 = 25. The short third page is the last,
    // so the list then counts as fully loaded.
    EXPECT_EQ(rec.loaded, (std::vector<size_t>{10, 10, 5}));
    EXPECT_EQ(list.promoters().size(), 25u);
    EXPECT_EQ(list.promoters()[24].title, "hot app 25");
    EXPECT_TRUE(list.isAllLoaded());
    list.requestMorePromoter(); // nothing more to ask
    // Gives an unwanted fourth request time to be answered before the calls are counted.
    run(1);
    EXPECT_EQ(rec.calls(), 3u);

    // The log shows what the callbacks cannot: the two ignored calls sent nothing. Pages count
    // from 1 and each was requested once.
    std::vector<std::string> pages;
    for (const fnd::Json& e : logged("/appwall/list"))
        pages.push_back(e["query"].asText());
    EXPECT_EQ(pages, (std::vector<std::string>{"slot=hot&page=1", "slot=hot&page=2", "slot=hot&page=3"}));
}

TEST_F(WallTest, AnEmptySlotAndFailingPages)
{
    // A slot without apps is a success with zero new apps, not a failure, and there is nothing
    // further to load.
    ASSERT_TRUE(slot("empty", fnd::Json::object().set("count", 0)));
    PromoterList empty("empty");
    ListRecorder er;
    empty.setDelegate(&er);
    empty.startLoading();
    ASSERT_TRUE(waitCalls(er, 1));
    EXPECT_EQ(er.loaded, std::vector<size_t>{0});
    EXPECT_TRUE(empty.promoters().empty());
    EXPECT_TRUE(empty.isAllLoaded());

    // Page 2 fails: page 1's apps stay, and asking again gets page 2.
    ASSERT_TRUE(slot("flaky", fnd::Json::object().set("fail_page", 2)));
    PromoterList flaky("flaky");
    ListRecorder fr;
    flaky.setDelegate(&fr);
    flaky.startLoading();
    ASSERT_TRUE(waitCalls(fr, 1));
    flaky.requestMorePromoter();
    ASSERT_TRUE(waitCalls(fr, 2));
    // One load and one failure make the two calls waited for. The failed page neither removes the
    // 10 apps already held nor marks the list as complete, so the same page can be requested
    // again.
    EXPECT_EQ(fr.failed.size(), 1u);
    EXPECT_EQ(flaky.promoters().size(), 10u);
    EXPECT_FALSE(flaky.isAllLoaded());
    ASSERT_TRUE(slot("flaky", fnd::Json::object()));
    flaky.requestMorePromoter();
    ASSERT_TRUE(waitCalls(fr, 3));
    // Page 2 is appended to page 1: 10 + 10.
    EXPECT_EQ(flaky.promoters().size(), 20u);

    // Replies that are not the wall's.
    for (const char* fault : {"nonjson", "empty"}) {
        // The fault applies to one request only, and each pass has its own list and recorder, so
        // one answer per pass is all that is expected.
        ASSERT_TRUE(m_sim.Fault("/appwall/list", fault, 500, 0, 1));
        PromoterList l("x");
        ListRecorder r;
        l.setDelegate(&r);
        l.startLoading();
        ASSERT_TRUE(waitCalls(r, 1)) << fault;
        EXPECT_EQ(r.failed.size(), 1u) << fault;
    }
    // The reply is valid JSON, but "apps" is an object where an array belongs. It counts as a load
    // with no apps, unlike the unreadable replies above, which count as failures.
    ASSERT_TRUE(m_sim.Route("/appwall/list", 200, {}, R"({"apps": {"title": "x"}, "more": true})"));
    PromoterList odd("odd");
    ListRecorder orr;
    odd.setDelegate(&orr);
    odd.startLoading();
    ASSERT_TRUE(waitCalls(orr, 1));
    EXPECT_EQ(orr.loaded, std::vector<size_t>{0}) << "a list that is not a list holds no apps";
}

TEST_F(WallTest, ClicksOpenOnlyWebAddressesAndAreReported)
{
    // bad_url_index counts from zero, so the second of the three apps gets the address that must
    // not be opened.
    ASSERT_TRUE(slot("s", fnd::Json::object().set("count", 3).set("bad_url_index", 1)));
    PromoterList list("s");
    ListRecorder rec;
    list.setDelegate(&rec);
    list.startLoading();
    ASSERT_TRUE(waitCalls(rec, 1));
    ASSERT_EQ(list.promoters().size(), 3u);
    EXPECT_EQ(list.promoters()[1].url, "javascript:alert(2)");

    // The return value says whether the index names an app, not whether a page was opened: index 1
    // gives true although its address is never opened. Index 3 equals the size of the list and is
    // rejected.
    EXPECT_TRUE(list.didClickPromoterAtIndex(0));
    EXPECT_TRUE(list.didClickPromoterAtIndex(1));
    EXPECT_FALSE(list.didClickPromoterAtIndex(3));
    ASSERT_TRUE(runUntil([&] { return logged("/appwall/click").size() == 2; }));
    // Two clicks were reported but one address was opened. Comparing the whole list also catches a
    // script address that was opened in addition.
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{m_sim.Url("/appwall/app/s-1")});
    // The two reports travel side by side: read them by index.
    std::map<int64_t, fnd::Json> clicks;
    for (const fnd::Json& e : logged("/appwall/click"))
        clicks[bodyOf(e)["index"].asInt()] = bodyOf(e);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0]["slot"].asText(), "s");
    EXPECT_EQ(clicks[0]["url"].asText(), m_sim.Url("/appwall/app/s-1"));
    EXPECT_EQ(clicks[1]["url"].asText(), "javascript:alert(2)");
}

TEST_F(WallTest, DestroyingAListWhileItLoadsReportsNothing)
{
    ASSERT_TRUE(m_sim.Fault("/appwall/list", "delay", 500, 300, 1));
    ListRecorder rec;
    {
        // The list is destroyed at the end of this block, while its reply is still held for 300
        // ms. The recorder lives on outside, and run(2) lasts long enough for the reply to arrive
        // and wrongly reach it.
        PromoterList list("gone");
        list.setDelegate(&rec);
        list.startLoading();
    }
    run(2);
    EXPECT_EQ(rec.calls(), 0u);
}

TEST_F(WallTest, TheBannerRotatesEveryIntervalAndTakesItsOwnTaps)
{
    // The banner covers y from 100 to 230 in the window, so the tap at (160, 160) further down
    // falls inside it.
    auto banner = std::make_shared<svc::PromoterBannerView>(ui::Rect(0, 100, 320, 130), "b");
    BannerRecorder rec;
    banner->setDelegate(&rec);
    m_window->addSubview(banner);
    banner->startLoading();
    ASSERT_TRUE(runUntil([&] { return rec.loaded == 1; }));
    ASSERT_EQ(banner->promoters().size(), 5u);
    EXPECT_EQ(logged("/appwall/banner")[0]["query"].asText(), "slot=b");
    EXPECT_EQ(banner->currentIndex(), 0u);
    EXPECT_EQ(banner->titleLabel().text(), "b app 1");

    std::vector<size_t> seen;
    // One step per interval over five apps: after pass i the index is (i + 1) % 5, so the fifth
    // pass wraps to 0 and the sixth shows index 1.
    for (int i = 0; i < 6; ++i) {
        run(svc::PromoterBannerView::kDefaultInterval);
        seen.push_back(banner->currentIndex());
    }
    EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(banner->titleLabel().text(), "b app 2");

    // The tap goes to the app on show. The rotation stopped at index 1, so the click carries 1 and
    // opens the address of b-2, whose numbering starts at 1.
    m_window->tap(ui::Point(160, 160));
    EXPECT_EQ(rec.clicks, std::vector<size_t>{1});
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{m_sim.Url("/appwall/app/b-2")});
    ASSERT_TRUE(runUntil([&] { return logged("/appwall/click").size() == 1; }));
    // The window still holds the banner while the recorder is a local variable, so the banner must
    // let go of it before the test returns.
    banner->setDelegate(nullptr);

    // A banner whose wall fails tells its delegate and shows nothing.
    ASSERT_TRUE(m_sim.Fault("/appwall/banner", "status", 500));
    // This one is never added to the window: loading and reporting a failure do not depend on
    // being on show.
    auto other = std::make_shared<svc::PromoterBannerView>(ui::Rect(0, 0, 320, 130), "c");
    BannerRecorder orec;
    other->setDelegate(&orec);
    other->startLoading();
    ASSERT_TRUE(runUntil([&] { return orec.failed == 1; }));
    EXPECT_TRUE(other->promoters().empty());
    other->setDelegate(nullptr);
}

TEST_F(WallTest, IconsShowThePlaceholderUntilThePictureArrives)
{
    svc::PromoterImageView icon(ui::Rect(0, 0, 48, 48));
    icon.setImageURL(m_sim.Url("/img/appwall/icon.png"));
    // Checked before the run loop gets a turn, so the picture cannot have arrived yet.
    EXPECT_TRUE(icon.image().sameAs(svc::PromoterImageView::placeholder()));
    ASSERT_TRUE(runUntil([&] { return icon.loadState() == ui::ImageLoadState::Loaded; }));
    EXPECT_FALSE(icon.image().sameAs(svc::PromoterImageView::placeholder()));

    svc::PromoterImageView missing(ui::Rect(0, 0, 48, 48));
    missing.setImageURL(m_sim.Url("/img/appwall/missing.png"));
    // A failed load leaves the placeholder in place, so the state, not the picture, tells failure
    // from waiting.
    ASSERT_TRUE(runUntil([&] { return missing.loadState() == ui::ImageLoadState::Failed; }));
    EXPECT_TRUE(missing.image().sameAs(svc::PromoterImageView::placeholder()));
}

namespace {

// A screen's use of the list view: a banner row, the apps, a loading row
// while more can come; selecting an app reports its click.
struct WallScreen : ui::TableViewDataSource, ui::TableViewDelegate, svc::PromoterTableDelegate {
    // The callbacks below use this pointer without a check, so it has to be set before the table
    // gets its data source.
    svc::PromoterTableView* table = nullptr;
    int pages = 0, failures = 0;
    int numberOfRows(ui::TableView&, int) override
    {
        size_t n = table->promoters().size();
        // Row 0 is the banner and rows 1 to n are the apps; while more can come, row n + 1 is the
        // loading row. Five apps with everything loaded give 6 rows, ten apps with more to come
        // give 12.
        return n == 0 ? 0 : (int)(n + (table->isAllLoaded() ? 1 : 2));
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override
    {
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        size_t n = table->promoters().size();
        // The banner shifts the apps by one, so row r shows app r - 1: row 3 is index 2. A row
        // beyond n can only be the loading row.
        cell->textLabel()->setText(ip.row == 0 ? "banner" : (size_t)ip.row <= n ? table->promoters()[ip.row - 1].title
                                                                                 : "loading...");
        return cell;
    }
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override
    {
        // The banner row is left out, since 0 - 1 would become a huge unsigned index. The loading
        // row passes n, one past the last app.
        if (ip.row >= 1)
            table->didClickPromoterAtIndex((size_t)ip.row - 1);
    }
    void promoterTableDidLoad(svc::PromoterTableView& t, const std::vector<Promoter>&) override
    {
        pages++;
        // The row count depends on how many apps are loaded, so the table has to ask again after
        // each page.
        t.reloadData();
    }
    void promoterTableDidFail(svc::PromoterTableView&, const std::string&) override { failures++; }
};

} // namespace

TEST_F(WallTest, TheListViewIsATableThatLoadsItsSlot)
{
    // Five apps fit in the first page, so a single load completes the list and no loading row
    // appears.
    ASSERT_TRUE(slot("tab1", fnd::Json::object().set("count", 5)));
    auto screen = std::make_shared<ui::ViewController>();
    WallScreen ws;
    auto table = std::make_shared<svc::PromoterTableView>(ui::Rect(0, 0, 320, 480), ui::TableViewStyle::Plain, "tab1",
                                                          screen.get());
    ws.table = table.get();
    table->rowHeight = 70;
    table->setDataSource(&ws);
    table->setDelegate(&ws);
    table->setLoadDelegate(&ws);
    m_window->addSubview(table);
    EXPECT_EQ(table->screen(), screen.get());
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(0), 0) << "no apps: no rows, not even the banner";

    table->startLoading();
    ASSERT_TRUE(runUntil([&] { return ws.pages == 1; }));
    EXPECT_TRUE(table->isAllLoaded());
    EXPECT_EQ(table->numberOfRows(0), 6);
    EXPECT_EQ(table->cellForRow(ui::IndexPath(0, 3))->textLabel()->text(), "tab1 app 3");

    // The tap travels through the table's delegate: row 3 becomes index 2, which opens tab1-3 and
    // is reported with index 2.
    ASSERT_TRUE(table->tapRow(ui::IndexPath(0, 3)));
    EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{m_sim.Url("/appwall/app/tab1-3")});
    ASSERT_TRUE(runUntil([&] { return logged("/appwall/click").size() == 1; }));
    EXPECT_EQ(bodyOf(logged("/appwall/click")[0])["index"].asInt(), 2);
    // The window keeps the table after this test's own pointer is gone, while ws is a local, so
    // all three roles it plays are withdrawn.
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
    table->setLoadDelegate(nullptr);
}
