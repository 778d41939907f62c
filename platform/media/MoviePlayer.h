#pragma once
// The movie player: it really fetches and decodes the HTTP live stream it
// is given (a master playlist's first variant, media playlists, live
// windows kept fresh, on-demand seeking; H.264 pictures are decoded, AAC
// sound is decoded and dropped) and shows the picture at its position.
//
// Everything is called on the main thread; decoding runs on a thread of
// the player's own. The position follows the run-loop clock while the
// player plays and has decoded media for it; when the media run out it
// holds (load state "stalled") until they come. On a virtual clock time
// stands still while the player decodes or fetches (a fetch for at most a
// few real seconds), so a test that runs the loop with runUntil sees exact
// positions; a slow or missing segment still makes it stall.
//
// Notifications (MediaTypes.h) go out on the main loop after the change
// that caused them, in order, with the player as the object; a player
// destroyed meanwhile posts nothing more. Two players may play at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/MediaTypes.h"

namespace net {
class HttpClient;
}
namespace ui {
class Image;
class View;
} // namespace ui

namespace media {

class MoviePlayer {
public:
    MoviePlayer();
    explicit MoviePlayer(const std::string& contentURL);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // An http or https address of a playlist; "" clears. A new address ends
    // the current play (no finish notification); with autoplay on, a
    // non-empty one starts loading on the next turn of the loop unless
    // prepareToPlay comes first.
    const std::string& contentURL() const;
    void setContentURL(const std::string& url);

    SourceType movieSourceType() const;
    void setMovieSourceType(SourceType type);
    int controlStyle() const;
    void setControlStyle(int style);
    ScalingMode scalingMode() const;
    void setScalingMode(ScalingMode mode);
    bool shouldAutoplay() const;
    void setShouldAutoplay(bool autoplay);
    bool useApplicationAudioSession() const;
    void setUseApplicationAudioSession(bool use);

    // Where an on-demand play begins; a live play begins near its edge.
    double initialPlaybackTime() const;
    void setInitialPlaybackTime(double seconds);
    // The position, in seconds. Setting it seeks (clamped to what can be
    // played); before the playlist is known it sets where the play begins.
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    // The length of a complete playlist; 0 while live or unknown.
    double duration() const;

    PlaybackState playbackState() const;
    int loadState() const;
    int mediaTypes() const;
    bool isPreparedToPlay() const;

    void prepareToPlay();
    void play();
    void pause();
    // Ends the play; the finish notification (reason "user exited") follows
    // once, and only when an address was held and the play had not already
    // finished.
    void stop();

    // The view that shows the picture (MoviePlayerView), made on first use.
    std::shared_ptr<ui::View> view();
    // The picture at the current position; null before the first.
    std::shared_ptr<const Picture> currentPicture();
    // The same as an image to draw (null before the first).
    ui::Image currentImage();
    // The same converted straight to the size `pixels` gives for the
    // picture's own width and height (false from it: the picture's own
    // size), so that it is drawn with no further scaling.
    ui::Image currentImage(const std::function<bool(int width, int height, int* toWidth, int* toHeight)>& pixels);
    // The size of the pictures being decoded (0 x 0 before the first).
    int naturalWidth() const;
    int naturalHeight() const;

    // The client players fetch with from their next play on (the shared
    // one when null). Tests give one of their own so that its connections
    // close with the test.
    static void setHttpClient(net::HttpClient* client);

    // What tests read.
    struct Stats {
        int prepareCalls = 0;
        int stopCalls = 0;
        int64_t framesDecoded = 0;  // pictures of segments decoded to the end
        int64_t audioFramesDecoded = 0;
        int64_t framesShown = 0;    // pictures that became the current one
        int segmentsDecoded = 0;
        int stalls = 0;
        int playlistLoads = 0;
        int segmentFetches = 0;
        int segmentsSkipped = 0; // live segments given up on
    };
    Stats stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace media
