/*
 * Keeps a mutex-guarded list of registrations and calls the matching ones on each post. post
 * copies the matching entries under the lock, then runs their handlers without it, in the order
 * they were registered. Entries are shared pointers, so one that a handler removes lives on until
 * that post is done, and its alive flag tells the post to skip it.
 */
#include "foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace fnd {

struct NotificationCenter::Impl {
    struct Entry {
        const void* observer;
        std::string name;
        const void* sender;
        Handler handler;
        // Cleared under the lock but read by post without it, hence atomic.
        std::atomic<bool> alive{true};
    };
    mutable std::mutex lock;
    std::vector<std::shared_ptr<Entry>> entries;

    template <class Pred>
    void removeIf(Pred pred)
    {
        std::lock_guard<std::mutex> g(lock);
        auto end = std::remove_if(entries.begin(), entries.end(), [&](const std::shared_ptr<Entry>& e) {
            if (!pred(*e))
                return false;
            e->alive = false;
            return true;
        });
        entries.erase(end, entries.end());
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* c = new NotificationCenter();
    return *c;
}

NotificationCenter::NotificationCenter() : m_impl(std::make_unique<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

// Duplicates are not filtered: registering twice means two calls per post.
void NotificationCenter::addObserver(const void* observer, const std::string& name, Handler handler,
                                     const void* sender)
{
    auto e = std::make_shared<Impl::Entry>();
    e->observer = observer;
    e->name = name;
    e->sender = sender;
    e->handler = std::move(handler);
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->entries.push_back(std::move(e));
}

void NotificationCenter::removeObserver(const void* observer)
{
    m_impl->removeIf([&](const Impl::Entry& e) { return e.observer == observer; });
}

// A null sender removes the observer's registrations for the name, whichever sender they were made
// for.
void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* sender)
{
    m_impl->removeIf([&](const Impl::Entry& e) {
        return e.observer == observer && e.name == name && (!sender || e.sender == sender);
    });
}

void NotificationCenter::post(const std::string& name, const void* object, const Json& userInfo)
{
    // An observer added by a handler is not in this snapshot and first hears a later post.
    std::vector<std::shared_ptr<Impl::Entry>> matching;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        for (const auto& e : m_impl->entries)
            if (e->name == name && (!e->sender || e->sender == object))
                matching.push_back(e);
    }
    Notification n{name, object, userInfo};
    // Handlers run without the lock: they may add, remove and post.
    for (const auto& e : matching)
        if (e->alive)
            e->handler(n);
}

// Counts registrations, not distinct observers.
size_t NotificationCenter::observerCount() const
{
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->entries.size();
}

} // namespace fnd
