// The busy indicator: its looks, its self-hide timing on the virtual clock,
// replacement, dismissal, and a picture of it.
#include "ScreensTest.h"
#include "ui/HudView.h"
#include "ui/Label.h"

namespace {

// Counts units, not bytes: repeat("失败", 15) has 30 characters but 90 bytes in UTF-8. Zero or less
// gives an empty string.
std::string repeat(const std::string& unit, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += unit;
    return s;
}

} // namespace

// The cases follow one another without a dismissal, so the second and third also replace a spinner
// that is still showing.
TEST_F(ScreensTest, LoadingShowsASpinnerAndItsTextOverTheWindow)
{
    struct Case {
        const char* text;
    } cases[] = {{"正在加载，请稍候"}, {""}, {"A much longer message that needs more than one line in the box"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoadingView::showLoading(c.text);
        ui::HudView* hud = LoadingView::hud();
        ASSERT_NE(hud, nullptr);
        EXPECT_TRUE(LoadingView::isShowing());
        EXPECT_EQ(LoadingView::look(), LoadingView::Look::Loading);
        EXPECT_EQ(hud->superview(), m_window.get());
        EXPECT_EQ(m_window->subviews().back().get(), hud) << "in front of the window";
        EXPECT_EQ(hud->boxColor, ui::Color::white(0, 0.8));
        EXPECT_DOUBLE_EQ(hud->cornerRadius, 10);
        EXPECT_EQ(hud->mode(), ui::HudMode::Indeterminate);
        EXPECT_TRUE(hud->indicator()->isAnimating());
        ui::Label* label = LoadingView::textLabel();
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->font(), ui::Font::boldSystem(16));
        EXPECT_EQ(label->textColor(), ui::Color::whiteColor());
        EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
        // Brings the box up to date with the new text before its rectangle is read.
        hud->layoutIfNeeded();
        ui::Rect box = hud->boxRect();
        // The centre of the 320 x 568 window.
        EXPECT_DOUBLE_EQ(box.midX(), 160);
        EXPECT_DOUBLE_EQ(box.midY(), 284);
        // The box grows with the text; a long text takes several lines.
        EXPECT_GE(box.height(), label->frame().height() + hud->indicator()->frame().height());
        // size() counts bytes: the Chinese text has 8 characters in 24 bytes and stays below 40,
        // while the English sentence has 62 and is the one expected to wrap.
        if (std::string(c.text).size() > 40) {
            // More than one and a half line heights means at least two lines.
            EXPECT_GT(label->frame().height(), ui::TextMetrics::lineHeight(label->font()) * 1.5);
        }
        // Twice the longest time a success or an error stays up.
        run(10);
        EXPECT_TRUE(LoadingView::isShowing()) << "a spinner stays until dismissed";
    }
    LoadingView::dismiss();
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_EQ(LoadingView::look(), LoadingView::Look::None);
    // The box object outlives its dismissal and is merely taken off the window.
    EXPECT_EQ(LoadingView::hud()->superview(), nullptr);
}

TEST_F(ScreensTest, SuccessAndErrorHideThemselvesAfterTheirTextsTime)
{
    struct Case {
        bool success;
        std::string text;
        // The rows fit 0.8 s plus 0.04 s a character, up to 5 s: "ok" gives 0.88, 30 characters
        // give 2.0 and 105 just reach the limit. Five Chinese characters give 1.0, so characters
        // count, not bytes.
        double shows; // seconds on screen
    } cases[] = {
        {true, "", 0.8},
        {true, "ok", 0.88},
        {false, repeat("错", 5), 1.0},
        {true, repeat("a", 30), 2.0},
        {false, repeat("失败", 15), 2.0},
        {true, repeat("a", 105), 5.0},
        {false, repeat("很长的错误信息", 300), 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(LoadingView::displayDuration(c.text), c.shows);
        c.success ? LoadingView::showSuccess(c.text) : LoadingView::showError(c.text);
        EXPECT_EQ(LoadingView::look(), c.success ? LoadingView::Look::Success : LoadingView::Look::Error);
        EXPECT_EQ(LoadingView::hud()->mode(), ui::HudMode::CustomView);
        // The box carries a mark here, so the spinner may be hidden or merely stopped.
        EXPECT_TRUE(LoadingView::hud()->indicator()->isHidden() || !LoadingView::hud()->indicator()->isAnimating());
        // Looks 0.02 s before and 0.02 s after the due time: for "ok" at 0.86 and 0.90 around
        // 0.88. The clock is virtual, so such a narrow margin does not depend on the machine.
        run(c.shows - 0.02);
        EXPECT_TRUE(LoadingView::isShowing());
        run(0.04);
        EXPECT_FALSE(LoadingView::isShowing());
        EXPECT_EQ(LoadingView::look(), LoadingView::Look::None);
    }
}

// A message far longer than the screen: the box stays on the screen with
// its mark and first line, the text ends in an ellipsis.
TEST_F(ScreensTest, ALongMessageKeepsTheBoxOnTheScreen)
{
    // 16 characters 120 times, 1920 in all, far past the length at which the display time stops
    // growing.
    const std::string longText = repeat("服务器返回了一条很长的错误信息，", 120);
    const ui::Rect screen = m_window->bounds();
    struct Case {
        const char* name;
        // Both functions take just the text, so one loop can run either look.
        void (*show)(const std::string&);
    } cases[] = {{"error", &LoadingView::showError}, {"spinner", &LoadingView::showLoading}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show(longText);
        ui::HudView* hud = LoadingView::hud();
        hud->layoutIfNeeded();
        ui::Rect box = hud->boxRect();
        EXPECT_GE(box.y(), 0);
        EXPECT_LE(box.maxY(), screen.height());
        // Only the spinner is looked up as a mark; for the error look this is null and the loop
        // below skips it.
        ui::View* mark = hud->mode() == ui::HudMode::Indeterminate ? (ui::View*)hud->indicator() : nullptr;
        for (ui::View* v : {mark, (ui::View*)LoadingView::textLabel()}) {
            if (!v)
                continue;
            ui::Rect r = v->convertRect(v->bounds(), nullptr);
            EXPECT_GE(r.y(), box.y()) << v->className();
            EXPECT_LE(r.maxY(), box.maxY()) << v->className();
        }
        ui::Label* label = LoadingView::textLabel();
        // Guards against keeping the box small by cutting the text down to a line or two.
        EXPECT_GT(label->frame().height(), ui::TextMetrics::lineHeight(label->font()) * 5) << "many lines still";
        LoadingView::dismiss();
    }
    LoadingView::showError(longText);
    // Taken before the clock is run on, while the error is still up.
    picture("loading_long_error.png");
    run(LoadingView::kLongestDisplay + 0.05);
    EXPECT_FALSE(LoadingView::isShowing());
}

// Each case starts a look that would hide itself, then shows a spinner before that time is up. The
// old hide has to be cancelled, or it would take the spinner away.
TEST_F(ScreensTest, APendingSelfHideNeverHidesALaterLook)
{
    struct Case {
        const char* what;
        void (*first)();
        void (*second)();
        LoadingView::Look stays;
    } cases[] = {
        {"success then spinner", [] { LoadingView::showSuccess("已保存"); }, [] { LoadingView::showLoading("加载中"); },
         LoadingView::Look::Loading},
        {"error then spinner", [] { LoadingView::showError("失败"); }, [] { LoadingView::showLoading(""); },
         LoadingView::Look::Loading},
        {"success, dismiss, spinner",
         [] {
             LoadingView::showSuccess("已保存");
             LoadingView::dismiss();
         },
         [] { LoadingView::showLoading("加载中"); }, LoadingView::Look::Loading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.first();
        // Shorter than the 0.8 s minimum, so the first look's hide is still due unless something
        // cancels it.
        run(0.3);
        c.second();
        EXPECT_FALSE(LoadingView::hasPendingHide());
        // Outlasts any hide left over from the first look.
        run(5);
        EXPECT_TRUE(LoadingView::isShowing());
        EXPECT_EQ(LoadingView::look(), c.stays);
        LoadingView::dismiss();
    }
    // A later success keeps its own full time.
    LoadingView::showError("失败");
    // The error would hide at 0.88 s, which is 0.38 s into the success that follows. The success
    // must last its own 0.88 s: still there after 0.85, gone after 0.90.
    run(0.5);
    LoadingView::showSuccess("ok");
    run(0.85);
    EXPECT_TRUE(LoadingView::isShowing());
    run(0.05);
    EXPECT_FALSE(LoadingView::isShowing());
}

TEST_F(ScreensTest, OneIndicatorReplacesItsLookAndDismissesAtOnce)
{
    LoadingView::dismiss(); // nothing shown: nothing happens
    EXPECT_FALSE(LoadingView::isShowing());
    LoadingView::showLoading("加载中");
    // Kept to show that a change of look reuses the box and does not make a second one.
    ui::HudView* hud = LoadingView::hud();
    LoadingView::showError("网络错误");
    EXPECT_EQ(LoadingView::hud(), hud) << "the same box";
    EXPECT_EQ(LoadingView::textLabel()->text(), "网络错误");
    EXPECT_EQ(hud->mode(), ui::HudMode::CustomView);
    LoadingView::showSuccess("完成");
    EXPECT_EQ(LoadingView::textLabel()->text(), "完成");
    // Dismissed right after: gone at once, and the pending hide finds nothing.
    LoadingView::dismiss();
    EXPECT_FALSE(LoadingView::isShowing());
    EXPECT_FALSE(LoadingView::hasPendingHide());
    // Well past the 0.88 s the two-character text would have had.
    run(3);
    EXPECT_FALSE(LoadingView::isShowing());
    // Over a new window the indicator moves there.
    newWindow();
    LoadingView::showLoading("");
    // The box is attached to whichever window is current when a look is shown.
    EXPECT_EQ(LoadingView::hud()->superview(), m_window.get());
}

TEST_F(ScreensTest, IndicatorPicture)
{
    buildTabFrame();
    LoadingView::showSuccess("保存成功");
    ui::Image img = picture("loading_success.png");
    ui::Rect box = LoadingView::hud()->boxRect();
    // The box: black at 0.8 over the page, white mark and text inside.
    auto dark = [](const ui::Color& c) { return c.r < 0.08 && c.g < 0.08 && c.b < 0.08; };
    auto white = [](const ui::Color& c) { return c.r > 0.85 && c.g > 0.85 && c.b > 0.85; };
    // A strip just inside the left edge at mid height, clear of the rounded corners and of the
    // text. Its 24 points are 96 pixels at two a point.
    EXPECT_GT(countPixels(img, ui::Rect(box.minX() + 2, box.midY() - 2, 6, 4), dark), 40);
    EXPECT_GT(countPixels(img, box, white), 100);
    // A patch just outside the box, to show that no white spills over its edge.
    EXPECT_EQ(countPixels(img, ui::Rect(box.minX() - 8, box.midY(), 4, 4), white), 0);
    LoadingView::showLoading("加载中");
    picture("loading_spinner.png");
}
