#pragma once
// The account screen of the "my" menu: passport sign-in with a user name
// and a password (the sign-in itself runs in a PassportSignIn that outlives
// the screen), the greeting of the signed-in user, sign-out, the entries of
// the three registrations and the find-password page, and the bindings of
// the three social accounts used for sharing. Made from the interface file
// "LoginViewController". Passwords go only to https or this machine.
#include <memory>
#include <string>

#include "IPhoneBaseViewController.h"
#include "PassportSignIn.h"
#include "QZone.h"
#include "Request.h"
#include "TencentWeibo.h"
#include "services/SinaWeibo.h"
#include "ui/AlertView.h"
#include "ui/TextField.h"

namespace ui {
class Button;
class Label;
class ScrollView;
} // namespace ui

class LoginViewController : public IPhoneBaseViewController,
                            public PassportSignInListener,
                            public RequestDelegate,
                            public ui::AlertViewDelegate,
                            public ui::TextFieldDelegate,
                            public TencentWeiboDelegate,
                            public QZoneDelegate,
                            public svc::SinaWeiboDelegate {
public:
    static constexpr const char* kNibName = "LoginViewController";
    // The bindings' alert tags.
    enum BindingTag { SinaTag = 0, TencentTag = 1, QZoneTag = 2 };

    explicit LoginViewController(const std::string& nibName = kNibName);
    ~LoginViewController() override;
    const char* className() const override { return "LoginViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void languageChanged() override;
    void initView();
    void adjustRect();
    void weiboChanged();

    void loginBtnClicked(ui::Control* sender);
    void logoutBtnClicked(ui::Control* sender);
    void forgetPwdBtnClicked(ui::Control* sender);
    void registerPhoneBtnClicked(ui::Control* sender);
    void registerEmailBtnClicked(ui::Control* sender);
    void registerSMSBtnClicked(ui::Control* sender);
    void sinaWeiboBtnClicked(ui::Control* sender);
    void tencentBtnClicked(ui::Control* sender);
    void qzoneBtnClicked(ui::Control* sender);
    void closeKeyBoardBtnClicked(ui::Control* sender);
    void baseLeftButtonClicked(ui::Control* sender) override;

    // The sign-in.
    void signInAccepted(PassportSignIn& s) override;
    void signInFailed(PassportSignIn& s, const std::string& text) override;
    void signInRefused(PassportSignIn& s, const std::string& text) override { loginFailed(text); }
    void signInCompleted(PassportSignIn& s, const std::string& nickname) override;
    void loginFailed(const std::string& text);

    // The sign-out reply is not read.
    void requestDidReturn(const std::string&, const std::string&, const fnd::Json&) override {}
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    // The social clients.
    void tencentweiboDidLogIn(TencentWeibo&) override { boundIn("腾讯微博"); }
    void tencentweiboDidLogOut(TencentWeibo&) override { postWeiboChanged(); }
    void tencentweiboLogInDidCancel(TencentWeibo&) override { postWeiboChanged(); }
    void tencentweiboLogInDidFailWithError(TencentWeibo&, const SocialError&) override { postWeiboChanged(); }
    void tencentweiboAccessTokenInvalidOrExpired(TencentWeibo&, const SocialError&) override { postWeiboChanged(); }
    void QZoneDidLogIn(QZone&) override { boundIn("腾讯空间"); }
    void QZoneDidLogOut(QZone&) override { postWeiboChanged(); }
    void QZoneLogInDidCancel(QZone&) override { postWeiboChanged(); }
    void QZoneLogInDidFailWithError(QZone&, const SocialError&) override { postWeiboChanged(); }
    void sinaweiboDidLogIn(svc::SinaWeibo&) override { boundIn("新浪微博"); }
    void sinaweiboDidLogOut(svc::SinaWeibo&) override { postWeiboChanged(); }
    void sinaweiboLogInDidCancel(svc::SinaWeibo&) override { postWeiboChanged(); }
    void sinaweiboLogInDidFail(svc::SinaWeibo&, const svc::SinaError&) override { postWeiboChanged(); }
    void sinaweiboAccessTokenInvalidOrExpired(svc::SinaWeibo&, const svc::SinaError&) override { postWeiboChanged(); }

    // State.
    bool tempLogin = false;
    std::string logoutTimeStamp;
    std::shared_ptr<svc::SinaWeibo> sinaWeibo;
    std::shared_ptr<TencentWeibo> tencentWeibo;
    std::shared_ptr<QZone> qzone;
    // The sign-in in flight (it goes on when the screen is left).
    std::shared_ptr<PassportSignIn> signIn;

    // Views (from the interface file).
    std::shared_ptr<ui::View> rootView;
    std::shared_ptr<ui::ScrollView> containerSView;
    std::shared_ptr<ui::View> loginView, loginedView, bangdingView, EmailView, SMSView;
    std::shared_ptr<ui::TextField> userNameTextField, passWordTextField;
    std::shared_ptr<ui::Button> loginBtn, logoutBtn, forgetPwdBtn, registerPhoneBtn, registerEmailBtn, registerSMSBtn;
    std::shared_ptr<ui::Label> loginHintLabel, tongxingzhengLabel, tongxingzhengLabel2, helloLabel, registerPhoneLabel,
        registerEmailLabel, registerSMSLabel;
    std::shared_ptr<ui::Label> bangdingLabel, bangdingHintLabel, sinaWeiboLabel, tencentWeiboLabel, qzoneLabel;
    std::shared_ptr<ui::Button> sinaWeiboBtn, tencentWeiboBtn, qzoneBtn;
    std::shared_ptr<ui::Button> closeKeyBoardBtn, closeKeyBoardBtn2;
    // Where the interface file puts the SMS and e-mail blocks.
    ui::Rect smsFrame, emailFrame;

private:
    void boundIn(const char* category);
    void postWeiboChanged();
    void closeKeyboard();
    void pushScreen(const char* nibName, const char* category);
    bool smsShown() const;

    bool m_observing = false;
};
