/*
 * Follows a running application by polling it: a repeating timer calls tick(), which looks at
 * alerts, then the launch, then the player. Notifications supply what polling does not, such as
 * the engine's playlist address and playback errors. The strings in m_said are keys of steps
 * already done, so a step met on many ticks is said or drawn once. The launch leads to the opening
 * of the channel, and the playlist address then lets the player's progress be measured. Runs end
 * through finish(), which keeps the exit status and stops the main loop.
 */
#include "MainJob.h"

#include <cstdio>
#include <filesystem>

#include "AppDelegate.h"
#include "IPhoneGuideViewController.h"
#include "IPhoneLoadingViewController.h"
#include "IPhoneMainViewController.h"
#include "PlayerModel.h"
#include "RestrictModel.h"
#include "PlayerViewController.h"
#include "ZhiboViewController.h"
#include "foundation/Clock.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "media/MoviePlayer.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/Render.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

constexpr double kWatchSeconds = 0.1;
constexpr double kFirstPictureWatchSeconds = 0.005;
// The launch ad's picture waits for its image; a launch without a first
// screen goes on after this long.
constexpr double kAdPictureSeconds = 1.5;
constexpr double kNoFirstScreenSeconds = 1.0;
// The playing channel's picture after this much play.
constexpr double kChannelPictureSeconds = 2.0;
// Counted in playback position, not clock time: a stalled movie brings no report.
constexpr double kReportEverySeconds = 5.0;
// How long the live tab may take to list the channel before the job opens
// it through the player entry instead.
constexpr double kLiveTabWaitSeconds = 10.0;

AppDelegate& app()
{
    return AppDelegate::sharedInstance();
}

// The view is asked for only after isViewLoaded() says it is there, so polling touches no view
// that is not loaded yet.
bool inWindow(const std::shared_ptr<ui::ViewController>& screen)
{
    return screen && screen->isViewLoaded() && screen->view()->window();
}

} // namespace

// The observers are registered under this object's address, which lets the destructor remove them
// with one call.
MainJob::MainJob(MainJobOptions options) : m_options(std::move(options))
{
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, kLoadingViewDismissed, [this](const fnd::Notification&) {
        if (m_launchAdGone)
            return;
        // Lets watchLaunch() go on at once instead of waiting out kNoFirstScreenSeconds.
        m_launchAdGone = true;
        say("the launch ad has gone");
    });
    center.addObserver(this, kP2PNotification, [this](const fnd::Notification& n) {
        // No address means the engine failed. m_playlist is then left alone, and while it is empty
        // watchPlayer() takes its content-delivery branch.
        std::optional<std::string> url = AppDelegate::p2pNotificationUrl(n);
        if (!url) {
            say("the engine could not open the channel: the player falls back to the channel's content-delivery "
                "stream (or shows its stopped picture when the channel has none)");
            // The job with --play-seconds measures the engine's play.
            if (m_options.playSeconds > 0)
                fail("the channel did not play through the engine");
            return;
        }
        // From here on noteFirstPicture() and the measuring half of watchPlayer() have something
        // to do; both return early while this is empty.
        m_playlist = *url;
        say("the engine has the channel; its local playlist: " + m_playlist);
    });
    // The first picture is there once the movie player can play.
    center.addObserver(this, media::kMoviePlayerLoadStateDidChange,
                       [this](const fnd::Notification&) { noteFirstPicture(); });
    center.addObserver(this, media::kMoviePlayerPlaybackDidFinish, [this](const fnd::Notification& n) {
        // Other reasons for finishing are passed over; only a playback error counts as a failure.
        if (n.userInfo[media::kFinishReasonKey].asInt() == (int)media::FinishReason::PlaybackError)
            fail("the movie player stopped: " + n.userInfo[media::kFinishErrorKey]["message"].asText());
    });
}

// The observers and both timers call back into this object, so they are all detached before its
// members go.
MainJob::~MainJob()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    m_timer.invalidate();
    m_pictureWatch.invalidate();
}

// Monotonic time, so a change of the system's date does not stretch or cut the waits and the
// deadline.
double MainJob::now() const
{
    return fnd::currentClock().monotonic();
}

// Flushed line by line, so a step shows when it happens even if the output is a pipe or a file.
void MainJob::say(const std::string& text)
{
    fprintf(m_options.out, "qiro: %s\n", text.c_str());
    fflush(m_options.out);
}

// Without a window nothing is drawn or said. A picture that cannot be written is only reported;
// the exit status stays as it is.
void MainJob::picture(const std::string& name)
{
    std::shared_ptr<ui::Window> window = app().window();
    if (!window)
        return;
    std::filesystem::create_directories(m_options.screensDir);
    std::string path = (std::filesystem::path(m_options.screensDir) / (name + ".png")).string();
    if (ui::render(*window).writePng(path))
        say("picture of the " + name + " screen: " + path);
    else
        say("could not write " + path);
}

void MainJob::start()
{
    // The deadline in tick() counts from this moment.
    m_started = now();
    say("launched: the window shows the splash");
    picture("splash");
    m_timer = fnd::RunLoop::main().scheduleRepeating(kWatchSeconds, [this] { tick(); });
}

void MainJob::finish(int code, const std::string& why)
{
    // The first call wins: if the channel has played long enough and a stop signal follows, status
    // and message remain those of the first call.
    if (m_finished)
        return;
    if (!why.empty())
        say(why);
    m_finished = true;
    m_exitCode = code;
    m_timer.invalidate();
    fnd::RunLoop::main().stop();
}

// Ends the run only when a play length was asked for. Otherwise the failure is said and the
// program runs on, for instance with the content-delivery stream.
void MainJob::fail(const std::string& why)
{
    say("FAILED: " + why);
    if (m_options.playSeconds > 0)
        finish(1);
}

void MainJob::tick()
{
    if (m_finished)
        return;
    watchAlerts();
    watchLaunch();
    watchPlayer();
    // m_finished is tested again because the watchers above may have just ended the run: a play
    // completed in the same tick as the deadline still ends with status 0.
    if (!m_finished && m_options.deadline > 0 && now() - m_started > m_options.deadline) {
        say(fnd::format("FAILED: gave up after %d s", (int)m_options.deadline));
        finish(1);
    }
}

void MainJob::watchAlerts()
{
    const auto& shown = ui::AlertView::shownAlerts();
    // m_alertsSeen carries over between ticks: with three alerts in the list and a count of 2,
    // only the third is said. This relies on new alerts being added at the end.
    for (; m_alertsSeen < shown.size(); m_alertsSeen++) {
        const ui::AlertView& alert = *shown[m_alertsSeen];
        say(fnd::format("alert %d: %@", alert.tag, alert.message));
        if (alert.tag == kAlertConfigFailed)
            fail("the configuration did not arrive");
    }
}

// Works as a ladder climbed afresh on each tick: a stage that is not over returns, and the stages
// below it wait for a later tick.
void MainJob::watchLaunch()
{
    AppDelegate& a = app();
    auto once = [this](const std::string& key, const std::string& text) {
        if (m_said.insert(key).second)
            say(text);
    };
    if (a.m_P2POK)
        once("engine", "the engine runs; its local server: " + a.host());
    else if (std::optional<int> rc = a.startResult(); rc && *rc != 0)
        once("engine-failed", fnd::format("the engine did not start (%d): %@", *rc, AppDelegate::startFailureMessage(*rc)));
    if (a.hasUrlConfig())
        once("config", fnd::format("the configuration arrived: %d entries", (int)a.urlConfigData().size()));
    if (!a.isTabFrameBuilt())
        return;
    if (m_said.insert("tabs").second) {
        say("the tab frame is built: live, columns, on demand, my qiro");
        say("start-up documents asked for: qidongv1_url, version_url, piphone_url, adios_url, pmode_url");
        // The wait for a first screen starts when the tab frame is first seen; the launch ad
        // restarts the same clock when it shows.
        m_adSince = now();
    }
    std::string area = fnd::UserDefaults::standard().text(kRestrictIPArea);
    if (!area.empty())
        once("area", "the viewer's area: " + area);

    if (inWindow(a.iphoneGuideViewController)) {
        if (m_said.insert("guide").second) {
            say("the first-run guide shows");
            picture("guide");
            // As a viewer does: on past the last page.
            auto guide = std::dynamic_pointer_cast<IPhoneGuideViewController>(a.iphoneGuideViewController);
            // A null controller or scroll view skips the swipe but not the guide's message and
            // picture.
            if (std::shared_ptr<ui::ScrollView> pages = guide ? guide->guideScrollView() : nullptr) {
                say("the viewer swipes on past the guide's last page");
                double width = pages->bounds().size.width;
                // The offset lands one point beyond the kPastLastPage mark. With a width of 320
                // and, say, 4 pages, the last page begins at 960, and the offset is 960 +
                // kPastLastPage + 1.
                pages->setContentOffset(
                    ui::Point(width * (IPhoneGuideViewController::kPageCount - 1) +
                                  IPhoneGuideViewController::kPastLastPage + 1,
                              0));
            }
        }
        // While the guide is in the window, neither the ad's steps nor the channel's opening is
        // reached.
        return;
    }
    if (inWindow(a.iphoneLoadingViewController)) {
        if (m_said.insert("ad").second) {
            say("the launch ad shows");
            m_adSince = now();
        }
        // The time is tested before the key is inserted. The other way round, the first tick would
        // use up the key and the picture would not be drawn.
        if (now() - m_adSince >= kAdPictureSeconds && m_said.insert("ad-picture").second)
            picture("launch-ad");
        return;
    }
    // No first screen at all (or it has gone): the tab frame is what shows.
    if (!m_launchAdGone && !m_said.count("ad") && now() - m_adSince < kNoFirstScreenSeconds)
        return;
    // Reached once the ad was dismissed, was seen earlier and has left the window, or did not
    // appear in time: with the tab frame seen at 10.0 s and no ad, from 11.0 s on.
    if (m_said.insert("tab-picture").second) {
        picture("tab-frame");
        m_tabFrameSince = now();
    }
    openChannel();
}

// Called on each tick after the launch until m_playAsked is set, so the tap is tried again about
// every 0.1 s for ten seconds before the player entry is used.
void MainJob::openChannel()
{
    if (m_playAsked || m_options.channel.empty())
        return;
    if (tapChannelInLiveTab()) {
        m_playAsked = true;
        return;
    }
    if (now() - m_tabFrameSince < kLiveTabWaitSeconds)
        return;
    m_playAsked = true;
    auto model = std::make_shared<PlayerModel>();
    model->playType = kPlayTypeZhibo;
    model->channelId = m_options.channel;
    // The one code from the options serves as both the channel's id and its peer-to-peer address.
    model->p2pUrl = m_options.channel;
    model->zhiboTitle = m_options.title.empty() ? m_options.channel : m_options.title;
    say("the live tab does not list " + m_options.channel + ": opening it through the player entry");
    // Before play(), so that the time to the first picture includes the work of opening.
    tapped();
    app().play(model);
}

// As a viewer does: a finger's tap on the channel's row in the live tab's
// list that shows now. False while the tab does not show that row.
bool MainJob::tapChannelInLiveTab()
{
    std::shared_ptr<ui::Window> window = app().window();
    // Each cast may give null while the frame is being built or another screen is on top; that
    // ends in false, meaning "not yet", and the next tick tries again.
    auto* frame = window ? dynamic_cast<IPhoneMainViewController*>(window->rootViewController()) : nullptr;
    if (!frame || frame->viewControllers().empty())
        return false;
    auto* nav = dynamic_cast<ui::NavigationController*>(frame->viewControllers()[0].get());
    auto* live = nav ? dynamic_cast<ZhiboViewController*>(nav->topViewController()) : nullptr;
    ui::TableView* table = live ? live->tableView(live->currentTabIndex) : nullptr;
    if (!table || !table->window())
        return false;
    const std::vector<ZhiboModelPtr>& rows = live->rowSource(live->currentTabIndex);
    for (size_t row = 0; row < rows.size(); row++) {
        // Rows are matched by code, not title, and the first match decides: a later row with the
        // same code is not tried.
        if (rows[row]->p2pUrl != m_options.channel)
            continue;
        std::shared_ptr<ui::TableViewCell> cell = table->cellForRow(ui::IndexPath(0, (int)row));
        if (!cell)
            return false;
        // The tap is given to the window, so the cell's own rectangle is converted out of the
        // cell's coordinates first.
        ui::Rect place = cell->convertRect(cell->bounds(), nullptr);
        tapped();
        // A tap counts only if a player controller exists afterwards. On a refusal m_playAsked
        // stays false, and the next try calls tapped() again, so the time runs from the latest
        // tap.
        if (!window->tap(place.center()) || !app().playViewController()) {
            if (m_said.insert("tap-refused").second)
                say("a tap on " + rows[row]->title + " in the live tab did not open the player yet");
            return false;
        }
        say("the viewer tapped " + rows[row]->title + " (" + m_options.channel + ") in the live tab");
        return true;
    }
    return false;
}

void MainJob::noteFirstPicture()
{
    // Once said, no more pictures are asked for: each would be a whole
    // video frame turned into RGBA, a turn of the loop's work and memory.
    if (m_said.count("first-picture"))
        return;
    std::shared_ptr<PlayerViewController> player = app().playViewController();
    media::MoviePlayer* movie = player ? player->player.get() : nullptr;
    // The key is inserted last, after a picture is known to exist; earlier it would be used up by
    // a look that found nothing. The empty playlist test keeps the content-delivery stream out of
    // this figure.
    if (m_tappedAt < 0 || m_playlist.empty() || !movie || !movie->currentPicture() ||
        !m_said.insert("first-picture").second)
        return;
    m_pictureWatch.invalidate();
    say(fnd::format("the movie player shows the channel's first picture %.2f s after the tap", now() - m_tappedAt));
}

void MainJob::tapped()
{
    m_tappedAt = now();
    // A repeated tap replaces the earlier fast watch instead of adding a second one.
    m_pictureWatch.invalidate();
    // Looked for far more often than the job's watch until it shows, so
    // that the figure said is that of the picture, not of the watch.
    m_pictureWatch = fnd::RunLoop::main().scheduleRepeating(kFirstPictureWatchSeconds, [this] { noteFirstPicture(); });
}

void MainJob::watchPlayer()
{
    noteFirstPicture();
    std::shared_ptr<PlayerViewController> player = app().playViewController();
    media::MoviePlayer* movie = player ? player->player.get() : nullptr;
    if (movie && m_playlist.empty() && movie->playbackState() == media::PlaybackState::Playing &&
        m_said.insert("fall-back plays").second)
        say("the movie player plays the content-delivery stream " + movie->contentURL());
    // Below this line only play of the engine's playlist is measured; a paused or stalled movie
    // leaves the figures untouched.
    if (!movie || m_playlist.empty() || movie->playbackState() != media::PlaybackState::Playing)
        return;
    double position = movie->currentPlaybackTime();
    if (m_firstPosition < 0) {
        if (position <= 0)
            return;
        // Play is measured from the first position above zero, since a stream need not start at 0:
        // from 4 s, a position of 64 s means 60 s played.
        m_firstPosition = position;
        m_reportedAt = position;
        say("the movie player plays the engine's playlist");
    }
    double played = position - m_firstPosition;
    if (played >= kChannelPictureSeconds && m_said.insert("channel-picture").second) {
        picture("channel");
        if (!m_announced) {
            m_announced = true;
            fprintf(m_options.out, "\nOpen the channel's playlist in any HLS player on this machine:\n    %s\n",
                    m_playlist.c_str());
            if (!m_options.screenUrl.empty())
                fprintf(m_options.out, "and the phone's screen in a browser:\n    %s\n", m_options.screenUrl.c_str());
            fprintf(m_options.out, "\n");
            fflush(m_options.out);
        }
    }
    // The next report counts from the position actually seen: one made at 9.1 s is followed by one
    // at 14.1 s or later.
    if (position - m_reportedAt >= kReportEverySeconds) {
        m_reportedAt = position;
        say(fnd::format("the channel has played %d s", (int)played));
    }
    // A play length of 0 does not end the run here.
    if (m_options.playSeconds > 0 && played >= m_options.playSeconds) {
        say(fnd::format("PLAYED %d s of the channel", (int)played));
        finish(0);
    }
}
