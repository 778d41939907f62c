#pragma once
// The video analytics service: an application tracker (events, like the
// app-event service) and the video tracker of on-demand plays. A player
// adaptor binds a play to a movie player; installing the tracker on the
// player gives a play object to which the player reports its timed events,
// loading, states and the video's description; the adaptor reports the
// end of the play. Everything is recorded for tests and, for the plays the
// sampling rate admits, sent to the collector.
//
// The service can be told to fail its next call (an AnalyticsError), so
// that the callers' guards around it can be tested.
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "services/Analytics.h"

namespace svc {

struct AnalyticsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the player tells about the video it plays.
struct VideoInfo {
    std::string videoId;
    std::string sourceName;
    std::string name;
    std::string tvChannel;
    std::string address;
    std::string tag;
    std::string webChannel;
    std::string cdn;
    std::array<std::string, 6> ext; // extensions 1 to 6
    fnd::Json toJson() const;
    bool operator==(const VideoInfo& o) const = default;
};

// Play states the player reports.
enum PlayState : int {
    PlayStateInterrupted = 0,
    PlayStatePaused = 3,
    PlayStatePlaying = 4,
    PlayStateSeeking = 7,
    PlayStateStopped = 8,
};

// One thing a play object was told, in order.
struct PlayRecord {
    std::string what; // "install", "begin_event", "end_event", "loading_begin", "loading_end", "state", "video_info", "end"
    std::string name; // event name
    int value = 0;    // handle, state or success (1/0)
    fnd::Json data;   // video info, loading details
};

class PlayerAdaptor;

class PlayObject {
public:
    int number() const { return m_number; }
    const void* player() const { return m_player; }
    const std::string& videoProfileId() const { return m_videoProfile; }
    const std::string& siteProfileId() const { return m_siteProfile; }

    // A timed event; the handle ends it. An unknown or ended handle is ignored.
    int beginEvent(const std::string& name);
    void endEvent(int handle);
    void beginLoading();
    void endLoading(bool success, const fnd::Json& details = fnd::Json());
    void setState(int state);
    void setVideoInfo(const VideoInfo& info);
    const VideoInfo& videoInfo() const { return m_info; }

    bool hasEnded() const { return m_ended; }
    const std::vector<PlayRecord>& records() const { return m_records; }
    // The records of one kind, in order.
    std::vector<PlayRecord> recordsOf(const std::string& what) const;

    // Made by VideoTracker::installOnDemand.
    PlayObject(int number, const void* player, std::string videoProfile, std::string siteProfile);

private:
    friend class PlayerAdaptor;
    friend class VideoTracker;
    void record(PlayRecord r);
    void end();

    int m_number;
    const void* m_player;
    std::string m_videoProfile;
    std::string m_siteProfile;
    VideoInfo m_info;
    int m_nextHandle = 1;
    std::vector<int> m_open;
    bool m_ended = false;
    std::vector<PlayRecord> m_records;
};

class PlayerAdaptor {
public:
    explicit PlayerAdaptor(int bitRate);
    int bitRate() const { return m_bitRate; }
    // The end of the play bound to this adaptor (once; later calls do nothing).
    void playEnded();
    bool hasEnded() const { return m_ended; }
    std::shared_ptr<PlayObject> play() const { return m_play; }

private:
    friend class VideoTracker;
    int m_bitRate;
    bool m_ended = false;
    std::shared_ptr<PlayObject> m_play;
};

class VideoTracker {
public:
    static VideoTracker& shared();

    // Binds a new play of the player (identity only) to the adaptor and
    // returns its play object.
    std::shared_ptr<PlayObject> installOnDemand(const std::shared_ptr<PlayerAdaptor>& adaptor, const void* player,
                                                const std::string& videoProfileId, const std::string& siteProfileId,
                                                const VideoInfo& info);

    // One play in rate is sent to the collector (plays numbered from 0:
    // number % rate == 0); 0 or less sends none. Everything is recorded.
    void setSamplingRate(int rate);
    int samplingRate() const { return m_rate; }
    bool isSampled(const PlayObject& play) const;

    void setDebug(bool on) { m_debug = on; }
    bool debug() const { return m_debug; }

    // Every play installed, oldest first.
    const std::vector<std::shared_ptr<PlayObject>>& plays() const { return m_plays; }

    // The next call to the tracker, a play object or an adaptor throws.
    void failNextCall() { m_failNext = true; }
    // Throws when failNextCall was set (and clears it).
    void check();

    AnalyticsSender& sender() { return m_sender; }

private:
    VideoTracker();
    friend class PlayObject;
    void send(const PlayObject& play, const PlayRecord& r);

    int m_rate = 1;
    bool m_debug = false;
    bool m_failNext = false;
    int m_nextPlay = 0;
    std::vector<std::shared_ptr<PlayObject>> m_plays;
    AnalyticsSender m_sender;
};

struct AppTrackerOptions {
    bool monitorViews = false;
    bool crashReports = false;
    ReportPolicy policy = ReportPolicy::Batch;
    std::string appVersion;
};

class VideoAnalytics {
public:
    // The application tracker (its events, as the app-event service's).
    static EventTracker& appTracker();
    static void startAppTracker(const AppTrackerOptions& options);
    static const AppTrackerOptions& appTrackerOptions();
    static VideoTracker& videoTracker() { return VideoTracker::shared(); }
};

} // namespace svc
