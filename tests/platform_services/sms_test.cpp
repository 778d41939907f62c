// The SMS composer presented over a screen: what a sent message hands the
// simulator's gateway, the result the delegate hears, and the record.
#include "ServicesTest.h"
#include "services/MessageComposer.h"
#include "ui/ViewController.h"

using svc::MessageComposeResult;
using svc::MessageComposeViewController;

namespace {

// Keeps each result in arrival order, so a composer that reports twice shows up as a second
// element. It dismisses the composer from inside the callback, which is why the tests never
// dismiss one themselves.
struct Finisher : svc::MessageComposeDelegate {
    std::vector<MessageComposeResult> results;
    void messageComposeDidFinish(MessageComposeViewController& c, MessageComposeResult r) override
    {
        results.push_back(r);
        c.dismissViewController(true);
    }
};

} // namespace

class SmsTest : public ServicesTest {
protected:
    // The base set-up runs first because the window used on the next line is inherited. Records
    // are read through the class, not through one composer, so they are cleared here; otherwise a
    // test expecting exactly one record would also count those of earlier tests.
    void SetUp() override
    {
        ServicesTest::SetUp();
        m_window->setRootViewController(m_screen);
        MessageComposeViewController::clearRecords();
    }
    std::shared_ptr<MessageComposeViewController> present(std::vector<std::string> to, std::string body)
    {
        auto c = std::make_shared<MessageComposeViewController>();
        c->setRecipients(std::move(to));
        c->setBody(std::move(body));
        // The composer gets the plain address of a fixture member. m_finisher is declared after
        // m_screen and so is destroyed before it, which is why tests that use this helper reset
        // the delegate to null before they end.
        c->setMessageComposeDelegate(&m_finisher);
        m_screen->presentViewController(c, true);
        run(1);
        return c;
    }

    std::shared_ptr<ui::ViewController> m_screen = std::make_shared<ui::ViewController>();
    Finisher m_finisher;
};

TEST_F(SmsTest, ASentMessageReachesTheGatewayAndIsRecorded)
{
    auto c = present({"1065000000"}, "RG");
    EXPECT_EQ(m_screen->presentedViewController(), c.get());
    c->sendButton()->sendActions(ui::TouchUpInside);
    EXPECT_TRUE(c->isSending());
    // While the first send is under way, neither this press nor the cancel below may have an
    // effect. The later checks prove it: one Sent result, one gateway request and one record.
    c->sendButton()->sendActions(ui::TouchUpInside); // a second press while sending
    c->cancelButton()->sendActions(ui::TouchUpInside);
    ASSERT_TRUE(runUntil([&] { return !m_finisher.results.empty(); }));
    EXPECT_EQ(m_finisher.results, std::vector<MessageComposeResult>{MessageComposeResult::Sent});
    // The dismissal started by the delegate is animated, so the loop runs on before the screen is
    // expected to present nothing.
    run(1);
    EXPECT_EQ(m_screen->presentedViewController(), nullptr);

    auto log = logged("/sms/send");
    ASSERT_EQ(log.size(), 1u);
    fnd::Json b = bodyOf(log[0]);
    ASSERT_EQ(b["to"].size(), 1u);
    EXPECT_EQ(b["to"][0].asText(), "1065000000");
    EXPECT_EQ(b["body"].asText(), "RG");
    ASSERT_EQ(MessageComposeViewController::sentMessages().size(), 1u);
    const svc::SmsRecord& r = MessageComposeViewController::sentMessages()[0];
    EXPECT_EQ(r.recipients, std::vector<std::string>{"1065000000"});
    EXPECT_EQ(r.body, "RG");
    EXPECT_EQ(r.result, MessageComposeResult::Sent);
    c->setMessageComposeDelegate(nullptr);
}

TEST_F(SmsTest, CancelledAndFailedMessages)
{
    // arrange prepares the simulator for one row. The faults are armed with a count of 1, so they
    // are used up by their own row and cannot spill into the next. With no recipient the composer
    // still sends its request, hence one gateway request and not zero.
    struct Case {
        const char* name;
        std::vector<std::string> to;
        std::function<bool()> arrange;
        bool cancel;
        MessageComposeResult result;
        size_t gatewayRequests;
    } cases[] = {
        {"cancelled", {"1065000000"}, [] { return true; }, true, MessageComposeResult::Cancelled, 0},
        {"gateway error", {"1065000000"}, [&] { return m_sim.Fault("/sms/send", "status", 500, 0, 1); }, false,
         MessageComposeResult::Failed, 1},
        {"gateway refuses", {"1065000000"}, [&] { return m_sim.Fault("/sms/send", "status", 403, 0, 1); }, false,
         MessageComposeResult::Failed, 1},
        {"no recipient", {}, [] { return true; }, false, MessageComposeResult::Failed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the log for each row lets gatewayRequests be compared with the whole log. The
        // composer's records are not cleared between rows, so the check further down looks at the
        // last one only.
        ASSERT_TRUE(m_sim.Control("log/clear", fnd::Json::object()));
        ASSERT_TRUE(c.arrange());
        m_finisher.results.clear();
        auto composer = present(c.to, "RG");
        if (c.cancel)
            composer->pressCancel();
        else
            composer->pressSend();
        ASSERT_TRUE(runUntil([&] { return !m_finisher.results.empty(); }));
        run(1);
        EXPECT_EQ(m_finisher.results, std::vector<MessageComposeResult>{c.result});
        EXPECT_TRUE(composer->isFinished());
        EXPECT_EQ(logged("/sms/send").size(), c.gatewayRequests);
        EXPECT_EQ(MessageComposeViewController::sentMessages().back().result, c.result);
        // A finished composer takes no more presses.
        composer->pressSend();
        composer->pressCancel();
        run(1);
        // Still one result after two more presses and a second run of the loop, which would have
        // delivered a late report.
        EXPECT_EQ(m_finisher.results.size(), 1u);
        composer->setMessageComposeDelegate(nullptr);
    }
}

TEST_F(SmsTest, WhetherTheDeviceCanSendIsSettableAndBodiesAreBounded)
{
    EXPECT_TRUE(MessageComposeViewController::canSendText());
    MessageComposeViewController::setCanSendText(false);
    EXPECT_FALSE(MessageComposeViewController::canSendText());
    // The setting belongs to the class, so it is put back to true; left at false it would carry
    // over into later tests in the same process.
    MessageComposeViewController::setCanSendText(true);

    MessageComposeViewController c;
    // Ten bytes over the limit are cut off and the rest is kept. Likewise one recipient too many
    // is dropped below, and the list as a whole is not refused.
    c.setBody(std::string(MessageComposeViewController::kMaxBodyBytes + 10, 'x'));
    EXPECT_EQ(c.body().size(), MessageComposeViewController::kMaxBodyBytes);
    c.setRecipients(std::vector<std::string>(MessageComposeViewController::kMaxRecipients + 1, "1"));
    EXPECT_EQ(c.recipients().size(), MessageComposeViewController::kMaxRecipients);
}

TEST_F(SmsTest, AComposerThatGoesWhileSendingReportsNothing)
{
    ASSERT_TRUE(m_sim.Fault("/sms/send", "delay", 500, 300, 1));
    // Declared outside the block so that it outlives the composer, whose destruction is what is
    // being tested. The reply is held for 300 ms, so the block ends with the request still open,
    // and run(2) then lasts well past the moment the reply is due.
    Finisher f;
    {
        MessageComposeViewController c;
        c.setRecipients({"1"});
        c.setMessageComposeDelegate(&f);
        c.pressSend();
    }
    run(2);
    EXPECT_TRUE(f.results.empty());
}
