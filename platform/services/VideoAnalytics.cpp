/*
 * Records what players report about their plays and forwards the sampled ones to a collector.
 * installOnDemand() creates a play and ties it to an adaptor. The play's public reporting methods
 * call VideoTracker::check(), which may throw, before they change anything; then record() stores
 * the entry and passes it to VideoTracker::send(), which applies the sampling rate and queues JSON
 * on the sender. The tracker, with its failure switch and play counter, is one object for the
 * process.
 */
#include "services/VideoAnalytics.h"

#include <algorithm>

#include "foundation/Settings.h"

namespace svc {

namespace {
// A play keeps at most this many records, and this many timed events open.
constexpr size_t kMaxPlayRecords = 10000;
constexpr size_t kMaxOpenEvents = 256;
// The tracker remembers this many plays.
constexpr size_t kMaxPlays = 1000;
} // namespace

fnd::Json VideoInfo::toJson() const
{
    fnd::Json j = fnd::Json::object();
    j.set("video_id", videoId)
        .set("source_name", sourceName)
        .set("name", name)
        .set("tv_channel", tvChannel)
        .set("address", address)
        .set("tag", tag)
        .set("web_channel", webChannel)
        .set("cdn", cdn);
    // Keys count from 1: ext[0] becomes "ext1" and ext[5] becomes "ext6".
    for (size_t i = 0; i < ext.size(); ++i)
        j.set("ext" + std::to_string(i + 1), ext[i]);
    return j;
}

PlayObject::PlayObject(int number, const void* player, std::string videoProfile, std::string siteProfile)
    : m_number(number), m_player(player), m_videoProfile(std::move(videoProfile)), m_siteProfile(std::move(siteProfile))
{
}

void PlayObject::record(PlayRecord r)
{
    // Makes room by dropping the oldest entry, which at first is the "install" record. This limits
    // the local history, not what is sent.
    if (m_records.size() >= kMaxPlayRecords)
        m_records.erase(m_records.begin());
    m_records.push_back(r);
    VideoTracker::shared().send(*this, r);
}

// Handles start at 1 and are unique within one play, not across plays, so 0 is free to mean "no
// event".
int PlayObject::beginEvent(const std::string& name)
{
    VideoTracker::shared().check();
    int handle = m_nextHandle++;
    // With 256 events open, the next one pushes out the oldest; a later endEvent() for that handle
    // finds nothing and leaves no record.
    if (m_open.size() >= kMaxOpenEvents)
        m_open.erase(m_open.begin());
    m_open.push_back(handle);
    record({"begin_event", name, handle, fnd::Json()});
    return handle;
}

void PlayObject::endEvent(int handle)
{
    VideoTracker::shared().check();
    auto it = std::find(m_open.begin(), m_open.end(), handle);
    if (it == m_open.end())
        return;
    m_open.erase(it);
    // The name is left empty, so an end is matched to its beginning by the handle in value.
    record({"end_event", "", handle, fnd::Json()});
}

void PlayObject::beginLoading()
{
    VideoTracker::shared().check();
    record({"loading_begin", "", 0, fnd::Json()});
}

void PlayObject::endLoading(bool success, const fnd::Json& details)
{
    VideoTracker::shared().check();
    record({"loading_end", "", success ? 1 : 0, details});
}

void PlayObject::setState(int state)
{
    VideoTracker::shared().check();
    record({"state", "", state, fnd::Json()});
}

void PlayObject::setVideoInfo(const VideoInfo& info)
{
    VideoTracker::shared().check();
    m_info = info;
    record({"video_info", "", 0, info.toJson()});
}

// Reached from playEnded() and from a reinstall on the same adaptor; m_ended keeps it to one "end"
// record. It does not call check(), so a forced failure cannot interrupt it. Events still open are
// forgotten without an "end_event".
void PlayObject::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_open.clear();
    record({"end", "", 0, fnd::Json()});
}

std::vector<PlayRecord> PlayObject::recordsOf(const std::string& what) const
{
    std::vector<PlayRecord> out;
    for (const PlayRecord& r : m_records)
        if (r.what == what)
            out.push_back(r);
    return out;
}

PlayerAdaptor::PlayerAdaptor(int bitRate) : m_bitRate(bitRate) {}

void PlayerAdaptor::playEnded()
{
    // Comes before the m_ended test, so even a repeated call uses up a forced failure. When it
    // throws, m_ended is unchanged and the call can be made again.
    VideoTracker::shared().check();
    if (m_ended)
        return;
    m_ended = true;
    if (m_play)
        m_play->end();
}

VideoTracker::VideoTracker() : m_sender("video") {}

VideoTracker& VideoTracker::shared()
{
    // Never destroyed: batches may still be in flight at exit.
    static VideoTracker* tracker = [] {
        auto* t = new VideoTracker();
        // The video side files its batches under the site profile.
        t->m_sender.enable(fnd::Settings::get("report_sp"), ReportPolicy::Batch);
        return t;
    }();
    return *tracker;
}

void VideoTracker::check()
{
    if (m_failNext) {
        // Cleared before the throw, so one failNextCall() fails one call.
        m_failNext = false;
        throw AnalyticsError("the video analytics service failed");
    }
}

// Both throws come before any change, so a failed install leaves the adaptor with its former play.
std::shared_ptr<PlayObject> VideoTracker::installOnDemand(const std::shared_ptr<PlayerAdaptor>& adaptor,
                                                          const void* player, const std::string& videoProfileId,
                                                          const std::string& siteProfileId, const VideoInfo& info)
{
    check();
    if (!adaptor)
        throw AnalyticsError("no player adaptor");
    auto play = std::make_shared<PlayObject>(m_nextPlay++, player, videoProfileId, siteProfileId);
    // Set directly, because setVideoInfo() would call check() again and put a "video_info" record
    // ahead of "install".
    play->m_info = info;
    // An adaptor can be reused: the former play gets its "end" before the new play's "install",
    // and clearing m_ended below lets playEnded() work again.
    if (adaptor->m_play && !adaptor->m_play->hasEnded())
        adaptor->m_play->end();
    adaptor->m_play = play;
    adaptor->m_ended = false;
    // Leaving this list does not destroy a play that an adaptor or player still holds.
    if (m_plays.size() >= kMaxPlays)
        m_plays.erase(m_plays.begin());
    m_plays.push_back(play);
    fnd::Json details = fnd::Json::object();
    details.set("bit_rate", adaptor->bitRate()).set("video", info.toJson());
    play->record({"install", "", 0, details});
    return play;
}

void VideoTracker::setSamplingRate(int rate)
{
    check();
    m_rate = rate;
}

// A rate of 3 admits plays 0, 3, 6 and so on. The test for a positive rate also prevents a
// division by zero. send() asks for each record, so changing the rate affects plays already
// running.
bool VideoTracker::isSampled(const PlayObject& play) const
{
    return m_rate > 0 && play.number() % m_rate == 0;
}

void VideoTracker::send(const PlayObject& play, const PlayRecord& r)
{
    if (!isSampled(play))
        return;
    fnd::Json j = fnd::Json::object();
    j.set("type", r.what).set("play", play.number()).set("vp", play.videoProfileId()).set("sp", play.siteProfileId());
    if (!r.name.empty())
        j.set("name", r.name);
    // These three kinds carry a value of 0 that means nothing, so it is not sent.
    if (r.what != "install" && r.what != "video_info" && r.what != "end")
        j.set("value", r.value);
    if (!r.data.isNull())
        j.set("data", r.data);
    m_sender.enqueue(std::move(j));
}

namespace {
AppTrackerOptions& options()
{
    static AppTrackerOptions o;
    return o;
}
} // namespace

// Created on first use and not destroyed, so it can still be used while the process exits.
EventTracker& VideoAnalytics::appTracker()
{
    static EventTracker* tracker = new EventTracker("video-app");
    return *tracker;
}

void VideoAnalytics::startAppTracker(const AppTrackerOptions& o)
{
    options() = o;
    appTracker().start(fnd::Settings::get("report_sp"), o.policy, o.appVersion);
}

const AppTrackerOptions& VideoAnalytics::appTrackerOptions()
{
    return options();
}

} // namespace svc
