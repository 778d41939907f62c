#pragma once
// The share sheet the player lays over itself: a category bar with five
// targets (Sina Weibo, WeChat chat, WeChat moments, Tencent Weibo, QZone)
// and, for the two Weibos, an editor with the prepared text and a counter
// of 140 UTF-16 units whose OK posts it, asking the viewer to sign in first
// where the account is not authorised. WeChat, moments and QZone send at
// once through the services' kits. Results show on the shared indicator;
// "kWeiboSended" follows each Weibo post, "kShareViewControllerDismissed"
// the category bar's cancel, "kWeiboChanged" each sign-in change. The
// preview picture is fetched only from a web address. A sheet waiting for
// a post's reply stays alive until it has come.
#include <memory>
#include <string>

#include "ShareModel.h"
#include "TencentWeibo.h"
#include "TencentWeiboRequest.h"
#include "services/SinaWeibo.h"
#include "ui/AlertView.h"
#include "ui/TextView.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
} // namespace ui

inline constexpr const char* kWeiboSended = "kWeiboSended";
inline constexpr const char* kShareViewControllerDismissed = "kShareViewControllerDismissed";

class ShareViewController : public ui::ViewController,
                            public ui::TextViewDelegate,
                            public ui::AlertViewDelegate,
                            public svc::SinaWeiboDelegate,
                            public svc::SinaWeiboRequestDelegate,
                            public TencentWeiboDelegate,
                            public TencentWeiboRequestDelegate {
public:
    static constexpr const char* kNibName = "ShareViewController";
    static constexpr int kMaxLength = 140;
    static constexpr double kCloseDuration = 0.5;
    // The sign-in questions' alert tags.
    enum AlertTag { SinaTag = 0, TencentTag = 1 };

    explicit ShareViewController(const std::string& nibName = kNibName);
    ~ShareViewController() override;
    const char* className() const override { return "ShareViewController"; }
    static void registerNib();
    // A new sheet (its interface file is registered on first need).
    static std::shared_ptr<ShareViewController> make();

    void loadView() override;
    void viewDidLoad() override;
    void setModel(const ShareModel& model);
    void weiboChanged();
    void showShareCategory();
    void showShareContent();

    // Category bar.
    void sinaBtnClicked(ui::Control* sender);
    void weixinBtnClicked(ui::Control* sender);
    void pengyouBtnClicked(ui::Control* sender);
    void tencentBtnClicked(ui::Control* sender);
    void qzoneBtnClicked(ui::Control* sender);
    void shareCategoryCancelBtnClicked(ui::Control* sender);
    // Editor.
    void cancelBtnClicked(ui::Control* sender);
    void okBtnClicked(ui::Control* sender);
    void closeKeyB(ui::Control* sender);
    void closeKeyC(ui::Control* sender);

    // The counter's number: 140 less the editor text's UTF-16 length.
    int remaining() const;
    // The preview picture, when it has arrived.
    ui::Image previewImage() const;

    // Editor delegate: every change is accepted; the counter follows.
    bool textView(ui::TextView& view, ui::TextRange range, const std::string& replacement) override { return true; }
    void textViewDidChange(ui::TextView& view) override { refreshCounter(); }
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;

    // Sina Weibo.
    void sinaweiboDidLogIn(svc::SinaWeibo&) override { signedIn(); }
    void sinaweiboDidLogOut(svc::SinaWeibo&) override { postWeiboChanged(); }
    void sinaweiboLogInDidCancel(svc::SinaWeibo&) override { postWeiboChanged(); }
    void sinaweiboLogInDidFail(svc::SinaWeibo&, const svc::SinaError&) override { signInFailed(); }
    void sinaweiboAccessTokenInvalidOrExpired(svc::SinaWeibo&, const svc::SinaError&) override { postWeiboChanged(); }
    void requestDidFailWithError(svc::SinaWeiboRequest&, const svc::SinaError&) override { postFailed(); }
    void requestDidFinishLoadingWithResult(svc::SinaWeiboRequest&, const fnd::Json& result) override;
    void requestDidFinishLoadingWithDataResult(svc::SinaWeiboRequest&, const std::string&) override { postFailed(); }
    // Tencent Weibo.
    void tencentweiboDidLogIn(TencentWeibo&) override { signedIn(); }
    void tencentweiboDidLogOut(TencentWeibo&) override { postWeiboChanged(); }
    void tencentweiboLogInDidCancel(TencentWeibo&) override { postWeiboChanged(); }
    void tencentweiboLogInDidFailWithError(TencentWeibo&, const SocialError&) override { signInFailed(); }
    void tencentweiboAccessTokenInvalidOrExpired(TencentWeibo&, const SocialError&) override { postWeiboChanged(); }
    void trequestDidFailWithError(TencentWeiboRequest*, const SocialError&) override { postFailed(); }
    void trequestDidFinishLoadingWithResult(TencentWeiboRequest*, const SocialResult& result) override;

    ShareModel shareModel;
    std::shared_ptr<svc::SinaWeibo> sinaWeibo;
    std::shared_ptr<TencentWeibo> tencentWeibo;

    // Views (from the interface file).
    std::shared_ptr<ui::View> categoryView, categoryBGView;
    std::shared_ptr<ui::Button> sinaBtn, weixinBtn, pengyouBtn, tencentBtn, qzoneBtn, categoryCancelBtn;
    std::shared_ptr<ui::View> titleView, containerView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::ImageView> bgImgView;
    std::shared_ptr<ui::TextView> contentTextView;
    std::shared_ptr<ui::Label> cntPromptLabel;
    std::shared_ptr<ui::Button> closeKeyBtn, cancelBtn, okBtn;
    std::shared_ptr<ui::ImageView> tmpImageView;

private:
    void refreshCounter();
    void sendWeixin(int scene);
    void sendQZone();
    void postSina();
    void postTencent();
    void postSucceeded();
    void postFailed();
    void signedIn();
    void signInFailed();
    void postWeiboChanged();
    void event(const char* name);
    void dropClients();
    void closeKeyboard();
    std::shared_ptr<ShareViewController> self();

    bool m_observing = false;
    bool m_closed = false;
};
