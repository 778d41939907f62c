// The player's widgets: the seek bar, the volume bar, the control bar's
// layer and the spinners.
#include <cmath>
#include <numbers>

#include "PlayerScreenTest.h"
#include "UIImageViewRotate.h"
#include "ui/GradientProgressView.h"
#include "ui/Slider.h"

namespace {

// Keeps what both delegates are told, in call order, so that a test can look at the last report or
// see that none came.
struct Reports : ProgressBarValueChangedDelegate, VolumSliderBarValueChangedDelegate {
    std::vector<int> positions;
    std::vector<float> volumes;
    void progressBarValueChanged(int value) override { positions.push_back(value); }
    void volumnBarValueChanged(float value) override { volumes.push_back(value); }
};

} // namespace

class PlayerWidgetsTest : public PlayerScreenTest {};

TEST_F(PlayerWidgetsTest, TheSeekBarLaysOutItsPartsAndShowsOnlyTheSlider)
{
    struct Case {
        ui::Rect frame;
        int max, value;
        // The cover starts where the played part ends, at width * value / max: 223 * 50 / 100 is
        // 111.5 and 568 * 75 / 300 is 142. At the maximum it starts at the full width, 200.
        double coverX;
    } cases[] = {
        {{35, 13.5, 223, 20}, 100, 50, 111.5},
        {{0, 44.5, 568, 20}, 300, 75, 142},
        {{0, 66, 480, 20}, 0, 0, 0},   // no length: the cover stays where it was made
        {{0, 0, 200, 30}, 1, 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame.width());
        auto bar = std::make_shared<PlayerProgressBar>(ui::Rect(0, 0, 10, 10));
        m_window->addSubview(bar);
        // The parts are made at 10 by 10 points and laid out again by setNewFrame. The border
        // pointer is taken in between, so a border made anew by the later calls would show.
        bar->initView();
        ui::View* border = bar->borderView();
        bar->setNewFrame(c.frame);
        bar->setMaxValue(c.max);
        bar->setCurValue(c.value);
        // A track 4.5 points high, centred: a bar 20 high puts it at y 7.75. The gradient lies 1
        // point inside it on every side.
        const double w = c.frame.width(), h = c.frame.height(), y = (h - 4.5) / 2;
        EXPECT_EQ(bar->borderView(), border) << "made once";
        EXPECT_EQ(bar->borderView()->frame(), ui::Rect(0, y, w, 4.5));
        EXPECT_EQ(bar->gradientView()->frame(), ui::Rect(1, y + 1, w - 2, 2.5));
        EXPECT_EQ(bar->coverView()->frame(), ui::Rect(c.coverX, y, w, 4.5));
        EXPECT_EQ(bar->slider()->frame(), ui::Rect(0, 0, w, h - 3));
        EXPECT_EQ(bar->slider()->maximumValue(), c.max);
        ASSERT_EQ(bar->subviews().size(), 1u) << "border, gradient and cover stay off screen";
        EXPECT_EQ(bar->subviews()[0].get(), (ui::View*)bar->slider());
        EXPECT_TRUE(bar->clipsToBounds());
        EXPECT_FALSE(bar->slider()->currentThumbImage().isNull());
        EXPECT_FALSE(bar->slider()->currentMinimumTrackImage().isNull());
        EXPECT_FALSE(bar->slider()->currentMaximumTrackImage().isNull());
        bar->removeFromSuperview();
    }
}

TEST_F(PlayerWidgetsTest, TheSeekBarReportsWholeSeconds)
{
    Reports reports;
    auto bar = std::make_shared<PlayerProgressBar>(ui::Rect(0, 100, 300, 20));
    m_window->addSubview(bar);
    bar->initView();
    bar->delegate = &reports;
    bar->setMaxValue(300);
    // A drag along the slider from its start to two thirds.
    ui::Slider& s = *bar->slider();
    // The drag has to begin on the thumb, so its start is the centre of the thumb's rectangle at
    // value 0, taken to window points.
    ui::Point from = s.convertPoint(s.thumbRect(s.bounds(), s.trackRect(s.bounds()), 0).center(), nullptr);
    m_window->drag(from, ui::Point(200.4, from.y), 0.3, 5);
    ASSERT_FALSE(reports.positions.empty());
    EXPECT_EQ(reports.positions.back(), (int)s.value()) << "the fraction is cut";
    EXPECT_EQ(bar->curValue(), (int)s.value());
    // The end lies at 200.4 of 300 points, so the value is near 200. The limit is loose, and the
    // exact checks above compare with the slider's own value.
    EXPECT_GT(bar->curValue(), 150);
    bar->releaseRes();
    // The slider was the bar's one subview, so an empty list means that releaseRes took it out.
    EXPECT_TRUE(bar->subviews().empty());
}

TEST_F(PlayerWidgetsTest, TheVolumeBarFollowsTheFingerAlongItsUprightTrack)
{
    for (int status : {2, 1}) {
        SCOPED_TRACE(status);
        // The status is set before the window and the player are made, so each round opens its
        // player under the status it tests.
        AppDelegate::sharedInstance().setLastScreenStatus(status);
        newWindow();
        PlayerViewController& p = openPlayer(record(kPlayTypeZhibo));
        run(1);
        // A hidden view takes no touches, so the bar's holder is shown before the first one.
        p.volumView->setHidden(false);
        VolumSliderBar& bar = *p.volumSlider;
        EXPECT_EQ(bar.maxValue(), 1.0f);
        EXPECT_EQ(bar.transform(), ui::Transform::rotation(-std::numbers::pi / 2));
        const double track = bar.borderView()->frame().width();
        ASSERT_EQ(track, 82) << "the track runs along the bar";
        // Bar points along the track's middle line, taken to the window.
        const double mid = bar.borderView()->frame().midY();
        struct Touch {
            double x;
            // The volume is x / 82: 41 gives 0.5 and 20.5 gives 0.25. 85 lies past the end of the
            // track and must be dropped, not clamped to 1.
            float want; // < 0: ignored
        } touches[] = {{41, 0.5f}, {0, 0}, {82, 1}, {20.5, 0.25f}, {85, -1}};
        // Carries the value from touch to touch. The ignored touch at 85 comes after 20.5, so it
        // must leave 0.25 in place.
        float last = bar.curValue();
        for (const Touch& t : touches) {
            SCOPED_TRACE(t.x);
            // The bar is turned a quarter, so its x runs along the window's y. convertPoint takes
            // the turn into account, which adding the bar's origin would not.
            ui::Point at = bar.convertPoint(ui::Point(t.x, mid), nullptr);
            int id = m_window->touchDown(at);
            ASSERT_GE(id, 0);
            m_window->touchUp(id, at);
            const float want = t.want < 0 ? last : t.want;
            EXPECT_NEAR(bar.curValue(), want, 1e-4);
            last = bar.curValue();
            if (t.want >= 0) {
                // The cover runs from the touch to the end of the track, and the slider's picture
                // starts 10 points before the touch. At 20.5 the cover is 61.5 wide and the
                // picture starts at 10.5.
                EXPECT_NEAR(bar.coverView()->frame().x(), t.x, 1e-3);
                EXPECT_NEAR(bar.coverView()->frame().width(), track - t.x, 1e-3);
                EXPECT_NEAR(bar.sliderImgView()->frame().x(), t.x - 10, 1e-3);
            }
        }
        // Calls this player still has waiting must not run during the next round, which opens
        // another one.
        m_player->cancelAllDelayed();
    }
}

TEST_F(PlayerWidgetsTest, AVolumeBarWithoutTrackLengthIgnoresTouches)
{
    Reports reports;
    // The track takes its length from the width at initView, here 0. The wider frame set
    // afterwards gives the finger something to hit but leaves the track at 0, so a touch at x 0
    // would divide 0 by 0.
    auto bar = std::make_shared<VolumSliderBar>(ui::Rect(0, 100, 0, 40));
    m_window->addSubview(bar);
    bar->initView();
    bar->setFrame(ui::Rect(0, 100, 60, 40));
    bar->delegate = &reports;
    bar->setMaxValue(1);
    bar->setCurValue(0.5f);
    ASSERT_EQ(bar->borderView()->frame().width(), 0);
    int id = m_window->touchDown(bar->convertPoint(ui::Point(0, 20), nullptr));
    ASSERT_GE(id, 0);
    m_window->touchUp(id);
    EXPECT_EQ(bar->curValue(), 0.5f) << "no 0/0 volume";
    // The delegate was in place before setCurValue, so the empty list also shows that a value set
    // from code is not reported.
    EXPECT_TRUE(reports.volumes.empty());
}

TEST_F(PlayerWidgetsTest, TheControlBarsLayerGivesTouchesToItsEarliestSubview)
{
    auto bar = std::make_shared<UIView_HitTest>(ui::Rect(0, 100, 100, 40));
    auto a = std::make_shared<ui::View>(ui::Rect(0, 0, 50, 40));
    // Overlaps the first view from x 25 to 50. Usual hit testing gives a shared point to the view
    // added last; this layer gives it to the first.
    auto b = std::make_shared<ui::View>(ui::Rect(25, 0, 50, 40));
    bar->addSubview(a);
    bar->addSubview(b);
    m_window->addSubview(bar);
    struct Case {
        double x, y;
        // The bar covers x 0 to 100 and y 100 to 140 of the window. 30 lies in both subviews, 10
        // in the first alone, 60 in the second alone, and 90 in neither, so the bar itself
        // answers. 110 is right of the bar and y 99 is one point above it.
        ui::View* want;
    } cases[] = {{30, 120, a.get()}, {10, 120, a.get()}, {60, 120, b.get()}, {90, 120, bar.get()},
                 {110, 120, m_window.get()}, {30, 99, m_window.get()}};
    for (const Case& c : cases)
        EXPECT_EQ(m_window->hitTestWindow(ui::Point(c.x, c.y)), c.want) << c.x << "," << c.y;
    bar->setHidden(true);
    EXPECT_EQ(m_window->hitTestWindow(ui::Point(90, 120)), m_window.get()) << "a hidden bar takes nothing";
}

TEST_F(PlayerWidgetsTest, SpinnersTurnUntilStopped)
{
    ui::View spinner(ui::Rect(0, 0, 37, 37));
    struct Case {
        // A repeat of 0 asks for an endless turn; other counts are passed on as they are, as 3 is
        // here.
        double duration, repeat, wantRepeat;
    } cases[] = {{1.0, 0, ui::kInfinity}, {0.5, 3, 3}};
    for (const Case& c : cases) {
        rotate360WithDuration(spinner, c.duration, c.repeat);
        // Both rounds look under the same key, so the second finds its own 0.5 s only if the new
        // animation took the place of the first.
        const ui::LayerAnimation* a = spinner.layer().animation("360");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->keyPath, "transform.rotation");
        EXPECT_EQ(a->fromValue, 0);
        EXPECT_NEAR(a->toValue, 2 * std::numbers::pi, 1e-6);
        EXPECT_EQ(a->duration, c.duration);
        EXPECT_EQ(a->repeatCount, c.wantRepeat);
    }
    // The loop left a turn with three repeats, so an endless one is started again before an hour
    // is run.
    rotate360WithDuration(spinner, 1.0, 0);
    run(3600);
    EXPECT_TRUE(spinner.layer().animation("360")) << "an endless turn";
    stopAllAnimations(spinner);
    EXPECT_TRUE(spinner.layer().animationKeys().empty());
}
