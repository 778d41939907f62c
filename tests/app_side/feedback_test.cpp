// The feedback screen opened from the settings: the question types from
// the simulator and their layout, the checks before sending, the form the
// simulator parses back (typed, pasted, composed and emoji text), its
// replies, the 140-character limit, the keyboard, the contact prefill and
// back.
#include "AppUtily.h"
#include "SetViewController.h"
#include "SideTest.h"
#include "UserAccount.h"
#include "YijianViewController.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"

using namespace sidetest;

namespace {

// Each of these takes three bytes in UTF-8, 27 in all, so a minimum of ten counted in bytes would
// wrongly let them through.
const char* const kTenChars = "播放经常卡顿请修复";  // nine characters ...
const std::string kTen = std::string(kTenChars) + "！"; // ... and ten

// The helpers drive the form through taps and text input, and follow a request by the time stamp
// the screen keeps for it. Tests read the outcome from the alert, the indicator, and the uploads
// in the simulator's log.
class FeedbackTest : public SideTest {
protected:
    // Settings, then its feedback entry, as a person taps them; the types
    // have come back when it returns.
    YijianViewController* openFeedback()
    {
        auto* settings = openFromMenu<SetViewController>(CenterViewController::Set);
        EXPECT_NE(settings, nullptr);
        // A failed EXPECT does not leave the function, so the null pointer has to be stopped here
        // before it is used.
        if (!settings)
            return nullptr;
        tapOn(*settings->fankuiBtn());
        run(0.4);
        auto* feedback = dynamic_cast<YijianViewController*>(menuNav()->topViewController());
        EXPECT_NE(feedback, nullptr);
        if (feedback) {
            EXPECT_TRUE(typesIn(*feedback));
        }
        return feedback;
    }
    bool typesIn(YijianViewController& f)
    {
        // The request being gone says that it ended, not that it succeeded. The form must also be
        // showing, since it is hidden while the types load.
        return runUntil([&] { return !Request::hasRequest(f.questionTypeTimeStamp); }) &&
               !f.rootScrollView()->isHidden();
    }
    bool sent(YijianViewController& f)
    {
        // True for any ending, a refusal or a failure included; the tests tell these apart by what
        // the screen shows afterwards.
        return runUntil([&] { return !Request::hasRequest(f.feedbackTimeStamp); }) &&
               !Request::hasRequest(f.feedbackTimeStamp);
    }
    // Fills the form as a person does: taps into each input and types.
    void fill(YijianViewController& f, const std::string& content, const std::string& phone, const std::string& email)
    {
        // The first element names the pair type and the other two are built to match it. The
        // e-mail field comes last, which is why that one gives up the focus below.
        for (auto [input, text] : {std::pair<ui::TextInput*, std::string>{f.contentTextView(), content},
                                   {f.phoneField(), phone},
                                   {f.emailField(), email}}) {
            auto* v = dynamic_cast<ui::View*>(input);
            v->becomeFirstResponder();
            // Selects the whole text, from 0 over its length, so that one deletion empties the
            // input. A form reused by several cases would otherwise keep the last case's text in
            // front of the new one.
            input->setSelectedRange(ui::TextRange(0, input->textLength()));
            if (input->textLength() > 0)
                input->deleteBackward();
            if (!text.empty())
                input->paste(text);
        }
        // The e-mail field has the focus at this point; giving it up closes the keyboard before
        // the commit button is tapped.
        f.emailField()->resignFirstResponder();
    }
    // The message of the alert showing now ("" when none).
    static std::string alertText()
    {
        auto alert = ui::AlertView::topAlert();
        // An alert that is no longer visible counts as none, so an answered one is not read again.
        return alert && alert->isVisible() ? alert->message : "";
    }
    static void pressAlert(int index)
    {
        if (auto alert = ui::AlertView::topAlert())
            alert->press(index);
    }
};

} // namespace

TEST_F(FeedbackTest, TheTypesComeFromTheServiceAndLayOutThreeARow)
{
    // openFeedback() is not used here because it returns after the types are in, and this test has
    // to see the screen while they are still loading.
    auto* settings = openFromMenu<SetViewController>(CenterViewController::Set);
    ASSERT_NE(settings, nullptr);
    // Set after the settings are open and before the tap that sends the request, so the reply is
    // late enough for the loading state to be checked.
    ASSERT_TRUE(m_sim.Fault(kTypesPath, "delay", 500, 1500, 1));
    tapOn(*settings->fankuiBtn());
    run(0.4);
    auto* f = dynamic_cast<YijianViewController*>(menuNav()->topViewController());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(appEvents().back(), (RecordedEvent{"用户意见反馈", "设置", ""}));
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "NO");
    // Loading: the form hidden, the indicator up.
    EXPECT_TRUE(f->rootScrollView()->isHidden());
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::Loading);
    EXPECT_EQ(f->baseTitleLabel()->text(), "意见反馈");
    EXPECT_TRUE(f->baseRightButton()->isHidden());
    EXPECT_EQ(f->rootScrollView()->frame(), ui::Rect(0, 60, 320, 568));
    ASSERT_TRUE(typesIn(*f));
    EXPECT_FALSE(LoadingView::isShowing());
    std::vector<fnd::Json> asked = logged(kTypesPath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["query"].asText(), "v=1&source=2");

    std::vector<ui::Button*> buttons = f->typeButtons();
    ASSERT_EQ(buttons.size(), 4u);
    // Columns are 104 apart, 99 of button and 5 of gap, and rows are 33 apart, 28 and 5. The
    // fourth button starts the second row at x 7 again.
    const ui::Rect frames[] = {{7, 33, 99, 28}, {111, 33, 99, 28}, {215, 33, 99, 28}, {7, 66, 99, 28}};
    const char* titles[] = {"播放卡顿", "无法播放", "功能建议", "其他问题"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(buttons[i]->frame(), frames[i]) << i;
        // The buttons share one tag, so it cannot tell them apart. The position in the list of
        // types is kept in the title for the disabled state, which an enabled button does not
        // show.
        EXPECT_EQ(buttons[i]->tag(), 120);
        EXPECT_EQ(buttons[i]->title(ui::StateNormal), titles[i]);
        EXPECT_EQ(buttons[i]->title(ui::StateDisabled), std::to_string(i));
    }
    EXPECT_FALSE(f->questionTypeView()->isHidden());
    EXPECT_EQ(f->questionTypeView()->frame().y(), 10);
    // 33 above the first row and 33 for each row: four types need two rows, 33 + 2 * 33 = 99.
    EXPECT_EQ(f->questionTypeView()->frame().height(), 99);
    EXPECT_EQ(f->bottomView()->frame().y(), 99);
    // The screen remembers this size because the keyboard enlarges the scroll view's content, and
    // closing it has to restore the same value.
    EXPECT_EQ(f->srcContentSize, ui::Size(320, 99 + f->bottomView()->frame().height() + 62));
    EXPECT_EQ(f->rootScrollView()->contentSize(), f->srcContentSize);
    // The placeholder is a text view of its own, found by its tag. It must take no touches, or it
    // would catch the taps meant for the input.
    auto* placeholder = dynamic_cast<ui::TextView*>(f->bottomView()->viewWithTag(YijianViewController::kPlaceholderTag));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->text(), "请具体说明您遇到的问题，以便我们快速改进，不少于10个字哦");
    EXPECT_FALSE(placeholder->isUserInteractionEnabled());
    EXPECT_EQ(placeholder->frame().height(), 50);

    // At most one type: a tap chooses it, a second tap keeps it.
    tapOn(*buttons[2]);
    tapOn(*buttons[2]);
    tapOn(*buttons[0]);
    // The choice moves from button 2 to button 0, so index 0 is the one left selected.
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(buttons[i]->isSelected(), i == 0) << i;
    run(0.5);
    picture("feedback.png");
}

TEST_F(FeedbackTest, OddTypeRepliesLeaveAFormWithoutTypes)
{
    // Builds a well-formed reply with n types, for the case that goes beyond the limit.
    auto manyTypes = [](int n) {
        fnd::Json data = fnd::Json::array();
        for (int i = 0; i < n; i++)
            data.push(fnd::Json::object().set("id", std::to_string(100 + i)).set("type", "t" + std::to_string(i)));
        return fnd::Json::object().set("data", data).dump();
    };
    // The block is 33 * (rows + 1) high: seven types fill three rows, 33 * 4 = 132, and sixty fill
    // twenty, 33 * 21 = 693. A sixty-first would open another row and make it 726. Without types
    // the block is hidden with no height, and the lower part moves up to 10.
    struct Case {
        const char* what;
        std::string body; // "": a 500
        size_t types;
        double blockHeight, bottomY;
    } cases[] = {
        {"no types", R"({"data":[]})", 0, 0, 10},
        {"data an object", R"({"data":{"id":"1","type":"x"}})", 0, 0, 10},
        {"a list at the top", R"([{"id":"1","type":"x"}])", 0, 0, 10},
        {"not JSON", "<html>busy</html>", 0, 0, 10},
        {"a failure", "", 0, 0, 10},
        {"seven types, odd fields", R"({"data":[{"id":1,"type":"a"},{"id":"2","type":7},{"id":"3"},{},"x",[],null]})",
         7, 33 * 4, 33 * 4},
        {"sixty-one types: sixty kept", manyTypes(61), 60, 33 * 21, 33 * 21},
    };
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty body in the table stands for the failure: status 500 with a short text that is
        // not JSON.
        ASSERT_TRUE(m_sim.Route(kTypesPath, c.body.empty() ? 500 : 200, {}, c.body.empty() ? "no" : c.body));
        auto f = std::dynamic_pointer_cast<YijianViewController>(ScreenFactory::make("YijianViewController"));
        menuNav()->pushViewController(f, false);
        // Holds for the failed replies too: the form has to appear even when no types came.
        ASSERT_TRUE(typesIn(*f));
        // In the case of seven, the entries with wrong fields and even the bare string, list and
        // null get a button. No entry is skipped, so a button's position still matches its place
        // in the reply.
        EXPECT_EQ(f->typeButtons().size(), c.types);
        EXPECT_EQ(f->questionTypeView()->isHidden(), c.types == 0);
        EXPECT_EQ(f->questionTypeView()->frame().height(), c.blockHeight);
        EXPECT_EQ(f->bottomView()->frame().y(), c.bottomY);
        // A reply without usable types shows no error; the indicator just goes away.
        EXPECT_FALSE(LoadingView::isShowing());
        menuNav()->popViewController(false);
        settle();
    }
}

TEST_F(FeedbackTest, TheFormIsCheckedBeforeItIsSent)
{
    // The table also fixes the order of the checks: the length of the text, whether there is a
    // contact, the mobile number, then the address. With both contacts bad, the alert is about the
    // number and the focus goes to its field.
    struct Case {
        const char* what;
        std::string content, phone, email;
        const char* alert; // "": sent
        int editing;       // 0 none, 1 the mobile field, 2 the e-mail field
    } cases[] = {
        {"nine characters", kTenChars, "13912345678", "", "请输入您的宝贵意见", 0},
        {"no contact", kTen, "", "", "请输入您任意一个联系方式", 0},
        {"a bad mobile number (and a bad address)", kTen, "12345678901", "bad", "手机号码格式错误", 1},
        {"a bad address", kTen, "", "someone@", "邮箱格式错误", 2},
        {"a mobile number alone", kTen, "13912345678", "", "", 0},
        {"an address alone", kTen, "", "viewer@qiro.tv", "", 0},
        {"both", kTen, "15912345678", "viewer@qiro.tv", "", 0},
    };
    YijianViewController* f = openFeedback();
    ASSERT_NE(f, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One screen serves all the cases, so the log and the alerts are cleared to make the
        // counts below belong to this case.
        clearLog();
        ui::AlertView::clearRecords();
        fill(*f, c.content, c.phone, c.email);
        tapOn(*f->commitBtn());
        EXPECT_EQ(alertText(), c.alert);
        // fill() left no field with the focus, so an editing field here was put into that state by
        // the refused commit.
        EXPECT_EQ(f->phoneField()->isEditing(), c.editing == 1);
        EXPECT_EQ(f->emailField()->isEditing(), c.editing == 2);
        if (*c.alert) {
            // Tag 0 sets these alerts apart from the one for too long a text, whose answer gives
            // the text view its touches back.
            EXPECT_EQ(ui::AlertView::topAlert()->tag, 0);
            pressAlert(0);
            settle();
            EXPECT_TRUE(logged(kUploadPath).empty());
        } else {
            ASSERT_TRUE(sent(*f));
            EXPECT_EQ(logged(kUploadPath).size(), 1u);
            // Closes the thanks panel and lets it fade before the next case fills the form.
            tapOn(*f->sendResultOKBtn());
            run(0.5);
        }
    }
}

TEST_F(FeedbackTest, TheSimulatorParsesBackTheFormAndTheThanksShow)
{
    YijianViewController* f = openFeedback();
    ASSERT_NE(f, nullptr);
    // Position 1 in the list; the form must carry its id from the service, 12, and not the
    // position.
    tapOn(*f->typeButtons()[1]);
    ui::TextView& content = *f->contentTextView();
    ASSERT_TRUE(tapOn(content));
    ASSERT_TRUE(content.isFirstResponder());
    // Typed, composed, pasted in the middle, with emoji.
    ASSERT_TRUE(content.type("直播卡了"));
    // Marked text is provisional, as with an input method: the letters are replaced on commit and
    // must not stay in the result.
    ASSERT_TRUE(content.setMarkedText("hen"));
    ASSERT_TRUE(content.commitMarkedText("很久"));
    // A caret at 2 with nothing selected, right after the first two characters, so the paste lands
    // inside the text and not at its end.
    content.setSelectedRange(ui::TextRange(2, 0));
    // The ampersand, the equals sign and the spaces have a meaning in a form body, and the emoji
    // takes four bytes in UTF-8. The text comes back whole only if these are escaped.
    ASSERT_TRUE(content.paste("😀频道 & 时移="));
    EXPECT_EQ(content.text(), "直播😀频道 & 时移=卡了很久");
    f->phoneField()->becomeFirstResponder();
    ASSERT_TRUE(f->phoneField()->type("18612345678"));
    ASSERT_TRUE(f->phoneField()->pressReturn());
    EXPECT_TRUE(f->emailField()->isEditing()) << "return moves on to the e-mail field";
    ASSERT_TRUE(f->emailField()->pressReturn());
    EXPECT_FALSE(f->emailField()->isEditing());
    tapOn(*f->commitBtn());
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::Loading);
    ASSERT_TRUE(sent(*f));

    std::vector<fnd::Json> ups = logged(kUploadPath);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0]["method"].asText(), "POST");
    EXPECT_EQ(qirotest::CSimJsonChild::Header(ups[0], "Accept"), "text/json");
    // The logged body is posted to the simulator once more, and its answer lists the fields it
    // parsed. The encoding is thus checked by another reader instead of by comparing escaped text.
    auto reply = fnd::Json::parse(m_sim.Request("POST", kUploadPath, ups[0]["body"].asText()).body);
    ASSERT_TRUE(reply);
    std::vector<std::pair<std::string, std::string>> fields;
    for (const fnd::Json& p : (*reply)["fields"].items())
        fields.emplace_back(p[0].asText(), p[1].asText());
    // The comparison covers the order as well, here by name. An e-mail left blank is still sent as
    // an empty field, unlike the type, whose field is left out when none is chosen.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"appplat", "iphone"},
        {"appversion", "5.1.1"},
        {"content", "直播😀频道 & 时移=卡了很久"},
        {"email", ""},
        {"phonemodel", AppUtily::getMachineInfo()},
        {"phoneversion", "7.0"},
        {"source", "2"},
        {"tel", "18612345678"},
        {"typeid[]", "12"},
    };
    EXPECT_EQ(fields, expected);

    // Thanks: the form emptied, the panel fading in to the middle.
    EXPECT_FALSE(LoadingView::isShowing());
    // Success clears the inputs and the chosen type; the second sending further down relies on
    // this to go out without a type.
    EXPECT_EQ(content.text(), "");
    EXPECT_EQ(f->phoneField()->text(), "");
    for (ui::Button* b : f->typeButtons())
        EXPECT_FALSE(b->isSelected());
    ui::View& panel = *f->sendResultView();
    EXPECT_FALSE(panel.isHidden());
    // Alpha and position already have their final values while the fade is still running, so they
    // can be checked before the time passes.
    EXPECT_EQ(panel.alpha(), 1);
    EXPECT_EQ(panel.frame().center(), f->view()->bounds().center());
    run(YijianViewController::kPanelDuration);
    picture("feedback_thanks.png");
    ASSERT_TRUE(tapOn(*f->sendResultOKBtn()));
    // Closing sets the position and alpha at once but hides the panel when the fade has ended.
    // Hidden at the start, it would vanish without fading.
    EXPECT_EQ(panel.frame().y(), 0);
    EXPECT_EQ(panel.alpha(), 0);
    EXPECT_FALSE(panel.isHidden());
    run(YijianViewController::kPanelDuration);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(menuNav()->topViewController(), f) << "the screen stays";

    // Without a type no typeid field goes.
    fill(*f, kTen, "", "viewer@qiro.tv");
    // Empties the log, so the upload found next is the second one.
    clearLog();
    tapOn(*f->commitBtn());
    ASSERT_TRUE(sent(*f));
    ups = logged(kUploadPath);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0]["body"].asText().find("typeid"), std::string::npos) << ups[0]["body"].asText();
}

TEST_F(FeedbackTest, ATypeButtonWhosePositionIsOutsideTheListSendsNoType)
{
    YijianViewController* f = openFeedback();
    ASSERT_NE(f, nullptr);
    std::vector<ui::Button*> buttons = f->typeButtons();
    ASSERT_EQ(buttons.size(), 4u);
    // The service gave four types, so 3 is the last valid position and its id is 14. Position 4 is
    // one past the end and -1 lies before the start; both must be caught before the list is read.
    struct Case {
        const char* position;
        const char* typeId; // "": no typeid field
    } cases[] = {{"3", "14"}, {"4", ""}, {"-1", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Overwrites the position the button carries; its visible title stays as it was.
        buttons[3]->setTitle(c.position, ui::StateDisabled);
        // A successful sending clears the choice, so the button is tapped anew in each case.
        tapOn(*buttons[3]);
        ASSERT_TRUE(buttons[3]->isSelected());
        fill(*f, kTen, "13912345678", "");
        clearLog();
        tapOn(*f->commitBtn());
        ASSERT_TRUE(sent(*f));
        std::vector<fnd::Json> ups = logged(kUploadPath);
        ASSERT_EQ(ups.size(), 1u);
        auto reply = fnd::Json::parse(m_sim.Request("POST", kUploadPath, ups[0]["body"].asText()).body);
        ASSERT_TRUE(reply);
        // Collects each typeid[] field, so a type sent twice would fail as well as a wrong one.
        std::vector<std::string> ids;
        for (const fnd::Json& p : (*reply)["fields"].items())
            if (p[0].asText() == "typeid[]")
                ids.push_back(p[1].asText());
        EXPECT_EQ(ids, *c.typeId ? std::vector<std::string>{c.typeId} : std::vector<std::string>{});
        tapOn(*f->sendResultOKBtn());
        run(YijianViewController::kPanelDuration);
    }
}

TEST_F(FeedbackTest, ARefusalOrAFailureKeepsTheForm)
{
    // A reply refuses when errtype is -1, as a number or as text. Its msg is shown if it is a
    // string; a number such as 404 gives the general words. A reply that is not an object, or a
    // failed request, counts as an error too, while an object with another errtype or none is a
    // success.
    struct Case {
        const char* what;
        int status;
        std::string body;
        const char* error; // "": success
    } cases[] = {
        {"refused with words", 200, R"({"errtype":-1,"msg":"内容含有不当词语"})", "内容含有不当词语"},
        {"refused as text", 200, R"({"errtype":"-1","msg":"稍后再试"})", "稍后再试"},
        {"refused without words", 200, R"({"errtype":-1,"msg":404})", "反馈失败，请重试"},
        {"not JSON", 200, "<html>oops</html>", "反馈失败，请重试"},
        {"a list", 200, "[0]", "反馈失败，请重试"},
        {"a failure", 500, "no", "反馈失败，请重试"},
        {"no errtype is success", 200, "{}", ""},
        {"another errtype is success", 200, R"({"errtype":3})", ""},
    };
    YijianViewController* f = openFeedback();
    ASSERT_NE(f, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(m_sim.Route(kUploadPath, c.status, {}, c.body));
        fill(*f, kTen + "（第二次）", "13912345678", "");
        tapOn(*f->commitBtn());
        ASSERT_TRUE(sent(*f));
        if (*c.error) {
            EXPECT_EQ(LoadingView::look(), LoadingView::Look::Error);
            EXPECT_EQ(LoadingView::textLabel()->text(), c.error);
            EXPECT_EQ(f->contentTextView()->text(), kTen + "（第二次）") << "kept as typed";
            EXPECT_EQ(f->phoneField()->text(), "13912345678");
            // The error cases come before the successes in the table, so the panel has not been
            // shown yet when this is checked.
            EXPECT_TRUE(f->sendResultView()->isHidden());
        } else {
            EXPECT_FALSE(LoadingView::isShowing());
            EXPECT_EQ(f->contentTextView()->text(), "");
            EXPECT_FALSE(f->sendResultView()->isHidden());
            // Calls the handler directly with no sender, so it must not depend on which button was
            // pressed.
            f->sendResultViewOKBtnClicked(nullptr);
        }
        // Lets the error or the panel go before the next case; a message still up would fail the
        // success cases, which expect no indicator.
        run(3);
    }
}

TEST_F(FeedbackTest, TheTextStopsAt140CharactersWithoutSplittingOne)
{
    YijianViewController* f = openFeedback();
    ASSERT_NE(f, nullptr);
    ui::TextView& content = *f->contentTextView();
    // Looks the view up on each call, because the test reads its text both with the input empty
    // and after typing.
    auto placeholder = [&] {
        return dynamic_cast<ui::TextView*>(f->bottomView()->viewWithTag(YijianViewController::kPlaceholderTag))->text();
    };
    ASSERT_TRUE(tapOn(content));
    std::string a139(139, 'a'), a130(130, 'a');
    // Lengths are in UTF-16 units, where this emoji counts two. After 139 letters it would reach
    // 141, so it is dropped whole and 139 remain; after 138 it ends exactly at 140. Pasting 20
    // into the middle of 130 makes 150, and the ten over are cut from the end: 65 + 20 + 55.
    struct Case {
        const char* what;
        std::string before;
        size_t caret;
        std::function<bool(ui::TextView&)> act;
        std::string after;
        bool alert;
    } cases[] = {
        {"the 140th character", a139, 139, [](ui::TextView& v) { return v.type("b"); }, a139 + "b", false},
        {"the 141st character", a139 + "b", 140, [](ui::TextView& v) { return v.type("c"); }, a139 + "b", true},
        {"200 pasted into nothing", "", 0, [](ui::TextView& v) { return v.paste(std::string(200, 'x')); },
         std::string(140, 'x'), true},
        {"a paste in the middle stays there", a130, 65,
         [](ui::TextView& v) { return v.paste("0123456789abcdefghij"); },
         std::string(65, 'a') + "0123456789abcdefghij" + std::string(55, 'a'), true},
        {"an emoji across the cut", a139, 139, [](ui::TextView& v) { return v.paste("😀😀"); }, a139, true},
        {"an emoji that fits", std::string(138, 'a'), 138, [](ui::TextView& v) { return v.paste("😀"); },
         std::string(138, 'a') + "😀", false},
        {"a deletion at 140", a139 + "b", 140, [](ui::TextView& v) { return v.deleteBackward(); }, a139, false},
        {"composing that ends shorter", std::string(137, 'a'), 137,
         [](ui::TextView& v) { return v.setMarkedText("hao") && v.commitMarkedText("好"); },
         std::string(137, 'a') + "好", false},
        {"return closes the keyboard", "abc", 3, [](ui::TextView& v) { return !v.pressReturn(); }, "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::AlertView::clearRecords();
        // An alert turns the touches off, so they are put back in case an earlier case stopped
        // before its alert was answered.
        content.setUserInteractionEnabled(true);
        if (!content.isFirstResponder()) {
            ASSERT_TRUE(content.becomeFirstResponder());
        }
        // The starting text is set directly; the limit is tested by the edit that follows.
        content.setText(c.before);
        content.setSelectedRange(ui::TextRange(c.caret, 0));
        // The result is not checked, since the text left in the view is what decides the case.
        c.act(content);
        EXPECT_EQ(content.text(), c.after);
        EXPECT_LE(ui::utf16::length(content.text()), 140u);
        // One alert at most, even when the paste goes 60 characters over.
        EXPECT_EQ(ui::AlertView::shownAlerts().size(), c.alert ? 1u : 0u);
        if (c.alert) {
            auto alert = ui::AlertView::topAlert();
            EXPECT_EQ(alert->tag, YijianViewController::kOverLengthAlertTag);
            EXPECT_EQ(alert->message, "意见内容不能超过140个字");
            EXPECT_FALSE(content.isUserInteractionEnabled()) << "no touches until the alert is answered";
            alert->press(0);
            EXPECT_TRUE(content.isUserInteractionEnabled());
        }
    }
    // Depends on the return case being the last in the table; a case added after it would open the
    // keyboard again.
    EXPECT_FALSE(content.isFirstResponder()) << "return closed the keyboard";
    content.setText("");
    // Setting the text from code does not report a change, as in UIKit, so the handler that brings
    // the placeholder back is called by hand.
    f->textViewDidChange(content);
    EXPECT_FALSE(placeholder().empty());
    ASSERT_TRUE(content.becomeFirstResponder());
    content.type("x");
    EXPECT_EQ(placeholder(), "") << "the placeholder goes with the first character";
}

TEST_F(FeedbackTest, TheKeyboardMakesRoomAndADragClosesIt)
{
    // On the 568-point screen the form scrolls to the top of its lower part for each of the
    // inputs. On the 480-point one that is kept for the feedback text, and the two contact fields
    // use an offset of 230.
    struct Case {
        double height; // the screen
        int input;     // 0 the feedback text, 1 mobile, 2 e-mail
        bool offsetIsBottom;
    } cases[] = {
        {568, 0, true}, {568, 1, true}, {568, 2, true}, {480, 0, true}, {480, 1, false}, {480, 2, false},
    };
    ASSERT_TRUE(loadConfig());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string((int)c.height) + " input " + std::to_string(c.input));
        // The screen's height must be set before the tab frame is built, since the views are laid
        // out for it.
        qtest::configureScreen("7.0", c.height, 2);
        buildTabFrame();
        auto f = std::dynamic_pointer_cast<YijianViewController>(ScreenFactory::make("YijianViewController"));
        menuNav()->pushViewController(f, false);
        ASSERT_TRUE(typesIn(*f));
        ui::ScrollView& scroll = *f->rootScrollView();
        // The inputs have different classes, so the casts to the common base give the conditional
        // one type.
        ui::View* input = c.input == 0 ? (ui::View*)f->contentTextView()
                                       : c.input == 1 ? (ui::View*)f->phoneField() : (ui::View*)f->emailField();
        ASSERT_TRUE(input->becomeFirstResponder());
        // The added 230 is what lets the lower inputs scroll up clear of the keyboard.
        EXPECT_EQ(scroll.contentSize().height, f->srcContentSize.height + 230);
        EXPECT_EQ(scroll.contentOffset().y, c.offsetIsBottom ? f->bottomView()->frame().y() : 230);
        // Going down gives the form back its size and its top.
        ASSERT_TRUE(input->resignFirstResponder());
        // The size is back at once, while the scroll to the top is animated and is checked after a
        // second.
        EXPECT_EQ(scroll.contentSize(), f->srcContentSize);
        run(1);
        EXPECT_EQ(scroll.contentOffset().y, 0);
        // A drag of the form (beside the inputs) closes the keyboard.
        ASSERT_TRUE(input->becomeFirstResponder());
        ASSERT_TRUE(m_window->drag(ui::Point(315, 300), ui::Point(315, 250), 0.3, 6));
        run(1);
        EXPECT_FALSE(input->isFirstResponder());
        EXPECT_EQ(scroll.contentSize(), f->srcContentSize);
        menuNav()->popViewController(false);
        // The window lets go of the old frame first, then the test does, so the next case starts
        // from a new one built for its own height.
        m_window->setRootViewController(nullptr);
        m_frame.reset();
        settle();
    }
}

TEST_F(FeedbackTest, TheStoredUserNameIsAContactWhenItIsOne)
{
    struct Case {
        // A stored name shaped like an address goes to the e-mail field, one shaped like a mobile
        // number goes to the phone field, and a plain or empty name leaves both blank.
        const char* name;
        const char* phone;
        const char* email;
    } cases[] = {
        {"viewer@qiro.tv", "", "viewer@qiro.tv"},
        {"13912345678", "13912345678", ""},
        {"qiro_fan", "", ""},
        {"", "", ""},
    };
    ASSERT_TRUE(loadConfig());
    buildTabFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::UserDefaults::standard().setText("user_name", c.name);
        // The name is stored first and the shared account dropped after it, so that the screen
        // made next does not meet the previous case's account.
        UserAccount::resetShared();
        auto f = std::dynamic_pointer_cast<YijianViewController>(ScreenFactory::make("YijianViewController"));
        menuNav()->pushViewController(f, false);
        // Checked before the types arrive: the prefill does not wait for the service.
        EXPECT_EQ(f->phoneField()->text(), c.phone);
        EXPECT_EQ(f->emailField()->text(), c.email);
        EXPECT_EQ(f->phoneField()->placeholderColor, ui::Color::lightGray());
        ASSERT_TRUE(typesIn(*f));
        menuNav()->popViewController(false);
        settle();
    }
}

TEST_F(FeedbackTest, BackCancelsBothRequestsAndKeepsTheTabBarHidden)
{
    YijianViewController* f = openFeedback();
    ASSERT_NE(f, nullptr);
    // Holds the reply back, so the upload is still running when back is tapped.
    ASSERT_TRUE(m_sim.Fault(kUploadPath, "delay", 500, 3000));
    fill(*f, kTen, "13912345678", "");
    tapOn(*f->commitBtn());
    // A copy, because the screen and its own string may be gone by the time the request is looked
    // up.
    std::string tag = f->feedbackTimeStamp;
    // Waits until the upload has reached the simulator, so that back cancels a request under way
    // and not one still to be sent.
    ASSERT_TRUE(runUntil([&] { return logged(kUploadPath).size() == 1; }));
    // Opens the keyboard, so that going back has one to close.
    ASSERT_TRUE(f->phoneField()->becomeFirstResponder());
    std::weak_ptr<ui::ViewController> weak = f->weak_from_this();
    ASSERT_TRUE(tapOn(*f->baseLeftButton()));
    // Checked right after the tap, before the loop runs on: the request, the indicator and the
    // keyboard end with the tap and not with the animation.
    EXPECT_FALSE(Request::hasRequest(tag));
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    // Back leads to the settings, where the tab bar stays hidden too, so the stored value remains
    // NO.
    EXPECT_EQ(fnd::UserDefaults::standard().text(kTabBarIsShowingKey), "NO");
    run(0.5);
    settle();
    EXPECT_STREQ(menuNav()->topViewController()->className(), "SetViewController");
    // The screen must be freed after the pop; a cancelled request that still held it would keep it
    // alive.
    EXPECT_TRUE(weak.expired());
}
