#include "media/HlsSource.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "media/ByteFeed.h"
#include "media/DecodeWorker.h"
#include "net/HttpClient.h"

namespace media::detail {

namespace {

// Real seconds a fetch may keep a virtual clock still: a server slower than
// this makes the player run dry, as it would on the real clock.
constexpr double kFetchClockHold = 4.0;
constexpr double kPlaylistTimeout = 15;
constexpr double kSegmentTimeout = 30;
// A server's reply larger than this ends the fetch instead of filling memory.
constexpr size_t kMaxPlaylistBytes = 4u << 20;
constexpr size_t kMaxSegmentBytes = 32u << 20;
// A segment that fails is asked for again after a second, this many times.
constexpr int kSegmentAttempts = 10;
constexpr double kSegmentRetrySeconds = 1.0;
// A live playlist that fails this many refreshes in a row ends the play.
constexpr int kRefreshAttempts = 6;
// A live playlist must gain a segment within one and a half target
// durations; one that has gained none for this many, while the player
// waits at its edge, ends the play (its source has stopped).
constexpr double kStaleTargets = 6;
// Live segments skipped one after another (each failed until the window
// dropped it) before the play ends: the server serves none.
constexpr int kSkipsInARow = 3;
// Segments decoded or waiting for the decoder before the next fetch.
constexpr size_t kDecoderBacklog = 2;
// Live starts this many segments before the end of the playlist.
constexpr int kLiveStartFromEnd = 3;
constexpr double kMinTarget = 0.5;

bool isTransportStream(const std::string& b)
{
    if (b.size() < 188)
        return false;
    for (size_t i = 0; i + 188 <= b.size(); i += 188)
        if ((unsigned char)b[i] != 0x47)
            return false;
    return true;
}

std::string describe(const net::HttpResponse& r)
{
    return r.error.message.empty() ? "HTTP status " + std::to_string(r.status) : r.error.message;
}

} // namespace

HlsSource::HlsSource(net::HttpClient& http, DecodeWorker& worker, Events events, std::function<double()> position)
    : m_http(http), m_worker(worker), m_events(std::move(events)), m_position(std::move(position))
{
}

HlsSource::~HlsSource()
{
    halt();
}

void HlsSource::halt()
{
    m_failed = true;
    if (m_playlistRequest)
        m_http.cancel(m_playlistRequest);
    if (m_segmentRequest)
        m_http.cancel(m_segmentRequest);
    cutFeed();
    m_playlistRequest = m_segmentRequest = 0;
    m_edgeWait.cancel();
    m_retryWait.cancel();
    fnd::RunLoop::main().cancelTarget(this);
}

void HlsSource::load(const std::string& url, double startAt)
{
    m_startAt = startAt;
    fetchPlaylist(url, true);
}

double HlsSource::duration() const
{
    if (!m_ended || m_segments.empty())
        return 0;
    return m_segments.back().start + m_segments.back().duration - m_segments.front().start;
}

double HlsSource::seekableStart() const
{
    return m_segments.empty() ? 0 : m_segments.front().start;
}

double HlsSource::seekableEnd() const
{
    return m_segments.empty() ? 0 : m_segments.back().start + m_segments.back().duration;
}

bool HlsSource::exhausted() const
{
    return m_loaded && m_ended && !m_segmentRequest && (m_segments.empty() || m_nextSeq > m_segments.back().sequence);
}

void HlsSource::fail(MediaError e, int status, const std::string& message)
{
    if (m_failed)
        return;
    m_failed = true;
    m_edgeWait.cancel();
    m_retryWait.cancel();
    m_refreshTimer.invalidate();
    m_retryTimer.invalidate();
    m_events.failed(e, status, message);
}

void HlsSource::fetchPlaylist(const std::string& url, bool first)
{
    net::HttpRequest req;
    req.url = url;
    req.timeout = kPlaylistTimeout;
    req.clockHoldSeconds = kFetchClockHold;
    req.maxBodyBytes = kMaxPlaylistBytes;
    m_playlistRequest = m_http.start(std::move(req), [this, first, url](const net::HttpResponse& r) {
        m_playlistRequest = 0;
        onPlaylist(r, first, url);
    });
}

void HlsSource::onPlaylist(const net::HttpResponse& r, bool first, const std::string& url)
{
    if (m_failed)
        return;
    m_playlistLoads++;
    if (!r.ok()) {
        if (first || ++m_refreshFailures >= kRefreshAttempts)
            return fail(MediaError::FetchFailed, r.status, "the playlist could not be fetched: " + describe(r));
        return scheduleRefresh(false);
    }
    // Addresses inside are relative to where the playlist came from.
    std::string base = r.url.empty() ? url : r.url;
    auto pl = parseHlsPlaylist(r.body, base);
    if (!pl)
        return fail(MediaError::NotAPlaylist, r.status,
                    "the reply is not a playlist, or numbers its segments past the largest number");
    if (pl->isMaster) {
        if (!first || m_viaMaster || pl->variants.empty())
            return fail(MediaError::NotAPlaylist, r.status, "the master playlist names no playable variant");
        m_viaMaster = true;
        m_mediaUrl = pl->variants.front().url;
        return fetchPlaylist(m_mediaUrl, true);
    }
    m_refreshFailures = 0;
    if (m_mediaUrl.empty())
        m_mediaUrl = url;
    bool changed;
    if (first) {
        if (pl->ended && pl->segments.empty())
            return fail(MediaError::NotAPlaylist, r.status, "the playlist lists no segment");
        takeFirst(*pl);
        changed = true;
    } else {
        changed = merge(*pl);
    }
    if (!pl->segments.empty())
        m_windowFirst = pl->segments.front().sequence;
    if (changed)
        m_lastGrowth = fnd::steadySeconds();
    else if (!pl->ended && atLiveEdge() && fnd::steadySeconds() - m_lastGrowth >= kStaleTargets * m_target)
        return fail(MediaError::FetchFailed, r.status,
                    "the live playlist has had no new segment for " +
                        std::to_string((int)std::lround(fnd::steadySeconds() - m_lastGrowth)) + " s");
    m_ended = pl->ended;
    if (!m_ended)
        scheduleRefresh(changed);
    poke();
    m_events.changed();
}

void HlsSource::takeFirst(const HlsPlaylist& pl)
{
    m_target = std::max(kMinTarget, pl.targetDuration > 0 ? pl.targetDuration : 2.0);
    m_lastGrowth = fnd::steadySeconds();
    double t = 0;
    for (const HlsSegment& s : pl.segments) {
        m_segments.push_back({s.sequence, s.url, t, s.duration, s.discontinuity});
        t += s.duration;
    }
    m_loaded = true;
    if (m_segments.empty()) { // a live list that has only begun
        m_nextSeq = pl.mediaSequence;
        return;
    }
    double begin;
    if (pl.ended) {
        begin = std::clamp(m_startAt < 0 ? 0.0 : m_startAt, 0.0, t);
    } else if (pl.startOffset) {
        begin = std::clamp(*pl.startOffset >= 0 ? *pl.startOffset : t + *pl.startOffset, 0.0, t);
    } else {
        size_t i = m_segments.size() > (size_t)kLiveStartFromEnd ? m_segments.size() - kLiveStartFromEnd : 0;
        begin = m_segments[i].start;
    }
    m_startPosition = begin;
    seek(begin);
}

bool HlsSource::merge(const HlsPlaylist& pl)
{
    if (pl.segments.empty())
        return false;
    int64_t last = m_segments.empty() ? pl.mediaSequence - 1 : m_segments.back().sequence;
    double end = seekableEnd();
    if (pl.segments.back().sequence < (m_segments.empty() ? 0 : m_segments.front().sequence)) {
        // The numbering began again (the source restarted): carry on with
        // the new segments from near their end.
        m_segments.clear();
        size_t i = pl.segments.size() > (size_t)kLiveStartFromEnd ? pl.segments.size() - kLiveStartFromEnd : 0;
        m_nextSeq = pl.segments[i].sequence;
        last = pl.segments.front().sequence - 1;
    }
    bool added = false;
    for (const HlsSegment& s : pl.segments) {
        if (s.sequence <= last)
            continue;
        m_segments.push_back({s.sequence, s.url, end, s.duration, s.discontinuity});
        end += s.duration;
        last = s.sequence;
        added = true;
    }
    // Only the current window and what is still to be played are kept.
    int64_t keepFrom = std::min(pl.segments.front().sequence, m_nextSeq);
    while (m_segments.size() > 1 && (m_segments.front().sequence < keepFrom || m_segments.size() > kMaxPlaylistEntries))
        m_segments.pop_front();
    return added;
}

bool HlsSource::atLiveEdge() const
{
    if (m_ended || !m_loaded)
        return false;
    bool nothingLeft = m_segments.empty() || m_nextSeq > m_segments.back().sequence;
    return nothingLeft && !m_segmentRequest && m_fetchedUntil - m_position() < m_target;
}

void HlsSource::scheduleRefresh(bool changed)
{
    m_refreshTimer.invalidate();
    m_edgeWait.cancel();
    // A playlist that did not change is asked for again sooner.
    double wait = changed ? m_target : m_target / 2;
    if (atLiveEdge()) {
        // The player waits for the source: a virtual clock stands still,
        // but not for longer than a source may stand still before the
        // play ends.
        double now = fnd::steadySeconds();
        if (m_edgeSince < 0)
            m_edgeSince = now;
        bool hold = now - m_edgeSince < kStaleTargets * m_target + 2;
        m_edgeWait.start(m_target / 2, [this] { refresh(); }, hold);
        return;
    }
    if (changed)
        m_edgeSince = -1;
    m_refreshTimer = fnd::RunLoop::main().postAfter(wait, [this] { refresh(); }, this);
}

void HlsSource::refresh()
{
    if (m_failed || m_playlistRequest)
        return;
    m_refreshTimer.invalidate();
    m_edgeWait.cancel();
    fetchPlaylist(m_mediaUrl, false);
}

void HlsSource::cutFeed()
{
    if (m_feed)
        m_feed->cancel();
    m_feed.reset();
}

void HlsSource::seek(double t)
{
    if (m_segmentRequest) {
        m_http.cancel(m_segmentRequest);
        m_segmentRequest = 0;
    }
    cutFeed();
    m_retryTimer.invalidate();
    m_retryWait.cancel();
    m_segmentFailures = 0;
    if (m_segments.empty())
        return;
    const Known* at = &m_segments.front();
    for (const Known& k : m_segments)
        if (k.start <= t)
            at = &k;
    m_nextSeq = at->sequence;
    m_skipSeq = at->sequence;
    m_skipBefore = t;
    m_fetchedUntil = at->start;
    poke();
}

const HlsSource::Known* HlsSource::nextToFetch()
{
    for (const Known& k : m_segments)
        if (k.sequence >= m_nextSeq) {
            // A live window that moved past the next segment: carry on
            // from the oldest one still listed.
            m_nextSeq = k.sequence;
            return &k;
        }
    return nullptr;
}

void HlsSource::poke()
{
    if (m_failed || !m_loaded)
        return;
    if (!m_segmentRequest && !m_retryTimer.isValid() && !m_retryWait.pending() &&
        m_worker.pendingJobs() < kDecoderBacklog) {
        if (const Known* k = nextToFetch()) {
            // A live segment that failed and has left the window since is
            // gone for good.
            if (m_segmentFailures > 0 && !m_ended && k->sequence < m_windowFirst)
                return skipSegment(*k, 0);
            return fetchSegment(*k);
        }
    }
    // At the live edge a refresh due later on the run-loop clock comes now.
    if (m_refreshTimer.isValid() && !m_playlistRequest && atLiveEdge())
        refresh();
}

void HlsSource::fetchSegment(const Known& k)
{
    net::HttpRequest req;
    req.url = k.url;
    req.timeout = kSegmentTimeout;
    req.clockHoldSeconds = kFetchClockHold;
    req.maxBodyBytes = kMaxSegmentBytes;
    // Nothing decoded or waiting to be: the player waits for this segment's
    // first pictures, and gets them as soon as their bytes are in.
    if (k.sequence == m_skipSeq && m_worker.pendingJobs() == 0 && m_worker.queuedFrames() == 0) {
        m_feed = std::make_shared<ByteFeed>();
        req.onBody = [feed = m_feed](const char* data, size_t size) { feed->append(data, size); };
        DecodeWorker::Job job;
        job.sequence = k.sequence;
        job.start = k.start;
        job.duration = k.duration;
        job.skipBefore = m_skipBefore;
        job.discontinuity = k.discontinuity;
        job.feed = m_feed;
        m_worker.push(std::move(job));
    }
    m_segmentFetches++;
    m_segmentRequest = m_http.start(std::move(req), [this, k](const net::HttpResponse& r) {
        m_segmentRequest = 0;
        onSegment(k, r);
    });
}

void HlsSource::onSegment(const Known& k, const net::HttpResponse& r)
{
    if (m_failed)
        return;
    std::shared_ptr<ByteFeed> fed = std::move(m_feed);
    if (fed && (!r.ok() || !isTransportStream(r.body))) {
        // What the decoder made of the part that came goes: the segment is
        // fetched again, skipped or the play ends, as for any other.
        fed->cancel();
        m_worker.flush();
        fed.reset();
    }
    if (!r.ok()) {
        // A live segment the window has dropped is skipped, as is one that
        // failed every attempt while later ones are listed: the play goes
        // on after a stall.
        bool live = !m_ended;
        if (live && k.sequence < m_windowFirst)
            return skipSegment(k, r.status);
        if (++m_segmentFailures >= kSegmentAttempts) {
            if (live && !m_segments.empty() && m_segments.back().sequence > k.sequence)
                return skipSegment(k, r.status);
            return fail(MediaError::FetchFailed, r.status, "segment " + std::to_string(k.sequence) +
                                                                " could not be fetched: " + describe(r));
        }
        // A live source makes its segments in real time: its retries wait
        // real seconds (holding a virtual clock, as a fetch does), and each
        // asks for the playlist too, to see whether the window moved on.
        if (live)
            m_retryWait.start(
                kSegmentRetrySeconds,
                [this] {
                    refresh();
                    poke();
                },
                true);
        else
            m_retryTimer = fnd::RunLoop::main().postAfter(kSegmentRetrySeconds, [this] { poke(); }, this);
        return m_events.changed();
    }
    if (!isTransportStream(r.body))
        return fail(MediaError::Undecodable, r.status, "segment " + std::to_string(k.sequence) +
                                                           " is not a transport stream (sync lost)");
    m_segmentFailures = 0;
    m_skippedInARow = 0;
    if (fed) {
        fed->finish(); // the decoder has it already
    } else {
        DecodeWorker::Job job;
        job.sequence = k.sequence;
        job.start = k.start;
        job.duration = k.duration;
        job.skipBefore = k.sequence == m_skipSeq ? m_skipBefore : k.start;
        job.discontinuity = k.discontinuity;
        job.bytes = r.body;
        m_worker.push(std::move(job));
    }
    m_fetchedUntil = k.start + k.duration;
    m_nextSeq = k.sequence + 1;
    poke();
    m_events.changed();
}

void HlsSource::skipSegment(const Known& k, int status)
{
    m_segmentFailures = 0;
    m_retryTimer.invalidate();
    m_retryWait.cancel();
    m_skipped++;
    if (++m_skippedInARow >= kSkipsInARow)
        return fail(MediaError::FetchFailed, status,
                    std::to_string(m_skippedInARow) + " live segments in a row could not be fetched");
    m_nextSeq = k.sequence + 1;
    poke();
    m_events.changed();
}

} // namespace media::detail
