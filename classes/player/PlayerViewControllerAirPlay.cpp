// The external display: the platform's route button takes the place of the
// player's own while wireless routes exist, and a connected second screen
// gets the movie view alone, slightly larger than the screen so that a
// television's visible area is filled.
#include <algorithm>

#include "AppUtily.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "UIView_HitTest.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TextNumbers.h"
#include "foundation/UserDefaults.h"
#include "media/MoviePlayer.h"
#include "media/VolumeView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Window.h"

namespace {

constexpr const char* kAirPlayImage = "2zhibo-button-airplay.png";

void setAirPlayImage(ui::Button& button)
{
    const ui::Image image = AppUtily::loadBundleImage(kAirPlayImage);
    for (ui::ControlState state : {ui::StateNormal, ui::StateHighlighted, ui::StateSelected})
        button.setImage(image, state);
}

// The note the phone's video area shows while the picture is on a second
// screen, in the picture's place: a black area alone looks broken.
constexpr int kAirScreenNoteTag = 879;

void showAirScreenNote(ui::View& videoArea, size_t index)
{
    if (videoArea.viewWithTag(kAirScreenNoteTag))
        return;
    auto note = std::make_shared<ui::Label>(videoArea.bounds());
    note->setTag(kAirScreenNoteTag);
    note->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    note->setUserInteractionEnabled(false);
    note->setBackgroundColor(ui::Color::black());
    note->setTextColor(ui::Color::white(0.75));
    note->setFont(ui::Font::system(15));
    note->setTextAlignment(ui::TextAlignment::Center);
    note->setText(StringManager::sharedLanguageManager().stringWithLanguageKey("player_airscreen_playing"));
    videoArea.insertSubview(note, std::min(index, videoArea.subviews().size()));
}

void hideAirScreenNote(ui::View& videoArea)
{
    if (ui::View* note = videoArea.viewWithTag(kAirScreenNoteTag))
        note->removeFromSuperview();
}

// Where the route view stands in the control bar: the player's own
// button's size, further right on a tall screen.
ui::Rect routeViewFrame(const ui::Rect& air)
{
    return ui::Rect(PlayerViewController::isFourInchScreen() ? 422 : 334, 10, air.width(), air.height());
}

} // namespace

void PlayerViewController::initAirPlay()
{
    const ui::Rect air = leftMenuAirBtn->frame();
    auto routes = std::make_shared<media::VolumeView>(routeViewFrame(air));
    routes->setShowsVolumeSlider(false);
    controlView->addSubview(routes);
    routes->setHidden(true);
    routes->setTag(kRouteViewTag);
    for (const ui::ViewPtr& sub : routes->subviews()) {
        auto button = std::dynamic_pointer_cast<ui::Button>(sub);
        if (!button)
            continue;
        leftMenuSystemAirPlayBtn = button;
        setAirPlayImage(*button);
        button->setBounds(ui::Rect(air.x(), air.y(), button->frame().width(), button->frame().height()));
        button->addObserver(this, "alpha", [this](ui::View& v, const ui::PropertyChange& change) {
            observeValueForKeyPath(change.key, v, change);
        });
    }
    fnd::NotificationCenter& nc = fnd::NotificationCenter::defaultCenter();
    for (const char* name : {ui::kScreenDidConnect, ui::kScreenDidDisconnect})
        nc.addObserver(this, name, [this](const fnd::Notification&) { handleAirScreenDidChange(); });
}

void PlayerViewController::observeValueForKeyPath(const std::string& keyPath, ui::View& object,
                                                  const ui::PropertyChange& change)
{
    auto* button = dynamic_cast<ui::Button*>(&object);
    ui::View* routes = controlView->viewWithTag(kRouteViewTag);
    if (keyPath != "alpha" || !button || !routes)
        return;
    const double* value = std::get_if<double>(&change.newValue);
    // Read as a whole number: a fading button counts as gone.
    const int alpha = value ? (int)*value : 0;
    const ui::Rect air = leftMenuAirBtn->frame();
    if (alpha == 1) {
        setAirPlayImage(*button);
        button->setBounds(ui::Rect(0, 0, air.width(), air.height()));
        routes->setFrame(routeViewFrame(air));
        button->setBounds(ui::Rect(0, 0, air.width(), air.height()));
        leftMenuAirBtn->setAlpha(0);
        routes->setHidden(false);
    } else {
        leftMenuAirBtn->setAlpha(1);
        routes->setHidden(true);
    }
}

ui::ScreenMode PlayerViewController::airScreenMode(const std::vector<ui::ScreenMode>& modes)
{
    const ui::ScreenMode* widest = nullptr;
    for (const ui::ScreenMode& mode : modes) {
        const long w = (long)mode.size.width, h = (long)mode.size.height;
        if (w * 9 == h * 16)
            return mode;
        if (!widest || mode.size.width > widest->size.width)
            widest = &mode;
    }
    return widest ? *widest : ui::ScreenMode();
}

bool PlayerViewController::isMovieViewOnAirScreen() const
{
    return player && airScreenWindow && player->view()->superview() == airScreenWindow.get();
}

void PlayerViewController::handleAirScreenDidChange()
{
    const std::vector<ui::Screen*> screens = ui::Screen::screens();
    std::shared_ptr<ui::View> movie = player ? player->view() : nullptr;
    if (screens.size() < 2) {
        // Only a picture that went out comes back (a screen plugged in
        // before the player opened moved nothing).
        if (isMovieViewOnAirScreen()) {
            movie->removeFromSuperview();
            // A layout pass while the picture was out changed the video
            // area: the picture takes the area's new frame as the layout
            // would have given it.
            movie->setFrame(playerView->frame() == m_airVideoArea ? gPlayerViewOldFrame : playerView->frame());
            hideAirScreenNote(*playerView);
            playerView->insertSubview(movie, (size_t)std::max(gPlayerOldIndex, 0));
        }
        airScreenWindow.reset();
        return;
    }
    // Nothing plays yet: there is no picture to send.
    if (!movie)
        return;
    ui::Screen* tv = screens[1];
    tv->setCurrentMode(airScreenMode(tv->availableModes()));
    auto window = std::make_shared<ui::Window>(tv->bounds());
    window->setScreen(tv);
    window->setBackgroundColor(ui::Color::black());

    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    double ox = fnd::leadingDouble(defaults.text("offsetx"));
    double oy = fnd::leadingDouble(defaults.text("offsety"));
    if (ox == 0 || oy == 0) {
        ox = 40;
        oy = 20;
    }
    // A second connect while the picture is out keeps the place it came from.
    if (movie->superview() == playerView.get()) {
        gPlayerViewOldFrame = movie->frame();
        m_airVideoArea = playerView->frame();
        const auto& siblings = playerView->subviews();
        gPlayerOldIndex = (int)(std::find(siblings.begin(), siblings.end(), movie) - siblings.begin());
    }
    const ui::Rect b = tv->bounds();
    movie->setFrame(ui::Rect(-ox, -oy, b.width() + 2 * ox, b.height() + 2 * oy));
    const bool fromVideoArea = movie->superview() == playerView.get();
    movie->removeFromSuperview();
    if (fromVideoArea)
        showAirScreenNote(*playerView, (size_t)std::max(gPlayerOldIndex, 0));
    window->addSubview(movie);
    window->makeKeyAndVisible();
    airScreenWindow = window;
}
