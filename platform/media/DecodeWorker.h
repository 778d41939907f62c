#pragma once
// The movie player's decoding thread. The player hands it segments in play
// order; it decodes them into a bounded queue of pictures that the main
// thread takes from as the position moves, and reports each segment's end.
// On a virtual main clock time stands still while the thread has a segment
// to decode and room for its pictures, so what a test sees never depends on
// how fast the machine decodes. Internal to the media layer.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/ByteFeed.h"
#include "media/DecodedFrame.h"
#include "media/SegmentDecoder.h"

namespace media::detail {

class DecodeWorker {
public:
    struct Job {
        int64_t sequence = 0;
        double start = 0;      // timeline position of the segment's first picture
        double duration = 0;
        double skipBefore = 0; // pictures before this time are not shown (a seek target)
        bool discontinuity = false; // a break in timestamps or format before it
        std::string bytes;
        // Instead of bytes: the segment as it downloads. Decoding waits for
        // its bytes without holding a virtual clock (the fetch holds it);
        // a flush cuts it off.
        std::shared_ptr<ByteFeed> feed;
    };
    struct Result {
        int64_t sequence = 0;
        double end = 0; // start + duration
        SegmentSummary summary;
        bool ok = false; // it held media that decoded
    };

    // Pictures held ahead of the position: two thirds of a second at 25 a
    // second, far more than a picture takes to decode, and each one (with
    // the decoder's pool behind it) is memory held while the video plays.
    // Once full, decoding waits until the queue is down to the low mark, so
    // that it runs in bursts.
    static constexpr size_t kFrameCapacity = 16;
    static constexpr size_t kFrameLowMark = 8;

    // notify runs on the decoding thread whenever pictures or results are
    // ready to be taken (the player posts a call to the main loop).
    explicit DecodeWorker(std::function<void()> notify);
    // Stops the thread; what is queued is dropped.
    ~DecodeWorker();
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;

    void push(Job job);
    // Drops queued segments, pictures and results (a seek or a stop).
    void flush();
    // Segments queued or being decoded.
    size_t pendingJobs() const;

    // The time of the next picture; false when none is queued.
    bool nextFrameTime(double* time) const;
    DecodedFrame popFrame();
    size_t queuedFrames() const;
    // The queue filled and decoding waits for it to drain (true until it
    // is down to the low mark).
    bool framesFull() const;
    // The timeline up to which everything handed over has been decoded.
    double decodedUntil() const;
    // Media-type bits of the streams met so far.
    int mediaTypesSeen() const;
    std::vector<Result> takeResults();

private:
    void run();
    // Whether the thread has work it can do now; the lock is held.
    bool canWork();
    // The feeds of the open and the queued segments; the lock is held.
    std::vector<std::shared_ptr<ByteFeed>> feeds() const;
    // Holds a virtual main clock still exactly while the thread can work.
    void updateHold();
    void notifyMain();

    std::function<void()> m_notify;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    uint64_t m_generation = 0; // bumped by flush: work of older ones is dropped
    std::deque<Job> m_jobs;
    bool m_busy = false;     // a segment is open on the thread
    std::shared_ptr<ByteFeed> m_openFeed; // the open segment's, when it downloads
    bool m_feedStarved = false;           // decoding waits for its next bytes
    bool m_refilling = true; // below the low mark since the queue was last full
    std::deque<DecodedFrame> m_frames;
    std::vector<Result> m_results;
    double m_decodedUntil = -1e300;
    int m_mediaTypes = 0;
    std::shared_ptr<void> m_hold;
    std::thread m_thread;
};

} // namespace media::detail
