#pragma once
// The connections' workers of the JSON service: up to a maximum, started
// when a connection finds none waiting, and kept until the service stops.
// A test's service mostly serves a handful of connections at a time, and
// starting all of them up front was a third of its start-up.
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace simjson {

class CSimTaskQueue : public httplib::TaskQueue {
public:
    explicit CSimTaskQueue(size_t max) : m_max(max ? max : 1) {}
    ~CSimTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> fn) override
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_jobs.push_back(std::move(fn));
        // Every waiting worker may already be promised to an earlier job.
        if (!m_shutdown && m_jobs.size() > m_waiting && m_threads.size() < m_max) {
            try {
                m_threads.emplace_back([this] { Work(); });
                return;
            } catch (...) {
                // No thread to be had: a running worker takes the job later.
            }
        }
        m_cond.notify_one();
    }

    // Lets the workers finish the queued jobs, then joins them.
    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (m_shutdown)
                return;
            m_shutdown = true;
        }
        m_cond.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            ++m_waiting;
            m_cond.wait(l, [this] { return !m_jobs.empty() || m_shutdown; });
            --m_waiting;
            if (m_jobs.empty())
                return;
            std::function<void()> fn = std::move(m_jobs.front());
            m_jobs.pop_front();
            l.unlock();
            fn();
            l.lock();
        }
    }

    const size_t m_max;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_waiting = 0;
    bool m_shutdown = false;
};

} // namespace simjson
