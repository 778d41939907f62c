// animate(): end values at once, completions on the virtual clock, early
// ends when a later animation takes the same property, nesting; keyed
// layer animations.
#include <cmath>

#include "UiTest.h"
#include "ui/ActivityIndicator.h"
#include "ui/Animation.h"

using namespace ui;

// Drives animate() and keyed layer animations on the virtual clock that UiTest installs, so no
// test waits for real time. Each test starts its animations, steps the clock with run(), and
// compares a local vector to which the completion callbacks append, which checks both their order
// and their finished flags. The times given to run() fall clearly before or after an end time,
// never on it, except for run(0), which only gives the loop a turn.
class AnimationTest : public UiTest {};

TEST_F(AnimationTest, EndValuesAtOnceCompletionAfterTheDuration)
{
    auto v = std::make_shared<View>(Rect(0, 0, 320, 48));
    m_window->addSubview(v);
    std::vector<std::string> done;
    // The finished flag picks the word, so comparing the vector also shows whether the animation
    // was cut short.
    animate(0.5, [&] { v->setFrame(Rect(0, 1136, 320, 48)); }, [&](bool f) { done.push_back(f ? "bar" : "bar-cut"); });
    EXPECT_EQ(v->frame(), Rect(0, 1136, 320, 48)) << "the model has the end value";
    ASSERT_TRUE(v->lastAnimation("position"));
    EXPECT_EQ(v->lastAnimation("position")->duration, 0.5);
    EXPECT_TRUE(v->isAnimating("position"));
    animate(0, [&] { v->setAlpha(0.5); }, [&](bool f) { done.push_back("zero"); });
    EXPECT_TRUE(done.empty()) << "even a zero duration completes on a later turn";
    // Lets the loop take a turn without moving the clock: the zero-length animation completes, the
    // half-second one does not.
    run(0);
    EXPECT_EQ(done, (std::vector<std::string>{"zero"}));
    // 0.4 of the 0.5 seconds has passed, so the bar is still on its way; the next run takes the
    // clock to 0.6.
    run(0.4);
    EXPECT_EQ(done.size(), 1u);
    run(0.2);
    EXPECT_EQ(done, (std::vector<std::string>{"zero", "bar"}));
    EXPECT_FALSE(v->isAnimating("position"));
    EXPECT_EQ(pendingAnimationCount(), 0);
}

TEST_F(AnimationTest, ALaterAnimationOfTheSamePropertyEndsTheEarlierUnfinished)
{
    // second is the change made while the first animation, of the centre, is still running;
    // firstFinished is the flag the first completion should then receive.
    struct Case {
        const char* what;
        std::function<void(View&)> second;
        bool firstFinished;
    } cases[] = {
        {"same property", [](View& v) { v.setCenter(Point(5, 5)); }, false},
        {"frame covers centre", [](View& v) { v.setFrame(Rect(1, 1, 2, 2)); }, false},
        {"other property", [](View& v) { v.setAlpha(0.3); }, true},
    };
    for (const Case& c : cases) {
        auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
        auto other = std::make_shared<View>(Rect(0, 0, 10, 10));
        std::vector<std::pair<int, bool>> done;
        // Would run from 0 to 1.0, but the second animation starts at 0.3 and so ends at 1.3.
        animate(1.0, [&] { v->setCenter(Point(100, 100)); }, [&](bool f) { done.push_back({1, f}); });
        run(0.3);
        animate(1.0, [&] { c.second(*v); }, [&](bool f) { done.push_back({2, f}); });
        // The same property of another view is not the same property.
        animate(0.1, [&] { other->setCenter(Point(1, 1)); });
        // Takes the clock to 2.3, past every end time in this row.
        run(2);
        ASSERT_EQ(done.size(), 2u) << c.what;
        // The first completion comes before the second whether it was cut or not; only its flag
        // differs.
        EXPECT_EQ(done[0], std::make_pair(1, c.firstFinished)) << c.what << ": runs at its own end time";
        EXPECT_EQ(done[1], std::make_pair(2, true)) << c.what;
    }
}

TEST_F(AnimationTest, NestedBlocksTakeTheOuterTiming)
{
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<std::string> done;
    AnimationOptions delayed;
    delayed.delay = 0.2;
    // Delay and duration together put the end at 0.2 + 0.8 = 1.0 seconds. The inner block asks for
    // 5.0 seconds, which is ignored.
    animate(0.8, delayed, [&] {
        v->setAlpha(0.1);
        animate(5.0, [&] { v->setCenter(Point(3, 3)); }, [&](bool) { done.push_back("inner"); });
    }, [&](bool) { done.push_back("outer"); });
    EXPECT_EQ(v->lastAnimation("position")->duration, 0.8);
    EXPECT_EQ(v->lastAnimation("position")->delay, 0.2);
    // At 0.9 the animation would be over if the delay were not counted; the next run reaches 1.1,
    // where both completions arrive, the inner one first.
    run(0.9);
    EXPECT_TRUE(done.empty());
    run(0.2);
    EXPECT_EQ(done, (std::vector<std::string>{"inner", "outer"}));
    // Changes made without animation are not recorded as animated.
    performWithoutAnimation([&] { animate(1, [&] { v->setTransform(Transform::rotation(1)); }); });
    // The surrounding performWithoutAnimation wins over the animate() inside it.
    EXPECT_FALSE(v->lastAnimation("transform"));
}

TEST_F(AnimationTest, LayerAnimationsByKey)
{
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    std::vector<bool> stops;
    // One turn takes a second and repeats without end, so this animation stops only when it is
    // removed.
    LayerAnimation spin = LayerAnimation::rotation(0, 2 * M_PI, 1.0, kInfinity);
    spin.didStop = [&](bool f) { stops.push_back(f); };
    v->layer().addAnimation(spin, "rotationAnimation");
    LayerAnimation ripple = LayerAnimation::transition("rippleEffect", "fromLeft", 1.0);
    ripple.didStop = [&](bool f) { stops.push_back(f); };
    v->layer().addAnimation(ripple, "animation");
    // The keys are expected in alphabetical order, not in the order they were added.
    EXPECT_EQ(v->layer().animationKeys(), (std::vector<std::string>{"animation", "rotationAnimation"}));
    run(1.5);
    EXPECT_EQ(v->layer().animationKeys(), (std::vector<std::string>{"rotationAnimation"}))
        << "the transition ran its time; the endless rotation stays";
    EXPECT_EQ(stops, (std::vector<bool>{true}));
    ASSERT_NE(v->layer().animation("rotationAnimation"), nullptr);
    EXPECT_TRUE(std::isinf(v->layer().animation("rotationAnimation")->repeatCount));
    v->layer().removeAllAnimations();
    EXPECT_TRUE(v->layer().animationKeys().empty());
    // Removal calls didStop at once, with false and without a turn of the loop.
    EXPECT_EQ(stops, (std::vector<bool>{true, false}));
    // The history keeps both animations after they have left the layer, in the order added, so
    // index 1 is the ripple.
    ASSERT_EQ(v->layer().history().size(), 2u);
    EXPECT_EQ(v->layer().history()[1].type, "rippleEffect");
    EXPECT_EQ(v->layer().history()[1].subtype, "fromLeft");

    ActivityIndicator spinner(ActivityIndicatorStyle::Gray);
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    // The indicator turns by an ordinary keyed layer animation, so it can be looked up like the
    // ones above.
    EXPECT_NE(spinner.layer().animation("spin"), nullptr);
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    EXPECT_EQ(spinner.bounds().size, Size(20, 20));
}
