#pragma once
// The about screen of the settings: the installed version, a short about
// text and the rights notice, and the update check: the version service
// ("version_url") names the latest release; when it is newer than the
// installed build an update button fades in that opens the release's
// download address outside the application (a web address only). A failed
// check is sent again twice at most. Made from the interface file
// "AboutQiroViewController" (views tagged 100, 101 and 102 besides the
// outlets: a heading block, a foot block and a label of the version).
#include <memory>
#include <string>

#include "IPhoneBaseViewController.h"
#include "Request.h"

namespace ui {
class ActivityIndicator;
class Button;
class Label;
class TextView;
} // namespace ui

class AboutQiroViewController : public IPhoneBaseViewController, public RequestDelegate {
public:
    static constexpr const char* kNibName = "AboutQiroViewController";
    static constexpr int kHeadTag = 100;
    static constexpr int kFootTag = 101;
    static constexpr int kVersionTag = 102;
    // Failed replies sent again (three requests at most).
    static constexpr int kMaxRetries = 2;
    static constexpr double kFadeDuration = 0.3;

    explicit AboutQiroViewController(const std::string& nibName = kNibName);
    ~AboutQiroViewController() override;
    const char* className() const override { return "AboutQiroViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    void languageChanged() override;
    void baseLeftButtonClicked(ui::Control* sender) override;

    // Sends one version request under a new tag.
    void checkUpdate();
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    // Opens downloadUrl when it holds a web address.
    void updateBtnClicked(ui::Control* sender);

    // The release number a reply's "versionsNum" gives: a number, or the
    // leading integer of a text; 0 for anything else.
    static int64_t releaseNumber(const fnd::Json& value);

    // State.
    std::string downloadUrl;
    std::string checkUpdateTimeStamp;
    int retryCnt = 0;

    // Views of the interface file (null while the view is not loaded).
    ui::View* rootView() const { return m_rootView.lock().get(); }
    ui::Button* updateBtn() const { return m_updateBtn.lock().get(); }
    ui::Label* nowVersionLabel() const { return m_nowVersionLabel.lock().get(); }
    ui::Label* lastedVersionLabel() const { return m_lastedVersionLabel.lock().get(); }
    ui::Label* nowVersionHintLabel() const { return m_nowVersionHintLabel.lock().get(); }
    ui::Label* lastedVersionHintLabel() const { return m_lastedVersionHintLabel.lock().get(); }
    ui::Label* qiroCopyRightHintLabel() const { return m_copyRightLabel.lock().get(); }
    ui::TextView* aboutHintText() const { return m_aboutHintText.lock().get(); }
    ui::ActivityIndicator* checkLoadingView() const { return m_checkLoadingView.lock().get(); }

private:
    friend struct AboutQiroViewControllerNib;
    void layoutViews();

    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::Button> m_updateBtn;
    std::weak_ptr<ui::Label> m_nowVersionLabel, m_lastedVersionLabel, m_nowVersionHintLabel,
        m_lastedVersionHintLabel, m_copyRightLabel;
    std::weak_ptr<ui::TextView> m_aboutHintText;
    std::weak_ptr<ui::ActivityIndicator> m_checkLoadingView;
};
