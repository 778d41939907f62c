// The sign-in dialog: its size and turn for each device and orientation,
// what it draws, its appearance, rotation and leaving, and the navigation
// rules of both pages (which navigation is the result, which is refused
// and which may load), on the view tree with the simulator's pages.
#include <cmath>

#include "AccountTest.h"
#include "QZoneAuthorizeView.h"
#include "TencentWeiboAuthorizeView.h"
#include "foundation/Digest.h"
#include "foundation/NotificationCenter.h"
#include "ui/Canvas.h"
#include "ui/Screen.h"

namespace authorize_view_test {

// Flattens the delegate callbacks into strings, so a test can compare kind, payload and order with
// one vector. The strings pile up until a test clears them, and info keeps the value from the
// latest failure.
struct DialogRecorder : AuthorizeViewDelegate {
    std::vector<std::string> calls;
    fnd::Json info;
    void authorizeViewDidRecieveAuthorizationCode(AuthorizeView&, const std::string& code) override
    {
        calls.push_back("code " + code);
    }
    // A null info is recorded as a bare "fail", anything else as "fail " plus its JSON, so a table
    // row can tell a refusal without details from an error the page reported.
    void authorizeViewDidFailWithErrorInfo(AuthorizeView&, const fnd::Json& i) override
    {
        info = i;
        calls.push_back(i.isNull() ? "fail" : "fail " + i.dump());
    }
    void authorizeViewDidCancel(AuthorizeView&) override { calls.push_back("cancel"); }
};

// Both dialog builders send this state, so an address has to echo it before its token or code is
// accepted; the rows with state "feed" or with no state end in "fail".
constexpr const char* kState = "0123456789abcdef0123456789abcdef";

} // namespace authorize_view_test

using namespace authorize_view_test;

// Builds the dialogs straight from their parameters, without the sign-in clients, and hands them
// one shared recorder as delegate.
class AuthorizeViewTest : public AccountTest {
protected:
    // The redirect address is already escaped here and is escaped once more when the page address
    // is built, which is why the query expected further down escapes it twice. The order of the
    // set calls is the order of the query.
    std::shared_ptr<QZoneAuthorizeView> qzoneDialog()
    {
        SocialParams p;
        p.set("client_id", fnd::Settings::get("qzone_app_id"))
            .set("response_type", "token")
            .set("redirect_uri", URLEncodedString(fnd::Settings::get("qzone_redirect_uri")))
            .set("display", "mobile")
            .set("scope", "add_share")
            .set("state", kState);
        return QZoneAuthorizeView::initWithAuthParams(p, m_rec);
    }
    // Unlike the QZone dialog, this one asks for a code instead of a token and passes its redirect
    // address unescaped.
    std::shared_ptr<TencentWeiboAuthorizeView> tweiboDialog()
    {
        SocialParams p;
        p.set("client_id", fnd::Settings::get("tweibo_app_key"))
            .set("response_type", "code")
            .set("redirect_uri", fnd::Settings::get("tweibo_redirect_uri"))
            .set("state", kState);
        return TencentWeiboAuthorizeView::initWithAuthParams(p, m_rec);
    }
    // What the dialog answers for a navigation to url.
    bool offer(AuthorizeView& d, const std::string& url)
    {
        // Asks the web view's delegate directly, so nothing is fetched and the dialog need not be
        // shown. The return value says whether the page may load; a result or a failure shows up
        // in m_rec->calls.
        net::HttpRequest r;
        r.url = url;
        return d.webView->delegate()->webViewShouldStartLoad(*d.webView, r, ui::WebNavigationType::Redirect);
    }
    std::shared_ptr<DialogRecorder> m_rec = std::make_shared<DialogRecorder>();
};

TEST_F(AuthorizeViewTest, SizeAndTurnFollowTheDeviceAndTheStatusBar)
{
    // The status bar takes 20 points off a phone's height: 568 - 20 = 548, centred at 20 + 548 / 2
    // = 294. The pad keeps a 460 x 602 panel, centred at 20 + (1024 - 20) / 2 = 522. Landscape
    // swaps width and height but leaves the centre alone, because the view is laid out in portrait
    // coordinates and then turned.
    struct Case {
        fnd::InterfaceIdiom idiom;
        ui::Size screen;
        ui::InterfaceOrientation orientation;
        ui::Size size;
        ui::Point center;
        double turn; // radians
    } cases[] = {
        {fnd::InterfaceIdiom::Phone, {320, 568}, ui::OrientationPortrait, {320, 548}, {160, 294}, 0},
        {fnd::InterfaceIdiom::Phone, {320, 480}, ui::OrientationPortrait, {320, 460}, {160, 250}, 0},
        {fnd::InterfaceIdiom::Phone, {320, 568}, ui::OrientationLandscapeRight, {548, 320}, {160, 294}, M_PI / 2},
        {fnd::InterfaceIdiom::Phone, {320, 568}, ui::OrientationLandscapeLeft, {548, 320}, {160, 294}, 3 * M_PI / 2},
        {fnd::InterfaceIdiom::Phone, {320, 568}, ui::OrientationPortraitUpsideDown, {320, 548}, {160, 294}, -M_PI},
        {fnd::InterfaceIdiom::Pad, {768, 1024}, ui::OrientationPortrait, {460, 602}, {384, 522}, 0},
        {fnd::InterfaceIdiom::Pad, {768, 1024}, ui::OrientationLandscapeLeft, {602, 460}, {384, 522}, 3 * M_PI / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " turn " << c.turn);
        // Idiom, screen and status bar are set before the dialog is built and laid out, since the
        // expected geometry depends on all three.
        fnd::Device::current().setUserInterfaceIdiom(c.idiom);
        ui::Screen::main().configure(c.screen, 2);
        ui::Application::shared().setStatusBarOrientation(c.orientation);
        EXPECT_EQ(QZoneIsDeviceIPad(), c.idiom == fnd::InterfaceIdiom::Pad);
        EXPECT_EQ(TencentWeiboIsDeviceIPad(), c.idiom == fnd::InterfaceIdiom::Pad);
        auto d = qzoneDialog();
        d->sizeToFitOrientation(true);
        EXPECT_EQ(d->bounds().size, c.size);
        EXPECT_EQ(d->center(), c.center);
        EXPECT_EQ(d->transform(), c.turn == 0 ? ui::Transform::identity() : ui::Transform::rotation(c.turn));
        // The layout remembers the orientation it was made for; the next test relies on a repeated
        // notification for that same orientation changing nothing.
        EXPECT_EQ(d->previousOrientation, c.orientation);
    }
}

// Follows one dialog from show to close. The steps depend on their order: the appearance has to
// finish before the rotation checks, and the page has to load before its links are looked at.
TEST_F(AuthorizeViewTest, ShowsThePageWithItsFrameCloseButtonAndBounces)
{
    auto d = qzoneDialog();
    ASSERT_TRUE(d->show());
    // On a modal background over the first window, the size of the window.
    ASSERT_TRUE(d->modalBackgroundView->superview());
    EXPECT_EQ(d->modalBackgroundView->superview(), ui::Application::shared().windows().front());
    EXPECT_EQ(d->modalBackgroundView->frame(), m_window->frame());
    EXPECT_EQ(d->superview(), d->modalBackgroundView.get());
    // The page sits 11 points in from the left, top and right: 320 - 2 * 11 = 298. Its bottom edge
    // is 11 + 527 = 538, which leaves 10 points of the 548.
    EXPECT_EQ(d->webView->frame(), ui::Rect(11, 11, 298, 527));
    // The button reaches from 2 to 31, so it overlaps the corner of the page that begins at 11.
    EXPECT_EQ(d->closeButton->frame(), ui::Rect(2, 2, 29, 29));
    EXPECT_EQ(d->closeButton->titleColor(), ui::Color::rgba(0.655, 0.722, 0.847));
    EXPECT_EQ(d->closeButton->titleColor(ui::StateHighlighted), ui::Color::whiteColor());
    EXPECT_TRUE(d->closeButton->showsTouchWhenHighlighted);
    EXPECT_EQ(d->indicatorView->center(), d->webView->center());
    EXPECT_TRUE(d->indicatorView->isAnimating());

    // The appearance: 0.001, then 1.1, 0.9 and 1 in 0.2 + 0.15 + 0.15 s.
    auto scaleOf = [&] { return d->transform().a; };
    EXPECT_DOUBLE_EQ(scaleOf(), 1.1) << "the model holds the end of the running phase";
    // Each phase sets its end value as it starts. After 0.2 s the second phase runs and the model
    // reads 0.9; after 0.15 s more the third has begun and the model is already the identity,
    // although that phase lasts another 0.15 s.
    run(0.2);
    EXPECT_DOUBLE_EQ(scaleOf(), 0.9);
    run(0.15);
    EXPECT_TRUE(d->transform().isIdentity());
    run(0.15);
    EXPECT_TRUE(d->transform().isIdentity());

    // The page came from the simulator with the parameters as its query;
    // the indicator stops once it has loaded.
    ASSERT_TRUE(pageLoaded());
    EXPECT_FALSE(d->indicatorView->isAnimating());
    auto asked = logged("/oauth2.0/m_authorize");
    ASSERT_EQ(asked.size(), 1u);
    // The double escaping turns a percent sign from the first pass into %25, so %3A arrives as
    // %253A.
    EXPECT_EQ(asked[0]["query"].asText(),
              "client_id=100000001&response_type=token&redirect_uri=" +
                  fnd::percentEscapeComponent(fnd::percentEscapeComponent(fnd::Settings::get("qzone_redirect_uri"))) +
                  "&display=mobile&scope=add_share&state=" + kState);

    // Grey 0.3 at 0.8 over the bounds, and the frame line on the inner half-points.
    auto drawing = ui::recordDraw(*d);
    // The counts come first because the loop below checks what it finds and would pass on a
    // drawing with no fill or stroke at all.
    ASSERT_EQ(drawing->count(ui::Drawing::Kind::FillRect), 1u);
    ASSERT_EQ(drawing->count(ui::Drawing::Kind::StrokeRect), 1u);
    for (const auto& op : drawing->ops()) {
        if (op.kind == ui::Drawing::Kind::FillRect) {
            EXPECT_EQ(op.rect, ui::Rect(0, 0, 320, 548));
            EXPECT_EQ(drawing->stateOf(op).fill, ui::Color::rgba(0.3, 0.3, 0.3, 0.8));
        } else if (op.kind == ui::Drawing::Kind::StrokeRect) {
            // A one-point line centred on x = 10.5 covers 10 to 11 and ends where the page begins;
            // on the right it covers 309 to 310, just past the page's edge at 309.
            EXPECT_EQ(op.rect, ui::Rect(10.5, 11.5, 299, 526));
            EXPECT_EQ(drawing->stateOf(op).stroke, ui::Color::rgba(0.3, 0.3, 0.3, 1));
            EXPECT_EQ(drawing->stateOf(op).lineWidth, 1);
        }
    }
    ui::Image shot = picture("qzone_dialog.png");
    // The page's links show inside the frame as rows a person taps.
    ASSERT_FALSE(d->webView->linkRects().empty());

    // A rotation to the orientation already laid out changes nothing; a new one turns it.
    ui::Application::shared().setStatusBarOrientation(ui::OrientationPortrait);
    fnd::NotificationCenter::defaultCenter().post(fnd::kDeviceOrientationDidChange);
    // This holds only because the appearance has run out by now; a phase still running would also
    // count as an animation of the transform.
    EXPECT_FALSE(d->isAnimating("transform"));
    EXPECT_EQ(d->bounds().size, ui::Size(320, 548));
    ui::Application::shared().setStatusBarOrientation(ui::OrientationLandscapeRight);
    fnd::NotificationCenter::defaultCenter().post(fnd::kDeviceOrientationDidChange);
    // Size and turn can be checked without running the loop, since the model takes the final
    // values while the 0.3 s animation is still to play.
    EXPECT_EQ(d->bounds().size, ui::Size(548, 320));
    EXPECT_EQ(d->transform(), ui::Transform::rotation(M_PI / 2));
    ASSERT_TRUE(d->lastAnimation("transform"));
    EXPECT_DOUBLE_EQ(d->lastAnimation("transform")->duration, 0.3);
    picture("qzone_dialog_landscape.png");
    ui::Application::shared().setStatusBarOrientation(ui::OrientationPortrait);
    fnd::NotificationCenter::defaultCenter().post(fnd::kDeviceOrientationDidChange);
    // Lets the turn back to portrait finish before the close button is tapped.
    run(0.3);

    // The close button cancels; the views leave on the next turn.
    ui::ViewPtr tapped = m_window->tap(d->closeButton->convertRect(d->closeButton->bounds(), nullptr).center());
    EXPECT_EQ(m_rec->calls, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(d->isClosed());
    EXPECT_TRUE(d->superview()) << "still there in this turn";
    // Zero seconds still gives the loop a turn, and the removal waits for it. The views therefore
    // outlive the tap that closed them, and the delegate is gone as well by the time this returns.
    run(0);
    EXPECT_FALSE(d->superview());
    EXPECT_FALSE(d->modalBackgroundView->superview());
    EXPECT_FALSE(d->delegate);
}

// An address ends in one of three ways: it may load, it is refused with a callback that closes the
// dialog, or it is refused silently and the dialog stays open. A token counts on the redirect
// address; elsewhere it is refused without a word to the delegate.
TEST_F(AuthorizeViewTest, QZoneTakesTheTokenOnlyFromItsRedirect)
{
    const std::string redirect = fnd::Settings::get("qzone_redirect_uri");
    const std::string other = m_sim.Url("/qq/elsewhere");
    // The token is unescaped before it is handed on, so T%2B1 is reported as "code T+1". The
    // cancel mark wins over a token and is honoured on another page too, and xaccess_token does
    // not pass for access_token.
    struct Case {
        const char* name;
        std::string url;
        bool allowed;
        std::vector<std::string> calls;
    } cases[] = {
        {"the page itself", m_sim.Url("/oauth2.0/m_authorize?client_id=1"), true, {}},
        {"another page", other, true, {}},
        {"no address", "", false, {"cancel"}},
        {"the viewer cancelled", redirect + "?usercancel=1", false, {"cancel"}},
        {"cancel beats a token", other + "?usercancel=1&access_token=T", false, {"cancel"}},
        {"the result", redirect + "#access_token=T%2B1&expires_in=7776000&state=" + kState, false, {"code T+1"}},
        {"an empty token", redirect + "#access_token=&state=" + kState, false, {"fail"}},
        {"another sign-in's state", redirect + "#access_token=T&state=feed", false, {"fail"}},
        {"no state", redirect + "#access_token=T", false, {"fail"}},
        {"the name inside another", redirect + "#xaccess_token=T&state=" + kState, false, {"fail"}},
        {"a token on another host", other + "?access_token=x", false, {}},
        {"a token on a look-alike", redirect + ".evil/#access_token=T&state=" + std::string(kState), false, {}},
        {"the redirect without a token", redirect + "?x=1", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the rows while the dialog is new for each, because a row with
        // a callback leaves its dialog closed.
        m_rec->calls.clear();
        auto d = qzoneDialog();
        EXPECT_EQ(offer(*d, c.url), c.allowed);
        EXPECT_EQ(m_rec->calls, c.calls);
        EXPECT_EQ(d->isClosed(), !c.calls.empty()) << "the dialog closes exactly with a callback";
    }
}

// Here a cancelled sign-in arrives as an error with its details, so it is recorded as "fail" plus
// JSON and not as "cancel". A state that differs or is absent gives a "fail" without details.
TEST_F(AuthorizeViewTest, TencentWeiboExaminesOnlyNavigationsToItsRedirect)
{
    const std::string redirect = fnd::Settings::get("tweibo_redirect_uri");
    const std::string platform = fnd::Settings::get("tweibo_open_platform");
    const std::string st = std::string("&state=") + kState;
    // An error wins over a code in the same address. The JSON holds just the fields the address
    // had, unescaped and as text: error_code=7 with no%20name becomes "7" and "no name". Beginning
    // with the redirect's text is not enough: "/cb" below it yields its code, while "x" or
    // ".evil.test/" stuck to its end is refused silently.
    struct Case {
        const char* name;
        std::string url;
        bool allowed;
        std::vector<std::string> calls;
    } cases[] = {
        {"the page", platform + "/cgi-bin/oauth2/authorize?client_id=1", true, {}},
        {"the code", redirect + "?code=C1&openid=O&openkey=K" + st, false, {"code C1"}},
        {"below the redirect", redirect + "/cb?code=C2" + st, false, {"code C2"}},
        {"behind the platform's path", platform + "/cgi-bin/oauth2/" + redirect + "?code=C3" + st, false, {"code C3"}},
        {"an error and a code", redirect + "?error=e&error_code=21331&error_description=d&code=C" + st, false,
         {R"(fail {"error":"e","error_code":"21331","error_description":"d"})"}},
        {"an error code without a name", redirect + "?error_code=7&error_description=no%20name" + st, false,
         {R"(fail {"error_code":"7","error_description":"no name"})"}},
        {"cancelled", redirect + "?error=access_denied&error_code=21330" + st, false,
         {R"(fail {"error":"access_denied","error_code":"21330"})"}},
        {"neither", redirect + "?openkey=K" + st, false, {}},
        {"another sign-in's code", redirect + "?code=C&state=feed", false, {"fail"}},
        {"a code without a state", redirect + "?code=C", false, {"fail"}},
        {"a host look-alike", redirect + ".evil.test/?code=X" + st, false, {}},
        {"a path look-alike", redirect + "x?code=X" + st, false, {}},
        {"another port", "http://127.20.0.1:1/site/tweibo?code=X" + st, true, {}},
        {"another page", m_sim.Url("/site/other?code=X") + st, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_rec->calls.clear();
        auto d = tweiboDialog();
        EXPECT_EQ(offer(*d, c.url), c.allowed);
        EXPECT_EQ(m_rec->calls, c.calls);
        // A refusal alone does not close the dialog: the row with neither code nor error is
        // refused, makes no callback and leaves it open.
        EXPECT_EQ(d->isClosed(), !c.calls.empty());
    }
}
