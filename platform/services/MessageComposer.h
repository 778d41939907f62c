#pragma once
// The SMS composer: a screen presented modally with recipients and a body.
// The person (a test, or the screen front end) sends or cancels: a sent
// message is handed to the configured gateway (setting sms_gateway) as
//   POST {"to": [...], "body"}
// and the delegate hears sent when the gateway took it, failed when it did
// not. Every finished message is recorded. Whether the device can send text
// at all is settable (yes by default).
#include <memory>
#include <string>
#include <vector>

#include "net/HttpTypes.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ViewController.h"

namespace net {
class HttpClient;
}

namespace svc {

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewController;

// Not owned by the composer; clear it before the delegate goes.
class MessageComposeDelegate {
public:
    virtual ~MessageComposeDelegate() = default;
    virtual void messageComposeDidFinish(MessageComposeViewController& composer, MessageComposeResult result) = 0;
};

struct SmsRecord {
    std::vector<std::string> recipients;
    std::string body;
    MessageComposeResult result = MessageComposeResult::Cancelled;
};

class MessageComposeViewController : public ui::ViewController {
public:
    static constexpr size_t kMaxRecipients = 100;
    static constexpr size_t kMaxBodyBytes = 64 * 1024;
    static constexpr size_t kMaxRecords = 10000;

    static bool canSendText();
    static void setCanSendText(bool on);

    MessageComposeViewController();
    ~MessageComposeViewController() override;
    const char* className() const override { return "MessageComposeViewController"; }

    const std::vector<std::string>& recipients() const { return m_recipients; }
    void setRecipients(std::vector<std::string> r);
    const std::string& body() const { return m_body; }
    void setBody(std::string b);
    MessageComposeDelegate* messageComposeDelegate() const { return m_delegate; }
    void setMessageComposeDelegate(MessageComposeDelegate* d) { m_delegate = d; }

    // What the person does. Send hands the message to the gateway (the
    // result comes when it answers); cancel finishes at once. Each finishes
    // the composer once; later presses do nothing.
    void pressSend();
    void pressCancel();
    bool isSending() const { return m_request != 0; }
    bool isFinished() const { return m_finished; }

    ui::Button* sendButton() const { return m_send.get(); }
    ui::Button* cancelButton() const { return m_cancel.get(); }

    static const std::vector<SmsRecord>& sentMessages();
    static void clearRecords();

    void viewDidLoad() override;

private:
    void finish(MessageComposeResult result);
    void refreshLabels();

    std::vector<std::string> m_recipients;
    std::string m_body;
    MessageComposeDelegate* m_delegate = nullptr;
    bool m_finished = false;
    net::RequestId m_request = 0;
    net::HttpClient* m_http = nullptr;
    std::shared_ptr<ui::Label> m_to;
    std::shared_ptr<ui::Label> m_text;
    std::shared_ptr<ui::Button> m_send;
    std::shared_ptr<ui::Button> m_cancel;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace svc
