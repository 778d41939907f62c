// A page that plays the screen's video itself: the pictures leave the
// video view clear (controls over it still drawn) and its new pictures
// send nothing, while a watcher that wants the video's pixels gets them as
// before.
#include "ScreenWorld.h"
#include "ui/DrawContext.h"
#include "ui/VideoView.h"

namespace {

using screentest::near;
using ui::Color;
using ui::Point;
using ui::Rect;

const Color kControlRed = Color::rgb255(220, 30, 40);
const Color kControlBlue = Color::rgb255(20, 60, 200);

// A video view whose "stream" is a solid colour that turns with each new
// picture, at the address it is given.
class StreamView : public ui::VideoView {
public:
    explicit StreamView(const Rect& frame) { setFrame(frame); }
    bool videoPlay(ui::VideoPlay* out) const override
    {
        if (address.empty())
            return false;
        out->address = address;
        out->playing = true;
        return true;
    }
    void draw(ui::DrawContext& ctx, const Rect&) override
    {
        ctx.setFillColor(Color::rgb255(200, (m_frame * 40) % 256, 40));
        ctx.fillRect(bounds());
    }
    void nextPicture()
    {
        m_frame++;
        pictureChanged();
    }
    std::string address;

private:
    int m_frame = 0;
};

uint32_t alphaAt(const ui::ScreenShot& shot, Point p)
{
    return shot.pixels()[(size_t)(p.y * 2) * (size_t)shot.width() + (size_t)(p.x * 2)] >> 24;
}

class ScreenVideoTest : public ScreenWorld {
protected:
    void SetUp() override
    {
        ScreenWorld::SetUp();
        m_video = std::make_shared<StreamView>(Rect(0, 64, 320, 180));
        m_video->address = "http://127.0.0.1:9/live/index.m3u8";
        m_window->addSubview(m_video);
        // A control over the video.
        m_control = std::make_shared<ui::View>(Rect(20, 200, 60, 30));
        m_control->setBackgroundColor(kControlBlue);
        m_window->addSubview(m_control);
    }

    std::shared_ptr<StreamView> m_video;
    ui::ViewPtr m_control;
};

} // namespace

TEST_F(ScreenVideoTest, APageThatPlaysTheVideoGetsItClearAndItsNewPicturesSendNothing)
{
    m_pictures->watched(ui::ScreenWatcher::PlaysVideo);
    draw();
    ui::ScreenStatus s = m_pictures->status();
    ASSERT_TRUE(s.main.shot);
    EXPECT_TRUE(s.video.left);
    EXPECT_EQ(s.video.address, m_video->address);
    EXPECT_EQ(s.video.fit, "contain");
    EXPECT_EQ(s.video.width, 320);
    EXPECT_EQ(s.video.height, 180);
    const double place[6] = {1, 0, 0, 1, 0, 64};
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(s.video.matrix[i], place[i]) << i;
    const ui::ScreenShot& shot = *s.main.shot;
    EXPECT_EQ(alphaAt(shot, Point(200, 150)), 0u) << "the video is left clear";
    EXPECT_EQ(alphaAt(shot, Point(50, 215)), 255u) << "the control over it is drawn";
    EXPECT_EQ(alphaAt(shot, Point(160, 400)), 255u) << "the rest is drawn";
    // Sent as PNG where it is clear, which keeps it clear; as JPEG elsewhere.
    EXPECT_TRUE(shot.clearIn({0, 0, shot.width(), shot.height()}));
    EXPECT_FALSE(shot.clearIn({0, 600, 640, 100}));
    ui::Image png = ui::Image::fromData(*shot.pngOf({0, 0, shot.width(), shot.height()}), 2);
    ASSERT_FALSE(png.isNull());
    EXPECT_LT(at(png, Point(200, 150)).a, 0.01);
    EXPECT_TRUE(near(at(png, Point(50, 215)), kControlBlue)) << screentest::describe(at(png, Point(50, 215)));

    // The stream's new pictures change nothing the page is sent.
    const uint64_t published = m_pictures->publishCount(), version = m_pictures->status().version;
    for (int i = 0; i < 5; i++) {
        m_video->nextPicture();
        EXPECT_FALSE(m_pictures->drawNow()) << i;
    }
    EXPECT_EQ(m_pictures->publishCount(), published);
    EXPECT_EQ(m_pictures->status().version, version);
    // A change of the control still is.
    m_control->setBackgroundColor(kControlRed);
    EXPECT_TRUE(m_pictures->drawNow());
    EXPECT_EQ(alphaAt(*m_pictures->status().main.shot, Point(200, 150)), 0u);
}

TEST_F(ScreenVideoTest, AWatcherThatWantsTheVideosPixelsGetsThemInEveryPicture)
{
    // A page that plays the video, and one asked not to (or unable to).
    for (ui::ScreenWatcher who : {ui::ScreenWatcher::Either, ui::ScreenWatcher::WantsVideoPixels}) {
        SCOPED_TRACE((int)who);
        m_pictures->watched(ui::ScreenWatcher::PlaysVideo);
        m_pictures->watched(who);
        draw();
        const bool clear = who == ui::ScreenWatcher::Either;
        EXPECT_EQ(m_pictures->status().video.left, clear);
        EXPECT_EQ(alphaAt(*m_pictures->status().main.shot, Point(200, 150)), clear ? 0u : 255u);
        const uint64_t published = m_pictures->publishCount();
        m_video->nextPicture();
        EXPECT_EQ(m_pictures->drawNow(), !clear) << "the new video picture is sent only with its pixels";
        EXPECT_EQ(m_pictures->publishCount(), published + (clear ? 0 : 1));
    }
    // The video's pixels in the picture as the view draws them.
    ui::Image pic = mainPicture();
    EXPECT_TRUE(near(at(pic, Point(200, 150)), Color::rgb255(200, 80, 40), 0.08))
        << screentest::describe(at(pic, Point(200, 150)));
    EXPECT_FALSE(m_pictures->status().main.shot->clearIn({0, 0, 640, 1136}));
}
