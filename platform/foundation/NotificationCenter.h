#pragma once
// Named notifications between parts of the application. A post calls every
// matching observer at once, on the posting thread, before post returns: the
// application relies on that (it posts from the main thread and expects its
// observers to have run).
#include <functional>
#include <memory>
#include <string>

#include "foundation/Json.h"

namespace fnd {

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender, or nullptr
    Json userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls handler for each post of name; with a sender, only for posts by
    // that sender. The observer identifies the registration for removal.
    void addObserver(const void* observer, const std::string& name, Handler handler, const void* sender = nullptr);
    // Every registration of the observer.
    void removeObserver(const void* observer);
    // The observer's registrations for name (and that sender, when given).
    void removeObserver(const void* observer, const std::string& name, const void* sender = nullptr);

    // Observers removed while a post runs are not called after their removal.
    void post(const std::string& name, const void* object = nullptr, const Json& userInfo = Json());

    size_t observerCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace fnd
