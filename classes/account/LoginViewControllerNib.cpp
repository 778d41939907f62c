// The interface file "LoginViewController": under the top bar a scroll view
// holding the sign-in section (passport, name and password, sign-in,
// find-password, the phone, SMS and e-mail registration entries), the
// signed-in section (greeting and sign-out) and the bindings section (Sina
// Weibo, Tencent Weibo, QZone), and the two buttons that close the keyboard.
#include "AccountLook.h"
#include "LoginViewController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

namespace {

using Action = void (LoginViewController::*)(ui::Control*);

} // namespace

// Registers a builder that runs when the nib is loaded for an owner. It makes the whole view tree
// first, then hands the pieces to the controller's fields, then connects the buttons to its
// methods. All frames are fixed numbers relative to the parent view, so moving one section means
// checking its neighbours by hand.
void LoginViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, [](ui::Responder* owner) {
        using namespace account;
        // Only the two outer views follow the screen size; everything in the scroll view is laid
        // out for a width of 320.
        ui::Rect screen = ui::Screen::main().bounds();
        // Null when the owner is not a LoginViewController, so the fields are filled only under a
        // check further down; the view tree is built and returned either way.
        auto* o = dynamic_cast<LoginViewController*>(owner);
        // Binds the owner once, so each call below names only a button and a method. The pointer
        // is captured by value and does not keep the controller alive.
        auto wire = [o](ui::Button& b, Action a) { account::wire(b, o, a); };
        auto view = std::make_shared<ui::View>(screen);
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, screen.width(), screen.height()));
        // The sections reach down to 385 + 255 = 640 while 510 is visible at once, so the last 130
        // points are reached by scrolling.
        auto container = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 510));
        container->alwaysBounceVertical = true;
        rootView->addSubview(container);
        view->addSubview(rootView);

        // Taps beside the fields close the keyboard while one is edited.
        auto closeKey = clearButton(ui::Rect(0, 0, 320, 700));
        // Added before the sections, so that they lie over it and their own fields and buttons get
        // their taps first. Its height of 700 runs past the end of the bindings at 640.
        container->addSubview(closeKey);

        // The height of 385 is also the y at which the bindings section starts; change the two
        // together.
        auto loginView = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 385));
        auto passport = label(ui::Rect(20, 12, 280, 24), ui::Font::boldSystem(17), ui::Color::whiteColor());
        auto hint = label(ui::Rect(20, 36, 280, 18), ui::Font::system(12), ui::Color::lightGray());
        auto name = field(ui::Rect(20, 62, 280, 40));
        auto password = field(ui::Rect(20, 110, 280, 40));
        password->secureTextEntry = true;
        auto login = wideButton(ui::Rect(20, 160, 280, 40));
        auto forget = std::make_shared<ui::Button>(ui::Rect(200, 204, 100, 24));
        // The only title this builder sets itself.
        forget->setTitle("忘记密码？");
        forget->setTitleColor(ui::Color::lightGray());
        forget->titleLabel()->setFont(ui::Font::system(13));
        // The element type is spelled out because labels, fields and buttons have different
        // pointer types, from which a plain braced list could not be deduced.
        for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{passport, hint, name, password, login, forget})
            loginView->addSubview(v);
        // The registration entries: phone, then SMS above e-mail.
        auto entryRow = [&](double y, std::shared_ptr<ui::Button>* button, std::shared_ptr<ui::Label>* title) {
            // The row is returned to the caller, while its button and label come back through the
            // two pointers, since the controller needs each of them separately.
            auto row = std::make_shared<ui::View>(ui::Rect(20, y, 280, 44));
            row->setBackgroundColor(ui::Color::white(1, 0.06));
            row->layer().setCornerRadius(6);
            *title = label(ui::Rect(14, 0, 250, 44), ui::Font::system(15), ui::Color::whiteColor());
            *button = clearButton(ui::Rect(0, 0, 280, 44));
            row->addSubview(*title);
            // Added after the title and as large as the row, so a tap anywhere on the row reaches
            // the button.
            row->addSubview(*button);
            return row;
        };
        std::shared_ptr<ui::Button> phoneBtn, smsBtn, emailBtn;
        std::shared_ptr<ui::Label> phoneLabel, smsLabel, emailLabel;
        // With 44-point rows, phone takes 226 to 270, SMS 276 to 320 and e-mail 331 to 375, which
        // leaves 10 points before the section ends at 385.
        auto phoneRow = entryRow(226, &phoneBtn, &phoneLabel);
        auto smsRow = entryRow(276, &smsBtn, &smsLabel);
        auto emailRow = entryRow(331, &emailBtn, &emailLabel);
        loginView->addSubview(phoneRow);
        loginView->addSubview(smsRow);
        loginView->addSubview(emailRow);
        container->addSubview(loginView);

        // Shares its origin with the sign-in section, so only one of the two should be visible at
        // a time.
        auto loginedView = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 170));
        auto passport2 = label(ui::Rect(20, 12, 280, 24), ui::Font::boldSystem(17), ui::Color::whiteColor());
        auto hello = label(ui::Rect(20, 50, 280, 30), ui::Font::system(17), ui::Color::whiteColor());
        auto logout = wideButton(ui::Rect(20, 100, 280, 40));
        loginedView->addSubview(passport2);
        loginedView->addSubview(hello);
        loginedView->addSubview(logout);
        // The tree starts in the signed-out state, with the sign-in section showing.
        loginedView->setHidden(true);
        container->addSubview(loginedView);

        // Placed directly under the sign-in section, whose height is 385.
        auto bangding = std::make_shared<ui::View>(ui::Rect(0, 385, 320, 255));
        auto bindTitle = label(ui::Rect(20, 8, 280, 24), ui::Font::boldSystem(17), ui::Color::whiteColor());
        auto bindHint = label(ui::Rect(20, 32, 280, 18), ui::Font::system(12), ui::Color::lightGray());
        bangding->addSubview(bindTitle);
        bangding->addSubview(bindHint);
        // The index is the service: 0 Sina Weibo, 1 Tencent Weibo, 2 QZone. The hand-over and the
        // wiring below rely on the same order.
        std::shared_ptr<ui::Button> bindButtons[3];
        std::shared_ptr<ui::Label> bindLabels[3];
        for (int i = 0; i < 3; i++) {
            // Gives 60, 122 and 184: rows of 52 with gaps of 10, the last one ending at 236 of the
            // section's 255.
            double y = 60 + 62 * i;
            auto row = std::make_shared<ui::View>(ui::Rect(20, y, 280, 52));
            row->setBackgroundColor(ui::Color::white(1, 0.06));
            row->layer().setCornerRadius(6);
            bindLabels[i] = label(ui::Rect(14, 0, 170, 52), ui::Font::system(16), ui::Color::whiteColor());
            // Starts at 190, clear of the label that ends at 184, and is centred in the row: 10 +
            // 32 + 10 = 52. Unlike the registration rows, only this button reacts, not the whole
            // row.
            bindButtons[i] = std::make_shared<ui::Button>(ui::Rect(190, 10, 80, 32));
            bindButtons[i]->setBackgroundImage(ui::Image::named("bind_off.png"));
            // With a second picture for the selected state, switching that state is enough to show
            // a service as bound.
            bindButtons[i]->setBackgroundImage(ui::Image::named("bind_on.png"), ui::StateSelected);
            row->addSubview(bindLabels[i]);
            row->addSubview(bindButtons[i]);
            bangding->addSubview(row);
        }
        // While a field is edited a tap on the bindings only closes the keyboard.
        auto closeKey2 = clearButton(ui::Rect(0, 0, 320, 255));
        // Added after the rows so that it lies over their bind buttons; beneath them it would
        // leave those buttons to take the tap.
        bangding->addSubview(closeKey2);
        container->addSubview(bangding);

        // The controller reaches the parts only through these fields, so a new view it must change
        // needs a line here as well as its place in the tree.
        if (o) {
            o->setView(view);
            o->rootView = rootView;
            o->containerSView = container;
            o->loginView = loginView;
            o->loginedView = loginedView;
            o->bangdingView = bangding;
            o->SMSView = smsRow;
            o->EmailView = emailRow;
            // The positions as laid out above, (20, 276) for SMS and (20, 331) for e-mail, are
            // noted beside the rows themselves.
            o->smsFrame = smsRow->frame();
            o->emailFrame = emailRow->frame();
            o->userNameTextField = name;
            o->passWordTextField = password;
            o->loginBtn = login;
            o->logoutBtn = logout;
            o->forgetPwdBtn = forget;
            o->registerPhoneBtn = phoneBtn;
            o->registerSMSBtn = smsBtn;
            o->registerEmailBtn = emailBtn;
            o->registerPhoneLabel = phoneLabel;
            o->registerSMSLabel = smsLabel;
            o->registerEmailLabel = emailLabel;
            o->loginHintLabel = hint;
            o->tongxingzhengLabel = passport;
            o->tongxingzhengLabel2 = passport2;
            o->helloLabel = hello;
            o->bangdingLabel = bindTitle;
            o->bangdingHintLabel = bindHint;
            // Buttons and labels must be taken with the same index, or a service's name would
            // stand beside another's button.
            o->sinaWeiboBtn = bindButtons[0];
            o->tencentWeiboBtn = bindButtons[1];
            o->qzoneBtn = bindButtons[2];
            o->sinaWeiboLabel = bindLabels[0];
            o->tencentWeiboLabel = bindLabels[1];
            o->qzoneLabel = bindLabels[2];
            o->closeKeyBoardBtn = closeKey;
            o->closeKeyBoardBtn2 = closeKey2;
        }
        wire(*login, &LoginViewController::loginBtnClicked);
        wire(*logout, &LoginViewController::logoutBtnClicked);
        wire(*forget, &LoginViewController::forgetPwdBtnClicked);
        wire(*phoneBtn, &LoginViewController::registerPhoneBtnClicked);
        wire(*smsBtn, &LoginViewController::registerSMSBtnClicked);
        wire(*emailBtn, &LoginViewController::registerEmailBtnClicked);
        wire(*bindButtons[0], &LoginViewController::sinaWeiboBtnClicked);
        wire(*bindButtons[1], &LoginViewController::tencentBtnClicked);
        wire(*bindButtons[2], &LoginViewController::qzoneBtnClicked);
        // Both keyboard buttons share one handler, so a tap beside the fields and one on the
        // bindings do the same.
        wire(*closeKey, &LoginViewController::closeKeyBoardBtnClicked);
        wire(*closeKey2, &LoginViewController::closeKeyBoardBtnClicked);
        // Only the top view is listed; the others hang below it through addSubview.
        return ui::NibObjects{view};
    });
}
