// The view tree: order of subviews, tag lookup, windows, autoresizing,
// layout passes, point conversion and property observers.
#include <cmath>

#include "UiTest.h"
#include "ui/View.h"

using namespace ui;

namespace {

ViewPtr tagged(int tag, Rect frame = Rect())
{
    auto v = std::make_shared<View>(frame);
    v->setTag(tag);
    return v;
}

std::vector<int> tagsOf(const View& v)
{
    std::vector<int> out;
    for (auto& s : v.subviews())
        out.push_back(s->tag());
    return out;
}

class CountingView : public View {
public:
    using View::View;
    int layouts = 0;
    int moves = 0;
    void layoutSubviews() override { layouts++; }
    void didMoveToWindow() override { moves++; }
};

} // namespace

class ViewTest : public UiTest {};

TEST_F(ViewTest, SubviewOrderAndTagLookup)
{
    auto root = tagged(0);
    auto a = tagged(1), b = tagged(2), c = tagged(3);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, 0);
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{3, 1, 2}));
    root->insertSubview(tagged(4), 99); // clamped to the end
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{3, 1, 2, 4}));
    root->bringSubviewToFront(c.get());
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{2, 1, 4, 3}));
    root->addSubview(a); // adding again moves it on top
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{2, 4, 3, 1}));
    root->insertSubviewBelow(tagged(5), a.get());
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{2, 4, 3, 5, 1}));

    // Depth-first, in order, self first: the 7 inside b is found before c's.
    b->addSubview(tagged(7));
    c->addSubview(tagged(7));
    c->setTag(7);
    EXPECT_EQ(root->viewWithTag(7), b->subviews()[0].get());
    EXPECT_EQ(c->viewWithTag(7), c.get());
    EXPECT_EQ(root->viewWithTag(42), nullptr);

    // Moving to another superview takes it out of the first.
    auto other = tagged(9);
    other->addSubview(b);
    EXPECT_EQ(b->superview(), other.get());
    EXPECT_EQ(tagsOf(*root), (std::vector<int>{4, 7, 5, 1}));
    // A view cannot hold its ancestor.
    b->addSubview(other);
    EXPECT_EQ(other->superview(), nullptr);
    b->removeFromSuperview();
    EXPECT_TRUE(other->subviews().empty());
}

TEST_F(ViewTest, WindowMembershipFollowsTheTree)
{
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
    parent->addSubview(child);
    EXPECT_FALSE(child->isInWindow());
    m_window->addSubview(parent);
    EXPECT_EQ(child->window(), m_window.get());
    EXPECT_EQ(child->moves, 1);
    parent->removeFromSuperview();
    EXPECT_EQ(child->window(), nullptr);
    EXPECT_EQ(child->moves, 2);
}

TEST_F(ViewTest, AutoresizingFollowsTheSuperviewsSize)
{
    struct Case {
        unsigned mask;
        Rect expect; // child (10, 20, 100, 50) in 320 x 480 grown to 320 x 568 and 400 wide
    } cases[] = {
        {AutoresizingNone, Rect(10, 20, 100, 50)},
        {FlexibleWidth, Rect(10, 20, 180, 50)},
        {FlexibleLeftMargin, Rect(90, 20, 100, 50)},
        {FlexibleTopMargin, Rect(10, 108, 100, 50)},
        {FlexibleHeight, Rect(10, 20, 100, 138)},
        {FlexibleWidth | FlexibleHeight, Rect(10, 20, 180, 138)},
        // Both margins share the change in proportion: 10 and 210 of 80.
        {FlexibleLeftMargin | FlexibleRightMargin, Rect(10 + 80.0 * 10 / 220, 20, 100, 50)},
        {FlexibleTopMargin | FlexibleBottomMargin | FlexibleHeight,
         Rect(10, 20 + 88.0 * 20 / 480, 100, 50 + 88.0 * 50 / 480)},
    };
    for (const Case& c : cases) {
        auto parent = std::make_shared<View>(Rect(0, 0, 320, 480));
        auto child = std::make_shared<View>(Rect(10, 20, 100, 50));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect(0, 0, 400, 568));
        Rect f = child->frame();
        EXPECT_NEAR(f.x(), c.expect.x(), 1e-9) << c.mask;
        EXPECT_NEAR(f.y(), c.expect.y(), 1e-9) << c.mask;
        EXPECT_NEAR(f.width(), c.expect.width(), 1e-9) << c.mask;
        EXPECT_NEAR(f.height(), c.expect.height(), 1e-9) << c.mask;
    }
    auto parent = std::make_shared<View>(Rect(0, 0, 320, 480));
    parent->setAutoresizesSubviews(false);
    auto child = std::make_shared<View>(Rect(0, 0, 320, 480));
    child->setAutoresizingMask(FlexibleWidth);
    parent->addSubview(child);
    parent->setFrame(Rect(0, 0, 100, 100));
    EXPECT_EQ(child->frame(), Rect(0, 0, 320, 480));
}

TEST_F(ViewTest, LayoutRunsOnceForMarkedViewsOnTheNextTurn)
{
    auto v = std::make_shared<CountingView>(Rect(0, 0, 100, 100));
    m_window->addSubview(v);
    run(0);
    int before = v->layouts;
    v->setFrame(Rect(0, 0, 200, 100)); // a size change marks the view
    v->setFrame(Rect(0, 0, 300, 100));
    v->setCenter(Point(5, 5));         // a move alone does not
    EXPECT_EQ(v->layouts, before);
    run(0);
    EXPECT_EQ(v->layouts, before + 1);
    v->setNeedsLayout();
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, before + 2);
    run(0);
    EXPECT_EQ(v->layouts, before + 2) << "nothing left marked";
}

// Many views marked in one tree (a filter panel's thousands of options) take
// one walk of the tree a turn, not one each: a view that marks itself again
// in its own layout shows how many walks a turn made.
TEST_F(ViewTest, ATurnWalksEachMarkedTreeOnce)
{
    class Remarking : public View {
    public:
        using View::View;
        int layouts = 0;
        void layoutSubviews() override
        {
            if (++layouts == 1)
                setNeedsLayout();
        }
    };
    auto panel = std::make_shared<View>(Rect(0, 0, 320, 400));
    auto remarking = std::make_shared<Remarking>(Rect(0, 0, 10, 10));
    panel->addSubview(remarking);
    std::vector<std::shared_ptr<CountingView>> options;
    for (int i = 0; i < 300; i++) {
        options.push_back(std::make_shared<CountingView>(Rect(i, 20, 1, 1)));
        panel->addSubview(options.back());
    }
    // A second tree outside the window is walked on its own.
    auto loose = std::make_shared<CountingView>(Rect(0, 0, 5, 5));
    m_window->addSubview(panel);
    run(0);
    remarking->layouts = 0;
    loose->layouts = 0;
    for (auto& o : options)
        o->layouts = 0;
    remarking->setNeedsLayout();
    for (auto& o : options)
        o->setNeedsLayout();
    loose->setNeedsLayout();
    ASSERT_TRUE(m_loop.runUntil([&] { return remarking->layouts > 0; }, 5));
    EXPECT_EQ(remarking->layouts, 1) << "the window's tree was walked more than once in the turn";
    EXPECT_EQ(loose->layouts, 1);
    for (auto& o : options)
        ASSERT_EQ(o->layouts, 1);
    // Marked again in its own layout: laid out on the next turn.
    run(0);
    EXPECT_EQ(remarking->layouts, 2);
}

TEST_F(ViewTest, PointsConvertThroughTransformsAndBoundsOrigins)
{
    auto outer = std::make_shared<View>(Rect(100, 100, 200, 100));
    auto inner = std::make_shared<View>(Rect(10, 10, 50, 20));
    outer->addSubview(inner);
    m_window->addSubview(outer);
    EXPECT_EQ(inner->convertPoint(Point(0, 0), nullptr), Point(110, 110));
    EXPECT_EQ(inner->convertPointFrom(Point(110, 110), nullptr), Point(0, 0));
    // A bounds origin scrolls the content.
    outer->setBounds(Rect(0, 30, 200, 100));
    EXPECT_EQ(inner->convertPoint(Point(0, 0), nullptr), Point(110, 80));
    outer->setBounds(Rect(0, 0, 200, 100));
    // A half turn about the centre (200, 150).
    outer->setTransform(Transform::rotation(M_PI));
    Point p = inner->convertPoint(Point(0, 0), nullptr);
    EXPECT_NEAR(p.x, 290, 1e-9);
    EXPECT_NEAR(p.y, 190, 1e-9);
    Point back = inner->convertPointFrom(p, nullptr);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    auto sibling = std::make_shared<View>(Rect(0, 0, 10, 10));
    m_window->addSubview(sibling);
    Point q = inner->convertPoint(Point(0, 0), sibling.get());
    EXPECT_NEAR(q.x, 290, 1e-9);
    EXPECT_EQ(inner->convertRect(Rect(0, 0, 50, 20), nullptr).size, Size(50, 20));
}

TEST_F(ViewTest, ObserversByKeySeeEveryChangeUntilRemoved)
{
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<double> seen;
    int owner = 0, other = 0;
    v->addObserver(&owner, "alpha", [&](View&, const PropertyChange& c) {
        seen.push_back(std::get<double>(c.newValue));
        EXPECT_EQ(c.key, "alpha");
    });
    v->addObserver(&other, "alpha", [&](View& view, const PropertyChange&) {
        // An observer may remove another one while being told.
        view.removeObserver(&owner, "alpha");
    });
    v->setAlpha(0.5);
    v->setAlpha(0.25);
    EXPECT_EQ(seen, (std::vector<double>{0.5}));
    EXPECT_FALSE(v->removeObserver(&owner, "alpha")) << "already gone: removal fails quietly";
    EXPECT_TRUE(v->removeObserver(&other, "alpha"));
    EXPECT_EQ(v->observerCount("alpha"), 0u);
    v->setAlpha(3);
    EXPECT_EQ(v->alpha(), 1.0) << "alpha is clamped";
}
