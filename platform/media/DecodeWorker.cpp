#include "media/DecodeWorker.h"

#include <algorithm>

#include "foundation/RunLoop.h"

namespace media::detail {

DecodeWorker::DecodeWorker(std::function<void()> notify) : m_notify(std::move(notify))
{
    m_thread = std::thread([this] { run(); });
}

DecodeWorker::~DecodeWorker()
{
    std::vector<std::shared_ptr<ByteFeed>> cut;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
        m_hold.reset();
        cut = feeds();
    }
    // A decoder waiting for bytes stops waiting.
    for (auto& feed : cut)
        feed->cancel();
    m_wake.notify_all();
    m_thread.join();
}

bool DecodeWorker::canWork()
{
    if (m_frames.size() >= kFrameCapacity)
        m_refilling = false;
    else if (m_frames.size() <= kFrameLowMark)
        m_refilling = true;
    return (m_busy ? !m_feedStarved : !m_jobs.empty()) && m_refilling;
}

std::vector<std::shared_ptr<ByteFeed>> DecodeWorker::feeds() const
{
    std::vector<std::shared_ptr<ByteFeed>> out;
    if (m_openFeed)
        out.push_back(m_openFeed);
    for (const Job& j : m_jobs)
        if (j.feed)
            out.push_back(j.feed);
    return out;
}

void DecodeWorker::updateHold()
{
    // The token owns no object: only its use count says whether it is held.
    bool want = !m_stop && canWork();
    bool held = m_hold.use_count() > 0;
    if (want && !held)
        m_hold = fnd::RunLoop::main().holdExternalWork();
    else if (!want && held)
        m_hold.reset();
}

void DecodeWorker::notifyMain()
{
    if (m_notify)
        m_notify();
}

void DecodeWorker::push(Job job)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_jobs.push_back(std::move(job));
        updateHold();
    }
    m_wake.notify_all();
}

void DecodeWorker::flush()
{
    std::deque<DecodedFrame> dropped; // freed outside the lock
    std::vector<std::shared_ptr<ByteFeed>> cut;
    {
        std::lock_guard<std::mutex> g(m_lock);
        cut = feeds();
        m_generation++;
        m_jobs.clear();
        dropped.swap(m_frames);
        m_results.clear();
        m_decodedUntil = -1e300;
        updateHold();
    }
    // Outside the lock: a feed tells the worker of its end under its own.
    for (auto& feed : cut)
        feed->cancel();
    m_wake.notify_all();
}

size_t DecodeWorker::pendingJobs() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_jobs.size() + (m_busy ? 1 : 0);
}

bool DecodeWorker::nextFrameTime(double* time) const
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_frames.empty())
        return false;
    *time = m_frames.front().time;
    return true;
}

DecodedFrame DecodeWorker::popFrame()
{
    DecodedFrame f;
    bool wake;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_frames.empty())
            return f;
        f = std::move(m_frames.front());
        m_frames.pop_front();
        updateHold();
        wake = canWork();
    }
    if (wake)
        m_wake.notify_all();
    return f;
}

size_t DecodeWorker::queuedFrames() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_frames.size();
}

bool DecodeWorker::framesFull() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // Once full, decoding waits until the queue is down to the low mark:
    // pictures taken since do not make room for more.
    return m_frames.size() >= kFrameCapacity || (!m_refilling && !m_frames.empty());
}

double DecodeWorker::decodedUntil() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_decodedUntil;
}

int DecodeWorker::mediaTypesSeen() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_mediaTypes;
}

std::vector<DecodeWorker::Result> DecodeWorker::takeResults()
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<Result> out;
    out.swap(m_results);
    return out;
}

void DecodeWorker::run()
{
    SegmentDecoder decoder;
    Job job;             // the open segment (its bytes are the decoder's)
    DecodedFrame held;   // the last picture before the job's skip time
    uint64_t generation = 0;
    int64_t lastSequence = 0; // the segment opened last, of lastGeneration
    uint64_t lastGeneration = ~0ull;
    std::unique_lock<std::mutex> l(m_lock);
    // The open segment's feed is let go: it tells this worker nothing more.
    // The lock is not held.
    auto endFeed = [this] {
        std::shared_ptr<ByteFeed> feed;
        {
            std::lock_guard<std::mutex> g(m_lock);
            feed = std::move(m_openFeed);
            m_feedStarved = false;
        }
        if (feed)
            feed->setStarvedHook(nullptr);
    };
    for (;;) {
        m_wake.wait(l, [this] { return m_stop || canWork(); });
        if (m_stop)
            break;
        if (!m_busy) {
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
            generation = m_generation;
            bool follows =
                generation == lastGeneration && job.sequence == lastSequence + 1 && !job.discontinuity;
            lastGeneration = generation;
            lastSequence = job.sequence;
            std::string bytes = std::move(job.bytes);
            std::shared_ptr<ByteFeed> feed = job.feed;
            m_openFeed = feed;
            m_feedStarved = false;
            l.unlock();
            if (feed) {
                feed->setStarvedHook([this](bool starved) {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_feedStarved = starved;
                    updateHold();
                });
                decoder.open(feed, job.start);
            } else {
                decoder.open(std::move(bytes), job.start, follows);
            }
            l.lock();
        }
        DecodedFrame f;
        SegmentDecoder::Step step = SegmentDecoder::Step::End;
        if (generation == m_generation) {
            l.unlock();
            step = decoder.step(&f);
            l.lock();
        }
        if (generation != m_generation) {
            // Flushed meanwhile: the segment is dropped unseen.
            l.unlock();
            endFeed();
            decoder.close();
            f = DecodedFrame();
            held = DecodedFrame();
            l.lock();
            m_busy = false;
            notifyMain();
            updateHold();
            continue;
        }
        const SegmentSummary& seen = decoder.summary();
        m_mediaTypes |= (seen.hasVideo ? kMediaTypeVideo : 0) | (seen.hasAudio ? kMediaTypeAudio : 0);
        auto emit = [this](DecodedFrame&& d) {
            m_decodedUntil = std::max(m_decodedUntil, d.time + d.duration);
            m_frames.push_back(std::move(d));
        };
        // The main loop is told of pictures when the queue stops being
        // empty and when it fills, and of every segment's end.
        bool wasEmpty = m_frames.empty();
        bool tell = false;
        if (step == SegmentDecoder::Step::Frame) {
            if (f.time < job.skipBefore) {
                held = std::move(f);
            } else {
                if (held.frame)
                    emit(std::move(held));
                emit(std::move(f));
                tell = wasEmpty || m_frames.size() >= kFrameCapacity;
            }
        } else {
            tell = true;
            if (held.frame)
                emit(std::move(held));
            Result r;
            r.sequence = job.sequence;
            r.end = job.start + job.duration;
            r.summary = decoder.summary();
            r.ok = r.summary.hasVideo ? r.summary.videoFrames > 0 : r.summary.audioFrames > 0;
            if (r.ok)
                m_decodedUntil = std::max(m_decodedUntil, r.end);
            m_results.push_back(r);
            l.unlock();
            endFeed();
            decoder.close();
            l.lock();
            m_busy = false;
        }
        // The main loop hears of it before the hold goes, so that a virtual
        // clock cannot move on in between.
        if (tell)
            notifyMain();
        updateHold();
    }
    m_hold.reset();
    l.unlock();
    endFeed();
}

} // namespace media::detail
