#pragma once
// Phone registration, step 1 (interface file "RegisterPhoneViewController"):
// the mobile number, a picture captcha whose session cookie goes with the
// request for an SMS code, the code the viewer types, and a 180-s countdown
// before another code may be asked for. Next opens step 2 with the number
// and the code.
#include <memory>
#include <optional>
#include <string>

#include "IPhoneBaseViewController.h"
#include "PassportExchange.h"
#include "Request.h"
#include "foundation/RunLoop.h"
#include "net/CookieStore.h"
#include "ui/TextField.h"

namespace ui {
class Button;
class Label;
} // namespace ui

class RegisterPhoneViewController : public IPhoneBaseViewController, public ui::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "RegisterPhoneViewController";
    static constexpr int kCountdownSeconds = 180;

    explicit RegisterPhoneViewController(const std::string& nibName = kNibName);
    ~RegisterPhoneViewController() override;
    const char* className() const override { return "RegisterPhoneViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    void phoneBtnClicked(ui::Control* sender);
    void verifyBtnClicked(ui::Control* sender);
    void nextBtnClicked(ui::Control* sender);
    void baseLeftButtonClicked(ui::Control* sender) override;
    void refreshVerification();
    void doReuqest();
    void countDownTimer();
    bool textFieldShouldReturn(ui::TextField& field) override;

    // State.
    std::optional<net::Cookie> jsessionIdCookie;
    std::string verificationData;
    std::string nextPhoneNumber;
    std::string nextPhoneVerifyCode;
    int secondsLeft = 0;

    // Views.
    std::shared_ptr<ui::View> rootView;
    std::shared_ptr<ui::TextField> phoneField, verifyField, phoneVerifyField;
    std::shared_ptr<ui::Button> verifyBtn, phoneBtn, nextBtn;
    std::shared_ptr<ui::Label> timeCountLabel;
    std::shared_ptr<ui::View> timeCountLine;

private:
    void captchaReturned(const PassportReply& reply);
    void smsReturned(const PassportReply& reply);
    void resetInputs();
    void resignAll();

    std::shared_ptr<PassportExchange> m_captcha;
    std::shared_ptr<PassportExchange> m_sms;
    fnd::Timer m_tick;
};

// Step 2 (interface file "RegisterPhoneViewControllerStep2"): the password
// twice, then the registration; a success returns to the account screen.

class RegisterPhoneViewControllerStep2 : public IPhoneBaseViewController,
                                         public RequestDelegate,
                                         public ui::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "RegisterPhoneViewControllerStep2";

    static std::shared_ptr<RegisterPhoneViewControllerStep2> initWithPhoneNumber(const std::string& phoneNumber,
                                                                                 const std::string& smsCode);
    explicit RegisterPhoneViewControllerStep2(const std::string& nibName = kNibName);
    ~RegisterPhoneViewControllerStep2() override;
    const char* className() const override { return "RegisterPhoneViewControllerStep2"; }
    static void registerNib();

    void viewDidLoad() override;
    void nextBtnClicked(ui::Control* sender);
    void baseLeftButtonClicked(ui::Control* sender) override;
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    std::string phoneNumber;
    std::string smsCode;
    std::string timeStamp;

    std::shared_ptr<ui::View> rootView;
    std::shared_ptr<ui::TextField> pwd1Field, pwd2Field;
    std::shared_ptr<ui::Button> nextBtn;

private:
    void setInputsEnabled(bool on);
};

// Both steps: the next button in the top bar's search-button place.
std::shared_ptr<ui::Button> makeRegisterNextButton(IPhoneBaseViewController& screen);
