/*
 * Keeps the buttons and visible state of alerts and tells delegates and click handlers what
 * happens to them. show() enters an alert in two process-wide lists; press() and
 * dismissWithClickedButtonIndex() both go through close(), which takes it off the visible list,
 * while the shown list stays as a capped history. These lists share ownership, so a visible alert
 * survives its maker letting go. Action sheets differ in button order and are shown through the
 * same show().
 */
#include "ui/AlertView.h"

#include <algorithm>

namespace ui {

namespace {

struct Records {
    std::vector<std::shared_ptr<AlertView>> visible;
    std::vector<std::shared_ptr<AlertView>> shown;
};

// Allocated once and not freed, so the lists outlast static destruction.
Records& records()
{
    static auto* r = new Records();
    return *r;
}

// The record keeps the alerts a test may still read; older ones go.
constexpr size_t kMaxRecorded = 256;

} // namespace

std::shared_ptr<AlertView> AlertView::make(const std::string& title, const std::string& message,
                                           AlertViewDelegate* delegate, const std::string& cancelTitle,
                                           const std::vector<std::string>& otherTitles)
{
    auto a = std::make_shared<AlertView>();
    a->title = title;
    a->message = message;
    a->delegate = delegate;
    // The cancel button goes in first: "Cancel" with {"OK"} gives indexes 0 and 1, and
    // firstOtherButtonIndex() returns 1.
    if (!cancelTitle.empty())
        a->m_cancelIndex = a->addButtonWithTitle(cancelTitle);
    for (const auto& t : otherTitles)
        a->addButtonWithTitle(t);
    return a;
}

int AlertView::addButtonWithTitle(const std::string& t)
{
    m_buttons.push_back(t);
    return (int)m_buttons.size() - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const
{
    if (index < 0 || index >= (int)m_buttons.size())
        return "";
    return m_buttons[(size_t)index];
}

// Returns -1 when there are no buttons or just the cancel button. A sheet's destructive button
// counts as an other button.
int AlertView::firstOtherButtonIndex() const
{
    for (int i = 0; i < (int)m_buttons.size(); i++)
        if (i != m_cancelIndex)
            return i;
    return -1;
}

// A second show() while visible does nothing. The state and lists are updated before willPresent,
// so the delegate already finds the alert in visibleAlerts().
void AlertView::show()
{
    if (m_visible)
        return;
    auto self = shared_from_this();
    m_visible = true;
    Records& r = records();
    r.visible.push_back(self);
    r.shown.push_back(self);
    // An alert dropped from this history may still be on the visible list.
    if (r.shown.size() > kMaxRecorded)
        r.shown.erase(r.shown.begin());
    if (delegate)
        delegate->willPresent(*this);
}

bool AlertView::press(int index)
{
    if (!m_visible || index < 0 || index >= (int)m_buttons.size())
        return false;
    close(index, true);
    return true;
}

// Closes without the click callbacks; the index is not checked against the buttons and reaches the
// delegate as given.
void AlertView::dismissWithClickedButtonIndex(int index, bool)
{
    if (m_visible)
        close(index, false);
}

void AlertView::close(int index, bool clicked)
{
    // The erase below may remove the last other reference, and didDismiss still needs the object.
    auto self = shared_from_this();
    if (clicked) {
        if (delegate)
            delegate->clickedButtonAtIndex(*this, index);
        if (onClick)
            onClick(*this, index);
    }
    if (delegate)
        delegate->willDismiss(*this, index);
    // The alert is still listed as visible during the click callbacks and willDismiss, and is gone
    // by didDismiss, so a delegate asking for topAlert() there gets the one beneath.
    m_visible = false;
    std::erase(records().visible, self);
    if (delegate)
        delegate->didDismiss(*this, index);
}

// Returns a copy, so a caller can dismiss alerts while looping over it; shownAlerts() returns the
// live list.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts()
{
    return records().visible;
}

std::shared_ptr<AlertView> AlertView::topAlert()
{
    auto& v = records().visible;
    return v.empty() ? nullptr : v.back();
}

const std::vector<std::shared_ptr<AlertView>>& AlertView::shownAlerts()
{
    return records().shown;
}

void AlertView::clearRecords()
{
    records().visible.clear();
    records().shown.clear();
}

std::shared_ptr<ActionSheet> ActionSheet::make(const std::string& title, AlertViewDelegate* delegate,
                                               const std::string& cancelTitle, const std::string& destructiveTitle,
                                               const std::vector<std::string>& otherTitles)
{
    auto a = std::make_shared<ActionSheet>();
    a->title = title;
    a->delegate = delegate;
    // The destructive button comes first and cancel last: "Delete", {"Share"}, "Cancel" get 0, 1
    // and 2. An empty title adds no button, and the later indexes move down.
    if (!destructiveTitle.empty())
        a->m_destructiveIndex = a->addButtonWithTitle(destructiveTitle);
    for (const auto& t : otherTitles)
        a->addButtonWithTitle(t);
    if (!cancelTitle.empty())
        a->m_cancelIndex = a->addButtonWithTitle(cancelTitle);
    return a;
}

void ActionSheet::showInView(View* view)
{
    m_inView = view;
    show();
}

} // namespace ui
