// Pictures drawn again only where views reported a change: after each change
// of a sequence the picture equals, pixel for pixel, the whole screen drawn
// afresh (a change that went unreported leaves the old pixels and shows
// here), only the changed part is drawn, and a still screen draws nothing.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ScreenWorld.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/TextField.h"

namespace {

using ui::Color;
using ui::Point;
using ui::Rect;

// Gives a rectangle in pixels as "x,y WxH" for failure messages: {20, 40, 80, 60} becomes "20,40
// 80x60".
std::string redrawRect(const ui::PixelRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Replaces the world's pictures with ones that rely on reported changes alone, and compares their
// result with a whole drawing of the same screen.
class ScreenRedraw : public ScreenWorld {
protected:
    void SetUp() override
    {
        ScreenWorld::SetUp();
        // Nothing drawn whole now and then: a missed change must show.
        ui::ScreenPictures::Options o;
        o.wholeEverySeconds = 0;
        o.wholeWhenStillSeconds = 0;
        // The input is built on a reference to the pictures, so it goes before they are replaced
        // and is made again on the new ones. Swapping these steps would leave it referring to
        // destroyed pictures.
        m_input.reset();
        m_pictures = std::make_unique<ui::ScreenPictures>(o);
        m_input = std::make_unique<ui::ScreenInput>(*m_pictures);
    }

    // Where the picture drawn in parts differs from the whole screen drawn
    // afresh by pictures that never drew before (empty: nowhere).
    ui::PixelRect differenceFromWhole()
    {
        // The default options will do here: these pictures draw once, and a first picture has no
        // older pixels to keep.
        ui::ScreenPictures fresh;
        fresh.drawNow();
        auto a = m_pictures->status().main.shot, b = fresh.status().main.shot;
        // A missing shot or a different size cannot be compared pixel by pixel. The huge rectangle
        // stands for "all of it", so a caller expecting an empty one fails instead of passing by
        // accident.
        if (!a || !b || a->width() != b->width() || a->height() != b->height())
            return {0, 0, 1 << 20, 1 << 20};
        return ui::changedPixels(a->pixels(), b->pixels(), a->width(), a->height());
    }
};

} // namespace

TEST_F(ScreenRedraw, EachChangeDrawnInPartEqualsTheWholeScreenDrawnAfresh)
{
    using namespace ui;
    // The steps below move, clip, reorder and grow this panel, so its children's places on the
    // screen change through their container as well as by their own frames.
    auto panel = std::make_shared<View>(Rect(10, 60, 300, 200));
    panel->setBackgroundColor(Color::rgb255(240, 240, 200));
    m_window->addSubview(panel);
    auto label = std::make_shared<Label>(Rect(10, 10, 200, 24));
    label->setText("Channel one");
    panel->addSubview(label);
    // A child reaching past its container, which does not clip.
    auto sticking = std::make_shared<View>(Rect(250, 150, 80, 80));
    sticking->setBackgroundColor(Color::rgb255(0, 120, 0));
    panel->addSubview(sticking);
    // Moving this box has two places to draw: from (40, 300) to (60, 320) it uncovers 20 points on
    // the left and top, which must show the window again, and covers as much on the other sides.
    auto box = std::make_shared<View>(Rect(40, 300, 60, 60));
    box->setBackgroundColor(Color::rgb255(200, 0, 0));
    m_window->addSubview(box);
    // The 16 by 9 image has the ratio of its view, 80 by 45. The 4 by 3 image set by a later step
    // has not, so the content mode then matters.
    auto image = std::make_shared<ImageView>(Rect(200, 300, 80, 45));
    image->setImage(Image::withColor(Color::rgb255(0, 90, 200), Size(16, 9), 1));
    m_window->addSubview(image);
    auto scroll = std::make_shared<ScrollView>(Rect(0, 380, 160, 120));
    // Ten rows of 60 points make the 600 of content, of which 120 show. At offset 95 the visible
    // part runs from 95 to 215, cutting rows 1 and 3 and showing row 2 whole.
    scroll->setContentSize(Size(160, 600));
    for (int i = 0; i < 10; i++) {
        auto row = std::make_shared<Label>(Rect(0, i * 60, 160, 60));
        row->setText("Row " + std::to_string(i));
        row->setBackgroundColor(i % 2 ? Color::white(0.9) : Color::rgb255(255, 230, 230));
        scroll->addSubview(row);
    }
    m_window->addSubview(scroll);
    auto field = std::make_shared<TextField>(Rect(170, 380, 140, 30));
    field->borderStyle = TextBorderStyle::RoundedRect;
    m_window->addSubview(field);
    auto button = std::make_shared<Button>(Rect(170, 420, 140, 40));
    button->setTitle("Play");
    button->setTitleColor(Color::rgb255(0, 0, 200));
    m_window->addSubview(button);
    auto toggle = std::make_shared<Switch>(Rect(170, 470, 51, 31));
    m_window->addSubview(toggle);
    auto slider = std::make_shared<Slider>(Rect(10, 520, 300, 30));
    m_window->addSubview(slider);
    // Declared outside the steps because several of them share it: one step sets the view, later
    // ones reorder, change or remove it. It is set anew for the player and for the card.
    std::shared_ptr<View> added;

    m_loop.runFor(0.01); // pending layouts
    // The steps need this first picture: each partial drawing builds on the pixels already there,
    // so a wrong start would make every later comparison meaningless.
    ASSERT_TRUE(m_pictures->drawNow());
    ASSERT_EQ(differenceFromWhole(), ui::PixelRect()) << "the first picture";

    // The steps run in this order on one screen, each starting from what the ones before it left.
    // Moving or removing one can break those after it, such as the steps that use added.
    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"a label's text", [&] { label->setText("Channel two, now longer"); }},
        {"a label's colour", [&] { label->setTextColor(Color::rgb255(200, 0, 0)); }},
        {"a background", [&] { box->setBackgroundColor(Color::rgb255(0, 0, 0)); }},
        {"a view moves", [&] { box->setFrame(Rect(60, 320, 60, 60)); }},
        {"a view moves by its centre", [&] { box->setCenter(Point(120, 330)); }},
        {"a view turns", [&] { box->setTransform(Transform::rotation(0.4)); }},
        {"a view fades", [&] { box->setAlpha(0.5); }},
        {"a view is hidden", [&] { box->setHidden(true); }},
        {"a view shows again", [&] { box->setHidden(false); }},
        {"a view is removed", [&] { box->removeFromSuperview(); }},
        {"a container moves with a child past its edge", [&] { panel->setFrame(Rect(0, 40, 300, 200)); }},
        {"a container's corners and border", [&] {
             // Clipping is still off here, so the child must go on showing past the panel's edge,
             // rounded corner or not; the next step cuts it.
             panel->layer().setCornerRadius(12);
             panel->layer().setBorderWidth(2);
             panel->layer().setBorderColor(Color::rgb255(90, 90, 90));
         }},
        {"a container starts clipping", [&] { panel->setClipsToBounds(true); }},
        {"a view is added", [&] {
             added = std::make_shared<View>(Rect(100, 100, 50, 50));
             added->setBackgroundColor(Color::rgb255(250, 150, 0));
             panel->addSubview(added);
         }},
        {"a view comes to the front", [&] {
             // Moved over the label, which spans (10, 10) to (210, 34), this view hides its left
             // part. Without an overlap, changing the order would change no pixel and the step
             // would prove nothing.
             added->setFrame(Rect(5, 5, 100, 40));
             panel->bringSubviewToFront(label.get());
         }},
        {"a view goes to the back", [&] { panel->sendSubviewToBack(label.get()); }},
        {"an image", [&] { image->setImage(Image::withColor(Color::rgb255(250, 250, 0), Size(4, 3), 1)); }},
        {"an image's mode", [&] { image->setContentMode(ContentMode::Center); }},
        {"a list scrolls", [&] { scroll->setContentOffset(Point(0, 95)); }},
        {"text is typed", [&] { field->setText("cctv"); }},
        {"a field is edited", [&] { field->becomeFirstResponder(); }},
        {"a button is held", [&] { button->setHighlighted(true); }},
        {"a button's title", [&] { button->setTitle("Pause"); }},
        {"a switch turns on", [&] { toggle->setOn(true); }},
        {"a slider moves", [&] { slider->setValue(0.7f); }},
        {"the container grows, its children follow", [&] {
             // With the left and top margins flexible the child keeps its distance to the bottom
             // right corner: the panel grows by 20 and 30, so the child goes from (250, 150) to
             // (270, 180).
             sticking->setAutoresizingMask(FlexibleLeftMargin | FlexibleTopMargin);
             panel->setFrame(Rect(0, 40, 320, 230));
         }},
        {"a player's picture over the list", [&] {
             // The player covers the list from y 380 to 460 and leaves its lowest 40 points in
             // sight. Scrolling the list next must change that strip while the player stays on
             // top.
             added = std::make_shared<View>(Rect(0, 360, 200, 100));
             added->setBackgroundColor(Color::black());
             added->setClipsToBounds(true);
             auto picture = std::make_shared<ImageView>(Rect(10, 5, 180, 90));
             picture->setImage(Image::withColor(Color::rgb255(0, 200, 200), Size(16, 9), 1));
             added->addSubview(picture);
             m_window->addSubview(added);
         }},
        {"the list scrolls under the player", [&] { scroll->setContentOffset(Point(0, 30)); }},
        {"the player's next picture", [&] {
             // The cast holds because the player's one child was made as an ImageView by the step
             // above.
             static_cast<ImageView&>(*added->subviews()[0]).setImage(
                 Image::withColor(Color::rgb255(200, 0, 200), Size(16, 9), 1));
         }},
        {"the player goes", [&] { added->removeFromSuperview(); }},
        {"a framed card with a full-size face", [&] {
             added = std::make_shared<View>(Rect(200, 150, 100, 100));
             added->layer().setBorderWidth(6);
             added->layer().setBorderColor(Color::rgb255(255, 0, 255));
             auto face = std::make_shared<View>(Rect(0, 0, 100, 100));
             face->setBackgroundColor(Color::white(0.3));
             // At (4, 4) inside a border 6 points wide, this view shares 2 points with the frame
             // on its left and top. Colouring it later redraws a small part in which face, child
             // and border meet.
             face->addSubview(std::make_shared<View>(Rect(4, 4, 20, 20)));
             added->addSubview(face);
             m_window->addSubview(added);
         }},
        {"a change on the face by the card's frame",
         [&] { added->subviews()[0]->subviews()[0]->setBackgroundColor(Color::rgb255(255, 255, 0)); }},
        {"a window's background", [&] { m_window->setBackgroundColor(Color::white(0.8)); }},
        {"the keyboard goes", [&] { field->resignFirstResponder(); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        m_loop.runFor(0.01); // pending layouts, as between two turns
        // The result is not checked: a change that went unreported draws nothing, and the
        // comparison below finds the old pixels.
        m_pictures->drawNow();
        ui::PixelRect diff = differenceFromWhole();
        EXPECT_EQ(diff, ui::PixelRect()) << "stale pixels at " << redrawRect(diff) << " (drawn: "
                                         << redrawRect(m_pictures->lastDrawn()) << ")";
    }
}

TEST_F(ScreenRedraw, OnlyTheChangedPartIsDrawnAndAStillScreenDrawsNothing)
{
    using namespace ui;
    auto label = std::make_shared<Label>(Rect(20, 300, 200, 30));
    label->setText("00:01");
    m_window->addSubview(label);
    auto gone = std::make_shared<View>(Rect(100, 100, 40, 40));
    gone->setBackgroundColor(Color::rgb255(200, 0, 0));
    m_window->addSubview(gone);
    m_loop.runFor(0.01);
    ASSERT_TRUE(m_pictures->drawNow());
    EXPECT_EQ(m_pictures->lastDrawn(), (ui::PixelRect{0, 0, 640, 1136})) << "the first picture is whole";
    // Taken after the first picture, so that any drawing or publishing in the still rounds below
    // shows as a higher count.
    uint64_t draws = m_pictures->drawCount(), published = m_pictures->publishCount();
    for (int i = 0; i < 3; i++) {
        m_loop.runFor(0.05);
        EXPECT_FALSE(m_pictures->drawNow());
    }
    // A call that draws nothing also empties lastDrawn; it does not keep the rectangle of the
    // drawing before.
    EXPECT_EQ(m_pictures->lastDrawn(), ui::PixelRect()) << "nothing changed, nothing drawn";
    EXPECT_EQ(m_pictures->drawCount(), draws);
    EXPECT_EQ(m_pictures->publishCount(), published);

    struct Case {
        const char* what;
        std::function<void()> change;
        Rect where; // points: the view's place, the margin allowed around it
        Point look; // where the picture shows the change
        // Zero alpha means that no pixel is looked at, as for the label, where the place of the
        // glyphs is not known here.
        Color colour;
    } cases[] = {
        {"a label's text", [&] { label->setText("88:88"); }, Rect(20, 300, 200, 30), Point(0, 0), Color()},
        {"a removed view's old place", [&] { gone->removeFromSuperview(); }, Rect(100, 100, 40, 40), Point(120, 120),
         Color::whiteColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<const ScreenShot> before = m_pictures->status().main.shot;
        c.change();
        ASSERT_TRUE(m_pictures->drawNow());
        ui::PixelRect drawn = m_pictures->lastDrawn();
        // A negative inset grows the rectangle: the label's becomes (16, 296) to (224, 334) in
        // points, and at 2 pixels a point the drawing must stay within 32 to 448 across and 592 to
        // 668 down.
        Rect allowed = c.where.insetBy(-4, -4);
        EXPECT_GE(drawn.x, 2 * allowed.x()) << redrawRect(drawn);
        EXPECT_GE(drawn.y, 2 * allowed.y()) << redrawRect(drawn);
        EXPECT_LE(drawn.x + drawn.width, 2 * allowed.maxX()) << redrawRect(drawn);
        EXPECT_LE(drawn.y + drawn.height, 2 * allowed.maxY()) << redrawRect(drawn);
        ui::PixelRect part;
        // One less than the current number is the picture before this change, so the shot must
        // know what differs from it and name a part that is not empty.
        ASSERT_TRUE(m_pictures->status().main.shot->changedSince(m_pictures->status().main.seq - 1, &part));
        EXPECT_FALSE(part.isEmpty());
        if (c.colour.a > 0) {
            ui::Color seen = at(mainPicture(), c.look);
            EXPECT_TRUE(screentest::near(seen, c.colour)) << screentest::describe(seen);
        }
        // Drawing must use up the reported change; if it stayed pending, a still screen would be
        // drawn again at each call.
        EXPECT_FALSE(m_pictures->drawNow()) << "drawn once";
    }
}
