// Text entry as a person does it on the virtual clock: a tap focuses a
// field and brings the keyboard up, each key and each step of an input
// method's composing is offered to the delegate in UTF-16 terms, return
// asks the delegate, and focus moving between inputs keeps the keyboard up.
#include "UiTest.h"
#include "foundation/NotificationCenter.h"
#include "ui/Keyboard.h"
#include "ui/Render.h"
#include "ui/TextField.h"
#include "ui/TextView.h"

using namespace ui;

namespace {

// One question put to a delegate, with location and length in UTF-16 units. The defaulted ==
// compares all four members, so a test can check a whole list of offers, their order included,
// with a single EXPECT_EQ.
struct Offer {
    size_t location, length;
    std::string replacement;
    std::string marked; // the composing text when it was offered
    bool operator==(const Offer&) const = default;
};

// Lets a failed comparison print offers readably: a refused "!" after "ab" shows as (2,0,"!","").
// It stays in the same namespace as Offer so that gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Offer& o)
{
    return os << "(" << o.location << "," << o.length << ",\"" << o.replacement << "\",\"" << o.marked << "\")";
}

// Logs each question before answering it, so a refused request shows up in the lists too. The
// allow flags and refuse can be changed in the middle of a test and count from the next question
// on.
class FieldDelegate : public TextFieldDelegate {
public:
    std::vector<std::string> events;
    std::vector<Offer> offers;
    bool allowBegin = true;
    bool allowEnd = true;
    bool allowReturn = true;
    std::string refuse; // replacements containing this are refused
    bool textFieldShouldBeginEditing(TextField&) override
    {
        events.push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { events.push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override
    {
        events.push_back("shouldEnd");
        return allowEnd;
    }
    void textFieldDidEndEditing(TextField&) override { events.push_back("didEnd"); }
    bool textField(TextField& f, TextRange r, const std::string& repl) override
    {
        // The marked text is read before the answer is given, so it is the composing text from
        // before this edit: the step that offers "zhong" is recorded with "zh".
        offers.push_back({r.location, r.length, repl, f.markedText()});
        // The empty check has to come first: find("") returns 0 on any string, so without it an
        // unset refuse would turn down each replacement.
        return refuse.empty() || repl.find(refuse) == std::string::npos;
    }
    bool textFieldShouldReturn(TextField&) override
    {
        events.push_back("shouldReturn");
        return allowReturn;
    }
};

// Keyboard notifications heard, with the end frame's y and the duration.
class KeyboardEars {
public:
    std::vector<std::string> heard;
    KeyboardEars()
    {
        // All five names are registered with this as the observer, so the destructor can drop them
        // in one call. The handlers capture this, so they must not outlive the object.
        for (const char* n : {kKeyboardWillShow, kKeyboardDidShow, kKeyboardWillHide, kKeyboardDidHide,
                              kKeyboardWillChangeFrame})
            fnd::NotificationCenter::defaultCenter().addObserver(this, n, [this](const fnd::Notification& note) {
                Rect end = Keyboard::frameFrom(note.userInfo, kKeyboardFrameEndKey);
                // Cuts 8 characters off the front and 12 off the end: a name of 28 characters
                // leaves the 8 of "WillShow". A name shorter than 20 would make the unsigned count
                // wrap around.
                std::string name = note.name.substr(8, note.name.size() - 8 - 12); // "WillShow" ...
                // An entry reads name@y/hundredths of a second, both numbers truncated to int: an
                // end frame at y 352 with a duration of 0.25 gives "WillShow@352/25".
                heard.push_back(name + "@" + std::to_string((int)end.y()) + "/" +
                                std::to_string((int)(note.userInfo[kKeyboardAnimationDurationKey].asDouble() * 100)));
            });
    }
    ~KeyboardEars() { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
};

using Strings = std::vector<std::string>;

} // namespace

class TextEntryTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The keyboard is shared between tests, so it is reset here; otherwise focus or visibility
        // left by one test would change what the next one hears.
        Keyboard::shared().reset();
    }
    // Puts the field into the window, because taps are sent through the window and reach only
    // views inside it. The delegate is passed as a plain pointer and stays the property of the
    // test.
    std::shared_ptr<TextField> field(Rect frame, FieldDelegate* d)
    {
        auto f = std::make_shared<TextField>(frame);
        f->setDelegate(d);
        m_window->addSubview(f);
        return f;
    }
};

TEST_F(TextEntryTest, ATapFocusesTheFieldAndBringsTheKeyboardUp)
{
    KeyboardEars ears;
    FieldDelegate d;
    auto f = field(Rect(10, 100, 300, 31), &d);
    Strings actions;
    f->addTarget(this, [&](Control&) { actions.push_back("begin"); }, EditingDidBegin);
    f->addTarget(this, [&](Control&) { actions.push_back("end"); }, EditingDidEnd);
    // The field covers x 10 to 310 and y 100 to 131, so this point is inside it.
    m_window->tap(Point(50, 110));
    EXPECT_TRUE(f->isFirstResponder());
    EXPECT_TRUE(Keyboard::shared().isVisible());
    // On a screen of 320 by 568 a keyboard 216 high starts at y 352, the number in the
    // notifications below.
    EXPECT_EQ(Keyboard::shared().frame(), Rect(0, 568 - 216, 320, 216));
    EXPECT_EQ(d.events, (Strings{"shouldBegin", "didBegin"}));
    // Only the "will" notifications are out at this point: the virtual clock has not moved since
    // the tap, so the animation has not finished.
    EXPECT_EQ(ears.heard, (Strings{"WillChangeFrame@352/25", "WillShow@352/25"}));
    // DidShow is due when the animation ends; the extra 0.01 s carries the clock safely past that
    // moment.
    run(Keyboard::kAnimationDuration + 0.01);
    EXPECT_EQ(ears.heard.back(), "DidShow@352/25");

    ears.heard.clear();
    EXPECT_TRUE(f->resignFirstResponder());
    EXPECT_EQ(d.events, (Strings{"shouldBegin", "didBegin", "shouldEnd", "didEnd"}));
    EXPECT_EQ(actions, (Strings{"begin", "end"}));
    // Visibility drops as soon as the field resigns, while DidHide still waits for the clock to
    // run. The end frame for hiding is at y 568, just below the screen.
    EXPECT_FALSE(Keyboard::shared().isVisible());
    run(1);
    EXPECT_EQ(ears.heard, (Strings{"WillChangeFrame@568/25", "WillHide@568/25", "DidHide@568/25"}));
}

TEST_F(TextEntryTest, TheDelegateDecidesWhetherEditingBeginsAndEnds)
{
    FieldDelegate d;
    auto f = field(Rect(10, 100, 300, 31), &d);
    d.allowBegin = false;
    m_window->tap(Point(50, 110));
    EXPECT_FALSE(f->isFirstResponder());
    // Without focus the field rejects typed text and reports that by returning false; the next
    // line checks that nothing was inserted.
    EXPECT_FALSE(f->type("x"));
    EXPECT_EQ(f->text(), "");
    d.allowBegin = true;
    EXPECT_TRUE(f->becomeFirstResponder());
    d.allowEnd = false;
    EXPECT_FALSE(f->resignFirstResponder());
    EXPECT_TRUE(f->isFirstResponder());
    // Forced: the screen going away ends editing whatever the delegate says.
    EXPECT_TRUE(m_window->endEditing(true));
    EXPECT_FALSE(f->isFirstResponder());
    // A disabled field cannot be focused.
    f->setEnabled(false);
    EXPECT_FALSE(f->becomeFirstResponder());
}

TEST_F(TextEntryTest, KeysAreOfferedOneByOneInUtf16Terms)
{
    FieldDelegate d;
    auto f = field(Rect(10, 100, 300, 31), &d);
    int changed = 0;
    f->addTarget(this, [&](Control&) { changed++; }, EditingChanged);
    ASSERT_TRUE(f->becomeFirstResponder());
    // The cases build on each other: one field goes through all of them, so each expected text
    // starts from the previous one, and reordering or dropping a row breaks those after it.
    // Offsets are UTF-16 units: the emoji put in at 2 fills units 2 and 3, so the next character
    // is offered at 4, and deleting the emoji later is offered as (2,2).
    struct Case {
        const char* what;
        std::function<bool(TextField&)> press;
        bool applied;
        std::string text;
        std::vector<Offer> offers;
    } cases[] = {
        {"typing", [](TextField& t) { return t.type("ab"); }, true, "ab", {{0, 0, "a", ""}, {1, 0, "b", ""}}},
        {"a character beyond U+FFFF counts two", [](TextField& t) { return t.type("😀"); }, true, "ab😀",
         {{2, 0, "😀", ""}}},
        {"the next goes after both units", [](TextField& t) { return t.type("中"); }, true, "ab😀中",
         {{4, 0, "中", ""}}},
        {"delete takes one character", [](TextField& t) { return t.deleteBackward(); }, true, "ab😀", {{4, 1, "", ""}}},
        {"and both units of the pair", [](TextField& t) { return t.deleteBackward(); }, true, "ab", {{2, 2, "", ""}}},
        {"a refused key", [](TextField& t) { return t.type("!"); }, false, "ab", {{2, 0, "!", ""}}},
        {"paste is one replacement", [](TextField& t) { return t.paste("xyz"); }, true, "abxyz", {{2, 0, "xyz", ""}}},
        {"a selection is replaced",
         [](TextField& t) {
             // In "abxyz" the range (1,2) covers "bx", so typing Q is offered as one replacement
             // of two units and leaves "aQyz".
             t.setSelectedRange(TextRange(1, 2));
             return t.type("Q");
         },
         true, "aQyz", {{1, 2, "Q", ""}}},
    };
    // Set for the whole loop, but only the "refused key" case contains a "!".
    d.refuse = "!";
    int before = 0;
    for (const Case& c : cases) {
        d.offers.clear();
        EXPECT_EQ(c.press(*f), c.applied) << c.what;
        EXPECT_EQ(f->text(), c.text) << c.what;
        EXPECT_EQ(d.offers, c.offers) << c.what;
        // An applied case must send one EditingChanged for each offer, two for typing "ab" and one
        // for pasting "xyz"; a refused one sends none.
        EXPECT_EQ(changed - before, c.applied ? (int)c.offers.size() : 0) << c.what;
        before = changed;
    }
    EXPECT_EQ(f->textLength(), 4u);
}

TEST_F(TextEntryTest, ComposingTextCountsAsTextUntilTheInputMethodCommits)
{
    FieldDelegate d;
    auto f = field(Rect(10, 100, 300, 31), &d);
    ASSERT_TRUE(f->becomeFirstResponder());
    // A committed character goes in first so that composing starts at 1 and not at 0, which would
    // hide a lost offset. Its own offer is then cleared from the list.
    f->type("搜");
    d.offers.clear();
    EXPECT_TRUE(f->setMarkedText("zh"));
    // Each composing step replaces the whole marked text: "zh" goes in at (1,0), then "zhong"
    // replaces those two units as (1,2).
    EXPECT_TRUE(f->setMarkedText("zhong"));
    EXPECT_EQ(f->text(), "搜zhong");
    EXPECT_EQ(f->markedTextRange(), TextRange(1, 5));
    EXPECT_TRUE(f->deleteBackward()); // takes a composed letter, still composing
    EXPECT_EQ(f->markedTextRange(), TextRange(1, 4));
    // Committing is offered as well, as a replacement of the remaining "zhon" at (1,4) by the
    // final character; after it there is no marked range.
    EXPECT_TRUE(f->commitMarkedText("中"));
    EXPECT_EQ(f->text(), "搜中");
    EXPECT_FALSE(f->markedTextRange());
    // Each step was offered with the composing text as it was then.
    EXPECT_EQ(d.offers, (std::vector<Offer>{{1, 0, "zh", ""},
                                            {1, 2, "zhong", "zh"},
                                            {5, 1, "", "zhong"},
                                            {1, 4, "中", "zhon"}}));
    // Typing while composing commits the composing text first.
    f->setMarkedText("w");
    f->type("!");
    EXPECT_EQ(f->text(), "搜中w!");
    // Ending the edit ends composing, leaving the text as it is.
    f->setMarkedText("en");
    f->resignFirstResponder();
    EXPECT_EQ(f->text(), "搜中w!en");
    EXPECT_FALSE(f->markedTextRange());
}

TEST_F(TextEntryTest, ReturnAsksTheDelegateAndFocusMovesWithTheKeyboardUp)
{
    KeyboardEars ears;
    FieldDelegate da, db;
    auto a = field(Rect(10, 100, 300, 31), &da);
    auto b = field(Rect(10, 150, 300, 31), &db);
    ASSERT_TRUE(a->becomeFirstResponder());
    // Lets the show animation finish, so that its DidShow falls before the clear and not into the
    // list checked after focus moves.
    run(1);
    ears.heard.clear();
    // Return with a delegate that says no: nothing happens.
    da.allowReturn = false;
    EXPECT_FALSE(a->pressReturn());
    EXPECT_TRUE(a->isFirstResponder());
    // The next field takes over: the keyboard stays, announced again.
    m_window->tap(Point(50, 160));
    // The tap lands in b, which covers y 150 to 181. Field a gives up focus as part of b taking
    // it, so a's last event is didEnd without a having been told to resign.
    EXPECT_TRUE(b->isFirstResponder());
    EXPECT_EQ(da.events.back(), "didEnd");
    EXPECT_TRUE(Keyboard::shared().isVisible());
    EXPECT_EQ(Keyboard::shared().input(), b.get());
    // No WillHide stands between the two fields; the keyboard only announces the same frame again
    // for its new input.
    EXPECT_EQ(ears.heard, (Strings{"WillChangeFrame@352/25", "WillShow@352/25"}));
    // A target for "did end on exit" takes the keyboard down on return.
    b->addTarget(this, [](Control&) {}, EditingDidEndOnExit);
    // The handler does nothing; having a target registered for the event is enough. The delegate
    // is still asked first, which is why shouldReturn comes before shouldEnd in the list below.
    EXPECT_TRUE(b->pressReturn());
    EXPECT_FALSE(b->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_EQ(db.events, (Strings{"shouldBegin", "didBegin", "shouldReturn", "shouldEnd", "didEnd"}));
}

TEST_F(TextEntryTest, ATextViewOffersLineBreaksAndGrowsWithItsText)
{
    // Gives up focus from inside the question about the edit, so the view has to cope with losing
    // first responder while it still waits for the answer.
    class Feedback : public TextViewDelegate {
    public:
        std::vector<Offer> offers;
        int changes = 0;
        // As a feedback form does: a line break ends editing instead.
        bool textView(TextView& v, TextRange r, const std::string& repl) override
        {
            offers.push_back({r.location, r.length, repl, v.markedText()});
            if (repl == "\n") {
                v.resignFirstResponder();
                return false;
            }
            return true;
        }
        void textViewDidChange(TextView&) override { changes++; }
    } d;
    auto tv = std::make_shared<TextView>(Rect(10, 100, 200, 60));
    tv->setDelegate(&d);
    m_window->addSubview(tv);
    tv->setText("set by code");
    // Only edits made by the user reach textViewDidChange; text set from code does not.
    EXPECT_EQ(d.changes, 0);
    m_window->tap(Point(50, 120));
    ASSERT_TRUE(tv->isFirstResponder());
    double oneLine = tv->contentSize().height;
    tv->type(" 然后很长很长很长很长很长很长的一段文字");
    EXPECT_GT(tv->contentSize().height, oneLine);
    // The typed string has 20 characters including the leading space, and each is a change of its
    // own.
    EXPECT_EQ(d.changes, 20);
    d.offers.clear();
    EXPECT_FALSE(tv->pressReturn());
    // The 11 units of "set by code" and the 20 typed ones put the line break at 31.
    EXPECT_EQ(d.offers, (std::vector<Offer>{{31, 0, "\n", ""}}));
    EXPECT_FALSE(tv->isFirstResponder());
    EXPECT_EQ(tv->text().find('\n'), std::string::npos);
    // Not editable: a tap does not focus it.
    tv->editable = false;
    m_window->tap(Point(50, 120));
    EXPECT_FALSE(tv->isFirstResponder());
}

TEST_F(TextEntryTest, SecureTextIsDrawnAsDotsAndThePlaceholderWhenEmpty)
{
    auto root = std::make_shared<View>(Rect(0, 0, 320, 130));
    root->setBackgroundColor(Color::white(0.9));
    auto secret = std::make_shared<TextField>(Rect(10, 10, 300, 31));
    secret->borderStyle = TextBorderStyle::RoundedRect;
    secret->secureTextEntry = true;
    secret->setText("pw1234");
    // Same size and style as the secret field but 40 points lower, with one bullet for each of the
    // six characters of "pw1234". At scale 2 the two fields start at pixel rows 20 and 100 and are
    // 62 rows high, which the comparison loop relies on.
    auto dots = std::make_shared<TextField>(Rect(10, 50, 300, 31));
    dots->borderStyle = TextBorderStyle::RoundedRect;
    dots->setText("\u2022\u2022\u2022\u2022\u2022\u2022");
    auto empty = std::make_shared<TextField>(Rect(10, 90, 300, 31));
    empty->borderStyle = TextBorderStyle::RoundedRect;
    empty->placeholder = "请输入手机号";
    for (auto& f : {secret, dots, empty})
        root->addSubview(f);
    // Secure entry changes only the drawing; text() still returns what was set.
    EXPECT_EQ(secret->text(), "pw1234");
    Image img = render(*root, 2);
    img.writePng(artefact("text_fields.png"));
    // The secret field looks exactly like six dots.
    for (int y = 0; y < 62; y++)
        for (int x = 0; x < 640; x++)
            ASSERT_EQ(img.pixel(x, 20 + y), img.pixel(x, 100 + y)) << x << "," << y;
    // The placeholder is drawn in its grey.
    int grey = 0;
    // The empty field starts at y 90 and is 31 high, so at scale 2 it fills pixel rows 180 to 241.
    for (int y = 180; y < 242; y++)
        for (int x = 20; x < 300; x++) {
            Color c = img.pixel(x, y);
            // Adds 1 for each mid-grey pixel. The 0.85 limit leaves out the root's 0.9 background,
            // and nearly equal red and blue rule out coloured pixels. The check below asks for
            // more than 30 and not an exact count, so it does not depend on the precise glyph
            // shapes.
            grey += c.r < 0.85 && c.r > 0.5 && std::fabs(c.r - c.b) < 0.05;
        }
    EXPECT_GT(grey, 30);
}
