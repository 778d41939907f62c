// Geometry: rectangles, transforms that turn exactly, and frames of turned views.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/Geometry.h"
#include "ui/View.h"

using namespace ui;

TEST(Geometry, RectangleOperations)
{
    Rect a(0, 0, 100, 50), b(50, 25, 100, 50);
    EXPECT_EQ(a.intersection(b), Rect(50, 25, 50, 25));
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 150, 75));
    EXPECT_TRUE(a.intersects(b));
    EXPECT_FALSE(a.intersects(Rect(100, 0, 10, 10))) << "edges that touch do not meet";
    EXPECT_TRUE(a.contains(Point(0, 0)));
    EXPECT_FALSE(a.contains(Point(100, 25))) << "the right edge is outside";
    // The insets run top, left, bottom, right: x moves by 2 and y by 1, the width loses 2 + 4 and
    // the height 1 + 3.
    EXPECT_EQ(a.inset(EdgeInsets(1, 2, 3, 4)), Rect(2, 1, 94, 46));
    // Rounds outwards: 0.5 to 1.5 becomes 0 to 2, so the original stays covered.
    EXPECT_EQ(Rect(0.5, 0.5, 1, 1).integral(), Rect(0, 0, 2, 2));
    EXPECT_TRUE(Rect(0, 0, 10, 0).isEmpty());
}

TEST(Geometry, TurnsSnapToExactValues)
{
    // Each row adds up to a full circle. The cosine of a quarter turn in floating point is not
    // quite zero, so without snapping the product would miss the identity. One row uses an angle
    // rounded through float.
    struct Case {
        double angle;
        int turns;
    } cases[] = {
        {2 * M_PI, 1}, {M_PI / 2, 4}, {(double)(float)(M_PI / 2), 4}, {M_PI, 2}, {-M_PI / 2, 4},
    };
    for (const Case& c : cases) {
        Transform t;
        for (int i = 0; i < c.turns; i++)
            t = t.concat(Transform::rotation(c.angle));
        EXPECT_TRUE(t.isIdentity()) << c.angle << " x" << c.turns;
    }
    Transform quarter = Transform::rotation(M_PI / 2);
    EXPECT_EQ(quarter.apply(Point(1, 0)), Point(0, 1));
    Transform t = Transform::scale(2, 3).concat(Transform::translation(5, 7));
    // The scale comes first: (1, 1) becomes (2, 3), then moves to (7, 10). The other order would
    // give (12, 24).
    EXPECT_EQ(t.apply(Point(1, 1)), Point(7, 10));
    EXPECT_EQ(t.inverted().apply(Point(7, 10)), Point(1, 1));
}

TEST(Geometry, FramesOfTurnedAndScaledViews)
{
    struct Case {
        Transform t;
        Rect bounds;
        Rect frame;
    } cases[] = {
        {Transform::rotation(M_PI / 2), Rect(0, 0, 480, 320), Rect(80, -80, 320, 480)},
        {Transform::rotation(M_PI), Rect(0, 0, 480, 320), Rect(0, 0, 480, 320)},
        {Transform::rotation(2 * M_PI), Rect(0, 0, 480, 320), Rect(0, 0, 480, 320)},
        {Transform::scale(0.5, 0.5), Rect(0, 0, 100, 40), Rect(215, 150, 50, 20)},
    };
    for (const Case& c : cases) {
        // The constructor fixes the centre at (240, 160), and bounds and transform work around it.
        // A quarter turn makes 480 x 320 into 320 x 480, so the frame starts at 240 - 160 = 80 and
        // 160 - 240 = -80.
        View v(Rect(0, 0, 480, 320));
        v.setBounds(c.bounds);
        v.setTransform(c.t);
        EXPECT_EQ(v.frame(), c.frame);
    }
    // Setting the frame of a quarter-turned view swaps the bounds.
    View v(Rect(0, 0, 100, 50));
    v.setTransform(Transform::rotation(M_PI / 2));
    v.setFrame(Rect(0, 0, 320, 568));
    EXPECT_EQ(v.bounds().size, Size(568, 320));
    EXPECT_EQ(v.center(), Point(160, 284));
    EXPECT_EQ(v.frame(), Rect(0, 0, 320, 568));
}
