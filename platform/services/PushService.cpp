/*
 * Keeps the push registration state and answers each registration from a token held in the
 * settings. registerForRemoteNotifications records the request and posts the answer to the main
 * run loop, where m_generation tells whether it is still wanted. Payloads pass to the handler only
 * while registered.
 */
#include "services/PushService.h"

#include <cstdio>

#include "foundation/RunLoop.h"
#include "foundation/Settings.h"
#include "ui/Application.h"

namespace svc {

namespace {
constexpr size_t kMaxTokenBytes = 256;

} // namespace

PushService& PushService::shared()
{
    static PushService s;
    return s;
}

std::string PushService::configuredToken()
{
    std::string hex = fnd::Settings::get("push_device_token");
    // Two digits make a byte, so at most 512 digits are accepted; any unusable setting reads as no
    // token.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxTokenBytes)
        return "";
    if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return "";
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Groups four bytes at a time: 01 02 03 04 05 becomes "<01020304 05>".
std::string PushService::describeToken(const std::string& bytes)
{
    std::string out = "<";
    char hex[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            out += ' ';
        snprintf(hex, sizeof(hex), "%02x", (unsigned char)bytes[i]);
        out += hex;
    }
    return out + ">";
}

void PushService::registerForRemoteNotifications(int types)
{
    m_registered = true;
    m_types = types;
    // Drops the oldest record to make room, so the history never grows past kMaxRecords.
    if (m_records.size() >= kMaxRecords)
        m_records.erase(m_records.begin());
    m_records.push_back({true, types});
    ui::Application::shared().registerForRemoteNotificationTypes(types);
    // Registering twice before the loop runs posts generations 1 and 2; the first answer sees 2
    // and returns, so the handler is called once.
    uint64_t gen = ++m_generation;
    fnd::RunLoop::main().post([this, gen] {
        if (gen != m_generation)
            return; // unregistered (or registered again) since
        std::string token = configuredToken();
        if (token.empty()) {
            if (onRegistrationFailed)
                onRegistrationFailed("no device token is available");
        } else if (onRegistered) {
            onRegistered(token);
        }
    });
}

void PushService::unregisterForRemoteNotifications()
{
    m_registered = false;
    m_types = 0;
    // Makes an answer that is still queued outdated.
    m_generation++;
    if (m_records.size() >= kMaxRecords)
        m_records.erase(m_records.begin());
    m_records.push_back({false, 0});
    ui::Application::shared().registerForRemoteNotificationTypes(0);
}

bool PushService::deliverRemoteNotification(const fnd::Json& payload)
{
    if (!m_registered)
        return false;
    if (onRemoteNotification)
        onRemoteNotification(payload);
    // True means registered, even when no handler is set.
    return true;
}

// Also voids a queued answer; the handlers stay set.
void PushService::reset()
{
    m_registered = false;
    m_types = 0;
    m_generation++;
    m_records.clear();
}

} // namespace svc
