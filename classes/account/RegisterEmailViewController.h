#pragma once
// E-mail registration (interface file "RegisterEmailViewController"): the
// address, the password twice and a picture captcha whose session cookie
// goes with the registration. A registration asks the viewer to activate
// the account and offers the web-mail site of the address's domain.
#include <memory>
#include <optional>
#include <string>

#include "IPhoneBaseViewController.h"
#include "PassportExchange.h"
#include "net/CookieStore.h"
#include "ui/AlertView.h"
#include "ui/TextField.h"

namespace ui {
class Button;
class ImageView;
} // namespace ui

class RegisterEmailViewController : public IPhoneBaseViewController,
                                    public ui::AlertViewDelegate,
                                    public ui::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "RegisterEmailViewController";

    explicit RegisterEmailViewController(const std::string& nibName = kNibName);
    ~RegisterEmailViewController() override;
    const char* className() const override { return "RegisterEmailViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void languageChanged() override;
    void registerBtnClicked(ui::Control* sender);
    void refreshVerificationClicked(ui::Control* sender);
    void closeKeyBoardBtnClicked(ui::Control* sender);
    void baseLeftButtonClicked(ui::Control* sender) override;
    void refreshVerification();
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    // The web-mail address of the domain after the first "@", or "" when
    // that part is not a plain host name.
    static std::string activationAddress(const std::string& email);

    bool isLoadingCaptcha() const { return m_captcha && m_captcha->isLoading(); }

    std::optional<net::Cookie> jsessionIdCookie;
    std::string verificationData;
    double rootViewStartY = 0;

    std::shared_ptr<ui::View> rootView;
    std::shared_ptr<ui::TextField> userNameText, passWordText, passWordTwiceText, verificationCodeText;
    std::shared_ptr<ui::ImageView> verificationCodeImgView;
    std::shared_ptr<ui::Button> verificationCodeBtn, registerBtn, closeKeyBoardBtn;

private:
    void captchaReturned(const PassportReply& reply);
    void registerReturned(const PassportReply& reply);
    void endEditingAll();
    void alertKey(const std::string& key);

    std::shared_ptr<PassportExchange> m_captcha;
    std::shared_ptr<PassportExchange> m_register;
};
