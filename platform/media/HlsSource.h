#pragma once
// Where the movie player's media come from: it fetches the playlist (a
// master's first variant), keeps a live playlist fresh, and fetches the
// segments in play order over the platform's HTTP client, handing each to
// the decoding thread. Everything runs on the main loop.
//
// Timeline: 0 is the start of the first segment of the first playlist;
// each later segment starts where the one before it ended.
// Live refresh: every target duration while segments wait to be fetched;
// at the live edge (nothing left to fetch and less than a target duration
// fetched ahead of the position) the playlist is asked for again after
// half a target duration of real time, holding a virtual clock still (for
// a bounded while) since the source makes its segments in real time.
// A live playlist that gains no segment for several target durations while
// the player waits at its edge ends the play with an error; a live segment
// that fails until the window drops it is skipped (a stall, not an end).
// Internal to the media layer.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "media/HlsPlaylist.h"
#include "media/MediaTypes.h"
#include "media/RealTimeWait.h"
#include "net/HttpTypes.h"

namespace net {
class HttpClient;
}

namespace media::detail {

class ByteFeed;
class DecodeWorker;

class HlsSource {
public:
    struct Events {
        std::function<void()> changed; // playlist or segments moved on: the player looks again
        std::function<void(MediaError, int status, const std::string& message)> failed;
    };

    HlsSource(net::HttpClient& http, DecodeWorker& worker, Events events, std::function<double()> position);
    ~HlsSource();
    HlsSource(const HlsSource&) = delete;
    HlsSource& operator=(const HlsSource&) = delete;

    // startAt: where an on-demand play begins (< 0: at the start); a live
    // play begins near the edge whatever it says.
    void load(const std::string& url, double startAt);

    bool loaded() const { return m_loaded; }
    bool ended() const { return m_ended; }
    // The whole length of a complete playlist; 0 while it is live.
    double duration() const;
    double startPosition() const { return m_startPosition; }
    double seekableStart() const;
    double seekableEnd() const;
    // Complete, and every segment has gone to the decoder.
    bool exhausted() const;
    double fetchedUntil() const { return m_fetchedUntil; }

    void seek(double t);
    // Cancels everything it has under way; no event follows.
    void halt();
    // Fetches what is due; the player calls it as the position moves.
    void poke();

    int playlistLoads() const { return m_playlistLoads; }
    int segmentFetches() const { return m_segmentFetches; }
    // Live segments given up on (the play stalled over them).
    int segmentsSkipped() const { return m_skipped; }

private:
    struct Known {
        int64_t sequence = 0;
        std::string url;
        double start = 0, duration = 0;
        bool discontinuity = false; // a break in timestamps or format before it
    };

    void fetchPlaylist(const std::string& url, bool first);
    void onPlaylist(const net::HttpResponse& r, bool first, const std::string& url);
    void takeFirst(const HlsPlaylist& pl);
    bool merge(const HlsPlaylist& pl); // true when segments were added
    void scheduleRefresh(bool changed);
    void refresh();
    void fetchSegment(const Known& k);
    void onSegment(const Known& k, const net::HttpResponse& r);
    void cutFeed();
    void skipSegment(const Known& k, int status);
    void fail(MediaError e, int status, const std::string& message);
    bool atLiveEdge() const;
    const Known* nextToFetch();

    net::HttpClient& m_http;
    DecodeWorker& m_worker;
    Events m_events;
    std::function<double()> m_position;

    std::string m_mediaUrl;
    bool m_viaMaster = false;
    bool m_loaded = false, m_ended = false, m_failed = false;
    double m_startAt = -1;
    double m_startPosition = 0;
    double m_target = 2;
    std::deque<Known> m_segments;
    int64_t m_nextSeq = 0;
    int64_t m_skipSeq = -1;
    double m_skipBefore = 0;
    double m_fetchedUntil = 0;

    net::RequestId m_playlistRequest = 0;
    net::RequestId m_segmentRequest = 0;
    // The segment being fetched goes to the decoder as it downloads when
    // the player waits for it from nothing (a start, a seek): its first
    // pictures need not wait for its last bytes.
    std::shared_ptr<ByteFeed> m_feed;
    fnd::Timer m_retryTimer;
    fnd::Timer m_refreshTimer;
    RealTimeWait m_edgeWait;
    RealTimeWait m_retryWait; // a live segment's next attempt
    double m_edgeSince = -1; // real seconds when the edge wait began holding the clock
    int m_segmentFailures = 0;
    int64_t m_windowFirst = -1; // the first sequence of the latest playlist
    double m_lastGrowth = 0;    // real seconds when the playlist last gained a segment
    int m_skipped = 0;
    int m_skippedInARow = 0;
    int m_refreshFailures = 0;
    int m_playlistLoads = 0;
    int m_segmentFetches = 0;
};

} // namespace media::detail
