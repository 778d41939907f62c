#include "PlayerViewController.h"

#include "AppDelegate.h"
#include "AppUtily.h"
#include "foundation/NotificationCenter.h"
#include "media/MoviePlayer.h"
#include "ui/Animation.h"
#include "ui/Button.h"
#include "ui/Label.h"

namespace {

constexpr double kBarHeight = 44;
constexpr double kLayoutSeconds = 0.4;
constexpr double kHideBarsSeconds = 0.3;
constexpr double kCloseSeconds = 0.3;

// Where the screen shows: the whole screen, below the status bar on
// systems before 7.0.
ui::Rect visiblePlace()
{
    double top = AppUtily::isSystemVersionAtLeast("7.0") ? 0 : 20;
    return ui::Rect(0, top, AppUtily::screenW(), AppUtily::screenH() - top);
}

} // namespace

std::shared_ptr<PlayerViewController> PlayerViewController::initWithDataSource(PlayerModelPtr model)
{
    return std::make_shared<PlayerViewController>(std::move(model));
}

PlayerViewController::PlayerViewController(PlayerModelPtr model) : ui::ViewController(kNibName), _model(std::move(model))
{
    if (_model && _model->playType == kPlayTypeZhibo)
        fnd::NotificationCenter::defaultCenter().addObserver(
            this, kP2PNotification, [this](const fnd::Notification& n) { p2pPlayNotification(n); });
}

PlayerViewController::~PlayerViewController()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_moviePlayer)
        m_moviePlayer->stop();
}

void PlayerViewController::viewDidLoad()
{
    ui::ViewPtr root = view();
    root->setBackgroundColor(ui::Color::black());
    m_moviePlayer = std::make_shared<media::MoviePlayer>();
    m_moviePlayer->setScalingMode(media::ScalingMode::AspectFit);
    root->addSubview(m_moviePlayer->view());

    m_titleBar = std::make_shared<ui::View>();
    m_titleBar->setBackgroundColor(ui::Color::white(0, 0.6));
    m_titleLeftBtn = std::make_shared<ui::Button>(ui::Rect(0, 0, 60, kBarHeight));
    m_titleLeftBtn->setTitle("<");
    m_titleLeftBtn->setTitleColor(ui::Color::whiteColor());
    m_titleLeftBtn->addTarget(
        this, [this](ui::Control&) { titleLeftBtnClicked("titleLeftBtn"); }, ui::TouchUpInside);
    m_titleLabel = std::make_shared<ui::Label>();
    m_titleLabel->setTextColor(ui::Color::whiteColor());
    m_titleLabel->setText(_model ? (_model->playType == kPlayTypeZhibo ? _model->zhiboTitle : _model->dianboCate)
                                 : "");
    m_titleBar->addSubview(m_titleLeftBtn);
    m_titleBar->addSubview(m_titleLabel);
    root->addSubview(m_titleBar);
    m_controlView = std::make_shared<ui::View>();
    m_controlView->setBackgroundColor(ui::Color::white(0, 0.6));
    root->addSubview(m_controlView);
    layoutSubviews(root->bounds().size);

    if (_model && _model->playType == kPlayTypeZhibo && !_model->p2pUrl.empty()) {
        _model->defaultStreamKey = kPlayerStreamP2P;
        AppDelegate::sharedInstance().startP2PChannel(_model->p2pUrl, true);
    }
}

void PlayerViewController::layoutSubviews(ui::Size size)
{
    if (!m_moviePlayer)
        return;
    m_moviePlayer->view()->setFrame(ui::Rect(0, 0, size.width, size.height));
    m_titleBar->setFrame(ui::Rect(0, 0, size.width, kBarHeight));
    m_titleLabel->setFrame(ui::Rect(70, 0, size.width - 80, kBarHeight));
    m_controlView->setFrame(ui::Rect(0, size.height - kBarHeight, size.width, kBarHeight));
}

void PlayerViewController::changeFrame(bool animated)
{
    ui::ViewPtr root = view();
    layouts.push_back({m_screenStatus, animated, root->frame()});
    ui::Rect place = visiblePlace();
    auto layout = [this, root, place] {
        if (m_screenStatus == kStatusFullScreen) {
            root->setBounds(ui::Rect(0, 0, place.size.height, place.size.width));
            root->setCenter(place.center());
            layoutSubviews(ui::Size(place.size.height, place.size.width));
        } else {
            root->setTransform(ui::Transform::identity());
            root->setFrame(place);
            layoutSubviews(place.size);
        }
    };
    if (animated)
        ui::animate(kLayoutSeconds, layout);
    else
        layout();
}

void PlayerViewController::hidePlayControl()
{
    view();
    ui::animate(kHideBarsSeconds, [this] {
        m_titleBar->setAlpha(0);
        m_controlView->setAlpha(0);
    });
}

void PlayerViewController::p2pPlayNotification(const fnd::Notification& notification)
{
    std::optional<std::string> url = AppDelegate::p2pNotificationUrl(notification);
    p2pPlays.push_back(url.value_or(""));
    if (url && m_moviePlayer) {
        m_moviePlayer->setContentURL(*url);
        m_moviePlayer->play();
    }
}

void PlayerViewController::titleLeftBtnClicked(const std::string& sender)
{
    AppDelegate& app = AppDelegate::sharedInstance();
    if (sender != kFromAppDelegate) {
        if (m_screenStatus == kStatusFullScreen && (!_model || _model->playType != kPlayTypeVideo)) {
            setScreenStatus(kStatusPortrait);
            app.lastScreenStatus = kStatusPortrait;
            changeFrame(true);
            return;
        }
        app.lastScreenStatus = 0;
    }
    app.setIsPlaying(false);
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_moviePlayer)
        m_moviePlayer->stop();
    // Closed for a new player, the view stays under the new one until the
    // application delegate takes it away.
    if (isViewLoaded() && sender != kFromAppDelegate) {
        ui::ViewPtr root = view();
        ui::animate(
            kCloseSeconds, [root] { root->setCenter(ui::Point(root->center().x + AppUtily::screenW(), root->center().y)); },
            [root](bool) { root->removeFromSuperview(); });
    }
    if (!_model)
        return;
    _model->defaultStreamKey.clear();
    if (_model->playType != kPlayTypeDianbo)
        app.stopP2PChannel(_model->p2pUrl);
}
