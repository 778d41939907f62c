/*
 * Plays one address at a time by pairing a source that fetches segments with a worker that decodes
 * them on its own thread, both held in a session. Results come back to the main loop, where
 * drain() counts them, moves the position, decides whether enough is decoded and lets the source
 * fetch more. Between results a timer wakes the player for the next picture. The position isn't
 * stored while playing but worked out from a clock anchor and capped by what has been decoded. A
 * session ends by being retired, not deleted on the spot, because the call that ends it may come
 * from the session itself.
 */
#include "media/MoviePlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Json.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "media/DecodeWorker.h"
#include "media/HlsSource.h"
#include "media/MoviePlayerView.h"
#include "net/HttpClient.h"
#include "net/UrlParts.h"
#include "ui/Image.h"

namespace media {

namespace {

// While playing, the loop wakes when the next picture is due or the media
// run out, and at least this long after the last time.
constexpr double kMinTickSeconds = 0.001;
// Decoded media ahead of the position before a load or a stall counts as over.
constexpr double kReadyAhead = 0.5;
// Pictures shown without anyone asking for them as an image (two seconds
// at 25 a second): the images' memory is let go.
constexpr uint64_t kPicturesUnasked = 50;

double clockNow()
{
    return fnd::currentClock().monotonic();
}

// Not owned. begin() reads it, so a change reaches the next session, not one already under way;
// null means the shared client.
net::HttpClient* g_client = nullptr;

} // namespace

using detail::DecodedFrame;
using detail::DecodeWorker;
using detail::HlsSource;

struct MoviePlayer::Impl {
    MoviePlayer* owner = nullptr;

    // What the application set.
    std::string url;
    SourceType sourceType = SourceType::Unknown;
    int controlStyle = 0;
    ScalingMode scaling = ScalingMode::AspectFit;
    bool autoplay = true;
    bool appAudioSession = true;
    // Used by begin() when no position was set beforehand.
    double initialTime = 0;

    PlaybackState state = PlaybackState::Stopped;
    int load = kLoadStateUnknown;
    int mediaTypes = 0;
    double duration = 0;
    bool finished = false; // the finish notification went out for this address
    // The wish to play, kept apart from the state because media may not be ready yet; checkReady()
    // turns it into Playing.
    bool wantPlay = false;

    // One play: the decoding thread and the source feeding it.
    struct Session {
        // Declared before the source so that it is destroyed after it: the source holds a
        // reference to the worker.
        std::unique_ptr<DecodeWorker> worker;
        std::unique_ptr<HlsSource> source;
        // The two flags make each announcement go out once per session, however many refreshes or
        // stalls follow.
        bool announcedSource = false;
        bool announcedMedia = false;
    };
    std::unique_ptr<Session> session;
    std::vector<std::unique_ptr<Session>> retired; // freed on a later turn
    // True while a drain waits on the loop. Shared, because the decoding thread's callback keeps
    // its own copy.
    std::shared_ptr<std::atomic<bool>> drainPosted = std::make_shared<std::atomic<bool>>(false);

    // The position: moving with the clock from an anchor while running.
    double position = 0;
    bool running = false;
    // While running, the position is anchorPos plus the clock time since anchorClock, and the
    // field above is out of date until advance() or stopRunning() writes it.
    double anchorPos = 0, anchorClock = 0;
    bool ready = false;   // decoded media cover the position
    bool seeking = false;
    // Where the state returns after a seek; play() and pause() change this instead of the state
    // while one is under way.
    PlaybackState stateBeforeSeek = PlaybackState::Stopped;
    double pendingStart = -1; // a position set before the playlist was known
    fnd::Timer tick;

    DecodedFrame current;
    // Goes up with each picture taken and with each new address. The caches below keep the serial
    // they were made from and are stale when it differs.
    uint64_t currentSerial = 0;
    std::shared_ptr<const Picture> picture;
    uint64_t pictureSerial = 0;
    ui::Image image;
    uint64_t imageSerial = 0;
    detail::ArgbConverter argb;
    // The picture as last asked for at another size.
    ui::Image sized;
    uint64_t sizedSerial = 0;
    detail::ArgbConverter sizedArgb;
    std::shared_ptr<MoviePlayerView> view;
    Stats stats;

    // The view is shared and may outlive the player, so its link back is cut first.
    ~Impl()
    {
        if (view)
            view->detach();
        // The threads stop first, so that nothing is posted after the cancel.
        session.reset();
        retired.clear();
        fnd::RunLoop::main().cancelTarget(this);
    }

    // Notifications go out on the loop, after the change.
    void notify(const char* name, fnd::Json info = fnd::Json())
    {
        // Only the pointer to the name is kept until the post runs, so pass a constant. Posting
        // also keeps an observer that calls stop() or sets another address from re-entering a
        // method halfway through its changes.
        MoviePlayer* sender = owner;
        fnd::RunLoop::main().post(
            [sender, name, info] { fnd::NotificationCenter::defaultCenter().post(name, sender, info); }, this);
    }

    void setState(PlaybackState s)
    {
        if (state == s)
            return;
        state = s;
        notify(kMoviePlayerPlaybackStateDidChange);
    }

    void setLoad(int l)
    {
        if (load == l)
            return;
        load = l;
        notify(kMoviePlayerLoadStateDidChange);
    }

    void finish(FinishReason reason, fnd::Json error = fnd::Json())
    {
        // Set at once, not when the notification is delivered, so that a stop() in between doesn't
        // report a second finish.
        finished = true;
        fnd::Json info = fnd::Json::object();
        info.set(kFinishReasonKey, (int)reason);
        if (!error.isNull())
            info.set(kFinishErrorKey, error);
        notify(kMoviePlayerPlaybackDidFinish, info);
    }

    // With anchorPos 10, three seconds gone and media decoded until 12, this gives 12, not 13. The
    // outer max keeps the position from falling behind the anchor when the limit lies before it.
    double positionNow() const
    {
        if (!running)
            return position;
        return std::max(anchorPos, std::min(anchorPos + (clockNow() - anchorClock), limit()));
    }

    // Both tests are needed: the source is exhausted as soon as it has handed over its last
    // segment, while the worker may still be decoding it.
    bool allDecoded() const
    {
        return session && session->source->exhausted() && session->worker->pendingJobs() == 0;
    }

    // How far the position may go with what has been decoded.
    double limit() const
    {
        if (!session)
            return position;
        // Once everything is decoded the playlist's end counts, not the last decoded time, so that
        // the wake falls where advance() looks for the end.
        if (allDecoded())
            return session->source->seekableEnd();
        return session->worker->decodedUntil();
    }

    void startRunning()
    {
        // A second call must not move the anchor, or the time played since the first would be
        // lost.
        if (running || !session)
            return;
        running = true;
        anchorPos = position;
        anchorClock = clockNow();
        scheduleTick();
    }

    // The next wake while playing: the next picture's time, or the moment
    // the decoded media run out (a stall, or the end).
    void scheduleTick()
    {
        tick.invalidate();
        if (!running || !session)
            return;
        double next = limit();
        double t;
        if (session->worker->nextFrameTime(&t))
            next = std::min(next, t);
        // At position 4.00 with a picture at 4.04 and media until 6.50, the wake comes 0.04 s
        // later. When the limit is already reached, the minimum lets the clock pass it, which
        // advance() needs to see a stall, and keeps the loop from spinning.
        double delay = std::max(kMinTickSeconds, next - positionNow());
        tick = fnd::RunLoop::main().postAfter(delay, [this] { onTick(); }, this);
    }

    void stopRunning()
    {
        // The position must be read before running is cleared; afterwards positionNow() returns
        // the stored, older value.
        if (running)
            position = positionNow();
        running = false;
        tick.invalidate();
    }

    void retireSession()
    {
        // Comes first because the position is capped by the session's limit, which is gone once
        // the session is moved away.
        stopRunning();
        if (!session)
            return;
        // The session's counts join the totals here, as stats() adds only those of a live session.
        stats.playlistLoads += session->source->playlistLoads();
        stats.segmentFetches += session->source->segmentFetches();
        stats.segmentsSkipped += session->source->segmentsSkipped();
        // Silent from now on; freed once no call of its own is on the stack.
        session->source->halt();
        session->worker->flush();
        retired.push_back(std::move(session));
        ready = seeking = false;
        fnd::RunLoop::main().post([this] { retired.clear(); }, this);
    }

    // Takes every picture due at the position; the last becomes current.
    void takeFrames()
    {
        if (!session)
            return;
        double t;
        bool shown = false;
        // The small margin takes a picture whose time differs from the position by rounding alone.
        // After a long gap several are popped in one go and the last one stays.
        while (session->worker->nextFrameTime(&t) && t <= position + 1e-9) {
            current = session->worker->popFrame();
            currentSerial++;
            stats.framesShown++;
            shown = true;
        }
        if (shown) {
            // The RGBA copy of the last picture is stale: not held until
            // someone asks again.
            picture.reset();
            // Nobody draws the pictures (the screen leaves the video to the
            // page, or is not drawn): the memory kept for converting them
            // goes too, until they are asked for again.
            if (currentSerial - std::max(imageSerial, sizedSerial) > kPicturesUnasked) {
                // If an image was last asked for at serial 100, both are dropped once the serial
                // reaches 151. The null images make the next request convert afresh.
                image = ui::Image();
                sized = ui::Image();
            }
            pictureChanged();
        }
    }

    // The view shows another picture (or none).
    void pictureChanged()
    {
        if (view)
            view->showNewPicture();
    }

    // May end the play and leave the session null, so callers must test it again afterwards.
    void advance()
    {
        if (!session)
            return;
        if (running) {
            // Not capped, unlike positionNow(): only the raw clock time shows that the media ran
            // out. From anchor 20 after 3 s it is 23; with media decoded until 22.5 the position
            // holds at 22.5 and a stall begins.
            double want = anchorPos + (clockNow() - anchorClock);
            double end = session->source->seekableEnd();
            if (allDecoded() && want >= end) {
                // The pictures up to the end are taken before the session goes, so the last one
                // stays on view.
                position = end;
                takeFrames();
                return endOfMedia();
            }
            double lim = limit();
            if (want > lim) {
                // Run dry: the position holds until media come.
                position = std::max(lim, anchorPos);
                // The state stays Playing through a stall, which is how checkReady() knows to
                // start the clock again.
                running = false;
                tick.invalidate();
                ready = false;
                stats.stalls++;
                setLoad(kLoadStateStalled);
            } else {
                position = want;
            }
        }
        takeFrames();
    }

    void endOfMedia()
    {
        // The position, the load state and the last picture survive the end; reset() is what
        // clears the first two.
        retireSession();
        setState(PlaybackState::Stopped);
        finish(FinishReason::PlaybackEnded);
    }

    // The source reports its errors through here, so its own call may still be on the stack while
    // the session is retired.
    void fail(MediaError e, int status, const std::string& message)
    {
        retireSession();
        setState(PlaybackState::Stopped);
        fnd::Json err = fnd::Json::object();
        err.set("code", (int)e).set("message", message).set("status", status);
        finish(FinishReason::PlaybackError, err);
    }

    void checkReady()
    {
        if (!session || ready || !session->source->loaded())
            return;
        DecodeWorker& w = *session->worker;
        // At position 10, media until 10.5 are enough. A full picture queue or a fully decoded
        // play counts as well, since near the end half a second ahead may never come.
        if (w.decodedUntil() < position + kReadyAhead && !w.framesFull() && !allDecoded())
            return;
        ready = true;
        if (!session->announcedMedia) {
            session->announcedMedia = true;
            // Known only now, as the worker learns the types from what it decodes.
            mediaTypes = w.mediaTypesSeen();
            notify(kMovieMediaTypesAvailable);
        }
        setLoad(kLoadStatePlayable | kLoadStatePlaythroughOK);
        if (seeking) {
            seeking = false;
            // A seek made while paused ends still paused, with the clock at rest.
            if (stateBeforeSeek == PlaybackState::Playing)
                setState(PlaybackState::Playing);
        } else if (wantPlay && state != PlaybackState::Paused) {
            setState(PlaybackState::Playing);
        }
        // Covers a stall too, where the state was Playing all along and no state notification goes
        // out.
        if (state == PlaybackState::Playing)
            startRunning();
    }

    // The source moved on: the first playlist, a refresh, a segment.
    void onSourceChanged()
    {
        if (!session)
            return;
        HlsSource& src = *session->source;
        if (src.loaded() && !session->announcedSource) {
            session->announcedSource = true;
            duration = src.duration();
            // The source decides the start: near the edge for a live play, whatever was asked for.
            position = src.startPosition();
            notify(kMovieSourceTypeAvailable);
        }
        // A live play has duration 0 until its playlist is complete; the length is filled in then.
        if (src.ended() && duration == 0)
            duration = src.duration();
        drain();
    }

    // What the decoding thread finished; then the position and the fetches.
    void drain()
    {
        if (!session)
            return;
        for (const DecodeWorker::Result& r : session->worker->takeResults()) {
            // One undecodable segment ends the whole play, and the results after it are not
            // counted.
            if (!r.ok)
                return fail(MediaError::Undecodable, 0,
                            "segment " + std::to_string(r.sequence) + " holds no media that decode");
            stats.segmentsDecoded++;
            stats.framesDecoded += r.summary.videoFrames;
            stats.audioFramesDecoded += r.summary.audioFrames;
        }
        // The order matters: the position moves first, readiness is judged against it, and the
        // source then fetches for the new position. The session is tested again because advance()
        // may have ended the play.
        advance();
        checkReady();
        if (session)
            session->source->poke();
        // Replaces the wake already planned, since new pictures may be due before it.
        if (running)
            scheduleTick();
    }

    void onTick()
    {
        advance();
        if (session)
            session->source->poke();
        // Does nothing after a stall or the end; drain() starts the ticks again once media arrive.
        scheduleTick();
    }

    // Needs a non-empty address and no session; the callers check both.
    void begin()
    {
        finished = false;
        session = std::make_unique<Session>();
        std::shared_ptr<std::atomic<bool>> flag = drainPosted;
        session->worker = std::make_unique<DecodeWorker>([this, flag] {
            // Called on the decoding thread; one drain waits on the loop at a time.
            if (!flag->exchange(true))
                fnd::RunLoop::main().post(
                    [this, flag] {
                        // Cleared before draining: a result that arrives during the drain then
                        // posts another one. Cleared afterwards, that result could wait without a
                        // wake.
                        flag->store(false);
                        drain();
                    },
                    this);
        });
        HlsSource::Events ev;
        ev.changed = [this] { onSourceChanged(); };
        ev.failed = [this](MediaError e, int status, const std::string& m) { fail(e, status, m); };
        session->source = std::make_unique<HlsSource>(g_client ? *g_client : net::HttpClient::shared(), *session->worker, std::move(ev),
                                                      [this] { return positionNow(); });
        ready = seeking = false;
        notify(kMoviePlayerNowPlayingMovieDidChange);
        // A position of 0 counts as set, so it wins over an initial time of 30. It serves one play
        // and is then forgotten.
        double startAt = pendingStart >= 0 ? pendingStart : initialTime;
        pendingStart = -1;
        if (!net::parseUrl(url)) {
            std::string bad = url;
            // The error is posted so that the caller of play() gets its return before the play
            // fails. By then the address may have changed or the session gone, hence the second
            // check.
            fnd::RunLoop::main().post(
                [this, bad] {
                    if (session && url == bad)
                        fail(MediaError::BadAddress, 0, "not an http or https address");
                },
                this);
            return;
        }
        session->source->load(url, startAt);
    }

    // Back to the state of a player that holds an address and plays nothing.
    void reset()
    {
        // Sends no finish notification; stop() adds its own, while a change of address ends a play
        // without one.
        retireSession();
        position = 0;
        wantPlay = false;
        pendingStart = -1;
        setState(PlaybackState::Stopped);
        setLoad(kLoadStateUnknown);
    }
};

MoviePlayer::MoviePlayer() : m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
}

MoviePlayer::MoviePlayer(const std::string& contentURL) : MoviePlayer()
{
    setContentURL(contentURL);
}

// Defined here, where Impl is a complete type and can be deleted.
MoviePlayer::~MoviePlayer() = default;

const std::string& MoviePlayer::contentURL() const
{
    return m_impl->url;
}

void MoviePlayer::setContentURL(const std::string& url)
{
    Impl& d = *m_impl;
    // Setting the same address again neither restarts nor interrupts a play.
    if (url == d.url)
        return;
    d.reset();
    d.url = url;
    d.finished = false;
    d.duration = 0;
    d.mediaTypes = 0;
    d.current = DecodedFrame();
    // Marks pictures converted from the old address as stale, so they aren't returned for the new
    // one.
    d.currentSerial++;
    d.pictureChanged();
    if (!url.empty() && d.autoplay)
        fnd::RunLoop::main().post(
            [&d, url] {
                // Checked when the post runs: in the meantime the application may have turned
                // autoplay off, set another address or started the play itself.
                if (!d.session && d.url == url && d.autoplay) {
                    d.wantPlay = true;
                    d.begin();
                }
            },
            &d);
}

SourceType MoviePlayer::movieSourceType() const
{
    return m_impl->sourceType;
}

void MoviePlayer::setMovieSourceType(SourceType type)
{
    m_impl->sourceType = type;
}

int MoviePlayer::controlStyle() const
{
    return m_impl->controlStyle;
}

void MoviePlayer::setControlStyle(int style)
{
    m_impl->controlStyle = style;
}

ScalingMode MoviePlayer::scalingMode() const
{
    return m_impl->scaling;
}

void MoviePlayer::setScalingMode(ScalingMode mode)
{
    // A number outside the enum is pulled to the nearest mode: 7 becomes 3, Fill.
    int m = std::clamp((int)mode, 0, 3);
    m_impl->scaling = (ScalingMode)m;
    m_impl->pictureChanged();
}

bool MoviePlayer::shouldAutoplay() const
{
    return m_impl->autoplay;
}

void MoviePlayer::setShouldAutoplay(bool autoplay)
{
    // Looked at when a play is about to start by itself or through prepareToPlay(); a play under
    // way goes on.
    m_impl->autoplay = autoplay;
}

bool MoviePlayer::useApplicationAudioSession() const
{
    return m_impl->appAudioSession;
}

void MoviePlayer::setUseApplicationAudioSession(bool use)
{
    m_impl->appAudioSession = use;
}

double MoviePlayer::initialPlaybackTime() const
{
    return m_impl->initialTime;
}

void MoviePlayer::setInitialPlaybackTime(double seconds)
{
    // Negative, infinite and NaN values all become 0.
    m_impl->initialTime = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
}

double MoviePlayer::currentPlaybackTime() const
{
    return m_impl->positionNow();
}

void MoviePlayer::setCurrentPlaybackTime(double seconds)
{
    Impl& d = *m_impl;
    if (!std::isfinite(seconds))
        return;
    if (!d.session || !d.session->source->loaded()) {
        d.pendingStart = std::max(0.0, seconds);
        return;
    }
    HlsSource& src = *d.session->source;
    double old = d.positionNow();
    // With a seekable range of 30 to 90, a request for 120 lands on 90.
    double t = std::clamp(seconds, src.seekableStart(), src.seekableEnd());
    d.stopRunning();
    // The old pictures and jobs go before the source seeks, so that nothing handed over for the
    // new position is thrown away. The position is set before the seek too, as the source reads it
    // through its callback.
    d.session->worker->flush();
    d.position = t;
    src.seek(t);
    d.ready = false;
    // A second seek during the first keeps the state saved then; saving again would record a
    // seeking state as the one to return to.
    if (!d.seeking) {
        d.seeking = true;
        d.stateBeforeSeek = d.state;
    }
    if (d.stateBeforeSeek == PlaybackState::Playing)
        d.setState(t >= old ? PlaybackState::SeekingForward : PlaybackState::SeekingBackward);
    d.setLoad(kLoadStateStalled);
}

double MoviePlayer::duration() const
{
    return m_impl->duration;
}

PlaybackState MoviePlayer::playbackState() const
{
    return m_impl->state;
}

int MoviePlayer::loadState() const
{
    return m_impl->load;
}

int MoviePlayer::mediaTypes() const
{
    return m_impl->mediaTypes;
}

bool MoviePlayer::isPreparedToPlay() const
{
    // The session is tested as well because the playable bit stays set after a play ends. During a
    // stall or a seek the bit is off.
    return m_impl->session && (m_impl->load & kLoadStatePlayable);
}

void MoviePlayer::prepareToPlay()
{
    Impl& d = *m_impl;
    d.stats.prepareCalls++;
    if (d.url.empty() || d.session)
        return;
    // An earlier wish to play is kept. Without it and without autoplay, the media load and wait
    // for play().
    d.wantPlay = d.wantPlay || d.autoplay;
    d.begin();
}

void MoviePlayer::play()
{
    Impl& d = *m_impl;
    d.wantPlay = true;
    // Also the way to play again after the end or an error: a new session starts for the same
    // address.
    if (!d.session) {
        if (!d.url.empty())
            d.begin();
        return;
    }
    if (d.seeking) {
        d.stateBeforeSeek = PlaybackState::Playing;
        return;
    }
    // The state says Playing even before media are ready; the clock starts in checkReady().
    d.setState(PlaybackState::Playing);
    if (d.ready)
        d.startRunning();
}

void MoviePlayer::pause()
{
    Impl& d = *m_impl;
    // Cleared even without a session, so that media becoming ready later don't start the play.
    d.wantPlay = false;
    if (!d.session)
        return;
    if (d.seeking) {
        d.stateBeforeSeek = PlaybackState::Paused;
        return;
    }
    d.stopRunning();
    d.setState(PlaybackState::Paused);
}

void MoviePlayer::stop()
{
    Impl& d = *m_impl;
    d.stats.stopCalls++;
    // An address that never began to play still gets a finish; a second stop(), or one after the
    // end or an error, sends none.
    bool finishes = !d.url.empty() && !d.finished;
    d.reset();
    if (finishes)
        d.finish(FinishReason::UserExited);
}

std::shared_ptr<const Picture> MoviePlayer::currentPicture()
{
    Impl& d = *m_impl;
    // Brings the picture up to the present moment, so a mere request can start a stall or end the
    // play.
    d.advance();
    if (!d.current.frame)
        return d.picture && d.pictureSerial == d.currentSerial ? d.picture : nullptr;
    // Converted once per picture; callers that ask again share the same copy.
    if (!d.picture || d.pictureSerial != d.currentSerial) {
        d.picture = std::make_shared<const Picture>(detail::toPicture(*d.current.frame));
        d.pictureSerial = d.currentSerial;
    }
    return d.picture;
}

ui::Image MoviePlayer::currentImage()
{
    Impl& d = *m_impl;
    d.advance();
    if (!d.current.frame)
        return ui::Image();
    if (d.image.isNull() || d.imageSerial != d.currentSerial) {
        const AVFrame& f = *d.current.frame;
        // The last picture's memory when nothing holds it any more.
        std::vector<uint32_t> px = d.image.takePixels();
        // A failed conversion leaves a null image, which the test above takes as a reason to try
        // again on the next call.
        d.image = d.argb.convert(f, &px)
                      ? ui::Image::fromPixels(detail::frameWidth(f), detail::frameHeight(f), std::move(px))
                      : ui::Image();
        d.imageSerial = d.currentSerial;
    }
    return d.image;
}

ui::Image MoviePlayer::currentImage(const std::function<bool(int, int, int*, int*)>& pixels)
{
    Impl& d = *m_impl;
    d.advance();
    if (!d.current.frame)
        return ui::Image();
    const AVFrame& f = *d.current.frame;
    int fw = detail::frameWidth(f), fh = detail::frameHeight(f), w = 0, h = 0;
    // Beyond this many pixels the picture is scaled as it is drawn.
    constexpr int64_t kMaxPixels = 4096 * 4096;
    // The product is taken in 64 bits because 65536 by 65536 would overflow an int. 8192 by 2048
    // is exactly the limit and still passes. A refusal, an empty size or the natural size all give
    // the unscaled image.
    if (!pixels(fw, fh, &w, &h) || w <= 0 || h <= 0 || (int64_t)w * h > kMaxPixels || (w == fw && h == fh))
        return currentImage();
    if (d.sized.isNull() || d.sizedSerial != d.currentSerial || d.sized.pixelWidth() != w ||
        d.sized.pixelHeight() != h) {
        // This size has its own image and converter, so requests for the natural size and for
        // another one don't undo each other's cache.
        std::vector<uint32_t> px = d.sized.takePixels();
        d.sized = d.sizedArgb.convert(f, &px, w, h) ? ui::Image::fromPixels(w, h, std::move(px)) : ui::Image();
        d.sizedSerial = d.currentSerial;
    }
    return d.sized;
}

std::shared_ptr<ui::View> MoviePlayer::view()
{
    // Made on first request and then kept, so all callers get the same view.
    if (!m_impl->view)
        m_impl->view = std::make_shared<MoviePlayerView>(this);
    return m_impl->view;
}

int MoviePlayer::naturalWidth() const
{
    return m_impl->current.frame ? detail::frameWidth(*m_impl->current.frame) : 0;
}

int MoviePlayer::naturalHeight() const
{
    return m_impl->current.frame ? detail::frameHeight(*m_impl->current.frame) : 0;
}

void MoviePlayer::setHttpClient(net::HttpClient* client)
{
    // Sessions hold a reference to the client they began with, so it must outlive them.
    g_client = client;
}

MoviePlayer::Stats MoviePlayer::stats() const
{
    // The live counts are added to a copy; adding them to the totals would count them again at
    // each call.
    Stats s = m_impl->stats;
    if (m_impl->session) {
        s.playlistLoads += m_impl->session->source->playlistLoads();
        s.segmentFetches += m_impl->session->source->segmentFetches();
        s.segmentsSkipped += m_impl->session->source->segmentsSkipped();
    }
    return s;
}

} // namespace media
