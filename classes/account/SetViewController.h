#pragma once
// The settings of the centre menu: three stored switches (push messages,
// automatic play of the next episode, one-key share), the size of the disk
// image cache and its clearing (on a detached thread), the feedback, help
// and about entries, and two language buttons that show the current
// language (a tap only records its event). Every tap records an event with
// the app-event analytics service. Made from the interface file
// "SetViewController".
#include <memory>
#include <string>

#include "IPhoneBaseViewController.h"
#include "ui/AlertView.h"

namespace ui {
class Button;
class Label;
class ScrollView;
} // namespace ui

class IPhoneGuideViewController;

// User defaults of the switches (read with the boolean read: absent is off).
inline constexpr const char* kSettingPushKey = "push_value";
inline constexpr const char* kSettingAutoPlayNextKey = "settting_autoplaynext";
inline constexpr const char* kSettingShareKey = "setting_share";

class SetViewController : public IPhoneBaseViewController, public ui::AlertViewDelegate {
public:
    static constexpr const char* kNibName = "SetViewController";
    static constexpr int kClearAlertTag = 1;
    // The label and the colour of the current language's button.
    static constexpr const char* kEventLabel = "设置";
    static constexpr const char* kCurrentLanguageColor = "#009ce5";

    explicit SetViewController(const std::string& nibName = kNibName);
    ~SetViewController() override;
    const char* className() const override { return "SetViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    // Layout and the first states: language buttons, cache size, switches.
    void initView();
    void languageChanged() override;
    void baseLeftButtonClicked(ui::Control* sender) override;

    // The switches: the stored value flips, then the event.
    void clickTuisong(ui::Control* sender);
    void clickAutoNext(ui::Control* sender);
    void clickYijian(ui::Control* sender);
    // The entries.
    void clickFankui(ui::Control* sender);
    void clickHelp(ui::Control* sender);
    void clickAboutQiro(ui::Control* sender);
    void clickChinese(ui::Control* sender);
    void clickEnglish(ui::Control* sender);
    // Asks before clearing; "ok" clears on a detached thread.
    void clickClearCache(ui::Control* sender);
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    // The background part of clearing, then the main-thread end (waited for).
    static void clearCacheThreadFun(std::weak_ptr<SetViewController> screen);
    void clearCacheThreadEnd();

    // The cache size as the label shows it: megabytes, one decimal.
    static std::string cacheSizeText(long long bytes);

    // The help guide while it shows (the last one opened).
    std::shared_ptr<IPhoneGuideViewController> iphoneGuideViewController;

    // Views of the interface file (null while the view is not loaded).
    ui::View* rootView() const { return m_rootView.lock().get(); }
    ui::ScrollView* containerView() const;
    ui::Label* tuisongLabel() const { return m_tuisongLabel.lock().get(); }
    ui::Label* autoNextLabel() const { return m_autoNextLabel.lock().get(); }
    ui::Label* yijianLabel() const { return m_yijianLabel.lock().get(); }
    ui::Label* fankuiLabel() const { return m_fankuiLabel.lock().get(); }
    ui::Label* helpLabel() const { return m_helpLabel.lock().get(); }
    ui::Label* aboutQiroLabel() const { return m_aboutQiroLabel.lock().get(); }
    ui::Label* cacheSizeLabel() const { return m_cacheSizeLabel.lock().get(); }
    ui::Button* tuisongBtn() const { return m_tuisongBtn.lock().get(); }
    ui::Button* autoNextBtn() const { return m_autoNextBtn.lock().get(); }
    ui::Button* yijianBtn() const { return m_yijianBtn.lock().get(); }
    ui::Button* fankuiBtn() const { return m_fankuiBtn.lock().get(); }
    ui::Button* helpBtn() const { return m_helpBtn.lock().get(); }
    ui::Button* aboutQiroBtn() const { return m_aboutQiroBtn.lock().get(); }
    ui::Button* languageChineseBtn() const { return m_chineseBtn.lock().get(); }
    ui::Button* languageEnglishBtn() const { return m_englishBtn.lock().get(); }
    ui::Button* clearCacheBtn() const { return m_clearCacheBtn.lock().get(); }

private:
    friend struct SetViewControllerNib;
    // Reads key, stores the opposite, shows it on button; the new value.
    bool flip(const char* key, ui::Button& button);
    // Pushes a screen of the settings over a hidden tab bar.
    void pushSideScreen(const char* nibName);

    std::weak_ptr<ui::View> m_rootView;
    std::weak_ptr<ui::ScrollView> m_containerView;
    std::weak_ptr<ui::Label> m_tuisongLabel, m_autoNextLabel, m_yijianLabel, m_fankuiLabel, m_helpLabel,
        m_aboutQiroLabel, m_cacheSizeLabel;
    std::weak_ptr<ui::Button> m_tuisongBtn, m_autoNextBtn, m_yijianBtn, m_fankuiBtn, m_helpBtn, m_aboutQiroBtn,
        m_chineseBtn, m_englishBtn, m_clearCacheBtn;
};
