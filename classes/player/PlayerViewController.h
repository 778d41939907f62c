#pragma once
// A minimal stand-in for the player screen, until playback control and the
// player screen are built: what the application delegate and its engine
// driver use of it. It holds its record, shows a movie player with a title
// bar and a control bar, lays itself out in portrait or full screen, opens
// a live record's channel in the engine and plays the local playlist that
// "p2p_notification" carries, and closes. Main loop.
#include <memory>
#include <string>
#include <vector>

#include "PlayerModel.h"
#include "ui/Geometry.h"
#include "ui/ViewController.h"

namespace fnd {
struct Notification;
}
namespace media {
class MoviePlayer;
}
namespace ui {
class Button;
class Label;
} // namespace ui

// The sender text of a close the application delegate asks for.
inline constexpr const char* kFromAppDelegate = "fromAppDelegate";

class PlayerViewController : public ui::ViewController {
public:
    static constexpr const char* kNibName = "PlayerViewController";
    // Screen statuses.
    static constexpr int kStatusFullScreen = 1; // landscape, by a quarter turn of the view
    static constexpr int kStatusPortrait = 2;

    // The screen for the record.
    static std::shared_ptr<PlayerViewController> initWithDataSource(PlayerModelPtr model);
    // A live record (play type 1) observes "p2p_notification" at once.
    explicit PlayerViewController(PlayerModelPtr model);
    ~PlayerViewController() override;
    const char* className() const override { return "PlayerViewController"; }

    PlayerModelPtr _model;

    // Builds the views; a live record with a peer-to-peer code chooses the
    // engine's stream and opens the channel there.
    void viewDidLoad() override;

    // Plays the local playlist address the notification carries, or falls
    // back to a content-delivery stream without one. Records what it is
    // told: the address, or "" for a fall-back.
    void p2pPlayNotification(const fnd::Notification& notification);
    std::vector<std::string> p2pPlays;

    // Closes the player. kFromAppDelegate always closes completely and
    // leaves the delegate's lastScreenStatus alone; any other sender in
    // full screen (play types other than 3) only returns to portrait, and
    // otherwise closes and sets lastScreenStatus to 0. Closing: the
    // delegate's isPlaying goes NO, the record's chosen stream key empties,
    // the observers go, a live record's channel is closed in the engine and
    // the movie stops; but for kFromAppDelegate the view slides out.
    void titleLeftBtnClicked(const std::string& sender);

    // Sets the status without laying out.
    void setScreenStatus(int status) { m_screenStatus = status; }
    int screenStatus() const { return m_screenStatus; }
    // Lays the screen out for its status at its visible place (over 0.4 s
    // when animated).
    void changeFrame(bool animated);
    // Hides the title and control bars (0.3-s slide-out).
    void hidePlayControl();

    std::shared_ptr<ui::View> controlView() const { return m_controlView; }
    std::shared_ptr<ui::Button> titleLeftBtn() const { return m_titleLeftBtn; }
    // The pre-roll ad player: none in the stand-in.
    std::shared_ptr<media::MoviePlayer> adPlayer() const { return nullptr; }

    // What a test reads: the movie player (once the view loaded) and each
    // layout with the frame the view had when it was asked for.
    media::MoviePlayer* moviePlayer() const { return m_moviePlayer.get(); }
    struct Layout {
        int status = 0;
        bool animated = false;
        ui::Rect frameBefore;
    };
    std::vector<Layout> layouts;

private:
    void layoutSubviews(ui::Size size);

    int m_screenStatus = 0;
    std::shared_ptr<media::MoviePlayer> m_moviePlayer;
    std::shared_ptr<ui::View> m_titleBar;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Button> m_titleLeftBtn;
    std::shared_ptr<ui::View> m_controlView;
};
