/*
 * Runs a small compose screen, sends its message as one JSON POST and records how it ended. The
 * setters clamp their input and repaint labels that exist only once viewDidLoad has run. A press
 * on Send leads through the gateway's reply to finish, while Cancel reaches finish directly. A
 * nonzero m_request marks a POST in flight and m_finished marks the end; either one blocks further
 * presses. The records are shared by all composers in the process.
 */
#include "services/MessageComposer.h"

#include <atomic>

#include "foundation/Json.h"
#include "net/HttpClient.h"
#include "services/ServiceHttp.h"
#include "services/ShareRecords.h"
#include "ui/Font.h"

namespace svc {

namespace {

// Atomic, so one thread can set it while another reads it without a data race.
std::atomic<bool> g_canSend{true};

RecordList<SmsRecord>& records()
{
    static RecordList<SmsRecord> r(MessageComposeViewController::kMaxRecords);
    return r;
}

// The separator goes in only once out has text, so {"a", "b"} gives "a, b" with nothing trailing.
std::string joined(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& s : list)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

} // namespace

bool MessageComposeViewController::canSendText()
{
    return g_canSend.load();
}

void MessageComposeViewController::setCanSendText(bool on)
{
    g_canSend.store(on);
}

MessageComposeViewController::MessageComposeViewController() = default;

MessageComposeViewController::~MessageComposeViewController()
{
    // m_http is set only by pressSend, so a composer that never sent has nothing to cancel.
    if (m_request && m_http)
        m_http->cancel(m_request);
}

void MessageComposeViewController::setRecipients(std::vector<std::string> r)
{
    if (r.size() > kMaxRecipients)
        r.resize(kMaxRecipients);
    m_recipients = std::move(r);
    refreshLabels();
}

void MessageComposeViewController::setBody(std::string b)
{
    // The limit counts bytes, not characters: the first 65,536 stay and the rest is dropped.
    if (b.size() > kMaxBodyBytes)
        b.resize(kMaxBodyBytes);
    m_body = std::move(b);
    refreshLabels();
}

void MessageComposeViewController::viewDidLoad()
{
    ui::ViewPtr v = view();
    v->setBackgroundColor(ui::Color::whiteColor());
    double w = v->bounds().size.width;
    m_cancel = std::make_shared<ui::Button>(ui::Rect(10, 20, 80, 32), ui::ButtonType::System);
    m_cancel->setTitle("Cancel");
    m_cancel->addTarget(this, [this](ui::Control&) { pressCancel(); }, ui::TouchUpInside);
    // At w = 320 the button spans 230 to 310, mirroring the 10-point margin of Cancel.
    m_send = std::make_shared<ui::Button>(ui::Rect(w - 90, 20, 80, 32), ui::ButtonType::System);
    m_send->setTitle("Send");
    m_send->addTarget(this, [this](ui::Control&) { pressSend(); }, ui::TouchUpInside);
    m_to = std::make_shared<ui::Label>(ui::Rect(10, 60, w - 20, 24));
    m_to->setFont(ui::Font::system(15));
    m_text = std::make_shared<ui::Label>(ui::Rect(10, 90, w - 20, 200));
    m_text->setFont(ui::Font::system(15));
    m_text->setNumberOfLines(0);
    for (const ui::ViewPtr& sub : std::vector<ui::ViewPtr>{m_cancel, m_send, m_to, m_text})
        v->addSubview(sub);
    // Shows recipients and body that were set before the labels existed.
    refreshLabels();
}

void MessageComposeViewController::refreshLabels()
{
    if (m_to)
        m_to->setText("To: " + joined(m_recipients));
    if (m_text)
        m_text->setText(m_body);
}

void MessageComposeViewController::pressSend()
{
    if (m_finished || m_request)
        return;
    fnd::Json to = fnd::Json::array();
    for (const std::string& r : m_recipients)
        to.push(r);
    fnd::Json body = fnd::Json::object();
    body.set("to", to).set("body", m_body);
    // The token expires with the composer, so a late reply returns before it touches any member.
    std::weak_ptr<int> alive = m_alive;
    m_http = &httpClient();
    m_request = m_http->postJson(serviceUrl("sms_gateway"), body, [this, alive](const net::HttpResponse& r) {
        if (alive.expired())
            return;
        // Cleared before finish, so isSending() is already false when the delegate hears the
        // result.
        m_request = 0;
        finish(r.ok() ? MessageComposeResult::Sent : MessageComposeResult::Failed);
    });
}

void MessageComposeViewController::pressCancel()
{
    if (m_finished || m_request)
        return;
    finish(MessageComposeResult::Cancelled);
}

void MessageComposeViewController::finish(MessageComposeResult result)
{
    // State and record are settled before the delegate is called, so it sees a finished composer
    // and its message in sentMessages(). No member is touched after that call.
    m_finished = true;
    records().add(SmsRecord{m_recipients, m_body, result});
    if (m_delegate)
        m_delegate->messageComposeDidFinish(*this, result);
}

const std::vector<SmsRecord>& MessageComposeViewController::sentMessages()
{
    return records().items();
}

void MessageComposeViewController::clearRecords()
{
    records().clear();
}

} // namespace svc
