// The movie player's view in rendered screens: the picture at the
// player's position is what the screen shows, laid out by the scaling
// mode; the view moves between windows and outlives its player. And the
// volume view's route button.
#include <filesystem>

#include "MediaTestUtil.h"
#include "media/AudioRoutes.h"
#include "media/VolumeView.h"
#include "ui/Damage.h"
#include "ui/ImageView.h"
#include "ui/Render.h"
#include "ui/Screen.h"
#include "ui/Window.h"

using media::MoviePlayer;
using media::ScalingMode;
using mediatest::PlayerTest;
using mediatest::kVariant;

namespace {

std::string Artefact(const std::string& name)
{
    std::filesystem::path dir = std::filesystem::path(QIRO_BINARY_DIR) / "test-artefacts" / "platform_media";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Part of a rendered image as RGBA bytes.
media::Picture Crop(const ui::Image& img, int x0, int y0, int w, int h)
{
    media::Picture p;
    p.width = w;
    p.height = h;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            ui::Color c = img.pixel(x, y);
            for (double v : {c.r, c.g, c.b, c.a})
                p.rgba.push_back((uint8_t)std::lround(v * 255));
        }
    return p;
}

// The share of near-black pixels in a rectangle of a rendered image.
double BlackShare(const ui::Image& img, int x0, int y0, int w, int h)
{
    int black = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            ui::Color c = img.pixel(x, y);
            black += c.r + c.g + c.b < 0.05;
        }
    return (double)black / (w * h);
}

class MovieViewTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        ui::Screen::main().configure(ui::Size(320, 568), 2);
    }

    // Plays the variant to a position, paused there.
    void PlayTo(MoviePlayer& p, double t)
    {
        ASSERT_TRUE(Start(p, kVariant, t));
        p.pause();
    }
};

} // namespace

TEST_F(MovieViewTest, ARenderedScreenShowsThePictureAtThePosition)
{
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto playerView = ui::View::make(ui::Rect(0, 0, 320, 180)); // the screen's video area
    window->addSubview(playerView);
    MoviePlayer p;
    p.setScalingMode(ScalingMode::AspectFit);
    auto v = p.view();
    v->setFrame(ui::Rect(0, 0, 320, 180));
    playerView->addSubview(v);
    EXPECT_EQ(p.view(), v) << "one view per player";

    PlayTo(p, 2.0);
    PlayFor(0); // settles the picture
    ui::Image screen = ui::render(*window, 2);
    screen.writePng(Artefact("movie_player_screen.png"));
    ASSERT_EQ(screen.pixelWidth(), 640);
    // 320 x 180 points at scale 2 are the video's 640 x 360 pixels.
    media::Picture shown = Crop(screen, 0, 0, 640, 360);
    media::Picture want = mediatest::FfmpegPicture(Url(kVariant), 2.0);
    EXPECT_LT(mediatest::MeanDifference(shown, want), 3.0);
    EXPECT_GT(mediatest::MeanDifference(shown, mediatest::FfmpegPicture(Url(kVariant), 4.0)), 6.0);

    // Playing on, the screen follows the position.
    p.play();
    PlayFor(3);
    media::Picture later = Crop(ui::render(*window, 2), 0, 0, 640, 360);
    double at = std::floor(p.currentPlaybackTime() * 25 + 1e-6) / 25;
    EXPECT_NEAR(at, 5.0, 0.041);
    EXPECT_LT(mediatest::MeanDifference(later, mediatest::FfmpegPicture(Url(kVariant), at)), 3.0);
}

TEST_F(MovieViewTest, TheScalingModeLaysThePictureOut)
{
    MoviePlayer p;
    auto v = p.view();
    v->setFrame(ui::Rect(0, 0, 200, 200)); // square: a 16:9 picture cannot fill it and keep its shape
    PlayTo(p, 1.0);
    struct Case {
        ScalingMode mode;
        bool topBlack;  // the band above a letterboxed picture
        bool sideBlack; // the band beside a picture narrower than the view
    } cases[] = {
        {ScalingMode::AspectFit, true, false},
        {ScalingMode::AspectFill, false, false},
        {ScalingMode::Fill, false, false},
        {ScalingMode::None, false, false}, // 640 x 360 at its own size overflows 200 x 200
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.mode);
        p.setScalingMode(c.mode);
        ui::Image img = ui::render(*v, 1);
        ASSERT_EQ(img.pixelWidth(), 200);
        EXPECT_EQ(BlackShare(img, 0, 0, 200, 30) > 0.99, c.topBlack);
        EXPECT_LT(BlackShare(img, 0, 90, 200, 20), 0.5) << "the picture's middle shows";
        EXPECT_EQ(BlackShare(img, 0, 0, 10, 200) > 0.99, c.sideBlack);
    }
    // A view wider than the picture's natural size shows black around it.
    p.setScalingMode(ScalingMode::None);
    v->setFrame(ui::Rect(0, 0, 800, 500));
    ui::Image big = ui::render(*v, 1);
    EXPECT_GT(BlackShare(big, 0, 0, 800, 60), 0.99);
    EXPECT_GT(BlackShare(big, 0, 0, 70, 500), 0.99);
    EXPECT_LT(BlackShare(big, 80, 70, 640, 360), 0.5);
    p.setScalingMode((ScalingMode)7);
    EXPECT_EQ(p.scalingMode(), ScalingMode::Fill) << "clamped to the known modes";
}

TEST_F(MovieViewTest, APictureConvertedToTheDrawnSizeLandsWhereTheScaledPictureWould)
{
    // The reference: the player's picture at its own size, scaled as an
    // image view draws it. The view converts the picture straight to the
    // pixels it covers instead; both must show the same picture in the same
    // place (bands, position, colours), scaling filters aside.
    MoviePlayer p;
    auto v = p.view();
    auto reference = std::make_shared<ui::ImageView>(ui::Rect());
    reference->setBackgroundColor(ui::Color::black());
    reference->setClipsToBounds(true);
    PlayTo(p, 1.0);
    PlayFor(0);
    struct Case {
        ScalingMode mode;
        ui::ContentMode content;
        ui::Rect frame;
        double scale;
    } cases[] = {
        {ScalingMode::AspectFit, ui::ContentMode::ScaleAspectFit, ui::Rect(0, 0, 200, 200), 1}, // bands above and below
        {ScalingMode::AspectFit, ui::ContentMode::ScaleAspectFit, ui::Rect(0, 0, 320, 180), 1}, // smaller than its own
        {ScalingMode::AspectFit, ui::ContentMode::ScaleAspectFit, ui::Rect(0, 0, 300, 100), 2}, // bands beside
        {ScalingMode::AspectFill, ui::ContentMode::ScaleAspectFill, ui::Rect(0, 0, 150, 150), 2}, // cropped
        {ScalingMode::Fill, ui::ContentMode::ScaleToFill, ui::Rect(0, 0, 333, 187), 2},          // larger, stretched
        {ScalingMode::AspectFit, ui::ContentMode::ScaleAspectFit, ui::Rect(0, 0, 201, 113), 1.5}, // between pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string((int)c.mode) + " " + std::to_string(c.frame.width()) + "x" +
                     std::to_string(c.frame.height()) + " @" + std::to_string(c.scale));
        p.setScalingMode(c.mode);
        v->setFrame(c.frame);
        reference->setFrame(c.frame);
        reference->setContentMode(c.content);
        reference->setImage(p.currentImage());
        ui::Image shown = ui::render(*v, c.scale), want = ui::render(*reference, c.scale);
        ASSERT_EQ(shown.pixelWidth(), want.pixelWidth());
        ASSERT_EQ(shown.pixelHeight(), want.pixelHeight());
        int w = shown.pixelWidth(), h = shown.pixelHeight();
        // The filters differ a little when they shrink a picture.
        EXPECT_LT(mediatest::MeanDifference(Crop(shown, 0, 0, w, h), Crop(want, 0, 0, w, h)), 5.0);
        // The edges of the picture: within a pixel of the scaled one's.
        for (int x : {w / 4, w / 2, 3 * w / 4}) {
            int edgeShown = 0, edgeWant = 0;
            while (edgeShown < h && BlackShare(shown, x, edgeShown, 1, 1) == 1)
                edgeShown++;
            while (edgeWant < h && BlackShare(want, x, edgeWant, 1, 1) == 1)
                edgeWant++;
            EXPECT_NEAR(edgeShown, edgeWant, 1) << "top edge at x " << x;
        }
        for (int y : {h / 4, h / 2, 3 * h / 4}) {
            int edgeShown = 0, edgeWant = 0;
            while (edgeShown < w && BlackShare(shown, edgeShown, y, 1, 1) == 1)
                edgeShown++;
            while (edgeWant < w && BlackShare(want, edgeWant, y, 1, 1) == 1)
                edgeWant++;
            EXPECT_NEAR(edgeShown, edgeWant, 1) << "left edge at y " << y;
        }
    }
    // Playing on at one size, each new picture is converted anew.
    p.setScalingMode(ScalingMode::Fill);
    v->setFrame(ui::Rect(0, 0, 160, 90));
    media::Picture before = Crop(ui::render(*v, 1), 0, 0, 160, 90);
    p.play();
    PlayFor(1);
    p.pause();
    PlayFor(0);
    reference->setFrame(ui::Rect(0, 0, 160, 90));
    reference->setContentMode(ui::ContentMode::ScaleToFill);
    reference->setImage(p.currentImage());
    media::Picture after = Crop(ui::render(*v, 1), 0, 0, 160, 90), now = Crop(ui::render(*reference, 1), 0, 0, 160, 90);
    EXPECT_LT(mediatest::MeanDifference(after, now), mediatest::MeanDifference(before, now))
        << "the view kept an older picture";
}

TEST_F(MovieViewTest, TheViewMovesBetweenWindowsAndOutlivesItsPlayer)
{
    auto main = std::make_shared<ui::Window>();
    auto external = std::make_shared<ui::Window>(ui::Rect(0, 0, 640, 360));
    main->makeKeyAndVisible();
    std::shared_ptr<ui::View> v;
    {
        MoviePlayer p;
        v = p.view();
        v->setFrame(ui::Rect(0, 0, 320, 180));
        main->addSubview(v);
        EXPECT_EQ(v->window(), main.get());
        PlayTo(p, 3.0);
        // To a second screen's window and back, playing all the while.
        v->removeFromSuperview();
        v->setFrame(ui::Rect(0, 0, 640, 360));
        external->addSubview(v);
        external->makeKeyAndVisible();
        EXPECT_EQ(v->window(), external.get());
        EXPECT_LT(BlackShare(ui::render(*external, 1), 0, 0, 640, 360), 0.5);
        main->insertSubview(v, 0);
        EXPECT_EQ(v->window(), main.get());
        EXPECT_TRUE(external->subviews().empty());
    }
    // The player is gone: its view, still on screen, is black.
    EXPECT_GT(BlackShare(ui::render(*v, 1), 0, 0, 320, 180), 0.99);
}

namespace {

// What views report as changed on their screens while it listens.
struct MovieViewDamage : ui::DamageListener {
    MovieViewDamage() { ui::damage::listen(this); }
    ~MovieViewDamage() override { ui::damage::stopListening(this); }
    void damaged(const ui::Screen*, const ui::Rect& r) override { rects.push_back(r); }
    std::vector<ui::Rect> rects;
};

} // namespace

TEST_F(MovieViewTest, EachNewPictureReportsTheViewsPlaceAndReusesTheLastPicturesMemory)
{
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    MoviePlayer p;
    auto v = p.view();
    v->setFrame(ui::Rect(0, 20, 320, 180));
    window->addSubview(v);
    PlayTo(p, 1.0);
    PlayFor(0);
    MovieViewDamage damage;
    const ui::Rect place = ui::Rect(0, 20, 320, 180).insetBy(-ui::damage::kMargin, -ui::damage::kMargin);

    // Playing: every step to a new picture reports where the view shows.
    p.play();
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        damage.rects.clear();
        int64_t shown = p.stats().framesShown;
        PlayFor(0.2);
        ASSERT_GT(p.stats().framesShown, shown);
        ASSERT_FALSE(damage.rects.empty()) << "a new picture went unreported";
        for (const ui::Rect& r : damage.rects)
            EXPECT_EQ(r, place);
    }
    // Paused: the picture stays, and so does the screen.
    p.pause();
    PlayFor(0);
    damage.rects.clear();
    PlayFor(1);
    EXPECT_TRUE(damage.rects.empty());

    // The next picture goes into the last one's memory once nothing holds
    // that; a picture someone holds keeps its pixels.
    p.play();
    const uint32_t* first = nullptr;
    {
        ui::Image img = p.currentImage();
        ASSERT_FALSE(img.isNull());
        first = img.pixelData();
    }
    PlayFor(0.1);
    ui::Image held = p.currentImage();
    EXPECT_EQ(held.pixelData(), first) << "a fresh buffer for a picture of the same size";
    const std::vector<uint32_t> kept(held.pixelData(), held.pixelData() + 640 * 360);
    PlayFor(0.1);
    ui::Image next = p.currentImage();
    EXPECT_NE(next.pixelData(), held.pixelData());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), held.pixelData())) << "a held picture was written over";
    double at = std::floor(p.currentPlaybackTime() * 25 + 1e-6) / 25;
    media::Picture now = Crop(next, 0, 0, 640, 360);
    EXPECT_LT(mediatest::MeanDifference(now, mediatest::FfmpegPicture(Url(kVariant), at)), 3.0);

    // Seconds of pictures nobody asked for (the player lets their memory
    // go meanwhile): the next one asked for is the picture of its time.
    PlayFor(2.5);
    ui::Image later = p.currentImage();
    ASSERT_FALSE(later.isNull());
    at = std::floor(p.currentPlaybackTime() * 25 + 1e-6) / 25;
    EXPECT_LT(mediatest::MeanDifference(Crop(later, 0, 0, 640, 360), mediatest::FfmpegPicture(Url(kVariant), at)), 3.0);
}

TEST(VolumeView, TheRouteButtonShowsWhileAWirelessRouteExists)
{
    auto vv = std::make_shared<media::VolumeView>(ui::Rect(0, 0, 40, 30));
    vv->setShowsVolumeSlider(false);
    EXPECT_FALSE(vv->showsVolumeSlider());
    ui::Button* route = nullptr;
    for (const ui::ViewPtr& s : vv->subviews())
        if (auto* b = dynamic_cast<ui::Button*>(s.get()))
            route = b;
    ASSERT_EQ(route, vv->routeButton()) << "the route button is a direct subview";
    EXPECT_EQ(route->alpha(), 0.0);

    std::vector<double> seen;
    route->addObserver(&seen, "alpha", [&](ui::View&, const ui::PropertyChange& c) {
        seen.push_back(std::get<double>(c.newValue));
    });
    media::AudioRoutes::setWirelessRoutesAvailable(true);
    EXPECT_EQ(route->alpha(), 1.0);
    vv->setShowsRouteButton(false);
    EXPECT_EQ(route->alpha(), 0.0);
    vv->setShowsRouteButton(true);
    media::AudioRoutes::setWirelessRoutesAvailable(false);
    EXPECT_EQ(route->alpha(), 0.0);
    EXPECT_EQ(seen, (std::vector<double>{1, 0, 1, 0}));
    route->removeObserver(&seen, "alpha");
    vv->layoutIfNeeded();
    EXPECT_EQ(route->frame(), ui::Rect(10, 0, 30, 30));
}
