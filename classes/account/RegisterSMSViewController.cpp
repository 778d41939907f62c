/*
 * Fills the text-message registration screen with words in the current language and hands a
 * prepared message to the composer. A tap runs sendBtnClicked and then sendSMS, which keeps the
 * composer in m_composer with this screen as its delegate. messageComposeDidFinish logs the
 * outcome, closes the composer and lets it go. The label and button members must be filled before
 * languageChanged runs, because it writes to them unchecked.
 */
#include "RegisterSMSViewController.h"

#include <cstdio>

#include "AppUtily.h"
#include "StringManager.h"
#include "foundation/Settings.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace {

// Looks the key up at each call, so running languageChanged again picks up a new language.
std::string text(const std::string& key)
{
    return StringManager::sharedLanguageManager().stringWithLanguageKey(key);
}

} // namespace

RegisterSMSViewController::RegisterSMSViewController(const std::string& nibName) : IPhoneBaseViewController(nibName) {}

RegisterSMSViewController::~RegisterSMSViewController()
{
    // The composer holds a plain pointer to this screen, so it is cleared here in case another
    // owner keeps the composer alive longer.
    if (m_composer)
        m_composer->setMessageComposeDelegate(nullptr);
}

void RegisterSMSViewController::viewDidLoad()
{
    IPhoneBaseViewController::viewDidLoad();
    if (baseRightButton())
        baseRightButton()->setHidden(true);
    languageChanged();
    sendSMSBtn->setBackgroundColor(AppUtily::hex2RGB("#009ce5"));
    ui::Rect b = ui::Screen::main().bounds();
    double top = baseTopView() ? baseTopView()->frame().maxY() : topBarHeight();
    // From system 7.0 on the body takes the full screen height; before that it is 58 points
    // shorter, for example 480 - 58 = 422.
    rootView->setFrame(ui::Rect(0, top, b.width(), b.height() - (AppUtily::isSystemVersionAtLeast("7.0") ? 0 : 58)));
    ui::Color grey = AppUtily::hex2RGB("C6C6C6");
    for (auto* l : {imformationLabel1.get(), imformationLabel2.get(), imformationLabel3.get()})
        l->setTextColor(grey);
    for (auto& l : hintLabel)
        l->setTextColor(grey);
}

void RegisterSMSViewController::languageChanged()
{
    IPhoneBaseViewController::languageChanged();
    if (baseTitleLabel())
        baseTitleLabel()->setText(text("account_manage_SMS_register"));
    sendSMSBtn->setTitle(text("account_manage_send_sms"));
    imformationLabel1->setText(text("account_sms_reg_imfor_1"));
    imformationLabel2->setText(text("account_sms_reg_imfor_2"));
    imformationLabel3->setText(text("account_sms_reg_imfor_3"));
    // Hint 0 has a key of its own; hints 1 to 5 use keys that end in their index, so the array
    // order must match the order on screen.
    hintLabel[0]->setText(text("account_manage_send_hint"));
    for (int i = 1; i < 6; i++)
        hintLabel[i]->setText(text("account_sms_reg_hint_" + std::to_string(i)));
}

void RegisterSMSViewController::sendBtnClicked(ui::Control*)
{
    sendSMS("RG", {fnd::Settings::get("sms_register_number")});
}

void RegisterSMSViewController::sendSMS(const std::string& body, const std::vector<std::string>& recipientList)
{
    if (!svc::MessageComposeViewController::canSendText())
        return;
    // The member keeps the composer alive until it reports back. Body, recipients and delegate are
    // all set before it is presented.
    m_composer = std::make_shared<svc::MessageComposeViewController>();
    m_composer->setBody(body);
    m_composer->setRecipients(recipientList);
    m_composer->setMessageComposeDelegate(this);
    presentViewController(m_composer, true);
}

void RegisterSMSViewController::messageComposeDidFinish(svc::MessageComposeViewController& composer,
                                                        svc::MessageComposeResult result)
{
    // A result other than Sent or Failed is logged as cancelled.
    const char* how = result == svc::MessageComposeResult::Sent     ? "sent"
                      : result == svc::MessageComposeResult::Failed ? "failed"
                                                                    : "cancelled";
    fprintf(stderr, "registration message %s\n", how);
    composer.setMessageComposeDelegate(nullptr);
    dismissViewController(true);
    // Released last, since the parameter composer may refer to this same object and must stay
    // valid for the calls above.
    m_composer.reset();
}

void RegisterSMSViewController::baseLeftButtonClicked(ui::Control* sender)
{
    IPhoneBaseViewController::baseLeftButtonClicked(sender);
    if (ui::NavigationController* nav = navigationController())
        nav->popViewController(true);
}
