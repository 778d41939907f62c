#pragma once
// Alerts and action sheets. Nothing is drawn: a shown alert is recorded
// and stays visible until a test (or a person through the front end)
// presses one of its buttons, or the application dismisses it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class AlertView;
class View;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void willPresent(AlertView& alert) {}
    virtual void clickedButtonAtIndex(AlertView& alert, int index) {}
    virtual void willDismiss(AlertView& alert, int index) {}
    virtual void didDismiss(AlertView& alert, int index) {}
};

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    // Buttons: the cancel title (when not empty) is index 0, the others follow.
    static std::shared_ptr<AlertView> make(const std::string& title, const std::string& message,
                                           AlertViewDelegate* delegate, const std::string& cancelTitle,
                                           const std::vector<std::string>& otherTitles = {});
    AlertView() = default;
    virtual ~AlertView() = default;
    virtual const char* className() const { return "AlertView"; }

    std::string title;
    std::string message;
    int tag = 0;
    // Not owned; clear it before the delegate goes.
    AlertViewDelegate* delegate = nullptr;
    // Called with the pressed index, after the delegate's clickedButtonAtIndex.
    std::function<void(AlertView&, int)> onClick;

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return (int)m_buttons.size(); }
    // "" out of range.
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int i) { m_cancelIndex = i; }
    int firstOtherButtonIndex() const;

    // Shows (and records) the alert; the delegate's willPresent runs.
    virtual void show();
    bool isVisible() const { return m_visible; }
    // As a press of index (clicked, will and did dismiss); false when the
    // alert is not showing or the index is out of range.
    bool press(int index);
    // The application's own dismissal: no click, will and did dismiss.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // Alerts showing now, oldest first; the newest; every alert ever shown.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    static std::shared_ptr<AlertView> topAlert();
    static const std::vector<std::shared_ptr<AlertView>>& shownAlerts();
    static void clearRecords();

protected:
    std::vector<std::string> m_buttons;
    int m_cancelIndex = -1;

private:
    void close(int index, bool clicked);
    bool m_visible = false;
};

// Buttons: destructive first (when given), then the others, cancel last.
class ActionSheet : public AlertView {
public:
    static std::shared_ptr<ActionSheet> make(const std::string& title, AlertViewDelegate* delegate,
                                             const std::string& cancelTitle, const std::string& destructiveTitle,
                                             const std::vector<std::string>& otherTitles = {});
    const char* className() const override { return "ActionSheet"; }
    int destructiveButtonIndex() const { return m_destructiveIndex; }
    // The view it was shown from (recorded).
    void showInView(View* view);
    View* shownInView() const { return m_inView; }

private:
    int m_destructiveIndex = -1;
    View* m_inView = nullptr;
};

} // namespace ui
