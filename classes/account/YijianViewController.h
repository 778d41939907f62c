#pragma once
// The feedback screen of the settings: a question type from the list the
// service gives ("newfb_type"), at least ten and at most 140 characters of
// feedback, a mobile number or an e-mail address (prefilled from the
// stored user name when it is one), sent as a form ("newfb_up"); a thanks
// panel on success, the service's refusal or a failure text otherwise.
// Made from the interface file "YijianViewController".
#include <memory>
#include <string>
#include <vector>

#include "IPhoneBaseViewController.h"
#include "Request.h"
#include "ui/AlertView.h"
#include "ui/TextField.h"
#include "ui/TextView.h"

namespace fnd {
struct Notification;
}
namespace ui {
class Button;
class ScrollView;
} // namespace ui

class YijianViewController : public IPhoneBaseViewController,
                             public RequestDelegate,
                             public ui::TextViewDelegate,
                             public ui::TextFieldDelegate,
                             public ui::AlertViewDelegate {
public:
    static constexpr const char* kNibName = "YijianViewController";
    static constexpr int kTypeButtonTag = 120;
    static constexpr int kPlaceholderTag = 110;
    static constexpr int kOverLengthAlertTag = 1;
    static constexpr size_t kMaxLength = 140;
    static constexpr size_t kMinLength = 10;
    // Room the keyboard takes below the form.
    static constexpr double kKeyboardRoom = 230;
    // The service's list is outside input: at most this many types show.
    static constexpr size_t kMaxTypes = 60;
    static constexpr double kPanelDuration = 0.3;

    explicit YijianViewController(const std::string& nibName = kNibName);
    ~YijianViewController() override;
    const char* className() const override { return "YijianViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    void languageChanged() override;
    void baseLeftButtonClicked(ui::Control* sender) override;

    void requestQuestionType();
    void requestDidReturn(const std::string& tag, const std::string& str, const fnd::Json& json) override;
    void questionTypeBtnClicked(ui::Control* sender);
    void commitBtnClicked(ui::Control* sender);
    void sendResultViewOKBtnClicked(ui::Control* sender);

    // The feedback text.
    bool textViewShouldBeginEditing(ui::TextView& view) override { return true; }
    void textViewDidChange(ui::TextView& view) override;
    bool textView(ui::TextView& view, ui::TextRange range, const std::string& replacement) override;
    // The contact fields.
    bool textFieldShouldBeginEditing(ui::TextField& field) override { return true; }
    bool textFieldShouldReturn(ui::TextField& field) override;
    // Dragging the form closes the keyboard.
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void keyboardWillShow(const fnd::Notification& notification);
    void keyboardWillHide(const fnd::Notification& notification);

    // text with replacement put in place of range, cut to at most 140
    // UTF-16 units without splitting a character.
    static std::string limitedText(const std::string& text, ui::TextRange range, const std::string& replacement);

    // State.
    std::vector<fnd::Json> questionTypeArray;
    std::string questionTypeTimeStamp;
    std::string feedbackTimeStamp;
    ui::Size srcContentSize;

    // Views of the interface file (null while the view is not loaded).
    ui::ScrollView* rootScrollView() const;
    ui::View* questionTypeView() const { return m_questionTypeView.lock().get(); }
    ui::View* bottomView() const { return m_bottomView.lock().get(); }
    ui::TextView* contentTextView() const { return m_contentTextView.lock().get(); }
    ui::TextField* phoneField() const { return m_phoneField.lock().get(); }
    ui::TextField* emailField() const { return m_emailField.lock().get(); }
    ui::View* sendResultView() const { return m_sendResultView.lock().get(); }
    ui::Button* commitBtn() const { return m_commitBtn.lock().get(); }
    ui::Button* sendResultOKBtn() const { return m_okBtn.lock().get(); }
    // The type buttons, in the order of the types.
    std::vector<ui::Button*> typeButtons() const;

private:
    friend struct YijianViewControllerNib;
    void typesDidArrive(const fnd::Json& json);
    void feedbackDidReturn(const fnd::Json& json);
    void closeKeyboard();

    std::weak_ptr<ui::ScrollView> m_rootScrollView;
    std::weak_ptr<ui::View> m_questionTypeView, m_bottomView, m_sendResultView;
    std::weak_ptr<ui::TextView> m_contentTextView;
    std::weak_ptr<ui::TextField> m_phoneField, m_emailField;
    std::weak_ptr<ui::Button> m_commitBtn, m_okBtn;
    bool m_typesLoaded = false;
};
