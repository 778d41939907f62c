#pragma once
// SMS registration (interface file "RegisterSMSViewController"): how to
// register by text message, and a button that opens the SMS composer with
// "RG" to the service's registration number (setting
// sms_register_number). The service answers by SMS; nothing follows here.
#include <memory>
#include <string>
#include <vector>

#include "IPhoneBaseViewController.h"
#include "services/MessageComposer.h"

namespace ui {
class Button;
class Label;
} // namespace ui

class RegisterSMSViewController : public IPhoneBaseViewController, public svc::MessageComposeDelegate {
public:
    static constexpr const char* kNibName = "RegisterSMSViewController";

    explicit RegisterSMSViewController(const std::string& nibName = kNibName);
    ~RegisterSMSViewController() override;
    const char* className() const override { return "RegisterSMSViewController"; }
    static void registerNib();

    void viewDidLoad() override;
    void languageChanged() override;
    void sendBtnClicked(ui::Control* sender);
    void sendSMS(const std::string& body, const std::vector<std::string>& recipientList);
    void messageComposeDidFinish(svc::MessageComposeViewController& composer,
                                 svc::MessageComposeResult result) override;
    void baseLeftButtonClicked(ui::Control* sender) override;

    std::shared_ptr<ui::View> rootView;
    std::shared_ptr<ui::Button> sendSMSBtn;
    std::shared_ptr<ui::Label> imformationLabel1, imformationLabel2, imformationLabel3;
    std::shared_ptr<ui::Label> hintLabel[6];

private:
    std::shared_ptr<svc::MessageComposeViewController> m_composer;
};
