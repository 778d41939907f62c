// Web views against qiro-sim json over real HTTP: every navigation (first
// load, each redirect, links, forms, back and reload) is offered to the
// delegate before anything is fetched, refused ones are neither fetched nor
// followed, and the page's <title> answers "document.title".
#include "SimJsonChild.h"
#include "UiTest.h"
#include "foundation/Settings.h"
#include "net/CookieStore.h"
#include "net/HttpClient.h"
#include "ui/Render.h"
#include "ui/WebView.h"

using namespace ui;

namespace {

using Strings = std::vector<std::string>;

// These words are the second field of a recorded event, so the expected lists in the tests depend
// on their spelling. A load started by loadUrl has no case of its own here and reads "other".
const char* typeName(WebNavigationType t)
{
    switch (t) {
    case WebNavigationType::LinkClicked: return "link";
    case WebNavigationType::FormSubmitted: return "form";
    case WebNavigationType::BackForward: return "back";
    case WebNavigationType::Reload: return "reload";
    case WebNavigationType::Redirect: return "redirect";
    default: return "other";
    }
}

// Records the delegate calls with addresses shortened to their path.
class Pages : public WebViewDelegate {
public:
    // Set this before the first load. While it is empty, every address counts as starting with it
    // and is recorded whole.
    std::string base;
    Strings events;
    // Left empty, it allows every navigation; the table rows that pass nullptr rely on that.
    std::function<bool(const std::string& url, WebNavigationType)> allow;
    std::string shortUrl(const std::string& url) const
    {
        return url.rfind(base, 0) == 0 ? url.substr(base.size()) : url;
    }
    bool webViewShouldStartLoad(WebView&, const net::HttpRequest& r, WebNavigationType t) override
    {
        // The answer comes first because it picks the verb of the event: the same navigation is
        // recorded as "offer link /web/go" or "refuse link /web/go".
        bool ok = !allow || allow(r.url, t);
        events.push_back(std::string(ok ? "offer " : "refuse ") + typeName(t) + " " + shortUrl(r.url));
        return ok;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView& v) override { events.push_back("finish " + shortUrl(v.url())); }
    void webViewDidFailLoad(WebView&, const WebError& e) override { events.push_back("fail " + std::to_string(e.code)); }
};

} // namespace

// Fixture with one simulator, one HTTP client and one web view in the test window. SetUp registers
// the routes the tests share; a test then starts a navigation, waits in settle() and compares two
// independent records: the delegate's events in m_pages and the requests the simulator logged,
// read through fetched().
class WebTest : public UiTest {
protected:
    void SetUp() override
    {
        // Comes first because m_window, used below, belongs to the base fixture.
        UiTest::SetUp();
        ASSERT_TRUE(m_sim.Ok()) << "qiro-sim json did not start";
        // The client is set on the class, not on one view, so the extra views a test creates load
        // through it as well.
        WebView::setHttpClient(&m_client);
        m_pages.base = m_sim.Base();
        m_view = std::make_shared<WebView>(Rect(0, 0, 320, 480));
        m_view->setDelegate(&m_pages);
        m_window->addSubview(m_view);
        std::string b = m_sim.Base();
        // Several tests count on this page's exact shape. It has four links (b.html, #top, /web/go
        // and an absolute one) and two forms, index 0 by GET and index 1 by POST. The title holds
        // an entity, a line break and outer spaces, which must come out as "晚会 & 直播".
        page("/web/a.html",
             "<html><head><title> 晚会 &amp;\n  直播 </title></head><body><h1>Gala</h1><p>Tonight &lt;live&gt;</p>"
             "<a href=\"b.html\">next</a> <a href='#top'>top</a> <a href=\"/web/go\">moved</a>"
             "<a href=\"" + b + "/web/b.html?x=1\">abs</a>"
             "<form action=\"/echo/search\" method=\"get\"><input name=\"q\" value=\"新闻\"><input type=\"submit\" name=\"go\"></form>"
             "<form action=\"/echo/login\" method=\"POST\"><input type=\"hidden\" name=\"state\" value=\"s1\">"
             "<input name=\"user\"><input type=\"password\" name=\"pw\"><input type=\"checkbox\" name=\"keep\"></form>"
             "<script>document.title = 'not run';</script></body></html>");
        page("/web/b.html", "<title>Page B</title><p>b</p><a href=\"a.html\">back to a</a>");
        // A relative Location resolves against the redirecting address: b.html#part from /web/go
        // becomes /web/b.html#part.
        redirect("/web/go", 302, "b.html#part");
        redirect("/web/r1", 301, b + "/web/r2");
        redirect("/web/r2", 307, "/web/b.html");
        redirect("/web/loop", 302, "/web/loop");
        // The target is not the simulator. The test that uses it refuses the redirect, so nothing
        // has to listen there.
        redirect("/web/auth", 302, "http://127.0.0.1:9/cb?code=XYZ#state=s1");
        redirect("/web/app", 302, "myapp://cb?code=1");
        // Routed directly because page() fixes the status at 200.
        m_sim.Route("/web/missing", 404, {}, "<title>Not found</title>gone", "text/html; charset=utf-8");
    }
    void TearDown() override
    {
        // The window still holds the view as a subview, so reset() alone does not end it. Without
        // its delegate it can no longer call into m_pages.
        m_view->setDelegate(nullptr);
        m_view.reset();
        // Members are destroyed after TearDown, so WebView lets go of the client while m_client
        // still exists.
        WebView::setHttpClient(nullptr);
        UiTest::TearDown();
    }
    void page(const std::string& path, const std::string& html)
    {
        m_sim.Route(path, 200, {}, html, "text/html; charset=utf-8");
    }
    void redirect(const std::string& path, int status, const std::string& location)
    {
        m_sim.Route(path, status, {{"Location", location}}, "", "text/html");
    }
    // Works because isLoading() is already true when loadUrl returns; otherwise the condition
    // would hold before the load had begun. False means the load did not end within the bound, so
    // callers assert the result.
    bool settle() { return m_loop.runUntil([&] { return !m_view->isLoading(); }, 60); }
    std::string url(const std::string& path) const { return m_sim.Url(path); }
    // Lists the paths in log order, without query or fragment: a load of /web/b.html#part shows as
    // /web/b.html. The log keeps growing, so a test that compares the whole list clears it first.
    Strings fetched()
    {
        Strings out;
        for (const fnd::Json& e : m_sim.Log().items())
            out.push_back(e["path"].asText());
        return out;
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN};
    net::CookieStore m_cookies;
    // Keeps a pointer to m_cookies, so it must be declared after it: members are built in this
    // order and destroyed in reverse. The same order lets the simulator outlive the client.
    net::HttpClient m_client{&m_cookies};
    Pages m_pages;
    std::shared_ptr<WebView> m_view;
};

TEST_F(WebTest, APageLoadsAndItsTitleAnswersTheScript)
{
    m_view->loadUrl(url("/web/a.html"));
    EXPECT_TRUE(m_view->isLoading());
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_pages.events, (Strings{"offer other /web/a.html", "start", "finish /web/a.html"}));
    EXPECT_EQ(m_view->evaluateScript("document.title"), "晚会 & 直播");
    EXPECT_EQ(m_view->evaluateScript("document.title;"), "晚会 & 直播");
    // A script the view does not answer gives an empty string, not an error.
    EXPECT_EQ(m_view->evaluateScript("document.body.innerHTML"), "");
    EXPECT_EQ(m_view->evaluateScript("window.location.href"), url("/web/a.html"));
    EXPECT_NE(m_view->page().text().find("Tonight <live>"), std::string::npos);
    EXPECT_EQ(m_view->page().text().find("not run"), std::string::npos);
    ASSERT_EQ(m_view->page().links().size(), 4u);
    EXPECT_EQ(m_view->page().links()[0].url, url("/web/b.html"));
    EXPECT_EQ(m_view->page().links()[1].url, url("/web/a.html#top"));
    Image img = render(*m_view, 2);
    img.writePng(artefact("web_page.png"));
    // The title is drawn in the top left.
    int dark = 0;
    // The image is rendered at twice the view's size, so these pixels cover points 8 to 100 across
    // and 8 to 30 down.
    for (int y = 16; y < 60; y++)
        for (int x = 16; x < 200; x++)
            dark += img.pixel(x, y).r < 0.3;
    EXPECT_GT(dark, 50);
}

TEST_F(WebTest, EveryRedirectIsOfferedAndARefusedOneIsNotFollowed)
{
    // The loop row leaves events and fetched empty because its branch below does not compare them.
    // The title is checked for every row, and is empty wherever no page was loaded.
    struct Case {
        const char* what;
        std::string path;
        std::function<bool(const std::string&, WebNavigationType)> allow;
        Strings events;
        Strings fetched;
        std::string title;
    } cases[] = {
        {"a relative redirect keeps its fragment", "/web/go", nullptr,
         {"offer other /web/go", "start", "offer redirect /web/b.html#part", "finish /web/b.html#part"},
         {"/web/go", "/web/b.html"}, "Page B"},
        {"a chain of two", "/web/r1", nullptr,
         {"offer other /web/r1", "start", "offer redirect /web/r2", "offer redirect /web/b.html", "finish /web/b.html"},
         {"/web/r1", "/web/r2", "/web/b.html"}, "Page B"},
        {"a sign-in page catching its callback",
         "/web/auth",
         [](const std::string& u, WebNavigationType) { return u.find("code=") == std::string::npos; },
         {"offer other /web/auth", "start", "refuse redirect http://127.0.0.1:9/cb?code=XYZ#state=s1", "fail 102"},
         {"/web/auth"}, ""},
        {"an application's own scheme is offered, never fetched", "/web/app", nullptr,
         {"offer other /web/app", "start", "offer redirect myapp://cb?code=1", "fail -1002"}, {"/web/app"}, ""},
        {"a first load refused", "/web/a.html", [](const std::string&, WebNavigationType) { return false; },
         {"refuse other /web/a.html"}, {}, ""},
        {"an endless loop stops", "/web/loop", nullptr, {}, {}, ""},
        {"an error page is still a page", "/web/missing", nullptr,
         {"offer other /web/missing", "start", "finish /web/missing"}, {"/web/missing"}, "Not found"},
    };
    for (const Case& c : cases) {
        m_sim.Request("POST", "/_sim/log/clear");
        // A new view for each case starts without a title or history, so an empty title proves
        // that this case loaded nothing.
        auto v = std::make_shared<WebView>(Rect(0, 0, 320, 480));
        Pages pages;
        pages.base = m_sim.Base();
        pages.allow = c.allow;
        v->setDelegate(&pages);
        v->loadUrl(url(c.path));
        // After a refused first load the view is not loading at all, so the wait ends without a
        // "start" ever being recorded.
        ASSERT_TRUE(m_loop.runUntil([&] { return !v->isLoading(); }, 60)) << c.what;
        if (c.path == "/web/loop") {
            EXPECT_EQ(pages.events.back(), "fail " + std::to_string(kWebErrorTooManyRedirects)) << c.what;
            // The first load is recorded as "offer other", so this counts redirects alone.
            EXPECT_EQ(std::count(pages.events.begin(), pages.events.end(), "offer redirect /web/loop"),
                      WebView::kMaxRedirects)
                << c.what;
        } else {
            EXPECT_EQ(pages.events, c.events) << c.what;
            EXPECT_EQ(fetched(), c.fetched) << c.what;
        }
        EXPECT_EQ(v->evaluateScript("document.title"), c.title) << c.what;
        // pages is declared after v and so is destroyed before it; the view must not keep a
        // pointer to it.
        v->setDelegate(nullptr);
    }
}

TEST_F(WebTest, LinksFormsBackAndReloadAreOfferedWithTheirKind)
{
    m_view->loadUrl(url("/web/a.html"));
    ASSERT_TRUE(settle());
    m_pages.events.clear();
    m_sim.Request("POST", "/_sim/log/clear");

    // A place in the same page: offered, nothing fetched.
    EXPECT_TRUE(m_view->followLink("#top"));
    EXPECT_EQ(m_view->url(), url("/web/a.html#top"));
    // An href that is not among the page's links is refused without an offer, so it leaves no
    // trace in the event list below.
    EXPECT_FALSE(m_view->followLink("nowhere.html"));
    EXPECT_TRUE(m_view->followLink("b.html"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_view->title(), "Page B");
    ASSERT_TRUE(m_view->canGoBack());
    EXPECT_TRUE(m_view->goBack());
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_view->title(), "晚会 & 直播");
    EXPECT_TRUE(m_view->canGoForward());
    m_view->reload();
    ASSERT_TRUE(settle());
    // The move to #top adds an offer but no "start" or "finish". It does change the current
    // address, which is why going back and reloading both name /web/a.html#top.
    EXPECT_EQ(m_pages.events, (Strings{"offer link /web/a.html#top", "offer link /web/b.html", "start",
                                       "finish /web/b.html", "offer back /web/a.html#top", "start",
                                       "finish /web/a.html#top", "offer reload /web/a.html#top", "start",
                                       "finish /web/a.html#top"}));
    EXPECT_EQ(fetched(), (Strings{"/web/b.html", "/web/a.html", "/web/a.html"}));

    // A GET form puts its fields in the query; a POST form in the body.
    m_sim.Request("POST", "/_sim/log/clear");
    m_pages.events.clear();
    // Forms are numbered in page order. The given value replaces the field's preset one, the
    // submit button's name stays out of the query, and a space is written as %20, not as a plus
    // sign.
    EXPECT_TRUE(m_view->submitForm(0, {{"q", "体育 新闻"}}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_pages.events.front(), "offer form /echo/search?q=%E4%BD%93%E8%82%B2%20%E6%96%B0%E9%97%BB");
    // The second form is on a.html, so the view has to return there first. That fetch is the
    // middle one of the three log entries.
    m_view->goBack();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(m_view->submitForm(1, {{"user", "u1"}, {"pw", "p w"}}));
    ASSERT_TRUE(settle());
    fnd::Json log = m_sim.Log();
    ASSERT_EQ(log.items().size(), 3u);
    EXPECT_EQ(log[0]["query"].asText(), "q=%E4%BD%93%E8%82%B2%20%E6%96%B0%E9%97%BB");
    EXPECT_EQ(log[2]["method"].asText(), "POST");
    // Fields go in page order. The hidden one is sent with its preset value though the caller did
    // not name it, and the unticked checkbox is left out.
    EXPECT_EQ(log[2]["body"].asText(), "state=s1&user=u1&pw=p%20w");
    EXPECT_FALSE(m_view->submitForm(2));
}

TEST_F(WebTest, ANewLoadReplacesOneInFlightAndStoppingIsSilent)
{
    // The delay keeps b.html in flight while the second loadUrl replaces it.
    m_sim.Fault("/web/b.html", "delay", 200, 500);
    m_view->loadUrl(url("/web/b.html"));
    m_view->loadUrl(url("/web/a.html"));
    ASSERT_TRUE(settle());
    // The new address is offered before the old load is cancelled, and the old load's failure is
    // reported before the new "start".
    EXPECT_EQ(m_pages.events, (Strings{"offer other /web/b.html", "start", "offer other /web/a.html",
                                       std::string("fail ") + std::to_string(kWebErrorCancelled), "start",
                                       "finish /web/a.html"}));
    EXPECT_EQ(m_view->title(), "晚会 & 直播");
    m_pages.events.clear();
    m_view->loadUrl(url("/web/b.html"));
    m_view->stopLoading();
    EXPECT_FALSE(m_view->isLoading());
    // Keeps the loop turning after the stop, so that a late answer or failure would show up in the
    // events.
    run(2);
    EXPECT_EQ(m_pages.events, (Strings{"offer other /web/b.html", "start"}));
    EXPECT_EQ(m_view->title(), "晚会 & 直播");
    // Addresses that are not http(s) never load.
    m_pages.events.clear();
    // Fails before loadUrl returns, so there is no "start" and nothing to wait for.
    m_view->loadUrl("file:///etc/passwd");
    EXPECT_EQ(m_pages.events, (Strings{"offer other file:///etc/passwd", "fail -1002"}));
}

TEST_F(WebTest, CookiesSetByAPageGoWithTheNextRequest)
{
    m_sim.Route("/web/set", 200, {{"Set-Cookie", "sid=abc; Path=/"}}, "<title>set</title>", "text/html");
    m_view->loadUrl(url("/web/set"));
    ASSERT_TRUE(settle());
    m_view->loadUrl(url("/web/b.html"));
    ASSERT_TRUE(settle());
    auto entries = m_sim.LogFor("/web/b.html");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(qirotest::CSimJsonChild::Header(entries[0], "Cookie"), "sid=abc");
}

TEST(HtmlPageTest, PagesParseLeniently)
{
    // The rows fix how broken markup is read: the first title wins, an unclosed title runs to the
    // end, an unknown entity or one without its semicolon stays as written, commented-out markup
    // is ignored, and an anchor without an href is no link.
    struct Case {
        const char* html;
        std::string title;
        size_t links;
    } cases[] = {
        {"", "", 0},
        {"<title>A &#20013;&#x6587; &copy; &bogus; &amp</title>", "A 中文 © &bogus; &amp", 0},
        {"<TITLE>Upper</TITLE><A HREF=x>x</A>", "Upper", 1},
        {"<title>first</title><title>second</title>", "first", 0},
        {"<a href=\"unterminated", "", 0},
        {"<title>unclosed", "unclosed", 0},
        {"<<<>>> <a href='y'>y</a><!-- <title>no</title> --><a>no href</a>", "", 1},
        {"<base href=\"http://other.example/dir/\"><a href=\"z\">z</a>", "", 1},
    };
    for (const Case& c : cases) {
        HtmlPage p = HtmlPage::parse(c.html, "http://h.example/p/index.html");
        EXPECT_EQ(p.title(), c.title) << c.html;
        EXPECT_EQ(p.links().size(), c.links) << c.html;
    }
    // A base element replaces the page's own address when links are resolved, so "z" lands under
    // /dir/ on the other host.
    EXPECT_EQ(HtmlPage::parse("<base href=\"http://other.example/dir/\"><a href=\"z\">z</a>", "http://h.example/")
                  .links()[0]
                  .url,
              "http://other.example/dir/z");
    // A page of a million links keeps a bounded list.
    std::string many;
    // The loop writes 20000 links, so the check needs kMaxLinks to be no larger than that.
    for (int i = 0; i < 20000; i++)
        many += "<a href=\"/" + std::to_string(i) + "\">l</a>";
    EXPECT_EQ(HtmlPage::parse(many, "http://h.example/").links().size(), HtmlPage::kMaxLinks);
}

TEST_F(WebTest, APersonTapsALinkRowToFollowIt)
{
    m_view->loadUrl(url("/web/a.html"));
    ASSERT_TRUE(settle());
    std::vector<Rect> rows = m_view->linkRects();
    ASSERT_EQ(rows.size(), 4u) << "each link has a row under the title";
    EXPECT_GT(rows[0].minY(), 20) << "below the title";
    // Drawn in the link colour.
    Image img = render(*m_view, 2);
    int blue = 0;
    // Row rectangles are in points and the image has two pixels to a point, hence the doubling.
    // The test on red keeps white pixels, which are high in blue too, from being counted.
    for (int y = (int)(rows[0].minY() * 2); y < (int)(rows[0].maxY() * 2); y++)
        for (int x = 16; x < 200; x++)
            blue += img.pixel(x, y).b > 0.6 && img.pixel(x, y).r < 0.3;
    EXPECT_GT(blue, 20);
    m_pages.events.clear();
    // The third row ("moved") is offered as a followed link, then its redirect.
    m_window->tap(m_view->convertRect(rows[2], nullptr).center());
    ASSERT_TRUE(settle());
    ASSERT_FALSE(m_pages.events.empty());
    EXPECT_EQ(m_pages.events[0], "offer link /web/go");
    EXPECT_EQ(m_view->url(), url("/web/b.html#part"));
    // A tap beside the rows follows nothing.
    m_pages.events.clear();
    // Four points above the bottom edge, at y = 476 in this 480-point view, well below the four
    // rows.
    m_window->tap(m_view->convertPoint(Point(150, m_view->bounds().maxY() - 4), nullptr));
    m_loop.runFor(0);
    EXPECT_TRUE(m_pages.events.empty());
}

// A form's fields never follow a redirect from https down to plain http,
// nor to another host over plain http: the load fails and nothing arrives.
TEST_F(WebTest, AFormPostFollowsARedirectOnlyWhereItsFieldsStayProtected)
{
    const std::string dir = QIRO_TEST_TLS_DIR;
    const std::vector<std::string> tls = {"--tls-port", "0", "--tls-cert", dir + "/server.pem", "--tls-key",
                                          dir + "/server.key"};
    // Port 0 lets the system pick a free port; TlsBase() then gives the address in use.
    qirotest::CSimJsonChild site{QIRO_SIM_BIN, "127.0.0.1", tls};
    // Both addresses are in the test certificate.
    qirotest::CSimJsonChild other{QIRO_SIM_BIN, "127.20.0.1", tls};
    ASSERT_TRUE(site.Ok() && other.Ok() && !site.TlsBase().empty() && !other.TlsBase().empty());
    // The client has to know the test authority before the first https load, or the simulators'
    // certificates would not verify.
    ASSERT_EQ(fnd::Settings::set(fnd::kSettingHttpCaFile, dir + "/ca.pem"), 0);
    struct Case {
        const char* name;
        std::string page;   // where the form is
        std::string target; // where its action redirects to with 307
        bool followed;
    } cases[] = {
        {"https down to http on the same host", site.TlsBase(), site.Base(), false},
        {"http to another host", site.Base(), other.Base(), false},
        {"https to another host over https", site.TlsBase(), other.TlsBase(), true},
        {"http to the same host", site.Base(), site.Base(), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own paths, so LogFor(landed) sees only that case's request although
        // the log is not cleared in between.
        std::string form = "/gate/form" + std::to_string(n), post = "/gate/post" + std::to_string(n),
                    landed = "/echo/landed" + std::to_string(n);
        ++n;
        ASSERT_TRUE(site.Route(form, 200, {},
                               "<title>F</title><form action=\"" + post +
                                   "\" method=\"POST\"><input type=\"password\" name=\"pw\"></form>",
                               "text/html; charset=utf-8"));
        // A 307 asks for the same method and body again, so following it would send the password
        // to the target. The form's action is a bare path and so keeps the scheme and host of the
        // page it is on.
        ASSERT_TRUE(site.Route(post, 307, {{"Location", c.target + landed}}, "", "text/html"));
        m_view->loadUrl(c.page + form);
        ASSERT_TRUE(settle());
        ASSERT_EQ(m_view->title(), "F");
        m_pages.events.clear();
        ASSERT_TRUE(m_view->submitForm(0, {{"pw", "s3cret"}}));
        ASSERT_TRUE(settle());
        // The landing request is logged by whichever simulator the target belongs to. Asking the
        // wrong one would make a refused case pass without proving anything.
        auto arrived = (c.target == other.Base() || c.target == other.TlsBase() ? other : site).LogFor(landed);
        if (!c.followed) {
            EXPECT_EQ(m_pages.events.back(), "fail " + std::to_string(kWebErrorFrameLoadInterrupted));
            EXPECT_TRUE(arrived.empty()) << "the password went on";
            continue;
        }
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0]["method"].asText(), "POST");
        EXPECT_EQ(arrived[0]["body"].asText(), "pw=s3cret");
    }
    // Settings are static and outlast this test, so the test authority is taken out again.
    fnd::Settings::reset();
    // site and other are locals, destroyed when this body ends and before TearDown runs, so the
    // client has to be closed here and not left to its own destructor.
    m_client.cancelAll();
    m_client.shutdown(); // its kept connections would hold the simulators' stop
}
