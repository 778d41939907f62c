// The interface file "RegisterEmailViewController": the address, the two
// passwords (secure entry), the captcha text beside its picture (a tap
// fetches another), the register button, and the button that closes the
// keyboard.
#include "AccountLook.h"
#include "RegisterEmailViewController.h"
#include "ui/ImageView.h"
#include "ui/Nib.h"
#include "ui/Screen.h"

// Registers a builder that creates the views in code, stores them in the owner's outlets and
// connects the three buttons to their handlers. The outlets must be filled here, because
// viewDidLoad uses the fields and rootView without testing them for null.
void RegisterEmailViewController::registerNib()
{
    ui::Nib::registerBuilder(kNibName, [](ui::Responder* owner) {
        using namespace account;
        ui::Rect screen = ui::Screen::main().bounds();
        auto* o = dynamic_cast<RegisterEmailViewController*>(owner);
        auto view = std::make_shared<ui::View>(screen);
        // The offset of 60 is provisional: viewDidLoad gives this view its final frame under the
        // top bar.
        auto rootView = std::make_shared<ui::View>(ui::Rect(0, 60, screen.width(), screen.height()));
        auto closeKey = clearButton(ui::Rect(0, 0, screen.width(), screen.height()));
        closeKey->setHidden(true);
        // Added first so that it lies beneath the fields and buttons. While it is shown, a tap on
        // the empty area closes the keyboard and the other controls still get their own taps.
        rootView->addSubview(closeKey);
        auto address = field(ui::Rect(20, 20, 280, 40));
        address->keyboardType = ui::KeyboardType::EmailAddress;
        auto pwd1 = field(ui::Rect(20, 70, 280, 40));
        auto pwd2 = field(ui::Rect(20, 120, 280, 40));
        pwd1->secureTextEntry = true;
        pwd2->secureTextEntry = true;
        auto code = field(ui::Rect(20, 170, 170, 40));
        auto picture = std::make_shared<ui::ImageView>(ui::Rect(200, 170, 100, 40));
        picture->setBackgroundColor(ui::Color::white(0.9));
        picture->setContentMode(ui::ContentMode::ScaleAspectFit);
        // Has the same rectangle as the picture and is added after it, so the tap on the captcha
        // lands on this button.
        auto pictureBtn = clearButton(ui::Rect(200, 170, 100, 40));
        auto registerBtn = wideButton(ui::Rect(20, 230, 280, 40));
        registerBtn->setTitle("注册");
        // The element type is spelled out because the list mixes pointers to different view
        // classes, from which no common type could be deduced.
        for (const ui::ViewPtr& v :
             std::initializer_list<ui::ViewPtr>{address, pwd1, pwd2, code, picture, pictureBtn, registerBtn})
            rootView->addSubview(v);
        view->addSubview(rootView);
        if (o) {
            o->setView(view);
            o->rootView = rootView;
            o->userNameText = address;
            o->passWordText = pwd1;
            o->passWordTwiceText = pwd2;
            o->verificationCodeText = code;
            o->verificationCodeImgView = picture;
            o->verificationCodeBtn = pictureBtn;
            o->registerBtn = registerBtn;
            o->closeKeyBoardBtn = closeKey;
        }
        wire(*pictureBtn, o, &RegisterEmailViewController::refreshVerificationClicked);
        wire(*registerBtn, o, &RegisterEmailViewController::registerBtnClicked);
        wire(*closeKey, o, &RegisterEmailViewController::closeKeyBoardBtnClicked);
        return ui::NibObjects{view};
    });
}
