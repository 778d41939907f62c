// The player's set-up, once its view has loaded, in a fixed order: the
// engine channel of a live play, the look of every bar, the observers, the
// timer, the first requests of the play type and the gestures.
#include <numbers>

#include "AppDelegate.h"
#include "AppUtily.h"
#include "Beacon.h"
#include "LiveStatistics.h"
#include "PlayerAreaConfig.h"
#include "PlayerViewController.h"
#include "StringManager.h"
#include "UIImageViewRotate.h"
#include "foundation/Device.h"
#include "foundation/NotificationCenter.h"
#include "media/MusicPlayer.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/DatePicker.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

// The picker's inner views six levels down show the sheet behind them.
void clearSixthLevel(ui::View& view, int level)
{
    // The first call passes level 1, so the picker's direct children are level 1 and the walk
    // stops at level 6 without going deeper. A shallower tree is left as it is.
    for (const ui::ViewPtr& sub : view.subviews()) {
        if (level == 6)
            sub->setBackgroundColor(ui::Color::clear());
        else
            clearSixthLevel(*sub, level + 1);
    }
}

// An empty code counts as a grid. Matching ignores case and accepts the code anywhere: "x,cn06" is
// a grid, "LANMU=1" a list. The cast to unsigned char is needed because toupper is undefined for
// negative values, which bytes of non-ASCII text can have.
bool holdsGridCode(const std::string& catCid)
{
    std::string upper = catCid;
    for (char& c : upper)
        c = (char)std::toupper((unsigned char)c);
    return upper.empty() || upper.find("CN09") != std::string::npos || upper.find("CN06") != std::string::npos ||
           upper.find("CN08") != std::string::npos;
}

} // namespace

// The handlers hold a bare this, so the registrations must be removed before the player is
// destroyed. They are filed under this as the observer, which is the key for removing them.
void PlayerViewController::addPlayerObservers()
{
    fnd::NotificationCenter& nc = fnd::NotificationCenter::defaultCenter();
    nc.addObserver(this, kP2PNotification, [this](const fnd::Notification& n) { p2pPlayNotification(n); });
    nc.addObserver(this, "kShareViewControllerDismissed",
                   [this](const fnd::Notification&) { shareViewControllerDismissedNotification(); });
    nc.addObserver(this, "kWeiboSended",
                   [this](const fnd::Notification& n) { shareViewControllerWeiboSendedNotification(n); });
    nc.addObserver(this, "kWebViewDidDismiss", [this](const fnd::Notification&) { handleWebViewDidDismiss(); });
}

void PlayerViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // With no record given, a default one is used, so the steps below can dereference it; its play
    // type then decides which branches run.
    if (!_model)
        _model = std::make_shared<PlayerModel>();
    PlayerModel& m = *_model;
    AppDelegate& app = AppDelegate::sharedInstance();

    // 2. The date picker's look.
    if (dateTimePicker)
        clearSixthLevel(*dateTimePicker, 1);

    // 3. A live channel: its regional rules, and the engine channel opened
    // again without automatic play.
    if (m.playType == kPlayTypeZhibo) {
        m_bIsReturnZhibo = false;
        // Works on the record itself and must come before defaultStreamP2P is tested, so that a
        // regional rule can still influence the choice of stream.
        checkAreaConfig(m);
        if (m.defaultStreamP2P) {
            // This key also steers the return to live: requestZhboBaseDataForReturnBtn then starts
            // the engine channel without asking for a description.
            m.defaultStreamKey = kPlayerStreamP2P;
            // Stop comes before start because both name the same channel; in the other order the
            // fresh channel would be the one stopped. The beacon below follows the same pattern,
            // ending the old record under the address before beginning a new one.
            app.stopP2PChannel(m.p2pUrl);
            app.startP2PChannel(m.p2pUrl, false);
            Beacon::end(m.p2pUrl);
            LiveStatistics statistics;
            Beacon::beginload(m.p2pUrl, statistics.getGSInfor(m.channelId, m.videoTag, std::string("P2P"),
                                                               std::string(), true, std::string("-"),
                                                               std::string("P2P_biaoqing"), m.wch, std::nullopt));
        }
    }

    // 4.
    m_bInitTSViewOK = false;

    // 5. The black strip under the status bar.
    if (!isSystemBefore7()) {
        ios7TopTmpView = std::make_shared<ui::View>(ui::Rect(0, 0, ui::Screen::main().bounds().width(), 20));
        ios7TopTmpView->setBackgroundColor(ui::Color::black());
        view()->addSubview(ios7TopTmpView);
    }

    // 6.
    addPlayerObservers();

    // 7. Titles from the string table; each button keeps its key as its
    // disabled title.
    StringManager& strings = StringManager::sharedLanguageManager();
    for (const auto& b : {dianboTabXuanjiBtn, dianboTabHotBtn, dianboTabXiangqingBtn, dianboTabTuijianBtn,
                          dianboXuanjiBtn, dianboTitleHotBtn, zhiboTitleEpgBtn, zhiboTitlePindaoBtn,
                          zhiboTitleTuijianBtn})
        if (b)
            b->setTitle(strings.stringWithLanguageKey(b->title(ui::StateDisabled)), ui::StateNormal);

    // 8. One episode per row, or a grid of four.
    dianboXuanjiListShow = !holdsGridCode(m.dianboCatCid);

    // 9. The portrait bottom area.
    if (m.playType == kPlayTypeDianbo) {
        portZhiboBottomView->setHidden(true);
        portDianboBottomView->setHidden(false);
        dianboTabXuanjiBtn->setSelected(true);
    } else {
        // This branch also serves kPlayTypeVideo, so the play type is tested again before the
        // live-only view is set up.
        if (m.playType == kPlayTypeZhibo)
            InitTSView();
        portZhiboBottomView->setHidden(false);
        portDianboBottomView->setHidden(true);
    }

    // 10. The volume bar stands upright; the seek bar's gradient.
    volumSlider->initView();
    // The maximum must be in place before step 14 puts the current volume on the slider. The
    // slider is laid out lying down and then turned by 90 degrees as a whole, so its own
    // horizontal axis runs along the screen's vertical.
    volumSlider->setMaxValue(1.0f);
    volumSlider->setTransform(ui::Transform::rotation(-std::numbers::pi / 2));
    progressBar->delegate = this;
    volumSlider->delegate = this;
    const ui::Color blue = AppUtily::hex2RGB("#009ce5");
    // Both ends have the same colour, so the gradient looks like one flat blue.
    progressBar->setGradientColors({blue, blue});
    progressBar->initView();

    // 11. The progress timer.
    updatePlayProgressTimer.invalidate();
    // The previous timer is invalidated before the field is overwritten; otherwise a second load
    // would leave two timers updating the progress. It ticks once a second.
    updatePlayProgressTimer =
        fnd::RunLoop::main().scheduleRepeating(1.0, [this] { updatePlayProgressTimerFun(); }, this);

    // 12. The first requests of the play type.
    fnd::NotificationCenter& nc = fnd::NotificationCenter::defaultCenter();
    // Live and on-demand plays follow the device's rotation; kPlayTypeVideo registers no such
    // observer and is put into landscape instead.
    auto followDevice = [&] {
        nc.addObserver(this, fnd::kDeviceOrientationDidChange,
                       [this](const fnd::Notification& n) { deviceOrientaionDidChange(n); });
    };
    switch (m.playType) {
    case kPlayTypeZhibo:
        followDevice();
        // -1 means that no programme is marked as playing. The guide's reply looks for the one on
        // air only while this holds, so it must be set before a reply can come.
        m.zhiboPlayingIndex = -1;
        initZhiboEPGView();
        titleLabel->setText(m.zhiboTitle);
        // The delay lets the rest of the set-up finish first. Step 15 disables the buttons, and
        // the reply to this request enables them again. The Delayed key lets the call be cancelled
        // by name.
        performAfter(Delayed::ZhboBaseData, 0.3, [this] { requestZhboBaseData(); });
        performAfter(Delayed::ZhiboTuijianData, 0.3, [this] { requestZhiboTuijianData(); });
        break;
    case kPlayTypeDianbo:
        followDevice();
        performAfter(Delayed::DianboBaseData, 0.3, [this] { requestDianboBaseData(); });
        break;
    case kPlayTypeVideo:
        ui::Application::shared().setStatusBarOrientation(ui::OrientationLandscapeRight, true);
        performAfter(Delayed::VideoBaseData, 0.3, [this] { requestVideoBaseData(); });
        break;
    default:
        break;
    }

    // 13. The busy spinners turn for ever.
    if (ui::View* spinner = loadingView->viewWithTag(101))
        rotate360WithDuration(*spinner, 1.0, 0);
    // The lookup starts at the view given, so the seek panel's parts can use tags 100 and 101 as
    // well. A spinner that is not found is skipped.
    if (ui::View* spinner = bufferingView->viewWithTag(100))
        rotate360WithDuration(*spinner, 1.0, 0);

    // 14. The volume follows the application's music player.
    volumControlPlayer = &media::MusicPlayer::applicationMusicPlayer();
    // Limited to this one music player as the sender. The observer is in place before the
    // notifications are switched on, and the slider reads the volume last, so a change during the
    // set-up is not lost.
    nc.addObserver(
        this, media::kMusicPlayerVolumeDidChange,
        [this](const fnd::Notification& n) { handleExternalVolumeChanged(n); }, volumControlPlayer);
    volumControlPlayer->beginGeneratingPlaybackNotifications();
    volumSlider->setCurValue(volumControlPlayer->volume());

    // 15. The first look: loading, no bars, controls off.
    showEnterLoadingView(true);
    hidePlayControl();
    initAirPlay();
    hideStatusBar(false);
    initBotADView();
    initLogoADView();
    pauseADView->setHidden(true);
    enableButtonFun(false);
    // A call still pending is cancelled first, so only the one scheduled below remains; it hides
    // the controls again after the direct call above.
    cancelPerform(Delayed::HidePlayControl);
    titleView->setHidden(true);
    performAfter(Delayed::HidePlayControl, 0, [this] { hidePlayControl(); });

    // 16. Gestures: taps on the video surface, pans anywhere in the window.
    singleRecognizer = std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& g) { SingleTap(g); }, this);
    singleRecognizer->numberOfTapsRequired = 1;
    doubleRecognizer = std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& g) { DoubleTap(g); }, this);
    doubleRecognizer->numberOfTapsRequired = 2;
    singleRecognizer->setDelegate(this);
    doubleRecognizer->setDelegate(this);
    modelView->addGestureRecognizer(singleRecognizer);
    modelView->addGestureRecognizer(doubleRecognizer);
    panRecognizer = std::make_shared<ui::PanGestureRecognizer>(
        [this](ui::GestureRecognizer& g) { handlePanGesture(g); }, this);
    panRecognizer->setDelegate(this);
    const auto& windows = ui::Application::shared().windows();
    // The window is outside this player's view tree, so taking the view away does not remove the
    // recognizer. It has to be taken off the window when the player closes, since its handler
    // holds a bare this.
    if (!windows.empty())
        windows[0]->addGestureRecognizer(panRecognizer);

    // 17.
    controlViewHeight = m.allowTS ? 120 : 77;

    // 18. A live channel has no seeking.
    if (m.playType == kPlayTypeZhibo)
        progressBar->setUserInteractionEnabled(false);

    // 19. The seek panel, over the video.
    if (!gestuerProgressView) {
        const double H = ui::Screen::main().bounds().height();
        // The x position comes from the screen's height, not its width: 568 gives (568 - 150) / 2
        // = 209. The y position is 15 below the title bar, so a bar ending at 44 puts the panel at
        // 59.
        const ui::Rect r((H - 150) / 2, titleView->frame().y() + titleView->frame().height() + 15, 138, 84);
        gestuerProgressView = std::make_shared<ui::View>(r);
        // The panel stays in the view tree but invisible until its alpha is raised.
        gestuerProgressView->setAlpha(0);
        auto bg = std::make_shared<ui::ImageView>(ui::Rect(0, 0, r.width(), r.height()));
        bg->setImage(AppUtily::loadBundleImage("圆角矩形-1.png"));
        gestuerProgressView->addSubview(bg);
        auto arrow = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 28, 20));
        arrow->setImage(AppUtily::loadBundleImage("forward-2.png"));
        arrow->setTag(102);
        // Replaces the provisional frame: x is (138 - 28) / 2 = 55 and y is (84 - 20) / 2 - 8 =
        // 24, which is 8 above the middle to leave room for the text.
        arrow->setFrame(ui::Rect((r.width() - 28) / 2, (r.height() - 20) / 2 - 8, 28, 20));
        gestuerProgressView->addSubview(arrow);
        auto position = std::make_shared<ui::Label>(ui::Rect(0, 20, r.width(), r.height()));
        // No field keeps the panel's parts: tags 100 (position), 101 (total) and 102 (arrow) are
        // the way to find them, so they must stay distinct. The label starts 20 down, which
        // centres its text at 20 + 42 = 62, below the arrow that ends at 44.
        position->setTag(100);
        position->setTextAlignment(ui::TextAlignment::Center);
        position->setTextColor(curTimeLabel->textColor());
        position->setBackgroundColor(ui::Color::clear());
        position->setFont(ui::Font::system(18));
        gestuerProgressView->addSubview(position);
        auto total = std::make_shared<ui::Label>(ui::Rect(0, 20, r.width(), r.height()));
        total->setTag(101);
        total->setTextAlignment(ui::TextAlignment::Center);
        total->setTextColor(ui::Color::whiteColor());
        total->setBackgroundColor(ui::Color::clear());
        total->setFont(ui::Font::system(18));
        gestuerProgressView->addSubview(total);
    }
    // Outside the test above, so a panel kept from an earlier load is attached again. Being added
    // last, it lies over the other subviews present at this point.
    modelView->addSubview(gestuerProgressView);
}
