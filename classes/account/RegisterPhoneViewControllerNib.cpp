// The interface files of the phone registration: step 1 (mobile number,
// picture captcha, SMS code with its request button, the countdown and its
// underline) and step 2 (the password twice, both in secure entry).
#include "AccountLook.h"
#include "RegisterPhoneViewController.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

// Registers the builder that makes step 1's views in code and hands them to the owner. The
// positions are fixed for a 320-point width: fields start at x 20 and rows end at x 300. The
// builder leaves nextBtn unset.
void RegisterPhoneViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, [](ui::Responder* owner) {
        using namespace account;
        ui::Rect screen = ui::Screen::main().bounds();
        // The cast gives null when the owner is of another class; the tree is still built, but no
        // members are filled.
        auto* o = dynamic_cast<RegisterPhoneViewController*>(owner);
        auto view = std::make_shared<ui::View>(screen);
        // Everything placed in rootView is measured from its top, so the phone field at y 20
        // stands at y 80 of the screen.
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, screen.width(), screen.height()));
        auto phone = field(ui::Rect(20, 20, 280, 40));
        phone->placeholder = "请输入手机号码";
        phone->keyboardType = ui::KeyboardType::PhonePad;
        // The field ends at x 190 and the captcha button covers 200 to 300, so the row lines up
        // with the phone field above (20 + 280 = 300).
        auto verify = field(ui::Rect(20, 70, 170, 40));
        verify->placeholder = "图形验证码";
        auto verifyBtn = std::make_shared<ui::Button>(ui::Rect(200, 70, 100, 40));
        verifyBtn->setBackgroundColor(ui::Color::white(0.9));
        auto code = field(ui::Rect(20, 120, 170, 40));
        code->placeholder = "短信验证码";
        auto phoneBtn = wideButton(ui::Rect(200, 120, 100, 40));
        phoneBtn->setTitle("获取验证码");
        phoneBtn->titleLabel()->setFont(ui::Font::system(15));
        auto count = label(ui::Rect(20, 430, 280, 10), ui::Font::system(10), ui::Color::gray());
        count->setTextAlignment(ui::TextAlignment::Center);
        auto line = std::make_shared<ui::View>(ui::Rect(60, 440, 200, 1));
        line->setBackgroundColor(ui::Color::gray());
        // The list is typed as ViewPtr so that fields and buttons, which have different types, can
        // go through one loop.
        for (const ui::ViewPtr& v : std::initializer_list<ui::ViewPtr>{phone, verify, verifyBtn, code, phoneBtn})
            rootView->addSubview(v);
        view->addSubview(rootView);
        // The countdown stands in the screen's own coordinates, near its foot.
        view->addSubview(count);
        // The underline touches the label's lower edge: 430 + 10 = 440. Move the two together.
        view->addSubview(line);
        if (o) {
            // The members share ownership with the view tree, so the handlers can use these views
            // without searching for them.
            o->setView(view);
            o->rootView = rootView;
            o->phoneField = phone;
            o->verifyField = verify;
            o->verifyBtn = verifyBtn;
            o->phoneVerifyField = code;
            o->phoneBtn = phoneBtn;
            o->timeCountLabel = count;
            o->timeCountLine = line;
        }
        wire(*verifyBtn, o, &RegisterPhoneViewController::verifyBtnClicked);
        wire(*phoneBtn, o, &RegisterPhoneViewController::phoneBtnClicked);
        return ui::NibObjects{view};
    });
}

// Builds step 2 in the same way, with both password fields and a hint inside rootView. No button
// is made or wired here, and nextBtn stays unset.
void RegisterPhoneViewControllerStep2::registerNib()
{
    ui::Nib::registerBuilder(kNibName, [](ui::Responder* owner) {
        using namespace account;
        ui::Rect screen = ui::Screen::main().bounds();
        auto* o = dynamic_cast<RegisterPhoneViewControllerStep2*>(owner);
        auto view = std::make_shared<ui::View>(screen);
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, screen.width(), screen.height()));
        auto pwd1 = field(ui::Rect(20, 20, 280, 40));
        pwd1->placeholder = "请输入登录密码";
        auto pwd2 = field(ui::Rect(20, 70, 280, 40));
        pwd2->placeholder = "请再次输入密码";
        // Passwords never show.
        pwd1->secureTextEntry = true;
        pwd2->secureTextEntry = true;
        // The second field ends at 70 + 40 = 110, which leaves 8 points above the hint. The label
        // just states the length rule; nothing in this builder limits what the fields accept.
        auto hint = label(ui::Rect(20, 118, 280, 20), ui::Font::system(12), ui::Color::lightGray());
        hint->setText("密码为6-16位");
        rootView->addSubview(pwd1);
        rootView->addSubview(pwd2);
        rootView->addSubview(hint);
        view->addSubview(rootView);
        if (o) {
            o->setView(view);
            o->rootView = rootView;
            o->pwd1Field = pwd1;
            o->pwd2Field = pwd2;
        }
        return ui::NibObjects{view};
    });
}
