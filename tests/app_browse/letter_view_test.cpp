// The letter strip with fingers injected through the window: the labels it
// builds from its delegate, which letter a touch hits, the big-letter box
// in the middle of the screen, and how a touch ends (lifted or cancelled).
#include "BrowseTest.h"
#include "LetterView.h"
#include "ui/Label.h"

using ui::Point;
using ui::Rect;

namespace {

class Letters : public LetterViewDelegate {
public:
    std::vector<std::string> letters;
    double height = 18;
    bool answers = true;
    std::vector<int> pressed;

    int letterCount() override { return (int)letters.size(); }
    std::string letterTextForShow(int i) override { return letters.at(i); }
    ui::Font letterFontForShow(int) override { return ui::Font::system(18); }
    ui::Color letterColorForShow(int) override { return ui::Color::whiteColor(); }
    double letterHeightForShow(int) override { return height; }
    bool answersLetterIndexUpdating() const override { return answers; }
    void letterIndexUpdating(int i) override { pressed.push_back(i); }
};

// The strip at the right edge of a 320 x 465 list area that starts at y 60.
constexpr double kListTop = 60;
constexpr Rect kStrip(291, 43, 26, 415);

} // namespace

class LetterViewTest : public BrowseTest {
protected:
    void SetUp() override
    {
        BrowseTest::SetUp();
        m_list = std::make_shared<ui::View>(Rect(0, kListTop, 320, 465));
        m_list->setBackgroundColor(ui::Color::white(0.12));
        m_window->addSubview(m_list);
    }
    std::shared_ptr<LetterView> make()
    {
        auto v = std::make_shared<LetterView>(kStrip, ui::Image::named("zhibo_char_bg.png"), &m_letters);
        m_list->addSubview(v);
        return v;
    }
    // A window point at height y of the strip.
    static Point at(double y) { return Point(kStrip.x() + 13, kListTop + kStrip.y() + y); }
    static std::vector<std::string> texts(const LetterView& v)
    {
        std::vector<std::string> out;
        for (auto& s : v.subviews())
            if (auto* l = dynamic_cast<ui::Label*>(s.get()); l && l->tag() >= LetterView::kFirstLetterTag)
                out.push_back(l->text());
        return out;
    }
    Letters m_letters;
    std::shared_ptr<ui::View> m_list;
};

TEST_F(LetterViewTest, LabelsStackFromTheTopInWholePointsWithTheirTags)
{
    struct Case {
        double height;
        std::vector<double> tops;
    } cases[] = {
        {18, {5, 23, 41, 59}},
        {23, {5, 28, 51, 74}},
        {18.6, {5, 23, 41, 59}}, // y = whole part of (y + h)
    };
    m_letters.letters = {"全", "G", "H", "S"};
    for (const Case& c : cases) {
        m_letters.height = c.height;
        auto v = make();
        ASSERT_EQ(texts(*v), m_letters.letters);
        for (int i = 0; i < 4; ++i) {
            auto* l = dynamic_cast<ui::Label*>(v->viewWithTag(LetterView::kFirstLetterTag + i));
            ASSERT_NE(l, nullptr) << i;
            Rect f = l->frame();
            EXPECT_EQ(f.x(), -3);
            EXPECT_NEAR(f.y(), c.tops[i], 1e-9) << c.height << " " << i;
            EXPECT_EQ(f.width(), kStrip.width() + 6);
            EXPECT_NEAR(f.height(), c.height, 1e-9);
            EXPECT_EQ(l->textAlignment(), ui::TextAlignment::Center);
            EXPECT_EQ(l->font(), ui::Font::system(18));
        }
        v->removeFromSuperview();
    }
    // Reload follows the delegate's letters; more than fit run past the bottom edge.
    auto v = make();
    m_letters.height = 18;
    m_letters.letters.assign(30, "X");
    v->reload();
    EXPECT_EQ(texts(*v).size(), 30u);
    EXPECT_GT(v->viewWithTag(LetterView::kFirstLetterTag + 29)->frame().maxY(), kStrip.height());
    m_letters.letters.clear();
    v->reload();
    EXPECT_TRUE(texts(*v).empty());
    // The shade and the background stay.
    EXPECT_TRUE(v->letterPressedView().isHidden());
    EXPECT_DOUBLE_EQ(v->letterPressedView().alpha(), 0.3);
    EXPECT_EQ(v->letterPressedView().layer().cornerRadius(), 3);
    EXPECT_EQ(v->subviews().size(), 2u);
}

TEST_F(LetterViewTest, AFingerPicksTheLetterUnderItAndShowsItLarge)
{
    m_letters.letters = {"全", "G", "H", "S"}; // tops 5, 23, 41, 59
    auto v = make();
    struct Step {
        const char* what;
        double y;
        std::vector<int> pressed; // all reports so far
        std::string big;          // "" : no box
    } steps[] = {
        {"above the first letter", 3, {}, ""},
        {"on letter 2", 45, {2}, "H"},
        {"still on letter 2", 50, {2, 2}, "H"},
        {"on to letter 3", 70, {2, 2, 3}, "S"},
        {"a shared edge: the later letter", 59, {2, 2, 3, 3}, "S"},
        {"on the edge of 1 and 2", 41, {2, 2, 3, 3, 2}, "H"},
        {"below the last letter", 90, {2, 2, 3, 3, 2}, "H"},
    };
    int id = m_window->touchDown(at(steps[0].y));
    ASSERT_GE(id, 0);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        if (i > 0) {
            ASSERT_TRUE(m_window->touchMove(id, at(s.y))) << s.what;
        }
        EXPECT_EQ(m_letters.pressed, s.pressed) << s.what;
        EXPECT_FALSE(v->letterPressedView().isHidden()) << s.what;
        ASSERT_EQ(v->largeLetterBGView() != nullptr, !s.big.empty()) << s.what;
        if (!s.big.empty()) {
            EXPECT_EQ(v->largeLetterLabel()->text(), s.big) << s.what;
        }
    }
    // The box sits in the strip's superview, not in the narrow strip.
    ui::View* box = v->largeLetterBGView();
    std::weak_ptr<ui::View> boxWatch = box->pointer();
    EXPECT_EQ(box->superview(), m_list.get());
    EXPECT_EQ(box->frame(), Rect((320 - 80) / 2.0, (465 - 80) / 2.0 - 40, 80, 80));
    EXPECT_DOUBLE_EQ(box->alpha(), 0.8);
    EXPECT_EQ(box->layer().cornerRadius(), 6);
    EXPECT_EQ(v->largeLetterLabel()->font(), ui::Font::boldSystem(24));
    EXPECT_EQ(v->largeLetterLabel()->frame(), Rect(0, 0, 80, 80));
    ASSERT_TRUE(picture(*m_window, "letter-strip-pressed.png"));

    // Lifting the finger takes the box and the shade away; the last report stands.
    ASSERT_TRUE(m_window->touchUp(id));
    EXPECT_EQ(v->largeLetterBGView(), nullptr);
    EXPECT_TRUE(boxWatch.expired()) << "removed from the list, not only dropped";
    EXPECT_TRUE(v->letterPressedView().isHidden());
    EXPECT_EQ(m_letters.pressed.back(), 2);
    ASSERT_TRUE(picture(*m_window, "letter-strip.png"));
}

TEST_F(LetterViewTest, TheBoxStandsHigherOnShorterScreens)
{
    m_letters.letters = {"A", "B"};
    struct Case {
        ui::Size points;
        double above;
    } cases[] = {{ui::Size(320, 568), 40}, {ui::Size(320, 480), 70}};
    for (const Case& c : cases) {
        ui::Screen::main().configure(c.points, 2);
        auto v = make();
        m_window->tap(at(10));
        // The box is made on the first hit and stays made for the touch.
        int id = m_window->touchDown(at(10));
        ASSERT_NE(v->largeLetterBGView(), nullptr);
        EXPECT_EQ(v->largeLetterBGView()->frame().y(), (465 - 80) / 2.0 - c.above) << c.points.height;
        m_window->touchUp(id);
        v->removeFromSuperview();
    }
}

TEST_F(LetterViewTest, ACancelledTouchEndsLikeALiftedFinger)
{
    // An alert that comes up takes the touch away: the shade and the box
    // must not stay on screen until some later touch ends.
    m_letters.letters = {"A", "B", "C"};
    auto v = make();
    int id = m_window->touchDown(at(30));
    ASSERT_NE(v->largeLetterBGView(), nullptr);
    std::weak_ptr<ui::View> box = v->largeLetterBGView()->pointer();
    ASSERT_TRUE(m_window->touchCancel(id));
    EXPECT_TRUE(v->letterPressedView().isHidden());
    EXPECT_EQ(v->largeLetterBGView(), nullptr);
    EXPECT_EQ(v->largeLetterLabel(), nullptr);
    EXPECT_TRUE(box.expired()) << "no box is left in the list";
}

TEST_F(LetterViewTest, WithoutLettersOrWithoutAListenerATouchOnlyShades)
{
    struct Case {
        const char* what;
        std::vector<std::string> letters;
        bool answers;
    } cases[] = {
        {"no letters", {}, true},
        {"a delegate that does not take presses", {"A", "B"}, false},
    };
    for (const Case& c : cases) {
        m_letters.letters = c.letters;
        m_letters.answers = c.answers;
        m_letters.pressed.clear();
        auto v = make();
        int id = m_window->touchDown(at(10));
        ASSERT_GE(id, 0) << c.what;
        m_window->touchMove(id, at(30));
        EXPECT_FALSE(v->letterPressedView().isHidden()) << c.what;
        EXPECT_EQ(v->largeLetterBGView(), nullptr) << c.what;
        EXPECT_TRUE(m_letters.pressed.empty()) << c.what;
        m_window->touchUp(id);
        EXPECT_TRUE(v->letterPressedView().isHidden()) << c.what;
        v->removeFromSuperview();
    }
}
