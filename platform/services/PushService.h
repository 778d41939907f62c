#pragma once
// Remote (push) notification registration. Registering records the types
// asked for and, on a later turn of the main loop, hands the application
// the device token, which here comes from the setting push_device_token
// (hexadecimal; empty or malformed: the registration fails). Unregistering
// is recorded too. A push payload reaches the application through
// deliverRemoteNotification (a test, or a push front end), only while
// registered.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Json.h"

namespace svc {

enum NotificationType : int {
    NotificationTypeNone = 0,
    NotificationTypeBadge = 1,
    NotificationTypeSound = 2,
    NotificationTypeAlert = 4,
};

struct PushRegistrationRecord {
    bool registered = false; // false: an unregistration
    int types = 0;
};

class PushService {
public:
    static constexpr size_t kMaxRecords = 10000;

    static PushService& shared();

    // The application's callbacks (main loop). Token bytes as they come.
    std::function<void(const std::string& token)> onRegistered;
    std::function<void(const std::string& error)> onRegistrationFailed;
    std::function<void(const fnd::Json& payload)> onRemoteNotification;

    void registerForRemoteNotifications(int types);
    void unregisterForRemoteNotifications();
    bool isRegistered() const { return m_registered; }
    int registeredTypes() const { return m_types; }
    const std::vector<PushRegistrationRecord>& records() const { return m_records; }

    // False (dropped) while not registered.
    bool deliverRemoteNotification(const fnd::Json& payload);

    // The platform's text for token bytes: "<0a1b2c3d 4e5f6071 ...>".
    static std::string describeToken(const std::string& bytes);
    // The token of the setting as bytes; empty when it is not hexadecimal.
    static std::string configuredToken();

    // Back to a new application's state (handlers kept).
    void reset();

private:
    PushService() = default;
    bool m_registered = false;
    int m_types = 0;
    uint64_t m_generation = 0;
    std::vector<PushRegistrationRecord> m_records;
};

} // namespace svc
