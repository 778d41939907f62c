#pragma once
// Queues of work off the main thread. A serial queue runs its work one at a
// time, in order, on a thread of its own (the application's database queue
// is one). The global queue runs background work on a few threads at once.
// Queued work counts as outside work of the main loop (RunLoop::runUntil
// on a virtual clock waits for it). A synchronous call that could only wait for itself (a queue calling sync
// on itself, directly or through other queues or the main thread) stops the
// process with a message instead of hanging.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fnd {

class DispatchQueue {
public:
    // A serial queue. Its thread starts with the first work.
    explicit DispatchQueue(std::string label);
    // Runs the work already queued, then stops its threads.
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // The process's background queue: concurrent, never destroyed.
    static DispatchQueue& global();

    void async(std::function<void()> fn);
    // Runs fn on the queue and returns when it has run. On the concurrent
    // global queue the work runs on the caller's thread, as nothing has to
    // wait for it.
    void sync(const std::function<void()>& fn);

    // Whether the calling thread is running this queue's work.
    bool isCurrent() const;
    const std::string& label() const;
    bool isSerial() const;

private:
    DispatchQueue(std::string label, int threads);
    void enqueue(std::function<void()> fn, std::vector<const void*> chain, bool hold);
    void work();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace fnd
