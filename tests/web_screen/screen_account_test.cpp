// A person at the browser uses the account screen of the "my" menu against
// the simulator: signs in and sees the greeting, binds the three social
// accounts through their sign-in pages, signs out, and registers by e-mail,
// by phone (captcha, SMS code, password) and by SMS message; and sees the
// typed text an inner margin off the fields' edge and no password left in
// the form after a sign-out.
#include "AuthorizeView.h"
#include "BrowserScreenTest.h"
#include "LoginViewController.h"
#include "RegisterEmailViewController.h"
#include "RegisterPhoneViewController.h"
#include "RegisterSMSViewController.h"
#include "SimConfig.h"
#include "SimJsonChild.h"
#include "UserAccount.h"
#include "foundation/Settings.h"
#include "net/HttpClient.h"
#include "services/MessageComposer.h"
#include "services/SignInDialog.h"
#include "ui/Animation.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"

namespace screen_account_test {

const ui::Color kBlue = ui::Color::rgb255(0x00, 0x9c, 0xe5);

std::string simText(const qirotest::CSimJsonChild& sim, const std::string& path, const char* field)
{
    auto j = fnd::Json::parse(sim.Request("GET", path).body);
    return j ? (*j)[field].asText() : "";
}

} // namespace screen_account_test

using namespace screen_account_test;

class AccountBrowserTest : public BrowserScreenTest {
protected:
    void SetUp() override
    {
        BrowserScreenTest::SetUp();
        ASSERT_TRUE(m_sim.Ok());
        const std::pair<const char*, std::string> settings[] = {
            {fnd::kSettingConfigServer, m_sim.Base()},
            {"qq_authorize_url", m_sim.Url("/oauth2.0/m_authorize")},
            {"qq_openid_url", m_sim.Url("/oauth2.0/me")},
            {"qzone_redirect_uri", m_sim.Url("/qzone/home")},
            {"tweibo_open_platform", m_sim.Base()},
            {"tweibo_redirect_uri", m_sim.Url("/site/tweibo")},
            {"sina_oauth_base", m_sim.Url("/sina/oauth2")},
            {"sina_api_base", m_sim.Url("/sina/2")},
            {"sms_gateway", m_sim.Url("/sms/send")},
        };
        for (const auto& [key, value] : settings)
            ASSERT_EQ(fnd::Settings::set(key, value), 0) << key;
        UserAccount::resetShared();
        ASSERT_TRUE(qtest::loadConfig());
    }
    void TearDown() override
    {
        BrowserScreenTest::TearDown();
        net::HttpClient::shared().shutdown();
        fnd::Settings::reset();
    }

    // The screen on top of the "my" tab, once it is of type T.
    template <class T>
    std::shared_ptr<T> top()
    {
        std::shared_ptr<T> screen;
        until([&] {
            screen = std::dynamic_pointer_cast<T>(tabNav(*m_frame, 3)->viewControllers().back());
            return screen != nullptr;
        });
        freshPicture();
        return screen;
    }
    // Clicks the middle of a view once the screen stands still on the page.
    void clickOn(const ui::View& v)
    {
        until([&] { return !tabNav(*m_frame, 3)->isTransitioning(); }, 10);
        freshPicture();
        click(inWindow(v).center());
    }
    // Clicks a field and types into it as a person does.
    void typeInto(const std::shared_ptr<ui::TextField>& field, const std::string& text)
    {
        clickOn(*field);
        ASSERT_TRUE(until([&] { return field->isFirstResponder(); }));
        m_browser->call(fnd::Json::object().set("cmd", "type").set("text", text));
        ASSERT_TRUE(until([&] { return field->text() == text; })) << field->text();
    }
    // The share of a rectangle's points that are of a colour on the page.
    double share(const Rect& r, const ui::Color& c)
    {
        std::vector<Color> seen = pagePixels(grid(r, 2));
        return (double)count(seen, [&](const Color& s) { return browsertest::close(s, c, 0.1); }) / seen.size();
    }
    // A sign-in page in its dialog: the person clicks its "approve" row.
    void approveOnPage()
    {
        ui::WebView* web = nullptr;
        ASSERT_TRUE(until([&] {
            auto* ours = dynamic_cast<AuthorizeView*>(findDialog());
            web = ours ? ours->webView.get()
                       : svc::SignInDialog::current() ? &svc::SignInDialog::current()->webView() : nullptr;
            // Our dialog bounces in first: clicks land once it stands still.
            bool still = !ours || (ours->transform().isIdentity() && ui::pendingAnimationCount() == 0);
            return web && still && !web->isLoading() && !web->page().links().empty();
        }));
        freshPicture();
        std::vector<Rect> rows = web->linkRects();
        for (size_t i = 0; i < rows.size(); ++i)
            if (web->page().links()[i].text == "approve") {
                // The approval closes the dialog, and its web view goes with it.
                click(web->convertRect(rows[i], nullptr).center());
                return;
            }
        ADD_FAILURE() << "the sign-in page has no approve row";
    }
    ui::View* findDialog()
    {
        for (const ui::ViewPtr& bg : m_window->subviews())
            for (const ui::ViewPtr& v : bg->subviews())
                if (dynamic_cast<AuthorizeView*>(v.get()))
                    return v.get();
        return nullptr;
    }
    // The "my" tab clicked on the page, then its account row: the sign-in
    // form on top, or null with the reason said.
    std::shared_ptr<LoginViewController> clickToTheSignInForm()
    {
        clickOn(*m_frame->buttons()[3]);
        if (!until([&] { return m_frame->selectedIndex() == 3; })) {
            ADD_FAILURE() << "the \"my\" tab did not open";
            return nullptr;
        }
        auto* menu = dynamic_cast<CenterViewController*>(tabNav(*m_frame, 3)->viewControllers().front().get());
        if (!menu) {
            ADD_FAILURE() << "the \"my\" tab shows no menu";
            return nullptr;
        }
        freshPicture();
        clickOn(*menu->accountMannageView());
        return top<LoginViewController>();
    }
    // Wheels the account screen's scroll view to its top or its foot.
    void wheel(const std::shared_ptr<LoginViewController>& s, double dy)
    {
        Rect r = inWindow(*s->containerSView);
        m_browser->call(fnd::Json::object().set("cmd", "wheel").set("x", r.midX()).set("y", r.midY()).set("dy", dy));
        until([&] { return false; }, 0.5);
        freshPicture();
    }
    void pressAlertButton(int index)
    {
        freshPicture();
        const ui::ScreenOverlay& overlay = m_server->pictures().overlay();
        ASSERT_NE(overlay.root(), nullptr);
        ui::View* b = overlay.root()->viewWithTag(ui::ScreenOverlay::kButtonTagBase + index);
        ASSERT_NE(b, nullptr);
        click(inWindow(*b).center());
    }

    qirotest::CSimJsonChild m_sim{QIRO_SIM_BIN, "127.20.41.1"};
    std::shared_ptr<IPhoneMainViewController> m_frame;
};

TEST_F(AccountBrowserTest, SignInBindSignOutAndRegisterFromThePage)
{
    m_frame = buildTabFrame();
    open();
    auto login = clickToTheSignInForm();
    ASSERT_TRUE(login);
    EXPECT_GT(share(inWindow(*login->loginBtn), kBlue), 0.5) << "the sign-in button shows";

    // Sign in: the greeting and the blue sign-out button take the form's place.
    typeInto(login->userNameTextField, "viewer");
    typeInto(login->passWordTextField, "secret123");
    clickOn(*login->loginBtn);
    ASSERT_TRUE(until([&] { return login->tempLogin; }));
    freshPicture();
    EXPECT_GT(share(inWindow(*login->logoutBtn), kBlue), 0.5);
    EXPECT_EQ(login->helloLabel->text(), "小明，欢迎回来 !");
    m_browser->call(fnd::Json::object().set("cmd", "screenshot").set("path", screentest::artefact("account_signed_in.png")));

    // Each social account, bound through its own page: its button turns blue.
    struct Row {
        std::shared_ptr<ui::Button> button;
        const char* name;
    } rows[] = {{login->sinaWeiboBtn, "sina"}, {login->tencentWeiboBtn, "tweibo"}, {login->qzoneBtn, "qzone"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        wheel(login, 400);
        EXPECT_LT(share(inWindow(*r.button), kBlue), 0.3);
        clickOn(*r.button);
        approveOnPage();
        ASSERT_TRUE(until([&] { return r.button->isSelected(); }));
        until([&] { return !findDialog() && !svc::SignInDialog::current(); });
        freshPicture();
        EXPECT_GT(share(inWindow(*r.button), kBlue), 0.4);
    }
    m_browser->call(fnd::Json::object().set("cmd", "screenshot").set("path", screentest::artefact("account_bound.png")));

    // Sign out.
    wheel(login, -400);
    clickOn(*login->logoutBtn);
    ASSERT_TRUE(until([&] { return !login->tempLogin; }));
    freshPicture();
    EXPECT_GT(share(inWindow(*login->loginBtn), kBlue), 0.5);
    EXPECT_FALSE(UserAccount::sharedInstance().logined);

    // Register by e-mail: the activation question, then back.
    clickOn(*login->registerEmailBtn);
    auto email = top<RegisterEmailViewController>();
    ASSERT_TRUE(email);
    ASSERT_TRUE(until([&] { return !email->verificationCodeImgView->image().isNull(); }));
    typeInto(email->userNameText, "page@example.com");
    typeInto(email->passWordText, "secret1");
    typeInto(email->passWordTwiceText, "secret1");
    typeInto(email->verificationCodeText, simText(m_sim, "/_sim/passport/captcha", "text"));
    clickOn(*email->registerBtn);
    ASSERT_TRUE(until([&] { return ui::AlertView::topAlert() && ui::AlertView::topAlert()->isVisible(); }));
    pressAlertButton(1);
    ASSERT_TRUE(until([&] { return tabNav(*m_frame, 3)->viewControllers().back() == login; }));
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "http://mail.example.com");

    // Register by phone: captcha, SMS code, passwords, and back.
    clickOn(*login->registerPhoneBtn);
    auto phone = top<RegisterPhoneViewController>();
    ASSERT_TRUE(phone);
    ASSERT_TRUE(until([&] { return phone->verifyBtn->tag() == 1; }));
    typeInto(phone->phoneField, "13700000001");
    typeInto(phone->verifyField, simText(m_sim, "/_sim/passport/captcha", "text"));
    clickOn(*phone->phoneBtn);
    ASSERT_TRUE(until([&] { return !phone->timeCountLabel->isHidden(); }));
    typeInto(phone->phoneVerifyField, simText(m_sim, "/_sim/passport/sms?mobile=13700000001", "code"));
    clickOn(*phone->nextBtn);
    auto step2 = top<RegisterPhoneViewControllerStep2>();
    ASSERT_TRUE(step2);
    typeInto(step2->pwd1Field, "phone-secret");
    typeInto(step2->pwd2Field, "phone-secret");
    clickOn(*step2->nextBtn);
    ASSERT_TRUE(until([&] { return tabNav(*m_frame, 3)->viewControllers().back() == login; }));

    // The new account signs in.
    typeInto(login->userNameTextField, "13700000001");
    typeInto(login->passWordTextField, "phone-secret");
    clickOn(*login->loginBtn);
    ASSERT_TRUE(until([&] { return login->tempLogin; }));
    clickOn(*login->logoutBtn);
    ASSERT_TRUE(until([&] { return !login->tempLogin; }));

    // Register by SMS: the composer with "RG", sent.
    svc::MessageComposeViewController::clearRecords();
    freshPicture();
    clickOn(*login->registerSMSBtn);
    auto sms = top<RegisterSMSViewController>();
    ASSERT_TRUE(sms);
    clickOn(*sms->sendSMSBtn);
    svc::MessageComposeViewController* composer = nullptr;
    ASSERT_TRUE(until([&] {
        composer = dynamic_cast<svc::MessageComposeViewController*>(sms->presentedViewController());
        return composer && composer->isViewLoaded();
    }));
    freshPicture();
    clickOn(*composer->sendButton());
    ASSERT_TRUE(until([&] { return !svc::MessageComposeViewController::sentMessages().empty(); }));
    EXPECT_EQ(svc::MessageComposeViewController::sentMessages().back().body, "RG");
}

// The sign-in form's fields as a person types into them at the browser:
// the typed text starts an inner margin in from the field's left edge, and
// after a sign-in and a sign-out the form shown again has no password dots
// left in its password field.
TEST_F(AccountBrowserTest, TypedTextStandsOffTheFieldsEdgeAndSignOutLeavesNoPasswordDots)
{
    m_frame = buildTabFrame();
    open();
    auto login = clickToTheSignInForm();
    ASSERT_TRUE(login);

    // Ink: the typed text's black, darker than the field's white and its
    // light border and placeholder.
    auto ink = [](const Color& c) { return c.r + c.g + c.b < 1.5; };
    // A field's inside on the page, clear of the screen's dark ground that
    // shows past its rounded corners.
    auto inside = [&](const ui::TextField& field) { return grid(inWindow(field).insetBy(0, 6), 0.5); };
    // The first column of a field on the page, in points from its left
    // edge, that shows ink; -1 when none does.
    auto firstInkColumn = [&](const ui::TextField& field) {
        const Rect r = inWindow(field);
        const std::vector<Point> points = inside(field);
        const std::vector<Color> seen = pagePixels(points);
        double first = -1;
        for (size_t i = 0; i < points.size(); i++)
            if (ink(seen[i]) && (first < 0 || points[i].x - r.minX() < first))
                first = points[i].x - r.minX();
        return first;
    };

    typeInto(login->userNameTextField, "viewer");
    typeInto(login->passWordTextField, "secret123");
    freshPicture();
    shot("account_fields_typed.png");
    for (const auto& field : {login->userNameTextField, login->passWordTextField}) {
        SCOPED_TRACE(field == login->userNameTextField ? "user name" : "password");
        const double first = firstInkColumn(*field);
        EXPECT_GE(first, 5) << "the text starts an inner margin in from the field's edge";
        EXPECT_LT(first, 20) << "the text shows at the field's start";
    }

    clickOn(*login->loginBtn);
    ASSERT_TRUE(until([&] { return login->tempLogin; }));
    freshPicture();
    clickOn(*login->logoutBtn);
    ASSERT_TRUE(until([&] { return !login->tempLogin && ui::pendingAnimationCount() == 0; }));
    freshPicture();
    shot("account_signed_out.png");
    const std::vector<Point> password = inside(*login->passWordTextField);
    EXPECT_EQ(count(pagePixels(password), ink), 0) << "no password dots in the form shown again";
    const std::vector<Point> name = inside(*login->userNameTextField);
    EXPECT_GT(count(pagePixels(name), ink), 20) << "the typed user name stays (the page shows the form)";
}
