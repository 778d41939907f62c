// The viewer's fingers on the player: which touches the drag takes, a drag
// up or down for the volume, sideways for 5-s seek steps with the floating
// panel, and the first-use pictures that explain it.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "AppUtily.h"
#include "PlayerViewController.h"
#include "ShareViewController.h"
#include "UIView_HitTest.h"
#include "foundation/UserDefaults.h"
#include "media/MoviePlayer.h"
#include "media/MusicPlayer.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/Slider.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextMetrics.h"

namespace {

constexpr int kPromptTag = 1234;
constexpr const char* kShowProgressPromt = "kShowProgressPromt";
constexpr const char* kShowVolumnPromt = "kShowVolumnPromt";
// Points the finger must rise more than it moves sideways before a drag
// changes the volume.
constexpr double kModeMargin = 3;
constexpr float kVolumeStep = 0.02f;
constexpr double kSeekStep = 5;
constexpr double kPanelFade = 0.3;
constexpr double kPromptSeconds = 3.0;

void gestureLog(const char* line) { fprintf(stderr, "%s\n", line); }

// Types that seek: on-demand sets, replays and single videos.
bool seeks(int playType)
{
    return playType == kPlayTypeDianbo || playType == kPlayTypeBackWatch || playType == kPlayTypeVideo;
}

// A table cell's content view.
bool isCellContentView(const ui::View* v)
{
    const ui::View* parent = v ? v->superview() : nullptr;
    auto* cell = dynamic_cast<const ui::TableViewCell*>(parent);
    return cell && cell->contentView() == v;
}

} // namespace

bool PlayerViewController::isShareSheetUp() const
{
    return shareViewController && shareViewController->isViewLoaded() && shareViewController->view()->superview();
}

bool PlayerViewController::shouldReceiveTouch(ui::GestureRecognizer& g, const ui::Touch& touch)
{
    if (&g != panRecognizer.get())
        return true;
    ui::View* touched = touch.view();
    if (dynamic_cast<ui::Slider*>(touched))
        return false;
    if (isShareSheetUp())
        return false;
    // The recognizer sits on the window: views laid over it (a web page
    // opened from an ad) are not the player's.
    if (!touched || !isViewLoaded() || !touched->isDescendantOf(view().get()))
        return false;
    if (isCellContentView(touched))
        return false;
    if (dynamic_cast<ui::Button*>(touched))
        return false;
    if (dynamic_cast<ui::TableView*>(touched))
        return false;
    const ui::Point at = touch.locationInView(view().get());
    if (screenStatus == kScreenFull) {
        const double barTop = controlView->frame().y();
        if (!zhiboTableView->isHidden() && (at.x > zhiboTableView->frame().x() || at.y > barTop))
            return false;
        if (dianboXuanjiTableView->isHidden())
            return true;
        return !(at.x > dianboXuanjiTableView->frame().x() || at.y > barTop);
    }
    if (screenStatus == kScreenPortrait)
        return at.y <= playerView->frame().height();
    return true;
}

void PlayerViewController::handlePanGesture(ui::GestureRecognizer& recognizer)
{
    const ui::GestureState state = recognizer.state();
    const bool ending = state == ui::GestureState::Ended || state == ui::GestureState::Cancelled ||
                        state == ui::GestureState::Failed;
    const bool covered = (adPlayer && adPlayer->view()->superview()) || isShareSheetUp();
    if (ending) {
        // The end passes whatever its place: a drag that left the video
        // still resumes the play and puts the panel away. When a pre-roll
        // or the share sheet came up during the drag, the panel still goes,
        // but the play stays paused under it: the ad or the sheet resumes it.
        _startChange = false;
        if (covered)
            m_dragPaused = false;
        endSeeking();
        return;
    }
    if (covered)
        return;
    const ui::Point at = recognizer.locationInView(view().get());
    if (screenStatus == kScreenPortrait) {
        // The movie view fills the video area; until it is placed there,
        // the area itself (also while it is on a second screen).
        const bool placed = player && player->view()->superview() == playerView.get();
        const double videoHeight = placed ? player->view()->frame().height() : playerView->frame().height();
            if (at.y > videoHeight)
            return;
    }
    if (state == ui::GestureState::Began) {
        _lastPoint = at;
        return;
    }
    if (state != ui::GestureState::Changed)
        return;

    if (!_startChange) {
        const double dy = std::fabs(at.y - _lastPoint.y);
        const double dx = std::fabs(at.x - _lastPoint.x);
        // Volume only when the finger rose or fell clearly more than it
        // moved sideways.
        _changeVolume = dy >= kModeMargin && dy - dx >= kModeMargin;
        if (_changeVolume)
            _lastPoint = at;
        _startChange = true;
        return;
    }
    if (_changeVolume) {
        media::MusicPlayer& music = media::MusicPlayer::applicationMusicPlayer();
        float v = music.volume();
        if (at.y < _lastPoint.y)
            v += kVolumeStep;
        else if (at.y > _lastPoint.y)
            v -= kVolumeStep;
        music.setVolume(std::clamp(v, 0.0f, 1.0f));
        if (volumControlPlayer)
            volumSlider->setCurValue(volumControlPlayer->volume());
        return;
    }
    if (at.x == _lastPoint.x)
        return;
    if (at.x > _lastPoint.x)
        beginSeekingForward();
    else
        beginSeekingBackward();
    _lastPoint = at;
}

void PlayerViewController::beginSeekingForward() { seekStep(true); }

void PlayerViewController::beginSeekingBackward() { seekStep(false); }

void PlayerViewController::seekStep(bool forward)
{
    PlayerModel& m = *_model;
    if (!seeks(m.playType) || !player)
        return;
    // The position and total of what plays; a play without its record
    // (an episode list replaced under the finger) has nothing to seek.
    float* position = nullptr;
    double c = 0, t = 0;
    if (m.playType == kPlayTypeBackWatch) {
        t = progressBar->maxValue();
        c = progressBar->curValue();
    } else if (m.playType == kPlayTypeVideo) {
        if (!m.videoModel)
            return;
        t = m.videoModel->totalDuration;
        c = m.videoModel->curDuration;
        position = &m.videoModel->curDuration;
    } else {
        if (!m._currentDianboSetModel)
            return;
        t = m._currentDianboSetModel->totalDuration;
        c = m._currentDianboSetModel->curDuration;
        position = &m._currentDianboSetModel->curDuration;
    }
    player->pause();
    m_dragPaused = true;
    gestureLog(forward ? "===seeking forward==" : "===seeking backward==");

    const ui::Rect screen = ui::Screen::main().bounds();
    const double W = screen.width(), H = screen.height();
    ui::Rect panel = gestuerProgressView->frame();
    const double pw = panel.width(), ph = panel.height();
    if (screenStatus == kScreenFull)
        gestuerProgressView->setFrame(ui::Rect((H - pw) / 2, (W - ph) / 2, pw, ph));
    else
        gestuerProgressView->setFrame(ui::Rect((W - pw) / 2, (playerView->frame().height() - ph) / 2, pw, ph));

    t = std::trunc(t);
    const double p = forward ? std::min(c + kSeekStep, t) : std::max(c - kSeekStep, 0.0);
    if (position)
        *position = (float)p;
    if (forward && t < 1)
        return;
    progressBar->setCurValue((int)p);
    if (auto* arrow = dynamic_cast<ui::ImageView*>(gestuerProgressView->viewWithTag(102)))
        arrow->setImage(AppUtily::loadBundleImage(forward ? "forward.png" : "forward-2.png"));
    auto* at = dynamic_cast<ui::Label*>(gestuerProgressView->viewWithTag(100));
    auto* total = dynamic_cast<ui::Label*>(gestuerProgressView->viewWithTag(101));
    if (at && total) {
        at->setText(AppUtily::formatTime2((int)p));
        total->setText("/" + AppUtily::formatTime2((int)t));
        const ui::Size limit(FLT_MAX, 30);
        const double wp = ui::TextMetrics::size(at->text(), at->font(), limit).width;
        const double wt = ui::TextMetrics::size(total->text(), total->font(), limit).width;
        const double x = (pw - (wp + wt)) / 2;
        at->setFrame(ui::Rect(x, at->frame().y(), wp, at->frame().height()));
        total->setFrame(ui::Rect(x + wp, total->frame().y(), wt, total->frame().height()));
    }
    player->setInitialPlaybackTime(p);
    player->setCurrentPlaybackTime(p);
    auto panelView = gestuerProgressView;
    ui::animate(kPanelFade, [panelView] { panelView->setAlpha(1); });
}

void PlayerViewController::endSeeking()
{
    if (!seeks(_model->playType))
        return;
    gestureLog("===seeking end==");
    // Only a drag that paused the play for its steps resumes it: a volume
    // drag or a touch that never moved leaves a paused video paused.
    if (m_dragPaused && player)
        player->play();
    m_dragPaused = false;
    auto panelView = gestuerProgressView;
    ui::animate(kPanelFade, [panelView] { panelView->setAlpha(0); });
}

void PlayerViewController::showOPPromptView()
{
    fnd::UserDefaults& defaults = fnd::UserDefaults::standard();
    const bool volumeShown = defaults.boolValue(kShowVolumnPromt);
    const bool progressShown = defaults.boolValue(kShowProgressPromt);
    auto* existing = dynamic_cast<ui::ImageView*>(playerView->viewWithTag(kPromptTag));
    if (existing) {
        existing->setHidden(true);
        existing->setImage(ui::Image());
    }
    cancelPerform(Delayed::HideOPPromt);

    auto show = [&](const ui::Rect& made, const ui::Rect& frame, const char* image) {
        ui::ImageView* picture = existing;
        if (!picture) {
            auto created = std::make_shared<ui::ImageView>(made);
            playerView->addSubview(created);
            picture = created.get();
        }
        picture->setTag(kPromptTag);
        picture->setHidden(false);
        picture->setFrame(frame);
        picture->setImage(AppUtily::loadBundleImage(image));
        playerView->bringSubviewToFront(picture);
        performAfter(Delayed::HideOPPromt, kPromptSeconds, [this] { hideOPPromt(); });
    };
    if (screenStatus == kScreenFull) {
        if (!progressShown) {
            // Before the movie player exists, or while its picture is on a
            // second screen, its place is the video area.
            const ui::Rect frame =
                player && player->view()->superview() == playerView.get() ? player->view()->frame() : playerView->bounds();
            show(ui::Rect(0, 0, 568, 320), frame, "图1.png");
        }
        defaults.setBool(kShowProgressPromt, true);
    } else if (screenStatus == kScreenPortrait) {
        if (!volumeShown)
            show(ui::Rect(0, 0, 320, 182), ui::Rect(0, 0, 320, 182), "图2.png");
        defaults.setBool(kShowVolumnPromt, true);
    }
}

void PlayerViewController::hideOPPromt()
{
    if (ui::View* picture = playerView->viewWithTag(kPromptTag))
        picture->setHidden(true);
}
