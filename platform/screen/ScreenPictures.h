#pragma once
// The pictures a browser shows. On the main loop, while someone watches
// and at most 30 times a second, the main screen's windows are drawn at
// scale 2 with what the phone draws over them (status bar, keyboard,
// alerts), turned as the device is held; a connected external screen's
// windows are drawn too. Only what changed is drawn: views report the
// parts their changes touch (ui/Damage.h), and a picture is the last one
// with those parts drawn again; a turn with nothing reported draws
// nothing. A new orientation, size, set of windows or overlay draws the
// whole picture, and so does, now and then, a turn (more often with
// changes): what a change failed to report shows then. Each screen draws into pixel
// buffers it reuses; only a picture that differs from the last one is
// published under a new number, with the part that changed, and with no
// copy: the buffer drawn into is the picture. HTTP threads wait for the
// published state to move and encode what a browser asks for (ScreenShot).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

#include "ScreenGeometry.h"
#include "ScreenOverlay.h"
#include "ScreenShot.h"
#include "ui/Damage.h"
#include "ui/Geometry.h"

namespace ui {

class Screen;
class VideoView;
class Window;

enum class ScreenWhich { Main = 0, External = 1 };

struct ScreenPicture {
    uint64_t seq = 0; // 0: none yet
    std::shared_ptr<const ScreenShot> shot;
    Size points;     // the picture's size in points (as shown)
    double scale = 0; // pixels per point
    // The whole picture as JPEG (made by the first caller); null when none.
    std::shared_ptr<const std::string> jpeg() const { return shot ? shot->jpeg() : nullptr; }
};

// The stream a video view of the main screen shows, and where: a page may
// play it itself under the picture.
struct ScreenVideo {
    std::string address; // "" when no video shows
    bool playing = false;
    bool onDemand = false;
    double time = 0;           // seconds, when it was published
    std::string fit;           // CSS object-fit: contain, cover, fill or none
    double width = 0, height = 0; // the view's bounds, points
    // The view's bounds to picture points (a, b, c, d, e, f as in CSS).
    double matrix[6] = {1, 0, 0, 1, 0, 0};
    // The pictures leave the view clear: the page shows the stream there.
    bool left = false;
    // Whether a page shows it differently (time moves on by itself).
    bool differs(const ScreenVideo& o, double elapsed) const;
};

// Who asks for the pictures: a page that plays the video itself, one that
// wants it in the pictures, or a request that says neither (input).
enum class ScreenWatcher { Either, PlaysVideo, WantsVideoPixels };

struct ScreenStatus {
    uint64_t version = 0;
    ScreenVideo video;
    ScreenPicture main;
    ScreenPicture external; // seq 0 while none is connected
    bool externalConnected = false;
    bool background = false;
    // Quarter turns clockwise of the main picture (the device's hold).
    int turns = 0;
    // A text input is being edited: keys reach it.
    bool typing = false;
};

class ScreenPictures : private DamageListener {
public:
    struct Options {
        double maxRate = 30;      // pictures a second, at most
        double scale = 2;         // main screen pixels per point
        double jpegQuality = 0.8; // 0..1
        double idleSeconds = 5;   // no watcher this long: drawing stops
        // A spare picture buffer (2.9 MB) not needed this long goes: a
        // screen that stands still while watched holds only its last picture.
        double spareIdleSeconds = 2;
        int externalMaxWidth = 960;
        // The whole picture is drawn again at least this often while
        // changes come, and this often while none come (0: only when the
        // scene changes): a change that went unreported shows then.
        double wholeEverySeconds = 2;
        double wholeWhenStillSeconds = 10;
    };
    // Main thread.
    ScreenPictures();
    explicit ScreenPictures(Options options);
    ~ScreenPictures() override;
    ScreenPictures(const ScreenPictures&) = delete;
    ScreenPictures& operator=(const ScreenPictures&) = delete;

    // --- main thread
    // Draws what changed on both screens now (everything the first time);
    // whether a new main picture went to the browsers (false when nothing
    // changed or it equals the last one).
    bool drawNow();
    // The next drawNow draws the whole pictures.
    void drawWholeNext();
    // The pixels of the main picture the last drawNow drew (empty: none).
    PixelRect lastDrawn() const { return m_lastDrawn; }
    // How the last main picture lies over the window (for input).
    const ScreenGeometry& geometry() const { return m_geometry; }
    const ScreenOverlay& overlay() const { return m_overlay; }
    // The windows of the main screen and of a connected external screen
    // that show, back to front.
    static std::vector<Window*> windowsOn(const Screen* screen);

    // --- any thread
    // Someone watches: drawing runs (it stops idleSeconds after the last call
    // while nobody waits).
    // A watcher that plays the video itself has the pictures leave it
    // clear while nobody who wants its pixels watched for idleSeconds.
    void watched(ScreenWatcher who = ScreenWatcher::Either);
    // Waits until the state's version passes `after` (or the time is up, or
    // close() was called) and returns the state; `who` watches meanwhile.
    ScreenStatus waitStatus(uint64_t after, double seconds, ScreenWatcher who = ScreenWatcher::Either);
    ScreenStatus status() const;
    // The server is stopping: every waiter returns now and later ones at
    // once; drawing ends.
    void close();
    // Pictures drawn (wholly or in part) and pictures published, for tests.
    uint64_t drawCount() const;
    uint64_t publishCount() const;
    // Every picture drawn so far is published (or dropped as unchanged):
    // always, since drawing publishes; kept for callers that wait on it.
    bool settled() const;
    // Pixel buffers allocated (not reused) for the main screen's pictures.
    uint64_t bufferAllocations() const { return m_pools[0].allocations(); }
    // This run's own name (16 hex digits, drawn at random when made): a
    // page that shows another run's picture sees that by it. Versions and
    // picture numbers count anew in every run.
    const std::string& run() const { return m_run; }

private:
    void damaged(const Screen* screen, const Rect& r) override;
    void videoChanged(const Screen* screen, const Rect& r) override;
    // The video view whose stream a page may play, and how it shows; null
    // when none does.
    VideoView* findVideo(const std::vector<Window*>& windows, ScreenVideo* out) const;
    // Pictures leave the video out now.
    bool videoLeftOut() const;
    void publishVideo(const ScreenVideo& video);
    void stopListening();
    void tick();
    void scheduleTick(double delay);
    // Draws a screen; true when it differs from the last and was published.
    bool drawMain();
    bool drawExternal(Screen* external);
    // A black surface over a buffer of the screen's pool (whole pixels);
    // with `part`, the last picture with that part black. covered: what is
    // drawn paints all of it (no black needed).
    cairo_t* blackCanvas(ScreenWhich which, int w, int h, ScreenFramePool::Buffer* buffer,
                         const PixelRect* part = nullptr, bool covered = false);
    // `part`: the only place where the picture may differ from the last.
    // `clear`: where the picture is left transparent (the video).
    bool handOver(ScreenWhich which, ScreenFramePool::Buffer pixels, int w, int h, double scale, Size points,
                  const PixelRect* part = nullptr, PixelRect clear = PixelRect());
    void publishFlags(bool connected, bool background, int turns, bool typing);

    Options m_options;
    const std::string m_run;
    ScreenGeometry m_geometry;
    ScreenOverlay m_overlay;
    ScreenFramePool m_pools[2];
    // The last picture published of each screen and its number (main thread).
    std::shared_ptr<const ScreenShot> m_last[2];
    uint64_t m_lastSeq[2] = {0, 0};
    // What changed since each screen's last picture (screen points), and
    // whether all of it is to be drawn; what the last picture showed
    // besides the views (size, turns, windows, overlay) in one text.
    bool m_listening = false;
    Rect m_damage[2];
    bool m_whole[2] = {true, true};
    std::string m_scene[2];
    double m_lastWhole = -1e9; // steady seconds
    PixelRect m_lastDrawn;
    bool m_ticking = false; // guarded by m_mutex
    double m_lastWatched = -1e9; // steady seconds; guarded by m_mutex
    int m_waiters = 0;           // guarded by m_mutex
    double m_lastPlaysVideo = -1e9, m_lastWantsPixels = -1e9; // guarded by m_mutex
    int m_videoWaiters = 0, m_pixelWaiters = 0;                // guarded by m_mutex
    // The screen points of the video left clear in the last picture (its
    // new pictures change nothing there) and when the published video
    // state was taken (steady seconds).
    Rect m_videoHole;
    double m_videoPublished = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    ScreenStatus m_status;
    uint64_t m_nextSeq = 0;
    uint64_t m_draws = 0, m_published = 0;
    bool m_stopping = false;
};

} // namespace ui
